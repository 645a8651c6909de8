// The synchronisation engine's host over the controller, and the factory that
// builds the engine for a signed-in user.
#include "controllers/app_controller.h"

#include "models/army_list.h"
#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/firebase_rest_service.h"
#include "services/list_sync_engine.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "services/sync_host.h"
#include "utils/roster_files.h"
#include "utils/storage_utils.h"

#include <QPointer>

namespace {

class AppControllerSyncHost final : public SyncHost {
public:
    explicit AppControllerSyncHost(AppController* controller) : m_controller(controller) {}

    QString dataDirectory() const override { return appDataDirectoryNow(); }

    FolderList folders() const override { return controller().folders(); }

    QCoro::Task<> replaceAllListsFolder(std::shared_ptr<Folder> all) override {
        co_await controller().takeAllListsFolderFromSync(all);
    }

    QCoro::Task<> saveFolders(FolderList folders, bool updateTimestamp) override {
        co_await controller().takeFoldersFromSync(folders, updateTimestamp);
    }

    QCoro::Task<> loadArmyLists() override { co_await controller().loadArmyLists(); }

    void removeRosterSummary(const QString& armyListId) override {
        (void)armyListId;
        startDetached(controller().loadArmyLists(), QStringLiteral("Error reloading army lists"));
    }

    QCoro::Task<QString> saveAsNewRoster(QString rosterXml, QString name) override {
        co_return co_await controller().saveRosterTextAsNew(rosterXml, name);
    }

private:
    AppController& controller() const {
        if (!m_controller)
            throw AppException(QStringLiteral("The application controller is gone"));
        return *m_controller;
    }
    QPointer<AppController> m_controller;
};

} // namespace

void AppController::installListSyncEngine() {
    setListSyncServiceFactory([]() -> std::shared_ptr<ListSyncService> {
        auto& registry = ServiceRegistry::instance();
        ListSyncEngine::Dependencies dependencies;
        dependencies.cloud = registry.shared<FirebaseRestService>();
        dependencies.store = registry.shared<SecureStorageService>();
        dependencies.host = std::make_shared<AppControllerSyncHost>(&registry.find<AppController>());
        return std::make_shared<ListSyncEngine>(dependencies);
    });
}

QCoro::Task<> AppController::takeAllListsFolderFromSync(std::shared_ptr<Folder> all) {
    FolderList folders = m_folders;
    bool replaced = false;
    for (auto& folder : folders) {
        if (folder && folder->isAll()) {
            folder = all;
            replaced = true;
        }
    }
    if (!replaced) {
        LoggingService::warning(QStringLiteral("All Lists folder not found in AppController"));
        co_return;
    }
    setFolders(folders);
    m_storedFolders.take(m_folders);
    LoggingService::debug(QStringLiteral("Updated All Lists folder in AppController"));
    co_await saveFolders(false);
}

QCoro::Task<> AppController::takeFoldersFromSync(FolderList folders, bool updateTimestamp) {
    setFolders(folders);
    // What the synchronisation gave is what a failed edit of the player's
    // puts back, also while the folder file cannot take it: put back to the
    // older file, the device would drop folders it holds from the cloud, and
    // its next stored edit would push that loss everywhere. The engine writes
    // the file again until it holds them.
    m_storedFolders.take(m_folders);
    co_await saveFolders(updateTimestamp);
}

QCoro::Task<QString> AppController::saveRosterTextAsNew(QString rosterXml, QString name) {
    ArmyList parsed = ArmyListParser::parseArmyList(rosterXml);
    const QString directory = RosterFiles::directory(co_await getAppDataDirectory());
    parsed.id = generateUnusedArmyListId(directory);
    parsed.name = name;
    auto roster = std::make_shared<ArmyList>(std::move(parsed));
    if (!co_await saveArmyList(roster))
        throw AppException(QStringLiteral("The roster could not be saved as a new roster"));
    co_return roster->id;
}
