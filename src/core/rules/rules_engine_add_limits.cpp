// How many of an entry may still be added under a selection before the data's
// limits (maximum constraints, "add error" modifiers, hiding counts) are broken.

#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

namespace {

// Hands back the last path segment as a QString, the form every comparison below uses against
// constraint scopes and condition childIds.
QString lastSegment(const QString& path) {
    return RulesPaths::lastSegment(path).toString();
}

// Spells a bool as the words the log lines print.
QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Picks the modifier list that applyErrorModifierAdjustment checks for the subject. A held
// Selection gives none. An entry or entry group gives its own modifiers, merged with its modifier
// groups through processModifiers when it has any groups. Any other held record gives its plain
// modifiers list.
SharedList<Modifier> RulesEngine::modifiersOf(const RulesSubject& record) {
    return std::visit(
        [](auto* held) -> SharedList<Modifier> {
            using Record = std::remove_cv_t<std::remove_pointer_t<decltype(held)>>;
            // The branch is picked at compile time for each alternative of the variant, so each
            // return only has to compile for its own record type.
            if constexpr (std::is_same_v<Record, Selection>)
                return {};
            else if constexpr (std::is_same_v<Record, SelectionEntry> ||
                               std::is_same_v<Record, SelectionEntryGroup>)
                // The members of the modifier groups count like the
                // modifiers (the index's entries hold them there already).
                return held->modifierGroups.isEmpty()
                           ? held->modifiers
                           : processModifiers(held->modifiers, held->modifierGroups);
            else
                return held->modifiers;
        },
        record.record());
}

// Starts from desiredNumber and only ever lowers it. First come the applicable max constraints,
// the entry's own and those of linked entries required by a parent-scoped min. Then come the
// add-error and set-hidden modifiers of the entry and, when given, of the top-level entry. The
// result is clamped to at least 0. Example: desired 5, one max constraint of 3 with 1 already
// counted gives min(5, 3 - 1) = 2.
int64_t RulesEngine::getMaxAllowedToAdd(Selection& receiver, const SelectionEntry& entry,
                                        int64_t desiredNumber, Selection* contextSelection,
                                        const SelectionEntry* topLevelSelectionEntry, int64_t parentNumber,
                                        const std::optional<QString>& selectionEntryGroupId) const {
    const auto info = [](const QString& message) { LoggingService::info(message); };
    info(QStringLiteral("Checking max allowed for ") + entry.name +
         QStringLiteral(" with selectionEntryGroupId: ") +
         selectionEntryGroupId.value_or(QStringLiteral("null")));
    info(QStringLiteral("  Desired number: ") + QString::number(desiredNumber));
    info(QStringLiteral("  Context Entry ID: ") + receiver.entryId + QStringLiteral(" and entry name: ") +
         receiver.name);
    // Answers before any counting, so a zero or negative request never reaches the constraint or
    // modifier checks.
    if (desiredNumber < 1) {
        info(QStringLiteral("  Desired number is less than 1, returning 0"));
        return 0;
    }
    // The running cap: every step below either takes a std::min with it or sets it to 0, so it
    // never rises above desiredNumber.
    int64_t allowance = desiredNumber;
    // Without an explicit context the receiver doubles as the context, so both scope segments
    // below may be the same text.
    Selection& context = contextSelection ? *contextSelection : receiver;
    // The receiver's and the context's last segments are what a constraint scope naming a
    // selection is compared with.
    const QString receiverSegment = lastSegment(receiver.entryId);
    const QString contextSegment = lastSegment(context.entryId);

    // Tagged constraints: the entry's, then those of linked entries that
    // must be taken with their parent.
    struct Tagged {
        Shared<Constraint> constraint;
        QString sourceId;
    };
    // Each constraint is paired with the id whose selections are counted against it: the entry's
    // id for its own constraints, and the linked entry's id for a required link's.
    QList<Tagged> tagged;
    // Ids of linked entries with a parent-scoped min constraint. The top-level modifier filter
    // below keeps conditions on these ids.
    QStringList requiredIds;
    // The constraints come back from processConstraintModifiers for the receiver and context, and
    // are tagged as returned.
    const ConstraintsService constraints(*this);
    for (const auto& constraint :
         constraints.processConstraintModifiers(entry.constraints, receiver, entry, &context))
        tagged.append({constraint, entry.id});
    // A link whose target can't be resolved is skipped. Only targets that carry a min constraint
    // with scope "parent" add their ids and constraints.
    for (const auto& link : entry.entryLinks) {
        const LinkTarget target = getSelectionEntryFromEntryLink(*link);
        if (!target.found())
            continue;
        const SelectionEntry& linked = *target.entry();
        // For example, a linked entry whose constraints include one of type "min" and scope
        // "parent" counts as required; a max-only linked entry does not.
        const bool required =
            std::any_of(linked.constraints.cbegin(), linked.constraints.cend(), [](const auto& c) {
                return c->scope == QLatin1String("parent") && c->type == QLatin1String("min");
            });
        if (!required)
            continue;
        requiredIds << linked.id;
        for (const auto& constraint :
             constraints.processConstraintModifiers(linked.constraints, receiver, linked, &context))
            tagged.append({constraint, linked.id});
    }

    // Only "max" constraints lower the allowance here; min and other types are looked at and
    // skipped.
    if (!tagged.isEmpty()) {
        info(QStringLiteral("Checking max constraints for ") + entry.name);
        for (const Tagged& item : std::as_const(tagged)) {
            const Constraint& constraint = *item.constraint;
            if (constraint.type != QLatin1String("max"))
                continue;
            info(QStringLiteral("    Constraint: ") + constraint.id);
            info(QStringLiteral("    Scope: ") + constraint.scope);
            info(QStringLiteral("    Top Level Section Entry ID: ") + context.entryId);
            info(QStringLiteral("    Value: ") + QString::number(constraint.value));
            const QString& scope = constraint.scope;
            // A scope applies when it names the receiver or the context segment, is "unit" or
            // "root-entry", or is "parent" while a selectionEntryGroupId was given. Any other
            // scope, such as "roster", is skipped here.
            const bool applies = scope == receiverSegment || scope == contextSegment ||
                                 scope == QLatin1String("unit") || scope == QLatin1String("root-entry") ||
                                 (scope == QLatin1String("parent") && selectionEntryGroupId);
            // A negative maximum written in the data means unlimited.
            if (!applies || constraint.value < 0)
                continue;
            info(QStringLiteral("    Source ID: ") + item.sourceId);
            int64_t value = constraint.value;
            int64_t count = 0;
            // The receiver test runs first, so a scope equal to both segments is counted under the
            // receiver and not the context.
            if (scope == receiverSegment) {
                info(QStringLiteral("    Scope matches entryId: ") + receiverSegment);
                count = countSelectionsRecursively(receiver.selections(), item.sourceId);
            } else if (scope == QLatin1String("parent")) {
                // A parent-scoped maximum is counted under the receiver within the given entry
                // group, and scales with how many parents there are. Example: value 2 with
                // parentNumber 3 allows 6 in total.
                count =
                    countSelectionsRecursively(receiver.selections(), item.sourceId, selectionEntryGroupId);
                value = NumberUtils::saturatingMul(value, parentNumber);
            } else {
                if (scope == QLatin1String("root-entry"))
                    info(QStringLiteral("    Scope is root-entry, searching from topLevelSection"));
                // The context, unit and root-entry scopes all count under the context's
                // selections.
                count = countSelectionsRecursively(context.selections(), item.sourceId);
            }
            info(QStringLiteral("    Current count: ") + QString::number(count));
            // When more are already counted than the maximum allows, this goes negative. Example:
            // max 2, count 3 gives -1, which the clamp at the end turns into 0.
            const int64_t reduced = std::min(allowance, NumberUtils::saturatingSub(value, count));
            // Only a change is logged and stored, so a constraint that leaves the cap as it is
            // makes no "reduced" lines.
            if (reduced != allowance) {
                info(QStringLiteral("  Constraint reduced max:"));
                info(QStringLiteral("    Constraint: ") + constraint.id);
                info(QStringLiteral("    Max value: ") + QString::number(value));
                info(QStringLiteral("    Current count: ") + QString::number(count));
                info(QStringLiteral("    Reduced from ") + QString::number(allowance) +
                     QStringLiteral(" to ") + QString::number(reduced));
                allowance = reduced;
            }
        }
    }
    info(QStringLiteral("Max allowed: ") + QString::number(allowance));

    // Error and hiding modifiers: the entry's own, then the top-level entry's.
    const auto applyModifiers = [&](const SharedList<Modifier>& modifiers, bool fromTopLevel) {
        for (const auto& modifier : modifiers) {
            // An add-error modifier without conditions or condition groups puts no number on the
            // allowance, so it is passed over.
            if (modifier->type == QLatin1String("add") && modifier->field == QLatin1String("error")) {
                info(QStringLiteral("Add error modifier found"));
                if (modifier->conditions.isEmpty() && modifier->conditionGroups.isEmpty())
                    continue;
                info(QStringLiteral("    Conditions: ") + QString::number(modifier->conditions.size()));
                info(QStringLiteral("    Condition Groups: ") +
                     QString::number(modifier->conditionGroups.size()));
                info(QStringLiteral("    From top level: ") + text(fromTopLevel));
                info(QStringLiteral("    Required entry target ids: ") +
                     requiredIds.join(QStringLiteral(", ")));
                info(QStringLiteral("Entry ID split: ") + receiverSegment);
                info(QStringLiteral("Entry Name: ") + entry.name);
                // Direct conditions and all conditions inside the groups are flattened into one
                // list. The groups' and/or types play no part here: each condition caps the
                // allowance on its own.
                SharedList<Condition> conditions = modifier->conditions;
                for (const auto& group : modifier->conditionGroups)
                    conditions += getAllConditionsFromGroup(*group);
                for (const auto& condition : std::as_const(conditions)) {
                    // For the top-level entry's modifiers, only conditions on a required linked
                    // entry or on the receiver's own id are kept.
                    if (fromTopLevel && !requiredIds.contains(condition->childId) &&
                        condition->childId != receiverSegment) {
                        info(QStringLiteral("Skipping top level mod without relevant childId: ") +
                             condition->childId);
                        continue;
                    }
                    // A roster or force count of the top-level entry itself,
                    // while the receiver is its selection, is how many such
                    // units the roster or force holds: nothing added below the
                    // receiver is one more of them (though every path below
                    // the receiver holds its id), so it limits no addition.
                    if (fromTopLevel && condition->childId == receiverSegment &&
                        topLevelSelectionEntry->id == receiverSegment &&
                        !requiredIds.contains(condition->childId) &&
                        (condition->scope == QLatin1String("roster") ||
                         condition->scope == QLatin1String("force"))) {
                        info(QStringLiteral("Skipping top level mod counting the receiver in its ") +
                             condition->scope + QStringLiteral(": ") + condition->childId);
                        continue;
                    }
                    // The count always comes from the receiver's child selections, whatever the
                    // condition's scope; the scope is only logged.
                    const int64_t count = countMatchingSelections(receiver.selections(), condition->childId);
                    info(QStringLiteral("    Condition type: ") + condition->type);
                    info(QStringLiteral("    Condition scope: ") + condition->scope);
                    info(QStringLiteral("    Condition value: ") + QString::number(condition->value));
                    info(QStringLiteral("    Current count: ") + QString::number(count));
                    info(QStringLiteral("    Max allowed before modifier: ") + QString::number(allowance));
                    // The error fires once the count exceeds the value, so at most value - count
                    // more fit. Example: value 2, count 1 leaves 1.
                    if (condition->type == QLatin1String("greaterThan")) {
                        info(QStringLiteral("    Condition type is greaterThan"));
                        allowance = std::min(allowance, NumberUtils::saturatingSub(condition->value, count));
                        info(QStringLiteral("    Max allowed after greaterThan: ") +
                             QString::number(allowance));
                    } else if (condition->type == QLatin1String("atLeast") ||
                               condition->type == QLatin1String("equalTo")) {
                        // Here the error fires once the count reaches the value, so one fewer
                        // fits. Example: atLeast 3 with count 1 leaves 3 - 1 - 1 = 1. Condition
                        // types other than these three leave the allowance as it is.
                        const QString& type = condition->type;
                        info(QStringLiteral("    Condition type is ") + type);
                        allowance =
                            std::min(allowance, NumberUtils::saturatingSub(
                                                    NumberUtils::saturatingSub(condition->value, 1), count));
                        info(QStringLiteral("    Max allowed after ") + type + QStringLiteral(": ") +
                             QString::number(allowance));
                    }
                }
            } else if (modifier->type == QLatin1String("set") && modifier->field == QLatin1String("hidden") &&
                       modifier->value == QLatin1String("true")) {
                // Only a set-hidden modifier with value "true" and at least one condition is
                // looked at, and only its first condition. That condition must be scoped to the
                // receiver's segment; an atLeast already met there blocks any addition. Other
                // condition types leave the allowance alone.
                info(QStringLiteral("Set hidden modifier found"));
                if (modifier->conditions.isEmpty())
                    continue;
                const Condition& condition = *modifier->conditions.first();
                info(QStringLiteral("    Condition scope: ") + condition.scope);
                info(QStringLiteral("    Condition childId: ") + condition.childId);
                if (condition.scope != receiverSegment)
                    continue;
                const int64_t count = countSelectionsRecursively(receiver.selections(), condition.childId);
                info(QStringLiteral("    Current count: ") + QString::number(count));
                if (condition.type == QLatin1String("atLeast") && count >= condition.value) {
                    info(QStringLiteral("    Current count compares to true with value ") +
                         QString::number(condition.value) + QStringLiteral(", setting max allowed to 0"));
                    allowance = 0;
                }
            }
        }
    };
    // Every step takes a minimum or sets 0, so running the entry's list before the top-level list
    // does not change the result.
    applyModifiers(entry.modifiers, false);
    // The lambda is called with fromTopLevel true only here, after this null test, which is why
    // the receiver-count skip inside it can read topLevelSelectionEntry.
    if (topLevelSelectionEntry)
        applyModifiers(topLevelSelectionEntry->modifiers, true);

    info(QStringLiteral("  Final max allowed: ") + QString::number(allowance));
    // Negative caps from over-full constraints or conditions come out as 0.
    return std::max<int64_t>(allowance, 0);
}

// Lowers a quantity about to be taken for the owner by the owner's add-error modifiers, counting
// in the given selections. A modifier with condition groups is judged only through those groups;
// its plain conditions are then not read. A modifier with plain conditions only caps the quantity
// like getMaxAllowedToAdd does. The context text only labels the log lines.
int64_t RulesEngine::applyErrorModifierAdjustment(const Selection&, int64_t quantity,
                                                  const RulesSubject& owner,
                                                  const Selection::Children& selections,
                                                  const QString& context) const {
    const auto debug = [](const QString& message) { LoggingService::debug(message); };
    // Quantities below 1 are returned untouched, without reading any modifier.
    if (quantity < 1) {
        debug(QStringLiteral("applyErrorModifierAdjustment: skipping - initialQuantity=") +
              QString::number(quantity) + QStringLiteral(" < 1, context=") + context);
        return quantity;
    }
    debug(QStringLiteral("applyErrorModifierAdjustment: initialQuantity=") + QString::number(quantity) +
          QStringLiteral(", context=") + context);
    const int64_t initial = quantity;
    // Counts always come from the selections passed in, not from the owner's own subtree.
    const auto countOf = [&](const Condition& condition) {
        return countMatchingSelections(selections, condition.childId);
    };
    for (const auto& modifier : modifiersOf(owner)) {
        if (modifier->type != QLatin1String("add") || modifier->field != QLatin1String("error"))
            continue;
        debug(QStringLiteral("Add error modifier found for ") + context);
        if (modifier->conditions.isEmpty() && modifier->conditionGroups.isEmpty())
            continue;
        debug(QStringLiteral("    Conditions: ") + QString::number(modifier->conditions.size()));
        debug(QStringLiteral("    Condition Groups: ") + QString::number(modifier->conditionGroups.size()));
        // When any groups exist, only the groups are read and the plain conditions are passed
        // over, because of the continue after the loop.
        if (!modifier->conditionGroups.isEmpty()) {
            debug(QStringLiteral("    Found ") + QString::number(modifier->conditionGroups.size()) +
                  QStringLiteral(" condition groups"));
            for (const auto& group : modifier->conditionGroups) {
                // Example: an "atLeast 3" condition on the owner with 1 counted and quantity 2
                // gives 1 + 2 = 3 >= 3, so the group holds and the quantity is cut to 1. Nested
                // groups are not read. An unknown condition type fails the whole group, and an
                // "and" group with no conditions counts as satisfied.
                if (group->type == QLatin1String("and")) {
                    // Whether the group holds once the quantity is added: a
                    // condition on the owner itself counts it too (the
                    // error is about taking that many).
                    const bool satisfied = std::all_of(
                        group->conditions.cbegin(), group->conditions.cend(), [&](const auto& condition) {
                            int64_t count = countOf(*condition);
                            if (condition->childId == owner.id())
                                count = NumberUtils::saturatingAdd(count, quantity);
                            if (condition->type == QLatin1String("greaterThan"))
                                return count > condition->value;
                            if (condition->type == QLatin1String("lessThan"))
                                return count < condition->value;
                            if (condition->type == QLatin1String("atLeast"))
                                return count >= condition->value;
                            if (condition->type == QLatin1String("equalTo"))
                                return count == condition->value;
                            return false;
                        });
                    if (satisfied) {
                        debug(QStringLiteral("    Applying error modifier - setting quantity to 1"));
                        // The cap is 1, not 0, so even a firing error still lets a single one be
                        // taken.
                        quantity = std::min<int64_t>(quantity, 1);
                        continue;
                    }
                } else if (group->type != QLatin1String("or")) {
                    debug(QStringLiteral("    Unknown condition group type: ") + group->type);
                    continue;
                }
                debug(QStringLiteral("    Condition group not satisfied - not applying modifier"));
            }
            continue;
        }
        debug(QStringLiteral("    No condition groups found"));
        // Each condition caps the quantity on its own, with the same arithmetic as
        // getMaxAllowedToAdd. Nothing here clamps at 0: greaterThan 2 with 3 counted returns -1.
        for (const auto& condition : modifier->conditions) {
            const int64_t count = countOf(*condition);
            debug(QStringLiteral("    Condition: ") + condition->type + QLatin1Char(' ') +
                  condition->childId + QLatin1Char(' ') + QString::number(condition->value) +
                  QStringLiteral(", count ") + QString::number(count) + QStringLiteral(", quantity ") +
                  QString::number(quantity));
            if (condition->type == QLatin1String("greaterThan")) {
                quantity = std::min(quantity, NumberUtils::saturatingSub(condition->value, count));
                debug(QStringLiteral("    Quantity after greaterThan: ") + QString::number(quantity));
            } else if (condition->type == QLatin1String("atLeast") ||
                       condition->type == QLatin1String("equalTo")) {
                quantity = std::min(quantity, NumberUtils::saturatingSub(
                                                  NumberUtils::saturatingSub(condition->value, 1), count));
                debug(QStringLiteral("    Quantity after ") + condition->type + QStringLiteral(": ") +
                      QString::number(quantity));
            }
        }
    }
    debug(QStringLiteral("applyErrorModifierAdjustment: final result=") + QString::number(quantity) +
          QStringLiteral(" (was ") + QString::number(initial) + QLatin1Char(')'));
    return quantity;
}
