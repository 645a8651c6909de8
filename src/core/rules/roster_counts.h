#pragma once

#include "models/army_list.h"

#include <QHash>

#include <deque>

#include <optional>

// What one selection tree (or one selection alone) adds to the counts that
// conditions and constraints take over a whole force. Each table sums over
// the selections of the tree:
// - `pathSegments`: an id that is a segment of the entry path or of the
//   entry-group path adds the selection's number (once, when both paths
//   hold it); each category adds 1 for its category entry;
// - `categoryHolders`: a category entry adds the number of each selection
//   holding it (once per selection);
// - `entryPaths` and `groupPaths`: the whole entry path (and entry-group
//   path, when there is one) adds the selection's number and 1 to the count
//   of selections with that path.
// A tally is exact while the magnitudes of every number it adds stay below
// `kExactLimit`: sums in any order then never saturate, so totals built from
// tallies equal the counts a walk of the force gives.
class SelectionTally {
public:
    static constexpr int64_t kExactLimit = int64_t(1) << 50;

    struct PathCount {
        int64_t selections = 0;
        int64_t numbers = 0;
    };

    // The whole tree below and including the selection.
    static SelectionTally ofTree(const Selection& selection);
    // The selection alone.
    static SelectionTally ofSelection(const Selection& selection);

    void add(const SelectionTally& other);
    void subtract(const SelectionTally& other);
    bool exact() const { return m_magnitude < kExactLimit; }

    // How many distinct entry paths and entry-group paths the tally holds
    // (what the two look-ups through every path walk).
    qsizetype entryPathCount() const { return m_entryPaths.size(); }
    qsizetype groupPathCount() const { return m_groupPaths.size(); }

    int64_t pathSegments(const QString& id) const { return m_pathSegments.value(id); }
    int64_t categoryHolders(const QString& id) const { return m_categoryHolders.value(id); }
    int64_t selectionsWithPath(const QString& path) const { return m_entryPaths.value(path).selections; }
    // The numbers of the selections whose entry path ends with the text.
    int64_t entryPathsEndingWith(QStringView text) const;
    // The numbers of the selections whose entry-group path contains the text.
    int64_t groupPathsContaining(QStringView text) const;

private:
    void addSelection(const Selection& selection);
    void addTree(const Selection& selection);

    QHash<QString, int64_t> m_pathSegments;
    QHash<QString, int64_t> m_categoryHolders;
    QHash<QString, PathCount> m_entryPaths;
    QHash<QString, int64_t> m_groupPaths;
    // The sum of the magnitudes of everything added (saturating).
    int64_t m_magnitude = 0;
};

// The force-wide counts of a roster, kept per unit (top-level selection) so
// that one unit's change updates them without walking the rest: the tally of
// each unit's tree and of the unit alone, and their totals per force. The
// counts a walk of one force would give are the force's totals; those of
// every unit but one are the totals less that unit's tally.
class RosterCounts {
public:
    enum class Kind {
        // `SelectionTally::pathSegments`
        PathSegments,
        // `SelectionTally::categoryHolders`
        CategoryHolders,
        // `SelectionTally::entryPathsEndingWith`
        EntryPathEndings,
        // `SelectionTally::groupPathsContaining`
        GroupPathContents,
        // `SelectionTally::selectionsWithPath`
        SelectionsWithPath,
    };

    // Counts the unit's tree (again) in its force.
    void setUnit(const Force& force, const Selection& unit);
    // Takes the unit out of the counts (the address is only looked up: the
    // unit may be gone).
    void removeUnit(const Selection* unit);
    void clear();

    bool holds(const Selection& unit) const { return m_units.contains(&unit); }
    bool holds(const Force& force) const { return m_forces.contains(&force); }
    // The force's counts are exact (see `SelectionTally`); a force without
    // counted units counts nothing, exactly.
    bool exact(const Force& force) const;

    // The count over every unit of the force (or over the units alone,
    // without `deep`).
    int64_t total(Kind kind, const Force& force, const QString& id, bool deep) const;
    // The count over the unit (its tree, or the unit alone without `deep`),
    // as it stood when it was last counted.
    int64_t ofUnit(Kind kind, const Selection& unit, const QString& id, bool deep) const;

    static int64_t read(Kind kind, const SelectionTally& tally, const QString& id);

private:
    struct UnitTally {
        const Force* force = nullptr;
        SelectionTally tree;
        SelectionTally alone;
    };
    // A unit counted into the force's totals (`sign` 1) or out of them (-1).
    struct Change {
        int sign = 1;
        SelectionTally tree;
        SelectionTally alone;
    };
    // An answer of the two kinds that look through every path, as it stood
    // after the force's change numbered `atChange`.
    struct Answer {
        int64_t value = 0;
        quint64 atChange = 0;
    };
    struct ForceTotals {
        SelectionTally tree;
        SelectionTally alone;
        // The last changes (at most `kKeptChanges`), oldest first; the last
        // one is numbered `changeCount`.
        std::deque<Change> changes;
        quint64 changeCount = 0;
        // The answers of the two kinds that look through every path, per id
        // ([group paths][deep]). An answer older than the totals is brought
        // up to date with the changes since (each a walk of one unit's
        // paths), while they are kept and cost less than asking again: one
        // unit's change does not send every later question through every
        // path of the force.
        mutable QHash<QString, Answer> answers[2][2];

        void record(int sign, const UnitTally& unit);
    };
    static constexpr qsizetype kKeptChanges = 32;

    QHash<const Selection*, UnitTally> m_units;
    QHash<const Force*, ForceTotals> m_forces;
};
