#include "utils/click_filter.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

ClickFilter::ClickFilter(QWidget* watched, std::function<void()> onClick)
    : QObject(watched), m_onClick(std::move(onClick)) {
    watched->installEventFilter(this);
}

bool ClickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (m_onClick)
            m_onClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
