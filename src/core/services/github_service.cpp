/*
 * Sends GET requests to the GitHub API through a list of tokens, a token-less fallback, and a
 * certificate retry loop over four HTTP client strategies. _getWithRateLimit loads the tokens once
 * (from Firebase, plus the GITHUB_TOKEN environment value) and runs one series over every token.
 * It then refreshes the tokens if the last load is at least five minutes old, runs a second
 * series, and finally tries one unauthenticated request. Each attempt goes through
 * _executeWithCertificateRetry, which rebuilds the shared client through _getHttpClient and
 * buildClient; m_strategy and m_certificateErrorCount carry over from one request to the next. A
 * rate-limit response ends the whole sequence at once with a GitHubError of kind RateLimit.
 */
#include "services/github_service.h"

#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/environment.h"
#include "platform/service_registry.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/stratagem_service.h"
#include "utils/number_utils.h"
#include "utils/path_utils.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSysInfo>

namespace {
const QByteArray kAcceptHeader = QByteArrayLiteral("application/vnd.github.v3+json");
// Tokens shorter than 11 characters are dropped. This applies to both the Firebase tokens and the
// environment token.
constexpr qsizetype kMinimumTokenLength = 11;
constexpr auto kTokenRefreshInterval = std::chrono::minutes(5);

// Set only by setWindows11OverrideForTests. While it is empty, detection reads QSysInfo.
std::optional<bool> g_windows11Override;

// Logs say only whether a token is empty or present, never its text.
QString presence(const QString& token) {
    return token.isEmpty() ? QStringLiteral("empty") : QStringLiteral("present");
}

// The kind decides for GitHubError values; for other errors, the message text decides.
bool isRateLimitFailure(const std::exception& error) {
    if (const auto* gitHub = dynamic_cast<const GitHubError*>(&error);
        gitHub && gitHub->kind() == GitHubError::Kind::RateLimit)
        return true;
    return errorText(error).contains(QLatin1String("rate limit exceeded"));
}

int statusOf(const std::exception& error) {
    const auto* gitHub = dynamic_cast<const GitHubError*>(&error);
    // Errors that carry no status give 0.
    return gitHub ? gitHub->status() : 0;
}

GitHubError rateLimitError(const HttpResponse& response) {
    // When the reset time cannot be read, the message simply ends after "Resets at: ".
    return GitHubError(QStringLiteral("GitHub rate limit exceeded. Resets at: ") +
                           GitHubService::_getRateLimitResetTime(response).value_or(QString()),
                       response.status, GitHubError::Kind::RateLimit);
}
} // namespace

// ---- Update result ---------------------------------------------------------

QStringList UpdateResult::keys() {
    // The keys come in a fixed order, and value returns the matching list for each one. A key
    // outside these three gives an empty list.
    return {QStringLiteral("Updated"), QStringLiteral("Already Up To Date"),
            QStringLiteral("Removed Branches")};
}

QStringList UpdateResult::value(const QString& key) const {
    if (key == QLatin1String("Updated"))
        return updated;
    if (key == QLatin1String("Already Up To Date"))
        return alreadyUpToDate;
    if (key == QLatin1String("Removed Branches"))
        return removedBranches;
    return {};
}

void UpdateResult::add(Group group, const QString& name) {
    switch (group) {
    case Group::Updated:
        updated << name;
        break;
    case Group::AlreadyUpToDate:
        alreadyUpToDate << name;
        break;
    case Group::RemovedBranches:
        removedBranches << name;
        break;
    }
}

// ---- Construction ----------------------------------------------------------

GitHubService::GitHubService()
    : m_baseAddress(AppSettings::value(Setting::GitHubApiBase)),
      m_token(Environment::value(QStringLiteral("GITHUB_TOKEN"))) {
    LoggingService::debug(QStringLiteral("Initializing GitHub service with token: ") +
                          (m_token.isEmpty() ? QStringLiteral("not configured") : QStringLiteral("present")));
}

GitHubService::~GitHubService() = default;

void GitHubService::setStratagemServiceFactory(std::function<std::unique_ptr<StratagemService>()> factory) {
    m_stratagemFactory = std::move(factory);
}

