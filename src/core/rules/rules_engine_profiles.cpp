// The modifiers a catalogue profile carries, applied to a selection's copy of
// that profile.

#include "rules/rules_engine.h"

#include <algorithm>

// Each modifier targets only the selection's profile whose id equals the catalogue profile's id.
// An affects filter that names another profile type skips the modifier before any condition is
// evaluated.
void RulesEngine::handleProfileModifiers(Selection& selection, const Profile& profile,
                                         Selection* topLevelSelection) const {
    for (const auto& modifier : profile.modifiers) {
        if (modifier->affects && !_doesModifierAffectProfile(*modifier, profile))
            continue;
        // The target is looked up before the conditions are counted: without
        // one nothing changes either way.
        if (!selection.profiles)
            continue;
        const auto& profiles = *selection.profiles;
        const auto target = std::find_if(profiles.begin(), profiles.end(),
                                         [&](const auto& own) { return own->id == profile.id; });
        // A missing match or an empty id leaves the selection unchanged for this modifier.
        if (target == profiles.end() || (*target)->id.isEmpty())
            continue;
        if (evaluateModifier(*modifier, selection, topLevelSelection))
            applyProfileModifierEffect(**target, *modifier);
    }
}

// A modifier without affects, or with an affects lacking the "profiles." prefix, applies to every
// profile. "profiles.Unit" matches only a profile whose typeName is "Unit".
bool RulesEngine::_doesModifierAffectProfile(const Modifier& modifier, const Profile& profile) {
    static const QString prefix = QStringLiteral("profiles.");
    if (!modifier.affects || !modifier.affects->startsWith(prefix))
        return true;
    return QStringView(*modifier.affects).mid(prefix.size()) == profile.typeName;
}

// The first characteristic whose typeId equals modifier.field is the target. Only "set" changes
// it; any other modifier type finds the target and leaves it unchanged.
void RulesEngine::applyProfileModifierEffect(Profile& target, const Modifier& modifier) {
    const auto& characteristics = target.characteristics;
    const auto found =
        std::find_if(characteristics.begin(), characteristics.end(),
                     [&](const auto& characteristic) { return characteristic->typeId == modifier.field; });
    if (found == characteristics.end() || (*found)->typeId.isEmpty())
        return;
    if (modifier.type == QLatin1String("set"))
        (*found)->value = modifier.value;
}
