// The full roster pass (every roster in both directions) and the
// deleted-roster markers: marking, the debounced union push and applying the
// markers learned from the cloud.
#include "services/list_sync_engine.h"

#include "parsers/army_list_parser.h"
#include "platform/async.h"
#include "platform/file_operations.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/sync_host.h"
#include "utils/date_time_utils.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <exception>
#include <set>
#include <utility>

namespace {

using Json = ListSyncEngine::Json;

// Returns an empty string when the value is not an object, lacks the key, or holds a non-string
// there, so callers treat an empty result as "absent".
QString jsonString(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return QString();
    return QString::fromStdString(object[key].get<std::string>());
}

// The markers of a metadata map: an array of ids, or an object of ids.
QStringList markerIds(const Json& metadata) {
    QStringList ids;
    // Metadata without a "deletedLists" key yields no markers rather than an error.
    if (!metadata.is_object() || !metadata.contains("deletedLists"))
        return ids;
    const Json& markers = metadata["deletedLists"];
    // In the array form only string elements count; other elements are skipped silently, and a
    // repeated id appears as many times as it is listed.
    if (markers.is_array()) {
        for (const Json& element : markers)
            if (element.is_string())
                ids << QString::fromStdString(element.get<std::string>());
    } else if (markers.is_object()) {
        // In the object form the keys are the ids and the values are ignored.
        for (auto it = markers.begin(); it != markers.end(); ++it)
            ids << QString::fromStdString(it.key());
    }
    return ids;
}

// The entries (folder id, roster id) of the folders in a metadata map.
std::set<std::pair<QString, QString>> folderEntries(const Json& metadata) {
    // A set, so an id listed twice in one folder gives one entry; the same id in two folders gives
    // two entries, because the pair includes the folder id.
    std::set<std::pair<QString, QString>> entries;
    // Without a "folders" array there are no entries, so the orphan cleanup then treats no folder
    // entry as held by the cloud.
    if (!metadata.is_object() || !metadata.contains("folders") || !metadata["folders"].is_array())
        return entries;
    for (const Json& folder : metadata["folders"]) {
        const QString folderId = jsonString(folder, "id");
        // A folder without an id, or without an id array, adds nothing.
        if (folderId.isEmpty() || !folder.contains("armyListIds") || !folder["armyListIds"].is_array())
            continue;
        for (const Json& id : folder["armyListIds"])
            if (id.is_string())
                entries.emplace(folderId, QString::fromStdString(id.get<std::string>()));
    }
    return entries;
}

// An id must pass both the file-name check and the cloud id check; only the place it came from is
// logged, never the id itself.
bool acceptedCloudId(const QString& id, const char* where) {
    if (RosterFiles::isSafeFileId(id) && FirebaseRestService::isValidListId(id))
        return true;
    LoggingService::warning(QStringLiteral("Skipping an invalid roster id from the cloud %1").arg(QLatin1String(where)));
    return false;
}

// A task of a batch: counts down and keeps the first failure.
struct BatchState {
    // Shared by sideBySide and every countDown wrapper: the flag and the settled signal tell the
    // waiting coroutine that the last task has ended.
    std::shared_ptr<async_detail::RaceState> race = std::make_shared<async_detail::RaceState>();
    // Set by sideBySide to the number of tasks before any of them starts.
    int remaining = 0;
    // Only the first failure is kept; later ones are dropped.
    std::exception_ptr failure;
};

// Wraps one task so that its exception never escapes; it is recorded on the shared batch instead.
QCoro::Task<> countDown(QCoro::Task<> task, std::shared_ptr<BatchState> batch) {
    try {
        co_await std::move(task);
    } catch (...) {
        // Keeps the first exception only, so the failure that is rethrown is the first one to end,
        // not the first one in the vector.
        if (!batch->failure)
            batch->failure = std::current_exception();
    }
    // The last task to end, successful or not, sets the flag before emitting, so a waiter that
    // checks the flag after the emit does not wait for a signal that has already passed.
    if (--batch->remaining == 0) {
        batch->race->finished = true;
        emit batch->race->settled();
    }
}

// Runs the tasks side by side and waits for all of them; the first failure
// is rethrown once every task has ended.
QCoro::Task<> sideBySide(std::vector<QCoro::Task<>> tasks) {
    // With no tasks no countDown would ever emit settled, so awaiting the signal would never
    // return.
    if (tasks.empty())
        co_return;
    auto batch = std::make_shared<BatchState>();
    // Set before any task starts, because a task may run to completion inside startDetached and
    // decrement the count at once.
    batch->remaining = int(tasks.size());
    for (auto& task : tasks)
        startDetached(countDown(std::move(task), batch), QStringLiteral("Error in a sync batch"));
    // If every task already ended during startDetached, settled was emitted before anyone
    // listened; the flag avoids waiting forever.
    if (!batch->race->finished)
        co_await qCoro(batch->race.get(), &async_detail::RaceState::settled);
    // Rethrown only after every task has ended, so no task in the batch is still running when the
    // caller sees the error.
    if (batch->failure)
        std::rethrow_exception(batch->failure);
}

} // namespace

// ---------------------------------------------------------------------------
// Caches

QCoro::Task<std::optional<Json>> ListSyncEngine::_getMetadataWithCache() {
    // The time is taken before the request, so the cache age counts from when the read began, not
    // when it returned.
    const TimePoint started = Clock::instance().now();
    // A cached copy younger than kMetadataTrust is returned as a copy, so the caller cannot change
    // the cache through it.
    if (m_metadataCache && m_metadataCacheTime && started - *m_metadataCacheTime < kMetadataTrust)
        co_return Json(*m_metadataCache);
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    // The lambda holds its own shared pointer to the service, so each retry can call it again
    // without reaching into this object.
    std::function<QCoro::Task<std::optional<Json>>()> read = [cloud] { return cloud->getListSyncMetadata(); };
    const QString label = QStringLiteral("get sync metadata");
    const std::optional<Json> metadata = co_await _retryWithTokenRefresh<std::optional<Json>>(read, label);
    // A null result is not cached, so the next call asks the cloud again.
    if (metadata) {
        m_metadataCache = *metadata;
        m_metadataCacheTime = started;
        // The markers of the same read also refresh the marker cache, with the same time, so
        // freshCloudMarkers can answer from it without another request.
        const QStringList ids = markerIds(*metadata);
        m_cloudMarkers = QSet<QString>(ids.begin(), ids.end());
        m_cloudMarkersTime = started;
    }
    co_return metadata;
}

// Returns the cloud's markers, read at most kMarkerTrust ago, and never throws: every failure
// gives an empty set.
QCoro::Task<QSet<QString>> ListSyncEngine::freshCloudMarkers() {
    const TimePoint started = Clock::instance().now();
    if (m_cloudMarkers && m_cloudMarkersTime && started - *m_cloudMarkersTime < kMarkerTrust)
        co_return QSet<QString>(*m_cloudMarkers);
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    std::function<QCoro::Task<std::optional<Json>>()> read = [cloud] { return cloud->getListSyncMetadata(); };
    const QString label = QStringLiteral("get deletion markers before writing a list");
    try {
        const std::optional<Json> metadata = co_await _retryWithTokenRefresh<std::optional<Json>>(read, label);
        // No metadata gives an empty set and leaves both caches as they were.
        if (!metadata)
            co_return QSet<QString>();
        m_metadataCache = *metadata;
        m_metadataCacheTime = started;
        const QStringList ids = markerIds(*metadata);
        m_cloudMarkers = QSet<QString>(ids.begin(), ids.end());
        m_cloudMarkersTime = started;
        co_return QSet<QString>(*m_cloudMarkers);
    } catch (const std::exception& e) {
        // A failed read is logged only; the caller receives the same empty set it would get for a
        // cloud without markers.
        LoggingService::warning(QStringLiteral("Could not read the deletion markers before writing a list: ") + errorText(e));
    }
    co_return QSet<QString>();
}

// Only the metadata cache is dropped; the marker cache keeps its own time and may still serve
// freshCloudMarkers.
void ListSyncEngine::_invalidateMetadataCache() {
    m_metadataCache.reset();
    m_metadataCacheTime.reset();
    LoggingService::debug(QStringLiteral("Invalidated metadata cache - will fetch fresh data on next request"));
}

