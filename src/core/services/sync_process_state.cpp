/*
 * Gives the process one shared synchronisation state, created on first use.
 */
#include "services/sync_process_state.h"

SyncProcessState& SyncProcessState::process() {
    static SyncProcessState state;
    return state;
}
