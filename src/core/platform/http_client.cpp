/*
 * Sends HTTP requests through one QNetworkAccessManager per client and returns the status, body
 * and lower-cased headers, or throws HttpTransportError. Three limits can stop a transfer: an idle
 * time-out restarted by any progress, an overall deadline that is never restarted, and a response
 * size cap. Each aborts the reply and records which one fired. Error statuses that still carry an
 * answer come back as responses for the caller to judge.
 */
#include "platform/http_client.h"

#include "platform/app_settings.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <coroutine>

// The deadline is never shorter than the transfer time-out: a 30000 ms time-out with a 10000 ms
// deadline setting gives a 30000 ms deadline.
HttpClient::HttpClient(std::optional<QSslConfiguration> ssl, Milliseconds transferTimeout,
                       std::optional<Milliseconds> deadline)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_ssl(std::move(ssl)),
      m_transferTimeout(transferTimeout),
      m_deadline(std::max(transferTimeout,
                          deadline.value_or(Milliseconds(AppSettings::intValue(Setting::HttpRequestDeadlineMs))))) {}

qint64 HttpClient::defaultMaxResponseBytes() {
    // A negative setting is clamped to 0, which rejects any non-empty body.
    return std::max(0, AppSettings::intValue(Setting::HttpMaxResponseBytes));
}

HttpClient::~HttpClient() = default;

namespace {
// Errors that carry an HTTP answer (a status and a body) rather than a
// failed transfer.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // The enum's 201-299 range holds content errors and its 401-499 range server errors; both
    // arrive with a status and a body.
    const int code = int(error);
    // 400 Bad Request arrives as ProtocolInvalidOperationError.
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

struct ReplyDeleter {
    // Uses deleteLater rather than delete, because the reply may still be inside one of its own
    // signals when its owner goes.
    void operator()(QNetworkReply* reply) const {
        if (reply)
            reply->deleteLater();
    }
};

// Resumes the awaiting coroutine from the event loop, once the signal handler
// that runs now has returned. An ended request resumes inside a signal of its
// reply or of a time-out timer; whoever awaits it may then drop the client
// (its network manager and the reply with it) or the timers, which Qt still
// uses until that signal's handlers have returned.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) const {
        // Queued on the application object, the resume runs on a later event-loop pass, after the
        // current signal handlers have returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, std::optional<qint64> maxBytes) {
    return send(QByteArrayLiteral("GET"), std::move(url), std::move(headers), QByteArray(), maxBytes);
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body,
                                           std::optional<qint64> maxBytes) {
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(headers), std::move(body), maxBytes);
}

