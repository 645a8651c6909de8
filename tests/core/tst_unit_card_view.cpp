// What a game-day unit card shows, without widgets: the sub-selection lines,
// the profile tables (suffixes, values, keywords, headings, use marks and
// controls), what a tap on a control does, keyword descriptions and points.
// Trees are outlines (tests/support/selection_outline.h); the last test
// builds a real Space Marines roster (skipped without the shared data).

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "rules/rules_context.h"
#include "rules/rules_engine.h"
#include "services/cost_service.h"
#include "view_models/merged_units.h"
#include "view_models/unit_card_view.h"

#include "roster_library_support.h"
#include "selection_outline.h"
#include "test_support.h"

#include <QtTest>

using namespace UnitCardView;

namespace {

using Kind = UseTracking::Kind;

// Wraps one force in a new roster so that calls taking a roster, such as generateXml,
// subSelectionLines and pointsText, can see it.
std::unique_ptr<ArmyList> rosterOf(const std::shared_ptr<Force>& force) {
    auto roster = std::make_unique<ArmyList>(QStringLiteral("r1"), QStringLiteral("Roster"), QStringLiteral("gs"));
    RosterForceAccess::appendForce(*roster, force);
    return roster;
}

// Builds the use id that tracking keys on from the top selection's id, the selection holding the
// profile, and that profile; by default the profile is the holder's first.
QString useIdOf(const Selection& top, const Selection& holder, int profile = 0) {
    return UseRules::useId(top.id, holder, *holder.profiles->at(profile));
}

// Joins each row's label and use mark as they would read on the card, for example "Missile (x3) (1
// used)".
QStringList labels(const ProfileTableModel& table) {
    QStringList list;
    for (const ProfileRow& row : table.rows)
        list.append(row.label + row.useMark);
    return list;
}

// Picks the profile group that matches the title and builds its table. Only the unit table gets
// the card's total model count; the other tables pass 1. qFatal stops the whole run, because
// buildProfileTable returns no table for an empty group.
ProfileTableModel tableOf(const QString& title, const SelectionNodeView& unit, const UseTracking& tracking) {
    const GroupedProfiles grouped = getAllProfilesGrouped(unit);
    const ProfileList& profiles = title == kUnitProfiles     ? grouped.unit
                                  : title == kWeaponProfiles ? grouped.weapons
                                                             : grouped.other;
    const auto table = buildProfileTable(title, profiles, unit, grouped, tracking,
                                         title == kUnitProfiles ? getTotalModelCount(unit) : 1);
    if (!table)
        qFatal("no table");
    return *table;
}

} // namespace

// Each slot builds selection trees from outlines and checks the card models built from them. Most
// slots open a TempDataDir first, and keywordDescriptions and pointsOfAMergedUnit run without one.
class TestUnitCardView : public QObject {
    Q_OBJECT

private slots:
    // In the outline, indentation nests selections, and the fields after S are name, kind, number
    // and an optional id. P adds a profile, and $ adds points.
    void subSelectionLines() {
        TempDataDir data;
        const auto force = forceOf(QStringLiteral(
            "S Squad|unit|1|u\n"
            "  S Marines|model|5\n"
            "    S Bolter|upgrade|5\n"
            "      S Scope|upgrade|1\n"
            "      S Relic|upgrade|1\n"
            "        $ 5\n"
            "  S Sergeant|model|1\n"
            "    S Launcher|upgrade|1\n"
            "      P hk|Hunter-killer missile|Ranged Weapons|Keywords=One Shot\n"
            "  S Gunners|model|3\n"
            "    P ml|Missile|Ranged Weapons|Keywords=One Shot\n"
            "  S Banner|upgrade|2\n"
            "    P ob|Oath|Abilities|Description=Once per battle, ...\n"));
        // Children in outline order: 0 Marines, 1 Sergeant, 2 Gunners, 3 Banner; the indices below
        // rely on it.
        const Selection& squad = *force->selections()[0];
        const auto roster = rosterOf(force);
        // Serialised before any card call so that the end of the test can prove that sorting lines
        // left the roster unchanged.
        const QString before = ArmyListParser::generateXml(*roster);
        UseTracking tracking;
        // Children by number (stable), each shown; deeper ones only with points.
        QCOMPARE(UnitCardView::subSelectionLines(squad, tracking, roster.get()),
                 QStringList({"• Sergeant", "• 2x Banner", "• 3x Gunners", "• 5x Marines", "• 5x Bolter", "• Relic"}));
        // Uses: a zero-point grandchild appears once its weapon is used.
        const Selection& missile = *squad.selections()[1]->selections()[0];
        const Selection& gunners = *squad.selections()[2];
        const Selection& banner = *squad.selections()[3];
        // The last argument is the cap: 1 for the single launcher, 3 for the gunners and 2 for the
        // banner. Two uses of the gunners' missile give "2 used", and one banner use gives "1
        // used".
        tracking.increment(Kind::Weapons, useIdOf(squad, missile), 1);
        tracking.increment(Kind::Weapons, useIdOf(squad, gunners), 3);
        tracking.increment(Kind::Weapons, useIdOf(squad, gunners), 3);
        tracking.increment(Kind::Abilities, useIdOf(squad, banner), 2);
        QCOMPARE(UnitCardView::subSelectionLines(squad, tracking, roster.get()),
                 QStringList({"• Sergeant", "• Launcher (used)", "• 2x Banner (1 used)", "• 3x Gunners (2 used)",
                              "• 5x Marines", "• 5x Bolter", "• Relic"}));
        // The roster keeps its own order.
        QCOMPARE(ArmyListParser::generateXml(*roster), before);
    }

