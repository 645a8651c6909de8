// Leaders merged with the units they are attached to: the merged unit's
// fields, the placeholder host, the reference unit of a card, the grouping
// functions over a merged unit, and bad input. Forces are written as outlines
// (tests/support/selection_outline.h).

#include "models/profile_grouping.h"
#include "parsers/army_list_parser.h"
#include "view_models/merged_units.h"

#include "selection_outline.h"

#include <QtTest>

namespace {

// U with leaders A and B; Z is an ordinary unit; A and B share rules and
// categories with U.
const QString kForce = QStringLiteral(
    "S U|unit|1|u\n"
    "  P pu|U|Unit|M=6\n"
    "  P pw|Bolter|Ranged Weapons|Range=24\n"
    "  R Oath|o\n"
    "  K Infantry\n"
    "  $ 80\n"
    "  N holds the line\n"
    "  C Wounds=2\n"
    "  S Trooper|model|5\n"
    "    P tw|Bolter|Ranged Weapons|Range=24\n"
    "S Z|unit|1|z\n"
    "S A|unit|1|a\n"
    "  A u\n"
    "  P pa|A|Unit|M=6\n"
    "  P px|Aura|Abilities|Description=x\n"
    "  R Oath|o2\n"
    "  R Lead|l\n"
    "  K Infantry\n"
    "  K Character\n"
    "  $ 60\n"
    "  N leads\n"
    "  C Wounds=3\n"
    "  D\n"
    "  S Sword|upgrade|1\n"
    "S B|unit|1|b\n"
    "  A u\n"
    "  P pb|Shield|Abilities|Description=y\n"
    "  $ 40\n"
    "  C Wounds=1\n"
    "  S Relic|upgrade|1\n");

// Collects the names of the merged unit's children in their stored order, so a test can check both
// which children are kept and where each one sits.
QStringList childNames(const MergedUnit& unit) {
    QStringList names;
    for (const Selection* child : unit.children)
        names.append(child->name);
    return names;
}

// Formats each rule as name=description so that a test can tell which of two same-named rules
// survived. An absent list gives an empty result through value_or.
QStringList ruleNames(const std::optional<SharedList<Rule>>& rules) {
    QStringList names;
    for (const auto& rule : rules.value_or(SharedList<Rule>()))
        names.append(rule->name + QLatin1Char('=') + rule->description);
    return names;
}

// An absent category list gives an empty result through value_or, just as in ruleNames.
QStringList categoryNames(const std::optional<QList<Category>>& categories) {
    QStringList names;
    for (const Category& category : categories.value_or(QList<Category>()))
        names.append(category.name);
    return names;
}

// Wraps the force in a new roster and serialises it. Tests compare this text before and after
// merging to prove that merging leaves the roster's records untouched.
QString rosterXml(const std::shared_ptr<Force>& force) {
    ArmyList roster(QStringLiteral("r1"), QStringLiteral("Roster"), QStringLiteral("gs"));
    RosterForceAccess::appendForce(roster, force);
    return ArmyListParser::generateXml(roster);
}

} // namespace

class TestMergedUnits : public QObject {
    Q_OBJECT

private slots:
    // The host U comes first in the name, then its leaders in outline order. The id, entryId,
    // number and type all come from the host.
    void twoLeadersMergeIntoTheirHost() {
        const auto force = forceOf(kForce);
        const QString before = rosterXml(force);
        const QList<MergedUnit> merged = MergedUnits::findAttachedUnits(*force);
        QCOMPARE(merged.size(), 1);
        const MergedUnit& unit = merged[0];
        QCOMPARE(unit.name, QStringLiteral("U + A + B"));
        QCOMPARE(unit.id, QStringLiteral("u"));
        QCOMPARE(unit.entryId, force->selections()[0]->entryId);
        QCOMPARE(unit.number, 1);
        QCOMPARE(unit.type, QStringLiteral("unit"));
        QCOMPARE(unit.host, force->selections()[0].get());
        QCOMPARE(unit.attachedUnits.size(), 2);
        // U's profiles, then A's and B's renamed, except the one named like its leader.
        QCOMPARE(profileNames(*unit.profiles), QStringLiteral("U, Bolter, A, Aura (A), Shield (B)"));
        // Renamed copies keep everything else and leave the roster's profile alone.
        const auto& aura = unit.profiles->at(3);
        // The renamed copy keeps the id of the roster profile, px.
        QCOMPARE(aura->id, QStringLiteral("px"));
        // The roster's own Aura profile still carries its bare name after the merge.
        QCOMPARE(force->selections()[2]->profiles->at(1)->name, QStringLiteral("Aura"));
        // The copy shares its characteristic objects with the roster profile, so only the name
        // differs.
        QCOMPARE(aura->characteristics[0].get(), force->selections()[2]->profiles->at(1)->characteristics[0].get());
        // The attached units' children first, the real records.
        QCOMPARE(childNames(unit), QStringList({"Sword", "Relic", "Trooper"}));
        // The children are the roster's own selection objects, compared by pointer, not copies.
        QCOMPARE(unit.children[2], force->selections()[0]->selections()[0].get());
        QCOMPARE(unit.costs->size(), 3);
        // A also has a rule named Oath, with description o2. Only U's Oath=o is kept, so the first
        // rule of a given name wins. Lead is added after it.
        QCOMPARE(ruleNames(unit.rules), QStringList({"Oath=o", "Lead=l"}));
        // Infantry appears in both U and A but is listed once.
        QCOMPARE(categoryNames(unit.categories), QStringList({"Infantry", "Character"}));
        // Only U and A have notes, each prefixed with its unit's name. B has none and adds no
        // empty section.
        QCOMPARE(unit.notes, QStringLiteral("U: holds the line\n\nA: leads"));
        // Each unit's counter gets its own key, formed as the counter name followed by the unit
        // name in brackets.
        QCOMPARE(unit.counters->keys(), QStringList({"Wounds (U)", "Wounds (A)", "Wounds (B)"}));
        QCOMPARE(unit.counters->value(QStringLiteral("Wounds (A)"))->value, 3);
        QCOMPARE(unit.counters->value(QStringLiteral("Wounds (A)"))->sources,
                 QList<MergedCounterSource>({{QStringLiteral("a"), QStringLiteral("Wounds")}}));
        // Only A is marked D in the outline, yet the merged unit reports itself as deployed.
        QVERIFY(unit.deployed);
        QCOMPARE(rosterXml(force), before);
    }

