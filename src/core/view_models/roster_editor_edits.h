#pragma once

#include "models/army_list.h"

#include <QList>
#include <QString>

// The roster editor's edits of units, roster notes and roster counters,
// without widgets or saves: each checks its input, changes the roster in
// place or refuses with the text the dialog shows, and never leaves the
// roster half-changed. The editor's state (RosterEditorState) adds the saves,
// the synchronisation requests and the dialogs.
namespace RosterEditorEdits {

// A dialog's "Save": accepted, or refused with the message of the snackbar
// "Error" (the dialog then stays open and nothing changed).
struct Outcome {
    bool accepted = false;
    QString error;
    static Outcome ok() { return {true, {}}; }
    static Outcome refused(QString message) { return {false, std::move(message)}; }
};

// The name a note or counter is stored under (sanitised, 50 characters).
QString storedName(const QString& name);

// The roster "Counter" dialog: the name trimmed (one that sanitises to
// nothing is refused like an empty one; one that is another counter's after
// sanitising is refused), the value read by NumberUtils::readCounterValue.
// A changed name moves the counter to the end; an unchanged one keeps its place.
Outcome saveRosterCounter(ArmyList& armyList, const QString& originalName, const QString& nameText,
                          const QString& valueText);
// The roster "Notes" dialog: the same name rules, "Note name cannot be empty"
// and "A note with that name already exists"; an empty text is kept.
Outcome saveRosterNote(ArmyList& armyList, const QString& originalName, const QString& nameText,
                       const QString& text);
// The unit "Counter" dialog: the same rules over the unit's counters.
Outcome saveUnitCounter(Selection& unit, const QString& originalName, const QString& nameText,
                        const QString& valueText);

// "Rename Selection": false (nothing changes) for a blank name or one that
// sanitises to nothing; otherwise the sanitised name (50 characters) is set.
bool renameUnit(Selection& unit, const QString& text);

// The force that holds the top-level selection with that id, and the selection.
struct UnitPlace {
    Force* force = nullptr;
    Selection* unit = nullptr;
    explicit operator bool() const { return unit != nullptr; }
};
UnitPlace findUnit(const ArmyList& armyList, const QString& selectionId);

// Appends a copy (new ids, same options, notes, counters, attachment and
// deployment) to the end of the unit's force. Gives the copy.
Selection* duplicateUnit(Force& force, const Selection& unit);
// Removes the unit from its force and clears the attachment of every
// top-level selection, in any force, that pointed at it.
void removeUnit(ArmyList& armyList, Force& force, const Selection* unit);
// Toggles the unit's deployed flag; in a crusade roster the units of the
// force attached to it, and the unit it is attached to, take the new flag.
void toggleDeployment(Force& force, Selection& unit, bool crusade);

// The units the unit may be attached to, in the dialog's order: top-level
// selections of every force of type "unit", without the categories
// "Character" and "Epic Hero", never the unit itself or a unit whose chain of
// attachments leads back to it; in a crusade roster only those in the same
// deployed state. Ordered by the position of their primary category among
// the fixed categories (unknown ones first), then by name in code-unit order.
QList<const Selection*> attachCandidates(const ArmyList& armyList, const Selection& unit, bool crusade);

} // namespace RosterEditorEdits
