/*
 * In-process HTTP fakes of cloud services for tests. FakeCloudServer listens on a local port
 * chosen by the OS and logs every request into `requests`. It then tries the injected failure
 * rules in order and, when none applies, hands the request to the subclass's serve.
 * FakeSignInService keeps accounts, mints HMAC-signed id tokens and random refresh tokens, and
 * answers sign-in, lookup, sign-up and token refresh. FakeDocumentDatabase stores documents as
 * typed-field JSON and names callers through the sign-in service's verify. It applies
 * per-collection access rules before creates, reads, patches and queries.
 */
#include "fake_cloud_services.h"

#include "platform/app_settings.h"
#include "platform/async.h"
#include "utils/time_utils.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTcpSocket>

namespace {
// The text produced here is what rules and subclasses compare Request::method against, for example
// "POST"; any method not listed becomes "OTHER".
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QByteArrayLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QByteArrayLiteral("POST");
    case QHttpServerRequest::Method::Patch:
        return QByteArrayLiteral("PATCH");
    case QHttpServerRequest::Method::Put:
        return QByteArrayLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QByteArrayLiteral("DELETE");
    default:
        return QByteArrayLiteral("OTHER");
    }
}

QByteArray dump(const OrderedJson& json) { return QByteArray::fromStdString(json.dump()); }

QString jsonString(const OrderedJson& object, const char* key) {
    // A non-object, a missing key and a non-string value all give an empty QString, so callers
    // cannot tell an absent field from an empty one.
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return QString::fromStdString(object[key].get<std::string>());
    return QString();
}

// "a.`b-c`.d" -> ["a", "b-c", "d"].
QStringList splitFieldPath(const QString& path) {
    // Backticks are dropped and only switch whether a dot splits. An empty path yields one empty
    // segment, and "a..b" yields an empty middle segment.
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : path) {
        if (c == QLatin1Char('`')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('.') && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// Walks typed-field JSON, where each segment before the last must be a map value with nested
// fields under mapValue.fields. For example, ["a","b"] on
// {"a":{"mapValue":{"fields":{"b":{"integerValue":"1"}}}}} returns a pointer to
// {"integerValue":"1"}. Any missing level returns nullptr.
const OrderedJson* findPath(const OrderedJson& fields, const QStringList& segments) {
    const OrderedJson* at = &fields;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const std::string key = segments[i].toStdString();
        if (!at->is_object() || !at->contains(key))
            return nullptr;
        const OrderedJson& value = (*at)[key];
        if (i == segments.size() - 1)
            return &value;
        if (!value.is_object() || !value.contains("mapValue") || !value["mapValue"].is_object())
            return nullptr;
        if (!value["mapValue"].contains("fields"))
            return nullptr;
        at = &value["mapValue"]["fields"];
    }
    // Reached only when the segment list is empty.
    return nullptr;
}

// Creates the map levels along the path as needed and overwrites the value at the last key. An
// empty segment list changes nothing.
void setPath(OrderedJson& fields, const QStringList& segments, const OrderedJson& value) {
    OrderedJson* at = &fields;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const std::string key = segments[i].toStdString();
        if (i == segments.size() - 1) {
            (*at)[key] = value;
            return;
        }
        OrderedJson& next = (*at)[key];
        // An intermediate value that is not a map, such as a string, is thrown away and replaced
        // by an empty map value.
        if (!next.is_object() || !next.contains("mapValue") || !next["mapValue"].is_object())
            next = OrderedJson{{"mapValue", OrderedJson::object()}};
        if (!next["mapValue"].contains("fields") || !next["mapValue"]["fields"].is_object())
            next["mapValue"]["fields"] = OrderedJson::object();
        at = &next["mapValue"]["fields"];
    }
}

// Erases only the final key. A missing key or a non-map level on the way ends the walk without a
// change, and maps emptied by the removal are left in place.
void removePath(OrderedJson& fields, const QStringList& segments) {
    OrderedJson* at = &fields;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const std::string key = segments[i].toStdString();
        if (!at->is_object() || !at->contains(key))
            return;
        if (i == segments.size() - 1) {
            at->erase(key);
            return;
        }
        OrderedJson& next = (*at)[key];
        if (!next.is_object() || !next.contains("mapValue") || !next["mapValue"].contains("fields"))
            return;
        at = &next["mapValue"]["fields"];
    }
}

FakeCloudServer::Reply jsonReply(int status, const OrderedJson& body) {
    FakeCloudServer::Reply reply;
    reply.status = status;
    reply.body = dump(body);
    return reply;
}

// The body has the shape built by errorBody, {"error":{"code","message","status"}}.
FakeCloudServer::Reply errorReply(int status, const QString& message, const QString& name) {
    FakeCloudServer::Reply reply;
    reply.status = status;
    reply.body = FakeCloudServer::errorBody(status, message, name);
    return reply;
}

