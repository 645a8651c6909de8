// The sign-in and database fakes answer as wire_shapes.md describes.
#include "cloud_test_bed.h"

#include "platform/http_client.h"
#include "utils/time_utils.h"

#include <QTest>

namespace {
// Drives the fake sign-in service and fake document database held by CloudTestBed through a real
// HttpClient, then checks status codes, JSON bodies and the requests each fake records. Every test
// builds a fresh bed and usually adds the default user. It then either signs in over HTTP or mints
// tokens directly on the sign-in fake, and sends those tokens as bearer headers to the database
// fake. The helpers in the anonymous namespace build request bodies and headers and parse response
// bodies with exceptions switched off. Tests that depend on time move the sign-in fake's own clock
// or a VirtualTime object instead of waiting on the wall clock.
const HttpHeaders kJson{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};

// Parses a response body. The last argument turns parse exceptions off, so a body that is not
// JSON, such as the HTML page from the host root, does not throw at this call.
OrderedJson json(const HttpResponse& response) {
    return OrderedJson::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
}

// Serialises a JSON value into compact request-body bytes. With no indent argument, dump() writes
// no whitespace.
QByteArray body(const OrderedJson& value) { return QByteArray::fromStdString(value.dump()); }

// Returns the claims of a three-part token: the second dot-separated segment, decoded as base64url
// and parsed as JSON. QStringList::value(1) gives an empty string when the token has no dot, so a
// malformed token yields an empty decode rather than an out-of-range index.
OrderedJson payloadOf(const QString& token) {
    const QByteArray bytes = QByteArray::fromBase64(token.split(QLatin1Char('.')).value(1).toLatin1(),
                                                    QByteArray::Base64UrlEncoding);
    return OrderedJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// Headers for database calls: the token as a bearer credential, plus the same JSON content type
// that kJson alone supplies for sign-in calls.
HttpHeaders bearer(const QString& token) {
    return HttpHeaders{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()},
                       {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}
} // namespace

// Each private slot is one QTest test function. The shared client, built with an empty first
// option and a 5000 ms second argument, serves every test except injectedFailures, which builds
// its own 1000 ms client.
class TestCloudFakes : public QObject {
    Q_OBJECT

    HttpClient http{std::nullopt, Milliseconds(5000)};

    // Builds a sign-in URL as base/accounts:operation?key=apiKey, for example
    // base/accounts:lookup?key=<the bed's key>.
    QString auth(CloudTestBed& bed, const QString& operation) {
        return bed.signIn.base() + QStringLiteral("/accounts:") + operation + QStringLiteral("?key=") + bed.signIn.apiKey;
    }
    // Builds a document URL from the database origin, the documents path, a slash and a path such
    // as users/<uid>.
    QString doc(CloudTestBed& bed, const QString& path) {
        return bed.database.origin() + bed.database.documentsPath() + QLatin1Char('/') + path;
    }

private slots:
    // Runs one full sign-in cycle: password sign-in, lookup by ID token, refresh, then anonymous
    // sign-up. It ends by checking that the fake logged all four calls.
    void signInServiceEndpoints() {
        CloudTestBed bed;
        bed.addUser();
        const auto signedIn = awaitTask(http.post(QUrl(auth(bed, QStringLiteral("signInWithPassword"))), kJson,
                                                  body({{"email", "ada@example.com"},
                                                        {"password", "correct-horse-battery"},
                                                        {"returnSecureToken", true}})));
        QCOMPARE(signedIn.status, 200);
        const OrderedJson answer = json(signedIn);
        const QString idToken = QString::fromStdString(answer["idToken"].get<std::string>());
        // A three-part signed token is long, so the test asks for more than 100 characters and
        // exactly two dots.
        QVERIFY(idToken.size() > 100);
        QCOMPARE(idToken.count(QLatin1Char('.')), 2);
        const OrderedJson claims = payloadOf(idToken);
        QCOMPARE(claims["user_id"].get<std::string>(), std::string("uidAda0123456789abcdefghij"));
        QCOMPARE(claims["email"].get<std::string>(), std::string("ada@example.com"));
        // The expiry claim must come later than the issued-at claim.
        QVERIFY(claims["exp"].get<qint64>() > claims["iat"].get<qint64>());
        QVERIFY(answer["refreshToken"].get<std::string>().size() > 20);

        const auto lookedUp = awaitTask(http.post(QUrl(auth(bed, QStringLiteral("lookup"))), kJson,
                                                  body({{"idToken", idToken.toStdString()}})));
        QCOMPARE(lookedUp.status, 200);
        QCOMPARE(json(lookedUp)["users"][0]["localId"].get<std::string>(), std::string("uidAda0123456789abcdefghij"));

        // Refresh uses the /token endpoint rather than /accounts:, with snake_case field names.
        // Its reply's id_token must differ from the first token.
        const auto refreshed = awaitTask(http.post(QUrl(bed.signIn.base() + "/token?key=" + bed.signIn.apiKey), kJson,
                                                   body({{"grant_type", "refresh_token"},
                                                         {"refresh_token", answer["refreshToken"]}})));
        QCOMPARE(refreshed.status, 200);
        QVERIFY(json(refreshed)["id_token"].get<std::string>() != idToken.toStdString());

        const auto anonymous = awaitTask(
            http.post(QUrl(auth(bed, QStringLiteral("signUp"))), kJson, body({{"returnSecureToken", true}})));
        QCOMPARE(anonymous.status, 200);
        // A token from an anonymous sign-up carries no email claim.
        QVERIFY(!payloadOf(QString::fromStdString(json(anonymous)["idToken"].get<std::string>())).contains("email"));
        // The four requests are sign-in, lookup, refresh and sign-up. The first one's logged path
        // shows that the fake serves under /v1.
        QCOMPARE(bed.signIn.requests.size(), 4);
        QCOMPARE(bed.signIn.requests[0].path, QStringLiteral("/v1/accounts:signInWithPassword"));
    }

    // Each row holds the operation, a raw request body, a key override and the expected error
    // message. An empty key means the bed's real API key is used.
    void signInServiceRefusals_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "signInWithPassword"
                                        << QByteArray("{\"email\":\"ada@example.com\",\"password\":\"nope-nope\"}") << ""
                                        << "INVALID_PASSWORD";
        QTest::newRow("unknown e-mail") << "signInWithPassword"
                                        << QByteArray("{\"email\":\"bob@example.com\",\"password\":\"x\"}") << ""
                                        << "EMAIL_NOT_FOUND";
        // This is the only row that replaces the key. Its message is a full sentence, unlike the
        // upper-case codes of the other rows.
        QTest::newRow("bad key") << "signUp" << QByteArray("{}") << "wrong" << "API key not valid. Please pass a valid API key.";
        QTest::newRow("bad token") << "lookup" << QByteArray("{\"idToken\":\"a.b.c\"}") << "" << "INVALID_ID_TOKEN";
        QTest::newRow("unknown refresh token") << "token" << QByteArray("{\"grant_type\":\"refresh_token\",\"refresh_token\":\"zzz\"}")
                                               << "" << "INVALID_REFRESH_TOKEN";
    }
    void signInServiceRefusals() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, request);
        QFETCH(QString, key);
        QFETCH(QString, message);
        CloudTestBed bed;
        bed.addUser();
        // The token operation sits outside /accounts: and always gets the real key. The other
        // operations use the row's key when the row gives one.
        const QString address = operation == QLatin1String("token")
                                    ? bed.signIn.base() + "/token?key=" + bed.signIn.apiKey
                                    : bed.signIn.base() + "/accounts:" + operation + "?key=" +
                                          (key.isEmpty() ? bed.signIn.apiKey : key);
        const auto refused = awaitTask(http.post(QUrl(address), kJson, request));
        // Every refusal is a 400 carrying its text in error.message.
        QCOMPARE(refused.status, 400);
        QCOMPARE(QString::fromStdString(json(refused)["error"]["message"].get<std::string>()), message);
    }

    // Ages tokens by advancing the sign-in fake's own clock, with no real waiting.
    void expiredAndRevokedTokensFollowTheServerClock() {
        CloudTestBed bed;
        bed.addUser();
        // Both tokens are minted directly on the fake, so no sign-in request goes over HTTP.
        const QString token = bed.signIn.mintIdToken(QStringLiteral("uidAda0123456789abcdefghij"));
        const QString refresh = bed.signIn.mintRefreshToken(QStringLiteral("uidAda0123456789abcdefghij"));
        QVERIFY(bed.signIn.verify(token));
        // Moves the clock one second past an hour. The same token verifies before the move and
        // fails after it.
        bed.signIn.advanceClock(std::chrono::seconds(3601));
        QVERIFY(!bed.signIn.verify(token));
        const auto lookedUp = awaitTask(http.post(QUrl(auth(bed, QStringLiteral("lookup"))), kJson,
                                                  body({{"idToken", token.toStdString()}})));
        QCOMPARE(QString::fromStdString(json(lookedUp)["error"]["message"].get<std::string>()), QStringLiteral("TOKEN_EXPIRED"));
        // The database fake judges tokens against the same clock: the expired token gets 401 even
        // on the user's own document.
        QCOMPARE(awaitTask(http.get(QUrl(doc(bed, "users/uidAda0123456789abcdefghij")), bearer(token))).status, 401);
        // After revocation, the earlier refresh token is refused with TOKEN_EXPIRED, the same
        // message an expired ID token gets on lookup.
        bed.signIn.revokeRefreshTokens(QStringLiteral("uidAda0123456789abcdefghij"));
        const auto refused = awaitTask(http.post(QUrl(bed.signIn.base() + "/token?key=" + bed.signIn.apiKey), kJson,
                                                 body({{"grant_type", "refresh_token"}, {"refresh_token", refresh.toStdString()}})));
        QCOMPARE(QString::fromStdString(json(refused)["error"]["message"].get<std::string>()), QStringLiteral("TOKEN_EXPIRED"));
    }

    // Exercises three injected failure kinds on one document path: an error status with a body, a
    // connection reset, and a stall that ends in the client's timeout.
    void injectedFailures() {
        CloudTestBed bed;
        // Advancing this object later is what drives the stalled request into shortClient's 1000
        // ms timeout.
        VirtualTime time;
        HttpClient shortClient(std::nullopt, Milliseconds(1000));
        const QString address = doc(bed, "config/tallyhall");
        // A status with a body, twice, then recovery.
        bed.database.fail(QStringLiteral("config/tallyhall"),
                          FakeCloudServer::status(503, QByteArrayLiteral("{\"error\":{\"code\":503}}")), 2);
        for (int i = 0; i < 2; ++i) {
            const auto failed = awaitTask(shortClient.get(QUrl(address), {}));
            QCOMPARE(failed.status, 503);
            QCOMPARE(failed.body, QByteArrayLiteral("{\"error\":{\"code\":503}}"));
        }
        QCOMPARE(awaitTask(shortClient.get(QUrl(address), {})).status, 404);
        // A reset: no answer at all (the network layer may retry once on
        // a reused connection, so every request is reset here).
        bed.database.fail(QStringLiteral("config/tallyhall"), FakeCloudServer::reset(), -1);
        // The request throws. thrownErrorText catches it, and the test checks only that the error
        // text is not empty.
        QVERIFY(!thrownErrorText([&] { awaitTask(shortClient.get(QUrl(address), {})); }).isEmpty());
        // Removes the unlimited reset before the stall is installed on the same path.
        bed.database.clearFailures();
        // A stall: the request is read and never answered.
        bed.database.fail(QStringLiteral("config/tallyhall"), FakeCloudServer::stall());
        // startTask returns a handle that can be polled through done and errorMessage while the
        // request hangs.
        auto stalled = startTask(shortClient.get(QUrl(address), {}));
        const int before = bed.database.requests.size();
        // Waits until the fake has logged the request, so the stall is known to have read the
        // request before time is moved.
        QVERIFY(spinUntil([&] { return bed.database.requests.size() > before; }));
        // A short real wait confirms that the stalled request stays unanswered on its own.
        QTest::qWait(50);
        QVERIFY(!stalled->done);
        // Moving virtual time by the client's full 1000 ms makes the request fail with a timed-out
        // error.
        time.advance(Milliseconds(1000));
        QVERIFY(spinUntil([&] { return stalled->done; }));
        QVERIFY(stalled->errorMessage().contains(QStringLiteral("timed out")));
    }

    // Checks who may read and write each collection: user documents, synced rosters, shared lists,
    // config documents and the host root.
    void documentAccessRules() {
        CloudTestBed bed;
        bed.addUser();
        bed.addUser(QStringLiteral("uidBob0123456789abcdefghij"), QStringLiteral("bob@example.com"), QStringLiteral("pw-bob-1234"));
        const QString ada = bed.signIn.mintIdToken(QStringLiteral("uidAda0123456789abcdefghij"));
        const QString bob = bed.signIn.mintIdToken(QStringLiteral("uidBob0123456789abcdefghij"));
        bed.database.putDocument(QStringLiteral("users/uidAda0123456789abcdefghij"),
                                 OrderedJson{{"username", {{"stringValue", "ada"}}}});
        const QString adaUser = doc(bed, "users/uidAda0123456789abcdefghij");
        // No token gives 401, another user's valid token gives 403, the owner's token gives 200,
        // and a malformed token gives 401.
        QCOMPARE(awaitTask(http.get(QUrl(adaUser), {})).status, 401);
        QCOMPARE(awaitTask(http.get(QUrl(adaUser), bearer(bob))).status, 403);
        QCOMPARE(awaitTask(http.get(QUrl(adaUser), bearer(ada))).status, 200);
        QCOMPARE(awaitTask(http.get(QUrl(adaUser), bearer(QStringLiteral("x.y.z")))).status, 401);

        // Synced rosters belong to the account named in "userId".
        const OrderedJson roster{{"fields", {{"userId", {{"stringValue", "uidAda0123456789abcdefghij"}}},
                                             {"points", {{"integerValue", "2000"}}}}}};
        // The documentId query item chooses the new document's id, here r1.
        const QString create = bed.database.origin() + bed.database.documentsPath() + "/synced_lists?documentId=r1";
        // Ownership comes from the body's userId field, so the second user cannot create a roster
        // that names the first user.
        QCOMPARE(awaitTask(http.post(QUrl(create), bearer(bob), body(roster))).status, 403);
        QCOMPARE(awaitTask(http.post(QUrl(create), bearer(ada), body(roster))).status, 200);
        // Creating the same id a second time conflicts with 409.
        QCOMPARE(awaitTask(http.post(QUrl(create), bearer(ada), body(roster))).status, 409);
        QCOMPARE(awaitTask(http.get(QUrl(doc(bed, "synced_lists/r1")), bearer(bob))).status, 403);
        // Stored exactly as received, never re-encoded.
        QVERIFY(bed.database.fields(QStringLiteral("synced_lists/r1")) == roster["fields"]);

        // Shared lists take any valid token, anonymous ones too.
        const auto anonymous = awaitTask(http.post(QUrl(auth(bed, QStringLiteral("signUp"))), kJson, body({{"returnSecureToken", true}})));
        const QString anonToken = QString::fromStdString(json(anonymous)["idToken"].get<std::string>());
        const QString share = bed.database.origin() + bed.database.documentsPath() + "/shared_lists?documentId=s1";
        // Shared lists accept an empty fields object from any valid token. Without a token the
        // answer is 401.
        QCOMPARE(awaitTask(http.post(QUrl(share), bearer(anonToken), body({{"fields", OrderedJson::object()}}))).status, 200);
        QCOMPARE(awaitTask(http.post(QUrl(share), {}, body({{"fields", OrderedJson::object()}}))).status, 401);

        // Config: anyone reads, only the admin writes.
        bed.database.adminUid = QStringLiteral("uidAda0123456789abcdefghij");
        bed.database.putDocument(QStringLiteral("config/tallyhall"), OrderedJson{{"visible", {{"booleanValue", true}}}});
        // Reading a config document needs no token at all.
        QCOMPARE(awaitTask(http.get(QUrl(doc(bed, "config/tallyhall")), {})).status, 200);
        const QString strats = doc(bed, "config/generic_strats");
        // A PATCH to a config document that does not exist yet is refused for the non-admin and
        // accepted for the admin.
        QCOMPARE(awaitTask(http.patch(QUrl(strats), bearer(bob), body({{"fields", OrderedJson::object()}}))).status, 403);
        QCOMPARE(awaitTask(http.patch(QUrl(strats), bearer(ada), body({{"fields", OrderedJson::object()}}))).status, 200);

        // The host root is no JSON.
        const auto root = awaitTask(http.get(QUrl(bed.database.origin() + "/"), {}));
        QCOMPARE(root.status, 404);
        QVERIFY(root.body.startsWith("<!DOCTYPE html>"));
    }

    // Covers PATCH with an update mask, the updateTime and exists preconditions, and PATCH on a
    // missing document.
    void patchMaskAndPreconditions() {
        CloudTestBed bed;
        bed.addUser();
        const QString ada = bed.signIn.mintIdToken(QStringLiteral("uidAda0123456789abcdefghij"));
        const QString path = QStringLiteral("sync_metadata/uidAda0123456789abcdefghij");
        // Seeds three fields: userId, a folders array and a lastModifiedTimes map whose only key
        // is r0.
        bed.database.putDocument(path, OrderedJson::parse(
            "{\"userId\":{\"stringValue\":\"uidAda0123456789abcdefghij\"},"
            "\"folders\":{\"arrayValue\":{\"values\":[{\"stringValue\":\"f\"}]}},"
            "\"lastModifiedTimes\":{\"mapValue\":{\"fields\":{\"r0\":{\"stringValue\":\"T0\"}}}}}"));
        QUrl address(doc(bed, path));
        QUrlQuery query;
        // Backquotes quote a map key that contains a dash. Repeating updateMask.fieldPaths as
        // separate query items lists two paths.
        query.addQueryItem(QStringLiteral("updateMask.fieldPaths"), QStringLiteral("lastModifiedTimes.`r-1`"));
        // lastFolderUpdate is in the mask but absent from the body, and the request is still
        // accepted with 200.
        query.addQueryItem(QStringLiteral("updateMask.fieldPaths"), QStringLiteral("lastFolderUpdate"));
        address.setQuery(query);
        // The body also carries ignored, a field outside the mask.
        const OrderedJson update{{"fields", {{"lastModifiedTimes", {{"mapValue", {{"fields", {{"r-1", {{"stringValue", "T1"}}}}}}}}},
                                             {"ignored", {{"stringValue", "x"}}}}}};
        QCOMPARE(awaitTask(http.patch(address, bearer(ada), body(update))).status, 200);
        const OrderedJson stored = bed.database.fields(path);
        // Masking one map key merges it: r0 survives beside the new r-1, folders is left alone,
        // and ignored is not stored.
        QCOMPARE(stored["lastModifiedTimes"]["mapValue"]["fields"]["r0"]["stringValue"].get<std::string>(), std::string("T0"));
        QCOMPARE(stored["lastModifiedTimes"]["mapValue"]["fields"]["r-1"]["stringValue"].get<std::string>(), std::string("T1"));
        QVERIFY(stored.contains("folders"));
        QVERIFY(!stored.contains("ignored"));

        // Preconditions: exists, updateTime.
        QUrl mustExist(doc(bed, "sync_metadata/uidAda0123456789abcdefghij"));
        // An updateTime that does not match the stored one fails the precondition with 400.
        mustExist.setQuery(QStringLiteral("currentDocument.updateTime=2000-01-01T00:00:00.000000Z"));
        QCOMPARE(awaitTask(http.patch(mustExist, bearer(ada), body(update))).status, 400);
        // The stored update time, formatted by isoUtc, matches exactly, so the same update now
        // passes.
        const QString current = isoUtc(bed.database.documents[path].updateTime);
        QUrlQuery matching;
        matching.addQueryItem(QStringLiteral("currentDocument.updateTime"), current);
        mustExist.setQuery(matching);
        QCOMPARE(awaitTask(http.patch(mustExist, bearer(ada), body(update))).status, 200);

        // A missing document: created by PATCH, or 404 with the switch.
        bed.database.documents.erase(path);
        // With missingPatchIs404 on, a plain PATCH of a missing document is 404. With it off, the
        // same PATCH creates the document.
        bed.database.missingPatchIs404 = true;
        QCOMPARE(awaitTask(http.patch(QUrl(doc(bed, path)), bearer(ada), body(update))).status, 404);
        bed.database.missingPatchIs404 = false;
        QUrl exists(doc(bed, path));
        exists.setQuery(QStringLiteral("currentDocument.exists=true"));
        // exists=true on a missing document is 404 even with the switch off.
        QCOMPARE(awaitTask(http.patch(exists, bearer(ada), body(update))).status, 404);
        QCOMPARE(awaitTask(http.patch(QUrl(doc(bed, path)), bearer(ada), body(update))).status, 200);
        QVERIFY(bed.database.hasDocument(path));
        // Without a mask the fields are replaced whole.
        QVERIFY(!bed.database.fields(path).contains("folders"));
    }

    // Runs a structured query over synced_lists, filtered on userId and projected to the name
    // field.
    void runQuery() {
        CloudTestBed bed;
        bed.addUser();
        const QString uid = QStringLiteral("uidAda0123456789abcdefghij");
        const QString ada = bed.signIn.mintIdToken(uid);
        const QString address = bed.database.origin() + bed.database.documentsPath() + ":runQuery";
        const OrderedJson query{{"structuredQuery",
                                 {{"from", {{{"collectionId", "synced_lists"}}}},
                                  {"where", {{"fieldFilter", {{"field", {{"fieldPath", "userId"}}},
                                                              {"op", "EQUAL"},
                                                              {"value", {{"stringValue", uid.toStdString()}}}}}}},
                                  {"select", {{"fields", {{{"fieldPath", "name"}}}}}}}}};
        // With no matching document, the reply is a one-element array holding only readTime.
        const auto empty = awaitTask(http.post(QUrl(address), bearer(ada), body(query)));
        QCOMPARE(empty.status, 200);
        QCOMPARE(json(empty).size(), size_t(1));
        QVERIFY(json(empty)[0].contains("readTime"));
        QVERIFY(!json(empty)[0].contains("document"));
        // r1 matches the filter. r2 names another user id and must not come back.
        bed.database.putDocument(QStringLiteral("synced_lists/r1"),
                                 OrderedJson{{"userId", {{"stringValue", uid.toStdString()}}}, {"name", {{"stringValue", "N"}}},
                                             {"rosterData", {{"stringValue", "<x/>"}}}});
        bed.database.putDocument(QStringLiteral("synced_lists/r2"),
                                 OrderedJson{{"userId", {{"stringValue", "someone-else"}}}});
        const OrderedJson found = json(awaitTask(http.post(QUrl(address), bearer(ada), body(query))));
        // Only r1 is returned. Its name ends in the collection path, and the projection drops
        // rosterData.
        QCOMPARE(found.size(), size_t(1));
        QVERIFY(QString::fromStdString(found[0]["document"]["name"].get<std::string>()).endsWith("/synced_lists/r1"));
        QVERIFY(!found[0]["document"]["fields"].contains("rosterData"));
        // A copy filtering on another user's id is refused with 403 for this token. Without any
        // token the query gets 401.
        OrderedJson foreign = query;
        foreign["structuredQuery"]["where"]["fieldFilter"]["value"]["stringValue"] = "someone-else";
        QCOMPARE(awaitTask(http.post(QUrl(address), bearer(ada), body(foreign))).status, 403);
        QCOMPARE(awaitTask(http.post(QUrl(address), {}, body(query))).status, 401);
    }
};

// Generates main() with a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestCloudFakes)
#include "tst_cloud_fakes.moc"
