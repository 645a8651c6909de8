// Units added with their defaults are legal (tests/fixtures/rules/unit_defaults.cat):
// each unit of the fixture, in the shape of the game data, is built as the
// controller builds it and validated. One row per rule the building keeps:
// the options it takes of its own accord break no limit, the counts and
// scopes its modifiers read are the ones the validation reads, and what a
// model must hold it holds.

#include "rules/rules_engine.h"
#include "rules/constraints_service.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// "<name> x<number>" of the selection and of every selection below it.
void collect(const Selection& selection, QStringList& lines) {
    lines << selection.name + QStringLiteral(" x") + QString::number(selection.number);
    for (const auto& child : selection.selections())
        collect(*child, lines);
}

} // namespace

class TestRulesEngineUnitDefaults : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;

    struct BuiltUnit {
        QStringList lines;
        QStringList violations;
    };

    // The unit of the entry with the game data's defaults, made as the
    // controller makes it (selected while it is built, appended afterwards),
    // with the violations its validation finds.
    BuiltUnit buildUnit(const QString& entryId) {
        m_context = std::make_unique<RulesContext>();
        setUpUnitRoster(*m_context, QStringLiteral("unit_defaults.cat"));
        const RulesEngine engine(*m_context);
        const Shared<SelectionEntry> entry =
            engine.resolveProfiles(m_context->index.findSelectionEntry(entryId));
        std::unique_ptr<Selection> unit = engine.newUnitFromEntry(*entry);
        m_context->setSelectedSelection(unit.get());
        engine.addUnitDefaultChildren(*unit, *entry);
        m_context->setSelectedSelection(nullptr);
        Force& force = *m_context->currentArmyList().forces().first();
        Selection* added = force.appendSelection(std::move(unit));
        BuiltUnit built;
        collect(*added, built.lines);
        for (const ConstraintViolation& violation :
             ConstraintsService(engine)._validateSelection(*added, force))
            built.violations << violation.message;
        return built;
    }

private slots:
    void unitIsLegalWithItsDefaults_data() {
        QTest::addColumn<QString>("entryId");
        // Lines ("<name> x<number>") the unit holds, and names it never holds.
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("lacks");

        QTest::newRow("a model's option scoped to the unit being built")
            << "beserks" << QStringList{"Beserk x3", "Axe x3", "Beserk with launcher x1", "Axe x1"}
            << QStringList{};
        QTest::newRow("modifier groups of an entry below the unit set its limits and visibility")
            << "hearthguard" << QStringList{"Grav gun x1"} << QStringList{};
        QTest::newRow("a condition scoped to an entry group counts all the group holds")
            << "company" << QStringList{"Marine x1", "Rifleman x2", "Rifle x2"} << QStringList{};
        QTest::newRow("a minimum lowered by the models already taken sees them")
            << "scouts" << QStringList{"Scout with gun x1", "Scout with mine x1", "Scout x3"}
            << QStringList{};
        QTest::newRow("an optional link a modifier forbids once there is not taken")
            << "squad" << QStringList{"Sergeant x1", "Pistol x1"} << QStringList{"Claws"};
        QTest::newRow("an optional child whose maximum a modifier sets to 0 is not taken")
            << "missionaries" << QStringList{"Missionary x1"} << QStringList{"Holy fire"};
        QTest::newRow("free wargear that a modifier forbids beside other free wargear is not taken")
            << "dreadnought" << QStringList{"Combat weapon x1"} << QStringList{"Axe and shield"};
        QTest::newRow("a default entry that a modifier forbids is not taken")
            << "ratlings" << QStringList{} << QStringList{"Battlemutt"};
        QTest::newRow("special models past the group's error are plain models")
            << "raptors" << QStringList{"Raptor x2"} << QStringList{"Raptor with flamer"};
        QTest::newRow("a model that cannot get what it must hold is not taken")
            << "wracks" << QStringList{"Wrack x2"} << QStringList{"Wrack with stinger", "Stinger"};
        QTest::newRow("a per-unit option does not grow with its model")
            << "stealth" << QStringList{"Shas'ui x3", "Beacon x1"} << QStringList{};
        QTest::newRow("an error on taking more than one caps the unit's own option")
            << "incubi" << QStringList{"Shrine token x1", "Incubus x5"} << QStringList{};
        QTest::newRow("a unit's own error counting the unit in the roster limits nothing below it")
            << "champion" << QStringList{"Blade x1", "Pistol x1"} << QStringList{};
        QTest::newRow("a unit's own error in a modifier group counting the unit in the force")
            << "fireblade" << QStringList{"Rifle x1", "Knife x1"} << QStringList{};
        QTest::newRow("a model's own error counting it in its unit keeps the group's named default")
            << "terminators" << QStringList{"Heavy weapon x1", "Autocannon x1", "Accursed weapon x1"}
            << QStringList{"Power fist", "Chainfist"};
        QTest::newRow("negative, missing and absent data and hidden defaults invent no violation")
            << "oddities" << QStringList{"Club x1"} << QStringList{"Charm", "Hidden blade", "Hidden trinket"};
        QTest::newRow("a leader's option that depends on models built after it")
            << "einhyr" << QStringList{"Hesyr x1", "Disintegrator x1", "Trooper x2", "Disintegrator x2"}
            << QStringList{};
    }
    void unitIsLegalWithItsDefaults() {
        QFETCH(QString, entryId);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, lacks);
        const BuiltUnit built = buildUnit(entryId);
        const QString tree = built.lines.join(QStringLiteral(" | "));
        QCOMPARE(built.violations, QStringList());
        for (const QString& line : std::as_const(holds))
            QVERIFY2(built.lines.contains(line), qPrintable(line + QStringLiteral(" missing in ") + tree));
        for (const QString& name : std::as_const(lacks)) {
            const bool held = std::any_of(built.lines.cbegin(), built.lines.cend(), [&](const QString& line) {
                return line.startsWith(name + QStringLiteral(" x"));
            });
            QVERIFY2(!held, qPrintable(name + QStringLiteral(" held in ") + tree));
        }
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineUnitDefaults)
#include "tst_rules_engine_unit_defaults.moc"
