#pragma once

#include "cloud_fakes.h"
#include "platform/host_lookup.h"
#include "test_support.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// An in-process code-hosting REST service on 127.0.0.1 (a free port), over
// http or https. It speaks the shapes the repository client uses:
//   GET /repos/<owner>/<repo>                          repository
//   GET /repos/<owner>/<repo>/commits/<branch>         {"sha": ...}
//   GET /repos/<owner>/<repo>/git/trees/<branch>?recursive=1
//   GET /repos/<owner>/<repo>/git/blobs/<sha>          Base64 content in 60-character lines
// with rate-limit headers on every answer and GitHub's 404 body for anything
// unknown. Rules inject failures (statuses, headers, garbled bodies, reset
// connections, stalls) ahead of the content.
class FakeGitHubServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Request {
        QString path; // decoded path
        QString query;
        QByteArray authorization; // empty when absent
        QByteArray accept;
    };

    struct Reply {
        // Stall: headers never come. Trickle: a 200 announcing 100000 bytes,
        // then one byte every 50 ms for ever. Endless: a 200 without a
        // length, then body bytes as fast as the connection takes them.
        enum class Action { Answer, Reset, Stall, Trickle, Endless };
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        Action action = Action::Answer;
    };
    // Answers a request, or nothing to let the next rule or the content answer.
    using Rule = std::function<std::optional<Reply>(const Request&)>;

    explicit FakeGitHubServer(QObject* parent = nullptr);
    ~FakeGitHubServer() override;

    bool listenHttp();
    bool listenHttps(const QSslCertificate& certificate, const QSslKey& key);
    QString baseUrl() const;
    // TCP connections accepted so far (TLS handshakes that failed included).
    int connectionCount() const { return m_connections; }

    // ---- content
    // Replaces the branch with these files (path -> bytes) and a new commit.
    void setBranch(const QString& owner, const QString& repository, const QString& branch,
                   const QMap<QString, QByteArray>& files);
    // Every regular file under `folder`, at its relative path.
    static QMap<QString, QByteArray> filesOf(const QString& folder);
    void removeBranch(const QString& owner, const QString& repository, const QString& branch);
    void removeRepository(const QString& owner, const QString& repository);
    // A new commit id for the branch, content unchanged.
    void bumpCommit(const QString& owner, const QString& repository, const QString& branch);
    // Appends a raw entry ({"path", "type", "sha"}) to the branch tree.
    void addTreeEntry(const QString& owner, const QString& repository, const QString& branch,
                      const QJsonObject& entry);
    // Serves `content` verbatim as the blob's "content" member.
    void setRawBlobContent(const QString& sha, const QString& content);
    QString commitOf(const QString& owner, const QString& repository, const QString& branch) const;
    // Git's blob id of some bytes.
    static QString blobSha(const QByteArray& content);

    // ---- failures
    void addRule(Rule rule) { m_rules.append(std::move(rule)); }
    void clearRules() { m_rules.clear(); }
    // Answers requests whose path contains `pathPart` with `reply`, at most
    // `times` times (-1: always).
    void failPath(const QString& pathPart, Reply reply, int times = -1);
    static Reply statusReply(int status, QByteArray body = {});

    // ---- what was asked
    QList<Request> requests;
    int countRequests(const QString& pathPart) const;
    QStringList requestPaths() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Entry {
        QString path;
        QString type;
        QString sha;
    };
    struct Branch {
        QString commit;
        QList<Entry> entries;
        QList<QJsonObject> rawEntries;
    };
    struct Repository {
        QMap<QString, Branch> branches;
    };

    Reply route(const Request& request);
    void answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
    Repository* findRepository(const QString& owner, const QString& repository);
    static QString key(const QString& owner, const QString& repository);

    bool m_https = false;
    quint16 m_port = 0;
    int m_connections = 0;
    int m_commitCounter = 0;
    QHash<QString, Repository> m_repositories;
    QHash<QString, QByteArray> m_blobs;       // sha -> bytes
    QHash<QString, QString> m_rawBlobContent; // sha -> content member served verbatim
    QHash<QString, QByteArray> m_blobBodies;  // sha -> answer body, made once
    QList<Rule> m_rules;
    QList<QPointer<QTcpSocket>> m_stalled;
};

// A host look-up with a fixed answer, installed for its lifetime.
class FixedHostLookup final : public HostLookup {
public:
    explicit FixedHostLookup(QStringList answer = {QStringLiteral("127.0.0.1")});
    ~FixedHostLookup() override;
    QCoro::Task<QStringList> lookup(QString host) override;

    QStringList addresses;
    std::optional<QString> failure; // thrown as AppException when set
    int calls = 0;
};

// A self-signed certificate for 127.0.0.1 made with the openssl command;
// nothing when openssl is missing or fails.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};
std::optional<TestCertificate> makeSelfSignedCertificate(const QString& folder);

// What a code-hosting test needs, undone when it ends: a fresh data folder,
// the fake on 127.0.0.1 with the API base pointed at it, a host look-up that
// answers 127.0.0.1, a registered cloud client (no tokens until set), no .env
// token, no rules site (a closed port: tests that need one point
// `Setting::RulesSiteBase` at a FakeRulesSite), a 2 s request time-out, and
// recorded snackbars and log calls.
class GitHubTestBed {
public:
    GitHubTestBed();
    ~GitHubTestBed();
    bool isListening() const { return m_listening; }

    void setCloudTokens(const QStringList& tokens) { cloud->githubTokens = tokens; }
    void setEnvToken(const QString& token);
    void setRequestTimeout(int milliseconds);
    // <data>/BSData/<id>
    QString storePath(const QString& id = QString()) const;
    QString recordsPath() const { return data.filePath(QStringLiteral("repository_info.json")); }
    // Every logging call so far, one line each (debug lines included, before redaction).
    QString logText() const;

    TempDataDir data;
    RecordingLog log;
    FakeGitHubServer server;
    FixedHostLookup lookup;
    RecordingNotifier notifier;
    std::shared_ptr<ScriptedCloudClient> cloud;

private:
    bool m_listening = false;
};
