/*
 * Tests the Monte Carlo simulation service at three levels: single dice steps, statistics, and
 * whole seeded runs. For the dice steps, ScriptedDice feeds fixed rolls to rollHits, rollWounds,
 * simulateWeapon and rollDamage. Those functions take weapon plans that planOf builds through
 * Service::compilePlan from a gun profile, a built-in target and modifiers. Statistics are checked
 * by calling _calculateStepStats and _calculateStatistics directly on hand-made values and runs.
 * Whole runs go through run, which awaits runSimulation with a fixed default seed. They are
 * checked against analytic values and the expected-value breakdown, and for reproducibility,
 * failing batches, cancellation and not blocking the caller.
 */
#include "services/monte_carlo_simulation_service.h"

#include "calculator_fixtures.h"
#include "test_support.h"
#include "view_models/mathhammer_screen_state.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <deque>

using namespace MonteCarlo;
using Service = MonteCarloSimulationService;

namespace {

// Dice a test writes down; drawing past the script is a test failure.
struct ScriptedDice {
    // Consumed front first by die, one value per call, whatever the number of sides asked for.
    std::deque<int> rolls;
    // Consumed front first by uniform; the tests script one value for each wound that reaches the
    // damage step.
    std::deque<double> reals;
    // Set when either queue runs dry, so a test that checks it is false proves no draw went past
    // the script.
    bool overrun = false;
    // Returns 1 on an empty script so the code under test can go on, while overrun records the
    // failure.
    int die(int) {
        if (rolls.empty()) {
            overrun = true;
            return 1;
        }
        const int r = rolls.front();
        rolls.pop_front();
        return r;
    }
    int d6() { return die(6); }
    // Returns 0 on an empty script and flags overrun, like die.
    double uniform() {
        if (reals.empty()) {
            overrun = true;
            return 0;
        }
        const double u = reals.front();
        reals.pop_front();
        return u;
    }
};

// Counts default to empty; a profile with no count entry is simulated as one model, as
// countsAndKeys shows.
SimulationInput inputOf(const ProfileList& profiles, const TargetProfile& target, const QHash<QString, int>& counts = {},
                        SimulationModifiers modifiers = {}) {
    SimulationInput input;
    input.weaponProfiles = profiles;
    input.profileCounts = counts;
    input.target = target;
    input.modifiers = modifiers;
    return input;
}

// Compiles a one-profile input and takes its only weapon plan; at(0) throws if compilePlan yields
// no weapon.
WeaponPlan planOf(const std::shared_ptr<Profile>& profile, const TargetProfile& target,
                  SimulationModifiers modifiers = {}) {
    return Service::compilePlan(inputOf({profile}, target, {}, modifiers)).weapons.at(0);
}

// The defaults give A1, BS 3+, WS 4+, S4, AP 0, D1 and no keywords. The second argument is damage,
// not attacks, so gun("-", "3") is a D3-free flat damage 3 gun.
std::shared_ptr<Profile> gun(const QString& keywords = "-", const QString& d = "1", const QString& a = "1",
                             const QString& ap = "0", const QString& s = "4") {
    return weaponProfile("Gun", {{"Range", "24\""}, {"A", a}, {"BS", "3+"}, {"WS", "4+"}, {"S", s},
                                 {"AP", ap}, {"D", d}, {"Keywords", keywords}});
}

// The same key indexes profileCounts, originalProfileKeys and the per-weapon results, so every
// lookup goes through it.
QString key(const std::shared_ptr<Profile>& p) { return MathHammerScreenState::_getProfileKey(*p); }

// Builds C(n, k) as a running product of (n-k+i)/i, which stays whole at each step. For example,
// n=20 and k=2 give 19, then 19*20/2 = 190. The result is then multiplied by p^k (1-p)^(n-k).
double binomial(int n, int k, double p) {
    double c = 1;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c * std::pow(p, k) * std::pow(1 - p, n - k);
}

// Fills in seed 12345 only when none is set, so every run without an explicit seed is repeatable;
// awaitTask waits for the task's result.
MonteCarloResults run(const SimulationInput& input, Service::RunOptions options = {}) {
    if (!options.seed)
        options.seed = 12345;
    return awaitTask(Service::runSimulation(input, options));
}

} // namespace

class TestMonteCarloSimulation : public QObject {
    Q_OBJECT
private slots:
    // --- The attack sequence with scripted dice ---------------------------------
    void hitRerolls() {
        WeaponPlan w;
        w.hitNeeded = 3;
        w.hitCritical = 6;
        w.hitReroll = 1;
        // Level 1 re-rolls the 1; the re-roll of 4 meets 3+, so there is one hit and exactly both
        // scripted dice are used.
        ScriptedDice dice{{1, 4}, {}};
        HitOutcome h = rollHits(dice, w, 1);
        QCOMPARE(h.totalHits, 1);
        // An empty queue with no overrun proves the step drew exactly the scripted dice.
        QVERIFY(dice.rolls.empty() && !dice.overrun);
        // Level 2, critical 5, needed 6: a 5 is critical but no success, and is re-rolled.
        w.hitNeeded = 6;
        w.hitCritical = 5;
        w.hitReroll = 2;
        dice = ScriptedDice{{5, 2}, {}};
        h = rollHits(dice, w, 1);
        QCOMPARE(h.totalHits, 0);
        QVERIFY(dice.rolls.empty() && !dice.overrun);
        // Level 3 re-rolls a normal hit, keeps a critical one.
        w.hitNeeded = 3;
        w.hitCritical = 6;
        w.hitReroll = 3;
        // Two attacks: the 4 is a normal hit and is re-rolled into a 6, and the first-roll 6 is
        // critical and kept. That gives two hits from three dice.
        dice = ScriptedDice{{4, 6, 6}, {}};
        h = rollHits(dice, w, 2);
        QCOMPARE(h.totalHits, 2);
        QVERIFY(dice.rolls.empty() && !dice.overrun);
    }

