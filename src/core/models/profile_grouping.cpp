/*
 * Walks a selection tree depth first and sorts each profile it finds into a unit, weapon or other
 * list, counting Unit and weapon profiles under their profile key. A Unit profile's count comes
 * from the model-count breakdown of the node that holds it, matched by name. A weapon's count is
 * the holding node's number. getAllProfilesGrouped then orders the weapons by range text, orders
 * the other list by rank, and regroups it so each sub-profile follows its parent and repeated ids
 * drop out. The model-total and rule walks are separate recursions over the same node views.
 */
#include "models/profile_grouping.h"

#include "utils/number_utils.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kKeywords = QStringLiteral("Keywords");
const QString kDescription = QStringLiteral("Description");
const QString kUnitType = QStringLiteral("Unit");
const QString kInvulnerable = QStringLiteral("Invulnerable Save");

// The name without a final lower-case "s".
QString singular(const QString& name) {
    // Only one trailing lower-case "s" is removed, and case matters, so a final "S" stays.
    if (name.endsWith(QLatin1Char('s')))
        return name.left(name.size() - 1);
    return name;
}

// The number of the first breakdown name that matches the Unit profile's
// name (equal or containing, with or without a final "s"), else `fallback`.
int64_t modelNumberFor(const QString& profileName, const OrderedMap<int64_t>& breakdown, int64_t fallback) {
    const QString p1 = singular(profileName);
    // The first match in breakdown order wins, and containment is tested both raw and singular.
    // Example: profile "Intercessor" against {"Sergeant": 1, "Intercessors": 4} gives 4, because
    // "Intercessors" contains "Intercessor". An empty profile name matches the first entry, since
    // every name contains it.
    for (const auto& [name, number] : breakdown) {
        const QString n1 = singular(name);
        if (name == profileName || name.contains(profileName) || n1 == p1 || n1.contains(p1))
            return number;
    }
    return fallback;
}

// An invulnerable save shown by its name alone: one empty "Description".
std::shared_ptr<Profile> invulnerableReplacement(const Profile& profile) {
    // The copy keeps identity, visibility and modifier fields but none of the source's
    // characteristics. Its one Description is a fresh Characteristic with only its name set.
    auto copy = std::make_shared<Profile>();
    copy->name = profile.name;
    copy->typeId = profile.typeId;
    copy->typeName = profile.typeName;
    copy->hidden = profile.hidden;
    copy->id = profile.id;
    copy->modifiers = profile.modifiers;
    copy->modifierGroups = profile.modifierGroups;
    copy->isModified = profile.isModified;
    auto description = std::make_shared<Characteristic>();
    description->name = kDescription;
    copy->characteristics = {description};
    return copy;
}

void addCount(OrderedMap<int64_t>& counts, const QString& key, int64_t add) {
    // A new key starts from 0. Saturating addition caps at the limit instead of wrapping: adding 2
    // and then 3 under one key gives 5.
    counts.insert(key, NumberUtils::saturatingAdd(counts.value(key).value_or(0), add));
}

void addProfiles(const SelectionNodeView& node, GroupedProfiles& grouped) {
    if (const auto& profiles = node.profiles()) {
        // The breakdown is computed once per node that has profiles, before its loop. It covers
        // that node and its descendants only.
        const OrderedMap<int64_t> breakdown = getModelCountBreakdown(node);
        for (const auto& profile : *profiles) {
            if (!profile)
                continue;
            // The order of the tests matters. The exact "Unit" match goes first, so any other type
            // containing "weapon" lands in weapons. The invulnerable check runs only for the
            // remaining types, and a name ending in "*" keeps its full characteristics.
            if (profile->typeName == kUnitType) {
                // When no breakdown name matches, the node's own number is counted.
                addCount(grouped.counts, profileKey(*profile), modelNumberFor(profile->name, breakdown, node.number()));
                grouped.unit.append(profile);
            } else if (profile->typeName.contains(QLatin1String("weapon"), Qt::CaseInsensitive)) {
                addCount(grouped.counts, profileKey(*profile), node.number());
                grouped.weapons.append(profile);
            } else if (profile->name.startsWith(kInvulnerable) && !profile->name.endsWith(QLatin1Char('*'))) {
                grouped.other.append(invulnerableReplacement(*profile));
            } else {
                grouped.other.append(profile);
            }
        }
    }
    // A node's own profiles are added before its children's, so each list follows tree order.
    for (qsizetype i = 0; i < node.childCount(); ++i)
        addProfiles(node.child(i), grouped);
}

QString rangeOf(const Profile& profile) {
    for (const auto& characteristic : profile.characteristics) {
        if (characteristic && characteristic->name == QLatin1String("Range"))
            return characteristic->value;
    }
    // "Z" stands in for a missing Range. Ranges compare code by code, so digits and upper-case
    // letters before "Z" sort ahead, and "6\"" sorts after "24\"" because '6' is greater than '2'.
    return QStringLiteral("Z");
}

void sortWeapons(ProfileList& weapons) {
    // Each range is read once up front rather than in every comparison. The stable sort keeps
    // collection order among equal ranges.
    QList<std::pair<QString, std::shared_ptr<Profile>>> keyed;
    keyed.reserve(weapons.size());
    for (const auto& profile : weapons)
        keyed.append({rangeOf(*profile), profile});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return QString::compare(a.first, b.first) < 0; });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        weapons[i] = keyed[i].second;
}

