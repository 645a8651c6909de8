/*
 * Supplies the real time source: instance() returns a test-installed clock when one is set, else
 * SystemClock, whose timers wrap QTimer and whose now() reads the system clock at microsecond
 * precision.
 */
#include "platform/clock.h"

#include <QTimer>

namespace {

class QtTimer final : public Timer {
public:
    explicit QtTimer(QObject* parent) : Timer(parent) {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // QTimer repeats, so single shot is done by stopping before the emit; a slot that
            // restarts the timer inside timeout keeps it running.
            if (m_singleShot)
                m_timer.stop();
            emit timeout();
        });
    }
    void start(Milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

SystemClock g_systemClock;
Clock* g_clock = nullptr;

} // namespace

Clock& Clock::instance() { return g_clock ? *g_clock : g_systemClock; }

void Clock::setInstance(Clock* clock) { g_clock = clock; }

TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<Microseconds>(std::chrono::system_clock::now());
}

std::unique_ptr<Timer> SystemClock::createTimer(QObject* parent) { return std::make_unique<QtTimer>(parent); }
