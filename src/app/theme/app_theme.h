#pragma once

#include "theme/app_colors.h"

#include <QPalette>
#include <QString>

// The look of the whole interface, built from the current palette and the
// font-size multiplier: one application palette, one application font (the
// base text size) and one application style sheet. Applying them restyles
// every open widget (text styles of TextStyleHelpers::styleText included), so
// a theme or text-scale change reaches all screens, dialogs and tooltips at
// once. No colour is written anywhere else.
//
// The style sheet is kept cheap, because every rule that may match is tried
// on every widget created: rules are scoped by type or object name, never
// universal ("*[...]"). Text colours, sizes and weights are the widgets' own
// palette and font; the "backgroundColor" property works on frames (labels
// included) and dialogs.
class AppTheme {
public:
    static QPalette palette();
    static QString styleSheet();
    // Sets the palette and the style sheet on the application.
    static void apply();
    // A palette colour as a style-sheet value.
    static QString css(AppColors::Role role);
    static QString css(const QColor& color);

    // Text reads on a background when their contrast ratio (1 to 21, as the
    // web's accessibility guidelines define it) is at least this.
    static constexpr double kReadableContrast = 4.5;
    static double contrast(const QColor& a, const QColor& b);
    // `wanted` when it reads on `background`; else the first text colour of
    // the theme that does (primary, dark, secondary, error text); else black
    // or white, whichever contrasts more. A see-through background counts as
    // laid over the primary background.
    static QColor readableOn(const QColor& background, const QColor& wanted);

    // The muted text colour (hints, help lines), drawn towards the primary
    // text colour as far as it must be to read on the page and on cards.
    static QColor mutedTextColor();

    // Text on the accent colour (floating and accent buttons): white where it
    // reads, else the theme's text colour that does.
    static QColor textOnAccent();

    // Large text, icons and the edges of things stand out from what is
    // around them at this contrast.
    static constexpr double kEdgeContrast = 3.0;
    // The border of dialogs: the first of the theme's border, muted and text
    // colours that stands out from the page, so a dialog never melts into the
    // window beneath it.
    static QColor dialogEdge();
};
