#pragma once

#include "models/army_list.h"
#include "models/catalogue.h"
#include "models/game_system.h"
#include "utils/id_table.h"

#include <QHash>

#include <memory>
#include <optional>

// The position of the first record of each id in a list of records. A
// look-up rebuilds the table when the list is no longer the one it was built
// from (another list, or another size), so a list that was replaced or grown
// is never read through a stale table. A list changed element by element in
// place needs `reindex` (the index builder replaces whole lists).
// The table holds positions only: a key is compared with the id of the
// record at its position in the list it is given.
template <typename T> class FirstIdLookup {
public:
    Shared<T> find(const SharedList<T>& list, const QString& id) const {
        if (list.constData() != m_data || list.size() != m_size)
            reindex(list);
        const uint32_t hash = IdPositions::hash(id);
        bool stale = false;
        const qsizetype found = position(list, hash, id, &stale);
        if (found >= 0)
            return list.at(found);
        if (!stale)
            return nullptr;
        reindex(list); // an element was replaced in place
        const qsizetype again = position(list, hash, id);
        return again < 0 ? nullptr : list.at(again);
    }
    void reindex(const SharedList<T>& list) const {
        m_positions.reset(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Shared<T>& record = list.at(i);
            if (!record)
                continue;
            const uint32_t hash = IdPositions::hash(record->id);
            if (position(list, hash, record->id) < 0)
                m_positions.add(hash, i); // the first of an id stays
        }
        m_data = list.constData();
        m_size = list.size();
    }

private:
    // The position of the id; `stale` tells whether a position of the same
    // hash holds a record whose id is not the one it was stored for.
    qsizetype position(const SharedList<T>& list, uint32_t hash, const QString& id,
                       bool* stale = nullptr) const {
        return m_positions.find(hash, [&](qsizetype at) {
            const Shared<T>& record = list.at(at);
            if (record && IdPositions::same(record->id, id))
                return true;
            if (stale && (!record || IdPositions::hash(record->id) != hash))
                *stale = true;
            return false;
        });
    }

    mutable IdPositions m_positions;
    mutable const Shared<T>* m_data = nullptr;
    mutable qsizetype m_size = -1;
};

// The first group of each id met by a depth-first walk over group trees: a
// group before its child groups, the trees in list order; a group whose id
// was met before is skipped with everything below it, and the walk stops
// descending at the data-walk depth cap. Built on the first look-up, and again
// when the list is no longer the one it was built from (it keeps the list it
// was built from, so that list can neither be freed nor changed unnoticed).
class GroupTreeLookup {
public:
    const SelectionEntryGroup* find(const SharedList<SelectionEntryGroup>& roots, const QString& id) const;

private:
    void rebuild(const SharedList<SelectionEntryGroup>& roots) const;

    mutable QHash<QString, const SelectionEntryGroup*> m_groups;
    mutable SharedList<SelectionEntryGroup> m_roots;
    mutable bool m_built = false;
};

struct IndexBuildCache;

// The merged index of shared entries, groups, rules, profiles, info groups and
// categories of the loaded game system, catalogue and libraries. It is
// rebuilt from scratch by the index builder (`RulesEngine::
// populateSharedSelectionEntries`); every look-up by id takes the first
// element with that id, through a hash table per list.
struct SharedEntryIndex {
    SharedList<SelectionEntry> sharedSelectionEntries;
    SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;
    // The root entries offered for adding units.
    SharedList<SelectionEntry> selectionEntriesFromLinks;
    SharedList<Rule> sharedRules;
    SharedList<Profile> sharedProfiles;
    SharedList<InfoGroup> sharedInfoGroups;
    SharedList<CategoryEntry> categoryEntries;
    // Every other entry group of the loaded data (defined inside an entry or
    // deeper inside a group), in walk order: a link to a group defined inside
    // another entry finds it here when no shared group has its id.
    SharedList<SelectionEntryGroup> nestedSelectionEntryGroups;

