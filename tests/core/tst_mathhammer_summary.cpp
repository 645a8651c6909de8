// The calculator summary as tab-separated text, and the simulation summary
// image's texts (weapon table, chips, target line, reported step, statistics).

#include "models/profile_grouping.h"
#include "view_models/mathhammer_screen_state.h"
#include "view_models/monte_carlo_view.h"

#include "calculator_fixtures.h"
#include "fake_monte_carlo_runner.h"
#include "test_support.h"

#include <QtTest>

using namespace MonteCarloView;

namespace {

// Squad gives each test a ranged screen state holding one bolt rifle counted ten times. The rifle
// member is declared after state, so its default initializer has already run when the constructor
// body uses it. The body keys the count by the rifle's profile key, sets the custom-targets-loaded
// flag and regroups, so the first call to text() already lists the rifle.
struct Squad {
    MathHammerScreenState state;
    std::shared_ptr<Profile> rifle = boltRifle();
    Squad() {
        state.weaponProfiles = {rifle};
        state.profileCounts.insert(profileKey(*rifle), 10);
        state._customTargetsLoaded = true;
        state.regroupProfiles();
    }
    // Each call rebuilds the summary from the current state, so a test can change state between
    // calls and read the text again.
    QString text() const { return state._generateTextSummary(QStringLiteral("Rifle Squad")); }
};

// The header splits into four lines: title, squad name, mode heading and an empty line. Index 4 is
// therefore the weapons header row, which modifierBlock relies on.
const QString kHeader = QStringLiteral("Vantrel Mathhammer\nRifle Squad\nRanged Summary\n\n");
// The expected damage table for the six built-in targets. Each row has seven tab-separated
// columns, and average kills is average damage over W, e.g. 3.33 / 2 = 1.67 for Elite Infantry and
// 1.11 / 11 = 0.10 for Light Vehicle.
const QString kResults = QStringLiteral(
    "Damage Results\n"
    "Target\tT\tW\tSv\tInvul\tAvg Dmg\tAvg Kills\n"
    "20x Light Infantry\t3\t1\t5+\t-\t7.41\t7.41\n"
    "10x Elite Infantry\t4\t2\t3+\t-\t3.33\t1.67\n"
    "5x Heavy Infantry\t5\t3\t2+\t4+\t1.48\t0.49\n"
    "1x Light Vehicle\t9\t11\t3+\t-\t1.11\t0.10\n"
    "1x Heavy Vehicle\t12\t18\t2+\t-\t0.74\t0.04\n"
    "1x Titanic Vehicle\t11\t28\t3+\t5+\t1.11\t0.04\n");

// The lines between the two empty lines that follow the weapons block.
QStringList modifierBlock(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int weaponsEnd = int(lines.indexOf(QString(), 4));
    const int resultsAt = int(lines.indexOf(QStringLiteral("Damage Results")));
    // The range drops the empty line just before "Damage Results". With no modifiers this is
    // mid(7, 8 - 6 - 2 = 0), an empty list. With five modifier lines, results sit at 13 and mid(7,
    // 5) returns exactly those lines.
    return lines.mid(weaponsEnd + 1, resultsAt - weaponsEnd - 2);
}

} // namespace

class TestMathHammerSummary : public QObject {
    Q_OBJECT
private slots:
    // This pins the whole default summary: the weapons header row, the rifle row with its "(x10)"
    // count, and two empty lines where an empty modifier block would be. The second compare checks
    // the same text as UTF-8 bytes.
    void textSummaryByteForByte() {
        Squad squad;
        const QString expected = kHeader +
                                 QStringLiteral("Name\tA\tBS\tS\tAP\tD\nBolt rifle (x10)\t2\t3+\t4\t-1\t1\n\n\n") +
                                 kResults;
        QCOMPARE(squad.text(), expected);
        QCOMPARE(squad.text().toUtf8(), expected.toUtf8());
    }

    // Five settings are made but only four bullets follow the heading: "Charged" is absent while
    // the summary is ranged. Reroll level 1 reads "1s".
    void activeModifiers() {
        Squad squad;
        squad.state._hitModifier = 1;
        squad.state._hitRerollLevel = 1;
        squad.state._criticalHitOn = 5;
        squad.state._cover = true;
        squad.state._charged = true;
        QCOMPARE(modifierBlock(squad.text()),
                 (QStringList{"Active Modifiers", "• Hit: +1", "• Hit Rerolls: 1s", "• Critical hit on 5+", "• Cover"}));
    }