    void groupingReadsTheMergedUnit() {
        const auto force = forceOf(kForce);
        const MergedUnit unit = MergedUnits::findAttachedUnits(*force)[0];
        // The unit group holds the Unit-type profiles, and the weapons group holds the unit's own
        // Bolter and the trooper's Bolter. Renamed abilities go to the other group.
        const GroupedProfiles grouped = getAllProfilesGrouped(unit);
        QCOMPARE(profileNames(grouped.unit), QStringLiteral("U, A"));
        QCOMPARE(profileNames(grouped.weapons), QStringLiteral("Bolter, Bolter"));
        QCOMPARE(profileNames(grouped.other), QStringLiteral("Aura (A), Shield (B)"));
        QCOMPARE(grouped.counts.value(QStringLiteral("Bolter::Range:24")), 6); // 1 on the unit + 5 troopers
        // The total is 5, taken from the five troopers. The upgrades Sword and Relic still appear
        // as keys in the breakdown.
        QCOMPARE(getTotalModelCount(unit), 5);
        QCOMPARE(getModelCountBreakdown(unit).keys(), QStringList({"Sword", "Relic", "Trooper"}));
        QStringList rules;
        for (const auto& rule : getAllNestedRules(unit))
            rules.append(rule->name);
        QCOMPARE(rules, QStringList({"Oath", "Lead"}));
    }

    // Both units are named U, so their counters share the key "Wounds (U)". Adding 5 to the int64
    // maximum stays at the maximum instead of wrapping around.
    void countersUnderOneKeyAddUpAndSaturate() {
        const auto force = forceOf(QStringLiteral("S U|unit|1|u\n  C Wounds=9223372036854775807\n"
                                                  "S U|unit|1|u2\n  A u\n  C Wounds=5\n"));
        const MergedUnit unit = MergedUnits::findAttachedUnits(*force)[0];
        QCOMPARE(unit.name, QStringLiteral("U + U"));
        QCOMPARE(unit.counters->keys(), QStringList({"Wounds (U)"}));
        const MergedCounter counter = *unit.counters->value(QStringLiteral("Wounds (U)"));
        QCOMPARE(counter.value, std::numeric_limits<int64_t>::max());
        // Each source records the unit id and counter name it came from, in merge order.
        QCOMPARE(counter.sources, QList<MergedCounterSource>({{QStringLiteral("u"), QStringLiteral("Wounds")},
                                                              {QStringLiteral("u2"), QStringLiteral("Wounds")}}));
    }

    // L1 names h2 before L2 names h1, so H2's group comes first. L4's group, hosted by L1, comes
    // last.
    void hostsInTheOrderAttachedUnitsNameThem() {
        const auto force = forceOf(QStringLiteral("S H1|unit|1|h1\nS H2|unit|1|h2\nS L1|unit|1|l1\n  A h2\n"
                                                  "S L2|unit|1|l2\n  A h1\nS L3|unit|1|l3\n  A h2\n"
                                                  "S L4|unit|1|l4\n  A l1\n"));
        QStringList names;
        for (const MergedUnit& unit : MergedUnits::findAttachedUnits(*force))
            names.append(unit.name);
        // L1 is attached to H2 and hosts L4: it takes part in both.
        QCOMPARE(names, QStringList({"H2 + L1 + L3", "H1 + L2", "L1 + L4"}));
    }

