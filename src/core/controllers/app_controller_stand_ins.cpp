// Stand-ins for controller operations whose owners have not landed yet. Each
// returns at once and changes nothing; the section that implements one
// removes it from here.
#include "controllers/app_controller.h"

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
