// Counting selections and models in scopes, and the parent look-up.

#include "rules/rules_engine.h"

#include "rules/recalculation_tracker.h"
#include "rules/rules_engine_paths.h"
#include "utils/number_utils.h"

#include <algorithm>

using NumberUtils::saturatingAdd;

namespace {

// Scope names tested by the scoped counts below; kModel is also the selection type that counts as
// models.
const QString kForce = QStringLiteral("force");
const QString kRoster = QStringLiteral("roster");
const QString kParent = QStringLiteral("parent");
const QString kRootEntry = QStringLiteral("root-entry");
const QString kUpgrade = QStringLiteral("upgrade");
const QString kSelf = QStringLiteral("self");
const QString kAncestor = QStringLiteral("ancestor");
const QString kUnit = QStringLiteral("unit");
const QString kModelOrUnit = QStringLiteral("model-or-unit");
const QString kModel = QStringLiteral("model");

bool matchesChildId(const Selection& selection, const QString& childId, bool lastSegmentOnly) {
    // The last-segment mode needs the final segment of the entry path, or of the entry-group path,
    // to equal childId. Whole-path mode accepts any segment. Example: for a path with segments a,
    // b, c, childId b matches only in whole-path mode.
    if (lastSegmentOnly) {
        return RulesPaths::lastSegment(selection.entryId) == childId ||
               (selection.entryGroupId && RulesPaths::lastSegment(*selection.entryGroupId) == childId);
    }
    return RulesPaths::hasSegment(selection.entryId, childId) ||
           (selection.entryGroupId && RulesPaths::hasSegment(*selection.entryGroupId, childId));
}

// The first selection of the list or below it, depth first (a selection,
// then its subtree, then its next sibling), that satisfies the test.
template <typename Test> Selection* findDepthFirst(const Selection::Children& selections, const Test& test) {
    // The list's own items are tested before any nested selections, and the first hit ends the
    // search, so an earlier sibling's descendant wins over a later sibling.
    for (const auto& selection : selections) {
        if (test(*selection))
            return selection.get();
        if (Selection* found = findDepthFirst(selection->selections(), test))
            return found;
    }
    return nullptr;
}

// The first selection of the list whose name contains "Detachment", else the
// top-level selection.
Selection* detachmentOr(const Selection::Children& selections, Selection* topLevelSelection,
                        ParentLookupReads* reads) {
    // The flag is set before the scan, so a caller passing reads learns the answer hung on the
    // list's Detachment search even when it ends at the top-level selection.
    if (reads)
        reads->detachment = true;
    for (const auto& selection : selections) {
        if (selection->name.contains(QLatin1String("Detachment")))
            return selection.get();
    }
    return topLevelSelection;
}

// Whether the subject is the top-level selection, or the catalogue entry or
// group the top-level selection was made from.
bool isTheUnitItself(const RulesSubject& entry, const Selection* topLevelSelection) {
    // Without a top-level selection nothing is the unit.
    if (RulesEngine::isMissing(topLevelSelection))
        return false;
    // A selection subject is the unit only when it is that very object.
    if (const Selection* selection = entry.selection())
        return selection == topLevelSelection;
    // Subjects that are neither a selection, an entry nor an entry group never count as the unit.
    if (!entry.selectionEntry() && !entry.selectionEntryGroup())
        return false;
    // A catalogue entry or group is the unit when its id equals the last segment of the top-level
    // selection's entry path.
    return entry.id() == RulesPaths::lastSegment(topLevelSelection->entryId);
}

// Whether the selection was added through the entry group with that id (the
// last segment of its entry-group path).
bool addedThroughGroup(const Selection& selection, QStringView groupId) {
    // Only the last segment of the group path is compared; a group further up the path does not
    // count.
    return selection.entryGroupId && RulesPaths::lastSegment(*selection.entryGroupId) == groupId;
}

QStringView entryPathOf(const Selection* selection) {
    // A missing selection gives an empty view, so callers can take its last segment without a null
    // test.
    return selection ? QStringView(selection->entryId) : QStringView();
}

} // namespace

// --- List counts ----------------------------------------------------------------

