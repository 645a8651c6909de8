#pragma once

#include <QObject>

#include <chrono>
#include <memory>

// Time source and timer factory. Every wait, debounce, time-out and periodic
// tick goes through the process-wide clock so that tests can swap in a
// VirtualClock and run minutes of schedule in an instant.

using Microseconds = std::chrono::microseconds;
using Milliseconds = std::chrono::milliseconds;
// Wall-clock time with microsecond precision (QDateTime stops at milliseconds).
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Microseconds>;

class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    // Starts (or restarts) the timer; it fires once unless setSingleShot(false).
    virtual void start(Milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

protected:
    bool m_singleShot = true;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual std::unique_ptr<Timer> createTimer(QObject* parent = nullptr) = 0;

    // The clock everyone uses; the system clock unless a test installed another.
    static Clock& instance();
    // Installs a clock (nullptr restores the system clock). The caller keeps ownership.
    static void setInstance(Clock* clock);
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    std::unique_ptr<Timer> createTimer(QObject* parent = nullptr) override;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock) { Clock::setInstance(clock); }
    ~ScopedClock() { Clock::setInstance(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
