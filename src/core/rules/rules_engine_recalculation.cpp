// The rules part of the roster recalculation: every unit's modifiers again
// (after a reset to the catalogue with a full recalculation), hidden
// selections removed, and the roster's points.

#include "rules/rules_engine.h"

#include "utils/number_utils.h"

void RulesEngine::updateUnitRules(Selection& unit, bool rebuild) {
    if (rebuild)
        _resetSelectionToCatalogState(unit);
    ProcessedModifiers processed;
    handleModifiers(unit, {.processedModifiers = &processed, .rebuild = rebuild, .topLevelSelection = &unit});
}

void RulesEngine::applyRosterRules(ArmyList& armyList, bool recalculate, bool reassessHidden) {
    if (recalculate) {
        for (const auto& force : armyList.forces()) {
            for (const auto& unit : force->selections())
                updateUnitRules(*unit, true);
        }
        if (reassessHidden) {
            for (const auto& force : armyList.forces()) {
                for (const auto& unit : force->selections())
                    assessHidden(*unit);
            }
        }
        return;
    }
    if (!m_context.currentCatalogue || !m_context.currentGameSystem)
        return;
    for (const auto& force : armyList.forces()) {
        for (const auto& unit : force->selections()) {
            handleModifiers(*unit, {.topLevelSelection = unit.get()});
            if (reassessHidden)
                assessHidden(*unit);
        }
    }
}

int64_t RulesEngine::rosterPoints(const ArmyList& armyList) const {
    int64_t points = 0;
    for (const auto& force : armyList.forces()) {
        for (const auto& unit : force->selections())
            points = NumberUtils::saturatingAdd(points, calculateSelectionCost(*unit));
    }
    return points;
}
