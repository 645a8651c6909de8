#pragma once

#include "platform/app_exception.h"
#include "services/firebase_rest_service.h"
#include "services/list_sync_service.h"
#include "services/sync_process_state.h"

#include <QJsonObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ConnectivityProbe;
class FirebaseRestService;
class SecureStorageService;
class SyncHost;
class Timer;

// The synchronisation engine: keeps a signed-in user's rosters, folders and
// roster deletions in step with the user's cloud documents. It receives
// everything it uses (cloud client, store, connectivity probe, host and the
// process state), so two engines can run side by side in one test.
//
// Split by concern:
//   list_sync_engine.cpp          life cycle, timers, full pass, backoff,
//                                 token checks, offline queue
//   list_sync_engine_state.cpp    the stored state ("sync_data")
//   list_sync_engine_tracking.cpp recording changes, debounce, All Lists
//   list_sync_engine_single.cpp   the single-roster pass and conflicts
class ListSyncEngine : public ListSyncService, public std::enable_shared_from_this<ListSyncEngine> {
    Q_OBJECT

public:
    // Timers are stopped and deleted from the event loop, never inside their
    // own signal.
    struct TimerDeleter {
        void operator()(Timer* timer) const;
    };
    using TimerPtr = std::unique_ptr<Timer, TimerDeleter>;

    using Json = nlohmann::ordered_json;

    struct Dependencies {
        std::shared_ptr<FirebaseRestService> cloud;
        std::shared_ptr<SecureStorageService> store;
        ConnectivityProbe* connectivity = nullptr; // null: the process-wide probe
        std::shared_ptr<SyncHost> host;
        SyncProcessState* process = nullptr;       // null: the process's own state
    };

