// The application update: the check through the update scripts beside the
// executable (fixture scripts run for real), the answer's reading, the
// update dialog and the install with its progress and error dialogs.

#include "fixed_app_info.h"
#include "platform/app_settings.h"
#include "recording_platform.h"
#include "recording_process_runner.h"
#include "services/update_script_runner.h"
#include "services/update_service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

using Level = LoggingService::Level;
using Source = UpdateCheckResult::Source;

// Registers Source with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Source)

namespace {

// Despite the name, this grants read and execute to group and others; only write is kept to the
// owner. Tests OR in WriteGroup or WriteOther to make a script or the folder writable by others.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// Builds the path of a script under the fixtures' update_scripts folder.
QString fixtureScript(const QString& name) { return fixturesDir() + QStringLiteral("/update_scripts/") + name; }

} // namespace

// Before each test, init creates a temporary folder playing the executable's directory, a
// FixedAppInfo whose exeDir points at it, and a RecordingLog. After each test, cleanup clears
// setting overrides and drops the three in reverse order.
class TestUpdateService : public QObject {
    Q_OBJECT
private:
    // Held by unique_ptr so init and cleanup can rebuild them for every test and data row.
    std::unique_ptr<QTemporaryDir> exe;
    std::unique_ptr<FixedAppInfo> info;
    std::unique_ptr<RecordingLog> log;

    // Copies a fixture into the executable folder under the name UpdateScriptRunner uses for that
    // step, then sets its mode, and returns the copy's path. Any earlier copy is removed first,
    // since QFile::copy does not overwrite an existing file.
    QString installScript(const QString& fixture, UpdateScriptRunner::Step step,
                          QFileDevice::Permissions permissions = kOwnerOnly) {
        const QString target = exe->filePath(UpdateScriptRunner::scriptName(step));
        QFile::remove(target);
        // QVERIFY returns from the enclosing function on failure, which only works in a void
        // function. The immediately called lambda lets this QString-returning helper use it. A
        // failed copy is still recorded, but the helper carries on.
        [&] { QVERIFY(QFile::copy(fixtureScript(fixture), target)); }();
        // The mode is set explicitly after copying, so each row decides whether the script is
        // writable by others, whatever the fixture's own mode.
        QFile::setPermissions(target, permissions);
        return target;
    }