    void overwatch() {
        SimulationModifiers m;
        m.overwatch = true;
        m.criticalHitOn = 5;
        // With overwatch, a ranged attack hits only on 6, whatever the BS, and the critical
        // threshold of 5 is raised to 6.
        const WeaponPlan ranged = planOf(gun(), builtInTarget("Elite Infantry"), m);
        QCOMPARE(ranged.hitNeeded, 6);
        QCOMPARE(ranged.hitCritical, 6);
        ScriptedDice dice{{5, 6}, {}};
        const HitOutcome h = rollHits(dice, ranged, 2);
        QCOMPARE(h.totalHits, 1); // the 5 misses, the 6 hits
        m.isRanged = false;
        // In melee, overwatch does not apply, so the profile's WS and the modifier's critical 5
        // stand.
        const WeaponPlan melee = planOf(gun(), builtInTarget("Elite Infantry"), m);
        QCOMPARE(melee.hitNeeded, 4); // WS 4+
        QCOMPARE(melee.hitCritical, 5);
    }

    void torrentDrawsNoDice() {
        SimulationModifiers m;
        m.hitModifier = -3;
        m.overwatch = true;
        // Torrent hits automatically, so the -3 and overwatch have no effect.
        const WeaponPlan w = planOf(gun("Torrent, Sustained Hits 2, Lethal Hits"), builtInTarget("Elite Infantry"), m);
        ScriptedDice dice;
        // An empty script must not overrun: ten attacks are ten hits without a single die.
        // Sustained and Lethal Hits need critical rolls, so none are added and all hits go to
        // wound.
        const HitOutcome h = rollHits(dice, w, 10);
        QCOMPARE(h.totalHits, 10);
        QCOMPARE(h.hitsToWound, 10);
        QCOMPARE(h.lethalHits, 0);
        QVERIFY(!dice.overrun);
    }

    void hitNeeded_data() {
        QTest::addColumn<int>("hitModifier");
        QTest::addColumn<int>("targetModifier");
        QTest::addColumn<int>("skillModifier");
        QTest::addColumn<QString>("bs");
        QTest::addColumn<int>("needed");
        // The hit modifiers are summed before the limit of plus or minus one is applied: +2 and -1
        // make +1, so 3+ becomes 2+. Clamping each one first would cancel to 3+. The skill
        // modifier changes BS directly and is not limited, so 4+ with +2 becomes 2+.
        QTest::newRow("+2 and -1") << 2 << -1 << 0 << "3+" << 2;
        QTest::newRow("+2 limited to +1") << 2 << 0 << 0 << "4+" << 3;
        QTest::newRow("target -2 limited to -1") << 0 << -2 << 0 << "3+" << 4;
        QTest::newRow("-3 limited to -1") << -3 << 0 << 0 << "3+" << 4;
        QTest::newRow("skill +2 outside the limit") << 0 << 0 << 2 << "4+" << 2;
        QTest::newRow("no BS reads 3+") << 0 << 0 << 0 << "-" << 3;
    }
    void hitNeeded() {
        QFETCH(int, hitModifier);
        QFETCH(int, targetModifier);
        QFETCH(int, skillModifier);
        QFETCH(QString, bs);
        QFETCH(int, needed);
        SimulationModifiers m;
        m.hitModifier = hitModifier;
        m.skillModifier = skillModifier;
        TargetProfile t = builtInTarget("Elite Infantry");
        t.hitModifier = targetModifier;
        t.hitModifierType = "all";
        // Only Range and BS are given, so the plan reads the BS text alone; a "-" BS is read as
        // 3+.
        const auto p = weaponProfile("Gun", {{"Range", "24\""}, {"BS", bs}});
        QCOMPARE(planOf(p, t, m).hitNeeded, needed);
    }

    // A "+2 to Wound" counts as +1, a -2 as -1 (S4 against T4: 4+).
    void woundNeededCountsAtMostOne_data() {
        QTest::addColumn<int>("woundModifier");
        QTest::addColumn<int>("targetModifier");
        QTest::addColumn<int>("needed");
        QTest::newRow("+2 limited to +1") << 2 << 0 << 3;
        QTest::newRow("-2 limited to -1") << -2 << 0 << 5;
        QTest::newRow("target -2 limited to -1") << 0 << -2 << 5;
        // Summed first, then limited: +3 and -1 make +2, which counts as +1, so 4+ becomes 3+.
        QTest::newRow("+3 and target -1 is +1") << 3 << -1 << 3;
        QTest::newRow("+1 and target -1 is none") << 1 << -1 << 4;
    }
    void woundNeededCountsAtMostOne() {
        QFETCH(int, woundModifier);
        QFETCH(int, targetModifier);
        QFETCH(int, needed);
        SimulationModifiers m;
        m.woundModifier = woundModifier;
        TargetProfile t = builtInTarget("Elite Infantry"); // T4
        t.woundModifier = targetModifier;
        // Condition "always" and type "all" make the target's modifier apply to every attack
        // regardless of strength.
        t.woundModifierCondition = "always";
        t.woundModifierType = "all";
        QCOMPARE(planOf(gun(), t, m).woundNeeded, needed);
    }

