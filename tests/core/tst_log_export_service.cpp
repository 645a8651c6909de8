// The debug report for the developers (its exact text, the update scripts'
// logs, redaction, where it is written and how it is offered) and the
// clearing of all log files.

#include "fixed_app_info.h"
#include "recording_platform.h"
#include "services/log_export_service.h"
#include "test_support.h"
#include "undeletable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <chrono>
#include <ctime>
#include <filesystem>

#include <unistd.h>

using Level = LoggingService::Level;
using ExportOutcome = LogExportService::ExportOutcome;

namespace {

// The secret registered in init; it sits in the newest log and in the update log, so the report
// can be checked for "[redacted]" in its place.
const QString kSecret = QStringLiteral("SECRETTOKEN123");
// 128 bytes as written: 54 for the first line and 74 for the second. The summary shows 128 / 1024
// = 0.125 as "0.13", so sizes come from the file on disk and not from the redacted text, which
// would give 0.12.
const QByteArray kNewestLog = "2026-12-14T10:00:00.000000 [INFO] Vantrel: first line\n"
                              "2026-12-14T10:00:01.000000 [SEVERE] Vantrel: token SECRETTOKEN123 refused\n";
// 46 bytes, which the summary shows as 0.04 KB.
const QByteArray kUpdateLog = "Update started\nDownloaded with SECRETTOKEN123\n";
// 19 bytes (0.02 KB). The carriage return before the first newline does not reach the report,
// whose expected block holds a plain "check line".
const QByteArray kCheckLog = "check line\r\nsecond\n";

// A UTC time from its parts plus microseconds.
TimePoint utc(int year, unsigned month, unsigned day, int h, int m, int s, int micros = 0) {
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    // Whole seconds are cast to microsecond precision before the extra microseconds are added, so
    // utc(2026, 12, 14, 10, 0, 0, 123456) lies 123456 µs past ten o'clock.
    return time_point_cast<Microseconds>(date + hours(h) + minutes(m) + seconds(s)) + Microseconds(micros);
}

void setModified(const QString& path, TimePoint time) {
    // Sets the modification time that the report prints; file_clock::from_sys converts the
    // system-clock time into the filesystem's clock.
    std::filesystem::last_write_time(std::filesystem::path(path.toStdString()),
                                     std::chrono::file_clock::from_sys(time));
}

void writeFile(const QString& path, const QByteArray& content, TimePoint modified) {
    // Creates missing parent folders such as logs or bin first, so a file can go anywhere under
    // the test root.
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeTextFile(path, content);
    setModified(path, modified);
}

// An 80-character line of c, which the report draws above and below its sections.
QString ruler(char c) { return QString(80, QLatin1Char(c)); }

// Puts a newline after every line, including the last, because the whole report text ends with
// one.
QString lines(const QStringList& list) { return list.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

} // namespace

class TestLogExportService : public QObject {
    Q_OBJECT
private:
    // The per-test root that holds bin, tmp and chosen.txt; it is reset last in cleanup.
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<FixedAppInfo> info;
    // A frozen clock, set to 12:00 on the test day in init; it is the "Report Generated" time in
    // head().
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<RecordingLog> log;
    std::unique_ptr<RecordingNotifier> notifier;
    // TMPDIR as it was before init replaced it; cleanup restores it.
    QByteArray previousTmp;

    QString logsDir() const { return data->filePath(QStringLiteral("logs")); }
    // Given to info->exeDir as the executable folder, where the export looks for the update
    // scripts' logs.
    QString exeDir() const { return temp->filePath(QStringLiteral("bin")); }
    QString tmpDir() const { return temp->filePath(QStringLiteral("tmp")); }

    // Three logs: the newest with microseconds in its time, one of 1,536 bytes, one empty.
    void writeLogs() {
        // 123456 µs is not a whole millisecond, so the summary prints all six digits of the
        // fraction.
        writeFile(logsDir() + QStringLiteral("/vantrel.log"), kNewestLog, utc(2026, 12, 14, 10, 0, 0, 123456));
        // 250000 µs is a whole number of milliseconds and prints as .250; 1536 bytes prints as
        // 1.50 KB.
        writeFile(logsDir() + QStringLiteral("/vantrel_1.log"), QByteArray(1536, 'a'), utc(2026, 12, 13, 9, 30, 0, 250000));
        writeFile(logsDir() + QStringLiteral("/vantrel_2.log"), QByteArray(), utc(2026, 12, 12, 8, 0, 0));
    }
    void writeUpdateLog() { writeFile(exeDir() + QStringLiteral("/update.log"), kUpdateLog, utc(2026, 12, 10, 7, 0, 0)); }
    void writeCheckLog() {
        writeFile(exeDir() + QStringLiteral("/update_check.log"), kCheckLog, utc(2026, 12, 11, 6, 5, 4, 3000));
    }

