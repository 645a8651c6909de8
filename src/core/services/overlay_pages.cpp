/*
 * Builds the overlay's HTML pages from templates in the Qt resource system. `pageTemplate` loads a
 * template and inlines the shared style sheet and script. `commonValues`, plus the extras that
 * `sectionPage` adds, supply the text for each placeholder, and `fillPlaceholders` substitutes
 * them in one pass. Values from settings or requests reach the page only through `safeColor`,
 * `safeFontFamily` or the escape helpers suited to where each value lands. `cssVariables` turns
 * the settings into custom properties scaled from the base font size.
 */
#include "services/overlay_pages.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace {

// A resource that cannot be opened yields an empty string, so a missing template gives an empty
// page and a missing shared file inserts nothing.
QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Replaces every placeholder of `values` in one pass: an inserted text is
// never scanned again, so a value cannot smuggle in another placeholder.
QString fillPlaceholders(const QString& text, const QHash<QString, QString>& values) {
    // Static, so the alternation is compiled once; only these names are ever replaced here.
    static const QRegularExpression pattern(QStringLiteral(
        "CSS_VARIABLES_PLACEHOLDER|PORT_PLACEHOLDER|LOGO_VERSION_PLACEHOLDER|WEB_FONT_BASE_PLACEHOLDER|"
        "SECTION_TITLE_PLACEHOLDER|SECTION_SCRIPT_PLACEHOLDER|SIDE_SCRIPT_PLACEHOLDER|PANEL_CLASS_PLACEHOLDER|"
        "PANEL_ID_PLACEHOLDER|PAGE_WIDTH_PLACEHOLDER|PAGE_HEIGHT_PLACEHOLDER"));
    QString out;
    // The extra 4096 characters leave room for the substituted values, such as the CSS block.
    out.reserve(text.size() + 4096);
    qsizetype from = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        const QString name = match.captured();
        // A placeholder with no value stays as its own name; `combinedPage` supplies only the
        // common values, so section placeholders in its template stay unchanged.
        out += values.contains(name) ? values.value(name) : name;
        from = match.capturedEnd();
    }
    // Copies the text after the last match, or the whole text when nothing matched.
    out += QStringView(text).mid(from);
    return out;
}

// The template with the shared style sheet and script put in.
QString pageTemplate(const QString& name) {
    // These two use plain `replace` before `fillPlaceholders` runs, so the shared CSS and JS are
    // scanned too and may hold the one-pass placeholders themselves.
    QString page = resourceText(QStringLiteral(":/overlay/") + name);
    page.replace(QStringLiteral("OVERLAY_COMMON_STYLE_PLACEHOLDER"), resourceText(QStringLiteral(":/overlay/overlay_common.css")));
    page.replace(QStringLiteral("OVERLAY_COMMON_SCRIPT_PLACEHOLDER"), resourceText(QStringLiteral(":/overlay/overlay_common.js")));
    return page;
}

QHash<QString, QString> commonValues(const OverlayPages::PageContext& context) {
    QHash<QString, QString> values;
    values.insert(QStringLiteral("CSS_VARIABLES_PLACEHOLDER"), OverlayPages::cssVariables(context.settings));
    values.insert(QStringLiteral("PORT_PLACEHOLDER"), QString::number(context.port));
    // An empty start stamp falls back to "1"; any other stamp is escaped for a script string.
    values.insert(QStringLiteral("LOGO_VERSION_PLACEHOLDER"),
                  context.startStamp.isEmpty() ? QStringLiteral("1") : OverlayPages::scriptStringEscape(context.startStamp));
    QString fontBase = context.webFontBase;
    // Every trailing slash is stripped, so "fonts//" becomes "fonts".
    while (fontBase.endsWith(QLatin1Char('/')))
        fontBase.chop(1);
    values.insert(QStringLiteral("WEB_FONT_BASE_PLACEHOLDER"), OverlayPages::htmlEscape(fontBase));
    return values;
}

// Each entry becomes `--font-size-<name>`, set to factor × base in px.
struct SizedVariable {
    const char* name;
    int factor;
};

// With a base of 1.5, "title" (factor 28) comes out as 42px.
constexpr SizedVariable kSizes[] = {
    {"title", 28},           {"detachment", 22},      {"section", 20},
    {"unit", 20},            {"unit-expanded", 22},   {"stratagem", 16},
    {"stratagem-detail", 15}, {"rule", 16},           {"rule-detail", 15},
    {"profile-title", 18},   {"profile-content", 14}, {"notes", 18},
    {"counter", 14},         {"sub-selection", 11},   {"used-item", 13},
    {"weapon-status", 14},   {"weapon-status-expanded", 15}, {"skull-icon", 16},
    {"killed-section-title", 18}, {"profile-type-header", 20}, {"profile-item", 14},
};

} // namespace

