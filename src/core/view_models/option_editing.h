#pragma once

#include "view_models/option_tree.h"

#include <functional>

class AppController;
class RulesEngine;

// The rules by which the option tree's controls change the roster: a
// stepper's plus and minus, a stand-alone check box and the check box of a
// single-choice group, the cascades that carry a change of an option's number
// to its children, and the change epilogue that recalculates and saves.
//
// Every control acts on the child it shows (see `OptionTree::shownChild`):
// inside a group the member of that group, outside groups the child without
// an entry-group path; a removal takes that child alone. A control whose
// holding selection is a placeholder (the option above is not chosen) changes
// nothing and runs no epilogue.
class OptionEditing {
public:
    // Runs after each change with the holding selection.
    using Epilogue = std::function<void(Selection& holding)>;

    OptionEditing(const RulesEngine& engine, Epilogue epilogue);
    // Over the controller: its rules engine, and the epilogue
    // `updateSelectedSelection` of the holding selection with the selected
    // selection as top-level selection and a rebuild.
    static OptionEditing forController(AppController& controller);

    // The amount one press moves an option: 100 for "Supply Limit", else 1.
    static int64_t stepOf(const SelectionEntry& entry);
    // Whether lowering the option lowers its children too: a model, or a
    // name holding "Drone", the word "and" or "&".
    static bool lowersChildren(const SelectionEntry& entry);

    // The controls of a node. False when nothing ran (a disabled control).
    bool plus(const OptionTarget& target);
    bool minus(const OptionTarget& target);
    bool setChecked(const OptionTarget& target, bool checked);

    // --- The operations ------------------------------------------------------
    // `groupId` names the group of an option inside one (none outside groups).
    void handleAdd(const SelectionEntry& entry, Selection& holding, const QString& selectionEntryGroupId = {},
                   const std::optional<QString>& groupId = std::nullopt);
    void handleRemove(const SelectionEntry& entry, Selection& holding,
                      const std::optional<QString>& groupId = std::nullopt);
    void handleSingleSelection(const SelectionEntry& entry, Selection& holding, bool checked,
                               const QString& entryLinkId = {});
    void handleGroupCheckBox(const SelectionEntry& entry, Selection& holding, const QString& groupId,
                             const QString& groupPath, const QString& entryLinkId, bool checked);

    // The raising cascade: the first child of each group and every child
    // outside groups up by 1, down the whole tree.
    static void _updateChildSelectionsRecursively(Selection& selection);
    // The lowering cascade over the selection's own children (one level).
    static void lowerChildSelections(Selection& selection, int64_t step);

private:
    const RulesEngine& m_engine;
    Epilogue m_epilogue;
};
