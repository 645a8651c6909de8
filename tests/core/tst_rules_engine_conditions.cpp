// Condition evaluation over the counting roster
// (tests/fixtures/rules/counting_roster.xml): comparisons, membership tests,
// "forces" conditions, condition groups and the evaluation options.

#include "rules/rules_engine.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Builds one condition from its parts: field is what is counted ("selections", "forces" or another
// id), scope is where, childId is what is counted for, and type with value is the comparison;
// includeChildSelections is off unless asked for.
std::shared_ptr<Condition> condition(const QString& field, const QString& scope, const QString& childId,
                                     const QString& type, int64_t value,
                                     bool includeChildSelections = false) {
    auto made = std::make_shared<Condition>();
    made->field = field;
    made->scope = scope;
    made->childId = childId;
    made->type = type;
    made->value = value;
    made->includeChildSelections = includeChildSelections;
    return made;
}

// Seen from W within U: "T" holds (5 selections of m in the unit, at least
// 5), "F" does not (at least 6), "G" holds only when models are counted (2
// selections of g, 5 models).
Shared<Condition> atom(QChar name) {
    // T and F are tested first, so every other name, G included, falls through to the G condition
    // on the last line.
    if (name == QLatin1Char('T'))
        return condition("selections", "unit", "m", "atLeast", 5);
    if (name == QLatin1Char('F'))
        return condition("selections", "unit", "m", "atLeast", 6);
    return condition("selections", "unit", "g", "atLeast", 5);
}

// Reads a condition group written as type(member,member,...): members are
// the atoms T, F, G or nested groups; the type may be empty ("(T)").
Shared<ConditionGroup> parseGroup(const QString& text, qsizetype& at) {
    // Expects well-formed text. For "and(T,or(F))" the type is "and"; T becomes a condition, the
    // comma is skipped, and at "o" a nested call reads "or(F)" and leaves the index just past its
    // ")"; the loop then meets the outer ")" and stops.
    auto group = std::make_shared<ConditionGroup>();
    const qsizetype open = text.indexOf(QLatin1Char('('), at);
    // The type is whatever lies before the "(", so "()" gives an empty type and "xor(F,T)" gives
    // "xor".
    group->type = text.mid(at, open - at);
    at = open + 1;
    while (text.at(at) != QLatin1Char(')')) {
        const QChar c = text.at(at);
        if (c == QLatin1Char(',')) {
            // Commas only separate members and carry no meaning.
            ++at;
        } else if ((c == QLatin1Char('T') || c == QLatin1Char('F') || c == QLatin1Char('G')) &&
                   (text.at(at + 1) == QLatin1Char(',') || text.at(at + 1) == QLatin1Char(')'))) {
            // The lookahead for "," or ")" keeps a nested group whose type begins with T, F or G
            // from being read as an atom.
            group->conditions.append(atom(c));
            ++at;
        } else {
            // Anything that is not a comma or an atom starts a nested group; the recursive call
            // advances the shared index past that group's ")".
            group->conditionGroups.append(parseGroup(text, at));
        }
    }
    // Steps past this group's own ")", so the caller resumes on the next "," or ")".
    ++at;
    return group;
}

// Reads one group from the start of the text; any text after its closing ")" is left unread.
Shared<ConditionGroup> parseGroup(const QString& text) {
    qsizetype at = 0;
    return parseGroup(text, at);
}

} // namespace

// Each test builds a Modifier from conditions or condition groups and checks what evaluateModifier
// returns for selections of the counting roster, mostly W seen within U.
class TestRulesEngineConditions : public QObject {
    Q_OBJECT

    RulesContext context;
    // The context member is declared before the engine, so it is already constructed when the
    // engine is built from it.
    RulesEngine engine{context};
    std::shared_ptr<ArmyList> roster;

