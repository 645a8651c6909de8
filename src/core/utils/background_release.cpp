/*
 * Keeps one lazily started worker thread that destroys handed-over objects in the order they were
 * posted. post() starts the thread under the mutex, queues the object and counts it in m_posted.
 * The worker destroys each object with the mutex released, so a slow destructor does not block
 * posting, then counts it in m_released and wakes any waiters. The function-local static is
 * destroyed at process exit, and its destructor drains the queue before joining.
 */
#include "utils/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace BackgroundRelease {

namespace {

class ReleaseThread {
public:
    ~ReleaseThread() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join(); // everything queued is let go first
    }

    // False when no thread could be started (the caller lets go itself).
    bool post(std::unique_ptr<Held>& held) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A thread that failed to start leaves m_thread unjoinable, so each later post tries
        // again.
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        m_queue.push_back(std::move(held));
        ++m_posted;
        lock.unlock();
        m_wake.notify_one();
        return true;
    }

    void waitUntilIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A snapshot of the counter: objects posted after this call are not waited for.
        const unsigned long long target = m_posted;
        m_idle.wait(lock, [&] { return m_released >= target; });
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // While work remains, the worker keeps releasing even after stopping is set.
            if (m_queue.empty())
                return; // stopping, and nothing left
            std::unique_ptr<Held> held = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            held.reset();
            lock.lock();
            ++m_released;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Held>> m_queue;
    unsigned long long m_posted = 0;
    unsigned long long m_released = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

ReleaseThread& releaseThread() {
    static ReleaseThread thread;
    return thread;
}

} // namespace

void post(std::unique_ptr<Held> held) {
    if (!held)
        return;
    // On failure `held` was not moved from, so it is still owned here and is destroyed on the
    // calling thread.
    if (!releaseThread().post(held))
        held.reset();
}

void waitUntilIdle() {
    releaseThread().waitUntilIdle();
}

} // namespace BackgroundRelease