    // Compares the five result fields one by one, because UpdateCheckResult is compared here
    // without an equality operator.
    static bool sameResult(const UpdateCheckResult& a, const UpdateCheckResult& b) {
        return a.status == b.status && a.currentVersion == b.currentVersion && a.latestVersion == b.latestVersion &&
               a.updateAvailable == b.updateAvailable && a.source == b.source;
    }
    static QString describe(const UpdateCheckResult& r) {
        // The four-argument arg fills %1 to %4 with strings. The second arg call then fills the
        // remaining %5 with the source as an int.
        return QStringLiteral("%1 | %2 | %3 | %4 | %5")
            .arg(r.status, r.currentVersion, r.latestVersion, r.updateAvailable ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(int(r.source));
    }

private slots:
    void init() {
        exe = std::make_unique<QTemporaryDir>();
        QVERIFY(exe->isValid());
        // The folder starts writable only by its owner, so the ownership check passes unless a row
        // opens it up.
        QFile::setPermissions(exe->path(), kOwnerOnly);
        info = std::make_unique<FixedAppInfo>();
        info->exeDir = exe->path();
        log = std::make_unique<RecordingLog>();
    }
    void cleanup() {
        // Clears overrides such as the script timeout, so a value set by one row does not reach
        // the next.
        AppSettings::clearOverrides();
        log.reset();
        info.reset();
        exe.reset();
    }

    // ---- the check, with fixture scripts

    void theCheckAnswersFromTheScript_data() {
        // An empty script means no check script is installed for that row.
        QTest::addColumn<QString>("script"); // fixture, "" for none
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("folderWritableByOthers");
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("available");
        QTest::addColumn<Source>("source");
        // Permission sets for the rows: owner-only, plus group write, plus others write.
        const int plain = int(kOwnerOnly);
        const int groupWritable = plain | int(QFileDevice::WriteGroup);
        const int othersWritable = plain | int(QFileDevice::WriteOther);
        QTest::newRow("exit 0 with JSON gives the result")
            << "update_available.sh" << plain << false << "0.1.0" << "success" << "0.1.0.0" << "0.2.0.0" << true << Source::Script;
        QTest::newRow("up to date") << "up_to_date.sh" << plain << false << "0.1.0" << "success" << "0.1.0.0" << "0.1.0.0"
                                    << false << Source::Script;
        QTest::newRow("no verdict, null message") << "no_verdict.sh" << plain << false << "0.1.0" << "success" << "" << ""
                                                  << false << Source::Script;
        QTest::newRow("missing script, three-part version")
            << "" << plain << false << "1.2.3" << "error" << "1.2.3.0" << "" << false << Source::NoScript;
        QTest::newRow("missing script, two-part version")
            << "" << plain << false << "1.2" << "error" << "1.2" << "" << false << Source::NoScript;
        QTest::newRow("missing script, four-part version")
            << "" << plain << false << "1.2.3.4" << "error" << "1.2.3.4" << "" << false << Source::NoScript;
        // A script exiting with 3 keeps the four-part current version. Output that cannot be read
        // leaves both versions empty.
        QTest::newRow("exit 3 gives the failure result")
            << "feed_failed.sh" << plain << false << "0.1.0" << "error" << "0.1.0.0" << "" << false << Source::Failed;
        QTest::newRow("updateAvailable as text fails with empty versions")
            << "verdict_as_text.sh" << plain << false << "0.1.0" << "error" << "" << "" << false << Source::Failed;
        QTest::newRow("output that is not JSON")
            << "not_json.sh" << plain << false << "0.1.0" << "error" << "" << "" << false << Source::Failed;
        QTest::newRow("a JSON array") << "json_array.sh" << plain << false << "0.1.0" << "error" << "" << "" << false
                                      << Source::Failed;
        // With the 1000 ms timeout set below, a hanging script must end the check well inside the
        // 5000 ms bound that the test asserts.
        QTest::newRow("a hanging script fails within the limit")
            << "hangs.sh" << plain << false << "0.1.0" << "error" << "" << "" << false << Source::Failed;
        QTest::newRow("10 MB of output fails") << "floods.sh" << plain << false << "0.1.0" << "error" << "" << ""
                                               << false << Source::Failed;
        // Scripts or folders that other users can write are refused. The result is NoScript,
        // exactly as if the script were absent.
        QTest::newRow("a group-writable script is not run")
            << "update_available.sh" << groupWritable << false << "0.1.0" << "error" << "0.1.0.0" << "" << false
            << Source::NoScript;
        QTest::newRow("an others-writable script is not run")
            << "update_available.sh" << othersWritable << false << "0.1.0" << "error" << "0.1.0.0" << "" << false
            << Source::NoScript;
        QTest::newRow("a script in an others-writable folder is not run")
            << "update_available.sh" << plain << true << "0.1.0" << "error" << "0.1.0.0" << "" << false << Source::NoScript;
    }
    void theCheckAnswersFromTheScript() {
        QFETCH(QString, script);
        QFETCH(int, permissions);
        QFETCH(bool, folderWritableByOthers);
        QFETCH(QString, appVersion);
        QFETCH(QString, status);
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, available);
        QFETCH(Source, source);
        // Shortens the script timeout so hangs.sh fails quickly. awaitTask's 20000 ms limit only
        // keeps a stuck test from waiting forever.
        AppSettings::setOverride(Setting::UpdateScriptTimeoutMs, QStringLiteral("1000"));
        info->app.version = appVersion;
        if (!script.isEmpty())
            installScript(script, UpdateScriptRunner::Step::Check, QFileDevice::Permissions(permissions));
        // Applied after the script is copied, so only the folder's mode changes for this row.
        if (folderWritableByOthers)
            QFile::setPermissions(exe->path(), kOwnerOnly | QFileDevice::WriteOther);

        QElapsedTimer elapsed;
        elapsed.start();
        const UpdateCheckResult result = awaitTask(UpdateService::checkForUpdates(), 20000);
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        const UpdateCheckResult expected{status, current, latest, available, source};
        QVERIFY2(sameResult(result, expected), qPrintable(describe(result) + QStringLiteral(" != ") + describe(expected)));
        // The current version is logged in four-part form whatever the outcome of the check.
        QVERIFY(log->lines.contains(QStringLiteral("FINE Current version: ") + UpdateService::fourPartVersion(appVersion)));
        // The refusal warning is expected only when a script existed. Rows without a script also
        // give NoScript but log no such warning.
        if (source == Source::NoScript && !script.isEmpty())
            QVERIFY(log->mentions(QStringLiteral("Update script can be changed by other users, not running it: ")));
    }

