/*
 * Counts a roster's selections by the paths and categories they carry, so that force-wide totals
 * can be read without walking the force. A SelectionTally sums one selection, or a whole tree,
 * into hash tables keyed by path segment, category, entry path and group path, and keeps a
 * saturating magnitude beside them. RosterCounts keeps a tree tally and a top-level tally for each
 * unit, adds them to or subtracts them from per-force totals as units are set or removed, and
 * records each change in a short history. For the two kinds that scan every key, the totals keep
 * answers and patch them from that history when that is cheaper than a rescan.
 */
#include "rules/roster_counts.h"

#include "rules/rules_engine_paths.h"
#include "utils/number_utils.h"

#include <QVarLengthArray>

#include <cstdlib>

namespace {

// Sums of tallies wrap instead of overflowing: a tally whose sums could
// leave the range is not exact and is never read.
void bump(int64_t& value, int64_t change) {
    // The sum is taken in unsigned arithmetic, so it wraps modulo 2^64 instead of being undefined,
    // and adding a change then subtracting it gives back exactly the starting value: max + 1 wraps
    // to min, and min - 1 wraps back to max.
    value = int64_t(uint64_t(value) + uint64_t(change));
}

int64_t magnitude(int64_t value) {
    // The absolute value of min cannot be represented, so min maps to max and the magnitude
    // saturates instead of overflowing.
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                        : std::abs(value);
}

// Every "::" segment of the path, left to right (an empty path is one empty segment).
template <typename Visit> void forEachSegment(QStringView path, const Visit& visit) {
    // For example, "a::b::" visits "a", "b" and then "", and "" visits one empty segment; start =
    // separator + 2 steps over the separator's two characters.
    qsizetype start = 0;
    for (;;) {
        const qsizetype separator = path.indexOf(RulesPaths::kSeparator, start);
        visit(separator < 0 ? path.mid(start) : path.mid(start, separator - start));
        if (separator < 0)
            return;
        start = separator + 2;
    }
}

template <typename Table> void addTable(Table& into, const Table& from, int sign) {
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        const auto signed_ = [sign](int64_t value) {
            // The negation is done unsigned, so negating min wraps instead of overflowing.
            return sign < 0 ? int64_t(0 - uint64_t(value)) : value;
        };
        if constexpr (std::is_same_v<typename Table::mapped_type, int64_t>) {
            int64_t& value = into[it.key()];
            bump(value, signed_(it.value()));
            // A key whose sum returns to zero is dropped, so the tables hold only non-zero entries
            // and the scans over paths stay in proportion to the paths still counted.
            if (value == 0)
                into.remove(it.key());
        } else {
            auto& value = into[it.key()];
            bump(value.selections, signed_(it.value().selections));
            bump(value.numbers, signed_(it.value().numbers));
            // A path entry is dropped only when both its selection count and its number sum are
            // back at zero.
            if (value.selections == 0 && value.numbers == 0)
                into.remove(it.key());
        }
    }
}

} // namespace

// --- One tree ------------------------------------------------------------------------

SelectionTally SelectionTally::ofTree(const Selection& selection) {
    SelectionTally tally;
    tally.addTree(selection);
    return tally;
}

SelectionTally SelectionTally::ofSelection(const Selection& selection) {
    SelectionTally tally;
    tally.addSelection(selection);
    return tally;
}

void SelectionTally::addTree(const Selection& selection) {
    addSelection(selection);
    for (const auto& child : selection.selections())
        addTree(*child);
}

