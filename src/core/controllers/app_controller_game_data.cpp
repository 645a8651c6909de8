// Game data in the controller: the downloaded game systems, the game system
// and catalogue the screens work on, and the update of all game systems.
#include "controllers/app_controller.h"
#include "models/system_categories.h"

#include "controllers/game_data_cache.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/notifier.h"
#include "rules/rules_context.h"
#include "services/catalogue_service.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/logging_service.h"

namespace {

// A list as the log lines write it: "[a, b]".
QString listText(const QStringList& items) {
    // Items are joined as they are, without quotes or escaping, so {"a", "b"} gives "[a, b]" and
    // an empty list gives "[]".
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void report(const std::function<void(const QString&)>& onProgress, const QString& text) {
    // The progress callback is optional: an empty std::function is skipped, so callers that want
    // no progress can pass none.
    if (onProgress)
        onProgress(text);
}

// The stamp of a game system's files now; nothing when the id or the folder
// is not usable (the read then reports what is wrong).
QCoro::Task<std::optional<GameDataStamp>> gameDataStamp(QString gameSystemId) {
    // Any std::exception raised while finding the folder or stamping it becomes nullopt. Callers
    // read nullopt as a cache miss whose result is also never stored, so a failing stamp only
    // costs a fresh read.
    try {
        co_return GameDataStamp::of(co_await CatalogueService::directoryOf(gameSystemId));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Busy counter

void AppController::beginLoading() {
    // Only the step from 0 to 1 emits, so overlapping loads show one busy period. For example,
    // selectGameSystem starts two loads: the count goes 0→1 (emits true), then 1→2 (emits
    // nothing).
    if (++m_loadingCount == 1)
        emit isLoadingChanged(true);
}

void AppController::endLoading() {
    // An end without a matching begin is ignored at zero. The count never drops below zero, and
    // false is never emitted twice.
    if (m_loadingCount == 0)
        return;
    if (--m_loadingCount == 0)
        emit isLoadingChanged(false);
}

void AppController::LoadingScope::release() {
    // m_controller is cleared after ending, so a second release returns here and does not lower
    // the busy count again.
    if (!m_controller)
        return;
    m_controller->endLoading();
    m_controller = nullptr;
}

// ---------------------------------------------------------------------------
// Loaded game data (kept in the rules context)

const Shared<GameSystem>& AppController::currentGameSystem() const {
    // These accessors return references into the rules context. What they refer to changes
    // whenever a setter replaces the pointer there.
    return m_rulesContext->currentGameSystem;
}

const Shared<Catalogue>& AppController::currentCatalogue() const {
    return m_rulesContext->currentCatalogue;
}

const std::optional<SharedList<Catalogue>>& AppController::libraryCatalogues() const {
    return m_rulesContext->libraryCatalogues;
}

void AppController::setCurrentGameSystem(Shared<GameSystem> gameSystem) {
    // The signal is emitted every time, even when the same game system or null is set.
    // restoreGameSystem is the path that skips changes that do nothing.
    m_rulesContext->currentGameSystem = std::move(gameSystem);
    emit currentGameSystemChanged();
}

void AppController::rememberGameSystemSource(const Shared<GameSystem>& gameSystem,
                                             const QString& gameSystemId) {
    // Entries hold weak pointers, so dead game systems are pruned here, together with any older
    // entry for this same object. Each live game system therefore maps to one id, the latest one.
    // A null game system only prunes.
    m_gameSystemSources.removeIf([&](const auto& entry) {
        const Shared<GameSystem> kept = entry.first.lock();
        return !kept || kept == gameSystem;
    });
    if (gameSystem)
        m_gameSystemSources.append({gameSystem, gameSystemId});
}

std::optional<QString> AppController::currentGameSystemSource() const {
    const Shared<GameSystem>& current = currentGameSystem();
    if (!current)
        return std::nullopt;
    // This is a linear scan that compares each locked weak pointer with the current game system. A
    // game system that was never remembered gives nullopt, as does a null current one.
    for (const auto& [record, id] : m_gameSystemSources) {
        if (record.lock() == current)
            return id;
    }
    return std::nullopt;
}

void AppController::restoreGameSystem(Shared<GameSystem> gameSystem) {
    // Null and the game system that is already current are ignored, so no currentGameSystemChanged
    // is emitted for them.
    if (gameSystem && gameSystem != currentGameSystem())
        setCurrentGameSystem(std::move(gameSystem));
}

void AppController::setCurrentCatalogue(Shared<Catalogue> catalogue, SharedList<Catalogue> libraries) {
    // Both fields are replaced before either signal is emitted. A handler of
    // currentCatalogueChanged therefore already sees the libraries that belong to the new
    // catalogue.
    m_rulesContext->currentCatalogue = std::move(catalogue);
    m_rulesContext->libraryCatalogues = std::move(libraries);
    emit currentCatalogueChanged();
    emit libraryCataloguesChanged();
}

// ---------------------------------------------------------------------------
// Loading

QCoro::Task<> AppController::loadGameSystems() {
    LoggingService::debug(QStringLiteral("AppController: Loading game systems"));
    {
        // The busy scope sits in an inner block, so loading ends before the count is logged. On
        // failure that count still reflects the previous list.
        LoadingScope busy(*this);
        // The error from an earlier attempt is cleared first, so it does not remain on screen
        // after a successful load.
        setErrorMessage(std::nullopt);
        try {
            const QStringList ids = co_await m_gameSystemService->getDownloadedGameSystems();
            LoggingService::debug(QStringLiteral("AppController: Loaded systems: ") + listText(ids));
            setDownloadedGameSystems(ids);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("AppController: Error loading game systems: ") +
                                  errorText(e));
            setErrorMessage(errorText(e));
        }
    }
    LoggingService::info(
        QStringLiteral("AppController: Game systems loaded. Count: %1").arg(m_downloadedGameSystems.size()));
}

void AppController::selectGameSystem(QString gameSystemId) {
    setSelectedGameSystem(gameSystemId);
    // The two loads run detached and independently; neither waits for the other, and either may
    // finish first. The quiet wrapper is used because loadGameSystem rethrows its errors.
    startDetached(loadCatalogues(gameSystemId), QStringLiteral("Error loading catalogues"));
    startDetached(loadGameSystemQuietly(gameSystemId), QStringLiteral("Error loading game system"));
}

QCoro::Task<> AppController::loadGameSystemQuietly(QString gameSystemId) {
    // Only std::exception is absorbed here.
    try {
        co_await loadGameSystem(gameSystemId);
    } catch (const std::exception&) {
        // Already logged and shown in errorMessage.
    }
}

QCoro::Task<> AppController::loadGameSystem(QString gameSystemId) {
    LoadingScope busy(*this);
    try {
        // The stamp is taken before the read: a file changed while it is
        // read makes the next load read it again.
        const std::optional<GameDataStamp> stamp = co_await gameDataStamp(gameSystemId);
        // The cache is keyed by id and stamp, so a changed stamp misses and the files are read
        // again. Without a stamp the cache is neither read nor filled.
        Shared<GameSystem> gameSystem = stamp ? m_gameDataCache->gameSystem(gameSystemId, *stamp) : nullptr;
        if (!gameSystem) {
            gameSystem = co_await m_catalogueService->loadGameSystem(gameSystemId);
            if (stamp)
                m_gameDataCache->keepGameSystem(gameSystemId, *stamp, gameSystem);
        }
        // The source is recorded before the game system becomes current, so
        // currentGameSystemSource already resolves inside handlers of currentGameSystemChanged.
        rememberGameSystemSource(gameSystem, gameSystemId);
        setCurrentGameSystem(std::move(gameSystem));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading game system: ") + errorText(e));
        setErrorMessage(errorText(e));
        // The error is rethrown so that awaiting callers such as refreshGameSystemArmyLists stop.
        // Detached callers go through loadGameSystemQuietly instead.
        throw;
    }
}

QCoro::Task<> AppController::loadCatalogues(QString gameSystemId) {
    LoadingScope busy(*this);
    try {
        // Unlike loadGameSystem, a failure here is logged and shown but never rethrown.
        const QStringList names = co_await m_catalogueService->loadCatalogues(gameSystemId);
        setCatalogueNames(names, gameSystemId);
        LoggingService::debug(QStringLiteral("Loaded Catalogues: %1").arg(names.size()));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading catalogues: ") + errorText(e));
        setErrorMessage(errorText(e));
    }
}

QCoro::Task<> AppController::loadCatalogue(QString gameSystemId, QString catalogueName) {
    // The success flag is dropped; errors are already shown by the reporting variant.
    co_await loadCatalogueReporting(gameSystemId, catalogueName);
}

QCoro::Task<bool> AppController::loadCatalogueReporting(QString gameSystemId, QString catalogueName) {
    // Returns true only when the catalogue became current. It returns false after the error has
    // been logged and shown.
    LoadingScope busy(*this);
    try {
        const std::optional<GameDataStamp> stamp = co_await gameDataStamp(gameSystemId);
        std::optional<GameDataCache::CatalogueData> kept =
            stamp ? m_gameDataCache->catalogue(gameSystemId, catalogueName, *stamp) : std::nullopt;
        if (!kept) {
            GameDataCache::CatalogueData read;
            read.catalogue = co_await m_catalogueService->loadCatalogue(gameSystemId, catalogueName);
            // Libraries are taken from the service right after loadCatalogue, so they are those of
            // the catalogue just read. Another load in between would change them.
            read.libraries = m_catalogueService->libraries();
            // A library that could not be read is tried again at the next
            // load: the folder may look the same when it can be read.
            if (stamp && m_catalogueService->librariesComplete())
                m_gameDataCache->keepCatalogue(gameSystemId, catalogueName, *stamp, read);
            kept = std::move(read);
        }
        // The name is copied first because the catalogue is moved out of kept two lines below.
        const QString name = kept->catalogue->name;
        // The source is set before setCurrentCatalogue emits, so isCurrentCatalogue already
        // answers true inside the change handlers.
        m_currentCatalogueSource = std::make_pair(gameSystemId, catalogueName);
        setCurrentCatalogue(std::move(kept->catalogue), std::move(kept->libraries));
        LoggingService::info(QStringLiteral("Loaded Catalogue: ") + name);
        co_return true;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading catalogue: ") + errorText(e));
        setErrorMessage(errorText(e));
    }
    co_return false;
}

bool AppController::isCurrentCatalogue(const QString& gameSystemId, const QString& catalogueName) const {
    // Both a loaded catalogue and a recorded source are required. A failed load leaves the
    // previous source and catalogue in place, so the answer still concerns the previous one.
    return m_rulesContext->currentCatalogue && m_currentCatalogueSource &&
           m_currentCatalogueSource->first == gameSystemId && m_currentCatalogueSource->second == catalogueName;
}

// ---------------------------------------------------------------------------
// Names and categories

QString AppController::formatGameSystemName(const QString& gameSystemId) {
    // Only the first two pieces are used. "wh40k-10e_main" gives "Warhammer 40,000 10th Edition",
    // "Foo_dev" gives "foo (dev)", and in "a_b_c" the "c" is dropped. An empty id still yields one
    // piece, so first() has something to return.
    const QStringList pieces = gameSystemId.split(QLatin1Char('_'));
    const QString repository = pieces.first().toLower();
    const std::optional<QString> branch =
        pieces.size() > 1 ? std::optional<QString>(pieces.at(1)) : std::nullopt;
    LoggingService::debug(QStringLiteral("Branch: ") + branch.value_or(QStringLiteral("null")));

    const QString name = repository == QLatin1String("wh40k-10e")
                             ? QStringLiteral("Warhammer 40,000 10th Edition")
                             : repository;
    if (branch && *branch != QLatin1String("main"))
        return name + QStringLiteral(" (") + *branch + QLatin1Char(')');
    return name;
}

// The :: prefix reaches the free function that shares this member's name.
const SharedList<CategoryEntry>& AppController::systemCategories() { return ::systemCategories(); }

// ---------------------------------------------------------------------------
// Updating all game systems

QCoro::Task<UpdateResult>
AppController::checkAllGameSystemsForUpdates(std::function<void(const QString&)> onProgress) {
    Console::write(QStringLiteral("Checking all game systems for updates"));
    LoadingScope busy(*this);
    try {
        report(onProgress, QStringLiteral("Cleaning up duplicate game systems..."));
        co_await m_gameSystemService->cleanupDuplicateGameSystems();

        // onProgress is passed on, so the update client reports through the same callback.
        const UpdateResult result = co_await m_updateClient->checkAndUpdateRepositories(onProgress);

        // Updated game systems are refreshed one after another. Each refresh loads that game
        // system and its catalogues, which changes the current game system and catalogue.
        for (const QString& id : result.updated) {
            report(onProgress,
                   QStringLiteral("Updating ") + formatGameSystemName(id) + QStringLiteral("..."));
            co_await refreshGameSystemArmyLists(id);
        }
        for (const QString& id : result.removedBranches)
            co_await handleRemovedBranch(id);
        co_return result;
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        LoggingService::error(QStringLiteral("Failed to check for updates: ") + text);
        setErrorMessage(text);
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Error");
        snackbar.message = QStringLiteral("Failed to check for updates: ") + text;
        snackbar.isError = true;
        Notifier::instance().showSnackbar(snackbar);
        // After the error is shown, it is rethrown so the caller also learns the update failed.
        throw;
    }
}

QCoro::Task<> AppController::handleRemovedBranch(QString gameSystemId) {
    // The id is cut at the first '_', unlike formatGameSystemName. For example, "repo_feature_x"
    // gives repository "repo" and branch "feature_x", while "repo" gives branch "main".
    const qsizetype cut = gameSystemId.indexOf(QLatin1Char('_'));
    const QString repository = cut < 0 ? gameSystemId : gameSystemId.left(cut);
    const QString branch = cut < 0 ? QStringLiteral("main") : gameSystemId.mid(cut + 1);

    QStringList rosterIds;
    // Rosters match only when their stored name equals the id exactly.
    for (const ArmyListMetadata& entry : m_armyListMetadata)
        if (entry.gameSystemName == gameSystemId)
            rosterIds << entry.id;

    // With no matching rosters no snackbar is shown, but the id is still removed below.
    if (!rosterIds.isEmpty()) {
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Branch Removed");
        snackbar.duration = kBranchRemovedSnackbarDuration;
        snackbar.position = Snackbar::Position::Bottom;
        const QString head = QStringLiteral("The ") + branch + QStringLiteral(" branch of ") + repository +
                             QStringLiteral(" has been removed. ");
        // Rosters are migrated only when the main branch is downloaded; otherwise they stay and
        // the user is asked to download it.
        if (m_downloadedGameSystems.contains(repository + QStringLiteral("_main"))) {
            // The rosters move to the main branch: their files and summaries
            // name <repository>_main (as a listing reads a bare repository
            // name), so that the editor, the game-day view and a summary
            // refresh after a synchronisation pass all find the game system
            // without waiting for a full listing.
            const QString readBack = fixGameSystemName(repository);
            // A roster that could not be read or written stays on its branch
            // and the update fails rather than report it moved; the others
            // still move (the branch is gone, and no later update names it).
            std::exception_ptr firstFailure;
            for (const QString& id : rosterIds) {
                try {
                    const std::shared_ptr<ArmyList> roster = co_await loadFullArmyList(id);
                    roster->gameSystemName = readBack;
                    co_await saveArmyListOrThrow(roster, true);
                    // The metadata is changed only after the save succeeded, on a copy that is
                    // then set whole. A failed save leaves both the file and its summary on the
                    // branch.
                    QList<ArmyListMetadata> metadata = m_armyListMetadata;
                    for (ArmyListMetadata& entry : metadata)
                        if (entry.id == id) {
                            entry = entry.copyWith({.gameSystemName = readBack});
                            break;
                        }
                    setArmyListMetadata(std::move(metadata));
                } catch (const std::exception&) {
                    if (!firstFailure)
                        firstFailure = std::current_exception();
                }
            }
            // The rethrow happens after every roster has been tried. Neither the snackbar nor the
            // removal below runs, so the id stays in the downloaded list.
            if (firstFailure)
                std::rethrow_exception(firstFailure);
            snackbar.message =
                head + QStringLiteral("Your army lists have been migrated to the main branch.");
        } else {
            snackbar.message =
                head + QStringLiteral("Please download the main branch to continue using your army lists.");
        }
        Notifier::instance().showSnackbar(snackbar);
    }

    // The id leaves the list, and so does the folder name it stands for: the
    // update pass found <repository>_<branch> missing or deleted it.
    QStringList ids = m_downloadedGameSystems;
    // Both spellings are removed. For "repo", the second call removes "repo_main".
    ids.removeAll(gameSystemId);
    ids.removeAll(repository + QLatin1Char('_') + branch);
    setDownloadedGameSystems(ids);
}

QCoro::Task<> AppController::refreshGameSystemArmyLists(QString gameSystemId) {
    LoggingService::info(QStringLiteral("Refreshing army lists for game system ID: ") + gameSystemId);
    try {
        // Metadata stores normalized names, so matching and loading both use the normalized id.
        const QString normalized = fixGameSystemName(gameSystemId);
        LoggingService::debug(QStringLiteral("Normalized game system ID: ") + normalized +
                              QStringLiteral(" (from: ") + gameSystemId + QLatin1Char(')'));

        QList<ArmyListMetadata> matching;
        for (const ArmyListMetadata& entry : m_armyListMetadata)
            if (entry.gameSystemName == normalized)
                matching << entry;
        LoggingService::debug(
            QStringLiteral("Found %1 army lists matching game system ID: ").arg(matching.size()) +
            normalized);
        LoggingService::debug(QStringLiteral("Total metadata entries: %1").arg(m_armyListMetadata.size()));
        // Up to five stored names are logged, which shows why nothing matched when the id and the
        // metadata disagree.
        if (!m_armyListMetadata.isEmpty()) {
            QStringList sample;
            for (const ArmyListMetadata& entry :
                 m_armyListMetadata.first(qMin(qsizetype(5), m_armyListMetadata.size())))
                sample << entry.gameSystemName;
            LoggingService::debug(QStringLiteral("Sample metadata gameSystemNames: ") + listText(sample));
        }
        // The method returns before loading the game system when no roster would use it.
        if (matching.isEmpty()) {
            LoggingService::info(QStringLiteral("No army lists found for game system ID: ") + normalized);
            co_return;
        }

        // A failure here is caught at the end, and no roster is refreshed.
        co_await loadGameSystem(normalized);
        // Sorting by catalogue groups the rosters so each catalogue loads once per run. For
        // example, B, A, B becomes A, B, B: two loads instead of three. The sort is stable, so
        // rosters keep their order within a catalogue.
        std::stable_sort(matching.begin(), matching.end(),
                         [](const ArmyListMetadata& a, const ArmyListMetadata& b) {
                             return QString::compare(a.catalogue, b.catalogue, Qt::CaseSensitive) < 0;
                         });

        std::optional<QString> loadedCatalogue;
        bool catalogueLoaded = false;
        for (const ArmyListMetadata& entry : matching) {
            const std::shared_ptr<ArmyList> roster = co_await loadFullArmyList(entry.id);
            if (!loadedCatalogue || roster->catalogue != *loadedCatalogue) {
                // The link index is cleared before switching catalogues, so entries from the
                // previous catalogue do not carry over.
                rulesContext().index.selectionEntriesFromLinks.clear();
                catalogueLoaded = co_await loadCatalogueReporting(normalized, roster->catalogue);
                loadedCatalogue = roster->catalogue;
                if (catalogueLoaded)
                    populateSharedSelectionEntries();
            }
            // Rebuilding a roster from another catalogue's data would drop
            // its selections: a roster whose catalogue failed to load stays
            // as it is on disk.
            if (!catalogueLoaded) {
                LoggingService::warning(QStringLiteral("Skipped army list ") + roster->name +
                                        QStringLiteral(": its catalogue could not be loaded: ") +
                                        roster->catalogue);
                continue;
            }
            // The roster is rebuilt against the freshly loaded game system and catalogue.
            updateArmyList(roster, {.isReload = true, .reassessHidden = true, .recalculate = true});
            LoggingService::debug(QStringLiteral("Refreshed army list: ") + roster->name +
                                  QStringLiteral(", Points: %1").arg(roster->points));
        }

        // Summaries are reloaded once, after every roster has been refreshed.
        co_await loadArmyLists(true);
        LoggingService::info(QStringLiteral("Completed refreshing %1 army lists for ").arg(matching.size()) +
                             normalized);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error refreshing army lists: ") + errorText(e));
        // The error is not rethrown, so the update pass goes on to the next game system.
        setErrorMessage(QStringLiteral("Failed to refresh army lists: ") + errorText(e));
    }
}
