// Modifier flattening (tests/fixtures/rules/flattening.cat), repeat counts
// over the counting roster, condition flattening, and the modifiers of
// catalogue profiles applied to a selection's profile copies.

#include "rules/rules_engine.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Builds a "selections" condition in the "unit" scope. The defaults make it "at least 1 of
// childId".
std::shared_ptr<Condition> condition(const QString& childId, const QString& type = QStringLiteral("atLeast"),
                                     int64_t value = 1) {
    auto made = std::make_shared<Condition>();
    made->field = QStringLiteral("selections");
    made->scope = QStringLiteral("unit");
    made->childId = childId;
    made->type = type;
    made->value = value;
    return made;
}

// Builds a repeat over "selections" in the given scope. includeChildSelections defaults to true,
// so the count walks the subtree unless a row turns it off.
std::shared_ptr<Repeat> repeat(const QString& scope, const QString& childId, int64_t value, bool roundUp,
                               bool includeChildSelections = true) {
    auto made = std::make_shared<Repeat>();
    made->includeChildSelections = includeChildSelections;
    made->scope = scope;
    made->childId = childId;
    made->value = value;
    made->roundUp = roundUp;
    made->field = QStringLiteral("selections");
    return made;
}

} // namespace

// Each test reloads the counting roster into the context, and the engine reads it through the
// context for conditions and repeats.
class TestRulesEngineFlattening : public QObject {
    Q_OBJECT

    RulesContext context;
    RulesEngine engine{context};
    std::shared_ptr<ArmyList> roster;

    // The lookup is not checked; callers dereference it, so the ids used must exist in the roster.
    Selection* selection(const QString& id) const { return findSelection(*roster, id); }

private slots:
    void init() {
        roster = loadRulesRoster(QStringLiteral("counting_roster.xml"));
        context.setCurrentArmyList(roster);
    }

    // --- Flattening -----------------------------------------------------------

    void flatteningKeepsOwnModifiersThenAndGroupMembers() {
        const Shared<Catalogue> catalogue = loadRulesCatalogue(QStringLiteral("flattening.cat"));
        const Shared<SelectionEntry> entry = findSharedEntry(*catalogue, QStringLiteral("flat"));
        QVERIFY(entry);
        const auto& groups = entry->modifierGroups;
        // The "flat" entry holds five modifier groups. The checks below refer to them by index.
        QCOMPARE(groups.size(), 5);

        // The flattened list puts the owner's own modifiers first, then the members of qualifying
        // groups, each as a new record carrying the group's conditions.
        const SharedList<Modifier> flat = RulesEngine::processModifiers(entry->modifiers, groups);
        QStringList values;
        for (const auto& modifier : flat)
            values << modifier->value;
        // a, then b (the "and" group), e (no type), g (no type); d ("or") and
        // f (empty type) contribute nothing.
        QCOMPARE(values, (QStringList{"true", "10", "e", "g"}));

        // The owner's own modifier is the same record.
        QCOMPARE(flat[0], entry->modifiers[0]);

        // b': b's fields, its conditions then the group's, its repeat kept.
        const Shared<Modifier>& member = groups[0]->modifiers[0];
        // flat[1] is the flattened copy of b. It must be a new record, not b itself, so b's input
        // lists stay untouched.
        const Shared<Modifier>& copy = flat[1];
        QVERIFY(copy != member);
        QCOMPARE(copy->type, QStringLiteral("increment"));
        QCOMPARE(copy->field, QStringLiteral("51b2-306e-1021-d207"));
        // Two conditions: b's own first, then the group's. Both are checked by pointer identity,
        // so they are shared, not copied.
        QCOMPARE(copy->conditions.size(), 2);
        QCOMPARE(copy->conditions[0], member->conditions[0]);
        QCOMPARE(copy->conditions[1], groups[0]->conditions[0]);
        QCOMPARE(copy->conditions[0]->childId, QStringLiteral("c2"));
        QCOMPARE(copy->conditions[1]->childId, QStringLiteral("c1"));
        // b's copy has no condition groups.
        QVERIFY(copy->conditionGroups.isEmpty());
        // Its repeat list is present and holds the same single repeat record as b.
        QVERIFY(copy->repeats);
        QCOMPARE(copy->repeats->size(), 1);
        QCOMPARE(copy->repeats->first(), member->repeats->first());

        // e': nothing to carry.
        QVERIFY(flat[2]->conditions.isEmpty());
        // e's copy carries no condition groups and no repeat list at all, not even an empty one.
        QVERIFY(flat[2]->conditionGroups.isEmpty());
        QVERIFY(!flat[2]->repeats);

        // g': its own condition group, then the group's.
        QCOMPARE(flat[3]->conditionGroups.size(), 2);
        // g's own "and" group comes before the enclosing group's "or" group.
        QCOMPARE(flat[3]->conditionGroups[0]->type, QStringLiteral("and"));
        QCOMPARE(flat[3]->conditionGroups[1]->type, QStringLiteral("or"));

        // The inputs are unchanged.
        QCOMPARE(member->conditions.size(), 1);
        // groups[4] holds g. Its modifier still has one condition group, so flattening built a new
        // record rather than appending to the input.
        QCOMPARE(groups[4]->modifiers[0]->conditionGroups.size(), 1);
    }

