// The single-roster pass: one roster between its file and its cloud document,
// under the process's synchronisation lock, with the conflict rule (both
// versions kept) and the open-roster rule (a pass of the engine never writes
// a roster open in the editor).
#include "services/list_sync_engine.h"

#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/sync_host.h"
#include "utils/date_time_utils.h"
#include "utils/time_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

using Json = ListSyncEngine::Json;

// Absent times appear in the logs as "null".
QString timeText(const std::optional<TimePoint>& time) {
    return time ? isoUtc(*time) : QStringLiteral("null");
}

// A non-object, a missing key and a non-string value all give an empty string, so callers handle
// each of them like empty text.
QString jsonText(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return QString();
    return QString::fromStdString(object[key].get<std::string>());
}

} // namespace

// The whole file is decoded as UTF-8. An open or read error throws FileSystemError carrying the
// path, rather than returning partial text.
QString ListSyncEngine::readRosterFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot read the roster file: ") + file.errorString(), path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw FileSystemError(QStringLiteral("Cannot read the roster file: ") + file.errorString(), path);
    return QString::fromUtf8(bytes);
}

// The text is accepted only when it parses as a listable roster whose id equals listId. Blank text
// returns false silently; a parse failure or a different id returns false with a warning.
bool ListSyncEngine::isValidRosterData(const QString& rosterData, const QString& listId) {
    if (rosterData.trimmed().isEmpty())
        return false;
    try {
        // What the roster listing lists, and the roster the file name names:
        // a roster stored here is always listed and opened by its id.
        const ArmyListMetadata summary = ArmyListParser::parseListable(rosterData);
        // The id mismatch is thrown into the catch below so that it is logged the same way as a
        // parse failure.
        if (summary.id != listId)
            throw AppException(QStringLiteral("The roster's id is ") + summary.id + QStringLiteral(", not ") +
                               listId);
        return true;
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Cloud roster text does not read as a roster: ") + errorText(e));
        return false;
    }
}

// The extracted game-system string fills both gameSystemId and gameSystemName. lastModified
// carries the given time in ISO UTC, and cloudTimeOf reads that field back on a later pass.
ListSyncEngine::Json ListSyncEngine::uploadFields(const QString& xml, TimePoint localTime) const {
    const QString gameSystem = _extractGameSystemFromXml(xml);
    Json fields = Json::object();
    fields["name"] = _extractListNameFromXml(xml).toStdString();
    fields["gameSystemId"] = gameSystem.toStdString();
    fields["gameSystemName"] = gameSystem.toStdString();
    fields["rosterData"] = xml.toStdString();
    fields["lastModified"] = isoUtc(localTime).toStdString();
    return fields;
}

// A pending roster always counts as changed. Otherwise it counts as changed only when both a local
// time and a recorded synced time exist and the local one is later.
bool ListSyncEngine::localChangedSinceBase(const QString& listId) const {
    if (isPending(listId))
        return true;
    const std::optional<TimePoint> local = lastModifiedTime(listId);
    const auto base = m_syncedVersions.find(listId);
    return local && base != m_syncedVersions.end() && *local > base->second;
}

// This entry point runs the pass with writes to an open roster allowed.
QCoro::Task<SyncResult> ListSyncEngine::syncSingleListOnly(QString armyListId) {
    co_return co_await singlePass(armyListId, true);
}