QString GitHubService::apiAddress(const QStringList& segments, const QString& query) const {
    QString address = m_baseAddress;
    for (const QString& segment : segments)
        address += QLatin1Char('/') + PathUtils::encodePathSegment(segment);
    if (!query.isEmpty())
        address += QLatin1Char('?') + query;
    return address;
}

// ---- Tokens ----------------------------------------------------------------

QCoro::Task<> GitHubService::_loadGithubTokens() {
    // This runs only once until _refreshTokensIfNeeded clears m_tokensLoaded.
    if (m_tokensLoaded)
        co_return;
    LoggingService::debug(QStringLiteral("Calling _loadGithubTokens, _tokensLoaded=false"));
    QStringList loaded;
    try {
        // Held by a shared pointer: the registration may change while we wait.
        auto cloud = ServiceRegistry::instance().shared<FirebaseRestService>();
        const QStringList fetched = co_await cloud->getGithubTokens();
        LoggingService::debug(QStringLiteral("Retrieved %1 tokens from Firebase").arg(fetched.size()));
        for (const QString& token : fetched) {
            if (token.size() >= kMinimumTokenLength) {
                // Each kept token is registered with LoggingService::addSecret before it is used.
                LoggingService::addSecret(token);
                loaded << token;
            }
        }
        LoggingService::debug(QStringLiteral("Filtered to %1 valid tokens from Firebase").arg(loaded.size()));
        // The environment token goes last, and only when it is valid and not already in the
        // Firebase list, so the list holds no duplicate of it.
        if (m_token.size() >= kMinimumTokenLength && !loaded.contains(m_token)) {
            loaded << m_token;
            LoggingService::debug(QStringLiteral("Added .env token to token list"));
        }
        LoggingService::debug(QStringLiteral("Loaded %1 GitHub tokens total").arg(loaded.size()));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading GitHub tokens: ") + errorText(e));
        // A partly built list is dropped, leaving the environment token alone when it is valid. An
        // empty list sends every request unauthenticated.
        loaded.clear();
        if (m_token.size() >= kMinimumTokenLength) {
            loaded << m_token;
            LoggingService::debug(QStringLiteral("Fallback: Using only .env token"));
        } else {
            LoggingService::warning(QStringLiteral("No valid tokens available"));
        }
    }
    // The list, the index and the load time are replaced even after a failure, so a failed load
    // also starts the five-minute wait before the next refresh.
    m_tokens = loaded;
    m_tokensLoaded = true;
    m_tokenIndex = 0;
    m_lastTokenLoad = Clock::instance().now();
}

QCoro::Task<> GitHubService::_refreshTokensIfNeeded() {
    // Example: with a load three minutes ago, the second series reuses the same tokens without
    // asking Firebase again.
    if (m_lastTokenLoad && Clock::instance().now() - *m_lastTokenLoad < kTokenRefreshInterval)
        co_return;
    LoggingService::debug(QStringLiteral("Refreshing GitHub tokens due to failures"));
    m_tokensLoaded = false;
    co_await _loadGithubTokens();
}

// ---- Rate limit ------------------------------------------------------------

std::optional<QString> GitHubService::_getRateLimitResetTime(const HttpResponse& response) {
    // Only a 403 that carries the header counts. The header holds seconds since the epoch, which a
    // saturating multiply turns into milliseconds so that huge values cannot overflow. Text that
    // is not a whole number gives nothing.
    if (response.status != 403 || !response.hasHeader("x-ratelimit-reset"))
        return std::nullopt;
    const auto seconds =
        NumberUtils::parseWhole(QString::fromLatin1(response.header("x-ratelimit-reset")).trimmed());
    if (!seconds)
        return std::nullopt;
    const QDateTime reset =
        QDateTime::fromMSecsSinceEpoch(NumberUtils::saturatingMul(*seconds, 1000), Qt::LocalTime);
    if (!reset.isValid())
        return std::nullopt;
    return reset.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool GitHubService::_isRateLimited(const HttpResponse& response) {
    // A 403 counts as a rate limit only when no requests remain and the reset time can be read.
    // Any other 403 is treated as a token failure.
    return response.status == 403 && response.header("x-ratelimit-remaining") == "0" &&
           _getRateLimitResetTime(response).has_value();
}

// ---- The GET with token rotation --------------------------------------------

QCoro::Task<HttpResponse> GitHubService::sendGet(QUrl url, QString token, std::optional<qint64> maxBytes) {
    HttpHeaders headers{{QByteArrayLiteral("Accept"), kAcceptHeader}};
    // An empty token sends no Authorization header, which is how the unauthenticated request is
    // made.
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("token ") + token.toUtf8()});
    // The client is fetched on every run: a certificate retry may have rebuilt it.
    std::shared_ptr<HttpClient> client = _getHttpClient();
    co_return co_await client->get(url, headers, maxBytes);
}

