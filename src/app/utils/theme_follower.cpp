#include "utils/theme_follower.h"

#include <QEvent>
#include <QWidget>

ThemeFollower::ThemeFollower(QWidget* watched, std::function<void()> recolour)
    : QObject(watched), m_recolour(std::move(recolour)) {
    watched->installEventFilter(this);
}

void ThemeFollower::follow(QWidget* watched, std::function<void()> recolour) {
    auto* follower = new ThemeFollower(watched, std::move(recolour));
    follower->m_recolour();
}

bool ThemeFollower::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PaletteChange && !m_running) {
        m_running = true;
        m_recolour();
        m_running = false;
    }
    return QObject::eventFilter(watched, event);
}