void SelectionTally::addSelection(const Selection& selection) {
    const int64_t number = selection.number;
    m_magnitude = NumberUtils::saturatingAdd(m_magnitude, magnitude(number));

    // Each distinct segment of the two paths once.
    QVarLengthArray<QStringView, 8> segments;
    // The segments are deduplicated, so an entry path "x::y" with group path "x" adds to "x" once.
    const auto collect = [&](QStringView segment) {
        if (!segments.contains(segment))
            segments.append(segment);
    };
    forEachSegment(selection.entryId, collect);
    if (selection.entryGroupId)
        forEachSegment(*selection.entryGroupId, collect);
    for (const QStringView segment : segments)
        bump(m_pathSegments[segment.toString()], number);

    if (selection.categories) {
        const QList<Category>& categories = *selection.categories;
        m_magnitude = NumberUtils::saturatingAdd(m_magnitude, categories.size());
        for (qsizetype i = 0; i < categories.size(); ++i) {
            const QString& entryId = categories.at(i).entryId;
            // Each listing of a category adds one to the segment count of its id, whatever the
            // number; the magnitude above grew by the list's size to cover these.
            m_pathSegments[entryId] += 1;
            bool heldBefore = false;
            // Category holders are counted once per distinct category. With categories [A, B, A]
            // and number 3, holders A and B each gain 3, while segment A gains 2 and segment B
            // gains 1.
            for (qsizetype j = 0; j < i && !heldBefore; ++j)
                heldBefore = categories.at(j).entryId == entryId;
            if (!heldBefore)
                bump(m_categoryHolders[entryId], number);
        }
    }

    // For an entry path, selections counts selections one by one and numbers sums their number.
    PathCount& path = m_entryPaths[selection.entryId];
    path.selections += 1;
    bump(path.numbers, number);
    if (selection.entryGroupId)
        bump(m_groupPaths[*selection.entryGroupId], number);
}

void SelectionTally::add(const SelectionTally& other) {
    addTable(m_pathSegments, other.m_pathSegments, 1);
    addTable(m_categoryHolders, other.m_categoryHolders, 1);
    addTable(m_entryPaths, other.m_entryPaths, 1);
    addTable(m_groupPaths, other.m_groupPaths, 1);
    m_magnitude = NumberUtils::saturatingAdd(m_magnitude, other.m_magnitude);
}

void SelectionTally::subtract(const SelectionTally& other) {
    addTable(m_pathSegments, other.m_pathSegments, -1);
    addTable(m_categoryHolders, other.m_categoryHolders, -1);
    addTable(m_entryPaths, other.m_entryPaths, -1);
    addTable(m_groupPaths, other.m_groupPaths, -1);
    // A saturated magnitude stays saturated: it no longer says what is left.
    if (m_magnitude < std::numeric_limits<int64_t>::max())
        m_magnitude -= other.m_magnitude;
}

// Walks every distinct entry path; total keeps the answers of this walk so it is not repeated on
// each read.
int64_t SelectionTally::entryPathsEndingWith(QStringView text) const {
    int64_t total = 0;
    for (auto it = m_entryPaths.cbegin(); it != m_entryPaths.cend(); ++it) {
        if (it.key().endsWith(text))
            bump(total, it.value().numbers);
    }
    return total;
}

int64_t SelectionTally::groupPathsContaining(QStringView text) const {
    int64_t total = 0;
    for (auto it = m_groupPaths.cbegin(); it != m_groupPaths.cend(); ++it) {
        if (it.key().contains(text))
            bump(total, it.value());
    }
    return total;
}

// --- The roster's counts ---------------------------------------------------------------

void RosterCounts::ForceTotals::record(int sign, const UnitTally& unit) {
    // Only the last kKeptChanges changes are kept, but changeCount counts every change, so its
    // difference from an answer's atChange says how many changes have passed since that answer.
    changes.push_back({sign, unit.tree, unit.alone});
    if (qsizetype(changes.size()) > kKeptChanges)
        changes.pop_front();
    ++changeCount;
}

void RosterCounts::setUnit(const Force& force, const Selection& unit) {
    // Removing the old tally first keeps a re-set unit from being counted twice, and it takes the
    // old tally out of the force the unit was counted in, even when that force has changed.
    removeUnit(&unit);
    UnitTally& tally = m_units[&unit];
    tally.force = &force;
    tally.tree = SelectionTally::ofTree(unit);
    tally.alone = SelectionTally::ofSelection(unit);
    ForceTotals& totals = m_forces[&force];
    totals.tree.add(tally.tree);
    totals.alone.add(tally.alone);
    totals.record(1, tally);
}