// The checks run before the lock is taken: the id, state readiness, a deletion marker, being
// offline and automatic sync being disabled. Then comes the locked pass. After the lock is
// released, one follow-up pass runs if the roster's local time moved during the pass.
QCoro::Task<SyncResult> ListSyncEngine::singlePass(QString listId, bool allowOpenRosterWrite) {
    LoggingService::debug(QStringLiteral("Starting single list sync for ") + listId);
    // An invalid id or a roster without a file path is rejected here, before any cloud or file
    // access.
    if (!FirebaseRestService::isValidListId(listId) || !rosterFilePath(listId)) {
        LoggingService::warning(QStringLiteral("Skipping sync of a roster with an invalid id"));
        co_return SyncResult::failed;
    }
    if (!co_await stateReady())
        co_return SyncResult::failed;
    if (deletedLists().contains(listId)) {
        // Deleted on another device and left alone while it was open: the
        // marker is applied now (a local matter, no cloud needed).
        try {
            co_return co_await applyMarkerNow(listId);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error applying deletion for list ") + listId + QStringLiteral(": ") +
                                  errorText(e));
            co_return SyncResult::failed;
        }
    }
    // The start time is captured before any network wait, so an edit made while the pass runs
    // shows up in the check below.
    const std::optional<TimePoint> startTime = lastModifiedTime(listId);
    LoggingService::debug(QStringLiteral("List timestamp at sync start: ") + timeText(startTime));
    // Being offline or having automatic sync off gives noChange, not failed.
    if (!co_await isOnline()) {
        LoggingService::info(QStringLiteral("Device is offline, skipping single list sync"));
        co_return SyncResult::noChange;
    }
    if (!automaticSyncEnabled()) {
        LoggingService::debug(QStringLiteral("Automatic sync is disabled - skipping single list sync for ") + listId);
        co_return SyncResult::noChange;
    }

    SyncResult result = SyncResult::failed;
    {
        // The hold lives until the end of this block. The follow-up pass below calls takeLock
        // again, so the hold must already be gone by then.
        std::unique_ptr<LockHold> hold = co_await takeLock(QStringLiteral("single list sync"));
        setSyncing(true);
        setSyncCompleted(false);
        LoggingService::debug(QStringLiteral("Sync status set to in-progress"));
        // Any exception from the locked pass becomes failed, so setSyncing(false) always runs.
        try {
            result = co_await singlePassLocked(listId, allowOpenRosterWrite);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error during single list sync: ") + errorText(e));
            result = SyncResult::failed;
        }
        setSyncing(false);
        LoggingService::debug(QStringLiteral("Sync status set to completed"));
    } // the lock is released here, before any follow-up

    const std::optional<TimePoint> endTime = lastModifiedTime(listId);
    LoggingService::debug(QStringLiteral("=== LIST SYNC RACE CONDITION CHECK ==="));
    LoggingService::debug(QStringLiteral("List timestamp at sync start: ") + timeText(startTime));
    LoggingService::debug(QStringLiteral("List timestamp at sync end: ") + timeText(endTime));
    // For example, a start time of 10:00:00 and an end time of 10:00:05 log a 5 s difference and
    // trigger one follow-up pass.
    if (startTime && endTime && *endTime > *startTime) {
        LoggingService::warning(QStringLiteral("⚠️ RACE CONDITION DETECTED: Local list ") + listId +
                                QStringLiteral(" changed during sync!"));
        LoggingService::warning(
            QStringLiteral("Time difference: %1s")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(*endTime - *startTime).count()));
        // The nested pass sees this flag set and skips its own follow-up, so there is at most one
        // level of follow-up. The scope guard clears the flag even if the nested pass throws.
        if (m_process.followUpListSyncInProgress) {
            LoggingService::warning(QStringLiteral("⚠️ PREVENTING RECURSIVE FOLLOW-UP SYNC: Already in follow-up "
                                                   "sync, skipping to prevent infinite loop"));
        } else if (!m_closed) {
            LoggingService::info(QStringLiteral("Triggering follow-up list sync to handle changes made during sync..."));
            m_process.followUpListSyncInProgress = true;
            SyncProcessState* process = &m_process;
            const auto clearFlag = qScopeGuard([process] { process->followUpListSyncInProgress = false; });
            LoggingService::info(QStringLiteral("=== FOLLOW-UP LIST SYNC START ==="));
            co_await sleepFor(kFollowUpDelay);
            LoggingService::info(QStringLiteral("Current local list timestamp: ") + timeText(lastModifiedTime(listId)));
            // The follow-up's result is dropped; this call returns the first pass's result.
            co_await singlePass(listId, allowOpenRosterWrite);
            LoggingService::info(QStringLiteral("=== FOLLOW-UP LIST SYNC COMPLETED SUCCESSFULLY ==="));
        }
    } else {
        LoggingService::debug(QStringLiteral("✅ No race condition detected - local list unchanged during sync"));
    }
    co_return result;
}