namespace OverlayPages {

// Replaces the five HTML-special characters with entities; everything else is copied unchanged.
QString htmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString scriptStringEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '<':
            out += QStringLiteral("\\u003C");
            break;
        case '>':
            out += QStringLiteral("\\u003E");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The value must match one whole form; "#FF0000" passes, while "red" or "#F00" returns `fallback`.
QString safeColor(const QString& value, const QString& fallback) {
    static const QRegularExpression forms[] = {
        QRegularExpression(QStringLiteral("^#[0-9A-Fa-f]{6}$")),
        QRegularExpression(QStringLiteral("^#[0-9A-Fa-f]{8}$")),
        QRegularExpression(QStringLiteral("^rgba\\(\\d{1,3},\\s*\\d{1,3},\\s*\\d{1,3},\\s*[\\d.]{1,8}\\)$")),
        QRegularExpression(QStringLiteral("^rgb\\(\\d{1,3},\\s*\\d{1,3},\\s*\\d{1,3}\\)$")),
    };
    for (const QRegularExpression& form : forms) {
        if (form.match(value).hasMatch())
            return value;
    }
    return fallback;
}

// Any name outside the list must be 1 to 64 letters, digits, spaces or hyphens; anything else,
// such as a quote that would end the CSS string below, becomes "Roboto".
QString safeFontFamily(const QString& value) {
    static const QStringList choices = {QStringLiteral("Roboto"),  QStringLiteral("Arial"),
                                        QStringLiteral("Helvetica"), QStringLiteral("Verdana"),
                                        QStringLiteral("Tahoma"),  QStringLiteral("Georgia"),
                                        QStringLiteral("Times New Roman"), QStringLiteral("Courier New"),
                                        QStringLiteral("Teko")};
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 -]{1,64}$"));
    if (choices.contains(value) || plain.match(value).hasMatch())
        return value;
    return QStringLiteral("Roboto");
}

QString cssVariables(const OverlaySettings& settings) {
    // A default-constructed settings object supplies the fallback for each colour that fails
    // `safeColor`.
    const OverlaySettings defaults;
    const double base = settings.baseFontSize;
    QString css = QStringLiteral(":root {\n");
    css += QStringLiteral("    --font-family: '") + safeFontFamily(settings.fontFamily) +
           QStringLiteral("', -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif;\n");
    css += QStringLiteral("    --font-size-base: ") + OverlayNumbers::realText(base) + QStringLiteral(";\n");
    // Each `kSizes` entry produces one `--font-size-*` line, in table order.
    for (const SizedVariable& size : kSizes) {
        css += QStringLiteral("    --font-size-") + QLatin1String(size.name) + QStringLiteral(": ") +
               OverlayNumbers::realText(size.factor * base) + QStringLiteral("px;\n");
    }
    css += QStringLiteral("}\n.player-list {\n    --bg-color: ") +
           safeColor(settings.player1BackgroundColor, defaults.player1BackgroundColor) +
           QStringLiteral(";\n    --text-color: ") + safeColor(settings.player1TextColor, defaults.player1TextColor) +
           QStringLiteral(";\n}\n.opponent-list {\n    --bg-color: ") +
           safeColor(settings.player2BackgroundColor, defaults.player2BackgroundColor) +
           QStringLiteral(";\n    --text-color: ") + safeColor(settings.player2TextColor, defaults.player2TextColor) +
           QStringLiteral(";\n}\n");
    return css;
}

// Any section other than "title" and "units" gets 800×600.
QSize sectionSize(const QString& section) {
    if (section == QLatin1String("title"))
        return QSize(600, 180);
    if (section == QLatin1String("units"))
        return QSize(800, 960);
    return QSize(800, 600);
}

// Any side other than these two names is rendered as the opponent's panel.
bool isPlayerSide(const QString& side) {
    return side == QLatin1String("player") || side == QLatin1String("player1");
}

// Only the common values are filled in, with no section or side values.
QString combinedPage(const PageContext& context) {
    return fillPlaceholders(pageTemplate(QStringLiteral("overlay.html")), commonValues(context));
}

// Section and side are escaped once per context: HTML for the title, script strings for the script
// values. The panel class and id come from fixed strings, never from the request.
QString sectionPage(const PageContext& context, const QString& section, const QString& side) {
    QHash<QString, QString> values = commonValues(context);
    const bool player = isPlayerSide(side);
    const QSize size = sectionSize(section);
    values.insert(QStringLiteral("SECTION_TITLE_PLACEHOLDER"), htmlEscape(section));
    values.insert(QStringLiteral("SECTION_SCRIPT_PLACEHOLDER"), scriptStringEscape(section));
    values.insert(QStringLiteral("SIDE_SCRIPT_PLACEHOLDER"), scriptStringEscape(side));
    values.insert(QStringLiteral("PANEL_CLASS_PLACEHOLDER"), player ? QStringLiteral("player-list") : QStringLiteral("opponent-list"));
    values.insert(QStringLiteral("PANEL_ID_PLACEHOLDER"), player ? QStringLiteral("playerPanel") : QStringLiteral("opponentPanel"));
    values.insert(QStringLiteral("PAGE_WIDTH_PLACEHOLDER"), QString::number(size.width()));
    values.insert(QStringLiteral("PAGE_HEIGHT_PLACEHOLDER"), QString::number(size.height()));
    return fillPlaceholders(pageTemplate(QStringLiteral("overlay_section.html")), values);
}

} // namespace OverlayPages
