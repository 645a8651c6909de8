/*
 * Tests the async helpers against virtual time: waiting, timeouts, delayed calls and repeating
 * timers. Each test creates a VirtualTime before it starts any task or timer, then moves the clock
 * with advance() and checks the outcome that startTask returned. That outcome records whether the
 * task is done, its value or its error. The coroutines in the anonymous namespace build tasks that
 * finish or throw after a given delay, so each test decides exactly when they resolve.
 */
#include "platform/async.h"
#include "test_support.h"

#include <QtTest>

namespace {
// Resolves only once the clock has moved by the full delay, so a test can tell exactly how far
// virtual time has reached.
QCoro::Task<int> slowValue(int value, Milliseconds delay) {
    co_await sleepFor(delay);
    co_return value;
}
// The throw comes only after the wait, so the error arrives at a known virtual time; the outcome
// reports it as "Exception: boom".
QCoro::Task<int> failingAfter(Milliseconds delay) {
    co_await sleepFor(delay);
    throw AppException(QStringLiteral("boom"));
}
// The optional is empty when the limit passes before the slow task finishes.
QCoro::Task<std::optional<int>> limited(int value, Milliseconds delay, Milliseconds limit) {
    co_return co_await withTimeout(slowValue(value, delay), limit);
}
QCoro::Task<std::optional<int>> limitedFailure(Milliseconds delay, Milliseconds limit) {
    co_return co_await withTimeout(failingAfter(delay), limit);
}
} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    // At 499 ms the task is still pending and one more millisecond completes it, so the wait ends
    // exactly at its delay and not before.
    void sleepFollowsVirtualTime() {
        VirtualTime time;
        auto outcome = startTask(slowValue(3, Milliseconds(500)));
        time.advance(Milliseconds(499));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, 3);
    }

    void withTimeout_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("well within") << 100 << 5000 << true;
        QTest::newRow("too slow") << 6000 << 5000 << false;
    }
    void withTimeout() {
        QFETCH(int, delay);
        QFETCH(int, limit);
        QFETCH(bool, inTime);
        VirtualTime time;
        auto outcome = startTask(limited(42, Milliseconds(delay), Milliseconds(limit)));
        // Moving by the smaller of the two values is just enough for one side to win. For "too
        // slow" the clock moves 5000 ms, the limit fires first and the result is an empty
        // optional.
        time.advance(Milliseconds(std::min(delay, limit)));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->value->has_value(), inTime);
        if (inTime)
            QCOMPARE(**outcome->value, 42);
        // The slow task finishing later changes nothing.
        time.advance(Milliseconds(10000));
        // The finished outcome is fixed; a result arriving after the timeout does not overwrite
        // it.
        QCOMPARE(outcome->value->has_value(), inTime);
    }

    void failureWithinLimitIsRethrown() {
        VirtualTime time;
        auto outcome = startTask(limitedFailure(Milliseconds(10), Milliseconds(1000)));
        time.advance(Milliseconds(10));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorMessage(), QStringLiteral("Exception: boom"));
    }

    // Both callbacks are due at the same time. The one bound to the deleted context is skipped,
    // and the one with a null context still runs, so calls ends at 10 and not 11.
    void runAfterSkipsDestroyedContext() {
        VirtualTime time;
        int calls = 0;
        auto* context = new QObject;
        runAfter(Milliseconds(100), context, [&calls] { ++calls; });
        runAfter(Milliseconds(100), nullptr, [&calls] { calls += 10; });
        delete context;
        time.advance(Milliseconds(100));
        QCOMPARE(calls, 10);
    }

    // With a 300 ms interval, 1000 ms holds ticks at 300, 600 and 900, which gives 3. After stop()
    // a further second adds none.
    void periodicTimerFiresEachInterval() {
        VirtualTime time;
        auto timer = Clock::instance().createTimer();
        timer->setSingleShot(false);
        int ticks = 0;
        connect(timer.get(), &Timer::timeout, this, [&ticks] { ++ticks; });
        timer->start(Milliseconds(300));
        time.advance(Milliseconds(1000));
        QCOMPARE(ticks, 3);
        timer->stop();
        time.advance(Milliseconds(1000));
        QCOMPARE(ticks, 3);
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