    void flatteningEmptyLists() {
        QVERIFY(RulesEngine::processModifiers({}, {}).isEmpty());
        // An "or" group contributes nothing even when it is the only input, so the result is still
        // empty.
        auto orGroup = std::make_shared<ModifierGroup>();
        orGroup->type = QStringLiteral("or");
        orGroup->modifiers = {std::make_shared<Modifier>()};
        QVERIFY(RulesEngine::processModifiers({}, {orGroup}).isEmpty());
    }

    // --- Repeats ----------------------------------------------------------------

    void repeats_data() {
        QTest::addColumn<SharedList<Repeat>>("repeats");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("top"); // "-" for the default (the subject)
        QTest::addColumn<qint64>("expected");
        // K has 8 selections: counted in the unit's own entry-id scope.
        QTest::newRow("8 / 3") << SharedList<Repeat>{repeat("u", "k", 3, false)} << "U"
                               << "-" << 2ll;
        // K's 8 divided by 3 gives 2 when rounded down and 3 when rounded up.
        QTest::newRow("8 / 3 rounded up") << SharedList<Repeat>{repeat("u", "k", 3, true)} << "U"
                                          << "-" << 3ll;
        // 8 / 5 rounds down to 1 and M's 5 / 5 is 1, so the sum is 2. Rounded up, 8 / 5 gives 2
        // and the sum is 3.
        QTest::newRow("two repeats add up")
            << SharedList<Repeat>{repeat("u", "k", 5, false), repeat("u", "m", 5, false)} << "U"
            << "-" << 2ll;
        QTest::newRow("two repeats rounded up")
            << SharedList<Repeat>{repeat("u", "k", 5, true), repeat("u", "m", 5, true)} << "U"
            << "-" << 3ll;
        // The child id "model" counts U's 5 models: 5 / 2 gives 2, or 3 rounded up.
        QTest::newRow("child id model counts models")
            << SharedList<Repeat>{repeat("unit", "model", 2, false)} << "U"
            << "-" << 2ll;
        QTest::newRow("models rounded up") << SharedList<Repeat>{repeat("unit", "model", 2, true)} << "U"
                                           << "-" << 3ll;
        // "g" counts 2 in the unit, and 2 / 1 gives 2.
        QTest::newRow("selections in the unit") << SharedList<Repeat>{repeat("unit", "g", 1, false)} << "U"
                                                << "-" << 2ll;
        // With child id "u", the test expects 1 in the unit's own entry-id scope.
        QTest::newRow("last segment only") << SharedList<Repeat>{repeat("u", "u", 1, false)} << "U"
                                           << "-" << 1ll;
        // "self" of the unit is the unit itself. Its subtree holds W's 5, but with child
        // selections off W is not reached, so 0.
        QTest::newRow("self of the unit, whole subtree") << SharedList<Repeat>{repeat("self", "w", 1, false)} << "U"
                                                         << "-" << 5ll;
        QTest::newRow("self of the unit, unit only") << SharedList<Repeat>{repeat("self", "w", 1, false, false)}
                                                     << "U" << "-" << 0ll;
        // A count of 0 stays 0 even when rounding up.
        QTest::newRow("nothing counted") << SharedList<Repeat>{repeat("u", "none", 3, true)} << "U"
                                         << "-" << 0ll;
        // A repeat value of 0 adds nothing to the result.
        QTest::newRow("value 0 contributes 0") << SharedList<Repeat>{repeat("u", "k", 0, false)} << "U"
                                               << "-" << 0ll;
        // The negative repeat adds 0, so only 8 / 4 = 2 remains.
        QTest::newRow("negative value contributes 0")
            << SharedList<Repeat>{repeat("u", "k", -2, true), repeat("u", "k", 4, false)} << "U"
            << "-" << 2ll;
        QTest::newRow("counted around the given unit")
            << SharedList<Repeat>{repeat("u", "k", 3, false)} << "W"
            << "U" << 2ll;
        // With no unit given, W serves as its own unit, and scope "u" then finds nothing.
        QTest::newRow("the subject is its own unit by default")
            << SharedList<Repeat>{repeat("u", "k", 3, false)} << "W"
            << "-" << 0ll;
        // A catalogue entry with id "u" as subject gives 0.
        QTest::newRow("catalogue subject") << SharedList<Repeat>{repeat("u", "k", 3, false)} << "entry"
                                           << "-" << 0ll;
    }
    void repeats() {
        QFETCH(SharedList<Repeat>, repeats);
        QFETCH(QString, subject);
        QFETCH(QString, top);
        QFETCH(qint64, expected);
        // A fresh modifier carrying only the repeats under test.
        Modifier modifier;
        modifier.repeats = repeats;
        SelectionEntry entry;
        // The entry is used only by the "entry" rows. Its id matches the scope "u".
        entry.id = QStringLiteral("u");
        const RulesSubject subjectRecord =
            subject == QLatin1String("entry") ? RulesSubject(entry) : RulesSubject(*selection(subject));
        // "-" passes nullopt so the engine picks the default unit. Any other value passes a
        // present optional holding the looked-up pointer.
        const auto unit =
            top == QLatin1String("-") ? std::nullopt : std::optional<Selection*>(selection(top));
        QCOMPARE(engine.evaluateRepeat(modifier, subjectRecord, unit), expected);
    }

