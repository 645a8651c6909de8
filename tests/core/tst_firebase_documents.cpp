// Synced-roster, sync-metadata and configuration documents through the real
// client against the sign-in and database fakes.
#include "cloud_fakes.h"
#include "cloud_test_bed.h"

#include "platform/app_settings.h"
#include "platform/http_client.h"

#include <QTest>

namespace {
// Exercises the cloud client's document operations (synced rosters, the roster listing query,
// per-user sync metadata and public configuration documents) by driving a real client inside a
// CloudTestBed against fake sign-in and document-database servers. Most tests sign a device in
// with signedIn, finish each client coroutine with run, and then inspect what the fake recorded:
// requests, filtered to writes by writes, stored fields, and console or log lines. Failures are
// injected with bed.database.fail, and the missingPatchIs404 switch makes a PATCH on a missing
// document answer 404, which forces the client's PATCH-then-POST fallback. Expected exception
// types are checked with thrownAs. kAda is the uid the signed-in device ends up with; it appears
// as userId in roster bodies and as the sync metadata document id.
const QString kAda = QStringLiteral("uidAda0123456789abcdefghij");

// Finishes a coroutine synchronously with a 20000 ms limit. The if constexpr split exists because
// a void task has no value to hand back. Void tasks are started and polled here, and any captured
// exception is rethrown so the caller sees it. Valued tasks go through awaitTask with the same
// limit.
template <typename T> T run(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        auto outcome = startTask(std::move(task));
        // A task that is still pending after the limit becomes an AppException, so a hung client
        // call fails the test instead of blocking the run.
        if (!waitUntilDone(outcome, 20000))
            throw AppException(QStringLiteral("task did not finish"));
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    } else {
        // Exceptions from valued tasks surface through awaitTask, which is what lets thrownAs
        // observe them.
        return awaitTask(std::move(task), 20000);
    }
}

// OrderedJson keeps keys in insertion order. The body, listing and field-order comparisons below
// depend on this, because they compare serialised text exactly.
OrderedJson parse(const char* text) { return OrderedJson::parse(text); }
// Compact dump, so every comparison is byte-exact, including key order and spacing.
QString dumped(const OrderedJson& json) { return QString::fromStdString(json.dump()); }

// The signed-in device of the bed (Ada).
CloudTestBed::Device& signedIn(CloudTestBed& bed) {
    // Registers the bed's default user; the email and password below must match it or the sign-in
    // fails.
    bed.addUser();
    auto& device = bed.addDevice();
    // The returned reference points into the bed, so the bed must outlive every use of the device.
    run(device.client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct-horse-battery")));
    return device;
}

// Keeps only the mutating requests (anything but GET) recorded against part. Tests index the
// result by position, relying on the order requestsTo returns.
QList<FakeCloudServer::Request> writes(const FakeDocumentDatabase& database, const QString& part) {
    QList<FakeCloudServer::Request> found;
    for (const auto& request : database.requestsTo(part))
        if (request.method != "GET")
            found << request;
    return found;
}

// Reports how f failed. It returns the error text when f throws E, "other: " plus the text for any
// other std::exception, and an empty string when f does not throw. Callers assert a non-empty
// result without the "other" prefix, which proves that exactly E (or a subclass) was raised.
// Exceptions not derived from std::exception pass straight through.
template <typename E, typename F> QString thrownAs(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return errorText(e);
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + errorText(e);
    }
    return QString();
}