    // The first element with that id, or null.
    Shared<SelectionEntry> findSelectionEntry(const QString& id) const {
        return m_entries.find(sharedSelectionEntries, id);
    }
    Shared<SelectionEntryGroup> findSelectionEntryGroup(const QString& id) const {
        return m_groups.find(sharedSelectionEntryGroups, id);
    }
    Shared<SelectionEntryGroup> findNestedSelectionEntryGroup(const QString& id) const {
        return m_nestedGroups.find(nestedSelectionEntryGroups, id);
    }
    Shared<Rule> findRule(const QString& id) const { return m_rules.find(sharedRules, id); }
    Shared<Profile> findProfile(const QString& id) const { return m_profiles.find(sharedProfiles, id); }
    Shared<InfoGroup> findInfoGroup(const QString& id) const {
        return m_infoGroups.find(sharedInfoGroups, id);
    }
    Shared<CategoryEntry> findCategoryEntry(const QString& id) const {
        return m_categories.find(categoryEntries, id);
    }

    // The first group with the id in the trees of the shared groups (depth
    // first, see `GroupTreeLookup`), or null.
    const SelectionEntryGroup* findGroupInSharedTrees(const QString& id) const {
        return m_groupTrees.find(sharedSelectionEntryGroups, id);
    }
    // The first group with the id in the trees of the entry's own groups, or null.
    const SelectionEntryGroup* findGroupBelowEntry(const Shared<SelectionEntry>& entry, const QString& id) const;

    // Rebuilds every look-up table now (after changing list elements in place).
    void reindex() const;

    // What the index builder keeps between rebuilds of the same loaded data
    // (records derived from loaded records, which never change).
    std::shared_ptr<IndexBuildCache> buildCache;

private:
    FirstIdLookup<SelectionEntry> m_entries;
    FirstIdLookup<SelectionEntryGroup> m_groups;
    FirstIdLookup<SelectionEntryGroup> m_nestedGroups;
    FirstIdLookup<Rule> m_rules;
    FirstIdLookup<Profile> m_profiles;
    FirstIdLookup<InfoGroup> m_infoGroups;
    FirstIdLookup<CategoryEntry> m_categories;
    mutable GroupTreeLookup m_groupTrees;
    // One group-tree table per entry asked about; the entry is kept, so its
    // address is not reused while the table is.
    struct EntryGroupTrees {
        Shared<SelectionEntry> entry;
        GroupTreeLookup groups;
    };
    mutable QHash<const SelectionEntry*, EntryGroupTrees> m_entryGroupTrees;
};

// Everything the rules engine reads and changes: the current roster, the
// selection being edited, the loaded game data and the shared-entry index.
// The application controller owns one and publishes its changes; engine code
// and its tests work on a context directly, without a controller.
class RulesContext {
public:
    RulesContext();

    // The current roster; always a roster (an empty one until one is set).
    ArmyList& currentArmyList() const { return *m_currentArmyList; }
    const std::shared_ptr<ArmyList>& currentArmyListPtr() const { return m_currentArmyList; }
    // Replaces the current roster. The selected selection always belongs to
    // the current roster: when another roster comes in, the selection with
    // the selected one's id is looked up in it (it becomes the selected
    // selection), else nothing is selected. The same roster again keeps it.
    void setCurrentArmyList(std::shared_ptr<ArmyList> armyList);

    // The selection open in the selection editor; null when none (the engine
    // treats null like an empty selection).
    Selection* selectedSelection() const { return m_selectedSelection; }
    // The id it had when it was selected (empty when none is selected); the
    // look-up after a roster replacement uses it, never the old pointer.
    const QString& selectedSelectionId() const { return m_selectedSelectionId; }
    void setSelectedSelection(Selection* selection);

    // The selection with that id at any depth of the current roster (forces
    // in order, depth first); null when none or for an empty id.
    Selection* findSelection(const QString& id) const;

    Shared<GameSystem> currentGameSystem;
    Shared<Catalogue> currentCatalogue;
    std::optional<SharedList<Catalogue>> libraryCatalogues;

    SharedEntryIndex index;

private:
    std::shared_ptr<ArmyList> m_currentArmyList;
    Selection* m_selectedSelection = nullptr;
    QString m_selectedSelectionId;
};
