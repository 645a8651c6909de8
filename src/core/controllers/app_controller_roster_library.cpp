// The roster library: roster files "<app data>/army_lists/<id>.xml" and the
// roster summaries the home screen lists.
#include "controllers/app_controller.h"

#include "models/folder.h"
#include "parsers/army_list_parser.h"
#include "parsers/xml_support.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/stack_trace.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"
#include "utils/roster_files.h"
#include "utils/storage_utils.h"
#include "utils/time_utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <coroutine>

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Named notes as "{name: text, ...}" ("null" without notes), for debug lines.
QString notesText(const std::optional<NoteMap>& notes) {
    if (!notes)
        return QStringLiteral("null");
    QStringList parts;
    // Entries appear in the NoteMap's own iteration order.
    for (const auto& [name, text] : *notes)
        parts.append(name + QStringLiteral(": ") + text);
    // Notes {a: x, b: y} give "{a: x, b: y}", and an empty map gives "{}".
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A whole roster file as text: size-checked before reading, strict UTF-8.
QString readRosterFile(const QString& path) {
    QFile file(path);
    // An open failure throws FileSystemError carrying Qt's error text and the path.
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    // The size comes from the open file and is checked before readAll, so the limit is checked
    // without reading the contents.
    XmlSupport::checkDocumentSize(file.size(), QStringLiteral("The roster file"));
    const QByteArray bytes = file.readAll();
    // readAll has no separate failure result. Checking error() after it tells a failed read apart
    // from an empty file.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read file: ") + file.errorString(), path);
    return RosterFiles::decodeUtf8(bytes);
}

// Resumes the coroutine on a later turn of the event loop, after what is
// already queued there (painting a frame among it). Not a wait: no clock
// time passes. Never resumes when the context is gone.
struct EventLoopTurn {
    QObject* context;
    // Always suspends, even when nothing is queued, so each co_await gives up the current turn.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The lambda is queued on the context object. Qt drops a queued functor whose context was
        // deleted, so the coroutine then stays suspended and is never resumed.
        QMetaObject::invokeMethod(
            context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// How long the listing reads before it gives the event loop a turn.
constexpr qint64 kListingSliceNanoseconds = 8'000'000;

// A failed time lookup becomes nullopt plus a debug line prefixed with debugPrefix, so a missing
// time never fails a save or a listing.
std::optional<TimePoint> modificationTimeOrNone(const QString& path, const QString& debugPrefix) {
    try {
        return fileModificationTime(path);
    } catch (const std::exception& e) {
        LoggingService::debug(debugPrefix + errorText(e));
        return std::nullopt;
    }
}

} // namespace

// Every "Quillmoss" becomes "main", then "_main" is appended when no underscore is left. "foo"
// gives "foo_main", "x_Quillmoss" gives "x_main", and "Quillmoss" gives "main_main". The listing
// rewrites a roster whenever the result differs from the input.
QString AppController::fixGameSystemName(const QString& gameSystemName) {
    QString fixed = gameSystemName;
    fixed.replace(QStringLiteral("Quillmoss"), QStringLiteral("main"));
    if (!fixed.contains(QLatin1Char('_')))
        fixed += QStringLiteral("_main");
    return fixed;
}

QCoro::Task<QString> AppController::armyListsDirectory() {
    co_return RosterFiles::directory(co_await getAppDataDirectory());
}

// Returns the later of the sync service's recorded time and the file time, or whichever one
// exists. A recorded 5 and a file time of 8 give 8.
std::optional<TimePoint> AppController::lastModifiedFor(const QString& id,
                                                        std::optional<TimePoint> fileTime) const {
    std::optional<TimePoint> recorded;
    if (m_listSyncService)
        recorded = m_listSyncService->lastModifiedTime(id);
    if (recorded && fileTime)
        return std::max(*recorded, *fileTime);
    return recorded ? recorded : fileTime;
}

// Setting m_armyListsListed tells loadArmyLists that screens were already told, so it skips its
// own emit.
void AppController::setArmyListMetadata(QList<ArmyListMetadata> metadata) {
    m_armyListMetadata = std::move(metadata);
    m_armyListsListed = true;
    emit armyListMetadataChanged();
}

// The sync service's recorded time, when it has one, replaces the lastModified that fromArmyList
// produced.
ArmyListMetadata AppController::newRosterMetadata(const ArmyList& armyList) const {
    ArmyListMetadata metadata = ArmyListMetadata::fromArmyList(armyList);
    if (m_listSyncService) {
        if (const auto recorded = m_listSyncService->lastModifiedTime(armyList.id))
            metadata.lastModified = recorded;
    }
    return metadata;
}

// A null roster is accepted and logged with an empty name.
void AppController::loadArmyList(std::shared_ptr<ArmyList> armyList) {
    const QString name = armyList ? armyList->name : QString();
    setCurrentArmyList(std::move(armyList));
    LoggingService::info(QStringLiteral("Loaded ArmyList: ") + name);
}

// --- Saving -----------------------------------------------------------------

QCoro::Task<bool> AppController::saveArmyList(std::shared_ptr<ArmyList> armyList, bool isReload,
                                              bool skipFolderSync) {
    // The edit is announced before the write, so listeners hear of it even when the save then
    // fails.
    if (armyList && !isReload)
        emit armyListEdited(armyList->id);
    const std::optional<QString> failure =
        co_await saveArmyListReporting(std::move(armyList), isReload, skipFolderSync);
    // A failed reload only logs and sets the error message. Only a non-reload save shows the
    // snackbar.
    if (failure && !isReload)
        showSaveFailure(*failure);
    co_return !failure.has_value();
}

void AppController::showSaveFailure(const QString& failure) {
    // The player's change is only in memory: they must know it was not kept.
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Error"), failure));
}

// isReload is false, so a success records the modification and may start the folder sync. A
// failure surfaces as AppException with the failure text.
QCoro::Task<> AppController::saveArmyListOrThrow(std::shared_ptr<ArmyList> armyList, bool skipFolderSync) {
    const std::optional<QString> failure =
        co_await saveArmyListReporting(std::move(armyList), false, skipFolderSync);
    if (failure)
        throw AppException(*failure);
}

QCoro::Task<std::optional<QString>> AppController::saveArmyListReporting(std::shared_ptr<ArmyList> armyList,
                                                                         bool isReload, bool skipFolderSync) {
    // A null roster fails at once, touching neither pending saves nor locks.
    if (!armyList) {
        const QString failure = QStringLiteral("Failed to save army list: no roster");
        LoggingService::error(QStringLiteral("Error saving army list: no roster"));
        setErrorMessage(failure);
        co_return failure;
    }
    const QString id = armyList->id;
    const QString name = armyList->name;
    // This save takes the place of a pending deferred save of the roster
    // (reporting the change if that one was to).
    if (const auto pending = m_pendingSaves.find(id); pending != m_pendingSaves.end()) {
        // The merged save counts as a reload only when both this call and the pending save were
        // reloads. A pending edit (false) merged into a reload call (true) gives false, so the
        // change is still recorded.
        isReload = isReload && pending->second.isReload;
        m_pendingSaves.erase(pending);
    }
    LoggingService::debug(
        QStringLiteral("saveArmyList: %1 (%2 forces)").arg(name).arg(armyList->forces().size()));

    // Saves of one roster run one after another in call order, so an older
    // save (and its retries) can never land after a newer one.
    std::shared_ptr<AsyncMutex>& slot = m_saveLocks[id];
    if (!slot)
        slot = std::make_shared<AsyncMutex>();
    // The local copy keeps the mutex alive even if the map entry is erased by another save
    // finishing.
    const std::shared_ptr<AsyncMutex> lock = slot;

    std::optional<QString> failure;
    {
        // The hold releases the lock when this block closes, before the map cleanup below.
        AsyncMutex::Hold hold = co_await lock->lock();
        try {
            const QString directory = co_await armyListsDirectory();
            // A returned reason means the folder could not be made, and it becomes the thrown
            // error's text.
            if (const std::optional<QString> reason = FileOperations::makeFolder(directory))
                throw FileSystemError(QStringLiteral("Cannot create directory: ") + *reason, directory);
            const QString path = RosterFiles::filePath(directory, id);

            LoggingService::debug(QStringLiteral("Saving army list with notes: ") +
                                  notesText(armyList->notes));
            // The XML is generated from the roster as it is when the lock is taken, not when the
            // call began.
            co_await writeArmyListFile(path, id, ArmyListParser::generateXmlUtf8(*armyList));

            // A reload only writes the file. It records no modification, touches no summary and
            // starts no folder sync.
            if (!isReload) {
                const std::optional<TimePoint> fileTime = modificationTimeOrNone(
                    path, QStringLiteral("Could not get file modification time after save: "));
                if (const std::shared_ptr<ListSyncService> sync = m_listSyncService) {
                    // Decided before markListModified runs: an id with no recorded time counts as
                    // a new list.
                    const bool isNewList = !sync->lastModifiedTime(id).has_value();
                    co_await sync->markListModified(id, fileTime, isNewList);
                    // The summary takes the time the sync service recorded, which can differ from
                    // the file time. Only the first summary with this id is updated.
                    if (const auto recorded = sync->lastModifiedTime(id)) {
                        for (ArmyListMetadata& entry : m_armyListMetadata) {
                            if (entry.id == id) {
                                entry = entry.copyWith({.lastModified = *recorded});
                                emit armyListMetadataChanged();
                                break;
                            }
                        }
                    }
                }
                if (!skipFolderSync)
                    _ensureFolderSync();
            }
            LoggingService::info(QStringLiteral("Army list saved successfully: ") + name);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error saving army list: ") + errorText(e));
            failure = QStringLiteral("Failed to save army list: ") + errorText(e);
        }
    }
    // Once nobody holds the lock, the map entry is dropped, but only if it is still this mutex, so
    // a newer slot for the id is never erased.
    if (!lock->isLocked()) {
        const auto it = m_saveLocks.find(id);
        if (it != m_saveLocks.end() && it->second == lock)
            m_saveLocks.erase(it);
    }
    // Reported after the lock block, so the error message is set on every failure path inside it.
    if (failure)
        setErrorMessage(failure);
    co_return failure;
}

QCoro::Task<> AppController::writeArmyListFile(QString path, QString id, QByteArray content) {
    // Attempts count from 1. When attempt reaches kSaveAttempts, the write's exception propagates
    // unchanged.
    for (int attempt = 1;; ++attempt) {
        QString error;
        try {
            FileWriter::instance().writeWhole(path, content);
            co_return;
        } catch (const std::exception& e) {
            if (attempt >= kSaveAttempts)
                throw;
            error = errorText(e);
        }
        // The wait doubles per attempt: with a first wait W, attempt 1 waits W, attempt 2 waits
        // 2W, attempt 3 waits 4W.
        const Milliseconds wait = kFirstSaveRetryWait * (1 << (attempt - 1));
        LoggingService::warning(QStringLiteral("File save retry %1 for %2 after %3, waiting %4ms")
                                    .arg(attempt)
                                    .arg(id, error)
                                    .arg(wait.count()));
        // The sleep sits outside the catch because co_await may not appear in a handler. That is
        // why the error text is kept in a local.
        co_await sleepFor(wait);
    }
}

// --- Reading ----------------------------------------------------------------

QCoro::Task<std::shared_ptr<ArmyList>> AppController::loadFullArmyList(QString id) {
    // Every failure, including one from the flush, is logged and rethrown as AppException carrying
    // the cause's text.
    try {
        if (hasPendingSave(id))
            co_await flushPendingSave(id); // the file holds the newest roster
        const QString path = RosterFiles::filePath(co_await armyListsDirectory(), id);
        const QString text = readRosterFile(path);
        LoggingService::debug(QStringLiteral("Loading army list XML content length: %1").arg(text.size()));
        auto armyList = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(text));
        LoggingService::debug(QStringLiteral("Loaded army list with notes: ") + notesText(armyList->notes));
        // Top-level selection costs are summed with saturating addition, so the total stops at the
        // int64 limit, then is clamped to int.
        int64_t total = 0;
        for (const auto& force : armyList->forces()) {
            for (const auto& selection : force->selections())
                total = NumberUtils::saturatingAdd(total, calculateSelectionCost(*selection));
        }
        // Sets the controller's total points as a side effect, also when the listing loads a
        // roster only to rewrite it.
        setTotalPoints(NumberUtils::clampToInt(total));
        co_return armyList;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading full army list: ") + errorText(e));
        throw AppException(QStringLiteral("Failed to load army list: ") + errorText(e));
    }
}

// The counter lets a running listing notice summary changes made while it read the folder. The
// emit updates screens at once.
void AppController::summariesEdited() {
    ++m_summaryEdits;
    emit armyListMetadataChanged();
}

QCoro::Task<> AppController::loadArmyLists(bool isReload) {
    // Only one listing runs at a time. A second caller just asks for one more round and returns
    // immediately.
    if (m_isLoadingLists) {
        // The running listing may have read the folder before the change
        // this caller made: it lists once more when it is done.
        m_listAgain = true;
        LoggingService::info(QStringLiteral("List load already in progress, skipping"));
        co_return;
    }
    LoggingService::info(QStringLiteral("=== STARTING ARMY LISTS LOADING ==="));
    m_isLoadingLists = true;
    // At most three listings in a row, whatever keeps changing meanwhile.
    bool again = true;
    // again starts true, so there is always one round. Changes arriving during every round still
    // stop after the third.
    for (int round = 0; again && round < 3; ++round) {
        m_listAgain = false;
        // A snapshot of the edit counter. Any summariesEdited call during this round forces
        // another.
        const quint64 edits = m_summaryEdits;
        try {
            // A failed round is logged and reported, and the loop still decides whether another
            // round is due.
            co_await loadArmyListsFromFiles(isReload);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("❌ Error loading army list metadata: ") + errorText(e));
            LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
            setErrorMessage(QStringLiteral("Failed to load army lists: ") + errorText(e));
        }
        again = m_listAgain || edits != m_summaryEdits;
        if (again)
            LoggingService::info(QStringLiteral("Rosters changed while they were listed - listing again"));
    }
    // Cleared only after the last round, so from here on a caller starts a fresh listing.
    m_isLoadingLists = false;
    // A listing that set no summaries (no folder, a failure) still tells
    // the screens that there is nothing to list.
    if (!m_armyListsListed) {
        m_armyListsListed = true;
        emit armyListMetadataChanged();
    }
    LoggingService::info(QStringLiteral("=== ARMY LISTS LOADING COMPLETE ==="));
}