    // While a RecordingProcessRunner exists, the check's process request is recorded and answered
    // by the lambda, so the request itself can be inspected.
    void theScriptsRunWithTheirArgumentsInTheirFolder() {
        RecordingProcessRunner runner;
        runner.answer = [](const ProcessRequest&) {
            return RecordingProcessRunner::exited(0, "{\"updateAvailable\": false, \"status\": \"success\"}");
        };
        const QString check = installScript(QStringLiteral("up_to_date.sh"), UpdateScriptRunner::Step::Check);
        const UpdateCheckResult result = awaitTask(UpdateService::checkForUpdates());
        QCOMPARE(result.status, QStringLiteral("success"));
        QCOMPARE(runner.requests.size(), 1);
        const ProcessRequest request = runner.requests[0];
        QCOMPARE(request.program, QStringLiteral("/bin/sh"));
        QCOMPARE(request.arguments, QStringList{check});
        QCOMPARE(request.workingDirectory, exe->path());
        // With no override left by cleanup, the check gets a 60000 ms limit and a 1 MiB output
        // cap.
        QVERIFY(request.timeLimit == Milliseconds(60000));
        QCOMPARE(request.maxOutputBytes, qint64(1024 * 1024));

        const QString install = installScript(QStringLiteral("install_ok.sh"), UpdateScriptRunner::Step::Install);
        UpdateScriptRunner scripts(exe->path());
        // Builds the install request without running it, to check its arguments and limits.
        const ProcessRequest installRequest = scripts.request(UpdateScriptRunner::Step::Install, install);
        QCOMPARE(installRequest.program, QStringLiteral("/bin/sh"));
        QCOMPARE(installRequest.arguments, (QStringList{install, QStringLiteral("-Silent")}));
        QCOMPARE(installRequest.workingDirectory, exe->path());
        // The install (which may download the release) is never cut short.
        QVERIFY(!installRequest.timeLimit);
    }

    // A script that fails to start yields the same result as UpdateCheckResult::error().
    void aScriptThatCannotStartFailsTheCheck() {
        RecordingProcessRunner runner;
        runner.answer = [](const ProcessRequest&) {
            ProcessResult result;
            result.status = ProcessResult::Status::FailedToStart;
            result.errorText = QStringLiteral("No such file or directory");
            return result;
        };
        installScript(QStringLiteral("up_to_date.sh"), UpdateScriptRunner::Step::Check);
        const UpdateCheckResult result = awaitTask(UpdateService::checkForUpdates());
        QVERIFY(sameResult(result, UpdateCheckResult::error()));
    }

    // ---- reading the answer

