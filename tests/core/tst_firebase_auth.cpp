// The cloud client's set-up, stored sign-in, sign-in, current user, token
// refresh and sign-out, against the sign-in and database fakes.
#include "cloud_test_bed.h"

#include "platform/app_settings.h"
#include "services/secure_storage_service.h"

#include <QTest>

namespace {
// User id of the first test account. It also names that account's document under "users/", and
// every look-up test compares the returned record's localId against it.
const QString kAda = QStringLiteral("uidAda0123456789abcdefghij");
const QString kAdaEmail = QStringLiteral("ada@example.com");
const QString kAdaPassword = QStringLiteral("correct-horse-battery");

// Reads the shared Clock rather than the system time, so that "exp" claims built from it line up
// with VirtualTime advances. duration_cast truncates to whole seconds, matching the integer "exp"
// field in the token payload.
qint64 nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::instance().now().time_since_epoch()).count();
}

// Runs a task while the event loop serves the fakes; the virtual clock stays put.
template <typename T> T run(QCoro::Task<T> task) {
    // awaitTask hands back a value, so void tasks take their own path. That path polls the outcome
    // for up to 20000 ms and then rethrows whatever the task stored, so thrownErrorText sees the
    // same text in both branches.
    if constexpr (std::is_void_v<T>) {
        auto outcome = startTask(std::move(task));
        // A task that never finishes becomes an exception here. The test then fails with a message
        // instead of hanging.
        if (!waitUntilDone(outcome, 20000))
            throw AppException(QStringLiteral("task did not finish"));
        // The client's own exception object is rethrown, not wrapped, so callers can still catch
        // its concrete type.
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    } else {
        // Same 20000 ms limit as the void branch. An error inside the task surfaces from
        // awaitTask.
        return awaitTask(std::move(task), 20000);
    }
}

// Starts a task, waits until `requests` grows, then moves the clock.
template <typename T>
std::shared_ptr<TaskOutcome<T>> startAndAdvance(QCoro::Task<T> task, VirtualTime& time,
                                                const QList<FakeCloudServer::Request>& requests, int expected,
                                                Milliseconds by) {
    // `requests` is held by reference, so the spin sees the fake's log grow while the task runs.
    // The clock moves only once the request is really pending, or once the task has already ended.
    auto outcome = startTask(std::move(task));
    // The spin gives up after 10000 ms. If the request never appears, the advance still happens
    // and the caller's !done check reports the fault.
    spinUntil([&] { return requests.size() >= expected || outcome->done; }, 10000);
    // Lets queued network and timer events settle before the virtual clock jumps.
    QTest::qWait(20);
    // Callers pass a step one millisecond short of a time-out. This lets them check the task is
    // still waiting and then move the last millisecond themselves.
    time.advance(by);
    QTest::qWait(20);
    return outcome;
}

// A signed-in device whose refreshes the service never answers: offline
// mode begins; then the service answers again.
void goOffline(CloudTestBed& bed, CloudTestBed::Device& device) {
    // Every refresh now ends in a reset connection, so the refresh below gets no answer at all.
    bed.signIn.fail(QStringLiteral("/v1/token"), FakeCloudServer::reset(), -1);
    // The unanswered refresh is what is expected to switch the client into offline mode.
    run(device.client->refreshIdToken());
    // QVERIFY returns only from this helper. Callers therefore check QTest::currentTestFailed()
    // right after calling it.
    QVERIFY(device.client->isOffline());
    // Later requests are answered again, yet the client stays offline until a probe succeeds,
    // which the calling tests rely on.
    bed.signIn.clearFailures();
}

// Builds a user document in the database's typed-value form. The rank integer travels as the
// string "3", and lookUpOutcomes expects it read back as the number 3.
OrderedJson userFields(const char* username) {
    return OrderedJson{{"username", {{"stringValue", username}}}, {"rank", {{"integerValue", "3"}}}};
}
} // namespace

// Each slot builds its own CloudTestBed, so no signed-in state, fake failure or log line carries
// over from one slot to the next.
class TestFirebaseAuth : public QObject {
    Q_OBJECT
private slots:
    // ---- Set-up and stored sign-in --------------------------------------------

    void documentsBaseAndProjectDefault() {
        // A device added with no settings of its own, so the defaults below apply.
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // Both URL bases are derived from the fake services' base addresses, which sends every
        // request of the client to the fakes.
        QCOMPARE(device.client->projectId(), QStringLiteral("vantrel"));
        QCOMPARE(device.client->documentsBase(),
                 bed.database.base() + QStringLiteral("/projects/vantrel/databases/(default)/documents"));
        QCOMPARE(device.client->accountsBase(), bed.signIn.base() + QStringLiteral("/accounts"));
    }

