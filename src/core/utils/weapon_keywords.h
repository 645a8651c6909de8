#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

// Small readers shared by the expected-value engine and the simulation, so
// both read a weapon's keywords and the target's modifiers alike.
namespace WeaponKeywords {

// The first keyword that starts with `prefix` (lower case), ignoring case; null when none does.
inline const QString* firstStartingWith(const QStringList& keywords, QLatin1String prefix) {
    for (const QString& keyword : keywords)
        if (keyword.toLower().startsWith(prefix))
            return &keyword;
    return nullptr;
}

// Whether a target modifier of `type` ("all", "ranged" or "melee") applies to this attack.
inline bool modifierApplies(int modifier, const QString& type, bool isRanged) {
    return modifier != 0 && (type == QLatin1String("all") || (type == QLatin1String("ranged") && isRanged) ||
                             (type == QLatin1String("melee") && !isRanged));
}

} // namespace WeaponKeywords
