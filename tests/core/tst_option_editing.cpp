// The option editing rules, with trees compared as roster-file snippets:
// plus, minus and both check boxes, the raising and lowering cascades, the
// "Supply Limit" step, and that every control acts on the child it shows
// (and nothing at all under an option that is not chosen). Each change ends
// in one run of the epilogue.

#include "rules/rules_engine.h"
#include "view_models/option_editing.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

Selection* addChild(Selection& parent, const QString& id, const QString& name, const QString& entryPath,
                    const std::optional<QString>& groupPath, int64_t number, const QString& type = {}) {
    auto child = std::make_unique<Selection>(id, name, entryPath, number);
    child->entryGroupId = groupPath;
    if (!type.isEmpty())
        child->type = type;
    child->resetSelections(true);
    return parent.appendSelection(std::move(child));
}

} // namespace

class TestOptionEditing : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;
    std::unique_ptr<RulesEngine> m_engine;
    std::unique_ptr<OptionEditing> m_editing;
    Selection* m_unit = nullptr;
    QList<Selection*> m_epilogues;

    Shared<SelectionEntry> entry(const QString& id) const {
        Shared<SelectionEntry> found = m_context->index.findSelectionEntry(id);
        if (!found)
            throw AppException(QStringLiteral("no entry ") + id);
        return found;
    }
    OptionTarget outside(const QString& entryId, Selection* holding = nullptr, const QString& linkId = {}) const {
        return {.entry = entry(entryId), .holding = holding ? holding : m_unit, .entryLinkId = linkId};
    }
    OptionTarget inGroup(const QString& entryId, const QString& groupId, const QString& groupPath,
                         const QString& linkId = {}) const {
        return {.entry = entry(entryId),
                .holding = m_unit,
                .inGroup = true,
                .groupId = groupId,
                .groupPath = groupPath,
                .entryLinkId = linkId};
    }
    QStringList tree() const { return selectionSnippet(m_unit->selections()); }