    std::shared_ptr<TaskOutcome<ExportOutcome>> runExport() {
        auto outcome = startTask(LogExportService::exportLogsForDeveloper(QStringLiteral("about")));
        // QVERIFY returns from the enclosing function on failure, which needs a void function, so
        // it runs inside a lambda called on the spot. A failed wait is recorded, but the outcome
        // is still returned.
        [&] { QVERIFY(waitUntilDone(outcome)); }();
        return outcome;
    }

    QString reportPath() const {
        // The fixed report file inside the report folder. The export writes it even when the
        // dialog is later cancelled.
        return LogExportService::reportDirectory() + QStringLiteral("/vantrel_debug_report.txt");
    }

    QString createReport() {
        // Lists the log files through the logging service and hands them to createDebugReport, so
        // the report text can be checked without the export's dialog.
        auto files = awaitTask(LoggingService::exportLogFiles());
        return LogExportService::createDebugReport(info->app, files);
    }

    static QStringList head() {
        // The 21 lines that every report starts with, up to the app's own log files. The three
        // sizes and times trace back to writeLogs, and the generated time comes from the virtual
        // clock.
        return {ruler('='),
                QStringLiteral("VANTREL DEBUG REPORT"),
                ruler('='),
                QString(),
                QStringLiteral("APP INFORMATION:"),
                QStringLiteral("- App Name: Vantrel"),
                QStringLiteral("- Package Name: vantrel"),
                QStringLiteral("- Version: 0.1.0"),
                QStringLiteral("- Build Number: 7"),
                QStringLiteral("- Report Generated: 2026-12-14T12:00:00.000"),
                QString(),
                QStringLiteral("PLATFORM INFORMATION:"),
                QStringLiteral("- Platform: linux"),
                QStringLiteral("- OS Version: Debian GNU/Linux 12 (bookworm)"),
                QStringLiteral("- Local Hostname: test-host"),
                QStringLiteral("- Number of Processors: 8"),
                QString(),
                QStringLiteral("LOG FILES SUMMARY:"),
                QStringLiteral("- vantrel.log: 0.13 KB, Last modified: 2026-12-14T10:00:00.123456"),
                QStringLiteral("- vantrel_1.log: 1.50 KB, Last modified: 2026-12-13T09:30:00.250"),
                QStringLiteral("- vantrel_2.log: 0.00 KB, Last modified: 2026-12-12T08:00:00.000")};
    }
    static QStringList tail() {
        // The six closing lines; the error summary is a fixed sentence.
        return {QStringLiteral("ERROR SUMMARY:"),
                QStringLiteral("(This section would contain a summary of errors if implemented)"),
                QString(),
                ruler('='),
                QStringLiteral("END OF DEBUG REPORT"),
                ruler('=')};
    }
    static QStringList newestEntries() {
        // The newest log, vantrel.log, shown in full with the secret replaced. The leading empty
        // line separates it from the summary above.
        return {QString(),
                QStringLiteral("COMPLETE LOG ENTRIES (Most recent log file):"),
                ruler('-'),
                QStringLiteral("2026-12-14T10:00:00.000000 [INFO] Vantrel: first line"),
                QStringLiteral("2026-12-14T10:00:01.000000 [SEVERE] Vantrel: token [redacted] refused"),
                QString()};
    }

private slots:
    void initTestCase() {
        // Pins local time to UTC, so times formatted from file dates and from the virtual clock
        // match the UTC strings built by utc().
        qputenv("TZ", "UTC");
        ::tzset();
    }

    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        QVERIFY(QDir().mkpath(tmpDir()));
        QVERIFY(QDir().mkpath(exeDir()));
        previousTmp = qgetenv("TMPDIR");
        // Points the temporary directory at tmp inside the test root, so the report folder is
        // created there, as the folder check in the first test expects.
        qputenv("TMPDIR", tmpDir().toUtf8());
        data = std::make_unique<TempDataDir>();
        info = std::make_unique<FixedAppInfo>();
        info->exeDir = exeDir();
        time = std::make_unique<VirtualTime>();
        time->clock.setNow(utc(2026, 12, 14, 12, 0, 0));
        log = std::make_unique<RecordingLog>();
        notifier = std::make_unique<RecordingNotifier>();
        // Registered for each test, so redaction is active in every report.
        LoggingService::addSecret(kSecret);
    }
    void cleanup() {
        // The fakes go first. TMPDIR is restored before the test root is removed, so the variable
        // never names a folder that no longer exists.
        notifier.reset();
        log.reset();
        time.reset();
        info.reset();
        data.reset();
        // An empty saved value is treated as an unset variable.
        if (previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
        temp.reset();
    }

    // ---- the report

    void theReportIsWrittenExactlyAndOffered() {
        writeLogs();
        writeUpdateLog();
        writeCheckLog();
        // The path the fake dialog answers with; the export copies the report there.
        const QString saved = temp->filePath(QStringLiteral("chosen.txt"));
        FakeFileDialog dialog(saved);
        auto outcome = runExport();
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QCOMPARE(*outcome->value, ExportOutcome::Saved);

        const QStringList expected = head() + QStringList{
            QStringLiteral("- update.log (PowerShell Update): 0.04 KB, Last modified: 2026-12-10T07:00:00.000"),
            QStringLiteral("- update_check.log (PowerShell Update Check): 0.02 KB, Last modified: 2026-12-11T06:05:04.003"),
        } + newestEntries() + QStringList{
            QString(),
            QStringLiteral("POWERSHELL UPDATE LOG (update.log):"),
            ruler('-'),
            QStringLiteral("Update started"),
            QStringLiteral("Downloaded with [redacted]"),
            QString(),
            QStringLiteral("POWERSHELL UPDATE CHECK LOG (update_check.log):"),
            ruler('-'),
            QStringLiteral("check line"),
            QStringLiteral("second"),
        } + tail();
        // 21 head lines, 2 script summary lines, 6 newest-log lines, 10 script-log lines and 6
        // closing lines.
        QCOMPARE(expected.size(), 45);
        const QString report = readTextFile(reportPath());
        // lines() adds the final newline, so this checks the whole file text, including its end.
        QCOMPARE(report, lines(expected));
        QVERIFY(!report.contains(kSecret));
        // The copy the user chose is the report; the report itself stays.
        QCOMPARE(readTextFile(saved), report);

        // Exactly one save request, which suggests the report's name and offers only .txt files.
        QCOMPARE(dialog.requests.size(), 1);
        QCOMPARE(dialog.requests[0].suggestedName, QStringLiteral("vantrel_debug_report.txt"));
        QCOMPARE(dialog.requests[0].filterLabel, QStringLiteral("Files"));
        QCOMPARE(dialog.requests[0].extensions, QStringList{QStringLiteral("txt")});
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars[0].message, QStringLiteral("File saved successfully"));

        // A per-user folder of the temporary directory that only its owner reads.
        const QFileInfo folder(LogExportService::reportDirectory());
        // The report folder's parent is the tmp folder that was set as TMPDIR.
        QCOMPARE(folder.absolutePath(), QFileInfo(tmpDir()).absoluteFilePath());
        // Masking with 0x0777 keeps the user, group and other bits of Qt's permission flags.
        // 0x0700 means user read, write and execute with nothing for group or others; 0x0600 for
        // the file means user read and write only.
        QCOMPARE(int(folder.permissions() & 0x0777), 0x0700);
        QCOMPARE(int(QFileInfo(reportPath()).permissions() & 0x0777), 0x0600);
        // The info log must hold exactly these five steps, in this order.
        QCOMPARE(log->messages(Level::Info),
                 (QStringList{QStringLiteral("Starting log export for developer"), QStringLiteral("File name: vantrel_debug_report"),
                              QStringLiteral("Extension: .txt"), QStringLiteral("File name with extension: vantrel_debug_report.txt"),
                              QStringLiteral("Log export completed successfully")}));
    }

