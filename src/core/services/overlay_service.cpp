/*
 * Runs the overlay's HTTP server on the loopback address and turns each request into a Reply.
 * OverlayHttpServer accepts sockets and creates one OverlayConnection per socket as its own child.
 * Each connection feeds bytes to an OverlayHttp::RequestReader and passes every whole request to
 * answer, which builds a RequestView for OverlayService::handleRequest and writes the encoded
 * reply. handleRequest wraps route, which checks the method, Host and Origin before it picks a
 * path. Settings are loaded and saved through SecureStorageService under kSettingsKey, and the
 * running flag, port and start stamp change only in startServer and stopServer.
 */
#include "services/overlay_service.h"

#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/stack_trace.h"
#include "services/logging_service.h"
#include "services/overlay_http.h"
#include "services/overlay_pages.h"
#include "services/secure_storage_service.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

// One client connection: reads requests within the limits of overlay_http.h
// and answers each in order. It closes after a refusal (reading and dropping
// what still comes for a short while, so the client reads the refusal), after
// a request that asked for it (or an HTTP/1.0 one), and when no whole request
// arrived within OverlayHttp::kRequestDeadline of its start or of the end of
// its previous request.
class OverlayConnection final : public QObject {
public:
    OverlayConnection(QTcpSocket* socket, OverlayService* service, QObject* parent);

    // False once the socket has closed (the object goes on the next turn of
    // the event loop).
    bool isOpen() const { return m_socket->state() != QAbstractSocket::UnconnectedState; }

private:
    void onReadyRead();
    void answer(const OverlayHttp::Request& request);
    void refuse(int status, const QString& reason);
    void onDeadline();
    void closeNow();

    QTcpSocket* m_socket;
    OverlayService* m_service;
    OverlayHttp::RequestReader m_reader;
    // Restarted for every request; if it fires before a whole request has been read, onDeadline
    // closes the connection.
    std::unique_ptr<Timer> m_deadline;
    // Created only when closing or refusing; when it fires it aborts the socket, so a client that
    // never reads cannot keep the connection open.
    std::unique_ptr<Timer> m_linger;
    // Set by refuse and closeNow; after that, incoming bytes are discarded and the deadline does
    // nothing.
    bool m_closing = false;
};

// The listening socket and its connections.
class OverlayHttpServer final : public QObject {
public:
    // Each pending socket becomes a connection parented to this server, so close and
    // connectionCount can find them as direct children.
    explicit OverlayHttpServer(OverlayService* service) : m_service(service) {
        QObject::connect(&m_tcp, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
    }
    // Binds only the loopback address; on failure the QTcpServer error text goes into `error` and
    // nothing is listening.
    bool listen(quint16 port, QString* error) {
        if (m_tcp.listen(QHostAddress(QHostAddress::LocalHost), port))
            return true;
        *error = m_tcp.errorString();
        return false;
    }
    // The bound port, which differs from the requested one when 0 was asked for.
    quint16 port() const { return m_tcp.serverPort(); }
    // Stops listening and drops every connection at once.
    void close() {
        m_tcp.close();
        // Deleting a connection also deletes its socket, because the connection made itself the
        // socket's parent in its constructor.
        for (OverlayConnection* connection : findChildren<OverlayConnection*>(Qt::FindDirectChildrenOnly))
            delete connection;
    }
    // Counts only connections whose socket is still connected; one that has disconnected stays a
    // child until its deleteLater runs, so it is skipped.
    int connectionCount() const {
        int open = 0;
        for (const OverlayConnection* connection :
             findChildren<OverlayConnection*>(Qt::FindDirectChildrenOnly))
            open += connection->isOpen() ? 1 : 0;
        return open;
    }

private:
    // Loops until nextPendingConnection returns null, because one newConnection signal can stand
    // for several queued sockets.
    void acceptConnections() {
        while (QTcpSocket* socket = m_tcp.nextPendingConnection())
            new OverlayConnection(socket, m_service, this);
    }

    QTcpServer m_tcp;
    OverlayService* m_service;
};

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

// Makes clients fetch the page or snapshot again on every poll instead of reusing a cached copy.
void addNoCache(OverlayService::Reply& reply) {
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache, no-store, must-revalidate")});
    reply.headers.append({QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache")});
    reply.headers.append({QByteArrayLiteral("Expires"), QByteArrayLiteral("0")});
}

// A 200 reply with the given type and body, plus the no-cache headers.
OverlayService::Reply textReply(const QByteArray& contentType, const QByteArray& body) {
    OverlayService::Reply reply;
    reply.contentType = contentType;
    reply.body = body;
    addNoCache(reply);
    return reply;
}

// A reply that carries only a status: no body, no type and no extra headers.
OverlayService::Reply emptyReply(int status) {
    OverlayService::Reply reply;
    reply.status = status;
    return reply;
}

// Compact JSON (indent -1); invalid UTF-8 inside strings is replaced instead of making dump throw.
QByteArray jsonBody(const OverlayJson& json) {
    return QByteArray::fromStdString(json.dump(-1, ' ', false, OverlayJson::error_handler_t::replace));
}

// Milliseconds since the epoch from the app clock, as decimal text; used as the server's start
// stamp.
QString nowMillisText() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::instance().now().time_since_epoch());
    return QString::number(qint64(since.count()));
}

} // namespace

