#pragma once

class QWidget;

// Drop-downs and sliders that sit on a scrolling page take the mouse wheel
// only once the player has clicked or tabbed into them. Until then a wheel
// turn over them scrolls the page, as it does everywhere else on it, instead
// of quietly changing (and storing) their value.
namespace WheelGuard {

// Gives `control` click and tab focus and keeps the wheel from it while it
// does not have focus. The guard lives as long as the control.
void install(QWidget* control);

} // namespace WheelGuard
