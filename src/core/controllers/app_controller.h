#pragma once

#include "models/catalogue.h"
#include "models/folder.h"
#include "models/folder_snapshot.h"
#include "models/game_system.h"
#include "platform/app_lifecycle.h"
#include "platform/async_mutex.h"
#include "platform/clock.h"
#include "platform/service_registry.h"
#include "rules/constraints_service.h"
#include "rules/rules_context.h"
#include "services/export_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class CatalogueService;
class ConstraintsService;
class FirebaseRestService;
class GameDataCache;
class GameSystemService;
class GitHubService;
class ListSyncService;
class RulesEngine;
class SecureStorageService;
struct UpdateResult;

// Named options of `AppController::updateArmyList`.
struct ArmyListUpdateOptions {
    // Not reported to the synchronisation as a change.
    bool isReload = false;
    // Hidden selections are removed.
    bool reassessHidden = false;
    // Every unit is reset to its catalogue state before its modifiers.
    bool recalculate = false;
};

// Named options of `AppController::updateSelectedSelection`.
struct SelectionChangeOptions {
    // Part of a full recalculation: the pipeline does not run again.
    bool isRecalculating = false;
    bool isReload = false;
    // The unit is reset to its catalogue state first (profiles too).
    bool rebuild = false;
    // The unit the changed selection belongs to (the changed selection
    // itself when null).
    Selection* topLevelSelection = nullptr;
};

// The single application controller: the one owner of the observable state
// the screens bind to, and of the services that act on it. Values are Qt
// properties with a change signal; lists have a change signal.
//
// Its sections live in app_controller_<concern>.cpp files. Those files are
// one class cut into slices, not a pattern to follow: new work that would make
// the controller grow goes into a class of its own with its own header (as
// RulesContext or RosterRollback did), which the controller holds or calls.
class AppController : public QObject, public RegistryLifecycle, public AppLifecycleObserver {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;

    // ===== Construction and start-up (app_controller.cpp) =====

    // Looks up the registered GameSystemService (it must be registered), and
    // takes the registered cloud client or registers a new one.
    AppController();
    ~AppController() override;

    // Starts the controller's work without waiting for it: unit defaults,
    // sort key, life-cycle observer, the initialisation chain, and the 3 s
    // safety timer that marks the data ready if nothing else has.
    // While registered, the controller is what the lower floors ask for the
    // current roster, catalogue name and player names (their default providers).
    void onInit() override;
    void onClose() override;

    // The player and team names as an export service reads them.
    ExportService::PlayerNames exportPlayerNames();

    static constexpr Milliseconds kSafetyTimeout{3000};
    static constexpr Milliseconds kTallyhallTimeout{4000};

    GameSystemService& gameSystemService() const { return *m_gameSystemService; }
    GitHubService& updateClient() const { return *m_updateClient; }
    FirebaseRestService& firebaseService() const { return *m_firebaseService; }
    ConstraintsService& constraintsService() const { return *m_constraintsService; }

    // Releases the first frame; set once, never cleared.
    Q_PROPERTY(bool isDataReady READ isDataReady NOTIFY isDataReadyChanged)
    bool isDataReady() const { return m_isDataReady; }
    void setDataReady();

    // Whether the roster editor offers the Tallyhall export.
    Q_PROPERTY(bool showTallyhallExport READ showTallyhallExport NOTIFY showTallyhallExportChanged)
    bool showTallyhallExport() const { return m_showTallyhallExport; }

    QCoro::Task<> _initializeApp();
    // Reads the cloud flag that shows the Tallyhall export: at most 4 s,
    // false on any failure. Never fails.
    QCoro::Task<> _checkTallyhallConfig();

signals:
    void isDataReadyChanged(bool ready);
    void showTallyhallExportChanged(bool show);

private:
    // Builds the controller's own code-hosting client (used only to update
    // all game systems).
    static std::shared_ptr<GitHubService> _initializeGitHubService();

public:
    // ===== Device preferences (app_controller_preferences.cpp) =====

    Q_PROPERTY(bool showFactionFolders READ showFactionFolders NOTIFY showFactionFoldersChanged)
    Q_PROPERTY(bool unitCardsStartExpanded READ unitCardsStartExpanded NOTIFY unitCardsStartExpandedChanged)
    Q_PROPERTY(bool selectionGroupsStartExpanded READ selectionGroupsStartExpanded NOTIFY
                   selectionGroupsStartExpandedChanged)
    // Text scale of the whole interface.
    Q_PROPERTY(double fontSizeMultiplier READ fontSizeMultiplier NOTIFY fontSizeMultiplierChanged)
    Q_PROPERTY(QString playerName READ playerName NOTIFY playerNameChanged)
    Q_PROPERTY(QString teamName READ teamName NOTIFY teamNameChanged)

    bool showFactionFolders() const { return m_showFactionFolders; }
    bool unitCardsStartExpanded() const { return m_unitCardsStartExpanded; }
    bool selectionGroupsStartExpanded() const { return m_selectionGroupsStartExpanded; }
    double fontSizeMultiplier() const { return m_fontSizeMultiplier; }
    QString playerName() const { return m_playerName; }
    QString teamName() const { return m_teamName; }

    // The six preference keys, in the order they are read.
    static const QStringList& preferenceKeys();