OverlayService::OverlayService(QObject* parent) : QObject(parent) {}

// Closes the listener and drops the connections while this service still exists, because each
// connection holds a pointer to it.
OverlayService::~OverlayService() {
    if (m_server)
        m_server->close();
}

void OverlayService::onInit() {
    LoggingService::info(QStringLiteral("OverlayService initialized"));
    startDetached(loadSettings(), QStringLiteral("Loading overlay settings"));
}

void OverlayService::onClose() {
    stopServer();
}

QCoro::Task<> OverlayService::loadSettings() {
    // The storage read suspends this coroutine and the service may be destroyed meanwhile, so
    // members are touched after the co_await only while self is still set.
    QPointer<OverlayService> self(this);
    try {
        SecureStorageService* storage = ServiceRegistry::instance().tryFind<SecureStorageService>();
        if (!storage)
            throw AppException(QStringLiteral("SecureStorageService not found. You need to register it first."));
        const nlohmann::ordered_json value = co_await storage->getDeviceSetting(QString(kSettingsKey));
        if (!self)
            co_return;
        if (value.is_object())
            m_settings = OverlaySettings::fromJson(value);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error loading overlay settings: ") + errorText(error));
        // The defaults are restored only if the service still exists.
        if (self)
            m_settings = OverlaySettings();
    }
}

QCoro::Task<> OverlayService::updateSettings(OverlaySettings settings) {
    // The in-memory settings change before the store is attempted, so they stay even when saving
    // fails.
    m_settings = settings;
    co_await saveSettings();
}

QCoro::Task<> OverlayService::saveSettings() {
    try {
        SecureStorageService* storage = ServiceRegistry::instance().tryFind<SecureStorageService>();
        if (!storage)
            throw AppException(QStringLiteral("SecureStorageService not found. You need to register it first."));
        const nlohmann::ordered_json value = m_settings.toJson();
        const QString key(kSettingsKey);
        // The value and key are captured by copy so the change stays valid whenever storage
        // applies it; it overwrites only this one key in the device settings map.
        auto change = [value, key](nlohmann::ordered_json& stored) { stored[key.toStdString()] = value; };
        co_await storage->updateDeviceSettings(change);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving overlay settings: ") + errorText(error));
    }
}

bool OverlayService::startServer(int port) {
    if (m_running) {
        LoggingService::warning(QStringLiteral("Overlay server already running"));
        return true;
    }
    m_port = port;
    try {
        // Rejects ports outside 0..65535 before the narrowing cast to quint16 below.
        if (port < 0 || port > 65535)
            throw AppException(QStringLiteral("invalid port %1").arg(port));
        // The server is kept only when listening succeeds; on the throw, the unique_ptr destroys
        // it.
        auto server = std::make_unique<OverlayHttpServer>(this);
        QString failure;
        if (!server->listen(quint16(port), &failure))
            throw AppException(failure);
        // With port 0 the OS picks the port, and it replaces the requested one, so startServer(0)
        // leaves m_port at whatever free port was bound.
        m_port = server->port();
        m_server = std::move(server);
        m_running = true;
        // Each start gets a fresh stamp, which the pages use as the logo version (see
        // PageContext).
        m_startStamp = nowMillisText();
        LoggingService::info(QStringLiteral("Overlay server started on http://localhost:") + QString::number(m_port));
        return true;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Failed to start overlay server: ") + errorText(error));
        m_running = false;
        return false;
    }
}

