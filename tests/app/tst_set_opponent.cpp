// The game-day view's opponent offscreen: "VS" and its tooltips, the "Set
// Opponent" dialog in both modes, the faction-and-detachment opponent's page,
// the opponent's roster page with "Clear Opponent List", and screenshots of
// the dialog and of a real roster imported from a share code.

#include "cloud_test_bed.h"
#include "contrast_check.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "modals/set_opponent_modal.h"
#include "parsers/army_list_parser.h"
#include "roster_editor_fixtures.h"
#include "roster_library_support.h"
#include "screen_test_bed.h"
#include "screens/view_roster_screen.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/storage_utils.h"
#include "view_roster_fakes.h"
#include "widget_driver.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace RosterEditorFixtures;

namespace {

// Player roster: one force with a configuration selection naming "Gladius Task Force", a
// battleline squad, a "Plan" note and a "CP" counter at 0. The notes and counter let the
// opponent's page be checked for the player's sections.
std::shared_ptr<ArmyList> playerRoster() {
    auto army = force(QStringLiteral("f1"), QStringLiteral("Army Roster"));
    auto config = unit(QStringLiteral("det"), QStringLiteral("Detachment Choice"), kConfiguration);
    config->appendSelection(child(QStringLiteral("det-choice"), QStringLiteral("Gladius Task Force"), 1, -1));
    army->appendSelection(std::move(config));
    auto squad = unit(QStringLiteral("int"), QStringLiteral("Intercessor Squad"), kBattleline);
    squad->appendSelection(child(QStringLiteral("int-m"), QStringLiteral("Intercessor"), 5, 20));
    army->appendSelection(std::move(squad));
    auto made = roster({army}, QStringLiteral("mine"));
    made->name = QStringLiteral("Strike Force");
    made->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the centre."));
    made->setCounter(QStringLiteral("CP"), 0);
    return made;
}

// Opponent roster: a "War Horde" detachment, a "Boyz" unit and a "Waaagh!" counter at 1. The
// opponent-roster test increments this counter to 2.
std::shared_ptr<ArmyList> opponentRoster() {
    auto army = force(QStringLiteral("of1"), QStringLiteral("Army Roster"));
    auto config = unit(QStringLiteral("odet"), QStringLiteral("Detachment Choice"), kConfiguration);
    config->appendSelection(child(QStringLiteral("odet-choice"), QStringLiteral("War Horde"), 1, -1));
    army->appendSelection(std::move(config));
    auto boyz = unit(QStringLiteral("boyz"), QStringLiteral("Boyz"), kBattleline);
    boyz->appendSelection(child(QStringLiteral("boy"), QStringLiteral("Boy"), 10, 8));
    army->appendSelection(std::move(boyz));
    auto made = roster({army}, QStringLiteral("theirs"));
    made->name = QStringLiteral("Waaagh");
    made->setCounter(QStringLiteral("Waaagh!"), 1);
    return made;
}

// The top-level widgets of the page's column, by object name.
QStringList pageSections(ViewRosterScreen& screen) {
    // Returns an empty list when the scroll area or its content widget is missing. Layout items
    // that are not widgets, such as spacers, are skipped, so only named sections appear.
    QStringList names;
    auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("viewRosterContent"));
    if (!scroll || !scroll->widget())
        return names;
    QLayout* column = scroll->widget()->layout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            names << widget->objectName();
    return names;
}

// The open "Set Opponent" dialog over `root` (a closed one lives until deleted).
SetOpponentModal* openModal(QWidget* root) {
    // If several visible dialogs exist, the last one found wins; null means none is open.
    SetOpponentModal* found = nullptr;
    for (SetOpponentModal* modal : root->findChildren<SetOpponentModal*>())
        if (modal->isVisible())
            found = modal;
    return found;
}

QStringList boxItems(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A missing item fails the test with the text as its message and returns before the index changes.
void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only on user choice, so the
    // signal is raised by hand to reach the dialog's handlers.
    emit box->activated(index);
}

// The mkpath result is ignored here; a failed save is caught later by the callers that verify it.
QString screenshotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// Widget tests of the opponent feature. Each test gets a fresh bed with a fake clock, log,
// notifier and routes, a roster library fixture and a view-roster loader whose rules data init
// fills in.
class TestSetOpponent : public QObject, private ScreenTestBed {
    Q_OBJECT