// An RFC 3339 time as the service reads it ("2026-01-02T03:04:05.123456Z",
// 0 to 9 fraction digits, "Z" or an offset), in nanoseconds since the epoch.
std::optional<qint64> rfc3339Nanos(const QString& text) {
    // Compiled once. Group 1 is the date and time, group 2 the optional fraction and group 3 the
    // zone.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The regex only checks digit counts, so out-of-range fields such as month 13 are caught here
    // as an invalid QDateTime.
    QDateTime whole = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!whole.isValid())
        return std::nullopt;
    // The wall-clock part is read as UTC first; the offset is applied afterwards in seconds.
    whole.setTimeZone(QTimeZone::utc());
    qint64 seconds = whole.toSecsSinceEpoch();
    const QString zone = match.captured(3);
    if (zone != QLatin1String("Z")) {
        const int minutes = zone.mid(1, 2).toInt() * 60 + zone.mid(4, 2).toInt();
        // A "+01:00" offset means local time runs ahead of UTC, so 3600 s are subtracted:
        // 03:04:05+01:00 gives the same seconds as 02:04:05Z. A "-05:30" offset adds 19800 s.
        seconds -= (zone.startsWith(QLatin1Char('-')) ? -1 : 1) * qint64(minutes) * 60;
    }
    // The fraction is padded on the right to nine digits, so ".123" becomes 123000000 ns. A
    // missing fraction pads to all zeros and becomes 0.
    const qint64 fraction = match.captured(2).leftJustified(9, QLatin1Char('0')).toLongLong();
    return seconds * 1'000'000'000 + fraction;
}

qint64 nanosOf(TimePoint time) {
    // Uses the same unit as rfc3339Nanos, so patch can compare an update-time precondition with a
    // stored time as two integers.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

QString randomText(int length) {
    // 64 usable characters, so bounded(64) picks each one evenly and never reaches the terminating
    // NUL at index 64.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(64)]);
    return text;
}
} // namespace

// ---- FakeCloudServer ----------------------------------------------------------------

OrderedJson FakeCloudServer::Request::json() const {
    // An empty body gives JSON null. Parsing without exceptions marks bad JSON as discarded, which
    // is also turned into null, so callers only need to test is_object.
    if (body.isEmpty())
        return nullptr;
    OrderedJson parsed = OrderedJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
    return parsed.is_discarded() ? OrderedJson() : parsed;
}

FakeCloudServer::FakeCloudServer(QObject* parent) : QAbstractHttpServer(parent) {}

FakeCloudServer::~FakeCloudServer() {
    // Stalled connections are never answered, so they are aborted here rather than left open;
    // empty entries are skipped.
    for (const auto& socket : m_stalled)
        if (socket)
            socket->abort();
}

bool FakeCloudServer::listen() {
    // Port 0 asks the OS for a free port. The returned port is 0 when binding fails, which is what
    // the bool reports.
    m_port = QAbstractHttpServer::listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

// Meaningful only after listen succeeded; before that it carries port 0.
QString FakeCloudServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeCloudServer::fail(const QString& pathPart, Failure failure, int times, const QByteArray& method) {
    // Rules are kept in insertion order and the first active match wins. A times value of 0 never
    // matches, and a negative value matches without limit.
    m_rules.append(Rule{pathPart, method, std::move(failure), times});
}

FakeCloudServer::Failure FakeCloudServer::status(int status, QByteArray body) {
    Failure failure;
    failure.kind = Failure::Kind::Status;
    failure.status = status;
    // An empty body is replaced by the standard error JSON, whose status name is "INTERNAL"
    // whatever the code is.
    failure.body = body.isEmpty() ? errorBody(status, QStringLiteral("Injected failure"), QStringLiteral("INTERNAL"))
                                  : std::move(body);
    return failure;
}

FakeCloudServer::Failure FakeCloudServer::stall() {
    Failure failure;
    failure.kind = Failure::Kind::Stall;
    return failure;
}

FakeCloudServer::Failure FakeCloudServer::slow(Milliseconds delay) {
    Failure failure;
    failure.kind = Failure::Kind::Slow;
    failure.delay = delay;
    return failure;
}

FakeCloudServer::Failure FakeCloudServer::reset() {
    Failure failure;
    failure.kind = Failure::Kind::Reset;
    return failure;
}

QList<FakeCloudServer::Request> FakeCloudServer::requestsTo(const QString& pathPart) const {
    QList<Request> found;
    // A plain substring test on the path alone, ignoring the query, so "lookup" matches
    // "/v1/accounts:lookup".
    for (const Request& request : requests)
        if (request.path.contains(pathPart))
            found << request;
    return found;
}

QByteArray FakeCloudServer::errorBody(int status, const QString& message, const QString& statusName) {
    OrderedJson error = OrderedJson::object();
    // For example, errorBody(404, "Not Found", "NOT_FOUND") gives
    // {"error":{"code":404,"message":"Not Found","status":"NOT_FOUND"}}.
    error["code"] = status;
    error["message"] = message.toStdString();
    error["status"] = statusName.toStdString();
    return dump(OrderedJson{{"error", error}});
}

bool FakeCloudServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The request is logged before any rule is tried, so stalled, reset and failed requests still
    // show up in `requests`. If several Authorization headers arrive, the last one is kept.
    Request logged;
    logged.method = methodName(request.method());
    logged.path = request.url().path();
    logged.query = QUrlQuery(request.url());
    for (const auto& [name, value] : request.headers())
        if (name.compare("authorization", Qt::CaseInsensitive) == 0)
            logged.authorization = value;
    logged.body = request.body();
    requests.append(logged);

    // At most one rule acts on a request: each branch of the switch returns.
    for (Rule& rule : m_rules) {
        if (rule.remaining == 0 || !logged.path.contains(rule.pathPart) ||
            (!rule.method.isEmpty() && rule.method != logged.method))
            continue;
        // Only positive counts go down, so a rule made with a negative count stays active.
        if (rule.remaining > 0)
            --rule.remaining;
        switch (rule.failure.kind) {
        case Failure::Kind::Stall:
            // Nothing is ever written to the socket. Returning true keeps the HTTP server from
            // answering the request some other way.
            m_stalled.append(socket);
            return true;
        case Failure::Kind::Reset:
            socket->abort();
            return true;
        case Failure::Kind::Status: {
            Reply reply;
            reply.status = rule.failure.status;
            reply.body = rule.failure.body;
            answer(request, socket, reply);
            return true;
        }
        case Failure::Kind::Slow: {
            // serve runs at once, so its logging and state changes happen on arrival; only the
            // write is delayed.
            const Reply reply = serve(logged);
            // Held in a shared_ptr so the copied lambda can keep the responder alive until the
            // timer fires.
            auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
            // The guarded pointer turns null if the socket is destroyed during the delay, and the
            // write is then skipped.
            const QPointer<QTcpSocket> alive(socket);
            runAfter(rule.failure.delay, this, [responder, alive, reply] {
                if (alive)
                    writeReply(*responder, reply);
            });
            return true;
        }
        }
    }
    // No rule matched, so the subclass gives its normal answer.
    answer(request, socket, serve(logged));
    return true;
}

void FakeCloudServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Uses the same JSON 404 shape as errorReply.
    answer(request, socket, errorReply(404, QStringLiteral("Not Found"), QStringLiteral("NOT_FOUND")));
}

void FakeCloudServer::answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
    QHttpServerResponder responder = makeResponder(request, socket);
    writeReply(responder, reply);
}

void FakeCloudServer::writeReply(QHttpServerResponder& responder, const Reply& reply) {
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
    // Content-Length is always written from the body size, so a client can read the whole reply
    // without waiting for the connection to close.
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

// ---- FakeSignInService ----------------------------------------------------------

FakeSignInService::FakeSignInService(QObject* parent) : FakeCloudServer(parent) {}

void FakeSignInService::useSettings() const {
    // Both bases point at this one server, and serve tells the endpoints apart by path.
    AppSettings::setOverride(Setting::FirebaseAuthBase, base());
    AppSettings::setOverride(Setting::FirebaseTokenBase, base());
}

FakeSignInService::Account& FakeSignInService::addAccount(const QString& email, const QString& password,
                                                          const QString& localId) {
    // Re-adding an existing localId updates the id, email and password but keeps flags such as
    // anonymous, disabled and deleted.
    Account& account = m_accounts[localId];
    account.localId = localId;
    account.email = email;
    account.password = password;
    return account;
}

FakeSignInService::Account* FakeSignInService::account(const QString& localId) {
    auto it = m_accounts.find(localId);
    // The pointer refers into m_accounts and stays valid until that entry is erased.
    return it == m_accounts.end() ? nullptr : &it->second;
}

QString FakeSignInService::base64Url(const QByteArray& bytes) {
    // The URL-safe alphabet without padding, as each JWT segment needs.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString FakeSignInService::signedToken(const OrderedJson& payload) const {
    // The header is fixed. The signature is an HMAC-SHA256 over "header.payload" with a fixed key,
    // which verify recomputes the same way.
    const QString head = base64Url(QByteArrayLiteral("{\"alg\":\"HS256\",\"kid\":\"fake-key-1\",\"typ\":\"JWT\"}"));
    const QString body = base64Url(dump(payload));
    const QByteArray signingInput = (head + QLatin1Char('.') + body).toLatin1();
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, QByteArrayLiteral("fake-signing-secret"),
                                                                  QCryptographicHash::Sha256);
    return head + QLatin1Char('.') + body + QLatin1Char('.') + base64Url(signature);
}

QString FakeSignInService::mintIdToken(const QString& localId, std::optional<std::chrono::seconds> lifetime) {
    const Account* found = account(localId);
    const qint64 issued = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    OrderedJson payload = OrderedJson::object();
    payload["iss"] = ("https://securetoken.google.com/" + projectId).toStdString();
    payload["aud"] = projectId.toStdString();
    payload["auth_time"] = issued;
    payload["user_id"] = localId.toStdString();
    payload["sub"] = localId.toStdString();
    payload["iat"] = issued;
    // For example, with issued 1000 and a one-hour default lifetime, exp is 4600. verify rejects
    // the token once the clock reaches 4600.
    payload["exp"] = issued + lifetime.value_or(tokenLifetime).count();
    // An unknown localId still gets a token, with no email and provider "password". verify then
    // rejects it because no account matches.
    if (found && !found->anonymous)
        payload["email"] = found->email.toStdString();
    payload["firebase"] = OrderedJson{{"identities", OrderedJson::object()},
                                      {"sign_in_provider", found && found->anonymous ? "anonymous" : "password"}};
    // The counter makes two tokens minted in the same second for the same user differ.
    payload["jti"] = QString::number(++m_serial).toStdString();
    const QString token = signedToken(payload);
    m_issued << token;
    return token;
}

