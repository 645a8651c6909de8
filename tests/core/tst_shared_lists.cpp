// Share-link snapshots: gathering, the upload's document and reading it back,
// through the real client against the sign-in and database fakes.
#include "cloud_test_bed.h"
#include "export_fixtures.h"

#include "platform/app_settings.h"
#include "platform/http_client.h"
#include "platform/service_registry.h"
#include "services/export_service.h"
#include "services/firebase_rest_service.h"
#include "services/shared_army_list.h"
#include "services/stratagem_service.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
// Parses a literal into an OrderedJson so the fake database documents below keep their keys in the
// order written; malformed text fails inside OrderedJson::parse itself.
OrderedJson parse(const char* text) { return OrderedJson::parse(text); }

// Blocks until the coroutine finishes and hands back its value, with the 20000 limit passed on to
// awaitTask so a hung request ends the test instead of stalling it.
template <typename T> T run(QCoro::Task<T> task) { return awaitTask(std::move(task), 20000); }

// Turns whatever the call throws into comparable text: an AppException gives its own message, any
// other std::exception goes through errorText, and a call that returns normally gives the marker
// "<no failure>". Exceptions of other types propagate unchanged.
template <typename F> QString failureOf(F&& f) {
    try {
        f();
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("<no failure>");
}

// Rules data with one stratagem costing 1 CP, one detachment rule and one army rule.
class FixedRules final : public StratagemService {
public:
    // Records each call as its kind plus the detachment name, in call order, so the gathering
    // tests can check both which lookups ran and in what sequence, or that none ran.
    QStringList asked;
    QCoro::Task<QList<Stratagem>> getStratagemsByDetachment(QString detachment) override {
        asked << QStringLiteral("stratagems ") + detachment;
        Stratagem stratagem;
        stratagem.id = QStringLiteral("s1");
        stratagem.name = QStringLiteral("Armour of Contempt");
        stratagem.cpCost = 1;
        stratagem.whenRules = QStringLiteral("Opponent's Shooting phase.");
        stratagem.targetRules = QStringLiteral("One unit.");
        stratagem.effectRules = QStringLiteral("Worsen AP by 1.");
        // Left as a null QString on purpose: the gathering test expects it to come out as an empty
        // string in the stratagem JSON.
        stratagem.restrictionRules = QString();
        stratagem.key = QStringLiteral("opponentsturn");
        co_return QList<Stratagem>{stratagem};
    }
    QCoro::Task<QList<DetachmentRule>> getDetachmentRules(QString detachment) override {
        asked << QStringLiteral("detachment rules ") + detachment;
        co_return QList<DetachmentRule>{{QStringLiteral("d1"), QStringLiteral("Oath of Moment"), QStringLiteral("**Re-roll** hits.")}};
    }
    // The bool argument is ignored; every detachment gets the same single army rule.
    QCoro::Task<QList<ArmyRule>> getArmyRules(QString detachment, bool) override {
        asked << QStringLiteral("army rules ") + detachment;
        co_return QList<ArmyRule>{{QStringLiteral("a1"), QStringLiteral("Oath"), QStringLiteral("Pick a target.")}};
    }
};

// The smallest snapshot the upload accepts. The catalogue carries a prefix and a trailing space,
// so tests that compare the uploaded or read-back catalogue expect the trimmed last piece "Space
// Marines". Points start at 0, and no detachment, rules or texts are set.
SharedArmyList plainSnapshot() {
    SharedArmyList snapshot;
    snapshot.id = QStringLiteral("roster-1");
    snapshot.name = QStringLiteral("My List");
    snapshot.gameSystemName = QStringLiteral("wh40k-10e_main");
    snapshot.catalogue = QStringLiteral("Imperium - Space Marines ");
    snapshot.points = 0;
    snapshot.rosterData = QStringLiteral("<roster/>");
    return snapshot;
}

} // namespace

