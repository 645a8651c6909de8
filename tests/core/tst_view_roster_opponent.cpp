// The opponent of the game-day view without widgets: the stored opponent,
// "VS" switching sides with the use counts, the faction-and-detachment
// opponent, clearing, the opponent's roster kept out of the roster library,
// and stale switches.

#include "cloud_test_bed.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "parsers/xml_support.h"
#include "platform/app_settings.h"
#include "roster_editor_fixtures.h"
#include "roster_library_support.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "utils/storage_utils.h"
#include "view_models/set_opponent_dialog_state.h"
#include "view_models/view_roster_layout.h"
#include "view_models/view_roster_state.h"
#include "view_roster_fakes.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace RosterEditorFixtures;
using Kind = UseTracking::Kind;

namespace {

// Store keys used by the view: the opponent's roster as XML text, the opponent's faction and
// detachment, and the id of the roster the player last opened.
const QString kXmlKey = QStringLiteral("opponent_list_xml");
const QString kFactionKey = QStringLiteral("opponent_faction");
const QString kDetachmentKey = QStringLiteral("opponent_detachment");
const QString kLastLoaded = QStringLiteral("last_loaded_list_id");

// A roster with a detachment, two units and a roster counter.
std::shared_ptr<ArmyList> sideRoster(const QString& id, const QString& name, const QString& detachment) {
    // Every id inside the roster is built from the given id, so tests can name the unit as
    // "mine-u", "theirs-u" or "same-u". The CP counter starts at 2, so one tap makes it 3.
    auto army = force(id + QStringLiteral("-f"), QStringLiteral("Army Roster"));
    auto config = unit(id + QStringLiteral("-det"), QStringLiteral("Detachment Choice"), kConfiguration);
    config->appendSelection(child(id + QStringLiteral("-dc"), detachment, 1, -1));
    army->appendSelection(std::move(config));
    auto squad = unit(id + QStringLiteral("-u"), QStringLiteral("Boyz"), kBattleline);
    squad->appendSelection(child(id + QStringLiteral("-m"), QStringLiteral("Boy"), 10, 8));
    army->appendSelection(std::move(squad));
    auto made = roster({army}, id);
    made->name = name;
    made->setCounter(QStringLiteral("CP"), 2);
    return made;
}

// Returning "<absent>" lets a check tell a missing key apart from a key that holds empty text.
QString preference(const QString& key) {
    return PlainPreferences::contains(key) ? PlainPreferences::getString(key) : QStringLiteral("<absent>");
}

// The loader's rules get one generic stratagem, two factions and each faction's detachment names;
// the dialog tests read these back as their choices.
struct OpponentFixture {
    VirtualTime time;
    RecordingLog log;
    RecordingNotifier notifier;
    RosterLibraryFixture library;
    InstalledViewRosterLoader installed;

    OpponentFixture() {
        installed.loader->rules->genericStratagems = {viewStratagem(
            QStringLiteral("g1"), QStringLiteral("Command Re-roll"), QStringLiteral("eitherplayer"))};
        installed.loader->rules->factions = {QStringLiteral("Orks"), QStringLiteral("Tau Empire")};
        installed.loader->rules->detachmentsByFaction = {
            {QStringLiteral("Orks"), {QStringLiteral("War Horde"), QStringLiteral("Bully Boyz")}},
            {QStringLiteral("Tau Empire"), {QStringLiteral("Kauyon")}}};
    }

    AppController& controller() { return *library.controller; }
    ScriptedViewRosterLoader& loader() { return *installed.loader; }

    // Starts the opening load and settles virtual time, so the load and everything it awaits have
    // finished when the state is returned.
    std::unique_ptr<ViewRosterState> open(const std::shared_ptr<ArmyList>& list) {
        auto state = std::make_unique<ViewRosterState>(controller(), rosterArgument(list));
        state->startOpeningLoad();
        time.settle();
        return state;
    }
    // Starts the task detached and settles time so it has finished before any check runs. Tests
    // that need a step to stay pending call startDetached themselves and advance time by hand.
    void run(QCoro::Task<> task) {
        startDetached(std::move(task), QStringLiteral("test"));
        time.settle();
    }
    // `theirs` stored as the opponent, `mine` filed and opened, then the
    // opponent's side shown.
    std::unique_ptr<ViewRosterState> openOnTheOpponentsSide(const std::shared_ptr<ArmyList>& theirs,
                                                            const std::shared_ptr<ArmyList>& mine) {
        PlainPreferences::setString(kXmlKey, ArmyListParser::generateXml(*theirs));
        library.writeRoster(*mine);
        auto state = open(mine);
        run(state->_toggleOpponentView());
        if (!state->_isViewingOpponent)
            QTest::qFail("the opponent's side is not shown", __FILE__, __LINE__);
        return state;
    }
};

} // namespace