bool ListSyncEngine::listingCacheFresh(TimePoint now) const {
    // Fresh only when the listing and its time are both set and the listing is younger than
    // kMetadataTrust.
    return m_listingCache && m_listingCacheTime && now - *m_listingCacheTime < kMetadataTrust;
}

// No retry here; fullPassLocked wraps this call in _retryWithTokenRefresh.
QCoro::Task<std::optional<Json>> ListSyncEngine::_getSyncedListsMetadataWithCache() {
    const TimePoint now = Clock::instance().now();
    if (listingCacheFresh(now)) {
        LoggingService::debug(QStringLiteral("Using cached synced lists metadata (age: %1s)")
                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(now - *m_listingCacheTime).count()));
        co_return Json(*m_listingCache);
    }
    LoggingService::debug(QStringLiteral("Fetching fresh synced lists metadata from Firestore"));
    // Like the metadata, a null listing is not cached.
    const std::optional<Json> listing = co_await m_deps.cloud->getSyncedListsMetadata();
    if (listing) {
        m_listingCache = *listing;
        m_listingCacheTime = now;
        LoggingService::debug(QStringLiteral("Cached %1 synced lists metadata entries").arg(listing->size()));
    }
    co_return listing;
}

void ListSyncEngine::_invalidateSyncedListsMetadataCache() {
    m_listingCache.reset();
    m_listingCacheTime.reset();
    LoggingService::debug(QStringLiteral("Invalidated synced lists metadata cache"));
}

// ---------------------------------------------------------------------------
// The full roster pass

