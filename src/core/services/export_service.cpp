/*
 * Handles the name and platform-service plumbing of ExportService. Player and team names come from
 * the names given to the service, else from a process-wide default that the application controller
 * installs. The platform service is the registered one when the service is built; otherwise one of
 * its own is made on first use and then reused. forEditor prefers a registered ExportService over
 * a new one.
 */
#include "services/export_service.h"

#include "platform/app_exception.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/platform_service.h"

namespace {
std::optional<ExportService::PlayerNames>& defaultPlayerNames() {
    static std::optional<ExportService::PlayerNames> names;
    return names;
}

QString nameFrom(const std::function<QString()>& name) { return name ? name() : QString(); }
} // namespace

void ExportService::setDefaultPlayerNames(std::optional<PlayerNames> names) { defaultPlayerNames() = std::move(names); }

ExportService::ExportService(std::optional<PlayerNames> names) : m_names(std::move(names)) {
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
    // Names given to this service win over the default even when their functions are empty. The
    // default is read again at each call, so a later setDefaultPlayerNames takes effect for
    // services already made.
    const std::optional<PlayerNames>& names = m_names ? m_names : defaultPlayerNames();
    return names ? nameFrom(names->player) : QString();
}

QString ExportService::teamName() const {
    const std::optional<PlayerNames>& names = m_names ? m_names : defaultPlayerNames();
    return names ? nameFrom(names->team) : QString();
}

std::shared_ptr<ExportService> ExportService::forEditor(PlayerNames names) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (registry.isRegistered<ExportService>())
        return registry.shared<ExportService>();
    return std::make_shared<ExportService>(std::move(names));
}
