// Constraint validation of rosters: the counts, the parent search, the checks
// with their messages, the constraint modifiers and the violations dialog.

#include "controllers/app_controller.h"
#include "rules/constraints_service.h"
#include "rules/rules_engine.h"

#include "controller_services.h"
#include "index_records.h"
#include "recording_platform.h"
#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// Tests ConstraintsService against a small hand-built catalogue and roster kept in a RulesContext
// that a RulesEngine reads. init rebuilds the context, the engine and the catalogue before each
// test, and buildRoster installs a roster as the context's current army list, so every test starts
// from the same data. Most tests compare exact lists of violation messages, shaped as path > entry
// (scope) > group: requires type of value, but has count. Others call the service's underscore
// helpers directly to pin down counting, the parent search, satisfaction, message format and
// modifier arithmetic. The last tests cover the controller's own service and the dialog presenter.
QStringList messagesOf(const QList<ConstraintViolation>& violations) {
    QStringList messages;
    for (const ConstraintViolation& violation : violations)
        messages << violation.message;
    return messages;
}

// Builds a force with no selections. By default its entry id is force-entry and its name is Army.
std::shared_ptr<Force> makeForce(const QString& id = QStringLiteral("force-entry"),
                                 const QString& name = QStringLiteral("Army")) {
    return std::make_shared<Force>(id, name, QString(), QStringLiteral("Catalogue"), QString());
}

// Appends a child selection and returns it, now held by the parent. The child's id is entryId plus
// -sel, and its entry path is the parent's path, then ::, then entryId; under ::squad-a, the entry
// leader becomes ::squad-a::leader. groupPath sets entryGroupId, which is what group counts match
// on.
Selection* add(Selection& parent, const QString& entryId, const QString& name, int64_t number = 1,
               const std::optional<QString>& groupPath = std::nullopt) {
    auto child = selection(entryId + QStringLiteral("-sel"), name,
                           parent.entryId + QStringLiteral("::") + entryId, number);
    child->entryGroupId = groupPath;
    return parent.appendSelection(std::move(child));
}

// Builds a category, primary unless told otherwise. The entry id fills the second and fourth
// fields, and the third field gets a cl- prefix.
Category category(const QString& entryId, bool primary = true) {
    return Category{primary, entryId, QStringLiteral("cl-") + entryId, entryId, {}, {}};
}

} // namespace

// Holds the rules context and an engine built over it. init resets both before every test.
class TestConstraintsService : public QObject {
    Q_OBJECT

    RulesContext m_context;
    // Built over m_context in init. service() constructs every ConstraintsService from it, so init
    // must have run first.
    std::unique_ptr<RulesEngine> m_engine;

