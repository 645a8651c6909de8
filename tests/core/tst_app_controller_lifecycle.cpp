/*
 * Tests how the app controller reacts to application life-cycle changes, driving it through
 * AppLifecycle::notify on a virtual clock. Each test builds a Harness: a started controller over a
 * scripted cloud client, with a temporary data folder, a recording log and an installed route
 * stack. The tests then advance virtual time and compare the recorded log lines with the
 * life-cycle log file in the data folder. They cover the log entry for every state, the timed
 * resume sequence (restore sign-in, reload preferences, route check) and its guard against
 * overlapping restores, and the notes made when pausing or resuming while work runs. They also
 * cover rotation and clearing of the life-cycle log, an unwritable log file, and a controller that
 * has been removed.
 */
#include "cloud_fakes.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "platform/app_lifecycle.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "screen_test_bed.h"
#include "services/lifecycle_log.h"
#include "services/logging_service.h"
#include "test_support.h"
#include "utils/storage_utils.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// Prefix of the route check line; the current route follows it, so tests match it either exactly
// with the route appended or with countStartingWith.
const QString kNavigationCheck = QStringLiteral("FINE 🔧 NAVIGATION SAFETY CHECK - Current route: ");

// A non-anonymous user with an e-mail, so the scripted cloud client reports someone signed in
// during start-up and on every restore.
UserRecord signedInUser() {
    return UserRecord{{QStringLiteral("isAnonymous"), false},
                      {QStringLiteral("email"), QStringLiteral("a@b.c")}};
}

// A started controller over a scripted cloud client, in virtual time, with a
// fresh data folder and its own route stack. The start-up has run and its
// log lines are cleared.
class Harness {
public:
    // Order matters: the root route must be on the stack and the cloud user set before the
    // controller starts, because start-up uses both. settle() runs start-up to the end, and the
    // log is cleared last so tests count only the lines they cause.
    Harness() {
        stack.push(QStringLiteral("/"));
        cloud->user = signedInUser();
        services = std::make_unique<ControllerServices>(nullptr, cloud);
        controller = &services->startController();
        time.settle();
        log.lines.clear();
    }
    // Shuts the controller down explicitly, before the clock, data folder and log it uses are torn
    // down.
    ~Harness() { services.reset(); }

    // Counts lines equal to the whole text; a line that only starts with it is not counted.
    int count(const QString& line) const { return int(log.lines.count(line)); }
    // Used where the tail of a line varies, such as the route named by the navigation check.
    int countStartingWith(const QString& prefix) const {
        int n = 0;
        for (const QString& line : log.lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Gives the first position, or -1 if absent; tests compare two results to check that one step
    // came before another.
    qsizetype indexOf(const QString& line) const { return log.lines.indexOf(line); }

    // The life-cycle log's entries with their time stamps removed; each
    // stamp must be the virtual clock's time in the log's own form.
    QStringList lifecycleEntries() const {
        // Reads the whole life-cycle log file that the controller wrote into the temporary data
        // folder.
        const QString text = readTextFile(data.filePath(LifecycleLog::kFileName));
        QStringList messages;
        // The stamp is built from the clock's time now, so this only matches entries written since
        // the clock last moved; tests read entries before advancing time.
        const QString stamp =
            QLatin1Char('[') + LoggingService::formatLocalTime(time.clock.now()) + QStringLiteral("] ");
        // SkipEmptyParts drops the empty piece after the final newline, so "a\nb\n" yields two
        // entries.
        for (const QString& entry : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Returning a one-element list naming the bad entry makes the caller's QCOMPARE fail
            // and show that line.
            if (!entry.startsWith(stamp))
                return {QStringLiteral("entry without the expected stamp: ") + entry};
            messages.append(entry.mid(stamp.size()));
        }
        return messages;
    }

    VirtualTime time;
    TempDataDir data;
    RecordingLog log;
    InstalledRouteStack stack;
    // Shared with ControllerServices, so tests can change the user look-up script after the
    // controller has started.
    std::shared_ptr<ScriptedCloudClient> cloud = std::make_shared<ScriptedCloudClient>();
    std::unique_ptr<ControllerServices> services;
    AppController* controller = nullptr;
};

} // namespace

class TestAppControllerLifecycle : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a Qt application state, the expected state name, the info-log lines and the
    // life-cycle-log entries. Only "App resumed from background" goes into both; the other second
    // lines, including the "Unknown" line for hidden, reach only the info log.
    void everyChangeIsLoggedAndWrittenToTheLifecycleLog_data() {
        QTest::addColumn<int>("qtState"); // -1: detached, which the toolkit never reports
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("logLines");
        QTest::addColumn<QStringList>("entries");
        const QString changed = QStringLiteral("App lifecycle state changed to: AppLifecycleState.");
        QTest::newRow("active is resumed") << int(Qt::ApplicationActive) << "resumed"
                                           << QStringList{changed + "resumed", "App resumed from background"}
                                           << QStringList{changed + "resumed", "App resumed from background"};
        QTest::newRow("inactive") << int(Qt::ApplicationInactive) << "inactive"
                                  << QStringList{changed + "inactive", "App becoming inactive"}
                                  << QStringList{changed + "inactive"};
        QTest::newRow("hidden") << int(Qt::ApplicationHidden) << "hidden"
                                << QStringList{changed + "hidden",
                                               "Unknown app lifecycle state: AppLifecycleState.hidden"}
                                << QStringList{changed + "hidden"};
        QTest::newRow("suspended is paused")
            << int(Qt::ApplicationSuspended) << "paused"
            << QStringList{changed + "paused", "App going to background"} << QStringList{changed + "paused"};
        QTest::newRow("detached") << -1 << "detached"
                                  << QStringList{changed + "detached", "App being terminated"}
                                  << QStringList{changed + "detached"};
    }

