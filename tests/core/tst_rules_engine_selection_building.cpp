// Adding one catalogue entry as a child selection: its fields and paths, the
// children its entry makes default, the refusals, the stand-in that sits in
// the tree while the child is built, and data that leads back to itself.

#include "rules/rules_engine.h"

#include "index_records.h"
#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// An exception thrown from inside the building (through the log observer).
struct Injected {};

} // namespace

class TestRulesEngineSelectionBuilding : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;
    Selection* m_unit = nullptr;

    const RulesEngine engine() const { return RulesEngine(*m_context); }
    Shared<SelectionEntry> entry(const QString& id) const {
        Shared<SelectionEntry> found = m_context->index.findSelectionEntry(id);
        if (!found)
            throw AppException(QStringLiteral("no entry ") + id);
        return found;
    }

private slots:
    // The unit "U" in a roster over the fixture catalogue.
    void init() {
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("selection_building.cat"));
    }
    void cleanup() { LoggingService::setObserver({}); }

    // The child's fields come from the entry; its entry path joins the link
    // id when one is given; its entry-group path follows the parent's.
    void pathsAndFields_data() {
        QTest::addColumn<QString>("linkId");
        QTest::addColumn<std::optional<QString>>("parentGroupPath");
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QString>("entryPath");
        QTest::addColumn<QString>("groupPath");
        const auto none = std::optional<QString>();
        QTest::newRow("link") << "L" << none << "" << "U::L::plain" << "";
        QTest::newRow("no link") << "" << none << "" << "U::plain" << "";
        QTest::newRow("G1 then G2") << "" << std::optional<QString>("G1") << "G2" << "U::plain" << "G1::G2";
        QTest::newRow("no parent group path") << "" << none << "G2" << "U::plain" << "G2";
        QTest::newRow("empty group id") << "" << std::optional<QString>("G1") << "" << "U::plain" << "";
        QTest::newRow("empty parent group path") << "" << std::optional<QString>("") << "G2" << "U::plain"
                                                 << "::G2";
    }
    void pathsAndFields() {
        QFETCH(QString, linkId);
        QFETCH(std::optional<QString>, parentGroupPath);
        QFETCH(QString, groupId);
        QFETCH(QString, entryPath);
        QFETCH(QString, groupPath);
        m_unit->entryGroupId = parentGroupPath;
        engine().addSelectionToSelection(*m_unit, *entry(QStringLiteral("plain")),
                                         {.entryLinkId = linkId, .numberToAdd = 2, .selectionEntryGroupId = groupId});
        QCOMPARE(m_unit->selections().size(), size_t(1));
        const Selection& child = *m_unit->selections().front();
        QCOMPARE(child.id, QStringLiteral("plain"));
        QCOMPARE(child.name, QStringLiteral("Plain"));
        QCOMPARE(child.entryId, entryPath);
        QCOMPARE(child.entryGroupId.value_or(QStringLiteral("<absent>")), groupPath);
        QCOMPARE(child.number, int64_t(2));
        QCOMPARE(child.type.value_or(QString()), QStringLiteral("upgrade"));
        QCOMPARE(child.costs->size(), 1);
        QCOMPARE(child.costs->first()->value, QStringLiteral("5"));
        QVERIFY(child.hasSelections());
        QVERIFY(!child.isHidden);
    }

    // A squad of 3: its linked group of grenades (3 per parent maximum) and
    // its special weapon (1 per parent: 3, the reversed first entry) come
    // first, then the default children by their collected numbers: the
    // sergeant (3), the linked knife (3, its link not in the path), and the
    // troopers and gunners last (2 per parent: 6; no unit limit without a
    // top-level section). The warlord upgrade is never added by
    // default; the link to nothing is skipped.
    void squadGetsItsDefaults() {
        RecordingLog log;
        engine().addSelectionToSelection(*m_unit, *entry(QStringLiteral("squad")), {.numberToAdd = 3});
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{
                         "<selection name='Squad' entryId='U::squad' entryGroupId='' number='3'>",
                         "  <selection name='Frag Grenades' entryId='U::squad::frag' entryGroupId='::grenades' number='3'/>",
                         "  <selection name='Melta' entryId='U::squad::melta' entryGroupId='::special' number='3'/>",
                         "  <selection name='Sergeant' entryId='U::squad::sergeant' entryGroupId='' number='3'/>",
                         "  <selection name='Knife' entryId='U::squad::knife' entryGroupId='' number='3'/>",
                         "  <selection name='Trooper' entryId='U::squad::trooper' entryGroupId='' number='6'/>",
                         "  <selection name='Gunner' entryId='U::squad::gunner' entryGroupId='' number='6'/>",
                         "</selection>",
                     }));
        const Selection& squad = *m_unit->selections().front();
        QCOMPARE(squad.categories->size(), 1);
        QCOMPARE(squad.categories->first().entryId, QStringLiteral("infantry"));
        QVERIFY(squad.categories->first().primary);
        QVERIFY(log.messages(LoggingService::Level::Fine)
                    .contains(QStringLiteral("Tried to add warlord to Squad, skipping")));
        QVERIFY(log.messages(LoggingService::Level::Info).contains(QStringLiteral("    Initial childNumber: 6")));
    }

    // With the unit given as top-level section every default child is capped
    // by the add limits: the gunner, 2 per parent, is held to 1 per unit.
    void squadWithTopLevelSection() {
        engine().addSelectionToSelection(*m_unit, *entry(QStringLiteral("squad")),
                                         {.numberToAdd = 1, .topLevelSection = m_unit});
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{
                         "<selection name='Squad' entryId='U::squad' entryGroupId='' number='1'>",
                         "  <selection name='Frag Grenades' entryId='U::squad::frag' entryGroupId='::grenades' number='1'/>",
                         "  <selection name='Melta' entryId='U::squad::melta' entryGroupId='::special' number='1'/>",
                         "  <selection name='Sergeant' entryId='U::squad::sergeant' entryGroupId='' number='1'/>",
                         "  <selection name='Knife' entryId='U::squad::knife' entryGroupId='' number='1'/>",
                         "  <selection name='Trooper' entryId='U::squad::trooper' entryGroupId='' number='2'/>",
                         "  <selection name='Gunner' entryId='U::squad::gunner' entryGroupId='' number='1'/>",
                         "</selection>",
                     }));
    }

    // Twin Lightning Claws reached through a link are added at once (before
    // the other linked entries), with the number a minimum per parent asks:
    // none without one.
    void twinLightningClaws() {
        engine().addSelectionToSelection(*m_unit, *entry(QStringLiteral("claws-bearer")), {.numberToAdd = 2});
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{
                         "<selection name='Claws Bearer' entryId='U::claws-bearer' entryGroupId='' number='2'>",
                         "  <selection name='Twin Lightning Claws' entryId='U::claws-bearer::tlc-req' entryGroupId='' number='2'/>",
                         "  <selection name='Knife' entryId='U::claws-bearer::knife' entryGroupId='' number='2'/>",
                         "</selection>",
                     }));
    }

    // Refusals leave the parent exactly as it was: a number below 1, a
    // warlord entry without permission, an entry named "Default Entry".
    void refusalsLeaveTheParentAlone_data() {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("warlordAllowed");
        QTest::addColumn<bool>("added");
        QTest::newRow("number 0") << "plain" << 0 << false << false;
        QTest::newRow("number -1") << "plain" << -1 << false << false;
        QTest::newRow("warlord") << "warlord" << 1 << false << false;
        QTest::newRow("trygon") << "trygon" << 1 << false << false;
        QTest::newRow("warlord allowed") << "warlord" << 1 << true << true;
        QTest::newRow("trygon allowed") << "trygon" << 1 << true << true;
        QTest::newRow("Default Entry") << "default-entry" << 1 << false << false;
    }
    void refusalsLeaveTheParentAlone() {
        QFETCH(QString, entryId);
        QFETCH(int, number);
        QFETCH(bool, warlordAllowed);
        QFETCH(bool, added);
        for (const bool hadList : {true, false}) {
            m_unit->resetSelections(hadList);
            engine().addSelectionToSelection(*m_unit, *entry(entryId),
                                             {.numberToAdd = number, .warlordAllowed = warlordAllowed});
            QCOMPARE(m_unit->selections().size(), size_t(added ? 1 : 0));
            QCOMPARE(m_unit->hasSelections(), hadList || added);
        }
    }

    // While the child is built a stand-in for it stands in the parent's list:
    // the watcher, hidden once an Observed stands in the roster, is hidden.
    void standInCountsWhileTheChildIsBuilt() {
        RecordingLog log;
        engine().addSelectionToSelection(*m_unit, *entry(QStringLiteral("observed")));
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{"<selection name='Observed' entryId='U::observed' entryGroupId='' number='1'/>"}));
        QVERIFY(log.messages(LoggingService::Level::Warning)
                    .contains(QStringLiteral("Entry Watcher is hidden, skipping")));
    }

    // An exception half-way through leaves neither the stand-in nor the
    // child behind, at any depth.
    void exceptionLeavesNoStandIn_data() {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("hadList");
        QTest::newRow("first level") << "observed" << "  Child Watcher:" << true;
        QTest::newRow("first level, no list before") << "observed" << "  Child Watcher:" << false;
        QTest::newRow("inside a group") << "squad" << "Group ID: special" << true;
        QTest::newRow("inside a grandchild") << "squad" << "Adding selection: Trooper with numberToAdd: 2" << true;
    }
    void exceptionLeavesNoStandIn() {
        QFETCH(QString, entryId);
        QFETCH(QString, failAt);
        QFETCH(bool, hadList);
        m_unit->resetSelections(hadList);
        bool thrown = false;
        LoggingService::setObserver([&](LoggingService::Level, const QString& message, const QString&) {
            if (message == failAt) {
                thrown = true;
                throw Injected();
            }
        });
        QVERIFY_THROWS_EXCEPTION(Injected,
                                 engine().addSelectionToSelection(*m_unit, *entry(entryId), {.numberToAdd = 1}));
        LoggingService::setObserver({});
        QVERIFY(thrown);
        QVERIFY(m_unit->selections().empty());
        QCOMPARE(m_unit->hasSelections(), hadList);
    }

    // An entry whose link leads back to itself stops at the guard with a
    // finite tree and a warning.
    void selfLinkStopsAtTheGuard() {
        RecordingLog log;
        engine().addSelectionToSelection(*m_unit, *entry(QStringLiteral("loop")), {.numberToAdd = 2});
        COMPARE_TREE(selectionSnippet(m_unit->selections()),
                     (QStringList{"<selection name='Loop' entryId='U::loop' entryGroupId='' number='2'/>"}));
        QVERIFY(log.mentions(QStringLiteral("selection building")));
    }

    // Data that multiplies (each level holds the next one twice, 40 levels
    // deep) stops at the depth cap and the selection budget with a warning.
    void explodingDataStopsAtTheBudget() {
        using namespace IndexRecords;
        std::shared_ptr<SelectionEntry> next;
        for (int level = 40; level >= 0; --level) {
            auto made = IndexRecords::entry(QStringLiteral("level-%1").arg(level), QStringLiteral("Level %1").arg(level));
            if (next) {
                auto copy = std::make_shared<SelectionEntry>(*next);
                copy->id += QStringLiteral("-b"); // two distinct children, each the whole rest
                made->selectionEntries = {next, copy};
            }
            next = made;
        }
        RecordingLog log;
        engine().addSelectionToSelection(*m_unit, *next);
        int total = 0;
        std::function<void(const Selection&)> count = [&](const Selection& selection) {
            ++total;
            for (const auto& child : selection.selections())
                count(*child);
        };
        count(*m_unit);
        QVERIFY(total > 100);
        QVERIFY(total <= SelectionBuild::kMaxSelections + 1);
        QVERIFY(log.mentions(QStringLiteral("selection building")));
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineSelectionBuilding)
#include "tst_rules_engine_selection_building.moc"