void OverlayService::stopServer() {
    if (!m_running)
        return;
    try {
        if (m_server) {
            m_server->close();
            // The server may be inside one of its own handlers: delete it once
            // the event loop is back.
            m_server.release()->deleteLater();
        }
        m_running = false;
        // An empty stamp makes the pages use logo version "1" until the next start.
        m_startStamp.clear();
        LoggingService::info(QStringLiteral("Overlay server stopped"));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error stopping overlay server: ") + errorText(error));
    }
}

// The token is pre-incremented, so the first installation gets 1 and every earlier holder's token
// stops matching.
quint64 OverlayService::setStateProvider(StateProvider provider) {
    m_stateProvider = std::move(provider);
    return ++m_providerToken;
}

void OverlayService::clearStateProvider(quint64 token) {
    // A stale token, whose supplier has already been replaced, leaves the current supplier in
    // place.
    if (token == m_providerToken)
        m_stateProvider = nullptr;
}

OverlayState OverlayService::stateForRequest() {
    std::optional<OverlayState> state;
    if (m_stateProvider) {
        try {
            // A copy: the supplier may withdraw itself while it runs.
            const StateProvider provider = m_stateProvider;
            state = provider();
        } catch (const std::exception& error) {
            LoggingService::error(QStringLiteral("Error getting overlay state: ") + errorText(error));
            LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
            // When the supplier throws, the last pushed snapshot is used instead; it may itself be
            // absent.
            state = m_currentState;
        }
    } else {
        state = m_currentState;
    }
    // With no supplier result and no pushed snapshot, a default-constructed state is returned.
    return state ? *state : OverlayState();
}

QString OverlayService::generateCssVariables() const {
    return OverlayPages::cssVariables(m_settings);
}

QString OverlayService::overlayHtml() const {
    // The web-font base is read from the app settings on every page build, so a change takes
    // effect on the next request.
    return OverlayPages::combinedPage({m_settings, m_port, m_startStamp, AppSettings::value(Setting::WebFontBase)});
}

QString OverlayService::sectionOverlayHtml(const QString& section, const QString& side) const {
    return OverlayPages::sectionPage({m_settings, m_port, m_startStamp, AppSettings::value(Setting::WebFontBase)},
                                     section, side);
}

bool OverlayService::hostAllowed(const QByteArray& host) const {
    // Compares the trimmed, lower-cased header with exact host:port text. With port 8080,
    // "LOCALHOST:8080" passes, but "localhost" without a port or "[::1]:8080" does not.
    const QByteArray port = QByteArray::number(m_port);
    const QByteArray lower = host.trimmed().toLower();
    return lower == "localhost:" + port || lower == "127.0.0.1:" + port;
}

bool OverlayService::originAllowed(const QByteArray& origin) const {
    const QByteArray port = QByteArray::number(m_port);
    const QByteArray lower = origin.trimmed().toLower();
    return lower == "http://localhost:" + port || lower == "http://127.0.0.1:" + port;
}

