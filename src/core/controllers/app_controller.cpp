#include "controllers/app_controller.h"

#include "platform/console.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"

AppController::AppController() {
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<FirebaseRestService>())
        registry.put<FirebaseRestService>(std::make_shared<FirebaseRestService>());
    m_firebaseService = registry.shared<FirebaseRestService>();
}

AppController::~AppController() = default;

void AppController::onInit() {
    Console::write(QStringLiteral("=== AppController onInit called ==="));
    LoggingService::info(QStringLiteral("AppController onInit called"));
    setDataReady();
}

void AppController::onClose() {}

void AppController::setDataReady() {
    if (m_isDataReady)
        return;
    m_isDataReady = true;
    emit isDataReadyChanged(true);
}

AppController& controller() { return ServiceRegistry::instance().find<AppController>(); }
