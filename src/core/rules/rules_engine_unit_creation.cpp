// Unit creation: a new top-level selection made from a catalogue entry, and
// the child selections the game data gives it by default.

#include "rules/rules_engine.h"

#include "rules/constraints_service.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

namespace {

// The first constraint of the type on the field "selections".
Shared<Constraint> firstSelectionsConstraint(const SharedList<Constraint>& constraints, QLatin1String type) {
    for (const auto& constraint : constraints) {
        if (constraint->type == type && constraint->field == QLatin1String("selections"))
            return constraint;
    }
    return nullptr;
}

// How many of a child entry a new unit starts with: its minimum, else a
// small maximum (up to 3) taken whole, else one. A minimum of 0 gives none.
int64_t childEntryQuantity(const SharedList<Constraint>& constraints) {
    const Shared<Constraint> minimum = firstSelectionsConstraint(constraints, QLatin1String("min"));
    if (minimum && !minimum->id.isEmpty())
        return minimum->value;
    const Shared<Constraint> maximum = firstSelectionsConstraint(constraints, QLatin1String("max"));
    // A negative maximum is unlimited, not "none".
    if (maximum && maximum->value >= 0 && maximum->value <= 3)
        return maximum->value;
    return 1;
}

bool isNeverLinkedByDefault(const QString& name) {
    static const QStringList words = {QStringLiteral("Warlord"), QStringLiteral("Character"),
                                      QStringLiteral("Unaligned Forces"),
                                      QStringLiteral("Unaligned Fortifications"), QStringLiteral("Legends")};
    for (const QString& word : words) {
        if (name.contains(word))
            return true;
    }
    return false;
}

// A "pts" cost above 0: options that cost points are never added by default.
bool costsPoints(const SelectionEntry& entry) {
    for (const auto& cost : entry.costs) {
        if (cost->name != QLatin1String("pts"))
            continue;
        bool ok = false;
        const double value = cost->value.trimmed().toDouble(&ok);
        if (ok && value > 0)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<Selection> RulesEngine::newUnitFromEntry(const SelectionEntry& entry) const {
    auto unit =
        newSelectionFromEntry(entry, generateUniqueId(), EntryPath::topLevel(entry.entryLinkid, entry.id), 1);
    // A unit carries costs and rules only when its entry has some.
    if (entry.costs.isEmpty())
        unit->costs.reset();
    if (entry.rules.isEmpty())
        unit->rules.reset();
    unit->resetSelections(true);
    return unit;
}

void RulesEngine::addUnitDefaultChildren(Selection& unit, const SelectionEntry& entry) const {
    const ConstraintsService constraints(*this);
    SelectionBuild build;

    // Child entries, from the last to the first (not tested for being hidden).
    for (auto it = entry.selectionEntries.crbegin(); it != entry.selectionEntries.crend(); ++it) {
        const SelectionEntry& child = **it;
        if (child.name == QLatin1String("Blackstone Fragments"))
            continue;
        int64_t quantity = 1;
        if (!child.constraints.isEmpty())
            quantity = childEntryQuantity(
                constraints.processConstraintModifiers(child.constraints, unit, child, &unit));
        quantity = applyErrorModifierAdjustment(unit, quantity, child, unit.selections(),
                                                QStringLiteral("child entry"));
        if (quantity >= 1)
            addSelectionToSelection(unit, child, {.numberToAdd = quantity, .topLevelSection = &unit}, &build);
    }

    // Entry links, from the first to the last.
    for (const auto& link : entry.entryLinks) {
        const LinkTarget target = getSelectionEntryFromEntryLink(*link, {.allowGroups = true});
        const LinkTarget resolved = target.isGroup() ? LinkTarget(resolveProfiles(target.group()))
                                                     : LinkTarget(resolveProfiles(target.entry()));
        if (isEntryHidden(resolved.subject(), &unit)) {
            LoggingService::warning(QStringLiteral("Entry ") + resolved.name() +
                                    QStringLiteral(" is hidden, skipping"));
            continue;
        }
        if (!resolved.found())
            continue;
        if (resolved.isGroup()) {
            addDefaultSelectionsInGroup(unit, *resolved.group(), unit,
                                        {.parentNumber = 1, .topLevelSelectionEntry = &entry}, &build);
            continue;
        }
        const SelectionEntry& linked = *resolved.entry();
        if (isNeverLinkedByDefault(linked.name) || costsPoints(linked))
            continue;
        int64_t quantity = 1;
        if (!linked.constraints.isEmpty()) {
            const SharedList<Constraint> rewritten =
                constraints.processConstraintModifiers(linked.constraints, unit, linked, &unit);
            for (const auto& constraint : rewritten) {
                if (constraint->type == QLatin1String("min") && constraint->value > 0 &&
                    constraint->scope == QLatin1String("parent")) {
                    if (!constraint->id.isEmpty())
                        quantity = NumberUtils::saturatingMul(constraint->value, unit.number);
                    break;
                }
            }
        }
        quantity = applyErrorModifierAdjustment(unit, quantity, linked, unit.selections(),
                                                QStringLiteral("entry link"));
        addSelectionToSelection(unit, linked, {.numberToAdd = quantity, .topLevelSection = &unit}, &build);
    }

    // Entry groups, from the last to the first.
    for (auto it = entry.selectionEntryGroups.crbegin(); it != entry.selectionEntryGroups.crend(); ++it)
        addDefaultSelectionsInGroup(unit, **it, unit, {.parentNumber = 1, .topLevelSelectionEntry = &entry},
                                    &build);

    // The groups of the unit's models still short of their minimum, filled
    // again now that the whole unit stands: a model's options can depend on
    // what the models built after it took.
    std::vector<Selection*> children;
    for (const auto& child : unit.selections())
        children.push_back(child.get());
    for (Selection* child : children) {
        const Shared<SelectionEntry> childEntry =
            _findChildEntryRecursively(entry, RulesPaths::lastSegment(child->entryId).toString());
        if (!childEntry)
            continue;
        for (const auto& group : childEntry->selectionEntryGroups) {
            if (groupShortOfMinimum(*child, *group, unit))
                addDefaultSelectionsInGroup(
                    *child, *group, unit,
                    {.parentNumber = child->number, .topLevelSelectionEntry = childEntry.get()}, &build);
        }
    }
}

bool RulesEngine::groupShortOfMinimum(Selection& receiver, const SelectionEntryGroup& group,
                                      Selection& unit) const {
    if (group.hidden || isEntryHidden(group, &unit))
        return false;
    int64_t count = 0;
    for (const auto& child : receiver.selections()) {
        if (child->entryGroupId && child->entryGroupId->contains(group.id))
            count = NumberUtils::saturatingAdd(count, child->number);
    }
    const ConstraintsService constraints(*this);
    for (const auto& constraint :
         constraints.processConstraintModifiers(group.constraints, receiver, group, &unit)) {
        if (constraint->type == QLatin1String("min") && constraint->field == QLatin1String("selections") &&
            constraint->scope == QLatin1String("parent") && constraint->value > 0 &&
            count < NumberUtils::saturatingMul(constraint->value, receiver.number))
            return true;
    }
    return false;
}

void RulesEngine::reduceDuplicateCosts(Selection& unit) {
    if (!unit.costs || unit.costs->size() < 2)
        return;
    SharedList<Cost> kept;
    for (const auto& cost : *unit.costs) {
        const bool seen = std::any_of(kept.cbegin(), kept.cend(), [&](const Shared<Cost>& other) {
            return other->name == cost->name && other->typeId == cost->typeId && other->value == cost->value;
        });
        if (!seen)
            kept.append(cost);
    }
    unit.costs = std::move(kept);
}
