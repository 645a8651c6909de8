/*
 * Turns the per-run outcomes of a Monte Carlo simulation into value lists and summary statistics
 * for each simulation step. `totals` builds one list of ints per step, keyed by the first six
 * names `simulationSteps()` gives, and `ofWeapon` does the same for one weapon slot.
 * `statisticsOf` passes each list through `_calculateStepStats`. `_calculateStatistics` ties these
 * together: whole-attack lists and statistics, per-weapon lists and statistics keyed by
 * `profileKey`, and the share of runs that killed the whole target.
 */
#include "services/monte_carlo_simulation_service.h"

#include "models/profile_grouping.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// `std::round` gives a double, and converting an out-of-range double to int is undefined, so it is
// clamped first; 1e12 becomes INT_MAX.
int roundedDamage(double damage) {
    return int(std::clamp(std::round(damage), double(INT_MIN), double(INT_MAX))); // halves away from zero
}

// The values of a step, one per run.
template <typename Get> QList<int> column(const std::vector<MonteCarloRun>& runs, Get get) {
    // Each list holds one entry per run in run order, so list positions line up across steps and
    // weapons.
    QList<int> values;
    values.reserve(qsizetype(runs.size()));
    for (const MonteCarloRun& run : runs)
        values.append(get(run));
    return values;
}

// Index i of `simulationSteps()` is paired with a fixed `MonteCarloRun` field; the damage double
// is rounded so it fits the int lists.
QHash<QString, QList<int>> totals(const std::vector<MonteCarloRun>& runs) {
    const QStringList& steps = simulationSteps();
    return {
        {steps[0], column(runs, [](const MonteCarloRun& r) { return r.attacks; })},
        {steps[1], column(runs, [](const MonteCarloRun& r) { return r.hits; })},
        {steps[2], column(runs, [](const MonteCarloRun& r) { return r.wounds; })},
        {steps[3], column(runs, [](const MonteCarloRun& r) { return r.failedSaves; })},
        {steps[4], column(runs, [](const MonteCarloRun& r) { return roundedDamage(r.damage); })},
        {steps[5], column(runs, [](const MonteCarloRun& r) { return r.modelsKilled; })},
    };
}

// A run whose `weaponResults` is too short for `index` contributes a default-constructed
// `WeaponRunResult`, so the list still has one entry per run.
QHash<QString, QList<int>> ofWeapon(const std::vector<MonteCarloRun>& runs, size_t index) {
    auto get = [index](const MonteCarloRun& r) {
        return index < r.weaponResults.size() ? r.weaponResults[index] : WeaponRunResult{};
    };
    const QStringList& steps = simulationSteps();
    return {
        {steps[0], column(runs, [&](const MonteCarloRun& r) { return get(r).attacks; })},
        {steps[1], column(runs, [&](const MonteCarloRun& r) { return get(r).hits; })},
        {steps[2], column(runs, [&](const MonteCarloRun& r) { return get(r).wounds; })},
        {steps[3], column(runs, [&](const MonteCarloRun& r) { return get(r).failedSaves; })},
        {steps[4], column(runs, [&](const MonteCarloRun& r) { return roundedDamage(get(r).damage); })},
        {steps[5], column(runs, [&](const MonteCarloRun& r) { return get(r).modelsKilled; })},
    };
}

// Keeps the keys of `lists`, so statistics and distributions share step names.
QHash<QString, StepStatistics> statisticsOf(const QHash<QString, QList<int>>& lists) {
    QHash<QString, StepStatistics> out;
    for (auto it = lists.begin(); it != lists.end(); ++it)
        out.insert(it.key(), MonteCarloSimulationService::_calculateStepStats(it.value()));
    return out;
}

} // namespace

