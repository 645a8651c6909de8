/*
 * Holds the shared setup of the cloud client: it reads the API key, project id and service
 * addresses from the environment and settings, and it builds the request addresses from them. It
 * sends GET, POST and PATCH requests through one lazily made HTTP client. It restores the stored
 * ID token from the secure store and decodes JWT payloads to judge how soon a token expires.
 * getIdToken prefers the in-memory token, then the stored one, and refreshes either when it is
 * near expiry. A generation counter stops a store read that a sign-in or sign-out overtook from
 * overwriting the newer token.
 */
#include "services/firebase_rest_service.h"

#include "platform/app_settings.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "platform/service_registry.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"

#include <QByteArray>
#include <QCoreApplication>

namespace {
// Project id used when the environment gives none.
const QString kDefaultProjectId = QStringLiteral("vantrel");

// Whole minutes from now until the token's "exp", rounded toward zero, and
// the remaining time itself; nothing when the payload has no "exp".
std::optional<std::chrono::microseconds> remainingTime(const OrderedJson& payload) {
    if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number())
        return std::nullopt;
    // "exp" is in whole seconds since the epoch, so it is scaled to milliseconds; exp 1700 gives
    // 1,700,000 ms.
    const auto expiry = std::chrono::milliseconds(payload["exp"].get<std::int64_t>() * 1000);
    // Negative once the token has expired; a token that expired 30 s ago gives -30,000,000 µs.
    return std::chrono::duration_cast<std::chrono::microseconds>(expiry) -
           Clock::instance().now().time_since_epoch();
}
} // namespace

// Either argument may be null: the store is then looked up on first need by
// _ensureSecureStorageInitialized, and http() makes the client on first request. init() reads the
// key and addresses again, so values read here can be replaced.
FirebaseRestService::FirebaseRestService(std::shared_ptr<SecureStorageService> store,
                                         std::shared_ptr<HttpClient> http)
    : m_secureStorage(std::move(store)), m_http(std::move(http)) {
    m_shareBaseUrl = AppSettings::value(Setting::ShareLinkBase);
    _loadApiKey();
    _initializeUrls();
}

FirebaseRestService::~FirebaseRestService() = default;

// An empty key is only warned about; addresses are still built and carry an empty "key="
// parameter.
void FirebaseRestService::_loadApiKey() {
    m_apiKey = Environment::value(QStringLiteral("FIREBASE_API_KEY"));
    if (m_apiKey.isEmpty())
        LoggingService::warning(QStringLiteral("Firebase API key not found in .env file"));
    else
        LoggingService::addSecret(m_apiKey);
    m_projectId = Environment::value(QStringLiteral("FIREBASE_PROJECT_ID"));
    if (m_projectId.isEmpty())
        m_projectId = kDefaultProjectId;
}

// Must run after _loadApiKey, because the documents address embeds m_projectId, for example
// "<base>/projects/p1/databases/(default)/documents".
void FirebaseRestService::_initializeUrls() {
    m_firebaseAuthUrl = AppSettings::value(Setting::FirebaseAuthBase) + QStringLiteral("/accounts");
    m_firebaseFirestoreUrl = AppSettings::value(Setting::FirestoreBase) + QStringLiteral("/projects/") + m_projectId +
                             QStringLiteral("/databases/(default)/documents");
}

QString FirebaseRestService::tokenUrl() const {
    // Reads the setting on each call, unlike the accounts and documents bases, which are cached
    // when _initializeUrls runs.
    return AppSettings::value(Setting::FirebaseTokenBase) + QStringLiteral("/token?key=") + m_apiKey;
}

QString FirebaseRestService::accountsAddress(const QString& operation) const {
    // For "signUp" this gives "<accounts base>:signUp?key=<key>".
    return m_firebaseAuthUrl + QLatin1Char(':') + operation + QStringLiteral("?key=") + m_apiKey;
}

