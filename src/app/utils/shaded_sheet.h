#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QWidget;

// A widget's own style sheet in a colour that carries a meaning (a status,
// the error red), drawn as the shade of it that reads where the widget
// stands. Called from a ThemeFollower::follow recolouring (and again when
// what decides the tint changes), so the shade is worked out in every theme.
namespace ShadedSheet {

// Gives `widget` the style sheet `sheet` whose "%1" is `tint` drawn as the
// shade of it that reads on every one of `backgrounds`
// (AppTheme::readableShade), its alpha kept; an invalid `tint` clears the
// sheet. The sheet is set only when it changes.
void set(QWidget* widget, const QString& sheet, const QColor& tint, const QList<QColor>& backgrounds);

} // namespace ShadedSheet
