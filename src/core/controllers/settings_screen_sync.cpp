// The sync card's view of the synchronisation service: its flags, the
// automatic-sync switch and the manual pass.
#include "controllers/settings_screen_state.h"

#include "platform/async.h"
#include "platform/service_registry.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"

void SettingsScreenState::listenToSyncService(ListSyncService* service) {
    m_syncServiceWorker.append(
        connect(service, &ListSyncService::isSyncingChanged, this, [this] { emit syncViewChanged(); }));
}

bool SettingsScreenState::automaticSyncEnabled() const {
    return true;
}

QString SettingsScreenState::lastSyncedText() const {
    return QString();
}

void SettingsScreenState::setAutomaticSyncEnabled(bool enabled) {
    Q_UNUSED(enabled);
}

QCoro::Task<> SettingsScreenState::runManualSync(std::shared_ptr<ListSyncService> service) {
    co_await service->syncAll(true);
}

void SettingsScreenState::syncNow() {
    ListSyncService* service = registeredSyncService();
    // Pressing it while a pass runs does nothing.
    if (!service || service->isSyncing())
        return;
    startDetached(runManualSync(ServiceRegistry::instance().shared<ListSyncService>()),
                  QStringLiteral("Error in the manual sync"));
}
