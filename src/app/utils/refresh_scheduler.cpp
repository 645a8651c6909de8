/*
 * Runs a refresh callback at most once per event-loop turn, and holds it back while the watched
 * widget, or an ancestor up to its window, is explicitly hidden. request marks the work dirty and
 * queues one call. That queued call, or the widget's Show event seen through the event filter,
 * runs the refresh once it is due.
 */
#include "utils/refresh_scheduler.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"

#include <QEvent>

RefreshScheduler::RefreshScheduler(QWidget* watched, std::function<void()> refresh)
    : QObject(watched), m_watched(watched), m_refresh(std::move(refresh)) {
    watched->installEventFilter(this);
}

bool RefreshScheduler::isParked(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Only widgets hidden on purpose count. A widget that is unshown only because its parent
        // is unshown lacks WA_WState_ExplicitShowHide.
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

void RefreshScheduler::request() {
    m_dirty = true;
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_queued = false;
            runIfDue();
        },
        Qt::QueuedConnection);
}

void RefreshScheduler::runIfDue() {
    if (!m_dirty || !m_watched || isParked(m_watched))
        return; // a parked widget refreshes on its next Show event
    refreshNow();
}

void RefreshScheduler::refreshNow() {
    // Cleared before the callback runs, so a request made during the callback schedules another
    // run.
    m_dirty = false;
    if (!m_watched)
        return;
    ++m_count;
    // Exceptions are logged rather than rethrown, so a failing refresh does not escape into the
    // signal emitter or the event loop.
    try {
        m_refresh();
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Refresh of ") + m_watched->objectName() +
                              QStringLiteral(" failed: ") + errorText(error));
    } catch (...) {
        LoggingService::error(QStringLiteral("Refresh of ") + m_watched->objectName() +
                              QStringLiteral(" failed"));
    }
}

bool RefreshScheduler::eventFilter(QObject* watched, QEvent* event) {
    // When a call is already queued, that call does the work instead.
    if (watched == m_watched && event->type() == QEvent::Show && m_dirty && !m_queued)
        runIfDue();
    return QObject::eventFilter(watched, event);
}
