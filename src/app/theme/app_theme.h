#pragma once

#include "theme/app_colors.h"

#include <QPalette>
#include <QString>

// The look of the whole interface, built from the current palette and the
// font-size multiplier: one application palette and one application style
// sheet. Applying them restyles every open widget, so a theme or text-scale
// change reaches all screens, dialogs and tooltips at once. No colour is
// written anywhere else.
class AppTheme {
public:
    static QPalette palette();
    static QString styleSheet();
    // Sets the palette and the style sheet on the application.
    static void apply();
    // A palette colour as a style-sheet value.
    static QString css(AppColors::Role role);
};
