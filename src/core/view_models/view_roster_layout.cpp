/*
 * Works out, without widgets, what the game-day roster page lists for one force: its category
 * tiles, the units under each tile, their points, its killed units, the parts of a counter key,
 * and a selection found by id. pairedIds marks both ends of every attachment. Ordinary tiles leave
 * those selections out, and the merged units built from MergedUnits::findAttachedUnits show them
 * under "Attached Units" instead, so each selection is listed at most once. categoryTiles asks
 * selectionsForCategory whether the attached tile would list anything. The point functions add up
 * costs through the caller's CostOf with saturating addition. Every call rebuilds merged units
 * from the force, and no state is kept between calls.
 */
#include "view_models/view_roster_layout.h"

#include "controllers/app_controller.h"
#include "utils/number_utils.h"
#include "view_models/merged_units.h"

#include <algorithm>

namespace ViewRosterLayout {

namespace {

using NumberUtils::saturatingAdd;

// The names are compared exactly and case-sensitively. These categories still count as system
// categories in belongsToASystemCategory, so a selection whose primary category is one of them
// lands neither in its own tile nor in Other.
bool isHiddenCategoryName(const QString& name) {
    return name == QLatin1String("Configuration") || name == QLatin1String("Order of Battle");
}

// Whether one of the selection's primary categories is a system category
// (shown or not).
bool belongsToASystemCategory(const Selection& selection) {
    // Null entries in the system category list are skipped by the lambda's check.
    const auto& categories = AppController::systemCategories();
    return std::any_of(categories.begin(), categories.end(),
                       [&](const auto& category) { return category && belongsTo(selection, category->id); });
}

// A category the view makes itself (shown, never hidden).
CategoryEntry viewCategory(const QString& id, const QString& name) {
    // Fields that are not set here keep the defaults of CategoryEntry.
    CategoryEntry made;
    made.id = id;
    made.name = name;
    made.hidden = false;
    return made;
}

} // namespace

const CategoryEntry& otherUnitsCategory() {
    // A function-local static is built once, on the first call, and the same reference is returned
    // after that; isOtherUnitsCategory recognises it by its id alone.
    static const CategoryEntry entry = viewCategory(QStringLiteral("other_units"), QStringLiteral("Other"));
    return entry;
}

const CategoryEntry& attachedUnitsCategory() {
    static const CategoryEntry entry =
        viewCategory(QStringLiteral("attached_units"), QStringLiteral("Attached Units"));
    return entry;
}

bool countsForDisplay(const Selection& selection, bool crusade) {
    // In Crusade, a selection with no deployed value counts as not deployed. For example, deployed
    // unset with crusade true gives false; with crusade false, every selection counts.
    return !crusade || selection.deployed.value_or(false);
}

bool countsForDisplay(const ViewUnit& unit, bool crusade) {
    // A merged unit has no selection, so it must be tested first; it counts by its own deployed
    // flag, not by the flag of its host selection.
    if (unit.merged)
        return !crusade || unit.merged->deployed;
    // A plain unit must carry a non-null selection, because it is dereferenced here.
    return countsForDisplay(*unit.selection, crusade);
}

bool belongsTo(const Selection& selection, const QString& categoryId) {
    // A selection without a category list belongs to no category, so it can only appear under
    // Other.
    if (!selection.categories)
        return false;
    // Only primary categories count; a secondary category with the same entry id does not make the
    // selection belong.
    return std::any_of(selection.categories->begin(), selection.categories->end(), [&](const Category& category) {
        return category.primary && category.entryId == categoryId;
    });
}

// For example, if A is attached to B, the result is {A, B}. The host id goes in even when no
// selection of the force has it.
QSet<QString> pairedIds(const Force& force) {
    QSet<QString> ids;
    for (const auto& selection : force.selections()) {
        // A selection attached to its own id is attached to nothing.
        if (selection->attached && !selection->attached->isEmpty() && *selection->attached != selection->id) {
            // Both ends are kept, so neither the host nor the attached unit shows on an ordinary
            // tile.
            ids.insert(selection->id);
            ids.insert(*selection->attached);
        }
    }
    return ids;
}

QList<ViewUnit> mergedUnits(const Force& force) {
    QList<ViewUnit> units;
    for (MergedUnit& merged : MergedUnits::findAttachedUnits(force)) {
        ViewUnit unit;
        // Each result is moved into a shared pointer, so copies of the ViewUnit share one
        // MergedUnit.
        unit.merged = std::make_shared<const MergedUnit>(std::move(merged));
        units.append(unit);
    }
    return units;
}

QList<CategoryEntry> categoryTiles(const Force& force, bool crusade, const QSet<QString>& killed) {
    QList<CategoryEntry> tiles;
    // This is the same attachment test as in pairedIds, and it also requires that the attached
    // selection counts for display.
    const bool anyAttached = std::any_of(force.selections().begin(), force.selections().end(), [&](const auto& s) {
        return s->attached && !s->attached->isEmpty() && *s->attached != s->id && countsForDisplay(*s, crusade);
    });
    // Once every merged unit is killed, the tile would be an empty heading.
    if (anyAttached && !selectionsForCategory(attachedUnitsCategory(), force, killed, crusade).isEmpty())
        tiles.append(attachedUnitsCategory());
    // Paired selections belong to the Attached Units tile, so they cannot make a system category
    // tile appear.
    const QSet<QString> paired = pairedIds(force);
    for (const auto& category : AppController::systemCategories()) {
        if (isHiddenCategoryName(category->name))
            continue;
        // Killed selections are not filtered out here, so a tile stays even when all of its units
        // are killed.
        const bool used = std::any_of(force.selections().begin(), force.selections().end(), [&](const auto& s) {
            return !paired.contains(s->id) && countsForDisplay(*s, crusade) && belongsTo(*s, category->id);
        });
        if (used)
            tiles.append(*category);
    }
    // Other appears only for unpaired, displayable selections that have no primary system
    // category, hidden ones included.
    const bool others = std::any_of(force.selections().begin(), force.selections().end(), [&](const auto& s) {
        return !paired.contains(s->id) && countsForDisplay(*s, crusade) && !belongsToASystemCategory(*s);
    });
    if (others)
        tiles.append(otherUnitsCategory());
    return tiles;
}

QList<ViewUnit> selectionsForCategory(const CategoryEntry& category, const Force& force, const QSet<QString>& killed,
                                      bool crusade) {
    // Merged units are built for every tile, because their ids must also be excluded from the
    // ordinary tiles.
    const QList<ViewUnit> merged = mergedUnits(force);
    QList<ViewUnit> listed;
    // The attached tile keeps the order of findAttachedUnits and is not sorted.
    if (isAttachedUnitsCategory(category)) {
        for (const ViewUnit& unit : merged)
            if (!killed.contains(unit.id()) && countsForDisplay(unit, crusade))
                listed.append(unit);
        return listed;
    }
    // A merged unit's id is its host's id, which is usually paired already; adding it covers a
    // merged unit whose host is not in the paired set.
    QSet<QString> excluded = pairedIds(force);
    for (const ViewUnit& unit : merged)
        excluded.insert(unit.id());
    // For Other the category test is inverted: a selection is taken only when it has no primary
    // system category.
    const bool other = isOtherUnitsCategory(category);
    for (const auto& selection : force.selections()) {
        if (excluded.contains(selection->id) || killed.contains(selection->id) ||
            !countsForDisplay(*selection, crusade) ||
            (other ? belongsToASystemCategory(*selection) : !belongsTo(*selection, category.id)))
            continue;
        ViewUnit unit;
        unit.selection = selection.get();
        listed.append(unit);
    }
    // The stable sort keeps the force's order among equal names, and QString's operator< compares
    // UTF-16 code units. For example, "Zeta" sorts before "alpha" because 'Z' is 0x5A and 'a' is
    // 0x61.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ViewUnit& a, const ViewUnit& b) { return a.name() < b.name(); });
    return listed;
}

int64_t unitPoints(const ViewUnit& unit, const CostOf& cost) {
    // A plain unit costs what its selection costs.
    if (!unit.merged)
        return cost(*unit.selection);
    // A merged unit without a host counts only its attached units.
    int64_t points = unit.merged->host ? cost(*unit.merged->host) : 0;
    // Each attached unit is added with saturation, so a very large cost stops at the int64_t
    // maximum instead of wrapping.
    for (const Selection* attached : unit.merged->attachedUnits)
        points = saturatingAdd(points, cost(*attached));
    return points;
}

int64_t categoryPoints(const CategoryEntry& category, const Force& force, const QSet<QString>& killed, bool crusade,
                       const CostOf& cost) {
    int64_t points = 0;
    // The attached tile ignores crusade, so undeployed merged units still add their points.
    if (isAttachedUnitsCategory(category)) {
        // A unit of a chain (attached to a unit that is attached itself)
        // takes part in two merged units: its points count once.
        QSet<const Selection*> counted;
        // Selections are matched by pointer identity. For example, with A hosting B and B hosting
        // C, the merged units are A{B} and B{C}, and the total is A + B + C, with B counted once.
        const auto add = [&](const Selection* selection) {
            if (selection && !counted.contains(selection)) {
                counted.insert(selection);
                points = saturatingAdd(points, cost(*selection));
            }
        };
        for (const ViewUnit& unit : mergedUnits(force)) {
            if (killed.contains(unit.id()))
                continue;
            add(unit.merged->host);
            for (const Selection* attached : unit.merged->attachedUnits)
                add(attached);
        }
        return points;
    }
    // Other tiles add only what they list, so killed and undeployed units are left out.
    for (const ViewUnit& unit : selectionsForCategory(category, force, killed, crusade))
        points = saturatingAdd(points, unitPoints(unit, cost));
    return points;
}

QList<ViewUnit> killedUnits(const Force& force, const QSet<QString>& killed) {
    QList<ViewUnit> units;
    // An empty killed set returns at once, before pairs and merged units are built.
    if (killed.isEmpty())
        return units;
    const QSet<QString> paired = pairedIds(force);
    for (const auto& selection : force.selections()) {
        // A paired selection is listed only through a merged unit, and that unit's id is its
        // host's.
        if (paired.contains(selection->id) || !killed.contains(selection->id))
            continue;
        ViewUnit unit;
        unit.selection = selection.get();
        units.append(unit);
    }
    // Merged units come after the plain ones, and neither group is sorted.
    for (const ViewUnit& unit : mergedUnits(force))
        if (killed.contains(unit.id()))
            units.append(unit);
    return units;
}

int64_t killedUnitsPoints(const QList<ViewUnit>& units, const CostOf& cost) {
    int64_t points = 0;
    // Unlike the Attached Units tile, a selection shared by two killed merged units is counted in
    // each of them here.
    for (const ViewUnit& unit : units)
        points = saturatingAdd(points, unitPoints(unit, cost));
    return points;
}

CounterKey parseCounterKey(const QString& key) {
    // The last " (" is used, so a label that contains " (" keeps it. For example, "Fire (x)
    // (Squad)" gives the label "Fire (x)", and the rest "Squad)" becomes "Squad".
    const qsizetype at = key.lastIndexOf(QLatin1String(" ("));
    if (at < 0)
        return {key, std::nullopt};
    CounterKey parsed;
    parsed.label = key.left(at);
    const QString rest = key.mid(at + 2);
    // The last character is dropped whatever it is. "Shots (" gives an empty, but present, source
    // unit, and so does "Shots ()".
    parsed.sourceUnit = rest.isEmpty() ? QString() : rest.chopped(1);
    return parsed;
}

Selection* findSelectionInSelection(const Selection& selection, const QString& id) {
    // The search is depth first and pre-order: a child is checked before its own children, and the
    // first match wins.
    for (const auto& child : selection.selections()) {
        if (child->id == id)
            return child.get();
        if (Selection* found = findSelectionInSelection(*child, id))
            return found;
    }
    return nullptr;
}

Selection* findSelectionInArmyList(const ArmyList& roster, const QString& id) {
    // An empty id matches nothing, even a selection whose id is empty.
    if (id.isEmpty())
        return nullptr;
    for (const auto& force : roster.forces()) {
        // A top-level selection is checked before its descendants, forces are searched in order,
        // and the first match is returned.
        for (const auto& selection : force->selections()) {
            if (selection->id == id)
                return selection.get();
            if (Selection* found = findSelectionInSelection(*selection, id))
                return found;
        }
    }
    return nullptr;
}

} // namespace ViewRosterLayout
