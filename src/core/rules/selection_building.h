#pragma once

#include "models/army_list.h"
#include "models/common_models.h"
#include "rules/data_walk_guard.h"

#include <optional>

// Options and per-call state of the selection building of the rules engine:
// adding a child selection (`RulesEngine::addSelectionToSelection`) and
// filling an entry group with its defaults
// (`RulesEngine::addDefaultSelectionsInGroup`). The two call each other.

// Named arguments of `RulesEngine::addSelectionToSelection`.
struct AddSelectionOptions {
    // The entry link the entry was reached through; it joins the entry path
    // when not empty.
    QString entryLinkId{};
    int64_t numberToAdd = 1;
    // The entry-group path of the groups the entry was reached through.
    QString selectionEntryGroupId{};
    // The unit being built; when given, every default child is capped by the
    // add limits.
    Selection* topLevelSection = nullptr;
    // Entries named "Warlord" or "Trygon Character upgrade" are added only
    // when this is set (never by default).
    bool warlordAllowed = false;
};

// Named arguments of `RulesEngine::addDefaultSelectionsInGroup`.
struct GroupDefaultsOptions {
    // The entry-group path of the enclosing groups.
    QString parentGroupId{};
    // The number of the selection being filled; parent-scoped minimums and
    // maximums are multiplied by it.
    int64_t parentNumber = 1;
    // The catalogue entry of the selection being filled (its modifiers take
    // part in the add limits); null when none.
    const SelectionEntry* topLevelSelectionEntry = nullptr;
};

// The guards of one building call and of everything it builds below it: the
// walk guard (ids of the entries and groups on the current path, a depth cap)
// and a budget of selections, so data that leads back to itself or that
// would multiply without end stops with a warning and a finite tree.
class SelectionBuild {
public:
    static constexpr int kMaxSelections = 5000;

    SelectionBuild() : guard(QStringLiteral("selection building")) {}
    SelectionBuild(const SelectionBuild&) = delete;
    SelectionBuild& operator=(const SelectionBuild&) = delete;

    DataWalkGuard guard;

    // Counts one more selection built; false (with one warning) once the
    // budget is spent.
    bool admitSelection();
    bool exhausted() const { return m_exhausted; }

    // A selection being built by an enclosing building call: while it gets
    // its children it is not in its receiver's list, a childless stand-in is
    // (`provisional`, null once the selection itself stands there).
    struct Frame {
        Selection* receiver = nullptr;
        Selection* provisional = nullptr;
        std::unique_ptr<Selection>* built = nullptr;
    };
    // The selections being built, the outermost first.
    std::vector<Frame> frames;

    // Puts every selection being built in its receiver's list in place of
    // its stand-in while it lives (so counts over the unit see what they
    // hold), and the stand-ins back afterwards.
    class InTree {
    public:
        explicit InTree(SelectionBuild& build);
        ~InTree();
        InTree(const InTree&) = delete;
        InTree& operator=(const InTree&) = delete;

    private:
        struct Swap {
            SelectionBuild::Frame frame;
            Selection* placed = nullptr;
            std::unique_ptr<Selection> provisional;
            qsizetype index = 0;
        };
        std::vector<Swap> m_swaps;
    };

private:
    int m_made = 0;
    bool m_exhausted = false;
};