QCoro::Task<HttpResponse> HttpClient::patch(QUrl url, HttpHeaders headers, QByteArray body,
                                            std::optional<qint64> maxBytes) {
    return send(QByteArrayLiteral("PATCH"), std::move(url), std::move(headers), std::move(body), maxBytes);
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                           std::optional<qint64> maxBytes) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // An explicit maxBytes overrides the setting for this request only.
    const qint64 cap = maxBytes.value_or(defaultMaxResponseBytes());

    QNetworkReply* started = nullptr;
    if (method == "GET")
        started = m_manager->get(request);
    else if (method == "POST")
        started = m_manager->post(request, body);
    else
        started = m_manager->sendCustomRequest(request, method, body);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(started);
    QNetworkReply* raw = reply.get();
    enum class Stop { None, Idle, Deadline, TooLarge };
    // Shared between the abort lambdas and this coroutine, so the reason survives until the switch
    // below reads it.
    auto stop = std::make_shared<Stop>(Stop::None);
    auto timer = Clock::instance().createTimer();
    auto deadlineTimer = Clock::instance().createTimer();
    Timer* rawTimer = timer.get();
    const Milliseconds limit = m_transferTimeout;
    // Both timer lambdas use the reply as their context, so they disconnect once the reply is
    // destroyed.
    QObject::connect(rawTimer, &Timer::timeout, raw, [raw, stop] {
        *stop = Stop::Idle;
        raw->abort();
    });
    QObject::connect(deadlineTimer.get(), &Timer::timeout, raw, [raw, stop] {
        *stop = Stop::Deadline;
        raw->abort();
    });
    // Any movement of data restarts the transfer time-out; the deadline runs on.
    QObject::connect(raw, &QNetworkReply::downloadProgress, rawTimer,
                     [raw, rawTimer, limit, cap, stop](qint64 received, qint64 total) {
                         // total is -1 while the length is unknown, so only a known length or the
                         // bytes received can trip the cap. With a cap of 1000, a Content-Length
                         // of 5000 aborts at the first progress signal.
                         if (received > cap || total > cap) {
                             *stop = Stop::TooLarge;
                             raw->abort();
                             return;
                         }
                         rawTimer->start(limit);
                     });
    QObject::connect(raw, &QNetworkReply::uploadProgress, rawTimer,
                     [rawTimer, limit] { rawTimer->start(limit); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, rawTimer,
                     [rawTimer, limit] { rawTimer->start(limit); });
    rawTimer->start(limit);
    deadlineTimer->start(m_deadline);

    // Resumes when the reply finishes, whether it completed or was aborted by one of the lambdas
    // above.
    co_await raw;
    timer->stop();
    deadlineTimer->stop();
    // The answer or failure goes back only after the reply's and the timers'
    // signal handlers have returned: the caller may drop the client at once.
    const NextEventLoopTurn nextTurn;
    co_await nextTurn;

    // An abort reports a generic cancel error, so the recorded reason decides the message before
    // the reply's own error is looked at.
    switch (*stop) {
    case Stop::Idle:
        throw HttpTransportError(
            QStringLiteral("Request timed out after %1 ms: %2").arg(limit.count()).arg(url.toDisplayString()),
            false);
    case Stop::Deadline:
        throw HttpTransportError(QStringLiteral("Request did not complete within its deadline of %1 ms: %2")
                                     .arg(m_deadline.count())
                                     .arg(url.toDisplayString()),
                                 false);
    case Stop::TooLarge:
        throw HttpTransportError(
            QStringLiteral("Response is larger than %1 bytes: %2").arg(cap).arg(url.toDisplayString()), false);
    case Stop::None:
        break;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    // No status means no HTTP answer arrived. A status error such as 404 passes through as a
    // response, and only an SSL handshake failure is flagged in the exception.
    if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error)))
        throw HttpTransportError(raw->errorString(), error == QNetworkReply::SslHandshakeFailedError);

    HttpResponse response;
    response.status = status.toInt();
    response.body = raw->readAll();
    // The cap is checked again on the body as read, independently of what the progress signals
    // reported.
    if (response.body.size() > cap)
        throw HttpTransportError(
            QStringLiteral("Response is larger than %1 bytes: %2").arg(cap).arg(url.toDisplayString()), false);
    for (const auto& [name, value] : raw->rawHeaderPairs())
        response.headers.insert(name.toLower(), value);
    co_return response;
}

QString quotedBody(const QByteArray& body, int limit) {
    const QString text = QString::fromUtf8(body);
    // With a limit of 5, the body "abcdefgh" gives "abcde... (3 more characters)"; counts are in
    // UTF-16 code units.
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("... (%1 more characters)").arg(text.size() - limit);
}

// Taking the client by shared_ptr keeps it alive in this frame until the request finishes. Any
// method other than GET and POST is sent as PATCH.
QCoro::Task<HttpResponse> sendHolding(std::shared_ptr<HttpClient> client, QByteArray method, QUrl url,
                                      HttpHeaders headers, QByteArray body, std::optional<qint64> maxBytes) {
    if (method == "GET")
        co_return co_await client->get(std::move(url), std::move(headers), maxBytes);
    if (method == "POST")
        co_return co_await client->post(std::move(url), std::move(headers), std::move(body), maxBytes);
    co_return co_await client->patch(std::move(url), std::move(headers), std::move(body), maxBytes);
}
