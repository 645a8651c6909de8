#pragma once

#include "platform/clock.h"

#include <QPointer>

#include <vector>

// A clock whose time moves only when a test advances it. Timers created from
// it fire in due order while advance() walks the schedule; posted events are
// delivered after every firing so coroutines resumed by a timer run to their
// next wait before the next timer fires.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimePoint start = defaultStart());
    ~VirtualClock() override;

    TimePoint now() const override { return m_now; }
    std::unique_ptr<Timer> createTimer(QObject* parent = nullptr) override;

    // Moves time forward by `duration`, firing every timer that falls due.
    void advance(Milliseconds duration);
    // Fires what is due now (zero-length timers) and delivers posted events.
    void settle();
    void setNow(TimePoint now) { m_now = now; }
    // Number of timers currently running.
    int activeTimerCount() const;

    static TimePoint defaultStart();

private:
    friend class VirtualTimer;
    struct Scheduled {
        QPointer<Timer> timer;
        TimePoint due;
        Milliseconds interval;
        quint64 order;
    };
    void schedule(Timer* timer, Milliseconds interval);
    void unschedule(Timer* timer);
    bool isScheduled(const Timer* timer) const;
    bool fireNextDue(TimePoint limit);

    TimePoint m_now;
    quint64 m_order = 0;
    std::vector<Scheduled> m_scheduled;
    std::vector<QPointer<Timer>> m_created;
};
