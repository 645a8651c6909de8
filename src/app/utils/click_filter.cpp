/*
 * Turns a left-button release on a widget into a callback and stops that release from reaching the
 * widget. The filter is parented to the widget, so it is deleted along with it.
 */
#include "utils/click_filter.h"

#include "utils/ui_utils.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

ClickFilter::ClickFilter(QWidget* watched, std::function<void()> onClick)
    : QObject(watched), m_onClick(std::move(onClick)) {
    // Labels in the widget pass their presses on to it.
    UIUtils::markTapTarget(watched);
    watched->installEventFilter(this);
}

bool ClickFilter::eventFilter(QObject* watched, QEvent* event) {
    // Presses, other buttons and moves pass through. A left release is consumed even when no
    // callback is set.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (m_onClick)
            m_onClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
