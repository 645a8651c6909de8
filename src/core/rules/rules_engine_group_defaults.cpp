// Filling an entry group with its default selections: the group's limits,
// entries with a minimum per parent, the nested groups, the direct entries up
// to the group's minimum, free optional wargear and the group's default entry.

#include "rules/group_filling.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <QRegularExpression>

#include <algorithm>

using FillingRules::selectionsMax;
using FillingRules::selectionsMin;

namespace {

// Fills one entry group of a receiver selection with default selections and recurses into its
// nested groups. After name, visibility and walk-guard checks, it turns the group's processed
// constraints into a required count c (the minimum times parentNumber, less what already sits
// directly in the group) and a limit. It then adds, in order, per-parent minimums, the
// nested-group passes and nested fills, direct entries up to c, optional wargear and finally the
// default entry. A GroupFilling carries modelsAdded, remainingMinimum, the candidates and the
// added ids between these steps, and one SelectionBuild is shared by the whole recursion.
const QLatin1String kSelections{"selections"};
// Constraints of this scope are counted per parent, so their values are multiplied by
// parentNumber.
const QLatin1String kParent{"parent"};

// Group names whose defaults are the player's choice, in the order tested.
const QLatin1String kExcludedWords[] = {
    QLatin1String("Enhancements"),   QLatin1String("Battle Traits"), QLatin1String("Battle Tallies"),
    QLatin1String("Relics"),         QLatin1String("Battle Honours"), QLatin1String("Battle Scars"),
};

// The sentinel that stands for an absent maximum.
constexpr int64_t kNoMaximum = 99;

// The sum of the numbers of the children whose entry-group path contains the
// group id anywhere.
int64_t modelsContaining(const Selection& receiver, const QString& groupId) {
    int64_t total = 0;
    // This is a substring test, so children filed under a nested group whose path runs through
    // this group also count, unlike the direct count further down.
    for (const auto& child : receiver.selections()) {
        if (child->entryGroupId && child->entryGroupId->contains(groupId))
            total = NumberUtils::saturatingAdd(total, child->number);
    }
    return total;
}

// The lowest "selections" maximum with an id among the constraints the
// predicate keeps, starting from the sentinel (a constraint of the sentinel's
// value or above leaves it; a negative one means unlimited). Null when none
// is lower than the sentinel.
template <typename Keep> const Constraint* lowestMaximum(const SharedList<Constraint>& constraints, Keep keep) {
    const Constraint* lowest = nullptr;
    int64_t value = kNoMaximum;
    for (const auto& constraint : constraints) {
        if (constraint->field != kSelections || constraint->type != QLatin1String("max") ||
            constraint->id.isEmpty() || !keep(*constraint) || constraint->value < 0)
            continue;
        // The test is strictly lower, so among equal maximums the first one found wins; for values
        // 5, 3 and 120 the constraint of 3 is returned.
        if (constraint->value < value) {
            value = constraint->value;
            lowest = constraint.get();
        }
    }
    return lowest;
}

// True when any of the entry's own modifiers targets the "error" field; such entries are moved
// ahead in the direct-entry order.
bool hasErrorModifier(const SelectionEntry& entry) {
    return std::any_of(entry.modifiers.cbegin(), entry.modifiers.cend(),
                       [](const auto& modifier) { return modifier->field == QLatin1String("error"); });
}

// A direct candidate of the direct-entry step with its maximum.
struct LimitRecord {
    // Points into the filling's candidate list and is not owned.
    const FillingCandidate* candidate = nullptr;
    // The entry's selections maximum when the records are built, or 99 when it has none; it only
    // orders the records, because the adding step evaluates the maximum again.
    int64_t maxValue = kNoMaximum;
    // Scope of the first selections maximum, empty when there is none; "parent" makes the adding
    // step multiply by parentNumber.
    QString scope;
};

// The entry a group falls back on: a visible shield drone, the visible named
// default entry, the named default link's entry, else the first visible entry
// (or, for a group without entries, its first link's entry). Null when none.
Shared<SelectionEntry> defaultEntryOfGroup(const RulesEngine& engine, const SelectionEntryGroup& group) {
    for (const auto& entry : group.selectionEntries) {
        if ((entry->name.contains(QLatin1String("shield drone")) ||
             entry->name.contains(QLatin1String("Shield Drone"))) &&
            !engine.isEntryHidden(*entry))
            return entry;
    }
    for (const auto& entry : group.selectionEntries) {
        if (entry->id == group.defaultSelectionEntryId && !engine.isEntryHidden(*entry))
            return entry;
    }
    for (const auto& link : group.entryLinks) {
        if (link->id != group.defaultSelectionEntryId)
            continue;
        const LinkTarget target = engine.getSelectionEntryFromEntryLink(*link);
        if (target.found())
            return target.entry();
        // Only the first link with the default id is tried; if its target is not found, the search
        // moves on to the next step.
        break;
    }
    // Once the group has direct entries, links are not consulted here, and if every entry is
    // hidden the result is null.
    if (!group.selectionEntries.isEmpty()) {
        for (const auto& entry : group.selectionEntries) {
            if (!engine.isEntryHidden(*entry))
                return entry;
        }
        return nullptr;
    }
    if (!group.entryLinks.isEmpty()) {
        // Only the first link is tried, and its entry's visibility is not tested.
        const LinkTarget target = engine.getSelectionEntryFromEntryLink(*group.entryLinks.first());
        if (target.found())
            return target.entry();
    }
    return nullptr;
}

} // namespace

