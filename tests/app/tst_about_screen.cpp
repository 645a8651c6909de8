// The about screen offscreen: the version line, each action's snackbar
// (successes and failures), the chat button and a screenshot.

#include "contrast_check.h"
#include "fixed_app_info.h"
#include "platform/app_settings.h"
#include "recording_platform.h"
#include "recording_process_runner.h"
#include "screen_test_bed.h"
#include "platform/route_stack.h"
#include "services/update_script_runner.h"
#include "widgets/route_dialog.h"
#include "widgets/widget_dialog_presenter.h"
#include "screens/about_screen.h"
#include "services/update_service.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"
#include "widget_driver.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// Answers the checks with a chosen result, or throws; counts the dialogs asked for.
class FakeUpdateChecker final : public UpdateChecker {
public:
    // Registers itself as UpdateService's checker for as long as it lives, and the destructor
    // clears the registration, so the service falls back to its own checker once the fake goes out
    // of scope.
    FakeUpdateChecker() { UpdateService::setChecker(this); }
    ~FakeUpdateChecker() override { UpdateService::setChecker(nullptr); }
    // Counts every call, including one that throws, so `checks` tells how many checks the screen
    // started.
    QCoro::Task<UpdateCheckResult> checkForUpdates() override {
        ++checks;
        if (throws)
            throw AppException(QStringLiteral("checker broke"));
        // The result is copied, so a test can change `result` between checks without touching one
        // already returned.
        co_return UpdateCheckResult(result);
    }
    // Keeps the object the dialog was asked to appear over, so a test can check the screen passed
    // itself.
    QCoro::Task<> showUpdateDialog(QPointer<QObject> place) override {
        ++dialogs;
        lastPlace = place;
        co_return;
    }
    // By default the check succeeds with equal current and latest versions and no update, which
    // the screen reports as being up to date.
    UpdateCheckResult result{QStringLiteral("success"), QStringLiteral("0.1.0.0"), QStringLiteral("0.1.0.0"), false,
                             UpdateCheckResult::Source::Script};
    bool throws = false;
    int checks = 0;
    int dialogs = 0;
    QPointer<QObject> lastPlace;
};

} // namespace

// Runs the about screen on a test bed with a fake clock, a temporary data folder, a log and a
// recording notifier; TMPDIR and the executable folder point into a fresh temporary directory for
// every test function.
class TestAboutScreen : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<FixedAppInfo> info;
    // The TMPDIR value before the test, put back by cleanup; an empty value is treated as unset.
    QByteArray previousTmp;

    // Puts a single log file into the data folder's logs directory so the export actions have
    // something to collect.
    void writeLog() {
        const QString dir = data->filePath(QStringLiteral("logs"));
        QDir().mkpath(dir);
        writeTextFile(dir + QStringLiteral("/vantrel.log"), "2026-12-14T10:00:00.000000 [INFO] Vantrel: started\n");
    }

    // Clicks a button of a fresh screen and lets its action run.
    void press(AboutScreen& screen, const QString& button) {
        // The screen is shown and exposed only once, so a second press on the same screen does not
        // resize or re-show it.
        if (!screen.isVisible()) {
            screen.resize(800, 700);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
        }
        QVERIFY(clickNamed(&screen, button));
        // Five rounds of settling the fake clock and processing events let an action that awaits
        // several steps, such as a check followed by a snackbar, finish before the test looks at
        // the result.
        for (int i = 0; i < 5; ++i) {
            time->settle();
            QCoreApplication::processEvents();
        }
    }