    void woundsAndAnti() {
        TargetProfile t = builtInTarget("Elite Infantry"); // T4, "Infantry"
        // S4 against T4: S8 is at least double T, giving 2+; S5 is greater, giving 3+; equal gives
        // 4+; S3 is lower, giving 5+; S2 is at most half, giving 6+.
        QCOMPARE(planOf(gun("-", "1", "1", "0", "8"), t).woundNeeded, 2);
        QCOMPARE(planOf(gun("-", "1", "1", "0", "5"), t).woundNeeded, 3);
        QCOMPARE(planOf(gun("-", "1", "1", "0", "4"), t).woundNeeded, 4);
        QCOMPARE(planOf(gun("-", "1", "1", "0", "3"), t).woundNeeded, 5);
        QCOMPARE(planOf(gun("-", "1", "1", "0", "2"), t).woundNeeded, 6);
        t.woundModifier = -1;
        // With "s_gt_t", the -1 applies only when S exceeds T: S5 goes from 3+ to 4+, while S4
        // stays at 4+.
        t.woundModifierCondition = "s_gt_t";
        QCOMPARE(planOf(gun("-", "1", "1", "0", "5"), t).woundNeeded, 4);
        QCOMPARE(planOf(gun("-", "1", "1", "0", "4"), t).woundNeeded, 4);
        // "s_gte_t" also covers equal strength, so S4 against T4 drops to 5+.
        t.woundModifierCondition = "s_gte_t";
        QCOMPARE(planOf(gun("-", "1", "1", "0", "4"), t).woundNeeded, 5);
        // Anti-Infantry 4+ makes a natural 4 critical.
        const WeaponPlan anti = planOf(gun("Anti-Infantry 4+"), builtInTarget("Elite Infantry"));
        QCOMPARE(anti.woundCritical, 4);
        ScriptedDice dice{{4}, {}};
        const WoundOutcome w = rollWounds(dice, anti, 1, 0);
        QCOMPARE(w.criticalWounds, 1);
        // Against a target without the Infantry keyword, Anti-Infantry does not apply and
        // criticals stay on 6.
        QCOMPARE(planOf(gun("Anti-Infantry 4+"), builtInTarget("Light Vehicle")).woundCritical, 6);
        // Twin-linked keeps level 3 and raises 1 to 2.
        SimulationModifiers m;
        m.woundRerollLevel = 3;
        // Twin-linked sets the wound re-roll to at least level 2, so a higher level 3 is kept.
        QCOMPARE(planOf(gun("Twin-linked"), t, m).woundReroll, 3);
        m.woundRerollLevel = 1;
        QCOMPARE(planOf(gun("Twin-linked"), t, m).woundReroll, 2);
        // Levels outside the accepted range are dropped, giving no re-roll rather than a clamped
        // level.
        m.woundRerollLevel = 7; // out of range: none
        QCOMPARE(planOf(gun(), t, m).woundReroll, 0);
        // A criticalWoundOn of 0 yields a plan critical threshold of 2.
        m.criticalWoundOn = 0;
        QCOMPARE(planOf(gun(), t, m).woundCritical, 2);
    }

    void saves_data() {
        QTest::addColumn<int>("save");
        QTest::addColumn<int>("invul");
        QTest::addColumn<QString>("ap");
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<int>("needed");
        // Cover improves the save by one against ranged attacks, but not a 3+ at AP 0. A 4+
        // improves to 3+, and a 3+ at AP -1 (4+) is brought back to 3+.
        QTest::newRow("3+ AP 0 in cover") << 3 << 0 << "0" << true << 3;
        QTest::newRow("4+ AP 0 in cover") << 4 << 0 << "0" << true << 3;
        QTest::newRow("3+ AP -1 in cover") << 3 << 0 << "-1" << true << 3;
        QTest::newRow("melee ignores cover") << 4 << 0 << "0" << false << 4;
        // AP -3 worsens 2+ to 5+, so the better 4+ invulnerable save is used.
        QTest::newRow("2+ invul 4+ AP -3") << 2 << 4 << "-3" << true << 4;
        // 6+ at AP -1 needs a 7, which no die can roll, so every save fails.
        QTest::newRow("6+ AP -1 fails all") << 6 << 0 << "-1" << false << 7;
        QTest::newRow("AP dash reads 0") << 4 << 0 << "-" << false << 4;
        // An AP text that does not read as a number counts as AP 0, leaving the 4+ save unchanged.
        QTest::newRow("Gaping maw") << 4 << 0 << "-Gaping" << false << 4;
    }
    void saves() {
        QFETCH(int, save);
        QFETCH(int, invul);
        QFETCH(QString, ap);
        QFETCH(bool, ranged);
        QFETCH(int, needed);
        SimulationModifiers m;
        m.cover = true;
        m.isRanged = ranged;
        TargetProfile t = builtInTarget("Elite Infantry");
        t.save = save;
        t.invul = invul;
        QCOMPARE(planOf(gun("-", "1", "1", ap), t, m).saveNeeded, needed);
    }