    void theAnswerIsReadByKindWithDefaults_data() {
        // "fails" marks input for which fromJson must throw. A field of the wrong JSON kind
        // throws, while missing or null fields take the defaults: status "error", an empty latest
        // version, and no update.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("available");
        QTest::newRow("empty object") << QByteArray("{}") << false << "error" << "" << false;
        QTest::newRow("nulls take defaults") << QByteArray("{\"status\":null,\"latestVersion\":null,\"updateAvailable\":null}")
                                             << false << "error" << "" << false;
        QTest::newRow("full") << QByteArray("{\"status\":\"ok\",\"latestVersion\":\"2.0.0.0\",\"updateAvailable\":true}")
                              << false << "ok" << "2.0.0.0" << true;
        QTest::newRow("number for a text") << QByteArray("{\"latestVersion\":2}") << true << "" << "" << false;
        QTest::newRow("number for the message") << QByteArray("{\"message\":5}") << true << "" << "" << false;
        QTest::newRow("text for the boolean") << QByteArray("{\"updateAvailable\":\"true\"}") << true << "" << "" << false;
        QTest::newRow("number for the boolean") << QByteArray("{\"updateAvailable\":1}") << true << "" << "" << false;
    }
    void theAnswerIsReadByKindWithDefaults() {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(QString, status);
        QFETCH(QString, latest);
        QFETCH(bool, available);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        if (fails) {
            // thrownErrorText runs the lambda, and the test expects non-empty error text from it.
            QVERIFY(!thrownErrorText([&] { UpdateCheckResult::fromJson(object); }).isEmpty());
            return;
        }
        const UpdateCheckResult result = UpdateCheckResult::fromJson(object);
        QCOMPARE(result.status, status);
        QCOMPARE(result.latestVersion, latest);
        QCOMPARE(result.updateAvailable, available);
    }

    // ---- the dialog and the install

    void updateNowEndsTheApplicationWhenTheInstallStarted_data() {
        // An empty install means no install script, which reaches the "not found" error.
        QTest::addColumn<QString>("install"); // fixture, "" for none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");   // the "Update Error" text, "" for success
        QTest::newRow("exit 0") << "install_ok.sh" << 0 << "";
        QTest::newRow("exit 3") << "install_ok.sh" << 3
                                << "An error occurred while starting the update: Update process failed to start (exit "
                                   "code: 3)\n\nPlease try downloading the update manually from the releases page.";
        QTest::newRow("missing script") << "" << 0 << "Update script not found. Please download the update manually.";
    }
    void updateNowEndsTheApplicationWhenTheInstallStarted() {
        QFETCH(QString, install);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        // VirtualTime drives the timers: settle runs the pending work, and advance moves the clock
        // by a set amount.
        VirtualTime time;
        RecordingDialogPresenter dialogs;
        RecordingTerminator terminator;
        RecordingProcessRunner runner;
        // The runner tells the install from the check by its "-Silent" argument. Install requests
        // get the row's exit code; others get JSON offering 0.2.0.0.
        runner.answer = [exitCode](const ProcessRequest& request) {
            if (request.arguments.contains(QStringLiteral("-Silent")))
                return RecordingProcessRunner::exited(exitCode);
            return RecordingProcessRunner::exited(
                0, "{\"status\":\"success\",\"currentVersion\":\"0.1.0.0\",\"latestVersion\":\"0.2.0.0\",\"updateAvailable\":true}");
        };
        installScript(QStringLiteral("update_available.sh"), UpdateScriptRunner::Step::Check);
        if (!install.isEmpty())
            installScript(install, UpdateScriptRunner::Step::Install);
        // place is the owner handed to showUpdateDialog through a QPointer;
        // aGonePlaceShowsNoDialog passes a null one instead.
        QObject place;
        auto shown = startTask(UpdateService::showUpdateDialog(QPointer<QObject>(&place)));
        time.settle();
        // The dialog task has already finished before any button is pressed, so showing the dialog
        // does not wait for the user's choice.
        QVERIFY(shown->done);
        QCOMPARE(dialogs.openCount(), 1);
        const DialogRequest update = dialogs.top();
        QCOMPARE(update.title, QStringLiteral("Update Available"));
        QVERIFY(!update.dismissible);
        QCOMPARE(update.message, QStringLiteral("A new version of Vantrel is available!\n\nCurrent version: 0.1.0.0\n"
                                                "Latest version: 0.2.0.0\n\nThe application will:\n1. Close\n"
                                                "2. Download and install the update in the background\n"
                                                "3. Restart automatically when ready\n\n"
                                                "Note: Your data and settings will be preserved."));
        QCOMPARE(update.actions.size(), 2);
        QCOMPARE(update.actions[0].label, QStringLiteral("Later"));
        QCOMPARE(update.actions[1].label, QStringLiteral("Update Now"));

        // press returns whether an open dialog offered that action. Pressing "Update Now" opens
        // the progress dialog as the second request.
        QVERIFY(dialogs.press(QStringLiteral("Update Now")));
        time.settle();
        QVERIFY(dialogs.requests.size() >= 2);
        QCOMPARE(dialogs.requests[1].message, QStringLiteral("Downloading update..."));
        QVERIFY(dialogs.requests[1].showsProgress);
        QVERIFY(!dialogs.requests[1].dismissible);
        if (!install.isEmpty()) {
            // The install runs while the progress shows; its end is taken after 1.5 s.
            QCOMPARE(runner.requests.size(), 2);
            QVERIFY(runner.requests[1].arguments.contains(QStringLiteral("-Silent")));
            // Advancing 1499 ms and then 1 ms pins the boundary: nothing ends the application or
            // closes the progress before exactly 1.5 s.
            time.advance(Milliseconds(1499));
            QCOMPARE(dialogs.openCount(), 2);
            QVERIFY(terminator.exitCodes.isEmpty());
            time.advance(Milliseconds(1));
        }
        time.settle();
        if (error.isEmpty()) {
            // A successful install ends the application exactly once, with exit code 0.
            QCOMPARE(terminator.exitCodes, QList<int>{0});
            QVERIFY(log->messages(Level::Info).contains(QStringLiteral("Update process started successfully, exiting application")));
            return;
        }
        QVERIFY(terminator.exitCodes.isEmpty());
        // The progress is gone; the error shows above the update dialog.
        QCOMPARE(dialogs.openCount(), 2);
        QCOMPARE(dialogs.top().title, QStringLiteral("Update Error"));
        QCOMPARE(dialogs.top().message, error);
        // Dismissing the error leaves only the original update dialog open.
        QVERIFY(dialogs.press(QStringLiteral("OK")));
        QCOMPARE(dialogs.openCount(), 1);
        QCOMPARE(dialogs.top().title, QStringLiteral("Update Available"));
        if (exitCode == 3) {
            // Exit code 3 logs two Severe lines, in this order.
            QCOMPARE(log->messages(Level::Severe),
                     (QStringList{QStringLiteral("Update process exited with error code: 3"),
                                  QStringLiteral("Failed to start update process: Exception: Update process failed to start (exit code: 3)")}));
        }
    }