QString FakeSignInService::mintRefreshToken(const QString& localId) {
    // A fixed prefix plus 60 random characters. The token is mapped to its owner so the token
    // endpoint can find the account.
    const QString token = QStringLiteral("AMf-vB") + randomText(60);
    m_refreshTokens.insert(token, localId);
    m_issued << token;
    return token;
}

void FakeSignInService::revokeRefreshTokens(const QString& localId) {
    // Only tokens already minted are marked. They stay in m_refreshTokens, so the token endpoint
    // answers TOKEN_EXPIRED for them rather than INVALID_REFRESH_TOKEN.
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end(); ++it)
        if (it.value() == localId)
            m_revoked.insert(it.key(), true);
}

std::optional<FakeSignInService::TokenInfo> FakeSignInService::verify(const QString& idToken) const {
    // Checks in order: three segments, a matching signature, a numeric exp later than now, and a
    // user_id naming an account that is neither deleted nor disabled.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray signingInput = (parts[0] + QLatin1Char('.') + parts[1]).toLatin1();
    const QString expected = base64Url(QMessageAuthenticationCode::hash(
        signingInput, QByteArrayLiteral("fake-signing-secret"), QCryptographicHash::Sha256));
    // The check compares base64url text, so any other encoding of the same signature fails.
    if (expected != parts[2])
        return std::nullopt;
    const QByteArray payloadBytes = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    const OrderedJson payload = OrderedJson::parse(payloadBytes.constBegin(), payloadBytes.constEnd(), nullptr, false);
    if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number())
        return std::nullopt;
    const qint64 nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    // An exp equal to the current second already counts as expired.
    if (payload["exp"].get<qint64>() <= nowSeconds)
        return std::nullopt;
    const QString uid = jsonString(payload, "user_id");
    auto it = m_accounts.find(uid);
    if (it == m_accounts.end() || it->second.deleted || it->second.disabled)
        return std::nullopt;
    return TokenInfo{uid, it->second.email, it->second.anonymous};
}

FakeCloudServer::Reply FakeSignInService::tokenAnswer(const Account& account, bool forRefresh,
                                                      const QString& refreshToken) {
    // A fresh id token comes with every answer, while a refresh passes the caller's refresh token
    // back unchanged instead of issuing a new one.
    const QString idToken = mintIdToken(account.localId);
    OrderedJson body = OrderedJson::object();
    // Refresh answers use the snake_case token-endpoint fields and sign-in answers use camelCase;
    // both give the lifetime as a string of seconds.
    if (forRefresh) {
        body["access_token"] = idToken.toStdString();
        body["expires_in"] = QString::number(tokenLifetime.count()).toStdString();
        body["token_type"] = "Bearer";
        body["refresh_token"] = refreshToken.toStdString();
        body["id_token"] = idToken.toStdString();
        body["user_id"] = account.localId.toStdString();
        body["project_id"] = "123456789012";
    } else {
        body["kind"] = "identitytoolkit#VerifyPasswordResponse";
        body["localId"] = account.localId.toStdString();
        body["email"] = account.email.toStdString();
        body["displayName"] = "";
        body["idToken"] = idToken.toStdString();
        body["registered"] = true;
        body["refreshToken"] = refreshToken.toStdString();
        body["expiresIn"] = QString::number(tokenLifetime.count()).toStdString();
    }
    return jsonReply(200, body);
}

