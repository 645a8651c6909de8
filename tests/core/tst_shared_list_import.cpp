// The import of a shared roster: the real cloud client against the sign-in
// and database fakes, shared documents seeded as typed-value JSON written by
// hand, and a controller over the test's data folder.
#include "cloud_test_bed.h"
#include "controller_services.h"
#include "fixed_connectivity.h"
#include "roster_library_support.h"

#include "controllers/app_controller.h"
#include "models/folder.h"
#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "view_models/shared_list_import.h"

#include <QDir>
#include <QTest>

namespace {
// A shared_lists document: typed values written by hand.
OrderedJson sharedDocument(const QString& gameSystem, const QString& xml) {
    // Each field is wrapped in a typed-value object. points is an integerValue given as text.
    return OrderedJson{{"name", {{"stringValue", "Shared"}}},
                       {"gameSystem", {{"stringValue", gameSystem.toStdString()}}},
                       {"points", {{"integerValue", "90"}}},
                       {"xml", {{"stringValue", xml.toStdString()}}}};
}

// Builds one signed-up test user, a real cloud client wrapped in controller services, a controller
// and the importer over it. It also creates the default _main game-system folder and the roster
// folder the import writes to.
struct ImportBed {
    ImportBed() {
        bed.addUser();
        // The controller's client: the registered cloud client of the app.
        client = std::make_shared<FirebaseRestService>();
        services = std::make_unique<ControllerServices>(nullptr, client);
        controller = std::make_shared<AppController>();
        // The importer keeps only a raw pointer to the controller, so it must not outlive it.
        importer = std::make_unique<SharedListImport>(controller.get());
        QDir().mkpath(bed.data.filePath(QStringLiteral("BSData/wh40k-10e_main")));
        QDir().mkpath(bed.data.filePath(QStringLiteral("army_lists")));
    }
    ~ImportBed() {
        // Released in reverse order of building: the importer points into the controller, and the
        // services were built from the client.
        importer.reset();
        controller.reset();
        services.reset();
        client.reset();
    }

    // Stores a shared document under the given id. Its XML is a generated sample roster with a
    // fixed name and id.
    void seed(const QString& id, const QString& gameSystem = QStringLiteral("wh40k-10e")) {
        const QString xml = ArmyListParser::generateXml(sampleRoster(QStringLiteral("r-shared"), QStringLiteral("Shared Orks")));
        bed.database.putDocument(QStringLiteral("shared_lists/") + id, sharedDocument(gameSystem, xml));
    }

    SharedListImport::Outcome run(const QString& text) {
        // Waits up to 30 seconds for the import to finish and returns its outcome.
        return awaitTask(importer->importList(text), 30000);
    }

    // Counts only reads of shared documents, so sign-in and other calls are left out.
    int reads() const {
        int count = 0;
        for (const auto& request : bed.database.requests)
            if (request.path.contains(QLatin1String("/shared_lists/")))
                ++count;
        return count;
    }

    QStringList rosterFiles() const {
        // Only .xml files lying directly in the roster folder count as stored rosters.
        return QDir(bed.data.filePath(QStringLiteral("army_lists"))).entryList({QStringLiteral("*.xml")}, QDir::Files);
    }

    CloudTestBed bed;
    RecordingNotifier notifier;
    // Lets a test switch the reported connectivity. The notifier above collects the snackbars
    // shown during an import.
    FixedConnectivity probe;
    std::shared_ptr<FirebaseRestService> client;
    std::unique_ptr<ControllerServices> services;
    std::shared_ptr<AppController> controller;
    std::unique_ptr<SharedListImport> importer;
};
} // namespace

