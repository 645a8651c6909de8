// The stored synchronisation state ("sync_data"): loading it and every writer.
// Each writer is one read-modify-write under one hold of the store's lock
// (SecureStorageService::updateSyncData, three attempts), stamped with the
// account the state belongs to.
#include "services/list_sync_engine.h"

#include "platform/async.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "utils/date_time_utils.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

namespace {

using Json = ListSyncEngine::Json;

// Strings give their content without quotes, any other JSON value gives its serialised text, e.g.
// the number 42 becomes "42" and null becomes "null".
QString textOf(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// An id from the stored state that may name a roster; others are logged.
bool acceptedId(const QString& id, const char* where) {
    // The rejected id itself is not put in the log, only the place named by where.
    if (RosterFiles::isSafeFileId(id))
        return true;
    LoggingService::warning(QStringLiteral("Skipping an invalid roster id in the stored %1").arg(QLatin1String(where)));
    return false;
}

// Turns a JSON object of id-to-ISO-time entries into a map. A non-object gives an empty map, and
// entries with a rejected id or an unreadable time are dropped one by one, so the rest of the
// object still loads.
std::map<QString, TimePoint> timeMap(const Json& object, const char* where) {
    std::map<QString, TimePoint> times;
    if (!object.is_object())
        return times;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        if (!acceptedId(id, where))
            continue;
        // Only string values are parsed; a numeric time is treated as unreadable rather than
        // converted with textOf.
        const std::optional<TimePoint> time =
            it.value().is_string() ? DateTimeUtils::parseIso8601(textOf(it.value())) : std::nullopt;
        if (!time) {
            LoggingService::warning(QStringLiteral("Skipping an unreadable time for ") + id);
            continue;
        }
        times[id] = *time;
    }
    return times;
}

} // namespace

// Sorting gives the stored array a fixed order whatever order the set iterates in, e.g. pending
// {b, a} is stored as ["a","b"].
Json ListSyncEngine::pendingJson() const {
    QStringList ids(pendingSyncs().begin(), pendingSyncs().end());
    ids.sort();
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(id.toStdString());
    return list;
}

// Reads the stored state with up to kStateReadAttempts tries, waiting kStateReadRetryWait ×
// attempt between them, so the waits grow 1×, 2×, 3×… If every try throws, m_stateUnread is set
// and nothing is applied; stateReady retries later, and updateStored refuses writes until then.
QCoro::Task<> ListSyncEngine::loadState() {
    std::optional<Json> data;
    // A keyring may refuse its first reads (still locked at start-up).
    for (int attempt = 1;; ++attempt) {
        bool read = false;
        try {
            data = co_await m_deps.store->getSyncData();
            read = true;
        } catch (const UndecodableStoredValue& e) {
            // Read, but not sync data: nothing of it can be kept.
            LoggingService::error(QStringLiteral("Error reading sync data: ") + errorText(e));
            // The value was read but could not be decoded, so data stays empty and takeStoredState
            // starts from the defaults instead of retrying.
            read = true;
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error reading sync data: ") + errorText(e));
        }
        if (read)
            break;
        // A read that still fails after the last attempt leaves the engine on its in-memory
        // defaults without touching the store.
        if (attempt >= kStateReadAttempts) {
            m_stateUnread = true;
            LoggingService::warning(
                QStringLiteral("Sync data could not be read - synchronisation waits until it can be"));
            co_return;
        }
        co_await sleepFor(kStateReadRetryWait * attempt);
    }
    co_await takeStoredState(std::move(data));
}

// Returns true at once when the state was already read. Otherwise it makes one read attempt. An
// undecodable value still proceeds with the defaults. Any other failure returns false and leaves
// m_stateUnread set, so the next call tries again.
QCoro::Task<bool> ListSyncEngine::stateReady() {
    if (!m_stateUnread)
        co_return true;
    std::optional<Json> data;
    try {
        data = co_await m_deps.store->getSyncData();
    } catch (const UndecodableStoredValue& e) {
        LoggingService::error(QStringLiteral("Error reading sync data: ") + errorText(e));
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Sync data still cannot be read, skipping the sync: ") + errorText(e));
        co_return false;
    }
    // Another coroutine may have finished the read while this one was suspended; applying the
    // state a second time would overwrite what was set since.
    if (!m_stateUnread)
        co_return true; // another pass read it meanwhile
    // Cleared before takeStoredState because updateStored refuses to write while it is set, and
    // takeStoredState may need to reset or stamp the stored account.
    m_stateUnread = false;
    co_await takeStoredState(std::move(data));
    // What was recorded while the state could not be read stays: the
    // stored times are older than the saves that happened meanwhile.
    const std::map<QString, TimePoint> marked = std::exchange(m_markedWhileUnread, {});
    for (const auto& [id, time] : marked) {
        setLastModifiedTime(id, time);
        addPendingSync(id);
    }
    for (const auto& [id, time] : marked)
        co_await _saveModifiedTimestampToSecureStorage(id, time);
    LoggingService::info(QStringLiteral("Sync data read - synchronisation resumes"));
    co_return true;
}

