/*
 * Keeps the rules engine's current roster non-null and keeps the selected selection tied to that
 * roster by id. Whenever another roster comes in, the selection is found again by a depth-first
 * search. The shared-entry index's reindex refreshes every per-list id table and drops the
 * group-tree tables. Those tables are filled again on their next look-up by a guarded depth-first
 * walk that records the first group of each id.
 */
#include "rules/rules_context.h"

#include "rules/data_walk_guard.h"

// An empty roster stands in from the start, so currentArmyList never dereferences null.
RulesContext::RulesContext()
    : m_currentArmyList(std::make_shared<ArmyList>(QString(), QString(), QString())) {}

namespace {

// The walk is pre-order: a selection is tested before its children, so when ids repeat the first
// one in walk order wins.
Selection* findInTree(const Selection::Children& selections, const QString& id) {
    for (const auto& selection : selections) {
        if (selection->id == id)
            return selection.get();
        if (Selection* found = findInTree(selection->selections(), id))
            return found;
    }
    return nullptr;
}

} // namespace

void RulesContext::setCurrentArmyList(std::shared_ptr<ArmyList> armyList) {
    if (armyList && armyList == m_currentArmyList)
        return;
    // A null argument is replaced by a fresh empty roster, so two null calls in a row each install
    // a new roster. When the selected id is not found in the new roster, setting null clears the
    // id as well.
    m_currentArmyList =
        armyList ? std::move(armyList) : std::make_shared<ArmyList>(QString(), QString(), QString());
    // The previous roster (and with it the selected selection) may be freed
    // once it is no longer current: only the id is read here.
    if (m_selectedSelection)
        setSelectedSelection(findSelection(m_selectedSelectionId));
}

void RulesContext::setSelectedSelection(Selection* selection) {
    m_selectedSelection = selection;
    m_selectedSelectionId = selection ? selection->id : QString();
}

Selection* RulesContext::findSelection(const QString& id) const {
    // An empty id answers null without walking the roster, so a selection with an empty id is
    // never found.
    if (id.isEmpty())
        return nullptr;
    for (const auto& force : m_currentArmyList->forces()) {
        if (Selection* found = findInTree(force->selections(), id))
            return found;
    }
    return nullptr;
}

void SharedEntryIndex::reindex() const {
    m_entries.reindex(sharedSelectionEntries);
    m_groups.reindex(sharedSelectionEntryGroups);
    m_nestedGroups.reindex(nestedSelectionEntryGroups);
    m_rules.reindex(sharedRules);
    m_profiles.reindex(sharedProfiles);
    m_infoGroups.reindex(sharedInfoGroups);
    m_categories.reindex(categoryEntries);
    // The group-tree tables are reset rather than rebuilt: each is filled again on its next
    // look-up, and clearing the per-entry map releases the entries it kept.
    m_groupTrees = GroupTreeLookup();
    m_entryGroupTrees.clear();
}

const SelectionEntryGroup* SharedEntryIndex::findGroupBelowEntry(const Shared<SelectionEntry>& entry,
                                                                 const QString& id) const {
    // An entry without groups answers null and never gets a table.
    if (!entry || entry->selectionEntryGroups.isEmpty())
        return nullptr;
    auto found = m_entryGroupTrees.find(entry.get());
    if (found == m_entryGroupTrees.end())
        found = m_entryGroupTrees.insert(entry.get(), EntryGroupTrees{entry, GroupTreeLookup()});
    return found->groups.find(entry->selectionEntryGroups, id);
}

namespace {

void collectFirstGroups(const SharedList<SelectionEntryGroup>& groups,
                        QHash<QString, const SelectionEntryGroup*>& into, DataWalkGuard& guard) {
    for (const auto& group : groups) {
        // A null group is passed over, and a repeated id is skipped together with its whole
        // subtree. A group is recorded before its children, and a group without children takes no
        // guard step.
        if (!group || into.contains(group->id))
            continue;
        into.insert(group->id, group.get());
        if (group->selectionEntryGroups.isEmpty())
            continue;
        const DataWalkGuard::Step step(guard, group->id, group->name);
        if (step)
            collectFirstGroups(group->selectionEntryGroups, into, guard);
    }
}

} // namespace

const SelectionEntryGroup* GroupTreeLookup::find(const SharedList<SelectionEntryGroup>& roots,
                                                 const QString& id) const {
    // The kept list is a copy of its own (sharing the caller's list would make
    // the caller's next non-const use copy it), compared record by record.
    bool same = m_built && roots.size() == m_roots.size();
    for (qsizetype i = 0; same && i < roots.size(); ++i)
        same = roots.at(i) == m_roots.at(i);
    if (!same)
        rebuild(roots);
    return m_groups.value(id, nullptr);
}

void GroupTreeLookup::rebuild(const SharedList<SelectionEntryGroup>& roots) const {
    // The table is cleared first so that groups from the previous roots cannot survive a rebuild
    // for other roots.
    m_groups.clear();
    DataWalkGuard guard(QStringLiteral("hidden-selection group search"));
    collectFirstGroups(roots, m_groups, guard);
    m_roots.clear();
    m_roots.reserve(roots.size());
    for (const auto& group : roots)
        m_roots.append(group);
    m_built = true;
}
