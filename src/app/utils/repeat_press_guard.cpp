#include "utils/repeat_press_guard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

RepeatPressGuard::RepeatPressGuard(TargetOf targetOf, QObject* parent)
    : QObject(parent), m_targetOf(std::move(targetOf)) {
    qApp->installEventFilter(this);
}

RepeatPressGuard::~RepeatPressGuard() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool RepeatPressGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    bool drop = false;
    if (type == QEvent::MouseButtonRelease) {
        drop = m_dropRelease != Qt::NoButton && mouse->button() == m_dropRelease;
        if (drop)
            m_dropRelease = Qt::NoButton;
    } else {
        drop = !admit(static_cast<QWidget*>(watched), *mouse);
    }
    if (!drop)
        return QObject::eventFilter(watched, event);
    // Taken: it goes to no widget and no parent of one.
    event->accept();
    return true;
}

bool RepeatPressGuard::admit(QWidget* receiver, const QMouseEvent& event) {
    // A press that its widget leaves goes on to the widget's parents as the
    // same press: it was judged where it first arrived.
    if (m_last && m_last->type == event.type() && m_last->button == event.button() &&
        m_last->timestamp == event.timestamp() && m_last->global == event.globalPosition().toPoint())
        return true;
    QWidget* window = receiver->window();
    Press press{event.type(),
                event.button(),
                event.timestamp(),
                event.globalPosition().toPoint(),
                window,
                receiver->mapTo(window, event.position()),
                m_targetOf ? m_targetOf(receiver) : QString()};
    if (repeats(press) && !m_last->target.isEmpty() && !press.target.isEmpty() &&
        press.target != m_last->target) {
        // One double click, one target: a third quick press counts from this one.
        m_last->type = press.type;
        m_last->timestamp = press.timestamp;
        m_last->global = press.global;
        m_dropRelease = press.button;
        ++m_dropped;
        return false;
    }
    m_last = std::move(press);
    m_dropRelease = Qt::NoButton;
    return true;
}

bool RepeatPressGuard::repeats(const Press& press) const {
    if (!m_last || !m_last->window || m_last->window != press.window || m_last->button != press.button)
        return false;
    const QStyleHints* hints = QGuiApplication::styleHints();
    const qreal distance = hints->mouseDoubleClickDistance();
    if (std::abs(press.at.x() - m_last->at.x()) > distance || std::abs(press.at.y() - m_last->at.y()) > distance)
        return false;
    // The double-click event is the second press of a double click by
    // definition; a plain press counts by its time.
    if (press.type == QEvent::MouseButtonDblClick)
        return true;
    return press.timestamp >= m_last->timestamp &&
           press.timestamp - m_last->timestamp <= quint64(std::max(0, hints->mouseDoubleClickInterval()));
}
