// The game-day view's state without widgets: choosing the roster, the
// opening load and "last_loaded_list_id", stale loads, the lock, the open
// states and the overlay, killed units, counters and the page's lists.

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/service_registry.h"
#include "roster_editor_fixtures.h"
#include "roster_library_support.h"
#include "services/cost_service.h"
#include "services/overlay_service.h"
#include "services/route_arguments.h"
#include "services/secure_storage_service.h"
#include "test_support.h"
#include "utils/storage_utils.h"
#include "view_models/overlay_feed.h"
#include "view_models/view_roster_layout.h"
#include "view_models/view_roster_state.h"
#include "view_roster_fakes.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace RosterEditorFixtures;
using ViewRosterLayout::ViewUnit;

namespace {

// A Space-Marines-like roster: the detachment choice, an Intercessor Squad
// led by an attached Captain, Terminators, a lower-case "scouts", a
// zero-point Rhino, a unit in "Configuration" and one in no fixed category.
std::shared_ptr<ArmyList> gameRoster(const QString& id = QStringLiteral("roster-1"),
                                     const QString& detachment = QStringLiteral("Gladius Task Force")) {
    // The points checks below rely on these counts and costs: Intercessors 5×80 = 400, Captain
    // 1×80 = 80, Terminators 5×170 = 850, scouts 5×70 = 350. The Rhino has no models and counts 0.
    auto army = force(QStringLiteral("f1"), QStringLiteral("Army Roster"));
    auto config = unit(QStringLiteral("det"), QStringLiteral("Detachment Choice"), kConfiguration);
    // Only a null name leaves out the detachment child. An empty or blank name still adds a child
    // with that name, which lets the opening-load rows check how such names are treated.
    if (!detachment.isNull())
        config->appendSelection(child(QStringLiteral("det-choice"), detachment, 1, -1));
    army->appendSelection(std::move(config));

    auto squad = unit(QStringLiteral("int"), QStringLiteral("Intercessor Squad"), kBattleline);
    squad->appendSelection(child(QStringLiteral("int-m"), QStringLiteral("Intercessor"), 5, 80));
    army->appendSelection(std::move(squad));
    auto captain = unit(QStringLiteral("cap"), QStringLiteral("Captain"), kCharacter);
    captain->appendSelection(child(QStringLiteral("cap-m"), QStringLiteral("Captain"), 1, 80));
    // Attaching the Captain to "int" is what makes the pair one merged unit, "Intercessor Squad +
    // Captain", under the attached tile instead of under Battleline and Character.
    captain->attached = QStringLiteral("int");
    army->appendSelection(std::move(captain));
    auto terminators = unit(QStringLiteral("term"), QStringLiteral("Terminators"), kInfantry);
    terminators->appendSelection(child(QStringLiteral("term-m"), QStringLiteral("Terminator"), 5, 170));
    army->appendSelection(std::move(terminators));
    // The lower-case first letter places "scouts" after "Terminators" when sorted by UTF-16 code
    // unit, since every capital comes before every lower-case letter.
    auto scouts = unit(QStringLiteral("sc"), QStringLiteral("scouts"), kInfantry);
    scouts->appendSelection(child(QStringLiteral("sc-m"), QStringLiteral("Scout"), 5, 70));
    army->appendSelection(std::move(scouts));
    army->appendSelection(unit(QStringLiteral("rhino"), QStringLiteral("Rhino"), kVehicle));
    // A category string matching no fixed category sends this unit to the "Other" tile.
    army->appendSelection(unit(QStringLiteral("odd"), QStringLiteral("Oddity"), QStringLiteral("not-a-fixed-one")));
    // The id lets several rosters be told apart in one test, for example "given" against "current"
    // or "before".
    return roster({army}, id);
}

// Members are built in declaration order and destroyed in reverse. The virtual clock, log and
// notifier therefore exist before the library and the installed loader that use them, and outlive
// them.
struct ViewFixture {
    VirtualTime time;
    RecordingLog log;
    RecordingNotifier notifier;
    RosterLibraryFixture library;
    InstalledViewRosterLoader installed;
    std::shared_ptr<ArmyList> controllerRoster;

    ViewFixture() {
        // The routes see the fixture's controller as the registered one.
        AppController* controller = library.controller.get();
        // The lambda holds a raw pointer to the fixture's controller. It returns an empty
        // RouteRoster when the controller has no current roster, and otherwise the roster's id,
        // name and the roster itself wrapped in a QVariant.
        setControllerCurrentRosterProvider([controller]() -> std::optional<RouteRoster> {
            const ArmyListPtr& roster = controller->currentArmyListPtr();
            if (!roster)
                return RouteRoster{};
            return RouteRoster{roster->id, roster->name, QVariant::fromValue(roster)};
        });
    }
    // Clearing the provider stops the routes from calling into a controller that is destroyed with
    // this fixture.
    ~ViewFixture() { setControllerCurrentRosterProvider(nullptr); }

    AppController& controller() { return *library.controller; }
    ScriptedViewRosterLoader& loader() { return *installed.loader; }

    // settle runs the work that is already due without moving the clock. A loader delay therefore
    // leaves the state mid-load until a test advances time, as the slow-load tests do.
    std::unique_ptr<ViewRosterState> open(QVariant argument) {
        auto state = std::make_unique<ViewRosterState>(controller(), std::move(argument));
        state->startOpeningLoad();
        time.settle();
        return state;
    }
};

// The "<absent>" marker keeps a missing key apart from a stored empty string in comparisons.
QString preference(const QString& key) {
    return PlainPreferences::contains(key) ? PlainPreferences::getString(key) : QStringLiteral("<absent>");
}

QStringList ids(const QList<ViewUnit>& units) {
    QStringList list;
    for (const ViewUnit& unit : units)
        list << unit.id();
    return list;
}

QStringList names(const QList<CategoryEntry>& categories) {
    QStringList list;
    for (const CategoryEntry& category : categories)
        list << category.name;
    return list;
}

} // namespace