    // The expected list follows a fixed order, not the order of assignment. Damage -2 reads "Half
    // Damage", hit reroll level 3 reads "Fish for crits" and wound reroll level 2 reads "Full".
    void activeModifierOrderAndModes() {
        MathHammerScreenState s;
        s._hitModifier = -1;
        s._woundModifier = 1;
        s._attacksModifier = 1;
        s._skillModifier = -1;
        s._strengthModifier = 2;
        s._apModifier = -1;
        s._damageModifier = -2;
        s._damageReroll = true;
        s._attackReroll = true;
        s._hitRerollLevel = 3;
        s._woundRerollLevel = 2;
        s._criticalHitOn = 5;
        s._criticalWoundOn = 4;
        s._sustainedHits = 2;
        s._cover = s._withinHalfRange = s._stationary = s._overwatch = true;
        s._lethalHits = s._devastatingWounds = s._charged = true;
        QCOMPARE(s._activeModifierTexts(),
                 (QStringList{"Hit: -1", "Wound: +1", "A: +1", "BS: -1", "S: +2", "AP: -1", "Half Damage",
                              "Reroll Damage", "Reroll # of Attacks", "Hit Rerolls: Fish for crits",
                              "Wound Rerolls: Full", "Critical hit on 5+", "Critical wound on 4+", "Sustained Hits 2",
                              "Cover", "Within Half Range", "Stationary", "Overwatch", "Lethal Hits",
                              "Devastating Wounds"}));
        // In melee mode the skill modifier reads "WS" instead of "BS", "Charged" appears, and the
        // ranged-only "Cover" and "Overwatch" drop out.
        s._isRanged = false;
        const QStringList melee = s._activeModifierTexts();
        QVERIFY(melee.contains(QStringLiteral("WS: -1")));
        QVERIFY(melee.contains(QStringLiteral("Charged")));
        QVERIFY(!melee.contains(QStringLiteral("Cover")));
        QVERIFY(!melee.contains(QStringLiteral("Overwatch")));
        // With a damage modifier of +3, the loop accepts no text ending in "Damage" other than
        // "Reroll Damage".
        s._damageModifier = 3;
        for (const QString& t : s._activeModifierTexts())
            QVERIFY2(t == QLatin1String("Reroll Damage") || !t.endsWith(QLatin1String("Damage")), qPrintable(t));
    }

    // Each mode switch and each removal is followed by regroupProfiles, so the text reflects the
    // new grouping. Melee mode with only a ranged rifle prints a placeholder line. Removing the
    // only profile leaves the header row with no weapon rows.
    void weaponsBlockEdges() {
        Squad squad;
        squad.state._isRanged = false;
        squad.state.regroupProfiles();
        QVERIFY(squad.text().contains(QStringLiteral("Melee Summary\n\nNo melee weapons found\n\n\nDamage Results\n")));
        squad.state._isRanged = true;
        squad.state._removedProfileKeys.insert(profileKey(*squad.rifle));
        squad.state.regroupProfiles();
        QVERIFY(squad.text().startsWith(kHeader + QStringLiteral("Name\tA\tBS\tS\tAP\tD\n\n\nDamage Results\n")));
    }

    // A saved edit of S to "5" shows as "5*" both in the text row and through summaryCellValue. A
    // characteristic the profile lacks, such as Ld, reads "-".
    void editedValueCarriesAStar() {
        Squad squad;
        QCOMPARE(squad.state.saveCharacteristicEdit(*squad.rifle, QStringLiteral("S"), QStringLiteral("5")).kind,
                 MathHammerScreenState::EditOutcome::Kind::Saved);
        QVERIFY(squad.text().contains(QStringLiteral("Bolt rifle (x10)\t2\t3+\t5*\t-1\t1\n")));
        const auto weapons = squad.state.summaryWeapons();
        QCOMPARE(squad.state.summaryCellValue(*weapons[0].profile, QStringLiteral("S")), QStringLiteral("5*"));
        QCOMPARE(squad.state.summaryCellValue(*weapons[0].profile, QStringLiteral("Ld")), QStringLiteral("-"));
    }