int64_t RulesEngine::countMatchingSelections(const Selection& item, const QString& childId,
                                             const CountOptions& options) {
    // A matching selection adds its number, not 1, so a selection of 3 counts 3. Categories are
    // added whatever the options. Children are visited with includeChildSelections for the whole
    // subtree, or with includeOneChildLevel for the direct children alone. Example: with only
    // includeOneChildLevel, a matching child with number 2 adds 2, but its own children are not
    // visited.
    int64_t total = 0;
    if (matchesChildId(item, childId, options.countLastIdSectionOnly))
        total = item.number;
    if (item.categories)
        total = saturatingAdd(total, countMatchingSelections(*item.categories, childId));
    if (!item.selections().empty() && (options.includeChildSelections || options.includeOneChildLevel)) {
        CountOptions childOptions = options;
        // Clearing the one-level flag before recursing stops the descent after the direct children
        // unless includeChildSelections is also set.
        childOptions.includeOneChildLevel = false;
        total = saturatingAdd(total, countMatchingSelections(item.selections(), childId, childOptions));
    }
    return total;
}

int64_t RulesEngine::countMatchingSelections(const Selection::Children& items, const QString& childId,
                                             const CountOptions& options) {
    int64_t total = 0;
    // Saturating addition keeps large numbers from wrapping the total.
    for (const auto& item : items)
        total = saturatingAdd(total, countMatchingSelections(*item, childId, options));
    return total;
}

int64_t RulesEngine::countMatchingSelections(const QList<Category>& items, const QString& childId) {
    // A category matches only on an exact, whole entryId, with no segment matching; each matching
    // category counts once.
    return int64_t(std::count_if(items.begin(), items.end(),
                                 [&](const Category& category) { return category.entryId == childId; }));
}

// --- The first force --------------------------------------------------------------

const Force* RulesEngine::firstForce() const {
    // No forces means no first force, and callers treat that as nothing to count.
    const auto& forces = m_context.currentArmyList().forces();
    return forces.isEmpty() ? nullptr : forces.first().get();
}

const Selection::Children& RulesEngine::firstForceSelections() const {
    // The static empty list lets the method always return a reference, even when there is no
    // force.
    static const Selection::Children none;
    const Force* force = firstForce();
    return force ? force->selections() : none;
}

// --- Reads beyond the unit ------------------------------------------------------------

// The list count over the first force's selections (their trees, or the
// selections alone without `deep`). During a unit's step of a recalculation
// the other units' part comes from the tracker's counts and the unit is
// counted as it stands.
int64_t RulesEngine::firstForceCount(const QString& childId, bool deep) const {
    // deep set means whole subtrees are counted, as in countMatchingSelections.
    const CountOptions options{.countLastIdSectionOnly = false, .includeChildSelections = deep};
    const Force* force = firstForce();
    // The tracker's cached count for the other units is used only during a step and when it has
    // one. The step's unit, if found in the force, is then recounted live; otherwise the whole
    // force is counted directly.
    if (force && m_tracker->inStep()) {
        if (const auto others =
                m_tracker->otherUnitsCount(RosterCounts::Kind::PathSegments, *force, childId, deep)) {
            const Selection* unit = m_tracker->stepUnitIn(*force);
            return unit ? saturatingAdd(*others, countMatchingSelections(*unit, childId, options)) : *others;
        }
    }
    return countMatchingSelections(firstForceSelections(), childId, options);
}

Selection* RulesEngine::parentInRoster(const RulesSubject& entry, Selection* topLevelSelection) const {
    // Outside a recalculation step this is the plain look-up. Inside a step, the force searches,
    // Detachment reads and the parent's tree are all reported to the tracker.
    if (!m_tracker->inStep())
        return getParentSelection(entry, firstForceSelections(), topLevelSelection);
    ParentLookupReads reads;
    Selection* parent = lookUpParentSelection(entry, firstForceSelections(), topLevelSelection, &reads);
    if (const Force* force = firstForce()) {
        if (reads.searchedForce)
            m_tracker->readEntryPathSearch(*force, reads.searchedEntryPath);
        if (reads.detachment)
            m_tracker->readDetachment(*force);
    }
    m_tracker->readTree(parent);
    return parent;
}

