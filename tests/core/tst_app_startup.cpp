/*
 * Tests the start-up sequence: loading the environment from a file or from a slow or fixed source,
 * the first-frame hold that delays background work, and the ordered steps and registered services
 * of a full run. It also covers network initialisation, which looks up and caches the current user
 * only when online. init and cleanup clear the service registry and the environment and install an
 * in-memory secure store, so each test starts empty; cleanup also resets the first-frame state.
 * Timing tests use virtual time. Others spin the event loop until file logging attaches or a log
 * line appears, then read the log file.
 */
#include "controllers/app_controller.h"
#include "fixed_connectivity.h"
#include "parsers/army_list_parser.h"
#include "platform/environment.h"
#include "platform/first_frame.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "roster_library_support.h"
#include "rules/constraints_service.h"
#include "services/ad_mob_service.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/logging_service.h"
#include "services/platform_service.h"
#include "services/secure_storage_service.h"
#include "startup/app_startup.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// A cloud client double that counts init, look-up and cache calls. It answers the look-up with a
// fixed record after a settable delay, and its caching still forwards to the base implementation.
class ScriptedCloud final : public FirebaseRestService {
public:
    // Scripted: no store, no stored sign-in to restore.
    QCoro::Task<> init() override {
        ++inits;
        co_return;
    }
    QCoro::Task<std::optional<UserRecord>> getCurrentUser() override {
        ++lookups;
        co_await sleepFor(delay);
        co_return answer;
    }
    void cacheCurrentUser(const UserRecord& user) override {
        ++cached;
        FirebaseRestService::cacheCurrentUser(user);
    }
    Milliseconds delay{0};
    std::optional<UserRecord> answer;
    int lookups = 0;
    int cached = 0;
    int inits = 0;
};

class SlowSource final : public EnvironmentSource {
public:
    QCoro::Task<QByteArray> read() override {
        // 6000 ms is longer than the 5000 ms environment load limit, so the load times out first
        // and the content arrives later.
        co_await sleepFor(Milliseconds(6000));
        co_return QByteArray("GITHUB_TOKEN=ghp_slowDummyToken0001\n");
    }
};

class FixedSource final : public EnvironmentSource {
public:
    // Returns the given content at once, so start-up's environment step never waits.
    explicit FixedSource(QByteArray content) : content(std::move(content)) {}
    QCoro::Task<QByteArray> read() override { co_return content; }
    QByteArray content;
};

QString logText() {
    // Flushing first makes the file read include lines that are still buffered.
    LoggingService::flush();
    return readTextFile(LoggingService::currentLogFile());
}