    // The first answer offers an update and the second does not. showUpdateDialog runs its own
    // check instead of reusing the earlier result, so the calls reach 2 and no dialog opens.
    void aSecondCheckWithoutUpdateShowsNoDialog() {
        RecordingDialogPresenter dialogs;
        RecordingProcessRunner runner;
        int calls = 0;
        runner.answer = [&calls](const ProcessRequest&) {
            ++calls;
            return RecordingProcessRunner::exited(0, calls == 1 ? "{\"updateAvailable\":true}" : "{\"updateAvailable\":false}");
        };
        installScript(QStringLiteral("update_available.sh"), UpdateScriptRunner::Step::Check);
        QVERIFY(awaitTask(UpdateService::checkForUpdates()).updateAvailable);
        QObject place;
        awaitTask(UpdateService::showUpdateDialog(QPointer<QObject>(&place)));
        QCOMPARE(calls, 2);
        QCOMPARE(dialogs.requests.size(), 0);
    }

    // A null QPointer stands for an owner that is gone. No dialog may be opened then, even though
    // an update script is installed.
    void aGonePlaceShowsNoDialog() {
        RecordingDialogPresenter dialogs;
        installScript(QStringLiteral("update_available.sh"), UpdateScriptRunner::Step::Check);
        awaitTask(UpdateService::showUpdateDialog(QPointer<QObject>()));
        QCOMPARE(dialogs.requests.size(), 0);
    }
};

// Runs the slots without a GUI application; the .moc include supplies this class's meta-object
// code.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
