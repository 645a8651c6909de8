/*
 * A local HTTP or HTTPS server that imitates the GitHub REST endpoints for repository info, branch
 * commits, git trees and git blobs, answering from in-memory repositories that setBranch fills.
 * handleRequest logs each request, then asks the rules added by tests in order, and the first rule
 * that returns a reply wins; otherwise route builds the answer from the stored data. answer either
 * writes a normal JSON reply with rate-limit headers or acts out a reset, stall, trickle or
 * endless body. FixedHostLookup takes over the global host lookup, makeSelfSignedCertificate
 * produces an HTTPS identity through the openssl tool, and GitHubTestBed points settings,
 * environment and service registry at the fake and undoes this when destroyed.
 */
#include "fake_github_server.h"

#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/environment.h"
#include "platform/service_registry.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslServer>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {
// statusReply uses this body for a 404 that was given no body of its own.
const QByteArray kNotFound =
    QByteArrayLiteral(R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})");

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Base64 in lines of 60 characters, each ending with "\n", as the service sends it.
QString base64Lines(const QByteArray& content) {
    const QByteArray encoded = content.toBase64();
    QByteArray lines;
    // Worked size: 100 content bytes encode to 136 characters, split into lines of 60, 60 and 16
    // characters plus three newlines, which is 139 bytes, exactly the 136 + 136/60 + 1 reserved.
    lines.reserve(encoded.size() + encoded.size() / 60 + 1);
    for (qsizetype i = 0; i < encoded.size(); i += 60) {
        // The last line may be shorter than 60; the min stops the copy at the end of the encoding.
        lines.append(encoded.constData() + i, std::min<qsizetype>(60, encoded.size() - i));
        lines.append('\n');
    }
    return QString::fromLatin1(lines);
}
} // namespace

FakeGitHubServer::FakeGitHubServer(QObject* parent) : QAbstractHttpServer(parent) {}

FakeGitHubServer::~FakeGitHubServer() {
    // Stalled sockets are never answered, so they are aborted here to let their clients see the
    // connection drop; a null QPointer means the socket is already gone.
    for (const auto& socket : m_stalled)
        if (socket)
            socket->abort();
}

bool FakeGitHubServer::listenHttp() {
    // Port 0 lets the system pick a free port; listen returns 0 on failure, which the return value
    // reports.
    m_port = listen(QHostAddress::LocalHost, 0);
    // m_connections counts accepted TCP connections, so tests can tell whether a client reused a
    // connection.
    for (QTcpServer* server : servers())
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] { ++m_connections; });
    return m_port != 0;
}

bool FakeGitHubServer::listenHttps(const QSslCertificate& certificate, const QSslKey& key) {
    m_https = true;
    sslSetup(certificate, key);
    m_port = listen(QHostAddress::LocalHost, 0);
    // Over TLS the count is taken from started handshakes instead of plain pending connections.
    for (QTcpServer* server : servers())
        if (auto* ssl = qobject_cast<QSslServer*>(server))
            connect(ssl, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connections; });
    return m_port != 0;
}

QString FakeGitHubServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QString FakeGitHubServer::key(const QString& owner, const QString& repository) {
    return owner + QLatin1Char('/') + repository;
}

FakeGitHubServer::Repository* FakeGitHubServer::findRepository(const QString& owner,
                                                               const QString& repository) {
    auto it = m_repositories.find(key(owner, repository));
    // The pointer aims into m_repositories and stays usable only until that hash next changes.
    return it == m_repositories.end() ? nullptr : &it.value();
}

QString FakeGitHubServer::blobSha(const QByteArray& content) {
    // Git's blob id: SHA-1 over "blob <size>\0" followed by the bytes, so identical content gets
    // the same sha in every branch and repository.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayLiteral("blob ") + QByteArray::number(content.size()) + '\0');
    hash.addData(content);
    return QString::fromLatin1(hash.result().toHex());
}

