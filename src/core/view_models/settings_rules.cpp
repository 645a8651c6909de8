/*
 * Plain helpers for the settings screen: text cleaning, slider maths, fixed lists of themes, fonts
 * and colour fields, colour parsing and formatting, overlay addresses and account-card texts. None
 * keeps state between calls. The fixed lists are function-local statics built on first use, so the
 * references and pointers they hand out stay valid for the program's lifetime. parseColor is the
 * only function here that catches: its helpers throw AppException on bad numbers, and the wrapper
 * logs the failure and falls back to opaque white.
 */
#include "view_models/settings_rules.h"

#include "platform/app_exception.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"

#include <QDateTime>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace SettingsRules {

// ---- Player information ----------------------------------------------------

QString sanitizeText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            continue;
        if ((u >= 0x01 && u <= 0x08) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F))
            continue;
        // Each line-break character becomes its own blank, so "a\r\nb" gives "a  b".
        if (u == '\n' || u == '\r') {
            result.append(QLatin1Char(' '));
            continue;
        }
        result.append(c);
    }
    // The text is cut before trimming, so blanks left last by the cut are trimmed too. For
    // example, 99 letters, a blank and more text keep only the 99 letters.
    if (result.size() > kNameMaxLength)
        result.truncate(kNameMaxLength);
    qsizetype end = result.size();
    while (end > 0 && result.at(end - 1).isSpace())
        --end;
    result.truncate(end);
    return result;
}

// ---- Font size ---------------------------------------------------------------

QString percentText(double multiplier) {
    // For example, 1.05 gives "105%"; lround rounds halves away from zero.
    return QString::number(std::lround(multiplier * 100.0)) + QLatin1Char('%');
}

int fontSizeStep(double multiplier) {
    // Each step is (2.0 − 0.5) / 30 = 0.05 wide, so 1.0 gives (1.0 − 0.5) / 0.05 = 10.
    // Out-of-range multipliers clamp: 2.5 gives 40, then 30.
    const double step = (multiplier - kFontSizeMin) / ((kFontSizeMax - kFontSizeMin) / kFontSizeSteps);
    const long rounded = std::lround(step);
    return int(std::clamp<long>(rounded, 0, kFontSizeSteps));
}

double fontSizeOfStep(int step) {
    // Steps outside 0..30 are clamped first, so the result stays within 0.5..2.0; for example,
    // step 10 gives 100 / 100 = 1.0.
    step = std::clamp(step, 0, kFontSizeSteps);
    // 0.5 + step × 0.05, written so that whole hundredths come out exact.
    return double(50 + 5 * step) / 100.0;
}

// ---- Theme selector ----------------------------------------------------------

const QList<ThemeSwatch>& themeSwatches() {
    // Built once on the first call and shared by every caller.
    static const QList<ThemeSwatch> swatches{
        {QStringLiteral("standard_dark"), QStringLiteral("Dark")},
        {QStringLiteral("cream"), QStringLiteral("Cream")},
        {QStringLiteral("ocean"), QStringLiteral("Ocean")},
        {QStringLiteral("berry"), QStringLiteral("Berry")},
        {QStringLiteral("brick"), QStringLiteral("Brick")},
        {QStringLiteral("forest"), QStringLiteral("Forest")},
        {QStringLiteral("cyberpunk"), QStringLiteral("Cyberpunk")},
        {QStringLiteral("matrix"), QStringLiteral("Matrix")},
    };
    return swatches;
}

// ---- Overlay colours -----------------------------------------------------------

namespace {

// A decimal whole number of the text (digits only); throws when it does not
// fit 64 bits.
long long wholeNumber(const QString& digits) {
    const QByteArray bytes = digits.toLatin1();
    long long value = 0;
    // A number too big for 64 bits makes from_chars report an error, and any byte it cannot read
    // leaves end short of the text; both cases throw.
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || end != bytes.constData() + bytes.size())
        throw AppException(QStringLiteral("Invalid number: ") + digits);
    return value;
}

int lowByte(long long value) {
    // This wraps into 0..255 like keeping the low byte: 300 gives 44 and -1 gives 255.
    return int(((value % 256) + 256) % 256);
}