// Applies the read state, or defaults when there is none. The account check runs only when both
// the stored accountId is a string and the engine has an account. On a mismatch the store is
// replaced by an object holding just the new accountId, and the old data is dropped here too.
QCoro::Task<> ListSyncEngine::takeStoredState(std::optional<Json> data) {
    if (data && data->contains("accountId") && (*data)["accountId"].is_string() && !m_accountId.isEmpty() &&
        textOf((*data)["accountId"]) != m_accountId) {
        LoggingService::warning(
            QStringLiteral("Sync data belongs to another account - starting from the defaults"));
        const QString account = m_accountId;
        auto reset = [account](Json& stored) {
            stored = Json::object();
            stored["accountId"] = account.toStdString();
        };
        co_await updateStored(reset, QStringLiteral("sync data of a new account"));
        data.reset();
    }
    if (!data) {
        // With no state, the folder time starts kFolderTimeDefaultAge in the past rather than now.
        setLastFolderUpdate(Clock::instance().now() - kFolderTimeDefaultAge);
        LoggingService::info(QStringLiteral("No sync data found, using default initialization"));
        co_return;
    }
    LoggingService::info(QStringLiteral("Found sync data in storage"));
    applyStoredState(*data);
    // Stored state without an accountId is claimed by this account, so a later mismatch check has
    // something to compare.
    if (!data->contains("accountId") && !m_accountId.isEmpty()) {
        // State written before accounts were recorded belongs to this one.
        const QString account = m_accountId;
        auto stamp = [account](Json& stored) { stored["accountId"] = account.toStdString(); };
        co_await updateStored(stamp, QStringLiteral("sync data account"));
    }
}