FakeCloudServer::Reply FakeSignInService::serve(const Request& request) {
    // Every refusal is a 400 INVALID_ARGUMENT whose error code text appears both as message and as
    // errors[0].message.
    auto refuse = [](const QString& code) {
        Reply reply;
        reply.status = 400;
        OrderedJson error = OrderedJson::object();
        error["code"] = 400;
        error["message"] = code.toStdString();
        error["status"] = "INVALID_ARGUMENT";
        error["errors"] = OrderedJson::array(
            {OrderedJson{{"message", code.toStdString()}, {"domain", "global"}, {"reason", "invalid"}}});
        reply.body = dump(OrderedJson{{"error", error}});
        return reply;
    };
    // A method other than POST gets 404 before the path is even looked at.
    if (request.method != "POST")
        return errorReply(404, QStringLiteral("Not Found"), QStringLiteral("NOT_FOUND"));
    const QString path = request.path;
    const bool known = path == QLatin1String("/v1/accounts:signInWithPassword") ||
                       path == QLatin1String("/v1/accounts:lookup") || path == QLatin1String("/v1/accounts:signUp") ||
                       path == QLatin1String("/v1/token");
    if (!known)
        return errorReply(404, QStringLiteral("Not Found"), QStringLiteral("NOT_FOUND"));
    // The key is checked before the body is parsed, so a bad key wins over any body error.
    if (request.query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) != apiKey)
        return refuse(QStringLiteral("API key not valid. Please pass a valid API key."));
    const OrderedJson body = request.json();

    if (path.endsWith(QLatin1String(":signInWithPassword"))) {
        const QString email = jsonString(body, "email");
        const QString password = jsonString(body, "password");
        if (email.isEmpty())
            return refuse(QStringLiteral("INVALID_EMAIL"));
        if (password.isEmpty())
            return refuse(QStringLiteral("MISSING_PASSWORD"));
        // Emails are matched without regard to case, skipping anonymous and deleted accounts. A
        // disabled account is reported before its password is checked, so a wrong password on it
        // still gives USER_DISABLED.
        for (auto& [id, account] : m_accounts) {
            if (account.anonymous || account.deleted || account.email.compare(email, Qt::CaseInsensitive) != 0)
                continue;
            if (account.disabled)
                return refuse(QStringLiteral("USER_DISABLED"));
            if (account.password != password)
                return refuse(QStringLiteral("INVALID_PASSWORD"));
            return tokenAnswer(account, false, mintRefreshToken(account.localId));
        }
        return refuse(QStringLiteral("EMAIL_NOT_FOUND"));
    }
    if (path.endsWith(QLatin1String(":lookup"))) {
        const QString idToken = jsonString(body, "idToken");
        // This pre-check decodes the payload without checking the signature, so expired tokens and
        // deleted or disabled users get specific codes. Anything else that verify rejects becomes
        // INVALID_ID_TOKEN.
        const QStringList parts = idToken.split(QLatin1Char('.'));
        if (parts.size() == 3) {
            const QByteArray payloadBytes = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
            const OrderedJson payload =
                OrderedJson::parse(payloadBytes.constBegin(), payloadBytes.constEnd(), nullptr, false);
            const qint64 nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
            if (payload.is_object() && payload.contains("exp") && payload["exp"].is_number() &&
                payload["exp"].get<qint64>() <= nowSeconds)
                return refuse(QStringLiteral("TOKEN_EXPIRED"));
            auto it = m_accounts.find(jsonString(payload, "user_id"));
            if (it != m_accounts.end() && it->second.deleted)
                return refuse(QStringLiteral("USER_NOT_FOUND"));
            if (it != m_accounts.end() && it->second.disabled)
                return refuse(QStringLiteral("USER_DISABLED"));
        }
        const auto info = verify(idToken);
        if (!info)
            return refuse(QStringLiteral("INVALID_ID_TOKEN"));
        OrderedJson user = OrderedJson::object();
        user["localId"] = info->localId.toStdString();
        if (!info->anonymous)
            user["email"] = info->email.toStdString();
        user["emailVerified"] = false;
        // Fixed values for account details the fake does not track.
        user["passwordUpdatedAt"] = 1700000000000LL;
        user["providerUserInfo"] = OrderedJson::array();
        user["validSince"] = "1700000000";
        user["lastLoginAt"] = "1700000000000";
        user["createdAt"] = "1700000000000";
        user["lastRefreshAt"] = isoUtc(now()).toStdString();
        OrderedJson answer = OrderedJson::object();
        answer["kind"] = "identitytoolkit#GetAccountInfoResponse";
        answer["users"] = OrderedJson::array({user});
        return jsonReply(200, answer);
    }
    if (path.endsWith(QLatin1String(":signUp"))) {
        // The random part has '-' and '_' replaced, so the new id holds only letters and digits
        // after "anon".
        const QString localId = QStringLiteral("anon") + randomText(24).replace(QLatin1Char('-'), QLatin1Char('x'))
                                                             .replace(QLatin1Char('_'), QLatin1Char('y'));
        Account& account = m_accounts[localId];
        account.localId = localId;
        account.anonymous = true;
        const QString idToken = mintIdToken(localId);
        OrderedJson answer = OrderedJson::object();
        answer["kind"] = "identitytoolkit#SignupNewUserResponse";
        answer["idToken"] = idToken.toStdString();
        answer["refreshToken"] = mintRefreshToken(localId).toStdString();
        answer["expiresIn"] = QString::number(tokenLifetime.count()).toStdString();
        answer["localId"] = localId.toStdString();
        return jsonReply(200, answer);
    }
    // The token endpoint: JSON or form-encoded.
    QString grantType = jsonString(body, "grant_type");
    QString refreshToken = jsonString(body, "refresh_token");
    // A form-encoded body does not parse as JSON, so request.json() is null and both values are
    // read again from the form.
    if (!body.is_object()) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        grantType = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
        refreshToken = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    }
    if (grantType != QLatin1String("refresh_token"))
        return refuse(QStringLiteral("INVALID_GRANT_TYPE"));
    if (refreshToken.isEmpty())
        return refuse(QStringLiteral("MISSING_REFRESH_TOKEN"));
    if (!m_refreshTokens.contains(refreshToken))
        return refuse(QStringLiteral("INVALID_REFRESH_TOKEN"));
    // Checked only after the token is known, so an unknown token is reported as
    // INVALID_REFRESH_TOKEN even if revocation was requested.
    if (m_revoked.value(refreshToken))
        return refuse(QStringLiteral("TOKEN_EXPIRED"));
    // The owner is looked up on each refresh, so deleting or disabling an account after its token
    // was issued takes effect on the next refresh.
    Account* owner = account(m_refreshTokens.value(refreshToken));
    if (!owner || owner->deleted)
        return refuse(QStringLiteral("USER_NOT_FOUND"));
    if (owner->disabled)
        return refuse(QStringLiteral("USER_DISABLED"));
    return tokenAnswer(*owner, true, refreshToken);
}

// ---- FakeDocumentDatabase -------------------------------------------------------

FakeDocumentDatabase::FakeDocumentDatabase(const FakeSignInService* signIn, QObject* parent)
    : FakeCloudServer(parent), m_signIn(signIn) {}

