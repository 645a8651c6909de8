// Condition evaluation: modifiers, condition groups and single conditions.

#include "rules/rules_engine.h"

#include <algorithm>

namespace {

// Fixed strings matched against condition fields, types, scopes and childIds below.
const QString kSelections = QStringLiteral("selections");
const QString kForces = QStringLiteral("forces");
const QString kAnd = QStringLiteral("and");
const QString kModel = QStringLiteral("model");
const QString kPrimaryCatalogue = QStringLiteral("primary-catalogue");
const QString kInstanceOf = QStringLiteral("instanceOf");
const QString kNotInstanceOf = QStringLiteral("notInstanceOf");

} // namespace

// Holds only when every condition and every condition group holds; a modifier with neither holds.
// The counting flags come from options and are handed down unchanged.
bool RulesEngine::evaluateModifier(const Modifier& modifier, const RulesSubject& entry,
                                   Selection* topLevelSelection, const EvaluationOptions& options) const {
    // Conditions are always joined by "and", whatever the modifier's join says.
    for (const auto& condition : modifier.conditions) {
        if (!_evaluateCondition(*condition, entry, topLevelSelection, options.countLastIdSectionOnly,
                                options.modelsOnly))
            return false;
    }
    for (const auto& group : modifier.conditionGroups) {
        if (!_evaluateConditionGroup(*group, entry, topLevelSelection, options.countLastIdSectionOnly,
                                     options.modelsOnly))
            return false;
    }
    return true;
}

bool RulesEngine::_evaluateConditionGroup(const ConditionGroup& group, const RulesSubject& entry,
                                          Selection* topLevelSelection, bool countLastIdSectionOnly,
                                          bool modelsOnly) const {
    // "and" needs every member; any other type (an "or", empty or unknown)
    // needs one, so an "or" group without members is false.
    const bool isAnd = group.type == kAnd;
    const auto conditionHolds = [&](const Shared<Condition>& condition) {
        return _evaluateCondition(*condition, entry, topLevelSelection, countLastIdSectionOnly, modelsOnly);
    };
    const auto groupHolds = [&](const Shared<ConditionGroup>& nested) {
        return _evaluateConditionGroup(*nested, entry, topLevelSelection, countLastIdSectionOnly, modelsOnly);
    };

    const auto& conditions = group.conditions;
    const auto& nested = group.conditionGroups;
    // all_of over an empty range is true, so an "and" group with no members holds.
    if (isAnd) {
        return std::all_of(conditions.begin(), conditions.end(), conditionHolds) &&
               std::all_of(nested.begin(), nested.end(), groupHolds);
    }
    // Direct conditions are tried before nested groups, and evaluation stops at the first one that
    // holds.
    if (std::any_of(conditions.begin(), conditions.end(), conditionHolds))
        return true;
    return std::any_of(nested.begin(), nested.end(), groupHolds);
}

bool RulesEngine::_evaluateCondition(const Condition& condition, const RulesSubject& entry,
                                     Selection* topLevelSelection, bool countLastIdSectionOnly,
                                     bool modelsOnly) const {
    // Only the "selections" and "forces" fields are understood; a condition on any other field is
    // false.
    if (condition.field == kSelections)
        return _evaluateSelectionsCondition(condition, entry, topLevelSelection, countLastIdSectionOnly,
                                            modelsOnly);
    if (condition.field == kForces)
        return _evaluateForcesCondition(condition);
    return false;
}

bool RulesEngine::_evaluateSelectionsCondition(const Condition& condition, const RulesSubject& entry,
                                               Selection* topLevelSelection, bool countLastIdSectionOnly,
                                               bool modelsOnly) const {
    // Instance checks go first. Any type that is neither an instance check nor one of the six
    // comparisons is false.
    if (_isInstanceCheckType(condition.type))
        return _evaluateInstanceCondition(condition, entry, topLevelSelection);
    if (!_isNumericComparisonType(condition.type))
        return false;

    // The models path is taken when the caller asks for models only, or when the childId is
    // "model" or kModelChildId. Otherwise selections matching the childId are counted in the
    // condition's scope.
    const bool countsModels = modelsOnly || condition.childId == kModel || condition.childId == kModelChildId;
    const int64_t count = countsModels ? _countModelsWithScope(entry, condition.scope, topLevelSelection,
                                                               condition.includeChildSelections)
                                       : _countMatchingSelections(entry, condition.scope, condition.childId,
                                                                  condition.includeChildSelections,
                                                                  topLevelSelection, countLastIdSectionOnly);
    return _compareValues(count, condition.value, condition.type);
}

bool RulesEngine::_evaluateForcesCondition(const Condition& condition) const {
    // Counts the forces of the current army list whose id equals the childId. instanceOf then
    // means at least one such force and notInstanceOf means none; comparison types compare that
    // count.
    const auto& forces = m_context.currentArmyList().forces();
    const int64_t count = std::count_if(forces.begin(), forces.end(),
                                        [&](const auto& force) { return force->id == condition.childId; });
    if (condition.type == kInstanceOf)
        return count > 0;
    if (condition.type == kNotInstanceOf)
        return count == 0;
    if (_isNumericComparisonType(condition.type))
        return _compareValues(count, condition.value, condition.type);
    return false;
}

bool RulesEngine::_evaluateInstanceCondition(const Condition& condition, const RulesSubject& entry,
                                             Selection* topLevelSelection) const {
    const bool instanceOf = condition.type == kInstanceOf;
    // For the "primary-catalogue" scope, instanceOf holds when the childId equals the current
    // catalogue's id, and notInstanceOf when it does not.
    if (condition.scope == kPrimaryCatalogue) {
        const QString catalogueId = m_context.currentCatalogue ? m_context.currentCatalogue->id : QString();
        return (condition.childId == catalogueId) == instanceOf;
    }
    // Every other scope counts with whole-path matching (false), whatever the caller's
    // countLastIdSectionOnly setting.
    const int64_t count =
        _countMatchingSelections(entry, condition.scope, condition.childId, condition.includeChildSelections,
                                 topLevelSelection, false);
    return instanceOf ? count >= 1 : count == 0;
}

bool RulesEngine::_compareValues(int64_t count, int64_t value, const QString& type) {
    // "moreThan" and "greaterThan" mean the same strict test. Any type not listed here is false,
    // matching the list in _isNumericComparisonType.
    if (type == QLatin1String("lessThan"))
        return count < value;
    if (type == QLatin1String("equalTo"))
        return count == value;
    if (type == QLatin1String("moreThan") || type == QLatin1String("greaterThan"))
        return count > value;
    if (type == QLatin1String("atLeast"))
        return count >= value;
    if (type == QLatin1String("atMost"))
        return count <= value;
    return false;
}

bool RulesEngine::_isNumericComparisonType(const QString& type) {
    static const QStringList types{QStringLiteral("lessThan"), QStringLiteral("equalTo"),
                                   QStringLiteral("moreThan"), QStringLiteral("atLeast"),
                                   QStringLiteral("atMost"),   QStringLiteral("greaterThan")};
    return types.contains(type);
}

bool RulesEngine::_isInstanceCheckType(const QString& type) {
    return type == kInstanceOf || type == kNotInstanceOf;
}