    // A modifier with no repeat list and one with an empty list both give 0.
    void noRepeatsCountZero() {
        Modifier modifier;
        QCOMPARE(engine.evaluateRepeat(modifier, *selection("U")), 0);
        modifier.repeats = SharedList<Repeat>();
        QCOMPARE(engine.evaluateRepeat(modifier, *selection("U")), 0);
    }

    // Nested groups come out depth-first: a group's own conditions, then each child group's in
    // order. So c is followed by d from the group below it, and e comes last.
    void conditionFlattening() {
        const auto a = condition("a"), b = condition("b"), c = condition("c"), d = condition("d"),
                   e = condition("e");
        auto deepest = std::make_shared<ConditionGroup>();
        deepest->conditions = {d};
        auto middle = std::make_shared<ConditionGroup>();
        middle->type = QStringLiteral("or");
        middle->conditions = {c};
        middle->conditionGroups = {deepest};
        auto sibling = std::make_shared<ConditionGroup>();
        sibling->conditions = {e};
        ConditionGroup top;
        top.type = QStringLiteral("and");
        top.conditions = {a, b};
        top.conditionGroups = {middle, sibling};
        // The group types "and" and "or" do not filter anything here; all five conditions come
        // out, compared by pointer.
        QCOMPARE(RulesEngine::getAllConditionsFromGroup(top), (SharedList<Condition>{a, b, c, d, e}));
        // An empty group yields an empty list.
        QVERIFY(RulesEngine::getAllConditionsFromGroup(ConditionGroup()).isEmpty());
    }

    // --- Modifiers of catalogue profiles ---------------------------------------------