Selection* RulesEngine::selectedForCount() const {
    Selection* selected = m_context.selectedSelection();
    // Reports that the answer hung on the selected selection, even when none is selected.
    m_tracker->readSelected(selected);
    return selected;
}

// --- Selection count in a scope --------------------------------------------------

int64_t RulesEngine::_countMatchingSelections(const RulesSubject& entry, const QString& scope,
                                              const QString& childId, bool includeChildSelections,
                                              Selection* topLevelSelection,
                                              bool countLastIdSectionOnly) const {
    // Both trees are reported to the tracker before any scope branch returns, so each path records
    // what it depends on.
    const CountOptions wholePath{.countLastIdSectionOnly = false,
                                 .includeChildSelections = includeChildSelections};
    m_tracker->readTree(topLevelSelection);
    m_tracker->readTree(entry.selection());

    // Force and roster both count deep over the first force. When the force's own id is the
    // childId, one more is added; with no matching selections that gives 1.
    if (scope == kForce || scope == kRoster) {
        const Force* force = firstForce();
        int64_t total = firstForceCount(childId, true);
        if ((force ? force->id : QString()) == childId)
            total = saturatingAdd(total, 1);
        return total;
    }

    // The parent is counted itself plus its direct children (two levels, or the whole tree with
    // includeChildSelections). If no parent is found, a selection subject counts 0 and a catalogue
    // subject falls back to the first force.
    if (scope == kParent) {
        Selection* parent = parentInRoster(entry, topLevelSelection);
        if (!isMissing(parent)) {
            CountOptions options = wholePath;
            options.includeOneChildLevel = true;
            return countMatchingSelections(*parent, childId, options);
        }
        if (entry.isSelection())
            return 0;
        return std::max<int64_t>(0, firstForceCount(childId, includeChildSelections));
    }

    // Without includeChildSelections only the top-level selection itself and its categories are
    // counted.
    if (scope == kRootEntry)
        return topLevelSelection ? countMatchingSelections(*topLevelSelection, childId, wholePath) : 0;

    if (scope == kUpgrade || scope == kSelf) {
        // "self" of the unit itself (the unit's selection or its catalogue
        // entry) is the unit: the parent look-up would answer the roster's
        // "Detachment" selection, and the game data puts most of its "self"
        // conditions on units.
        Selection* parent = scope == kSelf && isTheUnitItself(entry, topLevelSelection)
                                ? topLevelSelection
                                : parentInRoster(entry, topLevelSelection);
        // Unlike the parent scope, no extra child level is added here, so children count only with
        // includeChildSelections. If no parent is found, the subject's own children are counted.
        if (!isMissing(parent))
            return countMatchingSelections(*parent, childId, wholePath);
        if (Selection* selection = entry.selection())
            return countMatchingSelections(selection->selections(), childId, wholePath);
        return 0;
    }

    if (scope == kAncestor || scope == kUnit || scope == kModelOrUnit) {
        // When the top-level selection is missing, the selected selection stands in for the unit;
        // if nothing is selected either, the count is 0.
        Selection* unit = isMissing(topLevelSelection) ? selectedForCount() : topLevelSelection;
        if (!unit)
            return 0;
        CountOptions options = wholePath;
        options.includeOneChildLevel = true;
        return countMatchingSelections(*unit, childId, options);
    }

    // Any other text: an entry id (or entry-group id) naming an enclosing selection.
    const CountOptions callerMode{.countLastIdSectionOnly = countLastIdSectionOnly,
                                  .includeChildSelections = includeChildSelections};
    // A scope naming the unit counts its whole tree with includeChildSelections. Without it, the
    // unit and its direct children are counted in two separate calls, each without descending
    // further.
    if (topLevelSelection && RulesPaths::lastSegment(topLevelSelection->entryId) == scope) {
        if (includeChildSelections)
            return countMatchingSelections(*topLevelSelection, childId, callerMode);
        return saturatingAdd(countMatchingSelections(*topLevelSelection, childId, callerMode),
                             countMatchingSelections(topLevelSelection->selections(), childId, callerMode));
    }

    // A selection is in scope when its own last segment is the scope, or when it was added through
    // the entry group of that id.
    const auto inScope = [&](const Selection& selection) {
        return RulesPaths::lastSegment(selection.entryId) == scope || addedThroughGroup(selection, scope);
    };
    Selection* found = nullptr;
    if (topLevelSelection)
        found = inScope(*topLevelSelection) ? topLevelSelection
                                            : findDepthFirst(topLevelSelection->selections(), inScope);
    if (found) {
        CountOptions options = callerMode;
        options.includeOneChildLevel = true;
        // A selection named by its own entry id, or one with no parent, is counted alone with one
        // child level.
        if (RulesPaths::lastSegment(found->entryId) == scope || !found->parent())
            return countMatchingSelections(*found, childId, options);
        // An entry group is no one selection: its scope holds every
        // selection added through it beside the first.
        int64_t total = 0;
        // found is itself one of these siblings, so it is counted here once along with the others
        // added through the same group.
        for (const auto& sibling : found->parent()->selections()) {
            if (addedThroughGroup(*sibling, scope))
                total = saturatingAdd(total, countMatchingSelections(*sibling, childId, options));
        }
        return total;
    }
    // With no enclosing selection found, a selection subject counts its own children in the
    // caller's mode; catalogue subjects count 0.
    if (Selection* selection = entry.selection())
        return countMatchingSelections(selection->selections(), childId, callerMode);
    return 0;
}

