// Folder-structure synchronisation: the debounce, the pass that pushes or
// downloads the structure by its time, validation, the backup and its
// restore, the empty-structure guard with its confirmation, and the
// follow-up pass.
#include "services/list_sync_engine.h"

#include "platform/async.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "services/sync_host.h"
#include "utils/date_time_utils.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

#include <QScopeGuard>

namespace {

using Json = ListSyncEngine::Json;

// Two folder times closer than this count as simultaneous, and the local structure is pushed. For
// example, local 10:00:01 and cloud 10:00:02 differ by 1 s, which is under 2 s, so the device
// uploads.
constexpr std::chrono::seconds kSimultaneous{2};
// A cloud structure with no readable "lastFolderUpdate" is dated 24 h back. A local one with no
// time is dated kFolderTimeDefaultAge (a year) back. So when neither side has a time, the cloud
// looks newer and its structure is downloaded.
constexpr std::chrono::hours kCloudFolderTimeDefaultAge{24};
// A stored backup older than this is refused by _restoreFolderStructureFromBackup.
constexpr std::chrono::hours kBackupLifetime{24};
// A confirmation of an empty structure counts for 72 h, both locally (emptyFoldersConfirmed) and
// from the cloud (takeCloudConfirmation).
constexpr std::chrono::hours kConfirmationLifetime{72};

// Returns an empty QString when `object` is not an object, lacks `key`, or holds a non-string
// there. The contains check comes before operator[] so a missing key is never looked up.
QString jsonString(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return QString();
    return QString::fromStdString(object[key].get<std::string>());
}

// Null entries and the All Lists folder are not counted. Only custom folders decide whether a
// structure is "empty".
int customCount(const FolderList& folders) {
    int n = 0;
    for (const auto& folder : folders)
        n += folder && !folder->isAll() ? 1 : 0;
    return n;
}

// The custom folders of both lists are the same, in order.
bool sameStructure(const FolderList& local, const FolderList& cloud) {
    // Order matters: the same folders in another order, or with their rosters in another order,
    // count as a different structure. Null and All Lists entries are dropped from both sides
    // before comparing.
    FolderList a, b;
    for (const auto& folder : local)
        if (folder && !folder->isAll())
            a.append(folder);
    for (const auto& folder : cloud)
        if (folder && !folder->isAll())
            b.append(folder);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i]->id != b[i]->id || a[i]->name != b[i]->name || a[i]->armyListIds != b[i]->armyListIds)
            return false;
    return true;
}

// Null folders are left out of the array.
Json foldersJson(const FolderList& folders) {
    Json list = Json::array();
    for (const auto& folder : folders)
        if (folder)
            list.push_back(folder->toJson());
    return list;
}

// Folders read from a JSON list; elements that are not folders, and roster
// ids that may not name a roster, are logged and skipped.
FolderList readFolders(const Json& list, const char* where) {
    // Anything but an array yields an empty list. Each element that Folder::fromJson cannot read
    // is skipped on its own, so one bad folder does not lose the others.
    FolderList folders;
    if (!list.is_array())
        return folders;
    for (const Json& element : list) {
        if (!element.is_object()) {
            LoggingService::warning(QStringLiteral("Skipping a %1 folder that is not a map").arg(QLatin1String(where)));
            continue;
        }
        try {
            auto folder = std::make_shared<Folder>(Folder::fromJson(element));
            QStringList ids;
            // Ids failing RosterFiles::isSafeFileId are dropped before the folder is kept, so
            // later file paths built from folder entries only see ids that passed this check.
            for (const QString& id : std::as_const(folder->armyListIds)) {
                if (RosterFiles::isSafeFileId(id))
                    ids << id;
                else
                    LoggingService::warning(QStringLiteral("Skipping an invalid roster id in a %1 folder").arg(QLatin1String(where)));
            }
            folder->armyListIds = ids;
            folders.append(folder);
        } catch (const std::exception& e) {
            LoggingService::warning(QStringLiteral("Skipping an unreadable %1 folder: ").arg(QLatin1String(where)) + errorText(e));
        }
    }
    return folders;
}

} // namespace

// ---------------------------------------------------------------------------
// The debounce

void ListSyncEngine::triggerFolderSync() {
    // The host's folders are copied into the engine first so the pass pushes what the player sees.
    // An empty host list leaves the engine's folders as they are. A host error is only logged, so
    // the debounce still starts.
    LoggingService::debug(QStringLiteral("=== TRIGGER FOLDER SYNC CALLED ==="));
    try {
        if (m_deps.host) {
            const FolderList current = m_deps.host->folders();
            if (!current.isEmpty())
                setFolders(current);
        }
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Could not sync folder state from AppController: ") + errorText(e));
    }
    markFolderStructureModified();
}