QCoro::Task<> AppController::loadArmyListsFromFiles(bool isReload) {
    // The listing runs off the frame that is due: reading starts on the next
    // turn of the event loop, and the loop gets a turn every few milliseconds.
    const EventLoopTurn turn{this};
    // This first await moves all the reading to a later event loop turn.
    co_await turn;
    QElapsedTimer slice;
    slice.start();
    // The slice timer starts before the directory lookup, so that time counts toward the first
    // slice.
    const QString directory = co_await armyListsDirectory();
    const QFileInfo directoryInfo(directory);
    LoggingService::info(QStringLiteral("📁 Army lists directory exists: ") + boolText(directoryInfo.isDir()));
    // A missing folder is not an error: no summaries are set, and loadArmyLists still emits for
    // the screens.
    if (!directoryInfo.isDir()) {
        LoggingService::warning(QStringLiteral("⚠️ Army lists directory does not exist: ") + directory);
        co_return;
    }
    // A reason here means the folder exists but cannot be read. It is thrown so loadArmyLists
    // reports it.
    if (const std::optional<QString> reason = FileOperations::folderReadBlocker(directory))
        throw FileSystemError(QStringLiteral("Cannot list directory: ") + *reason, directory);
    // Hidden and system entries are included so every file meets the name filter below. Entries
    // are sorted by name.
    const QFileInfoList entries = QDir(directory).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    LoggingService::info(QStringLiteral("📁 Found %1 files in army lists directory").arg(entries.size()));

    const std::shared_ptr<ListSyncService> sync = m_listSyncService;
    // Read once per listing. Deletions marked while the loop runs are not seen until the next
    // listing.
    const QSet<QString> deletedLists = sync ? sync->deletedLists() : QSet<QString>();
    int files = 0;
    int valid = 0;
    int parseErrors = 0;
    int deleted = 0;
    QList<ArmyListMetadata> metadata;

    for (const QFileInfo& entry : entries) {
        // Checked before each entry, so a slow file can overrun the slice, but the next entry then
        // yields.
        if (slice.nsecsElapsed() > kListingSliceNanoseconds) {
            co_await turn;
            slice.restart();
        }
        // Only roster files ("<id>.xml" with a plain id): never the temporary
        // file of an interrupted save, nor anything else put in the folder.
        if (!entry.isFile() || !RosterFiles::isRosterFileName(entry.fileName()))
            continue;
        // Only roster files are counted, not other folder entries.
        ++files;
        const QString path = entry.filePath();
        const QString baseName = entry.completeBaseName();

        if (deletedLists.contains(baseName)) {
            LoggingService::debug(QStringLiteral("⏭️ Skipping deleted list: ") + baseName);
            // Open in the editor or holding changes never synchronised: the
            // synchronisation removes it once those changes are safe.
            if (sync->keepsMarkedRosterFile(baseName)) {
                ++deleted;
                continue;
            }
            // Otherwise the file is removed here. A failed removal is only logged, and the roster
            // stays out of the listing either way.
            QFile file(path);
            if (file.remove())
                LoggingService::info(QStringLiteral("🗑️ Removed deleted list file from filesystem: ") +
                                     baseName);
            else
                LoggingService::warning(QStringLiteral("⚠️ Failed to remove deleted list file: %1 - %2")
                                            .arg(baseName, file.errorString()));
            ++deleted;
            continue;
        }

        // One file that cannot be read, or that is not UTF-8, is counted and
        // skipped; it never hides the other rosters.
        RosterFiles::RosterPrefix prefix;
        std::optional<ArmyListMetadata> quick;
        try {
            // Reads in kListingChunkBytes pieces up to the first end tag, within the document size
            // limit.
            prefix = RosterFiles::readUntilRosterEnd(path, kListingChunkBytes, XmlSupport::kMaxDocumentBytes);
            // Any throw from reading, decoding or parsing leaves quick empty, and the whole file
            // decides below.
            if (prefix.found)
                quick = ArmyListParser::parseMetadataOnly(RosterFiles::decodeUtf8(prefix.bytes));
        } catch (const std::exception&) {
            // The whole file decides below.
        }

        // The quick read stops at the first "</roster>". When there is none
        // (a self-closing roster element) or the text up to it is no whole
        // document (a "</roster>" in a comment or a CDATA section before the
        // real end), the whole file is read as the full reader reads it, so
        // every roster the full reader accepts is listed.
        ArmyListMetadata summary;
        if (quick) {
            summary = std::move(*quick);
        } else {
            QString text;
            try {
                text = readRosterFile(path);
            } catch (const std::exception& e) {
                LoggingService::error(
                    QStringLiteral("❌ Failed to read file: %1. Error: %2").arg(path, errorText(e)));
                ++parseErrors;
                continue;
            }
            try {
                summary = ArmyListParser::parseMetadataOnly(text);
            } catch (const std::exception& e) {
                // prefix.found is false when no end tag was seen or the quick read threw. The two
                // log texts tell those cases apart from a bad prefix.
                if (!prefix.found)
                    LoggingService::warning(
                        QStringLiteral("⚠️ File does not contain valid roster XML: ") + path);
                else
                    LoggingService::error(QStringLiteral("❌ Failed to parse metadata for file: %1. Error: %2")
                                              .arg(path, errorText(e)));
                ++parseErrors;
                continue;
            }
        }
        // A name or id of only spaces counts as empty, and each skip counts as a parse error.
        if (summary.name.trimmed().isEmpty()) {
            LoggingService::warning(QStringLiteral("⚠️ Skipping list with empty name: ") + path);
            ++parseErrors;
            continue;
        }
        if (summary.id.trimmed().isEmpty()) {
            LoggingService::warning(QStringLiteral("⚠️ Skipping list with empty ID: ") + path);
            ++parseErrors;
            continue;
        }

        const QString fixedGameSystemName = fixGameSystemName(summary.gameSystemName);
        const std::optional<TimePoint> fileTime = modificationTimeOrNone(
            path, QStringLiteral("Could not get file modification time for %1: ").arg(summary.id));
        ArmyListMetadata listed = summary.copyWith({.gameSystemName = fixedGameSystemName});
        listed.lastModified = lastModifiedFor(summary.id, fileTime);

        // The roster is rewritten under the fixed name: loaded in full, copied and saved with this
        // listing's isReload flag. A failure is only logged.
        if (fixedGameSystemName != summary.gameSystemName) {
            try {
                const std::shared_ptr<ArmyList> full = co_await loadFullArmyList(summary.id);
                auto fixed =
                    std::make_shared<ArmyList>(full->copyWith({.gameSystemName = fixedGameSystemName}));
                co_await saveArmyList(fixed, isReload);
            } catch (const std::exception& e) {
                LoggingService::error(QStringLiteral("❌ Failed to update army list file: ") + errorText(e));
            }
        }
        // The fixed name is listed even when the rewrite above failed.
        metadata.append(listed);
        ++valid;
    }

    LoggingService::info(
        QStringLiteral("✅ Processed %1 files: %2 valid lists, %3 parse errors, %4 deleted lists skipped")
            .arg(files)
            .arg(valid)
            .arg(parseErrors)
            .arg(deleted));
    // Replaces all summaries at once, even with an empty list.
    setArmyListMetadata(std::move(metadata));
    LoggingService::info(
        QStringLiteral("📊 Army list metadata updated: %1 lists").arg(m_armyListMetadata.size()));
}