// Fills the engine from the stored JSON. The offline queue, synced update times and waiting
// deletions are cleared first. Modification times, pending marks and deletion markers are added
// through their setters without clearing here. syncedVersions is replaced only when its key is
// present. Each part tolerates missing or wrongly typed keys.
void ListSyncEngine::applyStoredState(const Json& data) {
    // The empty-folder confirmation.
    if (data.contains("user_confirmed_empty_folders") && data["user_confirmed_empty_folders"] == true) {
        const std::optional<TimePoint> confirmed =
            data.contains("user_confirmed_empty_folders_time")
                ? DateTimeUtils::parseIso8601(textOf(data["user_confirmed_empty_folders_time"]))
                : std::nullopt;
        m_process.userConfirmedEmptyFolders = true;
        m_process.userConfirmedEmptyFoldersTime = confirmed;
    }
    // The offline queue.
    m_offlineSyncQueue.clear();
    if (data.contains("offlineSyncQueue") && data["offlineSyncQueue"].is_array()) {
        for (const Json& element : data["offlineSyncQueue"]) {
            // Entries that are not objects or lack listId are skipped; a numeric listId becomes
            // its digits through textOf before the id check.
            if (!element.is_object() || !element.contains("listId"))
                continue;
            const QString id = textOf(element["listId"]);
            if (!acceptedId(id, "offline queue"))
                continue;
            QueueEntry entry;
            entry.listId = id;
            entry.isNewList = element.contains("isNewList") && element["isNewList"] == true;
            // The timestamp is kept as text without being parsed; a missing one becomes an empty
            // string.
            entry.timestamp = element.contains("timestamp") ? textOf(element["timestamp"]) : QString();
            m_offlineSyncQueue.append(entry);
        }
        LoggingService::info(QStringLiteral("📤 Loaded %1 items from offline queue").arg(m_offlineSyncQueue.size()));
    }
    // Automatic synchronisation: missing is on, anything but a boolean off.
    if (!data.contains("automaticSyncEnabled")) {
        LoggingService::info(QStringLiteral("automaticSyncEnabled not found in storage, defaulting to true"));
        setAutomaticSyncEnabledValue(true);
    } else {
        // For example "true" as a string, 1 or null all turn automatic synchronisation off.
        setAutomaticSyncEnabledValue(data["automaticSyncEnabled"].is_boolean() &&
                                     data["automaticSyncEnabled"].get<bool>());
    }
    // Times and pending marks.
    if (data.contains("lastModifiedTimes") && data["lastModifiedTimes"].is_object()) {
        for (const auto& [id, time] : timeMap(data["lastModifiedTimes"], "modification times"))
            setLastModifiedTime(id, time);
        // Pending marks are read only inside the times branch, so a pendingSyncs array without a
        // lastModifiedTimes object is ignored.
        if (data.contains("pendingSyncs") && data["pendingSyncs"].is_array()) {
            for (const Json& element : data["pendingSyncs"]) {
                const QString id = textOf(element);
                if (acceptedId(id, "pending syncs"))
                    addPendingSync(id);
            }
        }
    }
    // timeMap returns an empty map for a non-object, so a present but malformed value clears the
    // in-memory synced versions.
    if (data.contains("syncedVersions"))
        m_syncedVersions = timeMap(data["syncedVersions"], "synced versions");
    m_syncedUpdateTimes.clear();
    if (data.contains("syncedUpdateTimes") && data["syncedUpdateTimes"].is_object()) {
        const Json& updateTimes = data["syncedUpdateTimes"];
        for (auto it = updateTimes.begin(); it != updateTimes.end(); ++it) {
            const QString id = QString::fromStdString(it.key());
            // The original text is kept, not the parsed time, but only after it is shown to parse.
            if (acceptedId(id, "synced update times") && it.value().is_string() &&
                DateTimeUtils::parseIso8601(textOf(it.value())))
                m_syncedUpdateTimes[id] = textOf(it.value());
        }
    }
    // Deletion markers: an array, or the older object of ids.
    if (data.contains("deletedLists")) {
        const Json& deleted = data["deletedLists"];
        if (deleted.is_array()) {
            for (const Json& element : deleted)
                addDeletedList(textOf(element));
        } else if (deleted.is_object()) {
            for (auto it = deleted.begin(); it != deleted.end(); ++it)
                addDeletedList(QString::fromStdString(it.key()));
        }
    }
    // Taken after the markers are loaded, so it counts both the loaded and any earlier markers.
    m_lastKnownDeletedCount = int(deletedLists().size());
    // Marked rosters that were open in the editor when the state was saved.
    m_deletionWaiting.clear();
    // Only string ids that also have a deletion marker are kept; a waiting id whose marker is gone
    // is dropped.
    if (data.contains("deletionsWaiting") && data["deletionsWaiting"].is_array())
        for (const Json& element : data["deletionsWaiting"])
            if (element.is_string() && deletedLists().contains(textOf(element)) &&
                acceptedId(textOf(element), "deletions waiting"))
                m_deletionWaiting.insert(textOf(element));
    LoggingService::info(QStringLiteral("Loaded sync data: %1 tracked, %2 pending, %3 deleted")
                             .arg(lastModifiedTimes().size())
                             .arg(pendingSyncs().size())
                             .arg(deletedLists().size()));
    // The folder time.
    std::optional<TimePoint> folderTime;
    if (data.contains("lastFolderUpdate")) {
        // A missing key falls back to the default silently, while a present but unreadable one is
        // logged before falling back.
        folderTime = data["lastFolderUpdate"].is_string()
                         ? DateTimeUtils::parseIso8601(textOf(data["lastFolderUpdate"]))
                         : std::nullopt;
        if (!folderTime)
            LoggingService::error(QStringLiteral("Error parsing lastFolderUpdate timestamp: ") +
                                  textOf(data["lastFolderUpdate"]));
    }
    setLastFolderUpdate(folderTime.value_or(Clock::instance().now() - kFolderTimeDefaultAge));
    // A folder write of the engine's own that the folder file never took
    // before the application stopped: the file is older than the structure
    // this device held (and pushed), so the next folder pass takes the
    // cloud's structure instead of pushing the file's as current.
    m_folderWriteOwed = data.contains("folderWriteOwed") && data["folderWriteOwed"] == true;
    if (m_folderWriteOwed) {
        LoggingService::warning(QStringLiteral("The folder file missed a folder write - the cloud's folders are taken at the next folder pass"));
        // This overrides any folder time parsed above, so the stored time cannot make the file
        // look current.
        setLastFolderUpdate(Clock::instance().now() - kFolderTimeDefaultAge);
    }
}

// Runs one read-modify-write through the store and returns whether it was saved. It returns false
// without writing while the state is unread, and returns false with an error log when the store
// throws. A non-empty failure text replaces the default "Error saving <what>: " prefix.
QCoro::Task<bool> ListSyncEngine::updateStored(std::function<void(Json&)> change, QString what, QString failure) {
    if (m_stateUnread) {
        // Merged into a state this engine never read, the in-memory values
        // would replace the stored ones.
        LoggingService::warning(QStringLiteral("Not saving ") + what +
                                QStringLiteral(": the stored sync data could not be read yet"));
        co_return false;
    }
    const QString account = m_accountId;
    // The account stamp runs after change, so whatever change writes to accountId is replaced by
    // the engine's account whenever it has one.
    auto stamped = [change, account](Json& data) {
        change(data);
        if (!account.isEmpty())
            data["accountId"] = account.toStdString();
    };
    try {
        co_await m_deps.store->updateSyncData(stamped);
        co_return true;
    } catch (const std::exception& e) {
        LoggingService::error((failure.isEmpty() ? QStringLiteral("Error saving ") + what + QStringLiteral(": ") : failure) +
                              errorText(e));
        co_return false;
    }
}

