// Sign-in, anonymous sign-up, the current user, token refresh and sign-out.
#include "services/firebase_rest_service.h"

#include "platform/async.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "services/firestore_values.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"

#include <QScopeGuard>
#include <QUrl>

namespace {
// Tells only whether an email is present ("***" or "null") and never reveals the address.
QString maskedEmail(const QVariant& email) {
    return email.toString().isEmpty() ? QStringLiteral("null") : QStringLiteral("***");
}

// Returns an empty string when the value is not an object, lacks the key, or holds a non-string
// there.
QString jsonText(const OrderedJson& object, const char* key) {
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return QString::fromStdString(object[key].get<std::string>());
    return QString();
}

// The first entry of a look-up answer's "users" array, when there is one.
std::optional<OrderedJson> firstUser(const OrderedJson& body) {
    if (body.is_object() && body.contains("users") && body["users"].is_array() && !body["users"].empty() &&
        body["users"][0].is_object())
        return body["users"][0];
    return std::nullopt;
}

// A refused refresh that means the sign-in is over.
bool isRevocation(const QString& message) {
    // Matched as substrings, so a message like "INVALID_REFRESH_TOKEN : detail" still counts.
    static const QStringList kRevoked{QStringLiteral("invalid_grant"), QStringLiteral("INVALID_REFRESH_TOKEN"),
                                      QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("USER_DISABLED"),
                                      QStringLiteral("USER_NOT_FOUND")};
    for (const QString& code : kRevoked)
        if (message.contains(code))
            return true;
    return false;
}
} // namespace

// ---- Password sign-in ---------------------------------------------------------

QCoro::Task<QString> FirebaseRestService::signInWithEmailAndPassword(QString email, QString password) {
    // Posts the email and password, stores the returned tokens, confirms them through
    // getCurrentUser and returns the ID token. Every failure is logged and rethrown.
    try {
        _ensureSecureStorageInitialized();
        // The password is registered as a secret before any log line can contain it.
        LoggingService::addSecret(password);
        LoggingService::info(QStringLiteral("Signing in with email: ") +
                             (email.isEmpty() ? QStringLiteral("empty") : QStringLiteral("***")));
        OrderedJson body = OrderedJson::object();
        body["email"] = email.toStdString();
        body["password"] = password.toStdString();
        body["returnSecureToken"] = true;
        const HttpResponse response = co_await postJson(accountsAddress(QStringLiteral("signInWithPassword")), body);
        LoggingService::debug(QStringLiteral("Sign in response status: %1").arg(response.status));
        // On a non-200 answer, the service's error message serves as both code and text of the
        // exception. Without one, "unknown" and a generic text are used.
        if (response.status != 200) {
            const std::optional<QString> message = errorMessage(response);
            LoggingService::error(QStringLiteral("Sign in failed: ") + message.value_or(QStringLiteral("Unknown error")));
            throw FirebaseAuthException(message.value_or(QStringLiteral("unknown")),
                                        message.value_or(QStringLiteral("An unknown error occurred")));
        }
        const OrderedJson answer = parseBody(response);
        const QString idToken = jsonText(answer, "idToken");
        const QString refreshToken = jsonText(answer, "refreshToken");
        LoggingService::addSecret(refreshToken);
        // A missing ID token fails the sign-in. A missing refresh token is simply not stored.
        if (idToken.isEmpty())
            throw AppException(QStringLiteral("Sign-in answer holds no ID token"));
        LoggingService::addSecret(idToken);
        // The new token and bumped generation make reads and refreshes started under the old
        // account discard their results.
        m_idToken = idToken;
        ++m_accountGeneration;
        // The service answered: whatever was cached or assumed offline
        // belongs to the previous state.
        m_cachedCurrentUser.reset();
        m_cachedCurrentUserTime.reset();
        resetOfflineFlag();
        LoggingService::debug(QStringLiteral("Sign in successful, storing tokens for persistence"));
        // Stores the ID token, then the refresh token when present, then the email.
        co_await m_secureStorage->saveAuthToken(idToken);
        if (!refreshToken.isEmpty())
            co_await m_secureStorage->saveRefreshToken(refreshToken);
        co_await m_secureStorage->saveUserEmail(email);
        LoggingService::debug(QStringLiteral("User email saved to secure storage"));
        // With caches cleared and the offline flag reset, this asks the service again rather than
        // returning an old record.
        const std::optional<UserRecord> user = co_await getCurrentUser();
        if (!user) {
            LoggingService::error(QStringLiteral("Token verification failed after sign in"));
            throw FirebaseAuthException(QStringLiteral("token-verification-failed"),
                                        QStringLiteral("Failed to verify token after sign in"));
        }
        const QVariant username = user->value(QStringLiteral("username"));
        // The username is saved only when the record holds a non-empty string for it.
        if (username.typeId() == QMetaType::QString && !username.toString().isEmpty()) {
            co_await m_secureStorage->saveUserUsername(username.toString());
            LoggingService::debug(QStringLiteral("User username saved to secure storage"));
        }
        LoggingService::info(QStringLiteral("Sign in and token verification successful"));
        // A refresh during getCurrentUser may have replaced m_idToken. That newer token is
        // returned when set.
        co_return m_idToken.value_or(idToken);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error signing in: ") + errorText(e));
        throw;
    }
}

