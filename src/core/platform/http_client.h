#pragma once

#include "platform/app_exception.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

// One HTTP answer, whatever its status. Header names are kept in lower case,
// so look-ups ignore letter case.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;

    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// A request that got no HTTP answer: refused or reset connection, failed TLS
// handshake, time-out.
class HttpTransportError : public AppException {
public:
    HttpTransportError(const QString& message, bool tlsHandshakeFailed)
        : AppException(message), m_tlsHandshakeFailed(tlsHandshakeFailed) {}
    bool tlsHandshakeFailed() const { return m_tlsHandshakeFailed; }

private:
    bool m_tlsHandshakeFailed;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A connection client: one network access manager with its TLS settings.
// Server certificates are always verified. Every request has a transfer
// time-out on the process clock: the request is aborted when no data has
// moved for `transferTimeout`. Redirects are followed only within the same
// origin, so request headers (an access token) never reach another host.
class HttpClient {
public:
    // `ssl`: the TLS settings of every request; none means the platform's defaults.
    HttpClient(std::optional<QSslConfiguration> ssl, Milliseconds transferTimeout);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET. Answers every HTTP status; throws HttpTransportError when no
    // answer came.
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers);

    Milliseconds transferTimeout() const { return m_transferTimeout; }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::optional<QSslConfiguration> m_ssl;
    Milliseconds m_transferTimeout;
};

// A quoted response body for messages and logs: at most `limit` characters.
QString quotedBody(const QByteArray& body, int limit = 500);