GitHubService::Request GitHubService::getRequest(const QUrl& url, const QString& token,
                                                 std::optional<qint64> maxBytes) {
    // The lambda holds copies of the address and token, so each certificate retry resends the same
    // request. It also captures this, so the service must outlive the request.
    return [this, url, token, maxBytes]() { return sendGet(url, token, maxBytes); };
}

QCoro::Task<GitHubService::SeriesOutcome> GitHubService::runTokenSeries(QUrl url, bool retry,
                                                                        std::optional<qint64> maxBytes) {
    SeriesOutcome outcome;
    // The number of attempts is fixed from the list size at the start. The loop still re-checks
    // that the list is not empty, and the index is reduced modulo the size, so the index stays in
    // range.
    const int attempts = int(m_tokens.size());
    for (int attempt = 1; attempt <= attempts && !m_tokens.isEmpty(); ++attempt) {
        const QString token = m_tokens.at(m_tokenIndex % m_tokens.size());
        LoggingService::debug(
            (retry ? QStringLiteral("Retry with token: ") : QStringLiteral("Using token: ")) +
            presence(token) + QStringLiteral(" (Attempt %1/%2)").arg(attempt).arg(attempts));
        std::optional<HttpResponse> response;
        std::exception_ptr failure;
        try {
            response = co_await _executeWithCertificateRetry(getRequest(url, token, maxBytes));
        } catch (...) {
            failure = std::current_exception();
        }
        if (response) {
            const int status = response->status;
            if (status == 200) {
                if (retry)
                    LoggingService::info(QStringLiteral("Successfully used refreshed token"));
                outcome.response = std::move(response);
                co_return outcome;
            }
            // A rate limit ends this series, the second series and the unauthenticated fallback
            // all at once.
            if (_isRateLimited(*response))
                throw rateLimitError(*response);
            const QString record = QStringLiteral("Token %1 failed with %2").arg(presence(token)).arg(status);
            // Failures are recorded in outcome.errors only in the first series. In the retry
            // series, 401 and 403 are only logged, and other statuses are passed over without a
            // log.
            if (status == 401 || status == 403) {
                if (retry) {
                    LoggingService::warning(QStringLiteral("Retry token failed with status %1").arg(status));
                } else {
                    LoggingService::warning(
                        QStringLiteral("Token failed with status %1, trying next token if available")
                            .arg(status));
                    LoggingService::debug(QStringLiteral("Response body: ") + quotedBody(response->body));
                    outcome.errors << record;
                }
            } else if (!retry) {
                LoggingService::warning(
                    QStringLiteral("Unexpected status %1 with token, will try next token").arg(status));
                outcome.errors << record;
            }
        } else {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                // A rate limit is rethrown unchanged. A certificate error throws a Certificate
                // GitHubError through failOnCertificateError and ends every later attempt.
                if (isRateLimitFailure(e))
                    throw;
                if (_isCertificateError(e))
                    failOnCertificateError(e, retry);
                if (retry) {
                    LoggingService::warning(QStringLiteral("Error with retry token attempt: ") +
                                            errorText(e));
                } else {
                    LoggingService::warning(QStringLiteral("Error with token attempt: ") + errorText(e));
                    outcome.errors << QStringLiteral("Token %1 error: %2").arg(presence(token), errorText(e));
                }
            }
        }
        // The index moves on after each failed attempt. With three tokens all failing, it comes
        // back to where it started. After a success, the index stays on the token that worked, so
        // the next request starts with it.
        if (!m_tokens.isEmpty())
            m_tokenIndex = (m_tokenIndex + 1) % int(m_tokens.size());
    }
    co_return outcome;
}