class TestViewRosterOpponent : public QObject {
    Q_OBJECT
private slots:
    // ----- The stored opponent ---------------------------------------------------------

    void loadingTheStoredOpponent_data() {
        // "stored" picks what the test writes to the store before opening. "logged" is a log text
        // that must appear, and an empty one skips that check.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // "roster", "faction" or "none"
        QTest::addColumn<QString>("logged");
        QTest::newRow("a roster") << "roster"
                                  << "roster"
                                  << "🔍 OPPONENT: Loaded opponent list: Waaagh";
        QTest::newRow("a roster beats a faction") << "roster+faction"
                                                  << "roster"
                                                  << "";
        QTest::newRow("faction and detachment") << "faction"
                                                << "faction"
                                                << "Loaded opponent faction/detachment: Orks, War Horde";
        QTest::newRow("a faction alone is none") << "faction only"
                                                 << "none"
                                                 << "";
        QTest::newRow("nothing stored") << "nothing"
                                        << "none"
                                        << "";
        QTest::newRow("unreadable XML") << "garbled"
                                        << "none"
                                        << "Error loading opponent list: ";
        QTest::newRow("nested too deeply") << "deep"
                                           << "none"
                                           << "Error loading opponent list: ";
        QTest::newRow("larger than the reader reads")
            << "huge"
            << "none"
            << "Error loading opponent list: Exception: The roster is "
               "larger than the limit";
    }
    void loadingTheStoredOpponent() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        OpponentFixture f;
        QString xml;
        // The prefix match covers both "roster" and "roster+faction"; the contains check below
        // covers all three faction rows.
        if (stored.startsWith(QLatin1String("roster")))
            xml = ArmyListParser::generateXml(
                *sideRoster(QStringLiteral("opp"), QStringLiteral("Waaagh"), QStringLiteral("War Horde")));
        if (stored == QLatin1String("garbled"))
            xml = QStringLiteral("<roster id=\"x\"><forces>");
        // 400 nested elements form an otherwise well-formed document that the reader is expected
        // to refuse for its depth.
        if (stored == QLatin1String("deep"))
            xml = QStringLiteral("<roster id=\"x\">") + QStringLiteral("<a>").repeated(400) +
                  QStringLiteral("</a>").repeated(400) + QStringLiteral("</roster>");
        // Padding with exactly kMaxDocumentBytes blanks already reaches the limit, so with the
        // roster tags added the text is larger than the reader takes.
        if (stored == QLatin1String("huge"))
            xml = QStringLiteral("<roster id=\"x\">") +
                  QString(int(XmlSupport::kMaxDocumentBytes), QLatin1Char(' ')) + QStringLiteral("</roster>");
        if (!xml.isEmpty())
            PlainPreferences::setString(kXmlKey, xml);
        if (stored.contains(QLatin1String("faction"))) {
            PlainPreferences::setString(kFactionKey, QStringLiteral("Orks"));
            // "faction only" writes a faction but no detachment, and the expected column shows
            // that a faction alone loads as no opponent.
            if (stored != QLatin1String("faction only"))
                PlainPreferences::setString(kDetachmentKey, QStringLiteral("War Horde"));
        }
        auto state =
            f.open(sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius")));
        QVERIFY(!state->_isLoading);
        // Exactly one form of opponent is loaded: a roster, or a faction with its detachment.
        // hasOpponent is true for either of them.
        QCOMPARE(bool(state->_opponentList), expected == QLatin1String("roster"));
        QCOMPARE(bool(state->_opponentFaction), expected == QLatin1String("faction"));
        QCOMPARE(bool(state->_opponentDetachment), expected == QLatin1String("faction"));
        QCOMPARE(state->hasOpponent(), expected != QLatin1String("none"));
        if (!logged.isEmpty())
            QVERIFY2(f.log.mentions(logged), qPrintable(f.log.lines.join(QLatin1Char('\n'))));
        // The view always opens on the player's side; a text it could not read stays stored.
        QVERIFY(!state->_isViewingOpponent);
        QCOMPARE(f.controller().currentArmyList().id, QStringLiteral("mine"));
        if (!xml.isEmpty())
            QVERIFY(preference(kXmlKey) == xml);
    }

    // ----- "VS" ---------------------------------------------------------------------------

    void vsWithoutAnOpponentAsksForTheDialogOnly() {
        OpponentFixture f;
        auto state =
            f.open(sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius")));
        QSignalSpy dialog(state.get(), &ViewRosterState::opponentDialogRequested);
        QSignalSpy changed(state.get(), &ViewRosterState::changed);
        // Copying the query log before the toggle lets the check prove that the toggle made no
        // rule query at all.
        const QStringList queries = f.loader().rules->queries;
        f.run(state->_toggleOpponentView());
        QCOMPARE(dialog.size(), 1);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!state->_isViewingOpponent);
        QCOMPARE(f.loader().rules->queries, queries);
    }

