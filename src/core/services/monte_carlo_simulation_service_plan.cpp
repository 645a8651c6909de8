/*
 * Compiles a SimulationInput into the SimulationPlan the workers read. Each weapon's
 * characteristic texts (A, BS or WS, S, AP, D, Keywords) are parsed once and combined with the
 * attacker's modifiers and the target into fixed thresholds, flags and a damage distribution, so a
 * run only rolls dice. compilePlan walks the profiles in order, resolves each one's model count,
 * builds its WeaponPlan and sums a rough bound on the dice a run rolls. Unreadable numbers only
 * warn and read as 1. A missing profile, too many models or too many dice throw AppException
 * before any worker starts.
 */
#include "services/monte_carlo_simulation_service.h"

#include "models/profile_grouping.h"
#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "utils/dice_expression.h"
#include "utils/weapon_rules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace MonteCarlo;

using WeaponRules::firstStartingWith;
using WeaponRules::modifierApplies;

namespace {

// Upper bound of the dice one simulation may roll; beyond it the call fails
// before any worker starts instead of running for minutes.
constexpr double kMaxDice = 2e9;
// Models per weapon above which compilePlan refuses the call.
constexpr int kMaxModels = 1000;

// Returns the first characteristic with this name, skipping null entries; an absent characteristic
// reads as "-".
QString valueOf(const Profile& profile, const QString& name) {
    for (const auto& c : profile.characteristics)
        if (c && c->name == name)
            return c->value;
    return QStringLiteral("-");
}

// Keywords are split on ", " and trimmed; an absent Keywords characteristic reads as "-" and so
// yields the single keyword "-".
QStringList keywordsOf(const Profile& profile) {
    const QString value = valueOf(profile, QStringLiteral("Keywords"));
    QStringList keywords;
    if (value.isEmpty())
        return keywords;
    for (const QString& piece : value.split(QStringLiteral(", ")))
        keywords.append(piece.trimmed());
    return keywords;
}

// A text that is not a whole number gives the fallback, e.g. "D6" or "-".
int whole(const QString& text, int fallback) {
    const DiceExpression e = DiceExpression::parse(text);
    return e.isWholeNumber() ? int(e.number()) : fallback;
}

// Levels outside 0..3 read as 0, no re-roll.
int rerollLevel(int v) {
    return v >= 0 && v <= 3 ? v : 0;
}

// A text that does not read as dice or a number (or asks for more dice or
// sides than can be rolled) reads as 1, as the expected-value table reads
// it: the weapon is still simulated, and the log says why its figure is 1.
void warnUnreadable(const Profile& profile, const QString& characteristic, const QString& text,
                    const QString& message) {
    LoggingService::warning(QStringLiteral("Monte Carlo: Invalid %1 \"%2\" of weapon \"%3\": %4; read as 1")
                                .arg(characteristic, text, profile.name, message));
}

// A number to roll: dice or a plain number; no number reads as 1.
RollPlan rollPlan(const Profile& profile, const QString& characteristic, const QString& text) {
    const DiceExpression e = DiceExpression::parse(text);
    RollPlan plan;
    switch (e.kind()) {
    case DiceExpression::Kind::Dice:
        plan.isDice = true;
        plan.count = e.count();
        plan.sides = e.sides();
        plan.bonus = e.bonus();
        break;
    case DiceExpression::Kind::Number:
        plan.number = e.number();
        break;
    case DiceExpression::Kind::NoNumber:
        plan.number = 1;
        break;
    case DiceExpression::Kind::Invalid:
        warnUnreadable(profile, characteristic, text, e.error());
        plan.number = 1;
        break;
    }
    return plan;
}

// The highest value a roll can give, e.g. count 2, sides 6, bonus 1 gives 13; only the dice bound
// in compilePlan uses it.
double maxOf(const RollPlan& plan) {
    return plan.isDice ? plan.count * plan.sides + plan.bonus : plan.number;
}

DamagePlan damagePlan(const Profile& profile, const QStringList& keywords, const SimulationModifiers& m,
                      const TargetProfile& target) {
    const QString text = valueOf(profile, QStringLiteral("D"));
    const DiceExpression e = DiceExpression::parse(text);
    if (e.isInvalid())
        warnUnreadable(profile, QStringLiteral("D"), text, e.error());
    std::vector<std::pair<int, double>> raw;
    if (e.isDice()) {
        const int n = e.count();
        const int s = e.sides();
        const int b = e.bonus();
        // A single die is uniform over its faces shifted by the bonus, e.g. D3+1 gives 2, 3 and 4
        // at 1/3 each.
        if (n == 1) {
            for (int i = 1; i <= s; ++i)
                raw.push_back({b + i, 1.0 / s});
        } else {
            // Several dice get an equal probability for every sum from n+b to n*s+b; there are
            // n*(s-1)+1 sums, e.g. 2D6 gives 2..12 at 1/11 each.
            const double p = 1.0 / (n * (s - 1) + 1);
            for (int i = n + b; i <= n * s + b; ++i)
                raw.push_back({i, p});
        }
    } else {
        // A whole number is a single certain value; anything else, including "-", reads as 1.
        raw.push_back({e.isWholeNumber() ? int(e.number()) : 1, 1.0});
    }
    const int g = m.damageModifier;
    const int t = target.damageModifier;
    // A damage modifier of -2 halves instead of subtracting, once per side that sets it; other
    // values add, e.g. attacker -2 and target -1 give one halving and an addend of -1.
    const int halvings = (g == -2 ? 1 : 0) + (t == -2 ? 1 : 0);
    const int64_t addend = int64_t(g == -2 ? 0 : g) + (t == -2 ? 0 : t);
    int melta = 0;
    // Melta applies only within half range; its bonus is the text after the keyword, a dice bonus
    // adding its mean rounded (a mean of 3.5 gives 4), and a negative bonus counts as 0.
    if (m.withinHalfRange) {
        static const QRegularExpression pattern(QStringLiteral("melta\\s+(.+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (const QString* k = firstStartingWith(keywords, QLatin1String("melta"))) {
            const auto match = pattern.match(*k);
            if (match.hasMatch()) {
                const DiceExpression bonus = DiceExpression::parse(match.captured(1).trimmed());
                if (bonus.isDice())
                    melta = int(std::round(bonus.mean())); // halves away from zero
                else if (bonus.isWholeNumber())
                    melta = int(bonus.number());
                melta = std::max(0, melta);
            }
        }
    }
    DamagePlan plan;
    // Each raw value is halved rounding up, shifted, clamped to 1..1,000,000 and then raised by
    // melta, e.g. 5 halved to 3, with -1 to 2, with melta 2 to 4. Values that collapse onto the
    // same result merge their probabilities: D3 with -1 gives 0, 1, 2, clamped to 1, 1, 2, so 1 at
    // 2/3 and 2 at 1/3.
    for (auto [d, p] : raw) {
        for (int h = 0; h < halvings; ++h)
            d = int(std::ceil(d / 2.0));
        d = int(std::clamp<int64_t>(d + addend, 1, 1'000'000)) + melta;
        // Inserting at lower_bound keeps values ascending, which the merge here and the cumulative
        // search in rollFromDistribution rely on.
        const auto it = std::lower_bound(plan.values.begin(), plan.values.end(), d);
        const size_t at = size_t(it - plan.values.begin());
        if (it != plan.values.end() && *it == d) {
            plan.probabilities[at] += p;
        } else {
            plan.values.insert(it, d);
            plan.probabilities.insert(plan.probabilities.begin() + qsizetype(at), p);
        }
    }
    // Running sums give the ascending cumulative table that a uniform draw is matched against; the
    // mean is what the damage re-roll compares to.
    double running = 0;
    for (size_t i = 0; i < plan.values.size(); ++i) {
        running += plan.probabilities[i];
        plan.cumulative.push_back(running);
        plan.mean += plan.values[i] * plan.probabilities[i];
    }
    // Values are ascending, so the extremes are the ends.
    plan.min = plan.values.empty() ? 1 : plan.values.front();
    plan.max = plan.values.empty() ? 1 : plan.values.back();
    return plan;
}

WeaponPlan weaponPlan(const Profile& profile, int modelCount, const SimulationInput& input) {
    const SimulationModifiers& m = input.modifiers;
    const TargetProfile& target = input.target;
    const bool ranged = m.isRanged;
    const QStringList keywords = keywordsOf(profile);
    WeaponPlan w;
    w.key = profileKey(profile);
    w.name = profile.name;
    w.modelCount = modelCount;

    // Attacks.
    w.attacks = rollPlan(profile, QStringLiteral("A"), valueOf(profile, QStringLiteral("A")));
    // A weapon with Extra Attacks ignores the attacker's attacks modifier.
    w.applyAttacksModifier = std::none_of(keywords.begin(), keywords.end(), [](const QString& k) {
        return k.toLower() == QLatin1String("extra attacks");
    });
    w.attacksModifier = m.attacksModifier;
    // Rapid Fire counts only within half range; its text after the keyword becomes an extra roll
    // per model, and an unreadable one warns and reads as 1.
    if (m.withinHalfRange) {
        static const QRegularExpression rapid(QStringLiteral("rapid fire\\s+(.+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (const QString* k = firstStartingWith(keywords, QLatin1String("rapid fire"))) {
            const auto match = rapid.match(*k);
            if (match.hasMatch())
                w.rapidFire = rollPlan(profile, QStringLiteral("Rapid Fire"), match.captured(1).trimmed());
        }
    }
    // Blast adds one attack per five target models, by integer division: 11 models give 2.
    if (WeaponRules::hasKeyword(keywords, QStringLiteral("blast")))
        w.blastBonus = target.modelCount() / 5;

    // Hits.
    w.torrent = WeaponRules::hasKeyword(keywords, QStringLiteral("torrent"));
    // Ranged weapons read BS, melee WS; a trailing "+" is dropped, and an empty or unreadable
    // skill reads as 3 before the skill modifier is subtracted.
    QString skillText = valueOf(profile, ranged ? QStringLiteral("BS") : QStringLiteral("WS"));
    if (skillText.endsWith(QLatin1Char('+')))
        skillText.chop(1);
    const int64_t skill = int64_t(skillText.isEmpty() ? 3 : whole(skillText, 3)) - m.skillModifier;
    const int keywordHit =
        m.stationary && WeaponRules::hasKeyword(keywords, QStringLiteral("heavy")) ? 1 : 0;
    const int targetHit =
        modifierApplies(target.hitModifierOrDefault(), target.hitModifierTypeOrDefault(), ranged)
            ? target.hitModifierOrDefault()
            : 0;
    // The summed hit modifier is capped at ±1 and the needed roll at 2..6, e.g. skill 3 with +1
    // for Heavy and +1 from the modifiers still needs 2.
    const int64_t hitModifier = std::clamp<int64_t>(int64_t(m.hitModifier) + keywordHit + targetHit, -1, 1);
    w.hitNeeded = int(std::clamp<int64_t>(skill - hitModifier, 2, 6));
    w.hitCritical = std::clamp(m.criticalHitOn, 2, 6);
    // Overwatch overrides the skill: only 6s hit, and they are critical.
    if (ranged && m.overwatch) {
        w.hitNeeded = 6;
        w.hitCritical = 6;
    }
    w.hitReroll = rerollLevel(m.hitRerollLevel);
    int sustained = m.sustainedHits;
    // A keyword level counts only when it is written in digits and beats the modifier's level;
    // "Sustained Hits D3" does not match, so the modifier's level stands.
    if (const QString* k = firstStartingWith(keywords, QLatin1String("sustained hits"))) {
        static const QRegularExpression level(QStringLiteral("sustained hits\\s+(\\d+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto match = level.match(*k);
        bool ok = false;
        const int value = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        if (ok)
            sustained = std::max(sustained, value);
    }
    w.sustainedLevel = std::clamp(sustained, 0, 100);
    w.lethalHits =
        m.lethalHits || WeaponRules::hasKeyword(keywords, QStringLiteral("lethal hits"));

    // Wounds.
    const int64_t strength = int64_t(whole(valueOf(profile, QStringLiteral("S")), 4)) + m.strengthModifier;
    const int64_t toughness = target.toughness;
    const int base = WeaponRules::woundRollNeeded(strength, toughness);
    // Only "always", "s_gt_t" and "s_gte_t" let the target's wound modifier apply; any other
    // condition never does.
    const QString condition = target.woundModifierConditionOrDefault();
    const bool holds = condition == QLatin1String("always") ||
                       (condition == QLatin1String("s_gt_t") && strength > toughness) ||
                       (condition == QLatin1String("s_gte_t") && strength >= toughness);
    const int targetWound =
        holds && modifierApplies(target.woundModifierOrDefault(), target.woundModifierTypeOrDefault(), ranged)
            ? target.woundModifierOrDefault()
            : 0;
    const int lance =
        m.charged && WeaponRules::hasKeyword(keywords, QStringLiteral("lance")) ? 1 : 0;
    // Like hits, the summed wound modifier is capped at ±1 and the needed roll at 2..6.
    const int64_t woundModifier = std::clamp<int64_t>(int64_t(m.woundModifier) + lance + targetWound, -1, 1);
    w.woundNeeded = int(std::clamp<int64_t>(base - woundModifier, 2, 6));
    w.woundCritical = std::clamp(m.criticalWoundOn, 2, 6);
    // "Anti-X N+" lowers the critical wound threshold to N when the target has keyword X, compared
    // case-insensitively; with several matches the lowest threshold wins, e.g. "Anti-Infantry 4+"
    // against Infantry gives criticals on 4+.
    static const QRegularExpression anti(QStringLiteral("^Anti[-\\s](.+) (\\d)\\+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString& k : keywords) {
        const auto match = anti.match(k);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1).trimmed().toLower();
        const bool has = std::any_of(target.keywords.begin(), target.keywords.end(),
                                     [&](const QString& tk) { return tk.toLower() == name; });
        if (has)
            w.woundCritical = std::min(w.woundCritical, std::clamp(match.captured(2).toInt(), 2, 6));
    }
    w.woundReroll = rerollLevel(m.woundRerollLevel);
    // Twin-linked raises no re-roll or re-rolling 1s to re-rolling every failure; level 3 is kept.
    if (WeaponRules::hasKeyword(keywords, QStringLiteral("twin-linked")) && w.woundReroll <= 1)
        w.woundReroll = 2;

    // Saves. An AP beginning with "-" that is not a whole number (a missing
    // AP among them) reads as 0, as in the expected values.
    const int64_t ap = whole(valueOf(profile, QStringLiteral("AP")), 0);
    const int targetAp =
        modifierApplies(target.apModifierOrDefault(), target.apModifierTypeOrDefault(), ranged)
            ? target.apModifierOrDefault()
            : 0;
    // The modified AP is clamped to -99..0, so modifiers never make it improve the save.
    const int64_t modifiedAp = std::clamp<int64_t>(ap - targetAp - m.apModifier, -99, 0);
    const int64_t save = target.save;
    // Cover counts only for ranged attacks without Ignores Cover, and not for a 3+ save facing AP
    // 0, the one case where save minus AP is 3 with a save worse than 2+.
    const bool cover = ranged && m.cover &&
                       !WeaponRules::hasKeyword(keywords, QStringLiteral("ignores cover")) &&
                       !(save - modifiedAp == 3 && save > 2);
    int64_t needed = save - modifiedAp - (cover ? 1 : 0);
    // An invulnerable save replaces the armour save only when it needs less.
    if (target.invul > 0 && target.invul < needed)
        needed = target.invul;
    // 7 means every save fails, as the dice never reach it.
    w.saveNeeded = int(std::clamp<int64_t>(needed, 2, 7));
    w.devastatingWounds = m.devastatingWounds ||
                          WeaponRules::hasKeyword(keywords, QStringLiteral("devastating wounds"));

    // Damage.
    w.damage = damagePlan(profile, keywords, m, target);
    w.damageReroll = m.damageReroll;
    w.feelNoPain = target.feelNoPain;
    return w;
}

} // namespace

// A null profile gives an empty key, so keys stay aligned with profiles by index.
QStringList MonteCarloSimulationService::weaponKeys(const SimulationInput& input) {
    QStringList keys;
    for (const auto& p : input.weaponProfiles)
        keys.append(p ? profileKey(*p) : QString());
    return keys;
}

SimulationPlan MonteCarloSimulationService::compilePlan(const SimulationInput& input) {
    SimulationPlan plan;
    plan.wounds = input.target.wounds;
    plan.number = input.target.number;
    double dice = 0;
    for (qsizetype i = 0; i < input.weaponProfiles.size(); ++i) {
        const auto& profile = input.weaponProfiles[i];
        if (!profile)
            throw AppException(QStringLiteral("Cannot simulate a missing weapon profile"));
        // Counts are looked up under the original key at the same index when one is given and
        // non-empty, else under the profile's own key; a key with no count means 1 model.
        const QString original =
            i < input.originalProfileKeys.size() ? input.originalProfileKeys[i] : QString();
        const QString countKey =
            original.isEmpty() ? profileKey(*profile) : original;
        const int count = input.profileCounts.value(countKey, 1);
        // Too many models throw, while a negative count is compiled as 0 models.
        if (count > kMaxModels)
            throw AppException(QStringLiteral("Cannot simulate %1 models with weapon \"%2\": at most %3")
                                   .arg(QString::number(count), profile->name, QString::number(kMaxModels)));
        WeaponPlan w = weaponPlan(*profile, std::max(0, count), input);
        // A rough bound of the dice a run rolls for this weapon.
        const double perModel = std::max(0.0, maxOf(w.attacks) + std::max(0, w.attacksModifier)) +
                                (w.rapidFire ? std::max(0.0, maxOf(*w.rapidFire)) : 0.0) + w.blastBonus;
        // Attacks per run is the per-model maximum of attacks, a positive attacks modifier, Rapid
        // Fire and Blast, times the models.
        const double attacks = perModel * w.modelCount;
        // Each attack is weighted by hit, wound and save rolls plus the sustained level (at least
        // 1), and by 1 plus the maximum damage when Feel No Pain rolls per point, e.g. 50 attacks
        // with sustained 1 and FNP on damage up to 3 give 50 × 4 × 4 = 800 dice.
        dice += attacks * (3 + std::max(1, w.sustainedLevel)) * (1 + (w.feelNoPain > 0 ? w.damage.max : 0));
        plan.weapons.push_back(std::move(w));
    }
    // The per-run bound times the 10,000 runs must stay within kMaxDice, so a run may roll at most
    // about 200,000 dice; 800 per run gives 8,000,000 and passes.
    if (dice * kBatches * kRunsPerBatch > kMaxDice)
        throw AppException(
            QStringLiteral("Cannot simulate: too many attacks for %1 runs").arg(kBatches * kRunsPerBatch));
    return plan;
}
