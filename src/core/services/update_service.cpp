#include "services/update_service.h"

UpdateCheckResult UpdateCheckResult::error() {
    return {QStringLiteral("error"), QString(), QString(), false};
}

namespace {
class BuiltInChecker final : public UpdateChecker {
public:
    QCoro::Task<UpdateCheckResult> checkForUpdates() override { co_return UpdateCheckResult::error(); }
    QCoro::Task<> showUpdateDialog(QPointer<QObject>) override { co_return; }
};
BuiltInChecker g_builtIn;
UpdateChecker* g_checker = nullptr;

UpdateChecker& checker() {
    return g_checker ? *g_checker : g_builtIn;
}
} // namespace

QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdates() {
    try {
        co_return co_await checker().checkForUpdates();
    } catch (const std::exception&) {
        co_return UpdateCheckResult::error();
    }
}

QCoro::Task<> UpdateService::showUpdateDialog(QPointer<QObject> place) {
    co_await checker().showUpdateDialog(place);
}

void UpdateService::setChecker(UpdateChecker* updateChecker) {
    g_checker = updateChecker;
}