// The flag is set even after onClose, so the state still records the change, but no timer starts.
// Each call replaces the timer, which restarts the debounce. Five edits 1 s apart give a single
// pass 5 s after the last one.
void ListSyncEngine::markFolderStructureModified() {
    m_folderStructureModified = true;
    if (m_closed)
        return;
    m_folderSyncTimer.reset(Clock::instance().createTimer().release());
    connect(m_folderSyncTimer.get(), &Timer::timeout, this, [this] {
        // A pass that already succeeded in the meantime cleared the flag, so this tick has nothing
        // to send.
        if (!m_folderStructureModified)
            return;
        // The flag is cleared before the pass starts, so an edit made while the pass runs sets it
        // again and is not lost.
        m_folderStructureModified = false;
        startOwned(folderPassDetached(), QStringLiteral("Error during folder structure sync"));
    });
    // The wait is the longer of the debounce and the retry delay that noteFolderFailure grows.
    // After three failures, for example, the retry delay is 20 s, so the timer waits 20 s rather
    // than 5 s.
    m_folderSyncTimer->start(std::max(kDebounce, m_folderRetryDelay));
}

// Discards the pass outcome so startOwned gets a Task<>.
QCoro::Task<> ListSyncEngine::folderPassDetached() {
    co_await syncFolderStructureOnly(false);
}

// ---------------------------------------------------------------------------
// The engine's own folder writes
//
// The rule for every folder write the engine makes (a download, a restore,
// a kept copy filed, entries of deleted or missing rosters removed, the All
// Lists folder): when the folder file cannot take it, nothing is thrown and
// nothing in memory is taken back. The folders stay as the engine made them,
// which is what the player sees and what the next push sends; the failure is
// logged and the write is owed: the next folder write of the engine's, or
// the start of the next folder pass, writes the host's folders again until
// the file holds them. The debt is stored: after a restart the file is older
// than what the device held and pushed, so the first folder pass takes the
// cloud's structure rather than pushing the file's. A download the file
// could not take also leaves the folder time as it was
// (_downloadFoldersFromRemote), so that the device downloads again instead of
// pushing what its file holds as current.
QCoro::Task<bool> ListSyncEngine::writeFolders(std::function<QCoro::Task<>()> write, QString failure) {
    // With no host there is nothing to write. The owed flag is left untouched.
    if (!m_deps.host)
        co_return false;
    bool written = false;
    try {
        co_await write();
        written = true;
    } catch (const std::exception& e) {
        LoggingService::error(failure + QStringLiteral(" (written again at the next folder save or pass): ") + errorText(e));
    }
    // The stored flag changes only when the debt flips. A success while a write was owed clears
    // it, and a failure while none was owed sets it. Repeated successes or repeated failures cost
    // no store write.
    if (written == m_folderWriteOwed) {
        // Stored too: a restart before the file takes the folders reads an
        // older file (see applyStoredState).
        m_folderWriteOwed = !written;
        if (written)
            LoggingService::info(QStringLiteral("The folder file holds the folders again"));
        const std::function<void(Json&)> change = [written](Json& data) {
            if (written)
                data.erase("folderWriteOwed");
            else
                data["folderWriteOwed"] = true;
        };
        const QString what = QStringLiteral("folder write owed");
        co_await updateStored(change, what);
    }
    // Reports whether the folder file took the write, whatever became of storing the owed flag.
    co_return written;
}

QCoro::Task<bool> ListSyncEngine::writeFolderList(FolderList folderList, bool updateTimestamp, QString failure) {
    // The lambda holds its own shared_ptr to the host and a copy of the list and flag.
    // writeFolders runs it with nothing taken from `this`.
    const std::shared_ptr<SyncHost> host = m_deps.host;
    if (!host)
        co_return false;
    const std::function<QCoro::Task<>()> write = [host, folderList, updateTimestamp]() {
        return host->saveFolders(folderList, updateTimestamp);
    };
    co_return co_await writeFolders(write, failure);
}

QCoro::Task<bool> ListSyncEngine::writeHostFolders(QString failure) {
    if (!m_deps.host)
        co_return false;
    // Writes the host's current folders back unchanged with updateTimestamp false. Re-writing the
    // file this way never moves the folder time.
    co_return co_await writeFolderList(m_deps.host->folders(), false, failure);
}

// Discards the result, for callers that only need the write started.
QCoro::Task<> ListSyncEngine::writeHostFoldersDetached(QString failure) {
    co_await writeHostFolders(failure);
}

// ---------------------------------------------------------------------------
// Validation, backup, restore

