// Filling entry groups with their default selections: the group's limits,
// the nested-group passes, the direct entries up to the minimum and their
// order, free optional wargear, the default entry; and the local steps
// (topping up a child, the models still needed, the two counters).

#include "rules/group_filling.h"
#include "rules/rules_engine.h"

#include "index_records.h"
#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

std::unique_ptr<Selection> child(const QString& id, const QString& entryPath, int64_t number,
                                 std::optional<QString> groupPath = std::nullopt) {
    auto made = std::make_unique<Selection>(id, id, entryPath, number);
    made->entryGroupId = std::move(groupPath);
    return made;
}

} // namespace

class TestRulesEngineGroupDefaults : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;
    Selection* m_unit = nullptr;

    RulesEngine engine() const { return RulesEngine(*m_context); }
    Shared<SelectionEntryGroup> group(const QString& id) const {
        Shared<SelectionEntryGroup> found = m_context->index.findSelectionEntryGroup(id);
        if (!found)
            throw AppException(QStringLiteral("no group ") + id);
        return found;
    }
    void fill(const SelectionEntryGroup& filled, int64_t parentNumber = 1) {
        engine().addDefaultSelectionsInGroup(*m_unit, filled, *m_unit, {.parentNumber = parentNumber});
    }

private slots:
    // The unit "U" in a roster over the fixture catalogue.
    void init() {
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("group_defaults.cat"));
    }

    void groupsGetTheirDefaults_data() {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<int>("parentNumber");
        QTest::addColumn<QStringList>("expected");
        // No minimum: the named default entry, once.
        QTest::newRow("default entry") << "g-default" << 1
                                       << QStringList{"<selection name='Chainsword' entryId='U::chainsword' "
                                                      "entryGroupId='g-default' number='1'/>"};
        // A minimum of 1: the direct entries in reversed data order meet it
        // before the default entry is asked.
        QTest::newRow("minimum 1") << "g-min1" << 1
                                   << QStringList{"<selection name='Weapon B' entryId='U::weapon-b' "
                                                  "entryGroupId='g-min1' number='1'/>"};
        // A minimum of 4 over three nested groups of minimum 1: the first
        // pass takes one of each, the second tops up the first (maximum 2).
        QTest::newRow("nested minimum 4")
            << "g-nested" << 1
            << QStringList{
                   "<selection name='Member One' entryId='U::m1' entryGroupId='g-nested::n1' number='2'/>",
                   "<selection name='Member Two' entryId='U::m2' entryGroupId='g-nested::n2' number='1'/>",
                   "<selection name='Member Three' entryId='U::m3' entryGroupId='g-nested::n3' number='1'/>",
               };
        // With a parent number of 2 the passes still count the nested groups'
        // own minimums and maximums once; each nested group's own filling
        // then meets its minimum of 2, and nothing is left to name the 2
        // still missing of 8.
        QTest::newRow("nested, parent number 2")
            << "g-nested" << 2
            << QStringList{
                   "<selection name='Member One' entryId='U::m1' entryGroupId='g-nested::n1' number='2'/>",
                   "<selection name='Member Two' entryId='U::m2' entryGroupId='g-nested::n2' number='2'/>",
                   "<selection name='Member Three' entryId='U::m3' entryGroupId='g-nested::n3' number='2'/>",
               };
        QTest::newRow("battle size") << "g-battle" << 1
                                     << QStringList{"<selection name='Strike Force' entryId='U::strike' "
                                                    "entryGroupId='g-battle' number='1'/>"};
        QTest::newRow("per parent 1") << "g-per-parent" << 1
                                      << QStringList{"<selection name='Crewman' entryId='U::crewman' "
                                                     "entryGroupId='g-per-parent' number='1'/>"};
        QTest::newRow("per parent 3") << "g-per-parent" << 3
                                      << QStringList{"<selection name='Crewman' entryId='U::crewman' "
                                                     "entryGroupId='g-per-parent' number='3'/>"};
        QTest::newRow("per parent 0") << "g-per-parent" << 0 << QStringList();
        // Free optional wargear fills the group up to its stated maximum (a
        // maximum above 99 counts as 99); with none it adds nothing, and the
        // group's default entry stands in it once.
        QTest::newRow("maximum 150") << "g-max150" << 1
                                     << QStringList{"<selection name='Token' entryId='U::token' "
                                                    "entryGroupId='g-max150' number='99'/>"};
        QTest::newRow("maximum 5") << "g-max5" << 1
                                   << QStringList{"<selection name='Token' entryId='U::token' "
                                                  "entryGroupId='g-max5' number='5'/>"};
        QTest::newRow("maximum 5, parent number 2")
            << "g-max5" << 2
            << QStringList{"<selection name='Token' entryId='U::token' entryGroupId='g-max5' number='10'/>"};
        QTest::newRow("no maximum") << "g-nomax" << 1
                                    << QStringList{"<selection name='Token' entryId='U::token' "
                                                   "entryGroupId='g-nomax' number='1'/>"};
        // The direct entries: reversed, unless the group names a detachment
        // or a name holds a digit; the smallest maximum first; entries with
        // an error modifier before all.
        QTest::newRow("order reversed") << "g-order" << 1
                                        << QStringList{"<selection name='Gamma' entryId='U::gamma' "
                                                       "entryGroupId='g-order' number='1'/>"};
        QTest::newRow("order of a detachment") << "g-order-detachment" << 1
                                               << QStringList{"<selection name='Alpha' entryId='U::alpha' "
                                                              "entryGroupId='g-order-detachment' number='1'/>"};
        QTest::newRow("order with a digit") << "g-order-digit" << 1
                                            << QStringList{"<selection name='Alpha' entryId='U::alpha' "
                                                           "entryGroupId='g-order-digit' number='1'/>"};
        QTest::newRow("order by maximum")
            << "g-order-max" << 1
            << QStringList{
                   "<selection name='Gamma' entryId='U::gamma' entryGroupId='g-order-max' number='1'/>",
                   "<selection name='Alpha' entryId='U::alpha' entryGroupId='g-order-max' number='1'/>",
                   "<selection name='Beta' entryId='U::beta' entryGroupId='g-order-max' number='1'/>",
               };
        QTest::newRow("error modifier first") << "g-order-error" << 1
                                              << QStringList{"<selection name='Alpha' entryId='U::alpha' "
                                                             "entryGroupId='g-order-error' number='1'/>"};
        // Free optional wargear never takes a model, a hidden or a costed entry.
        QTest::newRow("optional wargear") << "g-wargear" << 1
                                          << QStringList{"<selection name='Knife' entryId='U::knife' "
                                                         "entryGroupId='g-wargear' number='1'/>"};
        // Entries without "drone" first, then other drones, shield, gun and
        // marker drones (reversed data order among equals).
        QTest::newRow("drone order")
            << "g-drones" << 1
            << QStringList{
                   "<selection name='Missile Pod' entryId='U::missile-pod' entryGroupId='g-drones' number='1'/>",
                   "<selection name='Recon Drone' entryId='U::recon-drone' entryGroupId='g-drones' number='1'/>",
                   "<selection name='Shield Drone' entryId='U::shield-drone' entryGroupId='g-drones' number='1'/>",
                   "<selection name='Gun Drone' entryId='U::gun-drone' entryGroupId='g-drones' number='1'/>",
                   "<selection name='Marker Drone' entryId='U::marker-drone' entryGroupId='g-drones' number='1'/>",
               };
        QTest::newRow("drone order, room for two")
            << "g-drones-two" << 1
            << QStringList{
                   "<selection name='Missile Pod' entryId='U::missile-pod' entryGroupId='g-drones-two' "
                   "number='1'/>",
                   "<selection name='Shield Drone' entryId='U::shield-drone' entryGroupId='g-drones-two' "
                   "number='1'/>",
               };
        // Linked entries: with the link id when added for the minimum,
        // without it as the default entry.
        QTest::newRow("linked entry for the minimum")
            << "g-link-min" << 1
            << QStringList{"<selection name='Sword' entryId='U::l-sword::sword' entryGroupId='g-link-min' "
                           "number='1'/>"};
        QTest::newRow("linked default entry")
            << "g-link-default" << 1
            << QStringList{"<selection name='Sword' entryId='U::sword' entryGroupId='g-link-default' number='1'/>"};
        // A group whose link leads back to itself ends with a finite tree.
        QTest::newRow("cycle") << "g-cycle" << 1
                               << QStringList{"<selection name='Cycle Model' entryId='U::cycle-model' "
                                              "entryGroupId='g-cycle::g-cycle' number='2'/>"};
    }
    void groupsGetTheirDefaults() {
        QFETCH(QString, groupId);
        QFETCH(int, parentNumber);
        QFETCH(QStringList, expected);
        fill(*group(groupId), parentNumber);
        COMPARE_TREE(selectionSnippet(m_unit->selections()), expected);
    }

    // The cycle stops at the guard with a warning.
    void cycleWarns() {
        RecordingLog log;
        fill(*group(QStringLiteral("g-cycle")));
        QVERIFY(log.mentions(QStringLiteral("selection building")));
    }

    // Groups whose defaults are the player's choice, hidden groups and any
    // group met while the context selection is the order of battle add
    // nothing; the same group under another name gets its default.
    void excludedGroupsAddNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contextName");
        QTest::addColumn<bool>("added");
        QTest::newRow("wargear") << "Wargear" << "Unit" << true;
        QTest::newRow("Default Entry") << "Default Entry" << "Unit" << false;
        QTest::newRow("Crusade") << "Crusade" << "Unit" << false;
        QTest::newRow("Crusade Relics") << "Crusade Relics" << "Unit" << false;
        QTest::newRow("Enhancements") << "Enhancements" << "Unit" << false;
        QTest::newRow("Battle Traits") << "Battle Traits" << "Unit" << false;
        QTest::newRow("Battle Tallies") << "Battle Tallies" << "Unit" << false;
        QTest::newRow("Relics") << "Chapter Relics" << "Unit" << false;
        QTest::newRow("Battle Honours") << "Battle Honours" << "Unit" << false;
        QTest::newRow("Battle Scars") << "Battle Scars" << "Unit" << false;
        QTest::newRow("lower case") << "enhancements" << "Unit" << true;
        QTest::newRow("order of battle") << "Wargear" << "Order of Battle" << false;
    }
    void excludedGroupsAddNothing() {
        QFETCH(QString, name);
        QFETCH(QString, contextName);
        QFETCH(bool, added);
        auto renamed = std::make_shared<SelectionEntryGroup>(*group(QStringLiteral("g-default")));
        renamed->name = name;
        m_unit->name = contextName;
        fill(*renamed);
        QCOMPARE(m_unit->selections().size(), size_t(added ? 1 : 0));
    }

    void hiddenGroupAddsNothing() {
        RecordingLog log;
        fill(*group(QStringLiteral("g-hidden")));
        QVERIFY(m_unit->selections().empty());
        QVERIFY(log.messages(LoggingService::Level::Warning)
                    .contains(QStringLiteral("Group Hidden Wargear is hidden, skipping")));
    }

    // A group without a valid default entry says so and adds nothing.
    void noValidDefault_data() {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QString>("name");
        QTest::newRow("only hidden entries") << "g-no-default" << "Empty Choice";
        QTest::newRow("a link to nothing") << "g-bad-link" << "Broken Choice";
    }
    void noValidDefault() {
        QFETCH(QString, groupId);
        QFETCH(QString, name);
        RecordingLog log;
        fill(*group(groupId));
        QVERIFY(m_unit->selections().empty());
        QVERIFY(log.messages(LoggingService::Level::Warning)
                    .contains(QStringLiteral("No valid default entry found for group: ") + name));
    }

    // Models already standing in the group lower its minimum: a minimum of 1
    // met by a member adds no direct entry and no default entry.
    void standingMembersMeetTheMinimum() {
        m_unit->appendSelection(child(QStringLiteral("weapon-a"), QStringLiteral("U::weapon-a"), 1,
                                      QStringLiteral("outer::g-min1")));
        fill(*group(QStringLiteral("g-min1")));
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{"<selection name='weapon-a' entryId='U::weapon-a' entryGroupId='outer::g-min1' "
                                  "number='1'/>"}));
    }

    // A child of the same entry path is topped up instead of doubled: the
    // standing member counts towards the minimum of 4 and the first pass
    // tops it up, so the second pass is not needed.
    void existingChildIsToppedUp() {
        m_unit->appendSelection(
            child(QStringLiteral("m2"), QStringLiteral("U::m2"), 1, QStringLiteral("g-nested::n2")));
        fill(*group(QStringLiteral("g-nested")));
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{
                         "<selection name='m2' entryId='U::m2' entryGroupId='g-nested::n2' number='2'/>",
                         "<selection name='Member One' entryId='U::m1' entryGroupId='g-nested::n1' number='1'/>",
                         "<selection name='Member Three' entryId='U::m3' entryGroupId='g-nested::n3' number='1'/>",
                     }));
    }

    // A model that grows takes each ungrouped child and the first child of
    // each option group with it; other entries keep their children.
    void updateChildSelections_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<int64_t>>("numbers");
        QTest::newRow("model") << "model" << QList<int64_t>{3, 4, 3, 1, 1, 3};
        QTest::newRow("upgrade") << "upgrade" << QList<int64_t>{1, 2, 1, 1, 1, 1};
    }
    void updateChildSelections() {
        QFETCH(QString, type);
        QFETCH(QList<int64_t>, numbers);
        Selection model(QStringLiteral("m"), QStringLiteral("M"), QStringLiteral("U::m"), 1);
        model.appendSelection(child(QStringLiteral("w1"), QStringLiteral("U::m::w1"), 1));
        model.appendSelection(child(QStringLiteral("w2"), QStringLiteral("U::m::w2"), 2, QString()));
        model.appendSelection(child(QStringLiteral("o1"), QStringLiteral("U::m::o1"), 1, QStringLiteral("opts")));
        model.appendSelection(child(QStringLiteral("o2"), QStringLiteral("U::m::o2"), 1, QStringLiteral("opts")));
        model.appendSelection(child(QStringLiteral("o3"), QStringLiteral("U::m::o3"), 1, QStringLiteral("opts")));
        model.appendSelection(child(QStringLiteral("x1"), QStringLiteral("U::m::x1"), 1, QStringLiteral("other")));
        const auto entry = IndexRecords::entry(QStringLiteral("m"), QStringLiteral("M"), type);
        RulesEngine::updateChildSelections(model, *entry, 2);
        QList<int64_t> actual;
        for (const auto& selection : model.selections())
            actual << selection->number;
        QCOMPARE(actual, numbers);
    }

    void calculateModelsNeededToMin_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("needed");
        QTest::newRow("none") << 0 << 3;
        QTest::newRow("2 standing") << 2 << 1;
        QTest::newRow("5 standing") << 5 << 0;
    }
    void calculateModelsNeededToMin() {
        QFETCH(int, existing);
        QFETCH(int, needed);
        Selection receiver(QStringLiteral("u"), QStringLiteral("U"), QStringLiteral("U"), 1);
        receiver.appendSelection(child(QStringLiteral("o"), QStringLiteral("U::other"), 7));
        if (existing > 0)
            receiver.appendSelection(child(QStringLiteral("e"), QStringLiteral("U::e"), existing));
        // A grandchild of the entry does not count.
        receiver.selections().front()->appendSelection(child(QStringLiteral("e"), QStringLiteral("U::other::e"), 9));
        const auto entry = IndexRecords::entry(QStringLiteral("e"), QStringLiteral("E"));
        const auto minimum = IndexRecords::constraint(QStringLiteral("c"), QStringLiteral("min"), 3);
        QCOMPARE(RulesEngine::calculateModelsNeededToMin(receiver, *entry, QString(), SelectionEntryGroup(), *minimum),
                 int64_t(needed));
    }

    // The add limits' counter restricts by group at the first level only;
    // the filling's counter counts group members at every depth.
    void counters() {
        Selection::Children list;
        list.push_back(child(QStringLiteral("a"), QStringLiteral("U::e"), 2, QStringLiteral("x::g1")));
        list.front()->appendSelection(child(QStringLiteral("a2"), QStringLiteral("U::e::e"), 3, QStringLiteral("g2")));
        list.push_back(child(QStringLiteral("b"), QStringLiteral("U::e"), 4, QStringLiteral("g2")));
        list.push_back(child(QStringLiteral("c"), QStringLiteral("U::f"), 5, QStringLiteral("g1")));
        list.push_back(child(QStringLiteral("d"), QStringLiteral("U::e"), 6));
        QCOMPARE(RulesEngine::countSelectionsRecursively(list, QStringLiteral("e")), int64_t(2 + 3 + 4 + 6));
        QCOMPARE(RulesEngine::countSelectionsRecursively(list, QStringLiteral("e"), QStringLiteral("g1")),
                 int64_t(2 + 3));
        QCOMPARE(RulesEngine::countSelectionsRecursively({}, QStringLiteral("e")), int64_t(0));
        QCOMPARE(GroupFilling::countSelectionsRecursively(list, QStringLiteral("g2")), int64_t(3 + 4));
        QCOMPARE(GroupFilling::countSelectionsRecursively(list, QStringLiteral("g1")), int64_t(2 + 5));
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineGroupDefaults)
#include "tst_rules_engine_group_defaults.moc"
