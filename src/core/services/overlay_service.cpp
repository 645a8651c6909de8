#include "services/overlay_service.h"

#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/stack_trace.h"
#include "services/logging_service.h"
#include "services/overlay_pages.h"
#include "services/secure_storage_service.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

// The HTTP machinery: hands every parsed request to the service.
class OverlayHttpServer final : public QAbstractHttpServer {
public:
    explicit OverlayHttpServer(OverlayService* service) : m_service(service) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        respond(request, socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        respond(request, socket);
    }

private:
    void respond(const QHttpServerRequest& request, QTcpSocket* socket);

private:
    friend class OverlayService;
    OverlayService* m_service;
};

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QByteArrayLiteral("GET");
    case QHttpServerRequest::Method::Head:
        return QByteArrayLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QByteArrayLiteral("OPTIONS");
    case QHttpServerRequest::Method::Post:
        return QByteArrayLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QByteArrayLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QByteArrayLiteral("DELETE");
    case QHttpServerRequest::Method::Patch:
        return QByteArrayLiteral("PATCH");
    case QHttpServerRequest::Method::Trace:
        return QByteArrayLiteral("TRACE");
    case QHttpServerRequest::Method::Connect:
        return QByteArrayLiteral("CONNECT");
    default:
        return QByteArrayLiteral("OTHER");
    }
}

void addNoCache(OverlayService::Reply& reply) {
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache, no-store, must-revalidate")});
    reply.headers.append({QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache")});
    reply.headers.append({QByteArrayLiteral("Expires"), QByteArrayLiteral("0")});
}

OverlayService::Reply textReply(const QByteArray& contentType, const QByteArray& body) {
    OverlayService::Reply reply;
    reply.contentType = contentType;
    reply.body = body;
    addNoCache(reply);
    return reply;
}

OverlayService::Reply emptyReply(int status) {
    OverlayService::Reply reply;
    reply.status = status;
    return reply;
}

QByteArray jsonBody(const OverlayJson& json) {
    return QByteArray::fromStdString(json.dump(-1, ' ', false, OverlayJson::error_handler_t::replace));
}

QString nowMillisText() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::instance().now().time_since_epoch());
    return QString::number(qint64(since.count()));
}

} // namespace

OverlayService::OverlayService(QObject* parent) : QObject(parent) {}

OverlayService::~OverlayService() {
    if (m_server) {
        for (QTcpServer* tcp : m_server->servers())
            tcp->close();
    }
}

void OverlayService::onInit() {
    LoggingService::info(QStringLiteral("OverlayService initialized"));
    startDetached(loadSettings(), QStringLiteral("Loading overlay settings"));
}

void OverlayService::onClose() {
    stopServer();
}

QCoro::Task<> OverlayService::loadSettings() {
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
        if (self)
            m_settings = OverlaySettings();
    }
}

QCoro::Task<> OverlayService::updateSettings(OverlaySettings settings) {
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
        if (port < 0 || port > 65535)
            throw AppException(QStringLiteral("invalid port %1").arg(port));
        auto server = std::make_unique<OverlayHttpServer>(this);
        auto* tcp = new QTcpServer(server.get());
        if (!tcp->listen(QHostAddress(QHostAddress::LocalHost), quint16(port)))
            throw AppException(tcp->errorString());
        m_port = tcp->serverPort();
        server->bind(tcp);
        m_server = std::move(server);
        m_running = true;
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
            const QList<QTcpServer*> servers = m_server->servers();
            for (QTcpServer* tcp : servers)
                tcp->close();
            for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
                socket->abort();
            // The server may be inside one of its own handlers: delete it once
            // the event loop is back.
            m_server.release()->deleteLater();
        }
        m_running = false;
        m_startStamp.clear();
        LoggingService::info(QStringLiteral("Overlay server stopped"));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error stopping overlay server: ") + errorText(error));
    }
}

quint64 OverlayService::setStateProvider(StateProvider provider) {
    m_stateProvider = std::move(provider);
    return ++m_providerToken;
}

void OverlayService::clearStateProvider(quint64 token) {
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
            state = m_currentState;
        }
    } else {
        state = m_currentState;
    }
    return state ? *state : OverlayState();
}