// Any exception from route becomes an empty 500; the three access-control headers are placed first
// on every reply, refusals and errors included.
OverlayService::Reply OverlayService::handleRequest(const RequestView& request) {
    Reply reply;
    try {
        reply = route(request);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error handling overlay request: ") + errorText(error));
        reply = emptyReply(500);
    }
    reply.headers.prepend({QByteArrayLiteral("Access-Control-Allow-Headers"), QByteArrayLiteral("Content-Type")});
    reply.headers.prepend({QByteArrayLiteral("Access-Control-Allow-Methods"), QByteArrayLiteral("GET, OPTIONS")});
    reply.headers.prepend({QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*")});
    return reply;
}

OverlayService::Reply OverlayService::route(const RequestView& request) {
    static const QList<QByteArray> kAnswered = {"GET", "HEAD", "OPTIONS", "POST"};
    // Unknown methods get 405 with an Allow header before Host is checked; HEAD and POST pass here
    // and then take the same paths as GET.
    if (!kAnswered.contains(request.method)) {
        Reply reply = emptyReply(405);
        reply.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD, OPTIONS, POST")});
        return reply;
    }
    // A missing Origin is accepted, but one that is present must match; both checks use the
    // current m_port.
    if (!hostAllowed(request.host) || (request.origin && !originAllowed(*request.origin)))
        return emptyReply(403);
    // A preflight gets only the status; the access-control headers are added by handleRequest.
    if (request.method == "OPTIONS")
        return emptyReply(200);

    const QString& path = request.path;
    if (path == QLatin1String("/api/state"))
        return textReply(kJson, jsonBody(stateForRequest().toJson()));
    if (path == QLatin1String("/api/settings"))
        return textReply(kJson, jsonBody(m_settings.toJson()));
    if (path == QLatin1String("/overlay.html"))
        return textReply(kHtml, overlayHtml().toUtf8());
    // The section is the text between the prefix and the suffix, percent-decoded;
    // "/overlay-units.html" gives "units".
    if (path.startsWith(QLatin1String("/overlay-")) && path.endsWith(QLatin1String(".html"))) {
        QString section = path;
        section.remove(QStringLiteral("/overlay-"));
        section.remove(QStringLiteral(".html"));
        section = QUrl::fromPercentEncoding(section.toUtf8());
        // Without a side query value, the page is built for the player's side.
        const QString side = request.hasSide ? request.side : QStringLiteral("player");
        return textReply(kHtml, sectionOverlayHtml(section, side).toUtf8());
    }
    if (path == QLatin1String("/logo.png") || path == QLatin1String("/logo-overlay.png"))
        return serveLogo();
    return emptyReply(404);
}

OverlayService::Reply OverlayService::serveLogo() {
    // Read from the Qt resource on each request; if it cannot be opened, the error is logged and
    // the reply is 404.
    QFile file{QString(kLogoResource)};
    if (!file.open(QIODevice::ReadOnly)) {
        LoggingService::error(QStringLiteral("Error serving logo image: ") + file.errorString());
        return emptyReply(404);
    }
    Reply reply;
    reply.contentType = QByteArrayLiteral("image/png");
    // Unlike the text replies, the logo may be cached for an hour.
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("public, max-age=3600")});
    reply.body = file.readAll();
    return reply;
}

int OverlayService::connectionCount() const {
    return m_server ? m_server->connectionCount() : 0;
}

OverlayConnection::OverlayConnection(QTcpSocket* socket, OverlayService* service, QObject* parent)
    : QObject(parent), m_socket(socket), m_service(service) {
    // The connection owns the socket, so deleting the connection also closes and frees the socket.
    socket->setParent(this);
    // What Qt buffers for us is read at once; a client cannot make it grow.
    socket->setReadBufferSize(64 * 1024);
    m_deadline = Clock::instance().createTimer(this);
    QObject::connect(m_deadline.get(), &Timer::timeout, this, [this] { onDeadline(); });
    // The first deadline counts from the moment the socket is accepted.
    m_deadline->start(OverlayHttp::kRequestDeadline);
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    // A disconnect from either side schedules deletion of the connection and, with it, the socket.
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    // Bytes that arrived before readyRead was connected would raise no signal, so they are read
    // here.
    if (socket->bytesAvailable() > 0)
        onReadyRead();
}

void OverlayConnection::onReadyRead() {
    if (m_closing) {
        // After a refusal: what still comes is dropped.
        (void)m_socket->readAll();
        return;
    }
    // Everything available is appended before parsing, and the loop then answers each whole
    // request in the buffer in order.
    m_reader.append(m_socket->readAll());
    while (!m_closing) {
        OverlayHttp::RequestReader::Step step = m_reader.next();
        if (step.kind == OverlayHttp::RequestReader::Step::Kind::NeedMore) {
            // While waiting for more bytes, the interim 100 Continue is sent when the reader
            // reports that one is due, so a client waiting to send its body can go ahead.
            if (m_reader.takeContinue())
                m_socket->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
            return;
        }
        if (step.kind == OverlayHttp::RequestReader::Step::Kind::Refused) {
            refuse(step.refusal.status, step.refusal.reason);
            return;
        }
        answer(step.request);
        // A request that does not keep the connection alive ends it right after its answer.
        if (!step.request.keepAlive) {
            closeNow();
            return;
        }
        // The next request has its own deadline.
        m_deadline->start(OverlayHttp::kRequestDeadline);
    }
}