    // The catalogue of the validation roster: a unit "Squad A" with a
    // leader (max 1 in the force, an escort error), marines (with a bolter
    // and a weapons group), an entry with the data's special constraints, an
    // unlimited one, an unselected one and the warlord upgrade; the unit
    // carries the "Troops" category (max 1 in the roster).
    void buildIndex() {
        // The leader's maximum of 1 counts across the whole force, child selections included, so
        // the two squads' leaders give 2.
        auto leader = entry(QStringLiteral("leader"), QStringLiteral("Leader"), QStringLiteral("model"));
        auto leaderMax =
            constraint(QStringLiteral("leader-max"), QStringLiteral("max"), 1, QStringLiteral("force"));
        leaderMax->includeChildSelections = true;
        leader->constraints = {leaderMax};
        // The first error modifier's condition holds when the unit has fewer than 1 escort, which
        // yields the escort message for each leader. Adding an escort, as
        // aValidUnitGivesNoViolation does, removes it.
        leader->modifiers = {
            modifier(
                QStringLiteral("add"), QStringLiteral("error"), QStringLiteral("{this} needs an escort"),
                {condition(QStringLiteral("lessThan"), 1, QStringLiteral("escort"), QStringLiteral("unit"))}),
            modifier(QStringLiteral("add"), QStringLiteral("error"), QStringLiteral("Never raised"))};
        auto bolter = entry(QStringLiteral("bolter"), QStringLiteral("Bolter"));
        // A per-model minimum of 1 is scaled by the five marines, which is why the message reads
        // requires min of 5, but has 3.
        bolter->constraints = {constraint(QStringLiteral("bolter-min"), QStringLiteral("min"), 1)};
        auto weapons = group(QStringLiteral("weapons"), QStringLiteral("Weapons"));
        // The group maximum of 1 also scales to 5 for five marines. The group holds 3 swords + 3
        // axes = 6, so it fails.
        weapons->constraints = {constraint(QStringLiteral("weapons-max"), QStringLiteral("max"), 1)};
        weapons->selectionEntries = {entry(QStringLiteral("sword"), QStringLiteral("Sword")),
                                     entry(QStringLiteral("axe"), QStringLiteral("Axe"))};
        auto marine = entry(QStringLiteral("marine"), QStringLiteral("Marine"), QStringLiteral("model"));
        // The second squad holds no marine, so it reports requires min of 1, but has 0.
        marine->constraints = {constraint(QStringLiteral("marine-min"), QStringLiteral("min"), 1)};
        marine->selectionEntries = {bolter};
        marine->selectionEntryGroups = {weapons};
        auto patched = entry(QStringLiteral("patched"), QStringLiteral("Patched"));
        // Of these three, only the force minimum of 3 appears in the expected messages: has 2 in
        // the first squad and has 0 in the second. The two roster maximums of 0 raise nothing.
        patched->constraints = {constraint(QStringLiteral("c312-7a4e-3c9e-d35a"), QStringLiteral("max"), 0,
                                           QStringLiteral("roster")),
                                constraint(QStringLiteral("ignored-field"), QStringLiteral("max"), 0,
                                           QStringLiteral("roster"), QStringLiteral("716d-91b7-d55a-1022")),
                                constraint(QStringLiteral("c5a2-0842-57e9-1ab9"), QStringLiteral("min"), 3,
                                           QStringLiteral("force"))};
        auto unlimited = entry(QStringLiteral("unlimited"), QStringLiteral("Unlimited"));
        // A maximum of -1 means unlimited, so seven Unlimited raise nothing.
        unlimited->constraints = {constraint(QStringLiteral("unlimited-max"), QStringLiteral("max"), -1)};
        auto absent = entry(QStringLiteral("absent"), QStringLiteral("Absent"));
        // Neither squad holds Absent, yet both report its minimum of 1.
        absent->constraints = {constraint(QStringLiteral("absent-min"), QStringLiteral("min"), 1)};
        auto warlord = entry(QStringLiteral("warlord"), QStringLiteral("Warlord"));
        warlord->constraints = {constraint(QStringLiteral("warlord-max"), QStringLiteral("max"), 1)};
        // Links Warlord, without primary, to the warlord category. That category's roster minimum
        // shows up in a single unit's walk but is left out of roster results.
        warlord->categoryLinks = SharedList<CategoryLink>{categoryLink(QStringLiteral("warlord-cat"), false)};
        auto squad = entry(QStringLiteral("squad-a"), QStringLiteral("Squad A"), QStringLiteral("unit"));
        squad->selectionEntries = {leader, marine, patched, unlimited, absent, warlord};
        // not-indexed has no category entry, and no expected message mentions it.
        squad->categoryLinks = SharedList<CategoryLink>{categoryLink(QStringLiteral("troops"), true),
                                                        categoryLink(QStringLiteral("not-indexed"), false)};

        // The group links back to the loop entry that holds it.
        // dataLeadingBackToItselfEndsWithAWarning relies on this cycle.
        auto loopGroup = group(QStringLiteral("loop-group"), QStringLiteral("Loop Group"));
        loopGroup->entryLinks = {
            link(QStringLiteral("loop-link"), QStringLiteral("Loop"), QStringLiteral("loop"))};
        auto loop = entry(QStringLiteral("loop"), QStringLiteral("Loop Entry"), QStringLiteral("unit"));
        loop->selectionEntryGroups = {loopGroup};

        m_context.index.sharedSelectionEntries = {squad, loop};
        auto troops = std::make_shared<CategoryEntry>();
        troops->id = QStringLiteral("troops");
        troops->name = QStringLiteral("Troops");
        // Troops allows one per roster. Both squads carry the category, so each of them reports
        // has 2.
        troops->constraints = {
            constraint(QStringLiteral("troops-max"), QStringLiteral("max"), 1, QStringLiteral("roster"))};
        auto warlordCategory = std::make_shared<CategoryEntry>();
        warlordCategory->id = QStringLiteral("warlord-cat");
        warlordCategory->name = QStringLiteral("Warlord");
        auto warlordMin =
            constraint(QStringLiteral("warlord-min"), QStringLiteral("min"), 1, QStringLiteral("roster"));
        warlordMin->includeChildSelections = true;
        warlordCategory->constraints = {warlordMin};
        m_context.index.categoryEntries = {troops, warlordCategory};
    }

    // Two "Squad A": the first with a leader, five marines (a bolter for
    // three, three swords and three axes), two "Patched" and seven "Unlimited"; the
    // second with a leader only.
    std::shared_ptr<ArmyList> buildRoster() {
        auto force = makeForce();
        // Top-level selections use a ::entryId path, which add extends for each child level.
        auto first = selection(QStringLiteral("u1"), QStringLiteral("Squad A"), QStringLiteral("::squad-a"));
        first->categories = QList<Category>{category(QStringLiteral("troops"))};
        add(*first, QStringLiteral("leader"), QStringLiteral("Leader"));
        // The number 5 on the marines scales the per-model limits of the bolter and the weapons
        // group.
        Selection* marines = add(*first, QStringLiteral("marine"), QStringLiteral("Marine"), 5);
        add(*marines, QStringLiteral("bolter"), QStringLiteral("Bolter"), 3);
        add(*marines, QStringLiteral("sword"), QStringLiteral("Sword"), 3, QStringLiteral("weapons"));
        add(*marines, QStringLiteral("axe"), QStringLiteral("Axe"), 3, QStringLiteral("weapons"));
        // Two Patched, one short of the force minimum of 3.
        add(*first, QStringLiteral("patched"), QStringLiteral("Patched"), 2);
        add(*first, QStringLiteral("unlimited"), QStringLiteral("Unlimited"), 7);
        force->appendSelection(std::move(first));
        auto second = selection(QStringLiteral("u2"), QStringLiteral("Squad A"), QStringLiteral("::squad-a"));
        second->categories = QList<Category>{category(QStringLiteral("troops"))};
        // The second squad holds only a leader, so it lacks Marine, Patched and Absent and reports
        // each of their minimums.
        add(*second, QStringLiteral("leader"), QStringLiteral("Leader"));
        force->appendSelection(std::move(second));
        auto roster = std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Roster"),
                                                 QStringLiteral("sys"), QList<std::shared_ptr<Force>>{force});
        // Installs the roster as the context's current army list and returns it.
        m_context.setCurrentArmyList(roster);
        return roster;
    }

    // Builds a new service over the current engine on each call.
    ConstraintsService service() const { return ConstraintsService(*m_engine); }

