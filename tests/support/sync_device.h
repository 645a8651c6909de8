#pragma once

#include "cloud_test_bed.h"
#include "fixed_connectivity.h"
#include "secure_store_fakes.h"
#include "test_support.h"

#include "services/list_sync_engine.h"
#include "services/sync_host.h"
#include "services/sync_process_state.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

// A host over one device's own files: the roster folder and the folder file
// in the device's data directory, the folders in memory.
class FileSyncHost final : public SyncHost {
public:
    explicit FileSyncHost(QString dataDirectory);

    QString dataDirectory() const override { return m_dataDirectory; }
    FolderList folders() const override { return m_folders; }
    QCoro::Task<> replaceAllListsFolder(std::shared_ptr<Folder> all) override;
    QCoro::Task<> saveFolders(FolderList folders, bool updateTimestamp) override;
    QCoro::Task<> loadArmyLists() override;
    void removeRosterSummary(const QString& armyListId) override { removedSummaries << armyListId; }
    QCoro::Task<QString> saveAsNewRoster(QString rosterXml, QString name) override;

    // The engine new rosters are reported to.
    ListSyncEngine* engine = nullptr;
    FolderList m_folders;
    int folderSaves = 0;
    QList<bool> folderTimeUpdates; // `updateTimestamp` of each saveFolders
    int listLoads = 0;
    QStringList removedSummaries;

private:
    void writeFolderFile();
    QString m_dataDirectory;
};

// One simulated device: a data directory, an in-memory store, the real
// cloud client signed in as the bed's user, an engine with its own process
// state and connectivity, and a host over its own files.
class SyncDevice {
public:
    explicit SyncDevice(CloudTestBed& bed, const QString& userId = QStringLiteral("uidAda0123456789abcdefghij"));
    // Closes the engine and drives time until a pass still running lets go of it.
    ~SyncDevice();

    // Builds and initialises a new engine (after `close`, a restart).
    void start();
    // Closes the engine (its timers stop) and drops it.
    void close();
    // A restart of the application: closes the engine, reads the folders
    // back from the folder file as a new process would (no file: none but
    // All Lists) and starts a new engine.
    void restart();

    // The roster file's path, text and existence.
    QString rosterPath(const QString& id) const;
    QString rosterText(const QString& id) const;
    bool hasRoster(const QString& id) const;
    // A roster file as the roster writer makes it.
    static QByteArray rosterXml(const QString& id, const QString& name,
                                const QString& gameSystemId = QStringLiteral("wh40k-10e"));
    // Writes the roster file and reports it like the controller's save does
    // (new when the engine does not track it yet). Returns at once.
    void saveRoster(const QString& id, const QString& name);

    // The name of the device's roster of that id (read from its file).
    QString rosterName(const QString& id) const;

    // Runs the event loop and moves virtual time in `step`s until `done`
    // holds or `limit` of virtual time has passed.
    bool drive(const std::function<bool()>& done, Milliseconds limit = Milliseconds(120'000),
               Milliseconds step = Milliseconds(100));
    // Runs a task of the engine to its end (driving time); throws on time-out.
    template <typename T> T run(QCoro::Task<T> task, Milliseconds limit = Milliseconds(120'000)) {
        auto outcome = startTask(std::move(task));
        if (!drive([outcome] { return outcome->done; }, limit))
            throw AppException(QStringLiteral("sync task did not finish"));
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*outcome->value);
    }
    // Drives until no pass runs, no debounce waits and the lock is free.
    bool settle(Milliseconds limit = Milliseconds(60'000));

    CloudTestBed& bed;
    VirtualClock* clock = nullptr;
    QTemporaryDir data;
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    std::shared_ptr<SecureStorageService> store;
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<FileSyncHost> host;
    FixedConnectivity connectivity{true, FixedConnectivity::Install::No};
    SyncProcessState process;
    std::shared_ptr<ListSyncEngine> engine;
};

// The world two or more sync devices share: virtual time, the fake cloud
// with one user, and a log and notifier that record what the devices said
// (the log is printed when SYNC_TEST_LOG is set).
struct SyncWorld {
    SyncWorld();
    ~SyncWorld();
    VirtualTime time;
    CloudTestBed bed;
    RecordingLog log;
    RecordingNotifier notifier;
};