// The token is verified first and refreshed on failure, then the cloud copy is read. A found copy
// is reconciled and a failed read gives failed. A missing copy is created only when the file
// exists and the roster is pending; otherwise the result is noChange.
QCoro::Task<SyncResult> ListSyncEngine::singlePassLocked(QString listId, bool allowOpenRosterWrite) {
    if (!co_await _verifyTokenWithCache()) {
        LoggingService::warning(QStringLiteral("Token verification failed, attempting refresh..."));
        if (!co_await _refreshTokenIfNeeded()) {
            // The pending mark stays: the roster still needs its upload.
            LoggingService::error(QStringLiteral("Token verification and refresh both failed - aborting sync"));
            co_return SyncResult::failed;
        }
        LoggingService::info(QStringLiteral("Token refreshed successfully, proceeding with sync"));
    }
    // singlePass checked rosterFilePath before taking the lock, so the optional holds a value
    // here.
    const QString path = *rosterFilePath(listId);
    const SyncedListRead remote = co_await readCloudRoster(listId, QStringLiteral("get synced list ") + listId);
    LoggingService::debug(QStringLiteral("Remote list fetch result: ") +
                          (remote.status == SyncedListRead::Status::found ? QStringLiteral("found")
                                                                          : QStringLiteral("not found")));
    if (remote.status == SyncedListRead::Status::failed) {
        // Unreadable is not missing: nothing is written, the mark stays.
        LoggingService::warning(QStringLiteral("Could not read the cloud copy of ") + listId + QStringLiteral(": ") +
                                remote.failure);
        co_return SyncResult::failed;
    }
    if (remote.status == SyncedListRead::Status::found) {
        const CloudRoster cloudCopy{remote.fields, remote.updateTime};
        co_return co_await reconcile(listId, path, cloudCopy, allowOpenRosterWrite);
    }
    if (QFileInfo::exists(path) && isPending(listId))
        co_return co_await createRemote(listId, path, allowOpenRosterWrite);
    LoggingService::debug(QStringLiteral("List does not exist locally or remotely, or no changes to sync"));
    co_return SyncResult::noChange;
}

QCoro::Task<SyncedListRead> ListSyncEngine::readCloudRoster(QString listId, QString label) {
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    // The service pointer and the id are captured by value, so each retry made by
    // _retryWithTokenRefresh repeats the same read.
    std::function<QCoro::Task<SyncedListRead>()> read = [cloud, listId] { return cloud->readSyncedList(listId); };
    co_return co_await _retryWithTokenRefresh<SyncedListRead>(read, label);
}

std::optional<TimePoint> ListSyncEngine::cloudTimeOf(const QString& listId, const CloudRoster& remote,
                                                     bool localChanged) {
    // The document's own lastModified field is used first. A nullopt result makes reconcile throw,
    // which the pass turns into failed.
    const QString text = jsonText(remote.fields, "lastModified");
    if (!text.trimmed().isEmpty())
        if (const std::optional<TimePoint> time = DateTimeUtils::parseIso8601(text))
            return time;
    // Without its time a cloud copy never replaces the local file on its own;
    // a local change against it still goes up (or is kept beside it), timed
    // by the document's update time.
    if (localChanged && remote.updateTime) {
        if (const std::optional<TimePoint> written = DateTimeUtils::parseIso8601(*remote.updateTime)) {
            LoggingService::warning(QStringLiteral("The cloud copy of ") + listId +
                                    QStringLiteral(" has no readable time - using the time it was written"));
            return written;
        }
    }
    return std::nullopt;
}

// When both strings parse, they are compared as instants, so two different spellings of the same
// instant count as one version. Otherwise the texts must match exactly.
bool ListSyncEngine::sameVersion(const QString& a, const QString& b) {
    const std::optional<TimePoint> first = DateTimeUtils::parseIso8601(a);
    const std::optional<TimePoint> second = DateTimeUtils::parseIso8601(b);
    if (first && second)
        return *first == *second;
    return a == b;
}

// The recorded update time is compared with the document's update time when both exist. Failing
// that, the recorded synced time is compared with remoteTime. With no record at all, an existing
// file counts as a changed cloud copy and a missing file as unchanged.
bool ListSyncEngine::cloudChangedSinceBase(const QString& listId, const CloudRoster& remote, TimePoint remoteTime,
                                           bool fileExists) const {
    const auto baseUpdate = m_syncedUpdateTimes.find(listId);
    if (baseUpdate != m_syncedUpdateTimes.end() && remote.updateTime)
        return !sameVersion(baseUpdate->second, *remote.updateTime);
    const auto base = m_syncedVersions.find(listId);
    if (base != m_syncedVersions.end())
        return remoteTime != base->second;
    return fileExists;
}

