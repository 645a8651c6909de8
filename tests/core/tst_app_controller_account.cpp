/*
 * Tests the app controller's account handling. It covers early sign-in restoration at start-up,
 * restoration on resume with a token refresh fallback, the account check and token refresh
 * schedule, the check running once at a time, and failures being logged rather than thrown.
 * Harness starts a controller over a ScriptedCloudClient in virtual time, then clears the log and
 * the call counters, so each test sees only its own lines and calls. sameLines compares logs
 * exactly, except that an expected line ending in "…" matches by prefix.
 */
#include "cloud_fakes.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "platform/service_registry.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QtTest>

namespace {

using User = TestUser;

// A started controller over a scripted cloud client, in virtual time. The
// start-up has run and its log lines are cleared.
class Harness {
public:
    // The user the scripted cloud client reports is chosen before start. The start-up's own
    // look-ups and refreshes are then zeroed out of the counters.
    explicit Harness(User user = User::SignedIn) {
        cloud->user = testUserRecord(user);
        services = std::make_unique<ControllerServices>(nullptr, cloud);
        controller = &services->startController();
        time.settle();
        log.lines.clear();
        cloud->userScript.calls = 0;
        cloud->refreshScript.calls = 0;
    }
    // Tears the services down in the destructor body, before any member (virtual time, data
    // directory, log, cloud client) is destroyed.
    ~Harness() { services.reset(); }

    // Runs a controller operation to its end in virtual time.
    void run(QCoro::Task<> task) {
        // Advances up to 100 steps of 100 ms, at most 10 virtual seconds, until the task ends. The
        // test fails if the task is still running or ended with an error.
        auto outcome = startTask(std::move(task));
        for (int i = 0; i < 100 && !outcome->done; ++i)
            time.advance(Milliseconds(100));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
    }

    // Every line except debug lines.
    QStringList writtenLines() const {
        // Leaves out lines starting "FINE ", so expected lists can stay fixed while debug output
        // changes.
        QStringList result;
        for (const QString& line : log.lines)
            if (!line.startsWith(QStringLiteral("FINE ")))
                result.append(line);
        return result;
    }

    // Declared before services, so the clock, data directory and log exist before the controller
    // starts.
    VirtualTime time;
    TempDataDir data;
    RecordingLog log;
    std::shared_ptr<ScriptedCloudClient> cloud = std::make_shared<ScriptedCloudClient>();
    std::unique_ptr<ControllerServices> services;
    AppController* controller = nullptr;
};

// Compares line by line; an expected line ending in "…" matches by prefix.
bool sameLines(const QStringList& actual, const QStringList& expected) {
    // A different number of lines is a mismatch, even if every line present matches.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString& want = expected[i];
        // chopped(1) removes the "…". For example, "SEVERE Stack trace: …" matches any line
        // starting "SEVERE Stack trace: ".
        const bool ok =
            want.endsWith(QStringLiteral("…")) ? actual[i].startsWith(want.chopped(1)) : actual[i] == want;
        if (!ok)
            return false;
    }
    return true;
}

// Names the service a row removes from the registry before the operation runs.
enum class Missing { Nothing, Store, CloudClient };

} // namespace

// Registers these types so they can serve as QTest data columns.
Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<UserRecord>)
Q_DECLARE_METATYPE(Missing)

class TestAppControllerAccount : public QObject {
    Q_OBJECT
private slots:
    void theCloudClientKeepsItsCachedUserWhenAsked() {
        TempDataDir data;
        FirebaseRestService client;
        // The user is cached in the client itself. Both look-ups below must return it unchanged,
        // so the first read does not clear it.
        client.cacheCurrentUser(*testUserRecord(User::Anonymous));
        for (int i = 0; i < 2; ++i) {
            auto outcome = startTask(client.getCurrentUser());
            QVERIFY(outcome->done);
            QCOMPARE(*outcome->value, testUserRecord(User::Anonymous));
        }
    }

