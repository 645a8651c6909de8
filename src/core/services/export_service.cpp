#include "services/export_service.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/platform_service.h"

ExportService::ExportService(AppController* controller) : m_controller(controller) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (registry.isRegistered<PlatformService>())
        m_platformService = registry.shared<PlatformService>();
}

ExportService::~ExportService() = default;

PlatformService& ExportService::platformService() { return *sharedPlatformService(); }

std::shared_ptr<PlatformService> ExportService::sharedPlatformService() {
    if (!m_platformService)
        m_platformService = std::make_shared<PlatformService>();
    return m_platformService;
}

QString ExportService::playerName() const {
    return m_controller ? m_controller->playerName() : QString();
}

QString ExportService::teamName() const {
    return m_controller ? m_controller->teamName() : QString();
}

std::shared_ptr<ExportService> ExportService::forEditor(AppController* controller) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (registry.isRegistered<ExportService>())
        return registry.shared<ExportService>();
    return std::make_shared<ExportService>(controller);
}