QCoro::Task<> AppController::refreshArmyListMetadata() {
    Console::write(QStringLiteral("Refreshing army list metadata"));
    try {
        const QString directory = co_await armyListsDirectory();
        QList<ArmyListMetadata> metadata;
        // Unlike the listing, there is no read-blocker check, no skipping of deleted lists and no
        // yielding. Every roster file is parsed in full.
        if (QFileInfo(directory).isDir()) {
            const QFileInfoList entries = QDir(directory).entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& entry : entries) {
                const QString path = entry.filePath();
                if (!entry.isFile() || !RosterFiles::isRosterFileName(entry.fileName()))
                    continue;
                try {
                    // A failing file is logged and skipped. The others are still summarised.
                    const ArmyList armyList = ArmyListParser::parseArmyList(readRosterFile(path));
                    ArmyListMetadata summary = ArmyListMetadata::fromArmyList(armyList);
                    // Keep the roster's last-modified time, so the default
                    // sort order survives a refresh.
                    summary.lastModified = lastModifiedFor(
                        summary.id,
                        modificationTimeOrNone(
                            path,
                            QStringLiteral("Could not get file modification time for %1: ").arg(summary.id)));
                    metadata.append(std::move(summary));
                } catch (const std::exception& e) {
                    LoggingService::error(QStringLiteral("Error parsing list metadata for file %1: %2")
                                              .arg(path, errorText(e)));
                }
            }
        }
        // Set directly, and the debounced emit fires once more after the delay.
        setArmyListMetadata(std::move(metadata));
        _debouncedMetadataRefresh();
        LoggingService::info(QStringLiteral("Refreshed %1 army lists").arg(m_armyListMetadata.size()));
    } catch (const std::exception& e) {
        // A failed directory lookup ends here with a snackbar. The summaries stay as they were.
        LoggingService::error(QStringLiteral("Error refreshing army list metadata: ") + errorText(e));
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Error");
        snackbar.message = QStringLiteral("Failed to refresh army lists");
        snackbar.isError = true;
        snackbar.backgroundColor = QStringLiteral("errorBackground");
        snackbar.textColor = QStringLiteral("primaryText");
        Notifier::instance().showSnackbar(snackbar);
    }
}

