// The request layer of the code-hosting client against the fake service:
// token rotation, rate limits, failures, time-outs and certificates.

#include "fake_github_server.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/service_registry.h"
#include "services/github_service.h"
#include "test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

namespace {
// Exercises the code-hosting request layer end to end against a local fake server, with each test
// building a fresh GitHubTestBed that supplies cloud and environment tokens, setting overrides and
// log capture. The helpers in the anonymous namespace start a service coroutine, wait for its
// outcome, and build canned rate-limit replies. A counting clock installs timers that track
// time-out signals under way, so tests can check that a request's result is delivered only after
// the timer handlers have returned. Tests that move time use VirtualTime, so the five-minute token
// refresh and the certificate retry schedule run without real waiting.
const QString kTokenA = QStringLiteral("ghp_dummyTokenAAAA0001");
const QString kTokenB = QStringLiteral("ghp_dummyTokenBBBB0002");
const QString kEnvToken = QStringLiteral("ghp_dummyEnvToken0003");

// Builds the Authorization value the fake server records, so expected token sequences compare byte
// for byte.
QByteArray authorizationFor(const QString& token) {
    return QByteArrayLiteral("token ") + token.toUtf8();
}

// Collects the Authorization header of every recorded request in arrival order; an empty entry
// marks a request sent without a token.
QList<QByteArray> authorizations(const FakeGitHubServer& server) {
    QList<QByteArray> out;
    for (const auto& request : server.requests)
        out << request.authorization;
    return out;
}

// Starts the coroutine and waits up to timeoutMs for it. The outcome is returned whether or not it
// finished, so callers check `done` before reading the value or the error.
template <typename T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task, int timeoutMs = 10000) {
    auto outcome = startTask(std::move(task));
    waitUntilDone(outcome, timeoutMs);
    return outcome;
}

// A 403 whose remaining-quota header, under the caller's spelling, reads "0". Adding the reset
// header is what makes the service stop at once; without it the service treats the 403 as a token
// failure and moves on.
FakeGitHubServer::Reply rateLimited(const QByteArray& remainingName, bool withReset) {
    FakeGitHubServer::Reply reply =
        FakeGitHubServer::statusReply(403, "{\"message\":\"API rate limit exceeded\"}");
    reply.headers.append({remainingName, QByteArrayLiteral("0")});
    if (withReset)
        reply.headers.append({QByteArrayLiteral("X-RateLimit-Reset"), QByteArrayLiteral("1700000000")});
    return reply;
}

// A request that fails every run with a TLS handshake failure, noting the
// clock time and the client strategy of each run.
QCoro::Task<HttpResponse> failingHandshake(QList<qint64>* runTimes, QList<int>* strategies,
                                           GitHubService* service) {
    // Records wall-clock milliseconds from the installed Clock, so under VirtualTime the gaps
    // between runs show the retry schedule exactly.
    runTimes->append(
        std::chrono::duration_cast<Milliseconds>(Clock::instance().now().time_since_epoch()).count());
    strategies->append(service->clientStrategy());
    // The second argument marks the failure as a transport error of the kind that the certificate
    // retry path handles.
    throw HttpTransportError(
        QStringLiteral("SSL handshake failed: The certificate is self-signed, and untrusted"), true);
    // Never reached, but the co_return makes this a coroutine, so the throw is stored in the task
    // and surfaces at co_await rather than when the function is called.
    co_return HttpResponse();
}
// The system clock, but its timers count the time-out signals under way.
int g_timeoutsUnderWay = 0;
// Emits the base timeout() from a wrapped QTimer and raises the global counter for exactly as long
// as the handlers run. Any code that resumes a waiting coroutine from inside those handlers
// therefore sees a non-zero count.
class CountingTimer final : public Timer {
public:
    explicit CountingTimer(QObject* parent) : Timer(parent) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Single-shot behaviour is done by stopping the repeating QTimer before emitting, so a
            // handler that restarts the timer is not cancelled afterwards.
            if (m_singleShot)
                m_timer.stop();
            ++g_timeoutsUnderWay;
            emit timeout();
            --g_timeoutsUnderWay;
        });
    }
    void start(Milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
class CountingClock final : public Clock {
public:
    // Time itself stays real; only the timers differ from the system clock.
    TimePoint now() const override { return SystemClock().now(); }
    std::unique_ptr<Timer> createTimer(QObject* parent) override { return std::make_unique<CountingTimer>(parent); }
};

// One request on a client of its own, dropped the moment the request ends
// (answered or failed): the status, or the failure's text. `timeoutsUnderWay`
// receives the time-out signals under way when the request came back.
QCoro::Task<QString> requestOnADroppedClient(QUrl url, Milliseconds transferTimeout, int* timeoutsUnderWay) {
    // The client belongs to this coroutine alone, so nothing else keeps its reply or timers alive
    // once it is reset.
    auto client = std::make_unique<HttpClient>(std::nullopt, transferTimeout);
    QString outcome;
    try {
        const HttpResponse response = co_await client->get(url, {});
        outcome = QString::number(response.status);
    } catch (const HttpTransportError& e) {
        outcome = e.message();
    }
    *timeoutsUnderWay = g_timeoutsUnderWay;
    // Dropped before co_return, immediately after the request ends, which is the case the drop
    // test exercises.
    client.reset();
    co_return outcome;
}
} // namespace