std::shared_ptr<HttpClient> FirebaseRestService::http() {
    if (!m_http)
        m_http = std::make_shared<HttpClient>(
            std::nullopt, Milliseconds(std::max(1, AppSettings::intValue(Setting::CloudRequestTimeoutMs))));
    return m_http;
}

QCoro::Task<HttpResponse> FirebaseRestService::httpGet(QString address, HttpHeaders headers,
                                                       std::optional<qint64> maxBytes) {
    // Only GET takes a size cap; POST and PATCH pass none.
    return sendHolding(http(), QByteArrayLiteral("GET"), QUrl(address), std::move(headers), QByteArray(),
                       maxBytes);
}

QCoro::Task<HttpResponse> FirebaseRestService::httpPost(QString address, HttpHeaders headers, QByteArray body) {
    return sendHolding(http(), QByteArrayLiteral("POST"), QUrl(address), std::move(headers), std::move(body),
                       std::nullopt);
}

QCoro::Task<HttpResponse> FirebaseRestService::httpPatch(QString address, HttpHeaders headers, QByteArray body) {
    return sendHolding(http(), QByteArrayLiteral("PATCH"), QUrl(address), std::move(headers), std::move(body),
                       std::nullopt);
}

// A missing store makes _ensureSecureStorageInitialized throw out of init before any auth work
// starts; errors inside _initializeAuth are logged there and do not propagate.
QCoro::Task<> FirebaseRestService::init() {
    LoggingService::info(QStringLiteral("Initializing FirebaseRestService"));
    _loadApiKey();
    _initializeUrls();
    _ensureSecureStorageInitialized();
    co_await _initializeAuth();
}