// attempt counts refused writes. It is passed on through uploadRoster, so retries stop at
// kWriteAttempts.
QCoro::Task<SyncResult> ListSyncEngine::reconcile(QString listId, QString path, CloudRoster remote,
                                                  bool allowOpenRosterWrite, int attempt) {
    const bool fileExists = QFileInfo::exists(path);
    const bool localChanged = fileExists && localChangedSinceBase(listId);
    const std::optional<TimePoint> remoteTime = cloudTimeOf(listId, remote, localChanged);
    if (!remoteTime)
        throw AppException(QStringLiteral("Unreadable cloud time for list ") + listId);
    const std::optional<TimePoint> local = lastModifiedTime(listId);
    LoggingService::debug(QStringLiteral("Timestamp comparison for list ") + listId + QStringLiteral(" - Remote: ") +
                          isoUtc(*remoteTime) + QStringLiteral(", Local: ") + timeText(local));
    const bool cloudChanged = cloudChangedSinceBase(listId, remote, *remoteTime, fileExists);
    const bool editing = isListBeingEdited(listId);
    const QString remoteXml = jsonText(remote.fields, "rosterData");

    // When both sides changed, identical text only records the cloud time and returns noChange.
    // Differing text keeps both versions.
    if (localChanged && cloudChanged) {
        const QString localXml = readRosterFile(path);
        if (localXml == remoteXml) {
            LoggingService::debug(QStringLiteral("Both copies of ") + listId + QStringLiteral(" are equal, syncing metadata only"));
            setLastModifiedTime(listId, *remoteTime);
            addListsToAllListsFolder({listId});
            co_await recordSynced(listId, *remoteTime, remote.updateTime);
            co_return SyncResult::noChange;
        }
        co_return co_await keepBothVersions(listId, path, localXml, remote, *remoteTime, allowOpenRosterWrite);
    }

    // For an open roster, a time difference under kEditTolerance skips the download. With no local
    // time the difference is taken as 24 hours, so the roster is not skipped here.
    if (editing) {
        const auto difference = local ? (*remoteTime > *local ? *remoteTime - *local : *local - *remoteTime)
                                       : Microseconds(std::chrono::hours(24));
        if (difference < kEditTolerance) {
            LoggingService::info(QStringLiteral("⚠️ List ") + listId +
                                 QStringLiteral(" is being edited - skipping remote download to prevent conflict"));
            co_return SyncResult::noChange;
        }
        LoggingService::warning(
            QStringLiteral("⚠️ List ") + listId + QStringLiteral(" is being edited but remote is significantly newer (%1s) - will download")
                                                     .arg(std::chrono::duration_cast<std::chrono::seconds>(difference).count()));
    }

    if (!fileExists) {
        // Nothing local to lose: the cloud copy comes down whatever the times.
        if (editing && !allowOpenRosterWrite)
            co_return leaveOpenRoster(listId);
        co_return co_await downloadRoster(listId, path, remote, *remoteTime, true);
    }
    // Example: local 12:00:00.000 and remote 12:00:05.000 give an upload time of 12:00:05.001.
    // That time is also set locally, so the new cloud lastModified is later than the version it
    // replaces.
    if (localChanged) {
        // The cloud copy is the one this device last synced: upload onto it,
        // after the cloud's time when the local clock is behind it.
        TimePoint uploadTime = local.value_or(*remoteTime);
        if (uploadTime <= *remoteTime) {
            uploadTime = *remoteTime + Milliseconds(1);
            setLastModifiedTime(listId, uploadTime);
        }
        // remote.updateTime is passed as the base of the write. A cloud document that changed
        // since then comes back as a conflict rather than being overwritten.
        co_return co_await uploadRoster(listId, path, uploadTime, remote.updateTime, allowOpenRosterWrite, attempt);
    }
    // When the cloud time is not later than the local time there is nothing to download.
    if (local && *remoteTime <= *local) {
        LoggingService::debug(QStringLiteral("No changes to sync"));
        co_return SyncResult::noChange;
    }
    if (editing && !allowOpenRosterWrite) {
        co_return leaveOpenRoster(listId);
    }
    co_return co_await downloadRoster(listId, path, remote, *remoteTime, true);
}

// The id is recorded in m_remoteWaiting and remoteVersionAvailable is emitted. recordSynced
// removes the id once that roster is synced.
SyncResult ListSyncEngine::leaveOpenRoster(const QString& listId) {
    LoggingService::info(QStringLiteral("List ") + listId +
                         QStringLiteral(" is open in the editor - the newer cloud version waits until it is closed"));
    m_remoteWaiting.insert(listId);
    emit remoteVersionAvailable(listId);
    return SyncResult::noChange;
}

