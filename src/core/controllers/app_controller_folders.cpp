// Folders ("<app data>/folders.json") and the all-rosters sort key.
#include "controllers/app_controller.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/stack_trace.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "utils/storage_utils.h"
#include "utils/time_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString folderFilePath(const QString& appDataDirectory) {
    // Joins the app data directory with FolderFile::kFileName; loadFolders and saveFolders both go
    // through this so they name the same file.
    return QDir(appDataDirectory).filePath(FolderFile::kFileName);
}

QByteArray readWholeFile(const QString& path) {
    // Throws FileSystemError when the file cannot be opened or a read error is left after readAll;
    // an empty file comes back as an empty array, not as an error.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read file: ") + file.errorString(), path);
    return bytes;
}

// Moves the folder file aside as "folders.json.bad-<UTC time>" so that what
// it holds is kept; throws when it cannot be moved.
QString moveFolderFileAside(const QString& path) {
    // The stamp comes from the app's Clock rather than the system time directly, and is formatted
    // in UTC to the millisecond.
    const int64_t millis =
        std::chrono::duration_cast<Milliseconds>(Clock::instance().now().time_since_epoch()).count();
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString target = path + QStringLiteral(".bad-") + stamp;
    // If a file with that name already exists, "-2", "-3" and so on are appended until a free name
    // is found, so no earlier aside copy is overwritten.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    // A failed rename throws, which in saveFolders stops the new file from being written over the
    // undecodable one.
    if (!file.rename(target))
        throw FileSystemError(
            QStringLiteral("Cannot move the undecodable folder file aside: ") + file.errorString(), path);
    LoggingService::warning(QStringLiteral("⚠️ Moved undecodable folders.json aside to ") + target);
    return target;
}

std::shared_ptr<SecureStorageService> sortKeyStore() {
    // Looked up from the registry on each call rather than held, so each save or load asks for the
    // currently registered store.
    return ServiceRegistry::instance().shared<SecureStorageService>();
}

} // namespace

const QStringList& AppController::allListsSortKeys() {
    // The only keys setAllListsSortBy and _loadAllListsSortPreference accept; the list is built
    // once on first use.
    static const QStringList keys{QStringLiteral("name"),       QStringLiteral("detachment"),
                                  QStringLiteral("faction"),    QStringLiteral("force"),
                                  QStringLiteral("gameSystem"), QStringLiteral("lastModified")};
    return keys;
}

void AppController::setFolders(FolderList folders) {
    // Replaces the list and notifies the screen; nothing is written to disk here.
    m_folders = std::move(folders);
    emit foldersChanged();
}

void AppController::setFolderOrder(FolderList folders) {
    // The new order is accepted only if it has as many records as the current list and each of its
    // records is found there. Records are shared pointers, so a folder that a sync pass or
    // renameFolder replaced with a new record makes the order stale and it is refused.
    auto sameRecords = [this, &folders] {
        if (folders.size() != m_folders.size())
            return false;
        for (const auto& folder : folders) {
            if (!m_folders.contains(folder))
                return false;
        }
        return true;
    };
    if (!sameRecords()) {
        LoggingService::warning(QStringLiteral("Folder order refused: the folders changed meanwhile"));
        return;
    }
    setFolders(std::move(folders));
}

void AppController::removeLegacyOrderFile(const QString& appDataDirectory, bool duringLoad) {
    QFile legacy(QDir(appDataDirectory).filePath(FolderFile::kLegacyOrderFileName));
    // A missing legacy file returns at once; a failed removal is only logged at debug level and
    // never thrown, and duringLoad changes only the log text.
    if (!legacy.exists())
        return;
    if (legacy.remove())
        LoggingService::debug(duringLoad ? QStringLiteral("Removed old All Lists order file during load")
                                         : QStringLiteral("Removed old All Lists order file"));
    else
        LoggingService::debug(QStringLiteral("Could not remove old All Lists order file: ") +
                              legacy.errorString());
}

// --- Loading and saving -------------------------------------------------------

