// The local steps of the group filling: adding or topping up a child,
// growing a model's wargear with it, free optional wargear, the models still
// needed for a minimum, the two recursive counters and the constraint pickers.

#include "rules/group_filling.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <algorithm>
#include <limits>

// --- Pickers ----------------------------------------------------------------------

const Constraint* FillingRules::firstSelectionsConstraint(const SharedList<Constraint>& constraints,
                                                          QLatin1String type) {
    for (const auto& constraint : constraints) {
        if (constraint->field == QLatin1String("selections") && constraint->type == type)
            return constraint.get();
    }
    return nullptr;
}

int64_t FillingRules::selectionsMin(const SharedList<Constraint>& constraints, int64_t fallback) {
    const Constraint* minimum = firstSelectionsConstraint(constraints, QLatin1String("min"));
    return minimum ? minimum->value : fallback;
}

int64_t FillingRules::selectionsMax(const SharedList<Constraint>& constraints, int64_t fallback) {
    const Constraint* maximum = firstSelectionsConstraint(constraints, QLatin1String("max"));
    return maximum && maximum->value >= 0 ? maximum->value : fallback;
}

int FillingRules::droneRank(const QString& name) {
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("shield drone")))
        return 3;
    if (lower.contains(QLatin1String("gun drone")))
        return 2;
    if (lower.contains(QLatin1String("marker drone")))
        return 1;
    if (lower.contains(QLatin1String("drone")))
        return 4;
    return 5;
}

bool FillingRules::hasPositiveCost(const SharedList<Cost>& costs) {
    return std::any_of(costs.cbegin(), costs.cend(), [](const auto& cost) {
        bool ok = false;
        const double value = cost->value.trimmed().toDouble(&ok);
        return ok && value > 0;
    });
}

// --- The filling state -------------------------------------------------------------

GroupFilling::GroupFilling(const RulesEngine& engine, Selection& receiver, const SelectionEntryGroup& group,
                           Selection& contextSelection, const GroupDefaultsOptions& options,
                           SelectionBuild& build)
    : receiver(receiver), group(group), contextSelection(contextSelection),
      parentGroupId(options.parentGroupId), parentNumber(options.parentNumber),
      topLevelSelectionEntry(options.topLevelSelectionEntry), constraints(engine), build(build) {}

SharedList<Constraint> GroupFilling::processed(const SharedList<Constraint>& list,
                                               const RulesSubject& owner) const {
    return constraints.processConstraintModifiers(list, receiver, owner, &receiver);
}

SharedList<Constraint> GroupFilling::processedInContext(const SharedList<Constraint>& list,
                                                        const RulesSubject& owner) const {
    return constraints.processConstraintModifiers(list, receiver, owner, &contextSelection);
}

// The roster tree is owned, so the walks over selections cannot cycle.
int64_t GroupFilling::countSelectionsRecursively(const Selection::Children& selections, const QString& groupId) {
    int64_t count = 0;
    for (const auto& selection : selections) {
        if (selection->entryGroupId && selection->entryGroupId->endsWith(groupId))
            count = NumberUtils::saturatingAdd(count, selection->number);
        count = NumberUtils::saturatingAdd(count, countSelectionsRecursively(selection->selections(), groupId));
    }
    return count;
}

int64_t RulesEngine::countSelectionsRecursively(const Selection::Children& selections, const QString& entryId,
                                                const std::optional<QString>& targetGroupId) {
    int64_t count = 0;
    for (const auto& selection : selections) {
        if (selection->entryId.endsWith(entryId) &&
            (!targetGroupId ||
             (selection->entryGroupId && selection->entryGroupId->contains(*targetGroupId))))
            count = NumberUtils::saturatingAdd(count, selection->number);
        // Below the first level every selection of the entry counts, whatever its group.
        count = NumberUtils::saturatingAdd(count,
                                           countSelectionsRecursively(selection->selections(), entryId, std::nullopt));
    }
    return count;
}

