#include "controllers/view_roster_state.h"

#include "services/logging_service.h"
#include "utils/list_utils.h"
#include "utils/storage_utils.h"

// The use counts of the game-day view at opening: restored for the roster
// viewed last (or when none was), reset for another roster.

void ViewRosterState::restoreUseCounts(const QString& rosterId) {
    Q_UNUSED(rosterId);
}

void ViewRosterState::resetUseCounts(const QString& rosterId) {
    if (!m_closed) {
        LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Cleared _usedWeaponCounts (%1) and _usedAbilityCounts (%2)")
                                  .arg(_usedWeaponCounts.size())
                                  .arg(_usedAbilityCounts.size()));
        _usedWeaponCounts.clear();
        _usedAbilityCounts.clear();
        notifyChanged();
    }
    // An id that is not plain never becomes part of a preference key.
    if (!isPlainListId(rosterId))
        return;
    for (const QString& key : {QStringLiteral("used_weapons_player1_") + rosterId,
                               QStringLiteral("used_abilities_player1_") + rosterId,
                               QStringLiteral("used_weapons_") + rosterId, QStringLiteral("used_abilities_") + rosterId}) {
        try {
            PlainPreferences::remove(key);
        } catch (const std::exception&) {
            LoggingService::error(QStringLiteral("ViewRosterScreen: Could not remove ") + key);
        }
    }
}