void OverlayConnection::answer(const OverlayHttp::Request& request) {
    OverlayService::Reply reply;
    // headOnly is passed to responseBytes, so HEAD gets the same reply as GET without the body.
    bool headOnly = request.method == "HEAD";
    try {
        const QUrl url = QUrl::fromEncoded(request.target);
        // An unparseable target gets 400 without access-control headers, because handleRequest is
        // never reached.
        if (!url.isValid()) {
            reply.status = 400;
        } else {
            OverlayService::RequestView view;
            view.method = request.method;
            // The path stays percent-encoded here; route decodes only the section name.
            view.path = url.path(QUrl::FullyEncoded);
            const QUrlQuery query(url);
            view.hasSide = query.hasQueryItem(QStringLiteral("side"));
            if (view.hasSide)
                view.side = query.queryItemValue(QStringLiteral("side"), QUrl::FullyDecoded);
            // A missing Host becomes empty, which hostAllowed refuses, giving 403.
            view.host = request.header("Host").value_or(QByteArray());
            view.origin = request.header("Origin");
            reply = m_service->handleRequest(view);
        }
    } catch (const std::exception& error) {
        // Nothing more can be said to this client; the server keeps running.
        LoggingService::error(QStringLiteral("Error handling overlay request: ") + errorText(error));
        reply = OverlayService::Reply{};
        reply.status = 500;
        // headOnly is cleared so the 500 is written the same way whatever the method.
        headOnly = false;
    }
    m_socket->write(OverlayHttp::responseBytes(reply.status, reply.headers, reply.contentType, reply.body,
                                               headOnly, !request.keepAlive));
}

void OverlayConnection::refuse(int status, const QString& reason) {
    LoggingService::debug(QStringLiteral("Overlay request refused (%1): ").arg(status) + reason);
    m_closing = true;
    // Stopping the deadline keeps onDeadline from writing a second response after the refusal.
    m_deadline->stop();
    // A bare response with only the status, marked as closing, and no access-control headers.
    m_socket->write(OverlayHttp::responseBytes(status, {}, {}, {}, false, true));
    (void)m_socket->readAll();
    // The client may still be sending; it gets a little time to read the
    // refusal before the connection is dropped.
    m_linger = Clock::instance().createTimer(this);
    QObject::connect(m_linger.get(), &Timer::timeout, this, [this] { m_socket->abort(); });
    m_linger->start(OverlayHttp::kLingerAfterRefusal);
}

void OverlayConnection::onDeadline() {
    // After a refusal or close, only the linger timer or a disconnect ends the connection.
    if (m_closing)
        return;
    const bool partial = m_reader.hasPartialRequest();
    LoggingService::debug(partial ? QStringLiteral("Overlay connection closed: no whole request in time")
                                  : QStringLiteral("Overlay connection closed: idle"));
    // A 408 is written only when part of a request had arrived; an idle keep-alive connection is
    // closed without a response.
    if (partial)
        m_socket->write(OverlayHttp::responseBytes(408, {}, {}, {}, false, true));
    closeNow();
}

void OverlayConnection::closeNow() {
    m_closing = true;
    m_deadline->stop();
    // Sends what is written, then closes; a client that reads nothing is
    // dropped after the linger time.
    m_socket->disconnectFromHost();
    // disconnectFromHost may close at once when nothing is left to send; only a socket that is
    // still closing gets the linger timer.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_linger = Clock::instance().createTimer(this);
        QObject::connect(m_linger.get(), &Timer::timeout, this, [this] { m_socket->abort(); });
        m_linger->start(OverlayHttp::kLingerAfterRefusal);
    }
}