    void theUpdateScriptsLogsAppearWhenPresent_data() {
        // Each row says which script logs exist and whether the executable folder lookup fails,
        // and gives the summary and block lines expected between the fixed parts.
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("folderFails");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("update.log only")
            << true << false << false
            << QStringList{QStringLiteral("- update.log (PowerShell Update): 0.04 KB, Last modified: 2026-12-10T07:00:00.000")}
            << QStringList{QString(), QStringLiteral("POWERSHELL UPDATE LOG (update.log):"), ruler('-'),
                           QStringLiteral("Update started"), QStringLiteral("Downloaded with [redacted]")};
        QTest::newRow("update_check.log only")
            << false << true << false
            << QStringList{QStringLiteral(
                   "- update_check.log (PowerShell Update Check): 0.02 KB, Last modified: 2026-12-11T06:05:04.003")}
            << QStringList{QString(), QStringLiteral("POWERSHELL UPDATE CHECK LOG (update_check.log):"), ruler('-'),
                           QStringLiteral("check line"), QStringLiteral("second")};
        // With no script log, the summary gets one note and no block is written at all, not even
        // an empty line.
        QTest::newRow("neither") << false << false << false
                                 << QStringList{QStringLiteral("- No PowerShell update logs found")} << QStringList();
        // Both logs exist, yet the failing folder lookup replaces the summary lines and the blocks
        // with one error line each. Unlike a found block, the error block has no leading empty
        // line.
        QTest::newRow("executable folder unknown")
            << true << true << true
            << QStringList{QStringLiteral("- Error checking PowerShell logs: Exception: no executable folder")}
            << QStringList{QStringLiteral("Error including PowerShell logs: Exception: no executable folder")};
    }
    void theUpdateScriptsLogsAppearWhenPresent() {
        QFETCH(bool, update);
        QFETCH(bool, check);
        QFETCH(bool, folderFails);
        QFETCH(QStringList, summary);
        QFETCH(QStringList, blocks);
        writeLogs();
        if (update)
            writeUpdateLog();
        if (check)
            writeCheckLog();
        info->failExecutableDirectory = folderFails;
        const QString report = createReport();
        const QStringList expected = head() + summary + newestEntries() + blocks + tail();
        // Comparing the split lists first gives a per-line difference on failure. The trailing
        // empty entry comes from the final newline.
        QCOMPARE(report.split(QLatin1Char('\n')), expected + QStringList{QString()});
        QCOMPARE(report, lines(expected));
    }

