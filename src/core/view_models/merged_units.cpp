/*
 * Builds merged cards from a force's top-level selections. findAttachedUnits groups the attached
 * selections by the host id they name and looks up each host once. It hands each group to
 * mergeUnits, which concatenates names, profiles and children and combines costs, rules,
 * categories, notes and counters into one MergedUnit. The lookup helpers search top-level
 * selections only, and the first match wins. MergedUnit keeps raw pointers to the host, the
 * attached units and the children, so those selections must outlive it.
 */
#include "view_models/merged_units.h"

#include "utils/number_utils.h"

#include <QSet>

namespace {

// A selection attached to its own id counts as not attached, as does one with an empty or unset
// attached field.
bool isAttached(const Selection& selection) {
    return selection.attached && !selection.attached->isEmpty() && *selection.attached != selection.id;
}

// renamed is false for the host, so its profiles stay as they are. For an attached unit "Captain",
// the profile "Bolt pistol" is replaced by a copyWith result named "Bolt pistol (Captain)", while
// a profile named "Captain" is appended unchanged. Null profiles are skipped.
void appendProfiles(ProfileList& into, const Selection& unit, bool renamed) {
    if (!unit.profiles)
        return;
    for (const auto& profile : *unit.profiles) {
        if (!profile)
            continue;
        if (!renamed || profile->name == unit.name)
            into.append(profile);
        else
            into.append(profile->copyWith({.name = profile->name + QStringLiteral(" (") + unit.name +
                                                   QLatin1Char(')')}));
    }
}

// The key carries the unit's name but not its id. Two attached units with the same name therefore
// sum the same counter into one entry, and both are recorded as sources.
void appendCounters(OrderedMap<MergedCounter>& into, const Selection& unit) {
    if (!unit.counters)
        return;
    for (const auto& [name, value] : *unit.counters) {
        const QString key = name + QStringLiteral(" (") + unit.name + QLatin1Char(')');
        // A key seen for the first time starts from a default counter. The updated copy is written
        // back with insert.
        MergedCounter counter = into.value(key).value_or(MergedCounter{});
        counter.value = NumberUtils::saturatingAdd(counter.value, value);
        counter.sources.append(MergedCounterSource{unit.id, name});
        into.insert(key, std::move(counter));
    }
}

} // namespace

