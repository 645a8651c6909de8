/*
 * Builds the controller's services and drives start-up. onInit installs the default providers,
 * starts the unit-defaults and sort-key loads and begins observing the life cycle. It then
 * launches _initializeApp and arms a one-shot safety timer that forces isDataReady. _initializeApp
 * awaits only the preferences, starts the account timer and marks the data ready. It then launches
 * the local-data, sign-in, folder, sync and Tallyhall steps without waiting for them. onClose
 * removes the providers and observer and stops the timers, and every setter returns early on an
 * unchanged value so its signal fires only on a real change.
 */
#include "controllers/app_controller.h"

#include "controllers/game_data_cache.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/first_frame.h"
#include "platform/stack_trace.h"
#include "rules/constraints_service.h"
#include "rules/rules_context.h"
#include "rules/rules_engine.h"
#include "services/catalogue_service.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/lifecycle_log.h"
#include "services/logging_service.h"
#include "services/route_arguments.h"
#include "services/stratagem_service.h"

namespace {

// Runs a background step and logs its failure as "<prefix><error>".
QCoro::Task<> logFailure(QCoro::Task<> task, QString prefix) {
    // Only std::exception is caught here; a thrown value of any other type still leaves the task.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        LoggingService::error(prefix + errorText(e));
    }
}

// Holds a captured exception so that two concurrent tasks can both be awaited before either
// failure is raised.
struct Failure {
    std::exception_ptr error;
};

// Waits for a task and hands back its failure instead of throwing it.
QCoro::Task<Failure> failureOf(QCoro::Task<> task) {
    Failure failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

// Keeps the client alive for as long as its answer may still come.
QCoro::Task<bool> askTallyhallVisible(std::shared_ptr<FirebaseRestService> client) {
    co_return co_await client->isTallyhallVisible();
}

} // namespace

AppController::AppController() {
    auto& registry = ServiceRegistry::instance();
    m_gameSystemService = registry.shared<GameSystemService>();
    m_catalogueService = std::make_unique<CatalogueService>();
    m_gameDataCache = std::make_unique<GameDataCache>();
    m_rulesContext = std::make_unique<RulesContext>();
    // The engine is built over the context and the constraints service over the engine, so this
    // order is required. In the header, m_rulesContext is declared before m_rulesEngine, so the
    // context is destroyed after the engine.
    m_rulesEngine = std::make_unique<RulesEngine>(*m_rulesContext);
    m_constraintsService = std::make_shared<ConstraintsService>(*m_rulesEngine);
    m_updateClient = _initializeGitHubService();
    // Registers a client only when none exists, then reads back whichever is registered, so
    // m_firebaseService always shares the registry's instance.
    if (!registry.isRegistered<FirebaseRestService>())
        registry.put<FirebaseRestService>(std::make_shared<FirebaseRestService>());
    m_firebaseService = registry.shared<FirebaseRestService>();
    LifecycleLog::clearWithLogs();
}

// Removing the observer here as well covers a controller destroyed without onClose having run.
AppController::~AppController() { AppLifecycle::removeObserver(this); }

std::shared_ptr<GitHubService> AppController::_initializeGitHubService() {
    return std::make_shared<GitHubService>();
}

ExportService::PlayerNames AppController::exportPlayerNames() {
    // The returned lambdas are stored elsewhere and can outlive the controller; the QPointer makes
    // them return empty names once it is gone.
    QPointer<AppController> self(this);
    return {[self] { return self ? self->playerName() : QString(); },
            [self] { return self ? self->teamName() : QString(); }};
}

void AppController::installDefaultProviders() {
    QPointer<AppController> self(this);
    ExportService::setDefaultPlayerNames(exportPlayerNames());
    StratagemService::setDefaultCatalogueNameProvider([self]() -> std::optional<QString> {
        // Unlike the roster provider below, this one throws when the controller is gone; a missing
        // catalogue gives nullopt instead.
        if (!self)
            throw AppException(QStringLiteral("No application controller is registered"));
        const Shared<Catalogue>& catalogue = self->currentCatalogue();
        return catalogue ? std::optional<QString>(catalogue->name) : std::nullopt;
    });
    // Three outcomes: nullopt when there is no controller, an empty RouteRoster when no roster is
    // current, otherwise the roster's id, name and pointer wrapped in a QVariant.
    setDefaultCurrentRosterProvider([self]() -> std::optional<RouteRoster> {
        if (!self)
            return std::nullopt;
        const ArmyListPtr& roster = self->currentArmyListPtr();
        if (!roster)
            return RouteRoster{};
        return RouteRoster{roster->id, roster->name, QVariant::fromValue(roster)};
    });
}