    // Abilities of the top selection itself are tracked with the selection as its own holder; a
    // null roster is accepted.
    void usedAbilitiesOfTheUnitItself() {
        TempDataDir data;
        const auto force = forceOf(QStringLiteral("S Hero|model|1|h\n  P a|Rite|Abilities|Description=once per battle\n"
                                                  "  P b|Aura|Abilities|Description=each turn\n"
                                                  "S Pack|model|3|p\n  P c|Howl|Unit rules|Description=Once per battle\n"
                                                  "  S Claws|upgrade|3\n"));
        const Selection& hero = *force->selections()[0];
        const Selection& pack = *force->selections()[1];
        UseTracking tracking;
        // Marks the hero's first profile, Rite, as used once with a cap of 1; Aura is never marked
        // and gets no line.
        tracking.increment(Kind::Abilities, useIdOf(hero, hero), 1);
        tracking.increment(Kind::Abilities, useIdOf(pack, pack), 3);
        // Howl is typed Unit rules yet counts under the Abilities kind; two uses against the
        // pack's cap of 3 give "2 used".
        tracking.increment(Kind::Abilities, useIdOf(pack, pack), 3);
        // Without children: only the used-ability lines.
        QCOMPARE(UnitCardView::subSelectionLines(hero, tracking, nullptr), QStringList({"• Rite (used)"}));
        QCOMPARE(UnitCardView::subSelectionLines(pack, tracking, nullptr),
                 QStringList({"• 3x Howl (2 used)", "• 3x Claws"}));
    }

    // A after a selection names the id of the unit it is attached to: the captain goes to the
    // squad, Lost to a missing id, and Bare to the squad with no children.
    void attachedLines() {
        TempDataDir data;
        const auto force = forceOf(QStringLiteral("S Squad|unit|1|u\n  S Marines|model|5\n"
                                                  "S Captain|model|1|c\n  A u\n  S Sword|upgrade|1\n"
                                                  "S Lost|model|1|l\n  A nowhere\n  S Axe|upgrade|1\n"
                                                  "S Bare|model|1|b\n  A u\n"));
        const auto roster = rosterOf(force);
        UseTracking tracking;
        QCOMPARE(UnitCardView::subSelectionLines(*force->selections()[1], tracking, roster.get()),
                 QStringList({"• Sword", "• Attached: Squad"}));
        QCOMPARE(UnitCardView::subSelectionLines(*force->selections()[2], tracking, roster.get()),
                 QStringList({"• Axe", "• Attached: Unknown Unit"}));
        // Bare is attached yet gets no lines: with no children the attached line is left out too.
        QVERIFY(UnitCardView::subSelectionLines(*force->selections()[3], tracking, roster.get()).isEmpty());
        // A merged card: attached units' children first at equal numbers, no attached line.
        const MergedUnit merged = MergedUnits::findAttachedUnits(*force)[0];
        // The merged name joins the unit with each selection attached to it, in force order; Lost
        // is not part of it.
        QCOMPARE(merged.name, QStringLiteral("Squad + Captain + Bare"));
        QCOMPARE(UnitCardView::subSelectionLines(merged, tracking, roster.get()),
                 QStringList({"• Sword", "• 5x Marines"}));
    }

