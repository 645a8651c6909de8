/*
 * Tests how OverlayFeed turns the overlay source (rosters, expanded flags, use counts, killed
 * units, stratagems and rules) into an OverlayState snapshot. The helpers in the anonymous
 * namespace build one fixed roster through the roster-editor fixtures. Each test copies a fresh
 * Scenario into an OverlayFeedSource, builds the state and checks cards, names, chips and order.
 * The last test registers SecureStorageService and OverlayService on virtual time and checks when
 * pushes happen. cleanup empties the ServiceRegistry after every test function so those services
 * never leak into the next one.
 */
#include "parsers/army_list_parser.h"
#include "platform/service_registry.h"
#include "roster_editor_fixtures.h"
#include "secure_store_fakes.h"
#include "services/overlay_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"
#include "view_models/overlay_feed.h"

#include <QtTest>

using namespace RosterEditorFixtures;

namespace {

// Builds a profile whose characteristics keep the given order; each one gets the fixed type string
// "t" and a false last field, so only the key and value vary between characteristics.
std::shared_ptr<Profile> profile(const QString& id, const QString& name, const QString& typeName,
                                 const QList<QPair<QString, QString>>& characteristics) {
    auto made = std::make_shared<Profile>();
    made->id = id;
    made->name = name;
    made->typeName = typeName;
    for (const auto& [key, value] : characteristics)
        made->characteristics.append(
            std::make_shared<Characteristic>(Characteristic{key, QStringLiteral("t"), value, false}));
    return made;
}

// Creates the optional profile list on first use. Profiles keep their append order, and the tests
// index it directly, for example profiles->at(2) for the third profile given.
void give(Selection& selection, std::shared_ptr<Profile> made) {
    if (!selection.profiles)
        selection.profiles.emplace();
    selection.profiles->append(std::move(made));
}

// Creates the optional rule list on first use, the same way give does for profiles. The id is
// "rule-" plus the name; the other fields are left empty, false or nullopt.
void giveRule(Selection& selection, const QString& name) {
    if (!selection.rules)
        selection.rules.emplace();
    selection.rules->append(std::make_shared<const Rule>(Rule{QStringLiteral("rule-") + name, name, QString(), false,
                                                              {}, std::nullopt}));
}

// Makes a selection of type "model" whose number is the model count. The tests expect that count
// in card names such as "Ork Boyz (10)" and in profile counts.
std::unique_ptr<Selection> model(const QString& id, const QString& name, int64_t number) {
    auto made = std::make_unique<Selection>(id, name, QStringLiteral("entry-") + id, number);
    made->type = QStringLiteral("model");
    made->resetSelections(true);
    return made;
}

// A Unit-type statline whose last characteristic is Keywords. The statline check expects that
// characteristic to be left out of unit lines but to show up as keyword chips.
std::shared_ptr<Profile> statline(const QString& name) {
    return profile(QStringLiteral("p-") + name, name, QStringLiteral("Unit"),
                   {{QStringLiteral("M"), QStringLiteral("6\"")},
                    {QStringLiteral("T"), QStringLiteral("4")},
                    {QStringLiteral("W"), QStringLiteral("2")},
                    {QStringLiteral("Keywords"), QStringLiteral("Infantry, Imperium")}});
}

// A Ranged Weapons profile with Keywords as its last characteristic, which the merged check reads
// through characteristics.last(). A keyword list containing "One Shot" is what the oneShot check
// expects to become a use line.
std::shared_ptr<Profile> weapon(const QString& name, const QString& keywords) {
    return profile(QStringLiteral("w-") + name, name, QStringLiteral("Ranged Weapons"),
                   {{QStringLiteral("Range"), QStringLiteral("24\"")},
                    {QStringLiteral("A"), QStringLiteral("2")},
                    {QStringLiteral("BS"), QStringLiteral("3+")},
                    {QStringLiteral("Keywords"), keywords}});
}

// An Abilities-type profile with a single Description characteristic.
std::shared_ptr<Profile> ability(const QString& name, const QString& description) {
    return profile(QStringLiteral("a-") + name, name, QStringLiteral("Abilities"),
                   {{QStringLiteral("Description"), description}});
}

// A roster with:
//  - "Intercessors" (battleline, 5 models with bolt rifles and a one-shot krak
//    grenade), led by an attached "Captain" (character, 1 model);
//  - "Ork Boyz" (battleline, one statline over 10 models);
//  - "Predator" (vehicle) with a one-shot missile on a child of number 3;
//  - "Mystery" (a primary category outside the fixed ones);
//  - a selection without a type and the detachment choice.
struct Scenario {
    // Owns the whole selection tree. Each raw pointer below points into that tree, either as
    // returned by appendSelection or taken with get() before the unique_ptr is moved, so it is
    // valid only while roster is held.
    std::shared_ptr<ArmyList> roster;
    Selection* intercessors = nullptr;
    Selection* intercessorModels = nullptr;
    Selection* captain = nullptr;
    Selection* boyz = nullptr;
    Selection* predator = nullptr;
    Selection* missiles = nullptr;
    Selection* mystery = nullptr;
};

// Builds the roster used by most tests. The id is a parameter so the opponent test can build a
// second, independent roster. Top-level selections are appended in this order: det, int, boyz,
// pred, myst, untyped, cap. The expected card order is int, boyz, pred, myst.
Scenario scenario(const QString& rosterId = QStringLiteral("roster-1")) {
    Scenario made;
    auto mainForce = force(QStringLiteral("f1"), QStringLiteral("Army Roster"));

    auto config = child(QStringLiteral("det"), QStringLiteral("Detachment Choice"), 1, -1);
    config->resetSelections(true);
    // The detachment choice's child name is what every build reports as detachmentName. The det
    // selection itself must never become a card.
    config->appendSelection(child(QStringLiteral("det-choice"), QStringLiteral("Gladius Task Force"), 1, -1));
    mainForce->appendSelection(std::move(config));

    auto intercessors = unit(QStringLiteral("int"), QStringLiteral("Intercessors"), kBattleline);
    auto models = model(QStringLiteral("int-m"), QStringLiteral("Intercessor"), 5);
    give(*models, statline(QStringLiteral("Intercessor")));
    give(*models, weapon(QStringLiteral("Bolt rifle"), QStringLiteral("Assault, Heavy, Lethal Hits")));
    give(*models, weapon(QStringLiteral("Krak grenade"), QStringLiteral("Blast, One Shot")));
    // The pointer is taken before ownership moves into the unit; unitCards later derives the krak
    // grenade's use id from it.
    made.intercessorModels = models.get();
    intercessors->appendSelection(std::move(models));
    // Zeta (number 3) is appended before Alpha (number 1) so that the merged check proves
    // sub-selections are sorted by number (1, 3, then the 5 models) and not kept in insertion
    // order.
    intercessors->appendSelection(child(QStringLiteral("int-z"), QStringLiteral("Zeta upgrade"), 3, 10));
    intercessors->appendSelection(child(QStringLiteral("int-a"), QStringLiteral("Alpha upgrade"), 1, 5));
    // Only Oath of Moment should become an ability chip. Lethal Hits repeats a bolt rifle keyword,
    // Anti-Infantry 4+ has the anti- prefix, and Leader is left out by name.
    giveRule(*intercessors, QStringLiteral("Oath of Moment"));
    giveRule(*intercessors, QStringLiteral("Lethal Hits"));
    giveRule(*intercessors, QStringLiteral("Anti-Infantry 4+"));
    giveRule(*intercessors, QStringLiteral("Leader"));
    made.intercessors = mainForce->appendSelection(std::move(intercessors));

    auto boyz = unit(QStringLiteral("boyz"), QStringLiteral("Ork Boyz"), kBattleline);
    // The statline sits on the unit while the 10 models sit on a child, so the statline check
    // expects the unit line to carry the child's count of 10.
    give(*boyz, statline(QStringLiteral("Warband")));
    boyz->appendSelection(model(QStringLiteral("boyz-m"), QStringLiteral("Boy"), 10));
    made.boyz = mainForce->appendSelection(std::move(boyz));

    auto predator = unit(QStringLiteral("pred"), QStringLiteral("Predator"), kVehicle);
    // The missile child has number 3. With one use recorded, the expected line is "3x
    // Hunter-killer missile (1 used)"; the storm missile below has number 1 and gets no count
    // prefix.
    auto missiles = child(QStringLiteral("pred-hk"), QStringLiteral("Hunter-killer missiles"), 3, 0);
    give(*missiles, weapon(QStringLiteral("Hunter-killer missile"), QStringLiteral("One Shot")));
    made.missiles = missiles.get();
    predator->appendSelection(std::move(missiles));
    auto single = child(QStringLiteral("pred-sm"), QStringLiteral("Storm missile"), 1, 0);
    give(*single, weapon(QStringLiteral("Storm missile"), QStringLiteral("One Shot")));
    predator->appendSelection(std::move(single));
    made.predator = mainForce->appendSelection(std::move(predator));

    // No fixed primary category, only the added "not-fixed" one, so the unknownCategory check
    // expects this card to sort after all the others.
    auto mystery = unit(QStringLiteral("myst"), QStringLiteral("Mystery"), QString());
    mystery->categories->append(category(QStringLiteral("not-fixed"), QStringLiteral("Odd"), true));
    made.mystery = mainForce->appendSelection(std::move(mystery));

    // Built directly, without the model helper, so it has no type; the untyped check expects it to
    // yield no card.
    auto untyped = std::make_unique<Selection>(QStringLiteral("untyped"), QStringLiteral("No Type"),
                                               QStringLiteral("entry-untyped"), 1);
    mainForce->appendSelection(std::move(untyped));

    // Profile order is statline (0), Leader (1), Rites of Battle (2), Finest Hour (3); ritesUse
    // relies on index 2. Finest Hour says "once per battle round", which the chips check treats as
    // not once-per-battle.
    auto captain = unit(QStringLiteral("cap"), QStringLiteral("Captain"), kCharacter, QStringLiteral("model"));
    giveRule(*captain, QStringLiteral("Deep Strike"));
    give(*captain, statline(QStringLiteral("Captain")));
    give(*captain, ability(QStringLiteral("Leader"), QStringLiteral("This model can be attached.")));
    give(*captain, ability(QStringLiteral("Rites of Battle"), QStringLiteral("Once per battle, use a stratagem for 0CP.")));
    give(*captain, ability(QStringLiteral("Finest Hour"), QStringLiteral("Once per battle round, fight twice.")));
    // Attaches the captain to the unit with id "int". Its card merges into the Intercessors card
    // as "Intercessors + Captain (6)", which is 5 models plus 1.
    captain->attached = QStringLiteral("int");
    made.captain = mainForce->appendSelection(std::move(captain));

    made.roster = roster({mainForce}, rosterId);
    // This name appears in the lifeCycle log line and in the snapshot the service keeps.
    made.roster->name = QStringLiteral("Strike Force");
    return made;
}

// Returns a pointer into the given list, so it is valid only while that list lives. It returns
// nullptr when no unit matches, which the absence checks rely on.
const OverlayUnit* findUnit(const QList<OverlayUnit>& units, const QString& id) {
    for (const OverlayUnit& unit : units)
        if (unit.id == id)
            return &unit;
    return nullptr;
}

// Keeps the list order so that card order can be compared as a whole.
QStringList ids(const QList<OverlayUnit>& units) {
    QStringList list;
    for (const OverlayUnit& unit : units)
        list.append(unit.id);
    return list;
}

// Matches by prefix and returns the first hit, so "Krak grenade" finds the decorated name "Krak
// grenade (2 used)".
const OverlayProfile* findProfile(const QList<OverlayProfile>& profiles, const QString& start) {
    for (const OverlayProfile& p : profiles)
        if (p.name.startsWith(start))
            return &p;
    return nullptr;
}

} // namespace