private slots:
    // The theme is applied once for the whole process; the screens built later take their colours
    // from it.
    void initTestCase() { AppTheme::apply(); }

    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        QVERIFY(QDir().mkpath(temp->filePath(QStringLiteral("tmp"))));
        QVERIFY(QDir().mkpath(temp->filePath(QStringLiteral("bin"))));
        // TMPDIR is redirected into the test's own folder before the bed starts, so anything the
        // screen writes to temporary files stays inside it.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp->filePath(QStringLiteral("tmp")).toUtf8());
        startBed(WithTime | WithDataDir | WithLog | WithNotifier);
        info = std::make_unique<FixedAppInfo>();
        // The executable folder is an empty bin directory, so a check through the real runner
        // finds no update scripts unless a test writes one there.
        info->exeDir = temp->filePath(QStringLiteral("bin"));
    }
    void cleanup() {
        // The clear hook is dropped first so the throwing hook of the "clear fails" row cannot
        // reach later tests; TMPDIR is restored before the temporary directory it points into is
        // removed.
        LoggingService::setClearHook(QStringLiteral("test"), {});
        info.reset();
        endBed();
        if (previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
        temp.reset();
    }

    // The version arrives asynchronously: the label shows the loading text right after
    // construction and the version only once the fake clock has settled.
    void theVersionLineShowsLoadingUntilTheVersionCame() {
        AboutScreen screen;
        QCOMPARE(screen.versionLabel()->text(), QStringLiteral("Vantrel vLoading..."));
        time->settle();
        QCOMPARE(screen.versionLabel()->text(), QStringLiteral("Vantrel v0.1.0"));
    }

    // A failing application info makes the label fall back to the unknown text; the error goes to
    // the console only, not to the log file.
    void anUnknownVersionIsShownAsUnknown() {
        RecordingConsole console;
        info->failApplication = true;
        AboutScreen screen;
        time->settle();
        QCOMPARE(screen.versionLabel()->text(), QStringLiteral("Vantrel vUnknown"));
        QCOMPARE(console.lines, QStringList{QStringLiteral("Error getting version: Exception: no application information")});
        QVERIFY(!log->mentions(QStringLiteral("Error getting version")));
    }

    // Each row names the button to press and a setUp keyword the test body turns into fakes; an
    // empty title means no snackbar may appear, and the message is matched only as a prefix.
    void eachActionTellsWhatHappened_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("title");   // of the last snackbar; "" for none
        QTest::addColumn<QString>("message"); // its start
        QTest::addColumn<bool>("isError");
        QTest::newRow("check: the newest version")
            << "checkUpdatesButton" << "fake latest" << "No Updates" << "You are running the latest version of Vantrel" << false;
        QTest::newRow("check: no update scripts here")
            << "checkUpdatesButton" << "no scripts" << "No Updates" << "Update checks are not available in this installation"
            << false;
        QTest::newRow("check: a failed check") << "checkUpdatesButton" << "fake failed" << "Error"
                                               << "Failed to check for updates" << true;
        QTest::newRow("check: the checker throws") << "checkUpdatesButton" << "fake throws" << "Error"
                                                   << "Failed to check for updates" << true;
        QTest::newRow("export: saved") << "exportLogsButton" << "saved" << "Success"
                                       << "Log export completed. Please share the file with the developer." << false;
        QTest::newRow("export: no log files") << "exportLogsButton" << "no logs" << "No Logs"
                                              << "No log files found to export" << false;
        QTest::newRow("export: save dialog closed") << "exportLogsButton" << "cancelled" << "" << "" << false;
        QTest::newRow("export: the export fails") << "exportLogsButton" << "no platform" << "Error"
                                                  << "Failed to export logs: Exception: no platform information" << true;
        QTest::newRow("clear: cleared") << "clearLogsButton" << "" << "Success" << "All log files cleared" << false;
        QTest::newRow("clear: a file stays") << "clearLogsButton" << "clear fails" << "Error"
                                             << "Failed to clear logs: Exception: Cannot delete app_log.txt" << true;
        QTest::newRow("chat: cannot open") << "chatButton" << "no browser" << "Error" << "Could not launch Discord" << true;
        QTest::newRow("chat: opened") << "chatButton" << "" << "" << "" << false;
    }
    // The setUp keywords: "fake …" installs a fake checker (failing or throwing for two of them),
    // "no logs" leaves the logs folder empty, "no platform" makes the platform info fail,
    // "cancelled" closes the save dialog, "clear fails" makes clearing throw, and "no browser"
    // makes opening the invite fail.
    void eachActionTellsWhatHappened() {
        QFETCH(QString, button);
        QFETCH(QString, setUp);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, isError);
        // Only the "fake" rows get a fake checker; the "no scripts" row goes through the real
        // checker, which finds the empty bin folder.
        std::unique_ptr<FakeUpdateChecker> checker;
        if (setUp.startsWith(QLatin1String("fake"))) {
            checker = std::make_unique<FakeUpdateChecker>();
            if (setUp == QLatin1String("fake failed"))
                checker->result = UpdateCheckResult::error();
            checker->throws = setUp == QLatin1String("fake throws");
        }
        // Every export row except "no logs" has one log file to export.
        if (button == QLatin1String("exportLogsButton") && setUp != QLatin1String("no logs"))
            writeLog();
        info->failPlatform = setUp == QLatin1String("no platform");
        // The file dialog answers with a path inside the temporary folder, or with no path to act
        // as a dialog the player closed.
        FakeFileDialog dialog(setUp == QLatin1String("cancelled")
                                  ? std::nullopt
                                  : std::optional<QString>(temp->filePath(QStringLiteral("saved.txt"))));
        if (setUp == QLatin1String("clear fails"))
            LoggingService::setClearHook(QStringLiteral("test"),
                                         [] { throw AppException(QStringLiteral("Cannot delete app_log.txt")); });
        RecordingUrlOpener opener;
        // The opener reports failure only for the "no browser" row, which must end in the error
        // snackbar.
        opener.platformResult = setUp != QLatin1String("no browser");

        AboutScreen screen;
        screen.resize(800, 700);
        press(screen, button);

        // When no snackbar is expected, a failure prints the title of the first one that did
        // appear.
        if (title.isEmpty()) {
            QVERIFY2(notifier->snackbars.isEmpty(), qPrintable(notifier->snackbars.value(0).title));
        } else {
            QVERIFY(!notifier->snackbars.isEmpty());
            // Only the last snackbar is compared, so an action may show earlier ones without
            // failing the row.
            const Snackbar& shown = notifier->snackbars.last();
            QCOMPARE(shown.title, title);
            QVERIFY2(shown.message.startsWith(message), qPrintable(shown.message));
            QCOMPARE(shown.isError, isError);
            QCOMPARE(shown.duration, std::chrono::milliseconds(3000));
            // The chat button's snackbar shows at the top, every other action's at the bottom.
            QCOMPARE(shown.position, button == QLatin1String("chatButton") ? Snackbar::Position::Top
                                                                         : Snackbar::Position::Bottom);
            if (isError) {
                QCOMPARE(shown.backgroundColor, QStringLiteral("errorBackground"));
                QCOMPARE(shown.textColor, QStringLiteral("errorText"));
            }
        }
        // The chat button opens the invite from the settings through the platform opener exactly
        // once, whether opening succeeds or not.
        if (button == QLatin1String("chatButton"))
            QCOMPARE(opener.calls, QStringList{QStringLiteral("platform ") + AppSettings::value(Setting::ChatInvite)});
        // The saved export starts a report with this heading, so finding it proves the file was
        // written by the export rather than left empty.
        if (setUp == QLatin1String("saved"))
            QVERIFY(readTextFile(temp->filePath(QStringLiteral("saved.txt"))).contains(QLatin1String("VANTREL DEBUG REPORT")));
        // With no update available, a check must never open the update dialog.
        if (checker)
            QCOMPARE(checker->dialogs, 0);
    }

    // With an update available, the check opens the dialog over the screen itself and shows no
    // snackbar at all.
    void anAvailableUpdateOpensTheDialogInsteadOfASnackbar() {
        FakeUpdateChecker checker;
        checker.result.updateAvailable = true;
        AboutScreen screen;
        press(screen, QStringLiteral("checkUpdatesButton"));
        QCOMPARE(checker.checks, 1);
        QCOMPARE(checker.dialogs, 1);
        QCOMPARE(checker.lastPlace.data(), &screen);
        QVERIFY(notifier->snackbars.isEmpty());
    }

    // Drives the real update dialog path: a route stack and a widget dialog presenter over a shown
    // window, and a process runner that answers the check script, then saves the dialog as a
    // screenshot.
    void theUpdateDialogScreenshot() {
        RouteStack stack;
        RouteStack::setInstance(&stack);
        // The scope guards clear the global instances even when a QVERIFY returns early, so later
        // tests never reach a destroyed stack or presenter.
        const auto restore = qScopeGuard([] { RouteStack::setInstance(nullptr); });
        QWidget window;
        window.resize(1280, 720);
        window.setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WidgetDialogPresenter presenter(&window, stack);
        DialogPresenter::setInstance(&presenter);
        const auto unset = qScopeGuard([] { DialogPresenter::setInstance(nullptr); });
        RecordingProcessRunner runner;
        // Every process request exits with status 0 and JSON reporting a newer latest version with
        // an update available.
        runner.answer = [](const ProcessRequest&) {
            return RecordingProcessRunner::exited(
                0, "{\"status\":\"success\",\"currentVersion\":\"0.1.0.0\",\"latestVersion\":\"0.2.0.0\",\"updateAvailable\":true}");
        };
        // The check script has to exist in the executable folder for the runner to be asked at
        // all; its content is never run by the recording runner.
        const QString script = info->exeDir + QLatin1Char('/') + UpdateScriptRunner::scriptName(UpdateScriptRunner::Step::Check);
        writeTextFile(script, "exit 0\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(info->exeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The dialog is shown by a coroutine; settling the fake clock lets it run to the point
        // where the dialog is open and the task is done.
        auto shown = startTask(UpdateService::showUpdateDialog(QPointer<QObject>(&window)));
        time->settle();
        QVERIFY(shown->done);
        QCOMPARE(presenter.openDialogs().size(), 1);
        RouteDialog* dialog = presenter.openDialogs().first();
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Update Available"));
        // Pending events are processed so the dialog is laid out and painted before it is grabbed.
        QCoreApplication::processEvents();
        const QImage image = dialog->grab().toImage();
        QVERIFY(!image.isNull());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/update_dialog.png")));
        VERIFY_READABLE_IN_THEMES(dialog, QStringLiteral("update_dialog"));
        // The routes are cleared while the presenter and the window still exist, before the scope
        // guards and destructors run.
        stack.clear();
    }

    void screenshot_data() { addReadableThemeRows(); }
    // One row per readable theme; the guard restores the standard dark theme whatever the row's
    // outcome.
    void screenshot() {
        QFETCH(QString, theme);
        useTheme(theme);
        const auto restoreTheme = qScopeGuard([] { useTheme(QStringLiteral("standard_dark")); });
        AboutScreen screen;
        screen.resize(1280, 720);
        screen.show();
        time->settle();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.versionLabel()->text(), QStringLiteral("Vantrel v0.1.0"));
        const QImage image = screen.grab().toImage();
        QVERIFY(!image.isNull());
        // The chat button paints its brand colour.
        auto* chat = screen.findChild<QPushButton*>(QStringLiteral("chatButton"));
        // A point six pixels in from the chat button's left edge at half its height, in screen
        // coordinates, scaled by the device pixel ratio because the grabbed image is in device
        // pixels; at a ratio of 2 the point (100, 40) reads image pixel (200, 80).
        const QPoint inside = chat->mapTo(&screen, QPoint(6, chat->height() / 2)) * screen.devicePixelRatio();
        QCOMPARE(image.pixelColor(inside).name(), QStringLiteral("#5865f2"));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/about_screen_") + theme + QStringLiteral(".png")));
        VERIFY_READABLE_IN_THEMES(&screen, QStringLiteral("about_screen_") + theme);
        // The chat logo is white on transparent.
        const QImage logo = AboutScreen::chatLogo(24, 1.0).toImage();
        QCOMPARE(logo.pixelColor(12, 8), QColor(Qt::white));
        QCOMPARE(logo.pixelColor(0, 0).alpha(), 0);
    }

    // The chat logo grows and shrinks with the text beside it (24 pixels at
    // 100 %, with 10 pixels of room before the text), when the size changes
    // while the screen shows and when the screen is made at a text size; at
    // 165 % no text is cut and the screen is saved as a screenshot.
    void theChatLogoFollowsTheTextSize_data() { addTextSizeRows(); }
    void theChatLogoFollowsTheTextSize() {
        QFETCH(double, multiplier);
        // The icon is the logo plus the room before the text, each scaled separately; at a
        // multiplier of 1.0 its width is 24 + 10 = 34.
        const auto expectSized = [multiplier](AboutScreen& screen) {
            auto* chat = screen.findChild<QPushButton*>(QStringLiteral("chatButton"));
            QCOMPARE(iconSizeFault(chat, 24, multiplier), QString());
            QCOMPARE(chat->iconSize().width(), scaledBy(24, multiplier) + scaledBy(10, multiplier));
        };
        {
            AboutScreen screen;
            screen.resize(800, 600);
            screen.show();
            time->settle();
            TextSize size(multiplier);
            time->settle();
            expectSized(screen);
        }
        // Second case: the screen is built after the text size is set, so it must start at the
        // right size rather than follow a change.
        TextSize size(multiplier);
        AboutScreen screen;
        screen.resize(800, 600);
        screen.show();
        time->settle();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        expectSized(screen);
        // Only the largest text size rows check for cut text and save a screenshot.
        if (multiplier < 1.5)
            return;
        QVERIFY2(cutTexts(&screen).isEmpty(), qPrintable(cutTexts(&screen).join(QLatin1Char('\n'))));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(screen.grab().save(folder + QStringLiteral("/about_screen_165.png")));
    }
};

QTEST_MAIN(TestAboutScreen)
#include "tst_about_screen.moc"