// Returns at once when a store was injected or already found, so the registry is consulted at most
// until one lookup succeeds.
void FirebaseRestService::_ensureSecureStorageInitialized() {
    if (m_secureStorage)
        return;
    try {
        m_secureStorage = ServiceRegistry::instance().shared<SecureStorageService>();
        LoggingService::debug(QStringLiteral("SecureStorageService initialized successfully"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing SecureStorageService: ") + errorText(e));
        throw AppException(QStringLiteral("Failed to initialize SecureStorageService: ") + errorText(e));
    }
}

// Only the ID token is kept in memory. The refresh token is checked and registered as a secret but
// not held. Any std::exception is logged and swallowed.
QCoro::Task<> FirebaseRestService::_initializeAuth() {
    try {
        LoggingService::info(QStringLiteral("Initializing authentication"));
        _ensureSecureStorageInitialized();
        const std::optional<QString> token = co_await m_secureStorage->getAuthToken();
        if (!token) {
            LoggingService::debug(QStringLiteral("No stored token found"));
        } else if (token->size() <= kMinTokenLength) {
            LoggingService::warning(QStringLiteral("Invalid stored token found (%1 characters) - will try to refresh")
                                        .arg(token->size()));
            m_idToken.reset();
        } else {
            // Registered as a secret before any log line that could contain it.
            LoggingService::addSecret(*token);
            LoggingService::info(QStringLiteral("Found stored token, restoring session"));
            LoggingService::debug(QStringLiteral("Token length: %1 characters").arg(token->size()));
            m_idToken = *token;
            // A token whose payload cannot be decoded is still kept; only the log reports the
            // error.
            if (token->split(QLatin1Char('.')).size() >= 2) {
                try {
                    const OrderedJson payload = tokenPayload(*token);
                    if (const auto remaining = remainingTime(payload)) {
                        // The e-mail claim is personal data: logged masked.
                        const bool hasEmail = payload.contains("email") && payload["email"].is_string() &&
                                              !payload["email"].get<std::string>().empty();
                        LoggingService::debug(QStringLiteral("Token for user: ") +
                                              (hasEmail ? QStringLiteral("***") : QStringLiteral("unknown")));
                        // duration_cast truncates toward zero, so 4 min 59 s gives 4 and -30 s
                        // gives 0; the negative check below is therefore made on the raw count.
                        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(*remaining).count();
                        LoggingService::debug(QStringLiteral("Token expires in: %1 minutes").arg(minutes));
                        if (remaining->count() < 0)
                            LoggingService::warning(QStringLiteral("Token is expired!"));
                        else if (minutes < 5)
                            LoggingService::warning(QStringLiteral("Token expires soon, will need refresh"));
                    }
                } catch (const std::exception& e) {
                    LoggingService::error(QStringLiteral("Error decoding stored token: ") + errorText(e));
                }
            }
        }
        const std::optional<QString> refresh = co_await m_secureStorage->getRefreshToken();
        if (refresh)
            LoggingService::addSecret(*refresh);
        // A well-formed refresh token must be longer than kMinRefreshTokenLength (20); a shorter
        // one only causes a warning here.
        if (refresh && refresh->size() > kMinRefreshTokenLength)
            LoggingService::debug(QStringLiteral("Found stored refresh token"));
        else if (!refresh)
            LoggingService::debug(QStringLiteral("No stored refresh token found"));
        else
            LoggingService::warning(
                QStringLiteral("Invalid stored refresh token found (%1 characters) - will try to refresh")
                    .arg(refresh->size()));
        LoggingService::info(QStringLiteral("Authentication initialization complete"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing auth: ") + errorText(e));
    }
}

// Unlike _ensureSecureStorageInitialized, this does not search the registry; without a store it
// answers none.
QCoro::Task<std::optional<QString>> FirebaseRestService::readStoredAuthToken() {
    if (!m_secureStorage)
        co_return std::nullopt;
    std::optional<QString> token = co_await m_secureStorage->getAuthToken();
    if (token)
        LoggingService::addSecret(*token);
    co_return token;
}

QCoro::Task<std::optional<QString>> FirebaseRestService::getIdToken() {
    try {
        // The in-memory token is used first. If a refresh near expiry yields nothing, the held
        // token is still returned, even if it has expired.
        if (m_idToken && m_idToken->size() > kMinTokenLength) {
            if (_isTokenExpiringSoon(*m_idToken)) {
                LoggingService::debug(QStringLiteral("Token expiring soon, attempting refresh"));
                if (auto refreshed = co_await refreshIdToken())
                    co_return refreshed;
            }
            co_return std::optional<QString>(m_idToken);
        }
        // The generation is taken before the await; a sign-in or sign-out during the read bumps
        // it, and the stored value is then ignored.
        const quint64 generation = m_accountGeneration;
        std::optional<QString> stored = co_await readStoredAuthToken();
        // Signed in or out during the read: the token that holds now counts.
        if (generation == m_accountGeneration)
            m_idToken = std::move(stored);
        // After a skipped assignment, this checks the token set by the overlapping sign-in
        // instead.
        if (!m_idToken || m_idToken->size() <= kMinTokenLength) {
            LoggingService::debug(QStringLiteral("No token found in secure storage"));
            co_return std::nullopt;
        }
        LoggingService::debug(QStringLiteral("Retrieved auth token from secure storage"));
        if (_isTokenExpiringSoon(*m_idToken)) {
            LoggingService::debug(QStringLiteral("Stored token expiring soon, attempting refresh"));
            if (auto refreshed = co_await refreshIdToken())
                co_return refreshed;
        }
        co_return std::optional<QString>(m_idToken);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting auth token: ") + errorText(e));
        co_return std::nullopt;
    }
}

// A token without two dot-separated parts, without "exp", or one that fails to decode counts as
// not expiring, so no refresh is attempted. 4 min 59 s left gives 4 (true); 5 min 0 s gives 5
// (false).
bool FirebaseRestService::_isTokenExpiringSoon(const QString& token) const {
    if (token.split(QLatin1Char('.')).size() < 2)
        return false;
    try {
        const auto remaining = remainingTime(tokenPayload(token));
        if (!remaining)
            return false;
        return std::chrono::duration_cast<std::chrono::minutes>(*remaining).count() < 5 || remaining->count() < 0;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking token expiration: ") + errorText(e));
        return false;
    }
}

OrderedJson FirebaseRestService::tokenPayload(const QString& token) {
    // Only the second segment is decoded; the header and signature are never checked.
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2)
        throw AppException(QStringLiteral("Invalid token format"));
    // Characters outside Latin-1 become '?', which the strict decode below rejects.
    QByteArray encoded = parts[1].toLatin1();
    // base64url segments drop padding, so '=' is added up to a multiple of 4: a 10-character
    // segment gets two.
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw AppException(QStringLiteral("Invalid base64url in token payload"));
    const QByteArray& bytes = *decoded;
    // Parsing without exceptions yields a discarded value on bad JSON, and that value fails the
    // object check below.
    OrderedJson payload = OrderedJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!payload.is_object())
        throw AppException(QStringLiteral("Token payload is not a JSON object"));
    return payload;
}

UserRecord FirebaseRestService::tokenRecord(const OrderedJson& payload) {
    // A claim that is absent or not a string becomes a null QVariant.
    auto claim = [&payload](const char* name) -> QVariant {
        if (payload.contains(name) && payload[name].is_string())
            return QString::fromStdString(payload[name].get<std::string>());
        return QVariant();
    };
    // "user_id" is preferred; "sub" is the fallback.
    QVariant localId = claim("user_id");
    if (localId.isNull())
        localId = claim("sub");
    UserRecord record;
    record.insert(QStringLiteral("localId"), localId);
    record.insert(QStringLiteral("email"), claim("email"));
    record.insert(QStringLiteral("isAnonymous"), false);
    // The record comes from the token alone with no network call, hence offline and never
    // anonymous.
    record.insert(QStringLiteral("isOffline"), true);
    return record;
}

QByteArray FirebaseRestService::jsonBody(const OrderedJson& body) { return QByteArray::fromStdString(body.dump()); }

OrderedJson FirebaseRestService::parseBody(const HttpResponse& response) {
    // Outside JSON deeper than 256 levels is refused before parsing.
    int depth = 0;
    int deepest = 0;
    bool inText = false;
    // The scan ignores brackets inside strings: a backslash skips the next character, so an
    // escaped quote does not end the string. For {"a":[[1]],"b":"[["} the deepest level is 3.
    // Stray closers only lower the depth; the maximum reached is what counts.
    for (qsizetype i = 0; i < response.body.size(); ++i) {
        const char c = response.body.at(i);
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    if (deepest > 256)
        throw AppException(QStringLiteral("Answer is nested too deeply"));
    // Exceptions are off, so bad JSON is reported through is_discarded and raised with the HTTP
    // status.
    OrderedJson parsed = OrderedJson::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        throw AppException(QStringLiteral("Answer is not JSON (status %1)").arg(response.status));
    return parsed;
}

std::optional<QString> FirebaseRestService::errorMessage(const HttpResponse& response) {
    try {
        const OrderedJson body = parseBody(response);
        // The object form {"error":{"message":...}} is tried before the string form.
        if (body.is_object() && body.contains("error")) {
            const OrderedJson& error = body["error"];
            if (error.is_object() && error.contains("message") && error["message"].is_string())
                return QString::fromStdString(error["message"].get<std::string>());
            // The token service's older form: {"error": "invalid_grant", ...}.
            if (error.is_string())
                return QString::fromStdString(error.get<std::string>());
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QCoro::Task<HttpResponse> FirebaseRestService::postJson(QString address, OrderedJson body) {
    // The body is compact JSON sent with a JSON content type.
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    co_return co_await httpPost(address, headers, jsonBody(body));
}

// The secret is registered and memory updated before the store is touched, so m_idToken holds the
// new token even if finding the store or saving throws.
QCoro::Task<> FirebaseRestService::storeIdToken(QString idToken) {
    LoggingService::addSecret(idToken);
    m_idToken = idToken;
    _ensureSecureStorageInitialized();
    co_await m_secureStorage->saveAuthToken(idToken);
}
