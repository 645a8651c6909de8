/*
 * Creates button menus through one function that parents each menu and ties the button's hover
 * reset to the menu closing. instant also attaches the menu to a tool button that opens it on
 * press.
 */
#include "utils/button_menu.h"

#include "utils/ui_utils.h"

#include <QMenu>
#include <QToolButton>

QMenu* ButtonMenu::make(QAbstractButton* button, QWidget* parent) {
    auto* menu = new QMenu(parent ? parent : button);
    UIUtils::dropHoverWhenMenuCloses(button, menu);
    return menu;
}

QMenu* ButtonMenu::instant(QToolButton* button) {
    QMenu* menu = make(button);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    return menu;
}
