// The opponent's share-code import of the game-day view: the real cloud
// client against the sign-in and database fakes, shared documents seeded as
// typed-value JSON written by hand, a fixed connectivity probe, and a view
// opened on the player's roster over the test's data folder.

#include "cloud_test_bed.h"
#include "controller_services.h"
#include "fixed_connectivity.h"
#include "roster_editor_fixtures.h"
#include "roster_library_support.h"
#include "view_roster_fakes.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "services/route_arguments.h"
#include "utils/storage_utils.h"
#include "view_models/set_opponent_dialog_state.h"
#include "view_models/shared_list_import.h"
#include "view_models/view_roster_state.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using Outcome = SetOpponentDialogState::Outcome;

namespace {

// A shared_lists document: typed values written by hand.
OrderedJson sharedDocument(const QString& gameSystem, const QString& xml) {
    // Each field is wrapped as a typed value: text under stringValue and the points count as text
    // under integerValue.
    return OrderedJson{{"name", {{"stringValue", "Shared"}}},
                       {"gameSystem", {{"stringValue", gameSystem.toStdString()}}},
                       {"points", {{"integerValue", "90"}}},
                       {"xml", {{"stringValue", xml.toStdString()}}}};
}

QString preference(const QString& key) {
    // Returns the marker "<absent>" for a missing key, so a key that was never written can be told
    // apart from an empty stored string.
    return PlainPreferences::contains(key) ? PlainPreferences::getString(key) : QStringLiteral("<absent>");
}

// Builds the whole import path for one test: a cloud bed with a signed-in user, the cloud client
// wired into the controller services, a data folder with one game system and an empty roster
// library, and a view opened on the player's own roster with the opponent dialog over it.
struct ImportBed {
    // `refusedDatabase`: the document database's address is a closed port.
    explicit ImportBed(bool refusedDatabase = false) {
        bed.addUser();
        if (refusedDatabase)
            AppSettings::setOverride(Setting::FirestoreBase, QStringLiteral("http://127.0.0.1:1/v1"));
        client = std::make_shared<FirebaseRestService>();
        services = std::make_unique<ControllerServices>(nullptr, client);
        controller = std::make_shared<AppController>();
        // This is the only game-system folder created, so a shared roster naming another system
        // reports it as missing.
        QDir().mkpath(bed.data.filePath(QStringLiteral("BSData/wh40k-10e_main")));
        // Starts empty; the success test checks an imported opponent never adds a file here.
        QDir().mkpath(bed.data.filePath(QStringLiteral("army_lists")));
        mine = std::make_shared<ArmyList>(sampleRoster(QStringLiteral("mine"), QStringLiteral("Mine")));
        view = std::make_unique<ViewRosterState>(*controller, rosterArgument(mine));
        view->startOpeningLoad();
        // The dialog is created only after the opening load ends, since it works on the loaded
        // view; a view that never finishes stops the run.
        if (!spinUntil([this] { return !view->_isLoading; }))
            qFatal("the view did not open");
        dialog = std::make_unique<SetOpponentDialogState>(*view);
    }
    ~ImportBed() {
        // The body runs before any member is destroyed, so the dialog, view, controller, services
        // and client go first, while the bed, notifier, probe and loader fakes are still alive.
        dialog.reset();
        view.reset();
        controller.reset();
        services.reset();
        client.reset();
    }

    // The shared roster's XML as our writer writes it.
    QString sharedXml(const QString& gameSystem = QStringLiteral("wh40k-10e_main")) const {
        // The XML comes from the roster writer itself, so any game-system name, including a
        // path-like one, goes into the document unchanged.
        return ArmyListParser::generateXml(sampleRoster(QStringLiteral("r-shared"), QStringLiteral("Shared Orks"), gameSystem));
    }
    void seed(const QString& id, const QString& xml) {
        // The document's own game-system field is fixed; the tests vary only the name inside the
        // XML.
        bed.database.putDocument(QStringLiteral("shared_lists/") + id, sharedDocument(QStringLiteral("wh40k-10e"), xml));
    }
    void seed(const QString& id) { seed(id, sharedXml()); }

    Outcome run(const QString& text) {
        dialog->setIdText(text);
        // Waits up to 30 seconds for submit, so slow retry paths still finish inside one call.
        return awaitTask(dialog->submit(), 30000);
    }

    int reads() const {
        int count = 0;
        // Counts only requests for shared-list documents; sign-in or other traffic is not counted.
        for (const auto& request : bed.database.requests)
            if (request.path.contains(QLatin1String("/shared_lists/")))
                ++count;
        return count;
    }