    // Checks the (xN) suffixes: the unit profile counts every model of the card, and a weapon
    // counts the models of its holder.
    void unitTableSuffixes() {
        TempDataDir data;
        UseTracking tracking;
        const auto force = forceOf(QStringLiteral(
            "S Intercessor Squad|unit|1|u\n"
            "  P pu|Intercessor|Unit|M=6\";T=4;SV=3+*\n"
            "  S Intercessor Sergeant|model|1\n"
            "  S Intercessors|model|9\n"
            "    P w|Bolt rifle|Ranged Weapons|Range=24\";A=2;Keywords=Assault, Heavy\n"
            "S Captain|model|1|c\n  A u\n  P pc|Captain|Unit|M=6\"\n"));
        const Selection& squad = *force->selections()[0];
        // 1 sergeant plus 9 intercessors gives x10, passed in by tableOf as getTotalModelCount.
        QCOMPARE(labels(tableOf(kUnitProfiles, squad, tracking)), QStringList({"Intercessor (x10)"}));
        // The rifle sits under the nine Intercessors, so its suffix follows that holder's number
        // rather than the card's total.
        QCOMPARE(labels(tableOf(kWeaponProfiles, squad, tracking)), QStringList({"Bolt rifle (x9)"}));
        const MergedUnit merged = MergedUnits::findAttachedUnits(*force)[0];
        // On a merged card the model count gives no suffix.
        QCOMPARE(labels(tableOf(kUnitProfiles, merged, tracking)), QStringList({"Intercessor", "Captain"}));
    }

    // Covers the header, dropped empty values, keyword splitting, range cells, row order,
    // transport headings, rules and categories.
    void valuesKeywordsAndHeadings() {
        TempDataDir data;
        UseTracking tracking;
        const auto unit = selectionTree(QStringLiteral(
            "S Unit|unit|1|u\n"
            "  P pu|Trooper|Unit|M=6\";Keywords=Infantry;SV=4+*;W=;Description=\n"
            "  P w1|Rifle|Ranged Weapons|Range=24\";A=2;Keywords=Assault, Heavy\n"
            "  P w2|Pistol|Ranged Weapons|Range=12\";Keywords=-\n"
            "  P w3|Flamer|Ranged Weapons|Range=12\";Keywords=Ignores Cover,Torrent\n"
            "  P w4|Fist|Melee Weapons|A=3;Range=Melee\n"
            "  P o1|Invulnerable Save 4+|Abilities|Description=4+\n"
            "  P o2|Rhino|Transport|Capacity=■ 10 models■ no Jump\n"
            "  P o3|Boat|Transport|Capacity=2\n"
            "  P o4|Zeal|Abilities|Description=re-roll\n"
            "  R Oath|desc\n"
            "  K Configuration\n"
            "  K Infantry\n"
            "  K Order of Battle\n"));
        const ProfileTableModel units = tableOf(kUnitProfiles, *unit, tracking);
        QStringList header;
        for (const ProfileCell& cell : units.header)
            header.append(cell.name);
        // Keywords is left out of the header and goes to the row's keywords list instead.
        QCOMPARE(header, QStringList({"M", "SV", "W", "Description"})); // empty values stay in the header
        const ProfileRow& trooper = units.rows[0];
        // The values row keeps M and SV only, so cells[1] is the SV value with its modified mark.
        QCOMPARE(trooper.cells.size(), 2); // empty values leave the values row
        QCOMPARE(trooper.cells[1].pieces, QStringList({"4+*"}));
        QCOMPARE(trooper.keywords, QStringList({"Infantry"}));

        const ProfileTableModel weapons = tableOf(kWeaponProfiles, *unit, tracking);
        // Neither name nor outline order: the three ranged weapons come in this order, and Fist,
        // the melee weapon, comes last.
        QCOMPARE(labels(weapons), QStringList({"Pistol", "Flamer", "Rifle", "Fist"}));
        QCOMPARE(weapons.rows[2].keywords, QStringList({"Assault", "Heavy"}));
        // A keywords value of "-" gives an empty list.
        QVERIFY(weapons.rows[0].keywords.isEmpty());
        // Only a comma followed by a blank splits keywords, so "Ignores Cover,Torrent" stays one
        // keyword.
        QCOMPARE(weapons.rows[1].keywords, QStringList({"Ignores Cover,Torrent"}));
        QVERIFY(weapons.rows[2].cells[0].isRange);
        // isRange follows the characteristic's name, not its position: Fist lists A before Range.
        QVERIFY(!weapons.rows[3].cells[0].isRange && weapons.rows[3].cells[1].isRange);
        QCOMPARE(weapons.header.size(), 1); // the first profile's columns: Range

        const ProfileTableModel other = tableOf(kOtherProfiles, *unit, tracking);
        // The two transports come by name, Boat before Rhino, though Rhino is first in the
        // outline. Both carry the arrow.
        QCOMPARE(labels(other), QStringList({"Invulnerable Save 4+", "➤ Boat", "➤ Rhino", "Zeal"}));
        QVERIFY(other.header.isEmpty());
        QVERIFY(other.rows[0].cells.isEmpty()); // the replaced save shows its name only
        // Only the first transport row carries the Transport heading, and later rows of the group
        // leave it empty.
        QCOMPARE(other.rows[1].heading, QStringLiteral("Transport"));
        QVERIFY(other.rows[2].heading.isEmpty());
        QVERIFY(other.rows[3].heading.isEmpty());
        // The value is split at each ■, so a leading bullet leaves an empty first piece, and later
        // pieces begin with "■ ".
        QCOMPARE(other.rows[2].cells[0].pieces, QStringList({"", "■ 10 models", "■ no Jump"}));
        QCOMPARE(other.rules.size(), 1);
        // Configuration and Order of Battle are left out of the categories, and only Infantry
        // remains.
        QCOMPARE(other.categories, QStringList({"Infantry"}));
    }

