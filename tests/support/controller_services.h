#pragma once

#include "platform/secure_store_backend.h"

#include <memory>

class AppController;
class FirebaseRestService;
class SecureStorageService;

// The services the controller needs, registered for the fixture's lifetime
// (the registry is cleared on destruction): a GameSystemService with its
// GitHubService, a bound SecureStorageService over `backend` (a fresh memory
// backend when none; binding must not wait, so no delay on the backend yet),
// and `cloud` as the FirebaseRestService (a ScriptedCloudClient without a
// signed-in user when none is given).
class ControllerServices {
public:
    explicit ControllerServices(std::shared_ptr<MemorySecureStoreBackend> backend = nullptr,
                                std::shared_ptr<FirebaseRestService> cloud = nullptr);
    ~ControllerServices();
    ControllerServices(const ControllerServices&) = delete;
    ControllerServices& operator=(const ControllerServices&) = delete;

    // Registers a new controller, which runs its onInit, and returns it.
    AppController& startController();

    std::shared_ptr<MemorySecureStoreBackend> backend;
    std::shared_ptr<SecureStorageService> store;
};