    CloudTestBed bed;
    RecordingNotifier notifier;
    FixedConnectivity probe;
    InstalledViewRosterLoader installed;
    std::shared_ptr<FirebaseRestService> client;
    std::unique_ptr<ControllerServices> services;
    std::shared_ptr<AppController> controller;
    std::shared_ptr<ArmyList> mine;
    std::unique_ptr<ViewRosterState> view;
    std::unique_ptr<SetOpponentDialogState> dialog;
};

} // namespace

class TestOpponentImport : public QObject {
    Q_OBJECT
private slots:
    void linkAndBareIdImportTheSameRoster() {
        ImportBed f;
        f.seed(QStringLiteral("abc123"));
        QSignalSpy closed(f.dialog.get(), &SetOpponentDialogState::closeRequested);
        // The link is the configured share base plus the id, so the dialog must strip the base to
        // reach the same document as the bare id.
        const QString link = AppSettings::value(Setting::ShareLinkBase) + QStringLiteral("/abc123");
        QCOMPARE(f.run(link), Outcome::Imported);
        QCOMPARE(closed.size(), 1);
        const QString first = preference(QStringLiteral("opponent_list_xml"));
        QCOMPARE(f.run(QStringLiteral("abc123")), Outcome::Imported);
        // Importing the same id a second time stores the same XML, so the link form and the bare
        // form give one result.
        QCOMPARE(preference(QStringLiteral("opponent_list_xml")), first);
        QStringList paths;
        for (const auto& request : f.bed.database.requests)
            if (request.path.contains(QLatin1String("/shared_lists/")))
                paths << request.path;
        QVERIFY(!paths.isEmpty());
        for (const QString& path : paths)
            QCOMPARE(path, f.bed.database.documentsPath() + QStringLiteral("/shared_lists/abc123"));
        // The opponent is shown, keeps its own id, and never enters the roster library.
        QVERIFY(f.view->_isViewingOpponent);
        QCOMPARE(f.view->_opponentList->id, QStringLiteral("r-shared"));
        QCOMPARE(f.view->_opponentList->gameSystemName, QStringLiteral("wh40k-10e_main"));
        // The controller's current list is the opponent's roster object itself, while the last
        // loaded library id stays the player's.
        QCOMPARE(f.controller->currentArmyListPtr(), f.view->_opponentList);
        QVERIFY(QDir(f.bed.data.filePath(QStringLiteral("army_lists"))).entryList(QDir::Files).isEmpty());
        QCOMPARE(preference(QStringLiteral("last_loaded_list_id")), QStringLiteral("mine"));
        QVERIFY(f.notifier.snackbars.isEmpty());
        QVERIFY(!f.dialog->isImporting());
        QVERIFY(!f.dialog->isBusy());
    }

