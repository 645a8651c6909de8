#pragma once

#include "platform/async_mutex.h"
#include "platform/clock.h"

#include <optional>

// The values of the synchronisation that belong to the process rather than
// to one service: the lock that orders the single-roster and full passes, the
// backoff between passes, the follow-up flags and the user's confirmation
// that an empty folder structure may be synchronised. Every service of the
// process shares one (`process()`); tests give each simulated device its own.
class SyncProcessState {
public:
    // The synchronisation lock: FIFO, released only by its holder's Hold.
    AsyncMutex lock;

    // End of the last completed full or folder pass, and how many passes
    // completed within 10 s of each other.
    std::optional<TimePoint> lastSyncCompletion;
    int consecutiveSyncCount = 0;

    bool followUpFolderSyncInProgress = false;
    bool followUpListSyncInProgress = false;

    bool userConfirmedEmptyFolders = false;
    std::optional<TimePoint> userConfirmedEmptyFoldersTime;

    // The state of this process.
    static SyncProcessState& process();
};
