/*
 * Snapshots top-level selections so that a failed rules pass can be undone. Each unit is copied
 * once, by the constructor or by keep, and restore swaps every copy back into its force at the
 * position the original holds at that moment. Originals are held only as addresses, which are
 * matched against the force's current list. The selected selection is carried into the copy by its
 * child positions.
 */
#include "rules/roster_rollback.h"

#include <algorithm>
#include <functional>

namespace {

// A copy of a selection tree with the same ids, flags and child lists.
std::unique_ptr<Selection> copyKeepingIds(const Selection& original) {
    std::unique_ptr<Selection> copy = original.clone();
    // The walk writes each original node's id and hidden flag onto the matching node of the clone,
    // pairing children by position, so that look-ups by id find the copy.
    const std::function<void(const Selection&, Selection&)> restore = [&](const Selection& from,
                                                                          Selection& to) {
        to.id = from.id;
        to.isHidden = from.isHidden;
        if (!from.hasSelections()) {
            to.resetSelections(false);
            return;
        }
        for (size_t i = 0; i < from.selections().size(); ++i)
            restore(*from.selections().at(i), *to.selections().at(i));
    };
    restore(original, *copy);
    return copy;
}

// The child positions that lead from the top-level selection to the selection.
std::vector<size_t> positionPath(const Selection* selection) {
    // The path is built bottom-up by inserting at the front: the second child of a unit's first
    // child gives {0, 1}, and a unit itself gives an empty path.
    std::vector<size_t> path;
    for (const Selection* parent = selection->parent(); parent;
         selection = parent, parent = parent->parent()) {
        const auto& siblings = parent->selections();
        const auto found =
            std::find_if(siblings.cbegin(), siblings.cend(),
                         [&](const std::unique_ptr<Selection>& s) { return s.get() == selection; });
        path.insert(path.begin(), size_t(found - siblings.cbegin()));
    }
    return path;
}

Selection* follow(Selection* top, const std::vector<size_t>& path) {
    // The result is null when a position runs past the children, for example when the copy has
    // fewer children than the tree the path was read from.
    for (const size_t position : path) {
        if (!top || position >= top->selections().size())
            return nullptr;
        top = top->selections().at(position).get();
    }
    return top;
}

const Selection* topOf(const Selection* selection) {
    while (selection && selection->parent())
        selection = selection->parent();
    return selection;
}

} // namespace

RosterRollback::RosterRollback(const ArmyList& armyList, const Selection* onlyUnit) {
    for (const auto& force : armyList.forces()) {
        for (const auto& unit : force->selections()) {
            if (!onlyUnit || unit.get() == onlyUnit)
                m_saved.push_back({force, unit.get(), copyKeepingIds(*unit)});
        }
    }
}

void RosterRollback::keep(const std::shared_ptr<Force>& force, const Selection& unit) {
    // Only the first call for an address copies, so the copy holds the unit as it stood before the
    // pass first changed it.
    for (const Saved& saved : m_saved) {
        if (saved.unit == &unit)
            return;
    }
    m_saved.push_back({force, &unit, copyKeepingIds(unit)});
}

Selection* RosterRollback::restore(Selection* selected) {
    const Selection* selectedTop = topOf(selected);
    // The path is read before any unit is replaced, because the old trees are destroyed inside the
    // loop.
    const std::vector<size_t> selectedPath = selected ? positionPath(selected) : std::vector<size_t>();
    for (Saved& saved : m_saved) {
        // A copy that was already put back is null, so a second restore changes nothing.
        if (!saved.copy)
            continue;
        const auto& units = saved.force->selections();
        const auto found =
            std::find_if(units.cbegin(), units.cend(),
                         [&](const std::unique_ptr<Selection>& u) { return u.get() == saved.unit; });
        // A unit that is no longer in its force is left out, and its copy stays unused.
        if (found == units.cend())
            continue;
        const qsizetype position = qsizetype(found - units.cbegin());
        const std::unique_ptr<Selection> failed = saved.force->takeSelection(saved.unit);
        Selection* restored = saved.force->insertSelection(position, std::move(saved.copy));
        if (selectedTop == saved.unit)
            selected = follow(restored, selectedPath);
    }
    return selected;
}