// --- Steps -----------------------------------------------------------------------------

namespace {

// Whether `childPath` is the path of a child of the entry below `parentPath`:
// "<parent>::<entry id>", or "<parent>::<link id>::<entry id>" when the child
// was added through an entry link.
bool isChildPathOfEntry(QStringView childPath, const QString& parentPath, const QString& entryId) {
    if (childPath.size() <= parentPath.size() + 2 || !childPath.startsWith(parentPath) ||
        childPath.mid(parentPath.size(), 2) != QLatin1String("::"))
        return false;
    const QStringView rest = childPath.mid(parentPath.size() + 2);
    if (rest == entryId)
        return true;
    if (rest.size() <= entryId.size() + 2 || !rest.endsWith(entryId) ||
        rest.mid(rest.size() - entryId.size() - 2, 2) != QLatin1String("::"))
        return false;
    const QStringView link = rest.left(rest.size() - entryId.size() - 2);
    return !link.contains(QLatin1String("::"));
}

// The entry-group path the filling gives a child it adds: the enclosing
// group path, the group's id, and "::" and `groupId` when that is not empty.
QString fillingGroupPath(const QString& parentGroupId, const QString& ownGroupId, const QString& groupId) {
    QString path = parentGroupId.isEmpty() ? ownGroupId : parentGroupId + QStringLiteral("::") + ownGroupId;
    if (!groupId.isEmpty())
        path += QStringLiteral("::") + groupId;
    return path;
}

// The first child of the receiver that stands for the entry in the group
// (entry-group path `groupPath` before the receiver's own is put in front),
// added directly or through a link; null when none. A child of the same
// entry in another group is another option and is never topped up.
Selection* childOfEntry(const Selection& receiver, const QString& entryId, const QString& groupPath) {
    const QString expectedGroup = EntryPath::childGroup(receiver.entryGroupId, groupPath);
    for (const auto& child : receiver.selections()) {
        if (isChildPathOfEntry(child->entryId, receiver.entryId, entryId) &&
            child->entryGroupId.value_or(QString()) == expectedGroup)
            return child.get();
    }
    return nullptr;
}

} // namespace

void RulesEngine::addOrUpdateSelection(GroupFilling& filling, const Shared<SelectionEntry>& added,
                                       int64_t value, const QString& entryLinkId, const QString& groupId,
                                       bool optional) const {
    const SelectionEntry& entry = *added;
    if (value < 1) {
        LoggingService::info(QStringLiteral("    Value to add is less than 1, skipping"));
        return;
    }
    if (isEntryHidden(entry, &filling.contextSelection)) {
        LoggingService::warning(QStringLiteral("Entry ") + entry.name + QStringLiteral(" is hidden, skipping"));
        return;
    }
    const QString groupPath = fillingGroupPath(filling.parentGroupId, filling.group.id, groupId);
    if (Selection* existing = childOfEntry(filling.receiver, entry.id, groupPath)) {
        existing->number = NumberUtils::saturatingAdd(existing->number, value);
        updateChildSelections(*existing, entry, value);
    } else {
        const Shared<SelectionEntry> resolved = resolveProfiles(added);
        const auto add = [&] {
            addSelectionToSelection(filling.receiver, *resolved,
                                    {.entryLinkId = entryLinkId,
                                     .numberToAdd = value,
                                     .selectionEntryGroupId = groupPath,
                                     .topLevelSection = &filling.contextSelection},
                                    &filling.build);
        };
        // The check reads the maximums per the receiver's number: a filling
        // for another parent number is not checked.
        if (!optional || filling.parentNumber != filling.receiver.number)
            add();
        else if (!addKeepingMaximums(filling.receiver, filling.group, filling.build, *resolved, add))
            return; // taken back (or nothing added): it counts nothing
        filling.addedEntryIds.append(entry.id);
    }
    filling.modelsAdded = NumberUtils::saturatingAdd(filling.modelsAdded, value);
}

