#include "platform/app_settings.h"
#include "test_support.h"
#include "utils/list_utils.h"
#include "utils/storage_utils.h"

#include <QtTest>

class TestStorageUtils : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        setAppDataDirectoryProvider(nullptr);
        AppSettings::clearOverrides();
    }

    void dataDirectoryRetriesOnceAfter500ms() {
        TempDataDir data;
        VirtualTime time;
        RecordingConsole console;
        int calls = 0;
        setAppDataDirectoryProvider([&calls, &data]() -> QString {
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
        QCOMPARE(*read->value, QStringLiteral("standard_dark"));
        QVERIFY(console.lines.last().startsWith(QStringLiteral("Error getting selected theme: ")));
        QVERIFY(waitUntilDone(startTask(saveSelectedTheme(QStringLiteral("berry")))));
        QVERIFY(console.lines.last().startsWith(QStringLiteral("Error saving selected theme: ")));
    }

    void extractListId_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain id with blanks") << "  abc123  " << "abc123";
        QTest::newRow("share link with query") << "https://share.vantrel.app/abc123?x=1#top" << "abc123";
        QTest::newRow("share link final slash") << "https://share.vantrel.app/abc123/" << "";
        QTest::newRow("other host split rule") << "https://example.com/x/y" << "y";
        QTest::newRow("nested share path") << "https://share.vantrel.app/list/Ab_9-z" << "Ab_9-z";
        // Refused: ids that are not plain after decoding never leave here.
        QTest::newRow("percent-encoded space refused") << "https://share.vantrel.app/abc%20123" << "";
        QTest::newRow("dot-dot refused") << "https://example.com/a/.." << "";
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
