// The rules context the controller owns: the current roster, the loaded game
// data and the shared-entry index the rules engine works on.
#include "controllers/app_controller.h"

#include "controllers/game_data_cache.h"
#include "rules/rules_engine.h"
#include "services/cost_service.h"

void AppController::setCurrentArmyList(std::shared_ptr<ArmyList> armyList) {
    Selection* const selected = m_rulesContext->selectedSelection();
    m_rulesContext->setCurrentArmyList(std::move(armyList));
    emit currentArmyListChanged();
    if (m_rulesContext->selectedSelection() != selected)
        emit selectedSelectionChanged();
}

int64_t AppController::calculateSelectionCost(const Selection& selection) const {
    return CostService::instance().calculateSelectionPoints(selection);
}

void AppController::populateSharedSelectionEntries() {
    // What the builder kept for the loaded data when it was current before
    // goes back to it; it uses that only when it holds the same records.
    GameDataCache::CatalogueData* kept =
        m_gameDataCache->holding(m_rulesContext->currentCatalogue,
                                 m_rulesContext->libraryCatalogues.value_or(SharedList<Catalogue>()));
    SharedEntryIndex& index = m_rulesContext->index;
    if (kept && kept->index && kept->index != index.buildCache)
        index.buildCache = kept->index;
    m_rulesEngine->populateSharedSelectionEntries();
    if (kept)
        kept->index = index.buildCache;
}
