#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <memory>

// An asynchronous mutex for coroutines on the event loop: not re-entrant, and
// granted strictly in request order. A waiter is resumed from the event loop
// (never inside unlock), so a long queue cannot deepen the stack.
//
//     auto hold = co_await mutex.lock();   // released when `hold` goes
class AsyncMutex {
public:
    class Hold {
    public:
        Hold() = default;
        explicit Hold(AsyncMutex* mutex) : m_mutex(mutex) {}
        Hold(Hold&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        // Releases the lock now (idempotent).
        void release();

    private:
        AsyncMutex* m_mutex = nullptr;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex* mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Hold await_resume() noexcept { return Hold(m_mutex); }

    private:
        AsyncMutex* m_mutex;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits until the lock is free and every earlier request has had it.
    LockAwaiter lock() { return LockAwaiter(this); }
    bool isLocked() const { return m_locked; }
    int waiting() const { return int(m_waiters.size()); }

private:
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
    // Context of the posted resumptions: a mutex that dies drops them.
    std::unique_ptr<QObject> m_context;
};