    std::unique_ptr<RosterLibraryFixture> library;
    // Holds the loader whose rules the tests fill; it is reset before the library in cleanup.
    std::unique_ptr<InstalledViewRosterLoader> installed;
    // Id of the "/view-roster" route last pushed by open or by the real-data test, which closes it
    // by this id.
    quint64 routeId = 0;

    AppController& controller() { return *library->controller; }

    // Pushes a view-roster route carrying the list, builds the screen on the top route and shows
    // it at 900x1400. The caller owns the returned screen, so it is destroyed when the test
    // returns.
    std::unique_ptr<ViewRosterScreen> open(const std::shared_ptr<ArmyList>& list) {
        routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(list)).id;
        auto screen = std::make_unique<ViewRosterScreen>(controller(), *stack->top(), *stack);
        screen->resize(900, 1400);
        screen->show();
        settle();
        return screen;
    }
    void settle() {
        // Three rounds of advancing the fake clock and settling widgets, so that work queued
        // during one round is drained by a later one.
        for (int i = 0; i < 3; ++i) {
            // time can be null, because the real-data test resets it to run on real time.
            if (time)
                time->settle();
            settleWidgets();
        }
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    // A route is pushed at "/" last, so every later "/view-roster" push sits above a root route.
    void init() {
        // The roster library brings the data folder.
        startBed(WithTime | WithLog | WithNotifier | WithRoutes);
        library = std::make_unique<RosterLibraryFixture>();
        installed = std::make_unique<InstalledViewRosterLoader>();
        // Rules for the fake loader: one army rule, one detachment rule, one faction stratagem and
        // one generic stratagem, plus two factions. Orks have two detachments and Tau Empire one,
        // which the faction-mode checks rely on.
        auto& rules = *installed->loader->rules;
        rules.armyRules = {ArmyRule{QStringLiteral("a1"), QStringLiteral("Waaagh!"), QStringLiteral("Once per battle.")}};
        rules.detachmentRules = {
            DetachmentRule{QStringLiteral("d1"), QStringLiteral("Get Stuck In"), QStringLiteral("Charge!")}};
        rules.stratagems = {viewStratagem(QStringLiteral("s1"), QStringLiteral("Careen!"), QStringLiteral("opponentsturn"))};
        rules.genericStratagems = {
            viewStratagem(QStringLiteral("g1"), QStringLiteral("Command Re-roll"), QStringLiteral("eitherplayer"))};
        rules.factions = {QStringLiteral("Orks"), QStringLiteral("Tau Empire")};
        rules.detachmentsByFaction = {
            {QStringLiteral("Orks"), {QStringLiteral("Bully Boyz"), QStringLiteral("War Horde")}},
            {QStringLiteral("Tau Empire"), {QStringLiteral("Kauyon")}}};
        stack->push(QStringLiteral("/"));
    }

    // Teardown runs in the reverse order of init, so the loader and library go before the bed they
    // were built on.
    void cleanup() {
        installed.reset();
        library.reset();
        endBed();
    }

    // The dialog in the faction mode: the lists, a new faction clearing the
    // detachment, Confirm without a detachment doing nothing, then the
    // opponent's page.
    void factionModeAndTheOpponentsPage() {
        auto mine = playerRoster();
        auto screen = open(mine);
        // Before any opponent is set, "VS" offers to set one.
        auto* vs = findNamed<QToolButton>(screen.get(), QStringLiteral("vsButton"));
        QCOMPARE(vs->toolTip(), QStringLiteral("Set opponent list"));
        QVERIFY(clickWidget(vs));
        settle();
        // Clicking "VS" with no stored opponent opens the dialog rather than switching views.
        SetOpponentModal* modal = openModal(screen.get());
        QVERIFY(modal);
        QCOMPARE(findNamed<QLabel>(modal, QStringLiteral("dialogTitle"))->text(), QStringLiteral("Set Opponent"));
        // Share-code mode first: the field, its hint and guidance, "Import".
        QVERIFY(modal->shareCodeModeButton()->property("selected").toBool());
        QVERIFY(!modal->factionModeButton()->property("selected").toBool());
        QCOMPARE(modal->shareCodeModeButton()->text(), QStringLiteral("Import from Share Code"));
        // A single "&" in button text marks a mnemonic, so the label stores "&&"; it is unescaped
        // before comparing with the shown text.
        QCOMPARE(modal->factionModeButton()->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("Select Faction & Detachment"));
        QVERIFY(modal->idField()->isVisible());
        QCOMPARE(modal->idField()->placeholderText(), QStringLiteral("Enter list ID or URL"));
        QCOMPARE(findNamed<QLabel>(modal, QStringLiteral("listIdHelp"))->text(),
                 QStringLiteral("Find the list ID using the copy code\nbutton on the shared list page"));
        QVERIFY(!findNamed(modal, QStringLiteral("importProgress"))->isVisible());
        QCOMPARE(modal->submitButton()->text(), QStringLiteral("Import"));
        QCOMPARE(modal->cancelButton()->text(), QStringLiteral("Cancel"));
        // An empty field: "Import" does nothing.
        QVERIFY(clickWidget(modal->submitButton()));
        // The dialog stays open and no snackbar appears, so an empty share code is ignored without
        // an error.
        settle();
        QVERIFY(openModal(screen.get()));
        QVERIFY(notifier->snackbars.isEmpty());

        QVERIFY(clickWidget(modal->factionModeButton()));
        settle();
        QVERIFY(modal->factionModeButton()->property("selected").toBool());
        QVERIFY(!modal->idField()->isVisible());
        QCOMPARE(modal->submitButton()->text(), QStringLiteral("Confirm"));
        QCOMPARE(modal->factionBox()->placeholderText(), QStringLiteral("Select Faction"));
        QCOMPARE(boxItems(modal->factionBox()), (QStringList{QStringLiteral("Orks"), QStringLiteral("Tau Empire")}));
        // The detachment box stays hidden until a faction is chosen; after choosing "Orks" it
        // lists that faction's two detachments.
        QVERIFY(!modal->detachmentBox()->isVisible());
        choose(modal->factionBox(), QStringLiteral("Orks"));
        settle();
        QVERIFY(modal->detachmentBox()->isVisible());
        QCOMPARE(modal->detachmentBox()->placeholderText(), QStringLiteral("Select Detachment"));
        QCOMPARE(boxItems(modal->detachmentBox()), (QStringList{QStringLiteral("Bully Boyz"), QStringLiteral("War Horde")}));
        choose(modal->detachmentBox(), QStringLiteral("War Horde"));
        settle();
        choose(modal->factionBox(), QStringLiteral("Tau Empire"));
        settle();
        // Picking another faction clears the detachment choice to -1 and reloads the list, e.g.
        // "Tau Empire" leaves only "Kauyon".
        QCOMPARE(modal->detachmentBox()->currentIndex(), -1);
        QCOMPARE(boxItems(modal->detachmentBox()), QStringList{QStringLiteral("Kauyon")});
        // Confirm without a detachment: nothing.
        QVERIFY(clickWidget(modal->submitButton()));
        settle();
        QVERIFY(openModal(screen.get()));
        // With no detachment chosen, Confirm stores no faction preference and leaves the dialog
        // open.
        QVERIFY(!PlainPreferences::contains(QStringLiteral("opponent_faction")));

        choose(modal->factionBox(), QStringLiteral("Orks"));
        settle();
        choose(modal->detachmentBox(), QStringLiteral("War Horde"));
        settle();
        QVERIFY(clickWidget(modal->submitButton()));
        settle();
        // A full choice closes the dialog and stores the faction and detachment under their own
        // keys. No roster XML is stored, since this opponent has no roster.
        QVERIFY(!openModal(screen.get()));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("opponent_faction")), QStringLiteral("Orks"));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("opponent_detachment")), QStringLiteral("War Horde"));
        QVERIFY(!PlainPreferences::contains(QStringLiteral("opponent_list_xml")));

        // The opponent's page: title, empty points line, the opponent's
        // rules and stratagems, no forces, the player's notes and counters.
        QCOMPARE(findNamed<QLabel>(screen.get(), QStringLiteral("appBarTitle"))->text(),
                 QStringLiteral("Orks - War Horde (Opponent)"));
        // A faction-only opponent has no points, so the points line is empty.
        QVERIFY(findNamed<QLabel>(screen.get(), QStringLiteral("totalCostLabel"))->text().isEmpty());
        QCOMPARE(vs->toolTip(), QStringLiteral("View your list"));
        QVERIFY(vs->property("viewingOpponent").toBool());
        // The exact section order: the clear button, the player's notes and counters, then the
        // opponent's rules and stratagems, with no forces part.
        QCOMPARE(pageSections(*screen),
                 (QStringList{QStringLiteral("clearOpponentButton"), QStringLiteral("card:list_notes_section"),
                              QStringLiteral("card:list_counters_section"), QStringLiteral("card:army_rules_section"),
                              QStringLiteral("card:detachment_rules_section"), QStringLiteral("card:stratagems_section"),
                              QStringLiteral("card:generic_stratagems_section")}));
        // The player's "CP" counter stays on the opponent's page.
        QVERIFY(findNamed(screen.get(), QStringLiteral("rosterCounter:CP")));
        QCOMPARE(*screen->state()._detachmentName, QStringLiteral("War Horde"));
        // Viewing the opponent leaves the controller's current list as the player's.
        QCOMPARE(controller().currentArmyListPtr(), mine);

        // Back to the player's list, then the opponent again without the dialog.
        QVERIFY(clickWidget(vs));
        settle();
        QCOMPARE(vs->toolTip(), QStringLiteral("View opponent list"));
        QCOMPARE(findNamed<QLabel>(screen.get(), QStringLiteral("appBarTitle"))->text(), QStringLiteral("Strike Force"));
        QVERIFY(pageSections(*screen).contains(QStringLiteral("forcesPart")));
        QVERIFY(clickWidget(vs));
        settle();
        QVERIFY(!openModal(screen.get()));
        QVERIFY(screen->state()._isViewingOpponent);

        // "Clear Opponent List" is disabled while locked; cleared, "VS" opens the dialog.
        screen->state().toggleLock();
        settle();
        QVERIFY(!findNamed<QPushButton>(screen.get(), QStringLiteral("clearOpponentButton"))->isEnabled());
        screen->state().toggleLock();
        settle();
        QVERIFY(clickNamed(screen.get(), QStringLiteral("clearOpponentButton")));
        settle();
        // Clearing drops back to the player's view, so "VS" again opens the dialog.
        QVERIFY(!screen->state()._isViewingOpponent);
        QCOMPARE(vs->toolTip(), QStringLiteral("Set opponent list"));
        QVERIFY(clickWidget(vs));
        settle();
        QVERIFY(openModal(screen.get()));
    }

    // An opponent's roster: its page, counters kept out of the player's rosters.
    void opponentRosterPage() {
        // Storing the opponent's XML before the screen opens makes "VS" offer "View opponent list"
        // and go straight to the roster without the dialog.
        PlainPreferences::setString(QStringLiteral("opponent_list_xml"), ArmyListParser::generateXml(*opponentRoster()));
        auto mine = playerRoster();
        // The player's roster is written to the library, so the roster folder can be checked
        // afterwards for a stray opponent file.
        library->writeRoster(*mine);
        auto screen = open(mine);
        auto* vs = findNamed<QToolButton>(screen.get(), QStringLiteral("vsButton"));
        QCOMPARE(vs->toolTip(), QStringLiteral("View opponent list"));
        QVERIFY(clickWidget(vs));
        settle();
        QVERIFY(!openModal(screen.get()));
        QCOMPARE(findNamed<QLabel>(screen.get(), QStringLiteral("appBarTitle"))->text(), QStringLiteral("Waaagh (Opponent)"));
        QVERIFY(findNamed(screen.get(), QStringLiteral("unitCard:boyz")));
        // Incrementing the opponent's "Waaagh!" counter takes it from 1 to 2. The change is saved
        // back into the stored XML, which is parsed again to check it.
        QVERIFY(clickNamed(findNamed(screen.get(), QStringLiteral("rosterCounter:Waaagh!")), QStringLiteral("incrementButton")));
        settle();
        QCOMPARE(ArmyListParser::parseArmyList(PlainPreferences::getString(QStringLiteral("opponent_list_xml")))
                     .counters->value(QStringLiteral("Waaagh!")),
                 std::optional<int64_t>(2));
        // Only the player's file exists in the roster folder, so the opponent's roster is never
        // saved as one of the player's rosters.
        QCOMPARE(QDir(library->rosterDir()).entryList(QDir::Files), QStringList{QStringLiteral("mine.xml")});
        // The last-loaded id still points at the player's roster after viewing the opponent.
        QCOMPARE(PlainPreferences::getString(QStringLiteral("last_loaded_list_id")), QStringLiteral("mine"));
    }

    // The opponent's side reads in every theme, switched in place (a theme
    // picked while it shows): "VS" in its orange on the app bar, "Clear
    // Opponent List" in white on its red. Saved as
    // screenshots/view_roster_opponent_side_<theme>.png.
    void opponentSideReadsInEveryTheme() {
        PlainPreferences::setString(QStringLiteral("opponent_list_xml"),
                                    ArmyListParser::generateXml(*opponentRoster()));
        auto mine = playerRoster();
        library->writeRoster(*mine);
        auto screen = open(mine);
        QVERIFY(clickNamed(screen.get(), QStringLiteral("vsButton")));
        settle();
        QVERIFY(screen->state()._isViewingOpponent);
        auto* vs = findNamed<QToolButton>(screen.get(), QStringLiteral("vsButton"));
        auto* clear = findNamed<QPushButton>(screen.get(), QStringLiteral("clearOpponentButton"));
        QVERIFY(vs->property("viewingOpponent").toBool() && clear->isVisible());
        const QString folder = screenshotFolder();
        // For each theme, the callback settles, saves a screenshot and returns that theme's
        // contrast faults; every fault from all themes must be empty.
        const QStringList unreadable = faultsInEveryTheme([&](const QString& theme) {
            settle();
            screen->grab().save(folder + QStringLiteral("/view_roster_opponent_side_%1.png").arg(theme));
            return contrastFaults(screen.get());
        });
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        // The orange stays orange and the red stays red, as shades that read.
        useTheme(QStringLiteral("cream"));
        // The guard switches back to "standard_dark" when the test leaves this scope, including
        // when a later check fails and returns early.
        const auto restore = qScopeGuard([] { useTheme(QStringLiteral("standard_dark")); });
        const QColor orange = vs->palette().color(vs->foregroundRole());
        // The "VS" foreground must have an orange hue between 25 and 45 degrees and a contrast of
        // at least 4.5 against the secondary background.
        QVERIFY2(orange.hsvHue() >= 25 && orange.hsvHue() <= 45, qPrintable(orange.name()));
        QVERIFY(AppTheme::contrast(orange, AppColors::secondaryBackground()) >= 4.5);
        // The red is sampled from the button's own pixels, 4 pixels from its left edge at half its
        // height, where the background shows.
        const QColor red = clear->grab().toImage().pixelColor(4, clear->height() / 2);
        // Red sits on both sides of hue 0, so hues up to 10 or from 350 count as red, e.g. 355.
        QVERIFY2(red.hsvHue() <= 10 || red.hsvHue() >= 350, qPrintable(red.name()));
        QVERIFY(AppTheme::contrast(red, QColor(Qt::white)) >= 4.5);
    }

    // The dialog in both modes, the progress while importing, and the
    // opponent's side of the view, from a real roster written by our writer
    // and imported from a share code through the cloud fakes.
    void screenshotsWithRealData() {
        // The dialog in both modes, the import's progress, the opponent's
        // roster side and a faction-and-detachment opponent's side.
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        // Skipped when no shared data folder is configured or it has no "wh40k-10e" game data.
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        // This test's own data folder, cloud fakes and controller.
        library.reset();
        // The real loader and the cloud fakes run on the event loop, so the fake clock is dropped
        // and settle no longer advances it.
        time.reset(); // real time: the game data and the fakes run on the event loop
        const QString system = QStringLiteral("wh40k-10e_main");
        const QString catalogue = QStringLiteral("Orks");
        CloudTestBed bed;
        bed.addUser();
        FixedConnectivity probe;
        // The controller services get a real REST client, with no first argument, which here talks
        // to the cloud test bed.
        auto client = std::make_shared<FirebaseRestService>();
        ControllerServices services(nullptr, client);
        auto controller = std::make_shared<AppController>();
        // The real game data is linked under the system id, and a reference rules document is
        // copied into the data folder as the processed rules data.
        QVERIFY(bed.data.linkGameSystem(source, system));
        QDir().mkpath(bed.data.filePath(QStringLiteral("ordovexdata")));
        QFile::copy(fixturesDir() + QStringLiteral("/rules_data/reference_document.json"),
                    bed.data.filePath(QStringLiteral("ordovexdata/processed_data.json")));
        installed.reset(); // the real loader and rules data
        RecordingConsole quiet;

        // The shared roster: built from the real data and written by our writer.
        awaitTask(controller->loadGameSystem(system), 120000);
        // Loading the game system and the Orks catalogue can be slow, so each wait allows 120
        // seconds.
        awaitTask(controller->loadCatalogue(system, catalogue), 120000);
        controller->populateSharedSelectionEntries();
        // The standard force entry is looked up by id; if several match, the last one found is
        // used.
        const ForceEntry* forceEntry = nullptr;
        for (const ForceEntry& entry : controller->currentGameSystem()->forceEntries)
            if (entry.id == AppController::kStandardForceEntryId)
                forceEntry = &entry;
        QVERIFY(forceEntry);
        std::shared_ptr<ArmyList> shared =
            awaitTask(controller->createRoster(QStringLiteral("Da Big Waaagh"), system, catalogue, *forceEntry), 120000);
        controller->setCurrentArmyList(shared);
        // Adds the first link-indexed entry with the given name to the roster's first force and
        // returns the new selection, or null if no entry has that name.
        auto addNamed = [&](const QString& name) -> Selection* {
            for (const auto& entry : controller->rulesContext().index.selectionEntriesFromLinks)
                if (entry->name == name)
                    return awaitTask(controller->addSelectionFromEntry(shared->forces().first(), entry, {}), 60000);
            return nullptr;
        };
        QVERIFY(addNamed(QStringLiteral("Boyz")));
        QVERIFY(addNamed(QStringLiteral("Warboss")));
        // Clears the selection the additions left selected, then adds a counter at 0 and pushes
        // the roster back through the controller before it is written to XML.
        controller->setSelectedSelection(nullptr);
        shared->setCounter(QStringLiteral("Waaagh! used"), 0);
        controller->updateArmyList(shared);
        // This XML is the expected result of the import, compared byte for byte after the opponent
        // loads.
        const QString sharedXml = ArmyListParser::generateXml(*shared);
        // The shared list is stored under the share code "orks123" with each field in a
        // typed-value wrapper, and the points as a string "integerValue", as Firestore's REST
        // format stores them.
        bed.database.putDocument(
            QStringLiteral("shared_lists/orks123"),
            OrderedJson{{"name", {{"stringValue", "Da Big Waaagh"}}},
                        {"gameSystem", {{"stringValue", "wh40k-10e"}}},
                        {"points", {{"integerValue", "200"}}},
                        {"xml", {{"stringValue", sharedXml.toStdString()}}}});

        // The player's own roster: a plain one, shown first.
        auto mine = playerRoster();
        // The player's roster is put on the same game system as the shared one before its route is
        // pushed.
        mine->gameSystemName = system;
        routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(mine)).id;
        ViewRosterScreen screen(*controller, *stack->top(), *stack);
        screen.resize(1100, 1500);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Loading runs on real time, so the test waits up to 60 seconds for the loading view to go
        // away.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isShowingLoading(), 60000);

        const QString folder = screenshotFolder();
        auto* vs = findNamed<QToolButton>(&screen, QStringLiteral("vsButton"));
        QVERIFY(clickWidget(vs));
        QTRY_VERIFY(openModal(&screen));
        SetOpponentModal* modal = openModal(&screen);
        // Faction mode first (the real faction list), then the share code.
        QVERIFY(clickWidget(modal->factionModeButton()));
        // The real faction list arrives asynchronously; the first faction is picked, and the test
        // waits for its detachments before the screenshot.
        QTRY_VERIFY_WITH_TIMEOUT(modal->factionBox()->count() > 0, 30000);
        choose(modal->factionBox(), modal->factionBox()->itemText(0));
        QTRY_VERIFY_WITH_TIMEOUT(modal->detachmentBox()->count() > 0, 30000);
        settleWidgets();
        QVERIFY(modal->grab().save(folder + QStringLiteral("/set_opponent_faction.png")));
        VERIFY_READABLE_IN_THEMES(modal, QStringLiteral("set_opponent_faction"));
        QVERIFY(clickWidget(modal->shareCodeModeButton()));
        // Typing "orks123" matches the key of the stored shared-list document.
        QTest::keyClicks(modal->idField(), QStringLiteral("orks123"));
        settleWidgets();
        QVERIFY(modal->grab().save(folder + QStringLiteral("/set_opponent_share_code.png")));
        QVERIFY(!findNamed(modal, QStringLiteral("importProgress"))->isVisible());
        QVERIFY(clickWidget(modal->submitButton()));
        // While importing (the request is on its way): the progress, "Import"
        // and the mode buttons disabled.
        QVERIFY(modal->dialogState().isImporting());
        // Checked straight after the click, before the event loop runs, so the request is still
        // pending and the importing state is visible.
        QVERIFY(findNamed(modal, QStringLiteral("importProgress"))->isVisible());
        QCOMPARE(findNamed<QLabel>(modal, QStringLiteral("importingLabel"))->text(), QStringLiteral("Importing list..."));
        QVERIFY(!modal->submitButton()->isEnabled());
        QVERIFY(!modal->factionModeButton()->isEnabled());
        QVERIFY(!modal->shareCodeModeButton()->isEnabled());
        QVERIFY(modal->grab().save(folder + QStringLiteral("/set_opponent_importing.png")));
        // After the import the dialog closes and the screen switches to the opponent with loading
        // finished, with no snackbar raised.
        QTRY_VERIFY_WITH_TIMEOUT(!openModal(&screen), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(screen.state()._isViewingOpponent && !screen.state()._isLoading, 60000);
        QVERIFY(notifier->snackbars.isEmpty());
        QTRY_COMPARE(findNamed<QLabel>(&screen, QStringLiteral("appBarTitle"))->text(),
                     QStringLiteral("Da Big Waaagh (Opponent)"));
        // The imported opponent keeps the shared roster's id and yields the same XML, so nothing
        // is lost in the round trip through the share code.
        QCOMPARE(screen.state()._opponentList->id, shared->id);
        QCOMPARE(ArmyListParser::generateXml(*screen.state()._opponentList), sharedXml);
        QTRY_VERIFY_WITH_TIMEOUT(pageSections(screen).contains(QStringLiteral("forcesPart")), 10000);
        // The page is rebuilt right away so the screenshot shows the finished forces part rather
        // than a partial layout.
        screen.rebuildNow();
        settleWidgets();
        QVERIFY(screen.grab().save(folder + QStringLiteral("/view_roster_opponent.png")));

        // Cleared, then a faction and detachment from the real rules data.
        QVERIFY(clickNamed(&screen, QStringLiteral("clearOpponentButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state()._isViewingOpponent && !screen.state()._isLoading, 60000);
        // "VS" is enabled again only after clearing finishes; clicking it earlier would miss the
        // dialog.
        QTRY_VERIFY(vs->isEnabled());
        QVERIFY(clickWidget(vs));
        QTRY_VERIFY(openModal(&screen));
        modal = openModal(&screen);
        QVERIFY(clickWidget(modal->factionModeButton()));
        QTRY_VERIFY_WITH_TIMEOUT(modal->factionBox()->count() > 0, 30000);
        // Space Marines with Gladius Task Force when the rules data has them.
        const int marines = modal->factionBox()->findText(QStringLiteral("Space Marines"));
        const QString faction = modal->factionBox()->itemText(qMax(0, marines));
        choose(modal->factionBox(), faction);
        QTRY_VERIFY_WITH_TIMEOUT(modal->detachmentBox()->count() > 0, 30000);
        const int gladius = modal->detachmentBox()->findText(QStringLiteral("Gladius Task Force"));
        const QString detachment = modal->detachmentBox()->itemText(qMax(0, gladius));
        choose(modal->detachmentBox(), detachment);
        QVERIFY(clickWidget(modal->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!openModal(&screen), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(screen.state()._isViewingOpponent && !screen.state()._isLoading, 60000);
        QTRY_COMPARE(findNamed<QLabel>(&screen, QStringLiteral("appBarTitle"))->text(),
                     faction + QStringLiteral(" - ") + detachment + QStringLiteral(" (Opponent)"));
        // A faction-and-detachment opponent has no forces, and the controller's current list is
        // still the player's.
        QVERIFY(!pageSections(screen).contains(QStringLiteral("forcesPart")));
        QCOMPARE(controller->currentArmyListPtr(), mine);
        screen.rebuildNow();
        settleWidgets();
        QVERIFY(screen.grab().save(folder + QStringLiteral("/view_roster_opponent_faction.png")));
        // The route pushed for this screen is closed by its id before the stack-allocated screen
        // is destroyed.
        stack->close(routeId);
        settleWidgets();
    }
};

QTEST_MAIN(TestSetOpponent)
#include "tst_set_opponent.moc"
