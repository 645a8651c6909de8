#include "controllers/rules_context.h"

RulesContext::RulesContext()
    : m_currentArmyList(std::make_shared<ArmyList>(QString(), QString(), QString())) {}

void RulesContext::setCurrentArmyList(std::shared_ptr<ArmyList> armyList) {
    m_currentArmyList =
        armyList ? std::move(armyList) : std::make_shared<ArmyList>(QString(), QString(), QString());
}

void SharedEntryIndex::reindex() const {
    m_entries.reindex(sharedSelectionEntries);
    m_groups.reindex(sharedSelectionEntryGroups);
    m_nestedGroups.reindex(nestedSelectionEntryGroups);
    m_rules.reindex(sharedRules);
    m_profiles.reindex(sharedProfiles);
    m_infoGroups.reindex(sharedInfoGroups);
    m_categories.reindex(categoryEntries);
}
