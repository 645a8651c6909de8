// Recording roster changes: the modification time and pending mark, the
// per-roster debounce, rosters open in the editor, the All Lists folder and
// the immediate synchronisation of a new roster.
#include "services/list_sync_engine.h"

#include "platform/async.h"
#include "services/logging_service.h"
#include "services/sync_host.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Returns capture group 1 of the first match of pattern in xml, or an empty string when nothing
// matches, so every pattern passed here needs at least one capture group.
QString firstAttribute(const QString& xml, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(xml);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// Builds the roster's file path inside the host's data directory. A missing host, or any exception
// from RosterFiles (for example over the id), is logged as a warning and turns into nullopt, so
// callers skip the roster instead of failing.
std::optional<QString> ListSyncEngine::rosterFilePath(const QString& listId) const {
    try {
        if (!m_deps.host)
            throw AppException(QStringLiteral("no host"));
        return RosterFiles::filePath(RosterFiles::directory(m_deps.host->dataDirectory()), listId);
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Refusing roster id for synchronisation: ") + errorText(e));
        return std::nullopt;
    }
}

QCoro::Task<> ListSyncEngine::markListModified(QString armyListId, std::optional<TimePoint> time, bool isNewList) {
    LoggingService::debug(QStringLiteral("List modified - updating timestamp for: ") + armyListId +
                          QStringLiteral(" (isNew: ") + boolText(isNewList) + QLatin1Char(')'));
    // A roster id that gives no usable path ends the call before anything is recorded, marked
    // pending or scheduled.
    const std::optional<QString> path = rosterFilePath(armyListId);
    if (!path)
        co_return;
    // The file's time is used only when the caller gave none and the file exists; a failure to
    // read it is only logged and leaves time empty, so the next step falls back to the current
    // clock time.
    if (!time && QFileInfo::exists(*path)) {
        try {
            time = fileModificationTime(*path);
            LoggingService::debug(QStringLiteral("Using file system modification time for ") + armyListId +
                                  QStringLiteral(": ") + isoUtc(*time));
        } catch (const std::exception& e) {
            LoggingService::debug(QStringLiteral("Could not get file modification time for ") + armyListId +
                                  QStringLiteral(": ") + errorText(e));
        }
    }
    const TimePoint recorded = time.value_or(Clock::instance().now());
    setLastModifiedTime(armyListId, recorded);
    addPendingSync(armyListId);
    // While m_stateUnread is set, the recorded time is also kept in m_markedWhileUnread under the
    // roster id.
    if (m_stateUnread)
        m_markedWhileUnread[armyListId] = recorded;
    addListsToAllListsFolder({armyListId});
    if (isNewList)
        LoggingService::info(QStringLiteral("📝 New list detected: ") + armyListId + QStringLiteral(" - will sync immediately"));
    // The save is started here without being awaited, so a new roster's immediate pass below does
    // not wait for the timestamp to be stored; the text labels any error it raises.
    startOwned(_saveModifiedTimestampToSecureStorage(armyListId, recorded),
               QStringLiteral("Error saving timestamp for list ") + armyListId);
    if (isNewList) {
        LoggingService::info(QStringLiteral("🚀 Triggering immediate sync for new list: ") + armyListId);
        startOwned(_syncNewListImmediately(armyListId),
                   QStringLiteral("Error during immediate sync for new list ") + armyListId);
    } else {
        LoggingService::debug(QStringLiteral("List ") + armyListId + QStringLiteral(" modified - triggering debounced sync"));
        debouncedSyncSingleList(armyListId);
    }
}

// Each call makes a fresh timer and puts it in m_listSyncTimers under the roster id, so only the
// latest request fires. Example: calls at 0 s and 3 s give a single pass at about 8 s. Nothing is
// scheduled once the engine is closed.
void ListSyncEngine::debouncedSyncSingleList(QString armyListId) {
    if (m_closed)
        return;
    LoggingService::debug(QStringLiteral("🔄 Scheduling debounced sync for list ") + armyListId +
                          QStringLiteral(" in 5s"));
    TimerPtr timer(Clock::instance().createTimer().release());
    Timer* raw = timer.get();
    // The raw pointer is captured only so the pass can later check whether the map entry still
    // holds this same timer; the timer itself is owned by the map.
    connect(raw, &Timer::timeout, this, [this, armyListId, raw] {
        LoggingService::debug(QStringLiteral("⏰ Debounced sync timer triggered for list ") + armyListId);
        startOwned(runDebouncedPass(armyListId, raw), QStringLiteral("Error during debounced sync of ") + armyListId);
    });
    raw->start(kDebounce);
    // Replacing an entry stops and drops the earlier timer.
    m_listSyncTimers[armyListId] = std::move(timer);
}

// Runs the single-roster pass once the wait ends, then clears the map entry under the rule below.
QCoro::Task<> ListSyncEngine::runDebouncedPass(QString listId, Timer* timer) {
    co_await singlePass(listId, false);
    // The entry goes only while it is still this timer: a change during the
    // pass started a new wait that must run.
    const auto it = m_listSyncTimers.find(listId);
    if (it != m_listSyncTimers.end() && it->second.get() == timer)
        m_listSyncTimers.erase(it);
}

void ListSyncEngine::markListBeingEdited(QString armyListId) {
    addListBeingEdited(armyListId);
    LoggingService::debug(QStringLiteral("🔒 List marked as being edited: ") + armyListId);
}

void ListSyncEngine::unmarkListBeingEdited(QString armyListId) {
    // The mark state is read before the removal, so a cloud version waiting in m_remoteWaiting is
    // cleared only for a roster that was actually marked.
    const bool wasEdited = isListBeingEdited(armyListId);
    removeListBeingEdited(armyListId);
    // Marks are counted, so the roster stays marked while another screen still holds one; no pass
    // starts in that case.
    if (isListBeingEdited(armyListId)) {
        LoggingService::debug(QStringLiteral("List still open on another screen: ") + armyListId);
        return;
    }
    LoggingService::debug(QStringLiteral("🔓 List unmarked as being edited: ") + armyListId);
    // A pending change, or a cloud version left alone while the roster was
    // open, gets its pass now.
    if (isPending(armyListId) || (wasEdited && m_remoteWaiting.remove(armyListId)) ||
        m_deletionWaiting.contains(armyListId)) {
        LoggingService::info(QStringLiteral("List ") + armyListId + QStringLiteral(" finished editing - triggering sync"));
        debouncedSyncSingleList(armyListId);
    }
}

bool ListSyncEngine::keepsMarkedRosterFile(const QString& armyListId) {
    // Being deleted on this device: that deletion removes the file, or takes
    // the marker back when it fails.
    if (ownDeletionUnderWay(armyListId))
        return true;
    // Open in the editor (the marker is applied once it closes), or already
    // waiting for a pass.
    if (isListBeingEdited(armyListId) || m_deletionWaiting.contains(armyListId))
        return true;
    // With no local change since the base, nothing is worth keeping, so the listing may remove the
    // file.
    if (!localChangedSinceBase(armyListId))
        return false;
    // Changes the deleting device never saw: the next full pass keeps them as
    // a copy before the file goes (the marker being applied right now does
    // the same and ends the wait).
    m_deletionWaiting.insert(armyListId);
    startOwned(saveDeletionsWaiting(), QStringLiteral("Error saving the deletions waiting for the editor"));
    LoggingService::info(QStringLiteral("List ") + armyListId +
                         QStringLiteral(" was deleted on another device and holds unsynchronised changes - it stays "
                                        "until they are kept as a copy"));
    return true;
}

// Puts each id into the All Lists folder and creates that folder when the list has none. Ids
// already present are skipped, and the host write starts only when at least one id was added and a
// host exists. Example: ids {a, b} with a already present add only b and start one write.
void ListSyncEngine::addListsToAllListsFolder(const QStringList& listIds) {
    LoggingService::debug(QStringLiteral("Adding %1 lists to All Lists folder").arg(listIds.size()));
    FolderList current = folders();
    std::shared_ptr<Folder> all;
    // The loop does not stop at a match, so if several folders report isAll, the last one is used.
    for (const auto& folder : std::as_const(current))
        if (folder && folder->isAll())
            all = folder;
    if (!all) {
        LoggingService::debug(QStringLiteral("Creating new All Lists folder"));
        all = std::make_shared<Folder>(QString(Folder::kAllId), QString(Folder::kAllName));
        current.append(all);
        // The new folder is handed to setFolders right away, so it is in the service's list even
        // when no id turns out to be added.
        setFolders(current);
    }
    bool added = false;
    for (const QString& id : listIds) {
        if (all->armyListIds.contains(id))
            continue;
        // The folder is shared with the service's list, so adding the id changes that record in
        // place; setFolders is not called again and foldersChanged is not emitted for this change.
        all->addArmyListId(id);
        added = true;
        LoggingService::debug(QStringLiteral("Added list ") + id + QStringLiteral(" to All Lists folder"));
    }
    if (!added || !m_deps.host)
        return;
    startOwned(writeAllListsFolder(all), QStringLiteral("Error updating AppController with folders"));
    LoggingService::debug(QStringLiteral("Updated AppController with modified folder structure"));
}

QCoro::Task<> ListSyncEngine::writeAllListsFolder(std::shared_ptr<Folder> all) {
    const std::shared_ptr<SyncHost> host = m_deps.host;
    // The host is captured by value in the lambda, so it stays alive for the whole write.
    const std::function<QCoro::Task<>()> write = [host, all]() { return host->replaceAllListsFolder(all); };
    const QString label = QStringLiteral("Error updating AppController with folders");
    co_await writeFolders(write, label);
}

// When offline, the roster is queued for the offline sync. When automatic sync is off, nothing
// more happens and the roster keeps the pending mark from markListModified. Otherwise one
// single-roster pass runs and its outcome is logged; noChange and remoteDownloaded are not logged.
QCoro::Task<> ListSyncEngine::_syncNewListImmediately(QString listId) {
    try {
        if (!co_await isOnline()) {
            LoggingService::info(QStringLiteral("📴 Device offline - queueing new list ") + listId +
                                 QStringLiteral(" for sync when online"));
            _queueOfflineSync(listId, true);
            co_return;
        }
        if (!automaticSyncEnabled()) {
            LoggingService::debug(QStringLiteral("Automatic sync is disabled - skipping immediate sync for new list ") +
                                  listId);
            co_return;
        }
        LoggingService::info(QStringLiteral("🔄 Attempting immediate sync for new list: ") + listId);
        const SyncResult result = co_await singlePass(listId, false);
        if (result == SyncResult::createdRemote || result == SyncResult::localUploaded)
            LoggingService::info(QStringLiteral("✅ New list synced successfully: ") + listId);
        else if (result == SyncResult::failed)
            LoggingService::warning(QStringLiteral("⚠️ Immediate sync failed for new list ") + listId +
                                    QStringLiteral(" - will retry via periodic sync"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during immediate sync for new list ") + listId +
                              QStringLiteral(": ") + errorText(e));
        // An exception from the online check or the pass queues the roster just as being offline
        // does.
        _queueOfflineSync(listId, true);
    }
}

// Takes the first name="..." attribute found anywhere in the text. Example: <roster name="Alpha">
// gives "Alpha". An empty value such as name="" does not match [^"]+, so it gives "Unknown List".
// The static pattern is compiled only once.
QString ListSyncEngine::_extractListNameFromXml(const QString& xml) {
    static const QRegularExpression pattern(QStringLiteral("name=\"([^\"]+)\""));
    const QString name = firstAttribute(xml, pattern);
    return name.isEmpty() ? QStringLiteral("Unknown List") : name;
}

// Gives the first gameSystemId value, or an empty string when there is none.
QString ListSyncEngine::_extractGameSystemFromXml(const QString& xml) {
    static const QRegularExpression pattern(QStringLiteral("gameSystemId=\"([^\"]+)\""));
    return firstAttribute(xml, pattern);
}

// Example: "Alpha" becomes "Alpha (conflict copy)".
QString ListSyncEngine::conflictCopyName(const QString& name) {
    return name + QStringLiteral(" (conflict copy)");
}
