/*
 * Turns a weapon profile's characteristics and keywords, together with the screen's modifier
 * toggles, into expected hit, wound and save figures. The characteristic readers fetch the A,
 * BS/WS, S and AP text, parse it, apply the screen's own modifier and clamp the result. The
 * keyword checks all work on the list that _getWeaponKeywords splits out. _calculateHitResults and
 * _calculateWoundResults both pass their success and critical chances through rerolledResults, so
 * the reroll arithmetic lives in one place. Each stage clamps its inputs, so a non-finite or
 * negative count or an out-of-range threshold becomes zero or the nearest legal roll.
 */
#include "view_models/mathhammer_screen_state.h"

#include "services/logging_service.h"
#include "utils/dice_expression.h"
#include "utils/weapon_rules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using WeaponRules::firstStartingWith;
using WeaponRules::modifierApplies;

namespace {

// A non-finite chance, such as NaN, becomes 0, because std::clamp would pass NaN through
// unchanged.
double clamp01(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}
// Roll thresholds stay within 2..6 on a d6.
int clampThreshold(int v) {
    return std::clamp(v, 2, 6);
}
// Only reroll levels 0 to 3 have a meaning here; any other value means no reroll.
int rerollLevel(int v) {
    return v >= 0 && v <= 3 ? v : 0;
}

// The value after a keyword's leading words ("rapid fire 2" -> "2"), or a null text.
QString keywordValue(const QString& keyword, const QRegularExpression& pattern) {
    // Callers tell "no match" (a null string) apart from an empty capture by using isNull.
    const auto m = pattern.match(keyword);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

QStringList MathHammerScreenState::_getWeaponKeywords(const Profile& profile) const {
    // The text is split on ", " exactly, so "Blast,Heavy" stays one keyword; an empty or absent
    // characteristic gives an empty list.
    const QString value = _getCharacteristicValue(profile, QStringLiteral("Keywords"));
    QStringList keywords;
    if (value.isEmpty())
        return keywords;
    for (const QString& piece : value.split(QStringLiteral(", ")))
        keywords.append(piece.trimmed());
    return keywords;
}

QString MathHammerScreenState::_normalizeKeyword(const QString& keyword) {
    return WeaponRules::normalizeKeyword(keyword);
}

bool MathHammerScreenState::_hasKeyword(const QStringList& keywords, const QString& name) {
    return WeaponRules::hasKeyword(keywords, name);
}

bool MathHammerScreenState::_hasLethalHits(const QStringList& keywords) const {
    return _lethalHits || _hasKeyword(keywords, QStringLiteral("lethal hits"));
}

bool MathHammerScreenState::_hasDevastatingWounds(const QStringList& keywords) const {
    return _devastatingWounds || _hasKeyword(keywords, QStringLiteral("devastating wounds"));
}

double MathHammerScreenState::_parseDiceNotation(const QString& text) const {
    return diceValue(text, nullptr, QStringLiteral("value"));
}

double MathHammerScreenState::_getWeaponAttacks(const Profile& profile) const {
    const double base = diceValue(_getCharacteristicValue(profile, QStringLiteral("A")).trimmed(), &profile,
                                  QStringLiteral("A"));
    const QStringList keywords = _getWeaponKeywords(profile);
    // Extra Attacks is matched against the whole keyword, ignoring case, and it skips the screen's
    // attacks modifier. Both paths stop at zero, so A 1 with a -2 modifier gives 0, not -1.
    const bool extra = std::any_of(keywords.begin(), keywords.end(), [](const QString& k) {
        return k.toLower() == QLatin1String("extra attacks");
    });
    if (extra)
        return std::max(0.0, base);
    return std::max(0.0, base + _attacksModifier);
}

double MathHammerScreenState::_getWeaponAttacksWithKeywords(const Profile& profile, int targetModels,
                                                            const QStringList& keywords) const {
    const double base = _getWeaponAttacks(profile);
    if (keywords.isEmpty())
        return base;
    // The pattern is static, so it compiles only once. Its capture keeps everything after "rapid
    // fire" and the spaces that follow: "Rapid Fire D3" gives "D3".
    static const QRegularExpression rapidFire(QStringLiteral("rapid fire\\s+(.+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    double rapid = 0;
    // Rapid Fire adds its value only while the within-half-range toggle is on, and only the first
    // keyword that starts with "rapid fire" counts.
    if (_withinHalfRange) {
        if (const QString* k = firstStartingWith(keywords, QLatin1String("rapid fire"))) {
            const QString value = keywordValue(*k, rapidFire);
            if (!value.isNull())
                rapid = std::max(0.0, diceValue(value, &profile, QStringLiteral("Rapid Fire")));
        }
    }
    double blast = 0;
    // Blast adds one attack per full five target models: 11 models give floor(11 / 5) = 2. A
    // negative model count counts as 0.
    if (_hasKeyword(keywords, QStringLiteral("blast")))
        blast = std::floor(std::max(0, targetModels) / 5.0);
    return base + rapid + blast;
}

int MathHammerScreenState::_parseWeaponSkill(const QString& text) const {
    QString value = text;
    if (value.endsWith(QLatin1Char('+')))
        value.chop(1);
    // Text that is not a whole number once the trailing "+" is dropped, such as "-", gives a skill
    // of 3.
    return wholeValue(value, nullptr, QStringLiteral("skill")).value_or(3);
}

int MathHammerScreenState::_getWeaponSkill(const Profile& profile) const {
    const QString bs = _getCharacteristicValue(profile, QStringLiteral("BS"));
    const QString ws = _getCharacteristicValue(profile, QStringLiteral("WS"));
    auto read = [&](const QString& text, const QString& name) {
        QString value = text;
        if (value.endsWith(QLatin1Char('+')))
            value.chop(1);
        return wholeValue(value, &profile, name).value_or(3);
    };
    int skill = 3;
    // Ranged weapons read BS and fall back to WS when BS is empty. Melee weapons read WS only.
    // Anything missing keeps the default of 3.
    if (_isRanged) {
        if (!bs.isEmpty())
            skill = read(bs, QStringLiteral("BS"));
        else if (!ws.isEmpty())
            skill = read(ws, QStringLiteral("WS"));
    } else if (!ws.isEmpty()) {
        skill = read(ws, QStringLiteral("WS"));
    }
    // A positive skill modifier lowers the roll needed: BS "4+" with a modifier of 1 gives 3. The
    // 64-bit arithmetic stops an extreme modifier from overflowing before the clamp to 2..6.
    return std::clamp(int64_t(skill) - _skillModifier, int64_t(2), int64_t(6));
}

int MathHammerScreenState::_calculateKeywordHitModifier(const QStringList& keywords) const {
    // Heavy gives +1 to hit only while the stationary toggle is on.
    return _stationary && _hasKeyword(keywords, QStringLiteral("heavy")) ? 1 : 0;
}

int MathHammerScreenState::_getSustainedHitsLevel(const QStringList& keywords) const {
    static const QRegularExpression sustained(QStringLiteral("sustained hits\\s+(.+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    double level = 0;
    // The keyword's level and the screen's Sustained Hits toggle are not added together; the
    // larger one wins. "Sustained Hits 1" with the toggle at 2 gives 2.
    if (const QString* k = firstStartingWith(keywords, QLatin1String("sustained hits"))) {
        const QString value = keywordValue(*k, sustained);
        if (!value.isNull())
            level = diceValue(value, nullptr, QStringLiteral("Sustained Hits"));
    }
    level = std::max(level, double(_sustainedHits));
    // The clamp keeps a huge parsed value within range for the conversion to int.
    return int(std::clamp(std::round(level), -1000.0, 1000.0)); // halves away from zero
}

// Splits n dice into expected non-critical successes and expected criticals. p is the chance to
// succeed and c the chance of a critical. q is a success that is not critical and r is a failure;
// taking the max guards against c above p. Level 1 rerolls the sixth of dice that rolled 1, level
// 2 rerolls every failure, and level 3 rerolls every non-critical die. Worked example: n 12, p
// 1/2, c 1/6 at level 1 gives q 1/3, normal 12 × 7/18 ≈ 4.67 and crit 12 × 7/36 ≈ 2.33.
std::pair<double, double> MathHammerScreenState::rerolledResults(double n, double p, double c, int level) {
    p = clamp01(p);
    c = clamp01(c);
    const double q = std::max(0.0, p - c);
    const double r = clamp01(1 - std::max(p, c));
    switch (rerollLevel(level)) {
    case 1:
        return {n * (q + q / 6), n * (c + c / 6)};
    case 2:
        return {n * (q + r * q), n * (c + r * c)};
    case 3:
        // Any die that was not a critical, chance 1 - c, is rerolled even if it was a success, and
        // only the reroll's result counts.
        return {n * (1 - c) * q, n * c + n * (1 - c) * c};
    default:
        return {n * q, n * c};
    }
}

HitResult MathHammerScreenState::_calculateHitResults(const Profile& profile, int skill,
                                                      const QStringList& keywords, bool isRanged,
                                                      int targetHitModifier, double attacks,
                                                      const QString& targetHitModifierType) const {
    (void)profile;
    LoggingService::debug(QStringLiteral("=== HIT CALCULATION START ==="));
    HitResult result;
    attacks = std::isfinite(attacks) ? std::max(0.0, attacks) : 0.0;
    const int keywordModifier = _calculateKeywordHitModifier(keywords);
    const int target =
        modifierApplies(targetHitModifier, targetHitModifierType, isRanged) ? targetHitModifier : 0;
    // The Heavy, screen and target modifiers are summed, then capped at ±1. Heavy +1 with a -1
    // target gives 0, and three +1s still give only +1.
    const int64_t total = std::clamp<int64_t>(int64_t(keywordModifier) + _hitModifier + target, -1, 1);
    int needed = int(std::clamp<int64_t>(int64_t(skill) - total, 2, 6));
    int critical = clampThreshold(_criticalHitOn);
    // Torrent skips the roll: every attack is a normal hit, so there are no criticals and no
    // Sustained Hits. Because this returns early, Overwatch does not apply to Torrent.
    if (_hasKeyword(keywords, QStringLiteral("torrent"))) {
        result.normalHits = attacks;
        result.totalHits = attacks;
        LoggingService::debug(QStringLiteral("=== HIT CALCULATION END ==="));
        return result;
    }
    // In Overwatch, a ranged attack hits only on a 6, and a 6 is also a critical. So p equals c, q
    // is 0, and every hit counts as a critical.
    if (isRanged && _overwatch) {
        needed = 6;
        critical = 6;
    }
    // An N+ roll succeeds on 7 - N faces, so a 3+ succeeds 4/6 of the time.
    const double p = (7 - needed) / 6.0;
    const double c = (7 - critical) / 6.0;
    const auto [normal, crit] = rerolledResults(attacks, p, c, _hitRerollLevel);
    result.normalHits = normal;
    result.criticalHits = crit;
    const int level = _getSustainedHitsLevel(keywords);
    // Each critical hit adds `level` extra hits; levels below 1 add none.
    result.sustainedHits = level >= 1 ? level * crit : 0;
    result.totalHits = result.normalHits + result.criticalHits + result.sustainedHits;
    LoggingService::debug(QStringLiteral("=== HIT CALCULATION END ==="));
    return result;
}

int MathHammerScreenState::_getWeaponStrength(const Profile& profile) const {
    const QString value = _getCharacteristicValue(profile, QStringLiteral("S"));
    int64_t strength = 4;
    // Reads the whole number that follows the first sign, up to the next '+'. "+2" gives 4 + 2 =
    // 6, and "*2" gives 4 × 2 = 8. Text with neither sign is read as a plain number, and anything
    // unparsable keeps 4.
    auto after = [&](QChar sign) -> std::optional<int> {
        const qsizetype at = value.indexOf(sign);
        QString rest = value.mid(at + 1);
        const qsizetype next = rest.indexOf(QLatin1Char('+'));
        if (next >= 0)
            rest = rest.left(next);
        return wholeValue(rest, &profile, QStringLiteral("S"));
    };
    if (value.contains(QLatin1Char('+'))) {
        if (const auto n = after(QLatin1Char('+')))
            strength = 4 + int64_t(*n);
    } else if (value.contains(QLatin1Char('*'))) {
        if (const auto n = after(QLatin1Char('*')))
            strength = 4 * int64_t(*n);
    } else {
        strength = wholeValue(value, &profile, QStringLiteral("S")).value_or(4);
    }
    // The screen's strength modifier is added last, and the result is kept within 1..1,000,000 so
    // it stays positive and fits in an int.
    return int(std::clamp<int64_t>(strength + _strengthModifier, 1, 1'000'000));
}

WoundResult MathHammerScreenState::_calculateWoundResults(
    const Profile& profile, int toughness, const QStringList& keywords, const QStringList& targetKeywords,
    bool isRanged, double hitsToRoll, double automaticWounds, int targetWoundModifier,
    const QString& targetWoundModifierCondition, const QString& targetWoundModifierType) const {
    LoggingService::debug(QStringLiteral("=== WOUND CALCULATION START ==="));
    const int64_t s = _getWeaponStrength(profile);
    const int64_t t = toughness;
    const int base = WeaponRules::woundRollNeeded(s, t);
    bool conditionHolds = false;
    // The target's wound modifier applies only when its condition holds: "always", "s_gt_t"
    // (strength above toughness) or "s_gte_t". Any other condition turns it off.
    if (targetWoundModifierCondition == QLatin1String("always"))
        conditionHolds = true;
    else if (targetWoundModifierCondition == QLatin1String("s_gt_t"))
        conditionHolds = s > t;
    else if (targetWoundModifierCondition == QLatin1String("s_gte_t"))
        conditionHolds = s >= t;
    const int target =
        conditionHolds && modifierApplies(targetWoundModifier, targetWoundModifierType, isRanged)
            ? targetWoundModifier
            : 0;
    // Lance adds +1 to wound only after a charge.
    const int64_t own =
        int64_t(_woundModifier) + (_charged && _hasKeyword(keywords, QStringLiteral("lance")) ? 1 : 0);
    const int64_t total = std::clamp<int64_t>(target + own, -1, 1);
    const int needed = int(std::clamp<int64_t>(base - total, 2, 6));

    int critical = clampThreshold(_criticalWoundOn);
    // "Anti-Infantry 4+" against a target with the keyword "Infantry" (whole keyword, any case)
    // turns 4+ into a critical wound. When several Anti keywords match, the lowest threshold wins,
    // and none can make the screen's critical threshold higher.
    static const QRegularExpression anti(QStringLiteral("^Anti[-\\s](.+) (\\d)\\+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString& k : keywords) {
        const auto m = anti.match(k);
        if (!m.hasMatch())
            continue;
        const QString what = m.captured(1).trimmed();
        const bool matches =
            std::any_of(targetKeywords.begin(), targetKeywords.end(),
                        [&](const QString& tk) { return tk.compare(what, Qt::CaseInsensitive) == 0; });
        if (matches)
            critical = std::min(critical, clampThreshold(m.captured(2).toInt()));
    }
    int level = rerollLevel(_woundRerollLevel);
    // Twin-linked upgrades no reroll, or rerolling 1s, to full rerolls; fish-for-crits at level 3
    // is kept.
    if (_hasKeyword(keywords, QStringLiteral("twin-linked")) && level <= 1)
        level = 2;
    hitsToRoll = std::isfinite(hitsToRoll) ? std::max(0.0, hitsToRoll) : 0.0;
    automaticWounds = std::isfinite(automaticWounds) ? std::max(0.0, automaticWounds) : 0.0;
    const auto [normal, crit] = rerolledResults(hitsToRoll, (7 - needed) / 6.0, (7 - critical) / 6.0, level);
    WoundResult result;
    result.normalWounds = normal;
    result.criticalWounds = crit;
    // Automatic wounds are not rolled; they count only in the total, not as normal or critical
    // wounds.
    result.totalWounds = automaticWounds + normal + crit;
    LoggingService::debug(QStringLiteral("=== WOUND CALCULATION END ==="));
    return result;
}

int MathHammerScreenState::_getWeaponAP(const Profile& profile) const {
    const QString value = _getCharacteristicValue(profile, QStringLiteral("AP"));
    // A value beginning with "-" that is not a whole number (a missing AP,
    // "-" alone) reads as 0, like any other text that is not one.
    return wholeValue(value, &profile, QStringLiteral("AP")).value_or(0);
}

double MathHammerScreenState::_calculateSaveProbability(const Profile& profile, int save, int invul,
                                                        const QStringList& keywords, bool isRanged,
                                                        int targetApModifier,
                                                        const QString& targetApModifierType) const {
    LoggingService::debug(QStringLiteral("=== SAVE CALCULATION START ==="));
    const int64_t ap = _getWeaponAP(profile);
    const int64_t target =
        modifierApplies(targetApModifier, targetApModifierType, isRanged) ? targetApModifier : 0;
    // AP is read as a number that is zero or below, such as "-2". The target's modifier and the
    // screen's modifier are both subtracted, then the result is clamped to -99..0 so modifiers can
    // never improve the save. AP -1 with a target modifier of -1 becomes 0.
    const int64_t modifiedAp = std::clamp<int64_t>(ap - target - _apModifier, -99, 0);
    // Subtracting a negative AP worsens the save: a 3+ save against AP -2 becomes 5+.
    const int64_t afterAp = int64_t(save) - modifiedAp;
    int64_t cover = 0;
    // Cover adds 1 to the save for ranged attacks unless the weapon ignores cover, or unless it
    // would turn a save that started at 3+ or worse into 2+. A 3+ save at AP 0 gets no cover; a 3+
    // save at AP -1 goes from 4 to 3.
    if (isRanged && _cover && !_hasKeyword(keywords, QStringLiteral("ignores cover")) &&
        !(afterAp - 1 == 2 && save > 2))
        cover = 1;
    int64_t used = afterAp - cover;
    // An invulnerable save of 1 or more replaces the modified save only when it is lower; 0 means
    // the target has none. The result never goes below 2+.
    if (invul >= 1 && invul < used)
        used = invul;
    used = std::max<int64_t>(used, 2);
    LoggingService::debug(QStringLiteral("=== SAVE CALCULATION END ==="));
    // A save needing more than 6 cannot succeed; otherwise the chance is 7 - used faces out of
    // six.
    return used > 6 ? 0.0 : (7 - used) / 6.0;
}