    void devastatingWoundsAreFailedSaves() {
        WeaponPlan w = planOf(gun("Torrent, Devastating Wounds"), builtInTarget("Elite Infantry"));
        // Torrent skips the hit roll. The single 6 to wound is critical, so Devastating Wounds
        // turns it into a failed save without a save die. The 0.5 is the damage draw.
        ScriptedDice dice{{6}, {0.5}}; // a critical wound: no save rolled
        const WeaponRunResult r = simulateWeapon(dice, w, 2, 10);
        QCOMPARE(r.wounds, 1);
        QCOMPARE(r.failedSaves, 1);
        QVERIFY(dice.rolls.empty() && !dice.overrun);
        // Two models double the attacks, so two scripted 6s give two failed saves. Their 2 damage
        // against wounds 2 kills one model.
        w.modelCount = 2;
        dice = ScriptedDice{{6, 6}, {0.5, 0.5}};
        const WeaponRunResult two = simulateWeapon(dice, w, 2, 10);
        QCOMPARE(two.attacks, 2);
        QCOMPARE(two.failedSaves, 2);
        QCOMPARE(two.damage, 2.0);
        QCOMPARE(two.modelsKilled, 1);
    }

    // --- Damage distributions ------------------------------------------------------
    void distributions_data() {
        QTest::addColumn<QString>("d");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<int>("global");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("halfRange");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QList<double>>("probabilities");
        const double t = 1.0 / 3;
        // As the row names say, a modifier of -2 halves damage, rounding up. D6 maps 1..6 to
        // 1,1,2,2,3,3, giving three values of one third each.
        QTest::newRow("D6 halved") << "D6" << "-" << -2 << 0 << false << QList<int>{1, 2, 3}
                                   << QList<double>{t, t, t};
        // Halving twice maps 1,1,2,2,3,3 to 1,1,1,1,2,2: 1 has chance 2/3 and 2 has chance 1/3.
        QTest::newRow("D6 halved twice") << "D6" << "-" << -2 << -2 << false << QList<int>{1, 2}
                                         << QList<double>{2 * t, t};
        QList<double> eleven;
        for (int i = 0; i < 11; ++i)
            eleven.append(1.0 / 11);
        QTest::newRow("2D6 uniform") << "2D6" << "-" << 0 << 0 << false
                                     << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << eleven;
        // D3-1 gives 0, 1 or 2, and the 0 is raised to 1, so 1 has chance 2/3.
        QTest::newRow("D3-1") << "D3-1" << "-" << 0 << 0 << false << QList<int>{1, 2} << QList<double>{2 * t, t};
        QTest::newRow("Melta D6") << "D6" << "Melta D6" << 0 << 0 << true << QList<int>{5, 6, 7, 8, 9, 10}
                                  << QList<double>{t / 2, t / 2, t / 2, t / 2, t / 2, t / 2};
        // Within half range, Melta 2 adds 2 to the flat damage: 3 becomes 5 with certainty.
        QTest::newRow("Melta 2") << "3" << "Melta 2" << 0 << 0 << true << QList<int>{5} << QList<double>{1};
        QTest::newRow("Melta out of half range") << "3" << "Melta 2" << 0 << 0 << false << QList<int>{3}
                                                 << QList<double>{1};
        // Dice texts are case-insensitive, so "d3" reads as D3.
        QTest::newRow("lower-case dice") << "d3" << "-" << 0 << 0 << false << QList<int>{1, 2, 3}
                                         << QList<double>{t, t, t};
        // A missing damage value reads as a flat 1.
        QTest::newRow("missing") << "-" << "-" << 0 << 0 << false << QList<int>{1} << QList<double>{1};
    }
    void distributions() {
        QFETCH(QString, d);
        QFETCH(QString, keywords);
        QFETCH(int, global);
        QFETCH(int, target);
        QFETCH(bool, halfRange);
        QFETCH(QList<int>, values);
        QFETCH(QList<double>, probabilities);
        SimulationModifiers m;
        m.damageModifier = global;
        m.withinHalfRange = halfRange;
        TargetProfile t = builtInTarget("Elite Infantry");
        t.damageModifier = target;
        const DamagePlan plan = planOf(gun(keywords, d), t, m).damage;
        // Values are compared in order, so the plan must list them ascending; probabilities are
        // compared within 1e-12.
        QCOMPARE(QList<int>(plan.values.begin(), plan.values.end()), values);
        QCOMPARE(int(plan.probabilities.size()), int(probabilities.size()));
        for (qsizetype i = 0; i < probabilities.size(); ++i)
            QVERIFY(std::abs(plan.probabilities[size_t(i)] - probabilities[i]) < 1e-12);
    }

