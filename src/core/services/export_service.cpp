#include "services/export_service.h"

#include "platform/notifier.h"
#include "platform/service_registry.h"

ExportService::ExportService(AppController* controller) : m_controller(controller) {}

ExportService::~ExportService() = default;

void ExportService::reportNotAvailable(const QString& failurePrefix) {
    Snackbar snackbar;
    snackbar.title = QStringLiteral("Export Failed");
    snackbar.message = failurePrefix + QStringLiteral("not available yet");
    snackbar.isError = true;
    Notifier::instance().showSnackbar(snackbar);
}

QCoro::Task<> ExportService::exportText(std::shared_ptr<ArmyList>, QString, bool) {
    reportNotAvailable(QStringLiteral("Failed to export roster text: "));
    co_return;
}

QCoro::Task<> ExportService::exportPdf(std::shared_ptr<ArmyList>) {
    reportNotAvailable(QStringLiteral("Failed to export PDF: "));
    co_return;
}

QCoro::Task<> ExportService::exportRoszFile(std::shared_ptr<ArmyList>) {
    reportNotAvailable(QStringLiteral("Failed to export roster: "));
    co_return;
}

QCoro::Task<> ExportService::exportToYellowScribe(std::shared_ptr<ArmyList>) {
    reportNotAvailable(QStringLiteral("Failed to export to YellowScribe: "));
    co_return;
}

QCoro::Task<> ExportService::exportToTallyhall(std::shared_ptr<ArmyList>, QPointer<QObject>) {
    reportNotAvailable(QStringLiteral("Failed to export to Tallyhall: "));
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