namespace MergedUnits {

const Selection* findTopLevel(const Force& force, const QString& id) {
    // Returning early means a selection with an empty id never matches.
    if (id.isEmpty())
        return nullptr;
    for (const auto& selection : force.selections()) {
        if (selection->id == id)
            return selection.get();
    }
    return nullptr;
}

const Selection* findTopLevel(const ArmyList& roster, const QString& id) {
    // Forces are searched in roster order, so a match in an earlier force wins.
    for (const auto& force : roster.forces()) {
        if (const Selection* found = findTopLevel(*force, id))
            return found;
    }
    return nullptr;
}

const Force* findForceHolding(const ArmyList& roster, const QString& id) {
    for (const auto& force : roster.forces()) {
        if (findTopLevel(*force, id))
            return force.get();
    }
    return nullptr;
}

// With a null host, id, entryId, number and type stay default and the name starts as
// kUnknownUnitName. Example: host "Squad" with "Captain" and "Medic" attached gives "Squad +
// Captain + Medic".
MergedUnit mergeUnits(const Selection* host, const QList<const Selection*>& attached) {
    MergedUnit unit;
    unit.host = host;
    unit.attachedUnits = attached;
    // The host goes first in units, so its rules and categories are recorded before any attached
    // unit's.
    QList<const Selection*> units;
    if (host) {
        unit.id = host->id;
        unit.name = host->name;
        unit.entryId = host->entryId;
        unit.number = host->number;
        unit.type = host->type;
        units.append(host);
    } else {
        unit.name = QString(kUnknownUnitName);
    }
    for (const Selection* member : attached) {
        unit.name += QStringLiteral(" + ") + member->name;
        units.append(member);
    }

    ProfileList profiles;
    if (host)
        appendProfiles(profiles, *host, false);
    for (const Selection* member : attached)
        appendProfiles(profiles, *member, true);
    unit.profiles = std::move(profiles);

    for (const Selection* member : attached) {
        for (const auto& child : member->selections())
            unit.children.append(child.get());
    }
    if (host) {
        for (const auto& child : host->selections())
            unit.children.append(child.get());
    }

    SharedList<Cost> costs;
    SharedList<Rule> rules;
    QSet<QString> ruleNames;
    QList<Category> categories;
    QSet<QString> categoryNames;
    QStringList notes;
    OrderedMap<MergedCounter> counters;
    for (const Selection* member : units) {
        const bool isHost = member == host;
        if (member->costs)
            costs.append(*member->costs);
        if (member->rules) {
            for (const auto& rule : *member->rules) {
                // Every host rule is kept, even one whose name repeats. An attached unit's rule is
                // dropped when that name is already taken.
                if (!rule || (!isHost && ruleNames.contains(rule->name)))
                    continue;
                rules.append(rule);
                ruleNames.insert(rule->name);
            }
        }
        if (member->categories) {
            for (const Category& category : *member->categories) {
                if (!isHost && categoryNames.contains(category.name))
                    continue;
                categories.append(category);
                categoryNames.insert(category.name);
            }
        }
        if (member->notes && !member->notes->isEmpty())
            notes.append(member->name + QStringLiteral(": ") + *member->notes);
        appendCounters(counters, *member);
        // An unset deployed field counts as false; one member deployed marks the whole merged unit
        // deployed.
        if (member->deployed.value_or(false))
            unit.deployed = true;
    }
    unit.costs = std::move(costs);
    unit.rules = std::move(rules);
    unit.categories = std::move(categories);
    // notes and counters are assigned only when at least one member contributed something.
    if (!notes.isEmpty())
        unit.notes = notes.join(QStringLiteral("\n\n"));
    if (!counters.isEmpty())
        unit.counters = std::move(counters);
    return unit;
}

QList<MergedUnit> findAttachedUnits(const Force& force) {
    // Host id -> [host, attached...], in the order hosts are first named.
    OrderedMap<QList<const Selection*>> groups;
    // Each host is looked up once, when its id is first seen; a missing host is stored as null and
    // becomes the placeholder in mergeUnits.
    QHash<QString, const Selection*> hosts;
    for (const auto& selection : force.selections()) {
        if (!isAttached(*selection))
            continue;
        const QString& hostId = *selection->attached;
        if (!groups.contains(hostId)) {
            groups.insert(hostId, {});
            hosts.insert(hostId, findTopLevel(force, hostId));
        }
        // The member list is read out, extended and written back, keeping the host id's first-seen
        // position.
        QList<const Selection*> members = *groups.value(hostId);
        members.append(selection.get());
        groups.insert(hostId, std::move(members));
    }
    QList<MergedUnit> merged;
    merged.reserve(groups.size());
    for (const auto& [hostId, members] : groups)
        merged.append(mergeUnits(hosts.value(hostId), members));
    return merged;
}

// The checks run in order: the selection's own attached field, then its merged unit's host, then
// whether its id is a host id. findAttachedUnits rebuilds every group on each call that reaches
// the last step.
const Selection* getMainUnitForAttached(const SelectionNodeView& selection, const Force& force) {
    const QString attached = selection.attached();
    if (!attached.isEmpty() && attached != selection.id())
        return findTopLevel(force, attached);
    if (const MergedUnit* unit = selection.mergedUnit())
        return unit->host;
    // Placeholder merged units have an empty id, so an empty id could only match those; it returns
    // none instead.
    if (selection.id().isEmpty())
        return nullptr;
    for (const MergedUnit& unit : findAttachedUnits(force)) {
        if (unit.id == selection.id())
            return unit.host;
    }
    return nullptr;
}

} // namespace MergedUnits
