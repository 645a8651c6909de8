#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <cstdint>

// Small rules shared by the expected-value engine and the simulation, so both
// read a weapon's keywords, the target's modifiers and the wound roll alike.
namespace WeaponRules {

// A keyword as keyword comparisons read it: lower case, without '-' and blanks.
inline QString normalizeKeyword(const QString& keyword) {
    QString out;
    out.reserve(keyword.size());
    for (QChar c : keyword.toLower())
        if (c != QLatin1Char('-') && !c.isSpace())
            out.append(c);
    return out;
}

// Whether one of `keywords` is `name` once both are normalised ("Lethal Hits" is "lethal-hits").
inline bool hasKeyword(const QStringList& keywords, const QString& name) {
    const QString wanted = normalizeKeyword(name);
    for (const QString& keyword : keywords)
        if (normalizeKeyword(keyword) == wanted)
            return true;
    return false;
}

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

// The roll a wound needs (2+ to 6+) from the attack's strength and the target's toughness.
inline int woundRollNeeded(int64_t strength, int64_t toughness) {
    if (strength >= 2 * toughness)
        return 2;
    if (strength > toughness)
        return 3;
    if (strength == toughness)
        return 4;
    if (2 * strength > toughness)
        return 5;
    return 6;
}

} // namespace WeaponRules
