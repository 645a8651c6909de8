// The roster operations the user starts: name check, create, duplicate,
// rename, import and delete. Each keeps the roster file, the summaries, the
// folders and the synchronisation service in step.
#include "controllers/app_controller.h"

#include "platform/console.h"
#include "platform/file_operations.h"
#include "platform/notifier.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

#include <QFileInfo>

std::optional<QString> AppController::getListNameValidationError(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("List name cannot be empty");
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar character : forbidden) {
        if (name.contains(character)) {
            QStringList shown;
            for (const QChar each : forbidden)
                shown.append(QString(each));
            return QStringLiteral("List name cannot contain: ") + shown.join(QLatin1Char(' '));
        }
    }
    return std::nullopt;
}

void AppController::setForceBuilder(ForceBuilder builder) {
    m_forceBuilder = std::move(builder);
}

QCoro::Task<std::shared_ptr<ArmyList>> AppController::createRoster(QString name, QString gameSystemName,
                                                                   QString catalogue, ForceEntry forceEntry) {
    const Shared<GameSystem> gameSystem = m_rulesContext->currentGameSystem;
    LoggingService::info(QStringLiteral("Creating roster with name: %1, gameSystem: %2, catalogue: %3")
                             .arg(name, gameSystem ? gameSystem->name : QStringLiteral("none"), catalogue));
    const QString directory = co_await armyListsDirectory();
    auto armyList = std::make_shared<ArmyList>(generateUnusedArmyListId(directory), name,
                                               QString(kNewRosterGameSystemId));
    armyList->gameSystemName = gameSystemName;
    armyList->catalogue = catalogue;

    const ForceBuilder builder =
        m_forceBuilder ? m_forceBuilder
                       : ForceBuilder([this](std::shared_ptr<ArmyList> roster, ForceEntry entry,
                                             Shared<GameSystem> system, QString name) {
                             return addForceFromEntry(std::move(roster), std::move(entry), std::move(system),
                                                      std::move(name));
                         });
    // A force that could not be built whole stops here: nothing is written
    // or listed.
    std::optional<QString> failure;
    try {
        co_await builder(armyList, forceEntry, gameSystem, catalogue);
    } catch (const std::exception& e) {
        failure = QStringLiteral("Failed to create roster: ") + errorText(e);
    }
    if (failure) {
        LoggingService::error(*failure);
        setErrorMessage(*failure);
        throw AppException(*failure);
    }
    // A failed save stops here: nothing is listed.
    co_await saveArmyListOrThrow(armyList, false);

    m_armyListMetadata.append(newRosterMetadata(*armyList));
    summariesEdited();
    LoggingService::info(QStringLiteral("Army list saved successfully: ") + name);
    co_return armyList;
}