bool ListSyncEngine::_validateFolderStructure(const FolderList& folders) {
    // Rejects a null folder, an empty id or name, and any repeated id. It stops at the first
    // problem and logs only that one. An empty list passes.
    QSet<QString> ids;
    for (const auto& folder : folders) {
        if (!folder || folder->id.isEmpty() || folder->name.isEmpty()) {
            LoggingService::error(QStringLiteral("Folder validation failed: Invalid folder data for ") +
                                  (folder ? folder->id : QString()));
            return false;
        }
        if (ids.contains(folder->id)) {
            LoggingService::error(QStringLiteral("Folder validation failed: Duplicate folder IDs"));
            return false;
        }
        ids.insert(folder->id);
    }
    return true;
}

bool ListSyncEngine::_hasFolderStructureChanged(const FolderList& before, const FolderList& after) {
    // Checks run in order: count, then the set of ids (nulls count as one empty id), then names
    // position by position. Roster membership is not compared. For example, [A "x", B "y"]
    // becoming [B "y", A "x"] has the same ids, but position 0 changes name, so it counts as
    // changed.
    if (before.size() != after.size()) {
        LoggingService::info(QStringLiteral("Folder count changed: %1 -> %2").arg(before.size()).arg(after.size()));
        return true;
    }
    QSet<QString> beforeIds, afterIds;
    for (const auto& folder : before)
        beforeIds.insert(folder ? folder->id : QString());
    for (const auto& folder : after)
        afterIds.insert(folder ? folder->id : QString());
    if (beforeIds != afterIds) {
        QStringList was(beforeIds.begin(), beforeIds.end());
        QStringList now(afterIds.begin(), afterIds.end());
        was.sort();
        now.sort();
        LoggingService::info(QStringLiteral("Folder IDs changed: {") + was.join(QStringLiteral(", ")) +
                             QStringLiteral("} -> {") + now.join(QStringLiteral(", ")) + QStringLiteral("}"));
        return true;
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] && after[i] && before[i]->name != after[i]->name) {
            LoggingService::info(QStringLiteral("Folder name changed: ") + before[i]->name + QStringLiteral(" -> ") + after[i]->name);
            return true;
        }
    }
    return false;
}

QCoro::Task<> ListSyncEngine::_backupFolderStructure() {
    // The backup keeps the folders, when it was taken, and the folder time (an empty string when
    // there is none). It overwrites any earlier "folderBackup" in sync_data. A failed store is
    // logged by updateStored and the caller carries on.
    Json backup = Json::object();
    backup["folders"] = foldersJson(folders());
    backup["timestamp"] = isoUtc(Clock::instance().now()).toStdString();
    backup["lastFolderUpdate"] = lastFolderUpdate() ? isoUtc(*lastFolderUpdate()).toStdString() : std::string();
    auto change = [backup](Json& data) { data["folderBackup"] = backup; };
    if (co_await updateStored(change, QStringLiteral("folder backup"), QStringLiteral("Failed to backup folder structure: ")))
        LoggingService::debug(QStringLiteral("Folder structure backed up (%1 folders)").arg(folders().size()));
}

// Reads the store directly rather than the loaded state. It refuses a missing, non-object, too old
// or invalid backup, and any exception also ends in false. A restore whose folder-file write fails
// still returns true; that write is then owed, as writeFolders describes.
QCoro::Task<bool> ListSyncEngine::_restoreFolderStructureFromBackup() {
    try {
        const std::optional<Json> data = co_await m_deps.store->getSyncData();
        if (!data || !data->contains("folderBackup") || !(*data)["folderBackup"].is_object()) {
            LoggingService::warning(QStringLiteral("No folder backup found for restoration"));
            co_return false;
        }
        const Json& backup = (*data)["folderBackup"];
        const std::optional<TimePoint> taken = DateTimeUtils::parseIso8601(jsonString(backup, "timestamp"));
        // A missing or unreadable timestamp counts as too old. For example, a backup taken 25 h
        // ago gives now − taken = 25 h > 24 h, so it is refused.
        if (!taken || Clock::instance().now() - *taken > kBackupLifetime) {
            LoggingService::warning(QStringLiteral("Folder backup is too old, skipping restoration"));
            co_return false;
        }
        const FolderList restored = readFolders(backup.contains("folders") ? backup["folders"] : Json(), "backup");
        if (!_validateFolderStructure(restored)) {
            LoggingService::error(QStringLiteral("Backup folder structure validation failed"));
            co_return false;
        }
        // The engine's folders change before the file write, matching the rule for the engine's
        // folder writes. The folder time is put back only when the stored text parses.
        setFolders(restored);
        if (const auto time = DateTimeUtils::parseIso8601(jsonString(backup, "lastFolderUpdate")))
            setLastFolderUpdate(*time);
        co_await writeFolderList(restored, false, QStringLiteral("Error updating AppController during restoration"));
        LoggingService::info(QStringLiteral("Successfully restored folder structure from backup (%1 folders)").arg(restored.size()));
        co_return true;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to restore folder structure from backup: ") + errorText(e));
        co_return false;
    }
}