// An empty list returns a default `StepStatistics`; this also keeps the divisions by n below from
// seeing zero.
StepStatistics MonteCarloSimulationService::_calculateStepStats(const QList<int>& values) {
    StepStatistics s;
    const qsizetype n = values.size();
    if (n == 0)
        return s;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const int64_t low = *lo;
    // int64 arithmetic, because INT_MIN..INT_MAX spans 2^32 values and would overflow int.
    const int64_t range = int64_t(*hi) - low + 1;
    // A long double sum avoids int overflow, and rounding error over many runs is smaller.
    long double sum = 0;
    for (int v : values)
        sum += v;
    s.mean = double(sum / n);
    // Counted in one histogram: O(n + range). A range far beyond the count
    // (values from outside) is counted in a hash instead.
    std::vector<std::pair<int64_t, std::pair<qsizetype, qsizetype>>> counted; // value, (count, first index)
    // Example: 1000 values in 0..40 give range 41 ≤ 8096, so they use the vector histogram; two
    // values 0 and 1,000,000 give range 1,000,001 > 4104, so they use the hash.
    if (range <= 4 * int64_t(n) + 4096) {
        std::vector<qsizetype> counts(size_t(range), 0);
        std::vector<qsizetype> first(size_t(range), -1);
        for (qsizetype i = 0; i < n; ++i) {
            const size_t slot = size_t(values[i] - low);
            // The first index is stored only on a value's first occurrence; the mode tie-break
            // below depends on it.
            if (counts[slot]++ == 0)
                first[slot] = i;
        }
        // Walking the slots upward leaves `counted` in ascending value order, which the median
        // walk requires.
        for (size_t slot = 0; slot < size_t(range); ++slot)
            if (counts[slot] > 0)
                counted.push_back({low + int64_t(slot), {counts[slot], first[slot]}});
    } else {
        QHash<int, std::pair<qsizetype, qsizetype>> table;
        for (qsizetype i = 0; i < n; ++i) {
            auto it = table.find(values[i]);
            if (it == table.end())
                table.insert(values[i], {1, i});
            else
                ++it->first;
        }
        for (auto it = table.begin(); it != table.end(); ++it)
            counted.push_back({it.key(), it.value()});
        // QHash iteration order is arbitrary, so the pairs are sorted by value to match the vector
        // branch's order.
        std::sort(counted.begin(), counted.end());
    }
    // Median: the middle value, or the mean of the two middle values.
    const qsizetype k1 = (n - 1) / 2;
    // For n=4, {1,2,2,5}: k1=1, k2=2, and the cumulative counts 1, 3, 4 give m1=2, m2=2, so the
    // median is 2. For odd n, k1 equals k2 and both pick the same value.
    const qsizetype k2 = n / 2;
    double m1 = 0;
    double m2 = 0;
    qsizetype seen = 0;
    bool haveFirst = false;
    for (const auto& [value, info] : counted) {
        seen += info.first;
        // `haveFirst` stops m1 from moving once set; `seen` is the count of values up to and
        // including this one.
        if (!haveFirst && seen > k1) {
            m1 = double(value);
            haveFirst = true;
        }
        if (seen > k2) {
            m2 = double(value);
            break;
        }
    }
    s.median = (m1 + m2) / 2;
    // Mode: the highest count; among equal counts the value that occurs first.
    qsizetype bestCount = -1;
    qsizetype bestFirst = 0;
    for (const auto& [value, info] : counted) {
        // Example {3,1,3,1}: both values occur twice, 3 first appears at index 0, so the mode is 3
        // rather than the smaller 1.
        if (info.first > bestCount || (info.first == bestCount && info.second < bestFirst)) {
            bestCount = info.first;
            bestFirst = info.second;
            s.mode = double(value);
        }
    }
    // Population standard deviation.
    long double squares = 0;
    for (const auto& [value, info] : counted) {
        const long double d = (long double)value - (long double)s.mean;
        // Each distinct value's squared deviation is weighted by its count, the same sum as over
        // every run.
        squares += d * d * info.first;
    }
    // Dividing by n, not n-1, gives the population deviation.
    s.stdDev = double(std::sqrt(squares / n));
    return s;
}

// Weapon slot i of each run is read as the result of `input.weaponProfiles[i]`.
MonteCarloResults MonteCarloSimulationService::_calculateStatistics(const std::vector<MonteCarloRun>& runs,
                                                                     const SimulationInput& input) {
    MonteCarloResults results;
    results.runCount = int(runs.size());
    results.distributions = totals(runs);
    results.statistics = statisticsOf(results.distributions);
    for (qsizetype i = 0; i < input.weaponProfiles.size(); ++i) {
        const auto& profile = input.weaponProfiles[i];
        // A null profile gets an empty key and name. Profiles with equal keys overwrite each other
        // in the hashes, while `weaponKeys` keeps one entry per slot.
        const QString key = profile ? profileKey(*profile) : QString();
        results.weaponKeys.append(key);
        results.weaponNames.insert(key, profile ? profile->name : QString());
        const QHash<QString, QList<int>> lists = ofWeapon(runs, size_t(i));
        results.weaponStatistics.insert(key, statisticsOf(lists));
        results.weaponDistributions.insert(key, lists);
    }
    const int number = input.target.number;
    // With no runs or a target number below 1, `killChance` keeps its default and no division by
    // zero happens.
    if (!runs.empty() && number >= 1) {
        const auto killed = std::count_if(runs.begin(), runs.end(),
                                          [number](const MonteCarloRun& r) { return r.modelsKilled >= number; });
        // Example: 250 of 1000 runs killing at least `number` models gives 0.25.
        results.killChance = double(killed) / double(runs.size());
    }
    return results;
}
