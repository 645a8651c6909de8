/*
 * Keeps the rules context's roster and edited selection consistent. The roster pointer is never
 * null, and the edited selection is remembered by id so it can be found again in a newly set
 * roster. It also rebuilds the shared-entry look-ups from their lists.
 */
#include "controllers/rules_context.h"

// Starts with an empty roster so currentArmyList() can always dereference its pointer.
RulesContext::RulesContext()
    : m_currentArmyList(std::make_shared<ArmyList>(QString(), QString(), QString())) {}

namespace {

// Searches depth first, each selection before its children, and returns the first id match.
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
    // A null roster installs a fresh empty one. The edited selection is then looked up by id in
    // the new roster and becomes null when that roster lacks it.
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
    // An empty id finds nothing; otherwise forces are searched in order and the first match is
    // returned.
    if (id.isEmpty())
        return nullptr;
    for (const auto& force : m_currentArmyList->forces()) {
        if (Selection* found = findInTree(force->selections(), id))
            return found;
    }
    return nullptr;
}

void SharedEntryIndex::reindex() const {
    // Each look-up is rebuilt from its list, so look-ups by id see the lists as they now stand.
    m_entries.reindex(sharedSelectionEntries);
    m_groups.reindex(sharedSelectionEntryGroups);
    m_nestedGroups.reindex(nestedSelectionEntryGroups);
    m_rules.reindex(sharedRules);
    m_profiles.reindex(sharedProfiles);
    m_infoGroups.reindex(sharedInfoGroups);
    m_categories.reindex(categoryEntries);
}
