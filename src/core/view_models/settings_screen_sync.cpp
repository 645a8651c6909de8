// The sync card's view of the synchronisation service: its flags, the
// automatic-sync switch and the manual pass.
#include "view_models/settings_screen_state.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"

namespace {

QCoro::Task<> switchAutomaticSync(std::shared_ptr<ListSyncService> service, bool enabled) {
    std::optional<QString> failure;
    try {
        co_await service->setAutomaticSyncEnabled(enabled);
    } catch (const std::exception& e) {
        // The error text is kept and reported after the catch; a successful change is silent, and
        // the card learns the new flag through the service's automaticSyncEnabledChanged signal.
        failure = errorText(e);
    }
    if (!failure)
        co_return;
    LoggingService::error(QStringLiteral("Error changing automatic sync: ") + *failure);
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Error"), *failure));
}

} // namespace

void SettingsScreenState::listenToSyncService(ListSyncService* service) {
    auto changed = [this] { emit syncViewChanged(); };
    // Each of the three service signals only emits syncViewChanged, so the card re-reads all its
    // sync properties whichever flag changed.
    m_syncServiceWorker.append(connect(service, &ListSyncService::isSyncingChanged, this, changed));
    m_syncServiceWorker.append(connect(service, &ListSyncService::lastSyncStatusChanged, this, changed));
    m_syncServiceWorker.append(connect(service, &ListSyncService::automaticSyncEnabledChanged, this, changed));
}

bool SettingsScreenState::automaticSyncEnabled() const {
    const ListSyncService* service = registeredSyncService();
    // Without a registered service the switch reads as enabled.
    return !service || service->automaticSyncEnabled();
}

QString SettingsScreenState::lastSyncedText() const {
    const ListSyncService* service = registeredSyncService();
    if (!service)
        return QString();
    // A status that yields no text, or no service at all, gives an empty string, which hides the
    // line.
    return SettingsRules::lastSyncedText(service->lastSyncStatus()).value_or(QString());
}

void SettingsScreenState::setAutomaticSyncEnabled(bool enabled) {
    // Without a registered service the switch does nothing and starts no coroutine.
    if (!registeredSyncService())
        return;
    startDetached(switchAutomaticSync(ServiceRegistry::instance().shared<ListSyncService>(), enabled),
                  QStringLiteral("Error changing automatic sync"));
}

QCoro::Task<> SettingsScreenState::runManualSync(std::shared_ptr<ListSyncService> service) {
    co_await service->syncListsWithFeedback();
}

void SettingsScreenState::syncNow() {
    ListSyncService* service = registeredSyncService();
    // Pressing it while a pass runs does nothing.
    if (!service || service->isSyncing())
        return;
    // A shared pointer from the registry keeps the service alive for the whole detached pass.
    startDetached(runManualSync(ServiceRegistry::instance().shared<ListSyncService>()),
                  QStringLiteral("Error in the manual sync"));
}
