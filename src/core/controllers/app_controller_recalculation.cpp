// Roster recalculation: the pipeline every change of a roster ends in (rules,
// hidden selections, points, summary, validation, save), the entry point for
// a change inside one unit, and the violations it leaves.
#include "controllers/app_controller.h"

#include "platform/async.h"
#include "rules/recalculation_tracker.h"
#include "rules/roster_rollback.h"
#include "rules/rules_engine.h"
#include "services/logging_service.h"

#include <limits>

bool AppController::updateArmyList(std::shared_ptr<ArmyList> armyList, UpdateOptions options) {
    if (!options.isReload)
        emit armyListEdited(armyList->id);
    m_rulesEngine->populateSharedSelectionEntries();
    setCurrentArmyList(armyList);
    // The rules and the validation below follow the roster as one pass.
    const RecalculationTracker::Pass pass(m_rulesEngine->recalculationTracker(), *armyList,
                                          m_rulesEngine->context(), m_rulesEngine->indexGeneration());

    RosterRollback rollback;
    try {
        m_rulesEngine->applyRosterRules(*armyList, options.recalculate, options.reassessHidden, &rollback);
    } catch (const std::exception& e) {
        setSelectedSelection(rollback.restore(selectedSelection()));
        const QString message = QStringLiteral("Failed to update army list: ") + errorText(e);
        LoggingService::error(message, LogError(e));
        setErrorMessage(message);
        return false;
    }

    const int64_t points = m_rulesEngine->rosterPoints(*armyList);
    armyList->points = points;
    setTotalPoints(int(std::clamp<int64_t>(points, 0, std::numeric_limits<int>::max())));

    for (ArmyListMetadata& metadata : m_armyListMetadata) {
        if (metadata.id != armyList->id)
            continue;
        const std::optional<TimePoint> lastModified = metadata.lastModified;
        metadata = ArmyListMetadata::fromArmyList(*armyList);
        metadata.lastModified = lastModified;
        _debouncedMetadataRefresh();
        break;
    }

    m_constraintViolations = m_constraintsService->validateArmyList(*armyList);
    emit constraintViolationsChanged();

    setCurrentArmyList(armyList);
    scheduleArmyListSave(armyList, options.isReload);
    return true;
}

QCoro::Task<> AppController::saveArmyListQuietly(std::shared_ptr<ArmyList> armyList, bool isReload) {
    co_await saveArmyList(std::move(armyList), isReload);
}

void AppController::updateSelectedSelection(Selection& selection, SelectionUpdateOptions options) {
    const bool detachment = selection.name.contains(QLatin1String("Detachment"));
    Selection& unit = options.topLevelSelection ? *options.topLevelSelection : selection;
    if (options.isRecalculating) {
        m_rulesEngine->updateUnitRules(unit, options.rebuild);
    } else {
        // The unit's rules and the pipeline follow the roster as one pass.
        // Every way into here edits the unit holding `selection` (the
        // option editor, in the selected unit) or nothing, and every other
        // edit of a roster's units ends in `updateArmyList` before the next
        // one: the other units are as the last pass left them.
        const RecalculationTracker::Pass pass(m_rulesEngine->recalculationTracker(), currentArmyList(),
                                              m_rulesEngine->context(), m_rulesEngine->indexGeneration(),
                                              {&selection, &unit});
        RosterRollback rollback(currentArmyList(), &unit);
        try {
            m_rulesEngine->updateUnitRules(unit, options.rebuild);
        } catch (const std::exception& e) {
            setSelectedSelection(rollback.restore(selectedSelection()));
            const QString message = QStringLiteral("Failed to update selection: ") + errorText(e);
            LoggingService::error(message, LogError(e));
            setErrorMessage(message);
            return;
        }
        updateArmyList(currentArmyListPtr(),
                       {.isReload = options.isReload, .reassessHidden = true, .recalculate = detachment});
    }
    emit selectedSelectionChanged();
}

bool AppController::hasConstraintViolations() const {
    return !m_constraintViolations.isEmpty();
}

QStringList AppController::getViolationMessages() const {
    QStringList messages;
    for (const ConstraintViolation& violation : m_constraintViolations) {
        if (!messages.contains(violation.message))
            messages.append(violation.message);
    }
    return messages;
}
