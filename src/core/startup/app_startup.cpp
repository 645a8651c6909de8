/*
 * Runs the application's start-up in a fixed order: logging, the optional desktop-window hook, the
 * .env load limited to 5 s, creation and registration of the core services, the theme hook and the
 * interface hook, and then a detached network start-up. Apart from the first logging calls, each
 * step catches and logs its own std::exception, so a failure only skips the rest of that step.
 * Core services go into the ServiceRegistry one after another, and later ones can take earlier
 * ones from it. The network part waits for the first painted frame and probes connectivity. Only
 * when online does it initialise the cloud client and cache the current user.
 */
#include "startup/app_startup.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "platform/connectivity.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/first_frame.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/constraints_service.h"
#include "services/ad_mob_service.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/logging_service.h"
#include "services/platform_service.h"
#include "services/secure_storage_service.h"

#include <QSysInfo>

namespace AppStartup {

QString platformDescription() { return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::prettyProductName(); }

QCoro::Task<> loadEnvironment(std::shared_ptr<EnvironmentSource> environment) {
    try {
        // withTimeout answers false when the 5000 ms pass first; a timeout is only written to the
        // console and start-up goes on.
        const bool inTime = co_await withTimeout(Environment::load(environment), Milliseconds(5000));
        if (!inTime)
            Console::write(QStringLiteral("Environment loading timed out"));
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error loading environment: ") + errorText(e));
        LoggingService::error(QStringLiteral("Failed to load environment variables"), e);
    }
}

namespace {
QCoro::Task<std::shared_ptr<SecureStorageService>> buildSecureStorage() {
    // The platform keyring; the in-memory store only when a test or
    // VANTREL_SECURE_STORE=memory asks for it.
    auto storage = std::make_shared<SecureStorageService>(createSecureStoreBackend());
    co_await storage->init();
    co_return storage;
}

// One client only: the one registered already (the controller registers it
// at construction) is initialised; a new one is built only when none is.
QCoro::Task<std::shared_ptr<FirebaseRestService>> buildCloudClient() {
    auto& registry = ServiceRegistry::instance();
    auto client = registry.isRegistered<FirebaseRestService>() ? registry.shared<FirebaseRestService>()
                                                              : std::make_shared<FirebaseRestService>();
    co_await client->init();
    co_return client;
}
} // namespace

QCoro::Task<> initializeCoreServices() {
    auto& registry = ServiceRegistry::instance();
    // GitHubService has to be registered before registry.shared fetches it for GameSystemService's
    // constructor; moving these lines breaks that.
    registry.put<ConstraintsService>(std::make_shared<ConstraintsService>(), true);
    registry.put<PlatformService>(std::make_shared<PlatformService>(), true);
    registry.put<GitHubService>(std::make_shared<GitHubService>(), true);
    auto gitHub = registry.shared<GitHubService>();
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);

    LoggingService::info(QStringLiteral("Initializing SecureStorageService..."));
    // Awaited, so the storage's init() has finished and the service is registered before the
    // list-sync engine, AppController and AdMobService are set up.
    co_await registry.putAsync<SecureStorageService>(buildSecureStorage());
    LoggingService::info(QStringLiteral("SecureStorageService initialized successfully"));

    AppController::installListSyncEngine();
    registry.put<AppController>(std::make_shared<AppController>(), true);
    registry.put<AdMobService>(std::make_shared<AdMobService>(), true);
}

QCoro::Task<> initializeNetworkServices() {
    try {
        LoggingService::info(QStringLiteral("Initializing network services..."));
        // When offline, the cloud client is not initialised here and no user is cached.
        const bool online = co_await ConnectivityProbe::instance().isOnline();
        LoggingService::info(QStringLiteral("Connectivity status: ") +
                             (online ? QStringLiteral("Online") : QStringLiteral("Offline")));
        if (!online) {
            LoggingService::info(QStringLiteral("No internet connection, skipping network service initialization"));
            co_return;
        }
        LoggingService::info(QStringLiteral("Initializing FirebaseRestService..."));
        FirebaseRestService* client = co_await ServiceRegistry::instance().putAsync<FirebaseRestService>(buildCloudClient());
        LoggingService::info(QStringLiteral("FirebaseRestService initialized successfully"));
        // The inner try keeps a failed user lookup from being logged as a failure of the whole
        // network start-up; the client registered just above stays registered.
        try {
            // The answer is empty when 10000 ms pass first; `user` then stays empty and nothing is
            // cached.
            const auto answer = co_await withTimeout(client->getCurrentUser(), Milliseconds(10000));
            std::optional<UserRecord> user;
            if (!answer)
                LoggingService::warning(QStringLiteral("getCurrentUser timed out during initialization"));
            else
                user = *answer;
            if (user) {
                client->cacheCurrentUser(*user);
                // A record without "isAnonymous" reads as false, so it is logged as
                // "Authenticated".
                const bool anonymous = user->value(QStringLiteral("isAnonymous")).toBool();
                LoggingService::info(QStringLiteral("User cached for AppController: ") +
                                     (anonymous ? QStringLiteral("Anonymous") : QStringLiteral("Authenticated")));
            }
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error caching user for AppController: ") + errorText(e));
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing network services: ") + errorText(e));
    }
}

QCoro::Task<> initializeNetworkServicesInBackground() {
    try {
        LoggingService::info(QStringLiteral("Initializing network services in background..."));
        // The connectivity probe loads the platform's network plugins: not
        // before the first frame is on the screen.
        co_await FirstFrame::painted();
        co_await initializeNetworkServices();
        LoggingService::info(QStringLiteral("Network services initialized in background"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing network services in background: ") + errorText(e));
    }
}

namespace {
// An empty hook is skipped without a log line; a throwing one is logged as failureText followed by
// the error, and the caller goes on either way.
QCoro::Task<> runStep(const std::function<QCoro::Task<>()>& hook, QString failureText) {
    if (!hook)
        co_return;
    try {
        co_await hook();
    } catch (const std::exception& e) {
        LoggingService::error(failureText + errorText(e));
    }
}
} // namespace

QCoro::Task<> run(StartupHooks hooks, std::shared_ptr<EnvironmentSource> environment) {
    LoggingService::initialize();
    LoggingService::info(QStringLiteral("App starting - Platform: ") + platformDescription());

    // The "configured" line below is written even when the hook is missing or has failed.
    co_await runStep(hooks.configureDesktopWindow, QStringLiteral("Error configuring desktop window: "));
    LoggingService::info(QStringLiteral("Desktop window configured"));

    co_await loadEnvironment(environment);
    LoggingService::info(QStringLiteral("Environment variables loaded"));

    try {
        co_await initializeCoreServices();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing core services: ") + errorText(e));
    }
    // Also logged when initializeCoreServices threw partway; the services after the failing one in
    // its order are then not registered.
    LoggingService::info(QStringLiteral("Core services initialized"));

    co_await runStep(hooks.loadSavedTheme, QStringLiteral("Error loading theme: "));
    LoggingService::info(QStringLiteral("Theme loaded"));

    LoggingService::info(QStringLiteral("Starting app UI"));
    // Called synchronously and not awaited; only a std::exception thrown by the call itself is
    // caught.
    if (hooks.startInterface) {
        try {
            hooks.startInterface();
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error starting app UI: ") + errorText(e));
        }
    }

    // Not awaited: run finishes once the interface is started, and the network start-up continues
    // on its own, with startDetached given the text to log if the task fails.
    startDetached(initializeNetworkServicesInBackground(),
                  QStringLiteral("Error initializing network services in background"));
}

} // namespace AppStartup