    void everyChangeIsLoggedAndWrittenToTheLifecycleLog() {
        QFETCH(int, qtState);
        QFETCH(QString, name);
        QFETCH(QStringList, logLines);
        QFETCH(QStringList, entries);
        Harness h;
        // Detached has no Qt counterpart, so the -1 row builds it directly instead of converting.
        const AppLifecycleState state =
            qtState < 0 ? AppLifecycleState::Detached
                        : AppLifecycle::fromApplicationState(Qt::ApplicationState(qtState));
        // Checks the mapping first, e.g. Qt::ApplicationSuspended must name
        // "AppLifecycleState.paused".
        QCOMPARE(AppLifecycle::stateName(state), QStringLiteral("AppLifecycleState.") + name);
        AppLifecycle::notify(state);
        QCOMPARE(h.log.messages(Level::Info), logLines);
        QCOMPARE(h.lifecycleEntries(), entries);
        // A second change appends; nothing is replaced.
        AppLifecycle::notify(state);
        QCOMPARE(h.lifecycleEntries(), entries + entries);
        h.time.advance(Milliseconds(5000)); // let a resume sequence finish
    }

    // Timeline after the resume: the restore starts at 500 ms, the user look-up takes 200 ms so it
    // succeeds at 700 ms, and the preferences reload follows. The route check comes 1000 ms later,
    // at 1700 ms.
    void resumeRunsItsStepsInOrderWithTheirDelays() {
        Harness h;
        h.cloud->userScript.delay = Milliseconds(200);
        h.stack.push(QStringLiteral("/edit-roster")); // lost its arguments
        const QString restoring = QStringLiteral("INFO 🔄 Attempting to restore authentication");
        const QString restored = QStringLiteral("INFO ✅ Authentication restored successfully");
        const QString preferences = QStringLiteral("INFO Loading all preferences...");
        const QString navigation = kNavigationCheck + QStringLiteral("/edit-roster");

        AppLifecycle::notify(AppLifecycleState::Resumed);
        // 499 ms: one millisecond short of the restore's start.
        h.time.advance(Milliseconds(499));
        QCOMPARE(h.count(restoring), 0);
        h.time.advance(Milliseconds(1));
        QCOMPARE(h.count(restoring), 1);
        // 699 ms: the 200 ms look-up is still pending, so neither the success line nor the
        // preferences reload has appeared.
        h.time.advance(Milliseconds(199));
        QCOMPARE(h.count(restored), 0);
        QCOMPARE(h.count(preferences), 0);
        h.time.advance(Milliseconds(1));
        QCOMPARE(h.count(restored), 1);
        QVERIFY(h.indexOf(restored) < h.indexOf(preferences));
        // A "Loaded" line shows that the stored preferences were read again, not just announced.
        QVERIFY(h.log.messages(Level::Info).contains(QStringLiteral("Loaded teamName setting: ")));
        // 1699 ms: the route check has not run and the route without arguments is still shown.
        h.time.advance(Milliseconds(999));
        QCOMPARE(h.count(navigation), 0);
        QCOMPARE(h.stack.currentRoute(), QStringLiteral("/edit-roster"));
        h.time.advance(Milliseconds(1));
        QCOMPARE(h.count(navigation), 1);
        QVERIFY(h.indexOf(preferences) < h.indexOf(navigation));
        // The check pops the route without arguments, leaving only the root pushed by the Harness.
        QCOMPARE(h.stack.currentRoute(), QStringLiteral("/"));
        QCOMPARE(h.stack.size(), 1);
    }

