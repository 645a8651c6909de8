/*
 * Builds every wait on timers from Clock::instance(), so a test clock drives them too. withTimeout
 * races a task against a timer that shares a RaceState with runVoidInto: whichever acts first sets
 * its flag and emits settled, and the other then sees that flag and stays silent. startDetached
 * wraps a task so that an escaping exception is logged.
 */
#include "platform/async.h"

#include "services/logging_service.h"

#include <QPointer>

QCoro::Task<> sleepFor(Milliseconds duration) {
    auto timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer.get(), &Timer::timeout);
}

void runAfter(Milliseconds duration, QObject* context, std::function<void()> callback) {
    auto timer = Clock::instance().createTimer();
    // Ownership is released because the timer outlives this call; it deletes itself from its own
    // timeout slot.
    Timer* raw = timer.release();
    raw->setSingleShot(true);
    QPointer<QObject> guard(context);
    // Kept apart from the guard so that a null context means always call, while a destroyed one
    // means skip.
    const bool hasContext = context != nullptr;
    QObject::connect(raw, &Timer::timeout, raw, [raw, guard, hasContext, callback = std::move(callback)] {
        raw->deleteLater();
        if (!hasContext || guard)
            callback();
    });
    raw->start(duration);
}

namespace async_detail {
QCoro::Task<bool> waitSettledOrTimeout(std::shared_ptr<RaceState> state, Milliseconds limit) {
    // The task may finish before the first suspension, when settled has already been emitted;
    // awaiting that signal then would never resume.
    if (state->finished)
        co_return true;
    auto timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &Timer::timeout, state.get(), [state] {
        if (!state->finished) {
            state->timedOut = true;
            emit state->settled();
        }
    });
    timer->start(limit);
    co_await qCoro(state.get(), &RaceState::settled);
    co_return !state->timedOut;
}
} // namespace async_detail

QCoro::Task<bool> withTimeout(QCoro::Task<> task, Milliseconds limit) {
    auto state = std::make_shared<async_detail::RaceState>();
    auto out = std::make_shared<async_detail::RaceResult<bool>>();
    async_detail::runVoidInto(std::move(task), state, out);
    const bool inTime = co_await async_detail::waitSettledOrTimeout(state, limit);
    if (!inTime)
        co_return false;
    if (out->error)
        std::rethrow_exception(out->error);
    co_return true;
}

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        LoggingService::error(what, e);
    } catch (...) {
        LoggingService::error(what, QStringLiteral("unknown error"));
    }
}
} // namespace

void startDetached(QCoro::Task<> task, QString what) { guarded(std::move(task), std::move(what)); }