QCoro::Task<> AppController::duplicateArmyList(QString sourceId, QString newName, QString folderId) {
    try {
        LoggingService::info(QStringLiteral("Starting duplication of list: ") + sourceId);
        const std::shared_ptr<ArmyList> source = co_await loadFullArmyList(sourceId);

        // The forces and their selections as they are (same selection ids);
        // no cost limits, named notes or counters.
        const QString directory = co_await armyListsDirectory();
        auto copy = std::make_shared<ArmyList>(generateUnusedArmyListId(directory), newName,
                                               source->gameSystemId, source->forces());
        copy->gameSystemName = source->gameSystemName;
        copy->catalogue = source->catalogue;
        int64_t points = 0;
        for (const auto& force : copy->forces()) {
            for (const auto& selection : force->selections())
                points = NumberUtils::saturatingAdd(points, calculateSelectionCost(*selection));
        }
        copy->points = points;

        // A failed save stops here: nothing is listed or filed.
        co_await saveArmyListOrThrow(copy, false);
        m_armyListMetadata.append(newRosterMetadata(*copy));

        // A folder id that does not exist files the copy nowhere.
        std::shared_ptr<Folder> folder;
        for (const auto& candidate : m_folders) {
            if (candidate->id == folderId) {
                folder = candidate;
                break;
            }
        }
        if (!folder)
            folder = std::make_shared<Folder>(folderId, QStringLiteral("Unknown Folder"));
        folder->addArmyListId(copy->id);

        summariesEdited();
        emit foldersChanged();
        // The copy is saved and listed; when only its filing fails the
        // player is told so rather than that the duplicate failed (pressing
        // Duplicate again would make a second copy).
        if (!co_await fileStoredRoster(
                QStringLiteral("Saved the copy \"%1\", but could not file it in \"%2\": %3"), newName, folder->name,
                QStringLiteral("Error filing duplicated army list: ")))
            co_return;
        LoggingService::info(QStringLiteral("📊 Duplicate completed - armyListMetadata length: %1")
                                 .arg(m_armyListMetadata.size()));
        LoggingService::info(
            QStringLiteral("Army list duplicated successfully: %1 with %2 points").arg(newName).arg(points));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error duplicating army list: ") + errorText(e));
        setErrorMessage(QStringLiteral("Failed to duplicate army list: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> AppController::renameArmyList(QString id, QString newName) {
    const auto indexOf = [this](const QString& wanted) {
        for (qsizetype i = 0; i < m_armyListMetadata.size(); ++i) {
            if (m_armyListMetadata[i].id == wanted)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype index = indexOf(id);
    if (index < 0)
        co_return;
    const ArmyListMetadata previous = m_armyListMetadata[index];
    m_armyListMetadata[index] = previous.copyWith({.name = newName});
    summariesEdited();

    bool fileRenamed = false;
    try {
        const std::shared_ptr<ArmyList> armyList = co_await loadFullArmyList(id);
        auto renamed = std::make_shared<ArmyList>(armyList->copyWith({.name = newName}));
        co_await saveArmyListOrThrow(renamed, true);
        fileRenamed = true;

        std::optional<TimePoint> fileTime;
        const QString path = RosterFiles::filePath(co_await armyListsDirectory(), id);
        if (QFileInfo::exists(path)) {
            try {
                fileTime = fileModificationTime(path);
            } catch (const std::exception& e) {
                LoggingService::debug(QStringLiteral("Could not get file modification time after rename: ") +
                                      errorText(e));
            }
        }
        if (const std::shared_ptr<ListSyncService> sync = m_listSyncService)
            co_await sync->markListModified(id, fileTime, false);
        _debouncedMetadataRefresh();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error renaming army list: ") + errorText(e));
        // The file keeps the old name: so does its summary.
        if (!fileRenamed) {
            const qsizetype at = indexOf(id);
            if (at >= 0) {
                m_armyListMetadata[at] = m_armyListMetadata[at].copyWith({.name = previous.name});
                emit armyListMetadataChanged();
            }
        }
        throw;
    }
}

QCoro::Task<QString> AppController::importArmyList(std::shared_ptr<ArmyList> armyList) {
    try {
        if (!armyList || !RosterFiles::isImportableId(armyList->id))
            throw AppException(QStringLiteral("The roster's id is not a plain id"));
        // The listing skips a roster without a name: refused before it is
        // stored rather than stored and never listed.
        if (armyList->name.trimmed().isEmpty())
            throw AppException(QStringLiteral("The roster has no name"));
        const QString directory = co_await armyListsDirectory();
        auto copy =
            std::make_shared<ArmyList>(armyList->copyWith({.id = generateUnusedArmyListId(directory)}));
        // A failed save stops here: nothing is listed or filed.
        co_await saveArmyListOrThrow(copy, false);

        std::shared_ptr<Folder> all;
        for (const auto& candidate : m_folders) {
            if (candidate->isAll()) {
                all = candidate;
                break;
            }
        }
        if (!all)
            all = std::make_shared<Folder>(QString(Folder::kAllId), QString(Folder::kAllName));
        all->addArmyListId(copy->id);

        // The roster is stored (and handed to the synchronisation); when only
        // its filing fails the import counts as done, so importing again does
        // not store a second copy, and the player is told it was not filed.
        co_await fileStoredRoster(
            QStringLiteral("Imported \"%1\", but could not file it in \"%2\": %3"), copy->name, all->name,
            QStringLiteral("Error filing imported army list: "));
        co_await loadArmyLists();
        LoggingService::info(QStringLiteral("📊 Import completed - armyListMetadata length: %1")
                                 .arg(m_armyListMetadata.size()));
        co_return QString(copy->id);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error importing army list: ") + errorText(e));
        throw;
    }
}

// Stores the filing of a roster that is already saved and listed. When the
// folder file cannot take it the roster stays listed in no folder, and the
// player reads `format` (the roster's name, the folder's name and the
// reason) rather than that the whole operation failed. True when filed.
QCoro::Task<bool> AppController::fileStoredRoster(QString format, QString name, QString folderName,
                                                   QString logPrefix) {
    std::optional<QString> unfiled;
    try {
        co_await saveFolderEdit();
    } catch (const std::exception& e) {
        unfiled = errorText(e);
    }
    if (!unfiled) {
        _ensureFolderSync();
        co_return true;
    }
    const QString message = format.arg(name, folderName, *unfiled);
    LoggingService::error(logPrefix + *unfiled);
    setErrorMessage(message);
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Error"), message, std::chrono::milliseconds(5000)));
    co_return false;
}

namespace {

// A deletion that changed nothing: logged, set as the error and shown.
void reportDeleteFailure(AppController& controller, const QString& error) {
    LoggingService::error(QStringLiteral("Error deleting army list: ") + error);
    controller.setErrorMessage(QStringLiteral("Failed to delete army list: ") + error);
    Notifier::instance().showSnackbar(
        Snackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to delete army list: ") + error));
}

// A roster that stays after its deletion was recorded with the
// synchronisation takes the marker back (nothing when there is no service).
QCoro::Task<> withdrawDeletion(std::shared_ptr<ListSyncService> sync, QString id,
                               std::optional<TimePoint> time) {
    if (!sync)
        co_return;
    try {
        co_await sync->unmarkListDeleted(id, time);
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error withdrawing the deletion of army list: ") + errorText(e));
    }
}

} // namespace

QCoro::Task<> AppController::deleteArmyList(QString id) {
    // Set once the synchronisation was asked to record the deletion, and once
    // the file is gone: a roster kept after the former takes its marker back.
    std::shared_ptr<ListSyncService> marking;
    std::optional<TimePoint> syncTime;
    bool removed = false;
    try {
        LoggingService::info(QStringLiteral("Deleting army list: ") + id);
        // A save still waiting for its turn would write the roster back.
        m_pendingSaves.erase(id);
        // A file that cannot be removed (a folder in its place, a read-only
        // folder) changes nothing: the roster stays listed and filed, nobody
        // is told it was deleted, and the player reads the system's reason.
        QString path;
        try {
            path = RosterFiles::filePath(co_await armyListsDirectory(), id);
        } catch (const std::exception&) {
            // An id that cannot name a file has no file to delete (the
            // removal below says so).
        }
        if (!path.isEmpty()) {
            if (const std::optional<QString> reason = FileOperations::fileRemovalBlocker(path)) {
                const QString error =
                    errorText(FileSystemError(QStringLiteral("Cannot delete file: ") + *reason, path));
                Console::write(QStringLiteral("Error deleting army list file: ") + error);
                reportDeleteFailure(*this, error);
                co_return;
            }
        }
        // The deletion is noted before anything local changes: a stop after
        // this point is finished by the next synchronisation pass. The file
        // is removed last, once the folder file no longer names it, so a
        // stop between the two leaves the roster unfiled but kept, never a
        // folder entry for a roster that is gone. A roster that stays after
        // all (a step below fails) takes the marker back.
        std::exception_ptr markFailure;
        const std::shared_ptr<ListSyncService> sync = m_listSyncService;
        if (sync) {
            syncTime = sync->lastModifiedTime(id);
            marking = sync;
            try {
                co_await sync->markListDeleted(id);
            } catch (...) {
                markFailure = std::current_exception();
            }
        }

        // Where the id stood in each folder, to put it back.
        QList<std::pair<std::shared_ptr<Folder>, qsizetype>> places;
        for (const auto& folder : m_folders) {
            if (const qsizetype at = folder->armyListIds.indexOf(id); at >= 0)
                places.append({folder, at});
        }
        const auto putBack = [&places, &id]() {
            for (const auto& [folder, at] : places) {
                if (!folder->armyListIds.contains(id))
                    folder->armyListIds.insert(std::min(at, folder->armyListIds.size()), id);
            }
        };
        const std::optional<TimePoint> folderTime = sync ? sync->lastFolderUpdate() : std::nullopt;
        for (const auto& folder : m_folders)
            folder->removeArmyListId(id);
        emit foldersChanged();
        bool foldersSaved = true;
        try {
            co_await saveFolderEdit();
        } catch (const std::exception& e) {
            // The folder file still names the roster: so does the screen, and
            // the file stays.
            Console::write(QStringLiteral("Error deleting army list: ") + errorText(e));
            reportDeleteFailure(*this, errorText(e));
            foldersSaved = false;
        }
        if (!foldersSaved) {
            co_await withdrawDeletion(marking, id, syncTime);
            co_return;
        }

        if (!co_await _deleteArmyListFile(id)) {
            // Filed again as it was, without a new folder time. When that
            // cannot be stored either, the folders stay as the file holds
            // them: the roster is kept in no folder, on screen as after a
            // restart.
            putBack();
            emit foldersChanged();
            try {
                co_await saveFolderEdit(false);
                if (sync && sync == m_listSyncService)
                    sync->setLastFolderUpdate(folderTime);
            } catch (const std::exception&) {
                // Logged by the save; the removal's failure is the one shown.
            }
            co_await withdrawDeletion(marking, id, syncTime);
            co_return;
        }
        removed = true;

        m_armyListMetadata.removeIf([&id](const ArmyListMetadata& entry) { return entry.id == id; });
        summariesEdited();
        emit foldersChanged();
        if (markFailure)
            std::rethrow_exception(markFailure);
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error deleting army list: ") + errorText(e));
        setErrorMessage(QStringLiteral("Failed to delete army list: ") + errorText(e));
    }
    // Any other failure before the file went keeps the roster too.
    if (marking && !removed)
        co_await withdrawDeletion(marking, id, syncTime);
}

QCoro::Task<bool> AppController::_deleteArmyListFile(QString id) {
    LoggingService::debug(QStringLiteral("Deleting army list file: ") + id);
    QString path;
    try {
        path = RosterFiles::filePath(co_await armyListsDirectory(), id);
    } catch (const std::exception& e) {
        // An id that cannot name a file has no file to delete.
        Console::write(QStringLiteral("Error deleting army list file: ") + errorText(e));
        co_return true;
    }
    if (!QFileInfo::exists(path)) {
        Console::write(QStringLiteral("Army list file not found: ") + path);
        co_return true;
    }
    if (const std::optional<QString> reason = FileOperations::removeFile(path)) {
        const QString error =
            errorText(FileSystemError(QStringLiteral("Cannot delete file: ") + *reason, path));
        Console::write(QStringLiteral("Error deleting army list file: ") + error);
        reportDeleteFailure(*this, error);
        co_return false;
    }
    Console::write(QStringLiteral("Army list file deleted successfully: ") + path);
    co_return true;
}
