/*
 * Turns presses of the option tree's controls into roster changes. `plus`, `minus` and
 * `setChecked` first reject a target without a holding selection or entry, then dispatch to one
 * handle operation. Each operation raises, lowers, adds or takes the shown child of the holding
 * selection and then runs the epilogue exactly once with that holding selection. Raising an
 * existing option carries +1 down its whole subtree, while lowering it may lower or take its
 * direct children. New children always come from the rules engine, and numbers move with
 * saturating arithmetic.
 */
#include "view_models/option_editing.h"

#include "controllers/app_controller.h"
#include "rules/rules_engine.h"
#include "utils/number_utils.h"

#include <QRegularExpression>

namespace {

// Children grouped by entry-group path, the groups in the order of their
// first members, each keeping the children's order. The empty path (or none)
// is one bucket.
QList<QPair<QString, QList<Selection*>>> bucketsByGroupPath(const Selection& selection) {
    // A linear search per child keeps the buckets in first-seen order. For example, children with
    // paths A, "", A, B give A [1st, 3rd], "" [2nd], B [4th].
    QList<QPair<QString, QList<Selection*>>> buckets;
    for (const auto& child : selection.selections()) {
        // A missing entryGroupId and an empty one land in the same bucket.
        const QString path = child->entryGroupId.value_or(QString());
        auto found = std::find_if(buckets.begin(), buckets.end(), [&](const auto& bucket) { return bucket.first == path; });
        if (found == buckets.end())
            buckets.append({path, {child.get()}});
        else
            found->second.append(child.get());
    }
    return buckets;
}

} // namespace

OptionEditing::OptionEditing(const RulesEngine& engine, Epilogue epilogue)
    : m_engine(engine), m_epilogue(std::move(epilogue)) {}

OptionEditing OptionEditing::forController(AppController& controller) {
    // The lambda holds the controller by reference, so the returned object must not outlive it.
    // The top-level selection is read at each epilogue call, not when the object is built.
    return OptionEditing(controller.rulesEngine(), [&controller](Selection& holding) {
        controller.updateSelectedSelection(holding,
                                           {.rebuild = true, .topLevelSelection = controller.selectedSelection()});
    });
}

int64_t OptionEditing::stepOf(const SelectionEntry& entry) {
    // A fixed table of names with their steps.
    static const QList<QPair<QString, int64_t>> kSteps{{QStringLiteral("Supply Limit"), 100}};
    // Only an exact name match counts; any other entry moves by 1.
    for (const auto& [name, step] : kSteps) {
        if (entry.name == name)
            return step;
    }
    return 1;
}

bool OptionEditing::lowersChildren(const SelectionEntry& entry) {
    // The word boundaries mean "Sword and Shield" matches but "Commander" does not. The static
    // regex is compiled once.
    static const QRegularExpression kAndWord(QStringLiteral("\\band\\b"));
    return entry.type == QLatin1String("model") || entry.name.contains(QLatin1String("Drone")) ||
           entry.name.contains(QLatin1Char('&')) || kAndWord.match(entry.name).hasMatch();
}

bool OptionEditing::plus(const OptionTarget& target) {
    // Placeholder-backed nodes pass a null holding, so they return here before any change or
    // epilogue.
    if (!target.holding || !target.entry)
        return false;
    // Outside a group, no group path and no groupId are passed, so only children without an
    // entry-group path are looked up.
    handleAdd(*target.entry, *target.holding, target.inGroup ? target.groupPath : QString(),
              target.inGroup ? std::optional<QString>(target.groupId) : std::nullopt);
    return true;
}

bool OptionEditing::minus(const OptionTarget& target) {
    if (!target.holding || !target.entry)
        return false;
    handleRemove(*target.entry, *target.holding,
                 target.inGroup ? std::optional<QString>(target.groupId) : std::nullopt);
    return true;
}

bool OptionEditing::setChecked(const OptionTarget& target, bool checked) {
    if (!target.holding || !target.entry)
        return false;
    if (target.inGroup)
        handleGroupCheckBox(*target.entry, *target.holding, target.groupId, target.groupPath, target.entryLinkId,
                            checked);
    else
        handleSingleSelection(*target.entry, *target.holding, checked, target.entryLinkId);
    return true;
}