void FakeDocumentDatabase::useSettings() const { AppSettings::setOverride(Setting::FirestoreBase, base()); }

QString FakeDocumentDatabase::documentsPath() const {
    // This is the URL path prefix; documentName gives the resource name used in answers. With
    // projectId "p", documentName("users/u1") is
    // "projects/p/databases/(default)/documents/users/u1".
    return QStringLiteral("/v1/projects/") + projectId + QStringLiteral("/databases/(default)/documents");
}

QString FakeDocumentDatabase::documentName(const QString& path) const {
    return QStringLiteral("projects/") + projectId + QStringLiteral("/databases/(default)/documents/") + path;
}

TimePoint FakeDocumentDatabase::nextWriteTime() {
    TimePoint at = now();
    // Write times strictly increase. When the clock has not moved since the last write, the new
    // write is placed 1 µs later, so updateTime preconditions can tell successive writes apart.
    if (at <= m_lastWrite)
        at = m_lastWrite + Microseconds(1);
    m_lastWrite = at;
    return at;
}

void FakeDocumentDatabase::putDocument(const QString& path, const OrderedJson& typedFields) {
    Document& document = documents[path];
    const TimePoint at = nextWriteTime();
    // A default TimePoint marks a document that was never written. createTime is set once and kept
    // on later writes.
    if (document.createTime == TimePoint{})
        document.createTime = at;
    document.updateTime = at;
    // Anything other than an object is stored as an empty field set.
    document.fields = typedFields.is_object() ? typedFields : OrderedJson::object();
}

OrderedJson FakeDocumentDatabase::fields(const QString& path) const {
    auto it = documents.find(path);
    return it == documents.end() ? OrderedJson() : it->second.fields;
}

OrderedJson FakeDocumentDatabase::documentJson(const QString& path, const Document& document,
                                               const std::optional<QStringList>& select) const {
    OrderedJson json = OrderedJson::object();
    json["name"] = documentName(path).toStdString();
    OrderedJson shown = OrderedJson::object();
    if (select) {
        // select names top-level fields only. A name that is not a top-level key, including a
        // dotted path, is skipped.
        for (const QString& field : *select)
            if (document.fields.contains(field.toStdString()))
                shown[field.toStdString()] = document.fields[field.toStdString()];
    } else {
        shown = document.fields;
    }
    // The "fields" key is left out when nothing would be shown.
    if (!shown.empty())
        json["fields"] = shown;
    json["createTime"] = isoUtc(document.createTime).toStdString();
    json["updateTime"] = isoUtc(document.updateTime).toStdString();
    return json;
}

FakeDocumentDatabase::Caller FakeDocumentDatabase::caller(const Request& request) const {
    Caller who;
    // A request with no Authorization header is anonymous: neither present nor invalid.
    if (request.authorization.isEmpty())
        return who;
    if (!request.authorization.startsWith("Bearer ")) {
        who.invalid = true;
        return who;
    }
    // mid(7) drops the "Bearer " prefix. Without a sign-in service, every bearer token counts as
    // invalid.
    const auto info = m_signIn ? m_signIn->verify(QString::fromUtf8(request.authorization.mid(7))) : std::nullopt;
    if (!info) {
        who.invalid = true;
        return who;
    }
    who.present = true;
    who.uid = info->localId;
    return who;
}

std::optional<FakeCloudServer::Reply> FakeDocumentDatabase::refuseAccess(const Caller& who, const QString& collection,
                                                                         const QString& id, const OrderedJson* stored,
                                                                         const OrderedJson* incoming, bool write) const {
    // A nullopt return means the call is allowed. Invalid credentials give 401 before any
    // collection rule is applied.
    const Reply unauthenticated = errorReply(
        401,
        QStringLiteral("Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
                       "or other valid authentication credential."),
        QStringLiteral("UNAUTHENTICATED"));
    const Reply denied =
        errorReply(403, QStringLiteral("Missing or insufficient permissions."), QStringLiteral("PERMISSION_DENIED"));
    if (who.invalid)
        return unauthenticated;
    // Anyone may read config, even without a token. Writes need a signed-in caller whose uid
    // equals adminUid, and an empty adminUid lets nobody write.
    if (collection == QLatin1String("config")) {
        if (!write)
            return std::nullopt;
        if (!who.present)
            return unauthenticated;
        return (!adminUid.isEmpty() && who.uid == adminUid) ? std::nullopt : std::optional<Reply>(denied);
    }
    if (!who.present)
        return unauthenticated;
    auto ownerOf = [](const OrderedJson* fields) {
        if (!fields || !fields->is_object() || !fields->contains("userId"))
            return QString();
        return jsonString((*fields)["userId"], "stringValue");
    };
    // Both the stored document and the incoming fields must carry a userId stringValue equal to
    // the caller's uid. A missing userId reads as empty text. Reading a missing document is
    // allowed here and then answered with 404.
    if (collection == QLatin1String("synced_lists")) {
        if (stored && ownerOf(stored) != who.uid)
            return denied;
        if (write && incoming && ownerOf(incoming) != who.uid)
            return denied;
        return std::nullopt;
    }
    if (collection == QLatin1String("sync_metadata") || collection == QLatin1String("users"))
        return id == who.uid ? std::nullopt : std::optional<Reply>(denied);
    // Any signed-in caller may read and write shared_lists.
    if (collection == QLatin1String("shared_lists"))
        return std::nullopt;
    // Every other collection is refused, even to signed-in callers.
    return denied;
}