    void modifiedBulletsAllCarryTheMark() {
        TempDataDir data;
        UseTracking tracking;
        // A trailing asterisk marks the whole value as modified, so every bullet piece carries it,
        // and a blank is added after the ■.
        const auto unit = selectionTree(QStringLiteral("S U|unit|1\n  P a|Aura|Abilities|Description=one■two*\n"));
        QCOMPARE(tableOf(kOtherProfiles, *unit, tracking).rows[0].cells[0].pieces,
                 QStringList({"one*", "■ two*"}));
    }

    void useMarksAndControls_data() {
        QTest::addColumn<int>("uses");
        QTest::addColumn<int>("models");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("controls");
        // One model with no uses shows no mark and a single Mark control.
        QTest::newRow("single, unused") << 0 << 1 << "Missile" << int(UseControls::Mark);
        QTest::newRow("single, used") << 1 << 1 << "Missile (used)" << int(UseControls::GiveBack);
        // One of three used keeps both controls; once all three are used, a single GiveBack
        // control remains.
        QTest::newRow("three, one used") << 1 << 3 << "Missile (x3) (1 used)" << int(UseControls::Pair);
        QTest::newRow("three, all used") << 3 << 3 << "Missile (x3) (3 used)" << int(UseControls::GiveBack);
    }

    void useMarksAndControls() {
        QFETCH(int, uses);
        QFETCH(int, models);
        TempDataDir data;
        const auto unit = selectionTree(QStringLiteral("S U|unit|1|u\n  S Gunner|model|%1\n"
                                                       "    P m|Missile|Ranged Weapons|Keywords=Blast, One Shot\n")
                                            .arg(models));
        const Selection& gunner = *unit->selections()[0];
        UseTracking tracking;
        for (int i = 0; i < uses; ++i)
            tracking.increment(Kind::Weapons, useIdOf(*unit, gunner), models);
        const ProfileRow row = tableOf(kWeaponProfiles, *unit, tracking).rows[0];
        QTEST(row.label + row.useMark, "label");
        QTEST(int(row.controls), "controls");
        QCOMPARE(row.cap, models);
        QCOMPARE(row.useId, useIdOf(*unit, gunner));
        // The red minus marks a use, the plus gives one back; a single control
        // gives back once used.
        const auto minus = tapFor(row, UseControl::Minus);
        const auto plus = tapFor(row, UseControl::Plus);
        QVERIFY(minus && plus);
        // A pair's minus adds a use and its plus gives one back. A single control adds only while
        // nothing is used; otherwise it gives one back.
        if (row.controls == UseControls::Pair) {
            QVERIFY(minus->add);
            QVERIFY(!plus->add);
        } else {
            QCOMPARE(minus->add, uses == 0);
        }
        QCOMPARE(minus->kind, Kind::Weapons);
        QCOMPARE(minus->cap, models);
    }