QCoro::Task<> ListSyncEngine::_saveSyncStateToStorage(Json values) {
    // Only top-level keys are merged: a nested value in values replaces the stored one whole, e.g.
    // a lastModifiedTimes object here drops stored ids it lacks.
    auto merge = [values](Json& data) {
        for (auto it = values.begin(); it != values.end(); ++it)
            data[it.key()] = it.value();
        // undownloadedLists is removed on every sync-state save, whether or not values mention it.
        data.erase("undownloadedLists");
    };
    if (co_await updateStored(merge, QStringLiteral("sync state")))
        LoggingService::debug(QStringLiteral("Local sync state saved successfully"));
}

QCoro::Task<> ListSyncEngine::_saveOfflineQueue() {
    // The whole stored queue is replaced by the in-memory one; an empty queue stores [].
    Json queue = Json::array();
    for (const QueueEntry& entry : std::as_const(m_offlineSyncQueue)) {
        Json element = Json::object();
        element["listId"] = entry.listId.toStdString();
        element["isNewList"] = entry.isNewList;
        element["timestamp"] = entry.timestamp.toStdString();
        queue.push_back(element);
    }
    auto change = [queue](Json& data) { data["offlineSyncQueue"] = queue; };
    co_await updateStored(change, QStringLiteral("offline queue"));
}

QCoro::Task<> ListSyncEngine::saveDeletionsWaiting() {
    // Sorted like pendingJson, so an unchanged set always stores the same array.
    QStringList ids(m_deletionWaiting.begin(), m_deletionWaiting.end());
    ids.sort();
    Json list = Json::array();
    for (const QString& id : std::as_const(ids))
        list.push_back(id.toStdString());
    auto change = [list](Json& data) { data["deletionsWaiting"] = list; };
    co_await updateStored(change, QStringLiteral("deletions waiting for the editor"));
}

QCoro::Task<> ListSyncEngine::_savePendingSyncs() {
    const Json pending = pendingJson();
    auto change = [pending](Json& data) { data["pendingSyncs"] = pending; };
    if (co_await updateStored(change, QStringLiteral("pending syncs")))
        LoggingService::debug(QStringLiteral("Saved pending syncs: %1 lists").arg(pending.size()));
}

// Changes only this list's entry in lastModifiedTimes and keeps the stored times of other lists.
// pendingSyncs is replaced by the snapshot taken when the call starts, before the store is
// awaited.
QCoro::Task<> ListSyncEngine::_saveModifiedTimestampToSecureStorage(QString listId, TimePoint time) {
    const std::string id = listId.toStdString();
    const std::string text = isoUtc(time).toStdString();
    const Json pending = pendingJson();
    auto change = [id, text, pending](Json& data) {
        // A missing or non-object value is replaced by an empty object so the id can be set in it.
        if (!data.contains("lastModifiedTimes") || !data["lastModifiedTimes"].is_object())
            data["lastModifiedTimes"] = Json::object();
        data["lastModifiedTimes"][id] = text;
        data["pendingSyncs"] = pending;
    };
    if (co_await updateStored(change, QStringLiteral("timestamp for list ") + listId))
        LoggingService::debug(QStringLiteral("Saved timestamp for list ") + listId);
}

// Records that a list was synced at time. The same ISO text goes into both lastModifiedTimes and
// syncedVersions. updateTime is stored under syncedUpdateTimes, or the id's entry is removed when
// it is absent. pendingSyncs takes the snapshot from the call's start.
QCoro::Task<> ListSyncEngine::saveSyncedVersion(QString listId, TimePoint time, std::optional<QString> updateTime) {
    const std::string id = listId.toStdString();
    const std::string text = isoUtc(time).toStdString();
    const std::optional<std::string> version =
        updateTime ? std::optional<std::string>(updateTime->toStdString()) : std::nullopt;
    const Json pending = pendingJson();
    auto change = [id, text, version, pending](Json& data) {
        for (const char* key : {"lastModifiedTimes", "syncedVersions"}) {
            if (!data.contains(key) || !data[key].is_object())
                data[key] = Json::object();
            // For list "a" both maps get "a": text, leaving other ids untouched.
            data[key][id] = text;
        }
        if (!data.contains("syncedUpdateTimes") || !data["syncedUpdateTimes"].is_object())
            data["syncedUpdateTimes"] = Json::object();
        if (version)
            data["syncedUpdateTimes"][id] = *version;
        else
            data["syncedUpdateTimes"].erase(id);
        data["pendingSyncs"] = pending;
    };
    co_await updateStored(change, QStringLiteral("synced version of list ") + listId);
}
