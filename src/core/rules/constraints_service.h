#pragma once

#include "models/army_list.h"
#include "models/common_models.h"
#include "rules/rules_subject.h"

#include <QStringList>

class DataWalkGuard;
class RulesEngine;

// One failed check of a roster: the message shown to the user.
class ConstraintViolation {
public:
    QString message;
};

// Checks rosters against the constraints of the game data and computes the
// value of constraints under their modifiers. It keeps no state of its own:
// every call works on its arguments, the roster and the shared-entry index
// of the rules engine it was made with. (The instance registered at start-up
// has no engine and only shows the violations dialog; with no engine the
// checks see empty game data.)
//
// Counts: entries are matched by the end or the last segment of entry paths,
// entry groups by the text of entry-group paths. Walks that follow entry
// links stop with a warning where the data leads back to itself.
class ConstraintsService {
public:
    ConstraintsService();
    explicit ConstraintsService(const RulesEngine& engine);

    // Ids of the data that the checks treat specially.
    static constexpr QLatin1String kIgnoredConstraintId{"c312-7a4e-3c9e-d35a"};
    static constexpr QLatin1String kIgnoredConstraintField{"716d-91b7-d55a-1022"};
    static constexpr QLatin1String kOwnNumberConstraintId{"c5a2-0842-57e9-1ab9"};
    // The violation every character that is not the warlord gives; the
    // force's warlord count says it better, so it is never listed.
    static constexpr QLatin1String kUnlistedWarlordSuffix{"Warlord > Warlord: requires min of 1, but has 0"};

    // --- The roster check -----------------------------------------------------

    // The violations of every force in order, without the unlisted warlord
    // message (so whatever counts or lists them agrees with the dialog).
    QList<ConstraintViolation> validateArmyList(const ArmyList& armyList) const;
    // The warlord violation (when there is one), then each top-level
    // selection's violations.
    QList<ConstraintViolation> _validateForce(const Force& force) const;
    // The violations of one top-level selection, checked against the shared
    // entry of its last entry-path segment (none without one).
    QList<ConstraintViolation> _validateSelection(Selection& selection, const Force& force) const;
    // Selections named "warlord" (in any case) count their number; others
    // the warlords among their children.
    static int64_t countWarlords(const Selection::Children& selections);

    // Whether a violation message is shown and counted.
    static bool isListedViolation(const QString& message);
    // The distinct listed messages, in the order of their first occurrence.
    static QStringList listedMessages(const QList<ConstraintViolation>& violations);

    // --- Constraint values -------------------------------------------------------