void RulesEngine::updateChildSelections(Selection& selection, const SelectionEntry& entry, int64_t value) {
    if (entry.type != QLatin1String("model") || !selection.hasSelections())
        return;
    // The number before it grew: a child that stood fewer times is an option
    // of some of the models (one per unit, say), not wargear of each.
    const int64_t before = NumberUtils::saturatingSub(selection.number, value);
    QStringList seenGroups;
    for (const auto& child : selection.selections()) {
        const QString path = child->entryGroupId.value_or(QString());
        if (!path.isEmpty()) {
            if (seenGroups.contains(path))
                continue; // only the first child of an option group grows
            seenGroups.append(path);
        }
        if (child->number >= before)
            child->number = NumberUtils::saturatingAdd(child->number, value);
    }
}

void RulesEngine::addMaxOptionalWargear(GroupFilling& filling, const SelectionEntryGroup& group,
                                        std::optional<int64_t> maximum, int64_t current,
                                        QStringList skippedEntryIds) const {
    QList<FillingCandidate> candidates;
    for (const auto& entry : group.selectionEntries)
        candidates.append({entry, QString()});
    for (const auto& link : group.entryLinks)
        candidates.append({getSelectionEntryFromEntryLink(*link).entry(), link->id});
    std::reverse(candidates.begin(), candidates.end());
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return FillingRules::droneRank(a.entry->name) > FillingRules::droneRank(b.entry->name);
    });
    // Each round takes one more entry out of the candidates, so this ends.
    while (!maximum || current < *maximum) {
        const auto chosen = std::find_if(candidates.cbegin(), candidates.cend(), [&](const auto& candidate) {
            const SelectionEntry& entry = *candidate.entry;
            return !entry.id.isEmpty() && entry.type != QLatin1String("model") &&
                   !skippedEntryIds.contains(entry.id) && !isEntryHidden(entry, &filling.contextSelection) &&
                   !FillingRules::hasPositiveCost(entry.costs);
        });
        if (chosen == candidates.cend())
            return;
        const FillingCandidate candidate = *chosen;
        const SelectionEntry& entry = *candidate.entry;
        skippedEntryIds.append(entry.id);
        // Only a maximum the data states is filled: on the entry (per parent
        // model) or on the group. With neither, the entry stays a choice.
        // The processed list owns the constraints a modifier changed: it
        // stays alive while its maximum is read.
        const SharedList<Constraint> entryConstraints = filling.processedInContext(entry.constraints, entry);
        const Constraint* entryMaximum =
            FillingRules::firstSelectionsConstraint(entryConstraints, QLatin1String("max"));
        const bool entryStated = entryMaximum && entryMaximum->value >= 0;
        if (!entryStated && !maximum)
            continue;
        int64_t asked = entryStated ? NumberUtils::saturatingMul(entryMaximum->value, filling.parentNumber)
                                    : std::numeric_limits<int64_t>::max();
        if (maximum)
            asked = std::min(asked, *maximum - current);
        const int64_t allowed = getMaxAllowedToAdd(filling.receiver, entry, asked, &filling.contextSelection,
                                                   filling.topLevelSelectionEntry, filling.parentNumber, group.id);
        // With the entry alone, like the default entry: a child of the entry
        // that stands already (through its link or not) is topped up.
        const int64_t before = filling.modelsAdded;
        addOrUpdateSelection(filling, candidate.entry, allowed, {}, {}, true);
        current = NumberUtils::saturatingAdd(current, filling.modelsAdded - before);
    }
}

int64_t RulesEngine::calculateModelsNeededToMin(const Selection& receiver, const SelectionEntry& entry,
                                                const QString& parentGroupId, const SelectionEntryGroup& group,
                                                const Constraint& minimum) {
    const Selection* existing =
        childOfEntry(receiver, entry.id, fillingGroupPath(parentGroupId, group.id, QString()));
    if (!existing || existing->number <= 0)
        return minimum.value;
    return std::max<int64_t>(minimum.value - existing->number, 0);
}