// ---------------------------------------------------------------------------
// The empty-structure confirmation

bool ListSyncEngine::emptyFoldersConfirmed() const {
    // The process-wide flag counts only while its time is within 72 h. A flag with no time counts
    // with no limit. For example, a confirmation set 80 h ago reads as false, though the flag
    // itself stays set.
    if (!m_process.userConfirmedEmptyFolders)
        return false;
    const auto& time = m_process.userConfirmedEmptyFoldersTime;
    return !time || Clock::instance().now() - *time <= kConfirmationLifetime;
}

QCoro::Task<> ListSyncEngine::onFolderDeletion(QString folderId) {
    try {
        // Compares against the host's folders when there is a host. The confirmation is set only
        // when no custom folder other than `folderId` remains, so deleting the last one arms it.
        const FolderList current = m_deps.host ? m_deps.host->folders() : folders();
        for (const auto& folder : current)
            if (folder && !folder->isAll() && folder->id != folderId)
                co_return;
        LoggingService::info(QStringLiteral("🔄 User is deleting their last folder - setting confirmation flag"));
        co_await markUserConfirmedEmptyFolders();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to handle folder deletion: ") + errorText(e));
    }
}

// Order is memory, then the store, then the cloud. The cloud is written only when the store took
// the flag. A cloud failure is just logged, and the local confirmation stays.
QCoro::Task<> ListSyncEngine::markUserConfirmedEmptyFolders() {
    const TimePoint now = Clock::instance().now();
    m_process.userConfirmedEmptyFolders = true;
    m_process.userConfirmedEmptyFoldersTime = now;
    LoggingService::info(QStringLiteral("✅ User confirmed intentional folder deletion - empty folder sync will be allowed"));
    const std::string text = isoUtc(now).toStdString();
    auto change = [text](Json& data) {
        data["user_confirmed_empty_folders"] = true;
        data["user_confirmed_empty_folders_time"] = text;
    };
    if (!co_await updateStored(change, QStringLiteral("user confirmation flag"),
                               QStringLiteral("Failed to save user confirmation flag: ")))
        co_return;
    try {
        Json write = Json::object();
        write["userConfirmedEmptyFolders"] = true;
        write["emptyFoldersConfirmationTime"] = text;
        co_await m_deps.cloud->updateListSyncMetadata(write);
        LoggingService::info(QStringLiteral("✅ User confirmation flag stored in remote metadata with timestamp: ") +
                             QString::fromStdString(text));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to store confirmation flag in remote metadata: ") + errorText(e));
    }
}