    // Reads the six preferences from the device settings; a missing one gets
    // its default written back. Never fails: on a failure all six take their
    // defaults for this run.
    QCoro::Task<> loadAllPreferences();
    // Stores a device setting and, for the six keys, shows it. Never fails:
    // answers whether the value was stored (a failed store is logged and
    // leaves the shown value as it was).
    QCoro::Task<bool> savePreference(QString key, Json value);
    // Shows player and team names read from the device settings by a screen,
    // without storing them.
    void showPlayerNames(const QString& playerName, const QString& teamName);

signals:
    void showFactionFoldersChanged(bool value);
    void unitCardsStartExpandedChanged(bool value);
    void selectionGroupsStartExpandedChanged(bool value);
    void fontSizeMultiplierChanged(double value);
    void playerNameChanged(const QString& value);
    void teamNameChanged(const QString& value);

private:
    void resetPreferencesToDefaults();
    void notifyPreference(const QString& key);
    void notifyAllPreferences();
    // Sets one preference's field from a JSON value without notifying;
    // throws when the value is of a kind the key does not take.
    void applyPreference(const QString& key, const Json& value, bool fromStore);

public:
    // ===== Game data (app_controller_game_data.cpp) =====
    // The downloaded game systems, the game system and catalogue the screens
    // work on with the catalogue's libraries (kept in the rules context, so
    // the rules engine sees them), the catalogue names of the chosen game
    // system, and the update of all downloaded game systems.

    // Ids of the downloaded game systems.
    Q_PROPERTY(
        QStringList downloadedGameSystems READ downloadedGameSystems NOTIFY downloadedGameSystemsChanged)
    // Set while any game-data work runs (see beginLoading).
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The game system chosen in the create-roster form (empty when none).
    Q_PROPERTY(QString selectedGameSystem READ selectedGameSystemText NOTIFY selectedGameSystemChanged)
    Q_PROPERTY(QStringList catalogueNames READ catalogueNames NOTIFY catalogueNamesChanged)

    CatalogueService& catalogueService() const { return *m_catalogueService; }

    const QStringList& downloadedGameSystems() const { return m_downloadedGameSystems; }
    void setDownloadedGameSystems(const QStringList& ids);
    const std::optional<QString>& selectedGameSystem() const { return m_selectedGameSystem; }
    QString selectedGameSystemText() const { return m_selectedGameSystem.value_or(QString()); }
    void setSelectedGameSystem(std::optional<QString> id);
    const QStringList& catalogueNames() const { return m_catalogueNames; }
    // The game-system id whose catalogue names catalogueNames holds (none
    // before a listing, or when set without one).
    const std::optional<QString>& catalogueNamesGameSystem() const { return m_catalogueNamesGameSystem; }
    void setCatalogueNames(const QStringList& names, std::optional<QString> gameSystemId = std::nullopt);

    // isLoading is a busy counter, not a flag that the first finisher clears:
    // every piece of work (a load, the update of all game systems, a download
    // of the add-game-system dialog) holds one count while it runs, and
    // isLoading is true while any count is held.
    bool isLoading() const { return m_loadingCount > 0; }
    void beginLoading();
    void endLoading();
    // Holds one count of isLoading for its lifetime.
    class LoadingScope {
    public:
        explicit LoadingScope(AppController& controller) : m_controller(&controller) {
            controller.beginLoading();
        }
        ~LoadingScope() { release(); }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;
        // Gives the count back now (idempotent).
        void release();

    private:
        AppController* m_controller;
    };

    // The game system and catalogue loaded last and the catalogue's library
    // catalogues (none until loaded).
    const Shared<GameSystem>& currentGameSystem() const;
    const Shared<Catalogue>& currentCatalogue() const;
    const std::optional<SharedList<Catalogue>>& libraryCatalogues() const;

    // Refreshes downloadedGameSystems and clears errorMessage. Never fails.
    QCoro::Task<> loadGameSystems();
    // Sets selectedGameSystem and starts loadCatalogues and loadGameSystem
    // side by side without waiting; their failures show in errorMessage.
    void selectGameSystem(QString gameSystemId);
    // Sets currentGameSystem. A failure is logged, put into errorMessage and
    // passed on; the previous game system stays.
    QCoro::Task<> loadGameSystem(QString gameSystemId);
    // Makes a game system loaded earlier current again (a screen that loaded
    // another one for a while gives the previous one back); nothing for none.
    void restoreGameSystem(Shared<GameSystem> gameSystem);
    // Replaces catalogueNames. Never fails (errorMessage).
    QCoro::Task<> loadCatalogues(QString gameSystemId);
    // Sets currentCatalogue and libraryCatalogues; does not rebuild the
    // shared-entry index (the caller does). Never fails: a failure leaves
    // both as they were and sets errorMessage.
    QCoro::Task<> loadCatalogue(QString gameSystemId, QString catalogueName);
    // loadCatalogue telling whether the catalogue is now the current one.
    QCoro::Task<bool> loadCatalogueReporting(QString gameSystemId, QString catalogueName);
    // True when the current catalogue is the one loaded last by
    // loadCatalogue(gameSystemId, catalogueName): a roster is recalculated or
    // created only against its own catalogue of its own game system.
    bool isCurrentCatalogue(const QString& gameSystemId, const QString& catalogueName) const;
    // The downloaded game-system id the current game system was read from
    // (by loadGameSystem, also when restored later), or none.
    std::optional<QString> currentGameSystemSource() const;
    // The game data read so far, kept while their files are unchanged:
    // loadGameSystem and loadCatalogue take what it holds instead of reading
    // the files again, and the index rebuild gets back what it kept for them.
    GameDataCache& gameDataCache() const { return *m_gameDataCache; }