// With a base, this updates a known cloud version; without one, it creates the document. A
// conflict on create goes to settle409, and a conflict on update goes to readAgainAfterRefusal. On
// success it invalidates the metadata cache, adds a new roster to the all-lists folder, writes the
// roster's time and then records the synced version.
QCoro::Task<SyncResult> ListSyncEngine::uploadRoster(QString listId, QString path, TimePoint localTime,
                                                     std::optional<QString> base, bool allowOpenRosterWrite, int attempt) {
    // A roster deleted on another device is never written back under its id.
    if (base) {
        const QSet<QString> markers = co_await freshCloudMarkers();
        if (markers.contains(listId))
            co_return co_await applyMarkerNow(listId);
    }
    LoggingService::debug(base ? QStringLiteral("Uploading local version") : QStringLiteral("Creating new remote list"));
    const QString xml = readRosterFile(path);
    const Json fields = uploadFields(xml, localTime);
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    std::function<QCoro::Task<RosterWriteResult>()> write = [cloud, listId, fields, base] {
        return cloud->writeSyncedList(listId, fields, base);
    };
    const RosterWriteResult written =
        co_await _retryWithTokenRefresh<RosterWriteResult>(write, QStringLiteral("write synced list ") + listId);
    if (written.outcome == RosterWriteResult::Outcome::conflict) {
        if (!base)
            co_return co_await settle409(listId, path, allowOpenRosterWrite, attempt);
        co_return co_await readAgainAfterRefusal(listId, path, allowOpenRosterWrite, attempt);
    }
    if (written.outcome == RosterWriteResult::Outcome::failed) {
        LoggingService::warning(base ? QStringLiteral("Failed to upload local version") : QStringLiteral("Failed to create remote list"));
        co_return SyncResult::failed;
    }
    LoggingService::debug(base ? QStringLiteral("Successfully uploaded local version")
                               : QStringLiteral("Successfully created remote list"));
    _invalidateSyncedListsMetadataCache();
    if (!base)
        addListsToAllListsFolder({listId});
    co_await writeRosterTime(listId, localTime);
    co_await recordSynced(listId, localTime, written.updateTime);
    // A write with a base reports localUploaded; one without reports createdRemote.
    co_return base ? SyncResult::localUploaded : SyncResult::createdRemote;
}

// Past kWriteAttempts the roster stays pending and failed is returned. Otherwise the cloud copy is
// read again. A found copy is reconciled with attempt + 1. A missing copy is created from the
// local time, or gives noChange when there is no local time or file. A failed read gives failed.
QCoro::Task<SyncResult> ListSyncEngine::readAgainAfterRefusal(QString listId, QString path, bool allowOpenRosterWrite,
                                                              int attempt) {
    LoggingService::warning(QStringLiteral("The cloud copy of ") + listId +
                            QStringLiteral(" changed since this device read it - reading it again"));
    if (attempt >= kWriteAttempts) {
        LoggingService::error(QStringLiteral("Giving up writing ") + listId +
                              QStringLiteral(" after %1 refused attempts - it stays pending").arg(attempt));
        co_return SyncResult::failed;
    }
    const SyncedListRead again =
        co_await readCloudRoster(listId, QStringLiteral("get remote list after a refused write"));
    if (again.status == SyncedListRead::Status::found) {
        const CloudRoster cloudCopy{again.fields, again.updateTime};
        co_return co_await reconcile(listId, path, cloudCopy, allowOpenRosterWrite,
                                     attempt + 1);
    }
    if (again.status == SyncedListRead::Status::missing) {
        const std::optional<TimePoint> local = lastModifiedTime(listId);
        if (!local || !QFileInfo::exists(path))
            co_return SyncResult::noChange;
        co_return co_await uploadRoster(listId, path, *local, std::nullopt, allowOpenRosterWrite, attempt + 1);
    }
    LoggingService::warning(QStringLiteral("Could not read the cloud copy of ") + listId + QStringLiteral(": ") + again.failure);
    co_return SyncResult::failed;
}

