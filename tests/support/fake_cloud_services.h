#pragma once

#include "models/common_models.h"
#include "platform/clock.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class QHttpServerResponder;
class QTcpSocket;

// Machinery shared by the cloud fakes (see wire_shapes.md): a request log,
// injected failures and a server clock.
class FakeCloudServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;   // decoded path
        QUrlQuery query;
        QByteArray authorization;
        QByteArray body;
        // The body as JSON (null when it is none).
        OrderedJson json() const;
    };
    struct Failure {
        enum class Kind { Status, Stall, Reset, Slow };
        Kind kind = Kind::Status;
        int status = 500;
        QByteArray body;
        Milliseconds delay{0}; // Slow: the request is served, its answer sent this much later
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json; charset=UTF-8");
    };

    explicit FakeCloudServer(QObject* parent = nullptr);
    ~FakeCloudServer() override;

    bool listen();
    QString origin() const;
    // The base the settings point at: origin + "/v1".
    QString base() const { return origin() + QStringLiteral("/v1"); }

    // The next `times` requests (-1: all) whose method matches (empty: any)
    // and whose path contains `pathPart` fail with `failure`.
    void fail(const QString& pathPart, Failure failure, int times = 1, const QByteArray& method = {});
    static Failure status(int status, QByteArray body = {});
    static Failure stall();
    static Failure reset();
    // The request takes effect at once; its answer leaves `delay` later on
    // the process clock (a slow network).
    static Failure slow(Milliseconds delay);
    void clearFailures() { m_rules.clear(); }

    // The server clock: the process clock moved by an offset the test sets.
    TimePoint now() const { return Clock::instance().now() + m_offset; }
    void advanceClock(std::chrono::seconds by) { m_offset += std::chrono::duration_cast<Microseconds>(by); }

    QList<Request> requests;
    // Requests whose path contains `pathPart`.
    QList<Request> requestsTo(const QString& pathPart) const;

    static QByteArray errorBody(int status, const QString& message, const QString& statusName);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;
    virtual Reply serve(const Request& request) = 0;

private:
    struct Rule {
        QString pathPart;
        QByteArray method;
        Failure failure;
        int remaining;
    };
    void answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
    static void writeReply(QHttpServerResponder& responder, const Reply& reply);

    quint16 m_port = 0;
    Microseconds m_offset{0};
    QList<Rule> m_rules;
    QList<QPointer<QTcpSocket>> m_stalled;
};

// The hosted sign-in service: password sign-in, look-up, anonymous sign-up
// and the token endpoint, with JWT-shaped ID tokens (HS256, claims
// "user_id", "sub", "email", "exp", ...).
class FakeSignInService : public FakeCloudServer {
    Q_OBJECT
public:
    struct Account {
        QString localId;
        QString email;
        QString password;
        bool anonymous = false;
        bool disabled = false;
        bool deleted = false;
    };
    struct TokenInfo {
        QString localId;
        QString email;
        bool anonymous = false;
    };

    explicit FakeSignInService(QObject* parent = nullptr);

    // Points Setting::FirebaseAuthBase and FirebaseTokenBase here.
    void useSettings() const;

    QString apiKey = QStringLiteral("fake-api-key-AIzaSyD0123456789abcdef");
    QString projectId = QStringLiteral("vantrel");
    std::chrono::seconds tokenLifetime{3600};

    Account& addAccount(const QString& email, const QString& password, const QString& localId);
    Account* account(const QString& localId);
    // An ID token for the account, valid for `lifetime` from the server clock
    // (a negative lifetime makes an expired token).
    QString mintIdToken(const QString& localId, std::optional<std::chrono::seconds> lifetime = std::nullopt);
    QString mintRefreshToken(const QString& localId);
    // Refresh tokens of the account stop working ("TOKEN_EXPIRED").
    void revokeRefreshTokens(const QString& localId);
    // The account behind a valid ID token (signature, expiry, account state).
    std::optional<TokenInfo> verify(const QString& idToken) const;
    // Every token and refresh token handed out so far (for hygiene checks).
    QStringList issuedSecrets() const { return m_issued; }

    // A JWT with a chosen payload (signed like the real ones).
    QString signedToken(const OrderedJson& payload) const;
    static QString base64Url(const QByteArray& bytes);

protected:
    Reply serve(const Request& request) override;

private:
    Reply tokenAnswer(const Account& account, bool forRefresh, const QString& refreshToken);
    std::map<QString, Account> m_accounts;               // by localId
    QHash<QString, QString> m_refreshTokens;             // token -> localId
    QHash<QString, bool> m_revoked;                      // refresh token -> revoked
    QStringList m_issued;
    int m_serial = 0;
};

// The hosted document database (see wire_shapes.md), with its access rules.
class FakeDocumentDatabase : public FakeCloudServer {
    Q_OBJECT
public:
    struct Document {
        OrderedJson fields = OrderedJson::object(); // typed values as received
        TimePoint createTime;
        TimePoint updateTime;
    };

    explicit FakeDocumentDatabase(const FakeSignInService* signIn, QObject* parent = nullptr);

    // Points Setting::FirestoreBase here.
    void useSettings() const;

    QString projectId = QStringLiteral("vantrel");
    // The one account that may write `config`.
    QString adminUid;
    // A PATCH of a missing document answers 404 instead of creating it.
    bool missingPatchIs404 = false;

    // Documents by "<collection>/<id>".
    std::map<QString, Document> documents;
    void putDocument(const QString& path, const OrderedJson& typedFields);
    bool hasDocument(const QString& path) const { return documents.count(path) > 0; }
    // The stored typed fields (null when absent).
    OrderedJson fields(const QString& path) const;
    // "/v1/projects/<p>/databases/(default)/documents".
    QString documentsPath() const;
    QString documentName(const QString& path) const;

protected:
    Reply serve(const Request& request) override;

private:
    struct Caller {
        bool present = false; // a valid token came
        bool invalid = false; // a token came and was refused
        QString uid;
    };
    Caller caller(const Request& request) const;
    std::optional<Reply> refuseAccess(const Caller& who, const QString& collection, const QString& id,
                                      const OrderedJson* stored, const OrderedJson* incoming, bool write) const;
    OrderedJson documentJson(const QString& path, const Document& document,
                             const std::optional<QStringList>& select = std::nullopt) const;
    Reply runQuery(const Request& request, const Caller& who);
    Reply patch(const Request& request, const Caller& who, const QString& collection, const QString& id);
    TimePoint nextWriteTime();

    const FakeSignInService* m_signIn;
    TimePoint m_lastWrite{};
};
