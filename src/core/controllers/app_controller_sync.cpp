// Creating and removing the synchronisation service of a signed-in user, and
// the steps after an explicit sign-in.
#include "controllers/app_controller.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/firebase_rest_service.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"

#include <QScopeGuard>

namespace {

// The factory is a function-local static, so it exists before first use. setListSyncServiceFactory
// replaces it and initializeSyncServiceIfNeeded calls it; while it is empty, no service is ever
// created.
AppController::ListSyncServiceFactory& syncServiceFactory() {
    static AppController::ListSyncServiceFactory factory;
    return factory;
}

// Set while any caller creates the service, for the whole process.
bool g_isCreatingSyncService = false;

// Keeps the service alive for as long as its last pass runs.
QCoro::Task<> runFullPass(std::shared_ptr<ListSyncService> service) {
    co_await service->syncAll(false);
}

// Keeps the client alive for as long as its answer may still come.
QCoro::Task<std::optional<QString>> askRefreshedToken(std::shared_ptr<FirebaseRestService> client) {
    co_return co_await client->refreshIdToken();
}

} // namespace

void AppController::setListSyncServiceFactory(ListSyncServiceFactory factory) {
    syncServiceFactory() = std::move(factory);
}

// Both the controller's pointer and a registry entry are needed. With only one of them this
// reports false, so initialization goes ahead and replaces any registration it finds.
bool AppController::isSyncServiceActive() const {
    return m_listSyncService && ServiceRegistry::instance().isRegistered<ListSyncService>();
}

// Asks the registered service rather than m_listSyncService, so a registration the controller no
// longer points to still reports its running pass.
bool AppController::isSyncPassRunning() const {
    auto& registry = ServiceRegistry::instance();
    return registry.isRegistered<ListSyncService>() && registry.find<ListSyncService>().isSyncing();
}

QCoro::Task<> AppController::initializeSyncServiceIfNeeded() {
    LoggingService::info(QStringLiteral("Checking sync service initialization status"));
    if (isSyncServiceActive()) {
        LoggingService::info(QStringLiteral("Sync service already initialized and registered"));
        co_return;
    }
    // The creation flag makes a second call that overlaps a pending creation return early instead
    // of building a second service.
    if (g_isCreatingSyncService) {
        LoggingService::info(QStringLiteral("Sync service initialization already in progress"));
        co_return;
    }
    if (!syncServiceFactory()) {
        LoggingService::info(
            QStringLiteral("List synchronisation is not available in this build, no sync service created"));
        co_return;
    }
    g_isCreatingSyncService = true;
    // The guard lives in the coroutine frame, so the flag stays set across every suspension below.
    // It is cleared on each exit: an early return, the end of the body or a caught exception.
    const auto creating = qScopeGuard([] { g_isCreatingSyncService = false; });
    try {
        const auto answer = co_await lookUpCurrentUser(m_firebaseService, kCloudAnswerTimeout);
        if (!answer) {
            // No answer is not "no user": nothing is created, nothing removed.
            LoggingService::warning(QStringLiteral("getCurrentUser timed out during sync service init"));
            co_return;
        }
        if (!isSignedInUser(*answer)) {
            LoggingService::info(
                QStringLiteral("User not logged in or anonymous, skipping sync service init"));
            co_return;
        }
        LoggingService::info(QStringLiteral("Creating new ListSyncService instance"));
        // The factory runs only after a signed-in user is confirmed. A factory that returns null
        // is turned into an exception, which the catch below logs.
        std::shared_ptr<ListSyncService> service = syncServiceFactory()();
        if (!service)
            throw AppException(QStringLiteral("The sync service factory made no service"));
        // The controller takes the service before it is registered or initialised. If init throws,
        // the service stays held and registered, but its timer is never started.
        setListSyncService(service);
        auto& registry = ServiceRegistry::instance();
        if (registry.isRegistered<ListSyncService>()) {
            // The old registration is closed, which stops its timers.
            registry.replace<ListSyncService>(service);
            LoggingService::info(QStringLiteral("Replaced existing ListSyncService registration"));
        } else {
            registry.put<ListSyncService>(service, true);
            LoggingService::info(QStringLiteral("Registered new ListSyncService"));
        }
        // Timed passes start only after init has completed.
        co_await service->init();
        service->startSyncTimer();
        LoggingService::info(QStringLiteral("ListSyncService initialized successfully"));
        // The service is handed folders only when the controller already holds some.
        if (!m_folders.isEmpty()) {
            service->setFolders(m_folders);
            LoggingService::info(
                QStringLiteral("Updated sync service with %1 folders").arg(m_folders.size()));
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing sync service: ") + errorText(e));
    }
}

// Does nothing when no service is registered, even if the controller still holds a pointer.
void AppController::cleanupSyncService() {
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<ListSyncService>())
        return;
    // Deleting the registration closes the service and stops its timers.
    registry.remove<ListSyncService>(true);
    // The pointer is cleared only after the registration is gone.
    setListSyncService(nullptr);
    LoggingService::info(QStringLiteral("Sync service cleaned up"));
}

// The last pass is started but not awaited; its errors surface only under the given text. The
// timer stops at once, so no further timed pass begins.
void AppController::closeSyncService() {
    if (!m_listSyncService)
        return;
    startDetached(runFullPass(m_listSyncService), QStringLiteral("Error in the last sync pass"));
    m_listSyncService->stopSyncTimer();
}

// onComplete runs whether the steps returned early, finished or threw. An exception from
// onComplete is logged, not passed on.
QCoro::Task<> AppController::handleUserSignIn(std::function<void()> onComplete) {
    try {
        co_await signInSteps();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error handling user sign in: ") + errorText(e));
    }
    // Exactly once, however the steps ended.
    if (!onComplete)
        co_return;
    try {
        onComplete();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error handling user sign in: ") + errorText(e));
    }
}

QCoro::Task<> AppController::signInSteps() {
    LoggingService::info(QStringLiteral("Handling user sign in process"));
    // A running pass means a sign-in sync is already under way, so nothing is refreshed or
    // reloaded.
    if (m_listSyncService && m_listSyncService->isSyncing()) {
        LoggingService::warning(QStringLiteral("Sync already in progress, skipping duplicate sync"));
        co_return;
    }
    // The outer optional is empty on timeout and the inner one is empty when no token came back.
    // Either case ends the sign-in before the user lookup.
    const auto token = co_await withTimeout(askRefreshedToken(m_firebaseService), kCloudAnswerTimeout);
    if (!token)
        LoggingService::warning(QStringLiteral("Token refresh timed out during sign in"));
    if (!token || !*token) {
        LoggingService::error(QStringLiteral("Failed to refresh auth token during sign in"));
        co_return;
    }
    LoggingService::info(QStringLiteral("Successfully refreshed auth token"));
    const auto user = co_await lookUpCurrentUser(m_firebaseService, kCloudAnswerTimeout);
    if (!user) {
        LoggingService::warning(QStringLiteral("getCurrentUser timed out during sign in"));
        co_return;
    }
    if (!isSignedInUser(*user)) {
        LoggingService::warning(QStringLiteral("User not logged in or is anonymous"));
        co_return;
    }
    LoggingService::info(QStringLiteral("User authenticated successfully"));
    // Initialization handles its own errors, so folders are reloaded even when no service
    // resulted.
    co_await initializeSyncServiceIfNeeded();
    LoggingService::info(QStringLiteral("Army lists loaded after sign in sync"));
    co_await loadFolders();
    LoggingService::info(QStringLiteral("Folders refreshed after sync"));
}
