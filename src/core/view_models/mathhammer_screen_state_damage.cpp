/*
 * Turns a damage characteristic into an ascending list of (damage, probability) pairs and derives
 * from it the expected damage dealt and models killed by a number of failed saves.
 * _calculateAccurateDamage is the entry point: it builds the distribution with the target's and
 * the screen's modifiers and melta. It then picks a fixed-damage formula, a closed-form average or
 * a Monte Carlo simulation. The simulation draws from m_generator and records its scenario count
 * in m_lastScenarioCount. On each path, damage beyond a model's remaining wounds is lost.
 */
#include "view_models/mathhammer_screen_state.h"

#include "services/logging_service.h"
#include "utils/dice_expression.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using Probabilities = MathHammerScreenState::Probabilities;

// Adds `p` to the value `d` of an ascending list (values that meet are joined).
void addValue(Probabilities& out, int d, double p) {
    // Fast path for values arriving in ascending order; otherwise a binary search keeps the list
    // sorted and merges equal values.
    if (!out.empty() && out.back().first == d) {
        out.back().second += p;
        return;
    }
    const auto it = std::lower_bound(out.begin(), out.end(), d,
                                     [](const auto& entry, int value) { return entry.first < value; });
    if (it != out.end() && it->first == d)
        it->second += p;
    else
        out.insert(it, {d, p});
}

// Maps every value through f and re-sorts, summing the probabilities of values that meet, e.g.
// halving 1, 2 and 3 at 1/3 each gives 1 at 2/3 and 2 at 1/3.
template <typename F> Probabilities transformed(const Probabilities& in, F f) {
    Probabilities out;
    out.reserve(in.size());
    for (const auto& [d, p] : in)
        addValue(out, f(d), p);
    return out;
}

void setRange(MathHammerScreenState::DamageDistribution& dist) {
    if (dist.probabilities.empty()) {
        // An empty list reads as a fixed damage of 1, which sends it down the fixed-damage path in
        // _calculateAccurateDamage.
        dist.min = dist.max = 1;
    } else {
        dist.min = dist.probabilities.front().first;
        dist.max = dist.probabilities.back().first;
    }
}

double meanOf(const Probabilities& probabilities) {
    double mean = 0;
    for (const auto& [d, p] : probabilities)
        mean += d * p;
    return mean;
}

// The chance that one point is ignored: a 5+ gives 2/6, and values outside 1 to 6 give no
// protection.
double feelNoPainChance(int feelNoPain) { return feelNoPain >= 1 && feelNoPain <= 6 ? (7 - feelNoPain) / 6.0 : 0.0; }

// Upper bound of the draws one damage simulation may make; beyond it the
// closed form of the simple method stands in (absurd counts never hang).
constexpr double kMaxSimulationDraws = 2e7;
// Whole failed saves the step-by-step count walks at most.
constexpr double kMaxCountedSaves = 1e7;

} // namespace

// --- Distributions ------------------------------------------------------------

MathHammerScreenState::DamageDistribution MathHammerScreenState::_parseDamageDistribution(const QString& text,
                                                                                      const Profile* profile) const {
    DamageDistribution dist;
    const DiceExpression e = DiceExpression::parse(text);
    if (e.isDice()) {
        const int n = e.count();
        const int s = e.sides();
        const int b = e.bonus();
        // A single die is uniform, e.g. D3+1 gives 2, 3 and 4 at 1/3 each.
        if (n == 1) {
            for (int i = 1; i <= s; ++i)
                dist.probabilities.push_back({b + i, 1.0 / s});
        } else {
            // Several dice are approximated by a normal curve over n+b to n*s+b with the dice's
            // mean and spread, e.g. 2D6 has mean 7 and spread about 2.42 over values 2 to 12.
            const double sd = std::sqrt(n * (double(s) * s - 1) / 12.0);
            if (sd <= 0) {
                dist.probabilities.push_back({n + b, 1.0}); // several one-sided dice: n + b for certain
            } else {
                const double m = n * (s + 1) / 2.0 + b;
                double sum = 0;
                for (int i = n + b; i <= n * s + b; ++i) {
                    const double z = (i - m) / sd;
                    const double w = std::exp(-z * z / 2) / (2.5066282746310002 * sd);
                    dist.probabilities.push_back({i, w});
                    sum += w;
                }
                // Normalising makes the weights sum to 1, so the constant factor in the density
                // cancels.
                for (auto& entry : dist.probabilities)
                    entry.second /= sum;
            }
        }
    } else if (e.isWholeNumber()) {
        dist.probabilities.push_back({int(e.number()), 1.0});
    } else if (e.isInvalid()) {
        warnInvalid(profile, QStringLiteral("D"), text, e.error());
    } else if (e.isNumber()) {
        warnInvalid(profile, QStringLiteral("D"), text, QStringLiteral("not a whole number"));
    }
    // Damage below 0 is no damage (a value of 0, as D3-1 has, stays).
    if (!dist.probabilities.empty() && dist.probabilities.front().first < 0)
        dist.probabilities = transformed(dist.probabilities, [](int d) { return std::max(0, d); });
    setRange(dist);
    return dist;
}

