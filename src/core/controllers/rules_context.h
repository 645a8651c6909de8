#pragma once

#include "models/army_list.h"
#include "models/catalogue.h"
#include "models/game_system.h"

#include <memory>
#include <optional>

// The merged index of shared entries, groups, rules, profiles, info groups and
// categories of the loaded game system, catalogue and libraries. It is
// rebuilt from scratch by the index builder; every look-up by id takes the
// first element with that id.
struct SharedEntryIndex {
    SharedList<SelectionEntry> sharedSelectionEntries;
    SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;
    // The root entries offered for adding units.
    SharedList<SelectionEntry> selectionEntriesFromLinks;
    SharedList<Rule> sharedRules;
    SharedList<Profile> sharedProfiles;
    SharedList<InfoGroup> sharedInfoGroups;
    SharedList<CategoryEntry> categoryEntries;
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
    void setCurrentArmyList(std::shared_ptr<ArmyList> armyList);

    // The selection open in the selection editor; null when none (the engine
    // treats null like an empty selection).
    Selection* selectedSelection() const { return m_selectedSelection; }
    void setSelectedSelection(Selection* selection) { m_selectedSelection = selection; }

    Shared<GameSystem> currentGameSystem;
    Shared<Catalogue> currentCatalogue;
    std::optional<SharedList<Catalogue>> libraryCatalogues;

    SharedEntryIndex index;

private:
    std::shared_ptr<ArmyList> m_currentArmyList;
    Selection* m_selectedSelection = nullptr;
};