void AppController::removeDefaultProviders() {
    // Undoes installDefaultProviders one for one, so the lower layers stop reaching this
    // controller.
    ExportService::setDefaultPlayerNames(std::nullopt);
    StratagemService::setDefaultCatalogueNameProvider({});
    setDefaultCurrentRosterProvider({});
}

void AppController::onInit() {
    installDefaultProviders();
    startDetached(loadAllUnitDefaults(), QStringLiteral("Error loading unit defaults"));
    Console::write(QStringLiteral("=== AppController onInit called ==="));
    LoggingService::info(QStringLiteral("AppController onInit called"));
    startDetached(loadSortPreferenceInBackground(),
                  QStringLiteral("Error loading All Lists sort preference"));
    startObservingLifecycle();
    startDetached(_initializeApp(), QStringLiteral("Error during app initialization"));

    // Armed after the initialisation chain has started. If _initializeApp has already called
    // setDataReady, the timeout only logs "true".
    m_safetyTimer = Clock::instance().createTimer();
    m_safetyTimer->setSingleShot(true);
    connect(m_safetyTimer.get(), &Timer::timeout, this, [this] {
        Console::write(QStringLiteral("Safety timeout check - isDataReady: ") +
                       (m_isDataReady ? QStringLiteral("true") : QStringLiteral("false")));
        if (!m_isDataReady) {
            const QString line = QStringLiteral("Safety timeout triggered - forcing UI to show");
            Console::write(line);
            LoggingService::warning(line);
            setDataReady();
        }
    });
    // kSafetyTimeout is 3000 ms. If loading the preferences takes longer, the UI is released at 3
    // s anyway, and setDataReady's guard turns the later call from _initializeApp into a no-op.
    m_safetyTimer->start(kSafetyTimeout);
}

void AppController::onClose() {
    removeDefaultProviders();
    AppLifecycle::removeObserver(this);
    // m_safetyTimer is only created in onInit, so a close without an init finds it null.
    if (m_safetyTimer)
        m_safetyTimer->stop();
    closeSyncService();
    if (m_accountCheckTimer)
        m_accountCheckTimer->stop();
}

void AppController::setDataReady() {
    // One-way latch: the signal fires at most once, whichever of the timer, the normal path or the
    // error path arrives first.
    if (m_isDataReady)
        return;
    m_isDataReady = true;
    emit isDataReadyChanged(true);
}

QCoro::Task<> AppController::_initializeApp() {
    try {
        LoggingService::info(QStringLiteral("=== STARTING APP INITIALIZATION ==="));
        LoggingService::info(QStringLiteral("Step 1: Loading settings..."));
        // The only step awaited before setDataReady; every later step is launched and left
        // running.
        co_await loadAllPreferences();

        LoggingService::info(QStringLiteral("Step 2: Starting timers..."));
        _startAccountCheckTimer();

        setDataReady();
        LoggingService::info(QStringLiteral("=== CORE APP INITIALIZATION COMPLETED - UI READY ==="));

        // None of the background steps is waited for; they interleave.
        LoggingService::info(QStringLiteral("Step 4: Loading local data in background..."));
        startDetached(loadLocalDataInBackground(), QStringLiteral("Error loading local data"));

        LoggingService::info(QStringLiteral("Step 5: Restoring authentication in background..."));
        startDetached(
            logFailure(_restoreAuthenticationEarly(), QStringLiteral("Error restoring authentication: ")),
            QStringLiteral("Error restoring authentication"));

        LoggingService::info(QStringLiteral("Step 6: Loading folders in background..."));
        startDetached(loadFoldersInBackground(), QStringLiteral("Error loading folders"));

        LoggingService::info(QStringLiteral("Step 7: Initializing sync service in background..."));
        startDetached(
            logFailure(initializeSyncServiceIfNeeded(), QStringLiteral("Error initializing sync service: ")),
            QStringLiteral("Error initializing sync service"));

        LoggingService::info(QStringLiteral("Step 8: Checking Tallyhall config in background..."));
        startDetached(
            logFailure(_checkTallyhallConfig(), QStringLiteral("Error checking Tallyhall config: ")),
            QStringLiteral("Error checking Tallyhall config"));

        LoggingService::info(QStringLiteral("=== BACKGROUND INITIALIZATION STARTED ==="));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during app initialization: ") + errorText(e));
        LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
        setDataReady();
    }
}

