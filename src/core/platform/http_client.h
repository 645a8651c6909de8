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
// Server certificates are always verified. Every request has, on the process
// clock, a transfer time-out (aborted when no data has moved for
// `transferTimeout`) and a whole-request deadline (aborted when the answer
// is not complete by then, however the bytes trickle), and every answer a
// size cap (aborted as soon as more bytes arrive or are announced). Redirects
// are followed only within the same origin, so request headers (an access
// token) never reach another host. A request hands back its answer or its
// failure from the event loop, after the signal handlers of its reply and
// timers have returned, so the owner may drop the client as soon as the
// request ends.
class HttpClient {
public:
    // `ssl`: the TLS settings of every request; none means the platform's
    // defaults. `deadline`: none means `Setting::HttpRequestDeadlineMs`; it
    // is never shorter than the transfer time-out.
    HttpClient(std::optional<QSslConfiguration> ssl, Milliseconds transferTimeout,
               std::optional<Milliseconds> deadline = std::nullopt);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The answer size cap of a request that names none: `Setting::HttpMaxResponseBytes`.
    static qint64 defaultMaxResponseBytes();

    // A GET. Answers every HTTP status; throws HttpTransportError when no
    // whole answer came (time-out, deadline, an answer above `maxBytes`
    // bytes; none means `defaultMaxResponseBytes()`).
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers, std::optional<qint64> maxBytes = std::nullopt);
    // A POST or PATCH with `body`, under the same rules as get.
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body,
                                   std::optional<qint64> maxBytes = std::nullopt);
    QCoro::Task<HttpResponse> patch(QUrl url, HttpHeaders headers, QByteArray body,
                                    std::optional<qint64> maxBytes = std::nullopt);

    Milliseconds transferTimeout() const { return m_transferTimeout; }
    Milliseconds deadline() const { return m_deadline; }

private:
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                   std::optional<qint64> maxBytes);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::optional<QSslConfiguration> m_ssl;
    Milliseconds m_transferTimeout;
    Milliseconds m_deadline;
};

// One request that keeps `client` alive until it ends, for a caller that may
// let go of the client (a service rebuilt or gone) or of the request itself
// (a wait with a time limit) before then. `method` is "GET", "POST" or "PATCH".
QCoro::Task<HttpResponse> sendHolding(std::shared_ptr<HttpClient> client, QByteArray method, QUrl url,
                                      HttpHeaders headers, QByteArray body = {},
                                      std::optional<qint64> maxBytes = std::nullopt);

// A quoted response body for messages and logs: at most `limit` characters.
QString quotedBody(const QByteArray& body, int limit = 500);
