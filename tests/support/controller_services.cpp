/*
 * Prepares the process-wide ServiceRegistry for a controller test. The constructor clears the
 * registry and registers the GitHub, game-system, secure-storage and cloud services in that order.
 * The destructor clears it again and resets the list-sync factory. startController adds a new
 * AppController to the same registry.
 */
#include "controller_services.h"

#include "cloud_fakes.h"

#include "controllers/app_controller.h"
#include "platform/service_registry.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"

ControllerServices::ControllerServices(std::shared_ptr<MemorySecureStoreBackend> backendToUse,
                                       std::shared_ptr<FirebaseRestService> cloud)
    : backend(backendToUse ? std::move(backendToUse) : std::make_shared<MemorySecureStoreBackend>()) {
    auto& registry = ServiceRegistry::instance();
    // Clearing first drops any services left over from an earlier fixture.
    registry.clear();
    auto gitHub = std::make_shared<GitHubService>();
    registry.put<GitHubService>(gitHub, true);
    // The game-system service is handed the same GitHub instance that is registered, so both share
    // one object.
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);
    store = std::make_shared<SecureStorageService>(backend);
    // The constructor cannot wait, so a binding that is not ready at once aborts the test run
    // through qFatal.
    auto binding = store->init();
    if (!binding.isReady())
        qFatal("ControllerServices: the store's self-test must not wait");
    registry.put<SecureStorageService>(store);
    // Without a cloud client of the test's own, a scripted one that answers
    // as a client without a stored sign-in: no test reaches a real service.
    registry.put<FirebaseRestService>(cloud ? cloud : std::make_shared<ScriptedCloudClient>());
}

ControllerServices::~ControllerServices() {
    ServiceRegistry::instance().clear();
    // Resets any factory a test installed so that it does not carry over into the next test.
    AppController::setListSyncServiceFactory(nullptr);
}

AppController& ControllerServices::startController() {
    return ServiceRegistry::instance().put<AppController>(std::make_shared<AppController>(), true);
}
