/*
 * Hands the three heap settings to glibc's mallopt and reports whether all were taken; other C
 * libraries get none.
 */
#include "platform/allocator_tuning.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace AllocatorTuning {

bool apply() {
#if defined(__GLIBC__)
    bool applied = mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes) == 1;
    // Calling first tries every setting even after an earlier refusal.
    applied = mallopt(M_TOP_PAD, kTopPadBytes) == 1 && applied;
    applied = mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes) == 1 && applied;
    return applied;
#else
    return false;
#endif
}

} // namespace AllocatorTuning