QCoro::Task<> AppController::loadFolders() {
    LoggingService::info(QStringLiteral("=== STARTING FOLDER LOADING ==="));
    // Set when something stored could not be read; a missing or empty folder
    // file is no failure (a first start has none).
    bool loadFailed = false;
    try {
        // Sources are tried in order: the local file first, then the sync service; the first that
        // yields a non-empty folder list wins and the method returns. When neither does, m_folders
        // is left unchanged.
        const QString appData = co_await getAppDataDirectory();
        const QString path = folderFilePath(appData);
        const bool exists = QFileInfo::exists(path);
        LoggingService::info(QStringLiteral("📁 Folder files: folders.json=") +
                             (exists ? QStringLiteral("true") : QStringLiteral("false")));
        // The legacy order file is removed on every load, whether or not folders.json exists.
        removeLegacyOrderFile(appData, true);

        if (exists) {
            LoggingService::info(QStringLiteral("✅ Found folders.json, loading folders from file"));
            const QByteArray bytes = readWholeFile(path);
            // A file holding only whitespace is treated like a missing one: not a failure, so no
            // error is shown.
            if (bytes.trimmed().isEmpty()) {
                LoggingService::warning(QStringLiteral("⚠️ Folders.json is empty, skipping file load"));
                m_storedFolders.clear();
            } else {
                FolderList loaded;
                bool decoded = false;
                try {
                    loaded = FolderFile::decode(bytes);
                    decoded = true;
                } catch (const std::exception& e) {
                    LoggingService::error(QStringLiteral("❌ Error decoding folders.json: ") + errorText(e));
                    LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
                    // A file that cannot be decoded marks the load as failed, so the player is
                    // told at the end, and the sync fallback below still runs.
                    loadFailed = true;
                    m_storedFolders.clear();
                    // Keep what the file holds before anything writes a new one.
                    try {
                        moveFolderFileAside(path);
                    } catch (const std::exception& moveError) {
                        // A failed move is only logged; saveFolders decodes the file again and
                        // moves it aside before its next write.
                        LoggingService::error(QStringLiteral("❌ ") + errorText(moveError));
                    }
                }
                if (decoded) {
                    LoggingService::info(
                        QStringLiteral("✅ Successfully decoded %1 folders from JSON").arg(loaded.size()));
                    // A file that decodes to no folders falls through to the sync fallback just
                    // like a missing one.
                    if (!loaded.isEmpty()) {
                        LoggingService::debug(QStringLiteral("📁 Loaded %1 custom folders from folders.json")
                                                  .arg(loaded.size()));
                        LoggingService::info(
                            QStringLiteral("✅ Successfully loaded %1 folders from local file storage")
                                .arg(loaded.size()));
                        setFolders(std::move(loaded));
                        // m_folders now matches the file and is recorded as the state
                        // saveFolderEdit puts back when a later edit cannot be stored.
                        m_storedFolders.take(m_folders);
                        co_return;
                    }
                    LoggingService::warning(QStringLiteral("⚠️ No folders found in file"));
                    m_storedFolders.clear();
                }
            }
        } else {
            LoggingService::warning(
                QStringLiteral("⚠️ folders.json not found, will try fallback methods"));
            m_storedFolders.clear();
        }
    } catch (const std::exception& e) {
        // Errors getting the app data directory or reading the file are shown and mark the load
        // failed, but the sync fallback is still tried.
        LoggingService::error(QStringLiteral("❌ Error loading folders from file: ") + errorText(e));
        LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
        setErrorMessage(QStringLiteral("Failed to load folders from file: ") + errorText(e));
        loadFailed = true;
    }

    // Fall back to the synchronisation service of a signed-in user.
    try {
        auto& registry = ServiceRegistry::instance();
        if (!registry.isRegistered<ListSyncService>()) {
            Console::write(QStringLiteral("ListSyncService not registered, initializing it first"));
            // The registry is checked again after this instead of assuming the call registered a
            // service.
            co_await initializeSyncServiceIfNeeded();
        }
        if (registry.isRegistered<ListSyncService>()) {
            const std::shared_ptr<ListSyncService> service = registry.shared<ListSyncService>();
            Console::write(QStringLiteral("Loading folders from ListSyncService: %1 folders")
                               .arg(service->folders().size()));
            if (!service->folders().isEmpty()) {
                const FolderList folders = service->folders();
                setFolders(folders);
                m_storedFolders.take(m_folders); // a failed edit never puts back an empty file
                Console::write(QStringLiteral("Loaded %1 folders from ListSyncService").arg(folders.size()));
                // Only folders other than the All folder are worth writing to the file, so a list
                // holding just the All folder is shown but not saved. The save passes false, so
                // the sync service gets its own folders back without a new timestamp.
                const bool hasUserFolder = std::any_of(folders.begin(), folders.end(),
                                                       [](const auto& folder) { return !folder->isAll(); });
                // If this save throws, the catch below marks the load failed and the snackbar is
                // shown, although the folders are already on screen.
                if (hasUserFolder)
                    co_await saveFolders(false);
                co_return;
            }
        } else {
            // Nobody is signed in: there is simply nothing to fall back on.
            Console::write(
                QStringLiteral("Error getting folders from ListSyncService: no synchronisation service"));
        }
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error getting folders from ListSyncService: ") + errorText(e));
        setErrorMessage(QStringLiteral("Failed to load folders from sync service: ") + errorText(e));
        loadFailed = true;
    }

    LoggingService::warning(QStringLiteral("⚠️ No folders found, creating default folder structure"));
    // Only a real failure reaches the player; a first start with no file and no sync folders ends
    // with just the warning above.
    if (loadFailed) {
        const QString message =
            QStringLiteral("Could not load existing folder structure. Using default folder structure.");
        setErrorMessage(message);
        // The player's folders are gone from the screen: they are told (an
        // undecodable file was kept beside the new one).
        Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Error"), message));
    }
}

