// The modifier pass: the modifiers of a selection's catalogue entry applied
// to the selection and, in turn, to its descendants.

#include "rules/rules_engine.h"

#include "rules/profile_modifier_service.h"
#include "rules/rules_engine_paths.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <algorithm>

namespace {

// Shared strings for the modifier tests below; the comparisons are exact and case-sensitive.
const QString kHidden = QStringLiteral("hidden");
const QString kTrue = QStringLiteral("true");
const QString kSet = QStringLiteral("set");
const QString kCategory = QStringLiteral("category");

// Only a set of hidden to exactly true counts; a set of hidden to any other value is neither taken
// from groups nor applied by the dispatch.
bool isHidingModifier(const Modifier& modifier) {
    return modifier.type == kSet && modifier.field == kHidden && modifier.value == kTrue;
}

// The first group of the list that the selection was chosen from: its
// entry-group path ends with the group's id.
const SelectionEntryGroup* matchingGroup(const SharedList<SelectionEntryGroup>& groups,
                                         const QString& groupPath) {
    // A group matches when the path ends with its id; the first such group in list order is
    // returned.
    for (const auto& group : groups) {
        if (groupPath.endsWith(group->id))
            return group.get();
    }
    return nullptr;
}

Shared<Cost> firstPointsCost(const SharedList<Cost>& costs) {
    for (const auto& cost : costs) {
        // The first cost whose type id equals the points field is taken; later points costs are
        // ignored.
        if (cost->typeId == RulesEngine::kPointsField)
            return cost;
    }
    return nullptr;
}

QString entryPointsValue(const SelectionEntry& entry) {
    const Shared<Cost> cost = firstPointsCost(entry.costs);
    // An entry with no points cost counts as "0", which is what a reset or a newly created cost
    // then stores.
    return cost ? cost->value : QStringLiteral("0");
}

// Replaces the cost at `index` of the selection's costs by a copy with the value.
void setCostValue(Selection& selection, qsizetype index, const QString& value) {
    // The cost is copied before its value changes, so a Cost record other lists still hold keeps
    // its old value; costs must be set and the index in range.
    auto changed = std::make_shared<Cost>(*(*selection.costs)[index]);
    changed->value = value;
    (*selection.costs)[index] = std::move(changed);
}

// A category a modifier adds. Its id is the category entry's id rather than
// a new random id: a reset drops the category and the next pass adds it
// again, and the roster file must come out the same every time.
Category addedCategory(const QString& entryId, const QString& name, bool primary) {
    return Category{primary, entryId, entryId, name, {}, {}};
}

} // namespace

// The affects path must start with "profiles." or contain ".profiles."; with no affects the answer
// is false, and for example "profiles.x" counts while "xprofiles.y" does not.
bool RulesEngine::isProfileTargeting(const Modifier& modifier) {
    return modifier.affects && (modifier.affects->startsWith(QLatin1String("profiles.")) ||
                                modifier.affects->contains(QLatin1String(".profiles.")));
}