// Clears memory and the store. It then writes nulls for both cloud fields whether or not the store
// update succeeded; a cloud failure is only logged.
QCoro::Task<> ListSyncEngine::clearUserConfirmedEmptyFolders() {
    m_process.userConfirmedEmptyFolders = false;
    m_process.userConfirmedEmptyFoldersTime.reset();
    LoggingService::info(QStringLiteral("🔄 User confirmation flag cleared - empty folder sync will be blocked again"));
    auto change = [](Json& data) {
        data.erase("user_confirmed_empty_folders");
        data.erase("user_confirmed_empty_folders_time");
    };
    co_await updateStored(change, QStringLiteral("cleared user confirmation flag"),
                          QStringLiteral("Failed to clear user confirmation flag: "));
    try {
        Json write = Json::object();
        write["userConfirmedEmptyFolders"] = nullptr;
        write["emptyFoldersConfirmationTime"] = nullptr;
        co_await m_deps.cloud->updateListSyncMetadata(write);
        LoggingService::info(QStringLiteral("✅ User confirmation flag cleared from remote metadata"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to clear confirmation flag from remote metadata: ") + errorText(e));
    }
}

// The cloud copy of the confirmation counts while it is at most 72 h old.
void ListSyncEngine::takeCloudConfirmation(const Json& metadata) {
    // Only the JSON value true is taken, not a string or a number. A missing or unreadable time is
    // adopted as no time, which emptyFoldersConfirmed treats as unexpiring.
    if (!metadata.is_object() || !metadata.contains("userConfirmedEmptyFolders") ||
        metadata["userConfirmedEmptyFolders"] != true)
        return;
    const std::optional<TimePoint> time =
        DateTimeUtils::parseIso8601(jsonString(metadata, "emptyFoldersConfirmationTime"));
    if (time && Clock::instance().now() - *time > kConfirmationLifetime) {
        // Integer division gives whole days. For example, 100 h old logs as 4 days.
        const auto days = std::chrono::duration_cast<std::chrono::hours>(Clock::instance().now() - *time).count() / 24;
        LoggingService::warning(QStringLiteral("Remote confirmation flag is too old (%1 days), ignoring").arg(days));
        return;
    }
    // A local confirmation that is still valid keeps its own time. The cloud's does not replace
    // it.
    if (!emptyFoldersConfirmed()) {
        m_process.userConfirmedEmptyFolders = true;
        m_process.userConfirmedEmptyFoldersTime = time;
    }
}

// ---------------------------------------------------------------------------
// The folder pass

QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::syncFolderStructureOnly(bool isFollowUp) {
    LoggingService::info(QStringLiteral("=== FOLDER STRUCTURE SYNC START ==="));
    // The backoff only delays the folder pass and never skips it. It waits half the full-pass
    // delay; for example, a 30 s backoff waits 15 s, then the pass goes on.
    if (const std::optional<Milliseconds> wait = _getSyncBackoffDelay()) {
        const Milliseconds half = *wait / 2;
        LoggingService::info(QStringLiteral("⏳ SYNC BACKOFF: Delaying folder sync for %1s")
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(half).count()));
        co_await sleepFor(half);
    }
    // A regular pass that arrives while a follow-up runs is skipped and the backoff is reset. The
    // follow-up itself passes isFollowUp and is not blocked here.
    if (m_process.followUpFolderSyncInProgress && !isFollowUp) {
        LoggingService::info(QStringLiteral("Follow-up folder sync already in progress, skipping"));
        _resetSyncBackoff();
        co_return PassOutcome::skipped;
    }
    // No pass runs on defaults while the stored state is unread (see stateReady).
    if (!co_await stateReady())
        co_return PassOutcome::failed;
    try {
        if (m_deps.host) {
            const FolderList current = m_deps.host->folders();
            if (!current.isEmpty())
                setFolders(current);
        }
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Could not read the folders: ") + errorText(e));
    }
    // A write owed from a failed save is retried before the snapshot, so the file catches up
    // before anything is pushed.
    if (m_folderWriteOwed) {
        const QString failure = QStringLiteral("Could not write the folders a failed save left unwritten");
        co_await writeHostFolders(failure);
    }
    // The folders are copied by value because Folder objects are shared and may be edited in place
    // during the awaits. The copies keep the ids and names as they were at pass start.
    const FolderList snapshot = folders();
    QList<Folder> snapshotValues;
    for (const auto& folder : snapshot)
        snapshotValues.append(folder ? *folder : Folder());
    // A follow-up runs inside the outer pass, whose guard keeps the syncing flag on, so only the
    // outer pass toggles it.
    if (!isFollowUp)
        setSyncing(true);
    const auto done = qScopeGuard([this, isFollowUp] {
        if (!isFollowUp)
            setSyncing(false);
    });
    // The backup is taken before any network step, so a later restore returns to the structure the
    // pass started from.
    co_await _backupFolderStructure();
    PassOutcome outcome = PassOutcome::failed;
    bool restore = false;
    try {
        // The offline and authentication exits set the modified flag but do not grow the retry
        // delay. noteFolderFailure is not called on these paths.
        if (!co_await isOnline()) {
            LoggingService::warning(QStringLiteral("Device is offline, skipping folder sync"));
            m_folderStructureModified = true;
            co_return PassOutcome::failed;
        }
        if (!co_await _verifyTokenWithCache() && !co_await _refreshTokenIfNeeded()) {
            LoggingService::warning(QStringLiteral("Authentication failed for folder sync - will retry on next sync"));
            m_folderStructureModified = true;
            co_return PassOutcome::failed;
        }
        // The cache is dropped and refilled from this fresh read. _uploadFoldersToRemote compares
        // against m_metadataCache, so it must reflect the same cloud state the decision uses.
        _invalidateMetadataCache();
        const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
        std::function<QCoro::Task<std::optional<SyncMetadataRead>>()> read = [cloud] { return cloud->readListSyncMetadata(); };
        const QString label = QStringLiteral("get metadata for folder sync");
        const std::optional<SyncMetadataRead> fresh = co_await _retryWithTokenRefresh<std::optional<SyncMetadataRead>>(read, label);
        if (!fresh) {
            LoggingService::warning(QStringLiteral("No remote metadata found, skipping folder sync"));
            m_folderStructureModified = true;
            co_return PassOutcome::failed;
        }
        m_metadataCache = fresh->metadata;
        m_metadataCacheTime = Clock::instance().now();
        // The cloud's confirmation is taken before the decision, so an empty structure confirmed
        // on another device may be pushed or taken on this one.
        takeCloudConfirmation(fresh->metadata);
        const FolderList cloudFolders =
            readFolders(fresh->metadata.contains("folders") ? fresh->metadata["folders"] : Json(), "cloud");
        const std::optional<TimePoint> cloudTime =
            DateTimeUtils::parseIso8601(jsonString(fresh->metadata, "lastFolderUpdate"));
        const TimePoint remote = cloudTime.value_or(Clock::instance().now() - kCloudFolderTimeDefaultAge);
        const TimePoint local = lastFolderUpdate().value_or(Clock::instance().now() - kFolderTimeDefaultAge);
        const auto difference = local > remote ? local - remote : remote - local;
        LoggingService::info(QStringLiteral("=== FOLDER SYNC DECISION ==="));
        LoggingService::info(QStringLiteral("Local: %1, remote: %2, difference %3s")
                                 .arg(isoUtc(local), isoUtc(remote))
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(difference).count()));
        // Ties go to the local side. For example, local 12:00:00 and remote 12:00:01 differ by
        // under 2 s, so the device uploads. Local 11:59:50 gives a 11 s gap with remote newer, so
        // it downloads.
        const bool pushedLocal = local > remote || difference < kSimultaneous;
        if (pushedLocal) {
            LoggingService::info(QStringLiteral("DECISION: Uploading local folders to remote"));
            outcome = co_await _uploadFoldersToRemote(cloudFolders);
        } else {
            LoggingService::info(QStringLiteral("DECISION: Downloading remote folders to local"));
            outcome = co_await _downloadFoldersFromRemote(cloudFolders, remote);
        }

        // A change the user made while the pass waited gets one follow-up.
        bool changed = snapshotValues.size() != folders().size();
        for (qsizetype i = 0; !changed && i < snapshotValues.size(); ++i)
            changed = !folders()[i] || folders()[i]->id != snapshotValues[i].id || folders()[i]->name != snapshotValues[i].name;
        if (m_deps.host && !changed && pushedLocal) {
            const FolderList now = m_deps.host->folders();
            changed = now.size() != snapshotValues.size();
            for (qsizetype i = 0; !changed && i < now.size(); ++i)
                changed = !now[i] || now[i]->id != snapshotValues[i].id || now[i]->name != snapshotValues[i].name;
        }
        // A follow-up that sees another change does not start a third pass. It leaves the flag set
        // for the next debounce instead.
        if (changed && pushedLocal && isFollowUp) {
            LoggingService::warning(QStringLiteral("⚠️ PREVENTING RECURSIVE FOLLOW-UP FOLDER SYNC"));
            m_folderStructureModified = true;
        } else if (changed && pushedLocal) {
            LoggingService::info(QStringLiteral("Triggering follow-up folder sync..."));
            // The follow-up is awaited, so this pass's outcome returns only after a further 1 s
            // wait, the follow-up's 500 ms wait, and its pass.
            co_await sleepFor(Milliseconds(1000));
            co_await triggerFollowUpFolderSync();
        } else {
            LoggingService::debug(QStringLiteral("✅ No race condition detected - local folder structure unchanged during folder sync"));
        }
        // Success clears the flag and the retry delay and records completion. Anything else,
        // skipped included, grows the retry delay through noteFolderFailure.
        if (outcome == PassOutcome::succeeded) {
            m_folderStructureModified = false;
            m_folderRetryDelay = Milliseconds(0);
            _recordSyncCompletion();
        } else {
            noteFolderFailure();
        }
        LoggingService::info(QStringLiteral("=== FOLDER STRUCTURE SYNC COMPLETED ==="));
        co_return outcome;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during folder structure sync: ") + errorText(e));
        noteFolderFailure();
        if (isAuthenticationError(e))
            LoggingService::warning(QStringLiteral("Folder sync failed due to authentication - will retry on next sync cycle"));
        else
            restore = !_validateFolderStructure(folders());
    }
    // Only a structure that fails validation is rolled back: edits the user
    // made during the pass stay.
    if (restore)
        co_await _restoreFolderStructureFromBackup();
    co_return PassOutcome::failed;
}

