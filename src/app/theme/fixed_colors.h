#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

// Colours that are the same in every theme, each named once by what it
// stands for. Screens and widgets name these; none writes a colour value of
// its own. Text and icons in a status colour are drawn as the shade of it
// that reads where they stand (AppTheme::readableShade,
// ShadedSheet::set).
namespace FixedColors {

// Status: something works or is right (a running sync or overlay server, a
// roster without violations, a locked roster).
QColor success();
// Status: something waits or needs a look (a sync that is off, the
// opponent's roster being shown).
QColor warning();
// Status: something failed or is destructive (a stopped server, the red of
// a danger button).
QColor danger();
// The grey text of a control that is busy.
QColor busy();

// Plain white and black: text and marks on a strong fill, the page and ink
// of a printed roster, the ground and modules of a QR code, the ends of the
// colour wheel.
QColor white();
QColor black();
// The light squares of the checkerboard shown under a see-through colour.
QColor checker();

// A printed roster: the secondary text (rules, categories) and the frames.
QColor printSecondary();
QColor printFrame();

// The chat service's brand colour of its button, and under the mouse.
QColor chat();
QColor chatHover();

// The three preview colours of a theme's swatch in the theme selector
// ("standard_dark"'s for an unknown id).
std::array<QColor, 3> themePreview(const QString& themeId);

// The colour of a name above ("success", "white", "chatHover", ...), for
// style-sheet names ("@white") and snackbars that name their colours;
// nothing for another name.
std::optional<QColor> byName(const QString& name);

} // namespace FixedColors