unsigned hexValue(const QString& digits) {
    bool ok = false;
    const unsigned value = digits.toUInt(&ok, 16);
    // toUInt accepts a leading "0x" and blanks; the colour text takes digits only.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
    // Up to eight hex digits fit the unsigned result; the callers pass six or eight.
    if (!ok || !hexDigits.match(digits).hasMatch())
        throw AppException(QStringLiteral("Invalid radix-16 number: ") + digits);
    return value;
}

RgbaColor parseOrThrow(const QString& text, bool& matched) {
    matched = true;
    if (text.startsWith(QLatin1Char('#'))) {
        // Every '#' is removed, not just the first. A '#' text of any length other than 6 or 8
        // falls through the rgba and rgb tests and ends as no match.
        const QString hex = QString(text).remove(QLatin1Char('#'));
        if (hex.size() == 6) {
            const unsigned v = hexValue(hex);
            return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), 255};
        }
        if (hex.size() == 8) {
            const unsigned v = hexValue(hex);
            // Eight digits are read as AARRGGBB with alpha in the top byte, so "#80FF0000" gives
            // red 255 and alpha 128.
            return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), int((v >> 24) & 0xFF)};
        }
    }
    // This is tested before "rgb" because every rgba text also starts with "rgb".
    if (text.startsWith(QLatin1String("rgba"))) {
        static const QRegularExpression rgba(
            QStringLiteral("rgba\\((\\d+),\\s*(\\d+),\\s*(\\d+),\\s*([\\d.]+)\\)"));
        const QRegularExpressionMatch m = rgba.match(text);
        if (m.hasMatch()) {
            bool ok = false;
            const double fraction = m.captured(4).toDouble(&ok);
            if (!ok || !std::isfinite(fraction))
                throw AppException(QStringLiteral("Invalid double: ") + m.captured(4));
            // Alpha is a fraction of 255: "0.5" gives 127.5, rounded to 128, and "2" gives 510,
            // which lowByte wraps to 254. The magnitude test keeps the cast to long long in range.
            const double scaled = std::round(fraction * 255.0); // halves away from zero
            if (std::fabs(scaled) > 9.0e15)
                throw AppException(QStringLiteral("Alpha out of range: ") + m.captured(4));
            // Channel values over 255 wrap rather than clamp, so rgba(300, 0, 0, 1) gives red 44.
            return {lowByte(wholeNumber(m.captured(1))), lowByte(wholeNumber(m.captured(2))),
                    lowByte(wholeNumber(m.captured(3))), lowByte((long long)scaled)};
        }
    }
    if (text.startsWith(QLatin1String("rgb"))) {
        static const QRegularExpression rgb(QStringLiteral("rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
        const QRegularExpressionMatch m = rgb.match(text);
        if (m.hasMatch())
            return {lowByte(wholeNumber(m.captured(1))), lowByte(wholeNumber(m.captured(2))),
                    lowByte(wholeNumber(m.captured(3))), 255};
    }
    // No pattern fit, so matched is false and the default opaque white is returned without
    // logging.
    matched = false;
    return {};
}

} // namespace

RgbaColor parseColor(const QString& text) {
    try {
        bool matched = false;
        return parseOrThrow(text, matched);
    } catch (const std::exception& e) {
        // Only thrown failures are logged; a text that simply matches no form is not.
        LoggingService::error(QStringLiteral("Error parsing color: ") + text + QStringLiteral(" - ") +
                              errorText(e));
        return {};
    }
}

QString colorToRgbaString(const RgbaColor& color) {
    // For example, alpha 128 gives 128 / 255 ≈ 0.502, shown as "0.50", and 255 gives "1.00".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red)
        .arg(color.green)
        .arg(color.blue)
        .arg(QString::number(double(color.alpha) / 255.0, 'f', 2));
}

// ---- Overlay addresses ---------------------------------------------------------

const QStringList& overlayFontFamilies() {
    static const QStringList families{
        QStringLiteral("Roboto"),          QStringLiteral("Arial"),       QStringLiteral("Helvetica"),
        QStringLiteral("Verdana"),         QStringLiteral("Tahoma"),      QStringLiteral("Georgia"),
        QStringLiteral("Times New Roman"), QStringLiteral("Courier New"), QStringLiteral("Teko")};
    return families;
}

QStringList fontFamilyChoices(const QString& current) {
    // This is a copy of the fixed list, so appending the stored family never alters the shared
    // one.
    QStringList choices = overlayFontFamilies();
    if (!choices.contains(current))
        choices.append(current);
    return choices;
}