QCoro::Task<HttpResponse> GitHubService::_getWithRateLimit(QString address, std::optional<qint64> maxBytes) {
    // StrictMode rejects a malformed address before any tokens are loaded.
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        throw GitHubError(QStringLiteral("Invalid request address"));
    co_await _loadGithubTokens();

    // With no tokens, the series are skipped and only the unauthenticated request is made.
    if (!m_tokens.isEmpty()) {
        SeriesOutcome first = co_await runTokenSeries(url, false, maxBytes);
        if (first.response)
            co_return std::move(*first.response);
        LoggingService::warning(QStringLiteral("All token attempts failed. Errors: ") +
                                first.errors.join(QStringLiteral(", ")));
        co_await _refreshTokensIfNeeded();
        if (!m_tokens.isEmpty()) {
            LoggingService::debug(QStringLiteral("Retrying with refreshed tokens"));
            // The second series starts again from the first token.
            m_tokenIndex = 0;
            SeriesOutcome second = co_await runTokenSeries(url, true, maxBytes);
            if (second.response)
                co_return std::move(*second.response);
        }
    }

    LoggingService::info(QStringLiteral("Attempting unauthenticated request"));
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await _executeWithCertificateRetry(getRequest(url, QString(), maxBytes));
    } catch (...) {
        failure = std::current_exception();
    }
    // Every failure passes through the one handler below, including the GitHubError thrown here
    // for a status other than 200. For example, a 404 becomes "All authentication methods failed.
    // Last error: Failed to fetch data: 404 - …" with the status 404 kept through statusOf.
    try {
        if (failure)
            std::rethrow_exception(failure);
        if (_isRateLimited(*response))
            throw rateLimitError(*response);
        if (response->status == 200) {
            LoggingService::info(
                QStringLiteral("Successfully accessed repository using unauthenticated request"));
            co_return std::move(*response);
        }
        const QString detail =
            QStringLiteral("%1 - %2").arg(response->status).arg(quotedBody(response->body));
        LoggingService::error(QStringLiteral("Unauthenticated request failed: ") + detail);
        throw GitHubError(QStringLiteral("Failed to fetch data: ") + detail, response->status);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error in unauthenticated fallback: ") + errorText(e));
        if (isRateLimitFailure(e))
            throw;
        if (_isCertificateError(e))
            failOnCertificateError(e, false);
        throw GitHubError(QStringLiteral("All authentication methods failed. Last error: ") + errorText(e),
                          statusOf(e));
    }
}

// ---- Certificates ------------------------------------------------------------

bool GitHubService::_isCertificateError(const std::exception& error) {
    // A transport error reports the handshake failure directly. Other errors are judged by their
    // message text.
    if (const auto* transport = dynamic_cast<const HttpTransportError*>(&error);
        transport && transport->tlsHandshakeFailed())
        return true;
    if (dynamic_cast<const GitHubError*>(&error))
        return false; // our own failures quote response bodies; their text decides nothing
    const QString text = errorText(error);
    return text.contains(QLatin1String("CERTIFICATE_VERIFY_FAILED")) ||
           text.contains(QLatin1String("unable to get local issuer certificate"));
}

// This always throws. It first counts the error, which may rebuild the client. The strategy number
// in the message is 1-based.
void GitHubService::failOnCertificateError(const std::exception& error, bool retry) {
    _resetHttpClientOnCertificateError();
    const bool windows11 = _isWindows11();
    QString head = retry ? QStringLiteral("SSL Certificate verification failed during retry")
                         : QStringLiteral("SSL Certificate verification failed");
    if (windows11)
        head += QStringLiteral(" (Windows 11 detected) (Tried %1/4 strategies)").arg(m_strategy + 1);
    QStringList lines{head + QStringLiteral(". This may be due to:")};
    if (windows11)
        lines
            << QStringLiteral("Windows 11 specific: Certificate store access issues are known on Windows 11.")
            << QStringLiteral("The app tried multiple HTTP client strategies but all failed.")
            << QStringLiteral("User actions to try:")
            << QStringLiteral("1. Update Windows 11 to the latest version (Settings > Windows Update)")
            << QStringLiteral("2. Run Windows Update to get latest root certificates")
            << QStringLiteral("3. Verify system date/time is correct (Settings > Time & Language)")
            << QStringLiteral("4. Check if running behind corporate proxy/firewall (may need IT support)")
            << QStringLiteral("5. Try running the app as Administrator (right-click > Run as administrator)");
    lines << QStringLiteral("General causes:")
          << QStringLiteral("1. Missing or outdated root certificates on your system")
          << QStringLiteral("2. Corporate firewall/proxy intercepting SSL connections")
          << QStringLiteral("3. Incorrect system time") << QStringLiteral("4. Network configuration issues")
          << QStringLiteral("Please check your system certificates and network configuration.");
    for (const QString& line : lines)
        LoggingService::error(line);
    throw GitHubError(QStringLiteral("SSL Certificate verification failed") +
                          (windows11 ? QStringLiteral(" (Windows 11 - tried all strategies)") : QString()) +
                          QStringLiteral(". Please check your system certificates and network configuration. "
                                         "Original error: ") +
                          errorText(error),
                      0, GitHubError::Kind::Certificate);
}

