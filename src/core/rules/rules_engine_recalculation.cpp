// The rules part of the roster recalculation: every unit's modifiers again
// (after a reset to the catalogue with a full recalculation, after a reset of
// the categories and hidden flags otherwise), hidden
// selections removed, and the roster's points. A pass without a reset leaves
// alone every unit whose last pass changed nothing and whose conditions
// still read what they read then (the recalculation tracker keeps that).

#include "rules/rules_engine.h"

#include "rules/recalculation_tracker.h"
#include "rules/roster_rollback.h"
#include "utils/number_utils.h"

void RulesEngine::updateUnitRules(Selection& unit, bool rebuild) {
    const RecalculationTracker::Pass pass(*m_tracker, m_context.currentArmyList(), m_context,
                                          m_indexGeneration);
    const RecalculationTracker::Step step(*m_tracker, unit, RecalculationTracker::StepKind::Plain);
    if (rebuild)
        _resetSelectionToCatalogState(unit);
    ProcessedModifiers processed;
    handleModifiers(unit, {.processedModifiers = &processed, .rebuild = rebuild, .topLevelSelection = &unit});
}

void RulesEngine::applyRosterRules(ArmyList& armyList, bool recalculate, bool reassessHidden,
                                   RosterRollback* rollback) {
    RecalculationTracker& tracker = *m_tracker;
    const RecalculationTracker::Pass pass(tracker, armyList, m_context, m_indexGeneration);
    const auto keep = [&](const std::shared_ptr<Force>& force, const Selection& unit) {
        if (rollback)
            rollback->keep(force, unit);
    };
    try {
        if (recalculate) {
            for (const auto& force : armyList.forces()) {
                for (const auto& unit : force->selections()) {
                    keep(force, *unit);
                    updateUnitRules(*unit, true);
                }
            }
            if (reassessHidden) {
                for (const auto& force : armyList.forces()) {
                    for (const auto& unit : force->selections()) {
                        const RecalculationTracker::Step step(tracker, *unit,
                                                              RecalculationTracker::StepKind::Plain);
                        assessHidden(*unit);
                    }
                }
            }
            return;
        }
        if (!m_context.currentCatalogue || !m_context.currentGameSystem)
            return;
        for (const auto& force : armyList.forces()) {
            for (const auto& unit : force->selections()) {
                if (tracker.rulesCurrent(*unit, reassessHidden))
                    continue;
                keep(force, *unit);
                const RecalculationTracker::Step step(tracker, *unit, RecalculationTracker::StepKind::Rules);
                const quint64 before = step.tracked() ? RecalculationTracker::stateOf(*unit) : 0;
                // Categories and hides follow the conditions as they hold now,
                // as after a reset: the roster reads the same reopened.
                resetModifierEffects(*unit);
                handleModifiers(*unit, {.topLevelSelection = unit.get()});
                if (reassessHidden)
                    assessHidden(*unit);
                if (step.tracked())
                    tracker.rulesDone(*unit, reassessHidden, RecalculationTracker::stateOf(*unit) != before);
            }
        }
    } catch (...) {
        tracker.forgetAll();
        throw;
    }
}

int64_t RulesEngine::rosterPoints(const ArmyList& armyList) const {
    int64_t points = 0;
    for (const auto& force : armyList.forces()) {
        for (const auto& unit : force->selections()) {
            const int64_t unitPoints = m_tracker->unitValue(*unit, RecalculationTracker::UnitValue::Points,
                                                            [&] { return calculateSelectionCost(*unit); });
            points = NumberUtils::saturatingAdd(points, unitPoints);
        }
    }
    return points;
}
