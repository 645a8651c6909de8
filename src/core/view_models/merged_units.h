#pragma once

#include "models/selection_node.h"

#include <QList>

class ArmyList;

// Leaders merged with the units they are attached to. Within one force, a
// top-level selection whose `attached` names the id of another top-level
// selection of the same force is attached to that host; the game-day view
// shows a host and its attached units as one card, a `MergedUnit`. Nothing
// here changes the roster.
namespace MergedUnits {

// The name of the host that stands in for an id no selection carries.
inline constexpr QLatin1String kUnknownUnitName{"Unknown Unit"};

// One merged unit per host, in the order in which the force's attached units
// first name their hosts. A host id that no top-level selection carries gives
// the "Unknown Unit" placeholder as host (empty id). A selection attached to
// its own id is not attached to anything.
QList<MergedUnit> findAttachedUnits(const Force& force);

// The merged unit of a host (null: the placeholder) and its attached units:
// "<host> + <a> + <b>", the host's profiles then each attached unit's as
// copies named "<profile> (<unit>)" (unless the profile is named like the
// unit), the attached units' children before the host's, costs of all,
// rules and categories once per name, the notes as "<unit>: <notes>" joined
// by a blank line, counters "<counter> (<unit>)" summed, deployed if any is.
MergedUnit mergeUnits(const Selection* host, const QList<const Selection*>& attached);

// The selection to look up in the rules reference for a card: for an
// attached selection its host (none when missing); for a merged unit (or a
// host) the host; for an ordinary unit none.
const Selection* getMainUnitForAttached(const SelectionNodeView& selection, const Force& force);

// The first top-level selection of the force with that id (none for the
// empty id).
const Selection* findTopLevel(const Force& force, const QString& id);
// The first top-level selection of any force of the roster with that id.
const Selection* findTopLevel(const ArmyList& roster, const QString& id);
// The first force of the roster holding a top-level selection with that id.
const Force* findForceHolding(const ArmyList& roster, const QString& id);

} // namespace MergedUnits
