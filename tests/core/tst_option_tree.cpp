// The option tree as plain nodes: the tile order, groups left out when
// nothing in them shows, what starts expanded (by name, by setting, by the
// user), check box or stepper, group counts, the options under an option that
// is not chosen, links that lead nowhere, expand markers, keys, and data
// that leads back to itself.

#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "view_models/option_tree.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// One node per line, children indented: kind, title, control and count,
// ticked, enabled, "+" for an expand marker, "▾" when expanded, the cost.
void describeInto(QStringList& lines, const QList<OptionNode>& nodes, int level) {
    for (const OptionNode& node : nodes) {
        QString line = QString(level * 2, QLatin1Char(' '));
        switch (node.kind) {
        case OptionNodeKind::Spacer:
            lines << line + QStringLiteral("spacer");
            continue;
        case OptionNodeKind::Group:
            line += QStringLiteral("group '%1' %2").arg(node.title).arg(node.count);
            break;
        case OptionNodeKind::Option:
            line += QStringLiteral("option '%1' %2 %3 %4 %5")
                        .arg(node.title,
                             node.control == OptionControl::CheckBox ? QStringLiteral("check")
                                                                     : QStringLiteral("step"))
                        .arg(node.count)
                        .arg(node.checked ? QStringLiteral("on") : QStringLiteral("off"),
                             node.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
            if (node.expandable)
                line += QStringLiteral(" +");
            break;
        }
        if (node.expanded)
            line += QStringLiteral(" ▾");
        if (!node.costText.isEmpty())
            line += QStringLiteral(" cost='") + node.costText + QLatin1Char('\'');
        lines << line;
        describeInto(lines, node.children, level + 1);
    }
}

QStringList describe(const QList<OptionNode>& nodes) {
    QStringList lines;
    describeInto(lines, nodes, 0);
    return lines;
}

const OptionNode* findNode(const QList<OptionNode>& nodes, const QString& title) {
    for (const OptionNode& node : nodes) {
        if (node.title == title)
            return &node;
        if (const OptionNode* found = findNode(node.children, title))
            return found;
    }
    return nullptr;
}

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

class TestOptionTree : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;
    std::unique_ptr<RulesEngine> m_engine;
    std::unique_ptr<ConstraintsService> m_constraints;
    Selection* m_unit = nullptr;
    QSet<QString> m_keys;
    QSet<QString> m_collapsed;

    Shared<SelectionEntry> entry(const QString& id) const {
        Shared<SelectionEntry> found = m_context->index.findSelectionEntry(id);
        if (!found)
            throw AppException(QStringLiteral("no entry ") + id);
        return found;
    }
    QList<OptionNode> build(bool groupsStartExpanded, const QString& entryId = QStringLiteral("squad")) {
        OptionTree tree({.engine = m_engine.get(),
                         .constraints = m_constraints.get(),
                         .roster = &m_context->currentArmyList(),
                         .selectedSelection = m_unit,
                         .groupsStartExpanded = groupsStartExpanded},
                        m_keys, m_collapsed);
        return tree.build(*entry(entryId), *m_unit);
    }

private slots:
    void init() {
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("option_tree.cat"));
        m_context->setSelectedSelection(m_unit);
        m_engine = std::make_unique<RulesEngine>(*m_context);
        m_constraints = std::make_unique<ConstraintsService>(*m_engine);
        m_keys.clear();
        m_collapsed.clear();
    }

    // Child entries first, then the groups and links; groups naming
    // "Warlord", "Enhancements" and "Crusade" move below everything in that
    // order. The group whose content is all hidden has no tile; the link to a
    // missing id shows nothing. With the setting off nothing is built inside
    // the groups; a bare option has no expand marker.
    void tileOrder() {
        COMPARE_TREE(describe(build(false)), (QStringList{
                                                 "spacer",
                                                 "option 'Bolt Pistol' check 0 off enabled",
                                                 "option 'Warlord' check 0 off enabled",
                                                 "option 'Banner' check 0 off enabled +",
                                                 "option 'Supply Limit' step 0 off enabled",
                                                 "option 'Sergeant' step 0 off enabled +",
                                                 "spacer",
                                                 "group 'Wargear' 0",
                                                 "group 'Models' 0",
                                                 "option 'Chainsword' step 0 off enabled",
                                                 "group 'Shared Group' 0",
                                                 "group 'Squad Warlord' 0",
                                                 "group 'Squad Enhancements' 0",
                                                 "group 'Crusade Relics' 0",
                                             }));
        QVERIFY(m_keys.isEmpty());
    }

    // With the setting on every group adds its key and builds its options:
    // the group's entries, the entries its links lead to (not the missing one,
    // not "Default Entry"), then its own sub-group and the group reached
    // through a link (the link to its own sub-group is not repeated). A
    // single-choice group shows check boxes; the cost text is the subtitle.
    void groupsStartExpanded() {
        const QList<OptionNode> nodes = build(true);
        const OptionNode* wargear = findNode(nodes, QStringLiteral("Wargear"));
        QVERIFY(wargear);
        COMPARE_TREE(describe({*wargear}), (QStringList{
                                               "group 'Wargear' 0 ▾",
                                               "  option 'Plasma Gun' check 0 off enabled cost='10 pts'",
                                               "  option 'Melta Gun' check 0 off enabled",
                                               "  option 'Chainsword' check 0 off enabled",
                                               "  group 'Sub Options' 0 ▾",
                                               "    option 'Scope' step 0 off enabled",
                                               "  group 'Shared Group' 0 ▾",
                                               "    option 'Grav Gun' step 0 off enabled",
                                           }));
        QCOMPARE(m_keys, (QSet<QString>{"group_g-wargear_u", "group_g-sub_u", "group_shared-group_u",
                                        "group_g-models_u", "group_g-warlord_u", "group_g-enh_u"}));
        const OptionNode* chainsword = &wargear->children.at(2);
        QCOMPARE(chainsword->target.entryLinkId, QStringLiteral("l-g-chainsword"));
        QCOMPARE(chainsword->target.groupPath, QStringLiteral("g-wargear"));
        QCOMPARE(wargear->children.at(3).children.first().target.groupPath, QStringLiteral("g-wargear::g-sub"));
        QVERIFY(wargear->children.first().key.isEmpty());
    }

    // A tree made without the user's collapsed keys (the default argument, a
    // temporary) still reads an empty set when it builds: every group adds
    // its key. Run under the sanitizers, a tree that kept a reference to the
    // temporary fails here.
    void treeWithoutCollapsedKeys() {
        OptionTree tree({.engine = m_engine.get(),
                         .constraints = m_constraints.get(),
                         .roster = &m_context->currentArmyList(),
                         .selectedSelection = m_unit,
                         .groupsStartExpanded = true},
                        m_keys);
        const QList<OptionNode> nodes = tree.build(*entry(QStringLiteral("squad")), *m_unit);
        QVERIFY(findNode(nodes, QStringLiteral("Wargear")));
        QCOMPARE(m_keys, (QSet<QString>{"group_g-wargear_u", "group_g-sub_u", "group_shared-group_u",
                                        "group_g-models_u", "group_g-warlord_u", "group_g-enh_u"}));
    }

    // "Crusade" always starts collapsed; "Enhancement" too in a crusade
    // roster; a group the user collapsed is not expanded again by the setting.
    void collapsedByName_data() {
        QTest::addColumn<bool>("crusadeRoster");
        QTest::addColumn<bool>("userCollapsedWargear");
        QTest::addColumn<QStringList>("expectedKeys");
        const QStringList all{"group_g-wargear_u", "group_g-sub_u", "group_shared-group_u",
                              "group_g-models_u", "group_g-warlord_u", "group_g-enh_u"};
        QTest::newRow("plain roster") << false << false << all;
        QStringList crusade = all;
        crusade.removeAll(QStringLiteral("group_g-enh_u"));
        QTest::newRow("crusade roster") << true << false << crusade;
        QTest::newRow("collapsed by the user")
            << false << true
            << QStringList{"group_shared-group_u", "group_g-models_u", "group_g-warlord_u", "group_g-enh_u"};
    }
    void collapsedByName() {
        QFETCH(bool, crusadeRoster);
        QFETCH(bool, userCollapsedWargear);
        QFETCH(QStringList, expectedKeys);
        if (crusadeRoster)
            m_context->currentArmyList().forces().first()->name = QStringLiteral("Crusade Force");
        if (userCollapsedWargear)
            m_collapsed.insert(QStringLiteral("group_g-wargear_u"));
        const QList<OptionNode> nodes = build(true);
        QCOMPARE(m_keys, QSet<QString>(expectedKeys.begin(), expectedKeys.end()));
        const OptionNode* relics = findNode(nodes, QStringLiteral("Crusade Relics"));
        QVERIFY(relics && !relics->expanded && !relics->contentBuilt && relics->children.isEmpty());
    }

    // Check box or stepper, first rule that applies.
    void checkBoxOrStepper_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("unitNumber");
        QTest::addColumn<bool>("bannerChosen");
        QTest::addColumn<bool>("trigger");
        QTest::addColumn<bool>("checkBox");
        QTest::newRow("max 1 group, unit of 1") << "Plasma Gun" << 1 << false << false << true;
        QTest::newRow("max 1 group, unit of 2") << "Plasma Gun" << 2 << false << false << false;
        QTest::newRow("Warlord, unit of 2") << "Warlord" << 2 << false << false << true;
        QTest::newRow("Warlord, unit of 1") << "Warlord" << 1 << false << false << true;
        QTest::newRow("max 1 raised to 3, holds") << "Banner" << 1 << true << true << false;
        QTest::newRow("max 1 raised to 3, does not hold") << "Banner" << 1 << true << false << true;
        QTest::newRow("max 1, no modifiers") << "Bolt Pistol" << 1 << false << false << true;
        QTest::newRow("max 1, unit of 2") << "Bolt Pistol" << 2 << false << false << false;
        QTest::newRow("no constraints") << "Supply Limit" << 1 << false << false << false;
    }
    void checkBoxOrStepper() {
        QFETCH(QString, title);
        QFETCH(int, unitNumber);
        QFETCH(bool, bannerChosen);
        QFETCH(bool, trigger);
        QFETCH(bool, checkBox);
        m_unit->number = unitNumber;
        if (bannerChosen) {
            Selection* banner =
                addChild(*m_unit, QStringLiteral("b1"), QStringLiteral("Banner"), QStringLiteral("U::banner"), {}, 1);
            if (trigger)
                addChild(*banner, QStringLiteral("t1"), QStringLiteral("Trigger"),
                         QStringLiteral("U::banner::trigger"), QString(), 1);
        }
        const QList<OptionNode> nodes = build(true);
        const OptionNode* node = findNode(nodes, title);
        QVERIFY(node);
        QCOMPARE(node->control, checkBox ? OptionControl::CheckBox : OptionControl::Stepper);
    }

    // A group's count: the numbers of the selections below the holding
    // selection whose entry-group path holds the group id, at any depth;
    // models only when the first member is a model or holds only models.
    void groupCounts_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("count");
        QTest::newRow("first member a model: models only") << 0 << 4;
        QTest::newRow("first member an upgrade: everything") << 1 << 7;
        QTest::newRow("first member holds only models") << 2 << 2;
        QTest::newRow("no members") << 3 << 0;
    }
    void groupCounts() {
        QFETCH(int, layout);
        QFETCH(int, count);
        const QString models = QStringLiteral("g-models");
        switch (layout) {
        case 0:
        case 1: {
            const QString firstType = layout == 0 ? QStringLiteral("model") : QStringLiteral("upgrade");
            Selection* trooper = addChild(*m_unit, QStringLiteral("a"), QStringLiteral("Trooper"),
                                          QStringLiteral("U::trooper"), models, 3, firstType);
            addChild(*trooper, QStringLiteral("b"), QStringLiteral("Bolter"), QStringLiteral("U::trooper::bolter"),
                     models + QStringLiteral("::gear"), 3, QStringLiteral("upgrade"));
            addChild(*m_unit, QStringLiteral("c"), QStringLiteral("Gunner"), QStringLiteral("U::gunner"), models, 1,
                     QStringLiteral("model"));
            break;
        }
        case 2: {
            Selection* team = addChild(*m_unit, QStringLiteral("a"), QStringLiteral("Team"), QStringLiteral("U::team"),
                                       models, 1, QStringLiteral("upgrade"));
            addChild(*team, QStringLiteral("b"), QStringLiteral("Gunner"), QStringLiteral("U::team::gunner"),
                     models + QStringLiteral("::crew"), 2, QStringLiteral("model"));
            break;
        }
        default:
            addChild(*m_unit, QStringLiteral("a"), QStringLiteral("Plasma Gun"), QStringLiteral("U::plasma"),
                     QStringLiteral("g-wargear"), 1, QStringLiteral("upgrade"));
            break;
        }
        const QList<OptionNode> nodes = build(false);
        const OptionNode* group = findNode(nodes, QStringLiteral("Models"));
        QVERIFY(group);
        QCOMPARE(group->count, int64_t(count));
        QCOMPARE(OptionTree::_countSelectionsInGroupRecursively(*m_unit, models, false),
                 int64_t(layout == 3 ? 0 : layout == 2 ? 3 : 7));
    }

    // The options under an option that is not chosen show 0, unticked and
    // disabled; once it is chosen they act on its selection, and its key
    // carries the selection's id.
    void optionsOfAnUnchosenOption() {
        m_keys.insert(QStringLiteral("sergeant__u"));
        const QList<OptionNode> before = build(false);
        const OptionNode* sergeant = findNode(before, QStringLiteral("Sergeant"));
        QVERIFY(sergeant && sergeant->expanded && sergeant->contentBuilt);
        COMPARE_TREE(describe(sergeant->children), (QStringList{
                                                       "spacer",
                                                       "option 'Power Sword' check 0 off disabled",
                                                       "option 'Grenades' step 0 off disabled",
                                                   }));
        QVERIFY(!sergeant->children.at(1).target.holding);

        Selection* chosen = addChild(*m_unit, QStringLiteral("s1"), QStringLiteral("Sergeant"),
                                     QStringLiteral("U::sergeant"), QString(), 1, QStringLiteral("model"));
        addChild(*chosen, QStringLiteral("g1"), QStringLiteral("Grenades"), QStringLiteral("U::sergeant::grenades"),
                 QString(), 2);
        m_keys.insert(QStringLiteral("sergeant_s1_u"));
        const QList<OptionNode> after = build(false);
        const OptionNode* again = findNode(after, QStringLiteral("Sergeant"));
        QCOMPARE(again->key, QStringLiteral("sergeant_s1_u"));
        COMPARE_TREE(describe(again->children), (QStringList{
                                                    "spacer",
                                                    "option 'Power Sword' check 0 off enabled",
                                                    "option 'Grenades' step 2 on enabled",
                                                }));
        QCOMPARE(again->children.at(2).target.holding, chosen);
    }

    // The number and tick follow the child the control acts on: the same
    // entry chosen in a group and outside shows each child where it belongs.
    void shownChildFollowsTheGroup() {
        addChild(*m_unit, QStringLiteral("c1"), QStringLiteral("Chainsword"),
                 QStringLiteral("U::l-g-chainsword::chainsword"), QStringLiteral("g-wargear"), 1);
        addChild(*m_unit, QStringLiteral("c2"), QStringLiteral("Chainsword"), QStringLiteral("U::l-chainsword::chainsword"),
                 QString(), 3);
        const QList<OptionNode> nodes = build(true);
        const OptionNode* top = nullptr;
        for (const OptionNode& node : nodes) {
            if (node.title == QLatin1String("Chainsword"))
                top = &node;
        }
        QVERIFY(top);
        QCOMPARE(top->count, int64_t(3));
        QCOMPARE(top->key, QStringLiteral("chainsword_c2_u"));
        const OptionNode* inGroup = &findNode(nodes, QStringLiteral("Wargear"))->children.at(2);
        QCOMPARE(inGroup->title, QStringLiteral("Chainsword"));
        QVERIFY(inGroup->checked);
        QCOMPARE(inGroup->count, int64_t(1));
        QCOMPARE(findNode(nodes, QStringLiteral("Wargear"))->count, int64_t(1));
    }

    // A group that links back to itself ends with the guard's warning.
    void linkBackToItself() {
        RecordingLog log;
        const QList<OptionNode> nodes = build(true, QStringLiteral("looping"));
        COMPARE_TREE(describe(nodes), (QStringList{
                                          "group 'Loop Group' 0 ▾",
                                          "  option 'Loop Item' step 0 off enabled",
                                      }));
        QVERIFY(!log.messages(LoggingService::Level::Warning).isEmpty());
    }

    void titlePriorities() {
        QCOMPARE(OptionTree::titlePriority(QStringLiteral("Squad Warlord")), 1);
        QCOMPARE(OptionTree::titlePriority(QStringLiteral("Warlord Enhancements")), 1);
        QCOMPARE(OptionTree::titlePriority(QStringLiteral("Enhancements")), 2);
        QCOMPARE(OptionTree::titlePriority(QStringLiteral("Crusade Relics")), 3);
        QCOMPARE(OptionTree::titlePriority(QStringLiteral("warlord")), 0);
        QCOMPARE(OptionTree::_collapsedGroupNames(false), QStringList{"Crusade"});
        QCOMPARE(OptionTree::_collapsedGroupNames(true), (QStringList{"Crusade", "Enhancement"}));
    }
};

QTEST_GUILESS_MAIN(TestOptionTree)
#include "tst_option_tree.moc"