    // Each row gives an outline, the expected merged names and the expected ids. An empty id marks
    // a placeholder host.
    void badInput_data() {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ids");
        // Both A and B name the same missing host. They share one placeholder called "Unknown
        // Unit", whose id is empty.
        QTest::newRow("a host that does not exist")
            << "S A|unit|1|a\n  A nowhere\n  P p|Aura|Abilities|\nS B|unit|1|b\n  A nowhere\n"
            << QStringList{"Unknown Unit + A + B"} << QStringList{""};
        // A unit attached to itself produces no merged unit.
        QTest::newRow("attached to itself") << "S A|unit|1|a\n  A a\n" << QStringList() << QStringList();
        // In a cycle, each unit hosts the other. A names b first, so B's group comes before A's.
        QTest::newRow("a cycle") << "S A|unit|1|a\n  A b\nS B|unit|1|b\n  A a\n"
                                 << QStringList{"B + A", "A + B"} << QStringList{"b", "a"};
        // The host has an empty name and number 0, and A has empty type fields. The merged name
        // still joins the parts with " + ", which gives " + A".
        QTest::newRow("empty ids, no lists, number 0") << "S |unit|0|x\nS A|||y\n  A x\n"
                                                       << QStringList{" + A"} << QStringList{"x"};
        QTest::newRow("nothing attached") << "S A|unit|1|a\nS B|unit|1|b\n" << QStringList() << QStringList();
    }

    // Grouping runs over every merged unit, including placeholders, to show it copes with them.
    void badInput() {
        QFETCH(QString, outline);
        const auto force = forceOf(outline);
        const QString before = rosterXml(force);
        QStringList names;
        QStringList ids;
        for (const MergedUnit& unit : MergedUnits::findAttachedUnits(*force)) {
            names.append(unit.name);
            ids.append(unit.id);
            const GroupedProfiles grouped = getAllProfilesGrouped(unit);
            Q_UNUSED(grouped);
            // A placeholder has no host selection, no entryId and number 0. Its profiles are only
            // those of the attached units, already renamed.
            if (unit.id.isEmpty()) {
                QVERIFY(!unit.host);
                QVERIFY(unit.entryId.isEmpty());
                QCOMPARE(unit.number, 0);
                QCOMPARE(profileNames(*unit.profiles), QStringLiteral("Aura (A)"));
            }
        }
        QTEST(names, "names");
        QTEST(ids, "ids");
        QCOMPARE(rosterXml(force), before);
    }

    // The reference unit is the host when given the merged unit, when given a leader, or when
    // given the host itself. An unrelated unit gives null.
    void referenceUnitOfACard() {
        const auto force = forceOf(kForce);
        const Selection& u = *force->selections()[0];
        const Selection& z = *force->selections()[1];
        const Selection& a = *force->selections()[2];
        const MergedUnit unit = MergedUnits::findAttachedUnits(*force)[0];
        QCOMPARE(MergedUnits::getMainUnitForAttached(unit, *force), &u);
        QCOMPARE(MergedUnits::getMainUnitForAttached(a, *force), &u);
        QCOMPARE(MergedUnits::getMainUnitForAttached(u, *force), &u);
        QCOMPARE(MergedUnits::getMainUnitForAttached(z, *force), nullptr);

        // When the host is missing, both the leader and its placeholder merged unit give null.
        const auto lost = forceOf(QStringLiteral("S A|unit|1|a\n  A nowhere\n"));
        QCOMPARE(MergedUnits::getMainUnitForAttached(*lost->selections()[0], *lost), nullptr);
        const MergedUnit placeholder = MergedUnits::findAttachedUnits(*lost)[0];
        QCOMPARE(MergedUnits::getMainUnitForAttached(placeholder, *lost), nullptr);
    }

    void findsTopLevelSelectionsOfARoster() {
        ArmyList roster(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("gs"));
        RosterForceAccess::appendForce(roster, forceOf(QStringLiteral("S A|unit|1|a\n")));
        RosterForceAccess::appendForce(roster, forceOf(QStringLiteral("S B|unit|1|b\n  S C|model|1|c\n")));
        // Only top-level selections across all forces are searched. The nested model c is not
        // found, and an empty id matches nothing.
        QCOMPARE(MergedUnits::findTopLevel(roster, QStringLiteral("b"))->name, QStringLiteral("B"));
        QCOMPARE(MergedUnits::findTopLevel(roster, QStringLiteral("c")), nullptr);
        QCOMPARE(MergedUnits::findTopLevel(roster, QString()), nullptr);
        // B sits in the roster's second force, so that force is returned.
        QCOMPARE(MergedUnits::findForceHolding(roster, QStringLiteral("b")), roster.forces()[1].get());
        QCOMPARE(MergedUnits::findForceHolding(roster, QString()), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestMergedUnits)
#include "tst_merged_units.moc"
