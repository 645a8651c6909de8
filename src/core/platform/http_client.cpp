#include "platform/http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

HttpClient::HttpClient(std::optional<QSslConfiguration> ssl, Milliseconds transferTimeout)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_ssl(std::move(ssl)),
      m_transferTimeout(transferTimeout) {}

HttpClient::~HttpClient() = default;

namespace {
// Errors that carry an HTTP answer (a status and a body) rather than a
// failed transfer.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply)
            reply->deleteLater();
    }
};
} // namespace

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_manager->get(request));
    QNetworkReply* raw = reply.get();
    auto timeoutFlag = std::make_shared<bool>(false);
    auto timer = Clock::instance().createTimer();
    Timer* rawTimer = timer.get();
    const Milliseconds limit = m_transferTimeout;
    QObject::connect(rawTimer, &Timer::timeout, raw, [raw, timeoutFlag] {
        *timeoutFlag = true;
        raw->abort();
    });
    // Any movement of data restarts the time-out.
    QObject::connect(raw, &QNetworkReply::downloadProgress, rawTimer,
                     [rawTimer, limit] { rawTimer->start(limit); });
    QObject::connect(raw, &QNetworkReply::uploadProgress, rawTimer,
                     [rawTimer, limit] { rawTimer->start(limit); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, rawTimer,
                     [rawTimer, limit] { rawTimer->start(limit); });
    rawTimer->start(limit);

    co_await raw;
    timer->stop();

    if (*timeoutFlag)
        throw HttpTransportError(
            QStringLiteral("Request timed out after %1 ms: %2").arg(limit.count()).arg(url.toDisplayString()),
            false);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error)))
        throw HttpTransportError(raw->errorString(), error == QNetworkReply::SslHandshakeFailedError);

    HttpResponse response;
    response.status = status.toInt();
    response.body = raw->readAll();
    for (const auto& [name, value] : raw->rawHeaderPairs())
        response.headers.insert(name.toLower(), value);
    co_return response;
}

QString quotedBody(const QByteArray& body, int limit) {
    const QString text = QString::fromUtf8(body);
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("... (%1 more characters)").arg(text.size() - limit);
}