    // Each row gives the reported user, whether the look-up fails, and the lines expected after
    // the five lines every restoration logs.
    void earlyRestorationReportsTheStoredSignIn_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<bool>("lookUpFails");
        QTest::addColumn<Missing>("missing");
        QTest::addColumn<QStringList>("tail");
        const QStringList found{"INFO getCurrentUser result: User found"};
        QTest::newRow("signed in") << User::SignedIn << false << Missing::Nothing
                                   << found + QStringList{"INFO User authentication state: Authenticated",
                                                          "INFO ✅ Authentication restored successfully for "
                                                          "authenticated user"};
        QTest::newRow("anonymous") << User::Anonymous << false << Missing::Nothing
                                   << found + QStringList{"INFO User authentication state: Anonymous",
                                                          "INFO ✅ Anonymous user session restored"};
        QTest::newRow("no user") << User::None << false << Missing::Nothing
                                 << QStringList{
                                        "INFO getCurrentUser result: No user",
                                        "WARNING ⚠️ No authentication found - user will need to log in"};
        // The exception text is matched exactly, but the stack trace only by its prefix.
        QTest::newRow("look-up fails")
            << User::SignedIn << true << Missing::Nothing
            << QStringList{
                   "SEVERE ❌ Error during early authentication restoration: Exception: Sign-in service down",
                   "SEVERE Stack trace: …"};
    }

    void earlyRestorationReportsTheStoredSignIn() {
        QFETCH(User, user);
        QFETCH(bool, lookUpFails);
        QFETCH(QStringList, tail);
        Harness h(user);
        if (lookUpFails)
            h.cloud->userScript.failure = QStringLiteral("Sign-in service down");
        h.run(h.controller->_restoreAuthenticationEarly());
        // The common opening lines: storage is checked before the cloud client is asked, and the
        // tail follows.
        const QStringList expected = QStringList{"INFO Attempting early authentication restoration...",
                                                 "INFO Ensuring secure storage is ready...",
                                                 "INFO ✅ Secure storage service is available",
                                                 "INFO Ensuring Firebase service is ready...",
                                                 "INFO Calling firebaseService.getCurrentUser()..."} +
                                     tail;
        QVERIFY2(sameLines(h.writtenLines(), expected), qPrintable(h.writtenLines().join('\n')));
    }

    void earlyRestorationWithoutTheServicesItNeeds() {
        {
            Harness h;
            // Without secure storage, restoration logs the error with a stack trace and never
            // reaches the cloud client, as the zero call count shows.
            ServiceRegistry::instance().remove<SecureStorageService>();
            h.run(h.controller->_restoreAuthenticationEarly());
            QVERIFY2(sameLines(h.writtenLines(), {"INFO Attempting early authentication restoration...",
                                                  "INFO Ensuring secure storage is ready...",
                                                  "SEVERE ❌ Error ensuring secure storage is ready: …",
                                                  "SEVERE ❌ Error during early authentication restoration: …",
                                                  "SEVERE Stack trace: …"}),
                     qPrintable(h.writtenLines().join('\n')));
            QCOMPARE(h.cloud->userScript.calls, 0);
        }
        {
            // The controller keeps the client it took at construction; the
            // restoration waits 500 ms for a registration, then asks it.
            Harness h;
            ServiceRegistry::instance().remove<FirebaseRestService>();
            auto outcome = startTask(h.controller->_restoreAuthenticationEarly());
            QVERIFY(
                h.log.lines.contains(QStringLiteral("WARNING Firebase service not registered, waiting...")));
            // Just before 500 ms the client has not been asked. At 500 ms it is asked once and
            // restoration completes.
            h.time.advance(Milliseconds(499));
            QCOMPARE(h.cloud->userScript.calls, 0);
            h.time.advance(Milliseconds(1));
            QCOMPARE(h.cloud->userScript.calls, 1);
            QVERIFY(outcome->done);
            QVERIFY(h.log.lines.contains(
                QStringLiteral("INFO ✅ Authentication restored successfully for authenticated user")));
        }
    }

    // answers feeds successive getCurrentUser results. token is what a refresh returns, refreshes
    // is the expected number of refresh calls, and tail holds the lines after the opening line.
    void restorationOnResume_data() {
        QTest::addColumn<QList<std::optional<UserRecord>>>("answers");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<Missing>("missing");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QStringList>("tail");
        using Answers = QList<std::optional<UserRecord>>;
        const auto signedIn = testUserRecord(User::SignedIn);
        const auto anonymous = testUserRecord(User::Anonymous);
        const QString noUser = QStringLiteral("INFO 🔄 No valid user found, attempting token refresh");
        const QString refreshed = QStringLiteral("INFO ✅ Token refreshed successfully");
        // A signed-in first answer restores at once, with no refresh.
        QTest::newRow("signed in") << Answers{signedIn} << std::optional<QString>() << Missing::Nothing << 0
                                   << QStringList{"INFO ✅ Authentication restored successfully"};
        // No user at first, so the token is refreshed. The second look-up then finds the signed-in
        // user.
        QTest::newRow("restored by a refresh")
            << Answers{std::nullopt, signedIn} << std::optional<QString>("token") << Missing::Nothing << 1
            << QStringList{noUser, refreshed, "INFO ✅ Authentication restored after token refresh"};
        // An anonymous answer also triggers a refresh. After it the user is still anonymous, so no
        // restored line follows.
        QTest::newRow("anonymous, refreshed, still anonymous")
            << Answers{anonymous, anonymous} << std::optional<QString>("token") << Missing::Nothing << 1
            << QStringList{noUser, refreshed};
        // The refresh is tried once but yields no token, so the user must log in.
        QTest::newRow("no token") << Answers{std::nullopt} << std::optional<QString>() << Missing::Nothing
                                  << 1
                                  << QStringList{
                                         noUser,
                                         "WARNING ⚠️ Could not restore authentication - user will "
                                         "need to log in"};
        // An empty answer list makes the test script a look-up failure. The error is logged and no
        // refresh is tried.
        QTest::newRow("look-up fails") << Answers{} << std::optional<QString>() << Missing::Nothing << 0
                                       << QStringList{"SEVERE ❌ Error restoring authentication: Exception: "
                                                      "Sign-in service down"};
        // With the client removed from the registry, restoration fails with an error line.
        QTest::newRow("no cloud client registered")
            << Answers{signedIn} << std::optional<QString>() << Missing::CloudClient << 0
            << QStringList{"SEVERE ❌ Error restoring authentication: …"};
    }

    void restorationOnResume() {
        QFETCH(QList<std::optional<UserRecord>>, answers);
        QFETCH(std::optional<QString>, token);
        QFETCH(Missing, missing);
        QFETCH(int, refreshes);
        QFETCH(QStringList, tail);
        Harness h(User::None);
        h.cloud->nextUsers = answers;
        h.cloud->refreshedToken = token;
        // A row with no answers stands for a failing look-up.
        if (answers.isEmpty())
            h.cloud->userScript.failure = QStringLiteral("Sign-in service down");
        if (missing == Missing::CloudClient)
            ServiceRegistry::instance().remove<FirebaseRestService>();
        h.run(h.controller->_tryRestoreAuthentication());
        const QStringList expected = QStringList{"INFO 🔄 Attempting to restore authentication"} + tail;
        QVERIFY2(sameLines(h.writtenLines(), expected), qPrintable(h.writtenLines().join('\n')));
        QCOMPARE(h.cloud->refreshScript.calls, refreshes);
        // However it ended, the guard is free again.
        QVERIFY(!h.controller->isRestoringSignIn());
    }

    void accountCheckScheduleAndTokenRefreshes() {
        Harness h;
        const QString checking = QStringLiteral("INFO Checking account status");
        QList<int> checksAt;
        QList<int> refreshesAt;
        // 19 periods of kAccountCheckPeriod. Each tick is labelled tick*5, the figure the skip
        // messages and expected lists use.
        for (int tick = 1; tick <= 19; ++tick) {
            const int checksBefore = int(h.log.lines.count(checking));
            const int refreshesBefore = h.cloud->refreshScript.calls;
            h.time.advance(AppController::kAccountCheckPeriod);
            if (h.log.lines.count(checking) > checksBefore)
                checksAt.append(tick * 5);
            if (h.cloud->refreshScript.calls > refreshesBefore)
                refreshesAt.append(tick * 5);
        }
        // A check runs at 5 and is then skipped ("5 minutes ago", "25 minutes ago") until 30 have
        // passed, giving 35, 65 and 95. Token refreshes fall at 30, 60 and 90.
        QCOMPARE(checksAt, (QList<int>{5, 35, 65, 95}));
        QCOMPARE(refreshesAt, (QList<int>{30, 60, 90}));
        const QStringList info = h.log.messages(LoggingService::Level::Info);
        QVERIFY(info.contains(QStringLiteral("Skipping account check, last check was 5 minutes ago")));
        QVERIFY(info.contains(QStringLiteral("Skipping account check, last check was 25 minutes ago")));
        // No refreshed token is scripted, so all three refreshes log a failure warning and none
        // succeeds.
        QCOMPARE(info.count(QStringLiteral("Periodic token refresh successful")), 0);
        QCOMPARE(h.log.messages(LoggingService::Level::Warning)
                     .count(QStringLiteral("Periodic token refresh failed")),
                 3);
    }

    void accountCheckRunsOnceAtATime() {
        Harness h;
        // The 2000 ms look-up keeps the first check in progress while the second one starts.
        h.cloud->userScript.delay = Milliseconds(2000);
        auto first = startTask(h.controller->_checkAccountStatus());
        h.time.advance(Milliseconds(1000));
        QVERIFY(h.controller->isCheckingAccount());
        // The second check finishes at once with a skip line and does not ask the cloud.
        auto second = startTask(h.controller->_checkAccountStatus());
        QVERIFY(second->done);
        QVERIFY(h.log.lines.contains(QStringLiteral("INFO Account check already in progress, skipping")));
        h.time.advance(Milliseconds(1000));
        QVERIFY(first->done);
        QVERIFY(!h.controller->isCheckingAccount());
        // Only the first check reached the cloud.
        QCOMPARE(h.cloud->userScript.calls, 1);
    }

    void accountCheckLookUpFailuresAreLoggedNotThrown_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("line");
        // A look-up slower than 5 s times out with a warning. The sync service is kept as it is.
        QTest::newRow("slower than 5 s")
            << 5001 << false
            << "WARNING getCurrentUser timed out during account check, keeping the sync service as it is";
        QTest::newRow("fails") << 0 << true
                               << "SEVERE Error checking account status: Exception: Sign-in service down";
    }

    void accountCheckLookUpFailuresAreLoggedNotThrown() {
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        QFETCH(QString, line);
        Harness h;
        h.cloud->userScript.delay = Milliseconds(delayMs);
        if (fails)
            h.cloud->userScript.failure = QStringLiteral("Sign-in service down");
        auto outcome = startTask(h.controller->_checkAccountStatus());
        // After 5 s the check has ended whether the look-up timed out or failed, and neither case
        // raises an error out of the task.
        h.time.advance(Milliseconds(5000));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QVERIFY2(h.log.lines.contains(line), qPrintable(h.log.lines.join('\n')));
        QVERIFY(!h.controller->isCheckingAccount());
        // Neither failure cleans up the sync service.
        QVERIFY(!h.log.mentions(QStringLiteral("cleaning up sync service")));
        // Lets the 5001 ms answer arrive before the harness is torn down.
        h.time.advance(Milliseconds(5000));
    }

    void periodicTokenRefresh_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QString>("line");
        QTest::newRow("refreshed") << User::SignedIn << std::optional<QString>("token") << false << 1
                                   << "INFO Periodic token refresh successful";
        QTest::newRow("no token") << User::SignedIn << std::optional<QString>() << false << 1
                                  << "WARNING Periodic token refresh failed";
        // Anonymous and absent users skip the refresh, so no refresh call is made.
        QTest::newRow("anonymous") << User::Anonymous << std::optional<QString>("token") << false << 0
                                   << "INFO No user logged in, skipping periodic token refresh";
        QTest::newRow("no user") << User::None << std::optional<QString>("token") << false << 0
                                 << "INFO No user logged in, skipping periodic token refresh";
        QTest::newRow("refresh fails") << User::SignedIn << std::optional<QString>("token") << true << 1
                                       << "SEVERE Error during periodic token refresh: Exception: Refused";
    }

    void periodicTokenRefresh() {
        QFETCH(User, user);
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, fails);
        QFETCH(int, refreshes);
        QFETCH(QString, line);
        Harness h(user);
        h.cloud->refreshedToken = token;
        if (fails)
            h.cloud->refreshScript.failure = QStringLiteral("Refused");
        h.run(h.controller->_refreshTokenPeriodically());
        // Apart from debug lines, exactly two lines are logged: the start line and the outcome.
        QCOMPARE(h.writtenLines(), (QStringList{"INFO Performing periodic token refresh", line}));
        QCOMPARE(h.cloud->refreshScript.calls, refreshes);
    }
};

QTEST_GUILESS_MAIN(TestAppControllerAccount)
#include "tst_app_controller_account.moc"