// Every slot builds its own ViewFixture, so fakes, preferences and the registered controller do
// not carry over from one case to the next.
class TestViewRosterState : public QObject {
    Q_OBJECT
private slots:
    // ----- Choosing the roster -----------------------------------------------------

    void routeArguments_data() {
        // "kind" picks the argument handed to the view. "expectedId" is "given" when the
        // argument's roster must win, "current" when the controller's current roster must be used,
        // and empty when the view must ask to leave.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expectedId");
        QTest::newRow("ArmyList") << "roster" << "given";
        QTest::newRow("map with armyList") << "map" << "given";
        QTest::newRow("map without armyList") << "emptyMap" << "current";
        QTest::newRow("no argument") << "none" << "current";
        QTest::newRow("roster without id") << "idless" << "current";
        // The controller still has a current roster in this row. Even so, an "armyList" member
        // that is not a roster makes the view leave instead of falling back.
        QTest::newRow("member of the wrong kind") << "wrongKind" << "";
        QTest::newRow("no roster anywhere") << "nothing" << "";
    }
    void routeArguments() {
        QFETCH(QString, kind);
        QFETCH(QString, expectedId);
        ViewFixture f;
        auto given = gameRoster(QStringLiteral("given"));
        // Every kind except "nothing" has a controller roster with the id "current", so the
        // fallback rows can tell which roster was chosen.
        if (kind != QLatin1String("nothing"))
            f.controller().setCurrentArmyList(gameRoster(QStringLiteral("current")));
        QVariant argument;
        if (kind == QLatin1String("roster"))
            argument = rosterArgument(given);
        else if (kind == QLatin1String("map"))
            argument = QVariantMap{{QStringLiteral("armyList"), rosterArgument(given)}};
        else if (kind == QLatin1String("emptyMap"))
            argument = QVariantMap{{QStringLiteral("other"), 1}};
        else if (kind == QLatin1String("idless"))
            argument = rosterArgument(std::make_shared<ArmyList>(QString(), QStringLiteral("No id"), QString()));
        else if (kind == QLatin1String("wrongKind"))
            argument = QVariantMap{{QStringLiteral("armyList"), QStringLiteral("not a roster")}};

        // The state is built directly instead of through open(), so the leave spy is attached
        // before the load starts.
        auto state = std::make_unique<ViewRosterState>(f.controller(), argument);
        QSignalSpy leave(state.get(), &ViewRosterState::leaveRequested);
        state->startOpeningLoad();
        f.time.settle();
        // On failure the view asks to leave exactly once and logs the error. The loading flag
        // stays set, and the game system is never requested.
        if (expectedId.isEmpty()) {
            QCOMPARE(leave.size(), 1);
            QVERIFY(f.log.mentions(QStringLiteral("ViewRosterScreen: Error initializing: ")));
            QVERIFY(state->_isLoading);
            QVERIFY(f.loader().gameSystemLoads.isEmpty());
            return;
        }
        // On success the chosen roster becomes the controller's current roster, the player's list
        // and the shown roster all at once.
        QCOMPARE(leave.size(), 0);
        QVERIFY(!state->_isLoading);
        QCOMPARE(f.controller().currentArmyList().id, expectedId);
        QCOMPARE(state->_playerList->id, expectedId);
        QCOMPARE(state->shownRoster()->id, expectedId);
    }

    // ----- The opening load ----------------------------------------------------------

    void openingLoadsOnceAndQueriesOnlyWithADetachment_data() {
        QTest::addColumn<QString>("detachment");
        // "queries" lists, in order, the rule look-ups the scripted rules fake records. With a
        // usable detachment there are three per-detachment queries plus the generic one; otherwise
        // only the generic one.
        QTest::addColumn<QStringList>("queries");
        QTest::newRow("detachment") << QStringLiteral("Gladius Task Force")
                                    << QStringList{QStringLiteral("stratagems Gladius Task Force"),
                                                   QStringLiteral("detachmentRules Gladius Task Force"),
                                                   QStringLiteral("armyRules Gladius Task Force"),
                                                   QStringLiteral("generic")};
        QTest::newRow("no detachment child") << QString() << QStringList{QStringLiteral("generic")};
        QTest::newRow("empty detachment name (mended)") << QStringLiteral("") << QStringList{QStringLiteral("generic")};
        // A name of only spaces counts as no detachment, like a null or empty name.
        QTest::newRow("blank detachment name") << QStringLiteral("  ") << QStringList{QStringLiteral("generic")};
    }
    void openingLoadsOnceAndQueriesOnlyWithADetachment() {
        QFETCH(QString, detachment);
        QFETCH(QStringList, queries);
        ViewFixture f;
        // One stratagem in each list, so the sizes checked below show which lists the load filled
        // in.
        f.loader().rules->stratagems = {viewStratagem(QStringLiteral("s1"), QStringLiteral("Armour of Contempt"),
                                                      QStringLiteral("opponentsturn"))};
        f.loader().rules->genericStratagems = {
            viewStratagem(QStringLiteral("g1"), QStringLiteral("Command Re-roll"), QStringLiteral("eitherplayer"))};
        auto given = gameRoster(QStringLiteral("given"), detachment);
        auto state = f.open(rosterArgument(given));
        // The game system is loaded exactly once, whatever the detachment.
        QCOMPARE(f.loader().gameSystemLoads, QStringList{QStringLiteral("gameSystem sys_main")});
        QCOMPARE(f.loader().rules->queries, queries);
        // Each recorded query corresponds to exactly one rules service being made.
        QCOMPARE(f.loader().rules->servicesMade, queries.size());
        QCOMPARE(f.controller().currentArmyListPtr(), given);
        QCOMPARE(state->_genericStratagems->size(), 1);
        // With only the generic query, the detachment name and the detachment stratagem list stay
        // unset, not empty.
        if (queries.size() == 1) {
            QVERIFY(!state->_detachmentName);
            QVERIFY(!state->_stratagems);
        } else {
            QCOMPARE(*state->_detachmentName, detachment);
            QCOMPARE(state->_stratagems->size(), 1);
        }
        QVERIFY(f.log.mentions(QStringLiteral("🔍 VIEW ROSTER INIT: Processing list with ID: given")));
    }