    // A press that comes before the card shows the one before it acts on the
    // counts as they are now: a single control toggles at every press, a
    // control of a pair does what it shows while the pair stands.
    void aTapActsOnTheCountsAsTheyAreNow_data() {
        QTest::addColumn<int>("shownUses");
        QTest::addColumn<int>("usesNow");
        QTest::addColumn<int>("models");
        QTest::addColumn<bool>("minus"); // the control pressed, as shown
        QTest::addColumn<bool>("add");
        // The single Mark control was shown, but a use is already recorded, so the press gives it
        // back.
        QTest::newRow("single: marked, pressed again") << 0 << 1 << 1 << true << false;
        QTest::newRow("single: given back, pressed again") << 1 << 0 << 1 << false << true;
        QTest::newRow("three: shown unused, one used") << 0 << 1 << 3 << true << true;
        // The pair was shown, but all three are now used, so the minus no longer adds and gives
        // one back.
        QTest::newRow("three: shown one used, all used") << 1 << 3 << 3 << true << false;
        // The pair still stands at 2 of 3, so the plus does what it shows and gives one back.
        QTest::newRow("three: a pair, give back") << 1 << 2 << 3 << false << false;
        QTest::newRow("as shown") << 1 << 1 << 3 << true << true;
    }
    void aTapActsOnTheCountsAsTheyAreNow() {
        QFETCH(int, shownUses);
        QFETCH(int, usesNow);
        QFETCH(int, models);
        QFETCH(bool, minus);
        TempDataDir data;
        const auto unit = selectionTree(QStringLiteral("S U|unit|1|u\n  S Gunner|model|%1\n"
                                                       "    P m|Missile|Ranged Weapons|Keywords=One Shot\n")
                                            .arg(models));
        const QString id = useIdOf(*unit, *unit->selections()[0]);
        UseTracking shown;
        for (int i = 0; i < shownUses; ++i)
            shown.increment(Kind::Weapons, id, models);
        // The row is built from the shown counts, and the tap below reads the counts as they are
        // now.
        const ProfileRow row = tableOf(kWeaponProfiles, *unit, shown).rows[0];
        UseTracking now;
        for (int i = 0; i < usesNow; ++i)
            now.increment(Kind::Weapons, id, models);
        const auto tap = tapFor(row, minus ? UseControl::Minus : UseControl::Plus, now);
        QVERIFY(tap);
        QTEST(tap->add, "add");
        QCOMPARE(tap->useId, id);
        QCOMPARE(tap->cap, int64_t(models));
        // Counts as shown: the row's own answer.
        QCOMPARE(tapFor(row, minus ? UseControl::Minus : UseControl::Plus, shown),
                 tapFor(row, minus ? UseControl::Minus : UseControl::Plus));
    }

    // Only the exact phrase "Once per battle" makes an ability tracked; "Once per battle round"
    // does not, and an untracked row offers no tap.
    void abilityCapsAndRowsWithoutAHolder() {
        TempDataDir data;
        const auto unit = selectionTree(QStringLiteral("S U|unit|1|u\n  S Pack|model|4\n"
                                                       "    P a|Howl|Abilities|Description=Once per battle\n"
                                                       "    P b|Round|Abilities|Description=Once per battle round\n"));
        UseTracking tracking;
        const ProfileTableModel other = tableOf(kOtherProfiles, *unit, tracking);
        QCOMPARE(other.rows[0].tracking, ProfileRow::Tracking::Ability);
        // The cap is the pack's number, 4, not the card's model count.
        QCOMPARE(other.rows[0].cap, 4); // the holder's number
        QCOMPARE(other.rows[1].tracking, ProfileRow::Tracking::None);
        QVERIFY(!tapFor(other.rows[1], UseControl::Minus));

        // A profile whose holder is not in the card's tree: a red minus that does nothing.
        auto foreign = std::make_shared<Profile>();
        foreign->id = QStringLiteral("x");
        foreign->name = QStringLiteral("Stray");
        foreign->typeName = QStringLiteral("Ranged Weapons");
        foreign->characteristics.append(
            std::make_shared<Characteristic>(Characteristic{QStringLiteral("Keywords"), {}, QStringLiteral("One Shot"), false}));
        const GroupedProfiles grouped = getAllProfilesGrouped(*unit);
        const auto table = buildProfileTable(kWeaponProfiles, {foreign}, *unit, grouped, tracking);
        QVERIFY(table);
        // The row still shows the Mark control, but without a use id it carries no use mark and
        // its tap yields nothing.
        QCOMPARE(table->rows[0].controls, UseControls::Mark);
        QVERIFY(!table->rows[0].useId);
        QVERIFY(table->rows[0].useMark.isEmpty());
        QVERIFY(!tapFor(table->rows[0], UseControl::Minus));
        // An empty profile list gives no table at all.
        QVERIFY(!buildProfileTable(kWeaponProfiles, {}, *unit, grouped, tracking));
    }

