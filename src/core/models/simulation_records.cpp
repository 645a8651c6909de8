/*
 * Looks up stored statistics by step name, or for a weapon by key and then step. A missing key at
 * either level gives nothing rather than default statistics.
 */
#include "models/simulation_records.h"

std::optional<StepStatistics> MonteCarloResults::getStatisticsForStep(const QString& step) const {
    const auto it = statistics.constFind(step);
    if (it == statistics.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<StepStatistics> MonteCarloResults::getWeaponStatisticsForStep(const QString& weaponKey,
                                                                           const QString& step) const {
    const auto weapon = weaponStatistics.constFind(weaponKey);
    if (weapon == weaponStatistics.constEnd())
        return std::nullopt;
    const auto it = weapon->constFind(step);
    if (it == weapon->constEnd())
        return std::nullopt;
    return *it;
}