    void damageAllocation() {
        // 3 damage against W 2 kills one model per wound; the third point is lost.
        const WeaponPlan w = planOf(gun("-", "3"), builtInTarget("Elite Infantry"));
        ScriptedDice dice{{}, {0.1, 0.2, 0.3}};
        // Each of the three wounds deals 3 against wounds 2. The third point of each wound does
        // not spill over, so the total is 6 rather than 9.
        QCOMPARE(rollDamage(dice, w, 3, 2, 10), 6.0);
        QCOMPARE(modelsKilledBy(6, 2, 10), 3);
        // Run totals: 7 damage against 3 models of W 2 kills 3; 5 kills 2; none without wounds or models.
        QCOMPARE(modelsKilledBy(7, 2, 3), 3);
        QCOMPARE(modelsKilledBy(5, 2, 3), 2);
        QCOMPARE(modelsKilledBy(5, 0, 3), 0);
        QCOMPARE(modelsKilledBy(5, 2, 0), 0);
        // Beyond the last model the damage is lost.
        dice = ScriptedDice{{}, {0.1, 0.2, 0.3}};
        // With one model left, the first wound's 2 damage kills it and the rest of the damage is
        // lost.
        QCOMPARE(rollDamage(dice, w, 3, 2, 1), 2.0);
        // Feel No Pain 5+: each point is a die; 5 and 6 remove it.
        TargetProfile fnp = builtInTarget("Elite Infantry");
        fnp.feelNoPain = 5;
        const WeaponPlan f = planOf(gun("-", "3"), fnp);
        // One wound of damage 3 rolls three Feel No Pain dice: the 5 and the 6 each cancel a point
        // and the 1 does not, leaving 1.
        dice = ScriptedDice{{5, 1, 6}, {0.1}};
        QCOMPARE(rollDamage(dice, f, 1, 2, 10), 1.0);
    }

    // --- Statistics --------------------------------------------------------------------
    void stepStatistics_data() {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("mode");
        QTest::addColumn<double>("stdDev");
        // The standard deviation divides by the count, not the count minus one: deviations 1, 0,
        // 0, 1 give variance 2/4 = 0.5.
        QTest::newRow("1 2 2 3") << QList<int>{1, 2, 2, 3} << 2.0 << 2.0 << 2.0 << std::sqrt(0.5);
        // With an even count the median averages the two middle values, here (1+3)/2 = 2. Ties in
        // the mode go to the larger value, 3 over 1.
        QTest::newRow("3 1 1 3") << QList<int>{3, 1, 1, 3} << 2.0 << 2.0 << 3.0 << 1.0;
        // All values occur once, so the mode is the largest, 5.
        QTest::newRow("5 1 3") << QList<int>{5, 1, 3} << 3.0 << 3.0 << 5.0 << std::sqrt(8.0 / 3);
        QTest::newRow("single") << QList<int>{4} << 4.0 << 4.0 << 4.0 << 0.0;
        // An empty list gives zero for every statistic instead of dividing by zero.
        QTest::newRow("empty") << QList<int>{} << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("negative") << QList<int>{-2, 0, -2} << -4.0 / 3 << -2.0 << -2.0 << std::sqrt(8.0 / 9);
        // Values near the int limits check that the mean and squared deviations are computed
        // without int overflow; the tolerance is relative for that reason.
        QTest::newRow("wide range") << QList<int>{2000000000, -2000000000, 7} << 7.0 / 3 << 7.0 << 2000000000.0
                                    << std::sqrt((std::pow(2e9 - 7.0 / 3, 2) + std::pow(-2e9 - 7.0 / 3, 2) +
                                                  std::pow(7 - 7.0 / 3, 2)) /
                                                 3);
    }
    void stepStatistics() {
        QFETCH(QList<int>, values);
        QFETCH(double, mean);
        QFETCH(double, median);
        QFETCH(double, mode);
        QFETCH(double, stdDev);
        const StepStatistics s = Service::_calculateStepStats(values);
        QVERIFY(std::abs(s.mean - mean) < 1e-9);
        QCOMPARE(s.median, median);
        QCOMPARE(s.mode, mode);
        QVERIFY(std::abs(s.stdDev - stdDev) < 1e-6 * std::max(1.0, stdDev));
    }

    void statisticsOfRuns() {
        const auto rifle = boltRifle();
        SimulationInput input = inputOf({rifle}, builtInTarget("Light Vehicle"));
        std::vector<MonteCarloRun> runs(4);
        runs[0].modelsKilled = 1;
        runs[1].modelsKilled = 0;
        runs[2].modelsKilled = 2;
        // The damage distribution holds whole numbers, so 2.5 is rounded up to 3.
        runs[3].damage = 2.5; // rounds to 3
        runs[3].weaponResults = {WeaponRunResult{3, 2, 1, 1, 2.5, 0}};
        MonteCarloResults r = Service::_calculateStatistics(runs, input);
        // Only runs 0 and 2 killed a model; 2 of 4 runs gives the kill chance 0.5 against the
        // built-in target's unit.
        QCOMPARE(r.killChance, 0.5);
        QCOMPARE(r.getDistributionForStep("damage"), QList<int>({0, 0, 0, 3}));
        QCOMPARE(r.getWeaponDistributionForStep(key(rifle), "attacks"), QList<int>({0, 0, 0, 3}));
        // Unknown weapon keys or step names give an empty list or a null statistics pointer rather
        // than throwing.
        QVERIFY(r.getWeaponDistributionForStep("unknown", "attacks").isEmpty());
        QVERIFY(r.getDistributionForStep("unknown").isEmpty());
        QVERIFY(!r.getStatisticsForStep("unknown"));
        QVERIFY(!r.getWeaponStatisticsForStep(key(rifle), "unknown"));
        QVERIFY(r.getWeaponStatisticsForStep(key(rifle), "hits"));
        // 5 models: only runs that killed all 5 count; none below 1 model.
        input.target.number = 5;
        QCOMPARE(Service::_calculateStatistics(runs, input).killChance, 0.0);
        input.target.number = 0;
        QCOMPARE(Service::_calculateStatistics(runs, input).killChance, 0.0);
        // No runs: weapon keys and names are still filled.
        r = Service::_calculateStatistics({}, input);
        QCOMPARE(r.weaponKeys, QStringList({key(rifle)}));
        QCOMPARE(r.weaponNames.value(key(rifle)), QStringLiteral("Bolt rifle"));
        QCOMPARE(r.getStatisticsForStep("hits")->mean, 0.0);
        QCOMPARE(r.killChance, 0.0);
    }