    // The display name of a game-system id: "wh40k-10e_dev" gives
    // "Warhammer 40,000 10th Edition (dev)".
    static QString formatGameSystemName(const QString& gameSystemId);
    // The 15 unit categories the screens and exports group units by, in order
    // (models/system_categories.h).
    static const SharedList<CategoryEntry>& systemCategories();

    static constexpr Milliseconds kBranchRemovedSnackbarDuration{5000};

    // Cleans up duplicate game systems, runs the update pass of updateClient,
    // refreshes the rosters of every updated game system and moves the
    // rosters of removed branches. Returns the pass's groups unchanged. A
    // failure is logged, shown as the snackbar "Error" and passed on.
    QCoro::Task<UpdateResult> checkAllGameSystemsForUpdates(std::function<void(const QString&)> onProgress);
    // Re-reads, recalculates and saves every roster of one game system.
    // Never fails (errorMessage).
    QCoro::Task<> refreshGameSystemArmyLists(QString gameSystemId);

signals:
    void downloadedGameSystemsChanged();
    void isLoadingChanged(bool loading);
    void selectedGameSystemChanged();
    void catalogueNamesChanged();
    void currentGameSystemChanged();
    void currentCatalogueChanged();
    void libraryCataloguesChanged();

private:
    void setCurrentGameSystem(Shared<GameSystem> gameSystem);
    void rememberGameSystemSource(const Shared<GameSystem>& gameSystem, const QString& gameSystemId);
    void setCurrentCatalogue(Shared<Catalogue> catalogue, SharedList<Catalogue> libraries);
    QCoro::Task<> loadGameSystemQuietly(QString gameSystemId);
    // Moves the rosters of a removed branch (or asks the user to download
    // the main branch) and drops the id from downloadedGameSystems.
    QCoro::Task<> handleRemovedBranch(QString gameSystemId);

    std::unique_ptr<CatalogueService> m_catalogueService;
    std::unique_ptr<GameDataCache> m_gameDataCache;
    // The game-system id and catalogue name the current catalogue was loaded from.
    std::optional<std::pair<QString, QString>> m_currentCatalogueSource;
    // The game-system ids the game systems loaded so far were read from (the
    // records still alive), so a restored one keeps its source.
    QList<std::pair<std::weak_ptr<const GameSystem>, QString>> m_gameSystemSources;
    int m_loadingCount = 0;

public:
    // ===== Roster library (app_controller_roster_library.cpp) =====
    // Roster files "<app data>/army_lists/<id>.xml" and their summaries. The
    // roster operations the user starts (create, duplicate, rename, import,
    // delete) are in app_controller_roster_operations.cpp.

    // Last error text for the screens (none when empty).
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // Points of the current roster.
    Q_PROPERTY(int totalPoints READ totalPoints NOTIFY totalPointsChanged)

    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(std::optional<QString> message);
    int totalPoints() const { return m_totalPoints; }
    void setTotalPoints(int points);

    // Summaries of all rosters, in the order the roster folder listed them.
    const QList<ArmyListMetadata>& armyListMetadata() const { return m_armyListMetadata; }

    bool isLoadingLists() const { return m_isLoadingLists; }
    // The summaries are known: a listing has ended (or summaries were set).
    // Until then empty summaries mean "not listed yet", not "no rosters".
    bool hasListedArmyLists() const { return m_armyListsListed; }

    static constexpr int kSaveAttempts = 3;
    static constexpr Milliseconds kFirstSaveRetryWait{100};
    static constexpr Milliseconds kMetadataRefreshDebounce{100};
    // Size of the pieces in which the listing reads a roster file.
    static constexpr qint64 kListingChunkBytes = 64 * 1024;

    // Writes the roster file (three attempts, waiting 100 and 200 ms) and
    // reports the change to the synchronisation service (unless isReload);
    // with skipFolderSync false a folder synchronisation follows. Saves of one
    // roster run one after another, in call order, so an older save (or its
    // retry) never lands after a newer one. Never throws: a failure is logged,
    // kept in errorMessage ("Failed to save army list: <error>") and, unless
    // the save is a reload, shown as the error snackbar; the result is false.
    QCoro::Task<bool> saveArmyList(std::shared_ptr<ArmyList> armyList, bool isReload = false,
                                   bool skipFolderSync = true);
    // Reads and fully parses "<id>.xml" and sets totalPoints. Throws
    // AppException("Failed to load army list: <error>").
    QCoro::Task<std::shared_ptr<ArmyList>> loadFullArmyList(QString id);
    // Makes the roster the current roster.
    void loadArmyList(std::shared_ptr<ArmyList> armyList);
    // Rebuilds the summaries from the roster files (reading each only up to
    // "</roster>"), removes the files of deleted-roster markers and fixes
    // legacy game-system ids, rewriting those files. A file that cannot be
    // read or parsed is counted and skipped; it never hides the others. A
    // second call while one runs returns at once. The listing gives the
    // event loop a turn before it starts and after every few milliseconds of
    // reading, so it never holds a frame back. Never throws.
    QCoro::Task<> loadArmyLists(bool isReload = false);
    // Removes the temporary files that interrupted saves (a crash, a kill)
    // left in the roster folder and beside the data folder's own files; runs
    // at start-up before anything is listed or saved. Never throws.
    QCoro::Task<> removeInterruptedSaveFiles();
    // Rebuilds the summaries by fully parsing every ".xml" file, keeping each
    // roster's last-modified time. Never throws.
    QCoro::Task<> refreshArmyListMetadata();
    // Notifies the listeners of armyListMetadata 100 ms after the last
    // request; the summaries are not reloaded.
    void _debouncedMetadataRefresh();