    // Three resumes 100 ms apart, with a 1000 ms look-up: the first restore starts at 500 ms and
    // holds the guard until about 1500 ms. The restores due at 600 and 700 ms find it held and
    // skip, but each resume still runs its own route check.
    void quickResumesRunTheirOwnSequencesButRestoreOnce() {
        Harness h;
        h.cloud->userScript.delay = Milliseconds(1000);
        // Start-up already looked the user up; resetting the count leaves only the resumes' calls.
        h.cloud->userScript.calls = 0;
        for (int i = 0; i < 3; ++i) {
            AppLifecycle::notify(AppLifecycleState::Resumed);
            h.time.advance(Milliseconds(100));
        }
        h.time.advance(Milliseconds(3000));
        QCOMPARE(h.count(QStringLiteral("INFO 🔄 Attempting to restore authentication")), 1);
        QCOMPARE(h.count(QStringLiteral("FINE 🔄 Authentication restoration already in progress, skipping")),
                 2);
        QCOMPARE(h.cloud->userScript.calls, 1);
        QCOMPARE(h.countStartingWith(kNavigationCheck), 3);
        QVERIFY(!h.controller->isRestoringSignIn());
        // The guard is free again for the next resume.
        AppLifecycle::notify(AppLifecycleState::Resumed);
        h.time.advance(Milliseconds(3000));
        QCOMPARE(h.count(QStringLiteral("INFO 🔄 Attempting to restore authentication")), 2);
    }