// The cloud copy is read once more before creating, and a found copy goes through reconcile
// instead. A failed read gives failed; a missing copy is created with no base at attempt 1.
QCoro::Task<SyncResult> ListSyncEngine::createRemote(QString listId, QString path, bool allowOpenRosterWrite) {
    const SyncedListRead again =
        co_await readCloudRoster(listId, QStringLiteral("check existing list before single list creation"));
    if (again.status == SyncedListRead::Status::found) {
        LoggingService::debug(QStringLiteral("List ") + listId + QStringLiteral(" already exists remotely, comparing versions"));
        const CloudRoster cloudCopy{again.fields, again.updateTime};
        co_return co_await reconcile(listId, path, cloudCopy, allowOpenRosterWrite);
    }
    if (again.status == SyncedListRead::Status::failed) {
        LoggingService::warning(QStringLiteral("Could not read the cloud copy of ") + listId + QStringLiteral(": ") +
                                again.failure);
        co_return SyncResult::failed;
    }
    const std::optional<TimePoint> local = lastModifiedTime(listId);
    // A missing local time throws, and singlePass turns that into failed.
    if (!local)
        throw AppException(QStringLiteral("No local timestamp for list ") + listId);
    co_return co_await uploadRoster(listId, path, *local, std::nullopt, allowOpenRosterWrite, 1);
}

// This handles a create refused because the document already exists: the document is read again
// and reconciled. Any read result other than found gives failed.
QCoro::Task<SyncResult> ListSyncEngine::settle409(QString listId, QString path, bool allowOpenRosterWrite, int attempt) {
    LoggingService::info(QStringLiteral("409 conflict for ") + listId +
                         QStringLiteral(" - list already exists remotely, resolving timestamp conflict"));
    if (attempt >= kWriteAttempts) {
        LoggingService::error(QStringLiteral("Giving up writing ") + listId +
                              QStringLiteral(" after %1 refused attempts - it stays pending").arg(attempt));
        co_return SyncResult::failed;
    }
    const SyncedListRead remote =
        co_await readCloudRoster(listId, QStringLiteral("get remote list after 409 conflict in single sync"));
    if (remote.status != SyncedListRead::Status::found) {
        // The roster stays pending: its change still has to reach the cloud.
        LoggingService::warning(QStringLiteral("409 conflict for ") + listId +
                                QStringLiteral(" but could not fetch remote version"));
        co_return SyncResult::failed;
    }
    const CloudRoster cloudCopy{remote.fields, remote.updateTime};
    co_return co_await reconcile(listId, path, cloudCopy, allowOpenRosterWrite,
                                 attempt + 1);
}

// The name from a full parse is preferred. Any parse exception falls back to plain extraction from
// the XML.
QString ListSyncEngine::rosterNameOf(const QString& xml) {
    try {
        return ArmyListParser::parseArmyList(xml).name;
    } catch (const std::exception&) {
        return _extractListNameFromXml(xml);
    }
}

// This collects the folders, other than the all-lists folder, that hold the roster now or held it
// according to m_heldBeforeDownload. Null folders are skipped, and each folder is added at most
// once.
QStringList ListSyncEngine::folderIdsHolding(const QString& listId) const {
    QStringList folderIds;
    const auto before = m_heldBeforeDownload.find(listId);
    for (const auto& folder : m_deps.host->folders()) {
        if (!folder || folder->isAll())
            continue;
        if (folder->armyListIds.contains(listId) ||
            (before != m_heldBeforeDownload.end() && before->second.contains(folder->id)))
            folderIds << folder->id;
    }
    return folderIds;
}

// The conflict snackbar lasts 4000 ms and has no error styling.
void ListSyncEngine::showConflict(const QString& message) {
    Snackbar snackbar;
    snackbar.title = QStringLiteral("Sync Conflict");
    snackbar.message = message;
    snackbar.duration = Milliseconds(4000);
    Notifier::instance().showSnackbar(snackbar);
}

