#pragma once

class QAbstractButton;
class QMenu;
class QToolButton;
class QWidget;

// Every menu a button opens is made here, so each leaves its button looking
// like any other once it closes (UIUtils::dropHoverWhenMenuCloses).
namespace ButtonMenu {

// The menu `button` opens, a child of `parent` (of the button when none).
QMenu* make(QAbstractButton* button, QWidget* parent = nullptr);
// Makes `button` open its menu at once when pressed; returns that menu.
QMenu* instant(QToolButton* button);

} // namespace ButtonMenu