QCoro::Task<HttpResponse> GitHubService::_executeWithCertificateRetry(Request request) {
    // The set of tried strategies starts empty for each request.
    m_triedStrategies.clear();
    const bool windows11 = _isWindows11();
    // A certificate error is rethrown once run exceeds retries, so there are at most six runs on
    // Windows 11 and three elsewhere. Any other error is rethrown at once.
    const int retries = windows11 ? 5 : 2;
    for (int run = 1;; ++run) {
        try {
            co_return co_await request();
        } catch (const std::exception& e) {
            if (!_isCertificateError(e) || run > retries)
                throw;
        }
        LoggingService::warning(QStringLiteral("Certificate error on attempt %1/%2").arg(run).arg(retries) +
                                (windows11 ? QStringLiteral(" (Windows 11)") : QString()) +
                                QStringLiteral(", trying next strategy..."));
        if (windows11) {
            // On Windows 11, the current strategy is marked as tried and the next untried one,
            // modulo 4, is chosen. The do-while ends because fewer than four are tried, so one is
            // always free. Once all four are tried, the current strategy is kept.
            m_triedStrategies.insert(m_strategy);
            if (m_triedStrategies.size() >= 4) {
                LoggingService::warning(
                    QStringLiteral("All strategies tried, recreating current strategy as final attempt"));
            } else {
                int next = m_strategy;
                do
                    next = (next + 1) % 4;
                while (m_triedStrategies.contains(next));
                m_strategy = next;
                LoggingService::info(
                    QStringLiteral("Windows 11: Cycling to strategy %1/4").arg(m_strategy + 1));
            }
        }
        // This rebuilds with the possibly changed m_strategy without moving it on a second time.
        _getHttpClient(true, false);
        // Waits grow on Windows 11 (500, 1000, … 2500 ms) and stay at 500 ms elsewhere.
        co_await sleepFor(Milliseconds(windows11 ? run * 500 : 500));
    }
}

void GitHubService::_resetHttpClientOnCertificateError() {
    ++m_certificateErrorCount;
    const bool windows11 = _isWindows11();
    LoggingService::warning(
        QStringLiteral("Certificate error detected (count: %1)").arg(m_certificateErrorCount) +
        (windows11 ? QStringLiteral(" on Windows 11") : QString()) +
        QStringLiteral(". Resetting HTTP client."));
    // The first error is only logged. The second rebuilds the client and sets the count back to
    // zero.
    if (m_certificateErrorCount < 2)
        return;
    LoggingService::info(QStringLiteral("Recreating HTTP client due to repeated certificate errors"));
    // Only on Windows 11, and below strategy 3, does this move to the next strategy. Otherwise the
    // same strategy is rebuilt.
    if (windows11 && m_strategy < 3) {
        LoggingService::info(QStringLiteral("Windows 11 detected: Trying next HTTP client strategy"));
        _getHttpClient(false, true);
    } else {
        _getHttpClient(true, false);
    }
    m_certificateErrorCount = 0;
    m_triedStrategies.clear();
}

// ---- Connection client -------------------------------------------------------

Milliseconds GitHubService::requestTimeout() {
    // The setting is taken as at least 1 ms. Windows 11 adds half again, so 10000 becomes 15000.
    const int setting = std::max(1, AppSettings::intValue(Setting::GitHubRequestTimeoutMs));
    return Milliseconds(_isWindows11() ? setting + setting / 2 : setting);
}

