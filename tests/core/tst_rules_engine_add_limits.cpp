// How many of an entry may still be added under a selection, and the
// adjustment of a quantity by "add error" modifiers.

#include "rules/rules_engine.h"

#include "index_records.h"
#include "test_support.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// Appends a child whose id and name are entryId, whose entry path is the parent's plus "::" and
// entryId, and whose entry group is groupPath; returns the child. For example, add(*m_unit,
// "squad", 1) gives entry path "::unit::squad".
Selection* add(Selection& parent, const QString& entryId, int64_t number,
               const std::optional<QString>& groupPath = std::nullopt) {
    auto child = selection(entryId, entryId, parent.entryId + QStringLiteral("::") + entryId, number);
    child->entryGroupId = groupPath;
    return parent.appendSelection(std::move(child));
}

// Builds a condition group of the given type ("and" or "or" below) over the given conditions.
std::shared_ptr<ConditionGroup> conditionGroup(const QString& type, SharedList<Condition> conditions) {
    auto made = std::make_shared<ConditionGroup>();
    made->type = type;
    made->conditions = std::move(conditions);
    return made;
}

// An "add" modifier on the "error" field with the message "Too many", guarded by plain conditions
// and condition groups; both functions under test read it as a limit.
std::shared_ptr<Modifier> addError(SharedList<Condition> conditions,
                                   SharedList<ConditionGroup> groups = SharedList<ConditionGroup>()) {
    auto made =
        modifier(QStringLiteral("add"), QStringLiteral("error"), QStringLiteral("Too many"), conditions);
    made->conditionGroups = std::move(groups);
    return made;
}

} // namespace

class TestRulesEngineAddLimits : public QObject {
    Q_OBJECT

    RulesContext m_context;
    // Rebuilt in init on a fresh context. requiredLinkedEntriesBringTheirMaximum fills the
    // context's index after the engine is built and expects the engine to find the shared entry
    // there.
    std::unique_ptr<RulesEngine> m_engine;
    // The unit "unit" holding the receiver "squad" (entry path ::unit::squad),
    // which holds one "gun" and, through the group "weapons", two "sword".
    std::unique_ptr<Selection> m_unit;
    // Owned by m_unit; the counts below it are 1 gun and 2 swords.
    Selection* m_receiver = nullptr;

private slots:
    // Runs before every test function and every data row, so a row's edits to the tree or context
    // never reach the next row.
    void init() {
        m_context = RulesContext();
        m_engine = std::make_unique<RulesEngine>(m_context);
        m_unit = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit"));
        m_receiver = add(*m_unit, QStringLiteral("squad"), 1);
        add(*m_receiver, QStringLiteral("gun"), 1);
        add(*m_receiver, QStringLiteral("sword"), 2, QStringLiteral("weapons"));
    }
    void cleanup() { m_unit.reset(); }