// The remote text is checked before anything else is done, so no local copy is made when the
// download would be skipped. The local text is then kept as a new roster under the conflict name,
// the cloud version overwrites the file, and the snackbar follows.
QCoro::Task<SyncResult> ListSyncEngine::keepBothVersions(QString listId, QString path, QString localXml, CloudRoster remote,
                                                         TimePoint remoteTime, bool allowOpenRosterWrite) {
    if (isListBeingEdited(listId) && !allowOpenRosterWrite)
        co_return leaveOpenRoster(listId);
    const QString remoteXml = jsonText(remote.fields, "rosterData");
    if (!isValidRosterData(remoteXml, listId)) {
        LoggingService::warning(QStringLiteral("Skipping download for ") + listId +
                                QStringLiteral(" - remote content is invalid"));
        co_return SyncResult::noChange;
    }
    const QString name = rosterNameOf(localXml);
    LoggingService::warning(QStringLiteral("Sync conflict for ") + listId +
                            QStringLiteral(": changed on this device and in the cloud - keeping both versions"));
    const QString copyId = co_await keepAsNewRoster(localXml, conflictCopyName(name), listId, false);
    LoggingService::info(QStringLiteral("Kept the local version of ") + listId + QStringLiteral(" as ") + copyId);
    const SyncResult result = co_await downloadRoster(listId, path, remote, remoteTime, true);
    showConflict(name + QStringLiteral(" was changed on two devices; both versions were kept."));
    co_return result;
}

// Invalid cloud text gives noChange and leaves the file untouched. Otherwise the directory is
// created if needed, the whole file is written, the local time is set to the cloud time and the
// synced version is recorded, before remoteDownloaded is emitted.
QCoro::Task<SyncResult> ListSyncEngine::downloadRoster(QString listId, QString path, CloudRoster remote,
                                                       TimePoint remoteTime, bool touchAllLists) {
    LoggingService::debug(QStringLiteral("Downloading remote version"));
    const QString rosterData = jsonText(remote.fields, "rosterData");
    if (!isValidRosterData(rosterData, listId)) {
        LoggingService::warning(QStringLiteral("Skipping download for ") + listId +
                                QStringLiteral(" - remote content is invalid"));
        co_return SyncResult::noChange;
    }
    const QString directory = QFileInfo(path).absolutePath();
    if (const std::optional<QString> reason = FileOperations::makeFolder(directory))
        throw FileSystemError(QStringLiteral("Cannot create directory: ") + *reason, directory);
    FileWriter::instance().writeWhole(path, rosterData.toUtf8());
    // The local time now equals the recorded base, so localChangedSinceBase stays false on the
    // next pass unless the roster is edited.
    setLastModifiedTime(listId, remoteTime);
    if (touchAllLists)
        addListsToAllListsFolder({listId});
    co_await recordSynced(listId, remoteTime, remote.updateTime);
    LoggingService::debug(QStringLiteral("Successfully downloaded remote version"));
    emit remoteDownloaded(listId);
    co_return SyncResult::remoteDownloaded;
}

// Both bases are recorded; a missing update time erases the old one. The roster leaves the pending
// set only when its local time is not later than the synced time. For example, synced 12:00:05
// with an edit at 12:00:07 stays pending.
QCoro::Task<> ListSyncEngine::recordSynced(QString listId, TimePoint time, std::optional<QString> updateTime) {
    m_syncedVersions[listId] = time;
    if (updateTime)
        m_syncedUpdateTimes[listId] = *updateTime;
    else
        m_syncedUpdateTimes.erase(listId);
    // A change made while the cloud was written stays pending.
    const std::optional<TimePoint> local = lastModifiedTime(listId);
    if (!local || *local <= time)
        removePendingSync(listId);
    m_remoteWaiting.remove(listId);
    co_await saveSyncedVersion(listId, time, updateTime);
    setSyncCompleted(true);
}

QCoro::Task<> ListSyncEngine::writeRosterTime(QString listId, TimePoint time) {
    // While batching, the time is gathered in m_uploadedTimes instead of being written to the
    // cloud now.
    if (m_batchRosterTimes) {
        m_uploadedTimes[listId.toStdString()] = isoUtc(time).toStdString();
        co_return;
    }
    // Otherwise a one-entry lastModifiedTimes map is sent with perKeyModifiedTimes set, through
    // the token-refresh retry.
    Json times = Json::object();
    times[listId.toStdString()] = isoUtc(time).toStdString();
    Json metadata = Json::object();
    metadata["lastModifiedTimes"] = times;
    SyncMetadataWrite how;
    how.perKeyModifiedTimes = true;
    const std::shared_ptr<FirebaseRestService> cloud = m_deps.cloud;
    std::function<QCoro::Task<>()> write = [cloud, metadata, how] { return cloud->updateListSyncMetadata(metadata, how); };
    const QString label = QStringLiteral("update metadata for list ") + listId;
    co_await _retryWithTokenRefresh<void>(write, label);
}
