#include "view_models/view_roster_state.h"

#include "services/logging_service.h"

// The use counts of the game-day view: restored for the roster viewed last
// (or when none was), reset for another roster, and the taps of the profile
// tables. The stored form and keys are UseTracking's.

void ViewRosterState::restoreUseCounts(const QString& rosterId) {
    _useTracking.setSide(UseTracking::Side::Player);
    _useTracking.restore(rosterId);
    notifyChanged();
}

void ViewRosterState::resetUseCounts(const QString& rosterId) {
    LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Cleared _usedWeaponCounts (%1) and _usedAbilityCounts (%2)")
                              .arg(usedWeaponCounts().size())
                              .arg(usedAbilityCounts().size()));
    _useTracking.setSide(UseTracking::Side::Player);
    _useTracking.reset(rosterId);
    notifyChanged();
}

void ViewRosterState::incrementUse(UseTracking::Kind kind, const QString& useId, int64_t maximum) {
    _useTracking.increment(kind, useId, maximum);
    notifyChanged({Change::Kind::UnitUses, unitIdOfUse(useId)});
    _updateOverlay();
}

void ViewRosterState::decrementUse(UseTracking::Kind kind, const QString& useId) {
    _useTracking.decrement(kind, useId);
    notifyChanged({Change::Kind::UnitUses, unitIdOfUse(useId)});
    _updateOverlay();
}