bool ListSyncEngine::isValidRosterFile(const QString& path) const {
    // A missing file is invalid without reading it.
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // A file is remembered as valid by its modification time in milliseconds and its size; a
    // change in either one makes it be read and parsed again.
    const std::pair<qint64, qint64> stamp{info.lastModified().toMSecsSinceEpoch(), info.size()};
    const auto known = m_validFiles.find(path);
    // Only successful checks are cached, so an invalid file is read again on every call.
    if (known != m_validFiles.end() && known->second == stamp)
        return true;
    try {
        const QString text = readRosterFile(path);
        // A blank or whitespace-only file is invalid without being parsed.
        if (text.trimmed().isEmpty())
            return false;
        // Valid exactly when the roster listing lists it (a self-closing
        // roster element included).
        (void)ArmyListParser::parseListable(text);
        // The cache is written from a const method, so m_validFiles must be declared mutable.
        m_validFiles[path] = stamp;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Checks run in order: connectivity, then a pass already running (a manual request does not skip
// here), then stored state ready, then the lock.
QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::syncListsProcess(bool isManualSync) {
    LoggingService::debug(QStringLiteral("Checking connectivity..."));
    if (!co_await isOnline()) {
        LoggingService::info(QStringLiteral("Device is offline, skipping sync"));
        co_return PassOutcome::failed;
    }
    // A manual request that meets a running pass does not skip; it waits for the lock in takeLock
    // below.
    if (isSyncing() && !isManualSync) {
        LoggingService::debug(QStringLiteral("Sync already in progress, skipping new sync request"));
        co_return PassOutcome::skipped;
    }
    if (!co_await stateReady())
        co_return PassOutcome::failed;
    // The hold lives until the coroutine ends, so the lock covers the whole pass, the
    // setSyncing(false) below included.
    std::unique_ptr<LockHold> hold = co_await takeLock(QStringLiteral("full sync"));
    LoggingService::info(QStringLiteral("======= STARTING LIST SYNC ======="));
    setSyncing(true);
    setSyncCompleted(false);
    // Starts as failed, so an exception caught below leaves the pass reported as failed.
    PassOutcome outcome = PassOutcome::failed;
    try {
        outcome = co_await fullPassLocked();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during sync: ") + errorText(e));
        LoggingService::error(QStringLiteral("======= SYNC FAILED ======="));
        outcome = PassOutcome::failed;
    }
    // Reached after success and after any std::exception from the pass, so the syncing flag is
    // cleared in both cases.
    setSyncing(false);
    LoggingService::debug(QStringLiteral("Sync status set to completed"));
    co_return outcome;
}

// Runs with the lock held by syncListsProcess. In order it checks the token, learns cloud markers,
// settles waiting deletions, reads the listing, clears stuck marks, scans files, downloads,
// uploads, writes the collected times, cleans folders, and stores the state.
QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::fullPassLocked() {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // These per-pass accumulators are reset here; m_downloadedThisPass is not, and is compared
    // against a snapshot below instead.
    m_failedThisPass.clear();
    m_uploadedTimes = Json::object();
    // While true, the uploaded rosters' times are gathered in m_uploadedTimes for the single write
    // after the uploads; the scope guard sets it back to false on every exit, a thrown exception
    // included.
    m_batchRosterTimes = true;
    bool* batching = &m_batchRosterTimes;
    const auto stopBatching = qScopeGuard([batching] { *batching = false; });
    // A failed check gets one refresh; if that also fails, the AppException ends the pass, and
    // syncListsProcess reports it as failed.
    if (!co_await _verifyTokenWithCache()) {
        LoggingService::warning(QStringLiteral("Token verification failed, attempting refresh..."));
        if (!co_await _refreshTokenIfNeeded())
            throw AppException(QStringLiteral("Authentication failed: Unable to verify or refresh token"));
    }

    // The cloud markers.
    std::optional<Json> metadata;
    try {
        metadata = co_await _getMetadataWithCache();
    } catch (const std::exception& e) {
        // Only network errors end the pass quietly as failed; any other error propagates to
        // syncListsProcess.
        if (!FirebaseRestService::isNetworkError(e))
            throw;
        LoggingService::warning(QStringLiteral("Network error while fetching sync metadata, exiting sync gracefully: ") +
                                errorText(e));
        co_return PassOutcome::failed;
    }
    // Without metadata nothing can be compared, so the pass ends before touching any file.
    if (!metadata) {
        LoggingService::warning(QStringLiteral("No remote metadata found, skipping sync"));
        co_return PassOutcome::failed;
    }
    QStringList learned;
    // Only markers that are new here and pass the id checks are learned; learned holds just those,
    // so only they are applied below.
    for (const QString& id : markerIds(*metadata)) {
        if (deletedLists().contains(id) || !acceptedCloudId(id, "deletion markers"))
            continue;
        addDeletedList(id);
        learned << id;
    }
    // Runs after the new markers are added, so the count it keeps includes them.
    _safeguardDeletedLists();
    if (!learned.isEmpty()) {
        LoggingService::info(QStringLiteral("Applying %1 newly synced deleted lists locally").arg(learned.size()));
        co_await _applyDeletedListsLocally(learned);
    }
    // Marked rosters whose file was kept for now (open in the editor, or
    // holding changes not kept as a copy yet), once no editor holds them
    // (also across a restart): settled now, a change kept as a copy first.
    QStringList closed;
    // Rosters whose deletion waited for the editor are settled once the editor no longer holds
    // them; closed is a copy, because applying the markers removes ids from m_deletionWaiting.
    for (const QString& id : std::as_const(m_deletionWaiting))
        if (!isListBeingEdited(id))
            closed << id;
    if (!closed.isEmpty()) {
        // Sorted, so rosters are settled in a stable order from pass to pass.
        closed.sort();
        co_await _applyDeletedListsLocally(closed);
    }

    // The cloud listing: a failed listing ends the pass (never an empty one).
    // A listing from the cache that misses a roster the folders name (made on
    // another device since) is read again, so that its folder entry is not
    // taken for an orphan.
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    // Without a host the directory is empty, so no file checks below find a roster file.
    const QString directory = m_deps.host ? RosterFiles::directory(m_deps.host->dataDirectory()) : QString();
    std::map<QString, TimePoint> cloudTimes;
    std::map<QString, QString> cloudVersions;
    // At most two reads: the second one happens only when the first came from the cache and misses
    // a roster that the folders name.
    for (int read = 1; read <= 2; ++read) {
        // Checked before the read: it tells whether this read will be served from the cache rather
        // than from the cloud.
        const bool cached = listingCacheFresh(Clock::instance().now());
        std::function<QCoro::Task<std::optional<Json>>()> list = [this] {
            return _getSyncedListsMetadataWithCache();
        };
        std::optional<Json> listing;
        try {
            const QString label = QStringLiteral("get synced lists metadata");
            listing = co_await _retryWithTokenRefresh<std::optional<Json>>(list, label);
        } catch (const std::exception& e) {
            if (!FirebaseRestService::isNetworkError(e))
                throw;
            LoggingService::warning(
                QStringLiteral(
                    "Network error while fetching synced lists metadata, exiting sync gracefully: ") +
                errorText(e));
            co_return PassOutcome::failed;
        }
        // A null listing ends the pass, so rosters missing from the cloud are never taken to have
        // been removed there.
        if (!listing) {
            // No user or no token to ask with (signed out during the pass): the
            // cloud was not read, which is not a cloud without rosters.
            LoggingService::warning(QStringLiteral("The synced lists could not be listed, ending the sync"));
            co_return PassOutcome::failed;
        }
        // Cleared on each read, so a second read replaces the first one's results instead of
        // adding to them.
        cloudTimes.clear();
        cloudVersions.clear();
        // A listing that is not an object leaves both maps empty.
        if (listing->is_object()) {
            int filtered = 0;
            for (auto it = listing->begin(); it != listing->end(); ++it) {
                const QString id = QString::fromStdString(it.key());
                if (!acceptedCloudId(id, "listing"))
                    continue;
                // A roster marked deleted here is dropped from the listing, so it is neither
                // compared nor downloaded; only these are counted as filtered.
                if (deletedLists().contains(id)) {
                    ++filtered;
                    continue;
                }
                const std::optional<TimePoint> time =
                    DateTimeUtils::parseIso8601(jsonString(it.value(), "lastModified"));
                // An entry without a readable lastModified is left out of both maps, so this pass
                // neither downloads it nor compares against it.
                if (!time) {
                    LoggingService::warning(QStringLiteral("Skipping cloud roster ") + id +
                                            QStringLiteral(" without a readable time"));
                    continue;
                }
                cloudTimes[id] = *time;
                // The version is optional; without it, uploadOne cannot write directly onto the
                // listed version and reads the full document first.
                const QString version = jsonString(it.value(), "updateTime");
                if (!version.isEmpty())
                    cloudVersions[id] = version;
            }
            if (filtered > 0)
                LoggingService::info(
                    QStringLiteral("Filtering out %1 deleted lists from remote data").arg(filtered));
        }
        // A listing read from the cloud, or the second read, is final.
        if (!cached || read == 2)
            break;
        bool unknown = false;
        // A folder entry is unknown when it is not deleted, has a safe id, is absent from the
        // listing and has no file here; one such entry is enough to read again.
        for (const auto& folder : folders()) {
            if (!folder)
                continue;
            for (const QString& id : std::as_const(folder->armyListIds))
                unknown = unknown || (!deletedLists().contains(id) && RosterFiles::isSafeFileId(id) &&
                                      cloudTimes.count(id) == 0 &&
                                      !QFileInfo::exists(RosterFiles::filePath(directory, id)));
        }
        if (!unknown)
            break;
        LoggingService::info(
            QStringLiteral("The folders name lists the cached listing does not hold - listing again"));
        // Dropping the cache makes the second read go to the cloud.
        _invalidateSyncedListsMetadataCache();
    }

    // Stuck pending marks: more than 5 whole minutes old.
    const TimePoint now = Clock::instance().now();
    // Worked example: du 5 min 59 s truncates to 5 whole minutes and stays pending; 6 min 0 s
    // gives 6 and is stuck. A pending id without a time is never counted as stuck.
    QStringList stuck;
    for (const QString& id : pendingSyncs()) {
        const std::optional<TimePoint> time = lastModifiedTime(id);
        if (time && std::chrono::duration_cast<std::chrono::minutes>(now - *time).count() > 5)
            stuck << id;
    }
    if (!stuck.isEmpty()) {
        stuck.sort();
        LoggingService::warning(QStringLiteral("Found %1 stuck pending syncs, clearing: [").arg(stuck.size()) +
                                stuck.join(QStringLiteral(", ")) + QLatin1Char(']'));
        for (const QString& id : std::as_const(stuck)) {
            // Both the mark and the time go, so the scan below treats the file as untracked, takes
            // its file time and compares it with the cloud again.
            removePendingSync(id);
            removeLastModifiedTime(id);
        }
        co_await _savePendingSyncs();
    }

    // The scan of the roster files.
    QStringList scanned;
    // Directory entries come sorted by name; the roster extension is cut off to get the id.
    for (const QString& name : QDir(directory).entryList(QDir::Files, QDir::Name))
        if (RosterFiles::isRosterFileName(name))
            scanned << name.chopped(RosterFiles::kExtension.size());
    int newer = 0, fresh = 0, skipped = 0, invalid = 0;
    for (const QString& id : std::as_const(scanned)) {
        // Deleted rosters are never scheduled; pending ones are already in the upload list built
        // from pendingSyncs.
        if (deletedLists().contains(id) || isPending(id))
            continue;
        // Ids the cloud would refuse are skipped without counting them as invalid.
        if (!FirebaseRestService::isValidListId(id))
            continue;
        const QString path = RosterFiles::filePath(directory, id);
        std::optional<TimePoint> local = lastModifiedTime(id);
        // An untracked file is first checked, then gets its file modification time (now if that
        // cannot be read), kept in memory and in secure storage.
        if (!local) {
            if (!isValidRosterFile(path)) {
                ++invalid;
                continue;
            }
            TimePoint time = now;
            try {
                time = fileModificationTime(path);
            } catch (const std::exception& e) {
                LoggingService::debug(QStringLiteral("Could not get file modification time for ") + id +
                                      QStringLiteral(": ") + errorText(e));
            }
            setLastModifiedTime(id, time);
            local = time;
            co_await _saveModifiedTimestampToSecureStorage(id, time);
        }
        const auto cloudIt = cloudTimes.find(id);
        // A valid roster the listing does not hold is new to the cloud and goes up.
        if (cloudIt == cloudTimes.end()) {
            if (!isValidRosterFile(path)) {
                ++invalid;
                continue;
            }
            addPendingSync(id);
            ++fresh;
        } else if (cloudIt->second < *local) {
            if (!isValidRosterFile(path)) {
                ++invalid;
                continue;
            }
            addPendingSync(id);
            ++newer;
        } else {
            ++skipped;
        }
    }
    if (invalid > 0)
        LoggingService::warning(QStringLiteral("Skipped %1 invalid files").arg(invalid));
    if (newer + fresh + skipped > 0)
        LoggingService::info(QStringLiteral("Sync analysis: %1 newer, %2 new, %3 skipped").arg(newer).arg(fresh).arg(skipped));

    // Downloads: cloud rosters newer or missing here, and folder-referenced
    // rosters whose file is missing.
    QStringList downloads;
    // Ids come from a std::map, so downloads follow id order. A cloud roster is fetched when it
    // has no local time, its local time is older, or its file is missing.
    for (const auto& [id, cloudTime] : cloudTimes) {
        const std::optional<TimePoint> local = lastModifiedTime(id);
        const bool fileExists = QFileInfo::exists(RosterFiles::filePath(directory, id));
        if (!local || *local < cloudTime || !fileExists)
            downloads << id;
    }
    for (const auto& folder : folders()) {
        if (!folder)
            continue;
        // Folder entries are checked against the files and the listing; ids already queued, marked
        // deleted or with unsafe names are skipped.
        for (const QString& id : folder->armyListIds) {
            if (downloads.contains(id) || deletedLists().contains(id) || !RosterFiles::isSafeFileId(id))
                continue;
            const bool fileExists = QFileInfo::exists(RosterFiles::filePath(directory, id));
            const bool inCloud = cloudTimes.count(id) > 0;
            if (!fileExists && inCloud)
                downloads << id;
            else if (fileExists && !inCloud)
                LoggingService::debug(QStringLiteral("Folder-referenced list ") + id + QStringLiteral(" exists locally but not remotely"));
            else if (!fileExists)
                LoggingService::warning(QStringLiteral("Folder-referenced list ") + id + QStringLiteral(" not found in remote lists"));
        }
    }
    // Every roster downloaded or uploaded in this pass; the folder cleanup treats them as in
    // flight and does not test their files.
    QSet<QString> touched(downloads.begin(), downloads.end());
    if (!downloads.isEmpty()) {
        LoggingService::info(QStringLiteral("Downloading %1 remote updates").arg(downloads.size()));
        // The counter is not reset per pass, so the increase over this snapshot tells whether
        // anything was actually downloaded.
        const int before = m_downloadedThisPass;
        // Batches run one after another and the tasks within a batch run together; mid clips the
        // last batch, so it holds whatever remains.
        for (qsizetype start = 0; start < downloads.size(); start += kBatchSize) {
            std::vector<QCoro::Task<>> batch;
            for (const QString& id : downloads.mid(start, kBatchSize))
                batch.push_back(downloadOne(id));
            co_await sideBySide(std::move(batch));
        }
        // The app reloads its rosters only when a download actually changed files, and a reload
        // error is logged without failing the pass.
        if (m_downloadedThisPass > before && m_deps.host) {
            try {
                co_await m_deps.host->loadArmyLists();
            } catch (const std::exception& e) {
                LoggingService::error(QStringLiteral("Error loading downloaded lists into app state: ") + errorText(e));
            }
        }
    }

    // Uploads in batches of 10.
    QStringList uploads;
    // Uploads are every pending mark not deleted, including those the scan just added and marks
    // left from earlier passes.
    for (const QString& id : pendingSyncs())
        if (!deletedLists().contains(id))
            uploads << id;
    uploads.sort();
    if (!uploads.isEmpty()) {
        LoggingService::info(QStringLiteral("Uploading %1 local changes").arg(uploads.size()));
        for (const QString& id : std::as_const(uploads))
            touched.insert(id);
        for (qsizetype start = 0; start < uploads.size(); start += kBatchSize) {
            std::vector<QCoro::Task<>> batch;
            for (const QString& id : uploads.mid(start, kBatchSize)) {
                // The listed time and version go with each upload so that uploadOne can write
                // directly onto the listed version when it is the one this device last synced.
                const auto cloudIt = cloudTimes.find(id);
                const auto versionIt = cloudVersions.find(id);
                batch.push_back(uploadOne(
                    id, cloudIt == cloudTimes.end() ? std::nullopt : std::optional<TimePoint>(cloudIt->second),
                    versionIt == cloudVersions.end() ? std::nullopt : std::optional<QString>(versionIt->second)));
            }
            co_await sideBySide(std::move(batch));
        }
    }
    // Filled during the uploads while m_batchRosterTimes was set.
    if (!m_uploadedTimes.empty()) {
        // One per-key write of the uploaded rosters' times.
        Json times = m_uploadedTimes;
        // Emptied before the write is sent; if the write then throws, the pass ends and the
        // collected times are not written by this pass.
        m_uploadedTimes = Json::object();
        Json write = Json::object();
        write["lastModifiedTimes"] = times;
        SyncMetadataWrite how;
        how.perKeyModifiedTimes = true;
        // The lambda copies the service pointer, the payload and the options, so each retry sends
        // the same write.
        std::function<QCoro::Task<>()> send = [cloud, write, how] { return cloud->updateListSyncMetadata(write, how); };
        const QString label = QStringLiteral("update metadata after uploads");
        co_await _retryWithTokenRefresh<void>(send, label);
    }

    // Uses the metadata read at the start of the pass, possibly from the cache, to know which
    // folder entries the cloud holds.
    _cleanupOrphanedFolderReferences(touched, *metadata);
    // Where rosters stood before a folder download matters only until the
    // pass that follows it has kept its copies; a roster still waiting (open
    // in the editor) keeps its entry.
    const QSet<QString> waiting = m_deletionWaiting;
    // Entries are kept only for rosters still waiting for the editor; all others are dropped.
    std::erase_if(m_heldBeforeDownload, [&waiting](const auto& entry) { return !waiting.contains(entry.first); });

    // The state.
    Json values = Json::object();
    // Times are stored as ISO 8601 UTC text; synced update times are stored as the strings they
    // already are, and the markers are stored sorted.
    values["lastSyncTime"] = isoUtc(Clock::instance().now()).toStdString();
    Json times = Json::object();
    for (const auto& [id, time] : lastModifiedTimes())
        times[id.toStdString()] = isoUtc(time).toStdString();
    values["lastModifiedTimes"] = times;
    Json versions = Json::object();
    for (const auto& [id, time] : m_syncedVersions)
        versions[id.toStdString()] = isoUtc(time).toStdString();
    values["syncedVersions"] = versions;
    Json updateTimes = Json::object();
    for (const auto& [id, updateTime] : m_syncedUpdateTimes)
        updateTimes[id.toStdString()] = updateTime.toStdString();
    values["syncedUpdateTimes"] = updateTimes;
    QStringList markers(deletedLists().begin(), deletedLists().end());
    markers.sort();
    Json markerList = Json::array();
    for (const QString& id : markers)
        markerList.push_back(id.toStdString());
    values["deletedLists"] = markerList;
    values["pendingSyncs"] = pendingJson();
    // The folder time is stored only when one is set.
    if (lastFolderUpdate())
        values["lastFolderUpdate"] = isoUtc(*lastFolderUpdate()).toStdString();
    // The state is stored even when some rosters failed, so what did succeed in this pass is kept.
    co_await _saveSyncStateToStorage(values);
    // Any recorded failure makes the whole pass fail; the affected rosters stay pending, and
    // setSyncCompleted is not reached.
    if (!m_failedThisPass.isEmpty()) {
        // The rosters stay pending for the next pass; this one did not finish.
        m_failedThisPass.removeDuplicates();
        m_failedThisPass.sort();
        LoggingService::warning(QStringLiteral("%1 lists could not be synchronised and stay pending for the next pass: ")
                                    .arg(m_failedThisPass.size()) +
                                m_failedThisPass.join(QStringLiteral(", ")));
        co_return PassOutcome::failed;
    }
    LoggingService::info(QStringLiteral("Sync completed in %1ms").arg(stopwatch.elapsed()));
    setSyncCompleted(true);
    co_return PassOutcome::succeeded;
}

// The id is taken by value, so the coroutine keeps its own copy across suspensions.
QCoro::Task<> ListSyncEngine::downloadOne(QString id) {
    try {
        // Checked again when the task runs, not only when the listing was filtered.
        if (deletedLists().contains(id)) {
            LoggingService::warning(QStringLiteral("Attempted to download deleted list ") + id +
                                    QStringLiteral(" - skipping to prevent re-download"));
            co_return;
        }
        const std::optional<QString> path = rosterFilePath(id);
        // Without a file path there is nothing to write to, and that is not counted as a failure.
        if (!path)
            co_return;
        const SyncedListRead document = co_await readCloudRoster(id, QStringLiteral("get synced list for download"));
        // A document that is missing is only logged; only a read that failed is counted, so only
        // that roster makes the pass fail.
        if (document.status != SyncedListRead::Status::found) {
            LoggingService::warning(QStringLiteral("Failed to fetch full document for list ") + id);
            if (document.status == SyncedListRead::Status::failed)
                m_failedThisPass << id;
            co_return;
        }
        const CloudRoster cloudCopy{document.fields, document.updateTime};
        const SyncResult result = co_await reconcile(id, *path, cloudCopy, false);
        // Only a result that brought the cloud copy down counts towards reloading the app's
        // rosters.
        if (result == SyncResult::remoteDownloaded)
            ++m_downloadedThisPass;
        if (result == SyncResult::failed)
            m_failedThisPass << id;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error downloading list ") + id + QStringLiteral(": ") + errorText(e));
        m_failedThisPass << id;
    }
}

// Gone, missing or invalid files drop their pending mark without counting as failures; everything
// else is written, or decided by reading the full cloud document.
QCoro::Task<> ListSyncEngine::uploadOne(QString id, std::optional<TimePoint> cloudTime, std::optional<QString> cloudVersion) {
    const std::optional<QString> path = rosterFilePath(id);
    if (!path) {
        removePendingSync(id);
        co_return;
    }
    if (!QFileInfo::exists(*path)) {
        LoggingService::warning(QStringLiteral("List file not found: ") + id + QStringLiteral(" - removing from pending syncs"));
        removePendingSync(id);
        co_return;
    }
    if (!isValidRosterFile(*path)) {
        // The file is kept as it is; only its upload is skipped.
        LoggingService::warning(QStringLiteral("List file does not contain valid roster XML: ") + id +
                                QStringLiteral(" - skipping upload and removing from pending syncs"));
        removePendingSync(id);
        co_return;
    }
    const std::optional<TimePoint> local = lastModifiedTime(id);
    // Not caught in this function: the exception goes through countDown and sideBySide rethrows it
    // once the batch has ended, which ends the pass.
    if (!local)
        throw AppException(QStringLiteral("No local timestamp for list ") + id);
    const auto base = m_syncedVersions.find(id);
    const auto baseUpdate = m_syncedUpdateTimes.find(id);
    // The listing shows the version this device last synced (the listing may
    // be a few minutes old): the roster is written onto exactly that version.
    const bool listedIsBase =
        cloudTime && cloudVersion &&
        (baseUpdate != m_syncedUpdateTimes.end()
             ? sameVersion(baseUpdate->second, *cloudVersion)
             : base != m_syncedVersions.end() && *cloudTime == base->second);
    // The id stands in as the name when the file's name cannot be read; the name is used only in
    // log lines.
    QString name = id;
    try {
        name = _extractListNameFromXml(readRosterFile(*path));
    } catch (const std::exception& e) {
        LoggingService::debug(QStringLiteral("Could not read the name of list ") + id + QStringLiteral(": ") +
                              errorText(e));
    }
    const QString named = QLatin1Char('"') + name + QStringLiteral("\" (") + id + QLatin1Char(')');
    LoggingService::debug(QStringLiteral("Upserting list: ") + named);
    SyncResult result = SyncResult::failed;
    // Absent from the listing and never synced here: the roster is written with no version, so it
    // is only created.
    if (!cloudTime && base == m_syncedVersions.end()) {
        // Not in the cloud as far as this device knows: created only if it
        // still does not exist there.
        result = co_await uploadRoster(id, *path, *local, std::nullopt, false, 1);
    } else if (listedIsBase) {
        // The write is tied to the listed version, the one this device last synced.
        result = co_await uploadRoster(id, *path, *local, *cloudVersion, false, 1);
    } else {
        // The cloud copy moved, vanished, or its version is not known here:
        // the full document decides (conflict and open-roster rules).
        const SyncedListRead document =
            co_await readCloudRoster(id, QStringLiteral("get full remote list for conflict resolution"));
        // A found document goes through reconcile, a missing one is created, and a failed read
        // leaves the result failed.
        if (document.status == SyncedListRead::Status::found) {
            const CloudRoster cloudCopy{document.fields, document.updateTime};
            result = co_await reconcile(id, *path, cloudCopy, false);
        } else if (document.status == SyncedListRead::Status::missing)
            result = co_await uploadRoster(id, *path, *local, std::nullopt, false, 1);
        else
            LoggingService::warning(QStringLiteral("Could not fetch full remote document for ") + id + QStringLiteral(": ") +
                                    document.failure);
    }
    if (result == SyncResult::localUploaded || result == SyncResult::createdRemote)
        LoggingService::debug(QStringLiteral("Successfully upserted list: ") + named);
    if (result == SyncResult::remoteDownloaded)
        ++m_downloadedThisPass;
    // A roster left pending by its own upload (refused, unreadable, or a
    // cloud copy that cannot be taken) did not go up; one changed again
    // meanwhile or open in the editor waits for its own pass.
    const bool leftBehind = isPending(id) && lastModifiedTime(id) == local && !isListBeingEdited(id) &&
                            !deletedLists().contains(id);
    if (result == SyncResult::failed || leftBehind) {
        // The mark stays: the change still has to reach the cloud.
        LoggingService::warning(QStringLiteral("Failed to upsert list: ") + named);
        m_failedThisPass << id;
    }
}

// ---------------------------------------------------------------------------
// Folder references

void ListSyncEngine::_cleanupOrphanedFolderReferences(const QSet<QString>& inFlight, const Json& cloudMetadata) {
    LoggingService::debug(QStringLiteral("Cleaning up orphaned folder references..."));
    // Without a host there are no folders to clean.
    if (!m_deps.host)
        return;
    const QString directory = RosterFiles::directory(m_deps.host->dataDirectory());
    // An entry the cloud's folders hold may name a roster another device
    // made and has not uploaded yet: removed here, it would be pushed as
    // removed and taken from every device.
    const std::set<std::pair<QString, QString>> cloudEntries = folderEntries(cloudMetadata);
    int removed = 0;
    for (const auto& folder : folders()) {
        if (!folder)
            continue;
        QStringList kept;
        QStringList orphaned;
        for (const QString& id : std::as_const(folder->armyListIds)) {
            // A roster waiting for the editor keeps its folder entry even though it is marked
            // deleted.
            if (m_deletionWaiting.contains(id)) {
                kept << id; // its file is kept for now: it stays filed until a pass settles it
                continue;
            }
            if (ownDeletionUnderWay(id)) {
                kept << id; // filed again by a deletion that failed
                continue;
            }
            // Deleted or unsafe ids are orphans even when the cloud's folders hold them.
            bool orphan = deletedLists().contains(id) || !RosterFiles::isSafeFileId(id);
            // A roster handled in this pass is never tested by file; any other roster is an orphan
            // when its file is not a valid roster.
            if (!orphan && !inFlight.contains(id)) {
                orphan = !isValidRosterFile(RosterFiles::filePath(directory, id));
                if (orphan && cloudEntries.count({folder->id, id}) > 0) {
                    LoggingService::debug(QStringLiteral("List ") + id + QStringLiteral(" in folder \"") + folder->name +
                                          QStringLiteral("\" has no roster here, and the cloud's folders hold it - it stays"));
                    orphan = false;
                }
            }
            (orphan ? orphaned : kept) << id;
        }
        if (orphaned.isEmpty())
            continue;
        LoggingService::warning(QStringLiteral("Found %1 orphaned list references in folder \"").arg(orphaned.size()) +
                                folder->name + QStringLiteral("\": ") + orphaned.join(QStringLiteral(", ")));
        // A folder's ids are replaced only when it had at least one orphan; kept preserves the
        // original order.
        folder->armyListIds = kept;
        removed += int(orphaned.size());
    }
    if (removed == 0) {
        LoggingService::debug(QStringLiteral("No orphaned folder references found"));
        return;
    }
    LoggingService::info(QStringLiteral("Removed %1 orphaned list references from folders").arg(removed));
    // The folder write starts detached, so this function returns before the folders are saved.
    startOwned(writeHostFoldersDetached(QStringLiteral("Error updating AppController with cleaned folders")),
               QStringLiteral("Error updating AppController with cleaned folders"));
}

// ---------------------------------------------------------------------------
// Deleted-roster markers

QCoro::Task<> ListSyncEngine::markListDeleted(QString armyListId) {
    // Each id's state is recorded once, in m_ownDeletions; unmarkListDeleted restores from that
    // record when the deletion fails.
    LoggingService::debug(QStringLiteral("Marking list as deleted: ") + armyListId);
    // What goes below comes back if the deletion fails (unmarkListDeleted);
    // a second mark keeps what the first one took.
    OwnDeletion before;
    before.wasMarked = deletedLists().contains(armyListId);
    before.pending = isPending(armyListId);
    before.time = lastModifiedTime(armyListId);
    if (const auto version = m_syncedVersions.find(armyListId); version != m_syncedVersions.end())
        before.syncedVersion = version->second;
    if (const auto update = m_syncedUpdateTimes.find(armyListId); update != m_syncedUpdateTimes.end())
        before.syncedUpdateTime = update->second;
    before.waiting = m_deletionWaiting.contains(armyListId);
    // try_emplace keeps the record of the first mark, so a second mark of the same id does not
    // overwrite what the first one took.
    m_ownDeletions.try_emplace(armyListId, before);
    // Only an id that was not marked before is queued for the push.
    if (!before.wasMarked)
        m_markersToPush.insert(armyListId);
    markInMemory(armyListId);
    // Only the times, the markers and the pending marks are written here.
    Json values = Json::object();
    values["lastSyncTime"] = isoUtc(Clock::instance().now()).toStdString();
    Json times = Json::object();
    for (const auto& [id, time] : lastModifiedTimes())
        times[id.toStdString()] = isoUtc(time).toStdString();
    values["lastModifiedTimes"] = times;
    QStringList markers(deletedLists().begin(), deletedLists().end());
    markers.sort();
    Json markerList = Json::array();
    for (const QString& id : markers)
        markerList.push_back(id.toStdString());
    values["deletedLists"] = markerList;
    values["pendingSyncs"] = pendingJson();
    co_await _saveSyncStateToStorage(values);
    // After close, nothing more is scheduled.
    if (m_closed)
        co_return;
    // Each mark replaces the timer and destroys the previous one, so a burst of marks leads to a
    // single deletion pass kDebounce after the last mark.
    m_deletedListsSyncTimer.reset(Clock::instance().createTimer().release());
    connect(m_deletedListsSyncTimer.get(), &Timer::timeout, this,
            [this] { startOwned(deletionPassDetached(), QStringLiteral("Error during deleted lists sync")); });
    m_deletedListsSyncTimer->start(kDebounce);
}

// Marks the id and removes all of its tracking in memory only; callers store the state themselves.
void ListSyncEngine::markInMemory(const QString& listId) {
    removePendingSync(listId);
    addDeletedList(listId);
    // Kept up to date here, so _safeguardDeletedLists compares against the current count.
    m_lastKnownDeletedCount = int(deletedLists().size());
    removeLastModifiedTime(listId);
    m_syncedVersions.erase(listId);
    m_syncedUpdateTimes.erase(listId);
    m_deletionWaiting.remove(listId);
}

// True only while a record of this device's own deletion exists and the roster's file is still on
// disk.
bool ListSyncEngine::ownDeletionUnderWay(const QString& listId) const {
    if (!m_ownDeletions.count(listId))
        return false;
    // Once the file is gone the deletion is done (the entry stays unused).
    const std::optional<QString> path = rosterFilePath(listId);
    // Without a path or a file the deletion counts as finished, even though the record is left in
    // place.
    return path && QFileInfo::exists(*path);
}

// Adds back what the snapshot held and removes nothing. The time comes from the argument,
// otherwise from the snapshot, otherwise from the file's modification time.
void ListSyncEngine::restoreTracking(const QString& listId, const OwnDeletion& before,
                                     std::optional<TimePoint> time) {
    if (!time)
        time = before.time;
    const std::optional<QString> path = rosterFilePath(listId);
    if (!time && path && QFileInfo::exists(*path)) {
        try {
            time = fileModificationTime(*path);
        } catch (const std::exception& e) {
            LoggingService::debug(QStringLiteral("Could not get file modification time for ") + listId +
                                  QStringLiteral(": ") + errorText(e));
        }
    }
    // If none of the three sources gives a time, the roster stays without one.
    if (time)
        setLastModifiedTime(listId, *time);
    if (before.pending)
        addPendingSync(listId);
    if (before.syncedVersion)
        m_syncedVersions[listId] = *before.syncedVersion;
    if (before.syncedUpdateTime)
        m_syncedUpdateTimes[listId] = *before.syncedUpdateTime;
    if (before.waiting)
        m_deletionWaiting.insert(listId);
}

// Captures the current time, versions, pending marks and waiting ids now, and applies them to the
// stored data in one update; it returns whether updateStored succeeded.
QCoro::Task<bool> ListSyncEngine::saveWithdrawal(QString listId, bool markerGone) {
    const std::string id = listId.toStdString();
    const std::optional<TimePoint> time = lastModifiedTime(listId);
    const std::optional<std::string> timeText =
        time ? std::optional<std::string>(isoUtc(*time).toStdString()) : std::nullopt;
    const auto version = m_syncedVersions.find(listId);
    const std::optional<std::string> versionText =
        version != m_syncedVersions.end() ? std::optional<std::string>(isoUtc(version->second).toStdString())
                                          : std::nullopt;
    const auto update = m_syncedUpdateTimes.find(listId);
    const std::optional<std::string> updateText =
        update != m_syncedUpdateTimes.end() ? std::optional<std::string>(update->second.toStdString())
                                            : std::nullopt;
    const Json pending = pendingJson();
    QStringList waitingIds(m_deletionWaiting.begin(), m_deletionWaiting.end());
    waitingIds.sort();
    Json waiting = Json::array();
    for (const QString& waitingId : std::as_const(waitingIds))
        waiting.push_back(waitingId.toStdString());
    // Captures by value, so the change still holds these values whenever updateStored calls it.
    auto change = [id, markerGone, timeText, versionText, updateText, pending, waiting](Json& data) {
        // Only this roster's marker goes; every other one stays as stored.
        if (markerGone && data.contains("deletedLists")) {
            Json& markers = data["deletedLists"];
            if (markers.is_array()) {
                Json kept = Json::array();
                for (const Json& element : markers)
                    if (!(element.is_string() && element.get<std::string>() == id))
                        kept.push_back(element);
                markers = kept;
            } else if (markers.is_object()) {
                // In the object form the marker is a key, so erasing the key removes it.
                markers.erase(id);
            }
        }
        const auto put = [&data, &id](const char* key, const std::optional<std::string>& value) {
            // A key missing or holding a non-object becomes an empty object before this roster's
            // entry is set or erased.
            if (!data.contains(key) || !data[key].is_object())
                data[key] = Json::object();
            if (value)
                data[key][id] = *value;
            else
                data[key].erase(id);
        };
        put("lastModifiedTimes", timeText);
        put("syncedVersions", versionText);
        put("syncedUpdateTimes", updateText);
        // The pending marks and the waiting ids are replaced as a whole, not merged with what is
        // stored.
        data["pendingSyncs"] = pending;
        data["deletionsWaiting"] = waiting;
    };
    co_return co_await updateStored(change, QStringLiteral("withdrawn deletion of list ") + listId);
}

QCoro::Task<> ListSyncEngine::unmarkListDeleted(QString armyListId, std::optional<TimePoint> time) {
    // Withdraws a mark when a deletion fails. Three cases: a marker older than this deletion
    // stays; a marker that may be in the cloud stays and the roster is kept under a new id; any
    // other marker is removed.
    const auto own = m_ownDeletions.find(armyListId);
    const bool recordedHere = own != m_ownDeletions.end();
    // Nothing to withdraw when this device did not delete the roster and holds no marker for it.
    if (!recordedHere && !deletedLists().contains(armyListId))
        co_return;
    // Without a record, a default-constructed snapshot stands for what was taken away.
    const OwnDeletion before = recordedHere ? own->second : OwnDeletion();
    LoggingService::info(QStringLiteral("The deletion of list ") + armyListId +
                         QStringLiteral(" failed - withdrawing its deletion marker"));
    if (before.wasMarked) {
        // Marked before this deletion (deleted on another device): that
        // marker stays; what this deletion took away comes back.
        m_ownDeletions.erase(armyListId);
        restoreTracking(armyListId, before, time);
        co_await saveWithdrawal(armyListId, false);
        co_return;
    }
    // A marker that may be in the cloud cannot be taken back there: every
    // device (this one at its next pass) would delete the roster.
    const bool mayBeInCloud =
        !recordedHere || before.sent || (m_cloudMarkers && m_cloudMarkers->contains(armyListId));
    if (mayBeInCloud) {
        co_await keepUnderNewId(armyListId, before, time);
        // Erased only after the keeping, so ownDeletionUnderWay still holds while the new roster
        // is made.
        m_ownDeletions.erase(armyListId);
        co_return;
    }
    m_ownDeletions.erase(armyListId);
    // The count follows the removal, so the safeguard does not report the smaller set.
    removeDeletedList(armyListId);
    m_lastKnownDeletedCount = int(deletedLists().size());
    restoreTracking(armyListId, before, time);
    if (!co_await saveWithdrawal(armyListId, true)) {
        // The stored state still holds the marker: after a restart it would
        // delete the roster here, and its push everywhere. The marker stays,
        // as one that may be in the cloud, and the roster is kept under a
        // new id.
        LoggingService::warning(QStringLiteral("The withdrawal of the deletion marker of list ") + armyListId +
                                QStringLiteral(" could not be stored - the marker stays"));
        // Marked again in memory, matching the state that is still stored.
        markInMemory(armyListId);
        co_await keepUnderNewId(armyListId, before, time);
        co_return;
    }
    // The deletion pass waits for this marker alone: it has nothing to do.
    m_markersToPush.remove(armyListId);
    if (m_markersToPush.isEmpty())
        m_deletedListsSyncTimer.reset();
    // A roster that had a pending change gets its own upload again.
    if (isPending(armyListId) && !m_closed)
        debouncedSyncSingleList(armyListId);
}

QCoro::Task<> ListSyncEngine::keepUnderNewId(QString listId, OwnDeletion before,
                                             std::optional<TimePoint> time) {
    const std::optional<QString> path = rosterFilePath(listId);
    // With no file or no host there is nothing to keep, so the marker stays and the roster stays
    // deleted.
    if (!path || !QFileInfo::exists(*path) || !m_deps.host) {
        LoggingService::warning(
            QStringLiteral("The deletion marker of list ") + listId +
            QStringLiteral(" may be in the cloud, and its file is gone - it stays deleted"));
        co_return;
    }
    LoggingService::warning(QStringLiteral("The deletion marker of list ") + listId +
                            QStringLiteral(" may be in the cloud - the list is kept under a new id"));
    try {
        const QString xml = readRosterFile(*path);
        // The new id takes the old one's place in every folder.
        const QString newId = co_await keepAsNewRoster(xml, rosterNameOf(xml), listId, true);
        // A file that cannot be removed is only logged; the new roster already exists.
        if (const std::optional<QString> reason = FileOperations::removeFile(*path))
            LoggingService::warning(QStringLiteral("Could not remove the file of list ") + listId +
                                    QStringLiteral(" (the roster listing tries again): ") + *reason);
        // The old id's summary is removed from the host even when its file could not be removed.
        m_deps.host->removeRosterSummary(listId);
        LoggingService::info(QStringLiteral("List ") + listId + QStringLiteral(" is kept as ") + newId);
        co_return;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Could not keep list ") + listId +
                              QStringLiteral(" under a new id, it waits for the next pass: ") + errorText(e));
    }
    // The marker stays, and the roster waits with a change the cloud does
    // not have: the listing keeps its file, and the next full pass keeps it
    // as a copy before the file goes.
    restoreTracking(listId, before, time);
    // Without any time from the snapshot or the file, now is used, so the roster counts as
    // changed.
    if (!lastModifiedTime(listId))
        setLastModifiedTime(listId, Clock::instance().now());
    addPendingSync(listId);
    m_deletionWaiting.insert(listId);
    // The marker stays in the stored state; only the tracking is stored.
    co_await saveWithdrawal(listId, false);
}

QCoro::Task<QString> ListSyncEngine::keepAsNewRoster(QString xml, QString name, QString listId, bool takePlace) {
    // Read before saving the new roster, so the folders that held the old id are known even if the
    // save changes them.
    const QStringList folderIds = folderIdsHolding(listId);
    // Once the new roster exists it is kept: a folder file that cannot be
    // written must not fail the keeping (the next pass would keep the roster
    // once more), so the filing is written through writeFolders.
    const QString newId = co_await m_deps.host->saveAsNewRoster(xml, name);
    const FolderList current = m_deps.host->folders();
    bool filed = false;
    for (const auto& folder : current) {
        if (!folder)
            continue;
        // With takePlace, any entry of the new id is removed first, then the first entry of the
        // old id is replaced by the new id in the same place.
        if (takePlace && folder->armyListIds.contains(listId)) {
            folder->armyListIds.removeAll(newId);
            folder->armyListIds.replace(folder->armyListIds.indexOf(listId), newId);
            filed = true;
        } else if (!takePlace && folderIds.contains(folder->id)) {
            folder->addArmyListId(newId);
            filed = true;
        }
    }
    // Dropped for the old id whatever the filing outcome.
    m_heldBeforeDownload.erase(listId);
    // No folder held the old id, so there is nothing to write.
    if (!filed)
        co_return newId;
    // Without a new folder time, as for every save of the synchronisation's own.
    co_await writeFolderList(current, false, QStringLiteral("Could not save the folders holding list ") + newId);
    co_return newId;
}

// Wraps the deletion pass as a plain task for startOwned; the outcome is discarded.
QCoro::Task<> ListSyncEngine::deletionPassDetached() {
    co_await syncDeletedListsOnly();
}

QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::syncDeletedListsOnly() {
    LoggingService::info(QStringLiteral("=== DELETED LISTS SYNC START ==="));
    try {
        // Unlike the full pass, this one takes no lock and makes no token refresh; a failed check
        // just fails the pass.
        if (!co_await stateReady())
            co_return PassOutcome::failed;
        if (!co_await isOnline()) {
            LoggingService::warning(QStringLiteral("Device is offline, skipping deleted lists sync"));
            co_return PassOutcome::failed;
        }
        if (!co_await _verifyTokenWithCache()) {
            LoggingService::warning(QStringLiteral("Authentication failed for deleted lists sync"));
            co_return PassOutcome::failed;
        }
        const PassOutcome outcome = co_await _syncDeletedListsToRemote();
        LoggingService::info(QStringLiteral("=== DELETED LISTS SYNC COMPLETED ==="));
        co_return outcome;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during deleted lists sync: ") + errorText(e));
        LoggingService::error(QStringLiteral("=== DELETED LISTS SYNC FAILED ==="));
        co_return PassOutcome::failed;
    }
}

QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::_syncDeletedListsToRemote() {
    // With no local markers there is nothing to push.
    if (deletedLists().isEmpty())
        co_return PassOutcome::succeeded;
    // Nothing to push when the metadata read moments ago holds every marker.
    if (m_metadataCache && m_metadataCacheTime && Clock::instance().now() - *m_metadataCacheTime < std::chrono::seconds(60)) {
        const QStringList cloudMarkers = markerIds(*m_metadataCache);
        bool missing = false;
        for (const QString& id : deletedLists())
            missing = missing || !cloudMarkers.contains(id);
        if (!missing) {
            // Every queued id is dropped, since the cloud already holds all markers.
            m_markersToPush.clear();
            LoggingService::debug(QStringLiteral("The cloud holds every deletion marker - nothing to push"));
            co_return PassOutcome::succeeded;
        }
    }
    // A null Json carries no extra fields; pushMarkerUnion then starts from an empty object.
    co_return co_await pushMarkerUnion(Json());
}

// Up to three attempts. Each attempt reads the metadata with its update time, merges its markers
// with the local ones, and writes on condition that the update time is unchanged; a conflict
// starts the next attempt.
QCoro::Task<ListSyncEngine::PassOutcome> ListSyncEngine::pushMarkerUnion(Json extraFields) {
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::function<QCoro::Task<std::optional<SyncMetadataRead>>()> read = [cloud] { return cloud->readListSyncMetadata(); };
        const QString label = QStringLiteral("get fresh metadata for deleted lists sync");
        const std::optional<SyncMetadataRead> fresh = co_await _retryWithTokenRefresh<std::optional<SyncMetadataRead>>(read, label);
        // Without cloud metadata nothing is merged or written.
        if (!fresh) {
            LoggingService::warning(QStringLiteral("Cannot sync deleted lists - remoteMetadata is null"));
            co_return PassOutcome::failed;
        }
        QStringList ids(deletedLists().begin(), deletedLists().end());
        // Example: local markers {a, c} and cloud markers {b, c} give the write [a, b, c]; markers
        // are only added, never removed.
        for (const QString& id : markerIds(fresh->metadata))
            if (!ids.contains(id))
                ids << id;
        ids.sort();
        // Extra fields are used only when they form an object.
        Json write = extraFields.is_object() ? extraFields : Json::object();
        if (ids.isEmpty()) {
            LoggingService::error(QStringLiteral("CRITICAL: deletedLists is null or empty in metadataToUpdate!"));
            // An empty list is never written; with nothing else to write,
            // there is nothing to do, which is no failure.
            if (write.empty())
                co_return PassOutcome::succeeded;
        } else {
            Json markers = Json::array();
            for (const QString& id : std::as_const(ids))
                markers.push_back(id.toStdString());
            write["deletedLists"] = markers;
            LoggingService::info(QStringLiteral("Syncing %1 deleted lists to remote: ").arg(ids.size()) +
                                 ids.mid(0, 10).join(QStringLiteral(", ")) +
                                 (ids.size() > 10 ? QStringLiteral("...") : QString()));
        }
        SyncMetadataWrite how;
        // The write is tied to the update time of the read; a read without one sets maskUserId
        // instead.
        how.requireUpdateTime = fresh->updateTime;
        how.maskUserId = !fresh->updateTime.has_value();
        // From here the markers may reach the cloud, whatever the answer.
        for (const QString& id : std::as_const(ids))
            if (const auto own = m_ownDeletions.find(id); own != m_ownDeletions.end())
                own->second.sent = true;
        try {
            co_await cloud->updateListSyncMetadata(write, how);
            // Only the ids in this write leave the push queue; the metadata cache goes, while the
            // marker cache stays.
            for (const QString& id : std::as_const(ids))
                m_markersToPush.remove(id);
            _invalidateMetadataCache();
            LoggingService::info(QStringLiteral("Pushed merged deletedLists to remote"));
            co_return PassOutcome::succeeded;
        } catch (const CloudConflictError& e) {
            LoggingService::warning(QStringLiteral("The sync metadata changed while the markers were merged, reading again (attempt %1/3): ")
                                        .arg(attempt) +
                                    errorText(e));
        }
    }
    LoggingService::error(QStringLiteral("Could not push the merged deletedLists after 3 attempts"));
    co_return PassOutcome::failed;
}

QCoro::Task<> ListSyncEngine::_applyDeletedListsLocally(QStringList ids) {
    // Without ids, or without a host, nothing is applied.
    if (ids.isEmpty() || !m_deps.host)
        co_return;
    LoggingService::info(QStringLiteral("Applying %1 deleted lists locally: ").arg(ids.size()) + ids.join(QStringLiteral(", ")));
    int files = 0, copies = 0, waiting = 0;
    bool folderEntriesRemoved = false;
    try {
        // Each id is applied on its own: an error is logged and the loop goes on with the next id.
        for (const QString& id : std::as_const(ids)) {
            try {
                switch (co_await applyMarker(id, &folderEntriesRemoved)) {
                case MarkerOutcome::removed:
                    ++files;
                    break;
                // A kept copy counts both as a removed file and as a copy.
                case MarkerOutcome::keptCopy:
                    ++files;
                    ++copies;
                    break;
                case MarkerOutcome::deferred:
                    ++waiting;
                    break;
                case MarkerOutcome::absent:
                    break;
                }
            } catch (const std::exception& e) {
                LoggingService::error(QStringLiteral("Error applying deletion for list ") + id + QStringLiteral(": ") + errorText(e));
            }
        }
        if (folderEntriesRemoved) {
            // The folders are written once, after all ids, and only if an entry was removed; this
            // call passes true, where applyMarkerNow and keepAsNewRoster pass false.
            co_await writeFolderList(folders(), true, QStringLiteral("Error saving the folders without the deleted lists"));
        }
        LoggingService::info(QStringLiteral("Applied deleted lists locally: %1 files, %2 kept as copies, %3 open in the editor")
                                 .arg(files)
                                 .arg(copies)
                                 .arg(waiting));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error applying deleted lists locally: ") + errorText(e));
    }
}

// The order matters: this device's own deletion, then the editor, then keeping unsynchronised
// changes, and only then removing the file and all tracking.
QCoro::Task<ListSyncEngine::MarkerOutcome> ListSyncEngine::applyMarker(QString listId, bool* folderEntriesRemoved) {
    const std::optional<QString> path = rosterFilePath(listId);
    const bool present = path && QFile::exists(*path);
    QString name = listId;
    QString localXml;
    if (present) {
        // A file that cannot be read throws here, before anything has changed.
        localXml = readRosterFile(*path);
        name = rosterNameOf(localXml);
    }
    if (present && ownDeletionUnderWay(listId)) {
        // This device's own deletion removes the file itself, or takes the
        // marker back when it fails.
        LoggingService::debug(QStringLiteral("List ") + listId +
                              QStringLiteral(" is being deleted here - its file is left to that"));
        co_return MarkerOutcome::deferred;
    }
    if (present && isListBeingEdited(listId)) {
        // Never deleted under the editor: it goes (or is kept) once it closes.
        if (!m_deletionWaiting.contains(listId)) {
            m_deletionWaiting.insert(listId);
            startOwned(saveDeletionsWaiting(), QStringLiteral("Error saving the deletions waiting for the editor"));
            LoggingService::info(QStringLiteral("List ") + listId +
                                 QStringLiteral(" was deleted on another device - it stays until the editor closes"));
            showConflict(name +
                         QStringLiteral(" was deleted on another device. It stays open here; changes you "
                                        "make are kept as a copy when you close it."));
        }
        co_return MarkerOutcome::deferred;
    }
    // A change this device never synchronised cannot have been seen by the
    // device that deleted the roster: it is kept under a new id.
    const bool unsynced = present && localChangedSinceBase(listId);
    if (unsynced) {
        const QString copyName = conflictCopyName(name);
        const QString copyId = co_await keepAsNewRoster(localXml, copyName, listId, false);
        // The change is kept: a failure from here on must not keep it again.
        removePendingSync(listId);
        removeLastModifiedTime(listId);
        LoggingService::warning(QStringLiteral("List ") + listId + QStringLiteral(" was deleted on another device; its "
                                                                               "unsynchronised changes were kept as ") +
                                copyId);
        showConflict(
            name +
            QStringLiteral(" was deleted on another device; your unsynchronised changes were kept as \"") +
            copyName + QStringLiteral("\"."));
    }
    if (present) {
        // A file that cannot be removed throws, leaving the summary, the folder entries and the
        // rest of the tracking in place.
        if (const std::optional<QString> reason = FileOperations::removeFile(*path))
            throw FileSystemError(QStringLiteral("Cannot delete the roster file: ") + *reason, *path);
    }
    if (!present)
        LoggingService::debug(QStringLiteral("Deleted list ") + listId + QStringLiteral(" is not on this device"));
    m_deps.host->removeRosterSummary(listId);
    for (const auto& folder : folders()) {
        if (folder && folder->armyListIds.contains(listId)) {
            folder->armyListIds.removeAll(listId);
            // The flag pointer may be null, in which case folder changes are made but not
            // reported.
            if (folderEntriesRemoved)
                *folderEntriesRemoved = true;
        }
    }
    removePendingSync(listId);
    removeLastModifiedTime(listId);
    m_syncedVersions.erase(listId);
    m_syncedUpdateTimes.erase(listId);
    m_remoteWaiting.remove(listId);
    // The waiting set is saved only when the id was actually in it.
    if (m_deletionWaiting.remove(listId))
        startOwned(saveDeletionsWaiting(), QStringLiteral("Error saving the deletions waiting for the editor"));
    if (!present)
        co_return MarkerOutcome::absent;
    co_return unsynced ? MarkerOutcome::keptCopy : MarkerOutcome::removed;
}

// Applies one marker right away: a new marker is stored first, then the marker is applied. The
// result is always noChange; an error from applyMarker propagates.
QCoro::Task<SyncResult> ListSyncEngine::applyMarkerNow(QString listId) {
    if (!deletedLists().contains(listId)) {
        LoggingService::info(QStringLiteral("List ") + listId + QStringLiteral(" was deleted on another device"));
        addDeletedList(listId);
        m_lastKnownDeletedCount = int(deletedLists().size());
        QStringList markers(deletedLists().begin(), deletedLists().end());
        markers.sort();
        Json markerList = Json::array();
        for (const QString& id : std::as_const(markers))
            markerList.push_back(id.toStdString());
        Json values = Json::object();
        values["deletedLists"] = markerList;
        // Only the markers are written in this save.
        co_await _saveSyncStateToStorage(values);
    }
    bool folderEntriesRemoved = false;
    co_await applyMarker(listId, &folderEntriesRemoved);
    // No folder pass came before this one: a new folder time would push this
    // device's structure over newer changes another device made (the device
    // that deleted the roster, most likely). Without it, the folder pass
    // that the save starts takes the newer side.
    if (folderEntriesRemoved && m_deps.host) {
        // Passes false, so no new folder time is set.
        co_await writeFolderList(folders(), false, QStringLiteral("Error saving the folders without list ") + listId);
    }
    co_return SyncResult::noChange;
}

void ListSyncEngine::_safeguardDeletedLists() {
    // Only logs when the markers drop from some to none; the count is then reset to the current
    // size, so the same drop is reported once.
    if (deletedLists().isEmpty() && m_lastKnownDeletedCount > 0)
        LoggingService::error(QStringLiteral("CRITICAL: deletedLists was cleared unexpectedly! Attempting recovery..."));
    m_lastKnownDeletedCount = int(deletedLists().size());
}