    // Brackets the stored-length rule. A 100-character token and a 20-character refresh token are
    // refused, while 101 and 21 are accepted, so each must be strictly longer than 100 or 20
    // characters.
    void storedTokenLengths_data() {
        QTest::addColumn<int>("tokenLength");
        QTest::addColumn<int>("refreshLength");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("tokenLine");
        QTest::addColumn<QString>("refreshLine");
        // Even refused lengths only log a warning that a refresh will be tried; nothing is
        // removed.
        QTest::newRow("100 / 20") << 100 << 20 << false
                                  << "WARNING Invalid stored token found (100 characters) - will try to refresh"
                                  << "WARNING Invalid stored refresh token found (20 characters) - will try to refresh";
        // The one-character step past each bound flips the log level and the restore.
        QTest::newRow("101 / 21") << 101 << 21 << true << "INFO Found stored token, restoring session"
                                  << "FINE Found stored refresh token";
    }
    void storedTokenLengths() {
        QFETCH(int, tokenLength);
        QFETCH(int, refreshLength);
        QFETCH(bool, restored);
        QFETCH(QString, tokenLine);
        QFETCH(QString, refreshLine);
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // Writing straight into the backend's values skips the client, which stands for a store
        // left over from an earlier run.
        device.backend->values.insert(QStringLiteral("auth_token"), QString(tokenLength, QLatin1Char('t')));
        device.backend->values.insert(QStringLiteral("refresh_token"), QString(refreshLength, QLatin1Char('r')));
        run(device.client->init());
        // Only the accepted lengths put the token in memory after init.
        QCOMPARE(device.client->idTokenInMemory().has_value(), restored);
        QVERIFY2(bed.log.lines.contains(tokenLine), qPrintable(bed.log.lines.join('\n')));
        QVERIFY(bed.log.lines.contains(refreshLine));
        QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Authentication initialization complete")));
        // Restoring never makes a request, and the refresh token stays stored.
        QVERIFY(bed.signIn.requests.isEmpty());
        // The refresh token stays stored even in the refused row, so a later refresh can still use
        // it.
        QVERIFY(device.stored(QStringLiteral("refresh_token")));
    }