void FakeGitHubServer::setBranch(const QString& owner, const QString& repository, const QString& branch,
                                 const QMap<QString, QByteArray>& files) {
    // The branch is rebuilt from scratch, so files missing from `files` disappear from its tree;
    // their blobs stay in m_blobs, which nothing here ever empties.
    Branch content;
    QSet<QString> folders;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString sha = blobSha(it.value());
        m_blobs.insert(sha, it.value());
        // Folders appear as "tree" entries before their files, as in a real tree.
        const QStringList segments = it.key().split(QLatin1Char('/'));
        // Example: "a/b/c.json" splits into three segments, so depths 1 and 2 add "a" and "a/b"
        // once each before the blob entry. The folder sha comes from hashing the folder path as if
        // it were blob content.
        for (int depth = 1; depth < segments.size(); ++depth) {
            const QString folder = segments.mid(0, depth).join(QLatin1Char('/'));
            if (!folders.contains(folder)) {
                folders.insert(folder);
                content.entries.append({folder, QStringLiteral("tree"), blobSha(folder.toUtf8())});
            }
        }
        content.entries.append({it.key(), QStringLiteral("blob"), sha});
    }
    // operator[] creates the repository when it does not exist yet, and bumpCommit then gives the
    // branch a fresh commit sha.
    m_repositories[key(owner, repository)].branches.insert(branch, content);
    bumpCommit(owner, repository, branch);
}

QMap<QString, QByteArray> FakeGitHubServer::filesOf(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Keys are paths relative to `folder`, with '/' separators; files that cannot be opened are
    // skipped without notice.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

void FakeGitHubServer::removeBranch(const QString& owner, const QString& repository, const QString& branch) {
    if (Repository* repo = findRepository(owner, repository))
        repo->branches.remove(branch);
}

void FakeGitHubServer::removeRepository(const QString& owner, const QString& repository) {
    m_repositories.remove(key(owner, repository));
}

void FakeGitHubServer::bumpCommit(const QString& owner, const QString& repository, const QString& branch) {
    // The sha hashes "owner/repo/branch/N", where N comes from a counter shared by all
    // repositories, so every bump gives a new sha even when the content is unchanged; a missing
    // repository or branch makes this a no-op.
    if (Repository* repo = findRepository(owner, repository); repo && repo->branches.contains(branch))
        repo->branches[branch].commit =
            QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("%1/%2/%3")
                                                             .arg(key(owner, repository), branch)
                                                             .arg(++m_commitCounter)
                                                             .toUtf8(),
                                                         QCryptographicHash::Sha1)
                                    .toHex());
}

void FakeGitHubServer::addTreeEntry(const QString& owner, const QString& repository, const QString& branch,
                                    const QJsonObject& entry) {
    // Raw entries are sent verbatim after the generated entries, so a test can put in entries the
    // generator never makes.
    if (Repository* repo = findRepository(owner, repository); repo && repo->branches.contains(branch))
        repo->branches[branch].rawEntries.append(entry);
}

void FakeGitHubServer::setRawBlobContent(const QString& sha, const QString& content) {
    // Raw content is served as the "content" field exactly as given, takes priority over m_blobs,
    // and needs no stored blob for the same sha.
    m_rawBlobContent.insert(sha, content);
}

QString FakeGitHubServer::commitOf(const QString& owner, const QString& repository,
                                   const QString& branch) const {
    const auto it = m_repositories.find(key(owner, repository));
    // A missing repository gives an empty string, and so does a missing branch, because value()
    // returns a default Branch.
    return it == m_repositories.end() ? QString() : it->branches.value(branch).commit;
}

FakeGitHubServer::Reply FakeGitHubServer::statusReply(int status, QByteArray body) {
    Reply reply;
    reply.status = status;
    // Only an empty 404 is given the GitHub-style body; any other status keeps its body as passed,
    // empty or not.
    reply.body = body.isEmpty() && status == 404 ? kNotFound : std::move(body);
    return reply;
}