    void catalogueProfileModifiers_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("affects");       // "-" for none
        QTest::addColumn<QString>("conditionType"); // "-" for none
        // The id given to the selection's profile copy. Only "p1" matches the catalogue profile.
        QTest::addColumn<QString>("ownProfileId");
        QTest::addColumn<QString>("expectedT");
        QTest::addColumn<QString>("expectedX");
        QTest::newRow("set") << "set"
                             << "ct1"
                             << "5"
                             << "-"
                             << "-"
                             << "p1"
                             << "5"
                             << "x";
        // "set" with an empty value clears T to "".
        QTest::newRow("set empty") << "set"
                                   << "ct1"
                                   << ""
                                   << "-"
                                   << "-"
                                   << "p1"
                                   << ""
                                   << "x";
        // "affects" naming the profile's own type "Unit" still applies. Naming "Weapon" blocks the
        // change, leaving T at 4.
        QTest::newRow("set, affects its type") << "set"
                                               << "ct1"
                                               << "5"
                                               << "profiles.Unit"
                                               << "-"
                                               << "p1"
                                               << "5"
                                               << "x";
        QTest::newRow("set, affects another type") << "set"
                                                   << "ct1"
                                                   << "5"
                                                   << "profiles.Weapon"
                                                   << "-"
                                                   << "p1"
                                                   << "4"
                                                   << "x";
        // An "affects" value not of the "profiles." form does not block the change.
        QTest::newRow("set, affects of another form") << "set"
                                                      << "ct1"
                                                      << "5"
                                                      << "self.entries"
                                                      << "-"
                                                      << "p1"
                                                      << "5"
                                                      << "x";
        // A field naming no characteristic type leaves both values as they were.
        QTest::newRow("field matches no characteristic") << "set"
                                                         << "ct9"
                                                         << "5"
                                                         << "-"
                                                         << "-"
                                                         << "p1"
                                                         << "4"
                                                         << "x";
        // An empty field does not match X, even though X has no type id set.
        QTest::newRow("empty type id is never matched") << "set"
                                                        << ""
                                                        << "5"
                                                        << "-"
                                                        << "-"
                                                        << "p1"
                                                        << "4"
                                                        << "x";
        // Only "set" is applied here; "increment" leaves T at 4.
        QTest::newRow("increment changes nothing here") << "increment"
                                                        << "ct1"
                                                        << "1"
                                                        << "-"
                                                        << "-"
                                                        << "p1"
                                                        << "4"
                                                        << "x";
        // The condition is "at least 5 of m" in the unit, which holds with the unit's 5. The
        // "greaterThan" row fails on the same count, leaving T at 4.
        QTest::newRow("conditions hold") << "set"
                                         << "ct1"
                                         << "5"
                                         << "-"
                                         << "atLeast"
                                         << "p1"
                                         << "5"
                                         << "x";
        QTest::newRow("conditions fail") << "set"
                                         << "ct1"
                                         << "5"
                                         << "-"
                                         << "greaterThan"
                                         << "p1"
                                         << "4"
                                         << "x";
        // The copy is renamed "p2", so it no longer matches the catalogue profile's id and nothing
        // changes.
        QTest::newRow("no profile copy with that id") << "set"
                                                      << "ct1"
                                                      << "5"
                                                      << "-"
                                                      << "-"
                                                      << "p2"
                                                      << "4"
                                                      << "x";
    }
    void catalogueProfileModifiers() {
        QFETCH(QString, type);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, affects);
        QFETCH(QString, conditionType);
        QFETCH(QString, ownProfileId);
        QFETCH(QString, expectedT);
        QFETCH(QString, expectedX);

        auto modifier = std::make_shared<Modifier>();
        modifier->type = type;
        modifier->field = field;
        modifier->value = value;
        if (affects != QLatin1String("-"))
            modifier->affects = affects;
        if (conditionType != QLatin1String("-"))
            modifier->conditions = {condition("m", conditionType, 5)}; // the unit holds 5 of m

        auto catalogueProfile = std::make_shared<Profile>();
        catalogueProfile->id = QStringLiteral("p1");
        catalogueProfile->name = QStringLiteral("Model M");
        catalogueProfile->typeName = QStringLiteral("Unit");
        auto toughness = std::make_shared<Characteristic>();
        toughness->name = QStringLiteral("T");
        toughness->typeId = QStringLiteral("ct1");
        toughness->value = QStringLiteral("4");
        // X has no type id, so a field can only reach it through an empty id, which the "empty
        // type id" row rules out.
        auto untyped = std::make_shared<Characteristic>();
        untyped->name = QStringLiteral("X");
        untyped->value = QStringLiteral("x");
        catalogueProfile->characteristics = {toughness, untyped};
        catalogueProfile->modifiers = {modifier};

        Selection* model = selection("M");
        // deepCopy gives the copy its own characteristic records, so changes to it can be checked
        // against the untouched catalogue toughness.
        auto own = catalogueProfile->deepCopy();
        // The copy's id decides whether the catalogue profile's modifiers reach it.
        own->id = ownProfileId;
        // The selection's profile list is replaced with just this copy.
        model->profiles = ProfileList{own};

        // U is passed as the unit in which the modifier's condition is counted.
        engine.handleProfileModifiers(*model, *catalogueProfile, selection("U"));
        QCOMPARE(own->characteristics[0]->value, expectedT);
        QCOMPARE(own->characteristics[1]->value, expectedX);
        // Neither the characteristic nor the profile is flagged as modified, even in rows where T
        // changes.
        QVERIFY(!own->characteristics[0]->isModified);
        QVERIFY(!own->isModified);
        QCOMPARE(toughness->value, QStringLiteral("4")); // the catalogue profile is never changed
    }

    void aSelectionWithoutProfilesIsLeftAlone() {
        Profile profile;
        profile.id = QStringLiteral("p1");
        auto modifier = std::make_shared<Modifier>();
        modifier->type = QStringLiteral("set");
        profile.modifiers = {modifier};
        Selection* model = selection("M");
        // The selection is left with no profile list at all, not an empty one.
        model->profiles.reset();
        engine.handleProfileModifiers(*model, profile, selection("U"));
        // The call must not create a profile list for a selection that has none.
        QVERIFY(!model->profiles);
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineFlattening)
#include "tst_rules_engine_flattening.moc"
