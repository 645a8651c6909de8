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

PlatformService& ExportService::platformService() {
    if (!m_platformService)
        m_platformService = std::make_shared<PlatformService>();
    return *m_platformService;
}

QString ExportService::playerName() const {
    return m_controller ? m_controller->playerName() : QString();
}

QString ExportService::teamName() const {
    return m_controller ? m_controller->teamName() : QString();
}

void ExportService::reportNotAvailable(const QString& failurePrefix) {
    Snackbar snackbar;
    snackbar.title = QStringLiteral("Export Failed");
    snackbar.message = failurePrefix + QStringLiteral("not available yet");
    snackbar.isError = true;
    Notifier::instance().showSnackbar(snackbar);
}

QCoro::Task<QString> ExportService::generateWebLink(std::shared_ptr<ArmyList>) {
    throw AppException(QStringLiteral("Web share links are not available yet"));
    co_return QString();
}

QCoro::Task<> ExportService::exportRoszFile(std::shared_ptr<ArmyList>) {
    reportNotAvailable(QStringLiteral("Failed to export roster: "));
    co_return;
}

QCoro::Task<> ExportService::exportToYellowScribe(std::shared_ptr<ArmyList>) {
    reportNotAvailable(QStringLiteral("Failed to export to YellowScribe: "));
    co_return;
}

QCoro::Task<> ExportService::showWebSharingDialog(QPointer<QObject>, std::shared_ptr<ArmyList>) {
    reportNotAvailable(QStringLiteral("Failed to share roster: "));
    co_return;
}

std::shared_ptr<ExportService> ExportService::forEditor(AppController* controller) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (registry.isRegistered<ExportService>())
        return registry.shared<ExportService>();
    return std::make_shared<ExportService>(controller);
}
