#pragma once

#include "rules/constraints_service.h"
#include "rules/selection_building.h"

class RulesEngine;

// An entry of a group as the group filling considers it: a child entry of the
// group (no link id) or the entry an entry link of the group leads to (the
// placeholder with an empty id when the link leads to no entry).
struct FillingCandidate {
    Shared<SelectionEntry> entry;
    QString entryLinkId;
};

// The state of one call of the group filling (`RulesEngine::
// addDefaultSelectionsInGroup`) on one group: what the local steps
// (`addOrUpdateSelection`, `addMaxOptionalWargear`, the nested-group passes)
// read and change. A recursive call for a nested group has a state of its own.
struct GroupFilling {
    GroupFilling(const RulesEngine& engine, Selection& receiver, const SelectionEntryGroup& group,
                 Selection& contextSelection, const GroupDefaultsOptions& options, SelectionBuild& build);

    // The selection that receives the group's children.
    Selection& receiver;
    const SelectionEntryGroup& group;
    // The selection that holds the receiver (the receiver itself for a
    // unit): the top-level selection of hidden checks, additions and limits.
    Selection& contextSelection;
    QString parentGroupId;
    int64_t parentNumber = 1;
    const SelectionEntry* topLevelSelectionEntry = nullptr;

    // Ids of the entries for which this call made a new child selection.
    QStringList addedEntryIds;
    // The models counted as present in the group; every addition raises it.
    int64_t modelsAdded = 0;
    // The remaining minimum of the group, fixed once the limits are known.
    int64_t remainingMinimum = 0;
    ConstraintsService constraints;
    // The group's entries, then the entries its links lead to.
    QList<FillingCandidate> candidates;
    SelectionBuild& build;

    // The owner's constraints after its modifiers, evaluated for the
    // receiver (as selection and as top-level selection).
    SharedList<Constraint> processed(const SharedList<Constraint>& constraints,
                                     const RulesSubject& owner) const;
    // The same with the context selection as top-level selection (the
    // optional wargear and the add limits evaluate so).
    SharedList<Constraint> processedInContext(const SharedList<Constraint>& constraints,
                                              const RulesSubject& owner) const;

    // The group filling's counter: the numbers of the selections at any depth
    // whose entry-group path ends with the group id.
    static int64_t countSelectionsRecursively(const Selection::Children& selections, const QString& groupId);
};

// Pickers of the group filling over processed constraints.
namespace FillingRules {

// The first constraint with field "selections" and the type ("min" or
// "max"); null when none.
const Constraint* firstSelectionsConstraint(const SharedList<Constraint>& constraints, QLatin1String type);
// Its value, or the fallback when there is none. A negative maximum written
// in the data means unlimited and reads as the fallback too.
int64_t selectionsMin(const SharedList<Constraint>& constraints, int64_t fallback);
int64_t selectionsMax(const SharedList<Constraint>& constraints, int64_t fallback);
// The drone rank of an entry name for the optional-wargear order (higher first).
int droneRank(const QString& name);
// Whether one of the costs reads as a number above 0 (an absent list is free).
bool hasPositiveCost(const SharedList<Cost>& costs);

} // namespace FillingRules