QCoro::Task<> AppController::removeInterruptedSaveFiles() {
    try {
        const QString appData = co_await getAppDataDirectory();
        // Only the save's temporary-name pattern, only beside the files this
        // application replaces whole in its own folders.
        QStringList leftovers =
            FileWriter::interruptedSaveFiles(RosterFiles::directory(appData), RosterFiles::isRosterFileName);
        // Each call keeps to one folder and its own targets: roster files, then two named files in
        // the app data folder, then one file in a subfolder.
        leftovers += FileWriter::interruptedSaveFiles(appData, [](const QString& target) {
            return target == FolderFile::kFileName || target == QLatin1String("repository_info.json");
        });
        leftovers += FileWriter::interruptedSaveFiles(
            QDir(appData).filePath(QStringLiteral("ordovexdata")),
            [](const QString& target) { return target == QLatin1String("processed_data.json"); });
        for (const QString& path : leftovers) {
            QFile file(path);
            // A file that cannot be removed is logged and left. The rest are still tried.
            if (file.remove())
                LoggingService::info(QStringLiteral("Removed the temporary file of an interrupted save: ") + path);
            else
                LoggingService::warning(QStringLiteral("Could not remove the temporary file of an interrupted save: %1 - %2")
                                            .arg(path, file.errorString()));
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error removing temporary files of interrupted saves: ") + errorText(e));
    }
}

void AppController::_debouncedMetadataRefresh() {
    // The timer is created on first use, made single-shot, and held by the member.
    if (!m_metadataRefreshTimer) {
        m_metadataRefreshTimer = Clock::instance().createTimer();
        m_metadataRefreshTimer->setSingleShot(true);
        // With this as context, the lambda is not called once the controller is gone.
        connect(m_metadataRefreshTimer.get(), &Timer::timeout, this,
                [this] { emit armyListMetadataChanged(); });
    }
    // Each call starts the timer again with kMetadataRefreshDebounce. The emit comes from its
    // timeout.
    m_metadataRefreshTimer->start(kMetadataRefreshDebounce);
}