    void unreadableLogsGiveTheirErrorLinesAndTheReportIsStillOffered() {
        writeLogs();
        QByteArray broken = "valid start\n";
        // The newest log gets one valid line followed by bytes that fail UTF-8 decoding, as the
        // expected error shows. It keeps the newest time, so it is still the log the report shows
        // in full.
        broken.append(char(0xC3)).append(char(0x28)).append("\n");
        const QString newest = logsDir() + QStringLiteral("/vantrel.log");
        writeFile(newest, broken, utc(2026, 12, 14, 10, 0, 0, 123456));
        // The update log fails to decode as well; there is no check log.
        writeFile(exeDir() + QStringLiteral("/update.log"), QByteArray("\xff\xfe binary"), utc(2026, 12, 10, 7, 0, 0));
        FakeFileDialog dialog(temp->filePath(QStringLiteral("chosen.txt")));
        auto outcome = runExport();
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QCOMPARE(*outcome->value, ExportOutcome::Saved);
        QCOMPARE(dialog.requests.size(), 1);
        const QStringList report = readTextFile(reportPath()).split(QLatin1Char('\n'));
        // Lines are found relative to this heading, so the checks do not depend on the summary
        // lines before it.
        const qsizetype at = report.indexOf(QStringLiteral("COMPLETE LOG ENTRIES (Most recent log file):"));
        QVERIFY(at > 0);
        QCOMPARE(report[at + 1], ruler('-'));
        QCOMPARE(report[at + 2], QStringLiteral("Error reading log entries: Exception: Failed to decode data using encoding "
                                                "'utf-8', path = '") + newest + QLatin1Char('\''));
        QCOMPARE(report[at + 3], QStringLiteral("Log file path: ") + newest);
        // at+4 ends the newest-log block and at+5 is the empty line that opens the update block,
        // so the update heading is at+6 and its ruler at+7.
        QCOMPARE(report[at + 4], QString());
        QCOMPARE(report[at + 6], QStringLiteral("POWERSHELL UPDATE LOG (update.log):"));
        QVERIFY2(report[at + 8].startsWith(QStringLiteral("Error reading update.log: Exception: Failed to decode")),
                 qPrintable(report[at + 8]));
        // With no check log, the error summary follows the update block directly.
        QCOMPARE(report[at + 9], QStringLiteral("ERROR SUMMARY:"));
    }

