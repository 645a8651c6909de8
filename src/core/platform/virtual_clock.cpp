/*
 * Runs test timers off a manual clock. Each VirtualTimer forwards start and stop to its
 * VirtualClock, which keeps the schedule. advance then fires the earliest due entry, ties in
 * scheduling order, until none falls within the target.
 */
#include "platform/virtual_clock.h"

#include <QCoreApplication>

#include <algorithm>

class VirtualTimer final : public Timer {
public:
    VirtualTimer(VirtualClock* clock, QObject* parent) : Timer(parent), m_clock(clock) {}
    ~VirtualTimer() override {
        if (m_clock)
            m_clock->unschedule(this);
    }
    void start(Milliseconds interval) override {
        if (m_clock)
            m_clock->schedule(this, interval);
    }
    void stop() override {
        if (m_clock)
            m_clock->unschedule(this);
    }
    bool isActive() const override { return m_clock && m_clock->isScheduled(this); }
    void fire() { emit timeout(); }
    void detach() { m_clock = nullptr; }

private:
    VirtualClock* m_clock;
};

namespace {
// Eight rounds let events posted while earlier ones are delivered run too; a longer chain waits
// for the next call.
void deliverPostedEvents() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
} // namespace

VirtualClock::VirtualClock(TimePoint start) : m_now(start) {}

VirtualClock::~VirtualClock() {
    // Living timers lose their clock pointer, so their later stop or destruction does not touch a
    // freed clock.
    for (const auto& timer : m_created)
        if (timer)
            static_cast<VirtualTimer*>(timer.data())->detach();
}

TimePoint VirtualClock::defaultStart() {
    // 2025-03-07 09:05:00 UTC: a fixed, readable start for tests.
    return TimePoint(std::chrono::duration_cast<Microseconds>(std::chrono::seconds(1741338300)));
}

std::unique_ptr<Timer> VirtualClock::createTimer(QObject* parent) {
    auto timer = std::make_unique<VirtualTimer>(this, parent);
    // Drops pointers to destroyed timers so the list does not grow with every creation.
    m_created.erase(std::remove_if(m_created.begin(), m_created.end(), [](const auto& t) { return t.isNull(); }),
                    m_created.end());
    m_created.emplace_back(timer.get());
    return timer;
}

void VirtualClock::schedule(Timer* timer, Milliseconds interval) {
    // Restarting a running timer replaces its due time instead of adding a second entry.
    unschedule(timer);
    m_scheduled.push_back({timer, m_now + std::chrono::duration_cast<Microseconds>(interval),
                           std::max(interval, Milliseconds(0)), m_order++});
}

void VirtualClock::unschedule(Timer* timer) {
    m_scheduled.erase(std::remove_if(m_scheduled.begin(), m_scheduled.end(),
                                     [timer](const Scheduled& s) { return s.timer == timer || !s.timer; }),
                      m_scheduled.end());
}

bool VirtualClock::isScheduled(const Timer* timer) const {
    return std::any_of(m_scheduled.begin(), m_scheduled.end(),
                       [timer](const Scheduled& s) { return s.timer == timer; });
}

int VirtualClock::activeTimerCount() const {
    return int(std::count_if(m_scheduled.begin(), m_scheduled.end(), [](const Scheduled& s) { return !s.timer.isNull(); }));
}

bool VirtualClock::fireNextDue(TimePoint limit) {
    // Destroyed timers are removed first, so the earliest entry found has a live timer.
    m_scheduled.erase(std::remove_if(m_scheduled.begin(), m_scheduled.end(),
                                     [](const Scheduled& s) { return s.timer.isNull(); }),
                      m_scheduled.end());
    auto next = std::min_element(m_scheduled.begin(), m_scheduled.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == m_scheduled.end() || next->due > limit)
        return false;
    QPointer<Timer> timer = next->timer;
    m_now = std::max(m_now, next->due);
    if (timer->isSingleShot()) {
        m_scheduled.erase(next);
    } else {
        // Rescheduled before firing with at least 1 ms: a zero-interval repeating timer firing at
        // 100 ms is next due at 101 ms, so one advance cannot loop forever.
        next->due = m_now + std::chrono::duration_cast<Microseconds>(std::max(next->interval, Milliseconds(1)));
        next->order = m_order++;
    }
    // Fired after the schedule is updated, so a handler's stop or start acts on the current entry.
    static_cast<VirtualTimer*>(timer.data())->fire();
    deliverPostedEvents();
    return true;
}

void VirtualClock::advance(Milliseconds duration) {
    const TimePoint target = m_now + std::chrono::duration_cast<Microseconds>(duration);
    deliverPostedEvents();
    while (fireNextDue(target)) {
    }
    // Time ends at the target even when nothing fell due.
    m_now = std::max(m_now, target);
    deliverPostedEvents();
}

void VirtualClock::settle() { advance(Milliseconds(0)); }