    static constexpr Milliseconds kDebounce{5'000};
    static constexpr Milliseconds kStartUpDelay{3'000};
    static constexpr Milliseconds kPeriod{900'000};
    static constexpr Milliseconds kOnlineLimit{5'000};
    static constexpr Milliseconds kLockWarning{10'000};
    static constexpr Milliseconds kFollowUpDelay{500};
    static constexpr std::chrono::seconds kTokenTrust{300};
    static constexpr std::chrono::seconds kMetadataTrust{600};
    static constexpr std::chrono::seconds kEditTolerance{5};
    static constexpr std::chrono::seconds kFolderTimeDefaultAge{31'536'000};
    static constexpr qsizetype kBatchSize = 10;
    static constexpr Milliseconds kManualPreparationLimit{20'000};
    static constexpr Milliseconds kMaxFolderRetryDelay{900'000};
    // Roster writes refused because the cloud copy moved, before a pass gives up.
    static constexpr int kWriteAttempts = 3;
    // How old a read of the cloud's deletion markers may be when a roster is
    // about to be written.
    static constexpr std::chrono::seconds kMarkerTrust{10};
    // Reads of the stored state at start-up before the engine waits for a
    // pass to read it, and the wait after each failed read (times the attempt).
    static constexpr int kStateReadAttempts = 3;
    static constexpr Milliseconds kStateReadRetryWait{500};

    // A cloud roster as read: its decoded fields and its version.
    struct CloudRoster {
        Json fields = Json::object();
        std::optional<QString> updateTime;
    };

    // What a pass achieved: the full pass reports success only when each of
    // its passes succeeded.
    enum class PassOutcome { succeeded, skipped, failed };

    explicit ListSyncEngine(Dependencies dependencies);
    ~ListSyncEngine() override;

    // --- ListSyncService ------------------------------------------------------
    QCoro::Task<> init() override;
    void startSyncTimer() override;
    void stopSyncTimer() override;
    QCoro::Task<> syncAll(bool isManualSync = false) override;
    void onClose() override;
    QCoro::Task<> markListModified(QString armyListId, std::optional<TimePoint> time,
                                   bool isNewList = false) override;
    QCoro::Task<> markListDeleted(QString armyListId) override;
    QCoro::Task<> unmarkListDeleted(QString armyListId, std::optional<TimePoint> time) override;
    void debouncedSyncSingleList(QString armyListId) override;
    QCoro::Task<SyncResult> syncSingleListOnly(QString armyListId) override;
    void markListBeingEdited(QString armyListId) override;
    void unmarkListBeingEdited(QString armyListId) override;
    bool keepsMarkedRosterFile(const QString& armyListId) override;
    void triggerFolderSync() override;
    QCoro::Task<bool> syncListsWithFeedback() override;
    QCoro::Task<> setAutomaticSyncEnabled(bool enabled) override;

    // --- Shared machinery -----------------------------------------------------

    // The connectivity probe within 5 s; a failure or the limit is offline.
    // Online with a waiting queue starts the queue.
    QCoro::Task<bool> isOnline();
    // The wait before a full pass (none when it may start now).
    std::optional<Milliseconds> _getSyncBackoffDelay();
    void _recordSyncCompletion();
    void _resetSyncBackoff();
    QCoro::Task<bool> _verifyTokenWithCache();
    QCoro::Task<bool> _refreshTokenIfNeeded();
    // Runs `operation`; on an authentication failure refreshes the token once
    // and runs it again.
    template <typename T>
    QCoro::Task<T> _retryWithTokenRefresh(std::function<QCoro::Task<T>()> operation, QString description) {
        try {
            co_return co_await operation();
        } catch (const std::exception& e) {
            if (!isAuthenticationError(e))
                throw;
            logAuthRetry(description);
        }
        if (!co_await _refreshTokenIfNeeded()) {
            logAuthRetryFailed(description);
            throw AppException(QStringLiteral("Authentication failed: Token refresh unsuccessful"));
        }
        logAuthRetrying(description);
        co_return co_await operation();
    }
    static bool isAuthenticationError(const std::exception& error);

    // The offline queue: one entry per roster.
    struct QueueEntry {
        QString listId;
        bool isNewList = false;
        QString timestamp;
    };
    const QList<QueueEntry>& offlineSyncQueue() const { return m_offlineSyncQueue; }
    void _queueOfflineSync(const QString& listId, bool isNewList);
    QCoro::Task<> _processOfflineQueue();

    // The roster's name and game-system id as written in its file.
    static QString _extractListNameFromXml(const QString& xml);
    static QString _extractGameSystemFromXml(const QString& xml);
    // Cloud roster text that may replace the roster file of `listId`: the
    // roster listing lists it (ArmyListParser::parseListable) and its own id
    // is `listId`. Logs why when it is refused.
    static bool isValidRosterData(const QString& rosterData, const QString& listId);
    // The whole text of a roster file; throws FileSystemError when the file
    // cannot be opened or read to its end.
    static QString readRosterFile(const QString& path);

    // ---- Full pass, folders, markers (list_sync_engine_full.cpp, _folders.cpp) ----
    QCoro::Task<PassOutcome> syncListsProcess(bool isManualSync);
    QCoro::Task<PassOutcome> syncFolderStructureOnly(bool isFollowUp);
    QCoro::Task<PassOutcome> syncDeletedListsOnly();
    QCoro::Task<std::optional<Json>> _getMetadataWithCache();
    void _invalidateMetadataCache();
    QCoro::Task<std::optional<Json>> _getSyncedListsMetadataWithCache();
    // The cached listing is younger than kMetadataTrust at `now`.
    bool listingCacheFresh(TimePoint now) const;
    void _invalidateSyncedListsMetadataCache();
    static bool _validateFolderStructure(const FolderList& folders);
    static bool _hasFolderStructureChanged(const FolderList& before, const FolderList& after);
    QCoro::Task<> _applyDeletedListsLocally(QStringList ids);
    QCoro::Task<> markUserConfirmedEmptyFolders();
    QCoro::Task<> clearUserConfirmedEmptyFolders();
    bool emptyFoldersConfirmed() const;
    // A roster file that reads as a roster with a name (remembered per file
    // until its size or time changes).
    bool isValidRosterFile(const QString& path) const;
    // Whether the last full pass succeeded in every part, and why not.
    bool lastRunSucceeded() const { return m_lastRunSucceeded; }
    const QString& lastFailure() const { return m_lastFailure; }
    // The live status text of a manual run.
    const QString& manualSyncStatus() const { return m_manualSyncStatus; }

    // The account the loaded state belongs to.
    const QString& accountId() const { return m_accountId; }
    // Cloud versions at the last upload, download or settlement: the
    // roster's time and the document's update time.
    const std::map<QString, TimePoint>& syncedVersions() const { return m_syncedVersions; }
    const std::map<QString, QString>& syncedUpdateTimes() const { return m_syncedUpdateTimes; }
    // Rosters carrying a deletion marker whose file stays until a pass
    // settles them: open in the editor, or holding changes not yet kept as a
    // copy.
    const QSet<QString>& deletionsWaiting() const { return m_deletionWaiting; }
    // Number of debounce timers waiting (rosters, folders, deletions).
    int pendingDebounceCount() const;
    // Work the engine started on its own (passes, saves) is still running.
    bool isBusy() const { return m_running > 0; }
    // The name a conflicting local copy is saved under.
    static QString conflictCopyName(const QString& name);

signals:
    // A single-roster pass wrote the cloud copy into the roster file.
    void remoteDownloaded(const QString& armyListId);
    void manualSyncStatusChanged(const QString& status);

protected:
    QCoro::Task<> onFolderDeletion(QString folderId) override;

private:
    void logAuthRetry(const QString& description);
    void logAuthRetryFailed(const QString& description);
    void logAuthRetrying(const QString& description);

    // ---- state (list_sync_engine_state.cpp) ----
    QCoro::Task<> loadState();
    // Takes what the store read (absent: nothing stored).
    QCoro::Task<> takeStoredState(std::optional<Json> data);
    // True once the stored state has been read. While it could not be read
    // (a locked keyring at start-up), no pass runs and nothing is stored:
    // defaults written over the real state would bring back deleted rosters
    // and drop pending edits. Each pass asks again first.
    QCoro::Task<bool> stateReady();
    void applyStoredState(const Json& data);
    // One read-modify-write of "sync_data" under one hold of the store's lock,
    // three attempts; false when it failed, logged as "Error saving <what>: "
    // or as `failure` followed by the error.
    QCoro::Task<bool> updateStored(std::function<void(Json&)> change, QString what, QString failure = QString());
    QCoro::Task<> _saveSyncStateToStorage(Json values);
    QCoro::Task<> _saveOfflineQueue();
    QCoro::Task<> _savePendingSyncs();
    // Stores the marked rosters waiting for the editor to close.
    QCoro::Task<> saveDeletionsWaiting();
    QCoro::Task<> _saveModifiedTimestampToSecureStorage(QString listId, TimePoint time);
    // Writes the roster's local time and its synced cloud version.
    QCoro::Task<> saveSyncedVersion(QString listId, TimePoint time, std::optional<QString> updateTime);
    Json pendingJson() const;

    // ---- tracking (list_sync_engine_tracking.cpp) ----
    void addListsToAllListsFolder(const QStringList& listIds);
    QCoro::Task<> writeAllListsFolder(std::shared_ptr<Folder> all);
    QCoro::Task<> _syncNewListImmediately(QString listId);
    QCoro::Task<> runDebouncedPass(QString listId, Timer* timer);

    // ---- single-roster pass (list_sync_engine_single.cpp) ----
    QCoro::Task<SyncResult> singlePass(QString listId, bool allowOpenRosterWrite);
    QCoro::Task<SyncResult> singlePassLocked(QString listId, bool allowOpenRosterWrite);
    // The decision against an existing cloud copy: the conflict rule, the
    // open-roster rule, then the later time wins. `attempt` counts the
    // writes refused on the way here.
    QCoro::Task<SyncResult> reconcile(QString listId, QString path, CloudRoster remote, bool allowOpenRosterWrite,
                                      int attempt = 1);
    // Writes the roster file onto the cloud version `base` (none: creates
    // the document); a refused write reads the cloud copy again and decides
    // once more (conflict rule included).
    QCoro::Task<SyncResult> uploadRoster(QString listId, QString path, TimePoint localTime,
                                         std::optional<QString> base, bool allowOpenRosterWrite, int attempt);
    QCoro::Task<SyncResult> createRemote(QString listId, QString path, bool allowOpenRosterWrite);
    QCoro::Task<SyncResult> settle409(QString listId, QString path, bool allowOpenRosterWrite, int attempt);
    QCoro::Task<SyncResult> readAgainAfterRefusal(QString listId, QString path, bool allowOpenRosterWrite, int attempt);
    QCoro::Task<SyncResult> keepBothVersions(QString listId, QString path, QString localXml, CloudRoster remote,
                                             TimePoint remoteTime, bool allowOpenRosterWrite);
    QCoro::Task<SyncResult> downloadRoster(QString listId, QString path, CloudRoster remote, TimePoint remoteTime,
                                           bool touchAllLists);
    SyncResult leaveOpenRoster(const QString& listId);
    // The name a roster's text gives it: as the parser reads it, else as
    // _extractListNameFromXml finds it.
    static QString rosterNameOf(const QString& xml);
    // The ids of the folders other than All Lists that hold `listId`, and
    // those that held it on this device before a folder download took it
    // out (and still exist).
    QStringList folderIdsHolding(const QString& listId) const;
    // Saves `xml` as a new roster named `name` and files it in the folders
    // holding `listId` (in its place when `takePlace`, else at their end).
    // Throws only when the roster could not be saved; the folder write goes
    // through writeFolders. Returns the new id.
    QCoro::Task<QString> keepAsNewRoster(QString xml, QString name, QString listId, bool takePlace);
    // Tells the player how a conflict was settled ("Sync Conflict", 4 s).
    static void showConflict(const QString& message);
    // The roster is in step with the cloud version of `time` (document
    // version `updateTime`).
    QCoro::Task<> recordSynced(QString listId, TimePoint time, std::optional<QString> updateTime);
    // Reads a roster document through the token retry.
    QCoro::Task<SyncedListRead> readCloudRoster(QString listId, QString label);
    // The roster's time in its cloud copy: "lastModified"; when that is
    // missing or unreadable and the local side changed, the document's
    // update time.
    static std::optional<TimePoint> cloudTimeOf(const QString& listId, const CloudRoster& remote, bool localChanged);
    // Did the cloud copy move since the version this device last synced?
    bool cloudChangedSinceBase(const QString& listId, const CloudRoster& remote, TimePoint remoteTime,
                               bool fileExists) const;
    // The cloud's deletion markers, read again when the last read is older
    // than kMarkerTrust.
    QCoro::Task<QSet<QString>> freshCloudMarkers();
    // A roster that carries a deletion marker: its file goes, unless it holds
    // a change this device never synchronised (then that change is kept as
    // a new roster first, and the player is told); a roster open in the
    // editor waits until it closes. Folder entries are removed in memory;
    // returns whether any was.
    enum class MarkerOutcome { absent, removed, keptCopy, deferred };
    QCoro::Task<MarkerOutcome> applyMarker(QString listId, bool* folderEntriesRemoved);
    // Learns a marker the cloud holds and applies it (the single-roster pass).
    QCoro::Task<SyncResult> applyMarkerNow(QString listId);
    // The per-key write of one roster's time into the sync metadata.
    QCoro::Task<> writeRosterTime(QString listId, TimePoint time);
    // Did the local side change since the synced cloud version?
    bool localChangedSinceBase(const QString& listId) const;
    Json uploadFields(const QString& xml, TimePoint localTime) const;
    // The roster file of an id, or none (logged) when the id is refused.
    std::optional<QString> rosterFilePath(const QString& listId) const;

    // ---- full pass, markers and folders ----
    QCoro::Task<PassOutcome> fullPassLocked();
    QCoro::Task<> downloadOne(QString id);
    QCoro::Task<> uploadOne(QString id, std::optional<TimePoint> cloudTime, std::optional<QString> cloudVersion);
    // Two document update times name the same version.
    static bool sameVersion(const QString& a, const QString& b);
    // Removes folder entries naming no roster here: marked rosters, and ids
    // without a valid file (except those in `inFlight`, and those the
    // cloud's folders in `cloudMetadata` hold, which another device may
    // still upload). Saves the folders without a new folder time.
    void _cleanupOrphanedFolderReferences(const QSet<QString>& inFlight, const Json& cloudMetadata);
    QCoro::Task<PassOutcome> _syncDeletedListsToRemote();
    // Reads the cloud markers fresh and writes the union (with `extraFields`)
    // under an updateTime precondition, reading again up to 3 times.
    QCoro::Task<PassOutcome> pushMarkerUnion(Json extraFields);
    void _safeguardDeletedLists();
    // What markListDeleted took away from a roster this device deletes, kept
    // in case the deletion fails and takes its marker back.
    struct OwnDeletion {
        bool wasMarked = false; // the roster carried a marker already
        bool pending = false;
        std::optional<TimePoint> time;
        std::optional<TimePoint> syncedVersion;
        std::optional<QString> syncedUpdateTime;
        bool waiting = false; // in m_deletionWaiting
        bool sent = false;    // a push that carried the marker started
    };
    // A deletion of this device's own is under way: the roster's file is
    // still there and the marker may yet be taken back.
    bool ownDeletionUnderWay(const QString& listId) const;
    // Puts back what markListDeleted took away (the time: `time`, else the
    // one it had, else the file's).
    void restoreTracking(const QString& listId, const OwnDeletion& before, std::optional<TimePoint> time);
    // The marker in memory: the roster's tracking goes (time, pending mark,
    // synced version, waiting state).
    void markInMemory(const QString& listId);
    // Writes the roster's tracking as it is now, and drops its marker from
    // the stored markers when `markerGone`; false when the store failed.
    QCoro::Task<bool> saveWithdrawal(QString listId, bool markerGone);
    // The marker of a failed deletion may be in the cloud: the roster stays
    // under a new id (same name, same places in its folders), the old id
    // stays deleted.
    QCoro::Task<> keepUnderNewId(QString listId, OwnDeletion before, std::optional<TimePoint> time);
    void markFolderStructureModified();
    QCoro::Task<> folderPassDetached();
    QCoro::Task<> deletionPassDetached();
    QCoro::Task<> _backupFolderStructure();
    QCoro::Task<bool> _restoreFolderStructureFromBackup();
    QCoro::Task<PassOutcome> _uploadFoldersToRemote(FolderList cloudFolders);
    QCoro::Task<PassOutcome> _downloadFoldersFromRemote(FolderList cloudFolders, TimePoint cloudTime);
    // Takes the cloud's custom folders (this device's All Lists kept);
    // failed when they are invalid or the folder file could not take them.
    QCoro::Task<PassOutcome> takeCloudFolders(FolderList cloudFolders);
    // Notes in m_heldBeforeDownload the rosters that `incoming` takes out of
    // a folder of this device's that it keeps.
    void noteRostersLeavingFolders(const FolderList& incoming);
    // Every folder write of the engine's own goes through here; `write` is
    // the host call and `failure` starts the log line of a failure. Returns
    // whether the folder file took it (the rule is in its definition).
    QCoro::Task<bool> writeFolders(std::function<QCoro::Task<>()> write, QString failure);
    // writeFolders of `folderList` through the host's saveFolders.
    QCoro::Task<bool> writeFolderList(FolderList folderList, bool updateTimestamp, QString failure);
    // writeFolderList of the host's folders as they are, without a new folder
    // time (also the write owed after a failed one).
    QCoro::Task<bool> writeHostFolders(QString failure);
    QCoro::Task<> writeHostFoldersDetached(QString failure);
    QCoro::Task<> triggerFollowUpFolderSync();
    void takeCloudConfirmation(const Json& metadata);
    void noteFolderFailure();
    void setManualSyncStatus(const QString& status);

    // ---- full pass helpers (list_sync_engine.cpp) ----
    QCoro::Task<> startUpPass();
    void onPeriodicTick();
    // Logs every hold of the lock, and warns when one lasts past 10 s.
    class LockHold {
    public:
        LockHold(AsyncMutex::Hold hold, QString kind);
        ~LockHold();
        LockHold(const LockHold&) = delete;
        LockHold& operator=(const LockHold&) = delete;

    private:
        AsyncMutex::Hold m_hold;
        QString m_kind;
        TimerPtr m_warning;
    };
    QCoro::Task<std::unique_ptr<LockHold>> takeLock(QString kind);
    // Starts a task that keeps the engine alive while it runs.
    void startOwned(QCoro::Task<> task, QString what);
    QCoro::Task<> runTracked(std::shared_ptr<ListSyncEngine> self, QCoro::Task<> task);

    Dependencies m_deps;
    SyncProcessState& m_process;
    QString m_accountId;
    std::map<QString, TimePoint> m_syncedVersions;
    std::map<QString, QString> m_syncedUpdateTimes;
    QSet<QString> m_deletionWaiting;
    std::optional<QSet<QString>> m_cloudMarkers;
    // Deletions this device recorded in this session (see OwnDeletion), and
    // the markers recorded since the last push that carried them.
    std::map<QString, OwnDeletion> m_ownDeletions;
    QSet<QString> m_markersToPush;
    std::optional<TimePoint> m_cloudMarkersTime;
    // Within the full pass the rosters' times reach the sync metadata in one
    // write after the uploads.
    bool m_batchRosterTimes = false;
    QStringList m_failedThisPass;
    std::optional<TimePoint> m_lastTokenCheck;
    std::optional<Json> m_metadataCache;
    std::optional<TimePoint> m_metadataCacheTime;
    TimerPtr m_syncTimer;
    TimerPtr m_startUpTimer;
    std::map<QString, TimerPtr> m_listSyncTimers;
    QList<QueueEntry> m_offlineSyncQueue;
    // Open rosters whose newer cloud copy a pass left alone.
    QSet<QString> m_remoteWaiting;
    bool m_closed = false;
    bool m_processingQueue = false;
    // The stored state could not be read yet (see stateReady), and the
    // changes recorded meanwhile, put back over it once it is read.
    bool m_stateUnread = false;
    std::map<QString, TimePoint> m_markedWhileUnread;
    std::optional<Json> m_listingCache;
    std::optional<TimePoint> m_listingCacheTime;
    // A folder write of the engine's own failed and no later one succeeded.
    bool m_folderWriteOwed = false;
    // Roster id -> the folders that held it on this device before a folder
    // download took it out; read when a copy of the roster is kept (it is
    // filed there), dropped at the end of each full pass unless the roster
    // still waits for a pass.
    std::map<QString, QStringList> m_heldBeforeDownload;
    TimerPtr m_folderSyncTimer;
    TimerPtr m_deletedListsSyncTimer;
    bool m_folderStructureModified = false;
    Milliseconds m_folderRetryDelay{0};
    int m_lastKnownDeletedCount = 0;
    int m_downloadedThisPass = 0;
    Json m_uploadedTimes = Json::object();
    bool m_lastRunSucceeded = false;
    QString m_lastFailure;
    QString m_manualSyncStatus;
    int m_manualRun = 0;
    mutable std::map<QString, std::pair<qint64, qint64>> m_validFiles;
    int m_running = 0;
};
