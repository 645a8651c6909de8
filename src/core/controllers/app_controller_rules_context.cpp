// The rules context the controller owns: the current roster, the loaded game
// data and the shared-entry index the rules engine works on.
#include "controllers/app_controller.h"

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
    m_rulesEngine->populateSharedSelectionEntries();
}