    // --- Whole simulations -----------------------------------------------------------
    void boltRifles() {
        RecordingLog log;
        const auto rifle = boltRifle();
        // Ten rifle models make 20 attacks in every run. Hits average 20 × 2/3 at 3+, and wounds
        // average half of that at S4 against T4.
        const MonteCarloResults r = run(inputOf({rifle}, builtInTarget("Elite Infantry"), {{key(rifle), 10}}));
        QCOMPARE(r.runCount, 10000);
        const QList<int> attacks = r.getDistributionForStep("attacks");
        QCOMPARE(attacks.size(), 10000);
        QVERIFY(std::all_of(attacks.begin(), attacks.end(), [](int a) { return a == 20; }));
        QVERIFY(std::abs(r.getStatisticsForStep("hits")->mean - 40.0 / 3) <= 0.11);
        QVERIFY(std::abs(r.getStatisticsForStep("wounds")->mean - 20.0 / 3) <= 0.11);
        // Each attack gets through with probability 2/3 × 1/2 × 1/2 = 1/6, so failed saves follow
        // a binomial distribution with n = 20 and p = 1/6, with mean 10/3. The loop below checks
        // every share against that.
        QVERIFY(std::abs(r.getStatisticsForStep("failedSaves")->mean - 10.0 / 3) <= 0.09);
        // Damage 1 per failed save makes the two distributions identical, run by run.
        QCOMPARE(r.getDistributionForStep("damage"), r.getDistributionForStep("failedSaves"));
        QVERIFY2(std::abs(r.getStatisticsForStep("modelsKilled")->mean - 1.4167) <= 0.045,
                 qPrintable(QString::number(r.getStatisticsForStep("modelsKilled")->mean)));
        const QList<int> failed = r.getDistributionForStep("failedSaves");
        for (int k = 0; k <= 20; ++k) {
            const double share = std::count(failed.begin(), failed.end(), k) / 10000.0;
            QVERIFY2(std::abs(share - binomial(20, k, 1.0 / 6)) <= 0.015, qPrintable(QString::number(k)));
        }
        QCOMPARE(r.weaponKeys, QStringList({key(rifle)}));
        // With a single weapon, its per-weapon distribution must equal the total.
        QCOMPARE(r.getWeaponDistributionForStep(key(rifle), "hits"), r.getDistributionForStep("hits"));
        QCOMPARE(log.messages(LoggingService::Level::Info).first(),
                 QStringLiteral("Starting Monte Carlo simulation with 1 weapons"));
        QVERIFY(log.messages(LoggingService::Level::Info).last().startsWith("Monte Carlo simulation completed in "));
        QVERIFY(log.messages(LoggingService::Level::Info).last().endsWith("ms"));
    }

    // The simulation agrees with the expected values where both apply the same rules.
    void agreesWithExpectedValues_data() {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<int>("count");
        QTest::newRow("bolt rifles vs light infantry") << "Rapid Fire 1" << "2" << "Light Infantry" << 10;
        QTest::newRow("sustained and lethal vs elite") << "Sustained Hits 1, Lethal Hits" << "12" << "Elite Infantry"
                                                       << 1;
        QTest::newRow("twin-linked D6 attacks vs heavy") << "Twin-linked, Devastating Wounds" << "D6"
                                                         << "Heavy Infantry" << 3;
        QTest::newRow("blast vs light infantry") << "Blast" << "3" << "Light Infantry" << 2;
    }
    void agreesWithExpectedValues() {
        QFETCH(QString, keywords);
        QFETCH(QString, a);
        QFETCH(QString, targetName);
        QFETCH(int, count);
        const auto weapon = gun(keywords, "1", a, "-1");
        const TargetProfile target = builtInTarget(targetName);
        MathHammerScreenState state;
        state.weaponProfiles = {weapon};
        state.profileCounts.insert(key(weapon), count);
        state.regroupProfiles();
        // The state needs regroupProfiles after its profiles and counts are set, before the
        // breakdown is taken.
        const WeaponBreakdown ev = state._calculateTotalDamageWithBreakdown(target).at(0);
        const MonteCarloResults r = run(inputOf({weapon}, target, {{key(weapon), count}}));
        const QList<std::pair<QString, double>> expected{{"attacks", ev.attacks}, {"hits", ev.hits},
                                                         {"wounds", ev.wounds},   {"failedSaves", ev.failedSaves},
                                                         {"damage", ev.damage}};
        for (const auto& [step, value] : expected) {
            const StepStatistics s = *r.getStatisticsForStep(step);
            // The tolerance is five standard errors of a 10000-run mean; a standard deviation of 2
            // gives 0.02 and so 0.1. The 1e-9 floor keeps steps that never vary, such as flat
            // attacks, near exact.
            const double standardError = std::max(s.stdDev, 1e-9) / std::sqrt(10000.0);
            QVERIFY2(std::abs(s.mean - value) <= 5 * standardError + 1e-9,
                     qPrintable(step + ": " + QString::number(s.mean) + " vs " + QString::number(value)));
        }
    }