FakeCloudServer::Reply FakeDocumentDatabase::serve(const Request& request) {
    const QString root = documentsPath();
    // A path outside the documents root gets an HTML 404 rather than the JSON error shape.
    if (!request.path.startsWith(root)) {
        Reply reply;
        reply.status = 404;
        reply.contentType = QByteArrayLiteral("text/html; charset=UTF-8");
        reply.body = QByteArrayLiteral("<!DOCTYPE html><html lang=en><title>Error 404 (Not Found)</title>"
                                       "<p><b>404.</b> <ins>That's an error.</ins></html>");
        return reply;
    }
    const QString rest = request.path.mid(root.size());
    const Caller who = caller(request);
    if (rest == QLatin1String(":runQuery") && request.method == "POST")
        return runQuery(request, who);
    // For example, "/users/u1" splits into ["users","u1"]. An empty rest, or one not starting with
    // '/', gives an empty list and ends in the 400 below.
    const QStringList segments = rest.startsWith(QLatin1Char('/')) ? rest.mid(1).split(QLatin1Char('/')) : QStringList();
    if (segments.size() == 1 && request.method == "POST") {
        const QString collection = segments[0];
        const QString id = request.query.queryItemValue(QStringLiteral("documentId"), QUrl::FullyDecoded);
        // The id comes from the documentId query item and must be a single, non-empty path
        // segment.
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            return errorReply(400, QStringLiteral("Invalid document id"), QStringLiteral("INVALID_ARGUMENT"));
        const QString path = collection + QLatin1Char('/') + id;
        const OrderedJson body = request.json();
        const OrderedJson incoming = body.is_object() && body.contains("fields") ? body["fields"] : OrderedJson::object();
        auto it = documents.find(path);
        // Access is checked before existence, so a caller who may not touch an existing document
        // gets 403 rather than 409.
        if (const auto refused = refuseAccess(who, collection, id, it == documents.end() ? nullptr : &it->second.fields,
                                              &incoming, true))
            return *refused;
        if (it != documents.end())
            return errorReply(409, QStringLiteral("Document already exists: ") + documentName(path),
                              QStringLiteral("ALREADY_EXISTS"));
        putDocument(path, incoming);
        return jsonReply(200, documentJson(path, documents[path]));
    }
    // Only collection/document paths are served; deeper paths such as "a/b/c/d" are refused with
    // 400.
    if (segments.size() != 2 || segments[1].isEmpty())
        return errorReply(400, QStringLiteral("Invalid document path"), QStringLiteral("INVALID_ARGUMENT"));
    const QString collection = segments[0];
    const QString id = segments[1];
    const QString path = collection + QLatin1Char('/') + id;
    if (request.method == "GET") {
        auto it = documents.find(path);
        // Access is checked before existence, so a refused caller cannot learn whether the
        // document exists. An allowed read of a missing document gets 404.
        if (const auto refused =
                refuseAccess(who, collection, id, it == documents.end() ? nullptr : &it->second.fields, nullptr, false))
            return *refused;
        if (it == documents.end())
            return errorReply(404, QStringLiteral("Document \"%1\" not found.").arg(documentName(path)),
                              QStringLiteral("NOT_FOUND"));
        return jsonReply(200, documentJson(path, it->second));
    }
    if (request.method == "PATCH")
        return patch(request, who, collection, id);
    // Any other method on a document, DELETE included, is refused with 400.
    return errorReply(400, QStringLiteral("Unsupported method"), QStringLiteral("INVALID_ARGUMENT"));
}