    // Every occurrence of the legacy branch word "Quillmoss" replaced by
    // "main", and "_main" appended when there is no "_".
    static QString fixGameSystemName(const QString& gameSystemName);

    // ----- Roster operations (app_controller_roster_operations.cpp) -----

    // The game system id every new roster carries.
    static constexpr QLatin1String kNewRosterGameSystemId{"sys-352e-adc2-7639-d6a9"};

    // Why a roster name is refused, or nothing for a valid name.
    static std::optional<QString> getListNameValidationError(const QString& name);

    // Builds the force of a new roster from its force entry;
    // addForceFromEntry unless a test installs another.
    using ForceBuilder =
        std::function<QCoro::Task<>(std::shared_ptr<ArmyList> armyList, ForceEntry forceEntry,
                                    Shared<GameSystem> gameSystem, QString catalogue)>;
    void setForceBuilder(ForceBuilder builder);

    // Makes, saves and lists a new roster with one force. Throws on failure:
    // a force that cannot be built whole (an automatic selection that cannot
    // be added) fails with "Failed to create roster: <error>" (also in
    // errorMessage) before anything is written; a failed save lists nothing.
    QCoro::Task<std::shared_ptr<ArmyList>> createRoster(QString name, QString gameSystemName,
                                                        QString catalogue, ForceEntry forceEntry);
    // Copies a roster (forces and selections as they are, with the same
    // selection ids) under a new id and name into a folder. Throws after
    // recording the failure in errorMessage.
    QCoro::Task<> duplicateArmyList(QString sourceId, QString newName, QString folderId);
    // Renames a listed roster and its file; an id without a summary does
    // nothing. On failure the previous summary is restored and the failure
    // thrown.
    QCoro::Task<> renameArmyList(QString id, QString newName);
    // Saves a copy of the roster under a new id, files it in "all" and
    // reloads the summaries. Refuses a roster whose own id is not a plain id
    // (1 to 64 letters, digits, "_" or "-"). Gives the new id; throws when
    // the roster is not stored. A stored roster that the folder file cannot
    // file is still imported: listed, in no folder, with the snackbar "Error"
    // "Imported "<name>", but could not file it in "<folder>": <error>".
    QCoro::Task<QString> importArmyList(std::shared_ptr<ArmyList> armyList);
    // Marks the roster deleted for the synchronisation, writes the folders
    // without it, then removes its file and its summary. A file that cannot
    // be removed (checked first) or a folder file that cannot be written
    // changes nothing else: the roster stays listed and filed, `errorMessage`
    // is set and the snackbar "Error" shows the failure. Never throws.
    QCoro::Task<> deleteArmyList(QString id);

signals:
    void errorMessageChanged();
    void totalPointsChanged(int points);
    void armyListMetadataChanged();
    // A change of the roster `id` is being saved (a save or recalculation
    // that is not a reload): the roster now differs from what was loaded.
    void armyListEdited(const QString& id);

private:
    QCoro::Task<QString> armyListsDirectory();
    QCoro::Task<> loadArmyListsFromFiles(bool isReload);
    // The whole save; the failure text ("Failed to save army list: <error>")
    // or nothing.
    QCoro::Task<std::optional<QString>> saveArmyListReporting(std::shared_ptr<ArmyList> armyList,
                                                              bool isReload, bool skipFolderSync);
    QCoro::Task<> writeArmyListFile(QString path, QString id, QByteArray content);
    // The same save, throwing AppException with the failure text.
    QCoro::Task<> saveArmyListOrThrow(std::shared_ptr<ArmyList> armyList, bool skipFolderSync);
    // The error snackbar of a failed save that no caller reports itself.
    void showSaveFailure(const QString& failure);
    // The later of the file's time and the time the synchronisation recorded.
    std::optional<TimePoint> lastModifiedFor(const QString& id, std::optional<TimePoint> fileTime) const;
    void setArmyListMetadata(QList<ArmyListMetadata> metadata);
    // After a roster operation changed the summaries in place: tells the
    // screens, and a listing running meanwhile that it must list again.
    void summariesEdited();
    // The summary of a new or copied roster, with the recorded time when
    // there is one.
    ArmyListMetadata newRosterMetadata(const ArmyList& armyList) const;
    // True when the roster's file is gone (removed now, or never there);
    // false, after reporting the failure, when it could not be removed.
    QCoro::Task<bool> _deleteArmyListFile(QString id);
    bool m_isLoadingLists = false;
    // Summaries changed by a roster operation (create, duplicate, rename,
    // delete) and listings asked for while a listing ran: a listing that
    // ran meanwhile read the folder before them, so it lists again.
    quint64 m_summaryEdits = 0;
    bool m_listAgain = false;
    bool m_armyListsListed = false;
    std::unique_ptr<Timer> m_metadataRefreshTimer;
    QList<ArmyListMetadata> m_armyListMetadata;
    // One lock per roster id while saves of it are queued.
    std::map<QString, std::shared_ptr<AsyncMutex>> m_saveLocks;
    ForceBuilder m_forceBuilder;

public:
    // ===== Folders and the all-rosters sort order (app_controller_folders.cpp) =====

