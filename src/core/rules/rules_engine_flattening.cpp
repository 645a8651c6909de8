// Modifier flattening, repeat counts and condition flattening.

#include "rules/rules_engine.h"

#include "utils/number_utils.h"

// Flattens modifiers and modifier groups into one list, works out how many times a modifier
// repeats for a subject, and gathers the conditions of nested condition groups. Flattening keeps
// the plain modifiers first, then adds copies of the members of each "and" group, each copy
// carrying that group's conditions. Repeat evaluation adds up one share per repeat, each share
// computed from a count taken by the engine's scope counters.
SharedList<Modifier> RulesEngine::processModifiers(const SharedList<Modifier>& modifiers,
                                                   const SharedList<ModifierGroup>& modifierGroups) {
    if (modifierGroups.isEmpty())
        return modifiers;
    SharedList<Modifier> flattened;
    qsizetype count = modifiers.size();
    for (const auto& group : modifierGroups)
        count += group->modifiers.size();
    flattened.reserve(count);
    flattened.append(modifiers);
    for (const auto& group : modifierGroups) {
        // A group without a type counts as "and"; any other type ("or", or an
        // empty type) contributes nothing.
        if (group->type && *group->type != QLatin1String("and"))
            continue;
        for (const auto& member : group->modifiers) {
            // Copying leaves the shared member untouched; the copy lists the member's own
            // conditions first, then the group's.
            auto copy = std::make_shared<Modifier>(*member); // repeats are kept
            copy->conditions = member->conditions + group->conditions;
            copy->conditionGroups = member->conditionGroups + group->conditionGroups;
            flattened.append(std::move(copy));
        }
    }
    return flattened;
}

int64_t RulesEngine::evaluateRepeat(const Modifier& modifier, const RulesSubject& subject,
                                    std::optional<Selection*> topLevelSelection) const {
    if (!modifier.repeats)
        return 0;
    // The "model" count below always uses the subject's selection; the other counts use this unit.
    Selection* unit = topLevelSelection ? *topLevelSelection : subject.selection();
    int64_t total = 0;
    for (const auto& repeat : *modifier.repeats) {
        if (repeat->value <= 0)
            continue; // no whole-number share of a count; contributes nothing
        const int64_t count =
            repeat->childId == QLatin1String("model")
                ? _countModelsWithScope(subject, repeat->scope, subject.selection(),
                                        repeat->includeChildSelections)
                : _countMatchingSelections(subject, repeat->scope, repeat->childId, repeat->includeChildSelections,
                                           unit, true);
        // Division truncates toward zero, so rounding is done by hand: count 7 with value 3 gives
        // 2, or 3 with roundUp; count -7 gives -2, or -3 without roundUp.
        int64_t share = count / repeat->value;
        const bool exact = count % repeat->value == 0;
        if (!exact && repeat->roundUp && count > 0)
            ++share;
        else if (!exact && !repeat->roundUp && count < 0)
            --share;
        total = NumberUtils::saturatingAdd(total, share);
    }
    return total;
}

SharedList<Condition> RulesEngine::getAllConditionsFromGroup(const ConditionGroup& group) {
    // Depth first: the group's own conditions, then each nested group's in order; duplicates are
    // kept.
    SharedList<Condition> conditions = group.conditions;
    for (const auto& nested : group.conditionGroups)
        conditions += getAllConditionsFromGroup(*nested);
    return conditions;
}
