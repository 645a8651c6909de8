/*
 * Checks the expected-value arithmetic of the MathHammer screen state. It tests each step from
 * attacks through hits, wounds, saves and damage to models killed. It also tests the whole chain
 * through _calculateTotalDamageWithBreakdown against the built-in and custom targets from
 * _targetDefinitions. The helpers below place profiles and per-profile counts into the state and
 * regroup them; weaponChoice shows regroupProfiles must run again after the ranged/melee choice
 * changes. Settings are public fields changed on one state between calls, so each expectation
 * holds only for the settings set just above it. Most figures are exact fractions compared within
 * 1e-9, and the scenario simulation is compared within tolerances under a fixed seed.
 */
#include "view_models/mathhammer_screen_state.h"

#include "calculator_fixtures.h"
#include "test_support.h"

#include <QtTest>

#include <cmath>

namespace {

// Absolute tolerance for results that are exact fractions; only rounding error from double
// arithmetic should separate actual from expected.
constexpr double kExact = 1e-9;

bool near(double a, double b, double tolerance = kExact) { return std::abs(a - b) <= tolerance; }

// Like QCOMPARE for doubles within kExact, but the failure message prints both values to 12
// significant digits, which shows how far off a fraction is.
#define QNEAR(actual, expected)                                                                                      \
    QVERIFY2(near((actual), (expected)),                                                                             \
             qPrintable(QStringLiteral("%1 is %2, expected %3")                                                      \
                            .arg(QStringLiteral(#actual), QString::number((actual), 'g', 12),                         \
                                 QString::number((expected), 'g', 12))))

// A state holding the given profiles, grouped for the chosen type.
void load(MathHammerScreenState& state, const ProfileList& profiles, const QHash<QString, int>& counts = {}) {
    // The counts hash maps a profile key to how many copies are fielded; a profile missing from it
    // is counted once (modeIndexAndCount expects count 1 with an empty hash).
    state.weaponProfiles = profiles;
    state.profileCounts = counts;
    state.regroupProfiles();
}

// Builds a counts hash with one entry for the given profile, under the same key the state uses to
// look counts up.
QHash<QString, int> countOf(const std::shared_ptr<Profile>& profile, int count) {
    return {{MathHammerScreenState::_getProfileKey(*profile), count}};
}

} // namespace

class TestMathHammerExpectedValues : public QObject {
    Q_OBJECT
private slots:
    // The rifle at count 10 makes 20 attacks and 40/3 hits (2/3 each) against every target; only
    // wounds and saves change, so failedSaves varies per target. Damage equals failedSaves, so
    // each failed save deals 1.
    void boltRifleAgainstBuiltIns_data() {
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<double>("failedSaves");
        QTest::addColumn<double>("killed");
        QTest::newRow("Light Infantry") << "Light Infantry" << 200.0 / 27 << 200.0 / 27;
        // Elite Infantry: 40/3 hits x 1/2 to wound x 1/2 failed saves = 10/3; with 2 wounds per
        // model that kills 5/3.
        QTest::newRow("Elite Infantry") << "Elite Infantry" << 10.0 / 3 << 5.0 / 3;
        QTest::newRow("Heavy Infantry") << "Heavy Infantry" << 40.0 / 27 << 40.0 / 81;
        QTest::newRow("Light Vehicle") << "Light Vehicle" << 10.0 / 9 << 10.0 / 99;
        QTest::newRow("Heavy Vehicle") << "Heavy Vehicle" << 20.0 / 27 << 10.0 / 243;
        QTest::newRow("Titanic Vehicle") << "Titanic Vehicle" << 10.0 / 9 << 5.0 / 126;
    }
    void boltRifleAgainstBuiltIns() {
        QFETCH(QString, targetName);
        QFETCH(double, failedSaves);
        QFETCH(double, killed);
        MathHammerScreenState state;
        const auto rifle = boltRifle();
        load(state, {rifle}, countOf(rifle, 10));
        // The target is found by name rather than by index, so a reordering of the built-ins does
        // not break this test.
        const QList<TargetProfile> targets = state._targetDefinitions();
        const auto it = std::find_if(targets.begin(), targets.end(),
                                     [&](const TargetProfile& t) { return t.name == targetName; });
        QVERIFY(it != targets.end());
        const QList<WeaponBreakdown> rows = state._calculateTotalDamageWithBreakdown(*it);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].weaponName, QStringLiteral("Bolt rifle"));
        QCOMPARE(rows[0].count, 10);
        QNEAR(rows[0].attacks, 20.0);
        QNEAR(rows[0].hits, 40.0 / 3);
        QNEAR(rows[0].failedSaves, failedSaves);
        QNEAR(rows[0].damage, failedSaves);
        QNEAR(rows[0].modelsKilled, killed);
        // The static totals over the rows must agree with the single row's own figures.
        QNEAR(MathHammerScreenState::totalModelsKilled(rows, *it), killed);
        QNEAR(MathHammerScreenState::totalDamage(rows), failedSaves);
    }

    void withinHalfRange() {
        MathHammerScreenState state;
        const auto rifle = boltRifle();
        load(state, {rifle}, countOf(rifle, 10));
        // Within half range the 20 attacks become 30; with 2/3 to hit, 1/2 to wound and 1/2 to
        // fail the save this gives 20, 10 and 5.
        state._withinHalfRange = true;
        const WeaponBreakdown row = state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry"))[0];
        QNEAR(row.attacks, 30.0);
        QNEAR(row.hits, 20.0);
        QNEAR(row.wounds, 10.0);
        QNEAR(row.failedSaves, 5.0);
    }

    void rerollTable_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("c");
        QTest::addColumn<double>("normal");
        QTest::addColumn<double>("critical");
        // rerolledResults(12, p, c, level) returns expected normal and critical successes from 12
        // dice, where p is the chance of any success including criticals and c the critical
        // chance. With no re-roll: 12 x (1/2 - 1/6) = 4 normal, 12 x 1/6 = 2 critical.
        QTest::newRow("none") << 0 << 0.5 << 1.0 / 6 << 4.0 << 2.0;
        // Re-rolling ones re-rolls 1/6 of the dice, so 14 dice in effect: 14 x 1/3 = 14/3 normal,
        // 14 x 1/6 = 7/3 critical.
        QTest::newRow("ones") << 1 << 0.5 << 1.0 / 6 << 14.0 / 3 << 7.0 / 3;
        // Re-rolling every failure (half the dice) gives 18 dice in effect: 6 normal, 3 critical.
        QTest::newRow("full") << 2 << 0.5 << 1.0 / 6 << 6.0 << 3.0;
        // Level 3 re-rolls every non-critical die: critical 12 x (1/6 + 5/6 x 1/6) = 11/3; normal
        // 12 x 5/6 x 1/3 = 10/3.
        QTest::newRow("fish") << 3 << 0.5 << 1.0 / 6 << 10.0 / 3 << 11.0 / 3;
        // When the critical chance exceeds p, normal successes floor at 0 and all 2/6 of the dice
        // count as criticals: 4.
        QTest::newRow("critical 5, needed 6") << 0 << 1.0 / 6 << 2.0 / 6 << 0.0 << 4.0;
        // Levels outside 0..3 behave as no re-roll.
        QTest::newRow("level 4 counts as none") << 4 << 0.5 << 1.0 / 6 << 4.0 << 2.0;
        QTest::newRow("level -1 counts as none") << -1 << 0.5 << 1.0 / 6 << 4.0 << 2.0;
        // p is clamped to 1 and c to 0, so all 12 dice are normal successes.
        QTest::newRow("probabilities clamped") << 0 << 1.5 << -0.5 << 12.0 << 0.0;
    }
    void rerollTable() {
        QFETCH(int, level);
        QFETCH(double, p);
        QFETCH(double, c);
        QFETCH(double, normal);
        QFETCH(double, critical);
        const auto [n, k] = MathHammerScreenState::rerolledResults(12, p, c, level);
        QNEAR(n, normal);
        QNEAR(k, critical);
    }

    void rerollThroughHits() {
        // The same table through the hit step: 12 attacks at 4+, critical 5 and 6.
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"A", "12"}, {"BS", "4+"}, {"Keywords", ""}});
        state._hitRerollLevel = 1;
        // The second argument is the skill roll needed; at 4+ with ones re-rolled this reproduces
        // the "ones" row of the table.
        HitResult r = state._calculateHitResults(*gun, 4, {}, true, 0, 12, "all");
        QNEAR(r.normalHits, 14.0 / 3);
        QNEAR(r.criticalHits, 7.0 / 3);
        state._hitRerollLevel = 0;
        state._criticalHitOn = 5;
        // Skill 6+ with criticals on 5+: every success is a critical, as in the "critical 5,
        // needed 6" row.
        r = state._calculateHitResults(*gun, 6, {}, true, 0, 12, "all");
        QNEAR(r.normalHits, 0.0);
        QNEAR(r.criticalHits, 4.0);
        state._criticalHitOn = 1; // clamped to 2
        // A critical threshold of 1 acts as 2, so 10 of 12 dice are criticals and none are normal
        // hits.
        r = state._calculateHitResults(*gun, 4, {}, true, 0, 12, "all");
        QNEAR(r.criticalHits, 10.0);
        QNEAR(r.normalHits, 0.0);
    }

    // Sustained Hits 1 adds a hit per critical: 6 hits + 12 x 1/6 = 8. Lethal Hits turn the 2
    // critical hits into wounds, and the 6 normal hits wound on 4+ for 3 more, giving 5. With a 3+
    // save failing 1/3 of the time, 5/3 fail.
    void sustainedLethalDevastating() {
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""},
                                               {"A", "12"},
                                               {"BS", "4+"},
                                               {"S", "4"},
                                               {"AP", "0"},
                                               {"D", "1"},
                                               {"Keywords", "Sustained Hits 1, Lethal Hits"}});
        load(state, {gun});
        WeaponBreakdown row = state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry"))[0];
        QNEAR(row.hits, 8.0);
        QNEAR(row.wounds, 5.0);
        QNEAR(row.failedSaves, 5.0 / 3);
        // Devastating Wounds adds the critical wounds of the 8 hits (8 x 1/6 = 4/3) past the save,
        // raising failed saves from 5/3 to 7/3.
        state._devastatingWounds = true;
        row = state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry"))[0];
        QNEAR(row.failedSaves, 7.0 / 3);
    }

    // Two shots at 3+ with S12 against the Light Vehicle leave 20/27 failed saves; each deals D6+1
    // (average 4.5) capped by the vehicle's wounds, giving 10/3.
    void lascannon() {
        MathHammerScreenState state;
        const auto gun = weaponProfile("Lascannon", {{"Range", "48\""},
                                                     {"A", "1"},
                                                     {"BS", "3+"},
                                                     {"S", "12"},
                                                     {"AP", "-3"},
                                                     {"D", "D6+1"},
                                                     {"Keywords", "-"}});
        load(state, {gun}, countOf(gun, 2));
        WeaponBreakdown row = state._calculateTotalDamageWithBreakdown(builtInTarget("Light Vehicle"))[0];
        QNEAR(row.failedSaves, 20.0 / 27);
        QNEAR(row.damage, 10.0 / 3);
        QNEAR(row.modelsKilled, 10.0 / 33);
        // Re-rolling damage raises the average damage per failed save, from 4.5 to 35/9 per
        // kill-capped figure here; models killed scale in step (damage / 11).
        state._damageReroll = true;
        row = state._calculateTotalDamageWithBreakdown(builtInTarget("Light Vehicle"))[0];
        QNEAR(row.damage, 35.0 / 9);
        QNEAR(row.modelsKilled, 35.0 / 99);
    }

    void torrentFlamer() {
        MathHammerScreenState state;
        const auto flamer = weaponProfile("Flamer", {{"Range", "12\""},
                                                     {"A", "6"},
                                                     {"BS", "N/A"},
                                                     {"S", "10"},
                                                     {"AP", "-2"},
                                                     {"D", "2"},
                                                     {"Keywords", "Ignores Cover, Torrent"}});
        load(state, {flamer});
        // Torrent hits automatically, so overwatch's 6s-only rule must not apply: all 6 attacks
        // hit, even with BS "N/A".
        state._overwatch = true; // torrent hits all the same
        const WeaponBreakdown row = state._calculateTotalDamageWithBreakdown(builtInTarget("Heavy Infantry"))[0];
        QNEAR(row.attacks, 6.0);
        QNEAR(row.hits, 6.0);
        // S10 against the Heavy Infantry wounds 5 of 6; Ignores Cover and AP -2 leave half of them
        // failing, each dealing 2.
        QNEAR(row.wounds, 5.0);
        QNEAR(row.failedSaves, 5.0 / 2);
        QNEAR(row.damage, 5.0);
        QNEAR(row.modelsKilled, 4.0 / 3);
    }

    // Edge cases of attacks, hits, wounds and saves.
    void skillModifier_data() {
        QTest::addColumn<QString>("bs");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<int>("skill");
        // BS 3+ with +1 becomes 2+; +2 is capped at +1 and still gives 2+; -4 is capped at -1 and
        // gives 4+, but the table expects 6. This suggests _skillModifier itself is not capped the
        // way the ±1 hit-roll modifiers below are.
        QTest::newRow("3+ +1") << "3+" << 1 << 2;
        QTest::newRow("3+ +2") << "3+" << 2 << 2;
        QTest::newRow("3+ -4") << "3+" << -4 << 6;
        // A dash, free text or a number in exponent form all fall back to skill 3.
        QTest::newRow("dash") << "-" << 0 << 3;
        QTest::newRow("words") << "User" << 0 << 3;
        QTest::newRow("1e3+") << "1e3+" << 0 << 3;
    }
    void skillModifier() {
        QFETCH(QString, bs);
        QFETCH(int, modifier);
        QFETCH(int, skill);
        MathHammerScreenState state;
        state._skillModifier = modifier;
        QCOMPARE(state._getWeaponSkill(*weaponProfile("Gun", {{"Range", "24\""}, {"BS", bs}})), skill);
    }

    void skillSources() {
        MathHammerScreenState state;
        const auto both = weaponProfile("Gun", {{"BS", "4+"}, {"WS", "2+"}});
        // A profile with both skills uses BS while ranged and WS in melee; an empty BS falls back
        // to WS, and with neither the default 3 is used.
        QCOMPARE(state._getWeaponSkill(*both), 4);
        state._isRanged = false;
        QCOMPARE(state._getWeaponSkill(*both), 2);
        state._isRanged = true;
        QCOMPARE(state._getWeaponSkill(*weaponProfile("Gun", {{"BS", ""}, {"WS", "5+"}})), 5);
        QCOMPARE(state._getWeaponSkill(*weaponProfile("Gun", {{"BS", ""}})), 3);
    }

    void hitModifiers() {
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}});
        // heavy while stationary (+1), hit modifier +1, target -1: +1 in total.
        state._stationary = true;
        state._hitModifier = 1;
        // Stationary Heavy, +1 and the target's -1 add up to +1, so 4+ becomes 3+: 6 x 4/6 = 4
        // hits.
        HitResult r = state._calculateHitResults(*gun, 4, {"Heavy"}, true, -1, 6, "all");
        QNEAR(r.normalHits + r.criticalHits, 4.0); // 3+
        // The target's ranged-only modifier does not apply in melee.
        state._stationary = false;
        state._hitModifier = 0;
        // With scope "ranged" the target's -1 is skipped in melee (4+: 3 hits) but applies to
        // ranged attacks (5+: 2 hits).
        r = state._calculateHitResults(*gun, 4, {}, false, -1, 6, "ranged");
        QNEAR(r.totalHits, 3.0);
        r = state._calculateHitResults(*gun, 4, {}, true, -1, 6, "ranged");
        QNEAR(r.totalHits, 2.0);
        // Overwatch: 6s only, melee ignores it.
        state._overwatch = true;
        // Overwatch hits only on 6s even for a 2+ skill, and that single hit counts as critical;
        // in melee the 2+ skill gives 5 hits.
        r = state._calculateHitResults(*gun, 2, {}, true, 0, 6, "all");
        QNEAR(r.totalHits, 1.0);
        QNEAR(r.criticalHits, 1.0);
        r = state._calculateHitResults(*gun, 2, {}, false, 0, 6, "all");
        QNEAR(r.totalHits, 5.0);
    }

    // Hit and wound modifiers count at most +1 or -1 in total, whatever adds
    // up: a "+2 to Hit" is a +1. Six attacks of skill 4+ (S4 against T4 for
    // the wounds, which need 4+).
    void modifiersCountAtMostOne_data() {
        QTest::addColumn<QString>("roll");
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("stationaryHeavy");
        QTest::addColumn<double>("expected");
        // Expected 4.0 means the roll moved from 4+ to 3+; 2.0 means it moved to 5+. Any sum above
        // +1 or below -1 is cut to ±1 after adding own and target modifiers.
        QTest::newRow("hit +2 is +1") << "hit" << 2 << 0 << false << 4.0;
        QTest::newRow("hit -2 is -1") << "hit" << -2 << 0 << false << 2.0;
        QTest::newRow("target's hit -2 is -1") << "hit" << 0 << -2 << false << 2.0;
        QTest::newRow("heavy and +1 is +1") << "hit" << 1 << 0 << true << 4.0;
        QTest::newRow("hit +2 and target -1 is +1") << "hit" << 2 << -1 << false << 4.0;
        QTest::newRow("wound +2 is +1") << "wound" << 2 << 0 << false << 4.0;
        QTest::newRow("wound -2 is -1") << "wound" << -2 << 0 << false << 2.0;
        QTest::newRow("target's wound -2 is -1") << "wound" << 0 << -2 << false << 2.0;
        QTest::newRow("wound +3 and target -1 is +1") << "wound" << 3 << -1 << false << 4.0;
    }
    void modifiersCountAtMostOne() {
        QFETCH(QString, roll);
        QFETCH(int, own);
        QFETCH(int, target);
        QFETCH(bool, stationaryHeavy);
        QFETCH(double, expected);
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"S", "4"}});
        const QStringList keywords = stationaryHeavy ? QStringList{"Heavy"} : QStringList{};
        state._stationary = stationaryHeavy;
        if (roll == QLatin1String("hit")) {
            state._hitModifier = own;
            const HitResult r = state._calculateHitResults(*gun, 4, keywords, true, target, 6, "all");
            QNEAR(r.totalHits, expected);
        } else {
            state._woundModifier = own;
            // Arguments: weapon, toughness, weapon keywords, target keywords, ranged, hits,
            // automatic wounds, target modifier, the condition under which that modifier applies,
            // and its scope.
            const WoundResult r =
                state._calculateWoundResults(*gun, 4, keywords, {}, true, 6, 0, target, "always", "all");
            QNEAR(r.totalWounds, expected);
        }
    }

    void sustainedLevels_data() {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("level");
        QTest::newRow("2 over setting 1") << "Sustained Hits 2" << 1 << 2;
        // A variable level uses the die's average, rounded up: D3 gives 2 and D6's 3.5 gives 4. A
        // value in the keywords wins over a lower setting.
        QTest::newRow("D3") << "Sustained Hits D3" << 0 << 2;
        QTest::newRow("D6 rounds 3.5 up") << "Sustained Hits D6" << 0 << 4;
        QTest::newRow("setting only") << "Assault" << 3 << 3;
        // The keyword without a value gives level 0 rather than falling back to the setting; the
        // setting applies only when no such keyword is present.
        QTest::newRow("without a value") << "Sustained Hits" << 0 << 0;
        QTest::newRow("lower case") << "sustained hits 1" << 0 << 1;
    }
    void sustainedLevels() {
        QFETCH(QString, keywords);
        QFETCH(int, setting);
        QFETCH(int, level);
        MathHammerScreenState state;
        state._sustainedHits = setting;
        QCOMPARE(state._getSustainedHitsLevel(keywords.split(", ")), level);
    }

    void attacks_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<bool>("halfRange");
        QTest::addColumn<int>("models");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<bool>("reroll");
        QTest::addColumn<double>("attacks");
        // Rapid Fire adds its value only within half range: A 2 + 2 = 4; a D3 value adds its
        // average 2; without a value it adds nothing.
        QTest::newRow("rapid fire 2 outside half range") << "2" << "Rapid Fire 2" << false << 10 << 0 << false << 2.0;
        QTest::newRow("rapid fire 2 within half range") << "2" << "Rapid Fire 2" << true << 10 << 0 << false << 4.0;
        QTest::newRow("rapid fire D3") << "1" << "Rapid Fire D3" << true << 10 << 0 << false << 3.0;
        QTest::newRow("rapid fire without value") << "1" << "Rapid Fire" << true << 10 << 0 << false << 1.0;
        // Blast against 11 models adds one attack per full 5 models: D6's 3.5 + 2 = 5.5; a
        // negative model count adds nothing.
        QTest::newRow("blast against 11") << "D6" << "Blast" << false << 11 << 0 << false << 5.5;
        QTest::newRow("blast, negative count") << "1" << "Blast" << false << -5 << 0 << false << 1.0;
        // The +1 attacks modifier does not apply to Extra Attacks weapons, while a modifier that
        // would drive attacks below 0 stops at 0.
        QTest::newRow("extra attacks ignore +1") << "2" << "Extra Attacks" << false << 10 << 1 << false << 2.0;
        QTest::newRow("modifier +1") << "2" << "Assault" << false << 10 << 1 << false << 3.0;
        QTest::newRow("modifier not below 0") << "1" << "Assault" << false << 10 << -3 << false << 0.0;
        QTest::newRow("D6 worth 3.5") << "D6" << "" << false << 10 << 0 << false << 3.5;
        // With attack re-rolls D6 is worth 4.25, which matches re-rolling 1-3: (4+5+6)/6 + 3/6 x
        // 3.5. D3 is worth 7/3, which matches re-rolling a 1: (2+3)/3 + 1/3 x 2.
        QTest::newRow("D6 re-rolled worth 4.25") << "D6" << "" << false << 10 << 0 << true << 4.25;
        QTest::newRow("D3 re-rolled worth 7/3") << "D3" << "" << false << 10 << 0 << true << 7.0 / 3;
        // The attack parser, unlike the edit validator, reads lower-case dice and trims: 2 x 3.5 +
        // 2 = 9.
        QTest::newRow("lower-case dice") << "2d6+2" << "" << false << 10 << 0 << false << 9.0;
        QTest::newRow("trimmed") << " D6" << "" << false << 10 << 0 << false << 3.5;
        QTest::newRow("decimal") << "1.5" << "" << false << 10 << 0 << false << 1.5;
        // A dash or a zero dice count counts as 1 attack; D3-5 (average -3) stops at 0.
        QTest::newRow("dash counts 1") << "-" << "" << false << 10 << 0 << false << 1.0;
        QTest::newRow("0D6 counts 1") << "0D6" << "" << false << 10 << 0 << false << 1.0;
        QTest::newRow("negative not below 0") << "D3-5" << "Extra Attacks" << false << 10 << 0 << false << 0.0;
    }
    void attacks() {
        QFETCH(QString, a);
        QFETCH(QString, keywords);
        QFETCH(bool, halfRange);
        QFETCH(int, models);
        QFETCH(int, modifier);
        QFETCH(bool, reroll);
        QFETCH(double, attacks);
        MathHammerScreenState state;
        state._withinHalfRange = halfRange;
        state._attacksModifier = modifier;
        state._attackReroll = reroll;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"A", a}, {"Keywords", keywords}});
        QNEAR(state._getWeaponAttacksWithKeywords(*gun, models, state._getWeaponKeywords(*gun)), attacks);
    }

    void keywordsAndTest() {
        MathHammerScreenState state;
        // Keywords split on commas with surrounding spaces trimmed; an empty text gives no
        // keywords, and a profile lacking the characteristic gives the single keyword "-".
        QCOMPARE(state._getWeaponKeywords(*weaponProfile("Gun", {{"Keywords", "Assault,  Heavy , Twin-linked"}})),
                 QStringList({"Assault", "Heavy", "Twin-linked"}));
        QCOMPARE(state._getWeaponKeywords(*weaponProfile("Gun", {{"Keywords", ""}})), QStringList());
        QCOMPARE(state._getWeaponKeywords(*weaponProfile("Gun", {})), QStringList({"-"}));
        // Keyword matching ignores case, hyphens and spaces, but extra text such as a trailing
        // value prevents a match.
        QVERIFY(MathHammerScreenState::_hasKeyword({"TWINLINKED"}, "twin-linked"));
        QVERIFY(MathHammerScreenState::_hasKeyword({"twin  linked"}, "twin-linked"));
        QVERIFY(!MathHammerScreenState::_hasKeyword({"twin-linked 2"}, "twin-linked"));
    }

    void strength_data() {
        QTest::addColumn<QString>("s");
        QTest::addColumn<int>("toughness");
        QTest::addColumn<int>("strength");
        QTest::addColumn<double>("woundChance");
        // Wound rolls from strength against toughness: S4 vs T8 needs 6+, S5 vs T8 5+, S8 vs T4
        // 2+, S6 vs T4 3+.
        QTest::newRow("4 vs 8") << "4" << 8 << 4 << 1.0 / 6;
        QTest::newRow("5 vs 8") << "5" << 8 << 5 << 2.0 / 6;
        QTest::newRow("8 vs 4") << "8" << 4 << 8 << 5.0 / 6;
        // A leading "+" or "*" adjusts a base strength of 4: "+2" gives 6, "*2" gives 8; with no
        // number, or a dash, strength stays 4, and 0 is raised to 1.
        QTest::newRow("+2") << "+2" << 4 << 6 << 4.0 / 6;
        QTest::newRow("*2") << "*2" << 4 << 8 << 5.0 / 6;
        QTest::newRow("+ alone") << "+" << 4 << 4 << 3.0 / 6;
        QTest::newRow("* alone") << "User*" << 4 << 4 << 3.0 / 6;
        QTest::newRow("dash") << "-" << 4 << 4 << 3.0 / 6;
        QTest::newRow("zero raised to 1") << "0" << 4 << 1 << 1.0 / 6;
    }
    void strength() {
        QFETCH(QString, s);
        QFETCH(int, toughness);
        QFETCH(int, strength);
        QFETCH(double, woundChance);
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"S", s}});
        QCOMPARE(state._getWeaponStrength(*gun), strength);
        const WoundResult r = state._calculateWoundResults(*gun, toughness, {}, {}, true, 6, 0, 0, "always", "all");
        QNEAR(r.totalWounds, 6 * woundChance);
    }

    void woundModifiers() {
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"S", "5"}});
        // S 5 vs T 4 wounds on 3+; "s_gt_t" holds: 4+.
        WoundResult r = state._calculateWoundResults(*gun, 4, {}, {}, true, 6, 0, -1, "s_gt_t", "all");
        QNEAR(r.totalWounds, 3.0);
        // Against T5, 5 > 5 is false, so the -1 is skipped and the 4+ roll for equal strength
        // gives 3.
        r = state._calculateWoundResults(*gun, 5, {}, {}, true, 6, 0, -1, "s_gt_t", "all"); // 5 = 5: no
        QNEAR(r.totalWounds, 3.0);
        r = state._calculateWoundResults(*gun, 5, {}, {}, true, 6, 0, -1, "s_gte_t", "all"); // 5+
        QNEAR(r.totalWounds, 2.0);
        // Condition names are case-sensitive: "Always" is not recognised and the modifier never
        // applies, leaving 3+: 4 wounds.
        r = state._calculateWoundResults(*gun, 4, {}, {}, true, 6, 0, -1, "Always", "all"); // unknown: never
        QNEAR(r.totalWounds, 4.0);
        // Lance on the charge cancels it.
        state._charged = true;
        // Lance on the charge gives +1, cancelling the target's -1: 3+, 4 wounds.
        r = state._calculateWoundResults(*gun, 4, {"Lance"}, {}, true, 6, 0, -1, "always", "all");
        QNEAR(r.totalWounds, 4.0);
        // Automatic wounds are added.
        r = state._calculateWoundResults(*gun, 4, {}, {}, true, 0, 2.5, 0, "always", "all");
        QNEAR(r.totalWounds, 2.5);
    }

    void antiAndTwinLinked() {
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"S", "4"}});
        // S 4 vs T 8: 6+. Anti-Infantry 4+ against INFANTRY: criticals on 4+.
        WoundResult r = state._calculateWoundResults(*gun, 8, {"Anti-Infantry 4+"}, {"INFANTRY"}, true, 6, 0, 0,
                                                     "always", "all");
        // Anti-Infantry 4+ against an INFANTRY target makes every wound a critical on 4+, and
        // since that is below the 6+ needed, no normal wounds remain. Target keywords match
        // case-insensitively ("Infantry" below).
        QNEAR(r.criticalWounds, 3.0);
        QNEAR(r.normalWounds, 0.0);
        // An Anti keyword for another type has no effect: only 6s are critical, 1 of 6.
        r = state._calculateWoundResults(*gun, 8, {"anti vehicle 2+"}, {"Infantry"}, true, 6, 0, 0, "always", "all");
        QNEAR(r.criticalWounds, 1.0);
        state._criticalWoundOn = 3;
        // The lower of the critical setting (3+) and the Anti value (4+) wins: 4 of 6.
        r = state._calculateWoundResults(*gun, 8, {"Anti-Infantry 4+"}, {"Infantry"}, true, 6, 0, 0, "always", "all");
        QNEAR(r.criticalWounds, 4.0);
        // Anti 1+ is clamped to 2+.
        state._criticalWoundOn = 6;
        r = state._calculateWoundResults(*gun, 8, {"Anti-Infantry 1+"}, {"Infantry"}, true, 6, 0, 0, "always", "all");
        QNEAR(r.criticalWounds, 5.0);
        // Twin-linked keeps level 3 and raises 1 to 2.
        state._woundRerollLevel = 3;
        // 12 hits at 4+: with level 3 kept, normal wounds match the "fish" row (10/3); with level
        // 1, Twin-linked raises it to full re-rolls and normal wounds match the "full" row (6).
        r = state._calculateWoundResults(*gun, 4, {"Twin-linked"}, {}, true, 12, 0, 0, "always", "all");
        QNEAR(r.normalWounds, 10.0 / 3);
        state._woundRerollLevel = 1;
        r = state._calculateWoundResults(*gun, 4, {"Twin-linked"}, {}, true, 12, 0, 0, "always", "all");
        QNEAR(r.normalWounds, 6.0);
    }

    void saves_data() {
        QTest::addColumn<int>("save");
        QTest::addColumn<QString>("ap");
        QTest::addColumn<int>("invul");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<int>("apSetting");
        QTest::addColumn<double>("chance");
        // The checked figure is the chance the save succeeds. Cover gives 3+ no benefit against AP
        // 0 (4/6, as without cover), while 4+ in cover becomes 3+.
        QTest::newRow("3+ AP 0 in cover") << 3 << "0" << 0 << true << "" << 0 << 4.0 / 6;
        QTest::newRow("4+ AP 0 in cover") << 4 << "0" << 0 << true << "" << 0 << 4.0 / 6;
        QTest::newRow("2+ AP -1 in cover") << 2 << "-1" << 0 << true << "" << 0 << 5.0 / 6;
        // AP -3 turns 5+ into 8+, so the 4+ invulnerable save is used: 3/6; with no invulnerable
        // save 4+ at AP -4 is impossible.
        QTest::newRow("5+ AP -3 invul 4+") << 5 << "-3" << 4 << false << "" << 0 << 3.0 / 6;
        QTest::newRow("4+ AP -4") << 4 << "-4" << 0 << false << "" << 0 << 0.0;
        QTest::newRow("ignores cover") << 4 << "0" << 0 << true << "Ignores Cover" << 0 << 3.0 / 6;
        // The AP setting of +1 worsens AP by one, so 3+ becomes 4+; a positive AP in the profile
        // is treated as 0, and non-numeric AP reads 0.
        QTest::newRow("AP setting +1") << 3 << "0" << 0 << false << "" << 1 << 3.0 / 6;
        QTest::newRow("positive AP clamped") << 3 << "2" << 0 << false << "" << 0 << 4.0 / 6;
        QTest::newRow("AP dash reads 0") << 3 << "-" << 0 << false << "" << 0 << 4.0 / 6;
        QTest::newRow("AP words read 0") << 3 << "-Gaping" << 0 << false << "" << 0 << 4.0 / 6;
    }
    void saves() {
        QFETCH(int, save);
        QFETCH(QString, ap);
        QFETCH(int, invul);
        QFETCH(bool, cover);
        QFETCH(QString, keywords);
        QFETCH(int, apSetting);
        QFETCH(double, chance);
        MathHammerScreenState state;
        state._cover = cover;
        state._apModifier = apSetting;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"AP", ap}});
        QNEAR(state._calculateSaveProbability(*gun, save, invul, keywords.isEmpty() ? QStringList() : keywords.split(", "),
                                              true, 0, "all"),
              chance);
    }

    // Damage distributions and the four methods.
    void distributions() {
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"Keywords", "Melta 2"}});
        // Collects just the damage values, in order, from a distribution's (value, probability)
        // pairs.
        auto values = [](const MathHammerScreenState::DamageDistribution& d) {
            QList<int> v;
            for (const auto& [value, p] : d.probabilities)
                v.append(value);
            return v;
        };
        // 2D6: a discretised normal peaked at 7.
        const auto twoD6 = state._parseDamageDistribution("2D6");
        QCOMPARE(values(twoD6), QList<int>({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        // Index 5 is the value 7. 2D6 is modelled as a discretised normal, not as the exact
        // two-dice triangle, hence the loose 1e-5 tolerance; the ends are equal by symmetry.
        QVERIFY(near(twoD6.probabilities[5].second, 0.16886, 1e-5));
        QNEAR(twoD6.probabilities[0].second, twoD6.probabilities[10].second);
        // D6+1 uniform over 2..7.
        const auto d6p1 = state._parseDamageDistribution("D6+1");
        QCOMPARE(values(d6p1), QList<int>({2, 3, 4, 5, 6, 7}));
        QNEAR(d6p1.probabilities[0].second, 1.0 / 6);
        // Several one-sided dice: n + b for certain.
        const auto twoD1 = state._parseDamageDistribution("2D1");
        // One-sided dice have no spread: 2D1 is 2 with probability 1.
        QCOMPARE(values(twoD1), QList<int>({2}));
        QNEAR(twoD1.probabilities[0].second, 1.0);
        // D3-1 keeps its 0; +1 makes 1, 2, 3; below 0 becomes 0.
        QCOMPARE(values(state._parseDamageDistribution("D3-1")), QList<int>({0, 1, 2}));
        const auto d3m3 = state._parseDamageDistribution("D3-3");
        QCOMPARE(values(d3m3), QList<int>({0}));
        QNEAR(d3m3.probabilities[0].second, 1.0);
        state._damageModifier = 1;
        // Applying the +1 setting to D3-1 lifts 0, 1, 2 to 1, 2, 3.
        QCOMPARE(values(state._applyAllDamageModifiersToDistribution("D3-1", *gun, 0)), QList<int>({1, 2, 3}));
        // Damage 1 with -1 stays 1.
        state._damageModifier = -1;
        // A -1 damage modifier never takes damage below 1.
        QCOMPARE(values(state._applyAllDamageModifiersToDistribution("1", *gun, 0)), QList<int>({1}));
        // Halving twice: 6, 3, 2.
        state._damageModifier = -2;
        // With both the damage modifier and the last argument at -2, damage 6 ends at 2: halved to
        // 3, then to 2 rounding up.
        QCOMPARE(values(state._applyAllDamageModifiersToDistribution("6", *gun, -2)), QList<int>({2}));
        // Melta 2 within half range: 3..8; outside: 1..6.
        state._damageModifier = 0;
        QCOMPARE(values(state._applyAllDamageModifiersToDistribution("D6", *gun, 0)), QList<int>({1, 2, 3, 4, 5, 6}));
        state._withinHalfRange = true;
        const auto melta = state._applyAllDamageModifiersToDistribution("D6", *gun, 0);
        // Melta 2 adds 2 only within half range; min and max follow the shifted values.
        QCOMPARE(values(melta), QList<int>({3, 4, 5, 6, 7, 8}));
        QCOMPARE(melta.min, 3);
        QCOMPARE(melta.max, 8);
        // Missing damage: no values, fixed damage 1.
        const auto missing = state._applyAllDamageModifiersToDistribution("-", *gun, 0);
        // Damage text that yields no values leaves the distribution empty, with min and max 1
        // standing for fixed damage 1.
        QVERIFY(missing.probabilities.empty());
        QCOMPARE(missing.min, 1);
        QCOMPARE(missing.max, 1);
    }

    void damageMethods_data() {
        QTest::addColumn<QString>("d");
        QTest::addColumn<int>("wounds");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("feelNoPain");
        QTest::addColumn<double>("failedSaves");
        QTest::addColumn<bool>("reroll");
        QTest::addColumn<double>("damage");
        QTest::addColumn<double>("killed");
        // Damage 2 against W1 is capped at 1 per failed save, so 6 failed saves deal 6 and kill 6.
        QTest::newRow("2 vs W1") << "2" << 1 << 10 << 0 << 6.0 << false << 6.0 << 6.0;
        // Excess damage is lost per model: two saves of 2 kill each W3 model, so 4 saves kill 2
        // and the fifth deals 2 of a third model's 3 wounds: 2 + 2/3.
        QTest::newRow("2 vs W3 step count") << "2" << 3 << 5 << 0 << 5.0 << false << 10.0 << 2 + 2.0 / 3;
        QTest::newRow("3 vs W3") << "3" << 3 << 5 << 0 << 4.0 << false << 12.0 << 4.0;
        // One W12 model, two D6 saves: 7 damage, 7/12 of the model; re-rolling damage gives 2 x
        // 4.25 = 8.5.
        QTest::newRow("D6 single model") << "D6" << 12 << 1 << 0 << 2.0 << false << 7.0 << 7.0 / 12;
        QTest::newRow("D6 single model re-rolled") << "D6" << 12 << 1 << 0 << 2.0 << true << 8.5 << 8.5 / 12;
        // D6 against W2 is capped at 2 per save, averaging (1 + 2 x 5)/6 = 11/6; half a failed
        // save gives 11/12 damage.
        QTest::newRow("fractional") << "D6" << 2 << 5 << 0 << 0.5 << false << 11.0 / 12 << 0.5 * 11 / 6 / 2;
        // Missing or invalid damage text counts as 1 per failed save.
        QTest::newRow("missing damage") << "-" << 2 << 5 << 0 << 3.0 << false << 3.0 << 1.5;
        QTest::newRow("invalid damage") << "D0" << 2 << 5 << 0 << 3.0 << false << 3.0 << 1.5;
        // Feel No Pain 5+ ignores a third of the damage: 6 x 2/3 = 4.
        QTest::newRow("1 with FNP 5+") << "1" << 1 << 10 << 5 << 6.0 << false << 4.0 << 4.0;
        QTest::newRow("no failed saves") << "D6" << 2 << 5 << 5 << 0.0 << false << 0.0 << 0.0;
        // Damage 12 against W11 is capped at 11 per save: 5 x 11 = 55, but kills stop at the
        // single model.
        QTest::newRow("kills capped at the model count") << "12" << 11 << 1 << 0 << 5.0 << false << 55.0 << 1.0;
        // With no models, or a negative count, damage is still reported but nothing is killed.
        QTest::newRow("no model") << "2" << 1 << 0 << 0 << 3.0 << false << 3.0 << 0.0;
        QTest::newRow("negative model count") << "2" << 1 << -4 << 0 << 3.0 << false << 3.0 << 0.0;
    }
    void damageMethods() {
        QFETCH(QString, d);
        QFETCH(int, wounds);
        QFETCH(int, number);
        QFETCH(int, feelNoPain);
        QFETCH(double, failedSaves);
        QFETCH(bool, reroll);
        QFETCH(double, damage);
        QFETCH(double, killed);
        MathHammerScreenState state;
        state._damageReroll = reroll;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"D", d}});
        const DamageResult r = state._calculateAccurateDamage(d, wounds, number, feelNoPain, 0, failedSaves, *gun);
        QNEAR(r.damage, damage);
        QNEAR(r.modelsKilled, killed);
    }

    void modelsKilledCount() {
        // The count of 2 + 2/3 from per-wound damage 2, W 3, 5 failed saves.
        QNEAR(MathHammerScreenState::_calculateModelsKilledFromFixedDamage(3, 5, 2), 2 + 2.0 / 3);
        // A per-wound damage that rounds to 0 is not a multiple: the count (excess lost).
        QNEAR(MathHammerScreenState::_calculateModelsKilledFromFixedDamage(3, 20, 0.4), 38.0 / 15);
        // Zero wounds per model or negative failed saves give 0 rather than a division or a
        // negative count.
        QNEAR(MathHammerScreenState::_calculateModelsKilledFromFixedDamage(0, 20, 0.4), 0.0);
        QNEAR(MathHammerScreenState::_calculateModelsKilledFromFixedDamage(3, -1, 2), 0.0);
    }

    void scenarioSimulation() {
        MathHammerScreenState state;
        // A fixed seed makes the scenario simulation repeatable, so the second run below must
        // match exactly.
        state.seedScenarioGenerator(20261215);
        const auto gun = weaponProfile("Gun", {{"Range", "24\""}, {"D", "3"}});
        const DamageResult r = state._calculateAccurateDamage("3", 3, 5, 5, 0, 2, *gun);
        // This damage pass is simulated rather than computed in closed form; the run size is read
        // back through lastScenarioCount, and the tolerances allow for sampling error.
        QCOMPARE(state.lastScenarioCount(), 5000);
        QVERIFY2(near(r.damage, 844.0 / 243, 0.08), qPrintable(QString::number(r.damage)));
        QVERIFY2(near(r.modelsKilled, 844.0 / 729, 0.03), qPrintable(QString::number(r.modelsKilled)));
        // The same seed gives the same figures.
        state.seedScenarioGenerator(20261215);
        const DamageResult again = state._calculateAccurateDamage("3", 3, 5, 5, 0, 2, *gun);
        QCOMPARE(again.damage, r.damage);
        QCOMPARE(again.modelsKilled, r.modelsKilled);
        // 10 models x 5 failed saves: 10,000 scenarios; 4.9: 5,000.
        state._calculateAccurateDamage("D3", 2, 10, 0, 0, 5, *gun);
        // The scenario count depends on models and failed saves: 10 models and 5 failed saves give
        // 10,000, while 4.9 failed saves give 5,000.
        QCOMPARE(state.lastScenarioCount(), 10000);
        state._calculateAccurateDamage("D3", 2, 10, 0, 0, 4.9, *gun);
        QCOMPARE(state.lastScenarioCount(), 5000);
        // Absurd counts take the closed form instead of hanging.
        const DamageResult huge = state._calculateAccurateDamage("D6", 3, 10, 5, 0, 1e9, *gun);
        QVERIFY(std::isfinite(huge.damage));
        QCOMPARE(huge.modelsKilled, 10.0);
    }

    // The weapons a target row calculates.
    void weaponChoice() {
        MathHammerScreenState state;
        const auto rifle = boltRifle();
        const auto noRange = weaponProfile("Claws", {{"A", "3"}, {"WS", "3+"}, {"S", "5"}, {"D", "1"}});
        const auto lowerMelee = weaponProfile("Odd", {{"Range", "melee"}, {"A", "1"}});
        // Without a Range the Claws count as melee; "melee" in lower case does not, so Odd is
        // listed among the ranged weapons.
        load(state, {rifle, noRange, lowerMelee});
        QStringList names;
        for (const auto& row : state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry")))
            names.append(row.weaponName);
        QCOMPARE(names, QStringList({"Bolt rifle", "Odd"}));
        state._isRanged = false;
        // The groups are rebuilt after switching to melee, before the breakdown reads them.
        state.regroupProfiles();
        names.clear();
        for (const auto& row : state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry")))
            names.append(row.weaponName);
        QCOMPARE(names, QStringList({"Claws"}));
        // Every melee weapon removed: no rows.
        state._removedProfileKeys.insert(MathHammerScreenState::_getProfileKey(*noRange));
        QVERIFY(state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry")).isEmpty());
    }

    void modeIndexAndCount() {
        MathHammerScreenState state;
        const auto a = weaponProfile(QString::fromUtf8("➤ Plasma - standard"), {{"Range", "24\""}, {"A", "1"}});
        const auto b = weaponProfile(QString::fromUtf8("➤ Plasma - supercharge"), {{"Range", "24\""}, {"A", "2"}});
        load(state, {a, b});
        // The two profiles group into one weapon with two modes.
        QCOMPARE(state._groupedProfiles.size(), 1);
        // _selectedModeIndices maps a group index to a mode index; an out-of-range index falls
        // back to the first mode.
        state._selectedModeIndices.insert(0, 3); // out of range: the first mode
        QList<WeaponBreakdown> rows = state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].weaponName, a->name);
        QCOMPARE(rows[0].count, 1);
        QNEAR(rows[0].attacks, 1.0);
        state._selectedModeIndices.insert(0, 1);
        rows = state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry"));
        QCOMPARE(rows[0].weaponName, b->name);
        QNEAR(rows[0].attacks, 2.0);
    }

    void editedValues() {
        MathHammerScreenState state;
        const auto rifle = boltRifle();
        load(state, {rifle});
        const QString key = MathHammerScreenState::_getProfileKey(*rifle);
        // Edits under the "key::name" form override the profile's values in the calculation,
        // including keywords, and leave the profile key unchanged.
        state._editedValues.insert(key + "::A", "3");
        state._editedValues.insert(key + "::Keywords", "Twin-linked");
        QCOMPARE(state._getCharacteristicValue(*rifle, "A"), QStringLiteral("3"));
        QCOMPARE(MathHammerScreenState::_getProfileKey(*rifle), key);
        const WeaponBreakdown row = state._calculateTotalDamageWithBreakdown(builtInTarget("Elite Infantry"))[0];
        QNEAR(row.attacks, 3.0);
        // Edited keywords count: twin-linked re-rolls wounds (4+: 1/2 + 1/2 x 1/2).
        QNEAR(row.wounds, 2.0 * 3.0 / 4);
    }

    // Built-in target 1 and the custom target (index 6, after the built-ins) share toughness,
    // wounds, save and count, but only the built-in is infantry.
    void targetKeywordsAreTheTargetsOwn() {
        // A custom target with a built-in's five figures keeps its own keywords:
        // Anti-Infantry does not apply to it.
        MathHammerScreenState state;
        const auto gun = weaponProfile("Gun", {{"Range", "24\""},
                                               {"A", "6"},
                                               {"BS", "2+"},
                                               {"S", "4"},
                                               {"AP", "0"},
                                               {"D", "1"},
                                               {"Keywords", "Anti-Infantry 2+"}});
        load(state, {gun});
        state._customTargets.push_back(OrderedJson::parse(
            "{\"name\":\"Lookalike\",\"number\":10,\"toughness\":4,\"wounds\":2,\"save\":3,\"invul\":0,"
            "\"keywords\":[\"Vehicle\"]}"));
        const QList<TargetProfile> targets = state._targetDefinitions();
        const WeaponBreakdown elite = state._calculateTotalDamageWithBreakdown(targets[1])[0];
        const WeaponBreakdown custom = state._calculateTotalDamageWithBreakdown(targets[6])[0];
        // 6 attacks at 2+ make 5 hits. Against the built-in, Anti-Infantry 2+ wounds on 2+: 5 x
        // 5/6 = 25/6. Against the custom Vehicle, S4 vs T4 needs 4+: 5/2.
        QNEAR(elite.wounds, 25.0 / 6);     // critical wounds on 2+
        QNEAR(custom.wounds, 5.0 / 2);     // 4+
        // A target of no models has no keywords.
        TargetProfile none = targets[1];
        // A copy of the built-in with no models loses its keywords, so Anti-Infantry no longer
        // applies.
        none.number = 0;
        QNEAR(state._calculateTotalDamageWithBreakdown(none)[0].wounds, 5.0 / 2);
    }

    // Every value of hostile texts is finite and not below 0; invalid texts warn.
    void hostileTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalid");
        // Texts the parser must flag: each should log exactly one "Invalid" warning per
        // characteristic.
        for (const char* t : {"D0", "0D6", "99999999999D6", "1e3", "NaN", "inf", "0x10", "1001"})
            QTest::newRow(t) << QString::fromUtf8(t) << true;
        // Texts read as defaults or as valid notation: these must produce no A or D warnings.
        for (const char* t : {"-", "N/A", "*", "", "2d6+2", "D3-1", "-5"})
            QTest::newRow(*t ? t : "empty") << QString::fromUtf8(t) << false;
    }
    void hostileTexts() {
        QFETCH(QString, text);
        QFETCH(bool, invalid);
        RecordingLog log;
        MathHammerScreenState state;
        state.seedScenarioGenerator(7);
        const auto gun = weaponProfile("Hostile gun", {{"Range", "24\""},
                                                       {"A", text},
                                                       {"BS", text},
                                                       {"S", text},
                                                       {"AP", text},
                                                       {"D", text},
                                                       {"Keywords", "Blast"}});
        load(state, {gun}, countOf(gun, 3));
        // A custom target with only a count, wounds and Feel No Pain is enough for
        // _targetDefinitions; the other fields take their defaults.
        state._customTargets.push_back(OrderedJson::parse("{\"number\":5,\"wounds\":3,\"feelNoPain\":5}"));
        for (const TargetProfile& t : state._targetDefinitions()) {
            for (const WeaponBreakdown& row : state._calculateTotalDamageWithBreakdown(t)) {
                // Every figure of every row, against every target, must be finite and
                // non-negative, and kills may not exceed the target's model count.
                for (double v : {row.attacks, row.hits, row.wounds, row.failedSaves, row.damage, row.modelsKilled}) {
                    QVERIFY(std::isfinite(v));
                    QVERIFY(v >= 0);
                }
                QVERIFY(row.modelsKilled <= t.number);
            }
        }
        // The warning is logged once per bad characteristic, not once per target or calculation
        // step, so exactly one match is expected for each.
        const QStringList warnings = log.messages(LoggingService::Level::Warning);
        for (const char* characteristic : {"A", "BS", "S", "AP", "D"}) {
            const QString expected = QStringLiteral("Invalid %1 \"%2\" of weapon \"Hostile gun\"")
                                         .arg(QString::fromUtf8(characteristic), text);
            const qsizetype found = std::count_if(warnings.begin(), warnings.end(),
                                                  [&](const QString& w) { return w.contains(expected); });
            if (invalid)
                QVERIFY2(found == 1, qPrintable(expected + " in " + warnings.join('\n')));
        }
        // Valid texts may still warn about BS, S or AP, so only the A and D warnings are ruled
        // out.
        if (!invalid)
            for (const QString& w : warnings)
                QVERIFY2(!w.contains("Invalid A \"") && !w.contains("Invalid D \""), qPrintable(w));
    }
};

QTEST_MAIN(TestMathHammerExpectedValues)
#include "tst_mathhammer_expected_values.moc"