QCoro::Task<QString> FirebaseRestService::signInWithUsernameOrEmail(QString email, QString password) {
    // Only email sign-in is done here. Two not-found codes and two wrong-password codes are mapped
    // to fixed codes and messages; other errors are rethrown unchanged.
    Console::write(QStringLiteral("Signing in with email: ") +
                   (email.isEmpty() ? QStringLiteral("empty") : QStringLiteral("***")));
    try {
        const QString token = co_await signInWithEmailAndPassword(email, password);
        Console::write(QStringLiteral("Successfully signed in with email"));
        co_return token;
    } catch (const FirebaseAuthException& e) {
        Console::write(QStringLiteral("Error signing in with email: ") + errorText(e));
        if (e.code() == QLatin1String("user-not-found") || e.code() == QLatin1String("EMAIL_NOT_FOUND"))
            throw FirebaseAuthException(QStringLiteral("user-not-found"), QStringLiteral("No account found with that email."));
        if (e.code() == QLatin1String("INVALID_PASSWORD") || e.code() == QLatin1String("wrong-password"))
            throw FirebaseAuthException(QStringLiteral("INVALID_PASSWORD"), QStringLiteral("Incorrect password."));
        throw;
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error signing in with email: ") + errorText(e));
        throw;
    }
}

// ---- Anonymous sign-up ----------------------------------------------------------