class TestSharedListImport : public QObject {
    Q_OBJECT
private slots:
    // A full share link and a bare id padded with blanks both reduce to the id abc123, and every
    // read goes to the same document path.
    void linkAndBareIdReadTheSamePath() {
        ImportBed f;
        f.seed(QStringLiteral("abc123"));
        const QString link = AppSettings::value(Setting::ShareLinkBase) + QStringLiteral("/abc123");
        QCOMPARE(f.run(link), SharedListImport::Outcome::Imported);
        QCOMPARE(f.run(QStringLiteral("  abc123 ")), SharedListImport::Outcome::Imported);
        QStringList paths;
        for (const auto& request : f.bed.database.requests)
            if (request.path.contains(QLatin1String("/shared_lists/")))
                paths << request.path;
        QVERIFY(!paths.isEmpty());
        for (const QString& path : paths)
            QCOMPARE(path, f.bed.database.documentsPath() + QStringLiteral("/shared_lists/abc123"));
        // Two imports, two rosters with their own ids, in All Lists and no user folder.
        QCOMPARE(f.rosterFiles().size(), 2);
        QCOMPARE(f.controller->armyListMetadata().size(), 2);
        const auto& listed = f.controller->armyListMetadata();
        // Each import stores a new roster with its own id instead of reusing the shared one.
        QVERIFY(listed[0].id != listed[1].id);
        const ArmyListMetadata shared = ArmyListParser::parseMetadataOnly(
            ArmyListParser::generateXml(sampleRoster(QStringLiteral("r-shared"), QStringLiteral("Shared Orks"))));
        for (const auto& entry : listed) {
            QCOMPARE(entry.name, QStringLiteral("Shared Orks"));
            QCOMPARE(entry.points, shared.points);
            QCOMPARE(entry.gameSystemName, shared.gameSystemName);
        }
        // No user folder holds them (All Lists lists every roster).
        for (const auto& folder : f.controller->folders())
            if (!folder->isAll())
                QVERIFY(folder->armyListIds.isEmpty());
        // The busy flag is cleared once each import returns.
        QVERIFY(!f.importer->isImporting());
    }

