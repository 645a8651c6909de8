// Free optional wargear and options reached through links
// (tests/fixtures/rules/option_defaults.cat): the filling takes free wargear
// only up to a maximum the data states, and an option added through its link
// is found again by the steps that top a child up, so one option never
// becomes two children. Units built with their defaults
// (tests/fixtures/rules/filling_limits.cat) break no maximum and meet the
// minimums their own choices make.

#include "rules/constraints_service.h"
#include "rules/group_filling.h"
#include "rules/rules_engine.h"

#include "index_records.h"
#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

int64_t largestNumber(const Selection::Children& selections) {
    int64_t largest = 0;
    for (const auto& selection : selections)
        largest = std::max({largest, selection->number, largestNumber(selection->selections())});
    return largest;
}

} // namespace

class TestRulesEngineOptionDefaults : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;
    Selection* m_unit = nullptr;

    Shared<SelectionEntryGroup> group(const QString& id) const {
        Shared<SelectionEntryGroup> found = m_context->index.findSelectionEntryGroup(id);
        if (!found)
            throw AppException(QStringLiteral("no group ") + id);
        return found;
    }

    // A unit made from the entry with the game data's defaults, as the
    // controller makes it (selected while it is built, appended afterwards),
    // with the violations its validation finds.
    struct BuiltUnit {
        QStringList tree;
        QStringList violations;
    };
    BuiltUnit buildUnit(const QString& entryId) {
        const RulesEngine engine(*m_context);
        const Shared<SelectionEntry> entry = findSharedEntry(*m_context->currentCatalogue, entryId);
        std::unique_ptr<Selection> unit = engine.newUnitFromEntry(*entry);
        m_context->setSelectedSelection(unit.get());
        engine.addUnitDefaultChildren(*unit, *entry);
        Force& force = *m_context->currentArmyList().forces().first();
        Selection* added = force.appendSelection(std::move(unit));
        BuiltUnit built{selectionSnippet(added->selections()), {}};
        for (const ConstraintViolation& violation : ConstraintsService(engine)._validateSelection(*added, force))
            built.violations << violation.message;
        return built;
    }

