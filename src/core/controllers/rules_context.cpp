#include "controllers/rules_context.h"

#include "controllers/data_walk_guard.h"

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
    m_groupTrees = GroupTreeLookup();
    m_entryGroupTrees.clear();
}

const SelectionEntryGroup* SharedEntryIndex::findGroupBelowEntry(const Shared<SelectionEntry>& entry,
                                                                 const QString& id) const {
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
    m_groups.clear();
    DataWalkGuard guard(QStringLiteral("hidden-selection group search"));
    collectFirstGroups(roots, m_groups, guard);
    m_roots.clear();
    m_roots.reserve(roots.size());
    for (const auto& group : roots)
        m_roots.append(group);
    m_built = true;
}