// --- Model counts ------------------------------------------------------------------

int64_t RulesEngine::_countModels(const RulesSubject& object, bool includeChildSelections,
                                  bool isFirstLevel) {
    // Only selection subjects hold models; catalogue subjects count 0.
    const Selection* selection = object.selection();
    if (!selection)
        return 0;
    // Only selections of type "model" add, and they add their number. On the first level the
    // children are always visited; deeper levels are visited only with includeChildSelections.
    // Example: a unit with model children numbering 5 and 1 gives 6 either way.
    int64_t total = selection->type == kModel ? selection->number : 0;
    if (!isFirstLevel && !includeChildSelections)
        return total;
    for (const auto& child : selection->selections())
        total = saturatingAdd(total, _countModels(*child, includeChildSelections, false));
    return total;
}

Selection* RulesEngine::_findSelectionWithScope(Selection* selection, const QString& scope) {
    if (!selection)
        return nullptr;
    // Matches on the entry path's last segment only, not on entry-group ids, testing each
    // selection before its children.
    if (RulesPaths::lastSegment(selection->entryId) == scope)
        return selection;
    for (const auto& child : selection->selections()) {
        if (Selection* found = _findSelectionWithScope(child.get(), scope))
            return found;
    }
    return nullptr;
}

int64_t RulesEngine::_countModelsWithScope(const RulesSubject& entry, const QString& scope,
                                           Selection* topLevelSelection, bool includeChildSelections) const {
    // Both trees are reported to the tracker before any branch, as in _countMatchingSelections.
    Selection* selection = entry.selection();
    m_tracker->readTree(topLevelSelection);
    m_tracker->readTree(selection);

    if (scope == kParent) {
        // A selection whose last or second-to-last path segment is the unit's own segment takes
        // the unit as its parent directly. Any other selection, and every catalogue subject, goes
        // through the roster parent look-up.
        const QStringView unitSegment = RulesPaths::lastSegment(entryPathOf(topLevelSelection));
        Selection* target = nullptr;
        if (selection && (RulesPaths::lastSegment(selection->entryId) == unitSegment ||
                          RulesPaths::secondToLastSegment(selection->entryId) == unitSegment)) {
            target = topLevelSelection;
        } else {
            target = parentInRoster(entry, topLevelSelection);
        }
        return isMissing(target) ? 0 : _countModels(*target, includeChildSelections);
    }

    // The unit scopes count the top-level selection, or the selected one when the top-level is
    // missing.
    if (scope == kAncestor || scope == kUnit) {
        Selection* target = isMissing(topLevelSelection) ? selectedForCount() : topLevelSelection;
        return target ? _countModels(*target, includeChildSelections) : 0;
    }

    // For a selection subject, a descendant of the unit named by the scope is counted with its
    // full tree, whatever includeChildSelections says.
    if (selection) {
        if (Selection* found = _findSelectionWithScope(topLevelSelection, scope))
            return _countModels(*found, true);
    }
    if (topLevelSelection) {
        // When any direct child of the unit was added through an entry group whose id is the
        // scope, the whole unit is counted.
        const auto& children = topLevelSelection->selections();
        const bool addedThroughScope = std::any_of(children.begin(), children.end(), [&](const auto& child) {
            return child->entryGroupId && RulesPaths::lastSegment(*child->entryGroupId) == scope;
        });
        if (addedThroughScope)
            return _countModels(*topLevelSelection, includeChildSelections);
    }
    // Otherwise only the subject's own models are counted, which is 0 for catalogue subjects.
    return _countModels(entry, includeChildSelections);
}

