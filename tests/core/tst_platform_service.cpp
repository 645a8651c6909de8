// Sharing on the desktop (files through the save-file dialog, text through a
// dialog with a copy button) and the advertising placeholder.

#include "file_writer_fakes.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "recording_platform.h"
#include "services/ad_mob_service.h"
#include "services/platform_service.h"
#include "test_support.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using Level = LoggingService::Level;

// For each test, init() creates a fresh temporary data folder, log recorder and snackbar recorder,
// and cleanup() drops them. The PlatformService member lives across all the tests.
class TestPlatformService : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<RecordingLog> log;
    std::unique_ptr<RecordingNotifier> notifier;
    PlatformService service;
    // The last ShareOutcome from share(); it is reset in init(), so a test that never shares sees
    // nullopt.
    std::optional<PlatformService::ShareOutcome> outcome;

    // Writes the content to exports/<name> in the temporary data folder, creating the folder, and
    // returns the path. Sources are kept apart from the targets the dialog picks.
    QString sourceFile(const QString& name, const QByteArray& content) {
        const QString dir = data->filePath(QStringLiteral("exports"));
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        writeTextFile(path, content);
        return path;
    }
    // A path directly in the data folder, used as the place the fake dialog saves to.
    QString target(const QString& name) const { return data->filePath(name); }

    // Runs shareFiles to the end. Without an extension it calls the one-argument overload; with
    // one it passes "ctx" and that extension. The task must finish without error and its value
    // goes into outcome. A share the service reports as Failed still counts as a finished task.
    void share(QStringList files, std::optional<QString> extension = std::nullopt) {
        auto outcome = extension ? startTask(service.shareFiles(files, QStringLiteral("ctx"), *extension))
                                 : startTask(service.shareFiles(files));
        // A QVERIFY failing here only leaves share(); the calling test carries on but is already
        // marked failed.
        QVERIFY(waitUntilDone(outcome));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        this->outcome = outcome->value;
    }

    // The titles of the snackbars shown so far, in order.
    QStringList snackbarTitles() const {
        QStringList titles;
        for (const Snackbar& snackbar : notifier->snackbars)
            titles << snackbar.title;
        return titles;
    }