    void withoutLogFilesThereIsNoReportAndNoDialog() {
        FakeFileDialog dialog(temp->filePath(QStringLiteral("chosen.txt")));
        auto outcome = runExport();
        QVERIFY(!outcome->error);
        // Nothing is in the logs folder, so the export stops before it writes a report or asks
        // where to save.
        QCOMPARE(*outcome->value, ExportOutcome::NoLogs);
        QVERIFY(dialog.requests.isEmpty());
        QVERIFY(!QFile::exists(reportPath()));
        QCOMPARE(log->messages(Level::Warning), QStringList{QStringLiteral("No log files found to export")});
        QVERIFY(notifier->snackbars.isEmpty());
    }

    void aClosedSaveDialogIsCancelledAndShowsNothing() {
        writeLogs();
        FakeFileDialog dialog; // closed without a choice
        auto outcome = runExport();
        // A closed dialog is a normal outcome, not an error, and it brings no success message.
        QCOMPARE(*outcome->value, ExportOutcome::Cancelled);
        QVERIFY(notifier->snackbars.isEmpty());
        QVERIFY(!log->messages(Level::Info).contains(QStringLiteral("Log export completed successfully")));
    }

    void twoExportsInARowLeaveOneFile() {
        writeLogs();
        // The dialog is closed both times, yet each export still writes the report file.
        FakeFileDialog dialog;
        QCOMPARE(*runExport()->value, ExportOutcome::Cancelled);
        // Replaces the newest log with one line an hour later, so the second report's full entries
        // differ from the first report's.
        writeFile(logsDir() + QStringLiteral("/vantrel.log"), "a later line\n", utc(2026, 12, 14, 11, 0, 0));
        QCOMPARE(*runExport()->value, ExportOutcome::Cancelled);
        const QDir folder(LogExportService::reportDirectory());
        // Listing hidden files too shows that no leftover or temporary file sits beside the
        // report.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vantrel_debug_report.txt")});
        QVERIFY(readTextFile(reportPath()).contains(QLatin1String("\na later line\n")));
        // "first line" is gone, so the second report overwrote the first rather than adding to it.
        QVERIFY(!readTextFile(reportPath()).contains(QLatin1String("first line")));
    }

    void aForeignReportFolderIsRefused() {
        writeLogs();
        // Someone else's link in place of our folder: nothing is written through it.
        const QString elsewhere = temp->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // The name the report folder gets under TMPDIR, built from the user id. The link is
        // planted there before the export runs.
        const QString folder = tmpDir() + QStringLiteral("/vantrel-") + QString::number(::getuid());
        QVERIFY(QFile::link(elsewhere, folder));
        FakeFileDialog dialog(temp->filePath(QStringLiteral("chosen.txt")));
        auto outcome = runExport();
        QVERIFY(outcome->error);
        QVERIFY(dialog.requests.isEmpty());
        QVERIFY(QDir(elsewhere).isEmpty());
        // Exactly one severe message, carrying the export's prefix.
        QCOMPARE(log->messages(Level::Severe).size(), 1);
        QVERIFY(log->messages(Level::Severe)[0].startsWith(QStringLiteral("Error exporting logs: ")));
    }

    void missingFactsFailTheExport() {
        writeLogs();
        // Makes the platform lookup fail. Its message reaches both the outcome and the log
        // unchanged.
        info->failPlatform = true;
        FakeFileDialog dialog(temp->filePath(QStringLiteral("chosen.txt")));
        auto outcome = runExport();
        QVERIFY(outcome->error);
        QCOMPARE(outcome->errorMessage(), QStringLiteral("Exception: no platform information"));
        QCOMPARE(log->messages(Level::Severe),
                 QStringList{QStringLiteral("Error exporting logs: Exception: no platform information")});
        QVERIFY(dialog.requests.isEmpty());
    }

    // ---- clearing

