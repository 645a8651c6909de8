#pragma once

// The heap settings the application runs with, set once at start-up (first
// thing in main) and by the benches that measure what the application does.
//
// Reading game data makes hundreds of thousands of small records and frees a
// whole parse at once; with the C library's defaults the heap is handed back
// to the system after every such free and grown again page by page on the
// next read (and every file-sized buffer is a fresh mapping). These settings
// keep freed heap for reuse instead: the top of the heap is returned only
// above `kTrimThresholdBytes`, every growth asks for `kTopPadBytes` more,
// and blocks below `kMmapThresholdBytes` come from the heap.
namespace AllocatorTuning {

constexpr int kTrimThresholdBytes = 64 * 1024 * 1024;
constexpr int kTopPadBytes = 16 * 1024 * 1024;
constexpr int kMmapThresholdBytes = 32 * 1024 * 1024;

// Applies the settings; true when the C library took all of them (false
// where there is no such tuning).
bool apply();

} // namespace AllocatorTuning