    // Switching: each side's use counts under its own side word and roster;
    // "last_loaded_list_id" stays the player's; the killed marks stay.
    void switchingMovesTheUseCountsToTheSideShown() {
        OpponentFixture f;
        auto theirs =
            sideRoster(QStringLiteral("theirs"), QStringLiteral("Waaagh"), QStringLiteral("War Horde"));
        // A game-system name different from the player's makes the switch load that game system,
        // which the check on gameSystemLoads then shows.
        theirs->gameSystemName = QStringLiteral("other_main");
        PlainPreferences::setString(kXmlKey, ArmyListParser::generateXml(*theirs));
        PlainPreferences::setString(QStringLiteral("used_weapons_opponent_theirs"),
                                    QStringLiteral("t::e::w:1"));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        auto state = f.open(mine);
        QSignalSpy dialog(state.get(), &ViewRosterState::opponentDialogRequested);
        // With a cap of 2 this raises the use from 0 to 1. The count is stored under player1_mine
        // because "mine" is the roster being tracked.
        state->incrementUse(Kind::Weapons, QStringLiteral("m::e::w"), 2);
        state->_killUnit(QStringLiteral("mine-u"));
        // Clearing both logs here leaves in them only what the switch itself asks for.
        f.loader().rules->queries.clear();
        f.loader().gameSystemLoads.clear();

        f.run(state->_toggleOpponentView());
        QCOMPARE(dialog.size(), 0);
        QVERIFY(state->_isViewingOpponent);
        QVERIFY(!state->_isLoading);
        QCOMPARE(f.controller().currentArmyListPtr(), state->_opponentList);
        QCOMPARE(*state->_detachmentName, QStringLiteral("War Horde"));
        QCOMPARE(f.loader().gameSystemLoads, QStringList{QStringLiteral("gameSystem other_main")});
        QVERIFY(f.loader().rules->queries.contains(QStringLiteral("stratagems War Horde")));
        QCOMPARE(preference(kLastLoaded), QStringLiteral("mine"));
        // The player's count was saved before the switch, under the player's key and roster, and
        // it stays there while the opponent is shown.
        QCOMPARE(preference(QStringLiteral("used_weapons_player1_mine")), QStringLiteral("m::e::w:1"));
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("t::e::w")), std::optional<int64_t>(1));
        QVERIFY(!state->usedWeaponCounts().contains(QStringLiteral("m::e::w")));
        // The opponent's stored count of 1 plus this use gives 2, below the cap of 3, and it is
        // written under the opponent's side word and roster id.
        state->incrementUse(Kind::Weapons, QStringLiteral("t::e::w"), 3);
        QCOMPARE(preference(QStringLiteral("used_weapons_opponent_theirs")), QStringLiteral("t::e::w:2"));
        QVERIFY(!PlainPreferences::contains(QStringLiteral("used_weapons_opponent_mine")));
        QVERIFY(state->_isUnitKilled(QStringLiteral("mine-u")));

        // Switching back reloads the player's counts from player1_mine and the Gladius detachment,
        // and leaves the opponent's stored count at 2.
        f.run(state->_toggleOpponentView());
        QVERIFY(!state->_isViewingOpponent);
        QCOMPARE(f.controller().currentArmyListPtr(), mine);
        QCOMPARE(*state->_detachmentName, QStringLiteral("Gladius"));
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("m::e::w")), std::optional<int64_t>(1));
        QCOMPARE(preference(QStringLiteral("used_weapons_opponent_theirs")), QStringLiteral("t::e::w:2"));
        QCOMPARE(preference(kLastLoaded), QStringLiteral("mine"));
        QVERIFY(state->_isUnitKilled(QStringLiteral("mine-u")));
    }

    // Mended: an overtaken switch changes nothing; one press at a time.
    void anOvertakenSwitchChangesNothing() {
        OpponentFixture f;
        PlainPreferences::setString(
            kXmlKey, ArmyListParser::generateXml(*sideRoster(QStringLiteral("theirs"), QStringLiteral("W"),
                                                             QStringLiteral("War Horde"))));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        auto state = f.open(mine);
        state->incrementUse(Kind::Weapons, QStringLiteral("m::e::w"), 2);
        // A 2000 ms game-system delay holds the switch open, so that the second press and the
        // newer load arrive while it still runs.
        f.loader().gameSystemDelay = Milliseconds(2000);
        startDetached(state->_toggleOpponentView(), QStringLiteral("test"));
        QVERIFY(state->isSwitchingSides());
        // A second press while the switch runs is ignored.
        startDetached(state->_toggleOpponentView(), QStringLiteral("test"));
        // A newer load overtakes the switch.
        f.loader().gameSystemDelay = Milliseconds(0);
        startDetached(state->_loadListData(mine), QStringLiteral("test"));
        // 3000 ms is more than the 2000 ms delay, so the switch's game-system load finishes after
        // the newer load has already taken over.
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        QVERIFY(!state->_isViewingOpponent);
        QVERIFY(!state->_isLoading);
        QVERIFY(!state->isSwitchingSides());
        QCOMPARE(f.controller().currentArmyListPtr(), mine);
        // The count of 1 and the player's side show that the overtaken switch neither moved the
        // use counts nor re-keyed the tracker.
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("m::e::w")), std::optional<int64_t>(1));
        QCOMPARE(state->_useTracking.side(), UseTracking::Side::Player);
        QCOMPARE(f.loader().gameSystemLoads.size(), 3); // opening, one switch, the newer load
        QVERIFY(
            f.log.mentions(QStringLiteral("🔍 LOAD LIST DATA: View closed or superseded, load discarded")));

        // Closed during a switch: nothing changes either.
        f.loader().gameSystemDelay = Milliseconds(2000);
        startDetached(state->_toggleOpponentView(), QStringLiteral("test"));
        // The view is closed while the delayed load has not yet ended; after time passes, the
        // switch must still leave the player's roster current.
        state->close();
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        QVERIFY(!state->_isViewingOpponent);
        QCOMPARE(f.controller().currentArmyListPtr(), mine);
    }

    // ----- Two game systems ---------------------------------------------------------------

    // The opponent's roster is of another game system than the player's:
    // leaving game day while the opponent is shown (or while its game system
    // still loads) gives the player's game system back, so later screens
    // work against it; leaving on the own side keeps it.
    void leavingGivesThePlayersGameSystemBack_data() {
        // Each row picks how game day is left after the opponent, of another game system, has been
        // shown once.
        QTest::addColumn<QString>("how");
        QTest::newRow("on the opponent's side") << "opponent";
        QTest::newRow("while the opponent's game system loads") << "loading";
        QTest::newRow("back on the own side") << "own";
    }
    void leavingGivesThePlayersGameSystemBack() {
        QFETCH(QString, how);
        OpponentFixture f;
        // Each game system is written as a minimal file with only an id, a name and a revision,
        // enough for the name checks below.
        for (const auto& [id, name] :
             {std::pair{QStringLiteral("alpha_main"), QStringLiteral("Alpha Rules")},
              std::pair{QStringLiteral("beta_main"), QStringLiteral("Beta Rules")}}) {
            QDir().mkpath(f.library.data.filePath(QStringLiteral("BSData/") + id));
            writeTextFile(f.library.data.filePath(QStringLiteral("BSData/") + id + QStringLiteral("/") +
                                                  name + QStringLiteral(".gst")),
                          QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gameSystem id=\"%1\" "
                                         "name=\"%2\" revision=\"1\" "
                                         "xmlns=\"http://www.battlescribe.net/schema/gameSystemSchema\"/>\n")
                              .arg(id, name)
                              .toUtf8());
        }
        // The fake loader is given the controller here, and every later check reads the current
        // game system from that controller.
        f.loader().controller = &f.controller();
        auto theirs =
            sideRoster(QStringLiteral("theirs"), QStringLiteral("Waaagh"), QStringLiteral("War Horde"));
        theirs->gameSystemName = QStringLiteral("beta_main");
        PlainPreferences::setString(kXmlKey, ArmyListParser::generateXml(*theirs));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        mine->gameSystemName = QStringLiteral("alpha_main");
        auto state = f.open(mine);
        QVERIFY(state->_opponentList);
        QVERIFY(f.controller().currentGameSystem());
        QCOMPARE(f.controller().currentGameSystem()->name, QStringLiteral("Alpha Rules"));

        f.run(state->_toggleOpponentView());
        QVERIFY(state->_isViewingOpponent);
        QCOMPARE(f.controller().currentGameSystem()->name, QStringLiteral("Beta Rules"));
        if (how == QLatin1String("own")) {
            f.run(state->_toggleOpponentView());
            QVERIFY(!state->_isViewingOpponent);
            QCOMPARE(f.controller().currentGameSystem()->name, QStringLiteral("Alpha Rules"));
        }
        if (how == QLatin1String("loading")) {
            // Back to the own side, then to the opponent again, slowly; the
            // view closes (and goes) before that load ends.
            f.run(state->_toggleOpponentView());
            f.loader().gameSystemDelay = Milliseconds(2000);
            startDetached(state->_toggleOpponentView(), QStringLiteral("test"));
            f.time.advance(Milliseconds(500));
            state->close();
            // Destroying the state 500 ms into the 2000 ms load leaves 1500 ms to go; the next
            // advance of 2000 ms lets that load finish with no view left.
            state.reset();
            f.time.advance(Milliseconds(2000));
            f.time.settle();
        } else {
            state->close();
        }
        // In all three rows the controller ends with Alpha Rules and the roster "mine", whether
        // the view was closed or destroyed.
        QCOMPARE(f.controller().currentGameSystem()->name, QStringLiteral("Alpha Rules"));
        QCOMPARE(f.controller().currentArmyList().id, QStringLiteral("mine"));
    }

    // ----- Faction and detachment ------------------------------------------------------

    // A faction chosen while the detachments of the one before are still
    // loading: only the newest faction's detachments are shown.
    void aLateDetachmentListIsDropped() {
        OpponentFixture f;
        auto state =
            f.open(sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius")));
        SetOpponentDialogState dialog(*state);
        dialog.setMode(SetOpponentDialogState::Mode::FactionDetachment);
        f.run(dialog.loadFactions());
        // Only the Orks request sees the 2000 ms delay; the delay is set back to 0 before the Tau
        // request starts.
        f.loader().rules->listDelay = Milliseconds(2000);
        startDetached(dialog.chooseFaction(QStringLiteral("Orks")), QStringLiteral("test"));
        f.loader().rules->listDelay = Milliseconds(0);
        f.run(dialog.chooseFaction(QStringLiteral("Tau Empire")));
        QCOMPARE(dialog.detachmentNames(), QStringList{QStringLiteral("Kauyon")});
        // Advancing past the delay lets the Orks list arrive last, and the checks show it does not
        // replace the Tau choice or its names.
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        QCOMPARE(dialog.chosenFaction(), std::optional<QString>(QStringLiteral("Tau Empire")));
        QCOMPARE(dialog.detachmentNames(), QStringList{QStringLiteral("Kauyon")});
    }

    void factionOpponentFromTheDialog() {
        OpponentFixture f;
        // A roster text is stored before the dialog runs, so the test can show that confirming a
        // faction removes it.
        PlainPreferences::setString(kXmlKey, QStringLiteral("<roster id=\"old\"/>"));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        auto state = f.open(mine);
        state->incrementUse(Kind::Weapons, QStringLiteral("m::e::w"), 2);
        SetOpponentDialogState dialog(*state);
        QSignalSpy closed(&dialog, &SetOpponentDialogState::closeRequested);
        QCOMPARE(dialog.mode(), SetOpponentDialogState::Mode::ShareCode);
        dialog.setMode(SetOpponentDialogState::Mode::FactionDetachment);
        f.run(dialog.loadFactions());
        f.run(dialog.loadFactions()); // loaded once
        QCOMPARE(dialog.factionNames(), (QStringList{QStringLiteral("Orks"), QStringLiteral("Tau Empire")}));
        QCOMPARE(f.loader().rules->queries.count(QStringLiteral("factions")), 1);

        f.run(dialog.chooseFaction(QStringLiteral("Orks")));
        // Orks has two detachments in the fixture's rules, War Horde and Bully Boyz.
        QCOMPARE(dialog.detachmentNames().size(), 2);
        // Confirm needs both choices.
        QCOMPARE(awaitTask(dialog.submit()), SetOpponentDialogState::Outcome::Ignored);
        dialog.chooseDetachment(QStringLiteral("War Horde"));
        // Another faction clears the detachment list and choice.
        f.run(dialog.chooseFaction(QStringLiteral("Tau Empire")));
        QVERIFY(!dialog.chosenDetachment());
        QCOMPARE(dialog.detachmentNames(), QStringList{QStringLiteral("Kauyon")});
        QCOMPARE(awaitTask(dialog.submit()), SetOpponentDialogState::Outcome::Ignored);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(preference(kFactionKey), QStringLiteral("<absent>"));

        dialog.chooseDetachment(QStringLiteral("Kauyon"));
        f.loader().rules->queries.clear();
        // startTask keeps the outcome while settle lets the rule queries that submit awaits finish
        // in virtual time; only then are done and the value checked.
        auto outcome = startTask(dialog.submit());
        f.time.settle();
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, SetOpponentDialogState::Outcome::Confirmed);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(preference(kFactionKey), QStringLiteral("Tau Empire"));
        QCOMPARE(preference(kDetachmentKey), QStringLiteral("Kauyon"));
        QCOMPARE(preference(kXmlKey), QStringLiteral("<absent>"));
        QVERIFY(state->_isViewingOpponent);
        QVERIFY(!state->_opponentList);
        // The four queries for the detachment; the current roster stays the player's.
        QStringList queries = f.loader().rules->queries;
        // Sorting makes the check independent of the order in which the four queries ran.
        queries.sort();
        QCOMPARE(queries,
                 (QStringList{QStringLiteral("armyRules Kauyon"), QStringLiteral("detachmentRules Kauyon"),
                              QStringLiteral("generic"), QStringLiteral("stratagems Kauyon")}));
        QCOMPARE(*state->_detachmentName, QStringLiteral("Kauyon"));
        // Its army rules are the opponent's faction's, not the player's catalogue's.
        QCOMPARE(f.loader().rules->armyRulesCatalogues.last(), QStringLiteral("Tau Empire"));
        QCOMPARE(f.controller().currentArmyListPtr(), mine);
        QCOMPARE(state->shownRoster(), mine);
        // Use counts are not re-keyed: the player's stay, saved under the player's side.
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("m::e::w")), std::optional<int64_t>(1));
        // The player's count goes from 1 to 2 at the cap of 2, and is stored under player1_mine,
        // as on the player's side.
        state->incrementUse(Kind::Weapons, QStringLiteral("m::e::w"), 2);
        QCOMPARE(preference(QStringLiteral("used_weapons_player1_mine")), QStringLiteral("m::e::w:2"));
        QCOMPARE(preference(kLastLoaded), QStringLiteral("mine"));

        // Back to the player's side reloads the player's rules.
        f.run(state->_toggleOpponentView());
        QVERIFY(!state->_isViewingOpponent);
        QCOMPARE(*state->_detachmentName, QStringLiteral("Gladius"));
    }

    // ----- Clearing ------------------------------------------------------------------------

    void clearingReturnsToThePlayerAndKeepsCountsAndMarks() {
        OpponentFixture f;
        PlainPreferences::setString(
            kXmlKey, ArmyListParser::generateXml(*sideRoster(QStringLiteral("theirs"), QStringLiteral("W"),
                                                             QStringLiteral("War Horde"))));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        auto state = f.open(mine);
        f.run(state->_toggleOpponentView());
        QVERIFY(state->_isViewingOpponent);
        // This use is stored under used_weapons_opponent_theirs, and the checks after the clear
        // show it stays there.
        state->incrementUse(Kind::Weapons, QStringLiteral("t::e::w"), 1);
        state->_killUnit(QStringLiteral("theirs-u"));
        f.run(state->_clearOpponentList());
        QVERIFY(!state->_isViewingOpponent);
        QVERIFY(!state->hasOpponent());
        QVERIFY(!state->_isLoading);
        QCOMPARE(f.controller().currentArmyListPtr(), mine);
        // Clearing removes the roster text as well as the faction and detachment keys, so no form
        // of opponent is left to load.
        for (const QString& key : {kXmlKey, kFactionKey, kDetachmentKey})
            QCOMPARE(preference(key), QStringLiteral("<absent>"));
        QCOMPARE(preference(QStringLiteral("used_weapons_opponent_theirs")), QStringLiteral("t::e::w:1"));
        QVERIFY(state->_isUnitKilled(QStringLiteral("theirs-u")));
        QVERIFY(f.log.mentions(QStringLiteral("🔍 OPPONENT: Cleared opponent list")));
        // The next "VS" opens the dialog.
        QSignalSpy dialog(state.get(), &ViewRosterState::opponentDialogRequested);
        f.run(state->_toggleOpponentView());
        QCOMPARE(dialog.size(), 1);
    }

    void openingAnotherRosterKeepsTheOpponent() {
        OpponentFixture f;
        // Only a faction and detachment are stored; opening and closing a view leave them in place
        // for the next roster.
        PlainPreferences::setString(kFactionKey, QStringLiteral("Orks"));
        PlainPreferences::setString(kDetachmentKey, QStringLiteral("War Horde"));
        {
            auto state =
                f.open(sideRoster(QStringLiteral("one"), QStringLiteral("One"), QStringLiteral("Gladius")));
            QCOMPARE(*state->_opponentFaction, QStringLiteral("Orks"));
        }
        auto state =
            f.open(sideRoster(QStringLiteral("two"), QStringLiteral("Two"), QStringLiteral("Gladius")));
        QCOMPARE(*state->_opponentFaction, QStringLiteral("Orks"));
        QCOMPARE(*state->_opponentDetachment, QStringLiteral("War Horde"));
        // The second view also opens on the player's side, though an opponent is known.
        QVERIFY(!state->_isViewingOpponent);
    }

    // ----- The opponent's roster stays out of the player's rosters (mended) ------------------

    // Mended: a clear whose switch back is overtaken by a load of the
    // opponent's roster leaves that roster shown; a counter tap on it keeps
    // the count in memory but never stores the cleared opponent again.
    void aClearOvertakenOnTheOpponentsSideStaysCleared() {
        OpponentFixture f;
        PlainPreferences::setString(
            kXmlKey, ArmyListParser::generateXml(*sideRoster(QStringLiteral("theirs"), QStringLiteral("W"),
                                                             QStringLiteral("War Horde"))));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        // The player's roster is written first, so the file list checked later must hold only
        // mine.xml.
        f.library.writeRoster(*mine);
        auto state = f.open(mine);
        f.run(state->_toggleOpponentView());
        QVERIFY(state->_isViewingOpponent);
        const std::shared_ptr<ArmyList> theirs = state->_opponentList;
        // The 2000 ms delay holds back the clear's switch to the player's side; the load of the
        // opponent's roster, started with no delay, finishes first and leaves that roster shown.
        f.loader().gameSystemDelay = Milliseconds(2000);
        startDetached(state->_clearOpponentList(), QStringLiteral("test"));
        f.loader().gameSystemDelay = Milliseconds(0);
        startDetached(state->_loadListData(theirs), QStringLiteral("test"));
        f.time.advance(Milliseconds(3000));
        f.time.settle();
        QCOMPARE(f.controller().currentArmyListPtr(), theirs);
        for (const QString& key : {kXmlKey, kFactionKey, kDetachmentKey})
            QCOMPARE(preference(key), QStringLiteral("<absent>"));
        // The tap on the shown roster must not write the cleared opponent back to the store, nor
        // add a roster file to the library.
        state->incrementRosterCounter(QStringLiteral("CP"));
        f.time.settle();
        QCOMPARE(preference(kXmlKey), QStringLiteral("<absent>"));
        QCOMPARE(QDir(f.library.rosterDir()).entryList(QDir::Files, QDir::Name),
                 QStringList{QStringLiteral("mine.xml")});
        // The dialog's switch to the opponent waits while a clear runs.
        f.loader().gameSystemDelay = Milliseconds(2000);
        startDetached(state->_clearOpponentList(), QStringLiteral("test"));
        // showOpponentSide does not finish within the 1000 ms given while the clear's 2000 ms load
        // is still pending; the advance after it lets both finish.
        QVERIFY(!awaitTask(state->showOpponentSide(), 1000));
        f.time.advance(Milliseconds(3000));
        f.time.settle();
    }

    void opponentCountersNeverTouchThePlayersRosters() {
        OpponentFixture f;
        // The recording sync service logs every sync call, so the checks can show that no call
        // named the roster "same".
        RecordingListSyncService& sync = f.library.attachSync();
        // The player's own roster with the same id as the opponent's.
        auto own = sideRoster(QStringLiteral("same"), QStringLiteral("Own copy"), QStringLiteral("Gladius"));
        f.library.writeRoster(*own);
        // Bytes read before the opponent is shown are the reference that every later read of
        // same.xml must match.
        const QByteArray ownBytes = readTextFile(f.library.rosterPath(QStringLiteral("same"))).toUtf8();
        auto theirs =
            sideRoster(QStringLiteral("same"), QStringLiteral("Shared copy"), QStringLiteral("War Horde"));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        {
            auto state = f.openOnTheOpponentsSide(theirs, mine);
            QVERIFY(state->_isViewingOpponent);
            // The tap raises CP from 2 to 3 on the opponent's roster; the unit counter change is
            // also made on the opponent's unit.
            state->incrementRosterCounter(QStringLiteral("CP"));
            state->changeUnitCounter(QStringLiteral("same-u"), QStringLiteral("Wounds"), -1);
            f.time.settle();
            QCOMPARE(state->rosterCounterValue(QStringLiteral("CP")), 3);
            QCOMPARE(readTextFile(f.library.rosterPath(QStringLiteral("same"))).toUtf8(), ownBytes);
            QCOMPARE(sync.count(QStringLiteral("debouncedSyncSingleList same")), 0);
            QCOMPARE(sync.count(QStringLiteral("markListModified same")), 0);
            // The stored opponent text holds the tapped value and its own name, so the opponent's
            // changes live only in the opponent key.
            const ArmyList stored = ArmyListParser::parseArmyList(preference(kXmlKey));
            QCOMPARE(stored.counters->value(QStringLiteral("CP")), std::optional<int64_t>(3));
            QCOMPARE(stored.name, QStringLiteral("Shared copy"));
            // Closing on the opponent's side hands the player's roster back.
            state->close();
            QCOMPARE(f.controller().currentArmyListPtr(), mine);
        }
        // Nothing new among the player's roster files.
        QCOMPARE(QDir(f.library.rosterDir()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("mine.xml"), QStringLiteral("same.xml")}));
        // Reopened: the opponent's change survived.
        auto state = f.open(mine);
        QCOMPARE(state->_opponentList->counters->value(QStringLiteral("CP")), std::optional<int64_t>(3));
        QCOMPARE(readTextFile(f.library.rosterPath(QStringLiteral("same"))).toUtf8(), ownBytes);
    }

    // Mended: the player's roster reloaded by another screen while the
    // opponent is shown leaves the opponent's counters on the opponent's
    // roster, and switching back shows (and keeps current) the reloaded copy.
    void aRosterReloadedWhileTheOpponentIsShown() {
        OpponentFixture f;
        RecordingListSyncService& sync = f.library.attachSync();
        auto theirs = sideRoster(QStringLiteral("theirs"), QStringLiteral("Waaagh"), QStringLiteral("War Horde"));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        auto state = f.openOnTheOpponentsSide(theirs, mine);
        QVERIFY(state->_isViewingOpponent);
        const QByteArray mineBytes = readTextFile(f.library.rosterPath(QStringLiteral("mine"))).toUtf8();

        auto reloaded = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine, reloaded"), QStringLiteral("Gladius"));
        // The controller's current roster is replaced while the opponent is shown; the view must
        // show this copy when switching back.
        f.controller().setCurrentArmyList(reloaded);
        f.time.settle();
        state->incrementRosterCounter(QStringLiteral("CP"));
        f.time.settle();
        QCOMPARE(state->rosterCounterValue(QStringLiteral("CP")), 3);
        // The tap lands on the opponent's roster (3), while the reloaded player roster keeps its
        // starting value of 2 and its file stays unchanged.
        QCOMPARE(reloaded->counters->value(QStringLiteral("CP")), std::optional<int64_t>(2));
        QCOMPARE(readTextFile(f.library.rosterPath(QStringLiteral("mine"))).toUtf8(), mineBytes);
        QCOMPARE(sync.count(QStringLiteral("debouncedSyncSingleList mine")), 0);
        QCOMPARE(ArmyListParser::parseArmyList(preference(kXmlKey)).counters->value(QStringLiteral("CP")),
                 std::optional<int64_t>(3));

        f.run(state->_toggleOpponentView());
        QVERIFY(!state->_isViewingOpponent);
        // Switching back shows the reloaded copy, not the roster the view first opened, and
        // closing keeps it current.
        QCOMPARE(f.controller().currentArmyListPtr(), reloaded);
        QCOMPARE(state->shownRoster(), reloaded);
        state->close();
        QCOMPARE(f.controller().currentArmyListPtr(), reloaded);
    }

    // Mended: leaving on the opponent's side keeps the player's marks for the next opening.
    void closingOnTheOpponentsSideKeepsThePlayersMarks() {
        OpponentFixture f;
        PlainPreferences::setString(
            kXmlKey, ArmyListParser::generateXml(*sideRoster(QStringLiteral("theirs"), QStringLiteral("W"),
                                                             QStringLiteral("War Horde"))));
        auto mine = sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius"));
        {
            auto state = f.open(mine);
            // Both counts, 1 each, are stored under the player's keys for "mine" before the view
            // moves to the opponent's side.
            state->incrementUse(Kind::Weapons, QStringLiteral("m::e::w"), 2);
            state->incrementUse(Kind::Abilities, QStringLiteral("m::e::a"), 1);
            f.run(state->_toggleOpponentView());
            QVERIFY(state->_isViewingOpponent);
        } // destroyed on the opponent's side
        QCOMPARE(f.controller().currentArmyListPtr(), mine);
        QCOMPARE(preference(kLastLoaded), QStringLiteral("mine"));
        auto state = f.open(mine);
        // The reopening must not log "Different list detected", and both counts come back at 1
        // from the player's keys.
        QVERIFY(!f.log.mentions(QStringLiteral("Different list detected")));
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("m::e::w")), std::optional<int64_t>(1));
        QCOMPARE(state->usedAbilityCounts().value(QStringLiteral("m::e::a")), std::optional<int64_t>(1));
    }

    // Bad input: an opponent roster id that is not plain keeps its counts in memory only.
    void anOpponentIdThatIsNotPlainKeepsCountsInMemory() {
        OpponentFixture f;
        // The id holds a slash and "..", so the tracker refuses to build any store key from it.
        auto theirs = sideRoster(QStringLiteral("a/../b"), QStringLiteral("W"), QStringLiteral("War Horde"));
        PlainPreferences::setString(kXmlKey, ArmyListParser::generateXml(*theirs));
        auto state =
            f.open(sideRoster(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("Gladius")));
        f.run(state->_toggleOpponentView());
        QVERIFY(state->_isViewingOpponent);
        state->incrementUse(Kind::Weapons, QStringLiteral("x"), 1);
        QCOMPARE(state->usedWeaponCounts().value(QStringLiteral("x")), std::optional<int64_t>(1));
        QVERIFY(f.log.mentions(QStringLiteral("not a plain id")));
        // Every key in the preferences file, read as INI, is checked for pieces of the refused id.
        for (const QString& key : QSettings(PlainPreferences::filePath(), QSettings::IniFormat).allKeys())
            QVERIFY2(!key.contains(QLatin1String("a/")) && !key.contains(QLatin1String("..")),
                     qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestViewRosterOpponent)
#include "tst_view_roster_opponent.moc"