FakeCloudServer::Reply FakeDocumentDatabase::patch(const Request& request, const Caller& who, const QString& collection,
                                                   const QString& id) {
    const QString path = collection + QLatin1Char('/') + id;
    const OrderedJson body = request.json();
    // Bad JSON, an empty body or a non-object body all end here.
    if (!body.is_object())
        return errorReply(400, QStringLiteral("Invalid JSON payload received."), QStringLiteral("INVALID_ARGUMENT"));
    const OrderedJson incoming = body.contains("fields") ? body["fields"] : OrderedJson::object();
    auto it = documents.find(path);
    const bool exists = it != documents.end();
    const QStringList mask =
        request.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);

    // The fields the document would hold afterwards (for the access check).
    OrderedJson result = exists ? it->second.fields : OrderedJson::object();
    // Without a mask the whole field set is replaced. With one, only the listed paths change: mask
    // "a.b" copies a.b from the incoming fields and keeps a's other keys, while a listed path
    // missing from the incoming fields is deleted. Incoming fields not named in the mask are
    // ignored.
    if (mask.isEmpty()) {
        result = incoming;
    } else {
        for (const QString& fieldPath : mask) {
            const QStringList parts = splitFieldPath(fieldPath);
            if (const OrderedJson* value = findPath(incoming, parts))
                setPath(result, parts, *value);
            else
                removePath(result, parts);
        }
    }
    // The would-be result is checked, before any precondition, so a denied caller gets 403 ahead
    // of 404, 409 or 400.
    if (const auto refused = refuseAccess(who, collection, id, exists ? &it->second.fields : nullptr, &result, true))
        return *refused;

    const QString mustExist = request.query.queryItemValue(QStringLiteral("currentDocument.exists"));
    const QString updateTime = request.query.queryItemValue(QStringLiteral("currentDocument.updateTime"), QUrl::FullyDecoded);
    // exists=true on a missing document gives 404, and exists=false on an existing one gives 409.
    if (mustExist == QLatin1String("true") && !exists)
        return errorReply(404, QStringLiteral("No document to update: ") + documentName(path), QStringLiteral("NOT_FOUND"));
    if (mustExist == QLatin1String("false") && exists)
        return errorReply(409, QStringLiteral("Document already exists: ") + documentName(path),
                          QStringLiteral("ALREADY_EXISTS"));
    if (!updateTime.isEmpty()) {
        // The service compares times, not texts.
        const std::optional<qint64> required = rfc3339Nanos(updateTime);
        if (!required)
            return errorReply(400, QStringLiteral("Invalid value at 'current_document.update_time'"),
                              QStringLiteral("INVALID_ARGUMENT"));
        if (!exists || nanosOf(it->second.updateTime) != *required)
            return errorReply(400, QStringLiteral("the stored version does not match the required base version"),
                              QStringLiteral("FAILED_PRECONDITION"));
    }
    // With no precondition, a patch on a missing document creates it unless this flag is set.
    if (!exists && missingPatchIs404)
        return errorReply(404, QStringLiteral("No document to update: ") + documentName(path), QStringLiteral("NOT_FOUND"));
    // putDocument keeps an existing document's createTime and gives it a new updateTime.
    putDocument(path, result);
    return jsonReply(200, documentJson(path, documents[path]));
}

FakeCloudServer::Reply FakeDocumentDatabase::runQuery(const Request& request, const Caller& who) {
    const OrderedJson body = request.json();
    if (!body.is_object() || !body.contains("structuredQuery") || !body["structuredQuery"].is_object())
        return errorReply(400, QStringLiteral("Invalid JSON payload received."), QStringLiteral("INVALID_ARGUMENT"));
    const OrderedJson& query = body["structuredQuery"];
    QString collection;
    // Only the first "from" entry's collectionId is used.
    if (query.contains("from") && query["from"].is_array() && !query["from"].empty())
        collection = jsonString(query["from"][0], "collectionId");
    QString filterField;
    OrderedJson filterValue;
    // Only a single fieldFilter with EQUAL is understood; a where clause without a fieldFilter
    // applies no filter at all.
    if (query.contains("where") && query["where"].is_object() && query["where"].contains("fieldFilter")) {
        const OrderedJson& filter = query["where"]["fieldFilter"];
        if (jsonString(filter, "op") != QLatin1String("EQUAL"))
            return errorReply(400, QStringLiteral("Unsupported operator"), QStringLiteral("INVALID_ARGUMENT"));
        if (filter.contains("field"))
            filterField = jsonString(filter["field"], "fieldPath");
        if (filter.contains("value"))
            filterValue = filter["value"];
    }
    std::optional<QStringList> select;
    if (query.contains("select") && query["select"].is_object() && query["select"].contains("fields")) {
        QStringList fields;
        for (const OrderedJson& field : query["select"]["fields"])
            fields << jsonString(field, "fieldPath");
        select = fields;
    }
    // Access: the query must be limited to the caller's own documents.
    if (who.invalid || !who.present)
        return errorReply(401, QStringLiteral("Request had invalid authentication credentials."),
                          QStringLiteral("UNAUTHENTICATED"));
    // A synced_lists query must filter userId on exactly the caller's uid, mirroring the
    // per-document ownership rule.
    if (collection == QLatin1String("synced_lists") &&
        (filterField != QLatin1String("userId") || jsonString(filterValue, "stringValue") != who.uid))
        return errorReply(403, QStringLiteral("Missing or insufficient permissions."), QStringLiteral("PERMISSION_DENIED"));
    // Only synced_lists and shared_lists can be queried.
    if (collection != QLatin1String("synced_lists") && collection != QLatin1String("shared_lists"))
        return errorReply(403, QStringLiteral("Missing or insufficient permissions."), QStringLiteral("PERMISSION_DENIED"));

    const std::string readTime = isoUtc(now()).toStdString();
    OrderedJson answer = OrderedJson::array();
    const QString prefix = collection + QLatin1Char('/');
    for (const auto& [path, document] : documents) {
        // The trailing '/' in the prefix keeps a collection named, for example, "synced_lists_old"
        // from matching.
        if (!path.startsWith(prefix))
            continue;
        if (!filterField.isEmpty()) {
            const std::string key = filterField.toStdString();
            // The whole typed value is compared, so {"stringValue":"u1"} matches only that exact
            // value and type, and only a top-level field.
            if (!document.fields.contains(key) || document.fields[key] != filterValue)
                continue;
        }
        answer.push_back(OrderedJson{{"document", documentJson(path, document, select)}, {"readTime", readTime}});
    }
    // With no matches the answer is one element holding only readTime, never an empty array.
    if (answer.empty())
        answer.push_back(OrderedJson{{"readTime", readTime}});
    return jsonReply(200, answer);
}
