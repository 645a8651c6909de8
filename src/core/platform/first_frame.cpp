/*
 * Holds back deferred work until the first frame is painted. hold marks a frame pending, painted()
 * suspends its callers, and markPainted clears the flag and emits released once. Each waiter arms
 * its own single-shot timer whose timeout calls markPainted, so the first timer to fire releases
 * every waiter.
 */
#include "platform/first_frame.h"

#include "platform/async.h"

#include <QCoroSignal>

FirstFrame& FirstFrame::instance() {
    static FirstFrame frame;
    return frame;
}

void FirstFrame::hold() {
    instance().m_pending = true;
}

void FirstFrame::markPainted() {
    FirstFrame& frame = instance();
    if (!frame.m_pending)
        return;
    frame.m_pending = false;
    emit frame.released();
}

bool FirstFrame::isPending() {
    return instance().m_pending;
}

QCoro::Task<> FirstFrame::painted() {
    if (!isPending())
        co_return;
    auto waiting = std::make_shared<async_detail::RaceState>();
    auto timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    // A frame never drawn holds nothing back for longer than the limit.
    QObject::connect(timer.get(), &Timer::timeout, &instance(), [] { markPainted(); });
    // The waiter's settled signal follows released, and the co_await below resumes on settled.
    QObject::connect(&instance(), &FirstFrame::released, waiting.get(), &async_detail::RaceState::settled);
    timer->start(kLongestWait);
    co_await qCoro(waiting.get(), &async_detail::RaceState::settled);
}

void FirstFrame::reset() {
    instance().m_pending = false;
}