    // The constraints with the values the source's modifiers give them (the
    // given records are not changed; a constraint no modifier changes is the
    // same record). "set" modifiers whose conditions hold for the selection
    // within the top-level selection (last segments compared) come first, the
    // last deciding; then "increment" and "decrement", times their repeat
    // count when they have repeats. A negative value written in the data
    // (a constraint's or a set modifier's) means unlimited, which increments
    // and decrements leave alone; otherwise a value never goes below 0.
    SharedList<Constraint> processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                      Selection& selection, const RulesSubject& source,
                                                      Selection* topLevelSelection) const;

    // --- Validation of one unit's entry tree -------------------------------------

    // The violations of the entry's constraints on the unit's selections and,
    // recursively, of its child entries, groups, entry links and category
    // links. Hidden entries and entries the unit does not hold give none.
    QList<ConstraintViolation> _validateEntryRecursive(const SelectionEntry& entry, Selection& unit,
                                                       const Force& force, const QStringList& path = {},
                                                       const QStringList& idPath = {},
                                                       Selection* topLevelSelection = nullptr) const;
    QList<ConstraintViolation> _validateGroupRecursive(const SelectionEntryGroup& group, Selection& unit,
                                                       const Force& force, const QStringList& idPath,
                                                       const QStringList& path,
                                                       Selection* topLevelSelection = nullptr) const;
    QList<ConstraintViolation> _validateEntryLinks(const SharedList<EntryLink>& links, Selection& unit,
                                                   const Force& force, const QStringList& idPath,
                                                   const QStringList& path,
                                                   Selection* topLevelSelection) const;
    QList<ConstraintViolation> _validateCategoryLinks(const SharedList<CategoryLink>& links, Selection& unit,
                                                      const Force& force, const QStringList& path) const;
    // The violations of the owner's constraints (after its modifiers) and,
    // unless `constraintsOnly`, of its "add error" modifiers, for the own
    // selection within the unit.
    QList<ConstraintViolation>
    _checkConstraints(const SharedList<Constraint>& constraints, Selection& unit, Selection& ownSelection,
                      const Force& force, const RulesSubject& owner, bool isGroup, const QStringList& path,
                      const SelectionEntryGroup* currentGroup = nullptr, int64_t parentNumber = 1,
                      bool constraintsOnly = false) const;
    // An entry the unit does not hold, below a parent selection that stands
    // for its parent entry: its "selections" minimums ("min", "exactly") after
    // modifiers, counted with the entry absent (0 within the parent; wider
    // scopes count what the unit or force holds). Nothing when the entry is
    // held elsewhere below the parent, when its maximum is 0 now, or when its
    // place is not known. Its children, links and categories are not visited.
    QList<ConstraintViolation> _checkAbsentEntry(const SelectionEntry& entry, Selection& unit, Selection* parent,
                                                 const Force& force, const QStringList& idPath,
                                                 const QStringList& path) const;
    // A negative value is always satisfied; an unknown type too.
    static bool _isConstraintSatisfied(const Constraint& constraint, int64_t count);
    // "<path> (in force) > <group>: requires <type> of <value>, but has <count>".
    static QString _generateViolationMessage(const Constraint& constraint, const QStringList& path,
                                             int64_t count, const SelectionEntryGroup* currentGroup);

    // --- Counts and the parent search ------------------------------------------

    // The numbers of the selection and every selection below it whose last
    // entry-path segment is the id.
    static int64_t _countMatchingSubselections(const Selection& selection, QStringView entryId);
    // The force count of a constraint: the own selection's entry (a category
    // or, with child selections, a group) among the force's selections, or
    // the "pts" costs of the matching top-level selections; 1 for an empty
    // own selection.
    static int64_t _countSelectionsInForce(const Selection& ownSelection, const Force& force,
                                           const RulesSubject& owner, bool includeChildSelections,
                                           bool points);
    // The numbers of the selection and every selection below it added
    // through the group.
    static int64_t _countGroupSelections(const Selection& selection, const SelectionEntryGroup& group);
    // The selection that plays the parent of the owner (by its id) within
    // the unit, from the id and name paths; the unit when nothing closer is found.
    static Selection& _findParentSelection(Selection& unit, const QString& ownerId, const QStringList& idPath,
                                           const QStringList& path, bool groupConstraint = false);

    // --- The dialog ----------------------------------------------------------------

    // Opens "Constraint Violations" listing each listed message as one item
    // (the dialog presenter draws items as "• <item>"), with a "Close"
    // button; nothing for an empty list. Returns at once.
    void showConstraintViolations(const QStringList& messages) const;

private:
    const RulesEngine& engine() const;
    // The force count of a constraint; during a unit's validation in a
    // recalculation, from the force-wide counts (the other units) and the
    // unit as it stands.
    int64_t countInForce(const Selection& ownSelection, const Force& force, const RulesSubject& owner,
                         bool includeChildSelections, bool points) const;
    // The walks, carrying the guard against data that leads back to itself.
    QList<ConstraintViolation> validateEntry(const SelectionEntry& entry, Selection& unit, const Force& force,
                                             const QStringList& path, const QStringList& idPath,
                                             Selection* topLevelSelection, DataWalkGuard& guard) const;
    QList<ConstraintViolation> validateGroup(const SelectionEntryGroup& group, Selection& unit,
                                             const Force& force, const QStringList& idPath,
                                             const QStringList& path, Selection* topLevelSelection,
                                             DataWalkGuard& guard) const;
    QList<ConstraintViolation> validateEntryLinks(const SharedList<EntryLink>& links, Selection& unit,
                                                  const Force& force, const QStringList& idPath,
                                                  const QStringList& path, Selection* topLevelSelection,
                                                  DataWalkGuard& guard) const;

    const RulesEngine* m_engine = nullptr;
};
