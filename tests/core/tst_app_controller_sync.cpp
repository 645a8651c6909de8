/*
 * Tests how the app controller creates, keeps and removes its list synchronisation service. It
 * runs against a scripted cloud client whose user look-up and token refresh can be delayed or made
 * to fail, with every timer driven by virtual time. A file-local harness starts a controller with
 * a recording factory installed, settles start-up and clears the log, so each test sees only its
 * own lines. Tests then change the scripted user or script, and either advance time past the
 * account-check period or call the controller's coroutines directly. They compare the services
 * made, the registry entry, the calls each service received and the log lines, in order where it
 * matters.
 */
#include "cloud_fakes.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "list_sync_fakes.h"
#include "platform/service_registry.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "test_support.h"

#include <QtTest>

using Level = LoggingService::Level;

namespace {

using User = TestUser;

// A started controller over a scripted cloud client, in virtual time, whose
// synchronisation services come from a factory that records what it made.
// The start-up has run (creating a service when the user is signed in) and
// its log lines are cleared.
class Harness {
public:
    explicit Harness(User user, bool withFactory = true) {
        cloud->user = testUserRecord(user);
        if (withFactory) {
            // The factory captures this, so the harness must outlive any creation the controller
            // triggers. Each created service is appended to made, so tests can later inspect the
            // exact instance the controller received.
            AppController::setListSyncServiceFactory([this] {
                made.append(std::make_shared<RecordingListSyncService>());
                return made.last();
            });
        }
        services = std::make_unique<ControllerServices>(nullptr, cloud);
        controller = &services->startController();
        // Settling runs start-up's pending timers and coroutines, so in the signed-in case the
        // service already exists before the test body begins.
        time.settle();
        log.lines.clear();
        // Zeroing the look-up count makes later counts reflect only the test's own look-ups, not
        // the ones start-up made.
        cloud->userScript.calls = 0;
    }
    ~Harness() { services.reset(); }

    // tryFind yields null when no ListSyncService is registered, so tests can compare it directly
    // with nullptr or with a made instance.
    ListSyncService* registered() const { return ServiceRegistry::instance().tryFind<ListSyncService>(); }
    // Matches whole recorded lines, level prefix included, such as "INFO Checking account status".
    // A fragment of a line does not match.
    bool logged(const QString& line) const { return log.lines.contains(line); }

    // Declared before services, so virtual time, the data directory and the log exist before the
    // controller starts, and start-up's timers and lines are captured.
    VirtualTime time;
    TempDataDir data;
    RecordingLog log;
    std::shared_ptr<ScriptedCloudClient> cloud = std::make_shared<ScriptedCloudClient>();
    // Keeps shared ownership of every made service, so one the controller has dropped stays alive
    // for assertions on its recorded calls.
    QList<std::shared_ptr<RecordingListSyncService>> made;
    std::unique_ptr<ControllerServices> services;
    AppController* controller = nullptr;
};

} // namespace

// Registers the enum with Qt's metatype system, which QTest::addColumn and QFETCH need for a
// custom column type.
Q_DECLARE_METATYPE(User)

