#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Reading files into records on worker threads, for callers that still wait
// for every result before they go on (so a load finishes in the same
// event-loop turn as before, only sooner). `read(i)` runs once for every i in
// [0, count): on the calling thread and up to `maxWorkers(count)` - 1 worker
// threads started for the call. A read touches only what belongs to its own
// index (its file, its result slot): records are immutable once read, so the
// caller may share them afterwards. A read should catch its own failures and
// keep them with its result; one that escapes anyway is thrown again on the
// calling thread once every read has ended.
namespace ParallelReads {

// Threads a call with `count` reads uses (the calling thread included): one
// per read, at most the machine's cores and at most 8.
int maxWorkers(size_t count);

void run(size_t count, const std::function<void(size_t)>& read);

// The same, with the size of each read (a file's bytes): the reads start
// largest first, so that the longest read is not the last to begin and the
// threads end close together. Reads of equal size start in index order.
// `sizes` holds one size per read.
void run(const std::vector<int64_t>& sizes, const std::function<void(size_t)>& read);

// The order `run` with sizes starts the reads in.
std::vector<size_t> largestFirst(const std::vector<int64_t>& sizes);

} // namespace ParallelReads
