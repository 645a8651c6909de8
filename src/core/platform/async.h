#pragma once

#include "platform/clock.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Small coroutine helpers over the process-wide clock.
//
// Rules for coroutines in this code base:
//  - a coroutine takes its arguments by value (references may dangle after the first co_await);
//  - never make a capturing lambda a coroutine (the captures die with the lambda object); write a
//    function with parameters instead;
//  - a task started without co_await ("fire and forget") goes through startDetached(), so a
//    failure is logged instead of vanishing.
//  - never build a lambda or a brace-initialised aggregate inside a co_await expression
//    (`co_await f([x] {...})`): g++ 12 destroys such a temporary twice. Name it first
//    (`auto body = [x] {...}; co_await f(body);`).
//  - never `co_return member;` a data member: g++ 12 moves from it and empties the member;
//    return a copy (`co_return QStringList(m_list);`).

// Resumes after `duration` of clock time.
QCoro::Task<> sleepFor(Milliseconds duration);

// Calls `callback` once after `duration` unless `context` is destroyed first.
void runAfter(Milliseconds duration, QObject* context, std::function<void()> callback);

namespace async_detail {
struct RaceState : QObject {
    Q_OBJECT
public:
    bool finished = false;
    bool timedOut = false;
signals:
    void settled();
};

template <typename T>
struct RaceResult {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState> state, std::shared_ptr<RaceResult<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    if (!state->timedOut) {
        state->finished = true;
        emit state->settled();
    }
}

inline QCoro::Task<> runVoidInto(QCoro::Task<> task, std::shared_ptr<RaceState> state,
                                 std::shared_ptr<RaceResult<bool>> out) {
    try {
        co_await std::move(task);
        out->value.emplace(true);
    } catch (...) {
        out->error = std::current_exception();
    }
    if (!state->timedOut) {
        state->finished = true;
        emit state->settled();
    }
}

QCoro::Task<bool> waitSettledOrTimeout(std::shared_ptr<RaceState> state, Milliseconds limit);
} // namespace async_detail

// Waits for `task` at most `limit`. Returns the task's value, or nothing on
// time-out (the task keeps running in the background and its result is dropped).
// A failure of the task within the limit is rethrown.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, Milliseconds limit) {
    auto state = std::make_shared<async_detail::RaceState>();
    auto out = std::make_shared<async_detail::RaceResult<T>>();
    async_detail::runInto<T>(std::move(task), state, out);
    const bool inTime = co_await async_detail::waitSettledOrTimeout(state, limit);
    if (!inTime)
        co_return std::nullopt;
    if (out->error)
        std::rethrow_exception(out->error);
    co_return std::move(out->value);
}

// The same for a task without a value: true when it finished within the limit.
QCoro::Task<bool> withTimeout(QCoro::Task<> task, Milliseconds limit);

// Starts a task without waiting for it; an escaping exception is logged as
// "<what>: <error>" instead of being lost.
void startDetached(QCoro::Task<> task, QString what);