    // The army rules are chosen for the shown roster's own catalogue (the
    // Black Templars choice), whatever catalogue the application loaded last.
    void rulesAndLibrariesAreThoseOfTheRostersCatalogue() {
        ViewFixture f;
        auto given = gameRoster(QStringLiteral("given"));
        // The roster's own catalogue is set here, and the loader maps it to its library names just
        // below.
        given->catalogue = QStringLiteral("Imperium - Black Templars");
        f.loader().libraryNamesByCatalogue.insert(QStringLiteral("Imperium - Black Templars"),
                                                  {QStringLiteral("Imperium - Space Marines")});
        auto state = f.open(rosterArgument(given));
        // Army rules are asked for exactly once, for the roster's own catalogue.
        QCOMPARE(f.loader().rules->armyRulesCatalogues, QStringList{QStringLiteral("Imperium - Black Templars")});
        // The unit cards' reference look-up guesses factions from the same catalogue's libraries.
        QCOMPARE(state->_libraryNames, QStringList{QStringLiteral("Imperium - Space Marines")});
    }

    void lastLoadedListId_data() {
        // "previous" is the stored last_loaded_list_id before opening, or null when none is
        // stored. "reset" says whether the player-side use counts must be wiped.
        QTest::addColumn<QString>("previous");
        QTest::addColumn<bool>("reset");
        QTest::newRow("same roster: restored") << QStringLiteral("given") << false;
        QTest::newRow("another roster: reset") << QStringLiteral("other") << true;
        QTest::newRow("none before: restored") << QString() << false;
    }
    void lastLoadedListId() {
        QFETCH(QString, previous);
        QFETCH(bool, reset);
        ViewFixture f;
        // A null "previous" leaves the key absent, which is the first-load case.
        if (!previous.isNull())
            PlainPreferences::setString(QStringLiteral("last_loaded_list_id"), previous);
        // Both the player1-prefixed and the unprefixed key forms are seeded, so the reset must
        // remove all four player-side keys.
        const QStringList keys{QStringLiteral("used_weapons_player1_given"), QStringLiteral("used_abilities_player1_given"),
                               QStringLiteral("used_weapons_given"), QStringLiteral("used_abilities_given")};
        for (const QString& key : keys)
            PlainPreferences::setString(key, QStringLiteral("given::e::p:1"));
        // The opponent key is seeded to show that a reset spares it.
        PlainPreferences::setString(QStringLiteral("used_weapons_opponent_given"), QStringLiteral("x:1"));
        auto state = f.open(rosterArgument(gameRoster(QStringLiteral("given"))));
        // Whatever was stored before, opening always saves the opened roster's id as the new last
        // id.
        QCOMPARE(preference(QStringLiteral("last_loaded_list_id")), QStringLiteral("given"));
        for (const QString& key : keys)
            QCOMPARE(preference(key), reset ? QStringLiteral("<absent>") : QStringLiteral("given::e::p:1"));
        // The opponent side's counts are never removed here.
        QCOMPARE(preference(QStringLiteral("used_weapons_opponent_given")), QStringLiteral("x:1"));
        QCOMPARE(f.log.mentions(QStringLiteral("🔍 VIEW ROSTER INIT: Different list detected!")), reset);
        QCOMPARE(f.log.mentions(QStringLiteral("🔍 VIEW ROSTER INIT: Same list or first load, loading saved state")),
                 !reset);
        QVERIFY(f.log.mentions(QStringLiteral("🔍 VIEW ROSTER INIT: Saved given as new last_loaded_list_id")));
        // Restored counts are the player's side of the roster; reset ones are gone.
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("given::e::p")),
                 reset ? std::nullopt : std::optional<int64_t>(1));
        QCOMPARE(state->usedAbilityCounts().size(), reset ? 0 : 1);
        // The overlay source mirrors the in-memory counts, so it is empty after a reset and holds
        // one entry otherwise.
        QCOMPARE(state->overlaySource().usedWeaponCounts.size(), reset ? 0 : 1);
    }

    void useTapsSaveAndTellTheOverlaySource() {
        ViewFixture f;
        auto state = f.open(rosterArgument(gameRoster(QStringLiteral("given"))));
        QSignalSpy changed(state.get(), &ViewRosterState::changed);
        // The third argument caps the count: three taps with a cap of 2 end at 2, not 3.
        state->incrementUse(UseTracking::Kind::Weapons, QStringLiteral("int::e::w"), 2);
        state->incrementUse(UseTracking::Kind::Weapons, QStringLiteral("int::e::w"), 2);
        state->incrementUse(UseTracking::Kind::Weapons, QStringLiteral("int::e::w"), 2);
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("int::e::w")), std::optional<int64_t>(2));
        // The saved form is "key:count" under the player1 key for this roster's id.
        QCOMPARE(preference(QStringLiteral("used_weapons_player1_given")), QStringLiteral("int::e::w:2"));
        QCOMPARE(state->overlaySource().usedWeaponCounts.value(QStringLiteral("int::e::w")), 2);
        // Decrementing a key that was never used still counts as a change. The four emissions come
        // from three increments, the last one already at the cap, plus this decrement.
        state->decrementUse(UseTracking::Kind::Abilities, QStringLiteral("none"));
        QCOMPARE(changed.size(), 4);
    }

    void failingGameSystemGoesBackAfterOnlyTheLoadingIndicator() {
        ViewFixture f;
        // The scripted loader throws with this message, which the view logs after "Exception: ".
        f.loader().gameSystemFailure = QStringLiteral("no such game system");
        f.controller().setCurrentArmyList(gameRoster(QStringLiteral("before")));
        auto state = std::make_unique<ViewRosterState>(f.controller(), rosterArgument(gameRoster(QStringLiteral("given"))));
        QSignalSpy leave(state.get(), &ViewRosterState::leaveRequested);
        QSignalSpy changed(state.get(), &ViewRosterState::changed);
        state->startOpeningLoad();
        f.time.settle();
        QCOMPARE(leave.size(), 1);
        // Only the loading indicator was shown: no change signal fired and the loading flag stays
        // set.
        QCOMPARE(changed.size(), 0);
        QVERIFY(state->_isLoading);
        // On failure the whole recorded log is printed, to show what was logged instead.
        QVERIFY2(f.log.mentions(QStringLiteral("ViewRosterScreen: Error initializing: Exception: no such game system")),
                 qPrintable(f.log.lines.join(QLatin1Char('\n'))));
        // A failed load leaves the controller's current roster and last_loaded_list_id untouched.
        QCOMPARE(f.controller().currentArmyList().id, QStringLiteral("before"));
        QCOMPARE(preference(QStringLiteral("last_loaded_list_id")), QStringLiteral("<absent>"));
    }

    // ----- Stale loads (mended) --------------------------------------------------------

    void closingDuringASlowLoadChangesNothing_data() {
        // "closed" calls close() and keeps the object. "destroyed" deletes it mid-load.
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void closingDuringASlowLoadChangesNothing() {
        QFETCH(bool, destroy);
        ViewFixture f;
        // The 2000 ms delay keeps the load pending after open() returns. Advancing 3000 ms below
        // lets it finish after the view is gone or closed.
        f.loader().gameSystemDelay = Milliseconds(2000);
        PlainPreferences::setString(QStringLiteral("last_loaded_list_id"), QStringLiteral("before"));
        auto before = gameRoster(QStringLiteral("before"));
        f.controller().setCurrentArmyList(before);
        auto state = f.open(rosterArgument(gameRoster(QStringLiteral("given"))));
        QSignalSpy changed(state.get(), &ViewRosterState::changed);
        if (destroy)
            state.reset();
        else
            state->close();
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        // The late result is dropped: the current roster and the stored last id are still the ones
        // from before the view opened.
        QCOMPARE(f.controller().currentArmyListPtr(), before);
        QCOMPARE(preference(QStringLiteral("last_loaded_list_id")), QStringLiteral("before"));
        // Only a view that still exists can be checked: it never reports a change and stays marked
        // as loading.
        if (!destroy) {
            QCOMPARE(changed.size(), 0);
            QVERIFY(state->_isLoading);
        }
    }

    void aNewerLoadOvertakesAnOlderOne() {
        ViewFixture f;
        auto state = f.open(rosterArgument(gameRoster(QStringLiteral("given"))));
        auto slow = gameRoster(QStringLiteral("slow"), QStringLiteral("Slow Detachment"));
        auto fast = gameRoster(QStringLiteral("fast"), QStringLiteral("Fast Detachment"));
        // The older load waits 2000 ms and the newer one only 100 ms, so the older one finishes
        // last. It would overwrite the newer result if it were not discarded.
        f.loader().gameSystemDelay = Milliseconds(2000);
        auto older = startTask(state->_loadListData(slow));
        f.loader().gameSystemDelay = Milliseconds(100);
        // The stratagem script is swapped between the two starts, so "fast-1" shows that the fast
        // roster's data was applied.
        f.loader().rules->stratagems = {viewStratagem(QStringLiteral("fast-1"), QStringLiteral("Fast"), QString())};
        auto newer = startTask(state->_loadListData(fast));
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        // Both tasks run to completion. The older one ends by discarding its result, not by being
        // cancelled.
        QVERIFY(older->done && newer->done);
        QCOMPARE(f.controller().currentArmyListPtr(), fast);
        QCOMPARE(*state->_detachmentName, QStringLiteral("Fast Detachment"));
        QCOMPARE(state->_stratagems->first().id, QStringLiteral("fast-1"));
        QVERIFY(f.log.mentions(QStringLiteral("🔍 LOAD LIST DATA: View closed or superseded, load discarded")));
        // _loadListData leaves "last_loaded_list_id" alone.
        QCOMPARE(preference(QStringLiteral("last_loaded_list_id")), QStringLiteral("given"));
    }

    // ----- Lock -----------------------------------------------------------------------

    void lockRefusesLeavingWithTheSnackbar() {
        ViewFixture f;
        auto state = f.open(rosterArgument(gameRoster()));
        // Unlocked, leaving is allowed and nothing has been shown yet.
        QVERIFY(state->mayLeave());
        QVERIFY(f.notifier.snackbars.isEmpty());
        state->toggleLock();
        QVERIFY(state->_isLocked);
        QVERIFY(!state->mayLeave());
        // By the time leaving is refused, exactly one snackbar has been shown, with a fixed title,
        // message and a duration of one second.
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars[0].title, QStringLiteral("Screen Locked"));
        QCOMPARE(f.notifier.snackbars[0].message, QStringLiteral("Unlock to navigate back."));
        QCOMPARE(f.notifier.snackbars[0].duration, std::chrono::milliseconds(1000));
        // Unlocking allows leaving again.
        state->toggleLock();
        QVERIFY(state->mayLeave());
    }

    // ----- Rules and stratagems ----------------------------------------------------------

    void cleanText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        // The square mark becomes a line break.
        QTest::newRow("square") << QStringLiteral("A■B") << QStringLiteral("A\nB");
        // The circumflex a and the spaces around it collapse into one line break.
        QTest::newRow("a circumflex") << QStringLiteral("A \u00e2 B") << QStringLiteral("A\nB");
        // Characters outside 7-bit ASCII are dropped and the space between them is kept, so "Café
        // ’s" becomes "Caf s".
        QTest::newRow("outside 7-bit") << QStringLiteral("Caf\u00e9 \u2019s") << QStringLiteral("Caf s");
        // A text of only the square mark ends up empty, so the result is trimmed.
        QTest::newRow("only the square") << QStringLiteral("■") << QString();
    }
    void cleanText() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(ViewRosterState::_cleanText(text), cleaned);
    }

    void overlayIsToldOfCardsNotSections() {
        ViewFixture f;
        QVERIFY(f.library.services.store);
        // Saving overlayEnabled before the overlay is registered makes the view start feeding it
        // when it opens.
        startTask(f.library.services.store->saveDeviceSetting(QStringLiteral("overlayEnabled"), true));
        f.time.settle();
        OverlayService& overlay =
            ServiceRegistry::instance().put<OverlayService>(std::make_shared<OverlayService>(), true);
        f.time.settle();
        QVERIFY(overlay.startServer(0));
        auto state = f.open(rosterArgument(gameRoster()));
        QVERIFY(state->overlayFeed()->isFeeding());
        QSignalSpy pushes(state->overlayFeed(), &OverlayFeed::overlayPushed);
        // Collapsing whole sections changes only local layout and pushes nothing.
        state->setArmyRulesSectionExpanded(false);
        state->setDetachmentRulesSectionExpanded(false);
        QCOMPARE(pushes.size(), 0);
        state->setStratagemExpanded(QStringLiteral("s1"), true);
        state->setArmyRuleExpanded(QStringLiteral("a1"), true);
        state->setDetachmentRuleExpanded(QStringLiteral("d1"), true);
        state->setUnitExpanded(QStringLiteral("int"), true);
        state->_killUnit(QStringLiteral("term"));
        state->_reviveUnit(QStringLiteral("term"));
        // Each of the six card-level changes pushes exactly once: three rule or stratagem cards,
        // one unit, one kill and one revive.
        QCOMPARE(pushes.size(), 6);
        // Counters reach the overlay through the periodic push only.
        state->incrementRosterCounter(QStringLiteral("CP"));
        QCOMPARE(pushes.size(), 6);
        // The overlay source still records the expanded stratagem from the earlier change.
        QVERIFY(state->overlaySource().expandedStratagems.value(QStringLiteral("s1")));
        // Closing withdraws the supplier; the last snapshot stays.
        state.reset();
        // Deleting the state removes it as the overlay's state provider, while the overlay keeps
        // the last state it was given.
        QVERIFY(!overlay.hasStateProvider());
        QVERIFY(overlay.currentState());
        overlay.stopServer();
    }

    // ----- Page lists ------------------------------------------------------------------

    // A unit attached to a unit that is itself attached (a chain the editor
    // allows) takes part in two merged units; its points count once.
    void aChainOfAttachmentsCountsEachUnitOnce() {
        auto r = gameRoster();
        const Force& army = *r->forces().first();
        for (const auto& selection : army.selections())
            if (selection->id == QLatin1String("sc"))
                selection->attached = QStringLiteral("cap");
        const auto cost = [](const Selection& s) { return CostService::instance().calculateSelectionPoints(s); };
        const auto attached = ViewRosterLayout::attachedUnitsCategory();
        // The chain gives two merged units, Intercessors with Captain and Captain with scouts.
        QCOMPARE(ViewRosterLayout::selectionsForCategory(attached, army, {}, false).size(), 2);
        // Intercessors 400, Captain 80, scouts 350.
        QCOMPARE(ViewRosterLayout::categoryPoints(attached, army, {}, false, cost), 830);
        // Killing the host "int" removes its 400 points: 830 − 400 = 430. The Captain still counts
        // once through the second merge.
        QCOMPARE(ViewRosterLayout::categoryPoints(attached, army, {QStringLiteral("int")}, false, cost), 430);
    }

    void categoryTilesOfOneForce() {
        auto r = gameRoster();
        const Force& army = *r->forces().first();
        // Attached first; the paired host and leader never under their own
        // categories; Configuration never gets a tile. A unit of no system
        // category is listed under "Other", last.
        QCOMPARE(names(ViewRosterLayout::categoryTiles(army, false)),
                 (QStringList{QStringLiteral("Attached Units"), QStringLiteral("Infantry"), QStringLiteral("Vehicle"),
                              QStringLiteral("Other")}));
        // Index 3 is "Other", after Attached Units, Infantry and Vehicle. Battleline and Character
        // get no tile because the squad and Captain only appear merged.
        const auto other = ViewRosterLayout::categoryTiles(army, false)[3];
        QVERIFY(ViewRosterLayout::isOtherUnitsCategory(other));
        QCOMPARE(ids(ViewRosterLayout::selectionsForCategory(other, army, {}, false)),
                 QStringList{QStringLiteral("odd")});
        // Killing the only unit of "Other" empties its list.
        QVERIFY(ViewRosterLayout::selectionsForCategory(other, army, {QStringLiteral("odd")}, false).isEmpty());
        const auto infantry = ViewRosterLayout::categoryTiles(army, false)[1];
        // Sorted by UTF-16 code unit: capitals first.
        QCOMPARE(ids(ViewRosterLayout::selectionsForCategory(infantry, army, {}, false)),
                 (QStringList{QStringLiteral("term"), QStringLiteral("sc")}));
        const auto attached = ViewRosterLayout::attachedUnitsCategory();
        const auto merged = ViewRosterLayout::selectionsForCategory(attached, army, {}, false);
        // A merged unit takes its host's id and joins the names as "host + leader".
        QCOMPARE(ids(merged), QStringList{QStringLiteral("int")});
        QCOMPARE(merged[0].name(), QStringLiteral("Intercessor Squad + Captain"));

        const auto cost = [](const Selection& s) { return CostService::instance().calculateSelectionPoints(s); };
        // The attached tile counts host and leader: 400 + 80 = 480.
        QCOMPARE(ViewRosterLayout::categoryPoints(attached, army, {}, false, cost), 480);
        // The Infantry tile sums the Terminators and scouts: 850 + 350 = 1200.
        QCOMPARE(ViewRosterLayout::categoryPoints(infantry, army, {}, false, cost), 1200);
        const auto vehicle = ViewRosterLayout::categoryTiles(army, false)[2];
        // The Rhino has no costed models, so the Vehicle tile shows 0.
        QCOMPARE(ViewRosterLayout::categoryPoints(vehicle, army, {}, false, cost), 0);

        // A killed unit leaves its tile and its points; the tile stays.
        const QSet<QString> killed{QStringLiteral("term"), QStringLiteral("sc"), QStringLiteral("int"),
                                   QStringLiteral("rhino")};
        QCOMPARE(names(ViewRosterLayout::categoryTiles(army, false)).size(), 4);
        // "Attached Units" only while it lists a merged unit.
        QCOMPARE(
            names(ViewRosterLayout::categoryTiles(army, false, killed)),
            (QStringList{QStringLiteral("Infantry"), QStringLiteral("Vehicle"), QStringLiteral("Other")}));
        // Killing only the Terminators keeps the merged unit listed, so "Attached Units" is still
        // first.
        QCOMPARE(names(ViewRosterLayout::categoryTiles(army, false, {QStringLiteral("term")})).first(),
                 QStringLiteral("Attached Units"));
        QVERIFY(ViewRosterLayout::selectionsForCategory(infantry, army, killed, false).isEmpty());
        QCOMPARE(ViewRosterLayout::categoryPoints(infantry, army, killed, false, cost), 0);
        QCOMPARE(ViewRosterLayout::categoryPoints(attached, army, killed, false, cost), 0);
        const auto gone = ViewRosterLayout::killedUnits(army, killed);
        // The expected order is not the roster's order. The three plain units come first and the
        // merged unit is last.
        QCOMPARE(ids(gone), (QStringList{QStringLiteral("term"), QStringLiteral("sc"), QStringLiteral("rhino"),
                                         QStringLiteral("int")}));
        // Killed points are 850 + 350 + 0 + 480 = 1680, the merged unit counting both of its
        // halves.
        QCOMPARE(ViewRosterLayout::killedUnitsPoints(gone, cost), 1680);
        // The Rhino alone is worth 0, so the sum is 0 even though a unit is listed.
        QCOMPARE(ViewRosterLayout::killedUnitsPoints(ViewRosterLayout::killedUnits(army, {QStringLiteral("rhino")}), cost),
                 0);
    }

    void crusadeListsOnlyDeployedUnits() {
        auto r = gameRoster();
        const Force& army = *r->forces().first();
        const auto cost = [](const Selection& s) { return CostService::instance().calculateSelectionPoints(s); };
        // In crusade mode a tile appears only for deployed units, and nothing is deployed yet.
        QCOMPARE(names(ViewRosterLayout::categoryTiles(army, true)), QStringList{});
        // Index 3 follows the detachment choice, the squad and the Captain, so it is the
        // Terminators.
        army.selections()[3]->deployed = true; // Terminators
        QCOMPARE(names(ViewRosterLayout::categoryTiles(army, true)), QStringList{QStringLiteral("Infantry")});
        const auto attached = ViewRosterLayout::attachedUnitsCategory();
        // The attached tile's points count merged units that are not deployed.
        QVERIFY(ViewRosterLayout::selectionsForCategory(attached, army, {}, true).isEmpty());
        QCOMPARE(ViewRosterLayout::categoryPoints(attached, army, {}, true, cost), 480);
    }

    void badInputGivesThePageNeverACrash() {
        ArmyList empty(QStringLiteral("e"), QStringLiteral("Empty"), QString());
        // A roster without forces has no detachment.
        QVERIFY(!ViewRosterState::detachmentOf(empty));
        auto r = gameRoster(QStringLiteral("r"), QString());
        // A roster built without the detachment child has no detachment either.
        QVERIFY(!ViewRosterState::detachmentOf(*r));
        // An attached unit naming no selection: a merged unit without host.
        auto army = force(QStringLiteral("f"), QStringLiteral("F"));
        auto lost = unit(QStringLiteral("lost"), QStringLiteral("Lieutenant"), kCharacter);
        lost->attached = QStringLiteral("nowhere");
        army->appendSelection(std::move(lost));
        const auto merged = ViewRosterLayout::selectionsForCategory(ViewRosterLayout::attachedUnitsCategory(), *army, {},
                                                                    false);
        // A leader whose host cannot be found still forms one merged unit, with an empty id and
        // "Unknown Unit" standing in for the host's name.
        QCOMPARE(merged.size(), 1);
        QCOMPARE(merged[0].id(), QString());
        QCOMPARE(merged[0].name(), QStringLiteral("Unknown Unit + Lieutenant"));
        // An empty or unknown id finds nothing.
        QVERIFY(!ViewRosterLayout::findSelectionInArmyList(*r, QString()));
        QVERIFY(!ViewRosterLayout::findSelectionInArmyList(*r, QStringLiteral("missing")));
        // The search reaches nested selections: "int-m" is the Intercessor child inside the squad.
        QCOMPARE(ViewRosterLayout::findSelectionInArmyList(*r, QStringLiteral("int-m"))->name,
                 QStringLiteral("Intercessor"));
    }

    // ----- Killed units ------------------------------------------------------------------

    void killedUnitsLiveInMemoryOnly() {
        ViewFixture f;
        auto given = gameRoster();
        auto state = f.open(rosterArgument(given));
        QSignalSpy changed(state.get(), &ViewRosterState::changed);
        // One toggle gives one change signal.
        state->toggleKilled(QStringLiteral("int"));
        QVERIFY(state->_isUnitKilled(QStringLiteral("int")));
        QCOMPARE(changed.size(), 1);
        state.reset();
        // Reopening the same roster object starts with no killed units, because kills are kept
        // neither on the roster nor in preferences.
        auto reopened = f.open(rosterArgument(given));
        QVERIFY(reopened->_killedUnits.isEmpty());
    }

    // ----- Counters ------------------------------------------------------------------------

    void counterKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("source");
        // A key with no bracket is its own label and has no source.
        QTest::newRow("plain") << "Wounds" << "Wounds" << QString();
        QTest::newRow("merged") << "Wounds (Captain)" << "Wounds" << "Captain";
        // The last " (" and a closing ")" are split off, so a unit's own counter named "A (B)"
        // parses as if taken from "B".
        QTest::newRow("own name with brackets") << "A (B)" << "A" << "B";
        // Only the last bracket group is the source, and earlier brackets stay in the label.
        QTest::newRow("last bracket") << "A (B) (Lieutenant)" << "A (B)" << "Lieutenant";
        // A key ending in " (" still has a source, only an empty one. Hence the null-or-not check
        // below.
        QTest::newRow("bracket at the end") << "A (" << "A" << "";
    }
    void counterKeys() {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, source);
        const auto parsed = ViewRosterLayout::parseCounterKey(key);
        QCOMPARE(parsed.label, label);
        QCOMPARE(parsed.sourceUnit.has_value(), !source.isNull());
        if (!source.isNull())
            QCOMPARE(*parsed.sourceUnit, source);
    }

    void countersChangeSaveAndSync_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void countersChangeSaveAndSync() {
        QFETCH(bool, signedIn);
        ViewFixture f;
        // The sync fake is attached only for the signed-in row, so the signed-out row checks that
        // the counters work without it.
        RecordingListSyncService* sync = signedIn ? &f.library.attachSync() : nullptr;
        auto given = gameRoster();
        // CP starts at 0, and the unit counter "A (B)" on "int" starts at 2.
        given->setCounter(QStringLiteral("CP"), 0);
        Selection* squad = ViewRosterLayout::findSelectionInArmyList(*given, QStringLiteral("int"));
        squad->setCounter(QStringLiteral("A (B)"), 2);
        auto state = f.open(rosterArgument(given));
        QSignalSpy current(&f.controller(), &AppController::currentArmyListChanged);

        // Counters may go below zero: 0 − 1 = −1, and that value is saved to the library.
        state->decrementRosterCounter(QStringLiteral("CP"));
        f.time.settle();
        QCOMPARE(state->rosterCounterValue(QStringLiteral("CP")), -1);
        QCOMPARE(f.library.readRoster(given->id).counters->value(QStringLiteral("CP")), std::optional<int64_t>(-1));
        state->incrementRosterCounter(QStringLiteral("CP"));
        state->incrementRosterCounter(QStringLiteral("CP"));
        f.time.settle();
        QCOMPARE(state->rosterCounterValue(QStringLiteral("CP")), 1);
        // −1 + 1 + 1 = 1, saved as well.
        QCOMPARE(f.library.readRoster(given->id).counters->value(QStringLiteral("CP")), std::optional<int64_t>(1));

        // A plain unit's counter named "A (B)": buttons and value use the full name.
        state->changeUnitCounter(QStringLiteral("int"), QStringLiteral("A (B)"), +1);
        f.time.settle();
        QCOMPARE(state->unitCounterValue(QStringLiteral("int"), QStringLiteral("A (B)")), 3);
        // The stored squad is selections()[1], after the detachment choice: 2 + 1 = 3.
        QCOMPARE(f.library.readRoster(given->id).forces().first()->selections()[1]->counters->value(QStringLiteral("A (B)")),
                 std::optional<int64_t>(3));
        // An unknown unit reads as 0. Changing it saves nothing and makes no roster change.
        QCOMPARE(state->unitCounterValue(QStringLiteral("missing"), QStringLiteral("A (B)")), 0);
        state->changeUnitCounter(QStringLiteral("missing"), QStringLiteral("A (B)"), +1);

        // Four saved changes (one decrement, two increments and one unit change) make four
        // current-roster signals. The call for the missing unit adds none.
        QCOMPARE(current.size(), 4);
        if (sync) {
            // When signed in, each saved change also schedules a sync and marks the list as
            // modified.
            QCOMPARE(sync->count(QStringLiteral("debouncedSyncSingleList roster-1")), 4);
            QCOMPARE(sync->count(QStringLiteral("markListModified roster-1")), 4);
        }
    }

    // While the view shows the player's roster, a synchronisation pass leaves
    // it alone (as for the editor): a copy a pass brought would otherwise be
    // overwritten by the view's next counter tap. Closing gives it back.
    void theShownRosterIsHeldFromSynchronisationPasses() {
        ViewFixture f;
        RecordingListSyncService& sync = f.library.attachSync();
        auto given = gameRoster();
        // The editor holds it too: the view's close must not release it.
        sync.markListBeingEdited(given->id);
        auto state = f.open(rosterArgument(given));
        // The count is two: the marking just above plus the view's own on opening.
        QCOMPARE(sync.count(QStringLiteral("markListBeingEdited roster-1")), 2);
        QVERIFY(sync.isListBeingEdited(given->id));
        state->close();
        QCOMPARE(sync.count(QStringLiteral("unmarkListBeingEdited roster-1")), 1);
        // The view releases its hold once on closing, and the list stays held because the mark
        // made above is still outstanding.
        QVERIFY(sync.isListBeingEdited(given->id));
        sync.unmarkListBeingEdited(given->id);
        QVERIFY(!sync.isListBeingEdited(given->id));
    }

    // Mended: a new copy of the roster that another screen makes current while
    // the view is open (the roster editor below it reloading what a
    // synchronisation pass brought) is the copy the view shows, keeps current
    // and saves; the older copy never comes back to be saved over it.
    void aRosterReloadedElsewhereIsTheOneTheViewKeeps_data() {
        QTest::addColumn<bool>("duringTheOpeningLoad");
        QTest::newRow("during the opening load") << true;
        QTest::newRow("once the view is open") << false;
    }
    void aRosterReloadedElsewhereIsTheOneTheViewKeeps() {
        QFETCH(bool, duringTheOpeningLoad);
        ViewFixture f;
        auto opened = gameRoster();
        // The first copy, with CP 1, is saved and made current before the view opens.
        opened->setCounter(QStringLiteral("CP"), 1);
        f.library.writeRoster(*opened);
        f.controller().setCurrentArmyList(opened);
        if (duringTheOpeningLoad)
            f.loader().gameSystemDelay = Milliseconds(2000);
        auto state = f.open(rosterArgument(opened));
        QCOMPARE(state->_isLoading, duringTheOpeningLoad);

        auto reloaded = gameRoster();
        // The reloaded copy has the same id but CP 5, so the value shown tells which copy the view
        // holds.
        reloaded->setCounter(QStringLiteral("CP"), 5);
        f.controller().setCurrentArmyList(reloaded);
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        QVERIFY(!state->_isLoading);
        QCOMPARE(f.controller().currentArmyListPtr(), reloaded);
        QCOMPARE(state->shownRoster(), reloaded);
        QCOMPARE(state->_playerList, reloaded);
        QCOMPARE(state->rosterCounterValue(QStringLiteral("CP")), 5);

        state->incrementRosterCounter(QStringLiteral("CP"));
        f.time.settle();
        // The tap counts from the reloaded copy's 5 and saves 6 under the shared id.
        QCOMPARE(f.library.readRoster(opened->id).counters->value(QStringLiteral("CP")), std::optional<int64_t>(6));
        state->close();
        // Closing leaves the reloaded copy current, not the one the view was opened with.
        QCOMPARE(f.controller().currentArmyListPtr(), reloaded);
    }

    // Mended: a merged unit's counter changes the selection the merge took it
    // from, not the first unit of that name.
    void mergedCountersChangeTheirOwnSource() {
        ViewFixture f;
        auto army = force(QStringLiteral("f1"), QStringLiteral("Army"));
        Selection* host = army->appendSelection(unit(QStringLiteral("u"), QStringLiteral("U"), kBattleline));
        host->setCounter(QStringLiteral("Wounds"), 1);
        // A second unit named "A", not attached and with its own Wounds of 5, checks that a merged
        // counter is not matched by name.
        Selection* twin = army->appendSelection(unit(QStringLiteral("a2"), QStringLiteral("A"), kCharacter));
        twin->setCounter(QStringLiteral("Wounds"), 5);
        Selection* leader = army->appendSelection(unit(QStringLiteral("a1"), QStringLiteral("A"), kCharacter));
        leader->setCounter(QStringLiteral("Wounds"), 2);
        leader->attached = QStringLiteral("u");
        auto given = roster({army});
        auto state = f.open(rosterArgument(given));
        const auto merged = ViewRosterLayout::mergedUnits(*army);
        QCOMPARE(merged.size(), 1);
        // A merged unit's rows carry each half's counter keyed as "label (source name)": one for
        // the host U and one for the leader A.
        const QList<UnitCounterRow> rows = ViewRosterState::unitCounterRows(merged[0].node());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].key, QStringLiteral("Wounds (U)"));
        QCOMPARE(rows[1].key, QStringLiteral("Wounds (A)"));
        QCOMPARE(rows[1].label, QStringLiteral("Wounds"));
        QCOMPARE(*rows[1].sourceUnit, QStringLiteral("A"));
        QCOMPARE(state->unitCounterValue(QStringLiteral("u"), rows[1]), 2);
        // The leader row goes 2 + 1 = 3 and the host goes 1 − 1 − 1 = −1. The twin's 5 is
        // untouched.
        state->changeUnitCounter(QStringLiteral("u"), rows[1], +1);
        state->changeUnitCounter(QStringLiteral("u"), rows[0], -1);
        state->changeUnitCounter(QStringLiteral("u"), rows[0], -1);
        f.time.settle();
        QCOMPARE(leader->counters->value(QStringLiteral("Wounds")), std::optional<int64_t>(3));
        QCOMPARE(twin->counters->value(QStringLiteral("Wounds")), std::optional<int64_t>(5));
        QCOMPARE(host->counters->value(QStringLiteral("Wounds")), std::optional<int64_t>(-1));
        QCOMPARE(state->unitCounterValue(QStringLiteral("u"), rows[1]), 3);
        const ArmyList stored = f.library.readRoster(given->id);
        // In the stored roster the leader is selections()[2], after U and the twin.
        QCOMPARE(stored.forces().first()->selections()[2]->counters->value(QStringLiteral("Wounds")),
                 std::optional<int64_t>(3));
        // A plain unit's rows: no source, the label before the last " (".
        twin->setCounter(QStringLiteral("A (B)"), 0);
        const QList<UnitCounterRow> plain = ViewRosterState::unitCounterRows(SelectionNodeView(*twin));
        QCOMPARE(plain.size(), 2);
        QCOMPARE(plain[1].label, QStringLiteral("A"));
        QVERIFY(!plain[1].sourceUnit);
        // A plain unit's row changes the counter under its full key: 0 − 1 = −1.
        state->changeUnitCounter(QStringLiteral("a2"), plain[1], -1);
        QCOMPARE(state->unitCounterValue(QStringLiteral("a2"), plain[1]), -1);
        // A source that no longer holds the counter shows 0 and changes nothing.
        leader->removeCounter(QStringLiteral("Wounds"));
        QCOMPARE(state->unitCounterValue(QStringLiteral("u"), rows[1]), 0);
        // The change neither recreates the removed counter nor writes it elsewhere.
        state->changeUnitCounter(QStringLiteral("u"), rows[1], +1);
        QVERIFY(!leader->counters || !leader->counters->contains(QStringLiteral("Wounds")));
    }

    void preferencesThatCannotBeWrittenAreLoggedAndShown() {
        ViewFixture f;
        // The preferences file is a folder: neither read nor written.
        QDir().mkpath(PlainPreferences::filePath());
        auto state = f.open(rosterArgument(gameRoster()));
        QVERIFY(!state->_isLoading);
        // The view opens all the same; the failed write is shown once.
        QCOMPARE(f.notifier.snackbars.size(), 1);
        QCOMPARE(f.notifier.snackbars.first().title, QStringLiteral("Error"));
        QVERIFY(
            f.notifier.snackbars.first().message.startsWith(QStringLiteral("Failed to save preferences: ")));
        // The failed store of last_loaded_list_id is also logged.
        QVERIFY(f.log.mentions(QStringLiteral("ViewRosterScreen: Could not store last_loaded_list_id")));
    }
};

// Runs the tests with a core application only, since the view's state needs no widgets.
QTEST_GUILESS_MAIN(TestViewRosterState)
#include "tst_view_roster_state.moc"
