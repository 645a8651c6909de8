/*
 * Checks the logging service's file output, each test on a fresh data folder from TempDataDir. It
 * covers the record line format and level filtering, ordered writing across a size-based rotation
 * that keeps older files _1 to _3, logging on without a file when the logs folder cannot be made,
 * listing and clearing log files, and redaction of registered secrets and secret environment
 * values. initialize attaches the file logger in the background, so attachLogging must run before
 * a test reads the file. flush is called before every read so that queued records are on disk.
 */
#include "platform/environment.h"
#include "services/logging_service.h"
#include "test_support.h"
#include "unreadable_path.h"

#include <QScopeGuard>
#include <QtTest>

namespace {
// Initialization finishes in the background; the wait gives it 5000 ms, and the flush writes its
// startup records before the test goes on.
void attachLogging() {
    LoggingService::initialize();
    QVERIFY(spinUntil([] { return LoggingService::isFileLoggingAttached(); }, 5000));
    LoggingService::flush();
}

QString logsDir(const TempDataDir& data) { return data.filePath(QStringLiteral("logs")); }

// Writes size bytes of fill in chunks of at most 1 MiB, so files near the size limit are built
// without one huge buffer; size 0 leaves an empty file.
void writeFilled(const QString& path, qint64 size, char fill) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray chunk(1 << 20, fill);
    qint64 left = size;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
}

// Collects the text after "burst record " on each line that carries it, which is the record's
// number, in file order.
QStringList recordLines(const QString& text) {
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("burst record ")))
            out << line.section(QLatin1String("burst record "), 1);
    return out;
}
} // namespace