    // The expiry boundary is five minutes. With 299 s left the token counts as expiring soon, with
    // 300 s it does not, and an expired token counts too. Tokens without an exp claim, or that
    // cannot be decoded, count as not expiring.
    void expiryTest_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<bool>("soon");
        QTest::newRow("4:59") << "jwt" << qint64(299) << true;
        QTest::newRow("5:00") << "jwt" << qint64(300) << false;
        QTest::newRow("already expired") << "jwt" << qint64(-10) << true;
        // A well-formed token without an exp claim is treated as not expiring, and no error is
        // logged.
        QTest::newRow("no exp") << "no-exp" << qint64(0) << false;
        // A token with no dots has no payload to read. It answers false without an error line,
        // unlike the two malformed rows below.
        QTest::newRow("one part") << "one-part" << qint64(0) << false;
        QTest::newRow("bad base64url") << "bad-base64" << qint64(0) << false;
        QTest::newRow("payload not JSON") << "bad-json" << qint64(0) << false;
    }
    void expiryTest() {
        QFETCH(QString, shape);
        QFETCH(qint64, expiresIn);
        QFETCH(bool, soon);
        VirtualTime time;
        CloudTestBed bed;
        auto& device = bed.addDevice();
        QString token;
        // signedToken builds a three-part token around the given payload. The other shapes are
        // built by hand to break one decoding step each.
        if (shape == QLatin1String("jwt"))
            token = bed.signIn.signedToken(OrderedJson{{"user_id", "u"}, {"exp", nowSeconds() + expiresIn}});
        else if (shape == QLatin1String("no-exp"))
            token = bed.signIn.signedToken(OrderedJson{{"user_id", "u"}});
        else if (shape == QLatin1String("one-part"))
            token = QString(150, QLatin1Char('x'));
        else if (shape == QLatin1String("bad-base64"))
            token = QStringLiteral("aaaa.%%%%.bbbb");
        else
            token = QStringLiteral("aaaa.") + FakeSignInService::base64Url("not json") + QStringLiteral(".bbbb");
        // The check is called directly, without init or any request, so only its parsing is
        // tested.
        QCOMPARE(device.client->_isTokenExpiringSoon(token), soon);
        // Exactly the two shapes starting with "bad" log this error. The missing-exp and one-part
        // shapes answer false quietly.
        const bool errorLogged = bed.log.mentions(QStringLiteral("Error checking token expiration: "));
        QCOMPARE(errorLogged, shape.startsWith(QLatin1String("bad")));
    }

    // An expired stored token still goes through init without contacting either service.
    void initWithAnExpiredTokenRestoresItWithoutARequest() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        // The token expired 120 s ago.
        bed.storeSignIn(device, kAda, std::chrono::seconds(-120));
        run(device.client->init());
        QVERIFY(bed.log.lines.contains(QStringLiteral("WARNING Token is expired!")));
        // -120 s is logged in whole minutes as -2.
        QVERIFY(bed.log.lines.contains(QStringLiteral("FINE Token expires in: -2 minutes")));
        // The user id is masked in the log, as every log check in this file expects.
        QVERIFY(bed.log.lines.contains(QStringLiteral("FINE Token for user: ***")));
        // The expired token is still held in memory after init.
        QVERIFY(device.client->idTokenInMemory());
        QVERIFY(bed.signIn.requests.isEmpty());
        QVERIFY(bed.database.requests.isEmpty());
    }

    void getIdTokenWithNothingStored() {
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // With nothing stored the answer is an empty optional, not an exception.
        QCOMPARE(run(device.client->getIdToken()), std::optional<QString>());
        QVERIFY(bed.log.lines.contains(QStringLiteral("FINE No token found in secure storage")));
    }

    void initWithoutAStoreFails() {
        CloudTestBed bed;
        // A client made directly, not through addDevice, has no secure store wired to it, so init
        // has to fail.
        FirebaseRestService orphan;
        const QString error = thrownErrorText([&] { run(orphan.init()); });
        // Only the prefix is checked; the reason after it comes from the store layer.
        QVERIFY(error.startsWith(QStringLiteral("Exception: Failed to initialize SecureStorageService: ")));
    }

    // ---- Sign-in --------------------------------------------------------------

    void signInStoresTheTokensAndTheUserName() {
        CloudTestBed bed;
        bed.addUser();
        // The user document lets sign-in find the user name "ada" and store it.
        bed.database.putDocument(QStringLiteral("users/") + kAda, userFields("ada"));
        auto& device = bed.addDevice();
        const QString token = run(device.client->signInWithEmailAndPassword(kAdaEmail, kAdaPassword));
        // More than 100 characters, the same bound init uses to accept a stored token. A freshly
        // issued token therefore survives a restart.
        QVERIFY(token.size() > 100);
        QCOMPARE(device.stored(QStringLiteral("auth_token")), std::optional<QString>(token));
        // More than 20 characters, the bound the stored refresh token must pass.
        QVERIFY(device.stored(QStringLiteral("refresh_token")).value_or(QString()).size() > 20);
        QCOMPARE(device.stored(QStringLiteral("user_email")), std::optional<QString>(kAdaEmail));
        QCOMPARE(device.stored(QStringLiteral("user_username")), std::optional<QString>(QStringLiteral("ada")));
        // The e-mail is masked as *** in the log.
        QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Signing in with email: ***")));
        QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Sign in and token verification successful")));
        // The look-up read the user's own document with the new token.
        const auto reads = bed.database.requestsTo(QStringLiteral("/users/") + kAda);
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads[0].authorization, QByteArrayLiteral("Bearer ") + token.toUtf8());
    }

    // The three rows check how refusal codes become messages. A wrong password gets a friendly
    // text. An unknown e-mail, through the username-or-email path, gets the lower-case
    // "user-not-found" code with its own text. An empty e-mail keeps the service's raw code as its
    // message.
    void signInRefusals_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << kAdaEmail << "wrong-password-1" << "INVALID_PASSWORD" << "Incorrect password.";
        QTest::newRow("unknown e-mail") << "nobody@example.com" << "whatever-1234" << "user-not-found"
                                        << "No account found with that email.";
        QTest::newRow("empty e-mail") << "" << "whatever-1234" << "INVALID_EMAIL" << "INVALID_EMAIL";
    }
    void signInRefusals() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, message);
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        QString text;
        QString thrownCode;
        try {
            // The username-or-email entry point is used here, unlike the other sign-in tests.
            run(device.client->signInWithUsernameOrEmail(email, password));
        } catch (const FirebaseAuthException& e) {
            thrownCode = e.code();
            text = e.authMessage();
        }
        QCOMPARE(thrownCode, code);
        QCOMPARE(text, message);
        // A refused sign-in writes nothing to the store.
        QVERIFY(device.backend->values.isEmpty());
        // An empty e-mail is logged as "empty" rather than masked.
        if (email.isEmpty())
            QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Signing in with email: empty")));
    }

    // Three malformed answers and the error each one must produce. A 200 without idToken and a 200
    // that is not JSON give plain exceptions, the second naming the status. A 500 that is not JSON
    // gives an auth exception with code "unknown".
    void signInBadAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("200 without idToken") << 200 << QByteArray("{\"refreshToken\":\"r\"}")
                                             << "Exception: Sign-in answer holds no ID token";
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << "Exception: Answer is not JSON (status 200)";
        QTest::newRow("500 not JSON") << 500 << QByteArray("oops")
                                      << "FirebaseAuthException: An unknown error occurred (code: unknown)";
    }
    void signInBadAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        // Only the password sign-in path answers with the scripted status and body.
        bed.signIn.fail(QStringLiteral(":signInWithPassword"), FakeCloudServer::status(status, body));
        QCOMPARE(thrownErrorText([&] { run(device.client->signInWithEmailAndPassword(kAdaEmail, kAdaPassword)); }), error);
        // Every failing answer leaves the store empty and logs "Error signing in".
        QVERIFY(device.backend->values.isEmpty());
        QVERIFY(bed.log.mentions(QStringLiteral("Error signing in: ")));
    }

    // An anonymous sign-up returns a new token but changes neither the token in memory, the stored
    // token, nor the current user.
    void anonymousSignUpLeavesTheSignedInUserAlone() {
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        const QString token = run(device.client->signInWithEmailAndPassword(kAdaEmail, kAdaPassword));
        const auto before = run(device.client->getCurrentUser());
        const QString anonymous = run(device.client->signInAnonymously());
        QVERIFY(anonymous.size() > 100);
        QVERIFY(anonymous != token);
        QCOMPARE(device.client->idTokenInMemory(), std::optional<QString>(token));
        QCOMPARE(device.stored(QStringLiteral("auth_token")), std::optional<QString>(token));
        QCOMPARE(run(device.client->getCurrentUser()), before);
        QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Successfully signed in anonymously")));

        bed.signIn.fail(QStringLiteral(":signUp"), FakeCloudServer::status(400, "{\"error\":{\"message\":\"ADMIN_ONLY_OPERATION\"}}"));
        QCOMPARE(thrownErrorText([&] { run(device.client->signInAnonymously()); }),
                 QStringLiteral("Exception: Failed to sign in anonymously"));
        bed.signIn.fail(QStringLiteral(":signUp"), FakeCloudServer::reset(), -1);
        QCOMPARE(thrownErrorText([&] { run(device.client->signInAnonymously()); }),
                 QStringLiteral("Exception: Failed to sign in anonymously"));
    }

    // ---- Current user ---------------------------------------------------------

    void lookUpOutcomes_data() {
        // recordOffline is the record's own isOffline field, and offlineMode is the client's mode
        // afterwards. The two can differ.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("recordOffline");
        QTest::addColumn<bool>("hasUsername");
        QTest::addColumn<bool>("offlineMode");
        // No fault gives the full record with user name and rank, and the client stays online.
        QTest::newRow("200") << "none" << false << true << false;
        QTest::newRow("400 then refresh") << "lookup 400" << false << false << false;
        // A look-up that gets no answer within 5 s gives an offline-marked record but leaves
        // offline mode off.
        QTest::newRow("look-up past 5 s") << "lookup stall" << true << false << false;
        // Only a user-document read stalling past 8 s turns on offline mode as well.
        QTest::newRow("past 8 s") << "document stall" << true << false << true;
        QTest::newRow("look-up 503") << "lookup 503" << true << false << false;
        QTest::newRow("look-up not JSON") << "lookup garbage" << true << false << false;
        QTest::newRow("look-up reset") << "lookup reset" << true << false << false;
    }
    void lookUpOutcomes() {
        QFETCH(QString, fault);
        QFETCH(bool, recordOffline);
        QFETCH(bool, hasUsername);
        QFETCH(bool, offlineMode);
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        bed.database.putDocument(QStringLiteral("users/") + kAda, userFields("ada"));
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        // Stays zero for faults answered at once; only the stalls need the virtual clock moved.
        Milliseconds wait{0};
        if (fault == QLatin1String("lookup 400")) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::status(400, "{\"error\":{\"message\":\"INVALID_ID_TOKEN\"}}"));
        } else if (fault == QLatin1String("lookup stall")) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::stall());
            wait = Milliseconds(5000);
        } else if (fault == QLatin1String("document stall")) {
            bed.database.fail(QStringLiteral("/users/"), FakeCloudServer::stall());
            wait = Milliseconds(8000);
        } else if (fault == QLatin1String("lookup 503")) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::status(503));
        } else if (fault == QLatin1String("lookup garbage")) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::status(200, "not json"));
        } else if (fault == QLatin1String("lookup reset")) {
            bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::reset(), -1);
        }
        std::optional<UserRecord> record;
        if (wait.count() > 0) {
            // The stall sits on the database for the document row, so that fake's request log is
            // the one watched.
            const auto& log = fault == QLatin1String("document stall") ? bed.database.requests : bed.signIn.requests;
            // Advances to one millisecond short of the limit. For the look-up stall that is 4999
            // ms.
            auto outcome = startAndAdvance(device.client->getCurrentUser(), time, log, 1, wait - Milliseconds(1));
            // Still pending shows the limit is not shorter than expected.
            QVERIFY(!outcome->done);
            time.advance(Milliseconds(1));
            // The final millisecond, the 5000th or 8000th, must end the task, so the limit is
            // exactly that long.
            QVERIFY(spinUntil([&] { return outcome->done; }));
            record = *outcome->value;
        } else {
            record = run(device.client->getCurrentUser());
        }
        // Every row still yields a record with id, e-mail and isAnonymous false. Only the no-fault
        // row carries the user name and the rank 3 taken from userFields.
        QVERIFY(record);
        QCOMPARE(record->value(QStringLiteral("localId")).toString(), kAda);
        QCOMPARE(record->value(QStringLiteral("email")).toString(), kAdaEmail);
        QCOMPARE(record->value(QStringLiteral("isAnonymous")).toBool(), false);
        QCOMPARE(record->value(QStringLiteral("isOffline")).toBool(), recordOffline);
        QCOMPARE(record->contains(QStringLiteral("username")), hasUsername);
        if (hasUsername)
            QCOMPARE(record->value(QStringLiteral("rank")).toLongLong(), 3);
        QCOMPARE(device.client->isOffline(), offlineMode);
    }

    // With no stored sign-in the look-up answers none without any request and without going
    // offline.
    void nothingStoredAnswersNoneAndStaysOnline() {
        CloudTestBed bed;
        auto& device = bed.addDevice();
        QCOMPARE(run(device.client->getCurrentUser()), std::optional<UserRecord>());
        QVERIFY(!device.client->isOffline());
        QVERIFY(bed.signIn.requests.isEmpty());
    }

    // The cached record holds until 30000 ms have passed.
    void theCacheHoldsFor30Seconds() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        QVERIFY(run(device.client->getCurrentUser()));
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral(":lookup")).size(), 1);
        // 29999 ms later the record still comes from the cache: one look-up in total.
        time.advance(Milliseconds(29'999));
        QVERIFY(run(device.client->getCurrentUser()));
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral(":lookup")).size(), 1);
        // The next millisecond completes 30000 ms and forces a second look-up.
        time.advance(Milliseconds(1));
        QVERIFY(run(device.client->getCurrentUser()));
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral(":lookup")).size(), 2);
    }

    // ---- Token refresh ----------------------------------------------------------

    void refreshStoresTheNewTokenAndCoolsDown() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        // Taken from the store, so the comparisons below show the refresh replaced it there.
        const QString old = *device.stored(QStringLiteral("auth_token"));
        const auto fresh = run(device.client->refreshIdToken());
        QVERIFY(fresh);
        QVERIFY(*fresh != old);
        QCOMPARE(device.stored(QStringLiteral("auth_token")), fresh);
        // QList::value(0) returns a default request if none was made, so a missing request fails
        // the compare below.
        const auto body = bed.signIn.requestsTo(QStringLiteral("/v1/token")).value(0).json();
        QCOMPARE(QString::fromStdString(body["grant_type"].get<std::string>()), QStringLiteral("refresh_token"));
        time.advance(Milliseconds(1000));
        // The second call, one second later, gets the same token without a request.
        QCOMPARE(run(device.client->refreshIdToken()), fresh);
        // The cooldown is 30 minutes from the successful refresh: 30 min minus the 1 s advanced
        // leaves 29m 59s.
        QVERIFY(bed.log.lines.contains(
            QStringLiteral("FINE [TokenRefresh] Skipping refresh: cooldown active (29m 59s left)")));
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size(), 1);
    }

    // getIdToken refreshes only inside the last five minutes: 300 s left keeps the token, 299 s or
    // an expired token refreshes it.
    void getIdTokenRefreshesATokenInItsLastFiveMinutes_data() {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("5:00 left") << qint64(300) << false;
        QTest::newRow("4:59 left") << qint64(299) << true;
        QTest::newRow("expired a minute ago") << qint64(-60) << true;
    }
    void getIdTokenRefreshesATokenInItsLastFiveMinutes() {
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, refreshed);
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        run(device.client->signInWithEmailAndPassword(kAdaEmail, kAdaPassword));
        const QString token = *device.client->idTokenInMemory();
        // tokenPayload decodes the issued token's exp claim, in seconds since the epoch.
        const qint64 expiry = FirebaseRestService::tokenPayload(token)["exp"].get<qint64>();
        // Moves the clock so exactly secondsLeft remain. For example, if exp lay 3600 s ahead and
        // secondsLeft is 299, the advance is (3600 - 299) * 1000 = 3301000 ms.
        time.advance(Milliseconds((expiry - nowSeconds() - secondsLeft) * 1000));
        // Three callers at once (a batch of uploads): one refresh at most.
        auto first = startTask(device.client->getIdToken());
        // The three tasks start before any of them finishes, so they overlap.
        auto second = startTask(device.client->getIdToken());
        auto third = startTask(device.client->getIdToken());
        QVERIFY(waitUntilDone(first) && waitUntilDone(second) && waitUntilDone(third));
        QVERIFY(first->value && *first->value);
        const QString got = **first->value;
        // All three callers get the same token, whether refreshed or not.
        QCOMPARE(*second->value, std::optional<QString>(got));
        QCOMPARE(*third->value, std::optional<QString>(got));
        // The overlapping callers share at most one refresh request.
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size(), refreshed ? 1 : 0);
        QCOMPARE(got != token, refreshed);
        QCOMPARE(bed.log.lines.contains(QStringLiteral("FINE Token expiring soon, attempting refresh")), refreshed);
        if (refreshed) {
            QCOMPARE(device.stored(QStringLiteral("auth_token")), std::optional<QString>(got));
            // The fake accepts the new token, and it has at least five minutes left.
            QVERIFY(bed.signIn.verify(got));
            QVERIFY(!device.client->_isTokenExpiringSoon(got));
        }
        // The fresh token is used from now on without another refresh.
        QCOMPARE(run(device.client->getIdToken()), std::optional<QString>(got));
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size(), refreshed ? 1 : 0);
    }

    // Five error codes revoke the sign-in; other 400 answers keep the token. The error comes in
    // two body shapes, a top-level "error" string or a nested error.message.
    void refusedRefreshes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("revoked");
        QTest::newRow("invalid_grant") << QByteArray("{\"error\":\"invalid_grant\",\"error_description\":\"bad\"}") << true;
        QTest::newRow("INVALID_REFRESH_TOKEN") << QByteArray("{\"error\":{\"message\":\"INVALID_REFRESH_TOKEN\"}}") << true;
        QTest::newRow("TOKEN_EXPIRED") << QByteArray("{\"error\":{\"message\":\"TOKEN_EXPIRED\"}}") << true;
        QTest::newRow("USER_DISABLED") << QByteArray("{\"error\":{\"message\":\"USER_DISABLED\"}}") << true;
        QTest::newRow("USER_NOT_FOUND") << QByteArray("{\"error\":{\"message\":\"USER_NOT_FOUND\"}}") << true;
        QTest::newRow("other 400") << QByteArray("{\"error\":{\"message\":\"QUOTA_EXCEEDED\"}}") << false;
        QTest::newRow("400 not JSON") << QByteArray("<html>") << false;
    }
    void refusedRefreshes() {
        QFETCH(QByteArray, body);
        QFETCH(bool, revoked);
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        run(device.client->signInWithEmailAndPassword(kAdaEmail, kAdaPassword));
        const QString token = *device.client->idTokenInMemory();
        // Every token request is answered 400 with this row's body.
        bed.signIn.fail(QStringLiteral("/v1/token"), FakeCloudServer::status(400, body));
        const auto answer = run(device.client->refreshIdToken());
        // Every row logs the status, whether revoking or not.
        QVERIFY(bed.log.lines.contains(QStringLiteral("WARNING [TokenRefresh] Failed to refresh token: 400")));
        if (revoked) {
            // A revoking answer clears all four stored keys and the token in memory. Afterwards
            // getIdToken answers none.
            QCOMPARE(answer, std::optional<QString>());
            for (const char* key : {"auth_token", "refresh_token", "user_email", "user_username"})
                QVERIFY2(!device.stored(QString::fromLatin1(key)), key);
            QVERIFY(!device.client->idTokenInMemory());
            QCOMPARE(run(device.client->getIdToken()), std::optional<QString>());
        } else {
            // A non-revoking answer returns the current token unchanged and leaves it stored.
            QCOMPARE(answer, std::optional<QString>(token));
            QCOMPARE(device.stored(QStringLiteral("auth_token")), std::optional<QString>(token));
            QVERIFY(bed.log.lines.contains(
                QStringLiteral("FINE [TokenRefresh] Non-critical refresh error, keeping existing token")));
        }
    }

    void offlineModeSkipsRefreshesAndAProbeEndsIt() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        run(device.client->init());
        goOffline(bed, device);
        // goOffline's QVERIFY returned only from the helper, so the test stops here if it failed.
        if (QTest::currentTestFailed())
            return;
        // Counted after going offline, so the compare below shows the skipped refresh made no
        // request.
        const int refreshes = bed.signIn.requestsTo(QStringLiteral("/v1/token")).size();
        // Offline, a refresh returns the held token as it is.
        QCOMPARE(run(device.client->refreshIdToken()), device.client->idTokenInMemory());
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size(), refreshes);
        QVERIFY(bed.log.lines.contains(QStringLiteral("FINE [TokenRefresh] Offline mode, skipping token refresh")));
        // Within a minute: the stored data, no request.
        auto record = run(device.client->getCurrentUser());
        QVERIFY(record && record->value(QStringLiteral("isOffline")).toBool());
        QVERIFY(bed.signIn.requestsTo(QStringLiteral(":lookup")).isEmpty());
        // A minute on, one probe goes out and its success ends the mode.
        time.advance(Milliseconds(60'000));
        record = run(device.client->getCurrentUser());
        // The probe's success clears the offline flag and logs the restored connection to the
        // console.
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral(":lookup")).size(), 1);
        QVERIFY(record && !record->value(QStringLiteral("isOffline")).toBool());
        QVERIFY(!device.client->isOffline());
        QVERIFY(bed.console.lines.contains(QStringLiteral("Resetting offline flag - connection restored")));
    }

    // Offline mode began, and the held token ran out meanwhile (a laptop
    // asleep overnight): the probe refreshes the token once it is answered
    // that the token is refused, and its success ends the mode.
    void aProbeRefreshesATokenThatRanOutWhileOffline() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        run(device.client->init());
        const QString old = *device.client->idTokenInMemory();
        goOffline(bed, device);
        if (QTest::currentTestFailed())
            return;
        // Two hours, 7200000 ms, takes the held token past its expiry.
        time.advance(Milliseconds(2 * 3600 * 1000));
        // The fake now refuses the old token.
        QVERIFY(!bed.signIn.verify(old));
        // The probe look-up finds the token refused and refreshes it. Its success ends offline
        // mode.
        const auto record = run(device.client->getCurrentUser());
        QVERIFY(record && !record->value(QStringLiteral("isOffline")).toBool());
        QVERIFY(!device.client->isOffline());
        const QString fresh = device.client->idTokenInMemory().value_or(QString());
        QVERIFY(fresh != old);
        QVERIFY(bed.signIn.verify(fresh));
        // The refreshed token replaces the stored one.
        QCOMPARE(device.stored(QStringLiteral("auth_token")), std::optional<QString>(fresh));
        // Offline mode with no answer at all still skips refreshes.
        bed.signIn.fail(QStringLiteral("/v1/token"), FakeCloudServer::reset(), -1);
        bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::reset(), -1);
        time.advance(Milliseconds(2 * 3600 * 1000));
        // With both endpoints resetting, the refresh gets no answer and turns offline mode on
        // again.
        run(device.client->refreshIdToken());
        QVERIFY(device.client->isOffline());
        const int refreshes = bed.signIn.requestsTo(QStringLiteral("/v1/token")).size();
        time.advance(Milliseconds(60'000));
        // A minute on, the probe also fails, so the record stays marked offline and the mode stays
        // on.
        QVERIFY(run(device.client->getCurrentUser())->value(QStringLiteral("isOffline")).toBool());
        QVERIFY(device.client->isOffline());
        // The failed probe adds at most one token request.
        QVERIFY(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size() <= refreshes + 1);
    }

    // A refresh gets no answer for up to 10 s: at 9999 ms it is still pending, and the 10000th ms
    // ends it with the held token and offline mode.
    void aStalledRefreshEndsAfter10Seconds() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        run(device.client->init());
        bed.signIn.fail(QStringLiteral("/v1/token"), FakeCloudServer::stall());
        auto outcome = startAndAdvance(device.client->refreshIdToken(), time, bed.signIn.requests, 1, Milliseconds(9999));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(spinUntil([&] { return outcome->done; }));
        QCOMPARE(*outcome->value, device.client->idTokenInMemory());
        QVERIFY(device.client->isOffline());
        QVERIFY(bed.log.lines.contains(QStringLiteral("WARNING [TokenRefresh] refreshIdToken timed out, marking as offline")));
        // The stalled request itself ends with the cloud time-out.
        time.advance(Milliseconds(30'000));
    }

    // ---- Sign-out -----------------------------------------------------------------

    // A refresh or a user look-up still waiting for its answer when the
    // player signs out: the answer is dropped, the player stays signed out
    // and no record of the account is kept.
    void answersThatArriveAfterASignOutAreDropped_data() {
        QTest::addColumn<QString>("pending");
        QTest::newRow("a token refresh") << "refresh";
        QTest::newRow("a user look-up") << "look-up";
    }
    void answersThatArriveAfterASignOutAreDropped() {
        QFETCH(QString, pending);
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        run(device.client->init());
        // The pending request is either a refresh or a look-up; both go to the sign-in service.
        const bool refresh = pending == QLatin1String("refresh");
        const QString path = refresh ? QStringLiteral("/v1/token") : QStringLiteral(":lookup");
        // The answer is held back by 2000 ms of virtual time, which leaves room to sign out while
        // it is in flight.
        bed.signIn.fail(path, FakeCloudServer::slow(Milliseconds(2000)));
        // Requests made by init are counted first, so the spin below waits only for the new
        // request.
        const qsizetype before = bed.signIn.requestsTo(path).size();
        std::shared_ptr<TaskOutcome<std::optional<QString>>> refreshing;
        std::shared_ptr<TaskOutcome<std::optional<UserRecord>>> lookingUp;
        if (refresh)
            refreshing = startTask(device.client->refreshIdToken());
        else
            lookingUp = startTask(device.client->getCurrentUser());
        // Waits until the request has really been sent, so the sign-out happens while it is
        // pending.
        QVERIFY(spinUntil([&] { return bed.signIn.requestsTo(path).size() > before; }, 10000));
        run(device.client->signOut());
        // The delayed answer now arrives after the sign-out.
        time.advance(Milliseconds(2000));
        QVERIFY(spinUntil([&] { return refresh ? refreshing->done : lookingUp->done; }, 10000));
        // Neither the answer nor a new token is kept, in memory or in the store.
        QVERIFY(!device.client->idTokenInMemory());
        QVERIFY(!device.stored(QStringLiteral("auth_token")));
        QVERIFY(!device.stored(QStringLiteral("refresh_token")));
        if (!refresh)
            QVERIFY(!lookingUp->value.value_or(std::nullopt));
        // The cache does not serve the signed-out user either.
        QCOMPARE(run(device.client->getCurrentUser()), std::optional<UserRecord>());
    }

    // The player signs out while a refresh still reads the stored refresh
    // token, or while the token itself is read from the store (a slow
    // keyring): nothing read or answered is kept or stored, so the player
    // stays signed out, now and at the next start.
    void aSignOutDuringAKeyringReadLeavesNoToken_data() {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("a token refresh") << true;
        QTest::newRow("the token read when none is in memory") << false;
    }
    void aSignOutDuringAKeyringReadLeavesNoToken() {
        QFETCH(bool, refresh);
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        // Only the refresh row runs init. In the other row no token is in memory, so getIdToken
        // has to read the store.
        if (refresh)
            run(device.client->init());
        // The request count before the read; the sign-out must leave it unchanged.
        const qsizetype refreshes = bed.signIn.requestsTo(QStringLiteral("/v1/token")).size();
        // Each store operation now waits 500 ms, which keeps the read pending while the sign-out
        // starts.
        device.backend->delay = Milliseconds(500);
        auto reading = startTask(refresh ? device.client->refreshIdToken() : device.client->getIdToken());
        QTest::qWait(20); // it now waits for its read
        QVERIFY(!reading->done);
        auto signingOut = startTask(device.client->signOut());
        // At most 400 steps of 100 ms, 40 s of virtual time; the loop stops as soon as both tasks
        // are done.
        for (int i = 0; i < 400 && !(reading->done && signingOut->done); ++i) {
            time.advance(Milliseconds(100));
            QTest::qWait(5);
        }
        QVERIFY(reading->done && signingOut->done);
        // The read ends with no token, or with an error.
        QCOMPARE(reading->value.value_or(std::nullopt), std::optional<QString>());
        // The interrupted refresh never reaches the token endpoint.
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size(), refreshes);
        QVERIFY(!device.client->idTokenInMemory());
        QVERIFY(!device.stored(QStringLiteral("auth_token")));
        QVERIFY(!device.stored(QStringLiteral("refresh_token")));
    }

    void signOutRetriesAndKeepsTheSyncState() {
        VirtualTime time;
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        bed.storeSignIn(device, kAda);
        // Sync data kept beside the sign-in; the sign-out must leave it stored.
        device.backend->values.insert(QStringLiteral("sync_data"), QStringLiteral("{\"pending\":[\"r1\"]}"));
        // Fills the current-user cache, which the last check shows is dropped.
        run(device.client->getCurrentUser());
        // The store tries three times itself (0.5 s, 1 s): two whole failures.
        device.backend->failNext(ScriptedSecureStoreBackend::Op::Remove, QStringLiteral("auth_token"), 6);
        auto outcome = startTask(device.client->signOut());
        time.settle();
        // The retries end exactly at 4500 ms: 4499 ms leaves the sign-out pending, the next
        // millisecond finishes it.
        time.advance(Milliseconds(4499));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(outcome->done);
        // Succeeding on the third attempt raises nothing.
        QVERIFY(!outcome->error);
        QVERIFY(bed.log.mentions(QStringLiteral("Failed to clear auth data (attempt 1/3): ")));
        QVERIFY(bed.log.mentions(QStringLiteral("Failed to clear auth data (attempt 2/3): ")));
        // No failure line for the third attempt, since it succeeded.
        QVERIFY(!bed.log.mentions(QStringLiteral("Failed to clear auth data (attempt 3/3): ")));
        QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Firebase signOut completed successfully")));
        QVERIFY(!device.stored(QStringLiteral("auth_token")));
        // Only authentication keys are removed.
        QCOMPARE(device.stored(QStringLiteral("sync_data")), std::optional<QString>(QStringLiteral("{\"pending\":[\"r1\"]}")));
        // The signed-out user's record is not served from the cache.
        QCOMPARE(run(device.client->getCurrentUser()), std::optional<UserRecord>());
    }

    void signOutThatCannotClearRaises() {
        VirtualTime time;
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // Nine failures use up all three sign-out attempts of three store tries each.
        device.backend->failNext(ScriptedSecureStoreBackend::Op::Remove, QStringLiteral("auth_token"), 9);
        auto outcome = startTask(device.client->signOut());
        time.settle();
        // 10 s of virtual time covers every retry delay.
        time.advance(Milliseconds(10'000));
        QVERIFY(outcome->done);
        // After the last attempt the sign-out raises an exception rather than returning.
        QCOMPARE(outcome->errorMessage(), QStringLiteral("Exception: Failed to clear authentication data"));
        QVERIFY(bed.log.mentions(QStringLiteral("Failed to clear auth data after 3 attempts - user may not be fully logged out")));
    }

    // ---- Two devices, hygiene -------------------------------------------------

    void twoClientsWithTwoStoresSideBySide() {
        // Two devices with separate stores: each sign-in lands only in its own store and client.
        CloudTestBed bed;
        bed.addUser();
        bed.addUser(QStringLiteral("uidBob0123456789abcdefghij"), QStringLiteral("bob@example.com"),
                    QStringLiteral("bobs-password-99"));
        auto& first = bed.addDevice();
        auto& second = bed.addDevice();
        run(first.client->signInWithEmailAndPassword(kAdaEmail, kAdaPassword));
        run(second.client->signInWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("bobs-password-99")));
        QCOMPARE(run(first.client->getCurrentUser())->value(QStringLiteral("localId")).toString(), kAda);
        QCOMPARE(run(second.client->getCurrentUser())->value(QStringLiteral("localId")).toString(),
                 QStringLiteral("uidBob0123456789abcdefghij"));
        // The two stores end up with different tokens.
        QVERIFY(first.stored(QStringLiteral("auth_token")) != second.stored(QStringLiteral("auth_token")));
    }

    // Runs every path that logs, including failing ones, and then searches the log file and the
    // console for any secret.
    void noSecretReachesTheLogOrTheConsole() {
        CloudTestBed bed;
        bed.addUser();
        bed.database.putDocument(QStringLiteral("users/") + kAda, userFields("ada"));
        auto& device = bed.addDevice();
        run(device.client->signInWithUsernameOrEmail(kAdaEmail, kAdaPassword));
        device.client->resetOfflineFlag();
        run(device.client->refreshIdToken());
        run(device.client->signInAnonymously());
        // A failing look-up and refresh write their errors too.
        bed.signIn.fail(QStringLiteral(":lookup"), FakeCloudServer::status(400, "{\"error\":{\"message\":\"INVALID_ID_TOKEN\"}}"));
        // Processes pending events before the sign-out.
        QTest::qWait(0);
        run(device.client->signOut());
        run(device.client->getCurrentUser());
        const QString logText = bed.logFileText();
        const QString console = bed.consoleText();
        QVERIFY(!logText.isEmpty());
        // Every token the fake issued, plus the password and the API key. More than four entries
        // shows the list was really filled.
        QStringList secrets = bed.signIn.issuedSecrets();
        secrets << kAdaPassword << bed.signIn.apiKey;
        QVERIFY(secrets.size() > 4);
        for (const QString& secret : secrets) {
            // Only the first 12 characters go into a failure message, so a failing check does not
            // print the whole secret.
            QVERIFY2(!logText.contains(secret), qPrintable(secret.left(12)));
            QVERIFY2(!console.contains(secret), qPrintable(secret.left(12)));
        }
        // The e-mail is masked as *** on the console too, as the two lines below show.
        QVERIFY(!logText.contains(kAdaEmail));
        QVERIFY(!console.contains(kAdaEmail));
        QVERIFY(console.contains(QStringLiteral("Signing in with email: ***")));
        QVERIFY(console.contains(QStringLiteral("Cached current user: ***")));
    }

    // Each token is longer than 100 characters, so init accepts it by length. "a.%%%%.b" plus 120
    // 'c' is 128 characters. Only decoding can reject it.
    void badStoredTokensNeverCrash_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("one part") << QString(120, QLatin1Char('a'));
        // '%' breaks base64url decoding of the middle part.
        QTest::newRow("bad base64url") << QStringLiteral("a.%%%%.b") + QString(120, QLatin1Char('c'));
        // The payload decodes to JSON but is an array, not an object.
        QTest::newRow("payload not an object") << QStringLiteral("a.") + FakeSignInService::base64Url("[1,2]") +
                                                      QStringLiteral(".") + QString(120, QLatin1Char('c'));
    }
    void badStoredTokensNeverCrash() {
        QFETCH(QString, token);
        CloudTestBed bed;
        auto& device = bed.addDevice();
        device.backend->values.insert(QStringLiteral("auth_token"), token);
        run(device.client->init());
        // With a payload that cannot be read, no user data is built from the stored token.
        QCOMPARE(run(device.client->_getStoredUserData()), std::optional<UserRecord>());
        // The service refuses the token and there is no refresh token: no user.
        QCOMPARE(run(device.client->getCurrentUser()), std::optional<UserRecord>());
        // A token the service refuses is kept in the store, not removed.
        QCOMPARE(device.stored(QStringLiteral("auth_token")), std::optional<QString>(token));
    }
};

QTEST_GUILESS_MAIN(TestFirebaseAuth)
#include "tst_firebase_auth.moc"
