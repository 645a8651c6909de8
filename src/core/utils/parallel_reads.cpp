#include "utils/parallel_reads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ParallelReads {

int maxWorkers(size_t count) {
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    return int(std::min<size_t>(count, size_t(std::min(cores, 8))));
}

void run(size_t count, const std::function<void(size_t)>& read) {
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        for (size_t index = next++; index < count; index = next++) {
            try {
                read(index);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    const int threads = maxWorkers(count);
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

} // namespace ParallelReads