class TestOverlayFeed : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function. It drops services registered by lifeCycle so
    // each later test starts with an empty registry.
    void cleanup() { ServiceRegistry::instance().clear(); }

    // Each row names one check. unitCards builds the same scenario and state for every row and
    // branches only on this string.
    void unitCards_data() {
        QTest::addColumn<QString>("check");
        QTest::newRow("leader merged before unattached cards") << QStringLiteral("merged");
        QTest::newRow("closed card keeps only used lines") << QStringLiteral("closed");
        QTest::newRow("single statline counts the models") << QStringLiteral("statline");
        QTest::newRow("one-shot weapon lines") << QStringLiteral("oneShot");
        QTest::newRow("chips leave out leader, anti- and weapon keywords") << QStringLiteral("chips");
        QTest::newRow("unknown category sorts last") << QStringLiteral("unknownCategory");
        QTest::newRow("untyped selection skipped") << QStringLiteral("untyped");
    }
    void unitCards() {
        QFETCH(QString, check);
        Scenario world = scenario();
        OverlayFeedSource source;
        source.playerList = world.roster;
        // Only int and boyz are open; pred has no entry, so the closed check expects its card to
        // be collapsed.
        source.expandedUnits = {{QStringLiteral("int"), true}, {QStringLiteral("boyz"), true}};
        // A use id is keyed by host unit, then the selection carrying the profile, then the
        // profile. The captain's rites use is keyed under the intercessors, the host of the merged
        // card, and not under the captain.
        const QString krakUse = OverlayFeedSource::useId(*world.intercessors, *world.intercessorModels,
                                                         *world.intercessorModels->profiles->at(2));
        const QString hkUse = OverlayFeedSource::useId(*world.predator, *world.missiles, *world.missiles->profiles->at(0));
        const Selection& storm = *world.predator->selections().at(1);
        const QString stormUse = OverlayFeedSource::useId(*world.predator, storm, *storm.profiles->at(0));
        const QString ritesUse = OverlayFeedSource::useId(*world.intercessors, *world.captain, *world.captain->profiles->at(2));
        // Krak grenade used 2 of 5, hunter-killer 1 of 3, storm missile 1 of 1; the expected "(2
        // used)", "(1 used)" and "(used)" suffixes follow from these numbers.
        source.usedWeaponCounts = {{krakUse, 2}, {hkUse, 1}, {stormUse, 1}};
        source.usedAbilityCounts = {{ritesUse, 1}};
        OverlayFeed feed(source);
        const OverlayState state = feed.buildOverlayState();
        QVERIFY(state.playerList);
        const OverlayListData& list = *state.playerList;
        QCOMPARE(list.detachmentName, std::optional<QString>(QStringLiteral("Gladius Task Force")));

        if (check == QLatin1String("merged")) {
            // cap is absorbed into int, while det and untyped give no card at all, so four cards
            // remain.
            QCOMPARE(ids(list.units), (QStringList{"int", "boyz", "pred", "myst"}));
            const OverlayUnit& merged = list.units.first();
            QCOMPARE(merged.name, QStringLiteral("Intercessors + Captain (6)"));
            QVERIFY(!findUnit(list.units, QStringLiteral("cap")));
            // The name counts 6 models, but selectionModelCount keeps only the host's 5.
            QCOMPARE(merged.selectionModelCount, 5);
            // The captain's own abilities join the card, renamed after him.
            QVERIFY(findProfile(merged.otherProfiles, QStringLiteral("Rites of Battle (Captain) (used)")));
            // Sub-selections: the host's costed or used children by number.
            QCOMPARE(merged.subSelections.size(), 3);
            QCOMPARE(merged.subSelections[0].name, QStringLiteral("Alpha upgrade"));
            QCOMPARE(merged.subSelections[1].name, QStringLiteral("Zeta upgrade"));
            const OverlaySubSelection& troopers = merged.subSelections[2];
            QCOMPARE(troopers.name, QStringLiteral("Intercessor"));
            QVERIFY(troopers.hasUsedWeapons && !troopers.hasUsedAbilities);
            QCOMPARE(troopers.weaponUsedCount, std::optional<int64_t>(2));
            // A sub-selection with no recorded weapon use reports nullopt, not zero.
            QCOMPARE(merged.subSelections[0].weaponUsedCount, std::nullopt);
            // The krak grenade is counted over five models: "(2 used)".
            const OverlayProfile* krak = findProfile(merged.weaponProfiles, QStringLiteral("Krak grenade"));
            QVERIFY(krak);
            QCOMPARE(krak->name, QStringLiteral("Krak grenade (2 used)"));
            // The count is the models' number, 5; the used count appears only in the name.
            QCOMPARE(krak->count, std::optional<int64_t>(5));
            QCOMPARE(krak->characteristics.last().name, QStringLiteral("Keywords"));
        } else if (check == QLatin1String("closed")) {
            const OverlayUnit* predator = findUnit(list.units, QStringLiteral("pred"));
            QVERIFY(predator);
            QVERIFY(!predator->expanded);
            // A collapsed card drops every profile and sub-selection line but still lists its used
            // one-shot weapons.
            QVERIFY(predator->unitProfiles.isEmpty() && predator->weaponProfiles.isEmpty() &&
                    predator->otherProfiles.isEmpty() && predator->subSelections.isEmpty());
            QCOMPARE(predator->usedWeapons,
                     (QStringList{"3x Hunter-killer missile (1 used)", "Storm missile (used)"}));
        } else if (check == QLatin1String("statline")) {
            const OverlayUnit* boyz = findUnit(list.units, QStringLiteral("boyz"));
            QVERIFY(boyz);
            QCOMPARE(boyz->name, QStringLiteral("Ork Boyz (10)"));
            QCOMPARE(boyz->unitProfiles.size(), 1);
            QCOMPARE(boyz->unitProfiles[0].count, std::optional<int64_t>(10));
            // Keywords are left out of unit lines but become keyword chips.
            for (const auto& c : boyz->unitProfiles[0].characteristics)
                QVERIFY(c.name != QLatin1String("Keywords"));
            QVERIFY(boyz->keywords.contains(QStringLiteral("Infantry")));
            // Never on a merged card: the intercessors' statline keeps its own count.
            const OverlayUnit& merged = list.units.first();
            // 6 would be the merged total (5 + 1); no statline line may carry it.
            for (const OverlayProfile& line : merged.unitProfiles)
                QVERIFY(line.count != std::optional<int64_t>(6));
        } else if (check == QLatin1String("oneShot")) {
            const OverlayUnit* predator = findUnit(list.units, QStringLiteral("pred"));
            QVERIFY(predator->usedWeapons.contains(QStringLiteral("3x Hunter-killer missile (1 used)")));
            QVERIFY(predator->usedWeapons.contains(QStringLiteral("Storm missile (used)")));
            const OverlayUnit& merged = list.units.first();
            // The prefix comes from the models' number, 5. Only the krak grenade appears because
            // the bolt rifle is not one-shot.
            QCOMPARE(merged.usedWeapons, (QStringList{"5x Krak grenade (2 used)"}));
            QCOMPARE(merged.usedAbilities, (QStringList{"Rites of Battle (used)"}));
        } else if (check == QLatin1String("chips")) {
            const OverlayUnit& merged = list.units.first();
            QVERIFY2(merged.abilities.contains(QStringLiteral("Oath of Moment")), qPrintable(merged.abilities.join(',')));
            QVERIFY(!merged.abilities.contains(QStringLiteral("Lethal Hits")));
            QVERIFY(!merged.abilities.contains(QStringLiteral("Leader")));
            for (const QString& chip : merged.abilities)
                QVERIFY2(!chip.toLower().startsWith(QLatin1String("anti-")), qPrintable(chip));
            // Once-per-battle abilities are use lines, not chips; "once per battle round" is not.
            QVERIFY(!merged.abilities.contains(QStringLiteral("Rites of Battle")));
            // Leader abilities are left out of the other profiles too, compared after the name
            // decorations are stripped.
            for (const OverlayProfile& other : merged.otherProfiles)
                QVERIFY2(OverlayFeed::extractBaseAbilityName(other.name).toLower() != QLatin1String("leader"),
                         qPrintable(other.name));
            QCOMPARE(merged.keywords.mid(0, 2), (QStringList{"Battleline", "Character"}));
        } else if (check == QLatin1String("unknownCategory")) {
            QCOMPARE(list.units.last().id, QStringLiteral("myst"));
        } else if (check == QLatin1String("untyped")) {
            QVERIFY(!findUnit(list.units, QStringLiteral("untyped")));
            QVERIFY(!findUnit(list.units, QStringLiteral("det")));
        }
    }

    // A unit attached to a unit that is attached itself (a chain the editor
    // allows) shows on the card of the chain's host, once.
    void aChainOfAttachmentsShowsOnTheHostsCard() {
        Scenario world = scenario();
        world.boyz->attached = QStringLiteral("cap");
        OverlayFeedSource source;
        source.playerList = world.roster;
        OverlayFeed feed(source);
        const OverlayListData list = *feed.buildOverlayState().playerList;
        QCOMPARE(ids(list.units), (QStringList{"int", "pred", "myst"}));
        QCOMPARE(list.units.first().name, QStringLiteral("Intercessors + Captain + Ork Boyz (16)"));
    }

    void killedUnitsGoToTheirOwnList() {
        Scenario world = scenario();
        OverlayFeedSource source;
        source.playerList = world.roster;
        // A killed unit moves from units to killedUnits instead of showing in both.
        source.killedUnitIds = {QStringLiteral("pred")};
        OverlayFeed feed(source);
        const OverlayListData list = *feed.buildOverlayState().playerList;
        QCOMPARE(ids(list.killedUnits), QStringList{QStringLiteral("pred")});
        QVERIFY(!findUnit(list.units, QStringLiteral("pred")));
    }

    void stratagemsAndRulesFollowTheSideShown() {
        Scenario player = scenario();
        Scenario opponent = scenario(QStringLiteral("roster-2"));
        OverlayFeedSource source;
        source.playerList = player.roster;
        source.opponentList = opponent.roster;
        // Of these two stratagems, only one reaches the list shown.
        source.detachmentStratagems = QList<Stratagem>{
            Stratagem{QStringLiteral("s1"), QStringLiteral("Armour of Contempt"), 1, QStringLiteral("When"), QString(),
                      QStringLiteral("Effect"), QString(), QString()},
            Stratagem{QStringLiteral("s2"), QStringLiteral("Closed"), 2, {}, {}, {}, {}, {}}};
        source.armyRules = QList<ArmyRule>{ArmyRule{QStringLiteral("r1"), QStringLiteral("Oath"), QStringLiteral("**x**")}};
        source.expandedStratagems = {{QStringLiteral("s1"), true}, {QStringLiteral("s2"), false}};
        source.expandedArmyRules = {{QStringLiteral("r1"), true}};
        OverlayFeed feed(source);

        OverlayState state = feed.buildOverlayState();
        QCOMPARE(state.playerList->stratagems.size(), 1);
        QCOMPARE(state.playerList->stratagems[0].targetRules, std::nullopt);
        QCOMPARE(state.playerList->stratagems[0].whenRules, std::optional<QString>(QStringLiteral("When")));
        QVERIFY(state.playerList->armyRulesExpanded);
        QVERIFY(!state.playerList->detachmentRulesExpanded);
        // Stratagems and the expanded flags for army rules appear only on the side being viewed,
        // which is the player's while isViewingOpponent is false.
        QVERIFY(state.opponentList->stratagems.isEmpty());
        QVERIFY(!state.opponentList->armyRulesExpanded);

        // The feed is not rebuilt: it reads the source at each build, so this change takes effect
        // on the next buildOverlayState.
        source.isViewingOpponent = true;
        state = feed.buildOverlayState();
        QVERIFY(state.playerList->stratagems.isEmpty());
        QCOMPARE(state.opponentList->stratagems.size(), 1);
        QVERIFY(state.opponentList->armyRulesExpanded);
    }

    // With no roster on either side, both lists are absent, not empty.
    void absentListsCountAsEmpty() {
        OverlayFeedSource source;
        OverlayFeed feed(source);
        const OverlayState state = feed.buildOverlayState();
        QVERIFY(!state.playerList);
        QVERIFY(!state.opponentList);

        // An opponent set by faction and detachment only gives no list.
        source.opponentDetachment = QStringLiteral("Waaagh! Tribe");
        QVERIFY(!feed.buildOverlayState().opponentList);
        // A roster without forces takes the chosen detachment.
        source.opponentList = roster({}, QStringLiteral("roster-9"));
        QCOMPARE(feed.buildOverlayState().opponentList->detachmentName,
                 std::optional<QString>(QStringLiteral("Waaagh! Tribe")));
    }

    // Builds 100 times with every card open, then compares the serialized roster. It also checks
    // that Zeta is still the second child, so sorting sub-selections for display never reorders
    // the roster itself.
    void snapshotsNeverChangeTheRoster() {
        Scenario world = scenario();
        OverlayFeedSource source;
        source.playerList = world.roster;
        source.expandedUnits = {{QStringLiteral("int"), true}, {QStringLiteral("boyz"), true}, {QStringLiteral("pred"), true}};
        const QByteArray before = ArmyListParser::generateXmlUtf8(*world.roster);
        OverlayFeed feed(source);
        for (int i = 0; i < 100; ++i)
            feed.buildOverlayState();
        QCOMPARE(ArmyListParser::generateXmlUtf8(*world.roster), before);
        QCOMPARE(world.intercessors->selections().at(1)->name, QStringLiteral("Zeta upgrade"));
    }

    // Each row strips one decoration: "(used)", "(N used)", an owner in parentheses, a "Leader:"
    // prefix, an "attached unit:" prefix in any case with extra spaces, or surrounding whitespace.
    void baseAbilityNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::newRow("used") << QStringLiteral("Rites of Battle (used)") << QStringLiteral("Rites of Battle");
        QTest::newRow("counted") << QStringLiteral("Grenades (2 used)") << QStringLiteral("Grenades");
        QTest::newRow("owner") << QStringLiteral("Rites of Battle (Captain) (used)") << QStringLiteral("Rites of Battle");
        QTest::newRow("leader prefix") << QStringLiteral("Leader: Bodyguard") << QStringLiteral("Bodyguard");
        QTest::newRow("attached unit") << QStringLiteral("attached  unit:  Aura") << QStringLiteral("Aura");
        QTest::newRow("plain") << QStringLiteral("  Deep Strike ") << QStringLiteral("Deep Strike");
    }
    void baseAbilityNames() {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QCOMPARE(OverlayFeed::extractBaseAbilityName(name), base);
        // This check does not depend on the row: a trailing number and space are dropped before
        // keywords are matched.
        QCOMPARE(OverlayFeed::normalizeKeywordForMatching(QStringLiteral("Sustained Hits 2 ")),
                 QStringLiteral("Sustained Hits"));
    }

    // --- Life cycle on the clock ---------------------------------------------------

    void lifeCycle_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("running");
        QTest::newRow("feeding") << true << true;
        QTest::newRow("disabled") << false << true;
        QTest::newRow("server stopped") << true << false;
    }
    void lifeCycle() {
        QFETCH(bool, enabled);
        QFETCH(bool, running);
        VirtualTime time;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        auto storage = std::make_shared<SecureStorageService>(backend);
        // Each started task is followed by time.settle() before the next step depends on its
        // result; the overlayEnabled setting is saved before the feed reads it.
        startTask(storage->init());
        time.settle();
        ServiceRegistry::instance().put<SecureStorageService>(storage);
        startTask(storage->saveDeviceSetting(QStringLiteral("overlayEnabled"), enabled));
        time.settle();
        OverlayService& service = ServiceRegistry::instance().put<OverlayService>(std::make_shared<OverlayService>(), true);
        time.settle();
        if (running)
            QVERIFY(service.startServer(0));

        Scenario world = scenario();
        OverlayFeedSource source;
        source.playerList = world.roster;
        source.displayedPlayerList = world.roster;
        // Held in a unique_ptr so the test can destroy the feed part way through and watch the
        // service lose its provider.
        auto feed = std::make_unique<OverlayFeed>(source);
        QList<qint64> pushes;
        const auto started = time.clock.now();
        // Records each push as milliseconds since start on the virtual clock, so the pushes list
        // holds push times, not a count.
        connect(feed.get(), &OverlayFeed::overlayPushed, this, [&] {
            pushes.append(std::chrono::duration_cast<Milliseconds>(time.clock.now() - started).count());
        });
        auto initialised = startTask(feed->initializeOverlayService());
        time.settle();
        QVERIFY(initialised->done);
        QCOMPARE(service.hasStateProvider(), enabled && running);
        // 4100 ms covers the expected pushes at 100, 500, 1000, 2000 and 4000 ms; there is no
        // further push before 4100.
        time.advance(Milliseconds(4100));
        if (!(enabled && running)) {
            QVERIFY(pushes.isEmpty());
            QVERIFY(!service.currentState());
            QVERIFY(log.mentions(enabled ? QStringLiteral("Overlay: Service not running, skipping state registration")
                                         : QStringLiteral("Overlay: Disabled in settings, skipping initialization")));
            // The server is stopped before the early return so it does not outlive this row.
            service.stopServer();
            return;
        }
        QCOMPARE(pushes, (QList<qint64>{100, 500, 1000, 2000, 4000}));
        QVERIFY(service.currentState() && service.currentState()->playerList);
        QVERIFY(log.mentions(QStringLiteral("Overlay: Player list loaded/changed: Strike Force")));

        // Closing the view withdraws the supplier and stops the pushes; the
        // last snapshot stays.
        feed.reset();
        QVERIFY(!service.hasStateProvider());
        time.advance(Milliseconds(10000));
        QCOMPARE(pushes.size(), 5);
        QCOMPARE(service.stateForRequest().playerList->name, QStringLiteral("Strike Force"));
        service.stopServer();
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestOverlayFeed)
#include "tst_overlay_feed.moc"
