/*
 * Serves a fake rules site on a system-chosen local port: each request's path is logged, injected
 * rules are tried in order, and only if none answers does built-in content reply with the page,
 * the script or a 404. Stalled and oversized answers keep their sockets for the destructor to
 * abort.
 */
#include "fake_rules_site.h"

#include "rules_script_writer.h"
#include "test_support.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// The default page points at scriptPath(), which the script route accepts, so the page and the
// script match.
FakeRulesSite::FakeRulesSite(QObject* parent) : QAbstractHttpServer(parent), m_page(pageReferencing(scriptPath())) {}

FakeRulesSite::~FakeRulesSite() {
    for (const auto& socket : m_stalled)
        if (socket)
            socket->abort();
}

bool FakeRulesSite::listen() {
    // Port 0 lets the system choose a free port; a returned 0 means listening failed.
    m_port = QAbstractHttpServer::listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QString FakeRulesSite::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QByteArray FakeRulesSite::pageReferencing(const QString& address) {
    return QByteArrayLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\" />"
                             "<link rel=\"icon\" href=\"/favicon.ico\" /><title>Rules</title>"
                             "<script type=\"module\" crossorigin src=\"") +
           address.toUtf8() +
           QByteArrayLiteral("\"></script><link rel=\"stylesheet\" href=\"/assets/index-0c1d2e3f.css\">"
                             "</head><body><div id=\"root\"></div></body></html>");
}

void FakeRulesSite::setDocument(const OrderedJson& document) {
    m_script = RulesScriptWriter::script(document);
}

void FakeRulesSite::failPath(const QString& path, Reply reply, int times) {
    // The shared count lets every copy of the lambda see the same remaining uses: with times 2 the
    // rule answers twice, then defers; -1 is never decremented, so it answers always; 0 never
    // answers.
    auto remaining = std::make_shared<int>(times);
    m_rules.append([path, reply, remaining](const QString& asked) -> std::optional<Reply> {
        if (asked != path || *remaining == 0)
            return std::nullopt;
        if (*remaining > 0)
            --*remaining;
        return reply;
    });
}

FakeRulesSite::Reply FakeRulesSite::statusReply(int status, QByteArray body) {
    Reply reply;
    reply.status = status;
    // An empty body becomes a heading, so statusReply(404) sends "<h1>404</h1>".
    reply.body = body.isEmpty() ? QByteArrayLiteral("<h1>") + QByteArray::number(status) + "</h1>" : body;
    return reply;
}

FakeRulesSite::Reply FakeRulesSite::actionReply(Reply::Action action) {
    Reply reply;
    reply.action = action;
    return reply;
}

FakeRulesSite::Reply FakeRulesSite::bodyReply(QByteArray body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
}

OrderedJson FakeRulesSite::fixtureDocument(const QString& name) {
    QFile file(fixturesDir() + QStringLiteral("/rules_data/") + name);
    // A missing or unreadable fixture yields a default-constructed document.
    if (!file.open(QIODevice::ReadOnly))
        return OrderedJson();
    const QByteArray bytes = file.readAll();
    return OrderedJson::parse(bytes.constData(), bytes.constData() + bytes.size());
}

bool FakeRulesSite::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    // Recorded before the rules run, so requests answered by injected failures are counted too.
    requestPaths.append(path);
    for (const Rule& rule : m_rules) {
        if (const auto reply = rule(path)) {
            answer(request, socket, *reply);
            return true;
        }
    }
    if (path == QLatin1String("/")) {
        answer(request, socket, bodyReply(m_page));
    } else if (path.startsWith(QLatin1String("/assets/index-")) && path.endsWith(QLatin1String(".js")) &&
               !path.mid(8).contains(QLatin1Char('/'))) {
        // The script route takes any index-*.js directly under /assets: mid(8) drops "/assets/",
        // so "/assets/index-a/b.js" keeps a slash and gets the 404.
        Reply reply = bodyReply(m_script);
        reply.contentType = QByteArrayLiteral("application/javascript");
        answer(request, socket, reply);
    } else {
        answer(request, socket, statusReply(404));
    }
    return true;
}

void FakeRulesSite::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    answer(request, socket, statusReply(404));
}

void FakeRulesSite::answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
    switch (reply.action) {
    case Reply::Action::Stall:
        // Nothing is written; the socket is kept only for the destructor to abort.
        m_stalled.append(socket);
        return;
    case Reply::Action::Oversize:
        // Written raw, past the responder, so the announced length can exceed the 64 KiB sent; the
        // socket then stays open with no more data.
        socket->write(QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\n"
                                        "Content-Length: 314572800\r\n\r\n") +
                      QByteArray(64 * 1024, ' '));
        m_stalled.append(socket);
        return;
    case Reply::Action::Trickle: {
        socket->write(QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\n"
                                        "Content-Length: 100000\r\n\r\n/"));
        // The timer belongs to the socket: it ends when the client gives up.
        auto* feeder = new QTimer(socket);
        QPointer<QTcpSocket> target(socket);
        QObject::connect(feeder, &QTimer::timeout, socket, [target] {
            if (target && target->state() == QAbstractSocket::ConnectedState)
                target->write("/");
        });
        // One body byte went out with the headers; each 50 ms tick adds another while the socket
        // is connected.
        feeder->start(50);
        return;
    }
    case Reply::Action::Answer:
        break;
    }
    // Content-Length always matches the body, so plain answers end cleanly.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}
