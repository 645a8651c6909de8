/*
 * Answers the overlay feed's use-count questions by combining the source's two count tables with
 * the UseRules helpers. The static queries pass straight through to UseRules. The member queries
 * build a use id for each profile of a selection under its top-level unit and look that id up. A
 * missing id reads as 0, and an empty table makes each member query return at once, before any id
 * is built.
 */
#include "view_models/overlay_feed_source.h"

#include "view_models/use_tracking.h"

// Only the top-level id is passed on, so the same holder and profile under two different units
// give two separate ids and two separate counts.
QString OverlayFeedSource::useId(const Selection& topLevel, const Selection& holder, const Profile& profile) {
    return UseRules::useId(topLevel.id, holder, profile);
}

bool OverlayFeedSource::hasOneShotKeyword(const Profile& profile) { return UseRules::hasOneShotKeyword(profile); }

bool OverlayFeedSource::hasOncePerBattleDescription(const Profile& profile) {
    return UseRules::hasOncePerBattleDescription(profile);
}

bool OverlayFeedSource::isOneShotWeapon(const Profile& profile) { return UseRules::isOneShotWeapon(profile); }

bool OverlayFeedSource::hasUsedWeapons(const Selection& selection, const Selection& topLevel) const {
    if (usedWeaponCounts.isEmpty() || !selection.profiles)
        return false;
    for (const auto& profile : *selection.profiles) {
        // Any weapon-type profile counts here, not only one-shot ones, and only the selection's
        // own profiles are checked (children are not).
        if (profile && UseRules::isWeaponType(*profile) && getWeaponUsedCount(useId(topLevel, selection, *profile)) > 0)
            return true;
    }
    return false;
}

bool OverlayFeedSource::hasUsedAbilities(const Selection& selection, const Selection& topLevel) const {
    if (usedAbilityCounts.isEmpty())
        return false;
    if (selection.profiles) {
        for (const auto& profile : *selection.profiles) {
            if (profile && UseRules::isAbilityType(*profile) &&
                getAbilityUsedCount(useId(topLevel, selection, *profile)) >= 1)
                return true;
        }
    }
    // Unlike the weapon check, this one descends through every child, so a use on a nested wargear
    // selection marks the whole branch; the top-level id stays fixed throughout the recursion.
    for (const auto& child : selection.selections()) {
        if (hasUsedAbilities(*child, topLevel))
            return true;
    }
    return false;
}

int64_t OverlayFeedSource::getMaxWeaponCountForSelection(const Selection& selection) {
    return UseRules::getMaxWeaponCountForSelection(selection);
}

int64_t OverlayFeedSource::getUsedWeaponCountForSelection(const Selection& selection, const Selection& topLevel) const {
    if (usedWeaponCounts.isEmpty() || !selection.profiles)
        return 0;
    int64_t total = 0;
    for (const auto& profile : *selection.profiles) {
        // Only one-shot weapons add to the sum. For example, two one-shot profiles used 1 and 2
        // times give 3, while uses of ordinary weapons are ignored.
        if (profile && UseRules::isOneShotWeapon(*profile))
            total += getWeaponUsedCount(useId(topLevel, selection, *profile));
    }
    return total;
}

const Selection* OverlayFeedSource::findSelectionContainingProfile(const Selection& selection, const Profile& profile) {
    const auto found = UseRules::findSelectionContainingProfile(selection, profile);
    // An empty result from UseRules becomes nullptr, so callers test a plain pointer.
    return found ? found->selection() : nullptr;
}
