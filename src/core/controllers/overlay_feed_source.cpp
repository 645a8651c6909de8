/*
 * Answers game-day overlay questions about weapon and ability uses: which profiles are one-shot
 * weapons or abilities, how many uses are allowed, and how many are recorded for a selection. Each
 * recorded use is keyed by useId, which joins the top-level selection id, the holder's entry id
 * and the profile id. Look-ups in usedWeaponCounts and usedAbilityCounts must therefore pass the
 * same top-level selection that was used when counting. Weapon checks read only a selection's own
 * profiles, while the ability check and the profile search also descend into child selections.
 */
#include "controllers/overlay_feed_source.h"

namespace {

// Returns the first characteristic with this exact, case-sensitive name, skipping null entries, or
// null when none matches.
const Characteristic* firstCharacteristic(const Profile& profile, QLatin1String name) {
    for (const auto& characteristic : profile.characteristics) {
        if (characteristic && characteristic->name == name)
            return characteristic.get();
    }
    return nullptr;
}

// A case-insensitive substring test, so "Weapon" and "Ranged Weapons" both count.
bool isWeaponType(const Profile& profile) {
    return profile.typeName.contains(QLatin1String("weapon"), Qt::CaseInsensitive);
}

// "Abilities" does not contain "ability", so the plural needs its own exact test; any other name
// matches on a case-insensitive substring.
bool isAbilityType(const Profile& profile) {
    return profile.typeName == QLatin1String("Abilities") ||
           profile.typeName.contains(QLatin1String("ability"), Qt::CaseInsensitive);
}

} // namespace

QString OverlayFeedSource::useId(const Selection& topLevel, const Selection& holder, const Profile& profile) {
    // An empty entryId falls back to the holder's own id. Example: top-level "u1", entryId "e7"
    // and profile "p3" give "u1::e7::p3".
    const QString& entry = holder.entryId.isEmpty() ? holder.id : holder.entryId;
    return topLevel.id + QStringLiteral("::") + entry + QStringLiteral("::") + profile.id;
}

bool OverlayFeedSource::hasOneShotKeyword(const Profile& profile) {
    const Characteristic* keywords = firstCharacteristic(profile, QLatin1String("Keywords"));
    if (!keywords || keywords->value.isEmpty() || keywords->value == QLatin1String("-"))
        return false;
    // Most keyword lists hold no "one shot" at all: look before splitting.
    if (!keywords->value.contains(QLatin1String("one shot"), Qt::CaseInsensitive))
        return false;
    // Matches whole keywords only: "Assault, One Shot" gives true, while "One Shot Blast" passes
    // the substring test above but fails here.
    const QStringList parts = keywords->value.split(QStringLiteral(", "));
    for (const QString& part : parts) {
        if (part.trimmed().toLower() == QLatin1String("one shot"))
            return true;
    }
    return false;
}

bool OverlayFeedSource::hasOncePerBattleDescription(const Profile& profile) {
    const Characteristic* description = firstCharacteristic(profile, QLatin1String("Description"));
    if (!description || description->value.isEmpty() || description->value == QLatin1String("-"))
        return false;
    const QString& text = description->value;
    // A text that names both phrases is rejected, because the second test finds "once per battle
    // round" anywhere in the text.
    return text.contains(QLatin1String("once per battle"), Qt::CaseInsensitive) &&
           !text.contains(QLatin1String("once per battle round"), Qt::CaseInsensitive);
}

bool OverlayFeedSource::isOneShotWeapon(const Profile& profile) {
    return isWeaponType(profile) && hasOneShotKeyword(profile);
}

bool OverlayFeedSource::hasUsedWeapons(const Selection& selection, const Selection& topLevel) const {
    if (usedWeaponCounts.isEmpty() || !selection.profiles)
        return false;
    for (const auto& profile : *selection.profiles) {
        // Only the selection's own profiles are read; child selections are not searched for
        // weapons.
        if (profile && isWeaponType(*profile) && getWeaponUsedCount(useId(topLevel, selection, *profile)) > 0)
            return true;
    }
    return false;
}

bool OverlayFeedSource::hasUsedAbilities(const Selection& selection, const Selection& topLevel) const {
    if (usedAbilityCounts.isEmpty())
        return false;
    if (selection.profiles) {
        for (const auto& profile : *selection.profiles) {
            // One recorded use is enough. After the own profiles, the search recurses into every
            // child with the same top-level selection, so the keys stay tied to the unit.
            if (profile && isAbilityType(*profile) && getAbilityUsedCount(useId(topLevel, selection, *profile)) >= 1)
                return true;
        }
    }
    for (const auto& child : selection.selections()) {
        if (hasUsedAbilities(*child, topLevel))
            return true;
    }
    return false;
}

int64_t OverlayFeedSource::getMaxWeaponCountForSelection(const Selection& selection) {
    if (!selection.profiles)
        return 1;
    for (const auto& profile : *selection.profiles) {
        // With a one-shot weapon, each model has one use: number 3 gives 3, while 0 or a negative
        // number gives 1. Without one, the limit is 1.
        if (profile && isOneShotWeapon(*profile))
            return std::max<int64_t>(selection.number, 1);
    }
    return 1;
}

int64_t OverlayFeedSource::getUsedWeaponCountForSelection(const Selection& selection, const Selection& topLevel) const {
    if (usedWeaponCounts.isEmpty() || !selection.profiles)
        return 0;
    int64_t total = 0;
    for (const auto& profile : *selection.profiles) {
        // Adds up the counts of every one-shot weapon profile; other weapons add nothing.
        if (profile && isOneShotWeapon(*profile))
            total += getWeaponUsedCount(useId(topLevel, selection, *profile));
    }
    return total;
}

const Selection* OverlayFeedSource::findSelectionContainingProfile(const Selection& selection, const Profile& profile) {
    if (selection.profiles) {
        for (const auto& own : *selection.profiles) {
            // A profile matches by id, or by name together with type name. The first match in
            // depth-first order wins, with the selection itself checked before its children.
            if (own && (own->id == profile.id || (own->name == profile.name && own->typeName == profile.typeName)))
                return &selection;
        }
    }
    for (const auto& child : selection.selections()) {
        if (const Selection* found = findSelectionContainingProfile(*child, profile))
            return found;
    }
    return nullptr;
}