QString OverlayService::generateCssVariables() const {
    return OverlayPages::cssVariables(m_settings);
}

QString OverlayService::overlayHtml() const {
    return OverlayPages::combinedPage({m_settings, m_port, m_startStamp, AppSettings::value(Setting::WebFontBase)});
}

QString OverlayService::sectionOverlayHtml(const QString& section, const QString& side) const {
    return OverlayPages::sectionPage({m_settings, m_port, m_startStamp, AppSettings::value(Setting::WebFontBase)},
                                     section, side);
}

bool OverlayService::hostAllowed(const QByteArray& host) const {
    const QByteArray port = QByteArray::number(m_port);
    const QByteArray lower = host.trimmed().toLower();
    return lower == "localhost:" + port || lower == "127.0.0.1:" + port;
}

bool OverlayService::originAllowed(const QByteArray& origin) const {
    const QByteArray port = QByteArray::number(m_port);
    const QByteArray lower = origin.trimmed().toLower();
    return lower == "http://localhost:" + port || lower == "http://127.0.0.1:" + port;
}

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
    if (!kAnswered.contains(request.method)) {
        Reply reply = emptyReply(405);
        reply.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD, OPTIONS, POST")});
        return reply;
    }
    if (!hostAllowed(request.host) || (request.origin && !originAllowed(*request.origin)))
        return emptyReply(403);
    if (request.method == "OPTIONS")
        return emptyReply(200);

    const QString& path = request.path;
    if (path == QLatin1String("/api/state"))
        return textReply(kJson, jsonBody(stateForRequest().toJson()));
    if (path == QLatin1String("/api/settings"))
        return textReply(kJson, jsonBody(m_settings.toJson()));
    if (path == QLatin1String("/overlay.html"))
        return textReply(kHtml, overlayHtml().toUtf8());
    if (path.startsWith(QLatin1String("/overlay-")) && path.endsWith(QLatin1String(".html"))) {
        QString section = path;
        section.remove(QStringLiteral("/overlay-"));
        section.remove(QStringLiteral(".html"));
        section = QUrl::fromPercentEncoding(section.toUtf8());
        const QString side = request.hasSide ? request.side : QStringLiteral("player");
        return textReply(kHtml, sectionOverlayHtml(section, side).toUtf8());
    }
    if (path == QLatin1String("/logo.png") || path == QLatin1String("/logo-overlay.png"))
        return serveLogo();
    return emptyReply(404);
}

OverlayService::Reply OverlayService::serveLogo() {
    QFile file{QString(kLogoResource)};
    if (!file.open(QIODevice::ReadOnly)) {
        LoggingService::error(QStringLiteral("Error serving logo image: ") + file.errorString());
        return emptyReply(404);
    }
    Reply reply;
    reply.contentType = QByteArrayLiteral("image/png");
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("public, max-age=3600")});
    reply.body = file.readAll();
    return reply;
}

void OverlayHttpServer::respond(const QHttpServerRequest& request, QTcpSocket* socket) {
    try {
        OverlayService::RequestView view;
        view.method = methodName(request.method());
        view.path = request.url().path(QUrl::FullyEncoded);
        const QUrlQuery query = request.query();
        view.hasSide = query.hasQueryItem(QStringLiteral("side"));
        if (view.hasSide)
            view.side = query.queryItemValue(QStringLiteral("side"), QUrl::FullyDecoded);
        for (const auto& [name, value] : request.headers()) {
            const QByteArray lower = name.toLower();
            if (lower == "host")
                view.host = value;
            else if (lower == "origin")
                view.origin = value;
        }
        const OverlayService::Reply reply = m_service->handleRequest(view);
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        for (const auto& [name, value] : reply.headers)
            responder.writeHeader(name, value);
        if (!reply.contentType.isEmpty())
            responder.writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
        responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
        if (view.method == "HEAD")
            responder.writeBody(QByteArray());
        else
            responder.writeBody(reply.body);
    } catch (const std::exception& error) {
        // Nothing more can be said to this client; the server keeps running.
        LoggingService::error(QStringLiteral("Error handling overlay request: ") + errorText(error));
    }
}