QCoro::Task<> AppController::saveFolders(bool updateTimestamp) {
    try {
        const QString appData = co_await getAppDataDirectory();
        const QString path = folderFilePath(appData);
        // The content is encoded before any file is touched, so an encoding error leaves the disk
        // as it was.
        const QByteArray content = FolderFile::encode(m_folders);
        try {
            // A folder file that cannot be decoded is kept aside, never overwritten.
            if (QFileInfo(path).isFile()) {
                bool undecodable = false;
                try {
                    FolderFile::decode(readWholeFile(path));
                } catch (const std::exception&) {
                    undecodable = true;
                }
                // If moving it aside throws, the write below is skipped and the error goes to the
                // catch, leaving the undecodable file in place.
                if (undecodable)
                    moveFolderFileAside(path);
            }
            FileWriter::instance().writeWhole(path, content);
            // Only after the write succeeds is m_folders recorded as the stored state for
            // saveFolderEdit to fall back on.
            m_storedFolders.take(m_folders);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error writing folders to file: ") + errorText(e));
            // Rethrown to the outer catch, which logs again, sets the error message and rethrows
            // to the caller.
            throw;
        }
        // The logged count leaves out the All folder; it is not used for anything else.
        const auto written = std::count_if(m_folders.begin(), m_folders.end(),
                                           [](const auto& folder) { return !folder->isAll(); });
        LoggingService::info(QStringLiteral("Folders saved to local storage: %1").arg(written));
        removeLegacyOrderFile(appData, false);

        // The member is copied to a local pointer so the service stays alive for the rest of this
        // block. Without a sync service only the local file is written.
        if (const std::shared_ptr<ListSyncService> sync = m_listSyncService) {
            // With updateTimestamp the sync service also gets now as its last folder update;
            // loadFolders passes false when it copies the service's own folders to disk, so that
            // copy does not count as a fresh change.
            if (updateTimestamp) {
                LoggingService::info(QStringLiteral("=== UPDATING SYNC SERVICE FOLDERS ==="));
                LoggingService::info(QStringLiteral("Folders count: %1").arg(m_folders.size()));
                for (qsizetype i = 0; i < m_folders.size(); ++i) {
                    const Folder& folder = *m_folders[i];
                    LoggingService::info(QStringLiteral("Folder %1: id=\"%2\", name=\"%3\", lists=%4")
                                             .arg(i)
                                             .arg(folder.id, folder.name)
                                             .arg(folder.armyListIds.size()));
                }
                sync->setFolders(m_folders);
                const TimePoint now = Clock::instance().now();
                sync->setLastFolderUpdate(now);
                LoggingService::info(
                    QStringLiteral("Updated sync service with %1 folders and new timestamp: %2")
                        .arg(m_folders.size())
                        .arg(isoUtc(now)));
                LoggingService::info(QStringLiteral(
                    "Triggering folder sync due to user-initiated change with timestamp update"));
            } else {
                sync->setFolders(m_folders);
                LoggingService::info(QStringLiteral("Updated sync service folders without timestamp"));
                LoggingService::info(
                    QStringLiteral("Triggering folder sync due to folder change (no timestamp update)"));
            }
            // Both branches end by asking the service for a folder sync pass.
            sync->triggerFolderSync();
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving folders: ") + errorText(e));
        LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
        setErrorMessage(QStringLiteral("Failed to save folders: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> AppController::saveFolderEdit(bool updateTimestamp) {
    try {
        // Any failure, not only std::exception, puts back the last stored folders before
        // rethrowing, so the screen drops an edit that never reached disk.
        co_await saveFolders(updateTimestamp);
    } catch (...) {
        setFolders(m_storedFolders.restore());
        throw;
    }
}

void AppController::_ensureFolderSync() {
    // Does nothing without a sync service. When one exists, saveFolders has already triggered a
    // pass, so this asks for one again.
    if (!m_listSyncService)
        return;
    m_listSyncService->triggerFolderSync();
    LoggingService::info(QStringLiteral("Folder sync triggered for modification"));
}

// --- Folder operations --------------------------------------------------------

QCoro::Task<> AppController::addFolder(QString name) {
    LoggingService::debug(QStringLiteral("Adding new folder: ") + name);
    // The new record gets a fresh id from generateUniqueId and appears on screen before the save
    // starts; a failed save throws out of this method before _ensureFolderSync.
    const auto added = std::make_shared<Folder>(generateUniqueId(), name);
    m_folders.append(added);
    emit foldersChanged();
    // Not kept when it cannot be stored: pressing Add again makes one folder.
    co_await saveFolderEdit();
    _ensureFolderSync();
}

QCoro::Task<> AppController::renameFolder(QString folderId, QString newName) {
    try {
        const auto it = std::find_if(m_folders.begin(), m_folders.end(),
                                     [&folderId](const auto& folder) { return folder->id == folderId; });
        // An unknown id changes nothing and saves nothing.
        if (it == m_folders.end())
            co_return;
        // The rename builds a new record with the same id and roster ids instead of changing the
        // old one, so anything still holding the old record keeps the old name.
        const QStringList armyListIds = (*it)->armyListIds;
        *it = std::make_shared<Folder>(folderId, newName, armyListIds);
        LoggingService::debug(QStringLiteral("Renaming folder - preserved armyListIds: [%1]")
                                  .arg(armyListIds.join(QStringLiteral(", "))));
        emit foldersChanged();
        co_await saveFolderEdit();
        _ensureFolderSync();
        // The folders are read back from the file after the save, so memory ends up matching what
        // was stored.
        co_await loadFolders();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error renaming folder: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> AppController::deleteFolder(QString folderId) {
    // An id that matches nothing removes nothing, yet the unchanged list is still saved.
    m_folders.removeIf([&folderId](const auto& folder) { return folder->id == folderId; });
    emit foldersChanged();
    co_await saveFolderEdit();
    // Only a deletion that is stored confirms an empty folder structure: a
    // folder put back stays in the cloud. The confirmation is taken in
    // memory before the service's first wait, so the folder pass that the
    // save asked for (5 s on) already sees it.
    if (ServiceRegistry::instance().isRegistered<ListSyncService>())
        co_await ListSyncService::handleFolderDeletion(folderId);
    // Reached only if the save and the deletion handling did not throw.
    _ensureFolderSync();
}

QCoro::Task<> AppController::moveArmyListToFolder(ArmyListMetadata metadata, std::shared_ptr<Folder> folder) {
    try {
        LoggingService::debug(QStringLiteral("=== MOVING LIST TO FOLDER ==="));
        LoggingService::debug(QStringLiteral("List: %1 (%2)").arg(metadata.name, metadata.id));
        LoggingService::debug(QStringLiteral("Folder: %1 (%2)").arg(folder->name, folder->id));
        // The folder as the controller holds it now: a dialog or form may have
        // picked its record before a synchronisation pass replaced the folders
        // (another device's rosters or name), and that record must not be
        // written back over them.
        const auto it = std::find_if(m_folders.begin(), m_folders.end(),
                                     [&folder](const auto& candidate) { return candidate->id == folder->id; });
        // A folder that is gone from the controller's list is an error for the caller, not a
        // silent no-op.
        if (it == m_folders.end()) {
            LoggingService::warning(QStringLiteral("Folder not found in folders list!"));
            throw AppException(QStringLiteral("The folder \"%1\" no longer exists").arg(folder->name));
        }
        // The roster id is appended to this record in place; the record is shared with m_folders,
        // so the list itself sees the change.
        const std::shared_ptr<Folder> current = *it;
        LoggingService::debug(
            QStringLiteral("Current folder armyListIds: %1 items").arg(current->armyListIds.size()));
        // A roster already in the folder is not saved again, but foldersChanged is still emitted
        // at the end.
        if (current->armyListIds.contains(metadata.id)) {
            LoggingService::debug(QStringLiteral("List already in folder, skipping"));
        } else {
            LoggingService::debug(QStringLiteral("List not in folder, adding..."));
            current->armyListIds.append(metadata.id);
            LoggingService::debug(QStringLiteral("Added list to end of folder array"));
            LoggingService::debug(QStringLiteral("Saving folders..."));
            emit foldersChanged();
            co_await saveFolderEdit();
            _ensureFolderSync();
            LoggingService::debug(QStringLiteral("=== LIST MOVED TO FOLDER COMPLETE ==="));
        }
        emit foldersChanged();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error moving army list to folder: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> AppController::removeArmyListFromFolder(QString armyListId, QString folderId) {
    try {
        LoggingService::debug(QStringLiteral("REMOVE FROM FOLDER - START"));
        LoggingService::debug(
            QStringLiteral("Attempting to remove list %1 from folder %2").arg(armyListId, folderId));
        const auto it = std::find_if(m_folders.begin(), m_folders.end(),
                                     [&folderId](const auto& folder) { return folder->id == folderId; });
        // An unknown folder id is logged and replaced by an empty Folder, so the steps below run
        // on a record outside m_folders and the unchanged list is still saved.
        std::shared_ptr<Folder> folder = std::make_shared<Folder>();
        if (it == m_folders.end())
            LoggingService::error(QStringLiteral("ERROR: Folder not found with ID ") + folderId);
        else
            folder = *it;
        LoggingService::debug(QStringLiteral("Found folder: %1 with lists: [%2]")
                                  .arg(folder->name, folder->armyListIds.join(QStringLiteral(", "))));
        if (!folder->armyListIds.isEmpty()) {
            // removeOne drops only the first matching id; a roster listed twice stays once.
            folder->armyListIds.removeOne(armyListId);
            LoggingService::debug(QStringLiteral("After removal - folder lists: [%1]")
                                      .arg(folder->armyListIds.join(QStringLiteral(", "))));
        }
        emit foldersChanged();
        emit armyListMetadataChanged();
        try {
            // A failed save is shown to the player here and rethrown to the outer catch, which
            // logs and swallows it, so the caller never sees the error.
            co_await saveFolderEdit();
        } catch (const std::exception& e) {
            // The folder file still holds the roster: so does the screen, and
            // the player is told.
            emit armyListMetadataChanged();
            Notifier::instance().showSnackbar(Snackbar::error(
                QStringLiteral("Error"), QStringLiteral("Failed to remove list from folder: ") + errorText(e)));
            throw;
        }
        LoggingService::debug(QStringLiteral("Folders saved"));
        _ensureFolderSync();
        LoggingService::debug(QStringLiteral("REMOVE FROM FOLDER - COMPLETE"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("ERROR in removeArmyListFromFolder: ") + errorText(e));
    }
}

// --- The all-rosters sort key -------------------------------------------------

void AppController::setAllListsSortBy(const QString& key) {
    // Keys outside allListsSortKeys are logged and ignored, leaving the current key and stored
    // preference as they are.
    if (!allListsSortKeys().contains(key)) {
        LoggingService::warning(QStringLiteral("Invalid All Lists sort preference: ") + key);
        return;
    }
    LoggingService::debug(QStringLiteral("Setting All Lists sort preference to: ") + key);
    // The signal fires only on a real change, but the preference is saved on every valid call,
    // detached, so this method never waits for storage.
    if (m_allListsSortBy != key) {
        m_allListsSortBy = key;
        emit allListsSortByChanged(key);
    }
    startDetached(_saveAllListsSortPreference(), QStringLiteral("Could not save All Lists sort preference"));
}

QCoro::Task<> AppController::_saveAllListsSortPreference() {
    // The key is copied before the first await, so a later call that changes m_allListsSortBy
    // meanwhile does not alter what this save writes.
    const QString key = m_allListsSortBy;
    try {
        const std::shared_ptr<SecureStorageService> store = sortKeyStore();
        co_await store->saveAllListsSortBy(key);
        LoggingService::debug(QStringLiteral("Saved All Lists sort preference: ") + key);
    } catch (const std::exception& e) {
        // Failures are logged at debug level only; the key in memory stays set.
        LoggingService::debug(QStringLiteral("Could not save All Lists sort preference: ") + errorText(e));
    }
}

QCoro::Task<> AppController::_loadAllListsSortPreference() {
    try {
        const std::shared_ptr<SecureStorageService> store = sortKeyStore();
        const std::optional<QString> stored = co_await store->getAllListsSortBy();
        // A stored value is used only if it is one of the allowed keys; an absent or unknown value
        // keeps the current key.
        if (stored && allListsSortKeys().contains(*stored)) {
            if (m_allListsSortBy != *stored) {
                m_allListsSortBy = *stored;
                emit allListsSortByChanged(*stored);
            }
            LoggingService::debug(QStringLiteral("Loaded All Lists sort preference: ") + *stored);
        } else {
            LoggingService::debug(
                QStringLiteral("No All Lists sort preference found, using default: lastModified"));
        }
    } catch (const std::exception& e) {
        // Errors are logged at debug level and the current key stays.
        LoggingService::debug(QStringLiteral("Could not load All Lists sort preference: ") + errorText(e));
    }
}