class TestAppControllerSync : public QObject {
    Q_OBJECT
private slots:
    // Only a signed-in user gets a service; the anonymous and absent cases log the same skip line.
    void startUpCreatesTheServiceOnlyForASignedInUser_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<QString>("line");
        QTest::newRow("signed in") << User::SignedIn << "INFO ListSyncService initialized successfully";
        QTest::newRow("anonymous") << User::Anonymous
                                   << "INFO User not logged in or anonymous, skipping sync service init";
        QTest::newRow("no user") << User::None
                                 << "INFO User not logged in or anonymous, skipping sync service init";
    }

    // Builds its own set-up instead of using Harness, because it must read start-up's log lines,
    // which Harness clears. The factory count, the controller's pointer and the registry must all
    // agree on whether a service exists.
    void startUpCreatesTheServiceOnlyForASignedInUser() {
        QFETCH(User, user);
        QFETCH(QString, line);
        VirtualTime time;
        TempDataDir data;
        RecordingLog log;
        int made = 0;
        AppController::setListSyncServiceFactory([&made] {
            ++made;
            return std::make_shared<RecordingListSyncService>();
        });
        auto cloud = std::make_shared<ScriptedCloudClient>();
        cloud->user = testUserRecord(user);
        ControllerServices services(nullptr, cloud);
        AppController& c = services.startController();
        time.settle();
        QVERIFY2(log.lines.contains(line), qPrintable(log.lines.join('\n')));
        QCOMPARE(made, user == User::SignedIn ? 1 : 0);
        QCOMPARE(c.listSyncService() != nullptr, user == User::SignedIn);
        QCOMPARE(ServiceRegistry::instance().isRegistered<ListSyncService>(), user == User::SignedIn);
    }

    // Starts signed out, so nothing is made, then signs the user in behind the controller's back.
    // One millisecond short of kAccountCheckPeriod the check has not run; the last millisecond
    // fires it, and the check creates, registers and starts the service.
    void theFirstAccountCheckCreatesAMissingService() {
        Harness h(User::None);
        QVERIFY(h.made.isEmpty());
        h.cloud->user = testUserRecord(User::SignedIn); // signed in on another screen
        h.time.advance(AppController::kAccountCheckPeriod - Milliseconds(1));
        QVERIFY(h.made.isEmpty());
        h.time.advance(Milliseconds(1));
        QCOMPARE(h.made.size(), 1);
        auto service = h.made.first();
        QCOMPARE(h.registered(), service.get());
        QCOMPARE(h.controller->listSyncService(), service.get());
        QCOMPARE(service->calls, (QStringList{"init", "startSyncTimer"}));
        // messages(Level::Info) gives the info texts without their level prefix. Comparing indexOf
        // results checks the order: create, then register, then initialised.
        const QStringList info = h.log.messages(Level::Info);
        QVERIFY(info.contains(QStringLiteral("Sync service missing for signed-in user, initializing...")));
        QVERIFY(info.indexOf(QStringLiteral("Creating new ListSyncService instance")) <
                info.indexOf(QStringLiteral("Registered new ListSyncService")));
        QVERIFY(info.indexOf(QStringLiteral("Registered new ListSyncService")) <
                info.indexOf(QStringLiteral("ListSyncService initialized successfully")));
        // Later checks find it in place.
        h.time.advance(Milliseconds(30 * 60 * 1000));
        // Thirty minutes of further checks log their start but make nothing new, and they send the
        // existing service no second init or timer start.
        QCOMPARE(h.made.size(), 1);
        QVERIFY(h.logged(QStringLiteral("INFO Checking account status")));
        QCOMPARE(service->calls, (QStringList{"init", "startSyncTimer"}));
    }

    // Only a prompt, successful answer of anonymous or no user counts as definite. A look-up
    // longer than 5 s, a failed look-up, or a user still signed in all leave the service in place.
    void theAccountCheckRemovesTheServiceOnlyOnADefiniteAnswer_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("removed");
        QTest::newRow("anonymous") << User::Anonymous << 0 << false << true;
        QTest::newRow("signed out") << User::None << 0 << false << true;
        QTest::newRow("look-up slower than 5 s") << User::None << 5001 << false << false;
        QTest::newRow("look-up fails") << User::None << 0 << true << false;
        QTest::newRow("still signed in") << User::SignedIn << 0 << false << false;
    }

    void theAccountCheckRemovesTheServiceOnlyOnADefiniteAnswer() {
        QFETCH(User, user);
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        QFETCH(bool, removed);
        Harness h(User::SignedIn);
        QCOMPARE(h.made.size(), 1);
        auto service = h.made.first();
        h.cloud->user = testUserRecord(user);
        h.cloud->userScript.delay = Milliseconds(delayMs);
        if (fails)
            h.cloud->userScript.failure = QStringLiteral("Sign-in service down");
        // The extra 6000 ms after the check fires lets each row finish. For example, the 5001 ms
        // look-up is cut off at the 5000 ms limit, well inside the window.
        h.time.advance(AppController::kAccountCheckPeriod + Milliseconds(6000));
        QVERIFY(h.logged(QStringLiteral("INFO Checking account status")));
        QCOMPARE(h.logged(QStringLiteral("INFO Sync service cleaned up")), removed);
        QCOMPARE(h.registered() == nullptr, removed);
        QCOMPARE(h.controller->listSyncService() == nullptr, removed);
        // Removal closes the service through onClose before dropping it, so the flag follows the
        // removed column.
        QCOMPARE(service->calls.contains(QStringLiteral("onClose")), removed);
        QCOMPARE(h.made.size(), 1); // nothing new either way
        // The checking flag must be clear again on every row, including the timed-out and failing
        // ones.
        QVERIFY(!h.controller->isCheckingAccount());
    }

    // The first call waits 1000 ms on the look-up. A second call made meanwhile returns at once
    // with the in-progress line, so only one look-up and one service result. A third call after
    // completion finds the service registered and returns without making another.
    void quickCreationsMakeOneService() {
        Harness h(User::None);
        h.cloud->user = testUserRecord(User::SignedIn);
        h.cloud->userScript.delay = Milliseconds(1000);
        auto first = startTask(h.controller->initializeSyncServiceIfNeeded());
        auto second = startTask(h.controller->initializeSyncServiceIfNeeded());
        QVERIFY(second->done);
        QVERIFY(h.logged(QStringLiteral("INFO Sync service initialization already in progress")));
        h.time.advance(Milliseconds(1000));
        QVERIFY(first->done);
        QCOMPARE(h.made.size(), 1);
        QCOMPARE(h.cloud->userScript.calls, 1);
        auto third = startTask(h.controller->initializeSyncServiceIfNeeded());
        QVERIFY(third->done);
        QVERIFY(h.logged(QStringLiteral("INFO Sync service already initialized and registered")));
        QCOMPARE(h.made.size(), 1);
    }

    void creationKeepsWhatASlowOrFailingLookUpCannotDecide_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("line");
        QTest::newRow("slower than 5 s")
            << 5001 << false << "WARNING getCurrentUser timed out during sync service init";
        QTest::newRow("fails") << 0 << true
                               << "SEVERE Error initializing sync service: Exception: Sign-in service down";
    }

    // Leaves the registration in place but clears the controller's pointer, so creation goes on to
    // the look-up. A timeout or a failure must neither be read as signed out nor close the
    // registered service. The task still ends without error, because the failure is logged, not
    // thrown.
    void creationKeepsWhatASlowOrFailingLookUpCannotDecide() {
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        QFETCH(QString, line);
        Harness h(User::SignedIn);
        auto existing = h.made.first();
        // The registration is there but the controller lost its service.
        h.controller->setListSyncService(nullptr);
        h.cloud->userScript.delay = Milliseconds(delayMs);
        if (fails)
            h.cloud->userScript.failure = QStringLiteral("Sign-in service down");
        auto outcome = startTask(h.controller->initializeSyncServiceIfNeeded());
        // 5000 ms covers both rows: the failing look-up ends at once, and the 5001 ms one is cut
        // off at the 5000 ms limit.
        h.time.advance(Milliseconds(5000));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QVERIFY2(h.logged(line), qPrintable(h.log.lines.join('\n')));
        QVERIFY(!h.log.mentions(QStringLiteral("skipping sync service init")));
        QCOMPARE(h.made.size(), 1);
        QCOMPARE(h.registered(), existing.get());
        QVERIFY(!existing->calls.contains(QStringLiteral("onClose")));
        // The creation flag is free again.
        h.cloud->userScript = {};
        auto again = startTask(h.controller->initializeSyncServiceIfNeeded());
        h.time.settle();
        QVERIFY(again->done);
        // A second service is made. The registration it replaces has its service closed through
        // onClose.
        QCOMPARE(h.made.size(), 2);
        QVERIFY(h.logged(QStringLiteral("INFO Replaced existing ListSyncService registration")));
        QVERIFY(existing->calls.contains(QStringLiteral("onClose")));
        QCOMPARE(h.registered(), h.made.last().get());
    }

    // Without a factory the controller stops before any look-up, so the look-up count stays at
    // zero and nothing is registered.
    void withoutAFactoryNoServiceIsCreated() {
        Harness h(User::SignedIn, false);
        auto outcome = startTask(h.controller->initializeSyncServiceIfNeeded());
        QVERIFY(outcome->done);
        QVERIFY(h.logged(QStringLiteral(
            "INFO List synchronisation is not available in this build, no sync service created")));
        QVERIFY(h.registered() == nullptr);
        QCOMPARE(h.cloud->userScript.calls, 0);
    }

    // Each row gives the sign-in log lines expected, in order, for one path, and whether the path
    // ends with a new service created.
    void signInCallsBackExactlyOnce_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<bool>("passRunning");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<int>("refreshDelayMs");
        QTest::addColumn<bool>("refreshFails");
        QTest::addColumn<int>("lookUpDelayMs");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("created");
        const QString start = QStringLiteral("INFO Handling user sign in process");
        const QString refreshed = QStringLiteral("INFO Successfully refreshed auth token");
        const QString failedRefresh = QStringLiteral("SEVERE Failed to refresh auth token during sign in");
        const std::optional<QString> token(QStringLiteral("token"));
        QTest::newRow("signed in") << User::SignedIn << false << token << 0 << false << 0
                                   << QStringList{start, refreshed, "INFO User authenticated successfully",
                                                  "INFO Army lists loaded after sign in sync",
                                                  "INFO Folders refreshed after sync"}
                                   << true;
        // Here the harness starts signed in with its service marked as syncing, so sign-in stops
        // at the duplicate-sync warning.
        QTest::newRow("a pass runs")
            << User::SignedIn << true << token << 0 << false << 0
            << QStringList{start, "WARNING Sync already in progress, skipping duplicate sync"} << false;
        // An empty refreshed token counts as a failed refresh, even though the refresh call itself
        // succeeds.
        QTest::newRow("no token") << User::SignedIn << false << std::optional<QString>() << 0 << false << 0
                                  << QStringList{start, failedRefresh} << false;
        QTest::newRow("refresh slower than 5 s")
            << User::SignedIn << false << token << 5001 << false << 0
            << QStringList{start, "WARNING Token refresh timed out during sign in", failedRefresh} << false;
        // A thrown refresh error skips the failed-refresh line and is logged as a sign-in
        // exception instead.
        QTest::newRow("refresh fails")
            << User::SignedIn << false << token << 0 << true << 0
            << QStringList{start, "SEVERE Error handling user sign in: Exception: Refused"} << false;
        QTest::newRow("look-up slower than 5 s")
            << User::SignedIn << false << token << 0 << false << 5001
            << QStringList{start, refreshed, "WARNING getCurrentUser timed out during sign in"} << false;
        QTest::newRow("anonymous") << User::Anonymous << false << token << 0 << false << 0
                                   << QStringList{start, refreshed,
                                                  "WARNING User not logged in or is anonymous"}
                                   << false;
    }

    void signInCallsBackExactlyOnce() {
        QFETCH(User, user);
        QFETCH(bool, passRunning);
        QFETCH(std::optional<QString>, token);
        QFETCH(int, refreshDelayMs);
        QFETCH(bool, refreshFails);
        QFETCH(int, lookUpDelayMs);
        QFETCH(QStringList, lines);
        QFETCH(bool, created);
        // Starts signed out except in the "a pass runs" row, which needs a service that is already
        // mid-sync. madeBefore discounts that service when counting creations.
        Harness h(passRunning ? User::SignedIn : User::None);
        if (passRunning)
            h.made.first()->setSyncing(true);
        const int madeBefore = int(h.made.size());
        h.cloud->user = testUserRecord(user);
        h.cloud->refreshedToken = token;
        h.cloud->refreshScript.delay = Milliseconds(refreshDelayMs);
        if (refreshFails)
            h.cloud->refreshScript.failure = QStringLiteral("Refused");
        h.cloud->userScript.delay = Milliseconds(lookUpDelayMs);
        int calledBack = 0;
        auto outcome = startTask(h.controller->handleUserSignIn([&calledBack] { ++calledBack; }));
        // 12000 ms outlasts a timed-out refresh and a timed-out look-up, at 5000 ms each, so every
        // row has finished by then.
        h.time.advance(Milliseconds(12000));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QCOMPARE(calledBack, 1);
        QStringList written;
        // Keeps lines the row lists plus any that mention sign-in, post-sync steps or
        // authentication. An unexpected extra line on these paths then fails the comparison, while
        // unrelated lines are ignored.
        for (const QString& line : h.log.lines) {
            if (lines.contains(line) || line.contains(QStringLiteral("sign in")) ||
                line.contains(QStringLiteral("after sync")) || line.contains(QStringLiteral("authenticated")))
                written.append(line);
        }
        QCOMPARE(written, lines);
        QCOMPARE(int(h.made.size()) - madeBefore, created ? 1 : 0);
        // Another 12 seconds shows that no late timer or timed-out step calls back a second time.
        h.time.advance(Milliseconds(12000));
        QCOMPARE(calledBack, 1);
    }

    // The callback's exception is caught inside handleUserSignIn and logged as a sign-in error.
    // The callback is not run again, and the task completes normally.
    void aThrowingCallbackIsCaughtAndCalledOnce() {
        Harness h(User::SignedIn);
        int calledBack = 0;
        auto callback = [&calledBack] {
            ++calledBack;
            throw AppException(QStringLiteral("Screen closed"));
        };
        auto outcome = startTask(h.controller->handleUserSignIn(callback));
        h.time.settle();
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QCOMPARE(calledBack, 1);
        QVERIFY(h.logged(QStringLiteral("SEVERE Error handling user sign in: Exception: Screen closed")));
    }

    // Removing the controller from the registry makes it run one final syncAll and then stop the
    // sync timer. An hour afterwards no account check has logged, so its periodic timer has
    // stopped too.
    void closingTheControllerRunsALastPassAndStopsTheTimers() {
        Harness h(User::SignedIn);
        auto service = h.made.first();
        service->calls.clear();
        ServiceRegistry::instance().remove<AppController>(true);
        h.time.settle();
        QCOMPARE(service->calls, (QStringList{"syncAll", "stopSyncTimer"}));
        h.log.lines.clear();
        h.time.advance(Milliseconds(60 * 60 * 1000));
        QVERIFY(!h.log.mentions(QStringLiteral("Checking account status")));
    }

    // hasOngoingOperations follows the service's syncing flag. A Paused lifecycle notification
    // while a pass runs logs both critical-operation lines.
    void pausedDuringASyncPassRecordsTheCriticalOperations() {
        Harness h(User::SignedIn);
        QVERIFY(!h.controller->hasOngoingOperations());
        h.made.first()->setSyncing(true);
        QVERIFY(h.controller->hasOngoingOperations());
        AppLifecycle::notify(AppLifecycleState::Paused);
        const QStringList info = h.log.messages(Level::Info);
        QVERIFY(info.contains(
            QStringLiteral("Critical operations detected, attempting to prevent backgrounding")));
        QVERIFY(info.contains(
            QStringLiteral("Critical operations in progress, requesting to stay in foreground")));
    }
};

QTEST_GUILESS_MAIN(TestAppControllerSync)
#include "tst_app_controller_sync.moc"
