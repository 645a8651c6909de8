// The engine's construction and its points.

#include "rules/rules_engine.h"

#include "rules/recalculation_tracker.h"
#include "services/cost_service.h"

RulesEngine::RulesEngine(RulesContext& context)
    : m_context(context), m_tracker(std::make_unique<RecalculationTracker>()) {}

// The destructor is defined here, where RecalculationTracker is a complete type, so the unique_ptr
// member can delete it.
RulesEngine::~RulesEngine() = default;

int64_t RulesEngine::calculateSelectionCost(const Selection& selection) const {
    // The cost is delegated to the CostService singleton, and no engine state is read.
    return CostService::instance().calculateSelectionPoints(selection);
}
