#include "platform/app_exception.h"
#include "services/overlay_service.h"
#include "raw_http.h"
#include "test_support.h"

#include <QTcpServer>
#include <QtTest>

namespace {

QByteArray get(quint16 port, const QByteArray& target) {
    return rawHttpRequest("GET", target, port);
}

OverlayState stateNamed(const QString& name) {
    OverlayState state;
    OverlayListData list;
    list.name = name;
    state.playerList = list;
    return state;
}

} // namespace

class TestOverlayServer : public QObject {
    Q_OBJECT

    std::unique_ptr<OverlayService> m_service;
    quint16 m_port = 0;

private slots:
    void init() {
        m_service = std::make_unique<OverlayService>();
        QVERIFY(m_service->startServer(0));
        m_port = quint16(m_service->port());
        QVERIFY(m_port != 0);
    }
    void cleanup() {
        m_service->stopServer();
        m_service.reset();
    }

    void routesAndHeaders_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<bool>("emptyBody");
        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray noCache = "no-cache, no-store, must-revalidate";
        QTest::newRow("state") << QByteArray("GET") << QByteArray("/api/state") << 200 << json << noCache << false;
        QTest::newRow("settings") << QByteArray("GET") << QByteArray("/api/settings") << 200 << json << noCache << false;
        QTest::newRow("settings post") << QByteArray("POST") << QByteArray("/api/settings") << 200 << json << noCache
                                       << false;
        QTest::newRow("combined") << QByteArray("GET") << QByteArray("/overlay.html") << 200 << html << noCache << false;
        QTest::newRow("section") << QByteArray("GET") << QByteArray("/overlay-units.html?side=player2") << 200 << html
                                 << noCache << false;
        QTest::newRow("empty section") << QByteArray("GET") << QByteArray("/overlay-.html") << 200 << html << noCache
                                       << false;
        QTest::newRow("logo") << QByteArray("GET") << QByteArray("/logo.png") << 200 << QByteArray("image/png")
                              << QByteArray("public, max-age=3600") << false;
        QTest::newRow("overlay logo") << QByteArray("GET") << QByteArray("/logo-overlay.png?v=3") << 200
                                      << QByteArray("image/png") << QByteArray("public, max-age=3600") << false;
        QTest::newRow("options known") << QByteArray("OPTIONS") << QByteArray("/api/state") << 200 << QByteArray()
                                       << QByteArray() << true;
        QTest::newRow("options unknown") << QByteArray("OPTIONS") << QByteArray("/nothing/here") << 200 << QByteArray()
                                         << QByteArray() << true;
        QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404 << QByteArray() << QByteArray() << true;
        QTest::newRow("overlay") << QByteArray("GET") << QByteArray("/overlay") << 404 << QByteArray() << QByteArray()
                                 << true;
        QTest::newRow("dot dot") << QByteArray("GET") << QByteArray("/%2e%2e/x") << 404 << QByteArray() << QByteArray()
                                 << true;
        QTest::newRow("upper case") << QByteArray("GET") << QByteArray("/API/STATE") << 404 << QByteArray()
                                    << QByteArray() << true;
        QTest::newRow("put") << QByteArray("PUT") << QByteArray("/api/settings") << 405 << QByteArray() << QByteArray()
                             << true;
        QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("/api/state") << 405 << QByteArray()
                                << QByteArray() << true;
    }
    void routesAndHeaders() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, cacheControl);
        QFETCH(bool, emptyBody);
        const RawHttpResponse response = rawHttpExchange(m_port, rawHttpRequest(method, target, m_port));
        QVERIFY(response.complete);
        QCOMPARE(response.status, status);
        QCOMPARE(response.header("Access-Control-Allow-Origin"), QByteArray("*"));
        QCOMPARE(response.header("Access-Control-Allow-Methods"), QByteArray("GET, OPTIONS"));
        QCOMPARE(response.header("Access-Control-Allow-Headers"), QByteArray("Content-Type"));
        QCOMPARE(response.header("Content-Type"), contentType);
        QCOMPARE(response.header("Cache-Control"), cacheControl);
        const bool noCache = cacheControl.startsWith("no-cache");
        QCOMPARE(response.header("Pragma"), noCache ? QByteArray("no-cache") : QByteArray());
        QCOMPARE(response.header("Expires"), noCache ? QByteArray("0") : QByteArray());
        QCOMPARE(response.body.isEmpty(), emptyBody);
        if (contentType == "image/png")
            QVERIFY(response.body.startsWith("\x89PNG\r\n\x1a\n"));
    }

    void headAnswersWithoutABody() {
        const RawHttpResponse response = rawHttpExchange(m_port, rawHttpRequest("HEAD", "/api/settings", m_port));
        QVERIFY(response.complete);
        QCOMPARE(response.status, 200);
        QVERIFY(response.header("Content-Length").toInt() > 0);
        QVERIFY(response.body.isEmpty());
    }

    void emptyStateAndSettingsBodies() {
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).body,
                 QByteArray("{\"playerList\":null,\"opponentList\":null}"));
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/settings")).body,
                 QByteArray::fromStdString(OverlaySettings().toJson().dump()));
    }

    void foreignHostsAndOriginsAreRefused_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("status");
        const QByteArray port = QByteArray::number(0);
        QTest::newRow("evil host") << QByteArray("evil.example") << QByteArray() << 403;
        QTest::newRow("evil host with port") << QByteArray("evil.example:PORT") << QByteArray() << 403;
        QTest::newRow("other port") << QByteArray("localhost:1") << QByteArray() << 403;
        QTest::newRow("localhost") << QByteArray("localhost:PORT") << QByteArray() << 200;
        QTest::newRow("loopback") << QByteArray("127.0.0.1:PORT") << QByteArray() << 200;
        QTest::newRow("foreign origin") << QByteArray("localhost:PORT") << QByteArray("http://evil.example") << 403;
        QTest::newRow("null origin") << QByteArray("localhost:PORT") << QByteArray("null") << 403;
        QTest::newRow("https origin") << QByteArray("localhost:PORT") << QByteArray("https://localhost:PORT") << 403;
        QTest::newRow("own origin") << QByteArray("localhost:PORT") << QByteArray("http://127.0.0.1:PORT") << 200;
        QTest::newRow("localhost origin") << QByteArray("127.0.0.1:PORT") << QByteArray("http://localhost:PORT") << 200;
    }
    void foreignHostsAndOriginsAreRefused() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        const QByteArray port = QByteArray::number(m_port);
        host.replace("PORT", port);
        origin.replace("PORT", port);
        QList<QByteArray> headers;
        if (!origin.isEmpty())
            headers.append("Origin: " + origin);
        const RawHttpResponse response =
            rawHttpExchange(m_port, rawHttpRequest("GET", "/api/state", m_port, headers, host));
        QCOMPARE(response.status, status);
        QCOMPARE(response.header("Access-Control-Allow-Origin"), QByteArray("*"));
        if (status == 403)
            QVERIFY(response.body.isEmpty());
    }

    void missingHostIsRefused() {
        const RawHttpResponse response =
            rawHttpExchange(m_port, QByteArray("GET /api/state HTTP/1.0\r\n\r\n"));
        QCOMPARE(response.status, 403);
    }

    void oversizedRequestIsRefusedAndTheServerStaysUp() {
        QByteArray request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
        for (int i = 0; i < 1024; ++i)
            request += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'a') + "\r\n";
        request += "\r\n";
        const RawHttpResponse huge = rawHttpExchange(m_port, request);
        QVERIFY(huge.status != 200);
        QVERIFY(m_service->isRunning());
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    void secondStartKeepsItsPortAndABusyPortFails() {
        RecordingLog log;
        QVERIFY(m_service->startServer(m_port + 1 == 0 ? 1 : m_port + 1));
        QCOMPARE(m_service->port(), int(m_port));
        QVERIFY(log.messages(LoggingService::Level::Warning).contains(QStringLiteral("Overlay server already running")));

        OverlayService second;
        QVERIFY(!second.startServer(m_port));
        QVERIFY(!second.isRunning());
        QCOMPARE(second.port(), int(m_port));
        QCOMPARE(second.serverUrl(), QStringLiteral("http://localhost:") + QString::number(m_port));
        QVERIFY(log.mentions(QStringLiteral("Failed to start overlay server: ")));
    }

    void stopRefusesConnectionsAndClearsTheStamp() {
        QVERIFY(!m_service->startStamp().isEmpty());
        bool digits = false;
        m_service->startStamp().toLongLong(&digits);
        QVERIFY(digits);
        m_service->stopServer();
        QVERIFY(!m_service->isRunning());
        QVERIFY(m_service->startStamp().isEmpty());
        const RawHttpResponse response = rawHttpExchange(m_port, get(m_port, "/api/state"));
        QVERIFY(!response.connected);
        // A new start works again.
        QVERIFY(m_service->startServer(0));
        m_port = quint16(m_service->port());
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    void supplierAnswersAndAThrowingOneFallsBackToTheLastPush() {
        m_service->setCurrentState(stateNamed(QStringLiteral("Pushed")));
        QVERIFY(rawHttpExchange(m_port, get(m_port, "/api/state")).body.contains("\"name\":\"Pushed\""));

        const quint64 token = m_service->setStateProvider([] { return stateNamed(QStringLiteral("Live")); });
        QVERIFY(rawHttpExchange(m_port, get(m_port, "/api/state")).body.contains("\"name\":\"Live\""));

        RecordingLog log;
        m_service->setStateProvider([]() -> OverlayState { throw AppException(QStringLiteral("view is gone")); });
        const RawHttpResponse response = rawHttpExchange(m_port, get(m_port, "/api/state"));
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.contains("\"name\":\"Pushed\""));
        QVERIFY(log.mentions(QStringLiteral("Error getting overlay state: Exception: view is gone")));
        QVERIFY(log.mentions(QStringLiteral("Stack trace: ")));

        // An old token does not withdraw a newer supplier.
        m_service->clearStateProvider(token);
        QVERIFY(m_service->hasStateProvider());
    }

    void sectionPagesEscapeTheirInputs() {
        const RawHttpResponse response = rawHttpExchange(
            m_port, get(m_port, "/overlay-%3C%2Ftitle%3E%3Cscript%3Ex%3C%2Fscript%3E.html?side=a'%3B%20alert(1)%2F%2F"));
        QCOMPARE(response.status, 200);
        QVERIFY(!response.body.contains("</title><script>x"));
        QVERIFY(!response.body.contains("'a'; alert(1)"));
        QVERIFY(response.body.contains("Vantrel Overlay - &lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"));
        QVERIFY(response.body.contains("const SIDE = 'a\\'; alert(1)//';"));
        QVERIFY(response.body.contains("class=\"list-panel opponent-list\" id=\"opponentPanel\""));
    }

    void pagesCarryPortAndLogoVersion() {
        const QByteArray page = rawHttpExchange(m_port, get(m_port, "/overlay.html")).body;
        QVERIFY(page.contains("'http://localhost:' + '" + QByteArray::number(m_port) + "'"));
        QVERIFY(page.contains("const LOGO_VERSION = '" + m_service->startStamp().toUtf8() + "'"));
        QVERIFY(!page.contains("_PLACEHOLDER"));
        QVERIFY(page.contains("--font-size-title: 28.0px;"));
    }
};

QTEST_GUILESS_MAIN(TestOverlayServer)
#include "tst_overlay_server.moc"
