#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons that ship with Vantrel as SVG files in the resources
// (":/theme/icons/<name>.svg"), drawn in one colour of the theme. Used where a
// symbol would otherwise be a character that not every machine's fonts carry
// (an emoji shows as an empty box without an emoji font).
namespace AppIcons {
enum class Kind {
    Add,          // a plus: create a roster
    CreateFolder, // a folder with a plus
    Import,       // an arrow down onto a line: import a list
    View,         // an eye: view a roster
    Delete,       // a bin
    Killed,       // a skull: killed units
};

// The resource path of the icon's SVG file.
QString resourcePath(Kind kind);
// The icon in `color`, `size` logical pixels square, sharp at twice the density.
QPixmap pixmap(Kind kind, const QColor& color, int size = 20);
QIcon icon(Kind kind, const QColor& color, int size = 20);
} // namespace AppIcons