class TestLoggingService : public QObject {
    Q_OBJECT
private slots:
    void recordsFollowTheLineFormat() {
        TempDataDir data;
        attachLogging();
        // Debug records are dropped in this build, as the "debug=false" startup line also records.
        LoggingService::debug(QStringLiteral("debug line never written"));
        LoggingService::info(QStringLiteral("an info line"));
        LoggingService::warning(QStringLiteral("a warning line"));
        LoggingService::error(QStringLiteral("a failure"), QStringLiteral("disk full"));
        LoggingService::error(QStringLiteral("with trace"), AppException(QStringLiteral("bad")), QStringLiteral("#0 main"));
        LoggingService::flush();

        const QString text = readTextFile(LoggingService::currentLogFile());
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        QVERIFY(!text.contains(QLatin1String("debug line never written")));
        // Every record line starts with a date, a time with six fraction digits, a level in
        // brackets and the app name.
        const QRegularExpression head(QStringLiteral(
            R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6} \[(INFO|WARNING|SEVERE)\] Vantrel: .+$)"));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // The error and stack trace details of a failed record go on their own lines after it,
            // so they do not follow the record format.
            if (line.startsWith(QLatin1String("Error: ")) || line.startsWith(QLatin1String("StackTrace: ")))
                continue;
            QVERIFY2(head.match(line).hasMatch(), qPrintable(line));
        }
        QVERIFY(text.contains(QStringLiteral("[INFO] Vantrel: an info line\n")));
        QVERIFY(text.contains(QStringLiteral("[WARNING] Vantrel: a warning line\n")));
        QVERIFY(text.contains(QStringLiteral("[SEVERE] Vantrel: a failure\nError: disk full\n")));
        QVERIFY(text.contains(
            QStringLiteral("[SEVERE] Vantrel: with trace\nError: Exception: bad\nStackTrace: #0 main\n")));
        QVERIFY(text.contains(QStringLiteral("Vantrel: Logging initialized with debug=false, release=true\n")));
        QVERIFY(text.contains(QStringLiteral("Vantrel: File logging initialized at: ") + LoggingService::currentLogFile()));
    }

    void burstLandsCompleteAndInOrderAcrossARotation() {
        TempDataDir data;
        // Just below the limit: the burst pushes it over, and a rotation
        // happens in the middle of it.
        writeFilled(logsDir(data) + QStringLiteral("/vantrel.log"), LoggingService::kMaxFileSize - 20000, 'x');
        attachLogging();
        // Each record line is at least 58 bytes: 26 for the time, 17 for the spaces, level and app
        // name, 14 for "burst record 0" and 1 for the newline. 1000 of them therefore add far more
        // than the 20,000 bytes of headroom.
        for (int i = 0; i < 1000; ++i)
            LoggingService::info(QStringLiteral("burst record %1").arg(i));
        LoggingService::flush();
        const QString older = readTextFile(logsDir(data) + QStringLiteral("/vantrel_1.log"));
        const QString current = readTextFile(logsDir(data) + QStringLiteral("/vantrel.log"));
        QVERIFY2(!older.isEmpty(), "the burst should have rotated the file");
        // Reading vantrel_1 and then vantrel.log and finding 0 to 999 in order shows that no
        // record was lost, duplicated or reordered at the rotation.
        const QStringList seen = recordLines(older) + recordLines(current);
        QCOMPARE(seen.size(), 1000);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(seen.at(i), QString::number(i));
    }

    void rotation_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotatedAtStart");
        // Only a file over the limit is rotated: one byte over rotates it at attach, while exactly
        // the limit does not.
        QTest::newRow("one byte over") << LoggingService::kMaxFileSize + 1 << true;
        QTest::newRow("exactly the limit") << LoggingService::kMaxFileSize << false;
    }
    void rotation() {
        QFETCH(qint64, size);
        QFETCH(bool, rotatedAtStart);
        TempDataDir data;
        const QString dir = logsDir(data);
        writeFilled(dir + QStringLiteral("/vantrel.log"), size, 'c');
        // The distinct sizes 11, 12 and 13 show where each older file ends up after the shift.
        writeFilled(dir + QStringLiteral("/vantrel_1.log"), 11, '1');
        writeFilled(dir + QStringLiteral("/vantrel_2.log"), 12, '2');
        writeFilled(dir + QStringLiteral("/vantrel_3.log"), 13, '3');
        // Sequence number 0: its append is followed by a size check too.
        LoggingService::info(QStringLiteral("first record"));
        attachLogging();
        // Either way exactly one rotation happened: 1->2, 2->3, old 3 gone.
        QCOMPARE(QFileInfo(dir + QStringLiteral("/vantrel_2.log")).size(), qint64(11));
        QCOMPARE(QFileInfo(dir + QStringLiteral("/vantrel_3.log")).size(), qint64(12));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/vantrel_4.log")));
        const QString current = readTextFile(dir + QStringLiteral("/vantrel.log"));
        // No run of 21 'c' remains in the current file, so the filler was moved out in both cases.
        QVERIFY(!current.contains(QLatin1Char('c') + QString(20, QLatin1Char('c'))));
        if (rotatedAtStart) {
            // Rotated by the check at start, before anything was appended.
            QCOMPARE(QFileInfo(dir + QStringLiteral("/vantrel_1.log")).size(), size);
            QVERIFY(current.contains(QLatin1String("Vantrel: first record\n")));
        } else {
            // Kept at start; rotated only after the first append pushed it over.
            QVERIFY(QFileInfo(dir + QStringLiteral("/vantrel_1.log")).size() > size);
            QVERIFY(readTextFile(dir + QStringLiteral("/vantrel_1.log")).endsWith(QLatin1String("Vantrel: first record\n")));
        }
    }

    void uncreatableLogFolderLeavesLoggingOff() {
        TempDataDir data;
        RecordingConsole console;
        // A plain file named logs blocks the creation of the folder.
        writeTextFile(data.filePath(QStringLiteral("logs")), "not a folder");
        LoggingService::initialize();
        // The failure is reported on the console rather than thrown; the test waits up to 5000 ms
        // for it.
        QVERIFY(spinUntil([&console] { return !console.lines.isEmpty(); }, 5000));
        QVERIFY2(console.lines.first().startsWith(QStringLiteral("Failed to initialize file logging: ")),
                 qPrintable(console.lines.first()));
        // Logging goes on without a file and without throwing.
        LoggingService::info(QStringLiteral("still fine"));
        LoggingService::flush();
        QVERIFY(!LoggingService::isFileLoggingAttached());
    }

    void exportListsLogFilesNewestFirstAndClearRecreates() {
        TempDataDir data;
        {
            // Before any log exists, the listing is empty rather than failing.
            auto none = startTask(LoggingService::exportLogFiles());
            QVERIFY(waitUntilDone(none));
            QVERIFY(none->value->isEmpty());
        }
        const QString dir = logsDir(data);
        writeFilled(dir + QStringLiteral("/vantrel_2.log"), 5, 'a');
        // notes.txt is not a log file, so it must be neither listed nor deleted.
        writeFilled(dir + QStringLiteral("/notes.txt"), 5, 'b');
        QFile old(dir + QStringLiteral("/vantrel_2.log"));
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Dated a day back, so vantrel.log, written at attach, is the newest and comes first in
        // the list.
        old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        old.close();
        attachLogging();
        auto listed = startTask(LoggingService::exportLogFiles());
        QVERIFY(waitUntilDone(listed));
        QCOMPARE(*listed->value, (QStringList{dir + QStringLiteral("/vantrel.log"), dir + QStringLiteral("/vantrel_2.log")}));

        auto cleared = startTask(LoggingService::clearLogs());
        QVERIFY(waitUntilDone(cleared));
        LoggingService::flush();
        QVERIFY(!QFile::exists(dir + QStringLiteral("/vantrel_2.log")));
        QVERIFY(QFile::exists(dir + QStringLiteral("/notes.txt")));
        // The next record recreates the current file.
        QVERIFY(readTextFile(dir + QStringLiteral("/vantrel.log")).contains(QLatin1String("All log files cleared")));
    }

    // A logs folder whose entries cannot be listed is no empty folder: the
    // export lists nothing and logs why, in the system's words, and the
    // clearing fails with that reason and deletes nothing.
    void anUnlistableLogsFolderIsReportedWithTheSystemsReason() {
        TempDataDir data;
        const QString dir = logsDir(data);
        writeFilled(dir + QStringLiteral("/vantrel_1.log"), 5, 'a');
        RecordingLog log;
        UnreadablePath unlistable(dir);
        if (!unlistable.active())
            QSKIP("no way to make a folder unlistable here");
        // The expected failure carries the system's reason and the folder path.
        const QString failure = QStringLiteral("Exception: Cannot list directory: ") + unlistable.systemReason() +
                                QStringLiteral(", path = '") + dir + QLatin1Char('\'');

        auto listed = startTask(LoggingService::exportLogFiles());
        QVERIFY(waitUntilDone(listed));
        QCOMPARE(*listed->value, QStringList());
        QCOMPARE(log.messages(LoggingService::Level::Severe),
                 QStringList{QStringLiteral("Error exporting log files: ") + failure});

        auto cleared = startTask(LoggingService::clearLogs());
        QVERIFY(waitUntilDone(cleared));
        QVERIFY(cleared->error);
        QCOMPARE(log.messages(LoggingService::Level::Severe).last(),
                 QStringLiteral("Error clearing log files: ") + failure);
        QVERIFY(!log.messages(LoggingService::Level::Info).contains(QStringLiteral("All log files cleared")));
        // The folder is made listable again before the test checks that the log survived.
        unlistable.release();
        QVERIFY(QFile::exists(dir + QStringLiteral("/vantrel_1.log")));
    }

    void secretsNeverReachTheFile() {
        TempDataDir data;
        attachLogging();
        const QString token = QStringLiteral("ghp_dummyTokenForTests123");
        // Added after attach; it applies to later records, including their error details.
        LoggingService::addSecret(token);
        LoggingService::info(QStringLiteral("Using token ") + token);
        LoggingService::error(QStringLiteral("Request failed"), QStringLiteral("401 for ") + token);
        LoggingService::flush();
        const QString text = readTextFile(LoggingService::currentLogFile());
        QVERIFY(!text.contains(token));
        QVERIFY(text.contains(QLatin1String("Using token [redacted]")));
    }

    // Of the .env values only keys, tokens, passwords and e-mail addresses
    // are secrets: a project id stays readable in paths and file names.
    void onlySecretEnvironmentValuesAreRedacted() {
        TempDataDir data;
        attachLogging();
        // Restores the environment on every exit, including a QVERIFY that returns early.
        const auto restore = qScopeGuard([] { Environment::reset(); });
        Environment::setValues({{QStringLiteral("FIREBASE_PROJECT_ID"), QStringLiteral("vantrel-test-project")},
                                {QStringLiteral("FIREBASE_API_KEY"), QStringLiteral("AIzaDummyKeyForTests")},
                                {QStringLiteral("GITHUB_TOKEN"), QStringLiteral("ghp_dummyEnvToken42")},
                                {QStringLiteral("ADMIN_PASSWORD"), QStringLiteral("dummy-password-1")},
                                {QStringLiteral("SUPPORT_CONTACT"), QStringLiteral("someone@example.com")}});
        LoggingService::info(QStringLiteral("Reading projects/vantrel-test-project/documents/lists.json"));
        LoggingService::info(QStringLiteral("key AIzaDummyKeyForTests token ghp_dummyEnvToken42"));
        LoggingService::info(QStringLiteral("password dummy-password-1 mail someone@example.com"));
        LoggingService::flush();
        const QString text = readTextFile(LoggingService::currentLogFile());
        // The project id is not a secret, so the path keeps it as written.
        QVERIFY(text.contains(QLatin1String("Reading projects/vantrel-test-project/documents/lists.json")));
        QVERIFY(text.contains(QLatin1String("key [redacted] token [redacted]")));
        QVERIFY(text.contains(QLatin1String("password [redacted] mail [redacted]")));
    }

    void secretEnvironmentValuesAreKnownByKeyOrForm_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("secret");
        QTest::newRow("api key") << "FIREBASE_API_KEY" << "AIza123456" << true;
        QTest::newRow("token") << "GITHUB_TOKEN" << "ghp_123456" << true;
        // Key names match whatever their case: db_password is in lower case.
        QTest::newRow("password") << "db_password" << "hunter22" << true;
        QTest::newRow("client secret") << "OAUTH_CLIENT_SECRET" << "abcdef" << true;
        // An e-mail address is a secret whatever its key is.
        QTest::newRow("e-mail") << "CONTACT" << "a.b@example.org" << true;
        QTest::newRow("project id") << "FIREBASE_PROJECT_ID" << "vantrel-prod" << false;
        // A URL under an API-named key is not a secret.
        QTest::newRow("address") << "API_BASE" << "https://example.org/v1" << false;
    }
    void secretEnvironmentValuesAreKnownByKeyOrForm() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, secret);
        QCOMPARE(Environment::isSecret(key, value), secret);
    }
};

QTEST_GUILESS_MAIN(TestLoggingService)
#include "tst_logging_service.moc"