    void maxAllowed_data() {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<SharedList<Constraint>>("constraints");
        QTest::addColumn<SharedList<Modifier>>("modifiers");
        QTest::addColumn<int>("desired");
        QTest::addColumn<int>("parentNumber");
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<int>("expected");
        const auto max = [](int value, const QString& scope) {
            return Shared<Constraint>(constraint(QStringLiteral("c"), QStringLiteral("max"), value, scope));
        };
        QTest::newRow("desired 0") << "gun" << SharedList<Constraint>{max(0, "squad")}
                                   << SharedList<Modifier>{} << 0 << 1 << "" << 0;
        QTest::newRow("no limit") << "gun" << SharedList<Constraint>{} << SharedList<Modifier>{} << 4 << 1
                                  << "" << 4;
        // One gun is already in the receiver: 2 - 1 = 1.
        QTest::newRow("max 2 in the receiver, one there") << "gun" << SharedList<Constraint>{max(2, "squad")}
                                                          << SharedList<Modifier>{} << 5 << 1 << "" << 1;
        // The scope "unit" counts the gun within the context selection: 3 - 1 = 2.
        QTest::newRow("max in the unit (the context selection's id)")
            << "gun" << SharedList<Constraint>{max(3, "unit")} << SharedList<Modifier>{} << 5 << 1 << "" << 2;
        // Counts the two swords already there: 3 - 2 = 1.
        QTest::newRow("root-entry") << "sword" << SharedList<Constraint>{max(3, "root-entry")}
                                    << SharedList<Modifier>{} << 5 << 1 << "" << 1;
        QTest::newRow("parent without a group id does not limit")
            << "sword" << SharedList<Constraint>{max(1, "parent")} << SharedList<Modifier>{} << 5 << 3 << ""
            << 5;
        // The limit is 1 per parent times parentNumber 3, less the 2 swords already in group
        // "weapons": 3 - 2 = 1.
        QTest::newRow("parent with a group id: times the parent number, less the group's")
            << "sword" << SharedList<Constraint>{max(1, "parent")} << SharedList<Modifier>{} << 5 << 3
            << "weapons" << 1;
        QTest::newRow("force does not limit") << "gun" << SharedList<Constraint>{max(0, "force")}
                                              << SharedList<Modifier>{} << 5 << 1 << "" << 5;
        QTest::newRow("roster does not limit") << "gun" << SharedList<Constraint>{max(0, "roster")}
                                               << SharedList<Modifier>{} << 5 << 1 << "" << 5;
        // Max 1 with two swords present gives 1 - 2 = -1, which comes back as 0.
        QTest::newRow("never negative") << "sword" << SharedList<Constraint>{max(1, "squad")}
                                        << SharedList<Modifier>{} << 5 << 1 << "" << 0;
        QTest::newRow("an unlimited maximum does not limit")
            << "gun" << SharedList<Constraint>{max(-1, "squad")} << SharedList<Modifier>{} << 5 << 1 << ""
            << 5;
        // The count may not exceed 2 and one gun exists: 2 - 1 = 1.
        QTest::newRow("error greaterThan 2, count 1")
            << "gun" << SharedList<Constraint>{}
            << SharedList<Modifier>{addError(
                   {condition(QStringLiteral("greaterThan"), 2, QStringLiteral("gun"))})}
            << 5 << 1 << "" << 1;
        // The count must stay below 2, so at most 1 in total; one gun exists, so 0.
        QTest::newRow("error atLeast 2, count 1")
            << "gun" << SharedList<Constraint>{}
            << SharedList<Modifier>{addError(
                   {condition(QStringLiteral("atLeast"), 2, QStringLiteral("gun"))})}
            << 5 << 1 << "" << 0;
        // The count may not reach 4, so at most 3 in total; less the 1 gun, that gives 2.
        QTest::newRow("error equalTo 4, count 1")
            << "gun" << SharedList<Constraint>{}
            << SharedList<Modifier>{addError(
                   {condition(QStringLiteral("equalTo"), 4, QStringLiteral("gun"))})}
            << 5 << 1 << "" << 2;
        // The or group's condition on swords limits like a plain condition: at most 3 swords, 2
        // present, so 1.
        QTest::newRow("error conditions inside groups count too")
            << "gun" << SharedList<Constraint>{}
            << SharedList<Modifier>{addError(
                   {}, {conditionGroup(QStringLiteral("or"), {condition(QStringLiteral("greaterThan"), 3,
                                                                        QStringLiteral("sword"))})})}
            << 5 << 1 << "" << 1;
        QTest::newRow("error without conditions")
            << "gun" << SharedList<Constraint>{} << SharedList<Modifier>{addError({})} << 5 << 1 << "" << 5;
        // The receiver already holds one gun, so the entry is hidden there and nothing may be
        // added.
        QTest::newRow("hidden once the receiver holds one")
            << "gun" << SharedList<Constraint>{}
            << SharedList<Modifier>{modifier(
                   QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"),
                   {condition(QStringLiteral("atLeast"), 1, QStringLiteral("gun"), QStringLiteral("squad"))})}
            << 5 << 1 << "" << 0;
        QTest::newRow("hidden in another scope does not limit")
            << "gun" << SharedList<Constraint>{}
            << SharedList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("hidden"),
                                             QStringLiteral("true"),
                                             {condition(QStringLiteral("atLeast"), 1, QStringLiteral("gun"),
                                                        QStringLiteral("roster"))})}
            << 5 << 1 << "" << 5;
    }
    // An empty groupId means no group. The unit is the context selection, and no top-level entry
    // is passed.
    void maxAllowed() {
        QFETCH(QString, entryId);
        QFETCH(SharedList<Constraint>, constraints);
        QFETCH(SharedList<Modifier>, modifiers);
        QFETCH(int, desired);
        QFETCH(int, parentNumber);
        QFETCH(QString, groupId);
        QFETCH(int, expected);
        auto added = entry(entryId, entryId);
        added->constraints = constraints;
        added->modifiers = modifiers;
        const std::optional<QString> group =
            groupId.isEmpty() ? std::nullopt : std::optional<QString>(groupId);
        QCOMPARE(int(m_engine->getMaxAllowedToAdd(*m_receiver, *added, desired, m_unit.get(), nullptr,
                                                  parentNumber, group)),
                 expected);
    }

    // The top-level entry's error modifiers count only for the receiver's own
    // id and required linked entries.
    void topLevelErrorModifiers() {
        auto added = entry(QStringLiteral("gun"), QStringLiteral("Gun"));
        auto topLevel = entry(QStringLiteral("unit"), QStringLiteral("Unit"));
        topLevel->modifiers = {
            addError({condition(QStringLiteral("atLeast"), 1, QStringLiteral("unrelated"))})};
        // The top-level condition is about an id that is neither the receiver's nor a required
        // link's, so all 3 desired are allowed.
        QCOMPARE(m_engine->getMaxAllowedToAdd(*m_receiver, *added, 3, m_unit.get(), topLevel.get()), 3);
        added->modifiers = topLevel->modifiers;
        // The same modifier on the added entry counts. "unrelated" has count 0 and must stay below
        // 1, so nothing may be added.
        QCOMPARE(m_engine->getMaxAllowedToAdd(*m_receiver, *added, 3, m_unit.get(), topLevel.get()), 0);
        // About the receiver's own id it counts (every selection below the
        // receiver has that id in its path: 3).
        topLevel->modifiers = {
            addError({condition(QStringLiteral("greaterThan"), 5, QStringLiteral("squad"))})};
        added->modifiers = {};
        // "squad" counts 1 gun plus 2 swords, which is 3; staying at most 5 leaves 5 - 3 = 2.
        QCOMPARE(m_engine->getMaxAllowedToAdd(*m_receiver, *added, 3, m_unit.get(), topLevel.get()), 2);
    }

    // A linked entry that must be taken with its parent brings its maximum.
    void requiredLinkedEntriesBringTheirMaximum() {
        auto ammo = entry(QStringLiteral("sword"), QStringLiteral("Sword"));
        // The min of 1 makes the linked sword required. Its max of 3 in the squad, with 2 swords
        // there, is what limits the gun.
        ammo->constraints = {
            constraint(QStringLiteral("min"), QStringLiteral("min"), 1),
            constraint(QStringLiteral("max"), QStringLiteral("max"), 3, QStringLiteral("squad"))};
        m_context.index.sharedSelectionEntries = {ammo};
        auto added = entry(QStringLiteral("gun"), QStringLiteral("Gun"));
        added->entryLinks = {link(QStringLiteral("l"), QStringLiteral("Sword"), QStringLiteral("sword"))};
        // The gun has no constraint of its own, yet the linked sword limits it: 3 - 2 = 1.
        QCOMPARE(m_engine->getMaxAllowedToAdd(*m_receiver, *added, 5, m_unit.get(), nullptr), 1);
        // Its id also makes the top level's error modifiers count.
        auto topLevel = entry(QStringLiteral("unit"), QStringLiteral("Unit"));
        topLevel->modifiers = {
            addError({condition(QStringLiteral("greaterThan"), 2, QStringLiteral("sword"))})};
        // Through the required link, the top level's condition on swords counts: at most 2 swords,
        // 2 present, so 0.
        QCOMPARE(m_engine->getMaxAllowedToAdd(*m_receiver, *added, 5, m_unit.get(), topLevel.get()), 0);
    }

    void errorAdjustment_data() {
        QTest::addColumn<SharedList<Modifier>>("modifiers");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("expected");
        const auto gun = [](const QString& type, int value) {
            return condition(type, value, QStringLiteral("gun"));
        };
        // A quantity of 0 comes back as is.
        QTest::newRow("below 1 unchanged")
            << SharedList<Modifier>{addError({gun("greaterThan", 0)})} << 0 << 0;
        // More than 3 is an error and one gun exists: 3 - 1 = 2.
        QTest::newRow("greaterThan") << SharedList<Modifier>{addError({gun("greaterThan", 3)})} << 5 << 2;
        // Reaching 3 is an error: 3 - 1 - 1 = 1.
        QTest::newRow("atLeast") << SharedList<Modifier>{addError({gun("atLeast", 3)})} << 5 << 1;
        // Reaching 1 is an error while one gun exists: 1 - 1 - 1 = -1. Unlike getMaxAllowedToAdd,
        // this adjustment has no floor at 0.
        QTest::newRow("equalTo may go negative")
            << SharedList<Modifier>{addError({gun("equalTo", 1)})} << 5 << -1;
        QTest::newRow("other types change nothing")
            << SharedList<Modifier>{addError({gun("lessThan", 1)})} << 5 << 5;
        // Every condition of the and group holds for the one gun, and the result is 1 instead of
        // the -1 that the bare equalTo 1 gives above.
        QTest::newRow("a holding and group caps at 1")
            << SharedList<Modifier>{addError(
                   {gun("equalTo", 1)},
                   {conditionGroup(QStringLiteral("and"),
                                   {gun("atLeast", 1), gun("lessThan", 2), gun("equalTo", 1)})})}
            << 5 << 1;
        // greaterThan 1 fails for one gun, so the group fails and 5 comes back.
        QTest::newRow("an and group that fails changes nothing")
            << SharedList<Modifier>{addError(
                   {}, {conditionGroup(QStringLiteral("and"), {gun("atLeast", 1), gun("greaterThan", 1)})})}
            << 5 << 5;
        // In getMaxAllowedToAdd an or group's condition limits, but here an or group leaves the
        // quantity as given.
        QTest::newRow("an or group never changes it")
            << SharedList<Modifier>{addError({}, {conditionGroup(QStringLiteral("or"), {gun("atLeast", 1)})})}
            << 5 << 5;
        // Only "add" modifiers count; a "set" on the error field leaves 5.
        QTest::newRow("other modifiers pass")
            << SharedList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("error"), QString(),
                                             {gun("atLeast", 0)})}
            << 5 << 5;
    }
    void errorAdjustment() {
        QFETCH(SharedList<Modifier>, modifiers);
        QFETCH(int, quantity);
        QFETCH(int, expected);
        auto owner = entry(QStringLiteral("owner"), QStringLiteral("Owner"));
        owner->modifiers = modifiers;
        // The receiver's children are the selections whose counts the conditions check.
        QCOMPARE(int(m_engine->applyErrorModifierAdjustment(
                     *m_unit, quantity, *owner, m_receiver->selections(), QStringLiteral("child entry"))),
                 expected);
        // A group owner works alike.
        auto groupOwner = group(QStringLiteral("g"), QStringLiteral("Group"));
        groupOwner->modifiers = modifiers;
        // A group owner with the same modifiers must give the same result as the entry owner.
        QCOMPARE(int(m_engine->applyErrorModifierAdjustment(
                     *m_unit, quantity, *groupOwner, m_receiver->selections(), QStringLiteral("group"))),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineAddLimits)
#include "tst_rules_engine_add_limits.moc"