    // The keyword is looked up by its text, so "Sustained Hits 1" and "2" both reach the Sustained
    // Hits rule, with the holder's rules tried before the unit's. The axe has no Sustained Hits
    // keyword and still gets a description.
    void keywordDescriptions() {
        const auto unit = selectionTree(QStringLiteral(
            "S U|unit|1|u\n"
            "  R Sustained Hits|from the unit\n"
            "  R Lethal Hits|\n"
            "  S Gunner|model|1\n"
            "    P w|Gun|Ranged Weapons|Keywords=Sustained Hits 1\n"
            "    R Sustained Hits|from the holder\n"
            "  S Other|model|1\n"
            "    P v|Axe|Melee Weapons|Keywords=Lethal Hits\n"));
        const Profile& gun = *unit->selections()[0]->profiles->at(0);
        const Profile& axe = *unit->selections()[1]->profiles->at(0);
        // The Gunner holds the gun, so its own rule wins over the unit's.
        QCOMPARE(keywordDescription(QStringLiteral("Sustained Hits 1"), *unit, gun), QStringLiteral("from the holder"));
        // The holder has no such rule: the first in nested order.
        QCOMPARE(keywordDescription(QStringLiteral("Sustained Hits 2"), *unit, axe), QStringLiteral("from the unit"));
        // An empty description never matches.
        QCOMPARE(keywordDescription(QStringLiteral("Lethal Hits"), *unit, axe),
                 QStringLiteral("No description available for \"Lethal Hits\". This keyword description may not be "
                                "available in the current data files."));
    }

    // Points count each selection's own cost times its number, summed over the card.
    void pointsOfAMergedUnit() {
        const auto force = forceOf(QStringLiteral("S U|unit|1|u\n  $ 80\n  S M|model|5\n    $ 2\n"
                                                  "S A|model|1|a\n  A u\n  $ 60\n"));
        const auto roster = rosterOf(force);
        // 80 for the unit plus 2 for each of the five models gives 90.
        QCOMPARE(pointsText(*force->selections()[0], *roster), QStringLiteral("90 pts"));
        // 90 for the unit plus 60 for the attached model gives 150.
        QCOMPARE(pointsText(MergedUnits::findAttachedUnits(*force)[0], *roster), QStringLiteral("150 pts"));
        const auto empty = forceOf(QStringLiteral("S A|model|1|a\n  A nowhere\n"));
        // The force's only model has no points and its target id is missing. The expected text is
        // empty rather than "0 pts".
        QCOMPARE(pointsText(MergedUnits::findAttachedUnits(*empty)[0], *rosterOf(empty)), QString());
    }