// The retry delay starts at 5 s and doubles up to 900 s: 5, 10, 20, 40, 80 s and so on.
// markFolderStructureModified waits at least this long before the next pass.
void ListSyncEngine::noteFolderFailure() {
    _resetSyncBackoff();
    m_folderStructureModified = true;
    m_folderRetryDelay = m_folderRetryDelay.count() == 0 ? kDebounce : std::min(m_folderRetryDelay * 2, kMaxFolderRetryDelay);
}

QCoro::Task<> ListSyncEngine::triggerFollowUpFolderSync() {
    LoggingService::info(QStringLiteral("=== FOLLOW-UP FOLDER SYNC START ==="));
    // The flag is held in the process-wide state, so other passes see it. The guard clears it
    // through a pointer to that state even when the pass throws.
    m_process.followUpFolderSyncInProgress = true;
    SyncProcessState* process = &m_process;
    const auto clear = qScopeGuard([process] { process->followUpFolderSyncInProgress = false; });
    co_await sleepFor(Milliseconds(500));
    co_await syncFolderStructureOnly(true);
    LoggingService::info(QStringLiteral("=== FOLLOW-UP FOLDER SYNC COMPLETED SUCCESSFULLY ==="));
}

QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::_uploadFoldersToRemote(FolderList cloudFolders) {
    LoggingService::info(QStringLiteral("=== UPLOADING FOLDERS TO REMOTE ==="));
    // An invalid local structure is first replaced from the backup and validated again. Only if
    // that fails is nothing pushed.
    if (!_validateFolderStructure(folders())) {
        LoggingService::error(QStringLiteral("Current folder structure is invalid - attempting restoration"));
        if (!co_await _restoreFolderStructureFromBackup() || !_validateFolderStructure(folders())) {
            LoggingService::error(QStringLiteral("Failed to restore folder structure - skipping upload"));
            co_return PassOutcome::failed;
        }
    }
    const bool localEmpty = customCount(folders()) == 0;
    const bool cloudEmpty = customCount(cloudFolders) == 0;
    const bool confirmed = emptyFoldersConfirmed();
    Json write = Json::object();
    // Without a confirmation, an empty local structure is never pushed. If the cloud is also
    // empty, only the deletion markers are pushed (no folder fields). Otherwise the cloud's
    // folders are taken locally instead of being wiped.
    if (localEmpty && !confirmed) {
        if (cloudEmpty) {
            LoggingService::error(QStringLiteral("CRITICAL: No user confirmation for empty folder upload - ABORTING"));
            co_return co_await pushMarkerUnion(Json::object());
        }
        LoggingService::error(QStringLiteral("CRITICAL: Local has no custom folders but remote has %1 custom folders")
                                  .arg(customCount(cloudFolders)));
        LoggingService::error(QStringLiteral("Uploading empty folder structure would DELETE remote folders - ABORTING"));
        LoggingService::info(QStringLiteral("Preserving existing remote folder structure locally"));
        co_return co_await takeCloudFolders(cloudFolders);
    }
    // The push is skipped only when the custom folders match, the cached cloud folder time equals
    // the local one, and every local deletion marker is already in the cloud's "deletedLists". For
    // example, equal folders and times but a local marker "x" missing from the cloud still push.
    if (sameStructure(folders(), cloudFolders) && m_metadataCache &&
        lastFolderUpdate() && DateTimeUtils::parseIso8601(jsonString(*m_metadataCache, "lastFolderUpdate")) == lastFolderUpdate()) {
        bool missing = false;
        const Json cloudMarkers = m_metadataCache->contains("deletedLists") ? (*m_metadataCache)["deletedLists"] : Json::array();
        for (const QString& id : deletedLists()) {
            bool found = false;
            for (const Json& element : cloudMarkers)
                found = found || (element.is_string() && QString::fromStdString(element.get<std::string>()) == id);
            missing = missing || !found;
        }
        if (!missing) {
            LoggingService::debug(QStringLiteral("The cloud folder structure is this device's - nothing to push"));
            co_return PassOutcome::succeeded;
        }
    }
    // One time is used for both fields, so the folder time stored locally equals the one the cloud
    // holds.
    const TimePoint now = Clock::instance().now();
    write["folders"] = foldersJson(folders());
    write["lastFolderUpdate"] = isoUtc(now).toStdString();
    write["lastSyncTime"] = isoUtc(now).toStdString();
    const PassOutcome pushed = co_await pushMarkerUnion(write);
    if (pushed != PassOutcome::succeeded)
        co_return pushed;
    // The local folder time moves only after the cloud accepted the push. The metadata cache is
    // dropped because the cloud document has changed.
    setLastFolderUpdate(now);
    const std::string text = isoUtc(now).toStdString();
    auto change = [text](Json& data) { data["lastFolderUpdate"] = text; };
    co_await updateStored(change, QStringLiteral("timestamp to secure storage"));
    _invalidateMetadataCache();
    // The confirmation is single-use: once an empty structure has been pushed, it is cleared.
    if (localEmpty && confirmed) {
        LoggingService::info(QStringLiteral("🔄 Clearing user confirmation flag after successful empty folder upload"));
        co_await clearUserConfirmedEmptyFolders();
    }
    LoggingService::info(QStringLiteral("✅ Successfully uploaded local folders to remote"));
    co_return PassOutcome::succeeded;
}

