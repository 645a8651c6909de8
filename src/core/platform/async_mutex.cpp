#include "platform/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>

AsyncMutex::AsyncMutex() : m_context(std::make_unique<QObject>()) {}

AsyncMutex::~AsyncMutex() = default;

AsyncMutex::Hold& AsyncMutex::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        m_mutex = other.m_mutex;
        other.m_mutex = nullptr;
    }
    return *this;
}

void AsyncMutex::Hold::release() {
    if (m_mutex) {
        AsyncMutex* mutex = m_mutex;
        m_mutex = nullptr;
        mutex->unlock();
    }
}

bool AsyncMutex::LockAwaiter::await_ready() noexcept {
    // Free and nobody queued: take it at once.
    if (!m_mutex->m_locked && m_mutex->m_waiters.empty()) {
        m_mutex->m_locked = true;
        return true;
    }
    return false;
}

void AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> waiter) {
    m_mutex->m_waiters.push_back(waiter);
}

void AsyncMutex::unlock() {
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // Hand the lock straight to the first waiter: it stays locked, so a
    // request made before the waiter runs queues behind it.
    std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(
        m_context.get(), [next] { next.resume(); }, Qt::QueuedConnection);
}