class TestGitHubService : public QObject {
    Q_OBJECT
private slots:
    // Clears the forced platform answer after every test, so the value set in the retry-schedule
    // test does not carry over into later tests.
    void cleanup() { GitHubService::setWindows11OverrideForTests(std::nullopt); }

    // A 404 on every request runs the whole fallback chain: token A, then token B; a token refresh
    // that does not reload (the script is called only once); A and B again; and finally one
    // request with no token. That makes five requests, and the last error is wrapped in the
    // summary message.
    void notFoundWithTwoTokensMakesFiveRequests() {
        GitHubTestBed bed;
        QVERIFY(bed.isListening());
        bed.setCloudTokens({kTokenA, kTokenB});
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("missing")));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorMessage(),
                 QStringLiteral(
                     "Exception: All authentication methods failed. Last error: Exception: Failed to fetch "
                     "data: 404 - {\"message\":\"Not "
                     "Found\",\"documentation_url\":\"https://docs.github.com/rest\"}"));
        QCOMPARE(bed.server.requests.size(), 5);
        // Two per series, the second series after a refresh that did not reload, then none.
        QCOMPARE(authorizations(bed.server),
                 (QList<QByteArray>{authorizationFor(kTokenA), authorizationFor(kTokenB),
                                    authorizationFor(kTokenA), authorizationFor(kTokenB), QByteArray()}));
        for (const auto& request : bed.server.requests)
            QCOMPARE(request.accept, QByteArrayLiteral("application/vnd.github.v3+json"));
        QCOMPARE(bed.cloud->githubTokensScript.calls, 1);
        // The thrown error must still be a GitHubError carrying the server's status, not just its
        // text.
        try {
            std::rethrow_exception(outcome->error);
        } catch (const GitHubError& e) {
            QCOMPARE(e.status(), 404);
        }
    }

    // The remaining-quota header is matched without regard to case.
    void rateLimitedFirstAnswerEndsTheRequest_data() {
        QTest::addColumn<QByteArray>("headerName");
        QTest::newRow("lower case") << QByteArrayLiteral("x-ratelimit-remaining");
        QTest::newRow("mixed case") << QByteArrayLiteral("X-RateLimit-Remaining");
        QTest::newRow("upper case") << QByteArrayLiteral("X-RATELIMIT-REMAINING");
    }
    void rateLimitedFirstAnswerEndsTheRequest() {
        QFETCH(QByteArray, headerName);
        GitHubTestBed bed;
        bed.setCloudTokens({kTokenA, kTokenB});
        bed.server.failPath(QStringLiteral("/repos/"), rateLimited(headerName, true));
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY(outcome->done);
        const QString resetAt = QDateTime::fromMSecsSinceEpoch(1700000000LL * 1000, Qt::LocalTime)
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(outcome->errorMessage(),
                 QStringLiteral("Exception: GitHub rate limit exceeded. Resets at: ") + resetAt);
        // A rate limit with a reset time stops the request outright: token B is never tried.
        QCOMPARE(bed.server.requests.size(), 1);
    }

    void forbiddenWithoutResetHeaderTriesTheNextToken() {
        GitHubTestBed bed;
        bed.setCloudTokens({kTokenA, kTokenB});
        bed.server.setBranch(QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("main"), {});
        bed.server.addRule(
            [](const FakeGitHubServer::Request& request) -> std::optional<FakeGitHubServer::Reply> {
                if (request.authorization == authorizationFor(kTokenA))
                    return rateLimited(QByteArrayLiteral("X-RateLimit-Remaining"), false);
                return std::nullopt;
            });
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QCOMPARE(*outcome->value, bed.server.commitOf(QStringLiteral("owner"), QStringLiteral("repo"),
                                                      QStringLiteral("main")));
        QCOMPARE(authorizations(bed.server),
                 (QList<QByteArray>{authorizationFor(kTokenA), authorizationFor(kTokenB)}));
        // The index stays on the token that worked.
        QCOMPARE(service.tokenIndex(), 1);
    }

    void withoutTokensEveryRequestIsOneUnauthenticatedRequest() {
        GitHubTestBed bed;
        // Five characters is under the length rule shown in the token-list test, so no token is
        // kept and the only request is sent without authorization.
        bed.setEnvToken(QStringLiteral("short"));
        bed.server.setBranch(QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("main"), {});
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QCOMPARE(bed.server.requests.size(), 1);
        QVERIFY(bed.server.requests.first().authorization.isEmpty());
    }

    // The rows pin down the token rules: ten characters are dropped and eleven kept, cloud tokens
    // come first, the environment token is appended only if it is not already in the list, and
    // empty or short cloud entries are removed.
    void tokenListKeepsLongTokensCloudFirst_data() {
        QTest::addColumn<QStringList>("cloud");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QStringList>("expected");
        const QString ten = QStringLiteral("abcdefghij");
        const QString eleven = QStringLiteral("abcdefghijk");
        QTest::newRow("env of 10 ignored") << QStringList{kTokenA} << ten << QStringList{kTokenA};
        QTest::newRow("env of 11 appended") << QStringList{kTokenA} << eleven << QStringList{kTokenA, eleven};
        QTest::newRow("env in cloud list once")
            << QStringList{eleven, kTokenA} << eleven << QStringList{eleven, kTokenA};
        QTest::newRow("short cloud tokens dropped")
            << QStringList{ten, kTokenB, QString()} << QString() << QStringList{kTokenB};
    }
    void tokenListKeepsLongTokensCloudFirst() {
        QFETCH(QStringList, cloud);
        QFETCH(QString, env);
        QFETCH(QStringList, expected);
        GitHubTestBed bed;
        bed.setCloudTokens(cloud);
        bed.setEnvToken(env);
        GitHubService service;
        QVERIFY(run(service._loadGithubTokens())->done);
        QCOMPARE(service.tokens(), expected);
    }

    void withoutCloudClientOnlyTheEnvTokenIsUsed() {
        GitHubTestBed bed;
        // With the registry cleared the cloud lookup fails. The failure is logged, and the
        // environment token becomes the whole list.
        ServiceRegistry::instance().clear();
        bed.setEnvToken(kEnvToken);
        GitHubService service;
        QVERIFY(run(service._loadGithubTokens())->done);
        QCOMPARE(service.tokens(), QStringList{kEnvToken});
        QVERIFY(bed.logText().contains(QStringLiteral("Error loading GitHub tokens: ")));
    }

    // At four minutes the list is not reloaded; at five minutes it is. After the reload, the first
    // series still uses the old token A, the refresh brings in B for the second series, and then
    // one request is sent without a token.
    void tokensReloadAtMostEveryFiveMinutes() {
        GitHubTestBed bed;
        VirtualTime time;
        bed.setCloudTokens({kTokenA});
        GitHubService service;
        QVERIFY(run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("missing")))->error);
        QCOMPARE(bed.cloud->githubTokensScript.calls, 1);
        time.advance(std::chrono::minutes(4));
        QVERIFY(run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("missing")))->error);
        QCOMPARE(bed.cloud->githubTokensScript.calls, 1);
        // The cloud list changed meanwhile; the refresh after five minutes picks it up.
        bed.setCloudTokens({kTokenB});
        time.advance(std::chrono::minutes(1));
        bed.server.requests.clear();
        QVERIFY(run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("missing")))->error);
        QCOMPARE(bed.cloud->githubTokensScript.calls, 2);
        QCOMPARE(authorizations(bed.server),
                 (QList<QByteArray>{authorizationFor(kTokenA), authorizationFor(kTokenB), QByteArray()}));
    }

    // Positive faults are HTTP statuses, -1 makes the server reset the connection, and -2 points
    // the service at a closed port. The reset row only checks the summary prefix, because the
    // transport text for a reset is not fixed here.
    void failedAnswersEndInTheFailureText_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("expectedStart");
        const QString prefix =
            QStringLiteral("Exception: All authentication methods failed. Last error: Exception: ");
        QTest::newRow("server error") << 500 << prefix + QStringLiteral("Failed to fetch data: 500 - boom");
        QTest::newRow("bad gateway") << 502 << prefix + QStringLiteral("Failed to fetch data: 502 - boom");
        QTest::newRow("unauthorized") << 401 << prefix + QStringLiteral("Failed to fetch data: 401 - boom");
        QTest::newRow("connection reset") << -1 << prefix;
        QTest::newRow("connection refused") << -2 << prefix + QStringLiteral("Connection refused");
    }
    void failedAnswersEndInTheFailureText() {
        QFETCH(int, fault);
        QFETCH(QString, expectedStart);
        GitHubTestBed bed;
        bed.setCloudTokens({kTokenA});
        // With a single token each series has one request, so the three requests are: token A,
        // token A after the refresh, and the unauthenticated request.
        if (fault > 0) {
            bed.server.failPath(QStringLiteral("/repos/"), FakeGitHubServer::statusReply(fault, "boom"));
        } else if (fault == -1) {
            FakeGitHubServer::Reply reset;
            reset.action = FakeGitHubServer::Reply::Action::Reset;
            bed.server.failPath(QStringLiteral("/repos/"), reset);
        } else {
            QTcpServer closed; // a port nobody listens on any more
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            AppSettings::setOverride(Setting::GitHubApiBase, QStringLiteral("http://127.0.0.1:%1").arg(port));
        }
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY(outcome->done);
        QVERIFY2(outcome->errorMessage().startsWith(expectedStart), qPrintable(outcome->errorMessage()));
        // One per series and the unauthenticated one; the network library
        // may send a request again once after a reset connection.
        if (fault > 0)
            QCOMPARE(bed.server.requests.size(), 3);
        else if (fault == -1)
            QVERIFY(bed.server.requests.size() >= 3);
    }

    // Of the 20000-character body, 500 characters stay in the message and the remaining 19500 are
    // counted. The message is kept under 700 characters, and the log never holds a run of 600
    // characters of the body.
    void longBodiesAreCappedInMessages() {
        GitHubTestBed bed;
        bed.server.failPath(QStringLiteral("/repos/"),
                            FakeGitHubServer::statusReply(404, QByteArray(20000, 'x')));
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY(outcome->errorMessage().contains(QStringLiteral("... (19500 more characters)")));
        QVERIFY(outcome->errorMessage().size() < 700);
        QVERIFY(!bed.logText().contains(QString(600, QLatin1Char('x'))));
    }

    void garbledBodyFailsTheQuery() {
        GitHubTestBed bed;
        bed.server.setBranch(QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("main"), {});
        bed.server.failPath(QStringLiteral("/commits/"),
                            FakeGitHubServer::statusReply(200, "{\"sha\": [trunc"));
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        // A parse failure on a successful answer is reported directly, not wrapped in the
        // authentication-fallback summary.
        QVERIFY(outcome->errorMessage().startsWith(
            QStringLiteral("Exception: Malformed response for latest commit")));
    }

    void stalledServerFailsAtTheTimeOut() {
        GitHubTestBed bed;
        // The 300 ms value appears verbatim in the expected time-out text, along with the first
        // URL the service requests.
        bed.setRequestTimeout(300);
        FakeGitHubServer::Reply stall;
        stall.action = FakeGitHubServer::Reply::Action::Stall;
        bed.server.failPath(QStringLiteral("/repos/"), stall);
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorMessage(),
                 QStringLiteral(
                     "Exception: All authentication methods failed. Last error: Exception: Request timed out "
                     "after 300 ms: %1/repos/owner/repo/commits/main")
                     .arg(bed.server.baseUrl()));
    }

    // A server that keeps the transfer alive (one byte at a time, or bytes
    // without end) is stopped by the deadline or the size cap of API answers.
    void aTrickleOrAnEndlessAnswerEndsInTheDeadlineOrTheCap_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error");
        QTest::newRow("trickle") << int(FakeGitHubServer::Reply::Action::Trickle)
                                 << "Request did not complete within its deadline of 1000 ms: ";
        QTest::newRow("endless") << int(FakeGitHubServer::Reply::Action::Endless)
                                 << "Response is larger than 524288 bytes: ";
    }
    // The 300 ms transfer time-out alone would never fire, because bytes keep arriving. The
    // trickle row therefore ends on the 1000 ms overall deadline, and the endless row ends when
    // 512*1024 = 524288 bytes have arrived.
    void aTrickleOrAnEndlessAnswerEndsInTheDeadlineOrTheCap() {
        QFETCH(int, action);
        QFETCH(QString, error);
        GitHubTestBed bed;
        bed.setRequestTimeout(300);
        AppSettings::setOverride(Setting::HttpRequestDeadlineMs, QStringLiteral("1000"));
        AppSettings::setOverride(Setting::HttpMaxResponseBytes, QString::number(512 * 1024));
        FakeGitHubServer::Reply reply;
        reply.action = FakeGitHubServer::Reply::Action(action);
        bed.server.failPath(QStringLiteral("/repos/"), reply);
        GitHubService service;
        QElapsedTimer elapsed;
        elapsed.start();
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->errorMessage(),
                 QStringLiteral("Exception: All authentication methods failed. Last error: Exception: ") + error +
                     bed.server.baseUrl() + QStringLiteral("/repos/owner/repo/commits/main"));
        // Measured in real time, so a limit that was not applied would show up as a slow test
        // rather than a hang.
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // A deadline is the setting, raised to the transfer time-out when the setting is shorter (300
    // gives 5000; 9000 gives 9000). An explicit third argument is used as given (700).
    void aClientDeadlineIsTheSettingAndNeverShorterThanTheTransferTimeOut() {
        AppSettings::setOverride(Setting::HttpRequestDeadlineMs, QStringLiteral("5000"));
        QCOMPARE(HttpClient(std::nullopt, Milliseconds(300)).deadline(), Milliseconds(5000));
        QCOMPARE(HttpClient(std::nullopt, Milliseconds(9000)).deadline(), Milliseconds(9000));
        QCOMPARE(HttpClient(std::nullopt, Milliseconds(300), Milliseconds(700)).deadline(), Milliseconds(700));
        AppSettings::clearOverrides();
        // With the overrides cleared, a 30000 ms transfer time-out yields a 180000 ms deadline.
        QCOMPARE(HttpClient(std::nullopt, Milliseconds(30000)).deadline(), Milliseconds(180000));
        QCOMPARE(HttpClient::defaultMaxResponseBytes(), qint64(16 * 1024 * 1024));
    }

    // The owner of a client may drop it as soon as its request ends, however
    // it ends: the answer or the failure comes back only after the reply's
    // and the time-out timers' signal handlers have returned. (The sanitizer
    // run also catches any use of the freed reply or timers.)
    void aClientMayBeDroppedAsSoonAsItsRequestEnds_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("failed") << int(FakeGitHubServer::Reply::Action::Reset) << "closed";
        QTest::newRow("timed out") << int(FakeGitHubServer::Reply::Action::Stall) << "Request timed out after 300 ms";
        QTest::newRow("answered") << int(FakeGitHubServer::Reply::Action::Answer) << "200";
    }
    // Five rounds, so that a use of a freed reply or timer left over from an earlier round gets
    // event-loop time, through the qWait, while the next round runs.
    void aClientMayBeDroppedAsSoonAsItsRequestEnds() {
        QFETCH(int, action);
        QFETCH(QString, outcome);
        GitHubTestBed bed;
        FakeGitHubServer::Reply reply = FakeGitHubServer::statusReply(200, "{}");
        reply.action = FakeGitHubServer::Reply::Action(action);
        bed.server.failPath(QStringLiteral("/ask"), reply);
        CountingClock clock;
        // Installed before any client exists, so each client's timers are counting timers.
        ScopedClock installed(&clock);
        for (int round = 0; round < 5; ++round) {
            int timeoutsUnderWay = -1;
            auto ended = run(requestOnADroppedClient(QUrl(bed.server.baseUrl() + QStringLiteral("/ask")),
                                                     Milliseconds(300), &timeoutsUnderWay));
            QVERIFY(ended->done);
            QVERIFY2(!ended->error, qPrintable(ended->errorMessage()));
            // For a reset the failure text contains "closed", for a stall it contains the time-out
            // text, and for an answer it contains the status 200.
            QVERIFY2(ended->value->contains(outcome), qPrintable(*ended->value));
            QCOMPARE(timeoutsUnderWay, 0);
            // The event loop runs on over what the request left behind.
            QTest::qWait(20);
        }
    }

    // Cloud tokens A and B plus the environment token make three attempts. Each is logged only as
    // "present", both when its attempt starts and in the summary of failures.
    void tokensNeverReachTheLog() {
        GitHubTestBed bed;
        bed.setCloudTokens({kTokenA, kTokenB});
        bed.setEnvToken(kEnvToken);
        bed.server.failPath(QStringLiteral("/repos/"), FakeGitHubServer::statusReply(401, "bad credentials"));
        GitHubService service;
        QVERIFY(run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")))->error);
        const QString log = bed.logText();
        QVERIFY(log.contains(QStringLiteral("Token failed with status 401, trying next token if available")));
        QVERIFY(log.contains(
            QStringLiteral("All token attempts failed. Errors: Token present failed with 401, Token "
                           "present failed with 401, Token present failed with 401")));
        // No logging call ever carried a token (debug lines included, before redaction).
        for (const QString& secret : {kTokenA, kTokenB, kEnvToken})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        // The attempt counter reports the total number of tokens, here 3.
        QVERIFY(log.contains(QStringLiteral("Using token: present (Attempt 1/3)")));
    }

    void selfSignedCertificateFailsAfterTheRetries() {
        QTemporaryDir folder;
        const auto made = makeSelfSignedCertificate(folder.path());
        // Certificate generation needs an external tool, so the test is skipped rather than failed
        // when the tool is missing.
        if (!made)
            QSKIP("openssl is not available to make a test certificate");
        GitHubTestBed bed;
        FakeGitHubServer https;
        QVERIFY(https.listenHttps(made->certificate, made->key));
        // Points the service at the HTTPS fake, while the test bed's own server stays unused.
        AppSettings::setOverride(Setting::GitHubApiBase, https.baseUrl());
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QVERIFY(outcome->done);
        const QString message = outcome->errorMessage();
        QVERIFY2(message.startsWith(
                     QStringLiteral("Exception: SSL Certificate verification failed. Please check your "
                                    "system certificates and network configuration. Original error: ")),
                 qPrintable(message));
        // One run and two retries, none of which got as far as a request.
        QCOMPARE(https.connectionCount(), 3);
        QVERIFY(https.requests.isEmpty());
        const QString log = bed.logText();
        const qsizetype first =
            log.indexOf(QStringLiteral("Certificate error on attempt 1/2, trying next strategy..."));
        const qsizetype second =
            log.indexOf(QStringLiteral("Certificate error on attempt 2/2, trying next strategy..."));
        const qsizetype head =
            log.indexOf(QStringLiteral("SSL Certificate verification failed. This may be due to:"));
        // The per-attempt lines must come first, then the explanation heading, then the advice
        // line, in that order in the log.
        QVERIFY(first >= 0 && second > first && head > second);
        QVERIFY(log.indexOf(QStringLiteral(
                    "Please check your system certificates and network configuration.")) > head);
        QVERIFY(!log.contains(QStringLiteral("Windows 11")));
    }

    void trustedCertificateIsAccepted() {
        QTemporaryDir folder;
        const auto made = makeSelfSignedCertificate(folder.path());
        if (!made)
            QSKIP("openssl is not available to make a test certificate");
        GitHubTestBed bed;
        FakeGitHubServer https;
        QVERIFY(https.listenHttps(made->certificate, made->key));
        https.setBranch(QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("main"), {});
        AppSettings::setOverride(Setting::GitHubApiBase, https.baseUrl());
        // The process trusts the test certificate; verification itself stays on.
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = previous;
        trusting.addCaCertificate(made->certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        GitHubService service;
        auto outcome = run(service.getLatestCommit(QStringLiteral("owner"), QStringLiteral("repo")));
        QSslConfiguration::setDefaultConfiguration(previous);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QCOMPARE(*outcome->value,
                 https.commitOf(QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("main")));
        // Strategy 0 means the first client strategy succeeded and no fallback client was needed.
        QCOMPARE(service.clientStrategy(), 0);
    }

    void certificateRetriesFollowTheirSchedule_data() {
        QTest::addColumn<bool>("windows11");
        QTest::addColumn<QList<qint64>>("offsets");
        QTest::addColumn<QList<int>>("strategies");
        // On other platforms the strategy never changes and the gaps between runs are 500 ms each.
        // On Windows 11 the gaps grow by 500 ms each time (500, 1000, 1500, 2000, 2500), and the
        // strategy advances 0, 1, 2, 3 and then stays at 3.
        QTest::newRow("elsewhere") << false << QList<qint64>{0, 500, 1000} << QList<int>{0, 0, 0};
        QTest::newRow("windows 11") << true << QList<qint64>{0, 500, 1500, 3000, 5000, 7500}
                                    << QList<int>{0, 1, 2, 3, 3, 3};
    }
    void certificateRetriesFollowTheirSchedule() {
        QFETCH(bool, windows11);
        QFETCH(QList<qint64>, offsets);
        QFETCH(QList<int>, strategies);
        GitHubTestBed bed;
        VirtualTime time;
        GitHubService::setWindows11OverrideForTests(windows11);
        GitHubService service;
        QList<qint64> runTimes;
        QList<int> runStrategies;
        // The lambda captures a raw pointer to the service. This is only valid because the service
        // outlives the task, which is driven to completion in this scope.
        GitHubService* raw = &service;
        auto outcome = startTask(service._executeWithCertificateRetry(
            [&runTimes, &runStrategies, raw]() { return failingHandshake(&runTimes, &runStrategies, raw); }));
        // Each step moves virtual time forward by 100 ms, to at most 10 s. That covers the longest
        // schedule, which ends 7500 ms after the first run.
        for (int step = 0; step < 100 && !outcome->done; ++step)
            time.advance(Milliseconds(100));
        QVERIFY(outcome->done);
        QVERIFY(outcome->errorMessage().contains(QStringLiteral("SSL handshake failed")));
        QList<qint64> relative;
        for (qint64 t : runTimes)
            relative << t - runTimes.first();
        QCOMPARE(relative, offsets);
        QCOMPARE(runStrategies, strategies);
    }

    // A build number of 22000 or higher means Windows 11, and a build number found in the text
    // decides the result even when the words say otherwise. Only when there is no build number
    // does the name decide. A product other than windows is never Windows 11.
    void windows11IsToldFromTheVersionText_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("expected");
        QTest::newRow("windows 11 build") << "windows"
                                          << "10.0.22631" << true;
        QTest::newRow("first release") << "windows"
                                       << "10.0.22000" << true;
        QTest::newRow("windows 10") << "windows"
                                    << "10.0.19045" << false;
        QTest::newRow("run decides over words") << "windows"
                                                << "Windows 11 10.0.19045" << false;
        QTest::newRow("build number only") << "windows"
                                           << "Build 22621" << true;
        QTest::newRow("name only") << "windows"
                                   << "Microsoft Windows 11 Pro" << true;
        QTest::newRow("other system") << "debian"
                                      << "10.0.22631" << false;
    }
    void windows11IsToldFromTheVersionText() {
        QFETCH(QString, product);
        QFETCH(QString, version);
        QFETCH(bool, expected);
        QCOMPARE(GitHubService::isWindows11Version(product, version), expected);
    }
};

// Runs the tests under a core application without a GUI. The moc include that follows is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestGitHubService)
#include "tst_github_service.moc"
