#pragma once

#include "models/army_list.h"

#include <memory>
#include <vector>

// The top-level selections of a roster (or of one unit) as they stand, kept
// so that a failed pass of the rules can put them back: a failure never
// leaves a half-updated roster. Copies keep the ids, flags and child lists of
// the originals; restoring puts each copy in its original's place.
class RosterRollback {
public:
    // Nothing kept yet: a pass hands over each unit before it changes it.
    RosterRollback() = default;
    // All top-level selections of the roster, or only `onlyUnit` when given.
    explicit RosterRollback(const ArmyList& armyList, const Selection* onlyUnit = nullptr);

    // Keeps the unit of the force as it stands now (once: a unit kept
    // before is not copied again).
    void keep(const std::shared_ptr<Force>& force, const Selection& unit);

    // Puts the copies back. Gives where the selection `selected` now is: the
    // same selection in the copy when it was inside a replaced unit, else
    // `selected` itself.
    Selection* restore(Selection* selected);

private:
    struct Saved {
        std::shared_ptr<Force> force;
        const Selection* unit;
        std::unique_ptr<Selection> copy;
    };
    std::vector<Saved> m_saved;
};