    void structure() {
        const auto rifle = boltRifle();
        const SimulationInput input = inputOf({rifle}, builtInTarget("Heavy Infantry"), {{key(rifle), 5}});
        QList<int> progress;
        Service::RunOptions options;
        options.seed = 99;
        options.progress = [&](int n) { progress.append(n); };
        const MonteCarloResults first = run(input, options);
        // Progress is reported once before the ten batches and once after each, giving 0 through
        // 10.
        QCOMPARE(progress, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(first.getDistributionForStep("hits").size(), 10000);
        // Batch 0's runs come first.
        GeneratorDice dice{Service::batchGenerator(99, 0)};
        const SimulationPlan plan = Service::compilePlan(input);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(first.getDistributionForStep("hits")[i], simulateSingleRun(dice, plan).hits);
        // The same seed gives the same results; another seed other ones.
        options.progress = nullptr;
        const MonteCarloResults again = run(input, options);
        // The same seed must reproduce every step's distribution exactly, not just the means.
        for (const QString& step : simulationSteps())
            QCOMPARE(again.getDistributionForStep(step), first.getDistributionForStep(step));
        options.seed = 100;
        QVERIFY(run(input, options).getDistributionForStep("hits") != first.getDistributionForStep("hits"));
    }

    void failingBatches() {
        const auto rifle = boltRifle();
        const SimulationInput input = inputOf({rifle}, builtInTarget("Elite Infantry"));
        {
            RecordingLog log;
            Service::RunOptions options;
            // The hook throws inside batch 3 only, so that whole batch of 1000 runs is dropped:
            // 9000 runs remain, with one warning.
            options.runHook = [](int batch, int runIndex) {
                if (batch == 3 && runIndex == 500)
                    throw AppException("dice fell off the table");
            };
            const MonteCarloResults r = run(input, options);
            QCOMPARE(r.runCount, 9000);
            QCOMPARE(r.getDistributionForStep("attacks").size(), 9000);
            QCOMPARE(log.messages(LoggingService::Level::Warning).size(), 1);
            QVERIFY(log.messages(LoggingService::Level::Warning)[0].contains("1 of 10 batches failed"));
        }
        Service::RunOptions all;
        // When every batch throws, there is nothing to return, and the error from the batches
        // reaches the caller.
        all.runHook = [](int, int) { throw std::runtime_error("every batch fails"); };
        const QString error = thrownErrorText([&] { run(input, all); });
        QVERIFY2(error.contains("every batch fails"), qPrintable(error));
    }

    void cancel() {
        const auto rifle = boltRifle();
        const SimulationInput input = inputOf({rifle}, builtInTarget("Elite Infantry"), {{key(rifle), 10}});
        Service::RunOptions options;
        options.seed = 1;
        options.cancel = std::make_shared<std::atomic_bool>(false);
        std::atomic_int started{0};
        auto cancelFlag = options.cancel;
        // The hook sets the shared flag when the 50th run starts; the counter is atomic because
        // the flag and counter are touched from inside the simulation's runs.
        options.runHook = [&started, cancelFlag](int, int) {
            if (++started == 50)
                cancelFlag->store(true);
            QThread::usleep(200); // slow runs: a batch would take 200 ms
        };
        QElapsedTimer timer;
        timer.start();
        const MonteCarloResults r = run(input, options);
        // A cancelled simulation reports no runs and no weapons instead of partial results, and
        // must stop well before all batches would finish.
        QVERIFY(r.cancelled);
        QCOMPARE(r.runCount, 0);
        QVERIFY(r.weaponKeys.isEmpty());
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void neverBlocksTheCaller() {
        const auto rifle = boltRifle();
        const SimulationInput input = inputOf({rifle}, builtInTarget("Elite Infantry"), {{key(rifle), 10}});
        Service::RunOptions options;
        options.seed = 1;
        options.runHook = [](int, int) { QThread::usleep(100); };
        int ticks = 0;
        QTimer timer;
        // A zero-interval timer ticks each time the event loop gets control, so the tick count
        // measures whether the caller's loop kept running.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        const auto outcome = startTask(Service::runSimulation(input, options));
        // startTask must return before the simulation ends, and enough ticks during the wait show
        // the work did not hold up the loop.
        QVERIFY(!outcome->done);
        QVERIFY(waitUntilDone(outcome, 30000));
        timer.stop();
        QVERIFY(!outcome->error);
        QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
    }

    // --- Inputs ------------------------------------------------------------------------
    void countsAndKeys() {
        const auto rifle = boltRifle();
        auto edited = rifle->deepCopy();
        // Changing A to 3 gives the copy a new key, so its count is found only through
        // originalProfileKeys.
        edited->characteristics[1]->value = "3"; // A 3, another key
        const auto other = gun();
        SimulationInput input = inputOf({edited, other}, builtInTarget("Elite Infantry"), {{key(rifle), 4}});
        // Each entry maps the profile at the same index to the key holding its count; the empty
        // key for the second profile finds no count.
        input.originalProfileKeys = {key(rifle), QString()};
        const SimulationPlan plan = Service::compilePlan(input);
        QCOMPARE(plan.weapons[0].modelCount, 4); // the unedited profile's count
        QCOMPARE(plan.weapons[1].modelCount, 1); // no entry: 1 model
        const MonteCarloResults r = run(input);
        QCOMPARE(r.weaponKeys, QStringList({key(edited), key(other)}));
        const QList<int> attacks = r.getWeaponDistributionForStep(key(edited), "attacks");
        // Four models of the edited A3 rifle make 12 attacks in every run.
        QVERIFY(std::all_of(attacks.begin(), attacks.end(), [](int a) { return a == 12; }));
        // A count of 0 (or below) contributes zeros.
        input.profileCounts.insert(key(rifle), -3);
        const MonteCarloResults none = run(input);
        const QList<int> zero = none.getWeaponDistributionForStep(key(edited), "damage");
        QVERIFY(std::all_of(zero.begin(), zero.end(), [](int d) { return d == 0; }));
        // An empty profile list runs and gives zeros.
        const MonteCarloResults empty = run(inputOf({}, builtInTarget("Elite Infantry")));
        QCOMPARE(empty.runCount, 10000);
        QCOMPARE(empty.getStatisticsForStep("hits")->mean, 0.0);
        QVERIFY(empty.weaponKeys.isEmpty());
    }

    // A text that cannot be rolled reads as 1, as in the expected-value
    // table: the simulation still runs every weapon, and the log says why.
    void unreadableTextsReadAsOne_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("d");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("characteristic");
        QTest::newRow("D0 attacks") << "D0" << "1" << "-" << "A";
        QTest::newRow("0D6 attacks") << "0D6" << "1" << "-" << "A";
        QTest::newRow("spaced attacks") << "D6 + 1" << "1" << "-" << "A";
        // A count too large for the attack roll is unreadable and also reads as 1.
        QTest::newRow("huge attacks") << "99999999999D6" << "1" << "-" << "A";
        QTest::newRow("D0 damage") << "1" << "D0" << "-" << "D";
        QTest::newRow("1e3 damage") << "1" << "1e3" << "-" << "D";
        QTest::newRow("D0 rapid fire") << "1" << "1" << "Rapid Fire D0" << "Rapid Fire";
    }
    void unreadableTextsReadAsOne() {
        QFETCH(QString, a);
        QFETCH(QString, d);
        QFETCH(QString, keywords);
        QFETCH(QString, characteristic);
        RecordingLog log;
        SimulationModifiers m;
        // Within half range, Rapid Fire adds its value: the fallback 1 gives 2 attacks, and the
        // bolt rifle makes 3 per model.
        m.withinHalfRange = true;
        const auto weapon = gun(keywords, d, a);
        const auto other = boltRifle();
        const WeaponPlan plan = planOf(weapon, builtInTarget("Elite Infantry"), m);
        QVERIFY(!plan.attacks.isDice);
        QCOMPARE(plan.damage.values, std::vector<int>{1});
        if (characteristic == "Rapid Fire") {
            QVERIFY(plan.rapidFire && !plan.rapidFire->isDice);
            QCOMPARE(plan.rapidFire->number, 1.0);
        } else {
            QCOMPARE(plan.attacks.number, 1.0);
        }
        const QStringList warnings = log.messages(LoggingService::Level::Warning);
        // Exactly one warning is expected, naming the weapon and the characteristic and ending
        // with the fallback.
        QVERIFY2(warnings.size() == 1 && warnings[0].contains("weapon \"Gun\"") &&
                     warnings[0].contains(characteristic + " \"") && warnings[0].endsWith("read as 1"),
                 qPrintable(warnings.join('\n')));
        // The whole simulation runs, the other weapon included.
        const MonteCarloResults r =
            run(inputOf({weapon, other}, builtInTarget("Elite Infantry"), {{key(other), 5}}, m));
        QCOMPARE(r.weaponKeys, QStringList({key(weapon), key(other)}));
        const QList<int> attacks = r.getWeaponDistributionForStep(key(weapon), "attacks");
        QVERIFY(std::all_of(attacks.begin(), attacks.end(), [&](int n) {
            return n == (characteristic == "Rapid Fire" ? 2 : 1);
        }));
        const QList<int> rifleAttacks = r.getWeaponDistributionForStep(key(other), "attacks");
        // Five bolt rifle models at 3 attacks each make 15 in every run, so the bad weapon does
        // not disturb the others.
        QVERIFY(std::all_of(rifleAttacks.begin(), rifleAttacks.end(), [](int n) { return n == 15; }));
    }

    void absurdCountsFail() {
        // 20D100 attacks for 1000 models exceeds the attack limit, while 5000 models is rejected
        // first by the limit of 1000 on the count.
        const auto weapon = gun("-", "1", "20D100");
        const QString error = thrownErrorText(
            [&] { run(inputOf({weapon}, builtInTarget("Elite Infantry"), {{key(weapon), 1000}})); });
        QVERIFY2(error.contains("too many attacks"), qPrintable(error));
        QVERIFY(thrownErrorText([&] {
                    run(inputOf({weapon}, builtInTarget("Elite Infantry"), {{key(weapon), 5000}}));
                }).contains("at most 1000"));
    }
};

// QTEST_MAIN supplies main, which runs every private slot; the moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestMonteCarloSimulation)
#include "tst_monte_carlo_simulation.moc"
