#pragma once

#include <QColor>
#include <QIcon>

// Small line icons of the game-day cards, drawn in one colour (the data fonts
// carry no pictographs): a book (rules reference), a calculator, a no-entry
// block (mark killed), a heart (revive), a plus and a minus.
namespace CardIcons {
enum class Kind { Book, Calculator, Block, Heart, Plus, Minus };
QIcon icon(Kind kind, const QColor& color, int size = 20);
} // namespace CardIcons