// Rosters a download takes out of a folder that stays: a copy kept of one of
// them later (deleted or changed elsewhere) goes where it stood here.
void ListSyncEngine::noteRostersLeavingFolders(const FolderList& incoming) {
    // Only folders that both the current list and `incoming` hold by id are compared, and All
    // Lists is skipped. For example, folder F with [a, b] becoming F with [b] adds "F" to
    // m_heldBeforeDownload["a"], once. Folders missing from `incoming` are not noted.
    for (const auto& before : folders()) {
        if (!before || before->isAll())
            continue;
        for (const auto& after : incoming) {
            if (!after || after->id != before->id)
                continue;
            for (const QString& id : std::as_const(before->armyListIds)) {
                if (after->armyListIds.contains(id))
                    continue;
                QStringList& held = m_heldBeforeDownload[id];
                if (!held.contains(before->id))
                    held << before->id;
            }
        }
    }
}

QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::takeCloudFolders(FolderList cloudFolders) {
    // This device's All Lists folder is kept (the last one found when there are several), or a new
    // empty one is made. Any All Lists folder from the cloud is dropped, and All Lists goes first.
    std::shared_ptr<Folder> all;
    for (const auto& folder : folders())
        if (folder && folder->isAll())
            all = folder;
    if (!all)
        all = std::make_shared<Folder>(QString(Folder::kAllId), QString(Folder::kAllName));
    FolderList merged{all};
    for (const auto& folder : cloudFolders)
        if (!folder->isAll())
            merged.append(folder);
    // The merged list is checked before anything changes, so an invalid cloud structure leaves the
    // local one intact.
    if (!_validateFolderStructure(merged)) {
        LoggingService::error(QStringLiteral("Remote folder structure is invalid - keeping local structure"));
        co_return PassOutcome::failed;
    }
    // The notes are taken before setFolders, because noteRostersLeavingFolders reads the folders
    // being replaced. The engine's folders stay replaced even when the file write fails; that
    // write is then owed.
    co_await _backupFolderStructure();
    noteRostersLeavingFolders(merged);
    setFolders(merged);
    const bool written =
        co_await writeFolderList(merged, false, QStringLiteral("Error updating AppController with the cloud's folders"));
    if (!written)
        co_return PassOutcome::failed;
    co_return PassOutcome::succeeded;
}

QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::_downloadFoldersFromRemote(FolderList cloudFolders,
                                                                                     TimePoint cloudTime) {
    LoggingService::info(QStringLiteral("=== DOWNLOADING FOLDERS FROM REMOTE ==="));
    const bool cloudEmpty = customCount(cloudFolders) == 0;
    const bool localHasFolders = customCount(folders()) > 0;
    const bool confirmed = emptyFoldersConfirmed();
    // With no confirmation, an empty cloud never empties a local structure that has folders. This
    // is reported as succeeded without changing anything, so the pass records completion and
    // clears its flag.
    if (cloudEmpty && localHasFolders) {
        LoggingService::warning(QStringLiteral("Remote has no custom folders but local has %1 - potential data loss")
                                    .arg(customCount(folders())));
        if (!confirmed) {
            LoggingService::warning(QStringLiteral("No user confirmation - skipping the download of the empty folder structure"));
            co_return PassOutcome::succeeded;
        }
    }
    if (!localHasFolders && !cloudEmpty)
        LoggingService::info(QStringLiteral("🔄 RESTORING FOLDERS: Local has no custom folders but remote has %1").arg(customCount(cloudFolders)));
    const PassOutcome outcome = co_await takeCloudFolders(cloudFolders);
    // The folder time says which structure the folder file holds: it moves
    // to the cloud's only once the file took it. Otherwise the device would
    // count its older file as the cloud's structure and push it over the
    // cloud's after a restart or a failed edit put back.
    if (outcome == PassOutcome::succeeded && (!lastFolderUpdate() || *lastFolderUpdate() <= cloudTime))
        setLastFolderUpdate(cloudTime);
    if (outcome == PassOutcome::succeeded) {
        LoggingService::info(QStringLiteral("✅ Successfully downloaded remote folders to local"));
        // The confirmation is cleared once an empty cloud structure has been applied locally.
        if (cloudEmpty && confirmed) {
            LoggingService::info(QStringLiteral("🔄 Clearing user confirmation flag after successful empty folder sync"));
            co_await clearUserConfirmedEmptyFolders();
        }
    }
    co_return outcome;
}