// --- Parent look-up ----------------------------------------------------------------

Selection* RulesEngine::getParentSelection(const RulesSubject& entry, const Selection::Children& selections,
                                           Selection* topLevelSelection) {
    // The same look-up with nothing recorded for the tracker.
    return lookUpParentSelection(entry, selections, topLevelSelection, nullptr);
}

Selection* RulesEngine::lookUpParentSelection(const RulesSubject& entry,
                                              const Selection::Children& selections,
                                              Selection* topLevelSelection, ParentLookupReads* reads) {
    // The unit's segment is the last segment of the top-level selection's entry path. It decides
    // when the unit's own parent falls back to the Detachment search.
    const QStringView unitSegment = RulesPaths::lastSegment(entryPathOf(topLevelSelection));
    Selection* object = entry.selection();

    const QString* catalogueId = nullptr;
    if (const SelectionEntry* catalogueEntry = entry.selectionEntry())
        catalogueId = &catalogueEntry->id;
    else if (const SelectionEntryGroup* group = entry.selectionEntryGroup())
        catalogueId = &group->id;

    // Catalogue subjects are first mapped to the first selection under the unit whose entry or
    // entry-group path ends with their id. This is a plain text-suffix test, not a segment
    // comparison.
    if (catalogueId) {
        const QString& id = *catalogueId;
        Selection* found =
            topLevelSelection
                ? findDepthFirst(topLevelSelection->selections(),
                                 [&](const Selection& selection) {
                                     return selection.entryId.endsWith(id) ||
                                            (selection.entryGroupId && selection.entryGroupId->endsWith(id));
                                 })
                : nullptr;
        if (!found) {
            // An id not taken inside the unit resolves to the Detachment or top-level selection
            // when it is the unit's own id or there is no unit. Any other id resolves to the unit.
            if (id == unitSegment || isMissing(topLevelSelection))
                return detachmentOr(selections, topLevelSelection, reads);
            return topLevelSelection;
        }
        object = found;
    }

    if (!object)
        return topLevelSelection;
    // A path with no segment before the last one has no parent path, and the unit is answered.
    const auto parentPath = RulesPaths::withoutLastSegment(object->entryId);
    if (!parentPath)
        return topLevelSelection;

    const auto hasParentPath = [&](const Selection& selection) { return selection.entryId == *parentPath; };
    // The parent is searched under the unit first, then the unit itself. Only then is the given
    // force list searched, and that search is recorded in reads.
    Selection* parent =
        topLevelSelection ? findDepthFirst(topLevelSelection->selections(), hasParentPath) : nullptr;
    if (!parent && topLevelSelection && hasParentPath(*topLevelSelection))
        parent = topLevelSelection;
    if (!parent) {
        if (reads) {
            reads->searchedForce = true;
            reads->searchedEntryPath = parentPath->toString();
        }
        parent = findDepthFirst(selections, hasParentPath);
    }
    if (parent)
        return parent;
    // When no parent matches and the object is the unit itself, the Detachment look-up applies.
    // Anything else has no parent and yields null.
    if (RulesPaths::lastSegment(object->entryId) == unitSegment)
        return detachmentOr(selections, topLevelSelection, reads);
    return nullptr;
}