    // By default the fake database answers the first read of a document with 401, which makes the
    // client sign up once and retry; signUps counts those sign-ups. A failure injected with fail
    // answers without that first 401, so 500, garbled JSON and a non-object answer cause no
    // sign-up. Two injected 401s cause one sign-up and then a failure.
    void notFoundAndFailures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("signUps");
        // A missing document and a document with no fields both count as not found.
        QTest::newRow("404") << "missing" << int(SharedListImport::Outcome::NotFound) << "Error" << "List not found." << 1;
        QTest::newRow("no fields") << "no fields" << int(SharedListImport::Outcome::NotFound) << "Error"
                                   << "List not found." << 1;
        QTest::newRow("401 once, the retry imports")
            << "plain" << int(SharedListImport::Outcome::Imported) << "" << "" << 1;
        QTest::newRow("401 twice") << "401 twice" << int(SharedListImport::Outcome::Failed) << "Import Failed"
                                   << "Failed to import list" << 1;
        QTest::newRow("500") << "500" << int(SharedListImport::Outcome::Failed) << "Import Failed"
                             << "Failed to import list" << 0;
        QTest::newRow("malformed JSON") << "garbled" << int(SharedListImport::Outcome::Failed) << "Import Failed"
                                        << "Failed to import list" << 0;
        // A JSON array instead of an object is reported as not found, not as a failure.
        QTest::newRow("answer not an object") << "array" << int(SharedListImport::Outcome::NotFound) << "Error"
                                              << "List not found." << 0;
        // An array field whose elements lack mapValue fails the whole import.
        QTest::newRow("element without mapValue") << "no mapValue" << int(SharedListImport::Outcome::Failed)
                                                  << "Import Failed" << "Failed to import list" << 1;
        QTest::newRow("XML that is not XML") << "not xml" << int(SharedListImport::Outcome::Failed) << "Import Failed"
                                             << "Failed to import list" << 1;
        QTest::newRow("truncated XML") << "truncated" << int(SharedListImport::Outcome::Failed) << "Import Failed"
                                       << "Failed to import list" << 1;
        // With an empty game system the required name is just _main, as the expected message
        // shows.
        QTest::newRow("missing game system") << "no system" << int(SharedListImport::Outcome::GameSystemMissing)
                                             << "Game System Required" << "Please download the _main game system first."
                                             << 1;
    }

    void notFoundAndFailures() {
        QFETCH(QString, scenario);
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(int, signUps);
        ImportBed f;
        const QString path = QStringLiteral("shared_lists/id-1");
        const QString xml = ArmyListParser::generateXml(sampleRoster(QStringLiteral("r-shared"), QStringLiteral("S")));
        // Every scenario except missing starts from a seeded document and then changes or
        // overrides it.
        if (scenario != QLatin1String("missing"))
            f.seed(QStringLiteral("id-1"));
        if (scenario == QLatin1String("no fields"))
            f.bed.database.documents[path].fields = OrderedJson::object();
        // The count 2 makes both the first read and its retry answer 401.
        if (scenario == QLatin1String("401 twice"))
            f.bed.database.fail(path, FakeCloudServer::status(401, "{}"), 2);
        if (scenario == QLatin1String("500"))
            f.bed.database.fail(path, FakeCloudServer::status(500, "{}"));
        if (scenario == QLatin1String("garbled"))
            f.bed.database.fail(path, FakeCloudServer::status(200, "{\"fields\":"));
        if (scenario == QLatin1String("array"))
            f.bed.database.fail(path, FakeCloudServer::status(200, "[]"));
        if (scenario == QLatin1String("no mapValue")) {
            OrderedJson fields = sharedDocument(QStringLiteral("wh40k-10e"), xml);
            fields["stratagems"] = OrderedJson::parse("{\"arrayValue\":{\"values\":[{\"stringValue\":\"x\"}]}}");
            f.bed.database.putDocument(path, fields);
        }
        if (scenario == QLatin1String("not xml"))
            f.bed.database.putDocument(path, sharedDocument(QStringLiteral("wh40k-10e"), QStringLiteral("not xml at all")));
        if (scenario == QLatin1String("truncated"))
            f.bed.database.putDocument(path, sharedDocument(QStringLiteral("wh40k-10e"), xml.left(xml.size() / 2)));
        if (scenario == QLatin1String("no system"))
            f.bed.database.putDocument(path, sharedDocument(QString(), xml));
        QCOMPARE(int(f.run(QStringLiteral("id-1"))), outcome);
        // An empty title marks the success row: no snackbar and exactly one stored roster.
        if (title.isEmpty()) {
            QVERIFY(f.notifier.snackbars.isEmpty());
            QCOMPARE(f.rosterFiles().size(), 1);
        } else {
            QCOMPARE(f.notifier.snackbars.size(), 1);
            QCOMPARE(f.notifier.snackbars[0].title, title);
            QCOMPARE(f.notifier.snackbars[0].message, message);
            if (title == QLatin1String("Import Failed")) {
                // Import failures stay on screen for 4 seconds and are also logged at SEVERE
                // level.
                QCOMPARE(f.notifier.snackbars[0].duration, std::chrono::milliseconds(4000));
                QVERIFY(f.bed.log.lines.join(QLatin1Char('\n')).contains(QStringLiteral("SEVERE Import list error: ")));
            }
            QVERIFY(f.rosterFiles().isEmpty());
        }
        // Checks the sign-up count from the table against the requests the sign-in fake actually
        // received.
        QCOMPARE(f.bed.signIn.requestsTo(QStringLiteral("accounts:signUp")).size(), signUps);
        QVERIFY(!f.importer->isImporting());
    }

    // Whatever shape the shared roster text has, the import either stores a
    // roster that is listed or stores nothing and says so.
    void unusualShapesAreListedOrRefusedBeforeStoring_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("refusal");
        // Each named shape comes from rosterShape and must import under its name Shaped.
        for (const char* shape : {"plain", "self-closing", "comment", "cdata", "other root"})
            QTest::newRow(shape) << rosterShape(QString::fromLatin1(shape), QStringLiteral("r-shared"),
                                                QStringLiteral("Shaped"))
                                 << QString();
        // A name made only of blanks is refused, and the log gives that reason.
        QTest::newRow("blank name") << rosterShape(QStringLiteral("plain"), QStringLiteral("r-shared"),
                                                   QStringLiteral("   "))
                                    << QStringLiteral("The roster has no name");
        // A malformed file is refused with a parser error that reports an offset.
        QTest::newRow("malformed") << rosterShape(QStringLiteral("malformed"), QStringLiteral("r-shared"),
                                                  QStringLiteral("Shaped"))
                                   << QStringLiteral("at offset");
    }
    void unusualShapesAreListedOrRefusedBeforeStoring() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, refusal);
        ImportBed f;
        RecordingLog log;
        f.bed.database.putDocument(QStringLiteral("shared_lists/abc123"),
                                   sharedDocument(QStringLiteral("wh40k-10e"), QString::fromUtf8(xml)));
        const SharedListImport::Outcome outcome = f.run(QStringLiteral("abc123"));
        if (refusal.isEmpty()) {
            QCOMPARE(outcome, SharedListImport::Outcome::Imported);
            QCOMPARE(f.rosterFiles().size(), 1);
            QCOMPARE(f.controller->armyListMetadata().size(), 1);
            QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("Shaped"));
            // The stored file is named after the roster id that the listing shows.
            QCOMPARE(f.rosterFiles().first(),
                     f.controller->armyListMetadata().first().id + QStringLiteral(".xml"));
            // The listing reads it again from the file the same way.
            awaitTask(f.controller->loadArmyLists(), 10000);
            QCOMPARE(f.controller->armyListMetadata().size(), 1);
            QVERIFY(f.notifier.snackbars.isEmpty());
        } else {
            QCOMPARE(outcome, SharedListImport::Outcome::Failed);
            QVERIFY(f.rosterFiles().isEmpty());
            QVERIFY(f.controller->armyListMetadata().isEmpty());
            QCOMPARE(f.notifier.snackbars.size(), 1);
            QCOMPARE(f.notifier.snackbars.first().title, QStringLiteral("Import Failed"));
            // On failure the log must hold both the general error prefix and the specific reason.
            // The log lines are printed if either is missing.
            QVERIFY2(log.mentions(QStringLiteral("Import list error: ")) && log.mentions(refusal),
                     qPrintable(log.lines.join(QLatin1Char('\n'))));
        }
    }

    // failureMessage looks for case-sensitive substrings in a fixed order: 401 or UNAUTHENTICATED
    // first, then 404, then network, connection, a timeout or a missed deadline. Anything else
    // gets the generic text. Digits inside a port number do not count as a status.
    void messageTable_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << "Exception: HTTP 401" << "Authentication error. Please try again.";
        QTest::newRow("UNAUTHENTICATED") << "UNAUTHENTICATED caller" << "Authentication error. Please try again.";
        QTest::newRow("404") << "status 404" << "List not found. Please check the ID and try again.";
        QTest::newRow("network") << "a network failure" << "Network error. Please check your connection and try again.";
        QTest::newRow("connection") << "connection refused" << "Network error. Please check your connection and try again.";
        QTest::newRow("no answer") << "Request timed out after 15000 ms: http://127.0.0.1/x"
                                   << "Network error. Please check your connection and try again.";
        QTest::newRow("too late")
            << "Request did not complete within its deadline of 60000 ms: http://127.0.0.1/x"
            << "Network error. Please check your connection and try again.";
        // Port 40123 contains 401, yet the timeout wording decides the message.
        QTest::newRow("no answer, a port with 401")
            << "Request timed out after 400 ms: http://127.0.0.1:40123/v1/shared_lists/stalled"
            << "Network error. Please check your connection and try again.";
        // Port 40467 contains 404 but is not read as a status, so the generic message is shown.
        QTest::newRow("other, a port with 404") << "Failed: https://127.0.0.1:40467/x" << "Failed to import list";
        QTest::newRow("status beside an address") << "HTTP 401 from http://127.0.0.1:5000/x"
                                                  << "Authentication error. Please try again.";
        // The capital N in Network does not match the lowercase key.
        QTest::newRow("case-sensitive") << "Network down" << "Failed to import list";
        // 401 is checked before 404, so it wins even when it comes later in the text.
        QTest::newRow("first match wins") << "404 after 401" << "Authentication error. Please try again.";
        // The share service's own wording about authentication matches no key and stays generic.
        QTest::newRow("share service texts") << "Failed to access shared list - authentication issue"
                                             << "Failed to import list";
        QTest::newRow("other") << "Failed to fetch shared list - HTTP 500" << "Failed to import list";
    }

    void messageTable() {
        QFETCH(QString, error);
        QFETCH(QString, message);
        QCOMPARE(SharedListImport::failureMessage(error), message);
    }

    // Both shared ids need the same _main folder. A _dev folder, or the shared system's own folder
    // alone, does not satisfy them.
    void gameSystemRequired_data() {
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<bool>("imports");
        QTest::newRow("wh40k-10e needs wh40k-10e_main") << "wh40k-10e" << "wh40k-10e_main" << true;
        QTest::newRow("wh40k-10e without it") << "wh40k-10e" << "wh40k-10e_dev" << false;
        QTest::newRow("Quillmoss needs main") << "wh40k-10e_Quillmoss" << "wh40k-10e_main" << true;
        QTest::newRow("Quillmoss without main") << "wh40k-10e_Quillmoss" << "wh40k-10e_Quillmoss" << false;
    }

    void gameSystemRequired() {
        QFETCH(QString, shared);
        QFETCH(QString, downloaded);
        QFETCH(bool, imports);
        ImportBed f;
        // The default _main folder built by the bed is removed first, so only the row's downloaded
        // folder exists.
        QDir(f.bed.data.filePath(QStringLiteral("BSData/wh40k-10e_main"))).removeRecursively();
        QDir().mkpath(f.bed.data.filePath(QStringLiteral("BSData/") + downloaded));
        f.seed(QStringLiteral("g1"), shared);
        const auto outcome = f.run(QStringLiteral("g1"));
        if (imports) {
            QCOMPARE(outcome, SharedListImport::Outcome::Imported);
            // The roster keeps the game system of its XML.
            QCOMPARE(f.controller->armyListMetadata().size(), 1);
        } else {
            QCOMPARE(outcome, SharedListImport::Outcome::GameSystemMissing);
            QCOMPARE(f.notifier.snackbars.size(), 1);
            QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("Game System Required"));
            // The message names the system that requiredGameSystem derives from the shared id.
            QCOMPARE(f.notifier.snackbars[0].message,
                     QStringLiteral("Please download the ") + SharedListImport::requiredGameSystem(shared) +
                         QStringLiteral(" game system first."));
            QVERIFY(f.rosterFiles().isEmpty());
        }
    }

    void offlineSendsNothing() {
        ImportBed f;
        // With the probe reporting offline, the import stops before marking itself busy or sending
        // any request.
        f.probe.online = false;
        f.seed(QStringLiteral("abc"));
        bool flagged = false;
        // Records whether importingChanged ever reported true.
        QObject::connect(f.importer.get(), &SharedListImport::importingChanged, [&](bool on) { flagged = flagged || on; });
        QCOMPARE(f.run(QStringLiteral("abc")), SharedListImport::Outcome::Offline);
        QVERIFY(!flagged);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("No Internet"));
        QCOMPARE(f.notifier.snackbars[0].message, QStringLiteral("Please connect to the internet to import a list."));
        QVERIFY(f.bed.database.requests.isEmpty());
    }

    void emptyTextDoesNothing() {
        ImportBed f;
        // Empty input is Ignored silently, with no snackbar.
        QCOMPARE(f.run(QString()), SharedListImport::Outcome::Ignored);
        QVERIFY(f.notifier.snackbars.isEmpty());
    }

    // Ids made of dots, or containing a question mark, percent escapes or a blank, are refused
    // before any sign-in or database request, even inside a share link. They are reported as not
    // found.
    void idsThatAreNotPlainSendNothing_data() {
        QTest::addColumn<QString>("text");
        for (const char* text : {"..", "a?b", "%2E%2E", "a b"})
            QTest::newRow(text) << QString::fromLatin1(text);
        QTest::newRow("link to ..") << AppSettings::value(Setting::ShareLinkBase) + QStringLiteral("/%2E%2E");
    }

    void idsThatAreNotPlainSendNothing() {
        QFETCH(QString, text);
        ImportBed f;
        QCOMPARE(f.run(text), SharedListImport::Outcome::NotFound);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("Error"));
        QCOMPARE(f.notifier.snackbars[0].message, QStringLiteral("List not found."));
        QVERIFY(f.bed.database.requests.isEmpty());
        QVERIFY(f.bed.signIn.requests.isEmpty());
    }

    // A second call made while the first is in flight returns Ignored at once; only the first
    // reaches the database.
    void doublePressSendsOneRequest() {
        ImportBed f;
        f.seed(QStringLiteral("abc"));
        auto first = startTask(f.importer->importList(QStringLiteral("abc")));
        auto second = startTask(f.importer->importList(QStringLiteral("abc")));
        QVERIFY(waitUntilDone(second, 20000));
        QCOMPARE(*second->value, SharedListImport::Outcome::Ignored);
        QVERIFY(waitUntilDone(first, 30000));
        QCOMPARE(*first->value, SharedListImport::Outcome::Imported);
        // One read (401), its one retry, one roster.
        QCOMPARE(f.reads(), 2);
        QCOMPARE(f.rosterFiles().size(), 1);
    }

    // Virtual time lets the test jump past the cloud request timeout instead of waiting for it.
    void stallEndsAfterTheTimeOut() {
        VirtualTime time;
        ImportBed f;
        f.seed(QStringLiteral("abc"));
        // The fake holds this read open without answering.
        f.bed.database.fail(QStringLiteral("shared_lists/abc"), FakeCloudServer::stall());
        auto outcome = startTask(f.importer->importList(QStringLiteral("abc")));
        // Waits until the read has reached the server, so the time jump applies to a read already
        // in flight.
        QVERIFY(spinUntil([&] { return f.reads() == 1; }));
        QVERIFY(f.importer->isImporting());
        // Lets pending events run before time is moved.
        QTest::qWait(20);
        // Advancing by the configured timeout ends the stalled read, and the import reports a
        // failure.
        time.advance(Milliseconds(AppSettings::intValue(Setting::CloudRequestTimeoutMs)));
        QVERIFY(waitUntilDone(outcome, 20000));
        QCOMPARE(*outcome->value, SharedListImport::Outcome::Failed);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("Import Failed"));
        QVERIFY(!f.importer->isImporting());
    }

};

QTEST_GUILESS_MAIN(TestSharedListImport)
#include "tst_shared_list_import.moc"
