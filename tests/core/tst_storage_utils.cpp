/*
 * Tests the storage helpers: the app data directory lookup with its single 500 ms retry, the theme
 * preference read and save with their fallbacks, the plain preferences file when the disk is full
 * or the file is damaged, and the list id extractor. Each test builds its own temporary data
 * directory and recording fakes for the console, log and notifier. It drives the asynchronous
 * helpers through startTask with waitUntilDone or a virtual clock. It then checks the returned
 * values and the exact text the fakes received. The cleanup slot resets the directory provider and
 * the settings overrides after each test function.
 */
#include "file_writer_fakes.h"
#include "platform/app_settings.h"
#include "test_support.h"
#include "utils/list_utils.h"
#include "utils/storage_utils.h"

#include <QtTest>

namespace {

// Returns the "<missing>" marker when the file cannot be opened, so a missing file never compares
// equal to expected bytes, not even to the empty array of the "empty" damaged-file row.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Aborts the whole run with qFatal on an open failure or a short write, because every later check
// compares against exactly these bytes.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
}

// Counts matching messages at the given level, one per message however often the text appears in
// it; the tests use this to prove a warning or error was logged a set number of times.
int countMentions(const RecordingLog& log, LoggingService::Level level, const QString& text) {
    int n = 0;
    for (const QString& message : log.messages(level))
        n += message.contains(text) ? 1 : 0;
    return n;
}

// Lists only regular files named "preferences.ini.bad-" plus a suffix, which is where the
// damaged-file test looks for the kept copy of the old bytes.
QStringList damagedCopies(const TempDataDir& data) {
    return QDir(data.path()).entryList({QStringLiteral("preferences.ini.bad-*")}, QDir::Files);
}

} // namespace

class TestStorageUtils : public QObject {
    Q_OBJECT
private slots:
    // Without this reset, a throwing directory provider or a setting override from one test would
    // reach the next.
    void cleanup() {
        setAppDataDirectoryProvider(nullptr);
        AppSettings::clearOverrides();
    }