private slots:
    void init() {
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("option_tree.cat"));
        m_context->setSelectedSelection(m_unit);
        m_engine = std::make_unique<RulesEngine>(*m_context);
        m_epilogues.clear();
        m_editing = std::make_unique<OptionEditing>(*m_engine, [this](Selection& holding) { m_epilogues << &holding; });
    }

    void steps() {
        QCOMPARE(OptionEditing::stepOf(*entry(QStringLiteral("supply"))), int64_t(100));
        QCOMPARE(OptionEditing::stepOf(*entry(QStringLiteral("grenades"))), int64_t(1));
    }

    // Plus on an option that is not chosen adds one child of number 1.
    void plusOnAnUnchosenOption() {
        QVERIFY(m_editing->plus(outside(QStringLiteral("pistol"))));
        COMPARE_TREE(tree(), (QStringList{"<selection name='Bolt Pistol' entryId='U::pistol' entryGroupId='' number='1'/>"}));
        QCOMPARE(m_epilogues, (QList<Selection*>{m_unit}));
    }

    // Plus at 2 makes 3 and raises the first child of each group and every
    // child outside groups by 1, down the whole tree.
    void plusRaisesTheChildren() {
        Selection* sergeant = addChild(*m_unit, "s", "Sergeant", "U::sergeant", QString(), 2, "model");
        addChild(*sergeant, "a", "Bolter", "U::sergeant::bolter", QString("g1"), 2);
        addChild(*sergeant, "b", "Pistol", "U::sergeant::pistol2", QString("g1"), 2);
        Selection* knife = addChild(*sergeant, "c", "Knife", "U::sergeant::knife", QString(), 2);
        addChild(*knife, "d", "Edge", "U::sergeant::knife::edge", std::nullopt, 2);
        addChild(*sergeant, "e", "Shield", "U::sergeant::shield", QString("g2"), 1);
        QVERIFY(m_editing->plus(outside(QStringLiteral("sergeant"))));
        COMPARE_TREE(tree(), (QStringList{
                                 "<selection name='Sergeant' entryId='U::sergeant' entryGroupId='' number='3'>",
                                 "  <selection name='Bolter' entryId='U::sergeant::bolter' entryGroupId='g1' number='3'/>",
                                 "  <selection name='Pistol' entryId='U::sergeant::pistol2' entryGroupId='g1' number='2'/>",
                                 "  <selection name='Knife' entryId='U::sergeant::knife' entryGroupId='' number='3'>",
                                 "    <selection name='Edge' entryId='U::sergeant::knife::edge' number='3'/>",
                                 "  </selection>",
                                 "  <selection name='Shield' entryId='U::sergeant::shield' entryGroupId='g2' number='2'/>",
                                 "</selection>",
                             }));
        QCOMPARE(m_epilogues.size(), 1);
    }

    // "Supply Limit" moves by 100 once chosen and goes at 100 or less.
    void supplyLimit() {
        QVERIFY(m_editing->plus(outside(QStringLiteral("supply"))));
        QCOMPARE(m_unit->selections().front()->number, int64_t(1));
        QVERIFY(m_editing->plus(outside(QStringLiteral("supply"))));
        QCOMPARE(m_unit->selections().front()->number, int64_t(101));
        QVERIFY(m_editing->minus(outside(QStringLiteral("supply"))));
        QCOMPARE(m_unit->selections().front()->number, int64_t(1));
        m_unit->selections().front()->number = 100;
        QVERIFY(m_editing->minus(outside(QStringLiteral("supply"))));
        QVERIFY(m_unit->selections().empty());
        QCOMPARE(m_epilogues.size(), 4);
    }

    // Minus on a model at 3 whose items (outside groups) are at 3 and 1:
    // the model and the first item at 2, the second item removed.
    void minusOnAModelLowersItsItems() {
        Selection* trooper = addChild(*m_unit, "t", "Trooper", "U::trooper", QString("g-models"), 3, "model");
        addChild(*trooper, "a", "Bolter", "U::trooper::bolter", QString(), 3);
        addChild(*trooper, "b", "Grenade", "U::trooper::grenade", QString(), 1);
        QVERIFY(m_editing->minus(inGroup(QStringLiteral("trooper"), "g-models", "g-models")));
        COMPARE_TREE(tree(), (QStringList{
                                 "<selection name='Trooper' entryId='U::trooper' entryGroupId='g-models' number='2'>",
                                 "  <selection name='Bolter' entryId='U::trooper::bolter' entryGroupId='' number='2'/>",
                                 "</selection>",
                             }));
    }

    // Lowering cascades for models and for names with "Drone", the word
    // "and" or "&" only; an upgrade without them lowers itself alone.
    void loweringCascade_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cascades");
        QTest::newRow("plain upgrade") << "Grenades" << false;
        QTest::newRow("Commander") << "Commander" << false;
        QTest::newRow("Standard") << "Standard" << false;
        QTest::newRow("Bolter and Blade") << "Bolter and Blade" << true;
        QTest::newRow("Sword & Board") << "Sword & Board" << true;
        QTest::newRow("Gun Drone") << "Gun Drone" << true;
        QTest::newRow("and at the start") << "and more" << true;
    }
    void loweringCascade() {
        QFETCH(QString, name);
        QFETCH(bool, cascades);
        Shared<SelectionEntry> grenades = entry(QStringLiteral("grenades"))->copyWith({.name = name});
        QCOMPARE(OptionEditing::lowersChildren(*grenades), cascades);
        Selection* option = addChild(*m_unit, "o", name, "U::grenades", QString(), 3);
        addChild(*option, "k", "Kit", "U::grenades::kit", QString(), 3);
        m_editing->handleRemove(*grenades, *m_unit);
        QCOMPARE(option->number, int64_t(2));
        QCOMPARE(option->selections().front()->number, int64_t(cascades ? 2 : 3));
    }

    // Minus at 1 removes that child alone, never another child of the same entry.
    void minusRemovesOnlyTheShownChild() {
        addChild(*m_unit, "g", "Grenades", "U::grenades", QString("g-wargear"), 1);
        addChild(*m_unit, "h", "Grenades", "U::grenades", QString(), 1);
        QVERIFY(m_editing->minus(outside(QStringLiteral("grenades"))));
        COMPARE_TREE(tree(), (QStringList{
                                 "<selection name='Grenades' entryId='U::grenades' entryGroupId='g-wargear' number='1'/>",
                             }));
        // A minus at 0 removes nothing and still runs the epilogue.
        QVERIFY(m_editing->minus(outside(QStringLiteral("grenades"))));
        QCOMPARE(m_unit->selections().size(), size_t(1));
        QCOMPARE(m_epilogues.size(), 2);
    }

    // Ticking in a single-choice group replaces the group's choice only.
    void singleChoiceGroupReplacesItsChoice() {
        addChild(*m_unit, "p", "Plasma Gun", "U::plasma", QString("g-wargear"), 1);
        addChild(*m_unit, "x", "Bolt Pistol", "U::pistol", QString(), 1);
        QVERIFY(m_editing->setChecked(inGroup(QStringLiteral("melta"), "g-wargear", "g-wargear"), true));
        COMPARE_TREE(tree(), (QStringList{
                                 "<selection name='Bolt Pistol' entryId='U::pistol' entryGroupId='' number='1'/>",
                                 "<selection name='Melta Gun' entryId='U::melta' entryGroupId='g-wargear' number='1'/>",
                             }));
        // A linked option keeps its link in the entry path.
        QVERIFY(m_editing->setChecked(inGroup(QStringLiteral("chainsword"), "g-wargear", "g-wargear", "l-g-chainsword"),
                                      true));
        COMPARE_TREE(tree(),
                     (QStringList{
                         "<selection name='Bolt Pistol' entryId='U::pistol' entryGroupId='' number='1'/>",
                         "<selection name='Chainsword' entryId='U::l-g-chainsword::chainsword' entryGroupId='g-wargear' number='1'/>",
                     }));
    }

    // A stand-alone box touches no other child; a "Warlord" is added only
    // through it; clearing removes the shown child alone.
    void standAloneCheckBox() {
        addChild(*m_unit, "p", "Bolt Pistol", "U::pistol", QString("g-wargear"), 1);
        QVERIFY(m_editing->setChecked(outside(QStringLiteral("pistol")), true));
        QVERIFY(m_editing->setChecked(outside(QStringLiteral("warlord")), true));
        COMPARE_TREE(tree(), (QStringList{
                                 "<selection name='Bolt Pistol' entryId='U::pistol' entryGroupId='g-wargear' number='1'/>",
                                 "<selection name='Bolt Pistol' entryId='U::pistol' entryGroupId='' number='1'/>",
                                 "<selection name='Warlord' entryId='U::warlord' entryGroupId='' number='1'/>",
                             }));
        QVERIFY(m_editing->setChecked(outside(QStringLiteral("pistol")), false));
        COMPARE_TREE(tree(), (QStringList{
                                 "<selection name='Bolt Pistol' entryId='U::pistol' entryGroupId='g-wargear' number='1'/>",
                                 "<selection name='Warlord' entryId='U::warlord' entryGroupId='' number='1'/>",
                             }));
        // The stepper's plus passes no warlord permission: nothing is added.
        m_editing->handleAdd(*entry(QStringLiteral("warlord")), *m_unit, QString(), QString("g-x"));
        QCOMPARE(m_unit->selections().size(), size_t(2));
        QCOMPARE(m_epilogues.size(), 4);
    }

    // The same entry chosen in two groups and outside: each control changes
    // only its own child.
    void eachControlChangesItsOwnChild() {
        addChild(*m_unit, "c1", "Chainsword", "U::l-g-chainsword::chainsword", QString("g-wargear"), 1);
        addChild(*m_unit, "c2", "Chainsword", "U::chainsword", QString("shared-group"), 2);
        addChild(*m_unit, "c3", "Chainsword", "U::l-chainsword::chainsword", QString(), 3);
        QVERIFY(m_editing->plus(outside(QStringLiteral("chainsword"), nullptr, "l-chainsword")));
        QVERIFY(m_editing->minus(inGroup(QStringLiteral("chainsword"), "shared-group", "shared-group")));
        QVERIFY(m_editing->plus(inGroup(QStringLiteral("chainsword"), "g-wargear", "g-wargear")));
        COMPARE_TREE(tree(),
                     (QStringList{
                         "<selection name='Chainsword' entryId='U::l-g-chainsword::chainsword' entryGroupId='g-wargear' number='2'/>",
                         "<selection name='Chainsword' entryId='U::chainsword' entryGroupId='shared-group' number='1'/>",
                         "<selection name='Chainsword' entryId='U::l-chainsword::chainsword' entryGroupId='' number='4'/>",
                     }));
        QVERIFY(m_editing->setChecked(inGroup(QStringLiteral("chainsword"), "g-wargear", "g-wargear"), false));
        QVERIFY(m_editing->minus(inGroup(QStringLiteral("chainsword"), "shared-group", "shared-group")));
        COMPARE_TREE(tree(),
                     (QStringList{
                         "<selection name='Chainsword' entryId='U::l-chainsword::chainsword' entryGroupId='' number='4'/>",
                     }));
        QCOMPARE(m_epilogues.size(), 5);
    }

    // Controls under an option that is not chosen change nothing and run
    // no epilogue.
    void placeholderControlsDoNothing() {
        OptionTarget target = outside(QStringLiteral("sword"));
        target.holding = nullptr;
        QVERIFY(!m_editing->plus(target));
        QVERIFY(!m_editing->minus(target));
        QVERIFY(!m_editing->setChecked(target, true));
        QVERIFY(m_unit->selections().empty());
        QVERIFY(m_epilogues.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOptionEditing)
#include "tst_option_editing.moc"
