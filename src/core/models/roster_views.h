#pragma once

#include "models/army_list.h"

#include <QList>

// Const walks of a roster for screens and view models. The roster's own
// accessors hand out its records (forces, child selections) as changeable
// objects; these give them const, so code that draws a roster from
// AppController::currentArmyListView() cannot change it by accident.
namespace RosterViews {

inline QList<const Force*> forces(const ArmyList& roster) {
    QList<const Force*> out;
    out.reserve(roster.forces().size());
    for (const std::shared_ptr<Force>& force : roster.forces())
        out.append(force.get());
    return out;
}

// The top-level selections (units) of a force, in display order.
inline QList<const Selection*> units(const Force& force) {
    QList<const Selection*> out;
    out.reserve(qsizetype(force.selections().size()));
    for (const std::unique_ptr<Selection>& unit : force.selections())
        out.append(unit.get());
    return out;
}

// The child selections, in order (empty when absent).
inline QList<const Selection*> children(const Selection& selection) {
    QList<const Selection*> out;
    out.reserve(qsizetype(selection.selections().size()));
    for (const std::unique_ptr<Selection>& child : selection.selections())
        out.append(child.get());
    return out;
}

inline const Selection* parent(const Selection& selection) {
    return selection.parent();
}

} // namespace RosterViews