private slots:
    // Runs before every test. It creates a new context and engine, then the catalogue, so changes
    // a test makes to the index do not carry over.
    void init() {
        m_context = RulesContext();
        m_engine = std::make_unique<RulesEngine>(m_context);
        buildIndex();
    }

    // Checks the full message list in walk order. The force's warlord message comes first, then
    // each squad in turn: leader, marine options, Patched, Absent, and finally the squad's Troops
    // category.
    void rosterMessages() {
        const auto roster = buildRoster();
        const QStringList unit{
            "Squad A > Leader (in force): requires max of 1, but has 2",
            "Squad A > Leader > Leader needs an escort",
        };
        // An option a unit does not hold is checked for its minimum: the
        // first squad lacks "Absent", the second holds only its leader.
        QStringList expected{"Force must have exactly one Warlord, but has none"};
        expected << unit
                 << QStringList{"Squad A > Marine > Bolter: requires min of 5, but has 3",
                                "Squad A > Marine > Weapons: requires max of 5, but has 6",
                                "Squad A > Patched (in force): requires min of 3, but has 2",
                                "Squad A > Absent: requires min of 1, but has 0",
                                "Squad A > Troops: requires max of 1, but has 2"}
                 << unit
                 << QStringList{"Squad A > Marine: requires min of 1, but has 0",
                                // The data's own-number constraint counts the absent option: 0.
                                "Squad A > Patched (in force): requires min of 3, but has 0",
                                "Squad A > Absent: requires min of 1, but has 0",
                                "Squad A > Troops: requires max of 1, but has 2"};
        QCOMPARE(messagesOf(service().validateArmyList(*roster)), expected);
        // listedMessages keeps each distinct text once, in first-seen order. The second squad's
        // repeats of the leader, Absent and Troops lines vanish, while its new Marine and Patched
        // lines stay.
        QCOMPARE(ConstraintsService::listedMessages(service().validateArmyList(*roster)),
                 QStringList({"Force must have exactly one Warlord, but has none",
                              "Squad A > Leader (in force): requires max of 1, but has 2",
                              "Squad A > Leader > Leader needs an escort",
                              "Squad A > Marine > Bolter: requires min of 5, but has 3",
                              "Squad A > Marine > Weapons: requires max of 5, but has 6",
                              "Squad A > Patched (in force): requires min of 3, but has 2",
                              "Squad A > Absent: requires min of 1, but has 0",
                              "Squad A > Troops: requires max of 1, but has 2",
                              "Squad A > Marine: requires min of 1, but has 0",
                              "Squad A > Patched (in force): requires min of 3, but has 0"}));
    }

    // The walk of one unit gives the warlord upgrade's category violation
    // (every character that is not the warlord has it); the roster check
    // leaves it out, like the dialog.
    void unselectedWarlordUpgradeIsCheckedButNotListed() {
        const auto roster = buildRoster();
        // The second squad, which holds only its leader.
        Selection& unit = *roster->forces()[0]->selections()[1];
        // _validateSelection walks one unit inside its force. The warlord category line appears
        // only in this path.
        const QStringList walked = messagesOf(service()._validateSelection(unit, *roster->forces()[0]));
        QVERIFY(walked.contains(QStringLiteral("Squad A > Warlord > Warlord: requires min of 1, but has 0")));
        QVERIFY(!messagesOf(service().validateArmyList(*roster))
                     .contains(QStringLiteral("Squad A > Warlord > Warlord: requires min of 1, but has 0")));
    }

    // Marines fixed to one weapon and a bolter each, one leader, five
    // "Patched": only the roster-wide problems are left.
    void aValidUnitGivesNoViolation() {
        const auto roster = buildRoster();
        Force& force = *roster->forces()[0];
        // Dropping the second squad leaves a single leader in the force, which meets the leader
        // maximum of 1.
        force.removeSelection(force.selections()[1].get());
        Selection& unit = *force.selections()[0];
        Selection& marines = *unit.selections()[1];
        // Five bolters for five marines meets the scaled minimum of 5.
        marines.selections()[0]->number = 5;
        // Taking out the axes leaves three swords, within the group maximum of 5.
        marines.takeSelection(marines.selections()[2].get());
        // Five Patched meets the force minimum of 3.
        unit.selections()[2]->number = 5;
        // An escort in the unit turns off the leader's escort error.
        add(unit, QStringLiteral("escort"), QStringLiteral("Escort"));
        add(unit, QStringLiteral("absent"), QStringLiteral("Absent")); // its minimum of 1
        // The only message left is the warlord category line, which a unit walk always reports
        // here.
        QCOMPARE(messagesOf(service()._validateSelection(unit, force)),
                 QStringList{"Squad A > Warlord > Warlord: requires min of 1, but has 0"});
    }

    // The name column changes case from row to row. The one-warlord row gives no message, so the
    // lookup matches the name whatever its case.
    void warlordCount_data() {
        QTest::addColumn<QList<int>>("warlords"); // per unit: the number of a "Warlord" child (0: none)
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QList<int>{0, 0} << "Warlord"
                              << "Force must have exactly one Warlord, but has none";
        // With no message at all, value(0) returns an empty string, which matches this row.
        QTest::newRow("one") << QList<int>{1, 0} << "WARLORD"
                             << "";
        QTest::newRow("two characters") << QList<int>{1, 1} << "WARLORD"
                                        << "Force must have exactly one Warlord, but has 2";
        // A single upgrade with number 2 counts as 2, because the count adds numbers rather than
        // selections.
        QTest::newRow("one with number 2") << QList<int>{2} << "warlord"
                                           << "Force must have exactly one Warlord, but has 2";
    }
    void warlordCount() {
        QFETCH(QList<int>, warlords);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        auto force = makeForce();
        // One Character unit per list item. A 0 leaves that unit without an upgrade.
        for (int number : warlords) {
            Selection* unit = force->appendSelection(
                selection(QStringLiteral("c"), QStringLiteral("Character"), QStringLiteral("::character")));
            if (number > 0) {
                Selection* upgrade = add(*unit, QStringLiteral("warlord"), name, number);
                add(*upgrade, QStringLiteral("warlord"), QStringLiteral("Warlord"), 5); // not searched
            }
        }
        // _validateForce checks just this force. value(0) reads the first message, or an empty
        // string when there is none.
        const QStringList messages = messagesOf(service()._validateForce(*force));
        QCOMPARE(messages.value(0), expected);
    }

    // Each force is checked on its own even when it has no selections, so two empty forces give
    // two warlord messages. A roster with no forces gives none.
    void forceWithoutSelectionsHasNoWarlord() {
        ArmyList roster(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("s"),
                        {makeForce(), makeForce()});
        QCOMPARE(messagesOf(service().validateArmyList(roster)),
                 QStringList({"Force must have exactly one Warlord, but has none",
                              "Force must have exactly one Warlord, but has none"}));
        QVERIFY(service()
                    .validateArmyList(ArmyList(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("s")))
                    .isEmpty());
    }

    // Only the force scope adds (in force) after the entry, and a group adds > and the group's
    // name. The type word is printed as given, so exactly reads requires exactly of.
    void messageFormat_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("force") << "force"
                               << "max" << false
                               << "Squad A > Leader (in force): requires max of 1, but has 2";
        QTest::newRow("roster") << "roster"
                                << "max" << false << "Squad A > Leader: requires max of 1, but has 2";
        QTest::newRow("group") << "parent"
                               << "min" << true << "Squad A > Leader > Options: requires min of 1, but has 2";
        QTest::newRow("force group")
            << "force"
            << "exactly" << true << "Squad A > Leader (in force) > Options: requires exactly of 1, but has 2";
    }
    void messageFormat() {
        QFETCH(QString, scope);
        QFETCH(QString, type);
        QFETCH(bool, withGroup);
        QFETCH(QString, expected);
        const auto options = group(QStringLiteral("g"), QStringLiteral("Options"));
        // The path is joined with >, followed by the constraint type, its value of 1 and the count
        // of 2.
        QCOMPARE(ConstraintsService::_generateViolationMessage(
                     *constraint(QStringLiteral("c"), type, 1, scope),
                     {QStringLiteral("Squad A"), QStringLiteral("Leader")}, 2,
                     withGroup ? options.get() : nullptr),
                 expected);
    }

    // min holds at or above the value, max at or below it, and exactly only when equal. A value of
    // -1 holds for any count, and an unknown type always holds.
    void satisfaction_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("satisfied");
        QTest::newRow("min below") << "min" << 2 << 1 << false;
        QTest::newRow("min at") << "min" << 2 << 2 << true;
        QTest::newRow("max at") << "max" << 2 << 2 << true;
        QTest::newRow("max above") << "max" << 2 << 3 << false;
        QTest::newRow("exactly below") << "exactly" << 2 << 1 << false;
        QTest::newRow("exactly at") << "exactly" << 2 << 2 << true;
        QTest::newRow("exactly above") << "exactly" << 2 << 3 << false;
        QTest::newRow("unlimited max") << "max" << -1 << 1000 << true;
        QTest::newRow("unlimited min") << "min" << -1 << 0 << true;
        QTest::newRow("unknown type") << "atMost" << 0 << 5 << true;
    }
    void satisfaction() {
        QFETCH(QString, type);
        QFETCH(int, value);
        QFETCH(int, count);
        QFETCH(bool, satisfied);
        QCOMPARE(
            ConstraintsService::_isConstraintSatisfied(*constraint(QStringLiteral("c"), type, value), count),
            satisfied);
    }

    // A scope that is no listed word, not the unit's entry id and not the own
    // selection's first group id counts 0; the unit's id counts its subtree.
    void otherScopes() {
        const auto roster = buildRoster();
        Selection& unit = *roster->forces()[0]->selections()[0];
        Selection& bolter = *unit.selections()[1]->selections()[0];
        const auto owner = entry(QStringLiteral("bolter"), QStringLiteral("Bolter"));
        // Checks one constraint of value 1 against the bolter selection, which has number 3,
        // inside the first squad.
        const auto check = [&](const QString& scope, const QString& type) {
            return messagesOf(service()._checkConstraints({constraint(QStringLiteral("c"), type, 1, scope)},
                                                          unit, bolter, *roster->forces()[0], *owner, false,
                                                          {QStringLiteral("Bolter")}));
        };
        // An unlisted scope counts 0, so a max of 1 holds and a min of 1 fails with has 0.
        QCOMPARE(check(QStringLiteral("elsewhere"), QStringLiteral("max")), QStringList{});
        QCOMPARE(check(QStringLiteral("elsewhere"), QStringLiteral("min")),
                 QStringList{"Bolter: requires min of 1, but has 0"});
        // Both the unit's entry id and the word unit count the bolters in the unit's subtree, 3
        // here.
        QCOMPARE(check(QStringLiteral("squad-a"), QStringLiteral("max")),
                 QStringList{"Bolter: requires max of 1, but has 3"});
        QCOMPARE(check(QStringLiteral("unit"), QStringLiteral("max")),
                 QStringList{"Bolter: requires max of 1, but has 3"});
    }

    // --- Counts and the parent search ---

    void counts() {
        const auto roster = buildRoster();
        Force& force = *roster->forces()[0];
        Selection& unit = *force.selections()[0];
        // Two models of one weapon (1 and 4), wherever they sit.
        Selection* second = add(unit, QStringLiteral("sergeant"), QStringLiteral("Sergeant"));
        add(*second, QStringLiteral("bolter"), QStringLiteral("Bolter"), 4);
        // Numbers are summed over the whole subtree by entry id: 3 bolters under the marines + 4
        // under the sergeant = 7. The unit itself counts 1 for its own id.
        QCOMPARE(ConstraintsService::_countMatchingSubselections(unit, u"bolter"), 7);
        QCOMPARE(ConstraintsService::_countMatchingSubselections(unit, u"squad-a"), 1);
        // Members are counted by entry group id, 3 swords + 3 axes = 6. The group's empty name
        // plays no part.
        QCOMPARE(
            ConstraintsService::_countGroupSelections(unit, *group(QStringLiteral("weapons"), QString())), 6);

        Selection empty(QString(), QString(), QString(), 0);
        const auto squadEntry = entry(QStringLiteral("squad-a"), QStringLiteral("Squad A"));
        // The counted selection changes the result. A blank selection gives 1 and the unit gives
        // 2. The leader inside the unit gives 0, or 2 once child selections are included.
        QCOMPARE(ConstraintsService::_countSelectionsInForce(empty, force, *squadEntry, false, false), 1);
        QCOMPARE(ConstraintsService::_countSelectionsInForce(unit, force, *squadEntry, false, false), 2);
        Selection& leader = *unit.selections()[0];
        QCOMPARE(ConstraintsService::_countSelectionsInForce(leader, force, *squadEntry, false, false), 0);
        QCOMPARE(ConstraintsService::_countSelectionsInForce(leader, force, *squadEntry, true, false), 2);

        // Categories: top-level units, or every selection with child selections.
        auto troops = std::make_shared<CategoryEntry>();
        troops->id = QStringLiteral("troops");
        leader.categories = QList<Category>{category(QStringLiteral("troops"), false)};
        leader.number = 3;
        // The leader now carries troops with number 3. Without child selections only the two
        // top-level units count, giving 2; with them the leader's 3 is added, giving 5.
        QCOMPARE(ConstraintsService::_countSelectionsInForce(unit, force, *troops, false, false), 2);
        QCOMPARE(ConstraintsService::_countSelectionsInForce(unit, force, *troops, true, false), 5);

        // A group with child selections matches by group path, without by the own path.
        const auto weapons = group(QStringLiteral("weapons"), QStringLiteral("Weapons"));
        Selection& marines = *unit.selections()[1];
        // From the marines, the weapons group counts 3 swords + 3 axes = 6. From the unit it
        // counts 2.
        QCOMPARE(ConstraintsService::_countSelectionsInForce(marines, force, *weapons, true, false), 6);
        QCOMPARE(ConstraintsService::_countSelectionsInForce(unit, force, *weapons, false, false), 2);

        // Points: the first "pts" cost of matching top-level selections, not times their number.
        force.selections()[0]->costs =
            SharedList<Cost>{cost(QStringLiteral("pts"), QStringLiteral("p"), QStringLiteral("90")),
                             cost(QStringLiteral("pts"), QStringLiteral("p"), QStringLiteral("5"))};
        force.selections()[0]->number = 3;
        force.selections()[1]->costs =
            SharedList<Cost>{cost(QStringLiteral("pts"), QStringLiteral("p"), QStringLiteral("x"))};
        // Points mode takes the first pts cost of each matching top-level unit. The first squad
        // gives 90: the second cost of 5 is skipped and number 3 does not multiply it. The second
        // squad's text x adds nothing.
        QCOMPARE(ConstraintsService::_countSelectionsInForce(unit, force, *squadEntry, true, true), 90);
        QCOMPARE(ConstraintsService::_countSelectionsInForce(unit, force, *troops, false, true), 90);
    }

    void parentSearch_data() {
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<QStringList>("idPath");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("expected"); // the found selection's entry path
        QTest::newRow("entry below the unit's entry")
            << "leader" << QStringList{"squad-a", "leader"} << QStringList{"Squad A", "Leader"} << false
            << "::squad-a";
        QTest::newRow("group of the unit")
            << "weapons" << QStringList{"squad-a"} << QStringList{"Squad A"} << true << "::squad-a";
        QTest::newRow("entry below a model")
            << "bolter" << QStringList{"squad-a", "marine", "bolter"}
            << QStringList{"Squad A", "Marine", "Bolter"} << false << "::squad-a::marine";
        QTest::newRow("group of a model") << "weapons" << QStringList{"squad-a", "marine"}
                                          << QStringList{"Squad A", "Marine"} << true << "::squad-a::marine";
        // A model reached through a link has the link id in its path: found by name.
        QTest::newRow("by name: the named child holding the owner")
            << "pistol" << QStringList{"linked-unit", "gunner", "pistol"}
            << QStringList{"Squad A", "Gunner", "Pistol"} << false << "::squad-a::lk::gunner";
        QTest::newRow("by name: the unit holding the owner")
            << "leader" << QStringList{"other", "leader"} << QStringList{"Squad A", "Leader"} << false
            << "::squad-a";
        QTest::newRow("by name: a descendant holding the owner by group")
            << "weapons" << QStringList{"x", "y"} << QStringList{"Squad A", "Marine"} << true
            << "::squad-a::marine";
        // When no selection matches, the search falls back to the unit itself.
        QTest::newRow("nothing: the unit")
            << "nothing" << QStringList{"x", "y"} << QStringList{"Nobody"} << false << "::squad-a";
    }
    void parentSearch() {
        QFETCH(QString, ownerId);
        QFETCH(QStringList, idPath);
        QFETCH(QStringList, path);
        QFETCH(bool, group);
        QFETCH(QString, expected);
        const auto roster = buildRoster();
        Selection& unit = *roster->forces()[0]->selections()[0];
        // Adds a Gunner whose entry path passes through the link id lk and which holds a Pistol,
        // for the rows that search by name.
        auto gunner =
            selection(QStringLiteral("g"), QStringLiteral("Gunner"), QStringLiteral("::squad-a::lk::gunner"));
        add(*gunner, QStringLiteral("pistol"), QStringLiteral("Pistol"));
        unit.appendSelection(std::move(gunner));
        QCOMPARE(ConstraintsService::_findParentSelection(unit, ownerId, idPath, path, group).entryId,
                 expected);
    }

    // --- Constraint modifiers ---

    void constraintModifiers_data() {
        QTest::addColumn<SharedList<Modifier>>("modifiers");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // Builds a modifier aimed at the constraint id target, with optional conditions.
        const auto mod = [](const QString& type, const QString& value,
                            SharedList<Condition> conditions = {}) {
            return Shared<Modifier>(modifier(type, QStringLiteral("target"), value, conditions));
        };
        // Repeats once per marine in the squad-a scope, without child selections. The test raises
        // the marine numbers to 1 + 2 + 3 = 6, so the increment gives 1 + 1 x 6 = 7.
        auto repeated = modifier(QStringLiteral("increment"), QStringLiteral("target"), QStringLiteral("1"));
        auto repeat = std::make_shared<Repeat>();
        repeat->value = 1;
        repeat->childId = QStringLiteral("marine");
        repeat->scope = QStringLiteral("squad-a");
        repeat->includeChildSelections = false;
        repeated->repeats = SharedList<Repeat>{repeat};
        // A copy whose repeat looks for an id no selection has, so the repeat count is 0 and
        // nothing is added.
        auto neverRepeated = std::make_shared<Modifier>(*repeated);
        auto noRepeat = std::make_shared<Repeat>(*repeat);
        noRepeat->childId = QStringLiteral("nothing-here");
        neverRepeated->repeats = SharedList<Repeat>{noRepeat};
        // A set and an increment give the same result in either order: set 3, plus 2, is 5.
        QTest::newRow("set then increment")
            << SharedList<Modifier>{mod("set", "3"), mod("increment", "2")} << 1 << 5;
        QTest::newRow("increment then set")
            << SharedList<Modifier>{mod("increment", "2"), mod("set", "3")} << 1 << 5;
        // Among the sets, the last one whose conditions hold decides. That gives 4, because the
        // set to 9 has a failing condition.
        QTest::newRow("the last holding set decides")
            << SharedList<Modifier>{mod("set", "3"), mod("set", "4"), mod("set", "9", {fails()})} << 1 << 4;
        QTest::newRow("increments add up")
            << SharedList<Modifier>{mod("increment", "2"), mod("increment", "3")} << 1 << 6;
        QTest::newRow("times the repeat count (1 + 1 x 6)")
            << SharedList<Modifier>{Shared<Modifier>(repeated)} << 1 << 7;
        QTest::newRow("a repeat count of 0 adds nothing")
            << SharedList<Modifier>{Shared<Modifier>(neverRepeated)} << 1 << 1;
        // Increments and decrements are summed first and only the total is held at 0. For example,
        // 1 - 3 + 2 = 0, not the 2 that clamping after the decrement would give.
        QTest::newRow("a decrement stops at 0") << SharedList<Modifier>{mod("decrement", "3")} << 1 << 0;
        QTest::newRow("a decrement then an increment add up")
            << SharedList<Modifier>{mod("decrement", "3"), mod("increment", "2")} << 1 << 0;
        QTest::newRow("an increment then a decrement add up")
            << SharedList<Modifier>{mod("increment", "2"), mod("decrement", "3")} << 1 << 0;
        QTest::newRow("the order of a decrement and an increment does not matter")
            << SharedList<Modifier>{mod("decrement", "2"), mod("increment", "1")} << 1 << 0;
        QTest::newRow("a sum below 0 is held at 0") << SharedList<Modifier>{mod("increment", "1"), mod("decrement", "5")}
                                                    << 1 << 0;
        QTest::newRow("failing conditions change nothing")
            << SharedList<Modifier>{mod("increment", "2", {fails()})} << 1 << 1;
        // A non-numeric value counts as 0, and a set with it replaces the starting 4.
        QTest::newRow("a text value counts 0") << SharedList<Modifier>{mod("set", "many")} << 4 << 0;
        // -1 means unlimited and stays unlimited through later increments and decrements. An
        // unlimited starting value changes only through a set, after which increments apply again.
        QTest::newRow("a negative set in the data means unlimited")
            << SharedList<Modifier>{mod("set", "-1")} << 3 << -1;
        QTest::newRow("unlimited stays unlimited")
            << SharedList<Modifier>{mod("set", "-1"), mod("increment", "2"), mod("decrement", "5")} << 3
            << -1;
        QTest::newRow("an unlimited value in the data")
            << SharedList<Modifier>{mod("increment", "1")} << -1 << -1;
        QTest::newRow("a set after unlimited in the data")
            << SharedList<Modifier>{mod("set", "0"), mod("increment", "1")} << -1 << 1;
        // A modifier type other than set, increment or decrement, such as append, is ignored.
        QTest::newRow("other types change nothing") << SharedList<Modifier>{mod("append", "2")} << 1 << 1;
    }
    void constraintModifiers() {
        QFETCH(SharedList<Modifier>, modifiers);
        QFETCH(int, value);
        QFETCH(int, expected);
        const auto roster = buildRoster();
        Selection& unit = *roster->forces()[0]->selections()[0];
        Selection* marines = unit.selections()[1].get();
        // Sets the marine numbers to 1, 2 and 3, a total of 6 for the repeat rows.
        marines->number = 1;
        add(unit, QStringLiteral("marine"), QStringLiteral("Marine"), 2);
        add(unit, QStringLiteral("marine"), QStringLiteral("Marine"), 3);
        auto owner = entry(QStringLiteral("owner"), QStringLiteral("Owner"));
        owner->modifiers = modifiers;
        const auto target = constraint(QStringLiteral("target"), QStringLiteral("max"), value);
        const auto other = constraint(QStringLiteral("other"), QStringLiteral("max"), value);
        const SharedList<Constraint> given{target, other};
        // Applies the owner's modifiers to two constraints, with the marines as the selection and
        // the unit as the parent. Only target is named by the modifiers.
        const auto result = service().processConstraintModifiers(given, *marines, *owner, &unit);
        // The result carries the new value under the same id. The untouched constraint compares
        // equal to the one given. The original target keeps its value, so the changed value lives
        // in a new constraint.
        QCOMPARE(int(result[0]->value), expected);
        QCOMPARE(result[1], Shared<Constraint>(other));
        QCOMPARE(int(target->value), value);
        QCOMPARE(result[0]->id, QStringLiteral("target"));
    }

    // An option the file hides and a modifier shows (an enhancement shown to
    // one kind of model) has its limits checked like any shown option.
    void anOptionShownByAModifierIsChecked_data() {
        QTest::addColumn<SharedList<Modifier>>("modifiers");
        QTest::addColumn<QStringList>("expected");
        const QStringList twice{"Banner Squad > Pennant: requires max of 1, but has 2"};
        // Setting hidden to false shows the pennant. Each squad then reports has 2, because the
        // roster-scope count includes both squads' pennants.
        QTest::newRow("shown by its modifier")
            << SharedList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("false"))}
            << twice;
        QTest::newRow("hidden by the file alone") << SharedList<Modifier>{} << QStringList{};
        QTest::newRow("its modifier does not hold")
            << SharedList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("false"),
                                             {fails()})}
            << QStringList{};
    }
    void anOptionShownByAModifierIsChecked() {
        QFETCH(SharedList<Modifier>, modifiers);
        QFETCH(QStringList, expected);
        auto pennant = entry(QStringLiteral("pennant"), QStringLiteral("Pennant"));
        pennant->hidden = true;
        pennant->modifiers = modifiers;
        auto once = constraint(QStringLiteral("pennant-max"), QStringLiteral("max"), 1, QStringLiteral("roster"));
        once->includeChildSelections = true;
        pennant->constraints = {once};
        auto squad = entry(QStringLiteral("banner-squad"), QStringLiteral("Banner Squad"), QStringLiteral("unit"));
        squad->selectionEntries = {pennant};
        m_context.index.sharedSelectionEntries = {squad};
        m_context.index.categoryEntries = {};
        m_context.index.reindex();
        auto force = makeForce();
        for (const QString& id : {QStringLiteral("b1"), QStringLiteral("b2")}) {
            Selection* unit = force->appendSelection(
                selection(id, QStringLiteral("Banner Squad"), QStringLiteral("::banner-squad")));
            add(*unit, QStringLiteral("pennant"), QStringLiteral("Pennant"));
        }
        const auto roster = std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Roster"),
                                                       QStringLiteral("sys"), QList<std::shared_ptr<Force>>{force});
        m_context.setCurrentArmyList(roster);
        QStringList messages = messagesOf(service().validateArmyList(*roster));
        // No warlord exists in this roster, so its message is removed. expected + expected
        // reflects one line from each of the two squads.
        messages.removeAll(QStringLiteral("Force must have exactly one Warlord, but has none"));
        QCOMPARE(messages, expected + expected);
    }

    // --- Bad input ---

    void entryNotInTheIndexGivesNothing() {
        auto force = makeForce();
        Selection* unknown = force->appendSelection(
            selection(QStringLiteral("x"), QStringLiteral("Unknown"), QStringLiteral("::nowhere")));
        unknown->appendSelection(
            selection(QStringLiteral("y"), QStringLiteral("Warlord"), QStringLiteral("::nowhere::w")));
        // The unknown entry adds nothing. The empty result also means the child named Warlord
        // satisfies the force's warlord check.
        QCOMPARE(messagesOf(service()._validateForce(*force)), QStringList{});
    }

    // An entry whose group links back to the entry ends with the warning.
    void dataLeadingBackToItselfEndsWithAWarning() {
        auto force = makeForce();
        force->appendSelection(
            selection(QStringLiteral("u"), QStringLiteral("Loop Entry"), QStringLiteral("::loop")));
        // Collects the warnings logged during the walk that follows.
        RecordingLog log;
        // The walk gives no violations. It stops at the cycle and logs exactly one warning naming
        // the entry and its id.
        QCOMPARE(messagesOf(service()._validateSelection(*force->selections()[0], *force)), QStringList{});
        QCOMPARE(
            log.messages(LoggingService::Level::Warning),
            QStringList{
                "Stopped the constraint validation walk over the game data: Loop Entry (loop) leads back "
                "to itself, not followed further"});
    }

    // A service without an engine sees no game data.
    void serviceWithoutEngine() {
        const auto roster = buildRoster();
        // Without an engine, only the force-level warlord check produces a message.
        QCOMPARE(messagesOf(ConstraintsService().validateArmyList(*roster)),
                 QStringList{"Force must have exactly one Warlord, but has none"});
    }

    // The controller's own service checks against the controller's game data.
    void controllerServiceSeesTheControllersGameData() {
        TempDataDir data;
        ControllerServices services;
        AppController controller;
        // Copies the test catalogue into the controller's own context. Its service must then give
        // the same messages as the test's engine.
        controller.rulesContext().index.sharedSelectionEntries = m_context.index.sharedSelectionEntries;
        controller.rulesContext().index.categoryEntries = m_context.index.categoryEntries;
        const auto roster = buildRoster();
        QCOMPARE(messagesOf(controller.constraintsService().validateArmyList(*roster)),
                 messagesOf(service().validateArmyList(*roster)));
    }

    // --- Options the unit does not hold (tests/fixtures/rules/absent_options.cat) ---

    void absentOptionsAreCheckedForTheirMinimums_data() {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all required held") << QStringList{"required", "exact"} << QStringList{};
        QTest::newRow("required child removed")
            << QStringList{"exact"} << QStringList{"Leader > Character Upgrade: requires min of 1, but has 0"};
        QTest::newRow("exactly-one child removed")
            << QStringList{"required"} << QStringList{"Leader > Exact Upgrade: requires exactly of 1, but has 0"};
        QTest::newRow("both removed") << QStringList{}
                                      << QStringList{"Leader > Character Upgrade: requires min of 1, but has 0",
                                                     "Leader > Exact Upgrade: requires exactly of 1, but has 0"};
    }
    void absentOptionsAreCheckedForTheirMinimums() {
        QFETCH(QStringList, held);
        QFETCH(QStringList, expected);
        RulesContext context;
        // Loads the fixture catalogue into the context and returns its unit, which starts with no
        // children here.
        Selection* unit = setUpUnitRoster(context, QStringLiteral("absent_options.cat"));
        for (const QString& id : std::as_const(held)) {
            Selection* child = add(*unit, id, id);
            // required is given an inner child, and the rows that hold required expect no
            // violation for it.
            if (id == QLatin1String("required"))
                add(*child, QStringLiteral("inner"), QStringLiteral("inner"));
        }
        const RulesEngine engine(context);
        Force& force = *context.currentArmyList().forces().first();
        QCOMPARE(messagesOf(ConstraintsService(engine)._validateSelection(*unit, force)), expected);
        // Checking leaves the unit as it was.
        QCOMPARE(unit->selections().size(), size_t(held.size()));
    }

    // --- The dialog ---

    void dialogListsTheMessages() {
        RecordingDialogPresenter dialogs;
        // An empty list opens no dialog.
        ConstraintsService().showConstraintViolations({});
        QVERIFY(dialogs.requests.isEmpty());
        // The Warlord > Warlord category line is not listed, even with surrounding spaces. The
        // other two lines keep their order.
        ConstraintsService().showConstraintViolations(
            {QStringLiteral("Squad A > Leader: requires max of 1, but has 2"),
             QStringLiteral(" Captain > Warlord > Warlord: requires min of 1, but has 0  "),
             QStringLiteral("Force must have exactly one Warlord, but has none")});
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.top().title, QStringLiteral("Constraint Violations"));
        // The items are the messages: the presenter draws the bullet.
        QCOMPARE(dialogs.top().items, QStringList({"Squad A > Leader: requires max of 1, but has 2",
                                                   "Force must have exactly one Warlord, but has none"}));
        QCOMPARE(dialogs.top().actions.size(), 1);
        QCOMPARE(dialogs.top().actions[0].label, QStringLiteral("Close"));
        // Pressing Close succeeds and leaves no dialog open.
        QVERIFY(dialogs.press(QStringLiteral("Close")));
        QCOMPARE(dialogs.openCount(), 0);
        // Only the unlisted message: the dialog opens without lines.
        ConstraintsService().showConstraintViolations(
            {QStringLiteral("Captain > Warlord > Warlord: requires min of 1, but has 0")});
        // A list holding only the unlisted line still opens a second dialog, but with no items.
        QCOMPARE(dialogs.requests.size(), 2);
        QVERIFY(dialogs.top().items.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConstraintsService)
#include "tst_constraints_service.moc"
