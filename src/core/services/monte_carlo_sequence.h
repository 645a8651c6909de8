#pragma once

// The simulated attack sequence of the combat simulation, over an immutable
// plan compiled once per simulation (MonteCarloSimulationService). The dice
// source is a template parameter: production draws from a generator, tests
// script their dice, and neither pays for an indirection.
//
// A dice source offers:
//   int d6();              a natural D6, 1..6
//   int die(int sides);    1..sides
//   double uniform();      [0, 1)

#include "models/simulation_records.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace MonteCarlo {

// A rolled or read number: dice (count x D sides + bonus) or a plain number.
struct RollPlan {
    bool isDice = false;
    int count = 1;
    int sides = 1;
    int bonus = 0;
    double number = 1;
};

// A damage distribution: values ascending with their probabilities.
struct DamagePlan {
    std::vector<int> values;
    std::vector<double> probabilities;
    std::vector<double> cumulative;
    double mean = 0;
    int min = 1;
    int max = 1;
};

// One weapon, compiled: thresholds, flags and its damage distribution.
struct WeaponPlan {
    QString key;
    QString name;
    int modelCount = 1;
    RollPlan attacks;
    bool applyAttacksModifier = true;
    int attacksModifier = 0;
    std::optional<RollPlan> rapidFire;
    int blastBonus = 0;
    bool torrent = false;
    int hitNeeded = 4;
    int hitCritical = 6;
    int hitReroll = 0;
    int sustainedLevel = 0;
    bool lethalHits = false;
    int woundNeeded = 4;
    int woundCritical = 6;
    int woundReroll = 0;
    int saveNeeded = 7; // 7 or more fails every save
    bool devastatingWounds = false;
    DamagePlan damage;
    bool damageReroll = false;
    int feelNoPain = 0;
};

struct SimulationPlan {
    std::vector<WeaponPlan> weapons;
    int wounds = 1; // of each target model
    int number = 1; // target models
};

// Dice drawn from a 64-bit Mersenne Twister.
struct GeneratorDice {
    std::mt19937_64 generator;
    int die(int sides) { return int(((generator() >> 32) * uint64_t(sides)) >> 32) + 1; }
    int d6() { return die(6); }
    double uniform() { return double(generator() >> 11) * 0x1.0p-53; }
};

template <typename Dice> double roll(Dice& dice, const RollPlan& plan) {
    if (!plan.isDice)
        return plan.number;
    int64_t sum = plan.bonus;
    for (int i = 0; i < plan.count; ++i)
        sum += dice.die(plan.sides);
    return double(sum);
}

// The attacks of one model.
template <typename Dice> double rollAttacks(Dice& dice, const WeaponPlan& w) {
    double attacks = roll(dice, w.attacks);
    if (w.applyAttacksModifier)
        attacks += w.attacksModifier;
    if (w.rapidFire)
        attacks += roll(dice, *w.rapidFire);
    attacks += w.blastBonus;
    return attacks < 0 ? 0 : attacks;
}

struct RollCount {
    int normal = 0;
    int critical = 0;
};

// `n` dice judged against a needed roll and a critical threshold, with the
// re-roll level: 1 re-rolls 1s, 2 every failure (critical or not), 3 every
// roll that is not critical.
template <typename Dice> RollCount rollAndJudge(Dice& dice, int n, int needed, int critical, int level) {
    RollCount count;
    for (int i = 0; i < n; ++i) {
        int r = dice.d6();
        bool isCritical = r == 6 || r >= critical;
        bool success = r == 6 || (r != 1 && r >= needed);
        if ((level == 1 && r == 1) || (level == 2 && !success) || (level == 3 && !isCritical)) {
            r = dice.d6();
            isCritical = r == 6 || r >= critical;
            success = r == 6 || (r != 1 && r >= needed);
        }
        if (isCritical)
            ++count.critical;
        else if (success)
            ++count.normal;
    }
    return count;
}

struct HitOutcome {
    int totalHits = 0;
    int hitsToWound = 0;
    int lethalHits = 0;
};

template <typename Dice> HitOutcome rollHits(Dice& dice, const WeaponPlan& w, int attacks) {
    if (w.torrent)
        return {attacks, attacks, 0};
    const RollCount c = rollAndJudge(dice, attacks, w.hitNeeded, w.hitCritical, w.hitReroll);
    const int extra = w.sustainedLevel >= 1 ? w.sustainedLevel * c.critical : 0;
    const int total = c.normal + c.critical + extra;
    if (w.lethalHits)
        return {total, c.normal + extra, c.critical};
    return {total, total, 0};
}