    // Looks up a selection of the current roster by id, such as W, U or M from the fixture.
    Selection* selection(const QString& id) const { return findSelection(*roster, id); }

private slots:
    // Runs before every test function and every data row, so a roster changed by one row, or a
    // catalogue set by primaryCatalogue, does not leak into the next; the catalogue goes back to
    // none.
    void init() {
        roster = loadRulesRoster(QStringLiteral("counting_roster.xml"));
        context.setCurrentArmyList(roster);
        context.currentCatalogue = nullptr;
    }

    // --- Comparisons ----------------------------------------------------------

    void comparisons_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("expected");
        // The count is 5 (the models M in unit U); each type at 4, 5 and 6.
        const struct {
            const char* type;
            // For example atLeast: 5 >= 4 and 5 >= 5 hold, 5 >= 6 does not, giving true, true,
            // false.
            bool below, equal, above; // results for value 4, 5, 6
        } table[] = {
            {"lessThan", false, false, true},    {"equalTo", false, true, false},
            {"moreThan", true, false, false},    {"greaterThan", true, false, false},
            {"atLeast", true, true, false},      {"atMost", false, true, true},
            {"between", false, false, false},    {"", false, false, false},
            {"instanceof", false, false, false},
        };
        // Three rows per type, named like "atLeast 4"; "between", the empty type and lowercase
        // "instanceof" are false at every value.
        for (const auto& row : table) {
            const QString type = QString::fromLatin1(row.type);
            QTest::addRow("%s 4", row.type) << type << 4ll << row.below;
            QTest::addRow("%s 5", row.type) << type << 5ll << row.equal;
            QTest::addRow("%s 6", row.type) << type << 6ll << row.above;
        }
    }
    void comparisons() {
        QFETCH(QString, type);
        QFETCH(qint64, value);
        QFETCH(bool, expected);
        Modifier modifier;
        // One condition, no groups, so the modifier's result is exactly that condition's.
        modifier.conditions = {condition("selections", "unit", "m", type, value)};
        QCOMPARE(engine.evaluateModifier(modifier, *selection("W"), selection("U")), expected);
        // The literal 5 is the count the modifier path finds, so the direct comparison must agree
        // with the evaluated modifier.
        QCOMPARE(RulesEngine::_compareValues(5, value, type), expected);
    }

    // --- Single conditions ------------------------------------------------------

    void conditions_data() {
        // The entry column names the subject: a selection id, or "entry" for a bare catalogue
        // entry.
        QTest::addColumn<Shared<Condition>>("tested");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("lastOnly");
        QTest::addColumn<bool>("modelsOnly");
        QTest::addColumn<bool>("expected");

        QTest::newRow("child id model counts models")
            << Shared<Condition>(condition("selections", "unit", "model", "equalTo", 5)) << "W" << false
            << false << true;
        QTest::newRow("the model entry id counts models")
            << Shared<Condition>(condition("selections", "unit", "6fc8-d787-7895-ec66", "equalTo", 5)) << "W"
            << false << false << true;
        // Two selections of g exist in U, so any child id other than the model ones counts
        // selections, not models.
        QTest::newRow("another child id counts selections")
            << Shared<Condition>(condition("selections", "unit", "g", "equalTo", 2)) << "W" << false << false
            << true;
        // The same g condition now equals 5 because modelsOnly makes it count models.
        QTest::newRow("modelsOnly counts models for any child id")
            << Shared<Condition>(condition("selections", "unit", "g", "equalTo", 5)) << "W" << false << true
            << true;
        // This row and the next differ only in countLastIdSectionOnly, which alone turns the
        // result false.
        QTest::newRow("whole path counts W under m")
            << Shared<Condition>(condition("selections", "u", "m", "atLeast", 10, true)) << "W" << false
            << false << true;
        QTest::newRow("last segment does not")
            << Shared<Condition>(condition("selections", "u", "m", "atLeast", 10, true)) << "W" << true
            << false << false;
        QTest::newRow("numeric, link id, last segment")
            << Shared<Condition>(condition("selections", "u", "L", "atLeast", 1, true)) << "W" << true
            << false << false;
        // Same condition options as the previous row, but instanceOf holds where the numeric
        // atLeast did not.
        QTest::newRow("instanceOf ignores the last-segment option")
            << Shared<Condition>(condition("selections", "u", "L", "instanceOf", 0, true)) << "W" << true
            << false << true;
        QTest::newRow("instanceOf in the parent")
            << Shared<Condition>(condition("selections", "parent", "w", "instanceOf", 0)) << "W" << false
            << false << true;
        QTest::newRow("notInstanceOf: the parent holds none")
            << Shared<Condition>(condition("selections", "parent", "g", "notInstanceOf", 0)) << "W" << false
            << false << true;
        QTest::newRow("notInstanceOf: the parent holds some")
            << Shared<Condition>(condition("selections", "parent", "w", "notInstanceOf", 0)) << "W" << false
            << false << false;
        QTest::newRow("numeric primary-catalogue counts like an id scope")
            << Shared<Condition>(condition("selections", "primary-catalogue", "w", "atLeast", 5, true)) << "M"
            << false << false << true;
        // A scope the engine does not recognise yields a count of 0, so equalTo 0 holds.
        QTest::newRow("unknown scope, catalogue entry: 0")
            << Shared<Condition>(condition("selections", "elsewhere", "w", "equalTo", 0)) << "entry" << false
            << false << true;
        // atLeast 0 would hold for any count, so false here shows this field is not counted at
        // all.
        QTest::newRow("a cost field is false")
            << Shared<Condition>(condition("51b2-306e-1021-d207", "unit", "m", "atLeast", 0)) << "W" << false
            << false << false;
        QTest::newRow("an empty field is false")
            << Shared<Condition>(condition("", "unit", "m", "atLeast", 0)) << "W" << false << false << false;
        QTest::newRow("an unknown type is false")
            << Shared<Condition>(condition("selections", "unit", "m", "notEqualTo", 0)) << "W" << false
            << false << false;
        // The roster holds two forces of fe1, so equalTo 2 holds and equalTo 1 fails.
        QTest::newRow("forces: two of fe1")
            << Shared<Condition>(condition("forces", "roster", "fe1", "equalTo", 2)) << "W" << false << false
            << true;
        QTest::newRow("forces: not one of fe1")
            << Shared<Condition>(condition("forces", "roster", "fe1", "equalTo", 1)) << "W" << false << false
            << false;
        // Any scope gives the same count of 2 for a forces condition, so moreThan 1 holds.
        QTest::newRow("forces: scope not read")
            << Shared<Condition>(condition("forces", "whatever", "fe1", "moreThan", 1)) << "W" << false
            << false << true;
        QTest::newRow("forces: instanceOf")
            << Shared<Condition>(condition("forces", "roster", "fe1", "instanceOf", 0)) << "W" << false
            << false << true;
        QTest::newRow("forces: notInstanceOf present")
            << Shared<Condition>(condition("forces", "roster", "fe1", "notInstanceOf", 0)) << "W" << false
            << false << false;
        QTest::newRow("forces: notInstanceOf absent")
            << Shared<Condition>(condition("forces", "roster", "fe2", "notInstanceOf", 0)) << "W" << false
            << false << true;
        QTest::newRow("forces: unknown type")
            << Shared<Condition>(condition("forces", "roster", "fe1", "between", 0)) << "W" << false << false
            << false;
    }
    void conditions() {
        QFETCH(Shared<Condition>, tested);
        QFETCH(QString, entry);
        QFETCH(bool, lastOnly);
        QFETCH(bool, modelsOnly);
        QFETCH(bool, expected);
        Modifier modifier;
        modifier.conditions = {tested};
        // Used only by rows whose entry column is "entry".
        SelectionEntry catalogueEntry;
        catalogueEntry.id = QStringLiteral("x");
        const RulesSubject subject =
            entry == QLatin1String("entry") ? RulesSubject(catalogueEntry) : RulesSubject(*selection(entry));
        // U is passed as the third argument in every row, catalogue-entry subjects included.
        QCOMPARE(engine.evaluateModifier(modifier, subject, selection("U"),
                                         {.countLastIdSectionOnly = lastOnly, .modelsOnly = modelsOnly}),
                 expected);
    }

    void primaryCatalogue_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("childId");
        QTest::addColumn<bool>("expected");
        QTest::newRow("instanceOf the catalogue") << true << "instanceOf"
                                                  << "cat-1" << true;
        QTest::newRow("instanceOf another") << true << "instanceOf"
                                            << "cat-2" << false;
        QTest::newRow("notInstanceOf the catalogue") << true << "notInstanceOf"
                                                     << "cat-1" << false;
        QTest::newRow("notInstanceOf another") << true << "notInstanceOf"
                                               << "cat-2" << true;
        QTest::newRow("none loaded: instanceOf") << false << "instanceOf"
                                                 << "cat-1" << false;
        QTest::newRow("none loaded: notInstanceOf") << false << "notInstanceOf"
                                                    << "cat-1" << true;
        // With no catalogue loaded, an empty child id still makes instanceOf hold.
        QTest::newRow("none loaded: empty child id") << false << "instanceOf"
                                                     << "" << true;
    }
    void primaryCatalogue() {
        QFETCH(bool, loaded);
        QFETCH(QString, type);
        QFETCH(QString, childId);
        QFETCH(bool, expected);
        // init has already reset the catalogue to none, so the unloaded rows see no catalogue.
        if (loaded) {
            auto catalogue = std::make_shared<Catalogue>();
            catalogue->id = QStringLiteral("cat-1");
            context.currentCatalogue = catalogue;
        }
        Modifier modifier;
        modifier.conditions = {condition("selections", "primary-catalogue", childId, type, 0)};
        SelectionEntry entry;
        // Both checks expect the same result: the primary-catalogue condition depends on the
        // loaded catalogue, not on the subject or its parent.
        QCOMPARE(engine.evaluateModifier(modifier, entry, nullptr), expected);
        QCOMPARE(engine.evaluateModifier(modifier, *selection("W"), selection("U")), expected);
    }

    void forcesConditionFollowsTheForcesOfTheRoster() {
        // An empty roster replaces the fixture, so the forces count starts at 0 and equalTo 1
        // fails.
        auto armyList = std::make_shared<ArmyList>("r", "Two", "gs");
        context.setCurrentArmyList(armyList);
        Modifier modifier;
        modifier.conditions = {condition("forces", "roster", "fe1", "equalTo", 1)};
        SelectionEntry entry;
        QVERIFY(!engine.evaluateModifier(modifier, entry, nullptr)); // no forces: 0
        RosterForceAccess::appendForce(*armyList, std::make_shared<Force>("fe1", "Army", "", "Test", ""));
        QVERIFY(engine.evaluateModifier(modifier, entry, nullptr));
        // A second force built with fe1 but a different name raises the count to 2, so equalTo 1
        // fails again.
        RosterForceAccess::appendForce(*armyList, std::make_shared<Force>("fe1", "Allies", "", "Test", ""));
        QVERIFY(!engine.evaluateModifier(modifier, entry, nullptr));
    }

    // --- Modifiers and condition groups ---------------------------------------------

    void modifierWithoutConditionsHolds_data() {
        QTest::addColumn<bool>("withRepeats");
        QTest::newRow("without repeats") << false;
        QTest::newRow("with repeats") << true;
    }
    void modifierWithoutConditionsHolds() {
        QFETCH(bool, withRepeats);
        Modifier modifier;
        // A default Repeat is added to show that repeats do not affect whether a condition-free
        // modifier holds.
        if (withRepeats)
            modifier.repeats = SharedList<Repeat>{std::make_shared<Repeat>()};
        SelectionEntry entry;
        // With no conditions and no groups the modifier holds, whether the subject is a bare entry
        // with no parent or W in U.
        QVERIFY(engine.evaluateModifier(modifier, entry, nullptr));
        QVERIFY(engine.evaluateModifier(modifier, *selection("W"), selection("U")));
    }

    void groups_data() {
        // Each group uses the parseGroup notation with the atoms T, F and G.
        QTest::addColumn<QString>("groups");     // condition groups of the modifier, ";"-separated
        QTest::addColumn<QString>("conditions"); // atoms of the modifier's own conditions
        QTest::addColumn<bool>("modelsOnly");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty or is false") << "or()"
                                           << "" << false << false;
        QTest::newRow("empty and is true") << "and()"
                                           << "" << false << true;
        QTest::newRow("empty type is or") << "()"
                                          << "" << false << false;
        // An unknown type behaves as "or": F or T holds.
        QTest::newRow("unknown type is or") << "xor(F,T)"
                                            << "" << false << true;
        QTest::newRow("and, all hold") << "and(T,T)"
                                       << "" << false << true;
        QTest::newRow("and, one fails") << "and(T,F)"
                                        << "" << false << false;
        QTest::newRow("or, one holds") << "or(F,T)"
                                       << "" << false << true;
        QTest::newRow("or, none holds") << "or(F,F)"
                                        << "" << false << false;
        QTest::newRow("and holds but a nested group fails") << "and(T,T,or(F))"
                                                            << "" << false << false;
        QTest::newRow("and with a nested empty and") << "and(T,and())"
                                                     << "" << false << true;
        QTest::newRow("or fails but a nested group holds") << "or(F,F,and(T))"
                                                           << "" << false << true;
        QTest::newRow("or without conditions, nested holds") << "or(and(T))"
                                                             << "" << false << true;
        QTest::newRow("or without conditions, nested empty or") << "or(or())"
                                                                << "" << false << false;
        QTest::newRow("deep nesting") << "and(T,or(F,and(T,or(F,T))))"
                                      << "" << false << true;
        // The modifier's groups are joined by "and": or(T) holds, or(F) fails, so the whole fails.
        QTest::newRow("every group must hold") << "or(T);or(F)"
                                               << "" << false << false;
        // Each character is one atom, and the conditions are joined by "and": T and F fails.
        QTest::newRow("conditions joined by and") << ""
                                                  << "TF" << false << false;
        QTest::newRow("conditions and groups") << "or(T)"
                                               << "TT" << false << true;
        // Without modelsOnly, G compares 2 selections of g with at least 5, so it fails.
        QTest::newRow("G counts selections") << "and(G)"
                                             << "" << false << false;
        // With modelsOnly G counts 5 models and holds at every depth, so the innermost and(G)
        // lifts or(F,...) and the top-level and holds.
        QTest::newRow("modelsOnly reaches nested groups") << "and(T,or(F,and(G)))"
                                                          << "G" << true << true;
    }
    void groups() {
        QFETCH(QString, groups);
        QFETCH(QString, conditions);
        QFETCH(bool, modelsOnly);
        QFETCH(bool, expected);
        Modifier modifier;
        // SkipEmptyParts makes an empty groups string give no groups at all, not one empty group.
        for (const QString& group : groups.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            modifier.conditionGroups.append(parseGroup(group));
        for (const QChar name : conditions)
            modifier.conditions.append(atom(name));
        QCOMPARE(
            engine.evaluateModifier(modifier, *selection("W"), selection("U"), {.modelsOnly = modelsOnly}),
            expected);
    }
};

// Creates a QCoreApplication without a GUI and runs every private slot, with its data rows, in
// order.
QTEST_GUILESS_MAIN(TestRulesEngineConditions)
#include "tst_rules_engine_conditions.moc"
