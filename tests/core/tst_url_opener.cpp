// The web-address opener: which addresses the desktop opener hands to the
// browser, and the default opener before the application installs one.

#include "platform/url_opener.h"
#include "recording_platform.h"

#include <QtTest>

class TestUrlOpener : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs an address with the answer expected from isWebAddress. The rows show that the
    // scheme check ignores letter case, that an https address with an empty host is refused, and
    // that file, javascript, relative and custom-scheme addresses are all refused.
    void webAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://tallyhall.example/vantrel/H4sI+/=" << true;
        QTest::newRow("http upper case") << "HTTP://127.0.0.1:8080/x" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/vantrel/abc" << false;
        QTest::newRow("custom scheme") << "ms-settings:network" << false;
    }

    void webAddresses() {
        QFETCH(QString, address);
        QTEST(UrlOpener::isWebAddress(QUrl(address)), "web");
    }

    // Before any opener is installed, the default instance answers false to canOpen, openExternal
    // and openPlatformDefault alike.
    void defaultOpenerOpensNothing() {
        const QUrl url(QStringLiteral("https://example.org/"));
        QVERIFY(!UrlOpener::instance().canOpen(url));
        QVERIFY(!UrlOpener::instance().openExternal(url));
        QVERIFY(!UrlOpener::instance().openPlatformDefault(url));
        {
            // Constructing the recording opener makes it the instance for as long as it lives.
            // When the block ends, calls reach the default opener again, so the final canOpen
            // answers false once more.
            RecordingUrlOpener recording;
            QVERIFY(&UrlOpener::instance() == &recording);
            QVERIFY(UrlOpener::instance().canOpen(url));
            QCOMPARE(recording.calls, QStringList{QStringLiteral("canOpen https://example.org/")});
        }
        QVERIFY(!UrlOpener::instance().canOpen(url));
    }
};

QTEST_GUILESS_MAIN(TestUrlOpener)
#include "tst_url_opener.moc"