    // Sort key of the all-rosters view.
    Q_PROPERTY(QString allListsSortBy READ allListsSortBy NOTIFY allListsSortByChanged)
    const QString& allListsSortBy() const { return m_allListsSortBy; }
    // The six valid sort keys, in order.
    static const QStringList& allListsSortKeys();

    // The user's folders in display order; "all" only when it came from the
    // synchronisation service. The records are shared with that service.
    const FolderList& folders() const { return m_folders; }

    // Loads the folder file, else the synchronisation service's folders.
    // An undecodable folder file is moved aside ("folders.json.bad-<time>")
    // before anything can write a new one. Never throws.
    QCoro::Task<> loadFolders();
    // Saves a change made to the folders: the one way to store an edit of
    // them. Writes the folder file (without "all") and hands the folders to
    // the synchronisation service. When the folder file cannot take it, the
    // folders go back to what the file holds (as last read or written, or
    // what the synchronisation gave), so the screen shows what a restart
    // would and the same change can be made again; the failure is recorded
    // and thrown on. (The synchronisation's own writes go through
    // takeFoldersFromSync and its kin.)
    QCoro::Task<> saveFolderEdit(bool updateTimestamp = true);
    // Asks the synchronisation service, when there is one, for a folder pass.
    void _ensureFolderSync();
    QCoro::Task<> addFolder(QString name);
    QCoro::Task<> renameFolder(QString folderId, QString newName);
    QCoro::Task<> deleteFolder(QString folderId);
    QCoro::Task<> moveArmyListToFolder(ArmyListMetadata metadata, std::shared_ptr<Folder> folder);
    // Never throws.
    QCoro::Task<> removeArmyListFromFolder(QString armyListId, QString folderId);
    // Takes the same folder records in a new order (a list that does not hold
    // exactly the current records is refused with a warning) and tells the
    // listeners; also the way to publish a changed roster order inside a
    // folder. Stores nothing: the caller saves.
    void setFolderOrder(FolderList folders);

    void setAllListsSortBy(const QString& key);
    QCoro::Task<> _saveAllListsSortPreference();
    QCoro::Task<> _loadAllListsSortPreference();

signals:
    void allListsSortByChanged(const QString& sortBy);
    void foldersChanged();

private:
    // Writes the folder file (without "all") and hands the folders to the
    // synchronisation service; the folders stay as they are when it fails.
    // Throws after recording the failure.
    QCoro::Task<> saveFolders(bool updateTimestamp = true);
    // Files a roster that is already stored and listed (a duplicate, an
    // import); a filing the folder file cannot take is shown with `format`
    // ("...%1 (roster)...%2 (folder)...%3 (reason)") and gives false.
    QCoro::Task<bool> fileStoredRoster(QString format, QString name, QString folderName, QString logPrefix);
    void setFolders(FolderList folders);
    void removeLegacyOrderFile(const QString& appDataDirectory, bool duringLoad);

    QString m_allListsSortBy = QStringLiteral("lastModified");
    FolderList m_folders;
    // What a failed folder edit puts back: the folders as the device last
    // had them from a successful read or save of the folder file, or from the
    // synchronisation (a download, even one the file could not take).
    FolderSnapshot m_storedFolders;
    // Number of folders (for the start-up summary line).
    int folderCount() const { return int(m_folders.size()); }

public:
    // ===== Sign-in and synchronisation hooks (app_controller_account.cpp) =====
    // A signed-in user is a current-user record whose "isAnonymous" is not
    // true. The synchronisation service exists only while one is present.
    // Every operation here catches and logs its own failures.

