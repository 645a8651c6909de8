// Stand-ins for controller operations whose owners have not landed yet. Each
// returns at once and changes nothing; the section that implements one
// removes it from here.
#include "controllers/app_controller.h"

// Roster library.
QCoro::Task<> AppController::loadArmyLists(bool) {
    co_return;
}

// Folders and the all-rosters sort order.
QCoro::Task<> AppController::loadFolders() {
    co_return;
}
QCoro::Task<> AppController::_loadAllListsSortPreference() {
    co_return;
}
int AppController::folderCount() const {
    return 0;
}

// Synchronisation service hooks.
QCoro::Task<> AppController::initializeSyncServiceIfNeeded() {
    co_return;
}
void AppController::cleanupSyncService() {}
void AppController::closeSyncService() {}
bool AppController::isSyncServiceActive() const {
    return false;
}
bool AppController::isSyncPassRunning() const {
    return false;
}