// Each id once, every sub-profile (type name = a profile's name) directly
// after its parent.
void regroupOther(ProfileList& other) {
    ProfileList output;
    output.reserve(other.size());
    QSet<QString> placed;
    // Example: [A, x, B with type name "A"] becomes [A, B, x]. A later profile with an id already
    // placed is dropped. A follower that sits before its parent stays where it is. Only one level
    // is pulled: a pulled follower's own followers keep their place.
    for (qsizetype i = 0; i < other.size(); ++i) {
        const auto& profile = other[i];
        if (placed.contains(profile->id))
            continue;
        output.append(profile);
        placed.insert(profile->id);
        for (qsizetype j = i + 1; j < other.size(); ++j) {
            const auto& follower = other[j];
            if (!placed.contains(follower->id) && follower->typeName == profile->name) {
                output.append(follower);
                placed.insert(follower->id);
            }
        }
    }
    other = std::move(output);
}

void collectRules(const SelectionNodeView& node, SharedList<Rule>& rules) {
    if (const auto& own = node.rules())
        rules.append(*own);
    for (qsizetype i = 0; i < node.childCount(); ++i)
        collectRules(node.child(i), rules);
}

void collectBreakdown(const SelectionNodeView& node, OrderedMap<int64_t>& breakdown) {
    for (qsizetype i = 0; i < node.childCount(); ++i) {
        const Selection& child = node.child(i);
        // Every child is recorded, models or not; a repeated name overwrites its number in place.
        breakdown.insert(child.name, child.number);
        collectBreakdown(child, breakdown);
    }
}

} // namespace

int profileRank(const QString& name) {
    if (name.startsWith(kInvulnerable))
        return 1;
    if (name.startsWith(QLatin1String("Leader")))
        return 3;
    if (name.startsWith(QLatin1String("Damaged")))
        return 4;
    return 2;
}

void sortProfilesByRank(ProfileList& profiles) {
    QSet<QString> typeNames;
    for (const auto& profile : profiles)
        typeNames.insert(profile->typeName);
    // Type names are gathered over the whole list first, so a profile that other profiles name as
    // their type sorts ahead within its rank. That keeps parents ahead for regroupOther.
    std::stable_sort(profiles.begin(), profiles.end(), [&typeNames](const auto& a, const auto& b) {
        const int rankA = profileRank(a->name);
        const int rankB = profileRank(b->name);
        if (rankA != rankB)
            return rankA < rankB;
        const bool typeA = typeNames.contains(a->name);
        const bool typeB = typeNames.contains(b->name);
        if (typeA != typeB)
            return typeA;
        // Case-sensitive comparison, so "Zeal" sorts before "aura".
        return QString::compare(a->name, b->name) < 0;
    });
}

QString profileKey(const Profile& profile) {
    // The "::" after the name is always written; further separators go only between
    // characteristics. Because Keywords and Description are skipped, profiles differing only in
    // those share a key and are counted together.
    QString key = profile.name + QLatin1String("::");
    bool first = true;
    for (const auto& characteristic : profile.characteristics) {
        if (!characteristic || characteristic->name == kKeywords || characteristic->name == kDescription)
            continue;
        if (!first)
            key += QLatin1String("::");
        first = false;
        key += characteristic->name + QLatin1Char(':') + characteristic->value;
    }
    return key;
}

const QStringList& GroupedProfiles::groupNames() {
    static const QStringList names{QStringLiteral("Unit"), QStringLiteral("Weapons"), QStringLiteral("Other")};
    return names;
}

const ProfileList& GroupedProfiles::group(const QString& name) const {
    // The static empty list keeps the returned reference valid for unknown names.
    static const ProfileList none;
    if (name == QLatin1String("Unit"))
        return unit;
    if (name == QLatin1String("Weapons"))
        return weapons;
    if (name == QLatin1String("Other"))
        return other;
    return none;
}

GroupedProfiles getAllProfilesGrouped(const SelectionNodeView& node) {
    GroupedProfiles grouped;
    addProfiles(node, grouped);
    if (!grouped.weapons.isEmpty())
        sortWeapons(grouped.weapons);
    if (!grouped.other.isEmpty()) {
        // The rank sort must come first: regroupOther keeps the order of parents and only pulls
        // followers behind them, while sorting afterwards would split them again.
        sortProfilesByRank(grouped.other);
        regroupOther(grouped.other);
    }
    return grouped;
}

OrderedMap<int64_t> getModelCountBreakdown(const SelectionNodeView& node) {
    OrderedMap<int64_t> breakdown;
    // The node counts itself only when it is a model; its children are always walked.
    if (node.isModel())
        breakdown.insert(node.name(), node.number());
    collectBreakdown(node, breakdown);
    return breakdown;
}

int64_t getTotalModelCount(const SelectionNodeView& node) {
    // Non-model nodes add 0 but their children are still visited; sums saturate instead of
    // overflowing.
    int64_t total = node.isModel() ? node.number() : 0;
    for (qsizetype i = 0; i < node.childCount(); ++i)
        total = NumberUtils::saturatingAdd(total, getTotalModelCount(node.child(i)));
    return total;
}

SharedList<Rule> getAllNestedRules(const SelectionNodeView& node) {
    SharedList<Rule> rules;
    collectRules(node, rules);
    return rules;
}
