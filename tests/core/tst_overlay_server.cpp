/*
 * Drives a live OverlayService HTTP server over loopback sockets and checks what it does on the
 * wire: routes, CORS and cache headers, Host and Origin checks, size limits, request deadlines,
 * keep-alive, malformed requests, start and stop, state suppliers and page templating. For each
 * test, init() starts a fresh service on port 0 and records the chosen port in m_port, and
 * cleanup() stops and drops it. Requests are built by hand with the rawHttp helpers, so a test can
 * send bytes an ordinary client never would. The deadline tests advance a VirtualTime instead of
 * sleeping and call spinUntil to pump events until a condition holds.
 */
#include "platform/app_exception.h"
#include "raw_http.h"
#include "services/overlay_http.h"
#include "services/overlay_service.h"
#include "test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Builds a plain GET request for target with the default Host line; callers pass it to
// rawHttpExchange to send it.
QByteArray get(quint16 port, const QByteArray& target) {
    return rawHttpRequest("GET", target, port);
}

QByteArray hostLine(quint16 port) {
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

// A client socket that stays open, connected to the server.
std::unique_ptr<QTcpSocket> openClient(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    // connectToHost is asynchronous, so the socket may still be connecting when it is returned.
    // Callers that need the connection wait for ConnectedState or for the server's
    // connectionCount.
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return socket;
}

// True once the socket is back in the unconnected state, which is how a close by the server shows.
// Polled through spinUntil after time is advanced.
bool isClosed(const QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// A state whose only content is a player list with this name, so the "name" field in the JSON
// shows which source answered.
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
    // The port the system chose in init(); a test that restarts the server must store the new one
    // here.
    quint16 m_port = 0;

private slots:
    void init() {
        m_service = std::make_unique<OverlayService>();
        // Port 0 lets the system pick a free port, so runs never collide with a busy one.
        QVERIFY(m_service->startServer(0));
        m_port = quint16(m_service->port());
        QVERIFY(m_port != 0);
    }
    void cleanup() {
        m_service->stopServer();
        m_service.reset();
    }

    // Each row gives a method and target, the expected status, Content-Type and Cache-Control (an
    // empty value means the header must be absent), and whether the body must be empty. JSON and
    // HTML are never cached; the logos may be cached for an hour.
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
        // An empty section name still serves a page.
        QTest::newRow("empty section") << QByteArray("GET") << QByteArray("/overlay-.html") << 200 << html << noCache
                                       << false;
        QTest::newRow("logo") << QByteArray("GET") << QByteArray("/logo.png") << 200 << QByteArray("image/png")
                              << QByteArray("public, max-age=3600") << false;
        QTest::newRow("overlay logo") << QByteArray("GET") << QByteArray("/logo-overlay.png?v=3") << 200
                                      << QByteArray("image/png") << QByteArray("public, max-age=3600") << false;
        // OPTIONS answers 200 with no body for any path, known or not.
        QTest::newRow("options known") << QByteArray("OPTIONS") << QByteArray("/api/state") << 200 << QByteArray()
                                       << QByteArray() << true;
        QTest::newRow("options unknown") << QByteArray("OPTIONS") << QByteArray("/nothing/here") << 200 << QByteArray()
                                         << QByteArray() << true;
        // Paths match exactly and case-sensitively. A bare "/", a name without ".html", a
        // percent-encoded "..", or upper case all give 404.
        QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404 << QByteArray() << QByteArray() << true;
        QTest::newRow("overlay") << QByteArray("GET") << QByteArray("/overlay") << 404 << QByteArray() << QByteArray()
                                 << true;
        QTest::newRow("dot dot") << QByteArray("GET") << QByteArray("/%2e%2e/x") << 404 << QByteArray() << QByteArray()
                                 << true;
        QTest::newRow("upper case") << QByteArray("GET") << QByteArray("/API/STATE") << 404 << QByteArray()
                                    << QByteArray() << true;
        // PUT and DELETE give 405 even on known routes.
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
        // complete is checked first, so a cut-off answer fails here rather than on a header
        // mismatch later.
        const RawHttpResponse response = rawHttpExchange(m_port, rawHttpRequest(method, target, m_port));
        QVERIFY(response.complete);
        QCOMPARE(response.status, status);
        // The same CORS headers are expected on every answer, errors included.
        QCOMPARE(response.header("Access-Control-Allow-Origin"), QByteArray("*"));
        QCOMPARE(response.header("Access-Control-Allow-Methods"), QByteArray("GET, OPTIONS"));
        QCOMPARE(response.header("Access-Control-Allow-Headers"), QByteArray("Content-Type"));
        QCOMPARE(response.header("Content-Type"), contentType);
        QCOMPARE(response.header("Cache-Control"), cacheControl);
        const bool noCache = cacheControl.startsWith("no-cache");
        QCOMPARE(response.header("Pragma"), noCache ? QByteArray("no-cache") : QByteArray());
        QCOMPARE(response.header("Expires"), noCache ? QByteArray("0") : QByteArray());
        QCOMPARE(response.body.isEmpty(), emptyBody);
        // A logo body must begin with the PNG file signature, which shows real image bytes are
        // served.
        if (contentType == "image/png")
            QVERIFY(response.body.startsWith("\x89PNG\r\n\x1a\n"));
    }

    // HEAD reports a positive Content-Length, as a GET would, but sends no body bytes.
    void headAnswersWithoutABody() {
        const RawHttpResponse response = rawHttpExchange(m_port, rawHttpRequest("HEAD", "/api/settings", m_port));
        QVERIFY(response.complete);
        QCOMPARE(response.status, 200);
        QVERIFY(response.header("Content-Length").toInt() > 0);
        QVERIFY(response.body.isEmpty());
    }

    // With nothing pushed and no supplier, both lists serialise as null. The settings body must
    // equal a default OverlaySettings dumped the same way.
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
        // The right host name with a different port still counts as foreign.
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
        // host is passed as the Host value of the request, and any Origin goes in the extra
        // headers.
        const RawHttpResponse response =
            rawHttpExchange(m_port, rawHttpRequest("GET", "/api/state", m_port, headers, host));
        QCOMPARE(response.status, status);
        // Refusals still carry the permissive CORS header, and a 403 must not carry the state in
        // its body.
        QCOMPARE(response.header("Access-Control-Allow-Origin"), QByteArray("*"));
        if (status == 403)
            QVERIFY(response.body.isEmpty());
    }

    void missingHostIsRefused() {
        // An HTTP/1.0 request with no Host header at all must be refused, not treated as local.
        const RawHttpResponse response =
            rawHttpExchange(m_port, QByteArray("GET /api/state HTTP/1.0\r\n\r\n"));
        QCOMPARE(response.status, 403);
    }

    void oversizedRequestIsRefusedAndTheServerStaysUp() {
        // This builds about 1 MiB of headers: 1024 filler lines of 1000 bytes each. The test asks
        // only for a non-200 answer, then checks that the server keeps listening and serves the
        // next request.
        QByteArray request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
        for (int i = 0; i < 1024; ++i)
            request += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'a') + "\r\n";
        request += "\r\n";
        const RawHttpResponse huge = rawHttpExchange(m_port, request);
        QVERIFY(huge.status != 200);
        QVERIFY(m_service->isRunning());
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    // ---- Limits of the wire: a page in the player's browser can reach the server.

    // Bodies are capped (the settings are well under the cap) and refused
    // from their stated length, before they are read; a body that does not
    // state its length is refused.
    void bodiesAreCapped_data() {
        // A length of -1 means no Content-Length header is sent.
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("extraHeader");
        QTest::addColumn<int>("status");
        QTest::newRow("100 MiB") << qint64(100) * 1024 * 1024 << QByteArray() << 413;
        QTest::newRow("one byte over the cap")
            << qint64(OverlayHttp::kMaxBodyBytes + 1) << QByteArray() << 413;
        QTest::newRow("at the cap") << qint64(OverlayHttp::kMaxBodyBytes) << QByteArray() << 200;
        QTest::newRow("settings-sized") << qint64(1500) << QByteArray() << 200;
        // A body exactly at the cap, announced with Expect: 100-continue, must still be accepted.
        QTest::newRow("waiting for 100-continue")
            << qint64(OverlayHttp::kMaxBodyBytes) << QByteArray("Expect: 100-continue\r\n") << 200;
        // Chunked encoding states no length up front, so the expected answer is 411 Length
        // Required.
        QTest::newRow("chunked") << qint64(-1) << QByteArray("Transfer-Encoding: chunked\r\n") << 411;
    }
    void bodiesAreCapped() {
        QFETCH(qint64, length);
        QFETCH(QByteArray, extraHeader);
        QFETCH(int, status);
        QByteArray head = "POST /api/settings HTTP/1.1\r\n" + hostLine(m_port) +
                          "Content-Type: application/json\r\n" + extraHeader;
        if (length >= 0)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        qint64 sent = 0;
        // A chunked row states no length, so 64 MiB are offered to see how much goes out before
        // the refusal.
        const qint64 body = length >= 0 ? length : 64 * 1024 * 1024;
        // sent receives the number of body bytes the helper wrote before the exchange ended.
        const RawHttpResponse response = rawHttpExchangeWithBody(m_port, head, body, &sent);
        QVERIFY(response.complete);
        QCOMPARE(response.status, status);
        // An accepted post answers with the settings JSON, expected here to equal the defaults.
        if (status == 200) {
            QCOMPARE(response.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
            QCOMPARE(response.body, QByteArray::fromStdString(OverlaySettings().toJson().dump()));
        } else {
            // Refused before the body was read: most of it was never sent.
            QVERIFY2(sent < body / 2 || body < 1024 * 1024, qPrintable(QString::number(sent)));
            // The refusal must announce Connection: close, since the unread body is still on the
            // wire.
            QCOMPARE(response.header("Connection"), QByteArray("close"));
        }
        // Whatever the row, the server stays up and answers a fresh request afterwards.
        QVERIFY(m_service->isRunning());
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    // A request is judged by its one Host (and Origin); naming either twice
    // is refused, whatever the order.
    void twoHostsOrOriginsAreRefused_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("evil then good")
            << QByteArray("Host: evil.example\r\nHost: 127.0.0.1:PORT\r\n") << 400;
        QTest::newRow("good then evil")
            << QByteArray("Host: 127.0.0.1:PORT\r\nHost: evil.example\r\n") << 400;
        // Header names compare case-insensitively, so "Host" and "host" count as two Host headers,
        // even when both name loopback.
        QTest::newRow("good twice") << QByteArray("Host: 127.0.0.1:PORT\r\nhost: localhost:PORT\r\n") << 400;
        QTest::newRow("good once") << QByteArray("Host: 127.0.0.1:PORT\r\n") << 200;
        QTest::newRow("two origins") << QByteArray("Host: 127.0.0.1:PORT\r\nOrigin: http://evil.example\r\n"
                                                   "Origin: http://127.0.0.1:PORT\r\n")
                                     << 400;
        QTest::newRow("own origin") << QByteArray("Host: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\n")
                                    << 200;
    }
    void twoHostsOrOriginsAreRefused() {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        headers.replace("PORT", QByteArray::number(m_port));
        const QByteArray request = "GET /api/state HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
        const RawHttpResponse response = rawHttpExchange(m_port, request);
        QVERIFY(response.complete);
        QCOMPARE(response.status, status);
        // A refusal must not carry the state JSON.
        if (status != 200)
            QVERIFY(!response.body.contains("playerList"));
    }

    // Connections that never finish a request are closed at the deadline,
    // however many there are; meanwhile and afterwards whole requests answer.
    void halfSentRequestsAreDroppedAfterTheDeadline() {
        VirtualTime time;
        constexpr int kClients = 200;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // Half of them send half a request; the other half send nothing.
        // They connect a few at a time, as the listen queue is short.
        const QByteArray half = "GET /api/state HTTP/1.1\r\n" + hostLine(m_port);
        // Clients connect in batches of 20, and each batch must show up in connectionCount before
        // the next starts.
        while (int(clients.size()) < kClients) {
            for (int i = 0; i < 20; ++i) {
                clients.push_back(openClient(m_port));
                // The size is checked after the push, so a size of 1 means index 0. Clients at
                // even indices send the half request, which matches the check at the end.
                if (clients.size() % 2 == 1)
                    clients.back()->write(half);
            }
            QVERIFY2(spinUntil([&] { return m_service->connectionCount() == int(clients.size()); }),
                     qPrintable(QString::number(m_service->connectionCount())));
        }
        // A short real wait lets the half requests reach the server.
        QTest::qWait(50);

        // A whole request still answers while they hang.
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
        // The extra connection for the whole request must close again, leaving exactly kClients
        // open.
        QVERIFY(spinUntil([&] { return m_service->connectionCount() == kClients; }));

        // One millisecond short of the deadline, no connection may be closed yet.
        time.advance(OverlayHttp::kRequestDeadline - Milliseconds(1));
        QTest::qWait(50);
        QCOMPARE(m_service->connectionCount(), kClients);

        // Reaching the deadline exactly must close every hanging connection.
        time.advance(Milliseconds(1));
        QVERIFY(spinUntil([&] {
            for (const auto& client : clients)
                if (!isClosed(*client))
                    return false;
            return true;
        }));
        QVERIFY2(spinUntil([&] { return m_service->connectionCount() == 0; }),
                 qPrintable(QString::number(m_service->connectionCount())));
        // Those that had sent part of a request were told why.
        for (int i = 0; i < kClients; ++i) {
            const QByteArray received = clients[i]->readAll();
            // Even indices sent part of a request and must get a 408. Odd indices sent nothing and
            // must be closed without any bytes.
            if (i % 2 == 0)
                QVERIFY2(received.startsWith("HTTP/1.1 408 Request Timeout\r\n"), received.constData());
            else
                QVERIFY2(received.isEmpty(), received.constData());
        }

        // A page load and the state still answer.
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/overlay.html")).status, 200);
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    // The deadline runs from the connection's start: bytes that trickle in
    // do not extend it.
    void aTrickleDoesNotExtendTheDeadline() {
        VirtualTime time;
        auto client = openClient(m_port);
        QVERIFY(spinUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }));
        const QByteArray request = "GET /api/state HTTP/1.1\r\n" + hostLine(m_port) + "\r\n";
        // Five single bytes, each followed by 999 ms of virtual time, so 4995 ms pass in all while
        // bytes keep arriving.
        for (int i = 0; i < 5; ++i) {
            client->write(request.mid(i, 1));
            QTest::qWait(20);
            time.advance(Milliseconds(999));
        }
        // The connection is still open at 4995 ms, and 5 ms more (5000 ms after the connection
        // started) must close it. The test therefore holds only if kRequestDeadline lies in (4995,
        // 5000] ms.
        QVERIFY(!isClosed(*client));
        time.advance(Milliseconds(5));
        QVERIFY(spinUntil([&] { return isClosed(*client); }));
    }

    // A kept-alive connection answers request after request; each request
    // has its own deadline, and an idle connection is closed without a word.
    void keptAliveConnectionsAnswerInTurnAndCloseWhenIdle() {
        VirtualTime time;
        auto client = openClient(m_port);
        QVERIFY(spinUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }));
        const QByteArray request = "GET /api/state HTTP/1.1\r\n" + hostLine(m_port) + "\r\n";
        QByteArray received;
        // Each turn waits the deadline less 100 ms before writing, so three turns add up to nearly
        // three deadlines. Only a deadline that restarts for each request keeps the connection
        // open that long.
        for (int i = 1; i <= 3; ++i) {
            time.advance(OverlayHttp::kRequestDeadline - Milliseconds(100));
            client->write(request);
            QVERIFY(spinUntil([&] {
                received += client->readAll();
                // The state body ends with the null opponentList, so endsWith("null}") marks that
                // a whole answer has arrived.
                return received.count("HTTP/1.1 200 OK\r\n") == i && received.endsWith("null}");
            }));
        }
        // Kept-alive answers must not announce Connection: close.
        QVERIFY(!received.contains("Connection: close"));
        // Two requests sent at once are answered in order.
        received.clear();
        // Two pipelined requests go out in one write and must come back as two answers.
        client->write(request + request);
        QVERIFY(spinUntil([&] {
            received += client->readAll();
            return received.count("HTTP/1.1 200 OK\r\n") == 2 && received.endsWith("null}");
        }));
        // Idle for a full deadline with no partial request, the connection must close and send no
        // 408 or any other bytes.
        time.advance(OverlayHttp::kRequestDeadline);
        QVERIFY(spinUntil([&] { return isClosed(*client); }));
        QVERIFY(client->readAll().isEmpty());
    }

    // Rows that must get 400: a folded header (a line that starts with a space), a space before
    // the colon, two Content-Length headers, a negative length, and a request line with no
    // version. An unsupported HTTP version gets 505.
    void malformedRequestsAreRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("folded header")
            << QByteArray("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n x\r\n\r\n") << 400;
        QTest::newRow("space before colon")
            << QByteArray("GET /api/state HTTP/1.1\r\nHost : 127.0.0.1:PORT\r\n\r\n") << 400;
        QTest::newRow("two lengths") << QByteArray("POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                                                   "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                     << 400;
        QTest::newRow("length not a number")
            << QByteArray("POST /api/settings HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                          "Content-Length: -1\r\n\r\n")
            << 400;
        QTest::newRow("bad request line")
            << QByteArray("GET /api/state\r\nHost: 127.0.0.1:PORT\r\n\r\n") << 400;
        QTest::newRow("HTTP/2.0") << QByteArray("GET /api/state HTTP/2.0\r\nHost: 127.0.0.1:PORT\r\n\r\n")
                                  << 505;
    }
    void malformedRequestsAreRefused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        request.replace("PORT", QByteArray::number(m_port));
        const RawHttpResponse response = rawHttpExchange(m_port, request);
        QVERIFY(response.complete);
        QCOMPARE(response.status, status);
        // Each malformed request is answered and must leave the server serving.
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    void secondStartKeepsItsPortAndABusyPortFails() {
        RecordingLog log;
        // A second start while running, asking for another port, must succeed, keep the current
        // port and log a warning.
        QVERIFY(m_service->startServer(m_port + 1 == 0 ? 1 : m_port + 1));
        QCOMPARE(m_service->port(), int(m_port));
        QVERIFY(log.messages(LoggingService::Level::Warning).contains(QStringLiteral("Overlay server already running")));

        // A second service asking for the busy port must fail and stay stopped. It must still
        // report the requested port and the URL built from it.
        OverlayService second;
        QVERIFY(!second.startServer(m_port));
        QVERIFY(!second.isRunning());
        QCOMPARE(second.port(), int(m_port));
        QCOMPARE(second.serverUrl(), QStringLiteral("http://localhost:") + QString::number(m_port));
        QVERIFY(log.mentions(QStringLiteral("Failed to start overlay server: ")));
    }

    void stopRefusesConnectionsAndClearsTheStamp() {
        // While running, startStamp must be non-empty and parse as a whole number; after stop it
        // is empty. The pages use it as LOGO_VERSION.
        QVERIFY(!m_service->startStamp().isEmpty());
        bool digits = false;
        m_service->startStamp().toLongLong(&digits);
        QVERIFY(digits);
        m_service->stopServer();
        QVERIFY(!m_service->isRunning());
        QVERIFY(m_service->startStamp().isEmpty());
        const RawHttpResponse response = rawHttpExchange(m_port, get(m_port, "/api/state"));
        // connected is false because nothing listens on the old port any more.
        QVERIFY(!response.connected);
        // A new start works again.
        QVERIFY(m_service->startServer(0));
        m_port = quint16(m_service->port());
        QCOMPARE(rawHttpExchange(m_port, get(m_port, "/api/state")).status, 200);
    }

    void supplierAnswersAndAThrowingOneFallsBackToTheLastPush() {
        // With no supplier set, the pushed state is served.
        m_service->setCurrentState(stateNamed(QStringLiteral("Pushed")));
        QVERIFY(rawHttpExchange(m_port, get(m_port, "/api/state")).body.contains("\"name\":\"Pushed\""));

        // A supplier wins over the pushed state. setStateProvider returns a token for this
        // supplier.
        const quint64 token = m_service->setStateProvider([] { return stateNamed(QStringLiteral("Live")); });
        QVERIFY(rawHttpExchange(m_port, get(m_port, "/api/state")).body.contains("\"name\":\"Live\""));

        RecordingLog log;
        // A supplier that throws still yields 200, with the last pushed state instead. The
        // exception message and a stack trace must be logged.
        m_service->setStateProvider([]() -> OverlayState { throw AppException(QStringLiteral("view is gone")); });
        const RawHttpResponse response = rawHttpExchange(m_port, get(m_port, "/api/state"));
        QCOMPARE(response.status, 200);
        QVERIFY(response.body.contains("\"name\":\"Pushed\""));
        QVERIFY(log.mentions(QStringLiteral("Error getting overlay state: Exception: view is gone")));
        QVERIFY(log.mentions(QStringLiteral("Stack trace: ")));

        // An old token does not withdraw a newer supplier.
        m_service->clearStateProvider(token);
        // token belongs to the supplier that was replaced, so clearing it must leave the throwing
        // one in place.
        QVERIFY(m_service->hasStateProvider());
    }

    void sectionPagesEscapeTheirInputs() {
        // The section name carries a closing title tag and a script tag, and the side query
        // carries a quote and a statement, both percent-encoded.
        const RawHttpResponse response = rawHttpExchange(
            m_port, get(m_port, "/overlay-%3C%2Ftitle%3E%3Cscript%3Ex%3C%2Fscript%3E.html?side=a'%3B%20alert(1)%2F%2F"));
        QCOMPARE(response.status, 200);
        QVERIFY(!response.body.contains("</title><script>x"));
        QVERIFY(!response.body.contains("'a'; alert(1)"));
        // The name must appear HTML-escaped inside the title. The side must appear inside the JS
        // string literal with its quote backslash-escaped, so it cannot end the literal.
        QVERIFY(response.body.contains("Vantrel Overlay - &lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"));
        QVERIFY(response.body.contains("const SIDE = 'a\\'; alert(1)//';"));
        // A side that matches no known side must still yield the opponent list panel.
        QVERIFY(response.body.contains("class=\"list-panel opponent-list\" id=\"opponentPanel\""));
    }

    void pagesCarryPortAndLogoVersion() {
        const QByteArray page = rawHttpExchange(m_port, get(m_port, "/overlay.html")).body;
        // The page script must build its server URL from the live port and version the logo with
        // startStamp. No template placeholder may remain, and the default title font size must be
        // written as 28.0px.
        QVERIFY(page.contains("'http://localhost:' + '" + QByteArray::number(m_port) + "'"));
        QVERIFY(page.contains("const LOGO_VERSION = '" + m_service->startStamp().toUtf8() + "'"));
        QVERIFY(!page.contains("_PLACEHOLDER"));
        QVERIFY(page.contains("--font-size-title: 28.0px;"));
    }
};

QTEST_GUILESS_MAIN(TestOverlayServer)
#include "tst_overlay_server.moc"
