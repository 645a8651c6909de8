/*
 * Turns the current weapon selection into one breakdown row per counted profile, following each
 * weapon from attacks through hits, wounds and failed saves to damage and models killed.
 * _calculateTotalDamageWithBreakdown picks the profiles to count and passes each one, with its
 * profileCount, to _calculateWeaponBreakdown. That method chains the hit, wound, save and damage
 * helpers. totalDamage and totalModelsKilled then sum the rows. Melee or ranged is read from
 * _isRanged in both steps, so the guard and every row use the same mode.
 */
#include "view_models/mathhammer_screen_state.h"

#include "services/logging_service.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps only finite positive values, so NaN, infinities and negatives all become 0 and a row never
// shows a negative or undefined figure.
double finiteOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

} // namespace

QList<WeaponBreakdown> MathHammerScreenState::_calculateTotalDamageWithBreakdown(const TargetProfile& target) const {
    LoggingService::debug(QStringLiteral("=== TOTAL DAMAGE CALCULATION START ==="));
    QList<WeaponBreakdown> rows;
    // This is only a guard: when no non-null profile of the current kind survives
    // _removedProfileKeys, an empty list is returned. The rows themselves come from
    // _groupedProfiles and _ungroupedProfiles below.
    const bool anyQualifies = std::any_of(weaponProfiles.begin(), weaponProfiles.end(), [this](const auto& p) {
        return p && isWeaponOfType(*p, _isRanged) && !_removedProfileKeys.contains(_getProfileKey(*p));
    });
    if (!anyQualifies) {
        LoggingService::debug(QStringLiteral("No weapons found for calculation"));
        LoggingService::debug(QStringLiteral("=== TOTAL DAMAGE CALCULATION END ==="));
        return rows;
    }
    // The profiles counted: the chosen mode of each group, then the others.
    QList<std::pair<const Profile*, bool>> counted;
    for (qsizetype i = 0; i < _groupedProfiles.size(); ++i) {
        const ProfileList& group = _groupedProfiles[i];
        if (group.isEmpty())
            continue;
        // A missing or out-of-range selected index falls back to the group's first mode, e.g.
        // index 3 in a two-mode group counts mode 0.
        int mode = _selectedModeIndices.value(int(i), 0);
        if (mode < 0 || mode >= group.size())
            mode = 0;
        if (group[mode])
            counted.append({group[mode].get(), true});
    }
    for (const auto& profile : _ungroupedProfiles)
        if (profile)
            counted.append({profile.get(), false});
    LoggingService::debug(QStringLiteral("=== WEAPONS PROFILES SUMMARY ==="));
    for (const auto& [profile, grouped] : counted)
        LoggingService::debug(QStringLiteral("Weapon: %1, grouped: %2, count: %3")
                                  .arg(profile->name, grouped ? QStringLiteral("true") : QStringLiteral("false"))
                                  .arg(profileCount(*profile)));
    // One row per counted profile, in the order collected: grouped modes first, then ungrouped
    // profiles.
    for (const auto& [profile, grouped] : counted)
        rows.append(_calculateWeaponBreakdown(*profile, target, profileCount(*profile)));
    LoggingService::debug(QStringLiteral("=== TOTAL DAMAGE CALCULATION END ==="));
    return rows;
}

WeaponBreakdown MathHammerScreenState::_calculateWeaponBreakdown(const Profile& profile, const TargetProfile& target,
                                                                 int count) const {
    LoggingService::debug(QStringLiteral("=== WEAPON BREAKDOWN CALCULATION START ==="));
    const bool isRanged = _isRanged;
    const QStringList keywords = _getWeaponKeywords(profile);
    const int number = target.modelCount();
    // A negative count counts as none, e.g. 4 attacks per weapon with a count of 3 gives 12
    // expected attacks.
    const double attacks =
        finiteOrZero(_getWeaponAttacksWithKeywords(profile, number, keywords) * std::max(0, count));
    const int skill = _getWeaponSkill(profile);
    const HitResult hits = _calculateHitResults(profile, skill, keywords, isRanged, target.hitModifierOrDefault(),
                                                attacks, target.hitModifierTypeOrDefault());
    double hitsToRoll = hits.normalHits + hits.criticalHits + hits.sustainedHits;
    double automaticWounds = 0;
    // Lethal hits: critical hits skip the wound roll and become automatic wounds, e.g. 4 normal, 1
    // critical and 0.5 sustained hits give 4.5 hits to roll and 1 automatic wound.
    if (_hasLethalHits(keywords)) {
        hitsToRoll = hits.normalHits + hits.sustainedHits;
        automaticWounds = hits.criticalHits;
    }
    // The target's own keywords (a custom target never borrows a built-in's).
    const QStringList targetKeywords = number > 0 ? target.keywords : QStringList();
    const WoundResult wounds = _calculateWoundResults(
        profile, target.toughness, keywords, targetKeywords, isRanged, hitsToRoll, automaticWounds,
        target.woundModifierOrDefault(), target.woundModifierConditionOrDefault(), target.woundModifierTypeOrDefault());
    const double p = _calculateSaveProbability(profile, target.save, target.invul, keywords, isRanged,
                                               target.apModifierOrDefault(), target.apModifierTypeOrDefault());
    // Automatic wounds from lethal hits join the non-critical pool, so they still face a save.
    const double nonCritical = wounds.normalWounds + automaticWounds;
    const double critical = wounds.criticalWounds;
    // With devastating wounds, critical wounds skip the save, e.g. 3 non-critical and 1 critical
    // at save chance 0.5 give 2.5 failed saves instead of 2.
    const double failedSaves = _hasDevastatingWounds(keywords) ? nonCritical * (1 - p) + critical
                                                               : (nonCritical + critical) * (1 - p);
    const DamageResult damage =
        _calculateAccurateDamage(_getCharacteristicValue(profile, QStringLiteral("D")), target.wounds, number,
                                 target.feelNoPain, target.damageModifier, failedSaves, profile);
    WeaponBreakdown row;
    row.weaponName = profile.name;
    row.count = count;
    row.attacks = attacks;
    row.hits = finiteOrZero(hits.totalHits);
    row.wounds = finiteOrZero(wounds.totalWounds);
    row.failedSaves = finiteOrZero(failedSaves);
    row.damage = finiteOrZero(damage.damage);
    // A row never claims more kills than the target has models.
    row.modelsKilled = std::min(finiteOrZero(damage.modelsKilled), double(number));
    LoggingService::debug(QStringLiteral("=== WEAPON BREAKDOWN CALCULATION END ==="));
    return row;
}

double MathHammerScreenState::totalDamage(const QList<WeaponBreakdown>& rows) {
    double sum = 0;
    for (const auto& row : rows)
        sum += row.damage;
    return sum;
}

double MathHammerScreenState::totalModelsKilled(const QList<WeaponBreakdown>& rows, const TargetProfile& target) {
    double sum = 0;
    for (const auto& row : rows)
        sum += row.modelsKilled;
    // Capped again at the target's model count because each row is capped separately, e.g. 3 and 4
    // kills against 5 models give 5.
    return std::min(sum, double(target.modelCount()));
}