    // Builds a roster from the shared game data and attaches a captain to a squad. It then checks
    // merged points, unit profile counts and that every card table builds, and that none of this
    // changes the roster.
    void realSpaceMarinesRoster() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        RosterLibraryFixture f;
        QVERIFY(f.loadRealSpaceMarines(source));
        AppController& c = *f.controller;
        RecordingConsole quiet;
        // Shared selection entries are filled in before the entry index below is searched by name.
        c.populateSharedSelectionEntries();
        auto force = std::make_shared<Force>(QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"),
                                             c.currentCatalogue()->id, c.currentCatalogue()->name, QStringLiteral("1"));
        auto roster = std::make_shared<ArmyList>(QStringLiteral("cards-real"), QStringLiteral("Gladius"),
                                                 c.currentGameSystem()->id, QList<std::shared_ptr<Force>>{force});
        roster->gameSystemName = QStringLiteral("wh40k-10e_main");
        roster->catalogue = c.currentCatalogue()->name;
        c.setCurrentArmyList(roster);
        // For each name, only the first index entry with that name is added. Its profiles are
        // resolved first, and the add is awaited before the next name.
        for (const QString& name : {QStringLiteral("Intercessor Squad"), QStringLiteral("Captain")}) {
            for (const auto& candidate : c.rulesContext().index.selectionEntriesFromLinks) {
                if (candidate->name == name) {
                    awaitTask(c.addSelectionFromEntry(force, c.rulesEngine().resolveProfiles(candidate)));
                    break;
                }
            }
        }
        // Processes the roster as a reload before it is inspected; after it, the force must hold
        // exactly the two added selections.
        c.updateArmyList(roster, {.isReload = true});
        QCOMPARE(force->selections().size(), 2);
        Selection* squad = force->selections()[0].get();
        Selection* captain = force->selections()[1].get();
        QCOMPARE(squad->name, QStringLiteral("Intercessor Squad"));
        // The attachment is set by hand after the update, and the roster is serialised only after
        // it, so later checks compare against the attached state.
        captain->attached = squad->id;
        const QString before = ArmyListParser::generateXml(*roster);

        const QList<MergedUnit> merged = MergedUnits::findAttachedUnits(*force);
        QCOMPARE(merged.size(), 1);
        QCOMPARE(merged[0].name, QStringLiteral("Intercessor Squad + Captain"));
        // The merged card's points must equal the sum of the cost service's points for each
        // selection.
        QCOMPARE(pointsText(merged[0], *roster),
                 QString::number(CostService::instance().calculateSelectionPoints(*squad) +
                                 CostService::instance().calculateSelectionPoints(*captain)) +
                     QStringLiteral(" pts"));

        // Every Unit profile counts the models of the selection holding it:
        // the Captain, the sergeant and the four Intercessors.
        const GroupedProfiles grouped = getAllProfilesGrouped(merged[0]);
        QCOMPARE(grouped.unit.size(), 3);
        int64_t units = 0;
        for (const auto& profile : grouped.unit) {
            const int64_t count = *grouped.counts.value(profileKey(*profile));
            const auto holder = UseRules::findSelectionContainingProfile(merged[0], *profile);
            QVERIFY(holder);
            QCOMPARE(count, holder->number());
            units += count;
        }
        // Adding the count of each Unit profile must give the squad's models plus the captain's
        // number.
        QCOMPARE(units, getTotalModelCount(*squad) + captain->number);

        // Every card of the roster, merged and plain, with every table.
        UseTracking tracking;
        // Builds lines and all three tables for the merged card and for each selection shown
        // alone. The results are not checked; the XML comparison after the loop shows that none of
        // this changed the roster.
        for (const SelectionNodeView unit : {SelectionNodeView(merged[0]), SelectionNodeView(*squad),
                                             SelectionNodeView(*captain)}) {
            const GroupedProfiles groups = getAllProfilesGrouped(unit);
            UnitCardView::subSelectionLines(unit, tracking, roster.get());
            for (const QString& title : {kUnitProfiles, kWeaponProfiles, kOtherProfiles})
                tableOf(title, unit, tracking);
            Q_UNUSED(groups);
        }
        QCOMPARE(ArmyListParser::generateXml(*roster), before);

        // The real one-shot missiles are tracked weapons.
        for (const char* id : {"2523-36d-531f-9910", "63a5-9c8a-4b8b-bf8b"}) {
            // Looks up two fixed entry ids in the index and expects the first profile of each to
            // count as a one-shot weapon.
            const auto entry = c.rulesContext().index.findSelectionEntry(QString::fromLatin1(id));
            QVERIFY2(entry && !entry->profiles.isEmpty(), id);
            QVERIFY2(UseRules::isOneShotWeapon(*entry->profiles.first()), qPrintable(entry->profiles.first()->name));
        }
    }
};

QTEST_GUILESS_MAIN(TestUnitCardView)
#include "tst_unit_card_view.moc"