// Drives the real client through a CloudTestBed whose sign-in and database fakes record every
// request, so each test checks both the result and the exact traffic it caused.
class TestSharedLists : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this after every test function. Resetting the stratagem factory and the registry
    // keeps a FixedRules installed by a gathering test from answering in the next one.
    void cleanup() {
        SharedArmyList::setStratagemServiceFactory(nullptr);
        ServiceRegistry::instance().clear();
    }

    // ---- The upload ------------------------------------------------------------------

    void uploadBodyIsTheDocumentInOrder_data() {
        // Each row compares the whole POST body as one string, so both the field values and the
        // key order must match exactly.
        QTest::addColumn<bool>("withRules");
        QTest::addColumn<QString>("expected");
        // The expected catalogue is already trimmed to the last piece of plainSnapshot's "Imperium
        // - Space Marines ".
        const QString head =
            "{\"fields\":{\"name\":{\"stringValue\":\"My List\"},\"gameSystem\":{\"stringValue\":\"wh40k-10e_main\"},"
            "\"catalogue\":{\"stringValue\":\"Space Marines\"},";
        // Only simpleText is set on the snapshot; the other three layouts are still sent, each as
        // an empty string.
        const QString texts =
            "\"xml\":{\"stringValue\":\"<roster/>\"},\"simpleText\":{\"stringValue\":\"S\"},"
            "\"shortText\":{\"stringValue\":\"\"},\"detailedText\":{\"stringValue\":\"\"},\"wtcText\":{\"stringValue\":\"\"},";
        const QString times = "\"createdAt\":{\"timestampValue\":\"2025-03-07T09:05:00.000Z\"},"
                              "\"expiresAt\":{\"timestampValue\":\"2025-06-05T09:05:00.000Z\"}}}";
        // Without a detachment, the detachment goes up as an empty string and all three rule
        // fields go up as empty arrays rather than being left out.
        QTest::newRow("no detachment")
            << false
            << head + "\"detachment\":{\"stringValue\":\"\"},\"points\":{\"integerValue\":0}," + texts +
                   "\"stratagems\":{\"arrayValue\":{\"values\":[]}},\"detachmentRules\":{\"arrayValue\":{\"values\":[]}},"
                   "\"armyRules\":{\"arrayValue\":{\"values\":[]}}," + times;
        // The stratagem's numeric cpCost 1 is uploaded as the string "1". The null targetRules and
        // the absent restrictionRules both become empty strings, and armyRules "[]" becomes an
        // empty array.
        QTest::newRow("detachment and rules")
            << true
            << head + "\"detachment\":{\"stringValue\":\"Gladius\"},\"points\":{\"integerValue\":1995}," + texts +
                   "\"stratagems\":{\"arrayValue\":{\"values\":[{\"mapValue\":{\"fields\":{"
                   "\"name\":{\"stringValue\":\"AoC\"},\"cpCost\":{\"stringValue\":\"1\"},"
                   "\"whenRules\":{\"stringValue\":\"W\"},\"targetRules\":{\"stringValue\":\"\"},"
                   "\"effectRules\":{\"stringValue\":\"E\"},\"restrictionRules\":{\"stringValue\":\"\"},"
                   "\"key\":{\"stringValue\":\"yourturn\"}}}}]}},"
                   "\"detachmentRules\":{\"arrayValue\":{\"values\":[{\"mapValue\":{\"fields\":{"
                   "\"name\":{\"stringValue\":\"R\"},\"description\":{\"stringValue\":\"D\"}}}}]}},"
                   "\"armyRules\":{\"arrayValue\":{\"values\":[]}}," + times;
    }

    void uploadBodyIsTheDocumentInOrder() {
        QFETCH(bool, withRules);
        QFETCH(QString, expected);
        // The expected body carries fixed createdAt and expiresAt stamps, so the clock is held by
        // VirtualTime for the whole upload.
        VirtualTime time;
        CloudTestBed bed;
        auto& device = bed.addDevice();
        SharedArmyList snapshot = plainSnapshot();
        snapshot.simpleText = QStringLiteral("S");
        if (withRules) {
            snapshot.points = 1995;
            snapshot.detachment = QStringLiteral("Gladius");
            snapshot.stratagems = QStringLiteral(
                "[{\"name\":\"AoC\",\"cpCost\":1,\"whenRules\":\"W\",\"targetRules\":null,\"effectRules\":\"E\","
                "\"key\":\"yourturn\"}]");
            snapshot.detachmentRules = QStringLiteral("[{\"name\":\"R\",\"description\":\"D\"}]");
            snapshot.armyRules = QStringLiteral("[]");
        }
        // The returned share link ends in the document id, which is checked against the id the
        // client chose for the POST.
        const QString link = run(device.client->createSharedList(snapshot));
        const auto posts = bed.database.requestsTo(QStringLiteral("/shared_lists"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].method, QByteArray("POST"));
        QCOMPARE(QString::fromUtf8(posts[0].body), expected);
        // The client picks the id itself and sends it as the documentId query item rather than
        // letting the database assign one.
        const QString id = posts[0].query.queryItemValue(QStringLiteral("documentId"));
        QCOMPARE(link, AppSettings::value(Setting::ShareLinkBase) + QLatin1Char('/') + id);
        QVERIFY(bed.database.hasDocument(QStringLiteral("shared_lists/") + id));
    }

    void catalogueLastPieceTrimmed_data() {
        // Each row gives the catalogue before upload, whether it is set at all, and the catalogue
        // the upload should carry.
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("uploaded");
        QTest::newRow("two pieces") << "Xenos - Orks" << true << "Orks";
        QTest::newRow("no hyphen") << "  Orks " << true << "Orks";
        // Only the last hyphen-separated piece is kept, then trimmed, so "A-B - C " uploads as
        // "C". An unset catalogue uploads as an empty string.
        QTest::newRow("three pieces") << "A-B - C " << true << "C";
        QTest::newRow("none") << "" << false << "";
    }

    void catalogueLastPieceTrimmed() {
        QFETCH(QString, catalogue);
        QFETCH(bool, present);
        QFETCH(QString, uploaded);
        SharedArmyList snapshot = plainSnapshot();
        snapshot.catalogue = present ? std::optional<QString>(catalogue) : std::nullopt;
        // Called directly on the static field builder, with a default TimePoint because the
        // timestamps play no part here.
        const OrderedJson fields = FirebaseRestService::sharedListFields(snapshot, TimePoint{});
        QCOMPARE(QString::fromStdString(fields["catalogue"]["stringValue"].get<std::string>()), uploaded);
    }

    // Each share upload signs up a fresh anonymous account and posts with that account's token.
    // The stored sign-in of the real user, both in memory and under auth_token, must come through
    // the two uploads unchanged.
    void eachUploadSignsUpAnonymouslyAndKeepsTheSignIn() {
        CloudTestBed bed;
        bed.addUser();
        auto& device = bed.addDevice();
        run(device.client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                      QStringLiteral("correct-horse-battery")));
        const std::optional<QString> before = device.client->idTokenInMemory();
        const std::optional<QString> storedBefore = device.stored(QStringLiteral("auth_token"));
        QVERIFY(before);
        run(device.client->createSharedList(plainSnapshot()));
        run(device.client->createSharedList(plainSnapshot()));
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("accounts:signUp")).size(), 2);
        QCOMPARE(device.client->idTokenInMemory(), before);
        QCOMPARE(device.stored(QStringLiteral("auth_token")), storedBefore);
        const auto posts = bed.database.requestsTo(QStringLiteral("/shared_lists"));
        QCOMPARE(posts.size(), 2);
        // Different bearers on the two posts show that the first anonymous token is not reused for
        // the second upload.
        QVERIFY(posts[0].authorization != posts[1].authorization);
        QVERIFY(posts[0].authorization != QByteArray("Bearer ") + before->toUtf8());
        // The first upload's anonymous account owns nothing of the user's.
        const QString anonymous = QString::fromUtf8(posts[0].authorization.mid(7));
        QVERIFY(bed.signIn.verify(anonymous)->anonymous);
        QVERIFY(bed.consoleText().contains(QStringLiteral("[FirebaseService] Starting createSharedList for army: My List")));
        QVERIFY(bed.consoleText().contains(QStringLiteral("[FirebaseService] Successfully created shared list with ID: ")));
    }

    // Both failure causes surface with the same outer wording, and only the inner message tells a
    // database refusal apart from a failed anonymous sign-up.
    void failedUploadsNameTheirCause() {
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // A 503 from the database becomes the generic "Failed to create shared list"; the console
        // also receives the failure and a stack trace line.
        bed.database.fail(QStringLiteral("/shared_lists"), FakeCloudServer::status(503, "busy"));
        QCOMPARE(failureOf([&] { run(device.client->createSharedList(plainSnapshot())); }),
                 QStringLiteral("Error creating shared list: Exception: Failed to create shared list"));
        QVERIFY(bed.consoleText().contains(QStringLiteral("[FirebaseService] Failed to create shared list: ")));
        QVERIFY(bed.consoleText().contains(QStringLiteral("[FirebaseService] Stack trace: ")));
        // Once the anonymous sign-up fails, the upload stops before posting anything. That is why
        // the database still counts only the single POST from the first, refused upload.
        bed.signIn.fail(QStringLiteral("accounts:signUp"), FakeCloudServer::status(400, "{}"));
        QCOMPARE(failureOf([&] { run(device.client->createSharedList(plainSnapshot())); }),
                 QStringLiteral("Error creating shared list: Exception: Failed to sign in anonymously"));
        QCOMPARE(bed.database.requestsTo(QStringLiteral("/shared_lists")).size(), 1);
    }

    // 10000 draws must each be exactly 20 lowercase hex characters, with no duplicate among them.
    void idsArePlainRandomHex() {
        static const QRegularExpression form(QStringLiteral("^[0-9a-f]{20}$"));
        QSet<QString> seen;
        for (int i = 0; i < 10000; ++i) {
            const QString id = FirebaseRestService::_generateDocId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 10000);
    }

    // ---- Reading back ------------------------------------------------------------------

    void readBack_data() {
        // Each row stores these raw Firestore fields under shared_lists/abc123 and checks how the
        // client reads back points, stratagems and detachment.
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("stratagems");
        QTest::addColumn<QString>("detachment");
        // points arrives as the string "1995" and is still read as 1995. The stratagem element
        // fills its missing keys with empty strings and keeps cpCost as the string "1". wtcText is
        // present in the document, yet the reader is expected to drop it.
        QTest::newRow("everything")
            << QByteArray("{\"name\":{\"stringValue\":\"N\"},\"gameSystem\":{\"stringValue\":\"wh40k-10e\"},"
                          "\"catalogue\":{\"stringValue\":\"Orks\"},\"detachment\":{\"stringValue\":\"Waaagh\"},"
                          "\"points\":{\"integerValue\":\"1995\"},\"xml\":{\"stringValue\":\"<roster/>\"},"
                          "\"wtcText\":{\"stringValue\":\"W\"},"
                          "\"stratagems\":{\"arrayValue\":{\"values\":[{\"mapValue\":{\"fields\":{"
                          "\"name\":{\"stringValue\":\"S\"},\"cpCost\":{\"stringValue\":\"1\"}}}}]}}}")
            << 1995
            << "[{\"name\":\"S\",\"cpCost\":\"1\",\"whenRules\":\"\",\"targetRules\":\"\",\"effectRules\":\"\","
               "\"restrictionRules\":\"\",\"key\":\"\"}]"
            << "Waaagh";
        QTest::newRow("points missing") << QByteArray("{\"xml\":{\"stringValue\":\"<roster/>\"}}") << 0 << "[]" << "<none>";
        // A points value that is not a whole number, such as "12.5", reads back as 0 rather than
        // failing.
        QTest::newRow("points unreadable")
            << QByteArray("{\"points\":{\"integerValue\":\"12.5\"}}") << 0 << "[]" << "<none>";
        // A points value given as a JSON number is accepted as well as one given as a string.
        QTest::newRow("points as a number") << QByteArray("{\"points\":{\"integerValue\":75}}") << 75 << "[]" << "<none>";
        // An arrayValue with no values key counts as an empty list.
        QTest::newRow("empty array value")
            << QByteArray("{\"stratagems\":{\"arrayValue\":{}}}") << 0 << "[]" << "<none>";
    }

    void readBack() {
        QFETCH(QByteArray, fields);
        QFETCH(int, points);
        QFETCH(QString, stratagems);
        QFETCH(QString, detachment);
        CloudTestBed bed;
        auto& device = bed.addDevice();
        bed.database.putDocument(QStringLiteral("shared_lists/abc123"), OrderedJson::parse(fields.toStdString()));
        const std::optional<SharedArmyList> read = run(device.client->getSharedList(QStringLiteral("abc123")));
        QVERIFY(read);
        QCOMPARE(read->id, QStringLiteral("abc123"));
        QCOMPARE(read->points, int64_t(points));
        QCOMPARE(read->stratagems.value_or(QStringLiteral("<none>")), stratagems);
        QCOMPARE(read->detachment.value_or(QStringLiteral("<none>")), detachment);
        // detachmentRules is absent from every row, and each time it reads back as "[]".
        QCOMPARE(read->detachmentRules.value_or(QString()), QStringLiteral("[]"));
        QVERIFY(!read->wtcText);
        QVERIFY(!read->createdAt);
        // Without a stored sign-in the request carries an empty bearer.
        QCOMPARE(bed.database.requestsTo(QStringLiteral("shared_lists/abc123"))[0].authorization.trimmed(), QByteArray("Bearer"));
    }

    // Uploads and then reads the same list back. Names, XML, game system and points survive
    // unchanged; the catalogue comes back trimmed; the numeric cpCost comes back as the string
    // "1"; and wtcText is not restored.
    void roundTripKeepsTheTexts() {
        CloudTestBed bed;
        auto& device = bed.addDevice();
        SharedArmyList snapshot = plainSnapshot();
        snapshot.points = 1234;
        snapshot.detachment = QStringLiteral("Gladius");
        snapshot.stratagems = QStringLiteral("[{\"name\":\"AoC\",\"cpCost\":1}]");
        snapshot.wtcText = QStringLiteral("wtc");
        const QString link = run(device.client->createSharedList(snapshot));
        // The document id is the last path piece of the share link.
        const QString id = link.section(QLatin1Char('/'), -1);
        const std::optional<SharedArmyList> read = run(device.client->getSharedList(id));
        QVERIFY(read);
        QCOMPARE(read->name, snapshot.name);
        QCOMPARE(read->rosterData, snapshot.rosterData);
        QCOMPARE(read->gameSystemName, snapshot.gameSystemName);
        QCOMPARE(read->catalogue, std::optional<QString>(QStringLiteral("Space Marines")));
        QCOMPARE(read->points, int64_t(1234));
        QVERIFY(read->stratagems->contains(QStringLiteral("\"cpCost\":\"1\"")));
        QVERIFY(!read->wtcText);
    }

    void readFailures_data() {
        // scenario selects how the fake database is prepared. signUps is the number of anonymous
        // sign-ups expected, and each one brings exactly one extra read of the document.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("failure"); // empty: answers none
        QTest::addColumn<int>("signUps");
        // A missing document is not an error; the read simply gives no list.
        QTest::newRow("404") << "missing" << "" << 0;
        QTest::newRow("no fields") << "no fields" << "" << 0;
        // A single 401 triggers one anonymous sign-up and one retry, and that retry succeeds.
        QTest::newRow("401 then the retry reads") << "401 once" << "<read>" << 1;
        QTest::newRow("401 twice") << "401 twice" << "Failed to access shared list - authentication issue" << 1;
        QTest::newRow("500") << "500" << "Failed to fetch shared list - HTTP 500" << 0;
        // An answer that is not valid JSON throws even when its status is 200, and the status
        // appears in the message.
        QTest::newRow("garbled JSON") << "garbled" << "Answer is not JSON (status 200)" << 0;
        QTest::newRow("element without mapValue")
            << "no mapValue" << "Shared list field \"armyRules\" holds an element without fields" << 0;
        QTest::newRow("element without fields")
            << "no element fields" << "Shared list field \"stratagems\" holds an element without fields" << 0;
        // A 200 answer that parses but is not an object gives no list instead of throwing.
        QTest::newRow("answer not an object") << "array" << "" << 0;
        // Without a token the database answers 401; a missing document found
        // by the retry is "not found", not an authentication issue.
        QTest::newRow("404 without a token") << "missing, no token" << "" << 1;
    }

    void readFailures() {
        QFETCH(QString, scenario);
        QFETCH(QString, failure);
        QFETCH(int, signUps);
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // The "no token" row skips the stored sign-in, so the first read goes out without a token
        // and is refused with a 401.
        if (!scenario.endsWith(QLatin1String("no token"))) {
            bed.addUser();
            bed.storeSignIn(device, QStringLiteral("uidAda0123456789abcdefghij"));
        }
        const QString path = QStringLiteral("shared_lists/id-1");
        // Both rows whose scenario starts with "missing" leave the document out, so they read as
        // not found.
        if (!scenario.startsWith(QLatin1String("missing")))
            bed.database.putDocument(path, parse("{\"xml\":{\"stringValue\":\"<roster/>\"}}"));
        // The document exists but its fields are emptied after storing, so the reader sees a
        // document that has no fields.
        if (scenario == QLatin1String("no fields"))
            bed.database.documents[path].fields = OrderedJson::object();
        if (scenario == QLatin1String("401 once"))
            bed.database.fail(path, FakeCloudServer::status(401, "{}"));
        // Failing the path twice also refuses the retry that follows the anonymous sign-up, which
        // turns the second 401 into an authentication error.
        if (scenario == QLatin1String("401 twice"))
            bed.database.fail(path, FakeCloudServer::status(401, "{}"), 2);
        if (scenario == QLatin1String("500"))
            bed.database.fail(path, FakeCloudServer::status(500, "oops"));
        if (scenario == QLatin1String("garbled"))
            bed.database.fail(path, FakeCloudServer::status(200, "{\"fields\": {"));
        if (scenario == QLatin1String("no mapValue"))
            bed.database.putDocument(path, parse("{\"armyRules\":{\"arrayValue\":{\"values\":[{\"stringValue\":\"x\"}]}}}"));
        if (scenario == QLatin1String("no element fields"))
            bed.database.putDocument(path, parse("{\"stratagems\":{\"arrayValue\":{\"values\":[{\"mapValue\":{}}]}}}"));
        if (scenario == QLatin1String("array"))
            bed.database.fail(path, FakeCloudServer::status(200, "[1,2]"));

        std::optional<SharedArmyList> read;
        const QString thrown = failureOf([&] { read = run(device.client->getSharedList(QStringLiteral("id-1"))); });
        // An empty failure means the call neither threw nor produced a list. "<read>" means the
        // retry produced the stored roster. Any other value is the exact message thrown, which
        // must also be logged at SEVERE level.
        if (failure.isEmpty()) {
            QCOMPARE(thrown, QStringLiteral("<no failure>"));
            QVERIFY(!read);
        } else if (failure == QLatin1String("<read>")) {
            QCOMPARE(thrown, QStringLiteral("<no failure>"));
            QVERIFY(read);
            QCOMPARE(read->rosterData, QStringLiteral("<roster/>"));
            QVERIFY(bed.log.lines.contains(QStringLiteral("INFO Successfully fetched shared list with anonymous auth")));
        } else {
            QCOMPARE(thrown, failure);
            QVERIFY(bed.log.lines.contains(QStringLiteral("SEVERE Error fetching shared list: Exception: ") + failure));
        }
        QCOMPARE(bed.signIn.requestsTo(QStringLiteral("accounts:signUp")).size(), signUps);
        // Each anonymous sign-up adds exactly one retried read on top of the first request to the
        // document.
        QCOMPARE(bed.database.requestsTo(path).size(), signUps + 1);
        for (const QString& line : bed.log.lines)
            QVERIFY2(!line.contains(QStringLiteral("eyJ")), qPrintable(line)); // no token in the log
    }

    void refusedIdsSendNothing_data() {
        QTest::addColumn<QString>("id");
        // Path traversal, query characters, encoded dots, spaces, slashes and the empty string are
        // all refused before any request is sent.
        for (const char* id : {"..", "a?b", "%2E%2E", "a b", "a/b", ""})
            QTest::newRow(id) << QString::fromLatin1(id);
        // One character over the length that refused ids are checked against, so it is turned down
        // without a request.
        QTest::newRow("129 characters") << QString(129, QLatin1Char('a'));
    }

    void refusedIdsSendNothing() {
        QFETCH(QString, id);
        CloudTestBed bed;
        auto& device = bed.addDevice();
        // A refused id gives no list rather than throwing, and neither fake receives a request.
        QVERIFY(!run(device.client->getSharedList(id)));
        QVERIFY(bed.database.requests.isEmpty());
        QVERIFY(bed.signIn.requests.isEmpty());
    }

    // The xml value alone is kSharedListMaxBytes long, so with the JSON wrapper around it the
    // answer exceeds the limit. The test checks only that the read throws, not the exact wording.
    void oversizedAnswerIsAReadFailure() {
        CloudTestBed bed;
        auto& device = bed.addDevice();
        const QByteArray big = "{\"fields\":{\"xml\":{\"stringValue\":\"" +
                               QByteArray(int(FirebaseRestService::kSharedListMaxBytes), 'x') + "\"}}}";
        bed.database.fail(QStringLiteral("shared_lists/big"), FakeCloudServer::status(200, big));
        const QString thrown = failureOf([&] { run(device.client->getSharedList(QStringLiteral("big"))); });
        QVERIFY2(thrown != QStringLiteral("<no failure>"), qPrintable(thrown));
    }

    // ---- Gathering -------------------------------------------------------------------

    void gatheringTakesDetachmentRulesAndLayouts() {
        // The factory hands out the shared FixedRules, so the test can inspect its asked list
        // after gathering.
        auto rules = std::make_shared<FixedRules>();
        SharedArmyList::setStratagemServiceFactory([rules] { return rules; });
        const auto list = ExportFixtures::pdfRoster();
        list->points = 245;
        // Gathering takes the list and its XML and asks for stratagems, then detachment rules,
        // then army rules for the list's detachment. The assertion on asked pins both the set of
        // calls and this order.
        const SharedArmyList snapshot = run(SharedArmyList::fromArmyList(list, QStringLiteral("<xml/>")));
        QCOMPARE(snapshot.id, list->id);
        QCOMPARE(snapshot.name, list->name);
        QCOMPARE(snapshot.rosterData, QStringLiteral("<xml/>"));
        QCOMPARE(snapshot.points, int64_t(245));
        QCOMPARE(snapshot.detachment, list->detachment());
        QVERIFY(snapshot.detachment);
        QCOMPARE(rules->asked, (QStringList{QStringLiteral("stratagems ") + *snapshot.detachment,
                                            QStringLiteral("detachment rules ") + *snapshot.detachment,
                                            QStringLiteral("army rules ") + *snapshot.detachment}));
        // When gathered, cpCost stays a JSON number and the null restrictionRules becomes an empty
        // string; the upload later turns that number into a string.
        QCOMPARE(*snapshot.stratagems,
                 QStringLiteral("[{\"name\":\"Armour of Contempt\",\"cpCost\":1,\"whenRules\":\"Opponent's Shooting "
                                "phase.\",\"targetRules\":\"One unit.\",\"effectRules\":\"Worsen AP by 1.\","
                                "\"restrictionRules\":\"\",\"key\":\"opponentsturn\"}]"));
        QCOMPARE(*snapshot.detachmentRules, QStringLiteral("[{\"name\":\"Oath of Moment\",\"description\":\"**Re-roll** hits.\"}]"));
        QCOMPARE(*snapshot.armyRules, QStringLiteral("[{\"name\":\"Oath\",\"description\":\"Pick a target.\"}]"));
        QVERIFY(snapshot.simpleText && snapshot.shortText && snapshot.detailedText && snapshot.wtcText);
        // All four text layouts are produced, and the wtc layout carries no interactive link line.
        QVERIFY(!snapshot.wtcText->contains(QStringLiteral("Interactive List Link")));

        // toJson is read key by key, so both the field names and their order are pinned. createdAt
        // stays null because gathering sets no timestamps, and stratagems stays a JSON string
        // rather than a nested array.
        const OrderedJson json = snapshot.toJson();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys.join(QLatin1Char(',')),
                 QStringLiteral("id,name,gameSystemName,catalogue,points,rosterData,createdAt,expiresAt,detachment,"
                                "armyRules,detachmentRules,stratagems,simpleText,shortText,detailedText,wtcText"));
        QVERIFY(json["points"].is_number_integer());
        QVERIFY(json["createdAt"].is_null());
        QVERIFY(json["stratagems"].is_string());
    }

    void gatheringWithoutDetachmentOrLayouts() {
        auto rules = std::make_shared<FixedRules>();
        SharedArmyList::setStratagemServiceFactory([rules] { return rules; });
        // Captures console output so the layout error logged during gathering can be checked.
        RecordingConsole console;
        // No forces: no detachment, and every layout fails.
        const auto list = std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Empty"), QStringLiteral("g"));
        // A list with no forces has no detachment, so no rules are fetched and every rule field
        // stays unset. Every layout fails too, leaving all four texts unset, yet gathering still
        // returns a snapshot instead of throwing.
        const SharedArmyList snapshot = run(SharedArmyList::fromArmyList(list, QStringLiteral("<xml/>")));
        QVERIFY(rules->asked.isEmpty());
        QVERIFY(!snapshot.detachment && !snapshot.stratagems && !snapshot.armyRules && !snapshot.detachmentRules);
        QVERIFY(!snapshot.simpleText && !snapshot.shortText && !snapshot.detailedText && !snapshot.wtcText);
        QVERIFY(console.lines.contains(QStringLiteral("Error generating text exports: Exception: The roster has no forces")));
    }
};

// Runs the tests without a GUI application object. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSharedLists)
#include "tst_shared_lists.moc"