void RosterCounts::removeUnit(const Selection* unit) {
    const auto found = m_units.find(unit);
    if (found == m_units.end())
        return;
    const auto totals = m_forces.find(found->force);
    if (totals != m_forces.end()) {
        totals->tree.subtract(found->tree);
        totals->alone.subtract(found->alone);
        totals->record(-1, *found);
    }
    m_units.erase(found);
}

void RosterCounts::clear() {
    m_units.clear();
    m_forces.clear();
}

bool RosterCounts::exact(const Force& force) const {
    // A force with no totals counts as exact, since total answers it with 0.
    const auto found = m_forces.constFind(&force);
    return found == m_forces.cend() || found->tree.exact();
}

int64_t RosterCounts::read(Kind kind, const SelectionTally& tally, const QString& id) {
    switch (kind) {
    case Kind::PathSegments:
        return tally.pathSegments(id);
    case Kind::CategoryHolders:
        return tally.categoryHolders(id);
    case Kind::EntryPathEndings:
        return tally.entryPathsEndingWith(id);
    case Kind::GroupPathContents:
        return tally.groupPathsContaining(id);
    case Kind::SelectionsWithPath:
        return tally.selectionsWithPath(id);
    }
    // Reached only with a value outside the enum; it counts as zero.
    return 0;
}

int64_t RosterCounts::total(Kind kind, const Force& force, const QString& id, bool deep) const {
    const auto found = m_forces.constFind(&force);
    if (found == m_forces.cend())
        return 0;
    const SelectionTally& tally = deep ? found->tree : found->alone;
    // The other kinds are single look-ups, so they are answered directly.
    if (kind != Kind::EntryPathEndings && kind != Kind::GroupPathContents)
        return read(kind, tally, id);
    // These two look through every path: an answer is kept, and brought up
    // to date with the units counted in or out since, while that is cheaper.
    const bool groups = kind == Kind::GroupPathContents;
    QHash<QString, Answer>& answers = found->answers[groups][deep];
    const auto pathsOf = [groups](const SelectionTally& of) {
        return groups ? of.groupPathCount() : of.entryPathCount();
    };
    const auto known = answers.find(id);
    if (known != answers.end()) {
        // For example, an answer taken at change 10 with changeCount now 13 is 3 behind, and the
        // last three recorded changes are replayed onto it.
        const quint64 behind = found->changeCount - known->atChange;
        if (behind == 0)
            return known->value;
        const qsizetype kept = qsizetype(found->changes.size());
        // When more changes have passed than are kept, the answer cannot be patched and the count
        // is taken again by a full scan.
        if (behind <= quint64(kept)) {
            const auto since = found->changes.cend() - qsizetype(behind);
            qsizetype paths = 0;
            for (auto change = since; change != found->changes.cend(); ++change)
                paths += pathsOf(deep ? change->tree : change->alone);
            // The patch reads each change's paths and the rescan reads the total's, so the patch
            // is used only when it reads fewer: three changes of 15 paths each (45) against 200
            // paths in the total.
            if (paths < pathsOf(tally)) {
                int64_t value = known->value;
                for (auto change = since; change != found->changes.cend(); ++change) {
                    const int64_t part = read(kind, deep ? change->tree : change->alone, id);
                    bump(value, change->sign < 0 ? int64_t(0 - uint64_t(part)) : part);
                }
                *known = {value, found->changeCount};
                return value;
            }
        }
    }
    // A new or stale answer is stored with the current changeCount, so later reads can patch it.
    const int64_t answer = read(kind, tally, id);
    answers.insert(id, {answer, found->changeCount});
    return answer;
}

int64_t RosterCounts::ofUnit(Kind kind, const Selection& unit, const QString& id, bool deep) const {
    const auto found = m_units.constFind(&unit);
    // A unit that is not counted reads as zero.
    if (found == m_units.cend())
        return 0;
    return read(kind, deep ? found->tree : found->alone, id);
}
