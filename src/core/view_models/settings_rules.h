#pragma once

#include "models/overlay_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <optional>

// The plain rules of the settings screen: name cleaning, the font-size slider,
// the theme swatches, the overlay colour texts and addresses, and the texts of
// the account card. Widgets only draw what these give.
namespace SettingsRules {

// ---- Player information ----------------------------------------------------

constexpr int kNameMaxLength = 100;

// Drops NUL and the control characters other than tab, line feed and carriage
// return; turns each line feed and carriage return into one blank; keeps the
// first 100 UTF-16 code units; removes trailing white space (leading white
// space stays).
QString sanitizeText(const QString& text);

// ---- Font size ---------------------------------------------------------------

constexpr double kFontSizeMin = 0.5;
constexpr double kFontSizeMax = 2.0;
constexpr int kFontSizeSteps = 30; // steps of 0.05

// The multiplier times 100 as a whole number (rounded) followed by "%".
QString percentText(double multiplier);
// The slider position (0..30) nearest to a multiplier, clamped to the range.
int fontSizeStep(double multiplier);
// The multiplier of a slider position.
double fontSizeOfStep(int step);

// ---- Theme selector ----------------------------------------------------------

// A theme's swatch; its three preview colours are the theme code's
// (FixedColors::themePreview).
struct ThemeSwatch {
    QString id;
    QString label;
};

// The eight themes in the order they are shown.
const QList<ThemeSwatch>& themeSwatches();

// ---- Overlay colours -----------------------------------------------------------

struct RgbaColor {
    int red = 255;
    int green = 255;
    int blue = 255;
    int alpha = 255;
    bool operator==(const RgbaColor&) const = default;
};

// Reads "#RRGGBB", "#AARRGGBB", "rgba(r, g, b, a)" and "rgb(r, g, b)"; every
// other text gives opaque white (a text that fails on the way is logged).
RgbaColor parseColor(const QString& text);
// "rgba(r, g, b, a)" with the alpha channel divided by 255 in two decimals.
QString colorToRgbaString(const RgbaColor& color);

// ---- Overlay addresses ---------------------------------------------------------

// The nine font families of the drop-down, in order.
const QStringList& overlayFontFamilies();
// The choices shown for a stored family: the nine, and the stored one at the
// end when it is not one of them.
QStringList fontFamilyChoices(const QString& current);

struct OverlayUrl {
    QString label; // "Title", "Rules", "Units"
    QString url;   // the full address
    QString size;  // "600x180", ...
};
// The three section addresses of one side ("player1" or "player2").
QList<OverlayUrl> separateSourceUrls(const QString& baseUrl, const QString& side);
// The single-source address: base + "/overlay.html".
QString singleSourceUrl(const QString& baseUrl);
// The base address of a port when no service gives one.
QString overlayBaseUrl(int port);

// ---- Account card ---------------------------------------------------------------

// "Logged in as: " with the user name when it is not empty, else the e-mail.
QString loggedInAsText(const QString& username, const QString& email);
// The "Email: " line, only when both the user name and the e-mail are non-empty.
std::optional<QString> emailLineText(const QString& username, const QString& email);
// A network failure: a socket or time-out error, or a text that names one.
bool isNetworkError(const std::exception& error);
// The snackbar text of a failed sign-in.
QString loginErrorMessage(const std::exception& error);
// The "email" member of the token's payload; none when the token has fewer
// than two parts. Throws AppException when the payload cannot be read.
std::optional<QString> emailFromToken(const QString& token);
// "Last synced: " and the local time of an ISO-8601 text as
// "yyyy-MM-dd HH:mm:ss"; none for an empty or unreadable text.
std::optional<QString> lastSyncedText(const QString& isoTime);

// The four overlay colour fields, by their names ("player1BackgroundColor",
// "player1TextColor", "player2BackgroundColor", "player2TextColor"): the
// member of the settings and the member of a change that hold each.
struct OverlayColorField {
    QString name;
    QString OverlaySettings::*value;
    std::optional<QString> OverlaySettings::Changes::*change;
};
const std::array<OverlayColorField, 4>& overlayColorFields();
// The field of that name; none for any other name.
const OverlayColorField* overlayColorField(const QString& name);

} // namespace SettingsRules