struct WoundOutcome {
    int wounds = 0; // non-critical wounds and Lethal Hits
    int criticalWounds = 0;
    int totalWounds = 0;
};

template <typename Dice> WoundOutcome rollWounds(Dice& dice, const WeaponPlan& w, int hitsToWound, int lethalHits) {
    const RollCount c = rollAndJudge(dice, hitsToWound, w.woundNeeded, w.woundCritical, w.woundReroll);
    return {c.normal + lethalHits, c.critical, c.critical + c.normal + lethalHits};
}

struct SaveOutcome {
    int failedSaves = 0;
    int devWounds = 0;
};

template <typename Dice> SaveOutcome rollSaves(Dice& dice, const WeaponPlan& w, int wounds, int criticalWounds) {
    const int throws = w.devastatingWounds ? wounds : wounds + criticalWounds;
    SaveOutcome out;
    out.devWounds = w.devastatingWounds ? criticalWounds : 0;
    for (int i = 0; i < throws; ++i) {
        const int r = dice.d6();
        if (r == 1 || r < w.saveNeeded)
            ++out.failedSaves;
    }
    return out;
}

template <typename Dice> int rollFromDistribution(Dice& dice, const DamagePlan& d) {
    const double u = dice.uniform();
    for (size_t i = 0; i < d.cumulative.size(); ++i)
        if (d.cumulative[i] >= u)
            return d.values[i];
    return d.values.empty() ? 1 : d.values.front();
}

// The damage of `unsaved` wounds, allocated model by model; damage beyond a
// model's remaining wounds, and beyond the last model, is lost.
template <typename Dice>
double rollDamage(Dice& dice, const WeaponPlan& w, int unsaved, int wounds, int number) {
    if (unsaved <= 0 || wounds < 1 || w.damage.values.empty())
        return 0;
    const double perModel = wounds;
    double remaining = perModel;
    double total = 0;
    int model = 0;
    for (int i = 0; i < unsaved; ++i) {
        int d = rollFromDistribution(dice, w.damage);
        if (w.damageReroll && d < w.damage.mean && d < wounds)
            d = rollFromDistribution(dice, w.damage);
        if (w.feelNoPain > 0) {
            const int points = d;
            for (int p = 0; p < points; ++p)
                if (dice.d6() >= w.feelNoPain)
                    --d;
        }
        const double dealt = std::min(double(std::max(d, 0)), remaining);
        remaining -= dealt;
        total += dealt;
        if (remaining <= 0) {
            if (model + 1 >= number)
                break; // the last model is dead: the rest is lost
            ++model;
            remaining = perModel;
        }
    }
    return total;
}

inline int modelsKilledBy(double damage, int wounds, int number) {
    if (wounds < 1 || number < 1)
        return 0;
    return int(std::min<double>(number, std::floor(damage / wounds)));
}

template <typename Dice> WeaponRunResult simulateWeapon(Dice& dice, const WeaponPlan& w, int wounds, int number) {
    double attackSum = 0;
    for (int m = 0; m < w.modelCount; ++m)
        attackSum += rollAttacks(dice, w);
    WeaponRunResult r;
    r.attacks = int(std::round(attackSum)); // halves away from zero
    const HitOutcome hits = rollHits(dice, w, r.attacks);
    const WoundOutcome woundRolls = rollWounds(dice, w, hits.hitsToWound, hits.lethalHits);
    const SaveOutcome saves = rollSaves(dice, w, woundRolls.wounds, woundRolls.criticalWounds);
    r.hits = hits.totalHits;
    r.wounds = woundRolls.totalWounds;
    r.failedSaves = saves.failedSaves + saves.devWounds;
    r.damage = rollDamage(dice, w, saves.failedSaves + saves.devWounds, wounds, number);
    r.modelsKilled = modelsKilledBy(r.damage, wounds, number);
    return r;
}

template <typename Dice> MonteCarloRun simulateSingleRun(Dice& dice, const SimulationPlan& plan) {
    MonteCarloRun run;
    run.weaponResults.reserve(plan.weapons.size());
    for (const WeaponPlan& w : plan.weapons) {
        const WeaponRunResult r = simulateWeapon(dice, w, plan.wounds, plan.number);
        run.attacks += r.attacks;
        run.hits += r.hits;
        run.wounds += r.wounds;
        run.failedSaves += r.failedSaves;
        run.damage += r.damage;
        run.weaponResults.push_back(r);
    }
    run.modelsKilled = modelsKilledBy(run.damage, plan.wounds, plan.number);
    return run;
}

} // namespace MonteCarlo
