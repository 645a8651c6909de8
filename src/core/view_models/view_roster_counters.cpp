/*
 * Counter reads and changes of ViewRosterState: reads use rosterOnScreen, changes use shownRoster,
 * find the roster counter or the unit's selection counter, move it by one and hand over to
 * saveShownRoster. A merged unit's row shows the sum of the counters in its source selections,
 * while a change goes to the first source that holds the counter. saveShownRoster announces the
 * change through the controller's currentArmyListChanged with m_lastChange set for that emit only,
 * then stores the opponent's roster again or starts a background save and a debounced sync of the
 * player's roster.
 */
#include "view_models/view_roster_state.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"
#include "view_models/merged_units.h"
#include "view_models/view_roster_layout.h"

namespace {

// Owns the save task so startDetached can run it with nobody waiting; the task's bool result is
// dropped.
QCoro::Task<> saveInBackground(QCoro::Task<bool> save) {
    co_await std::move(save);
}

} // namespace

// The counters of the game-day view: the shown roster's counters and the
// counters of its units. The roster the view shows is normally the
// controller's current roster; every change works on the shown one (even
// when another screen has just made another roster current) and is saved at
// once.

int64_t ViewRosterState::rosterCounterValue(const QString& name) const {
    // No roster, no counter map or an absent name all read as 0.
    const std::shared_ptr<ArmyList> roster = rosterOnScreen();
    if (!roster || !roster->counters)
        return 0;
    return roster->counters->value(name).value_or(0);
}

void ViewRosterState::incrementRosterCounter(const QString& name) {
    if (const std::shared_ptr<ArmyList> roster = shownRoster()) {
        roster->incrementCounter(name);
        saveShownRoster({Change::Kind::RosterCounters, {}});
    }
}

void ViewRosterState::decrementRosterCounter(const QString& name) {
    if (const std::shared_ptr<ArmyList> roster = shownRoster()) {
        roster->decrementCounter(name);
        saveShownRoster({Change::Kind::RosterCounters, {}});
    }
}

int64_t ViewRosterState::unitCounterValue(const QString& selectionId, const QString& key) const {
    const std::shared_ptr<ArmyList> roster = rosterOnScreen();
    if (!roster)
        return 0;
    const Selection* selection = ViewRosterLayout::findSelectionInArmyList(*roster, selectionId);
    if (!selection || !selection->counters)
        return 0;
    return selection->counters->value(key).value_or(0);
}

// Only the sign of delta matters: delta 5 adds one, and 0 or any negative value takes one off.
void ViewRosterState::changeUnitCounter(const QString& selectionId, const QString& key, int delta) {
    const std::shared_ptr<ArmyList> roster = shownRoster();
    Selection* selection = roster ? ViewRosterLayout::findSelectionInArmyList(*roster, selectionId) : nullptr;
    if (!selection) {
        LoggingService::warning(QStringLiteral("ViewRosterScreen: No unit ") + selectionId +
                                QStringLiteral(" for counter ") + key);
        return;
    }
    if (delta > 0)
        selection->incrementCounter(key);
    else
        selection->decrementCounter(key);
    saveShownRoster({Change::Kind::UnitCounters, selectionId});
}

// A merged unit gives one row per merged counter with the label and source unit parsed from its
// key and the counter's sources; such a unit without merged counters gives no rows, even when its
// selection has counters.
QList<UnitCounterRow> ViewRosterState::unitCounterRows(const SelectionNodeView& unit) {
    QList<UnitCounterRow> rows;
    if (const MergedUnit* merged = unit.mergedUnit()) {
        if (!merged->counters)
            return rows;
        for (const auto& [key, counter] : *merged->counters) {
            const ViewRosterLayout::CounterKey parsed = ViewRosterLayout::parseCounterKey(key);
            rows.append(UnitCounterRow{key, parsed.label, parsed.sourceUnit, counter.sources});
        }
        return rows;
    }
    const Selection* selection = unit.selection();
    if (!selection || !selection->counters)
        return rows;
    // Plain rows get no source unit and no sources, so their value and changes go through the
    // selection id lookup.
    for (const auto& entry : *selection->counters) {
        const QString& key = entry.first;
        rows.append(UnitCounterRow{key, ViewRosterLayout::parseCounterKey(key).label, std::nullopt, {}});
    }
    return rows;
}

int64_t ViewRosterState::unitCounterValue(const QString& unitId, const UnitCounterRow& row) const {
    // Empty sources mean a plain counter, read through the selection id overload with unitId as
    // that id.
    if (row.sources.isEmpty())
        return unitCounterValue(unitId, row.key);
    const std::shared_ptr<ArmyList> shown = rosterOnScreen();
    if (!shown)
        return 0;
    const ArmyList& roster = *shown;
    int64_t value = 0;
    // Each source is found by its top-level selection id; a missing selection or counter adds 0,
    // and saturatingAdd stops at the int64 limit.
    for (const MergedCounterSource& source : row.sources) {
        const Selection* selection = MergedUnits::findTopLevel(roster, source.selectionId);
        if (selection && selection->counters)
            value = NumberUtils::saturatingAdd(value, selection->counters->value(source.counterName).value_or(0));
    }
    return value;
}

void ViewRosterState::changeUnitCounter(const QString& unitId, const UnitCounterRow& row, int delta) {
    if (row.sources.isEmpty()) {
        changeUnitCounter(unitId, row.key, delta);
        return;
    }
    const std::shared_ptr<ArmyList> shown = shownRoster();
    if (!shown)
        return;
    ArmyList& roster = *shown;
    // Only the first source that holds the counter changes, so one tap moves the merged total by
    // one; the change is reported under the merged unit's id.
    for (const MergedCounterSource& source : row.sources) {
        // findTopLevel gives a const pointer; the roster here comes from a non-const shared
        // pointer, so the counter is changed through it.
        auto* selection = const_cast<Selection*>(MergedUnits::findTopLevel(roster, source.selectionId));
        if (!selection || !selection->counters || !selection->counters->contains(source.counterName))
            continue;
        if (delta > 0)
            selection->incrementCounter(source.counterName);
        else
            selection->decrementCounter(source.counterName);
        saveShownRoster({Change::Kind::UnitCounters, unitId});
        return;
    }
    // Reached only when no source holds the counter; nothing is changed or saved.
    LoggingService::warning(QStringLiteral("ViewRosterScreen: No unit holds the counter ") + row.key);
}

void ViewRosterState::saveShownRoster(const Change& change) {
    AppController& controller = *m_controller;
    // m_lastChange is set only around the emit: handlers that run during it see the change,
    // anything reading it later sees it cleared.
    m_lastChange = change;
    emit controller.currentArmyListChanged();
    m_lastChange = {};
    std::shared_ptr<ArmyList> roster = shownRoster();
    if (!roster)
        return;
    // Compared by pointer identity, so only the very object held as the opponent's roster takes
    // this path.
    if (_opponentList && roster == _opponentList) {
        // The opponent's roster is not one of the player's rosters: it is
        // kept by storing it as the opponent again, never saved among the
        // player's rosters or synchronised.
        storeOpponentRoster();
        return;
    }
    // The save reports its own failure (log and errorMessage); not waited for.
    QCoro::Task<bool> save = controller.saveArmyList(roster);
    startDetached(saveInBackground(std::move(save)), QStringLiteral("Error saving army list"));
    // Syncing is skipped when the controller has no sync service; otherwise only this roster's id
    // is queued.
    if (ListSyncService* sync = controller.listSyncService())
        sync->debouncedSyncSingleList(roster->id);
}
