#pragma once

#include "models/overlay_models.h"

#include <QSize>
#include <QString>

// The overlay pages that the overlay server serves: the combined page and the
// section pages, built per request from Qt resource templates
// (":/overlay/...") by replacing their placeholders in one pass (a replaced
// text is never scanned again).
//
// Every inserted text is escaped or checked: the section and the side go into
// the title HTML-escaped and into the script as single-quoted strings; a
// colour reaches the CSS only in one of the four colour forms, a font family
// only when it is one of the nine choices or plain letters, digits, blanks and
// hyphens (else the defaults). The stored settings are not changed.
namespace OverlayPages {

struct PageContext {
    OverlaySettings settings;
    int port = 8080;
    QString startStamp;  // empty while stopped: the logo version is then "1"
    QString webFontBase; // the web-font service (Setting::WebFontBase)
};

// The CSS variables block at the top of every page's style sheet.
QString cssVariables(const OverlaySettings& settings);

QString combinedPage(const PageContext& context);
// `section` and `side` come from the request: they are inserted escaped.
QString sectionPage(const PageContext& context, const QString& section, const QString& side);
// title 600 x 180, rules 800 x 600, units 800 x 960, anything else 800 x 600.
QSize sectionSize(const QString& section);
// "player" and "player1" are the player's side; anything else the opponent's.
bool isPlayerSide(const QString& side);

// The stored colour when it has one of the four colour forms (#RRGGBB,
// #AARRGGBB, rgba(r, g, b, a), rgb(r, g, b)), else `fallback`.
QString safeColor(const QString& value, const QString& fallback);
// The stored family when it is one of the nine choices or matches
// ^[A-Za-z0-9 -]{1,64}$, else "Roboto".
QString safeFontFamily(const QString& value);

QString htmlEscape(const QString& text);
// The text as the inside of a single-quoted script string: \ ' " < > line
// feed, carriage return, U+2028 and U+2029 escaped.
QString scriptStringEscape(const QString& text);

} // namespace OverlayPages