void FakeGitHubServer::failPath(const QString& pathPart, Reply reply, int times) {
    // The counter sits in a shared_ptr because the lambda is copied into m_rules yet has to count
    // down. A negative `times` never reaches zero, so the rule fires forever; a `times` of 0 never
    // fires; with 2 it fires twice and then passes requests on.
    auto remaining = std::make_shared<int>(times);
    addRule([pathPart, reply, remaining](const Request& request) -> std::optional<Reply> {
        if (!request.path.contains(pathPart) || *remaining == 0)
            return std::nullopt;
        if (*remaining > 0)
            --*remaining;
        return reply;
    });
}

int FakeGitHubServer::countRequests(const QString& pathPart) const {
    // Matching is by substring of the decoded path, the same test failPath uses.
    return int(std::count_if(requests.begin(), requests.end(),
                             [&pathPart](const Request& r) { return r.path.contains(pathPart); }));
}

QStringList FakeGitHubServer::requestPaths() const {
    QStringList paths;
    for (const Request& r : requests)
        paths << r.path + (r.query.isEmpty() ? QString() : QLatin1Char('?') + r.query);
    return paths;
}

bool FakeGitHubServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Only path, query, Authorization and Accept are recorded, and this happens before the rules
    // run, so requests that a rule fails still show up in `requests`.
    Request recorded;
    recorded.path = request.url().path();
    recorded.query = request.url().query();
    recorded.authorization = request.value(QByteArrayLiteral("Authorization"));
    recorded.accept = request.value(QByteArrayLiteral("Accept"));
    requests.append(recorded);
    // Rules are asked in the order they were added; after the first match, later rules are not
    // called, so their counters stay unchanged.
    for (const Rule& rule : m_rules) {
        if (const auto reply = rule(recorded)) {
            answer(request, socket, *reply);
            return true;
        }
    }
    // Returning true marks the request as handled by this server.
    answer(request, socket, route(recorded));
    return true;
}

void FakeGitHubServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    answer(request, socket, statusReply(404));
}

FakeGitHubServer::Reply FakeGitHubServer::route(const Request& request) {
    // Example: "/repos/o/r/git/trees/main" gives six segments: repos, o, r, git, trees, main.
    const QStringList segments = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 3 || segments.at(0) != QLatin1String("repos"))
        return statusReply(404);
    const QString owner = segments.at(1);
    const QString name = segments.at(2);
    Repository* repository = findRepository(owner, name);
    if (!repository)
        return statusReply(404);
    Reply reply;
    if (segments.size() == 3) {
        // default_branch is always "main", whatever branches the repository really has.
        reply.body = jsonBody({{QStringLiteral("id"), 1},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("full_name"), key(owner, name)},
                               {QStringLiteral("default_branch"), QStringLiteral("main")},
                               {QStringLiteral("owner"), QJsonObject{{QStringLiteral("login"), owner}}}});
        return reply;
    }
    // The commit is looked up by branch name only; a commit sha in this place gets a 404.
    if (segments.size() == 5 && segments.at(3) == QLatin1String("commits")) {
        if (!repository->branches.contains(segments.at(4)))
            return statusReply(404);
        const QString sha = repository->branches.value(segments.at(4)).commit;
        reply.body = jsonBody({{QStringLiteral("sha"), sha},
                               {QStringLiteral("commit"),
                                QJsonObject{{QStringLiteral("message"), QStringLiteral("Update data")}}}});
        return reply;
    }
    if (segments.size() == 6 && segments.at(3) == QLatin1String("git") &&
        segments.at(4) == QLatin1String("trees")) {
        if (!repository->branches.contains(segments.at(5)))
            return statusReply(404);
        const Branch& branch = repository->branches[segments.at(5)];
        // Only "recursive=1" counts; without it, any entry whose path contains '/' is left out,
        // leaving just top-level entries.
        const bool recursive =
            QUrlQuery(request.query).queryItemValue(QStringLiteral("recursive")) == QLatin1String("1");
        QJsonArray tree;
        for (const Entry& entry : branch.entries) {
            if (!recursive && entry.path.contains(QLatin1Char('/')))
                continue;
            tree.append(QJsonObject{{QStringLiteral("path"), entry.path},
                                    {QStringLiteral("mode"), entry.type == QLatin1String("tree")
                                                                 ? QStringLiteral("040000")
                                                                 : QStringLiteral("100644")},
                                    {QStringLiteral("type"), entry.type},
                                    {QStringLiteral("sha"), entry.sha}});
        }
        for (const QJsonObject& raw : branch.rawEntries)
            tree.append(raw);
        // The tree's "sha" is the branch commit, and "truncated" is always false.
        reply.body = jsonBody({{QStringLiteral("sha"), branch.commit},
                               {QStringLiteral("tree"), tree},
                               {QStringLiteral("truncated"), false}});
        return reply;
    }
    if (segments.size() == 6 && segments.at(3) == QLatin1String("git") &&
        segments.at(4) == QLatin1String("blobs")) {
        const QString sha = segments.at(5);
        // A blob is found if either store has its sha; otherwise 404.
        if (!m_blobs.contains(sha) && !m_rawBlobContent.contains(sha))
            return statusReply(404);
        if (m_rawBlobContent.contains(sha)) {
            reply.body = jsonBody({{QStringLiteral("sha"), sha},
                                   {QStringLiteral("content"), m_rawBlobContent.value(sha)},
                                   {QStringLiteral("encoding"), QStringLiteral("base64")}});
            return reply;
        }
        // Encoded bodies are cached by sha. Since the sha is a content hash, a cached body stays
        // correct when branches change; entries are never evicted.
        auto cached = m_blobBodies.find(sha);
        if (cached == m_blobBodies.end()) {
            const QByteArray bytes = m_blobs.value(sha);
            cached =
                m_blobBodies.insert(sha, jsonBody({{QStringLiteral("sha"), sha},
                                                   {QStringLiteral("size"), bytes.size()},
                                                   {QStringLiteral("content"), base64Lines(bytes)},
                                                   {QStringLiteral("encoding"), QStringLiteral("base64")}}));
        }
        reply.body = cached.value();
        return reply;
    }
    return statusReply(404);
}