    static constexpr Milliseconds kAccountCheckPeriod{300'000};
    // Two account checks closer than this skip the second.
    static constexpr Milliseconds kAccountCheckMinInterval{1'800'000};
    static constexpr int kTokenRefreshEveryTicks = 6;
    // Limit of each current-user look-up and token refresh made here.
    static constexpr Milliseconds kCloudAnswerTimeout{5000};
    // Wait of the early restoration when no cloud client is registered.
    static constexpr Milliseconds kCloudClientWait{500};

    static bool isSignedInUser(const std::optional<QVariantMap>& user);

    // Starts (or restarts) the periodic account check: every 300 s a check,
    // every sixth tick a token refresh.
    void _startAccountCheckTimer();
    // At most once per 30 minutes: removes the synchronisation service when
    // there is definitely no signed-in user, creates it for a signed-in user
    // without one. A look-up that times out or fails changes nothing.
    QCoro::Task<> _checkAccountStatus();
    QCoro::Task<> _refreshTokenPeriodically();
    // The start-up restoration: reports what the stored sign-in gives.
    QCoro::Task<> _restoreAuthenticationEarly();
    // Fails when no SecureStorageService is registered.
    QCoro::Task<> _ensureSecureStorageReady();
    // The restoration on resume; a second call while one runs returns at once.
    QCoro::Task<> _tryRestoreAuthentication();
    bool isRestoringSignIn() const { return m_isRestoringSignIn; }
    bool isCheckingAccount() const { return m_isCheckingAccount; }

private:
    // The current user, waiting at most `limit`; nothing when no answer came
    // in time (the look-up itself may answer "no user").
    static QCoro::Task<std::optional<std::optional<QVariantMap>>>
    lookUpCurrentUser(std::shared_ptr<FirebaseRestService> client, Milliseconds limit);

    std::unique_ptr<Timer> m_accountCheckTimer;
    int m_accountCheckTicks = 0;
    bool m_isCheckingAccount = false;
    bool m_isRestoringSignIn = false;
    std::optional<TimePoint> m_lastAccountCheck;

public:
    // ===== Synchronisation service hooks (app_controller_sync.cpp) =====
    // The service exists only while a signed-in user is present. The engine
    // is built by a factory the application installs; without one no service
    // is ever created and the hooks say so.

    using ListSyncServiceFactory = std::function<std::shared_ptr<ListSyncService>()>;
    // Process-wide, like the creation flag (nullptr removes it).
    static void setListSyncServiceFactory(ListSyncServiceFactory factory);

    // Creates, registers, initialises and starts the service for a signed-in
    // user who has none. One creation runs at a time in the process; a second
    // call meanwhile returns at once. A look-up that times out or fails
    // creates nothing. Never fails.
    QCoro::Task<> initializeSyncServiceIfNeeded();
    // Deletes the service's registration (closing it) and forgets it.
    void cleanupSyncService();
    // After a password sign-in: refreshes the token, creates the service and
    // reloads the folders. Calls `onComplete` exactly once however it ends.
    QCoro::Task<> handleUserSignIn(std::function<void()> onComplete);

    // The synchronisation service of a signed-in user, or null.
    ListSyncService* listSyncService() const { return m_listSyncService.get(); }
    std::shared_ptr<ListSyncService> sharedListSyncService() const { return m_listSyncService; }
    void setListSyncService(std::shared_ptr<ListSyncService> service) {
        if (m_listSyncService == service)
            return;
        m_listSyncService = std::move(service);
        emit listSyncServiceChanged();
    }
    // listSyncService is set and a ListSyncService is registered.
    bool isSyncServiceActive() const;
    // A registered ListSyncService is running a pass.
    bool isSyncPassRunning() const;

    // ----- The synchronisation engine's host (app_controller_sync_host.cpp) -----
    // Installs the factory that builds the synchronisation engine over the
    // registered cloud client and store, with this process's state and a
    // host over the registered controller.
    static void installListSyncEngine();
    // Puts `all` in place of the All Lists folder (appending it when there is
    // none) and saves the folders without a new folder time.
    QCoro::Task<> takeAllListsFolderFromSync(std::shared_ptr<Folder> all);
    // Replaces the folders with the synchronised ones and saves them; they
    // are what a failed edit puts back from then on, saved or not.
    QCoro::Task<> takeFoldersFromSync(FolderList folders, bool updateTimestamp);
    // Saves a roster text from the synchronisation as a new roster named
    // `name`, in no folder; returns its id. Throws when nothing was saved.
    QCoro::Task<QString> saveRosterTextAsNew(QString rosterXml, QString name);

private:
    // The close hook's part: a last full pass (not waited for) and the
    // periodic timer stopped.
    void closeSyncService();
    QCoro::Task<> signInSteps();

    std::shared_ptr<ListSyncService> m_listSyncService;

public:
    // ===== Application life cycle (app_controller_lifecycle.cpp) =====
    // Every change is logged and appended to the life-cycle log; a resume
    // restores the sign-in, reloads the preferences and the roster summaries
    // and then checks that the current route still has its arguments.

    // Delay from the resumed state to the resume steps.
    static constexpr Milliseconds kResumeDelay{500};
    // Delay from the reloads to the navigation check.
    static constexpr Milliseconds kNavigationCheckDelay{1000};

    // Registers the controller for life-cycle changes (onClose removes it).
    void startObservingLifecycle();
    // The default providers of the export, stratagem and route-argument code.
    void installDefaultProviders();
    void removeDefaultProviders();
    // Returns at once; never throws.
    void didChangeAppLifecycleState(AppLifecycleState state) override;
    // Appends one entry to the life-cycle log; failures are ignored.
    QCoro::Task<> logToFile(QString message);
    // A roster-summary load, an account check or a synchronisation pass runs.
    bool hasOngoingOperations() const;

private:
    void handleImmediateLifecycleChange(AppLifecycleState state);
    void checkForInterruptedOperations();
    QCoro::Task<> resumeInterruptedOperations();
    void logEverywhere(const QString& message);
    QCoro::Task<> runResumeSequence();

    // Set when the start-up listing starts: the first resume after it does
    // not list the rosters again.
    bool m_firstResumeSkipsListing = false;

public:
    // ===== Unit default configurations (app_controller_unit_defaults.cpp) =====
    // The saved configuration of a unit (number, notes, direct children) per
    // game system, catalogue and entry, kept in the device setting
    // "unit_default_configs" as a map from storage key
    // ("<game system>::<catalogue>::<entry id>") to record, and cached here.
    // Stored changes are read-modify-write under one hold of the store's lock.
    // None of these operations fails; failures are logged.

    // The device setting that holds them.
    static constexpr QLatin1String kUnitDefaultConfigsKey{"unit_default_configs"};
    // The context of a roster without game system or catalogue.
    static constexpr QLatin1String kUnknownCatalogContext{"unknown::unknown"};

    // Storage key to record: the records read or written so far.
    const std::map<QString, Json>& unitDefaultConfigs() const { return m_unitDefaultConfigs; }
    // Replaces the cache with the stored records (empties it on a failure).
    QCoro::Task<> loadAllUnitDefaults();
    // The record of the entry in the current roster's context (the cache
    // first), or none.
    QCoro::Task<std::optional<Json>> getUnitDefaultConfig(QString entryId);
    // The record of a storage key (the cache first), or none.
    QCoro::Task<std::optional<Json>> getUnitDefaultConfigByKey(QString storageKey);
    // A non-empty record is stored for the entry.
    QCoro::Task<bool> hasUnitDefaultConfig(QString entryId);
    // Stores the unit's record under its entry (the last segment of its
    // entry path). The record is taken before this returns.
    // With `reportFailure` a failed store is passed on (after it is logged),
    // so the roster editor never reports a default it could not store.
    QCoro::Task<> saveUnitDefaultConfig(const Selection& unit, bool reportFailure = false);
    QCoro::Task<> clearUnitDefaultConfig(QString entryId, bool reportFailure = false);

    // "<game-system id>::<catalogue name>" of the roster (the current one),
    // or "unknown::unknown" with a warning when either is empty.
    static QString _getCatalogContext(const ArmyList& armyList);
    QString _getCatalogContext() const;
    QString _buildStorageKey(const QString& entryId) const;
    static QString _getBaseEntryIdFromEntry(const SelectionEntry& entry);
    static QString _getBaseEntryId(const Selection& selection);
    // "number" (unless 1), "notes" (unless empty) and "childSelections" (one
    // {"entryId", "number", "entryGroupId"} per direct child), in that order.
    static Json _serializeSelectionConfig(const Selection& unit);
    // Applies the record saved for the (resolved) entry to a new unit: its
    // number, notes and saved children, each child built with its own
    // defaults (a child whose entry is gone is left out with a warning).
    // True when a non-empty record was applied. A record that cannot be read
    // whole changes nothing and gives false.
    QCoro::Task<bool> applyUnitDefaultConfig(Shared<SelectionEntry> entry, Selection* unit);

private:
    QCoro::Task<> storeUnitDefaultConfig(QString storageKey, Json record, bool reportFailure);
    // The entry of a saved child: a shared entry, else an entry link of the
    // unit's entry that leads to it, else an entry below the unit's entry.
    Shared<SelectionEntry> findSavedChildEntry(const SelectionEntry& unitEntry, const QString& childId) const;

    std::map<QString, Json> m_unitDefaultConfigs;
    // Counts saves and clears, so a read that overlapped one does not cache.
    uint64_t m_unitDefaultsGeneration = 0;

public:
    // ===== Unit and force creation (app_controller_unit_creation.cpp) =====

    // The entry that stands for the roster's notes, not for a unit.
    static constexpr QLatin1String kListNotesEntryId{"list-notes-artificial"};
    // The two force entries that start with automatic selections.
    static constexpr QLatin1String kStandardForceEntryId{"bb9d-299a-ed60-2d8a"};
    static constexpr QLatin1String kCrusadeForceEntryId{"cac3-71d1-ea4b-795d"};

    // The selection the rules evaluate conditions against while a unit is
    // built or edited (the unit open in the selection editor); null when none.
    Selection* selectedSelection() const;
    void setSelectedSelection(Selection* selection);

    // Builds a unit of the entry (a saved default, else the game data's
    // defaults), makes it the selected selection, appends it to the force and
    // runs `onAdded`. Gives the unit. The notes entry asks for the notes
    // dialog instead and gives null. A failure is logged and shown in
    // errorMessage; nothing is appended, `onAdded` does not run, the previous
    // selected selection comes back, and null is given.
    QCoro::Task<Selection*> addSelectionFromEntry(std::shared_ptr<Force> force, Shared<SelectionEntry> entry,
                                                  std::function<void()> onAdded = {});
    // A new force of the force entry: its id and name, the catalogue's name.
    static std::shared_ptr<Force> forceFromEntry(const ForceEntry& forceEntry, const QString& catalogueName);
    // The automatic selections of a new force, in the order they are added:
    // "Show/Hide Options", the detachment and the battle size ("Order of
    // Battle" and the detachment for a crusade force), then the daemon
    // toggles of a daemon catalogue; none for other force entries.
    static SharedList<SelectionEntry> automaticSelectionEntries(const SharedEntryIndex& index,
                                                                const QString& forceEntryId,
                                                                const QString& catalogueName);
    // Appends a force of the entry to the roster and adds its automatic
    // selections, each with its defaults. The game system only names itself
    // in the log. While they are built the roster is the one the rules count
    // in (the controller's current roster is not changed). Throws the error
    // of an automatic selection that cannot be added.
    QCoro::Task<> addForceFromEntry(std::shared_ptr<ArmyList> armyList, ForceEntry forceEntry,
                                    Shared<GameSystem> gameSystem, QString catalogue);

signals:
    void selectedSelectionChanged();
    // The notes entry was chosen: the roster-notes dialog is to open for the
    // current roster.
    void listNotesDialogRequested();

public:
    // ===== Roster recalculation (app_controller_recalculation.cpp) =====

    using UpdateOptions = ArmyListUpdateOptions;
    // The pipeline every roster change ends in: rebuilds the index, makes the
    // roster current, applies the rules to every unit, totals the points,
    // refreshes the roster's summary, validates and schedules the save (see
    // the deferred save below). A failure while applying the rules is logged and shown in
    // errorMessage, the units are put back as they were (nothing further
    // happens, nothing is saved) and false is returned.
    bool updateArmyList(std::shared_ptr<ArmyList> armyList, UpdateOptions options = {});

    using SelectionUpdateOptions = SelectionChangeOptions;
    // A change inside one unit: its rules applied again, then the pipeline
    // (a full recalculation when the changed selection's name holds
    // "Detachment").
    void updateSelectedSelection(Selection& selection, SelectionUpdateOptions options = {});

    bool hasConstraintViolations() const;
    // Each distinct message once, in the order of its first occurrence.
    QStringList getViolationMessages() const;
    const QList<ConstraintViolation>& constraintViolations() const { return m_constraintViolations; }

signals:
    void constraintViolationsChanged();
    // The synchronisation service was created or removed.
    void listSyncServiceChanged();

private:
    QCoro::Task<> saveArmyListQuietly(std::shared_ptr<ArmyList> armyList, bool isReload);

    QList<ConstraintViolation> m_constraintViolations;

public:
    // ===== Deferred save (app_controller_deferred_save.cpp) =====
    // A change returns once the roster in memory is updated; its save runs
    // right after on the event loop. At most one save per roster is pending,
    // holding the newest roster; a save started by a caller (saveArmyList)
    // takes its place. Failures show as for every save.

    // Schedules the save of the roster (a reload only when every scheduled
    // change was one).
    void scheduleArmyListSave(std::shared_ptr<ArmyList> armyList, bool isReload);
    bool hasPendingSave(const QString& id) const;
    // Runs the roster's pending save now and waits until every save of it
    // has ended (for a screen that closes the roster). Never throws.
    QCoro::Task<> flushPendingSave(QString id);
    // The same for every roster.
    QCoro::Task<> flushPendingSaves();
    // Writes every pending save at once, synchronously (the application
    // quits; nothing after it is reported to the synchronisation).
    void writePendingSavesNow();

private:
    struct PendingSave {
        std::shared_ptr<ArmyList> armyList;
        bool isReload = true;
    };
    void runPendingSave(const QString& id);

    std::map<QString, PendingSave> m_pendingSaves;
    bool m_quitHookInstalled = false;

public:
    // ===== Rules engine (app_controller_rules_context.cpp) =====
    // The rules context holds the current roster, the loaded game data, the
    // selected selection and the shared-entry index; the constraint
    // violations join here.

    RulesContext& rulesContext() const { return *m_rulesContext; }
    // The roster the screens work on (an empty roster until one is set).
    ArmyList& currentArmyList() const { return m_rulesContext->currentArmyList(); }
    const std::shared_ptr<ArmyList>& currentArmyListPtr() const {
        return m_rulesContext->currentArmyListPtr();
    }
    void setCurrentArmyList(std::shared_ptr<ArmyList> armyList);
    // Read-only views for screens: drawing reads the current roster and the
    // selected selection through these (and walks them with the const walks
    // of models/roster_views.h), so drawing cannot change them.
    const ArmyList& currentArmyListView() const { return m_rulesContext->currentArmyList(); }
    const Selection* selectedSelectionView() const { return selectedSelection(); }
    // Points of a selection and everything under it (the cost service's rule).
    int64_t calculateSelectionCost(const Selection& selection) const;

    // Rebuilds the shared-entry index from the loaded game system, catalogue
    // and libraries (the rules engine's index builder over rulesContext()).
    void populateSharedSelectionEntries();
    // The rules engine over rulesContext().
    RulesEngine& rulesEngine() const { return *m_rulesEngine; }

signals:
    void currentArmyListChanged();

private:
    std::unique_ptr<RulesContext> m_rulesContext;
    // The rules engine over the context; the controller's constraints
    // service validates with it.
    std::unique_ptr<RulesEngine> m_rulesEngine;

private:
    // Start-up helpers.
    QCoro::Task<> loadSortPreferenceInBackground();
    QCoro::Task<> loadLocalDataInBackground();
    QCoro::Task<> loadFoldersInBackground();
    void setShowTallyhallExport(bool show);

    std::shared_ptr<GameSystemService> m_gameSystemService;
    std::shared_ptr<GitHubService> m_updateClient;
    std::shared_ptr<FirebaseRestService> m_firebaseService;
    std::shared_ptr<ConstraintsService> m_constraintsService;
    std::unique_ptr<Timer> m_safetyTimer;
    bool m_isDataReady = false;
    bool m_showTallyhallExport = false;

    bool m_showFactionFolders = false;
    bool m_unitCardsStartExpanded = true;
    bool m_selectionGroupsStartExpanded = true;
    double m_fontSizeMultiplier = 1.0;
    QString m_playerName;
    QString m_teamName;

    QStringList m_downloadedGameSystems;
    std::optional<QString> m_selectedGameSystem;
    QStringList m_catalogueNames;
    std::optional<QString> m_catalogueNamesGameSystem;
    std::optional<QString> m_errorMessage;
    int m_totalPoints = 0;
};

// The registered controller (throws ServiceNotFoundError when there is none).
AppController& controller();