private slots:
    void init() {
        data = std::make_unique<TempDataDir>();
        outcome.reset();
        log = std::make_unique<RecordingLog>();
        notifier = std::make_unique<RecordingNotifier>();
    }
    void cleanup() {
        // Clears services registered during a test, such as the AdMobService, so none carry over
        // into the next test.
        ServiceRegistry::instance().clear();
        notifier.reset();
        log.reset();
        data.reset();
    }

    // ---- shareFiles

    void theFileIsOfferedUnderItsNameWithOneFilter_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("defaultExtension"); // "-" for the default
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("filterExtension");
        QTest::addColumn<bool>("usedDefault");
        // The extension is taken after the last point, but a leading point does not start one.
        // Without an extension, the default (".pdf" when none is given) is appended and logged.
        // For example, ".hidden" with ".rosz" becomes ".hidden.rosz" with the filter "rosz".
        QTest::newRow("pdf") << "report.pdf" << "-" << "report.pdf" << "pdf" << false;
        QTest::newRow("pdf, rosz default") << "report.pdf" << ".rosz" << "report.pdf" << "pdf" << false;
        QTest::newRow("no extension, rosz") << "Army List" << ".rosz" << "Army List.rosz" << "rosz" << true;
        QTest::newRow("no extension, default pdf") << "Army List" << "-" << "Army List.pdf" << "pdf" << true;
        QTest::newRow("last extension only") << "rosters.tar.gz" << "-" << "rosters.tar.gz" << "gz" << false;
        QTest::newRow("leading point is no extension") << ".hidden" << ".rosz" << ".hidden.rosz" << "rosz" << true;
    }
    void theFileIsOfferedUnderItsNameWithOneFilter() {
        QFETCH(QString, fileName);
        QFETCH(QString, defaultExtension);
        QFETCH(QString, suggested);
        QFETCH(QString, filterExtension);
        QFETCH(bool, usedDefault);
        const QString source = sourceFile(fileName, "content");
        // The fake dialog answers every request with this path; built with no argument, it
        // cancels.
        FakeFileDialog dialog(target(QStringLiteral("saved")));
        // std::optional(defaultExtension) deduces std::optional<QString>, which gives the ternary
        // one type.
        share({source}, defaultExtension == QLatin1String("-") ? std::nullopt : std::optional(defaultExtension));

        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests[0].suggestedName, suggested);
        QCOMPARE(dialog.requests[0].filterLabel, QStringLiteral("Files"));
        QCOMPARE(dialog.requests[0].extensions, QStringList{filterExtension});
        const QStringList info = log->messages(Level::Info);
        QVERIFY(info.contains(QStringLiteral("File name with extension: ") + suggested));
        // The default-extension log line must appear only when the default was used.
        QCOMPARE(info.contains(QStringLiteral("No extension detected, using default extension: ") +
                               (defaultExtension == QLatin1String("-") ? QStringLiteral(".pdf") : defaultExtension)),
                 usedDefault);
        QCOMPARE(readTextFile(target(QStringLiteral("saved"))), QStringLiteral("content"));
        QCOMPARE(readTextFile(source), QStringLiteral("content")); // the source stays
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars[0].title, QStringLiteral("Success"));
        QCOMPARE(notifier->snackbars[0].message, QStringLiteral("File saved successfully"));
        // Exactly one Success snackbar is expected, shown at the bottom.
        QCOMPARE(notifier->snackbars[0].position, Snackbar::Position::Bottom);
    }

    void onlyTheFirstOfTwoFilesIsOffered() {
        const QString first = sourceFile(QStringLiteral("first.pdf"), "one");
        const QString second = sourceFile(QStringLiteral("second.rosz"), "two");
        FakeFileDialog dialog(target(QStringLiteral("out.pdf")));
        share({first, second});
        QCOMPARE(outcome, PlatformService::ShareOutcome::Saved);
        // Only one dialog is shown, and the second file is not saved anywhere.
        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests[0].suggestedName, QStringLiteral("first.pdf"));
        QCOMPARE(readTextFile(target(QStringLiteral("out.pdf"))), QStringLiteral("one"));
        QCOMPARE(snackbarTitles(), QStringList{QStringLiteral("Success")});

    }

    void nothingIsAskedForNoFiles() {
        FakeFileDialog dialog(target(QStringLiteral("out.pdf")));
        // An empty list counts as Cancelled, with no dialog and no snackbar.
        share({});
        QCOMPARE(outcome, PlatformService::ShareOutcome::Cancelled);
        QVERIFY(dialog.requests.isEmpty());
        QVERIFY(notifier->snackbars.isEmpty());
    }

    void cancellingShowsNothingAndWritesNothing() {
        const QString source = sourceFile(QStringLiteral("report.pdf"), "content");
        FakeFileDialog dialog; // cancels
        share({source});
        QCOMPARE(outcome, PlatformService::ShareOutcome::Cancelled);
        QCOMPARE(dialog.requests.size(), 1);
        QVERIFY(notifier->snackbars.isEmpty());
        // A cancelled dialog must leave no pdf in the data folder.
        QCOMPARE(QDir(data->path()).entryList(QStringList{QStringLiteral("*.pdf")}, QDir::Files), QStringList());
    }

    void anExistingTargetIsReplacedWhole() {
        const QString source = sourceFile(QStringLiteral("report.pdf"), "new");
        // The old target is longer than the new content, so bytes left over from the old file
        // would show in the comparison.
        writeTextFile(target(QStringLiteral("report.pdf")), "an older and much longer content");
        FakeFileDialog dialog(target(QStringLiteral("report.pdf")));
        share({source});
        QCOMPARE(readTextFile(target(QStringLiteral("report.pdf"))), QStringLiteral("new"));
        QCOMPARE(snackbarTitles(), QStringList{QStringLiteral("Success")});
    }

    void choosingTheSourceItselfKeepsIt() {
        const QString source = sourceFile(QStringLiteral("report.pdf"), "content");
        // Saving over the source itself must not empty it.
        FakeFileDialog dialog(source);
        share({source});
        QCOMPARE(readTextFile(source), QStringLiteral("content"));
        QCOMPARE(snackbarTitles(), QStringList{QStringLiteral("Success")});
    }

    void aMissingSourceIsReportedAsError() {
        const QString missing = data->filePath(QStringLiteral("exports/gone.pdf"));
        FakeFileDialog dialog(target(QStringLiteral("out.pdf")));
        // A missing source gives Failed, and the error snackbar must name its path.
        share({missing});
        QCOMPARE(outcome, PlatformService::ShareOutcome::Failed);
        QCOMPARE(notifier->snackbars.size(), 1);
        const Snackbar& error = notifier->snackbars[0];
        QCOMPARE(error.title, QStringLiteral("Error"));
        QVERIFY2(error.message.startsWith(QStringLiteral("Failed to save file: Exception: Cannot open file: ")),
                 qPrintable(error.message));
        QVERIFY(error.message.contains(missing));
        QCOMPARE(error.position, Snackbar::Position::Bottom);
        QVERIFY(!QFileInfo::exists(target(QStringLiteral("out.pdf"))));
    }

    void aFailedWriteIsReportedAndLeavesTheOldTargetWhole() {
        const QString source = sourceFile(QStringLiteral("report.pdf"), "new content");
        writeTextFile(target(QStringLiteral("report.pdf")), "old");
        FaultyFileWriter writer;
        // The faulty writer is set to interrupt one write. The target must still hold its old
        // content afterwards.
        writer.interruptNext = 1;
        FakeFileDialog dialog(target(QStringLiteral("report.pdf")));
        share({source});
        QCOMPARE(outcome, PlatformService::ShareOutcome::Failed);
        QCOMPARE(snackbarTitles(), QStringList{QStringLiteral("Error")});
        QVERIFY(notifier->snackbars[0].message.startsWith(QStringLiteral("Failed to save file: ")));
        QCOMPARE(readTextFile(target(QStringLiteral("report.pdf"))), QStringLiteral("old"));
    }

    void aTargetInAMissingFolderIsReportedAsError() {
        const QString source = sourceFile(QStringLiteral("report.pdf"), "content");
        // The dialog picks a path inside folders that do not exist, which must end in a write
        // error.
        FakeFileDialog dialog(data->filePath(QStringLiteral("no/such/folder/report.pdf")));
        share({source});
        QCOMPARE(snackbarTitles(), QStringList{QStringLiteral("Error")});
        QVERIFY(notifier->snackbars[0].message.startsWith(
            QStringLiteral("Failed to save file: Exception: Cannot open file for writing: ")));
    }

    // ---- shareText

    void shareTextCopiesAsOftenAsAskedAndStaysOpen() {
        RecordingDialogPresenter dialogs;
        RecordingClipboard clipboard;
        // Markup, a newline and quotes check that the text reaches the dialog and clipboard
        // unchanged.
        const QString text = QStringLiteral("<b>Roster</b>\nline two; \"quoted\"");
        auto outcome = startTask(service.shareText(text));
        QVERIFY(outcome->done); // returns without waiting for the dialog
        QCOMPARE(dialogs.openCount(), 1);
        const DialogRequest& request = dialogs.top();
        QCOMPARE(request.title, QStringLiteral("Share Content"));
        QCOMPARE(request.message, text);
        QVERIFY(request.messageAsTextBlock);
        QStringList labels;
        for (const DialogAction& action : request.actions)
            labels << action.label;
        QCOMPARE(labels, (QStringList{QStringLiteral("Copy to Clipboard"), QStringLiteral("Close")}));

        // Each press copies the text again and shows another Copied snackbar, while the dialog
        // stays open.
        QVERIFY(dialogs.press(QStringLiteral("Copy to Clipboard")));
        QVERIFY(dialogs.press(QStringLiteral("Copy to Clipboard")));
        QCOMPARE(clipboard.texts, (QStringList{text, text}));
        QCOMPARE(clipboard.text(), text);
        QCOMPARE(dialogs.openCount(), 1);
        QCOMPARE(snackbarTitles(), (QStringList{QStringLiteral("Copied"), QStringLiteral("Copied")}));
        QCOMPARE(notifier->snackbars[0].message, QStringLiteral("Content copied to clipboard"));
        QCOMPARE(notifier->snackbars[0].position, Snackbar::Position::Bottom);
    }

    // One press of "Close" closes the dialog, also while "Copied" shows.
    void closeShutsTheDialogInOnePress() {
        RecordingDialogPresenter dialogs;
        RecordingClipboard clipboard;
        startTask(service.shareText(QStringLiteral("text")));
        QVERIFY(dialogs.press(QStringLiteral("Copy to Clipboard")));
        // The Copied snackbar is still open when Close is pressed, and one press must still close
        // the dialog.
        QVERIFY(notifier->isSnackbarOpen());
        QCOMPARE(dialogs.openCount(), 1);
        QVERIFY(dialogs.press(QStringLiteral("Close")));
        QCOMPARE(dialogs.openCount(), 0);
    }

    // ---- AdMobService

    void theAdvertisingServiceOnlyReportsItselfReady() {
        // Before it is registered, the service must report itself not initialised.
        auto ads = std::make_shared<AdMobService>();
        QVERIFY(!ads->isInitialized());
        QSignalSpy changed(ads.get(), &AdMobService::isInitializedChanged);
        // After put, isInitialized must become true, with exactly one isInitializedChanged signal.
        // The Info and Fine logs must each hold only the expected line.
        ServiceRegistry::instance().put<AdMobService>(ads, true);
        QVERIFY(ads->isInitialized());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log->messages(Level::Info),
                 QStringList{QStringLiteral("AdMobService initializing on ") + AdMobService::platformName()});
        QCOMPARE(log->messages(Level::Fine), QStringList{QStringLiteral("Ads not supported on this platform")});
    }
};

QTEST_GUILESS_MAIN(TestPlatformService)
#include "tst_platform_service.moc"