void FakeGitHubServer::answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
    // Reset drops the connection with no reply at all.
    if (reply.action == Reply::Action::Reset) {
        socket->abort();
        return;
    }
    if (reply.action == Reply::Action::Stall) {
        // Stall keeps the socket open without answering; the destructor aborts it.
        m_stalled.append(socket);
        return;
    }
    // Trickle promises 100000 bytes and sends one space every 50 ms, so the body cannot finish
    // within test timescales. Endless gives no length, closes at the end, and writes 64 KiB every
    // millisecond. Neither goes through the responder.
    if (reply.action == Reply::Action::Trickle || reply.action == Reply::Action::Endless) {
        const bool trickle = reply.action == Reply::Action::Trickle;
        socket->write(trickle ? QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                  "Content-Length: 100000\r\n\r\n{")
                              : QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                  "Connection: close\r\n\r\n{"));
        // The timer belongs to the socket: it ends when the client gives up.
        auto* feeder = new QTimer(socket);
        // The QPointer lets the lambda check that the socket still exists and is connected before
        // it writes.
        QPointer<QTcpSocket> target(socket);
        QObject::connect(feeder, &QTimer::timeout, socket, [target, trickle] {
            if (!target || target->state() != QAbstractSocket::ConnectedState)
                return;
            if (trickle)
                target->write(" ");
            else if (target->bytesToWrite() < 1 << 20)
                target->write(QByteArray(64 * 1024, ' '));
        });
        feeder->start(trickle ? 50 : 1);
        return;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"),
                          QByteArrayLiteral("application/json; charset=utf-8"));
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
    // The default rate-limit headers are added only when the reply carries no header starting with
    // "x-ratelimit", in any case; their reset time is one hour ahead on the wall clock.
    bool customLimit = false;
    for (const auto& [name, value] : reply.headers) {
        responder.writeHeader(name, value);
        customLimit = customLimit || name.toLower().startsWith("x-ratelimit");
    }
    if (!customLimit) {
        const QByteArray reset = QByteArray::number(QDateTime::currentSecsSinceEpoch() + 3600);
        responder.writeHeader(QByteArrayLiteral("X-RateLimit-Limit"), QByteArrayLiteral("5000"));
        responder.writeHeader(QByteArrayLiteral("X-RateLimit-Remaining"), QByteArrayLiteral("4999"));
        responder.writeHeader(QByteArrayLiteral("X-RateLimit-Reset"), reset);
    }
    responder.writeBody(reply.body);
}