    void tabsAndLineBreaksBecomeSpaces() {
        Squad squad;
        squad.rifle->name = QStringLiteral("Bolt\trifle\n<b>x</b>");
        squad.state.profileCounts.clear();
        QCOMPARE(squad.state.saveCharacteristicEdit(*squad.rifle, QStringLiteral("S"), QStringLiteral("5")).kind,
                 MathHammerScreenState::EditOutcome::Kind::Saved);
        const QString text = squad.state._generateTextSummary(QStringLiteral("Rifle\tSquad\r\nTwo"));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines[1], QStringLiteral("Rifle Squad  Two"));
        QCOMPARE(lines[5], QStringLiteral("Bolt rifle <b>x</b>\t2\t3+\t5*\t-1\t1"));
        // Each line must hold 0 tabs, 5 tabs (a six-column weapon row) or 6 tabs (a seven-column
        // results row), so no tab from a name can split a cell.
        for (const QString& line : lines)
            QVERIFY(line.count(QLatin1Char('\t')) == 0 || line.count(QLatin1Char('\t')) == 5 ||
                    line.count(QLatin1Char('\t')) == 6);
    }

    // The two "➤ Plasma" modes form one group. "➤ Lone - mode" has no partner and keeps its
    // marker, and the unmarked Pistol comes last.
    void shownWeaponsOrderModesFirst() {
        MathHammerScreenState s;
        auto profile = [](const char* name) {
            return weaponProfile(QString::fromUtf8(name), {{"Range", QStringLiteral("24\"")}, {"A", QStringLiteral("1")},
                                                           {"Type", QStringLiteral("Heavy")}});
        };
        s.weaponProfiles = {profile("Pistol"), profile("➤ Plasma - standard"), profile("➤ Lone - mode"),
                            profile("➤ Plasma - supercharge")};
        // Index 9 lies past the group's two modes; the expected names show the first mode in that
        // case. Index 1 then selects "supercharge".
        s._selectedModeIndices.insert(0, 9);
        s.regroupProfiles();
        QStringList names;
        for (const auto& w : s.summaryWeapons())
            names.append(s.summaryWeaponName(w));
        QCOMPARE(names, (QStringList{"Plasma - standard", "➤ Lone - mode", "Pistol"}));
        s._selectedModeIndices.insert(0, 1);
        QCOMPARE(s.summaryWeaponName(s.summaryWeapons().first()), QStringLiteral("Plasma - supercharge"));
        // Range is present in every profile but is not among the card columns.
        QCOMPARE(s.summaryCardColumns(), (QStringList{"Name", "A", "Type"}));
    }

    // --- The simulation summary image ---------------------------------------------------------
    void reportedStepFollowsTheModelCount_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("step");
        QTest::newRow("one") << 1 << "damage";
        QTest::newRow("absent") << -1 << "damage";
        QTest::newRow("five") << 5 << "modelsKilled";
    }
    // The "absent" row leaves number at its default, which reports "damage" just like a single
    // model. Five models report "modelsKilled".
    void reportedStepFollowsTheModelCount() {
        QFETCH(int, number);
        QFETCH(QString, step);
        TargetProfile t;
        if (number >= 0)
            t.number = number;
        QCOMPARE(reportedStep(t), step);
    }

    // Default modifiers give no chips. The chip order is fixed and differs from the assignment
    // order. Hit reroll level 2 reads "Full Rerolls" here, and the two reroll flags for damage and
    // attacks add no chip.
    void globalChips() {
        SimulationModifiers m;
        QVERIFY(globalModifierChips(m).isEmpty());
        m.damageModifier = -2;
        m.criticalHitOn = 5;
        m.hitRerollLevel = 2;
        m.damageReroll = true;
        m.attackReroll = true;
        m.hitModifier = 1;
        m.woundModifier = -1;
        m.sustainedHits = 1;
        m.cover = true;
        QCOMPARE(globalModifierChips(m), (QStringList{"Hit: +1", "Wound: -1", "Damage: Half", "Cover",
                                                      "Hit: Full Rerolls", "Sustained Hits 1", "Crit Hit: 5+"}));
        TargetProfile t;
        t.damageModifier = -2;
        // On a target, a damage modifier of -2 reads "Half Damage" inside its chip.
        QCOMPARE(targetDefensiveChips(t), QStringList{QStringLiteral("Damage: Half Damage")});
    }

    void heavyInfantryLine() {
        QCOMPARE(targetInfoLine(builtInTarget(QStringLiteral("Heavy Infantry"))),
                 QStringLiteral("T: 5, W: 3, Sv: 2+, Inv: 4+, 5 models"));
    }

    // The image table drops the "➤ " marker and appends "(x10)". AP "0" stays "0", and the absent
    // D reads "-". _openMonteCarloDetail must succeed before monteCarloInputs returns a value.
    void weaponTableOfTheImage() {
        MathHammerScreenState s;
        auto rifle = weaponProfile(QStringLiteral("➤ Rifle"), {{"Range", QStringLiteral("24\"")},
                                                               {"A", QStringLiteral("2")},
                                                               {"BS", QStringLiteral("3+")},
                                                               {"S", QStringLiteral("4")},
                                                               {"AP", QStringLiteral("0")}});
        s.weaponProfiles = {rifle};
        s.profileCounts.insert(profileKey(*rifle), 10);
        QVERIFY(s._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        MonteCarloInputs inputs = s.monteCarloInputs(QStringLiteral("Squad")).value();
        QCOMPARE(exportWeaponRows(inputs), (QList<QStringList>{{"Rifle (x10)", "2", "3+", "4", "0", "-"}}));
        // Edited: the copy's key differs, the count is found through the original key.
        QCOMPARE(s.saveCharacteristicEdit(*rifle, QStringLiteral("S"), QStringLiteral("5")).kind,
                 MathHammerScreenState::EditOutcome::Kind::Saved);
        // The edit takes effect in the inputs only after _updateMonteCarloData rebuilds them.
        s._updateMonteCarloData();
        inputs = s.monteCarloInputs(QStringLiteral("Squad")).value();
        QVERIFY(profileKey(*inputs.weaponProfiles[0]) != profileKey(*rifle));
        QCOMPARE(exportWeaponRows(inputs), (QList<QStringList>{{"Rifle (x10)", "2", "3+", "5*", "0", "-"}}));
        // One model: no count.
        s.profileCounts.insert(profileKey(*rifle), 1);
        inputs = s.monteCarloInputs(QStringLiteral("Squad")).value();
        QCOMPARE(exportWeaponName(inputs, 0), QStringLiteral("Rifle"));
        inputs.isRanged = false;
        // In melee mode the third column is WS. The rifle has no WS, so the value is "-" and is
        // not marked modified.
        QCOMPARE(exportWeaponColumns(false)[2], QStringLiteral("WS"));
        QCOMPARE(exportCharacteristicValue(inputs, 0, QStringLiteral("WS")), QStringLiteral("-"));
        QVERIFY(!exportCharacteristicModified(inputs, 0, QStringLiteral("WS")));
    }

    void exportStatisticsRows() {
        // The values {3, 4} give a median of 3.5, the mean of the middle two. One of the two
        // values reaches it, giving 50.0%, and the kill chance 0.25 shows as 25.0%. The rows are
        // at fixed indices: 0 mean, 1 median, 4 chance of reaching the median, 5 kill chance.
        const QList<LabelledValue> damage = exportStatistics(resultsWithValues({3, 4}, 0.25), QStringLiteral("damage"));
        QCOMPARE(damage[1], (LabelledValue{"Median", "3.5"}));
        QCOMPARE(damage[4], (LabelledValue{"Chance ≥ Median (3.5 Damage)", "50.0%"}));
        QCOMPARE(damage[5], (LabelledValue{"Chance to Kill", "25.0%"}));
        const QList<LabelledValue> killed =
            exportStatistics(resultsWithValues({2, 3}, 0), QStringLiteral("modelsKilled"));
        QCOMPARE(killed[1], (LabelledValue{"Median", "2"}));
        QCOMPARE(killed[4], (LabelledValue{"Chance ≥ Median (2 Models Killed)", "100.0%"}));
        // Empty results give zeros for every value-derived row, while the kill chance comes
        // straight from the field. The chart then has no points.
        MonteCarloResults empty;
        empty.killChance = 0.5;
        const QList<LabelledValue> none = exportStatistics(empty, QStringLiteral("modelsKilled"));
        QCOMPARE(none[0], (LabelledValue{"Mean", "0.00"}));
        QCOMPARE(none[1], (LabelledValue{"Median", "0"}));
        QCOMPARE(none[4].value, QStringLiteral("0.0%"));
        QCOMPARE(none[5], (LabelledValue{"Chance to Kill", "50.0%"}));
        QVERIFY(chartPoints(empty.getDistributionForStep(QStringLiteral("modelsKilled"))).isEmpty());
    }
};

QTEST_MAIN(TestMathHammerSummary)
#include "tst_mathhammer_summary.moc"