void attach() {
    // File logging attaches asynchronously. The helper waits up to 5000 ms and records a test
    // failure if it never attaches.
    LoggingService::initialize();
    QVERIFY(spinUntil([] { return LoggingService::isFileLoggingAttached(); }, 5000));
}

} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Runs before each test, so no service or environment value carries over from the previous
        // test.
        ServiceRegistry::instance().clear();
        Environment::reset();
        setSecureStoreBackendFactory([] { return std::make_shared<MemorySecureStoreBackend>(); });
    }
    void cleanup() {
        ServiceRegistry::instance().clear();
        // Passing nullptr removes the in-memory store factory again after each test.
        setSecureStoreBackendFactory(nullptr);
        FirstFrame::reset();
    }

    // While the first frame is held, start-up builds the first screen only:
    // the roster folder's listing, the interrupted-save check and the
    // connectivity probe wait until the frame is painted, or at most
    // FirstFrame::kLongestWait when it never is.
    void aHeldFirstFrameHoldsBackTheListingAndTheProbe_data() {
        QTest::addColumn<bool>("painted");
        QTest::newRow("painted") << true;
        QTest::newRow("never painted") << false;
    }
    // Writes one valid roster plus a leftover partial file beside it, then holds the first frame.
    // Up to kLongestWait minus 1 ms, the interface has started but there is no probe, the leftover
    // remains and no roster is listed. Painting, or letting the last millisecond pass, releases
    // the work: one roster appears, one probe runs and the leftover is removed.
    void aHeldFirstFrameHoldsBackTheListingAndTheProbe() {
        QFETCH(bool, painted);
        TempDataDir data;
        VirtualTime time;
        FixedConnectivity offline(false);
        ArmyList roster =
            sampleRoster(QStringLiteral("r1"), QStringLiteral("First"), QStringLiteral("tiny_main"));
        writeTextFile(data.filePath(QStringLiteral("army_lists/r1.xml")),
                      ArmyListParser::generateXml(roster).toUtf8());
        const QString leftover = data.filePath(QStringLiteral("army_lists/r1.xml.AbCdEf"));
        writeTextFile(leftover, "<roster");
        FirstFrame::hold();
        bool interfaceStarted = false;
        StartupHooks hooks;
        hooks.startInterface = [&interfaceStarted] { interfaceStarted = true; };
        auto outcome = startTask(AppStartup::run(hooks, std::make_shared<FixedSource>("KEY=1\n")));
        // Settles virtual time repeatedly until run has finished and the controller reports its
        // data ready.
        QVERIFY(spinUntil([&] {
            time.settle();
            return outcome->done && controller().isDataReady();
        }));
        time.advance(FirstFrame::kLongestWait - Milliseconds(1));
        QVERIFY(interfaceStarted);
        QCOMPARE(offline.queries, 0);
        QVERIFY(QFile::exists(leftover));
        QVERIFY(controller().armyListMetadata().isEmpty());
        QVERIFY(FirstFrame::isPending());

        if (painted)
            FirstFrame::markPainted();
        else
            time.advance(Milliseconds(1));
        QVERIFY(!FirstFrame::isPending());
        QVERIFY(spinUntil([&] {
            time.settle();
            return controller().armyListMetadata().size() == 1 && offline.queries == 1;
        }));
        QVERIFY(!QFile::exists(leftover));
    }

    void withoutAHeldFrameNothingWaits() {
        QVERIFY(!FirstFrame::isPending());
        // With nothing held, the painted() task completes at once.
        auto outcome = startTask(FirstFrame::painted());
        QVERIFY(outcome->done);
        FirstFrame::markPainted(); // nothing held: nothing happens
        QVERIFY(!FirstFrame::isPending());
    }

    // A missing file prints one console line and writes a severe log entry. The environment stays
    // unloaded, and reads return empty strings.
    void missingEnvironmentFileIsLoggedAndStartUpGoesOn() {
        TempDataDir data;
        RecordingConsole console;
        attach();
        auto source = std::make_shared<FileEnvironmentSource>(data.filePath(QStringLiteral("no-such.env")));
        QVERIFY(waitUntilDone(startTask(AppStartup::loadEnvironment(source))));
        QCOMPARE(console.lines.size(), 1);
        QVERIFY(console.lines.first().startsWith(QStringLiteral("Error loading environment: Exception: File not found")));
        QVERIFY(logText().contains(QStringLiteral("[SEVERE] Vantrel: Failed to load environment variables\nError: ")));
        QVERIFY(!Environment::isLoaded());
        QCOMPARE(Environment::value(QStringLiteral("GITHUB_TOKEN")), QString());
    }

    void emptyEnvironmentFileCountsAsFailure() {
        TempDataDir data;
        RecordingConsole console;
        // A file holding only blank and whitespace lines is treated as empty, which counts as a
        // failure.
        writeTextFile(data.filePath(QStringLiteral(".env")), "\n  \n");
        auto source = std::make_shared<FileEnvironmentSource>(data.filePath(QStringLiteral(".env")));
        QVERIFY(waitUntilDone(startTask(AppStartup::loadEnvironment(source))));
        QVERIFY(console.lines.first().contains(QStringLiteral("File is empty")));
    }

    void presentEnvironmentFileIsRead() {
        TempDataDir data;
        RecordingConsole console;
        // The parser skips comment lines, drops an export prefix and strips both double and single
        // quotes. The token is then visible to a fresh GitHubService.
        writeTextFile(data.filePath(QStringLiteral(".env")),
                      "# settings\nFIREBASE_API_KEY=dummy-key-0001\nexport FIREBASE_PROJECT_ID=\"proj\"\n"
                      "GITHUB_TOKEN='ghp_dummy0000000001'\n");
        auto source = std::make_shared<FileEnvironmentSource>(data.filePath(QStringLiteral(".env")));
        QVERIFY(waitUntilDone(startTask(AppStartup::loadEnvironment(source))));
        QVERIFY(console.lines.isEmpty());
        QCOMPARE(Environment::value(QStringLiteral("FIREBASE_API_KEY")), QStringLiteral("dummy-key-0001"));
        QCOMPARE(Environment::value(QStringLiteral("FIREBASE_PROJECT_ID")), QStringLiteral("proj"));
        QCOMPARE(Environment::value(QStringLiteral("GITHUB_TOKEN")), QStringLiteral("ghp_dummy0000000001"));
        QVERIFY(GitHubService().hasToken());
    }

    // The load limit is 5000 ms: at 4999 ms the task is pending, and at 5000 ms it is done with
    // the timeout line. The source still finishes at 6000 ms, and its keys become readable then.
    void slowEnvironmentTimesOutAfterFiveSecondsAndArrivesLater() {
        TempDataDir data;
        VirtualTime time;
        RecordingConsole console;
        auto outcome = startTask(AppStartup::loadEnvironment(std::make_shared<SlowSource>()));
        time.advance(Milliseconds(4999));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(outcome->done);
        QCOMPARE(console.lines, QStringList{QStringLiteral("Environment loading timed out")});
        QCOMPARE(Environment::value(QStringLiteral("GITHUB_TOKEN")), QString());
        // The load goes on in the background; its keys become readable when it ends.
        time.advance(Milliseconds(1000));
        QCOMPARE(Environment::value(QStringLiteral("GITHUB_TOKEN")), QStringLiteral("ghp_slowDummyToken0001"));
    }

    void fullStartUpRunsItsStepsInOrder() {
        TempDataDir data;
        RecordingConsole console;
        FixedConnectivity offline(false);
        QStringList hooksRun;
        StartupHooks hooks;
        // The hook records its call synchronously, then returns a task that is already complete,
        // made by an immediately invoked coroutine lambda.
        hooks.configureDesktopWindow = [&hooksRun]() -> QCoro::Task<> {
            hooksRun << QStringLiteral("window");
            return []() -> QCoro::Task<> { co_return; }();
        };
        hooks.loadSavedTheme = [&hooksRun]() -> QCoro::Task<> {
            hooksRun << QStringLiteral("theme");
            return []() -> QCoro::Task<> { co_return; }();
        };
        hooks.startInterface = [&hooksRun] { hooksRun << QStringLiteral("ui"); };
        auto env = std::make_shared<FixedSource>("FIREBASE_API_KEY=dummy-key-0002\n");
        auto outcome = startTask(AppStartup::run(hooks, env));
        QVERIFY(waitUntilDone(outcome));
        // Network initialisation goes on in the background after run completes, so the test waits
        // until its offline line reaches the log.
        QVERIFY(spinUntil([] { return logText().contains(QLatin1String("No internet connection")); }, 5000));

        QCOMPARE(hooksRun, (QStringList{QStringLiteral("window"), QStringLiteral("theme"), QStringLiteral("ui")}));
        auto& registry = ServiceRegistry::instance();
        QVERIFY(registry.isRegistered<ConstraintsService>());
        QVERIFY(registry.isRegistered<PlatformService>());
        QVERIFY(registry.isRegistered<GitHubService>());
        QVERIFY(registry.isRegistered<GameSystemService>());
        // The game system service must use the registered GitHub service, not a separate one it
        // built itself.
        QCOMPARE(&registry.find<GameSystemService>().gitHubService(), &registry.find<GitHubService>());
        QVERIFY(registry.isRegistered<SecureStorageService>());
        QVERIFY(registry.isRegistered<AdMobService>());
        QVERIFY(registry.find<AdMobService>().isInitialized());
        QCOMPARE(&controller().firebaseService(), &registry.find<FirebaseRestService>());

        const QStringList expected{
            QStringLiteral("App starting - Platform: ") + AppStartup::platformDescription(),
            QStringLiteral("Desktop window configured"),
            QStringLiteral("Environment variables loaded"),
            QStringLiteral("Initializing SecureStorageService..."),
            QStringLiteral("SecureStorageService initialized successfully"),
            QStringLiteral("AppController onInit called"),
            QStringLiteral("Core services initialized"),
            QStringLiteral("Theme loaded"),
            QStringLiteral("Starting app UI"),
            QStringLiteral("Initializing network services in background..."),
            QStringLiteral("Initializing network services..."),
            QStringLiteral("Connectivity status: Offline"),
            QStringLiteral("No internet connection, skipping network service initialization"),
            QStringLiteral("Network services initialized in background"),
        };
        const QString text = logText();
        // Each search starts at the previous match, so the lines must appear in this order. The
        // name prefix and trailing newline make each a whole-line match.
        qsizetype at = 0;
        for (const QString& line : expected) {
            const qsizetype found = text.indexOf(QStringLiteral("Vantrel: ") + line + QLatin1Char('\n'), at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + line));
            at = found;
        }
        // A description starting with "windows" may appear only on a Windows kernel.
        QVERIFY(!AppStartup::platformDescription().startsWith(QLatin1String("windows")) ||
                QSysInfo::kernelType() == QLatin1String("winnt"));
        // The environment supplies the API key, so no not-found warning may be logged.
        QVERIFY(text.contains(QStringLiteral("Firebase API key not found")) == false);
    }

    // While offline, network initialisation logs the skip and makes no user look-up.
    void offlineStartMakesNoLookUp() {
        TempDataDir data;
        FixedConnectivity offline(false);
        auto cloud = std::make_shared<ScriptedCloud>();
        ServiceRegistry::instance().put<FirebaseRestService>(cloud);
        attach();
        QVERIFY(waitUntilDone(startTask(AppStartup::initializeNetworkServices())));
        const QString text = logText();
        QVERIFY(text.contains(QStringLiteral("Connectivity status: Offline\n")));
        QVERIFY(text.contains(QStringLiteral("No internet connection, skipping network service initialization\n")));
        QCOMPARE(cloud->lookups, 0);
    }

    // While online, initialisation looks up the user once and caches it once on the registered
    // client. It initialises that client exactly once.
    void onlineStartCachesTheUserOnTheRegisteredClient() {
        TempDataDir data;
        FixedConnectivity online(true);
        auto cloud = std::make_shared<ScriptedCloud>();
        cloud->answer = UserRecord{{QStringLiteral("isAnonymous"), false}, {QStringLiteral("email"), QStringLiteral("a@b.c")}};
        ServiceRegistry::instance().put<FirebaseRestService>(cloud);
        attach();
        QVERIFY(waitUntilDone(startTask(AppStartup::initializeNetworkServices())));
        QCOMPARE(cloud->lookups, 1);
        QCOMPARE(cloud->cached, 1);
        // One client only: the registered one is initialised, none is built beside it.
        QCOMPARE(cloud->inits, 1);
        QCOMPARE(&ServiceRegistry::instance().find<FirebaseRestService>(), cloud.get());
        QVERIFY(logText().contains(QStringLiteral("User cached for AppController: Authenticated\n")));
    }

    // Network initialisation's look-up limit is 10000 ms: at 9999 ms it is pending, and at 10000
    // ms it is done. The scripted answer arrives at 12000 ms, within the later 5000 ms, and is
    // still not cached.
    void slowLookUpTimesOutAndCachesNothing() {
        TempDataDir data;
        VirtualTime time;
        FixedConnectivity online(true);
        auto cloud = std::make_shared<ScriptedCloud>();
        cloud->delay = Milliseconds(12000);
        cloud->answer = UserRecord{{QStringLiteral("isAnonymous"), true}};
        ServiceRegistry::instance().put<FirebaseRestService>(cloud);
        LoggingService::initialize();
        time.settle();
        auto outcome = startTask(AppStartup::initializeNetworkServices());
        time.advance(Milliseconds(9999));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(outcome->done);
        time.advance(Milliseconds(5000));
        QCOMPARE(cloud->cached, 0);
        QVERIFY(logText().contains(QStringLiteral("[WARNING] Vantrel: getCurrentUser timed out during initialization\n")));
    }
};

QTEST_GUILESS_MAIN(TestAppStartup)
#include "tst_app_startup.moc"