void RulesEngine::handleModifiers(Selection& selection, const ModifierPassOptions& options) {
    // The unit is the top-level selection passed down by the parent call, or this selection itself
    // at the root; repeats and modifier evaluation are done against it.
    Selection& unit = options.topLevelSelection ? *options.topLevelSelection : selection;
    ProcessedModifiers ownSet;
    // At the root a fresh processed set is used; the recursion passes it by pointer, so every
    // selection in the tree shares one set for this pass.
    ProcessedModifiers& processed = options.processedModifiers ? *options.processedModifiers : ownSet;

    // The catalogue entry: a shared entry (whose modifiers the index holds
    // flattened), else an entry found below the unit's shared entry.
    const QString entryId = RulesPaths::lastSegment(selection.entryId).toString();
    // Modifiers of a shared entry are used as the index holds them; a fallback entry's modifiers
    // and modifier groups are flattened here. With no entry at all the selection and its
    // descendants are left untouched, costs included.
    Shared<SelectionEntry> entry = m_context.index.findSelectionEntry(entryId);
    SharedList<Modifier> modifiers;
    if (entry) {
        modifiers = entry->modifiers;
    } else {
        entry = _findSelectionEntryWithFallback(selection, entryId);
        if (!entry)
            return;
        modifiers = processModifiers(entry->modifiers, entry->modifierGroups);
    }

    // The hiding modifiers of the entry group the selection was chosen from.
    if (selection.entryGroupId && !selection.entryGroupId->isEmpty()) {
        const QString& groupPath = *selection.entryGroupId;
        const SelectionEntryGroup* group = nullptr;
        // Lookup tries the parent entry's groups first, then the shared groups, then the groups
        // nested in the first shared group whose name contains Enhancement; the break stops at
        // that first one even when it has no match.
        if (options.parentSelectionEntryGroups)
            group = matchingGroup(*options.parentSelectionEntryGroups, groupPath);
        if (!group)
            group = matchingGroup(m_context.index.sharedSelectionEntryGroups, groupPath);
        if (!group) {
            for (const auto& shared : m_context.index.sharedSelectionEntryGroups) {
                if (shared->name.contains(QLatin1String("Enhancement"))) {
                    group = matchingGroup(shared->selectionEntryGroups, groupPath);
                    break;
                }
            }
        }
        if (group) {
            // Only the group's hiding modifiers are taken; its other modifiers do not reach the
            // selection.
            for (const auto& modifier : group->modifiers) {
                if (isHidingModifier(*modifier))
                    modifiers.append(modifier);
            }
        }
    }

    // Points start from the entry's own cost on every pass.
    resetToDefaultCost(*entry, selection);

    const auto& forces = m_context.currentArmyList().forces();
    // Because points were reset just above, increments do not pile up across passes: an entry
    // worth 20 with an increment of 5 reads 25 after every pass, not 25 then 30.
    for (const auto& modifier : modifiers) {
        // In a rebuild, profile-targeting modifiers go to the profile service once per key of
        // selection, type, field, value and affects, recorded only when the modifier evaluated
        // true; outside a rebuild they fall through to the ordinary handling below.
        if (isProfileTargeting(*modifier)) {
            if (options.rebuild) {
                const ProcessedModifierKey key{&selection, modifier->type, modifier->field, modifier->value,
                                               modifier->affects.value_or(QString())};
                if (processed.contains(key))
                    continue;
                if (evaluateModifier(*modifier, selection, &unit)) {
                    ProfileModifierService::handleProfileModifier(selection, *modifier, forces,
                                                                  &RulesEngine::getParentSelection, unit);
                    processed.insert(key);
                }
                continue;
            }
        }
        // Points modifiers are evaluated with countLastIdSectionOnly set; every other modifier
        // uses the default evaluation options.
        const bool onPoints = modifier->field == kPointsField;
        if (!evaluateModifier(*modifier, selection, &unit, {.countLastIdSectionOnly = onPoints}))
            continue;
        // A repeat count below 1 drops the modifier; only a points modifier is scaled by the
        // count, the other effects apply once whatever it is.
        if (modifier->repeats && !modifier->repeats->isEmpty()) {
            // Repeats are counted around the unit, not the modified selection.
            const int64_t count = evaluateRepeat(*modifier, unit);
            if (count >= 1)
                _applyModifierWithRepeats(selection, *modifier, count, entry.get());
        } else {
            _applyModifierEffect(selection, *modifier, entry.get());
        }
    }

    // The modifiers of the entry's own profiles (the resolved entry is kept
    // alive here: it may be a new record that nothing else holds).
    const Shared<SelectionEntry> resolved = resolveProfiles(entry);
    for (const auto& profile : resolved->profiles)
        handleProfileModifiers(selection, *profile, &unit);

    // Descend over a copy of the child list.
    std::vector<Selection*> children;
    children.reserve(selection.selections().size());
    for (const auto& child : selection.selections())
        children.push_back(child.get());
    // Children look up their chosen group first among this entry's groups, share the processed set
    // and rebuild flag, and keep this call's unit.
    const ModifierPassOptions childOptions{.parentSelectionEntryGroups = &entry->selectionEntryGroups,
                                           .processedModifiers = &processed,
                                           .rebuild = options.rebuild,
                                           .topLevelSelection = &unit};
    for (Selection* child : children)
        handleModifiers(*child, childOptions);
}

void RulesEngine::_applyModifierWithRepeats(Selection& selection, const Modifier& modifier, int64_t count,
                                            const SelectionEntry* entry) {
    if (count < 1)
        return;
    _applyModifierEffect(selection, modifier, entry, count);
}

void RulesEngine::_applyModifierEffect(Selection& selection, const Modifier& modifier,
                                       const SelectionEntry* entry, int64_t times) {
    // Dispatch order: set-primary on category, then any type on the points field, then add on
    // category, then hiding; a modifier matching none of them is ignored.
    if (modifier.type == QLatin1String("set-primary") && modifier.field == kCategory) {
        handleSetPrimaryModifier(selection, modifier, m_context.currentGameSystem.get());
    } else if (modifier.field == kPointsField) {
        Shared<SelectionEntry> shared;
        // With no entry passed, the shared entry named by the last segment of the selection's
        // entry id is looked up and held here while it is used.
        if (!entry) {
            shared =
                m_context.index.findSelectionEntry(RulesPaths::lastSegment(selection.entryId).toString());
            entry = shared.get();
        }
        if (!entry) {
            LoggingService::warning(QStringLiteral("Selection entry not found for modifier: ") +
                                    selection.name);
            LoggingService::warning(QStringLiteral("Cannot apply points modifier: invalid selection entry"));
            return;
        }
        handlePointsModifier(selection, modifier, *entry, times);
    } else if (modifier.type == QLatin1String("add") && modifier.field == kCategory) {
        handleAddCategoryModifier(selection, modifier);
    } else if (isHidingModifier(modifier)) {
        selection.isHidden = true;
    }
}