    void clearingDeletesEveryLogAndLoggingGoesOn() {
        time.reset(); // logging attaches in real time
        LoggingService::initialize();
        // Waits up to 5000 ms for the file logger to attach, then flushes, so its startup lines
        // are on disk before the older logs are added.
        QVERIFY(spinUntil([] { return LoggingService::isFileLoggingAttached(); }, 5000));
        LoggingService::flush();
        writeFile(logsDir() + QStringLiteral("/vantrel_1.log"), "older\n", utc(2026, 12, 13, 9, 30, 0));
        writeFile(logsDir() + QStringLiteral("/vantrel_3.log"), "oldest\n", utc(2026, 12, 12, 9, 30, 0));
        // notes.txt does not match the log file names, so the clearing must leave it.
        writeFile(logsDir() + QStringLiteral("/notes.txt"), "kept\n", utc(2026, 12, 12, 9, 30, 0));
        awaitTask(LogExportService::clearAllLogs());
        LoggingService::flush();
        // vantrel.log is back after clearing because the service logs "All log files cleared" into
        // a fresh current file. The missing "File logging initialized" line shows that the old
        // content is gone.
        QCOMPARE(QDir(logsDir()).entryList(QDir::Files), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("vantrel.log")}));
        LoggingService::info(QStringLiteral("after clearing"));
        LoggingService::flush();
        const QString current = readTextFile(logsDir() + QStringLiteral("/vantrel.log"));
        QVERIFY(current.contains(QLatin1String("Vantrel: All log files cleared\n")));
        QVERIFY(current.endsWith(QLatin1String("Vantrel: after clearing\n")));
        QVERIFY(!current.contains(QLatin1String("File logging initialized")));
    }

    void aLogThatCannotBeDeletedFailsTheClearing() {
        writeFile(logsDir() + QStringLiteral("/vantrel_1.log"), "older\n", utc(2026, 12, 13, 9, 30, 0));
        const QString stuck = logsDir() + QStringLiteral("/vantrel_2.log");
        writeFile(stuck, "stuck\n", utc(2026, 12, 12, 9, 30, 0));
        UndeletableFile guard(stuck);
        // Making a file undeletable only works where the platform allows it; elsewhere the test is
        // skipped.
        if (!guard.active())
            QSKIP("no way to make a file undeletable here");
        auto outcome = startTask(LogExportService::clearAllLogs());
        QVERIFY(waitUntilDone(outcome));
        QVERIFY(outcome->error);
        QVERIFY(QFile::exists(stuck));
        const QStringList severe = log->messages(Level::Severe);
        // Two severe lines: the logging service's own failure and the export service's, both
        // carrying the same "Cannot delete" reason.
        QCOMPARE(severe.size(), 2);
        QVERIFY2(severe[0].startsWith(QStringLiteral("Error clearing log files: Exception: Cannot delete ")), qPrintable(severe[0]));
        QVERIFY2(severe[1].startsWith(QStringLiteral("Error clearing logs: Exception: Cannot delete ")), qPrintable(severe[1]));
        // A failed clearing never reports success.
        QVERIFY(!log->messages(Level::Info).contains(QStringLiteral("All log files cleared")));
    }

    // ---- the pieces

    void sizesAndTimesAreWrittenAsTheReportShowsThem_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Kilobytes are bytes / 1024 with two decimals: 1000 / 1024 = 0.9766 gives 0.98, and
        // 5,242,880 / 1024 gives 5120.00.
        QTest::newRow("empty") << qint64(0) << "0.00";
        QTest::newRow("one and a half") << qint64(1536) << "1.50";
        QTest::newRow("rounded") << qint64(1000) << "0.98";
        QTest::newRow("five MiB") << qint64(5'242'880) << "5120.00";
    }
    void sizesAndTimesAreWrittenAsTheReportShowsThem() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(LogExportService::formatKilobytes(bytes), text);
        // A time ends in milliseconds when its microseconds are whole milliseconds (0 and 7000)
        // and in six digits otherwise (7001).
        QCOMPARE(LogExportService::formatTime(utc(2026, 1, 2, 3, 4, 5)), QStringLiteral("2026-01-02T03:04:05.000"));
        QCOMPARE(LogExportService::formatTime(utc(2026, 1, 2, 3, 4, 5, 7000)), QStringLiteral("2026-01-02T03:04:05.007"));
        QCOMPARE(LogExportService::formatTime(utc(2026, 1, 2, 3, 4, 5, 7001)), QStringLiteral("2026-01-02T03:04:05.007001"));
    }
};

QTEST_GUILESS_MAIN(TestLogExportService)
#include "tst_log_export_service.moc"