    // On the virtual clock, 499 ms leaves the task pending and one more millisecond finishes it,
    // which pins the retry delay to exactly 500 ms. The provider throws only on its first call, so
    // the retry returns the temporary directory.
    void dataDirectoryRetriesOnceAfter500ms() {
        TempDataDir data;
        VirtualTime time;
        RecordingConsole console;
        int calls = 0;
        setAppDataDirectoryProvider([&calls, &data]() -> QString {
            // The counter is captured by reference, so the first call sees 1 and throws, and the
            // retry sees 2.
            if (++calls == 1)
                throw AppException(QStringLiteral("channel not ready"));
            return data.path();
        });
        auto outcome = startTask(getAppDataDirectory());
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(499));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, data.path());
        QCOMPARE(console.lines, (QStringList{QStringLiteral("Error getting app data directory: Exception: channel not ready"),
                                             QStringLiteral("Retrying in 500ms...")}));
    }

    // The provider throws on every call, so the retry after 500 ms fails too, and the task ends
    // with an error that wraps the provider's own message in a fixed text.
    void dataDirectoryFailingTwiceThrowsTheExactText() {
        VirtualTime time;
        RecordingConsole console;
        setAppDataDirectoryProvider([]() -> QString { throw AppException(QStringLiteral("gone")); });
        auto outcome = startTask(getAppDataDirectory());
        time.advance(Milliseconds(500));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorMessage(),
                 QStringLiteral("Exception: Failed to get application directory after retry. This may be a platform "
                                "channel issue. Error: Exception: gone"));
        QCOMPARE(console.lines.last(), QStringLiteral("Retry failed: Exception: gone"));
    }

    // With nothing saved, the theme reads as "standard_dark". After "ocean" is saved, a fresh read
    // returns it, so the save reaches the same storage the read uses.
    void themePreference() {
        TempDataDir data;
        RecordingConsole console;
        auto first = startTask(getSelectedTheme());
        QVERIFY(waitUntilDone(first));
        QCOMPARE(*first->value, QStringLiteral("standard_dark"));
        QVERIFY(waitUntilDone(startTask(saveSelectedTheme(QStringLiteral("ocean")))));
        QCOMPARE(console.lines.last(), QStringLiteral("Theme saved: ocean"));
        auto second = startTask(getSelectedTheme());
        QVERIFY(waitUntilDone(second));
        QCOMPARE(*second->value, QStringLiteral("ocean"));
    }

    void brokenPreferencesFileFallsBack() {
        TempDataDir data;
        RecordingConsole console;
        // A folder where the preferences file should be: unreadable and unwritable.
        QVERIFY(QDir().mkpath(PlainPreferences::filePath()));
        auto read = startTask(getSelectedTheme());
        QVERIFY(waitUntilDone(read));
        // The read still yields the default theme; the failure shows only as a console line, and
        // the save below is reported the same way instead of failing the task.
        QCOMPARE(*read->value, QStringLiteral("standard_dark"));
        QVERIFY(console.lines.last().startsWith(QStringLiteral("Error getting selected theme: ")));
        QVERIFY(waitUntilDone(startTask(saveSelectedTheme(QStringLiteral("berry")))));
        QVERIFY(console.lines.last().startsWith(QStringLiteral("Error saving selected theme: ")));
    }

    // A full disk: every kind of preference write fails, is logged and shown
    // (once while the disk stays full), and the file stays byte for byte.
    void fullDiskKeepsThePreferencesFileAndReports_data() {
        // Each row names one kind of write: a theme save, a 400 KiB value, a key removal or an
        // apply of two keys at once, one of them a removal.
        QTest::addColumn<QString>("operation");
        for (const char* operation : {"theme", "large value", "removal", "several keys"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void fullDiskKeepsThePreferencesFileAndReports() {
        // The full disk is simulated with a file-size limit of zero, which not every system
        // offers, so the test is skipped there instead of failing.
        if (!FileSizeLimit::isAvailable())
            QSKIP("no file-size limit on this system");
        QFETCH(QString, operation);
        TempDataDir data;
        RecordingNotifier notifier;
        RecordingLog log;
        RecordingConsole console;
        const QString path = PlainPreferences::filePath();
        PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("ocean"));
        PlainPreferences::setString(QStringLiteral("opponent_list_xml"), QString(3000, QLatin1Char('x')));
        PlainPreferences::setString(QStringLiteral("used_weapons_player1_r1"), QStringLiteral("a:1"));
        // The 3000-character value makes the snapshot larger than 3000 bytes, which the next line
        // checks, so the snapshot is known to hold all three keys.
        const QByteArray before = fileBytes(path);
        QVERIFY(before.size() > 3000);

        {
            // The limit lasts only for this block; leaving the block gives room back before the
            // file is compared again.
            FileSizeLimit limit(0);
            if (operation == QLatin1String("theme")) {
                // saveSelectedTheme reports the failure on the console and finishes, while the
                // direct PlainPreferences calls in the other branches throw AppException.
                QVERIFY(waitUntilDone(startTask(saveSelectedTheme(QStringLiteral("berry")))));
                QVERIFY(console.lines.last().startsWith(QStringLiteral("Error saving selected theme: ")));
            } else if (operation == QLatin1String("large value")) {
                QVERIFY_THROWS_EXCEPTION(AppException,
                                         PlainPreferences::setString(QStringLiteral("opponent_list_xml"),
                                                                     QString(400 * 1024, QLatin1Char('y'))));
            } else if (operation == QLatin1String("removal")) {
                QVERIFY_THROWS_EXCEPTION(AppException,
                                         PlainPreferences::remove(QStringLiteral("used_weapons_player1_r1")));
            } else {
                QVERIFY_THROWS_EXCEPTION(
                    AppException,
                    PlainPreferences::apply({{QStringLiteral("opponent_faction"), QStringLiteral("Orks")},
                                             {QStringLiteral("opponent_list_xml"), std::nullopt}}));
            }
            // A second failure while the disk is full is logged, not shown again.
            QVERIFY_THROWS_EXCEPTION(
                AppException,
                PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("cream")));
        }

        // Equality with the snapshot, together with the listing below that includes hidden files,
        // shows the failed writes left neither a changed file nor a stray temporary or backup
        // file.
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(
            QDir(data.path()).entryList({QStringLiteral("preferences.ini*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("preferences.ini")});
        // Two writes failed inside the block, but only one snackbar appears, while the Severe log
        // counts both failures.
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars.first().title, QStringLiteral("Error"));
        QVERIFY(notifier.snackbars.first().isError);
        QVERIFY2(
            notifier.snackbars.first().message.startsWith(QStringLiteral("Failed to save preferences: ")),
            qPrintable(notifier.snackbars.first().message));
        QCOMPARE(
            countMentions(log, LoggingService::Level::Severe, QStringLiteral("Failed to save preferences: ")),
            2);
        // Every preference reads as it was.
        QCOMPARE(PlainPreferences::getString(QStringLiteral("selected_theme")), QStringLiteral("ocean"));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("opponent_list_xml")),
                 QString(3000, QLatin1Char('x')));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_weapons_player1_r1")),
                 QStringLiteral("a:1"));

        // With room again a save works; the next failure is shown again.
        PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("cream"));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("selected_theme")), QStringLiteral("cream"));
        {
            FileSizeLimit limit(0);
            QVERIFY_THROWS_EXCEPTION(
                AppException,
                PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("forest")));
        }
        QCOMPARE(notifier.snackbars.size(), 2);
        // The failed "forest" write leaves the last successful value in place.
        QCOMPARE(PlainPreferences::getString(QStringLiteral("selected_theme")), QStringLiteral("cream"));
    }

    // A damaged or empty file reads as the defaults, with one warning, and is
    // left as it is until a write succeeds; that write keeps a copy of a
    // damaged file's bytes.
    void damagedOrEmptyFileReadsAsDefaultsAndIsKept_data() {
        // The rows cover an empty file, a value cut off inside quotes, embedded NUL bytes, a byte
        // that is not UTF-8 and bytes that are not INI at all.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut in a quoted value")
            << QByteArray("[General]\nselected_theme=ocean\nopponent_list_xml=\"<roster id=\\\"a\\\" name=");
        // The length is needed because the literal holds NUL bytes: 9 bytes of "[General]", a
        // newline, 20 of "selected_theme=ocean", a newline and 3 NULs make 34.
        QTest::newRow("NUL bytes") << QByteArray("[General]\nselected_theme=ocean\n\0\0\0", 34);
        // The literal is split after \xe9 because a hex escape keeps taking hex digits, and the
        // following "a" would otherwise become part of it.
        QTest::newRow("not UTF-8") << QByteArray("[General]\nselected_theme=oc\xe9"
                                                 "an\n");
        QTest::newRow("not INI") << QByteArray("\x89PNG\r\n\x1a\n garbage");
    }
    void damagedOrEmptyFileReadsAsDefaultsAndIsKept() {
        QFETCH(QByteArray, bytes);
        TempDataDir data;
        RecordingLog log;
        RecordingConsole console;
        RecordingNotifier notifier;
        const QString path = PlainPreferences::filePath();
        // The bytes go to disk without passing through the preferences code, so the file holds
        // exactly what the row gives.
        writeBytes(path, bytes);

        auto theme = startTask(getSelectedTheme());
        QVERIFY(waitUntilDone(theme));
        QCOMPARE(*theme->value, QStringLiteral("standard_dark"));
        // Even a key the bytes seem to hold reads as absent: the given default "none" comes back,
        // contains is false and keys() is empty.
        QCOMPARE(PlainPreferences::getString(QStringLiteral("selected_theme"), QStringLiteral("none")),
                 QStringLiteral("none"));
        QVERIFY(!PlainPreferences::contains(QStringLiteral("selected_theme")));
        QVERIFY(PlainPreferences::keys().isEmpty());
        // Four reads happened above, yet the warning is counted exactly once.
        QCOMPARE(countMentions(log, LoggingService::Level::Warning,
                               QStringLiteral("The preferences file cannot be read")),
                 1);
        // Reading neither rewrites nor removes the damaged file.
        QCOMPARE(fileBytes(path), bytes);

        // A write that fails (a full disk) leaves the file as it was.
        if (FileSizeLimit::isAvailable()) {
            FileSizeLimit limit(0);
            QVERIFY_THROWS_EXCEPTION(
                AppException,
                PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("berry")));
        }
        QCOMPARE(fileBytes(path), bytes);

        // The first successful write replaces the file, so afterwards it holds only the new key.
        PlainPreferences::setString(QStringLiteral("selected_theme"), QStringLiteral("forest"));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("selected_theme")), QStringLiteral("forest"));
        QCOMPARE(PlainPreferences::keys(), QStringList{QStringLiteral("selected_theme")});
        const QStringList copies = damagedCopies(data);
        // An empty file gets no copy; any other damaged content must leave a copy whose bytes
        // equal the original.
        if (bytes.isEmpty()) {
            QVERIFY(copies.isEmpty());
        } else {
            QVERIFY2(!copies.isEmpty(), "no copy of the damaged file");
            QCOMPARE(fileBytes(data.filePath(copies.last())), bytes);
        }
    }

    // Plain ids are trimmed and links yield their last path segment without the query or fragment.
    // Input that is not plain after decoding, that is blank, or whose last segment is empty gives
    // "".
    void extractListId_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain id with blanks") << "  abc123  " << "abc123";
        QTest::newRow("share link with query") << "https://share.vantrel.app/abc123?x=1#top" << "abc123";
        // The trailing slash leaves an empty last segment, so the result is "" and not "abc123".
        QTest::newRow("share link final slash") << "https://share.vantrel.app/abc123/" << "";
        QTest::newRow("other host split rule") << "https://example.com/x/y" << "y";
        QTest::newRow("nested share path") << "https://share.vantrel.app/list/Ab_9-z" << "Ab_9-z";
        // Refused: ids that are not plain after decoding never leave here.
        QTest::newRow("percent-encoded space refused") << "https://share.vantrel.app/abc%20123" << "";
        QTest::newRow("dot-dot refused") << "https://example.com/a/.." << "";
        // %2F decodes to a slash, so the decoded id would hold a path and is refused.
        QTest::newRow("encoded slash refused") << "https://share.vantrel.app/..%2F..%2Fetc" << "";
        QTest::newRow("plain text with dots refused") << "abc.def" << "";
        QTest::newRow("empty") << "   " << "";
    }
    void extractListId() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(extractListIdFromUrl(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestStorageUtils)
#include "tst_storage_utils.moc"
