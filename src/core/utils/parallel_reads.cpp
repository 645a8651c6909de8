/*
 * Runs a batch of independent reads on the calling thread and a few short-lived worker threads,
 * and returns only when every read has ended. runInOrder hands out positions from one atomic
 * counter and maps each through an order function, either identity or the permutation from
 * largestFirst. It keeps only the first exception and rethrows it after every thread has joined.
 * maxWorkers bounds the thread count, and a failed thread start only leaves fewer threads to share
 * the reads.
 */
#include "utils/parallel_reads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace ParallelReads {

namespace {

// Runs read(order(k)) for every k in [0, count), the next k taken by
// whichever thread is free.
template <typename Order>
void runInOrder(size_t count, const std::function<void(size_t)>& read, Order order) {
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        // next++ is atomic, so each position goes to exactly one thread, and a thread stops once
        // it draws a value at or past count.
        for (size_t k = next++; k < count; k = next++) {
            try {
                read(order(k));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    const int threads = maxWorkers(count);
    // Starts at 1 because the calling thread is one of the threads and runs work itself below.
    for (int i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the ones running share the reads
        }
    }
    work();
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

int maxWorkers(size_t count) {
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    // Example: 3 reads on 16 cores give min(3, 8) = 3 threads; 0 reads give 0, and work still
    // returns at once.
    return int(std::min<size_t>(count, size_t(std::min(cores, 8))));
}

void run(size_t count, const std::function<void(size_t)>& read) {
    runInOrder(count, read, [](size_t k) { return k; });
}

std::vector<size_t> largestFirst(const std::vector<int64_t>& sizes) {
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Example: sizes [5, 9, 5] give order [1, 0, 2], with the two equal sizes kept in index order
    // by the stable sort.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

void run(const std::vector<int64_t>& sizes, const std::function<void(size_t)>& read) {
    const std::vector<size_t> order = largestFirst(sizes);
    runInOrder(order.size(), read, [&](size_t k) { return order[k]; });
}

} // namespace ParallelReads