std::shared_ptr<HttpClient> GitHubService::_getHttpClient(bool forceRecreate, bool tryNextStrategy) {
    // The cached client is reused unless a rebuild or a strategy change is asked for.
    if (m_client && !forceRecreate && !tryNextStrategy)
        return m_client;
    // Requests under way keep the client they started on.
    m_client.reset();
    if (tryNextStrategy) {
        // The strategy wraps from 3 back to 0.
        m_strategy = (m_strategy + 1) % 4;
        LoggingService::info(QStringLiteral("Trying HTTP client strategy %1/4").arg(m_strategy + 1));
    }
    m_client = buildClient();
    return m_client;
}

std::shared_ptr<HttpClient> GitHubService::buildClient() {
    const bool windows11 = _isWindows11();
    const Milliseconds timeout = requestTimeout();
    auto verifying = [this, windows11, timeout](QSslConfiguration ssl) {
        LoggingService::debug(
            windows11
                ? QStringLiteral("Created HTTP client with system certificate verification "
                                 "(Windows 11 detected, Strategy %1)")
                      .arg(m_strategy)
                : QStringLiteral("Created HTTP client with system certificate verification (Strategy %1)")
                      .arg(m_strategy));
        // Each new client sets the certificate error count back to zero.
        m_certificateErrorCount = 0;
        return std::make_shared<HttpClient>(std::move(ssl), timeout);
    };
    // Strategy 0 adds the system's CA certificates that are not already in the default
    // configuration. When the system reports none, m_strategy is set to 1 for good and strategy 1
    // is built.
    if (m_strategy == 0) {
        // The platform's trusted roots, loaded explicitly, besides any the
        // process trusts by default.
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        if (!system.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            QList<QSslCertificate> roots = ssl.caCertificates();
            for (const QSslCertificate& certificate : system)
                if (!roots.contains(certificate))
                    roots.append(certificate);
            ssl.setCaCertificates(roots);
            return verifying(ssl);
        }
        LoggingService::warning(
            QStringLiteral("Strategy 0 failed, trying next: no trusted root certificates found"));
        m_strategy = 1;
    }
    // Strategies 1, and 3 on Windows 11, use the default SSL configuration. Strategy 2, and 3
    // elsewhere, fall through to the client without its own SSL configuration.
    if (m_strategy == 1 || (m_strategy == 3 && windows11))
        return verifying(QSslConfiguration::defaultConfiguration());
    if (m_strategy == 3)
        LoggingService::warning(
            QStringLiteral("Strategy 3 requested but not on Windows 11, using default client"));
    // The network library's default client. It verifies certificates like the
    // others, and keeps the transfer time-out: no request may wait forever.
    m_certificateErrorCount = 0;
    return std::make_shared<HttpClient>(std::nullopt, timeout);
}

// ---- Windows 11 ----------------------------------------------------------------

bool GitHubService::isWindows11Version(const QString& productType, const QString& versionText) {
    if (productType != QLatin1String("windows"))
        return false;
    // The third number of the first a.b.c run is compared: "10.0.22631" gives 22631 and true, and
    // "10.0.19045" gives false. A capture that cannot be read counts as 0.
    static const QRegularExpression run(QStringLiteral(R"((\d+)\.(\d+)\.(\d+))"));
    const auto match = run.match(versionText);
    if (match.hasMatch())
        return NumberUtils::wholeOr(match.captured(3), 0) >= 22000;
    // Without an a.b.c run, the listed numbers or the words "windows 11", in any case, decide.
    return versionText.contains(QLatin1String("22000")) || versionText.contains(QLatin1String("22621")) ||
           versionText.contains(QLatin1String("22631")) ||
           versionText.toLower().contains(QLatin1String("windows 11"));
}

bool GitHubService::_isWindows11() {
    // An override set by tests wins over the system's own values.
    if (g_windows11Override)
        return *g_windows11Override;
    return isWindows11Version(QSysInfo::productType(), QSysInfo::kernelVersion());
}

void GitHubService::setWindows11OverrideForTests(std::optional<bool> isWindows11) {
    // Passing nothing clears the override, so detection reads the system again.
    g_windows11Override = isWindows11;
}