double MathHammerScreenState::_getMeltaBonus(const Profile& profile) const {
    // Melta only counts when the target is within half range.
    if (!_withinHalfRange)
        return 0;
    static const QRegularExpression melta(QStringLiteral("melta\\s+(.+)$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString& k : _getWeaponKeywords(profile)) {
        // Only the first keyword starting with melta is read. If that keyword has no value after
        // whitespace, there is no bonus.
        if (!k.toLower().startsWith(QLatin1String("melta")))
            continue;
        const auto m = melta.match(k);
        if (!m.hasMatch())
            return 0;
        return std::max(0.0, diceValue(m.captured(1).trimmed(), &profile, QStringLiteral("Melta")));
    }
    return 0;
}

MathHammerScreenState::DamageDistribution
MathHammerScreenState::_applyAllDamageModifiersToDistribution(const QString& text, const Profile& profile,
                                                              int targetDamageModifier) const {
    DamageDistribution dist = _parseDamageDistribution(text, &profile);
    // A modifier of -2 on either side means halving with rounding up, so (d+1)/2 turns 5 into 3.
    // When both sides are -2, the value is halved twice.
    const int halvings = (targetDamageModifier == -2 ? 1 : 0) + (_damageModifier == -2 ? 1 : 0);
    for (int h = 0; h < halvings; ++h)
        dist.probabilities = transformed(dist.probabilities, [](int d) { return (d + 1) / 2; });
    // Other modifiers are added together in 64 bits and each result is clamped to 1 to 1,000,000,
    // e.g. D6 with -1 gives 1 at 2/6, then 2 to 5 at 1/6 each.
    const int64_t addend =
        int64_t(targetDamageModifier == -2 ? 0 : targetDamageModifier) + (_damageModifier == -2 ? 0 : _damageModifier);
    if (addend != 0) {
        dist.probabilities = transformed(dist.probabilities, [addend](int d) {
            return int(std::clamp<int64_t>(d + addend, 1, 1'000'000));
        });
    }
    // Melta is applied last, after halving and adding, and only its whole part counts.
    const int melta = int(std::trunc(_getMeltaBonus(profile)));
    if (melta != 0)
        dist.probabilities = transformed(dist.probabilities, [melta](int d) { return d + melta; });
    setRange(dist);
    return dist;
}

// --- Methods ------------------------------------------------------------------

double MathHammerScreenState::_calculateModelsKilledFromFixedDamage(int wounds, double x, double e) {
    // Returns the expected models killed by x failed saves of e effective damage each against
    // W-wound models. A non-finite or non-positive input gives 0.
    if (!(x > 0) || wounds < 1 || !std::isfinite(x) || !std::isfinite(e) || e <= 0)
        return 0;
    const double w = wounds;
    const double rounded = std::round(e); // halves away from zero
    // A per-wound damage that rounds to 0 is no divisor of W: not a multiple.
    const bool multiple = rounded >= 1 && std::fmod(w, rounded) == 0;
    // Otherwise the count walks save by save and loses the overflow on each kill. For example,
    // with W 3, e 2 and x 3, wounds go 3 to 1, then a kill, then 1 left, giving 1 + 2/3 kills
    // where the closed form would give 2.
    if (e != 1 && wounds != 1 && x * e >= w && !multiple && e < w && x > 1 && std::floor(x) <= kMaxCountedSaves) {
        double remaining = w;
        double killed = 0;
        const double whole = std::floor(x);
        for (double i = 0; i < whole; ++i) {
            remaining -= e;
            if (remaining <= 0) {
                killed += 1;
                remaining = w;
            }
        }
        const double r = x - whole;
        if (r > 0) {
            remaining -= e * r;
            if (remaining <= 0)
                killed += 1;
        }
        // Damage on the model still standing counts as a fraction of a kill.
        if (remaining > 0 && remaining < w)
            killed += (w - remaining) / w;
        return killed;
    }
    // Closed form: total effective damage over W, with each save's damage capped at W.
    return x * std::min(e, w) / w;
}

DamageResult MathHammerScreenState::_calculateFixedDamage(int damage, int wounds, int feelNoPain,
                                                          double failedSaves) const {
    LoggingService::debug(QStringLiteral("Path 1: Fixed damage calculation"));
    if (!(failedSaves > 0) || wounds < 1)
        return {};
    // Damage above W is lost on each save before Feel No Pain scales the rest, e.g. damage 3
    // against 2 wounds counts 2 per save.
    const double e = std::min(std::max(0, damage), wounds) * (1 - feelNoPainChance(feelNoPain));
    return {failedSaves * e, _calculateModelsKilledFromFixedDamage(wounds, failedSaves, e)};
}

double MathHammerScreenState::_calculateAverageDamageWithRerolls(const Probabilities& probabilities,
                                                                 int wounds) const {
    const double w = wounds;
    double sum = 0;
    if (!_damageReroll) {
        for (const auto& [d, p] : probabilities)
            sum += std::min(double(d), w) * p;
        return sum;
    }
    const double mean = meanOf(probabilities);
    for (const auto& [d, p] : probabilities)
        sum += (d < mean && d < w ? std::min(mean, w) : std::min(double(d), w)) * p;
    return sum;
}

DamageResult MathHammerScreenState::_calculateVariableDamageSimple(const Probabilities& probabilities, int wounds,
                                                                   int feelNoPain, double failedSaves) const {
    LoggingService::debug(QStringLiteral(
        "Path 2: Variable damage simple calculation (single model or 1-wound models without Feel No Pain)"));
    if (!(failedSaves > 0) || wounds < 1)
        return {};
    const double e = (1 - feelNoPainChance(feelNoPain)) * _calculateAverageDamageWithRerolls(probabilities, wounds);
    return {failedSaves * e, _calculateModelsKilledFromFixedDamage(wounds, failedSaves, e)};
}

DamageResult MathHammerScreenState::_calculateFractionalWoundDamage(const Probabilities& probabilities, int wounds,
                                                                    int feelNoPain, double failedSaves) const {
    if (!(failedSaves > 0) || wounds < 1)
        return {};
    const double f = feelNoPainChance(feelNoPain);
    double e = 0;
    // Same capped average as the simple path, but without consulting _damageReroll.
    for (const auto& [d, p] : probabilities)
        e += std::min(double(d), double(wounds)) * (1 - f) * p;
    return {failedSaves * e, _calculateModelsKilledFromFixedDamage(wounds, failedSaves, e)};
}

DamageResult MathHammerScreenState::_calculateVariableDamageComplex(const Probabilities& probabilities, int wounds,
                                                                    int number, int feelNoPain,
                                                                    double failedSaves) const {
    LoggingService::debug(QStringLiteral("Path 3: Complex calculation (simulation for variable damage with Feel No "
                                         "Pain or multi-wound/multi-model)"));
    // Under one failed save there is no whole save to roll, so the closed form is used.
    if (failedSaves < 1)
        return _calculateFractionalWoundDamage(probabilities, wounds, feelNoPain, failedSaves);
    return _simulateVariableDamageWithDistribution(probabilities, wounds, number, feelNoPain, failedSaves);
}

// --- Scenario simulation ------------------------------------------------------------

int MathHammerScreenState::scenarioCount(int number, double failedSaves) {
    // For example, 10 models × 5 failed saves = 50 reaches the larger count of 10,000.
    return double(std::max(0, number)) * failedSaves >= 50 ? 10'000 : 5'000;
}

namespace {

// Draws from the scenario generator: a uniform real in [0, 1) and a D6.
double uniformReal(std::mt19937_64& g) { return double(g() >> 11) * 0x1.0p-53; }
// Scales the top 32 bits by 6 and shifts them back down, giving 0 to 5 before the +1.
int rollD6(std::mt19937_64& g) { return int(((g() >> 32) * 6) >> 32) + 1; }

int drawValue(std::mt19937_64& g, const Probabilities& probabilities) {
    // u is rounded to six decimals. The last value is returned if rounding in the running sum
    // leaves it short of u.
    const double u = std::round(uniformReal(g) * 1'000'000) / 1'000'000;
    double running = 0;
    for (const auto& [d, p] : probabilities) {
        running += p;
        if (running >= u)
            return d;
    }
    return probabilities.back().first;
}

} // namespace

int MathHammerScreenState::_rollDamageWithReroll(const Probabilities& probabilities, int wounds, bool isReroll) const {
    if (probabilities.empty())
        return 1;
    const int d = drawValue(m_generator, probabilities);
    // At most one reroll: a draw below both the mean and W is rolled again, and the second draw
    // stands because isReroll blocks a further one.
    if (_damageReroll && !isReroll && d < meanOf(probabilities) && d < wounds)
        return _rollDamageWithReroll(probabilities, wounds, true);
    return d;
}

int MathHammerScreenState::_applyFeelNoPainToDamage(int damage, int feelNoPain) const {
    if (feelNoPain < 1)
        return damage;
    int kept = 0;
    // Each point is kept on a D6 below the Feel No Pain value, e.g. a 5+ keeps points rolled 1 to
    // 4.
    for (int i = 0; i < damage; ++i)
        if (rollD6(m_generator) < feelNoPain)
            ++kept;
    return kept;
}

DamageResult MathHammerScreenState::_simulateSingleScenarioWithModelsKilled(const Probabilities& probabilities,
                                                                            int wounds, int feelNoPain,
                                                                            double failedSaves) const {
    if (!(failedSaves > 0) || wounds < 1 || probabilities.empty())
        return {};
    const double w = wounds;
    double remaining = w;
    double killed = 0;
    double dealt = 0;
    // Each hit fills at most the current model. Overflow is lost, and a kill resets the count to a
    // fresh model.
    auto deal = [&](double points) {
        const double taken = std::min(points, remaining);
        remaining -= taken;
        dealt += taken;
        if (remaining <= 0) {
            killed += 1;
            remaining = w;
        }
    };
    const double whole = std::floor(failedSaves);
    for (double i = 0; i < whole; ++i)
        deal(_applyFeelNoPainToDamage(_rollDamage(probabilities, wounds), feelNoPain));
    const double r = failedSaves - whole;
    // A fractional last save deals its rolled damage scaled by the fraction.
    if (r > 0)
        deal(_applyFeelNoPainToDamage(_rollDamage(probabilities, wounds), feelNoPain) * r);
    return {dealt, remaining < w ? killed + (w - remaining) / w : killed};
}

DamageResult MathHammerScreenState::_simulateVariableDamageWithDistribution(const Probabilities& probabilities,
                                                                            int wounds, int number, int feelNoPain,
                                                                            double failedSaves) const {
    if (!(failedSaves > 0) || wounds < 1 || probabilities.empty())
        return {};
    const int scenarios = scenarioCount(number, failedSaves);
    // Estimated draws per save: one damage roll, plus one D6 per point of the largest damage when
    // Feel No Pain is rolled, e.g. D6 with a 5+ gives 7.
    const double perWound = 1 + (feelNoPain >= 1 ? std::max(0, probabilities.back().first) : 0);
    // For example, 10,000 scenarios × 300 saves × 7 = 2.1e7 exceeds the limit and falls back to
    // the closed form. In that case m_lastScenarioCount is set to 0, showing that no simulation
    // ran.
    if (scenarios * std::ceil(failedSaves) * perWound > kMaxSimulationDraws) {
        // Far beyond any real unit: the closed form instead of a hang.
        m_lastScenarioCount = 0;
        const double e = (1 - feelNoPainChance(feelNoPain)) * _calculateAverageDamageWithRerolls(probabilities, wounds);
        return {failedSaves * e, _calculateModelsKilledFromFixedDamage(wounds, failedSaves, e)};
    }
    m_lastScenarioCount = scenarios;
    double damage = 0;
    double killed = 0;
    for (int i = 0; i < scenarios; ++i) {
        const DamageResult one = _simulateSingleScenarioWithModelsKilled(probabilities, wounds, feelNoPain, failedSaves);
        damage += one.damage;
        killed += one.modelsKilled;
    }
    return {damage / scenarios, killed / scenarios};
}

// --- Entry ------------------------------------------------------------------------

DamageResult MathHammerScreenState::_calculateAccurateDamage(const QString& damageValue, int wounds, int number,
                                                             int feelNoPain, int damageModifier, double failedSaves,
                                                             const Profile& profile) const {
    LoggingService::debug(QStringLiteral("=== ACCURATE DAMAGE CALCULATION START ==="));
    if (!std::isfinite(failedSaves) || failedSaves <= 0 || wounds < 1)
        return {};
    number = std::max(0, number);
    DamageDistribution dist = _applyAllDamageModifiersToDistribution(damageValue, profile, damageModifier);
    // An unreadable damage text gives no values: fixed damage 1, whatever the modifiers.
    DamageResult result;
    // A single value goes to the fixed formula unless Feel No Pain could split it across several
    // points; damage 1 under Feel No Pain still fits. Otherwise, a single model, or one-wound
    // models without Feel No Pain, take the averaged path, and everything else goes to the
    // simulation.
    if (dist.min == dist.max && (feelNoPain < 1 || dist.min == 1))
        result = _calculateFixedDamage(dist.min, wounds, feelNoPain, failedSaves);
    else if (number == 1 || (wounds == 1 && feelNoPain < 1))
        result = _calculateVariableDamageSimple(dist.probabilities, wounds, feelNoPain, failedSaves);
    else
        result = _calculateVariableDamageComplex(dist.probabilities, wounds, number, feelNoPain, failedSaves);
    // With a model count of 0 no kills are reported, whatever the path.
    result.modelsKilled = std::min(result.modelsKilled, double(number));
    return result;
}