QCoro::Task<QString> FirebaseRestService::signInAnonymously() {
    // The token is returned to the caller only. m_idToken, storage and the account generation are
    // left untouched.
    QString failure;
    try {
        OrderedJson body = OrderedJson::object();
        body["returnSecureToken"] = true;
        const HttpResponse response = co_await postJson(accountsAddress(QStringLiteral("signUp")), body);
        std::optional<OrderedJson> answer;
        // A body that fails to parse leaves answer empty, so the request is reported as failed.
        try {
            answer = parseBody(response);
        } catch (const std::exception&) {
        }
        if (answer) {
            // Never let these reach a log line, whatever happens next.
            LoggingService::addSecret(jsonText(*answer, "idToken"));
            LoggingService::addSecret(jsonText(*answer, "refreshToken"));
        }
        const QString idToken = answer ? jsonText(*answer, "idToken") : QString();
        // Success needs both status 200 and a non-empty ID token.
        if (response.status == 200 && !idToken.isEmpty()) {
            LoggingService::info(QStringLiteral("Successfully signed in anonymously"));
            co_return idToken;
        }
        failure = QStringLiteral("Failed to sign in anonymously: ") + quotedBody(response.body);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    LoggingService::error(QStringLiteral("Error during anonymous sign-in: ") + failure);
    // The caller gets a generic message. The details go only to the log.
    throw AppException(QStringLiteral("Failed to sign in anonymously"));
}

// ---- Current user ---------------------------------------------------------------

void FirebaseRestService::cacheCurrentUser(const UserRecord& user) {
    // The cached record stays valid for kUserCacheLifetime from this time.
    m_cachedCurrentUser = user;
    m_cachedCurrentUserTime = Clock::instance().now();
    Console::write(QStringLiteral("Cached current user: ") + maskedEmail(user.value(QStringLiteral("email"))));
}

void FirebaseRestService::resetOfflineFlag() {
    // Does nothing when already online. Clearing the probe time lets the next offline period start
    // its own interval.
    if (!m_isOffline)
        return;
    Console::write(QStringLiteral("Resetting offline flag - connection restored"));
    m_isOffline = false;
    m_lastOfflineProbe.reset();
}

void FirebaseRestService::enterOfflineMode() {
    // The probe time is set only on entering offline mode, so repeated calls do not push the next
    // probe back.
    if (!m_isOffline)
        m_lastOfflineProbe = Clock::instance().now();
    m_isOffline = true;
}

QCoro::Task<std::optional<UserRecord>> FirebaseRestService::getCurrentUser() {
    // Returns the cached record while it is younger than kUserCacheLifetime. Otherwise it asks the
    // service, or, when offline, probes at most once per interval, falling back to data decoded
    // from the stored token.
    const TimePoint now = Clock::instance().now();
    if (m_cachedCurrentUser && m_cachedCurrentUserTime && now - *m_cachedCurrentUserTime < kUserCacheLifetime)
        co_return std::optional<UserRecord>(m_cachedCurrentUser);
    m_cachedCurrentUser.reset();
    m_cachedCurrentUserTime.reset();
    // Generation snapshot: a sign-in or sign-out during any wait below makes the result belong to
    // another account.
    const quint64 generation = m_accountGeneration;

    if (m_isOffline) {
        // One online probe at most every minute; a successful one ends the mode.
        if (m_lastOfflineProbe && now - *m_lastOfflineProbe < kOfflineProbeInterval)
            co_return co_await _getStoredUserData();
        // The probe time is set before waiting, so calls arriving during the probe use stored data
        // instead of probing again.
        m_lastOfflineProbe = now;
        // The flag lets refreshIdToken run during the probe despite offline mode. The scope guard
        // clears it on every exit, exceptions included.
        m_probingOffline = true;
        const auto probing = qScopeGuard([this] { m_probingOffline = false; });
        const auto probe = co_await withTimeout(_getCurrentUserWithTimeout(), kLookUpLimit);
        // The whole call is repeated for the account now signed in, or signed out.
        if (generation != m_accountGeneration)
            co_return co_await getCurrentUser(); // the account changed meanwhile: asked again
        // The outer optional is empty on timeout and the inner one when no user was found. A
        // token-decoded record marked isOffline does not end offline mode.
        if (probe && *probe && !(**probe).value(QStringLiteral("isOffline")).toBool()) {
            resetOfflineFlag();
            cacheCurrentUser(**probe);
            co_return std::optional<UserRecord>(**probe);
        }
        co_return co_await _getStoredUserData();
    }

    QString failure;
    bool network = false;
    try {
        const auto answer = co_await withTimeout(_getCurrentUserWithTimeout(), kLookUpLimit);
        if (generation != m_accountGeneration)
            co_return co_await getCurrentUser(); // the account changed meanwhile: asked again
        if (!answer) {
            Console::write(QStringLiteral("getCurrentUser timed out, marking as offline"));
            enterOfflineMode();
            co_return co_await _getStoredUserData();
        }
        // A record marked isOffline is still cached and returned but leaves the offline flag set.
        if (*answer) {
            const UserRecord record = **answer;
            const bool offline = record.value(QStringLiteral("isOffline")).toBool();
            if (!offline)
                resetOfflineFlag();
            Console::write(QStringLiteral("getCurrentUser result: User found"));
            Console::write(QStringLiteral("User email: ") + maskedEmail(record.value(QStringLiteral("email"))) +
                           QStringLiteral(", isOffline: ") + (offline ? QStringLiteral("true") : QStringLiteral("false")));
            cacheCurrentUser(record);
            co_return record;
        }
        // No user and no token anywhere means signed out. That returns nothing without entering
        // offline mode.
        bool tokenHeld = m_idToken.has_value();
        if (!tokenHeld && m_secureStorage)
            tokenHeld = (co_await m_secureStorage->getAuthToken()).has_value();
        if (!tokenHeld)
            co_return std::nullopt;
        enterOfflineMode();
        Console::write(QStringLiteral("Marked as offline due to timeout, using stored data"));
        co_return co_await _getStoredUserData();
    } catch (const HttpTransportError& e) {
        network = true;
        failure = errorText(e);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Any exception enters offline mode and falls back to stored data. Transport errors are only
    // worded differently in the log.
    Console::write((network ? QStringLiteral("Network error in getCurrentUser: ") : QStringLiteral("Error in getCurrentUser: ")) +
                   failure);
    enterOfflineMode();
    co_return co_await _getStoredUserData();
}

QCoro::Task<std::optional<OrderedJson>> FirebaseRestService::lookUpAccount(QString idToken) {
    // Three outcomes: the JSON number 400 for a refused token, nothing for other non-200 statuses,
    // and the parsed body for 200. A timeout throws a transport error whose message is matched in
    // _getCurrentUserWithTimeout.
    OrderedJson body = OrderedJson::object();
    body["idToken"] = idToken.toStdString();
    const auto answered = co_await withTimeout(postJson(accountsAddress(QStringLiteral("lookup")), body), kVerifyLimit);
    if (!answered)
        throw HttpTransportError(QStringLiteral("Account look-up timed out"), false);
    // A bare number lets the caller tell a refusal apart from an account body, which is an object.
    if (answered->status == 400)
        co_return OrderedJson(400);
    if (answered->status != 200)
        co_return std::nullopt;
    co_return parseBody(*answered);
}

QCoro::Task<UserRecord> FirebaseRestService::onlineRecord(OrderedJson entry, bool readUserDocument) {
    // Copies every account field, overlays the user document's fields when asked, then sets
    // isAnonymous and isOffline to false.
    UserRecord record;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        record.insert(QString::fromStdString(it.key()), FirestoreValues::toVariant(it.value()));
    if (readUserDocument) {
        try {
            const QString localId = record.value(QStringLiteral("localId")).toString();
            const QString address = m_firebaseFirestoreUrl + QStringLiteral("/users/") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(localId));
            // Uses the current in-memory token, or an empty bearer when none is held.
            const HttpHeaders headers{
                {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_idToken.value_or(QString()).toUtf8()}};
            const HttpResponse response = co_await httpGet(address, headers);
            // A non-200 document answer is ignored and the basic account fields are kept.
            if (response.status == 200) {
                const OrderedJson document = parseBody(response);
                if (document.is_object() && document.contains("fields")) {
                    const OrderedJson fields = FirestoreValues::decodeFields(document["fields"]);
                    for (auto it = fields.begin(); it != fields.end(); ++it)
                        record.insert(QString::fromStdString(it.key()), FirestoreValues::toVariant(it.value()));
                }
            }
        } catch (const std::exception& e) {
            Console::write(QStringLiteral("Error fetching Firestore data, continuing with basic user info: ") +
                           errorText(e));
        }
    }
    // Set last, so document fields cannot override these two.
    record.insert(QStringLiteral("isAnonymous"), false);
    record.insert(QStringLiteral("isOffline"), false);
    co_return record;
}

QCoro::Task<std::optional<UserRecord>> FirebaseRestService::_getCurrentUserWithTimeout() {
    // Order: token from memory or storage; online look-up; on refusal, one refresh and retry; else
    // decode the stored token; else refresh and decode; else stored data. Any exception gives
    // nothing.
    try {
        std::optional<QString> token = m_idToken;
        if (!token) {
            Console::write(QStringLiteral("No ID token available in memory"));
            _ensureSecureStorageInitialized();
            const quint64 generation = m_accountGeneration;
            token = co_await readStoredAuthToken();
            // If the account changed during the storage read, the in-memory token as it is now
            // wins over what was read.
            if (generation != m_accountGeneration)
                token = m_idToken; // signed in or out during the read: that holds
            if (!token) {
                Console::write(QStringLiteral("No token found in secure storage"));
                co_return std::nullopt;
            }
            Console::write(QStringLiteral("Found token in secure storage, using it"));
            m_idToken = token;
        }

        Console::write(QStringLiteral("Attempting to verify token online"));
        bool refused = false;
        try {
            const std::optional<OrderedJson> answer = co_await lookUpAccount(*token);
            // Only a 400 counts as refused. Other statuses and network errors go straight to the
            // offline decode below.
            if (answer && answer->is_number() && answer->get<int>() == 400) {
                refused = true;
            } else if (answer) {
                if (const auto entry = firstUser(*answer)) {
                    Console::write(QStringLiteral("Token verified online: ") +
                                   maskedEmail(jsonText(*entry, "email")));
                    co_return co_await onlineRecord(*entry, true);
                }
            }
        } catch (const HttpTransportError& e) {
            if (e.message() == QLatin1String("Account look-up timed out"))
                Console::write(QStringLiteral("Token verification timed out, proceeding with offline mode."));
            else
                Console::write(QStringLiteral("Network error during online verification: ") + errorText(e));
        } catch (const std::exception& e) {
            Console::write(QStringLiteral("Network error during online verification: ") + errorText(e));
        }

        if (refused) {
            Console::write(QStringLiteral("Invalid ID token, trying to refresh"));
            const std::optional<QString> fresh = co_await refreshIdToken();
            if (fresh) {
                std::optional<OrderedJson> verified;
                try {
                    const std::optional<OrderedJson> answer = co_await lookUpAccount(*fresh);
                    if (answer && answer->is_object())
                        verified = firstUser(*answer);
                } catch (const std::exception& e) {
                    Console::write(QStringLiteral("Error retrying token verification: ") + errorText(e));
                }
                if (verified) {
                    Console::write(QStringLiteral("Token refresh successful, user verified: ") +
                                   maskedEmail(jsonText(*verified, "email")));
                    // Passing false means the user document is not read on this path, so only
                    // account fields are returned.
                    co_return co_await onlineRecord(*verified, false);
                }
            }
        }

        Console::write(QStringLiteral("Using stored token for offline operation"));
        const QString current = m_idToken.value_or(QString());
        // A token of fewer than two dot-separated parts cannot be decoded. For example, "a.b.c"
        // has three.
        if (current.split(QLatin1Char('.')).size() >= 2) {
            std::optional<OrderedJson> payload;
            try {
                payload = tokenPayload(current);
            } catch (const std::exception& e) {
                Console::write(QStringLiteral("Error decoding stored token: ") + errorText(e));
            }
            if (payload) {
                // exp is seconds since the epoch. For example, exp 1000 with now at 1001 s counts
                // as expired. A missing or non-numeric exp counts as not expired.
                const bool expired = payload->contains("exp") && (*payload)["exp"].is_number() &&
                                     Clock::instance().now().time_since_epoch() >
                                         std::chrono::seconds((*payload)["exp"].get<std::int64_t>());
                if (expired) {
                    Console::write(QStringLiteral("Stored token is expired, attempting refresh"));
                    const std::optional<QString> fresh = co_await refreshIdToken();
                    Console::write(fresh ? QStringLiteral("Token refreshed successfully, returning user data with new token")
                                         : QStringLiteral("Token refresh failed, but continuing with stored user data for offline use"));
                }
                // The record comes from the old payload even after a successful refresh.
                co_return tokenRecord(*payload);
            }
        }

        // Reached when the token has too few parts or its payload failed to decode.
        const std::optional<QString> fresh = co_await refreshIdToken();
        if (fresh) {
            try {
                co_return tokenRecord(tokenPayload(*fresh));
            } catch (const std::exception& e) {
                Console::write(QStringLiteral("Error decoding refreshed token: ") + errorText(e));
            }
        }
        Console::write(QStringLiteral("Could not decode token, attempting to get stored user data"));
        co_return co_await _getStoredUserData();
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error in _getCurrentUserWithTimeout: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<UserRecord>> FirebaseRestService::_getStoredUserData() {
    // Same token lookup as above but with no network. The record is decoded from the token, and
    // any failure gives nothing.
    try {
        std::optional<QString> token = m_idToken;
        if (!token) {
            _ensureSecureStorageInitialized();
            const quint64 generation = m_accountGeneration;
            token = co_await readStoredAuthToken();
            if (generation != m_accountGeneration)
                token = m_idToken; // signed in or out during the read: that holds
            if (!token) {
                Console::write(QStringLiteral("No stored token found in _getStoredUserData"));
                co_return std::nullopt;
            }
            m_idToken = token;
        }
        if (token->split(QLatin1Char('.')).size() < 2) {
            Console::write(QStringLiteral("Invalid token format in _getStoredUserData"));
            co_return std::nullopt;
        }
        co_return tokenRecord(tokenPayload(*token));
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error getting stored user data: ") + errorText(e));
        co_return std::nullopt;
    }
}

// ---- Token refresh --------------------------------------------------------------

QCoro::Task<std::optional<QString>> FirebaseRestService::refreshIdToken() {
    // Captured before waiting for the lock, so a refresh finished by another caller can be
    // detected.
    const std::optional<QString> before = m_idToken;
    const AsyncMutex::Hold hold = co_await m_refreshLock.lock();
    if (m_idToken != before) {
        // Refreshed (or cleared) while this caller waited for that refresh.
        LoggingService::debug(QStringLiteral("[TokenRefresh] Token changed while waiting - using it"));
        co_return std::optional<QString>(m_idToken);
    }
    const TimePoint now = Clock::instance().now();
    // Refreshes closer together than the cooldown return the current token. For example, 210 s
    // left is logged as "3m 30s".
    if (m_lastTokenRefresh && now - *m_lastTokenRefresh < kTokenRefreshCooldown) {
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>(kTokenRefreshCooldown - (now - *m_lastTokenRefresh)).count();
        LoggingService::debug(QStringLiteral("[TokenRefresh] Skipping refresh: cooldown active (%1m %2s left)")
                                  .arg(left / 60)
                                  .arg(left % 60));
        co_return std::optional<QString>(m_idToken);
    }
    // Offline mode skips refreshing, except during the probe started by getCurrentUser.
    if (m_isOffline && !m_probingOffline) {
        LoggingService::debug(QStringLiteral("[TokenRefresh] Offline mode, skipping token refresh"));
        co_return std::optional<QString>(m_idToken);
    }
    LoggingService::debug(QStringLiteral("[TokenRefresh] Attempting to force refresh ID token"));
    // A sign-in or sign-out during any wait below ends the refresh: what it
    // read or was answered belongs to the account as it was.
    const quint64 generation = m_accountGeneration;
    const auto accountChanged = [&] {
        if (generation == m_accountGeneration)
            return false;
        LoggingService::debug(QStringLiteral("[TokenRefresh] Signed in or out meanwhile - refresh dropped"));
        return true;
    };
    QString failure;
    try {
        // A missing or short in-memory token requires a usable one in storage. That stored token
        // is only checked here, not loaded into m_idToken.
        if (!m_idToken || m_idToken->size() <= kMinTokenLength) {
            const std::optional<QString> stored = co_await readStoredAuthToken();
            if (accountChanged())
                co_return std::optional<QString>(m_idToken);
            if (!stored || stored->size() <= kMinTokenLength) {
                LoggingService::debug(QStringLiteral("[TokenRefresh] No valid token to refresh"));
                co_return std::nullopt;
            }
        }
        std::optional<QString> refreshToken;
        // Without secure storage, this is treated as having no refresh token.
        if (m_secureStorage)
            refreshToken = co_await m_secureStorage->getRefreshToken();
        if (accountChanged())
            co_return std::optional<QString>(m_idToken);
        if (!refreshToken) {
            LoggingService::debug(QStringLiteral("[TokenRefresh] No refresh token available"));
            co_return std::nullopt;
        }
        LoggingService::addSecret(*refreshToken);
        OrderedJson body = OrderedJson::object();
        body["grant_type"] = "refresh_token";
        body["refresh_token"] = refreshToken->toStdString();
        const auto answered = co_await withTimeout(postJson(tokenUrl(), body), kRefreshLimit);
        if (accountChanged())
            co_return std::optional<QString>(m_idToken);
        if (!answered) {
            LoggingService::warning(QStringLiteral("[TokenRefresh] refreshIdToken timed out, marking as offline"));
            // A timed-out refresh enters offline mode and keeps the current token.
            enterOfflineMode();
            co_return std::optional<QString>(m_idToken);
        }
        const HttpResponse& response = *answered;
        if (response.status == 200) {
            const OrderedJson answer = parseBody(response);
            const QString idToken = jsonText(answer, "id_token");
            const QString newRefresh = jsonText(answer, "refresh_token");
            LoggingService::addSecret(newRefresh);
            if (idToken.isEmpty())
                throw AppException(QStringLiteral("Refresh answer holds no ID token"));
            LoggingService::addSecret(idToken);
            m_idToken = idToken;
            _ensureSecureStorageInitialized();
            // The new ID token is set in memory before it is written, so readers during the write
            // already see it.
            co_await m_secureStorage->saveAuthToken(idToken);
            // A sign-out during that write clears the store after it; the
            // refresh token must not be written back after the clear.
            if (accountChanged())
                co_return std::optional<QString>(m_idToken);
            if (!newRefresh.isEmpty())
                co_await m_secureStorage->saveRefreshToken(newRefresh);
            resetOfflineFlag();
            // Only a successful refresh starts the cooldown. Failures can be retried at once.
            m_lastTokenRefresh = Clock::instance().now();
            LoggingService::debug(QStringLiteral("[TokenRefresh] Successfully refreshed ID token"));
            co_return idToken;
        }
        LoggingService::warning(QStringLiteral("[TokenRefresh] Failed to refresh token: %1").arg(response.status));
        // A non-400 failure returns nothing but keeps the in-memory token.
        if (response.status != 400)
            co_return std::nullopt;
        // A revocation code clears stored and in-memory sign-in data. The generation is not bumped
        // here.
        if (isRevocation(errorMessage(response).value_or(QString()))) {
            LoggingService::warning(QStringLiteral("[TokenRefresh] Invalid refresh token, clearing auth data"));
            co_await clearStoredSignIn();
            m_idToken.reset();
            m_cachedCurrentUser.reset();
            m_cachedCurrentUserTime.reset();
            co_return std::nullopt;
        }
        // Other 400 answers keep the existing token.
        LoggingService::debug(QStringLiteral("[TokenRefresh] Non-critical refresh error, keeping existing token"));
        co_return std::optional<QString>(m_idToken);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // An exception enters offline mode and returns the current token.
    LoggingService::error(QStringLiteral("[TokenRefresh] Error refreshing token: ") + failure);
    enterOfflineMode();
    co_return std::optional<QString>(m_idToken);
}

QCoro::Task<> FirebaseRestService::clearStoredSignIn() {
    _ensureSecureStorageInitialized();
    co_await m_secureStorage->clearAuthData();
}

// ---- Sign-out -------------------------------------------------------------------

QCoro::Task<> FirebaseRestService::signOut() {
    // Bumps the generation first, so pending refreshes and look-ups drop their results. Then
    // clears memory, retries the storage clear up to kMaxAttempts times and throws if it never
    // succeeds.
    try {
        LoggingService::info(QStringLiteral("Starting Firebase signOut process"));
        ++m_accountGeneration;
        m_idToken.reset();
        // The signed-out account's record and offline state go with it. The
        // synchronisation state stays: pending rosters, markers and the
        // offline queue survive a sign-out.
        m_cachedCurrentUser.reset();
        m_cachedCurrentUserTime.reset();
        m_isOffline = false;
        m_lastOfflineProbe.reset();
        _ensureSecureStorageInitialized();
        bool cleared = false;
        for (int attempt = 1; attempt <= SecureStorageService::kMaxAttempts && !cleared; ++attempt) {
            QString failure;
            try {
                co_await m_secureStorage->clearAuthData();
                LoggingService::info(QStringLiteral("Auth data cleared successfully"));
                cleared = true;
            } catch (const std::exception& e) {
                failure = errorText(e);
            }
            if (cleared)
                break;
            LoggingService::warning(QStringLiteral("Failed to clear auth data (attempt %1/%2): ")
                                        .arg(attempt)
                                        .arg(SecureStorageService::kMaxAttempts) +
                                    failure);
            if (attempt < SecureStorageService::kMaxAttempts)
                co_await sleepFor(Milliseconds(500 * attempt));
        }
        // The in-memory sign-in state is already cleared even when the storage clear fails.
        if (!cleared) {
            LoggingService::error(
                QStringLiteral("Failed to clear auth data after 3 attempts - user may not be fully logged out"));
            throw AppException(QStringLiteral("Failed to clear authentication data"));
        }
        LoggingService::info(QStringLiteral("Firebase signOut completed successfully"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Critical error during sign out: ") + errorText(e));
        throw;
    }
}