private slots:
    void init() {
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("option_defaults.cat"));
    }

    // The whole filling of one group. Without a stated maximum the free
    // wargear step adds nothing (never the 99 that stands for "none"); the
    // group's default entry then stands in it once, as in any group without
    // a minimum.
    void freeWargearStopsAtTheStatedMaximum_data() {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<int>("parentNumber");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no constraints") << "g-free" << 1
                                        << QStringList{"<selection name='Token' entryId='U::token' "
                                                       "entryGroupId='g-free' number='1'/>"};
        QTest::newRow("no constraints, parent number 3")
            << "g-free" << 3
            << QStringList{"<selection name='Token' entryId='U::token' entryGroupId='g-free' number='1'/>"};
        QTest::newRow("group maximum 2") << "g-free-max2" << 1
                                         << QStringList{"<selection name='Token' entryId='U::token' "
                                                        "entryGroupId='g-free-max2' number='2'/>"};
        QTest::newRow("group maximum 2, parent number 2")
            << "g-free-max2" << 2
            << QStringList{"<selection name='Token' entryId='U::token' entryGroupId='g-free-max2' number='4'/>"};
        QTest::newRow("negative maximum is none") << "g-free-unlimited" << 1
                                                  << QStringList{"<selection name='Token' entryId='U::token' "
                                                                 "entryGroupId='g-free-unlimited' number='1'/>"};
        QTest::newRow("maximum set by a modifier") << "g-free-modified" << 1
                                                   << QStringList{"<selection name='Token' entryId='U::token' "
                                                                  "entryGroupId='g-free-modified' number='3'/>"};
        // The entry's own maximum (an entry reached through a link is added
        // with the entry alone, like the group's default entry).
        QTest::newRow("entry maximum") << "g-entry-max" << 1
                                       << QStringList{"<selection name='Banner' entryId='U::banner' "
                                                      "entryGroupId='g-entry-max' number='1'/>"};
        // A group that links to itself ends with a finite tree.
        QTest::newRow("group linking to itself")
            << "g-self" << 1
            << QStringList{"<selection name='Token' entryId='U::token' entryGroupId='g-self' number='2'/>"};
    }
    void freeWargearStopsAtTheStatedMaximum() {
        QFETCH(QString, groupId);
        QFETCH(int, parentNumber);
        QFETCH(QStringList, expected);
        RulesEngine(*m_context).addDefaultSelectionsInGroup(*m_unit, *group(groupId), *m_unit,
                                                            {.parentNumber = parentNumber});
        COMPARE_TREE(selectionSnippet(m_unit->selections()), expected);
    }

    // The step itself: nothing without any stated maximum.
    void theFreeWargearStepAddsNothingWithoutAStatedMaximum_data() {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<std::optional<int64_t>>("groupMaximum");
        QTest::addColumn<int64_t>("added");
        QTest::newRow("neither states one") << "g-free" << std::optional<int64_t>() << int64_t(0);
        QTest::newRow("the group states 2") << "g-free" << std::optional<int64_t>(2) << int64_t(2);
        QTest::newRow("the entry states 1") << "g-entry-max" << std::optional<int64_t>() << int64_t(1);
        QTest::newRow("both, the lower wins") << "g-entry-max" << std::optional<int64_t>(5) << int64_t(1);
    }
    void theFreeWargearStepAddsNothingWithoutAStatedMaximum() {
        QFETCH(QString, groupId);
        QFETCH(std::optional<int64_t>, groupMaximum);
        QFETCH(int64_t, added);
        const RulesEngine engine(*m_context);
        const Shared<SelectionEntryGroup> filled = group(groupId);
        SelectionBuild build;
        GroupFilling filling(engine, *m_unit, *filled, *m_unit, {}, build);
        engine.addMaxOptionalWargear(filling, *filled, groupMaximum, 0, {});
        int64_t total = 0;
        for (const auto& child : m_unit->selections())
            total += child->number;
        QCOMPARE(total, added);
        QCOMPARE(filling.modelsAdded, added);
    }

    // The same group behind a link of a unit: no 99 either.
    void aGroupBehindALinkIsFilledTheSameWay() {
        const Shared<SelectionEntry> unitEntry =
            findSharedEntry(*m_context->currentCatalogue, QStringLiteral("linked-unit"));
        RulesEngine(*m_context).addUnitDefaultChildren(*m_unit, *unitEntry);
        QCOMPARE(m_unit->selections().size(), size_t(1));
        QCOMPARE(m_unit->selections().front()->name, QStringLiteral("Token"));
        QCOMPARE(largestNumber(m_unit->selections()), int64_t(1));
    }

    // Defaults never go over a stated maximum: an option of one group is
    // never topped up by another group that offers the same entry through a
    // link of its own; each group keeps its own child. And a child entry
    // that shows (and becomes required) only when the unit being built holds
    // something already is added when the unit holds it.
    void unitDefaultsLeaveNoViolation_data() {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two groups link the same weapon")
            << "arms"
            << QStringList{"<selection name='Cannon' entryId='::arms::l-right-cannon::cannon' entryGroupId='g-right' "
                           "number='1'/>",
                           "<selection name='Cannon' entryId='::arms::l-left-cannon::cannon' entryGroupId='g-left' "
                           "number='1'/>"};
        QTest::newRow("the sergeant's rifle follows the troopers' rifle packs")
            << "squad"
            << QStringList{"<selection name='Trooper' entryId='::squad::trooper' entryGroupId='g-squad-models' "
                           "number='2'>",
                           "  <selection name='Rifle pack' entryId='::squad::trooper::rifle-pack' "
                           "entryGroupId='g-squad-models::g-trooper-weapon' number='2'/>",
                           "</selection>",
                           "<selection name='Sergeant' entryId='::squad::sergeant' entryGroupId='g-squad-models' "
                           "number='1'>",
                           "  <selection name='Rifle' entryId='::squad::sergeant::sergeant-rifle' entryGroupId='' "
                           "number='1'/>",
                           "</selection>"};
        QTest::newRow("without rifle packs the sergeant has no rifle")
            << "squad-knives"
            << QStringList{"<selection name='Trooper' entryId='::squad-knives::knife-trooper' "
                           "entryGroupId='g-knives-models' number='2'>",
                           "  <selection name='Knife' entryId='::squad-knives::knife-trooper::knife' "
                           "entryGroupId='g-knives-models::g-knife-weapon' number='2'/>",
                           "</selection>",
                           "<selection name='Sergeant' entryId='::squad-knives::knife-sergeant' "
                           "entryGroupId='g-knives-models' number='1'/>"};
    }
    void unitDefaultsLeaveNoViolation() {
        QFETCH(QString, entryId);
        QFETCH(QStringList, expected);
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("filling_limits.cat"));
        const BuiltUnit built = buildUnit(entryId);
        COMPARE_TREE(built.tree, expected);
        QCOMPARE(built.violations, QStringList());
    }

    // Two links to free upgrades under a minimum of 1: the option added
    // through its link for the minimum is the only child; with room under a
    // stated maximum it is topped up, never doubled by a child without the link.
    void oneOptionIsOneChild_data() {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("minimum 1, no maximum")
            << "g-two-links"
            << QStringList{"<selection name='Amulet' entryId='U::l-amulet::amulet' entryGroupId='g-two-links' "
                           "number='1'/>"};
        QTest::newRow("minimum 1, maximum 3")
            << "g-two-links-max3"
            << QStringList{"<selection name='Amulet' entryId='U::l-amulet::amulet' "
                           "entryGroupId='g-two-links-max3' number='3'/>"};
    }
    void oneOptionIsOneChild() {
        QFETCH(QString, groupId);
        QFETCH(QStringList, expected);
        RulesEngine(*m_context).addDefaultSelectionsInGroup(*m_unit, *group(groupId), *m_unit, {});
        COMPARE_TREE(selectionSnippet(m_unit->selections()), expected);
    }

    // The models still needed for a minimum count the child added through a link.
    void theChildAddedThroughALinkCountsTowardsTheMinimum_data() {
        QTest::addColumn<QString>("childPath");
        QTest::addColumn<int64_t>("needed");
        QTest::newRow("without link") << "U::charm" << int64_t(1);
        QTest::newRow("through a link") << "U::l-charm::charm" << int64_t(1);
        QTest::newRow("a grandchild's path") << "U::other::l-charm::charm" << int64_t(3);
        QTest::newRow("another entry ending alike") << "U::l-charm::xcharm" << int64_t(3);
    }
    void theChildAddedThroughALinkCountsTowardsTheMinimum() {
        QFETCH(QString, childPath);
        QFETCH(int64_t, needed);
        auto child = std::make_unique<Selection>(QStringLiteral("c"), QStringLiteral("Charm"), childPath, 2);
        m_unit->appendSelection(std::move(child));
        const Shared<SelectionEntry> charm = findSharedEntry(*m_context->currentCatalogue, QStringLiteral("charm"));
        const auto minimum = IndexRecords::constraint(QStringLiteral("c"), QStringLiteral("min"), 3);
        QCOMPARE(RulesEngine::calculateModelsNeededToMin(*m_unit, *charm, QString(), SelectionEntryGroup(), *minimum),
                 needed);
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineOptionDefaults)
#include "tst_rules_engine_option_defaults.moc"