QCoro::Task<> AppController::loadLocalDataInBackground() {
    try {
        // Not before the first frame is on the screen: the listing and the
        // check read the whole roster folder.
        co_await FirstFrame::painted();
        // Before anything lists or saves: what interrupted saves left behind.
        co_await removeInterruptedSaveFiles();
        // Both loads start at once and run side by side.
        m_firstResumeSkipsListing = true;
        // failureOf lets the second load be awaited even when the first one failed, so neither is
        // abandoned half-way.
        auto gameSystems = failureOf(loadGameSystems());
        auto armyLists = failureOf(loadArmyLists(false));
        const Failure gameSystemsFailure = co_await std::move(gameSystems);
        const Failure armyListsFailure = co_await std::move(armyLists);
        // The game-system failure is rethrown first, so when both loads fail only that one is
        // logged.
        if (gameSystemsFailure.error)
            std::rethrow_exception(gameSystemsFailure.error);
        if (armyListsFailure.error)
            std::rethrow_exception(armyListsFailure.error);
        LoggingService::info(QStringLiteral("Local data loading completed"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading local data: ") + errorText(e));
    }
}

QCoro::Task<> AppController::loadSortPreferenceInBackground() {
    try {
        co_await _loadAllListsSortPreference();
    } catch (const std::exception& e) {
        // Logged only at debug level; the sort key keeps whatever value it held, by default
        // "lastModified".
        LoggingService::debug(QStringLiteral("Error loading All Lists sort preference in onInit: ") +
                              errorText(e));
    }
}

QCoro::Task<> AppController::loadFoldersInBackground() {
    try {
        co_await loadFolders();
        LoggingService::info(QStringLiteral("App initialized with %1 folders").arg(folderCount()));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading folders: ") + errorText(e));
    }
}

QCoro::Task<> AppController::_checkTallyhallConfig() {
    LoggingService::info(QStringLiteral("Checking Tallyhall config..."));
    try {
        auto& registry = ServiceRegistry::instance();
        // Without a registered client no request is made and the export stays hidden.
        if (!registry.isRegistered<FirebaseRestService>()) {
            LoggingService::warning(
                QStringLiteral("Firebase service not available, defaulting Tallyhall to false"));
            setShowTallyhallExport(false);
            co_return;
        }
        // The request brings up the TLS backend: not before the first frame.
        co_await FirstFrame::painted();
        // An empty answer is treated as the 4000 ms timeout. That case and a thrown error both end
        // with the export hidden.
        const std::optional<bool> answer = co_await withTimeout(
            askTallyhallVisible(registry.shared<FirebaseRestService>()), kTallyhallTimeout);
        bool visible = false;
        if (answer)
            visible = *answer;
        else
            LoggingService::warning(QStringLiteral(
                "Tallyhall config check timed out at app controller level, defaulting to false"));
        setShowTallyhallExport(visible);
        LoggingService::info(QStringLiteral("Tallyhall config check completed: ") +
                             (visible ? QStringLiteral("visible") : QStringLiteral("hidden")));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking Tallyhall config: ") + errorText(e));
        LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
        setShowTallyhallExport(false);
    }
}

void AppController::setShowTallyhallExport(bool show) {
    // Repeated checks that give the same answer emit nothing.
    if (m_showTallyhallExport == show)
        return;
    m_showTallyhallExport = show;
    emit showTallyhallExportChanged(show);
}

// ---------------------------------------------------------------------------
// Observable fields owned here and set by the sections that load them.

void AppController::setDownloadedGameSystems(const QStringList& ids) {
    if (m_downloadedGameSystems == ids)
        return;
    m_downloadedGameSystems = ids;
    emit downloadedGameSystemsChanged();
}

void AppController::setSelectedGameSystem(std::optional<QString> id) {
    if (m_selectedGameSystem == id)
        return;
    m_selectedGameSystem = std::move(id);
    emit selectedGameSystemChanged();
}

void AppController::setCatalogueNames(const QStringList& names, std::optional<QString> gameSystemId) {
    // The list and its game-system id are compared together, so the same names under another game
    // system still notify.
    if (m_catalogueNames == names && m_catalogueNamesGameSystem == gameSystemId)
        return;
    m_catalogueNames = names;
    m_catalogueNamesGameSystem = std::move(gameSystemId);
    emit catalogueNamesChanged();
}

void AppController::setErrorMessage(std::optional<QString> message) {
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void AppController::setTotalPoints(int points) {
    if (m_totalPoints == points)
        return;
    m_totalPoints = points;
    emit totalPointsChanged(points);
}

AppController& controller() {
    // Hands back the registry's instance by reference, so callers never receive null.
    return ServiceRegistry::instance().find<AppController>();
}