    // A message of "*" skips the exact message check, as it depends on the network error text;
    // those rows still go through the log-derived check.
    void failures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing document") << "missing" << int(Outcome::NotFound) << "Error" << "List not found.";
        QTest::newRow("401 twice") << "401 twice" << int(Outcome::Failed) << "Import Failed" << "Failed to import list";
        QTest::newRow("500") << "500" << int(Outcome::Failed) << "Import Failed" << "Failed to import list";
        QTest::newRow("garbled body") << "garbled" << int(Outcome::Failed) << "Import Failed" << "Failed to import list";
        QTest::newRow("refused connection") << "refused" << int(Outcome::Failed) << "Import Failed" << "*";
        QTest::newRow("dropped connection") << "reset" << int(Outcome::Failed) << "Import Failed" << "*";
        QTest::newRow("malformed XML") << "not xml" << int(Outcome::Failed) << "Import Failed" << "Failed to import list";
        QTest::newRow("nested too deeply") << "deep" << int(Outcome::Failed) << "Import Failed"
                                           << "Failed to import list";
        QTest::newRow("game system not downloaded") << "other system" << int(Outcome::GameSystemMissing)
                                                    << "Game System Required"
                                                    << "Please download the other_main game system first.";
        QTest::newRow("legacy branch word, main not downloaded")
            << "legacy" << int(Outcome::GameSystemMissing) << "Game System Required"
            << "Please download the aos_main game system first.";
        QTest::newRow("a path in the name") << "path" << int(Outcome::GameSystemMissing) << "Game System Required"
                                            << "Please download the ../BSData/wh40k-10e_main game system first.";
    }
    void failures() {
        QFETCH(QString, scenario);
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, message);
        ImportBed f(scenario == QLatin1String("refused"));
        // A previous opponent, which a failed import leaves unchanged.
        PlainPreferences::setString(QStringLiteral("opponent_faction"), QStringLiteral("Orks"));
        PlainPreferences::setString(QStringLiteral("opponent_detachment"), QStringLiteral("War Horde"));
        // Loads the stored previous opponent into the view first, so the checks below show that a
        // failed import leaves it in place.
        awaitTask(f.view->_loadOpponentList());
        const QString path = QStringLiteral("shared_lists/id-1");
        if (scenario != QLatin1String("missing"))
            f.seed(QStringLiteral("id-1"));
        if (scenario == QLatin1String("401 twice"))
            f.bed.database.fail(path, FakeCloudServer::status(401, "{}"), 2);
        if (scenario == QLatin1String("500"))
            f.bed.database.fail(path, FakeCloudServer::status(500, "{}"));
        if (scenario == QLatin1String("garbled"))
            f.bed.database.fail(path, FakeCloudServer::status(200, "{\"fields\":"));
        if (scenario == QLatin1String("reset"))
            f.bed.database.fail(path, FakeCloudServer::reset(), -1);
        if (scenario == QLatin1String("not xml"))
            f.seed(QStringLiteral("id-1"), QStringLiteral("<roster><forces>"));
        if (scenario == QLatin1String("deep"))
            f.seed(QStringLiteral("id-1"), QStringLiteral("<roster id=\"d\">") + QStringLiteral("<a>").repeated(400) +
                                               QStringLiteral("</a>").repeated(400) + QStringLiteral("</roster>"));
        if (scenario == QLatin1String("other system"))
            f.seed(QStringLiteral("id-1"), f.sharedXml(QStringLiteral("other")));
        if (scenario == QLatin1String("legacy"))
            f.seed(QStringLiteral("id-1"), f.sharedXml(QStringLiteral("aos_Quillmoss")));
        if (scenario == QLatin1String("path"))
            f.seed(QStringLiteral("id-1"), f.sharedXml(QStringLiteral("../BSData/wh40k-10e_main")));
        QCOMPARE(int(f.run(QStringLiteral("id-1"))), outcome);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, title);
        if (title == QLatin1String("Import Failed")) {
            QCOMPARE(f.notifier.snackbars[0].duration, std::chrono::milliseconds(4000));
            // The message is the one the logged error's text gives.
            const QString logText = f.bed.log.lines.join(QLatin1Char('\n'));
            const QString marker = QStringLiteral("Error importing opponent list: ");
            const qsizetype at = logText.indexOf(marker);
            QVERIFY2(at >= 0, qPrintable(logText));
            const QString error = logText.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0);
            QCOMPARE(f.notifier.snackbars[0].message, SharedListImport::failureMessage(error));
        }
        if (message != QLatin1String("*"))
            QCOMPARE(f.notifier.snackbars[0].message, message);
        // The previous opponent is unchanged, in memory and in the store.
        QCOMPARE(*f.view->_opponentFaction, QStringLiteral("Orks"));
        // A failed import sets no opponent roster and writes no opponent XML, yet the faction
        // chosen earlier stays in memory and in the store.
        QVERIFY(!f.view->_opponentList);
        QVERIFY(!f.view->_isViewingOpponent);
        QCOMPARE(preference(QStringLiteral("opponent_faction")), QStringLiteral("Orks"));
        QCOMPARE(preference(QStringLiteral("opponent_list_xml")), QStringLiteral("<absent>"));
        QVERIFY(!f.dialog->isImporting());
        QVERIFY(!f.dialog->isBusy());
    }

    void legacyBranchWordIsAcceptedWithMain() {
        ImportBed f;
        f.seed(QStringLiteral("q1"), f.sharedXml(QStringLiteral("wh40k-10e_Quillmoss")));
        QCOMPARE(f.run(QStringLiteral("q1")), Outcome::Imported);
        // The opponent's roster carries the name that was checked.
        QCOMPARE(f.view->_opponentList->gameSystemName, QStringLiteral("wh40k-10e_main"));
        // The stored XML carries the checked main name, not the branch word that came in the
        // document.
        QVERIFY(preference(QStringLiteral("opponent_list_xml")).contains(QStringLiteral("wh40k-10e_main")));
    }

    void offlineSendsNothing() {
        ImportBed f;
        f.probe.online = false;
        f.seed(QStringLiteral("abc"));
        bool flagged = false;
        QObject::connect(f.dialog.get(), &SetOpponentDialogState::changed,
                         [&] { flagged = flagged || f.dialog->isImporting(); });
        QCOMPARE(f.run(QStringLiteral("abc")), Outcome::Offline);
        QVERIFY(!flagged);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("No Internet"));
        QCOMPARE(f.notifier.snackbars[0].message, QStringLiteral("Please connect to the internet to import a list."));
        // The connectivity probe is asked before anything is sent, so no database request is made
        // at all.
        QVERIFY(f.bed.database.requests.isEmpty());
    }

    void refusedIdsSendNothing_data() {
        QTest::addColumn<QString>("text");
        // The text doubles as the row name; dot-dot, a query mark, encoded dots and a blank are
        // each refused as ids.
        for (const char* text : {"..", "a?b", "%2E%2E", "a b"})
            QTest::newRow(text) << QString::fromLatin1(text);
        QTest::newRow("link to ..") << AppSettings::value(Setting::ShareLinkBase) + QStringLiteral("/%2E%2E");
    }
    void refusedIdsSendNothing() {
        QFETCH(QString, text);
        ImportBed f;
        QCOMPARE(f.run(text), Outcome::NotFound);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("Error"));
        QCOMPARE(f.notifier.snackbars[0].message, QStringLiteral("List not found."));
        // Refused ids are reported as not found without any request, not even a sign-in.
        QVERIFY(f.bed.database.requests.isEmpty());
        QVERIFY(f.bed.signIn.requests.isEmpty());
    }

    void emptyFieldDoesNothing() {
        ImportBed f;
        // An empty field gives Ignored and shows no snackbar.
        QCOMPARE(f.run(QString()), Outcome::Ignored);
        QVERIFY(f.notifier.snackbars.isEmpty());
    }

    // Mended: a second "Import" while one runs is ignored, and so are the mode buttons.
    void aDoubleImportImportsOnce() {
        ImportBed f;
        f.seed(QStringLiteral("abc"));
        f.dialog->setIdText(QStringLiteral("abc"));
        // The first submit is still running when the second one starts, which is why the dialog
        // reports busy.
        auto first = startTask(f.dialog->submit());
        auto second = startTask(f.dialog->submit());
        QVERIFY(f.dialog->isBusy());
        // A mode change requested while busy is dropped, so the dialog stays in share-code mode.
        f.dialog->setMode(SetOpponentDialogState::Mode::FactionDetachment);
        QCOMPARE(f.dialog->mode(), SetOpponentDialogState::Mode::ShareCode);
        QVERIFY(waitUntilDone(second, 20000));
        QCOMPARE(*second->value, Outcome::Ignored);
        QVERIFY(waitUntilDone(first, 30000));
        QCOMPARE(*first->value, Outcome::Imported);
        QCOMPARE(f.reads(), 2); // one read (401) and its one retry
        // Only the first submit saves an opponent, so exactly one save line is logged.
        QCOMPARE(f.bed.log.lines.join(QLatin1Char('\n')).count(QStringLiteral("Saved opponent list: ")), 1);
    }

    void stallEndsAfterTheTimeOut() {
        // Created before the bed, so the cloud client's time-out runs on this virtual clock.
        VirtualTime time;
        ImportBed f;
        f.seed(QStringLiteral("abc"));
        // The stalled request is never answered, so only the time-out can end the import.
        f.bed.database.fail(QStringLiteral("shared_lists/abc"), FakeCloudServer::stall());
        f.dialog->setIdText(QStringLiteral("abc"));
        auto outcome = startTask(f.dialog->submit());
        QVERIFY(spinUntil([&] { return f.reads() == 1; }));
        QVERIFY(f.dialog->isImporting());
        // Runs the event loop for 20 ms of real time before the virtual clock jumps.
        QTest::qWait(20);
        // Advancing by exactly the configured request time-out makes the stalled read fail, and
        // the import then ends as Failed.
        time.advance(Milliseconds(AppSettings::intValue(Setting::CloudRequestTimeoutMs)));
        QVERIFY(waitUntilDone(outcome, 20000));
        QCOMPARE(*outcome->value, Outcome::Failed);
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("Import Failed"));
        QCOMPARE(f.notifier.snackbars[0].duration, std::chrono::milliseconds(4000));
        QVERIFY(!f.dialog->isImporting());
    }
};

// Runs the test object under a core application with no GUI.
QTEST_GUILESS_MAIN(TestOpponentImport)
#include "tst_opponent_import.moc"