void RulesEngine::handlePointsModifier(Selection& selection, const Modifier& modifier,
                                       const SelectionEntry& entry, int64_t times) {
    if (!selection.costs)
        selection.costs = SharedList<Cost>();
    SharedList<Cost>& costs = *selection.costs;
    qsizetype index = std::find_if(costs.begin(), costs.end(),
                                   [&](const Shared<Cost>& cost) { return cost->typeId == modifier.field; }) -
                      costs.begin();
    // A missing points cost is created from the entry's points value; the index from the failed
    // search then equals the new cost's position at the end.
    if (index == costs.size()) {
        auto created = std::make_shared<Cost>();
        created->name = QStringLiteral("pts");
        created->typeId = modifier.field;
        created->value = entryPointsValue(entry);
        costs.append(std::move(created));
    }

    const QString& type = modifier.type;
    if (type == kSet) {
        // A set stores the modifier's text as it is, without parsing or scaling by the repeat
        // count.
        setCostValue(selection, index, modifier.value);
        return;
    }
    const bool increment = type == QLatin1String("increment");
    // Types other than set, increment and decrement change nothing, though a points cost may
    // already have been created above.
    if (!increment && type != QLatin1String("decrement"))
        return;
    // The change is the parsed value times the repeat count, at least 1, with saturating
    // arithmetic: a current 20 with increment 5 and times 3 gives 35.
    const int64_t change =
        NumberUtils::saturatingMul(CostService::readCostValue(modifier.value), std::max<int64_t>(1, times));
    const int64_t current = CostService::readCostValue(costs[index]->value);
    const int64_t result =
        increment ? NumberUtils::saturatingAdd(current, change) : NumberUtils::saturatingSub(current, change);
    setCostValue(selection, index, QString::number(result));
}

void RulesEngine::handleSetPrimaryModifier(Selection& selection, const Modifier& modifier,
                                           const GameSystem* gameSystem) const {
    if (!gameSystem) {
        LoggingService::warning(QStringLiteral("Cannot apply set-primary modifier: gameSystem is null"));
        return;
    }
    if (!selection.categories)
        selection.categories = QList<Category>();
    QList<Category>& categories = *selection.categories;
    const QString& entryId = modifier.value;
    const auto hasEntry = [&](const Category& category) { return category.entryId == entryId; };
    // When the target category is already primary nothing changes; otherwise every primary flag is
    // cleared before one is set.
    if (std::any_of(categories.begin(), categories.end(),
                    [&](const Category& category) { return hasEntry(category) && category.primary; }))
        return;
    for (Category& category : categories)
        category.primary = false;
    const auto existing = std::find_if(categories.begin(), categories.end(), hasEntry);
    if (existing != categories.end()) {
        existing->primary = true;
        return;
    }
    // A category not yet on the selection is taken from the game system's category entries and
    // added as primary; with no entry of that id there, the selection is left with no primary
    // category.
    for (const auto& categoryEntry : gameSystem->categoryEntries) {
        if (categoryEntry->id == entryId) {
            categories.append(addedCategory(entryId, categoryEntry->name, true));
            return;
        }
    }
}

void RulesEngine::handleAddCategoryModifier(Selection& selection, const Modifier& modifier) const {
    const QString& entryId = modifier.value;
    // A category already present by entry id is not added twice; the modifier value is the
    // category entry id.
    if (selection.categories &&
        std::any_of(selection.categories->begin(), selection.categories->end(),
                    [&](const Category& category) { return category.entryId == entryId; }))
        return;
    const Shared<CategoryEntry> categoryEntry = m_context.index.findCategoryEntry(entryId);
    // An unknown id is logged and the categories are left as they were, without creating an empty
    // list.
    if (!categoryEntry) {
        LoggingService::warning(QStringLiteral("Category entry not found for id: ") + entryId);
        return;
    }
    if (!selection.categories)
        selection.categories = QList<Category>();
    selection.categories->append(addedCategory(entryId, categoryEntry->name, false));
}

void RulesEngine::resetToDefaultCost(const SelectionEntry& entry, Selection& selection) {
    // A selection with no cost list gets no points cost from a reset; only the first points cost
    // is reset, and it is rewritten only when its value differs, which avoids a needless copy.
    if (!selection.costs)
        return;
    const SharedList<Cost>& costs = *selection.costs;
    for (qsizetype index = 0; index < costs.size(); ++index) {
        if (costs[index]->typeId == kPointsField) {
            const QString value = entryPointsValue(entry);
            if (costs[index]->value != value)
                setCostValue(selection, index, value);
            return;
        }
    }
}
