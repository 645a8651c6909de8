#pragma once

#include "models/common_models.h"
#include "models/target_profile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// Inputs and results of the combat simulation (MonteCarloSimulationService).

// The calculator's global modifiers as the simulation reads them, with
// their defaults. Stored values are kept; the simulation clamps what it reads.
struct SimulationModifiers {
    int hitModifier = 0;
    int woundModifier = 0;
    int apModifier = 0;
    int damageModifier = 0; // -2 halves
    int hitRerollLevel = 0;
    int woundRerollLevel = 0;
    bool damageReroll = false;
    bool attackReroll = false; // not read by the simulation
    bool cover = false;
    bool withinHalfRange = false;
    bool stationary = false;
    bool devastatingWounds = false;
    bool lethalHits = false;
    bool overwatch = false;
    int sustainedHits = 0;
    int criticalHitOn = 6;
    int criticalWoundOn = 6;
    bool charged = false;
    int attacksModifier = 0;
    int skillModifier = 0;
    int strengthModifier = 0;
    bool isRanged = true;
};

// One simulation's input. Profiles carry the user's edits; each profile's
// count is found under its entry of `originalProfileKeys` (aligned with the
// profiles; an empty text or a missing entry means its own profile key).
struct SimulationInput {
    ProfileList weaponProfiles;
    QHash<QString, int> profileCounts;
    TargetProfile target;
    SimulationModifiers modifiers;
    QStringList originalProfileKeys;
};

// One weapon's share of a run.
struct WeaponRunResult {
    int attacks = 0;
    int hits = 0;
    int wounds = 0;
    int failedSaves = 0;
    double damage = 0;
    int modelsKilled = 0;
};

// The outcome of one run, summed over the weapons; `weaponResults` is
// aligned with the input's weapon profiles (the weapon keys are the
// results' `weaponKeys`).
struct MonteCarloRun {
    int attacks = 0;
    int hits = 0;
    int wounds = 0;
    int failedSaves = 0;
    double damage = 0;
    int modelsKilled = 0;
    std::vector<WeaponRunResult> weaponResults;
};

// "mean", "median", "mode" and "stdDev" of one list of values.
struct StepStatistics {
    double mean = 0;
    double median = 0;
    double mode = 0;
    double stdDev = 0;
    bool operator==(const StepStatistics&) const = default;
};

// The step names, in order.
inline const QStringList& simulationSteps() {
    static const QStringList steps{QStringLiteral("attacks"),     QStringLiteral("hits"),
                                   QStringLiteral("wounds"),      QStringLiteral("failedSaves"),
                                   QStringLiteral("damage"),      QStringLiteral("modelsKilled")};
    return steps;
}

struct MonteCarloResults {
    // Step name to the step's values, one per run in run order.
    QHash<QString, QList<int>> distributions;
    QHash<QString, StepStatistics> statistics;
    // Weapon key to step name to values / statistics.
    QHash<QString, QHash<QString, QList<int>>> weaponDistributions;
    QHash<QString, QHash<QString, StepStatistics>> weaponStatistics;
    QStringList weaponKeys;
    QHash<QString, QString> weaponNames;
    double killChance = 0;
    // Runs the results rest on (10,000 unless batches failed).
    int runCount = 0;
    // The call was cancelled: no results.
    bool cancelled = false;

    // The step's values; empty for an unknown step.
    QList<int> getDistributionForStep(const QString& step) const { return distributions.value(step); }
    // The step's statistics; nothing for an unknown step.
    std::optional<StepStatistics> getStatisticsForStep(const QString& step) const;
    QList<int> getWeaponDistributionForStep(const QString& weaponKey, const QString& step) const {
        return weaponDistributions.value(weaponKey).value(step);
    }
    std::optional<StepStatistics> getWeaponStatisticsForStep(const QString& weaponKey, const QString& step) const;
};