// Expected encoded query for the "everything" metadata row. The field order is the client's own,
// not the input's, and updatedAt comes last. undownloadedLists is absent here even though that
// row's body carries it.
const char* kMaskOfEverything =
    "updateMask.fieldPaths=folders&updateMask.fieldPaths=lastFolderUpdate&updateMask.fieldPaths=deletedLists&"
    "updateMask.fieldPaths=lastModifiedTimes&updateMask.fieldPaths=lastSyncTime&"
    "updateMask.fieldPaths=userConfirmedEmptyFolders&updateMask.fieldPaths=emptyFoldersConfirmationTime&"
    "updateMask.fieldPaths=updatedAt";
} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestFirebaseDocuments : public QObject {
    Q_OBJECT
private slots:
    // ---- Synced rosters -------------------------------------------------------

    void rosterBodies_data() {
        // Each row pairs an input roster with the exact Firestore typed "fields" object expected
        // in every write body.
        QTest::addColumn<QString>("roster");
        QTest::addColumn<QString>("fields");
        // With only points set to null, the client supplies name "Unnamed List", empty
        // gameSystemId and rosterData, and a lastModified taken from the clock; it omits points
        // entirely. userId is always first.
        QTest::newRow("defaults") << "{\"points\":null}"
                                  << "{\"userId\":{\"stringValue\":\"uidAda0123456789abcdefghij\"},"
                                     "\"name\":{\"stringValue\":\"Unnamed List\"},\"gameSystemId\":{\"stringValue\":\"\"},"
                                     "\"rosterData\":{\"stringValue\":\"\"},"
                                     "\"lastModified\":{\"stringValue\":\"2025-03-07T09:05:00.000Z\"}}";
        // The input keys are scrambled, yet the body uses the fixed order userId, name,
        // gameSystemId, rosterData, lastModified, gameSystemName, points, detachment. The number
        // 2000 becomes integerValue with the string "2000".
        QTest::newRow("everything, in order")
            << "{\"detachment\":\"D\",\"points\":2000,\"gameSystemName\":\"GS\",\"lastModified\":\"2024-01-02T03:04:05.678Z\","
               "\"rosterData\":\"<roster/>\",\"gameSystemId\":\"g1\",\"name\":\"Ada's list\"}"
            << "{\"userId\":{\"stringValue\":\"uidAda0123456789abcdefghij\"},\"name\":{\"stringValue\":\"Ada's list\"},"
               "\"gameSystemId\":{\"stringValue\":\"g1\"},\"rosterData\":{\"stringValue\":\"<roster/>\"},"
               "\"lastModified\":{\"stringValue\":\"2024-01-02T03:04:05.678Z\"},\"gameSystemName\":{\"stringValue\":\"GS\"},"
               "\"points\":{\"integerValue\":\"2000\"},\"detachment\":{\"stringValue\":\"D\"}}";
    }
    // Sends the same roster through create, update and upsert on one id and checks that all three
    // writes carry identical bodies.
    void rosterBodies() {
        QFETCH(QString, roster);
        QFETCH(QString, fields);
        // The VirtualTime must exist before the client reads the clock, so the defaults row's
        // lastModified equals the fixed timestamp in the expected text.
        VirtualTime time;
        CloudTestBed bed;
        auto& device = signedIn(bed);
        const OrderedJson input = OrderedJson::parse(roster.toStdString());
        // CreateListResult's first flag is success; the second marks an existing document (see
        // rosterStatuses).
        QCOMPARE(run(device.client->createList(QStringLiteral("r1"), input)), (CreateListResult{true, false}));
        QVERIFY(run(device.client->updateList(QStringLiteral("r1"), input)));
        QVERIFY(run(device.client->upsertList(QStringLiteral("r1"), input)));
        const auto sent = writes(bed.database, QStringLiteral("/synced_lists"));
        // Exactly three writes: no call retried or added extra requests.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].path, bed.database.documentsPath() + QStringLiteral("/synced_lists"));
        // Create POSTs to the collection and names the document through the documentId query
        // parameter.
        QCOMPARE(sent[0].query.toString(), QStringLiteral("documentId=r1"));
        QCOMPARE(sent[1].method, QByteArray("PATCH"));
        QCOMPARE(sent[1].path, bed.database.documentsPath() + QStringLiteral("/synced_lists/r1"));
        // Update PATCHes the document path with no update mask, so the body replaces every stored
        // field.
        QVERIFY(sent[1].query.isEmpty());
        for (const auto& request : sent) {
            // The whole body is the "fields" wrapper only. The same text for all three calls shows
            // that create, update and upsert share one body builder.
            QCOMPARE(QString::fromUtf8(request.body), QStringLiteral("{\"fields\":") + fields + QLatin1Char('}'));
            // Every roster write carries the bearer token obtained at sign-in.
            QVERIFY(request.authorization.startsWith("Bearer "));
        }
    }

    // A follow-up update with points null must remove the stored points field. This confirms that
    // update replaces the whole document rather than merging into it.
    void updateRemovesAnOptionalFieldNoLongerGiven() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        run(device.client->createList(QStringLiteral("r1"), parse("{\"name\":\"N\",\"points\":1500}")));
        // bed.database.fields reads the fake's stored typed fields directly, bypassing the client.
        QVERIFY(bed.database.fields(QStringLiteral("synced_lists/r1")).contains("points"));
        QVERIFY(run(device.client->updateList(QStringLiteral("r1"), parse("{\"name\":\"N\",\"points\":null}"))));
        QVERIFY(!bed.database.fields(QStringLiteral("synced_lists/r1")).contains("points"));
        // The roster still reads back through the client after the removal, with its name intact.
        const auto read = run(device.client->getSyncedList(QStringLiteral("r1")));
        QVERIFY(read);
        QCOMPARE(QString::fromStdString((*read)["name"].get<std::string>()), QStringLiteral("N"));
    }

    // Walks the status handling of create, upsert and update, one injected server answer at a
    // time.
    void rosterStatuses() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        const OrderedJson roster = parse("{\"name\":\"N\"}");
        QCOMPARE(run(device.client->createList(QStringLiteral("r1"), roster)), (CreateListResult{true, false}));
        // The second create of r1 gets 409 from the fake. The result becomes {false, true}, and
        // the status line is written to the console.
        QCOMPARE(run(device.client->createList(QStringLiteral("r1"), roster)), (CreateListResult{false, true}));
        QVERIFY(bed.console.lines.contains(QStringLiteral("Failed to create list r1: 409 Conflict")));
        // Upsert on the older service's 404: PATCH, then POST.
        bed.database.missingPatchIs404 = true;
        // With missingPatchIs404 set, the upsert's PATCH gets 404 and the client falls back to
        // POST. That is why the last write is a POST and r2 exists.
        QVERIFY(run(device.client->upsertList(QStringLiteral("r2"), roster)));
        QVERIFY(bed.database.hasDocument(QStringLiteral("synced_lists/r2")));
        QCOMPARE(writes(bed.database, QStringLiteral("/synced_lists")).last().method, QByteArray("POST"));
        // A 409 on that POST still answers true.
        bed.database.fail(QStringLiteral("/synced_lists"),
                          FakeCloudServer::status(409, FakeCloudServer::errorBody(409, "exists", "ALREADY_EXISTS")), 1, "POST");
        // A count of 1 limits the injected 409 to the next POST. Upsert treats "already exists" on
        // its fallback POST as success.
        QVERIFY(run(device.client->upsertList(QStringLiteral("r3"), roster)));
        // Real semantics: the PATCH creates.
        bed.database.missingPatchIs404 = false;
        // With missingPatchIs404 cleared, the PATCH itself creates r4 and no POST follows.
        QVERIFY(run(device.client->upsertList(QStringLiteral("r4"), roster)));
        QCOMPARE(writes(bed.database, QStringLiteral("/synced_lists")).last().method, QByteArray("PATCH"));
        QVERIFY(bed.database.hasDocument(QStringLiteral("synced_lists/r4")));
        // Other failures answer false, never raise.
        bed.database.fail(QStringLiteral("/synced_lists"), FakeCloudServer::status(500), 2);
        QVERIFY(!run(device.client->updateList(QStringLiteral("r1"), roster)));
        QVERIFY(!run(device.client->upsertList(QStringLiteral("r1"), roster)));
        // (The network layer resends once on a reused connection: every request is reset.)
        bed.database.fail(QStringLiteral("/synced_lists"), FakeCloudServer::reset(), -1);
        // A transport failure gives {false, false}: neither success nor an existing document.
        QCOMPARE(run(device.client->createList(QStringLiteral("r9"), roster)), (CreateListResult{false, false}));
        // Exactly one console line, although two requests went out, because the resend happens
        // below the client.
        QVERIFY(bed.console.lines.filter(QStringLiteral("Error creating list: ")).size() == 1);
    }

    // A roster stored under another userId must read as nullopt, the same result as a missing one,
    // so the client filters on ownership after reading.
    void anotherAccountsRosterIsNone() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        bed.database.putDocument(QStringLiteral("synced_lists/theirs"),
                                 OrderedJson{{"userId", {{"stringValue", "someoneElse"}}}, {"name", {{"stringValue", "x"}}}});
        // The document exists in the fake, so the nullopt comes from the userId check and not from
        // a 404.
        QCOMPARE(run(device.client->getSyncedList(QStringLiteral("theirs"))), std::optional<OrderedJson>());
        QCOMPARE(run(device.client->getSyncedList(QStringLiteral("missing"))), std::optional<OrderedJson>());
        // The missing id also logs a not-found line to the console.
        QVERIFY(bed.console.lines.contains(QStringLiteral("List not found: missing")));
    }

    void unsafeRosterIdsNeverReachAnAddress_data() {
        // Ids with a path separator, query characters, no characters, 129 characters or a space
        // must all be rejected.
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "../users/x";
        QTest::newRow("query") << "r1?x=1";
        QTest::newRow("empty") << "";
        QTest::newRow("too long") << QString(129, QLatin1Char('a'));
        QTest::newRow("space") << "r 1";
    }
    // Every roster call must refuse these ids before building a URL. Each returns its failure
    // value, and the database sees no new request.
    void unsafeRosterIdsNeverReachAnAddress() {
        QFETCH(QString, id);
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // Counted after sign-in, so only requests from the calls below could change the total.
        const int before = bed.database.requests.size();
        QCOMPARE(run(device.client->createList(id, parse("{}"))), (CreateListResult{false, false}));
        QVERIFY(!run(device.client->updateList(id, parse("{}"))));
        QVERIFY(!run(device.client->upsertList(id, parse("{}"))));
        QCOMPARE(run(device.client->getSyncedList(id)), std::optional<OrderedJson>());
        QCOMPARE(bed.database.requests.size(), before);
    }

    void refusalsWithoutASignedInUserMakeNoRequest_data() {
        // The user column carries a TestUser value as int, because QTest row data needs a
        // registered type.
        QTest::addColumn<int>("user");
        QTest::newRow("absent") << int(TestUser::None);
        QTest::newRow("anonymous") << int(TestUser::Anonymous);
    }
    // A client whose user is absent or anonymous must refuse every roster and metadata call
    // locally. The bed here only provides the database and console to observe; the client is not
    // one of its devices.
    void refusalsWithoutASignedInUserMakeNoRequest() {
        QFETCH(int, user);
        CloudTestBed bed;
        ScriptedCloudClient client;
        // The scripted client's user is set directly, so no sign-in traffic happens.
        client.user = testUserRecord(TestUser(user));
        QCOMPARE(run(client.createList(QStringLiteral("r1"), parse("{}"))), (CreateListResult{false, false}));
        QVERIFY(!run(client.updateList(QStringLiteral("r1"), parse("{}"))));
        QVERIFY(!run(client.upsertList(QStringLiteral("r1"), parse("{}"))));
        QCOMPARE(run(client.getSyncedList(QStringLiteral("r1"))), std::optional<OrderedJson>());
        QCOMPARE(run(client.getSyncedListsMetadata()), std::optional<OrderedJson>());
        QCOMPARE(run(client.getListSyncMetadata()), std::optional<OrderedJson>());
        // This call returns nothing and does not throw here; the refusal is reported only through
        // the console line checked below.
        run(client.updateListSyncMetadata(parse("{\"folders\":[]}")));
        // No request of any kind reached the database.
        QVERIFY(bed.database.requests.isEmpty());
        QVERIFY(bed.console.lines.contains(QStringLiteral("Cannot create list: User not logged in or anonymous")));
        QVERIFY(bed.console.lines.contains(QStringLiteral("Cannot update sync metadata: User not logged in or anonymous")));
    }

    // ---- The roster listing ----------------------------------------------------

    void listingQueryBodyAndAnswers() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // Nothing stored: the query answers [{"readTime"}], an empty map.
        const auto empty = run(device.client->getSyncedListsMetadata());
        QVERIFY(empty && empty->is_object() && empty->empty());
        // One runQuery request per listing call.
        const auto query = bed.database.requestsTo(QStringLiteral(":runQuery"));
        QCOMPARE(query.size(), 1);
        // The query filters synced_lists by userId equal to the signed-in uid and selects only
        // lastModified, name, userId, gameSystemId and points.
        QCOMPARE(QString::fromUtf8(query[0].body),
                 QStringLiteral("{\"parent\":\"projects/vantrel/databases/(default)/documents\",\"structuredQuery\":{"
                                "\"from\":[{\"collectionId\":\"synced_lists\"}],\"where\":{\"fieldFilter\":{\"field\":"
                                "{\"fieldPath\":\"userId\"},\"op\":\"EQUAL\",\"value\":{\"stringValue\":\"") +
                     kAda +
                     QStringLiteral("\"}}},\"select\":{\"fields\":[{\"fieldPath\":\"lastModified\"},{\"fieldPath\":"
                                    "\"name\"},{\"fieldPath\":\"userId\"},{\"fieldPath\":\"gameSystemId\"},"
                                    "{\"fieldPath\":\"points\"}]}}}"));
        // The roster's rosterData must not come back in the listing because the select clause
        // leaves it out (checked below).
        run(device.client->createList(QStringLiteral("r1"), parse("{\"name\":\"A\",\"points\":100,\"rosterData\":\"<big/>\"}")));
        run(device.client->createList(QStringLiteral("r2"), parse("{\"name\":\"B\"}")));
        const auto listing = run(device.client->getSyncedListsMetadata());
        QVERIFY(listing);
        // The listing is keyed by document id, one entry per roster.
        QCOMPARE(listing->size(), size_t(2));
        // integerValue strings are converted back to JSON numbers.
        QCOMPARE((*listing)["r1"]["points"].get<int>(), 100);
        QVERIFY(!(*listing)["r1"].contains("rosterData"));
    }

    void aFailedListingIsNeverAnEmptyOne_data() {
        // Rows cover HTTP error statuses and 200 bodies that cannot be used: truncated JSON, an
        // object instead of the expected array, and a non-numeric integerValue.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("401") << 401 << QByteArray("{\"error\":{}}");
        QTest::newRow("403") << 403 << QByteArray("{\"error\":{}}");
        QTest::newRow("500") << 500 << QByteArray("{\"error\":{}}");
        QTest::newRow("malformed JSON") << 200 << QByteArray("[{\"document\":");
        QTest::newRow("not an array") << 200 << QByteArray("{\"documents\":[]}");
        QTest::newRow("bad integer") << 200
                                     << QByteArray("[{\"document\":{\"name\":\"p/synced_lists/r1\",\"fields\":{\"points\":"
                                                   "{\"integerValue\":\"x\"}}}}]");
    }
    // Each failure must raise CloudQueryError, never return an empty listing that would look like
    // "no rosters". The error text includes the status number, so the 200 rows must mention 200.
    void aFailedListingIsNeverAnEmptyOne() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CloudTestBed bed;
        auto& device = signedIn(bed);
        bed.database.fail(QStringLiteral(":runQuery"), FakeCloudServer::status(status, body));
        const QString error = thrownAs<CloudQueryError>([&] { run(device.client->getSyncedListsMetadata()); });
        QVERIFY2(!error.isEmpty() && !error.startsWith(QLatin1String("other")), qPrintable(error));
        QVERIFY(error.contains(QString::number(status)));
    }

    // Listing elements that carry no usable document are dropped one by one instead of failing the
    // whole listing.
    void oddListingElementsAreSkipped() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // The injected answer holds a readTime-only entry, a name without a slash, an id with a
        // space and "!", and one valid document.
        bed.database.fail(QStringLiteral(":runQuery"),
                          FakeCloudServer::status(200, "[{\"readTime\":\"t\"},{\"document\":{\"name\":\"noslash\"}},"
                                                       "{\"document\":{\"name\":\"p/synced_lists/bad id!\",\"fields\":{}}},"
                                                       "{\"document\":{\"name\":\"p/synced_lists/ok-1\",\"fields\":{\"name\":"
                                                       "{\"stringValue\":\"n\"}}}}]"));
        const auto listing = run(device.client->getSyncedListsMetadata());
        QVERIFY(listing);
        // Only ok-1 survives. Its key comes from the name's last path segment, and its fields are
        // decoded from typed values to plain JSON.
        QCOMPARE(dumped(*listing), QStringLiteral("{\"ok-1\":{\"name\":\"n\"}}"));
    }

    // Transport failures on both metadata reads must raise HttpTransportError, which keeps them
    // distinct from the query and read errors tested above.
    void anUnreachableServiceRaisesTheNetworkError() {
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        run(device.client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct-horse-battery")));
        // A count of -1 resets every request, which defeats the network layer's single resend.
        bed.database.fail(QStringLiteral(":runQuery"), FakeCloudServer::reset(), -1);
        bed.database.fail(QStringLiteral("/sync_metadata/"), FakeCloudServer::reset(), -1);
        const QString listing = thrownAs<HttpTransportError>([&] { run(device.client->getSyncedListsMetadata()); });
        QVERIFY2(!listing.isEmpty() && !listing.startsWith(QLatin1String("other")), qPrintable(listing));
        const QString metadata = thrownAs<HttpTransportError>([&] { run(device.client->getListSyncMetadata()); });
        QVERIFY2(!metadata.isEmpty() && !metadata.startsWith(QLatin1String("other")), qPrintable(metadata));
        // A refused connection: nothing listens on the database's address.
        AppSettings::setOverride(Setting::FirestoreBase, QStringLiteral("http://127.0.0.1:1/v1"));
        auto& offline = bed.addDevice();
        run(offline.client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct-horse-battery")));
        const QString refused = thrownAs<HttpTransportError>([&] { run(offline.client->getSyncedListsMetadata()); });
        QVERIFY2(!refused.isEmpty() && !refused.startsWith(QLatin1String("other")), qPrintable(refused));
        // isNetworkError classifies by message text. A socket refusal and a failed host lookup
        // count as network errors; an unrelated state error does not.
        QVERIFY(FirebaseRestService::isNetworkError(AppException(QStringLiteral("SocketException: Connection refused"))));
        QVERIFY(FirebaseRestService::isNetworkError(AppException(QStringLiteral("Failed host lookup: 'x'"))));
        QVERIFY(!FirebaseRestService::isNetworkError(AppException(QStringLiteral("Bad state"))));
    }

    // ---- Sync metadata: writing ----------------------------------------------------

    void metadataMasks_data() {
        // Each row gives the metadata input, the perKeyModifiedTimes option, the expected fully
        // encoded update-mask query and the expected order of the body's field keys.
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("perKey");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("bodyFields");
        // A whole-field write masks lastModifiedTimes and updatedAt. The body also carries userId,
        // which is not in the mask.
        QTest::newRow("modified times, whole")
            << "{\"lastModifiedTimes\":{\"r1\":\"T1\"}}" << false
            << "updateMask.fieldPaths=lastModifiedTimes&updateMask.fieldPaths=updatedAt"
            << QStringList{"userId", "updatedAt", "lastModifiedTimes"};
        // Per-key mode masks each key as a backtick-quoted path, encoded as %60, and keys are
        // quoted even when they contain a hyphen. updatedAt is still appended.
        QTest::newRow("modified times, per key")
            << "{\"lastModifiedTimes\":{\"r1\":\"T1\",\"r-2\":\"T2\"}}" << true
            << "updateMask.fieldPaths=lastModifiedTimes.%60r1%60&updateMask.fieldPaths=lastModifiedTimes.%60r-2%60&"
               "updateMask.fieldPaths=updatedAt"
            << QStringList{"userId", "updatedAt", "lastModifiedTimes"};
        // A deletedLists containing only blank strings is dropped entirely; only updatedAt is
        // masked.
        QTest::newRow("blank deleted lists left out")
            << "{\"deletedLists\":[\"  \",\"\"]}" << false << "updateMask.fieldPaths=updatedAt"
            << QStringList{"userId", "updatedAt"};
        // deletedLists also accepts the map form and is masked as one field.
        QTest::newRow("deleted lists as a map")
            << "{\"deletedLists\":{\"r1\":1,\" r2 \":true}}" << false
            << "updateMask.fieldPaths=deletedLists&updateMask.fieldPaths=updatedAt"
            << QStringList{"userId", "updatedAt", "deletedLists"};
        // The full input shows that the mask and the body each follow their own fixed order.
        // undownloadedLists is written in the body but never masked.
        QTest::newRow("everything")
            << "{\"emptyFoldersConfirmationTime\":\"E\",\"userConfirmedEmptyFolders\":true,\"lastFolderUpdate\":\"F\","
               "\"folders\":[],\"deletedLists\":[\"d\"],\"undownloadedLists\":{},\"lastModifiedTimes\":{},"
               "\"lastSyncTime\":\"S\"}"
            << false << kMaskOfEverything
            << QStringList{"userId", "updatedAt", "lastSyncTime", "lastModifiedTimes", "undownloadedLists", "deletedLists",
                           "folders", "lastFolderUpdate", "userConfirmedEmptyFolders", "emptyFoldersConfirmationTime"};
        // Null confirmation fields are named in the mask but left out of the body; under
        // Firestore's update-mask rules this deletes them from the stored document.
        QTest::newRow("confirmation removed")
            << "{\"userConfirmedEmptyFolders\":null,\"emptyFoldersConfirmationTime\":null}" << false
            << "updateMask.fieldPaths=userConfirmedEmptyFolders&updateMask.fieldPaths=emptyFoldersConfirmationTime&"
               "updateMask.fieldPaths=updatedAt"
            << QStringList{"userId", "updatedAt"};
    }
    void metadataMasks() {
        QFETCH(QString, input);
        QFETCH(bool, perKey);
        QFETCH(QString, query);
        QFETCH(QStringList, bodyFields);
        CloudTestBed bed;
        auto& device = signedIn(bed);
        SyncMetadataWrite how;
        how.perKeyModifiedTimes = perKey;
        run(device.client->updateListSyncMetadata(OrderedJson::parse(input.toStdString()), how));
        const auto sent = writes(bed.database, QStringLiteral("/sync_metadata/"));
        QCOMPARE(sent.size(), 1);
        // FullyEncoded keeps the %60 escapes, so the per-key paths compare exactly.
        QCOMPARE(sent[0].query.toString(QUrl::FullyEncoded), query);
        QStringList keys;
        const OrderedJson body = sent[0].json();
        // Iterating the parsed body preserves its key order, which is the thing being checked.
        for (auto it = body["fields"].begin(); it != body["fields"].end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, bodyFields);
    }

    // A per-key write must merge into lastModifiedTimes and leave every other stored field
    // untouched.
    void perKeyTimesLeaveTheRestOfTheDocument() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // Seeds the document with a whole write. The folder with id "all" does not come back on
        // the read below.
        run(device.client->updateListSyncMetadata(
            parse("{\"lastModifiedTimes\":{\"r0\":\"T0\"},\"deletedLists\":[\"gone\"],"
                  "\"folders\":[{\"id\":\"all\",\"name\":\"All Lists\"},{\"id\":\"f1\",\"name\":\"Mine\",\"armyListIds\":[\"r0\"]},"
                  "{\"id\":\"f2\",\"name\":\"Bare\"}],\"lastFolderUpdate\":\"F\"}")));
        SyncMetadataWrite perKey;
        perKey.perKeyModifiedTimes = true;
        run(device.client->updateListSyncMetadata(parse("{\"lastModifiedTimes\":{\"r1\":\"T1\"}}"), perKey));
        const auto metadata = run(device.client->getListSyncMetadata());
        QVERIFY(metadata);
        // r0 survives the per-key write of r1; a whole-field write would have replaced it.
        QCOMPARE(dumped((*metadata)["lastModifiedTimes"]), QStringLiteral("{\"r0\":\"T0\",\"r1\":\"T1\"}"));
        QCOMPARE(dumped((*metadata)["deletedLists"]), QStringLiteral("[\"gone\"]"));
        // The folder stored without armyListIds reads back with an empty array.
        QCOMPARE(dumped((*metadata)["folders"]),
                 QStringLiteral("[{\"id\":\"f1\",\"name\":\"Mine\",\"armyListIds\":[\"r0\"]},"
                                "{\"id\":\"f2\",\"name\":\"Bare\",\"armyListIds\":[]}]"));
        // The stored folder without list ids has no such field.
        const OrderedJson stored = bed.database.fields(QStringLiteral("sync_metadata/") + kAda);
        QVERIFY(!stored["folders"]["arrayValue"]["values"][1]["mapValue"]["fields"].contains("armyListIds"));
        // A whole-field write still replaces the map.
        run(device.client->updateListSyncMetadata(parse("{\"lastModifiedTimes\":{\"r2\":\"T2\"}}")));
        QCOMPARE(dumped((*run(device.client->getListSyncMetadata()))["lastModifiedTimes"]), QStringLiteral("{\"r2\":\"T2\"}"));
    }

    // The confirmation pair can be set and later removed without disturbing folders, because each
    // write's mask names only the fields it was given.
    void confirmationFieldsComeAndGo() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        run(device.client->updateListSyncMetadata(parse("{\"folders\":[{\"id\":\"f1\",\"name\":\"x\"}]}")));
        run(device.client->updateListSyncMetadata(
            parse("{\"userConfirmedEmptyFolders\":true,\"emptyFoldersConfirmationTime\":\"C\"}")));
        // Reads go through the client, so the values are the decoded plain-JSON form.
        auto metadata = *run(device.client->getListSyncMetadata());
        QCOMPARE(metadata["userConfirmedEmptyFolders"].get<bool>(), true);
        QCOMPARE(metadata["folders"].size(), size_t(1));
        run(device.client->updateListSyncMetadata(
            parse("{\"userConfirmedEmptyFolders\":null,\"emptyFoldersConfirmationTime\":null}")));
        // After the null write, both fields are absent rather than null, and the single folder is
        // still there.
        metadata = *run(device.client->getListSyncMetadata());
        QVERIFY(!metadata.contains("userConfirmedEmptyFolders"));
        QVERIFY(!metadata.contains("emptyFoldersConfirmationTime"));
        QCOMPARE(metadata["folders"].size(), size_t(1));
    }

    // The first metadata write must create the document, either through the PATCH-404-then-POST
    // path or through a PATCH that creates it.
    void firstWriteCreatesTheDocument() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // The older service's 404, then the POST.
        bed.database.missingPatchIs404 = true;
        // Produces two writes: the PATCH that got 404, then the POST.
        run(device.client->updateListSyncMetadata(parse("{\"folders\":[]}")));
        const auto sent = writes(bed.database, QStringLiteral("/sync_metadata"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].method, QByteArray("POST"));
        // The POST names the document with the signed-in uid.
        QCOMPARE(sent[1].query.toString(), QStringLiteral("documentId=") + kAda);
        QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Successfully created sync metadata document with folders")));
        // With real semantics and userId in the mask, a PATCH alone makes a complete document.
        bed.database.documents.clear();
        bed.database.missingPatchIs404 = false;
        SyncMetadataWrite how;
        // maskUserId adds userId to the update mask, so the creating PATCH stores it.
        how.maskUserId = true;
        run(device.client->updateListSyncMetadata(parse("{\"folders\":[]}"), how));
        QVERIFY(bed.database.fields(QStringLiteral("sync_metadata/") + kAda).contains("userId"));
    }

    // Refused metadata writes must throw with fixed messages instead of failing silently.
    void refusedWritesRaise() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // One 503 on the PATCH gives the update message.
        bed.database.fail(QStringLiteral("/sync_metadata/"), FakeCloudServer::status(503), 1, "PATCH");
        QCOMPARE(thrownErrorText([&] { run(device.client->updateListSyncMetadata(parse("{\"folders\":[]}"))); }),
                 QStringLiteral("Exception: Failed to update sync metadata"));
        bed.database.missingPatchIs404 = true;
        // With the 404 fallback active, one 500 on the POST gives the create message.
        bed.database.fail(QStringLiteral("/sync_metadata"), FakeCloudServer::status(500), 1, "POST");
        QCOMPARE(thrownErrorText([&] { run(device.client->updateListSyncMetadata(parse("{\"folders\":[]}"))); }),
                 QStringLiteral("Exception: Failed to create sync metadata"));
        // A lastModifiedTimes that is an array is rejected with its own message, which also
        // reaches the console with the "Error updating sync metadata: " prefix.
        QCOMPARE(thrownErrorText([&] { run(device.client->updateListSyncMetadata(parse("{\"lastModifiedTimes\":[1]}"))); }),
                 QStringLiteral("Exception: lastModifiedTimes is not a map"));
        QVERIFY(bed.console.lines.contains(QStringLiteral("Error updating sync metadata: Exception: lastModifiedTimes is not a map")));
    }

    // requireUpdateTime makes a write conditional on the document's current version. A version
    // that the same client has since superseded must be refused.
    void theVersionPreconditionRefusesAStaleWrite() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        run(device.client->updateListSyncMetadata(parse("{\"deletedLists\":[\"a\"]}")));
        // readListSyncMetadata returns the stored version as updateTime alongside the data.
        const auto read = run(device.client->readListSyncMetadata());
        QVERIFY(read && read->updateTime);
        SyncMetadataWrite guarded;
        guarded.requireUpdateTime = read->updateTime;
        // The first guarded write matches the version, succeeds and moves the document to a new
        // updateTime.
        run(device.client->updateListSyncMetadata(parse("{\"deletedLists\":[\"a\",\"b\"]}"), guarded));
        // The document moved on: the same version no longer matches.
        const QString error = thrownAs<CloudConflictError>(
            [&] { run(device.client->updateListSyncMetadata(parse("{\"deletedLists\":[\"c\"]}"), guarded)); });
        QVERIFY2(!error.isEmpty() && !error.startsWith(QLatin1String("other")), qPrintable(error));
        // The refused write left deletedLists as it was after the last successful write.
        QCOMPARE(dumped((*run(device.client->getListSyncMetadata()))["deletedLists"]), QStringLiteral("[\"a\",\"b\"]"));
    }

    // ---- Sync metadata: reading ------------------------------------------------------

    void readingDefaultsOnlyForAMissingDocument() {
        // Required so that the default lastSyncTime equals the fixed timestamp in the expected
        // text.
        VirtualTime time;
        CloudTestBed bed;
        auto& device = signedIn(bed);
        // With no stored document, the client returns defaults: the clock's time, empty maps,
        // deletedLists as an empty object, and a single "all" folder.
        const auto defaults = run(device.client->getListSyncMetadata());
        QVERIFY(defaults);
        QCOMPARE(dumped(*defaults),
                 QStringLiteral("{\"lastSyncTime\":\"2025-03-07T09:05:00.000Z\",\"lastModifiedTimes\":{},"
                                "\"undownloadedLists\":{},\"deletedLists\":{},\"folders\":[{\"id\":\"all\","
                                "\"name\":\"All Lists\",\"armyListIds\":[]}]}"));
        // A document without fields reads as the defaults too.
        bed.database.putDocument(QStringLiteral("sync_metadata/") + kAda, OrderedJson::object());
        // A document with no fields also reads as exactly the defaults.
        QCOMPARE(dumped(*run(device.client->getListSyncMetadata())), dumped(*defaults));
        // An empty deletedLists array reads as an empty list.
        bed.database.putDocument(QStringLiteral("sync_metadata/") + kAda,
                                 parse("{\"deletedLists\":{\"arrayValue\":{}},\"lastFolderUpdate\":{\"stringValue\":\"F\"}}"));
        const auto read = *run(device.client->getListSyncMetadata());
        QCOMPARE(dumped(read["deletedLists"]), QStringLiteral("[]"));
        QCOMPARE(dumped(read["folders"]), QStringLiteral("[]"));
        QCOMPARE(dumped(read["lastFolderUpdate"]), QStringLiteral("\"F\""));
    }

    void aFailedReadIsNeverTheDefaults_data() {
        // Rows cover HTTP error statuses and 200 bodies that are truncated or hold a non-numeric
        // integerValue.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("401") << 401 << QByteArray("{\"error\":{\"code\":401}}");
        QTest::newRow("403") << 403 << QByteArray("{\"error\":{\"code\":403}}");
        QTest::newRow("503") << 503 << QByteArray("{\"error\":{\"code\":503}}");
        QTest::newRow("unreadable") << 200 << QByteArray("{\"fields\":");
        QTest::newRow("bad value") << 200 << QByteArray("{\"fields\":{\"x\":{\"integerValue\":\"abc\"}}}");
    }
    // Each case must raise CloudReadError carrying the status, never return the defaults that a
    // missing document would give.
    void aFailedReadIsNeverTheDefaults() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CloudTestBed bed;
        auto& device = signedIn(bed);
        bed.database.fail(QStringLiteral("/sync_metadata/"), FakeCloudServer::status(status, body));
        const QString error = thrownAs<CloudReadError>([&] { run(device.client->getListSyncMetadata()); });
        QVERIFY2(!error.isEmpty() && !error.startsWith(QLatin1String("other")), qPrintable(error));
        QVERIFY(error.contains(QString::number(status)));
    }

    // ---- Configuration ---------------------------------------------------------------

    void tallyhallFlag() {
        // The flag read has a 3000 ms timeout measured on virtual time, so this object must exist
        // before the call starts.
        VirtualTime time;
        CloudTestBed bed;
        // The device is not signed in, since configuration reads need no user.
        auto& device = bed.addDevice();
        // The missing config document gives 404, which reads as false with a warning.
        QVERIFY(!run(device.client->isTallyhallVisible()));
        QVERIFY(bed.log.lines.contains(QStringLiteral("WARNING [isTallyhallVisible] Non-200 response: 404")));
        bed.database.putDocument(QStringLiteral("config/tallyhall"), parse("{\"visible\":{\"booleanValue\":true}}"));
        QVERIFY(run(device.client->isTallyhallVisible()));
        // A string "true" is not a boolean; only booleanValue counts, and anything else reads as
        // false with a warning.
        bed.database.putDocument(QStringLiteral("config/tallyhall"), parse("{\"visible\":{\"stringValue\":\"true\"}}"));
        QVERIFY(!run(device.client->isTallyhallVisible()));
        QVERIFY(bed.log.lines.contains(
            QStringLiteral("WARNING [isTallyhallVisible] visibleField does not contain booleanValue")));
        bed.database.putDocument(QStringLiteral("config/tallyhall"), parse("{\"visible\":{\"booleanValue\":true}}"));
        // Stall keeps the next config request open without an answer, so only the timeout can end
        // the call.
        bed.database.fail(QStringLiteral("config/tallyhall"), FakeCloudServer::stall());
        auto outcome = startTask(device.client->isTallyhallVisible());
        const int before = bed.database.requests.size();
        // Waits until the stalled request has reached the fake, so the timeout is running before
        // virtual time moves.
        QVERIFY(spinUntil([&] { return bed.database.requests.size() > before - 0 && !bed.database.requestsTo("tallyhall").isEmpty(); }));
        QTest::qWait(20);
        // At 2999 ms the call is still pending; one more millisecond reaches 3000 and it finishes
        // as false.
        time.advance(Milliseconds(2999));
        QVERIFY(!outcome->done);
        time.advance(Milliseconds(1));
        QVERIFY(spinUntil([&] { return outcome->done; }));
        QCOMPARE(*outcome->value, false);
        QVERIFY(bed.log.lines.contains(QStringLiteral("WARNING [isTallyhallVisible] Tallyhall config check timed out")));
        // No config read carries an authorization header.
        for (const auto& request : bed.database.requestsTo(QStringLiteral("config/")))
            QVERIFY(request.authorization.isEmpty());
        time.advance(Milliseconds(30'000));
    }

    void tokenList_data() {
        // Each row gives the stored fields of the token document and the list the client should
        // return.
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("typed array") << QByteArray("{\"tokens\":{\"arrayValue\":{\"values\":[{\"stringValue\":\"ghp_AAAA1111\"},"
                                                   "{\"stringValue\":\"ghp_BBBB2222\"}]}}}")
                                     << QStringList{"ghp_AAAA1111", "ghp_BBBB2222"};
        // A plain JSON array is accepted as well as the typed arrayValue form.
        QTest::newRow("plain array") << QByteArray("{\"tokens\":[\"ghp_CCCC3333\"]}") << QStringList{"ghp_CCCC3333"};
        QTest::newRow("empty array value") << QByteArray("{\"tokens\":{\"arrayValue\":{}}}") << QStringList();
        // A single element without stringValue empties the whole result instead of being skipped.
        QTest::newRow("element without stringValue")
            << QByteArray("{\"tokens\":{\"arrayValue\":{\"values\":[{\"stringValue\":\"ghp_DDDD4444\"},{\"integerValue\":\"1\"}]}}}")
            << QStringList();
        QTest::newRow("no tokens field") << QByteArray("{\"other\":{\"stringValue\":\"x\"}}") << QStringList();
    }
    // Tokens are read with one unauthenticated request, and no token value may appear in the log
    // file or the console.
    void tokenList() {
        QFETCH(QByteArray, fields);
        QFETCH(QStringList, tokens);
        CloudTestBed bed;
        auto& device = bed.addDevice();
        bed.database.putDocument(QStringLiteral("config/github_tokens"),
                                 OrderedJson::parse(fields.constBegin(), fields.constEnd()));
        QCOMPARE(run(device.client->getGithubTokens()), tokens);
        const auto reads = bed.database.requestsTo(QStringLiteral("config/github_tokens"));
        QCOMPARE(reads.size(), 1);
        QVERIFY(reads[0].authorization.isEmpty());
        const QString logText = bed.logFileText() + bed.log.lines.join('\n') + bed.consoleText();
        for (const char* secret : {"ghp_AAAA1111", "ghp_BBBB2222", "ghp_CCCC3333", "ghp_DDDD4444"})
            QVERIFY2(!bed.logFileText().contains(QLatin1String(secret)) && !bed.consoleText().contains(QLatin1String(secret)),
                     secret);
        Q_UNUSED(logText);
    }

    // Writing the generic stratagems document needs a signed-in admin. Without a token it throws
    // before any request; with a non-admin the fake answers 403.
    void genericStratagems() {
        CloudTestBed bed;
        bed.addUser();
        bed.addUser(QStringLiteral("uidAdmin0123456789abcdefgh"), QStringLiteral("admin@example.com"),
                    QStringLiteral("admin-password-1"));
        // The fake compares the caller's uid with adminUid to decide which writes it allows.
        bed.database.adminUid = QStringLiteral("uidAdmin0123456789abcdefgh");
        auto& nobody = bed.addDevice();
        const OrderedJson stratagems = parse("[{\"name\":\"Fire\",\"cpCost\":\"1\",\"key\":\"k1\"}]");
        // The nobody device never signed in, so the client refuses locally and sends nothing.
        QCOMPARE(thrownErrorText([&] { run(nobody.client->updateGenericStratagemsConfig(stratagems)); }),
                 QStringLiteral("Exception: No valid authentication token"));
        QVERIFY(bed.database.requestsTo(QStringLiteral("generic_strats")).isEmpty());

        auto& admin = bed.addDevice();
        run(admin.client->signInWithEmailAndPassword(QStringLiteral("admin@example.com"), QStringLiteral("admin-password-1")));
        bed.database.missingPatchIs404 = true;
        // With the 404 fallback, the admin's write becomes a PATCH and then a POST with
        // documentId=generic_strats.
        run(admin.client->updateGenericStratagemsConfig(stratagems));
        // The earlier refusal sent nothing, so these two writes are the admin's.
        const auto sent = writes(bed.database, QStringLiteral("config"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].method, QByteArray("POST"));
        QCOMPARE(sent[1].query.toString(), QStringLiteral("documentId=generic_strats"));
        const OrderedJson stored = bed.database.fields(QStringLiteral("config/generic_strats"));
        const OrderedJson first = stored["stratagems"]["arrayValue"]["values"][0]["mapValue"]["fields"];
        // A stratagem without restrictionRules is stored with an explicit nullValue.
        QCOMPARE(dumped(first["restrictionRules"]), QStringLiteral("{\"nullValue\":null}"));
        // cpCost stays a string, as given in the input.
        QCOMPARE(dumped(first["cpCost"]), QStringLiteral("{\"stringValue\":\"1\"}"));
        // The client stamps updatedAt as a timestampValue.
        QVERIFY(stored["updatedAt"].contains("timestampValue"));

        auto& ada = bed.addDevice();
        run(ada.client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct-horse-battery")));
        // The non-admin's 403 becomes a generic exception, and the status is logged to the
        // console.
        QCOMPARE(thrownErrorText([&] { run(ada.client->updateGenericStratagemsConfig(stratagems)); }),
                 QStringLiteral("Exception: Failed to update config/generic_strats"));
        QVERIFY(bed.console.lines.contains(QStringLiteral("Error updating config/generic_strats: 403")));
    }

    // Exercises every signed-in call, including a failing write, then checks that no secret issued
    // by the sign-in fake appears in the log file or console text.
    void noTokenReachesTheLogOrTheConsole() {
        CloudTestBed bed;
        auto& device = signedIn(bed);
        run(device.client->createList(QStringLiteral("r1"), parse("{\"name\":\"N\"}")));
        run(device.client->getSyncedList(QStringLiteral("r1")));
        run(device.client->getSyncedListsMetadata());
        run(device.client->updateListSyncMetadata(parse("{\"lastModifiedTimes\":{\"r1\":\"T\"}}")));
        run(device.client->getListSyncMetadata());
        // One 500 on the PATCH makes the following write throw, so the error-logging path is
        // covered too.
        bed.database.fail(QStringLiteral("/sync_metadata/"), FakeCloudServer::status(500), 1, "PATCH");
        thrownErrorText([&] { run(device.client->updateListSyncMetadata(parse("{\"folders\":[]}"))); });
        const QString logText = bed.logFileText();
        for (const QString& secret : bed.signIn.issuedSecrets()) {
            QVERIFY(!logText.contains(secret));
            QVERIFY(!bed.consoleText().contains(secret));
        }
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the coroutines, fake servers and
// spinUntil rely on.
QTEST_GUILESS_MAIN(TestFirebaseDocuments)
#include "tst_firebase_documents.moc"