void RulesEngine::addDefaultSelectionsInGroup(Selection& receiver, const SelectionEntryGroup& group,
                                              Selection& contextSelection, const GroupDefaultsOptions& options,
                                              SelectionBuild* build) const {
    // A top-level call owns its build; nested calls receive the same pointer, so the guard and
    // budget span the whole recursion.
    std::optional<SelectionBuild> ownBuild;
    if (!build)
        build = &ownBuild.emplace();
    const auto info = [](const QString& message) { LoggingService::info(message); };
    const QString& name = group.name;
    // k multiplies every per-parent minimum and maximum below.
    const int64_t k = options.parentNumber;

    // Guards.
    LoggingService::debug(QStringLiteral("Checking group: \"") + name + QStringLiteral("\" (length: ") +
                          QString::number(name.size()) + QLatin1Char(')'));
    // These groups, and any group under an "Order of Battle" context, are never filled.
    if (name == QLatin1String("Default Entry") || name == QLatin1String("Crusade") ||
        contextSelection.name == QLatin1String("Order of Battle")) {
        LoggingService::debug(QStringLiteral("Skipping group: \"") + name +
                              QStringLiteral("\" - matched exclusion criteria"));
        return;
    }
    info(QStringLiteral("=== Processing group: ") + name + QStringLiteral(" with parentNumber: ") +
         QString::number(k) + QStringLiteral(" ==="));
    info(QStringLiteral("Group ID: ") + group.id);
    // These are substring tests, so a group whose name merely contains one of the words is skipped
    // as well.
    for (const QLatin1String word : kExcludedWords) {
        if (name.contains(word)) {
            LoggingService::debug(QStringLiteral("Tried to add ") + QString(word).toLower() +
                                  QStringLiteral(" to ") + receiver.name + QStringLiteral(", skipping"));
            return;
        }
    }
    if (isEntryHidden(group)) {
        LoggingService::warning(QStringLiteral("Group ") + name + QStringLiteral(" is hidden, skipping"));
        return;
    }
    // The step lives for the rest of the call, so the nested calls below run inside it; a refused
    // step or an exhausted build adds nothing.
    const DataWalkGuard::Step step(build->guard, group.id, group.name);
    if (!step || build->exhausted())
        return;

    GroupFilling filling(*this, receiver, group, contextSelection, options, *build);

    // Limits.
    filling.modelsAdded = modelsContaining(receiver, group.id);
    const SharedList<Constraint> processed = filling.processed(group.constraints, group);
    const Constraint* minimumConstraint = FillingRules::firstSelectionsConstraint(processed, QLatin1String("min"));
    // A min of 2 with k = 3 needs 6; a min without an id, or one of 0 or less, needs nothing.
    const int64_t minimum = minimumConstraint && !minimumConstraint->id.isEmpty() && minimumConstraint->value > 0
                                ? NumberUtils::saturatingMul(minimumConstraint->value, k)
                                : 0;
    const Constraint* parentMaximum =
        lowestMaximum(processed, [](const Constraint& constraint) { return constraint.scope == kParent; });
    // A parent-scoped max of 2 with k = 3 allows 6; without one, the sentinel gives 99 × 3 = 297.
    const int64_t groupMaximum =
        NumberUtils::saturatingMul(parentMaximum ? parentMaximum->value : kNoMaximum, k);
    const Constraint* otherMaximum =
        lowestMaximum(processed, [](const Constraint& constraint) { return constraint.scope != kParent; });
    int64_t room = kNoMaximum;
    // Other-scoped maximums apply only when the context selection's entry id ends with their
    // scope; the room is then that value minus this group's selections counted under the context,
    // for example 3 − 1 = 2.
    if (otherMaximum && contextSelection.entryId.endsWith(otherMaximum->scope))
        room = NumberUtils::saturatingSub(
            otherMaximum->value,
            GroupFilling::countSelectionsRecursively(contextSelection.selections(), group.id));
    const int64_t groupLimit = std::min(groupMaximum, room);
    // No room skips the whole group, minimum included.
    if (groupLimit <= 0) {
        info(QStringLiteral("Group ") + name + QStringLiteral(" has no room, skipping"));
        return;
    }
    int64_t inGroup = 0;
    // Only children whose last path segment is this group count here, not those of nested groups.
    for (const auto& child : receiver.selections()) {
        if (child->entryGroupId && RulesPaths::lastSegment(*child->entryGroupId) == group.id)
            inGroup = NumberUtils::saturatingAdd(inGroup, child->number);
    }
    // A minimum of 6 with 2 already in the group leaves 4; the result never drops below 0.
    const int64_t c = inGroup < 1 ? minimum : std::max<int64_t>(minimum - inGroup, 0);
    filling.remainingMinimum = c;

    // Candidates and nested groups.
    for (const auto& entry : group.selectionEntries)
        filling.candidates.append({entry, QString()});
    for (const auto& link : group.entryLinks)
        filling.candidates.append({getSelectionEntryFromEntryLink(*link).entry(), link->id});
    SharedList<SelectionEntryGroup> nestedGroups = group.selectionEntryGroups;
    for (const auto& link : group.entryLinks)
        nestedGroups.append(getSelectionEntryFromEntryLink(*link, {.groupOnly = true}).group());

    // "Battle Size": the strike force, once.
    if (name == QLatin1String("Battle Size")) {
        for (const FillingCandidate& candidate : std::as_const(filling.candidates)) {
            if (candidate.entry->name.contains(QLatin1String("Strike Force"))) {
                if (!candidate.entry->id.isEmpty())
                    addOrUpdateSelection(filling, candidate.entry, 1);
                break;
            }
        }
    }

    // Entries with a minimum per parent.
    for (const FillingCandidate& candidate : std::as_const(filling.candidates)) {
        const SelectionEntry& entry = *candidate.entry;
        if (entry.id.isEmpty())
            continue; // a link that leads to no entry
        const SharedList<Constraint> constraints = filling.processed(entry.constraints, entry);
        const auto found = std::find_if(constraints.cbegin(), constraints.cend(), [](const auto& constraint) {
            return constraint->type == QLatin1String("min") && constraint->scope == kParent;
        });
        if (found == constraints.cend() || (*found)->value < 1)
            continue;
        Shared<Constraint> perParent = *found;
        if (k > 1)
            perParent = perParent->copyWith({.value = NumberUtils::saturatingMul(perParent->value, k)});
        const int64_t needed =
            calculateModelsNeededToMin(receiver, entry, options.parentGroupId, group, *perParent);
        // The engine's limit can cut the needed count, and a result of 0 or less adds nothing.
        const int64_t number = getMaxAllowedToAdd(receiver, entry, needed, &contextSelection,
                                                  options.topLevelSelectionEntry);
        if (number > 0) {
            addOrUpdateSelection(filling, candidate.entry, number);
            info(QStringLiteral("Added ") + entry.name + QStringLiteral(" with ") + QString::number(number) +
                 QStringLiteral(" models"));
        }
    }

    // Nested groups: their passes, then each filled on its own.
    info(QStringLiteral("Processing nested groups based on group min:"));
    if (!nestedGroups.isEmpty()) {
        info(QStringLiteral("Found ") + QString::number(nestedGroups.size()) + QStringLiteral(" nested groups"));
        addNestedGroupDefaults(filling, nestedGroups);
    }
    const QString nestedPath =
        options.parentGroupId.isEmpty() ? group.id : options.parentGroupId + QStringLiteral("::") + group.id;
    // Each nested group is filled recursively under the path parentGroupId::groupId, with the same
    // k and the same build.
    for (const auto& nested : std::as_const(nestedGroups))
        addDefaultSelectionsInGroup(receiver, *nested, contextSelection,
                                    {.parentGroupId = nestedPath,
                                     .parentNumber = k,
                                     .topLevelSelectionEntry = options.topLevelSelectionEntry},
                                    build);

    // Direct entries up to the group's minimum.
    info(QStringLiteral("Post-sub-groups check-in for group ") + name);
    info(QStringLiteral("Total group models already added before sub-groups have been processed: ") +
         QString::number(filling.modelsAdded));
    // Recounted because the passes and the nested fills added under the same receiver.
    filling.modelsAdded = modelsContaining(receiver, group.id);
    info(QStringLiteral("Total group models already added after sub-groups have been processed: ") +
         QString::number(filling.modelsAdded));
    info(QStringLiteral("Processing direct selection entries and entry links up to group min (minus models "
                        "already added): ") +
         QString::number(c - filling.modelsAdded));
    if (!filling.candidates.isEmpty() && filling.modelsAdded < c) {
        static const QRegularExpression digit(QStringLiteral("\\d"));
        QList<LimitRecord> records;
        bool anyDigit = false;
        // Every candidate's name is checked for a digit, including candidates skipped below.
        for (const FillingCandidate& candidate : std::as_const(filling.candidates)) {
            anyDigit = anyDigit || candidate.entry->name.contains(digit);
            // Unresolved links and entries already added in this filling get no record.
            if (candidate.entry->id.isEmpty() || filling.addedEntryIds.contains(candidate.entry->id))
                continue;
            const SelectionEntry& entry = *candidate.entry;
            const SharedList<Constraint> constraints = filling.processed(entry.constraints, entry);
            const Constraint* maximum = FillingRules::firstSelectionsConstraint(constraints, QLatin1String("max"));
            records.append({&candidate, selectionsMax(constraints, kNoMaximum),
                            maximum ? maximum->scope : QString()});
        }
        // The records start in candidate order, reversed unless the group name contains
        // "Detachment" or some candidate name holds a digit. They are then stable-sorted by
        // ascending maximum, and error-modifier entries are moved first. For A (max 2), B (max 1),
        // C (max 2), reversing gives C, B, A and sorting gives B, C, A.
        if (!name.contains(QLatin1String("Detachment")) && !anyDigit)
            std::reverse(records.begin(), records.end());
        std::stable_sort(records.begin(), records.end(),
                         [](const LimitRecord& a, const LimitRecord& b) { return a.maxValue < b.maxValue; });
        std::stable_partition(records.begin(), records.end(), [](const LimitRecord& record) {
            return hasErrorModifier(*record.candidate->entry);
        });
        for (const LimitRecord& record : std::as_const(records)) {
            const SelectionEntry& entry = *record.candidate->entry;
            info(QStringLiteral("Processing entry ") + entry.name + QStringLiteral(" with max allowed: ") +
                 QString::number(record.maxValue));
            // The maximum is evaluated again at adding time, after the additions of the earlier
            // records.
            int64_t m = selectionsMax(filling.processed(entry.constraints, entry), kNoMaximum);
            info(QStringLiteral("Entry ") + entry.name + QStringLiteral(" has max allowed: ") + QString::number(m));
            if (record.scope == kParent) {
                info(QStringLiteral("Parent scope constraint found for ") + entry.name +
                     QStringLiteral(", multiplying max allowed: ") + QString::number(m) +
                     QStringLiteral(" by parent number: ") + QString::number(k));
                m = NumberUtils::saturatingMul(m, k);
            }
            // With m = 3, c = 5 and 4 already added, only 1 is asked for.
            const int64_t remaining = c - filling.modelsAdded;
            const int64_t number = getMaxAllowedToAdd(receiver, entry, std::min(m, remaining), &contextSelection,
                                                      options.topLevelSelectionEntry);
            info(QStringLiteral("Adding ") + QString::number(number) + QStringLiteral(" from entry ") + entry.name +
                 QStringLiteral(" (max: ") + QString::number(m) + QStringLiteral(", remaining needed: ") +
                 QString::number(remaining) + QLatin1Char(')'));
            if (number <= 0)
                continue;
            // The link id comes from the first candidate with this entry id, so an entry listed
            // both directly and through a link is added with the direct entry's empty link id.
            const auto first = std::find_if(
                filling.candidates.cbegin(), filling.candidates.cend(),
                [&](const FillingCandidate& candidate) { return candidate.entry->id == entry.id; });
            addOrUpdateSelection(filling, record.candidate->entry, number, first->entryLinkId, {}, true);
        }
    }

    // Free optional wargear up to the maximum the data states (none: nothing
    // beyond what an entry's own maximum asks).
    const bool groupMaximumStated =
        std::any_of(processed.cbegin(), processed.cend(), [&](const auto& constraint) {
            return constraint->field == kSelections && constraint->type == QLatin1String("max") &&
                   !constraint->id.isEmpty() && constraint->value >= 0 &&
                   (constraint->scope == kParent || contextSelection.entryId.endsWith(constraint->scope));
        });
    addMaxOptionalWargear(filling, group, groupMaximumStated ? std::optional<int64_t>(groupLimit) : std::nullopt,
                          filling.modelsAdded, {});

    // The group's default entry for what is still missing (one when nothing stands in it).
    if (filling.modelsAdded >= c && filling.modelsAdded != 0)
        return;
    int64_t number = std::max<int64_t>(c - filling.modelsAdded, 1);
    info(QStringLiteral("Adding ") + QString::number(number) + QStringLiteral(" remaining models using default entry"));
    const Shared<SelectionEntry> defaultEntry = defaultEntryOfGroup(*this, group);
    if (!defaultEntry) {
        LoggingService::warning(QStringLiteral("No valid default entry found for group: ") + name);
        return;
    }
    info(QStringLiteral("Adding new default selection: ") + defaultEntry->name);
    // Only when nothing stands in the group can the default entry's own minimum raise the number,
    // for example from 1 to 3.
    if (filling.modelsAdded == 0) {
        const SharedList<Constraint> defaultConstraints =
            filling.processed(defaultEntry->constraints, *defaultEntry);
        const Constraint* entryMinimum =
            FillingRules::firstSelectionsConstraint(defaultConstraints, QLatin1String("min"));
        if (entryMinimum && !entryMinimum->id.isEmpty()) {
            info(QStringLiteral("Min constraint found for default entry: ") + QString::number(entryMinimum->value));
            number = std::max(number, entryMinimum->value);
        }
    }
    addOrUpdateSelection(filling, defaultEntry, number, {}, {}, true);
}