    void pausedWhileBusyRecordsTheCriticalOperations_data() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("account check running") << true;
        QTest::newRow("idle") << false;
    }

    // In the busy row, the account check due one period after start-up is held by a 4000 ms
    // look-up, so it is still running when the pause arrives.
    void pausedWhileBusyRecordsTheCriticalOperations() {
        QFETCH(bool, busy);
        Harness h;
        if (busy) {
            // The first account check, 5 minutes after start-up, waits for
            // its look-up.
            h.cloud->userScript.delay = Milliseconds(4000);
            h.time.advance(AppController::kAccountCheckPeriod);
            QVERIFY(h.controller->isCheckingAccount());
        }
        QCOMPARE(h.controller->hasOngoingOperations(), busy);
        // Drops the account check's own lines so the comparison sees only what the pause logs.
        h.log.lines.clear();
        AppLifecycle::notify(AppLifecycleState::Paused);
        const QString detected =
            QStringLiteral("Critical operations detected, attempting to prevent backgrounding");
        const QString requesting =
            QStringLiteral("Critical operations in progress, requesting to stay in foreground");
        const QString changed = QStringLiteral("App lifecycle state changed to: AppLifecycleState.paused");
        // Busy order: state change, detection, the usual background line, then the request to
        // stay. The life-cycle log gets the same lines minus "App going to background".
        const QStringList expected =
            busy ? QStringList{changed, detected, "App going to background", requesting}
                 : QStringList{changed, "App going to background"};
        QCOMPARE(h.log.messages(Level::Info), expected);
        QCOMPARE(h.lifecycleEntries(),
                 busy ? QStringList({changed, detected, requesting}) : QStringList({changed}));
        // Lets the held look-up, and anything the pause scheduled, finish before the Harness is
        // torn down.
        h.time.advance(Milliseconds(5000));
    }

    // A resume while the roster summaries are loading sees that load: it
    // notes the interruption and asks for the load again, which returns at
    // once (the running load goes on). An idle resume notes nothing.
    void aResumeSeesTheRosterLoadThatWasRunning_data() {
        QTest::addColumn<bool>("loading");
        QTest::newRow("load running") << true;
        QTest::newRow("idle") << false;
    }
    // In the loading row the data-folder provider throws once, which keeps the load running
    // (waiting 500 ms to ask again) when the resume arrives.
    void aResumeSeesTheRosterLoadThatWasRunning() {
        QFETCH(bool, loading);
        Harness h;
        // The data folder fails once: the load waits 500 ms before it asks again.
        bool failOnce = loading;
        // Captures the Harness by reference; the provider must not outlive it, which the scope
        // guard below ensures.
        setAppDataDirectoryProvider([&failOnce, &h]() -> QString {
            if (failOnce) {
                failOnce = false;
                throw AppException(QStringLiteral("not yet"));
            }
            return h.data.path();
        });
        // Puts the default provider back even if a check fails, so later tests are not affected.
        const auto restore = qScopeGuard([] { setAppDataDirectoryProvider(nullptr); });
        auto load = startTask(h.controller->loadArmyLists());
        // Idle: the load (which lists on a later turn of the event loop) has ended.
        if (!loading)
            QVERIFY(waitUntilDone(load));
        QCOMPARE(h.controller->hasOngoingOperations(), loading);
        h.log.lines.clear();
        AppLifecycle::notify(AppLifecycleState::Resumed);
        const QStringList info = h.log.messages(Level::Info);
        // Each of the four lines must appear exactly when a load was running, and none when idle.
        for (const char* line : {"Detected interrupted operations, attempting recovery",
                                 "Resuming interrupted operations", "Resuming interrupted list loading",
                                 "List load already in progress, skipping"})
            QVERIFY2(info.contains(QString::fromUtf8(line)) == loading, line);
        // Right after the notify, no fresh load has started in either row; in the loading row the
        // second request returned at once.
        QCOMPARE(h.count(QStringLiteral("=== STARTING ARMY LISTS LOADING ===")), 0);
        // 600 ms passes the 500 ms wait, so the original load retries and completes.
        h.time.advance(Milliseconds(600));
        QVERIFY(waitUntilDone(load));
        // Lets the resume sequence end too; after that nothing may still count as ongoing.
        h.time.advance(Milliseconds(5000));
        QVERIFY(!h.controller->hasOngoingOperations());
    }

    void anUnwritableLifecycleLogChangesNothingElse() {
        Harness h;
        // A folder where the file should be: every append fails.
        QVERIFY(QDir(h.data.path()).mkdir(LifecycleLog::kFileName));
        // An (empty) roster folder, so the summary reload on resume warns of nothing.
        QVERIFY(QDir(h.data.path()).mkdir(QStringLiteral("army_lists")));
        // 2000 ms covers the restore at 500 ms and the route check 1000 ms after it, since the
        // look-up has no delay here.
        AppLifecycle::notify(AppLifecycleState::Resumed);
        AppLifecycle::notify(AppLifecycleState::Paused);
        h.time.advance(Milliseconds(2000));
        const QStringList info = h.log.messages(Level::Info);
        QVERIFY(info.contains(QStringLiteral("App resumed from background")));
        QVERIFY(info.contains(QStringLiteral("App going to background")));
        QVERIFY(info.contains(QStringLiteral("✅ Authentication restored successfully")));
        QCOMPARE(h.countStartingWith(kNavigationCheck), 1);
        // Failed appends to the life-cycle log must not surface as warnings; on failure the whole
        // log is printed to help diagnose.
        QVERIFY2(h.log.messages(Level::Warning).isEmpty(), qPrintable(h.log.lines.join('\n')));
        QVERIFY(h.log.messages(Level::Severe).isEmpty());
        // The folder standing in for the file is untouched: still a folder, with nothing written
        // into it.
        QVERIFY(QFileInfo(h.data.filePath(LifecycleLog::kFileName)).isDir());
        QVERIFY(QDir(h.data.filePath(LifecycleLog::kFileName)).isEmpty());
    }

    void theLifecycleLogRotatesAboveTheLogSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        // Rotation happens only when the file is above the limit: exactly kMaxFileSize bytes is
        // still appended to.
        QTest::newRow("at the limit") << LoggingService::kMaxFileSize << false;
        QTest::newRow("one byte over") << LoggingService::kMaxFileSize + 1 << true;
    }

    void theLifecycleLogRotatesAboveTheLogSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        Harness h;
        const QString current = h.data.filePath(LifecycleLog::kFileName);
        const QString older = h.data.filePath(LifecycleLog::kOlderFileName);
        const QByteArray old(size, 'x');
        writeTextFile(current, old);
        // An existing older file lets the test see whether rotation replaces it.
        writeTextFile(older, "the oldest entries\n");
        AppLifecycle::notify(AppLifecycleState::Inactive);
        const QByteArray entry = "[" + LoggingService::formatLocalTime(h.time.clock.now()).toUtf8() +
                                 "] App lifecycle state changed to: AppLifecycleState.inactive\n";
        QFile currentFile(current);
        QVERIFY(currentFile.open(QIODevice::ReadOnly));
        // Rotated: the current file holds only the new entry and the older file holds the former
        // content, so "the oldest entries" are gone. Not rotated: the entry is appended, e.g. a
        // file at the limit grows by exactly one entry, and the older file is unchanged.
        if (rotated) {
            QCOMPARE(currentFile.readAll(), entry);
            QFile olderFile(older);
            QVERIFY(olderFile.open(QIODevice::ReadOnly));
            QCOMPARE(olderFile.readAll(), old);
        } else {
            QCOMPARE(currentFile.size(), size + entry.size());
            QCOMPARE(readTextFile(older), QStringLiteral("the oldest entries\n"));
        }
    }

    void clearingTheLogsClearsTheLifecycleLog_data() {
        QTest::addColumn<bool>("deletable");
        QTest::newRow("deleted") << true;
        QTest::newRow("cannot be deleted") << false;
    }

    void clearingTheLogsClearsTheLifecycleLog() {
        QFETCH(bool, deletable);
        Harness h;
        const QString current = h.data.filePath(LifecycleLog::kFileName);
        const QString older = h.data.filePath(LifecycleLog::kOlderFileName);
        writeTextFile(older, "older entries\n");
        // The deletable row writes an entry so a real file exists. The other row puts a non-empty
        // folder at the file's path, which cannot be deleted as a file.
        if (deletable) {
            AppLifecycle::notify(AppLifecycleState::Inactive);
        } else {
            QVERIFY(QDir(h.data.path()).mkpath(LifecycleLog::kFileName + QStringLiteral("/inside")));
        }
        auto outcome = startTask(LoggingService::clearLogs());
        // clearLogs runs as a task; settle drives it to the end.
        h.time.settle();
        QVERIFY(outcome->done);
        // A file that cannot be deleted is reported to the caller.
        QCOMPARE(bool(outcome->error), !deletable);
        if (deletable) {
            QVERIFY(!QFile::exists(current));
            QVERIFY(!QFile::exists(older));
            QVERIFY(h.log.messages(Level::Info).contains(QStringLiteral("All log files cleared")));
            // The next change starts a new file.
            AppLifecycle::notify(AppLifecycleState::Inactive);
            QCOMPARE(
                h.lifecycleEntries(),
                QStringList{QStringLiteral("App lifecycle state changed to: AppLifecycleState.inactive")});
        } else {
            // The failure is logged once as severe with the path, and the success line is not
            // logged.
            QCOMPARE(h.log.messages(Level::Severe).size(), 1);
            QVERIFY(h.log.messages(Level::Severe)
                        .first()
                        .startsWith(QStringLiteral("Error clearing log files: Exception: Cannot delete ")));
            QVERIFY(!h.log.messages(Level::Info).contains(QStringLiteral("All log files cleared")));
        }
    }

    // After the controller is removed from the registry, a resume must produce neither a log line
    // nor a life-cycle file, even after its scheduled steps would have run.
    void aClosedControllerNoLongerObserves() {
        Harness h;
        ServiceRegistry::instance().remove<AppController>(true);
        AppLifecycle::notify(AppLifecycleState::Resumed);
        h.time.advance(Milliseconds(2000));
        QVERIFY(!h.log.mentions(QStringLiteral("App lifecycle state changed")));
        QVERIFY(!QFile::exists(h.data.filePath(LifecycleLog::kFileName)));
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestAppControllerLifecycle)
#include "tst_app_controller_lifecycle.moc"