// ---- FixedHostLookup -------------------------------------------------------------

FixedHostLookup::FixedHostLookup(QStringList answer) : addresses(std::move(answer)) {
    // The object stands in as the global lookup for its whole lifetime and clears the slot on
    // destruction, so it has to outlive every lookup made through it.
    HostLookup::setInstance(this);
}

FixedHostLookup::~FixedHostLookup() {
    HostLookup::setInstance(nullptr);
}

QCoro::Task<QStringList> FixedHostLookup::lookup(QString) {
    // Each call is counted, including calls that then throw the configured failure.
    ++calls;
    if (failure)
        throw AppException(*failure);
    co_return QStringList(addresses); // a copy: g++ 12 moves a member named in co_return
}

// ---- Certificates ----------------------------------------------------------------

std::optional<TestCertificate> makeSelfSignedCertificate(const QString& folder) {
    const QString keyPath = folder + QStringLiteral("/test-key.pem");
    const QString certificatePath = folder + QStringLiteral("/test-certificate.pem");
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath, QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForFinished also returns false when the process could not start; a 30 s timeout, a crash
    // or a nonzero exit code all give nullopt.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        return std::nullopt;
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    TestCertificate made{QSslCertificate(certificateFile.readAll(), QSsl::Pem),
                         QSslKey(keyFile.readAll(), QSsl::Ec)};
    // PEM text that does not parse yields null objects, which are reported as no certificate.
    if (made.certificate.isNull() || made.key.isNull())
        return std::nullopt;
    return made;
}

// ---- GitHubTestBed ---------------------------------------------------------------

GitHubTestBed::GitHubTestBed() : cloud(std::make_shared<ScriptedCloudClient>()) {
    // The server listens first so that baseUrl carries the real port when it is written into the
    // settings; m_listening records whether the bind worked.
    m_listening = server.listenHttp();
    AppSettings::setOverride(Setting::GitHubApiBase, server.baseUrl());
    // No rules site: every rules-data refresh fails at once (tests that need
    // one point the setting at a FakeRulesSite).
    AppSettings::setOverride(Setting::RulesSiteBase, QStringLiteral("http://127.0.0.1:1"));
    // A short 2 s timeout keeps tests fast when a reply stalls.
    setRequestTimeout(2000);
    // An empty environment keeps a GITHUB_TOKEN from the real environment out of the tests, unless
    // setEnvToken sets one.
    Environment::setValues({});
    // The scripted client is registered as the FirebaseRestService that the code under test will
    // resolve.
    ServiceRegistry::instance().put<FirebaseRestService>(cloud);
}

GitHubTestBed::~GitHubTestBed() {
    // Teardown clears the whole registry, every setting override and the environment values, not
    // just the ones the constructor set.
    ServiceRegistry::instance().clear();
    AppSettings::clearOverrides();
    Environment::reset();
}

void GitHubTestBed::setEnvToken(const QString& token) {
    // Replaces the whole set of environment values, so GITHUB_TOKEN is the only value left.
    Environment::setValues({{QStringLiteral("GITHUB_TOKEN"), token}});
}

void GitHubTestBed::setRequestTimeout(int milliseconds) {
    AppSettings::setOverride(Setting::GitHubRequestTimeoutMs, QString::number(milliseconds));
}

QString GitHubTestBed::storePath(const QString& id) const {
    // Gives "<data>/BSData", or "<data>/BSData/<id>" when an id is given.
    return data.filePath(QStringLiteral("BSData")) + (id.isEmpty() ? QString() : QLatin1Char('/') + id);
}

QString GitHubTestBed::logText() const {
    // The captured log lines, joined with newlines into one text for assertions.
    return log.lines.join(QLatin1Char('\n'));
}