void OptionEditing::handleAdd(const SelectionEntry& entry, Selection& holding, const QString& selectionEntryGroupId,
                              const std::optional<QString>& groupId) {
    Selection* existing = OptionTree::shownChild(holding, entry.id, groupId);
    // Only an existing child with a non-zero number is raised in place. For example, number 3 with
    // step 1 becomes 4, then the cascade adds 1 below it. A missing or zero child gets a fresh
    // selection instead.
    if (existing && existing->number != 0) {
        existing->number = NumberUtils::saturatingAdd(existing->number, stepOf(entry));
        _updateChildSelectionsRecursively(*existing);
    } else {
        m_engine.addSelectionToSelection(holding, entry, {.selectionEntryGroupId = selectionEntryGroupId});
    }
    m_epilogue(holding);
}

void OptionEditing::handleRemove(const SelectionEntry& entry, Selection& holding,
                                 const std::optional<QString>& groupId) {
    Selection* existing = OptionTree::shownChild(holding, entry.id, groupId);
    const int64_t step = stepOf(entry);
    // The child is lowered only while it stays above zero. Number 3 with step 1 becomes 2, while
    // number 1 with step 1, or 100 with step 100, is taken. With no shown child, nothing changes
    // but the epilogue still runs.
    if (existing && step < existing->number) {
        existing->number = NumberUtils::saturatingSub(existing->number, step);
        // Children are lowered by the same step, and only for entries that `lowersChildren`
        // accepts.
        if (lowersChildren(entry) && existing->hasSelections())
            lowerChildSelections(*existing, step);
    } else if (existing) {
        holding.takeSelection(existing);
    }
    m_epilogue(holding);
}

void OptionEditing::handleSingleSelection(const SelectionEntry& entry, Selection& holding, bool checked,
                                          const QString& entryLinkId) {
    if (checked) {
        m_engine.addSelectionToSelection(holding, entry, {.entryLinkId = entryLinkId, .warlordAllowed = true});
    } else if (Selection* shown = OptionTree::shownChild(holding, entry.id, std::nullopt)) {
        holding.takeSelection(shown);
    }
    m_epilogue(holding);
}

void OptionEditing::handleGroupCheckBox(const SelectionEntry& entry, Selection& holding, const QString& groupId,
                                        const QString& groupPath, const QString& entryLinkId, bool checked) {
    if (checked) {
        // Children are cleared by group id before the new member is added, which keeps the group
        // at one choice. The call is skipped when the holding has no children.
        if (!holding.selections().empty())
            holding.clearSelections(groupId);
        m_engine.addSelectionToSelection(holding, entry,
                                         {.entryLinkId = entryLinkId, .selectionEntryGroupId = groupPath});
    } else if (Selection* shown = OptionTree::shownChild(holding, entry.id, groupId)) {
        holding.takeSelection(shown);
    }
    m_epilogue(holding);
}

void OptionEditing::_updateChildSelectionsRecursively(Selection& selection) {
    if (selection.selections().empty())
        return;
    // Inside a grouped bucket only the first member is raised and recursed into. Ungrouped
    // children are each raised and recursed.
    for (const auto& [path, members] : bucketsByGroupPath(selection)) {
        if (!path.isEmpty()) {
            Selection* first = members.first();
            first->number = NumberUtils::saturatingAdd(first->number, 1);
            _updateChildSelectionsRecursively(*first);
        } else {
            for (Selection* member : members) {
                member->number = NumberUtils::saturatingAdd(member->number, 1);
                _updateChildSelectionsRecursively(*member);
            }
        }
    }
}

// This pass goes one level only. The buckets are built before any `takeSelection`, so taking a
// child does not disturb the loop.
void OptionEditing::lowerChildSelections(Selection& selection, int64_t step) {
    auto lower = [&selection, step](Selection* member) {
        if (step < member->number)
            member->number = NumberUtils::saturatingSub(member->number, step);
        else
            selection.takeSelection(member);
    };
    for (const auto& [path, members] : bucketsByGroupPath(selection)) {
        if (!path.isEmpty()) {
            // Grouped buckets lower only their first member. A member whose number is at or below
            // the step is taken rather than lowered.
            lower(members.first());
        } else {
            for (Selection* member : members)
                lower(member);
        }
    }
}