QList<OverlayUrl> separateSourceUrls(const QString& baseUrl, const QString& side) {
    const QString query = QStringLiteral(".html?side=") + side;
    return {
        {QStringLiteral("Title"), baseUrl + QStringLiteral("/overlay-title") + query,
         QStringLiteral("600x180")},
        {QStringLiteral("Rules"), baseUrl + QStringLiteral("/overlay-rules") + query,
         QStringLiteral("800x600")},
        {QStringLiteral("Units"), baseUrl + QStringLiteral("/overlay-units") + query,
         QStringLiteral("800x960")},
    };
}

QString singleSourceUrl(const QString& baseUrl) {
    return baseUrl + QStringLiteral("/overlay.html");
}

QString overlayBaseUrl(int port) {
    return QStringLiteral("http://localhost:") + QString::number(port);
}

// ---- Account card ---------------------------------------------------------------

QString loggedInAsText(const QString& username, const QString& email) {
    return QStringLiteral("Logged in as: ") + (username.isEmpty() ? email : username);
}

std::optional<QString> emailLineText(const QString& username, const QString& email) {
    if (username.isEmpty() || email.isEmpty())
        return std::nullopt;
    return QStringLiteral("Email: ") + email;
}

bool isNetworkError(const std::exception& error) {
    if (FirebaseRestService::isNetworkError(error))
        return true;
    // The error's text is lower-cased first, so "TimeoutException" in any case counts.
    return errorText(error).toLower().contains(QLatin1String("timeoutexception"));
}

QString loginErrorMessage(const std::exception& error) {
    // The network test runs first, so a network failure gets the network message even when it is
    // also an auth exception.
    if (isNetworkError(error))
        return QStringLiteral("Network error. Please check your connection and try again.");
    if (const auto* auth = dynamic_cast<const FirebaseAuthException*>(&error)) {
        if (auth->code() == QLatin1String("user-not-found"))
            return QStringLiteral("No user found with that email.");
        // Both spellings of the wrong-password code map to one message; any other auth code gets
        // the generic text.
        if (auth->code() == QLatin1String("INVALID_PASSWORD") ||
            auth->code() == QLatin1String("wrong-password"))
            return QStringLiteral("Incorrect password.");
    }
    return QStringLiteral("Failed to log in. Please check your email and password and try again.");
}

std::optional<QString> emailFromToken(const QString& token) {
    // A token with fewer than two dot-separated parts is refused before the payload is read, so a
    // token with no dot gives none.
    if (token.split(QLatin1Char('.')).size() < 2)
        return std::nullopt;
    const OrderedJson payload = FirebaseRestService::tokenPayload(token);
    const auto it = payload.find("email");
    // A missing, non-string or empty email member gives none rather than an empty text.
    if (it == payload.end() || !it->is_string())
        return std::nullopt;
    const QString email = QString::fromStdString(it->get<std::string>());
    if (email.isEmpty())
        return std::nullopt;
    return email;
}

std::optional<QString> lastSyncedText(const QString& isoTime) {
    if (isoTime.isEmpty())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    // A text that does not parse gives an invalid time, and so none.
    if (!time.isValid())
        return std::nullopt;
    return QStringLiteral("Last synced: ") +
           time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const std::array<OverlayColorField, 4>& overlayColorFields() {
    // Each entry pairs a name with pointers to members, so a caller can read that colour from any
    // OverlaySettings or Changes, or set it there.
    static const std::array<OverlayColorField, 4> fields{{
        {QStringLiteral("player1BackgroundColor"), &OverlaySettings::player1BackgroundColor,
         &OverlaySettings::Changes::player1BackgroundColor},
        {QStringLiteral("player1TextColor"), &OverlaySettings::player1TextColor,
         &OverlaySettings::Changes::player1TextColor},
        {QStringLiteral("player2BackgroundColor"), &OverlaySettings::player2BackgroundColor,
         &OverlaySettings::Changes::player2BackgroundColor},
        {QStringLiteral("player2TextColor"), &OverlaySettings::player2TextColor,
         &OverlaySettings::Changes::player2TextColor},
    }};
    return fields;
}

const OverlayColorField* overlayColorField(const QString& name) {
    // A linear, case-sensitive search over the four names; the returned pointer stays valid
    // because the array is a function-local static.
    for (const OverlayColorField& field : overlayColorFields())
        if (field.name == name)
            return &field;
    return nullptr;
}

} // namespace SettingsRules
