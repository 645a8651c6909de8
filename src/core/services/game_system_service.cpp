/*
 * Manages the game-system folders inside the store directory that GitHubService::storeDirectory
 * reports, reading the disk again on every call. Cleanup first renames set-aside folders back
 * under their own names. It then deletes temporary folders, groups the remaining folders by
 * duplicateGroupKey, and keeps one folder in each group. Downloads and last-download lookups go
 * through the shared GitHubService; the lookup matches a game-system id against the stored
 * repository records. Listing, cleanup and the time lookup catch any std::exception and log it,
 * while download and delete pass their failures on to the caller.
 */
#include "services/game_system_service.h"

#include "models/repository_info.h"
#include "platform/app_exception.h"
#include "platform/file_operations.h"
#include "services/github_service.h"
#include "services/logging_service.h"
#include "utils/date_time_utils.h"
#include "utils/path_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <map>

namespace {
bool isTemporary(const QString& name) {
    return PathUtils::isTemporaryFolderName(name);
}

QFileInfoList storeFolders(const QString& store) {
    // QDir::Hidden also lists folders whose names start with a dot, and QDir::Name sorts by name,
    // so listing and grouping both see the folders in name order.
    return QDir(store).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList listGameSystems(const QString& store) {
    QStringList systems;
    for (const QFileInfo& entry : storeFolders(store)) {
        const QString name = entry.fileName();
        if (isTemporary(name)) {
            LoggingService::debug(QStringLiteral("Skipping temporary directory: ") + name);
            continue;
        }
        // A name that is already listed is skipped with a warning, so the result holds each name
        // only once.
        if (systems.contains(name)) {
            LoggingService::warning(QStringLiteral("Duplicate game system directory detected: ") + name);
            continue;
        }
        LoggingService::debug(QStringLiteral("Found game system directory: ") + name);
        systems << name;
    }
    return systems;
}

// A failure is only logged, so one folder that cannot be removed does not stop the cleanup of the
// others.
void removeStoreFolder(const QFileInfo& folder, const QString& failureText) {
    if (const std::optional<QString> reason = FileOperations::removeFolder(folder.absoluteFilePath()))
        LoggingService::warning(failureText + folder.fileName() + QStringLiteral(": ") + *reason);
}

// A folder set aside by an update whose swap did not finish (the program
// stopped between the two renames, or the new folder could not be renamed
// in and the old one not back) is the game system's only copy: it goes back
// under its own name.
void restoreSetAsideFolders(const QString& store) {
    for (const QFileInfo& entry : storeFolders(store)) {
        const QString name = entry.fileName();
        if (!name.endsWith(PathUtils::kSetAsideSuffix))
            continue;
        // chopped drops exactly the suffix's length, so the rest of the name is the folder's own
        // name.
        const QString original = name.chopped(PathUtils::kSetAsideSuffix.size());
        const QString target = store + QLatin1Char('/') + original;
        // A folder named only by the suffix has no name to go back to. A target that already
        // exists is never replaced, so an existing folder is never overwritten by the set-aside
        // copy.
        if (original.isEmpty() || QFileInfo::exists(target))
            continue;
        if (const std::optional<QString> reason = FileOperations::rename(entry.absoluteFilePath(), target))
            LoggingService::warning(QStringLiteral("Could not restore the game system folder ") + original +
                                    QStringLiteral(" from ") + name + QStringLiteral(": ") + *reason);
        else
            LoggingService::info(QStringLiteral("Restored the game system folder ") + original +
                                 QStringLiteral(" that an unfinished update had set aside"));
    }
}

// A group sorted newest first, with the one to keep first. A link reads the
// time of the folder it links to, so a link and its target tie: the target
// is kept, never the link in its place.
void putKeptFirst(QFileInfoList& group) {
    // stable_sort keeps the name order from storeFolders among folders with equal times, so when
    // "data" and "data_main" have the same time, "data" stays first.
    std::stable_sort(group.begin(), group.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    // Example: a link "data" that leads to "data_main" reads the same time as "data_main". The
    // real folder is rotated to the front, giving ["data_main", "data"], and the others keep their
    // order.
    if (!group.first().isSymLink())
        return;
    const QString target = group.first().canonicalFilePath();
    const auto real = std::find_if(group.begin() + 1, group.end(), [&target](const QFileInfo& entry) {
        return !entry.isSymLink() && entry.canonicalFilePath() == target;
    });
    if (real != group.end())
        std::rotate(group.begin(), real, real + 1);
}

void cleanupStore(const QString& store) {
    // Restoring comes first so that a restored folder takes part in grouping under its real name.
    restoreSetAsideFolders(store);
    std::map<QString, QFileInfoList> groups;
    // std::map orders its keys itself; order records the keys as first seen, so warnings and
    // removals follow the folders' name order.
    QStringList order;
    for (const QFileInfo& entry : storeFolders(store)) {
        const QString name = entry.fileName();
        if (isTemporary(name)) {
            LoggingService::info(QStringLiteral("Cleaning up temporary directory: ") + name);
            removeStoreFolder(entry, QStringLiteral("Failed to delete temporary directory "));
            continue;
        }
        const QString key = GameSystemService::duplicateGroupKey(name);
        // The key is checked before operator[], which would otherwise create the entry and hide
        // that the key is new.
        if (!groups.count(key))
            order << key;
        groups[key].append(entry);
    }
    // Which folder each group keeps is settled first: a folder a kept link
    // leads to is never removed (removing a link removes only the link).
    QSet<QString> linkedFromKept;
    for (const QString& key : order) {
        QFileInfoList& group = groups[key];
        putKeptFirst(group);
        if (group.first().isSymLink())
            linkedFromKept.insert(group.first().canonicalFilePath());
    }
    for (const QString& key : order) {
        const QFileInfoList& group = groups[key];
        // A group of one has nothing to remove. putKeptFirst still ran on it above, so a lone kept
        // link still protects its target in another group.
        if (group.size() < 2)
            continue;
        LoggingService::warning(
            QStringLiteral("Found %1 directories for system: %2").arg(group.size()).arg(key));
        for (qsizetype i = 1; i < group.size(); ++i) {
            const QFileInfo& duplicate = group.at(i);
            // Example: a lone link "other" that leads to "data_main" keeps "data_main" even when
            // the folder "data" is newer. A link among the duplicates is removed as usual.
            if (!duplicate.isSymLink() && linkedFromKept.contains(duplicate.canonicalFilePath())) {
                LoggingService::warning(QStringLiteral("Keeping duplicate directory ") +
                                        duplicate.fileName() + QStringLiteral(": a kept link leads to it"));
                continue;
            }
            LoggingService::info(QStringLiteral("Removing duplicate directory: ") + duplicate.fileName());
            removeStoreFolder(duplicate, QStringLiteral("Failed to delete duplicate directory "));
        }
    }
}

// The first record of the game system's repository and branch. Only the
// record's own repository segment counts: a repository whose name merely
// begins the same way is another one.
std::optional<RepositoryInfo> findRecord(const QList<RepositoryInfo>& records, const QString& gameSystemId) {
    // Example: "data_dev" gives repository "data" and branch "dev", and "data" alone gives branch
    // "main". For "a_b_c" only the second segment, "b", is the branch. Both parts are compared in
    // lower case.
    const QString repository = gameSystemId.section(QLatin1Char('_'), 0, 0).toLower();
    const QString branch = gameSystemId.contains(QLatin1Char('_'))
                               ? gameSystemId.section(QLatin1Char('_'), 1, 1).toLower()
                               : QStringLiteral("main");
    for (const RepositoryInfo& record : records) {
        const QString segment = record.repositorySegment().toLower();
        // A record whose segment ends in ".git" also matches, so "Data.git" matches the id "data".
        if ((segment == repository || segment == repository + QLatin1String(".git")) &&
            record.branch.toLower() == branch)
            return record;
    }
    return std::nullopt;
}
} // namespace

GameSystemService::GameSystemService(std::shared_ptr<GitHubService> gitHubService)
    : m_gitHubService(std::move(gitHubService)) {}

QCoro::Task<QStringList> GameSystemService::getDownloadedGameSystems() {
    try {
        LoggingService::debug(QStringLiteral("Checking game systems directory"));
        const QString store = co_await GitHubService::storeDirectory();
        // A store that does not exist yet is not an error: nothing has been downloaded.
        if (!QFileInfo(store).isDir()) {
            LoggingService::debug(QStringLiteral("Game systems directory does not exist"));
            co_return QStringList();
        }
        const QStringList systems = listGameSystems(store);
        LoggingService::debug(QStringLiteral("Retrieved game systems: ") +
                              systems.join(QStringLiteral(", ")));
        co_return systems;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting downloaded game systems: ") + errorText(e));
        co_return QStringList();
    }
}

QCoro::Task<> GameSystemService::downloadGameSystem(QString repositoryPath, QString branch,
                                                    std::function<void(const QString&)> onProgress) {
    // Only the first two pieces are used, so "o/r/x" downloads "o/r". An empty path or one without
    // a slash throws before any request is made.
    const QStringList pieces = repositoryPath.split(QLatin1Char('/'));
    if (pieces.size() < 2)
        throw AppException(QStringLiteral("Invalid repository path"));
    // Keep the service alive for the whole download.
    std::shared_ptr<GitHubService> client = m_gitHubService;
    co_await client->downloadAndCacheRepository(pieces.at(0), pieces.at(1), std::move(onProgress), branch);
}

QString GameSystemService::duplicateGroupKey(const QString& folderName) {
    // Only a name whose text from the first underscore is exactly "_main" loses that part.
    // "data_main" gives "data", while "my_data_main" and "_main" stay as they are.
    const qsizetype underscore = folderName.indexOf(QLatin1Char('_'));
    if (underscore > 0 && folderName.mid(underscore) == QLatin1String("_main"))
        return folderName.left(underscore);
    return folderName;
}

QCoro::Task<> GameSystemService::cleanupDuplicateGameSystems() {
    try {
        const QString store = co_await GitHubService::storeDirectory();
        // A store that does not exist leaves nothing to clean, and nothing is logged.
        if (!QFileInfo(store).isDir())
            co_return;
        cleanupStore(store);
        LoggingService::info(QStringLiteral("Game system cleanup completed"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during game system cleanup: ") + errorText(e));
    }
}

QCoro::Task<QString> GameSystemService::getLastDownloadedTime(QString gameSystemId) {
    try {
        const QList<RepositoryInfo> records = co_await m_gitHubService->getStoredRepositories();
        const std::optional<RepositoryInfo> record = findRecord(records, gameSystemId);
        if (!record)
            co_return QStringLiteral("Never");
        // The English locale keeps the month abbreviation the same whatever the user's locale is.
        co_return QLocale(QLocale::English)
            .toString(DateTimeUtils::toLocalDateTime(record->lastDownloaded),
                      QStringLiteral("d MMM yyyy HH:mm"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting last downloaded time: ") + errorText(e));
        co_return QStringLiteral("Unknown");
    }
}

QCoro::Task<> GameSystemService::deleteGameSystem(QString gameSystemId) {
    // The id is checked before it is joined onto the store path, so a failing id throws before any
    // disk access.
    if (!PathUtils::isSafeName(gameSystemId))
        throw AppException(QStringLiteral("Invalid game system id"));
    const QString store = co_await GitHubService::storeDirectory();
    const QString folder = store + QLatin1Char('/') + gameSystemId;
    if (!QFileInfo(folder).isDir())
        throw AppException(QStringLiteral("Game system directory not found"));
    // The reason removeFolder returns becomes part of the exception text.
    if (const std::optional<QString> reason = FileOperations::removeFolder(folder))
        throw AppException(QStringLiteral("Could not delete the game system directory ") + gameSystemId +
                           QStringLiteral(": ") + *reason);
    LoggingService::debug(QStringLiteral("Deleted game system: ") + gameSystemId);
}
