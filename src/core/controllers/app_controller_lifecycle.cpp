// The application life cycle: the reaction to each change, the resume
// sequence and the life-cycle log.
#include "controllers/app_controller.h"

#include "platform/async.h"
#include "services/lifecycle_log.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"

void AppController::startObservingLifecycle() {
    AppLifecycle::addObserver(this);
}

bool AppController::hasOngoingOperations() const {
    return m_isLoadingLists || m_isCheckingAccount || isSyncPassRunning();
}

QCoro::Task<> AppController::logToFile(QString message) {
    LifecycleLog::append(message);
    co_return;
}

void AppController::logEverywhere(const QString& message) {
    LoggingService::info(message);
    startDetached(logToFile(message), QStringLiteral("Error writing the lifecycle log"));
}

void AppController::didChangeAppLifecycleState(AppLifecycleState state) {
    try {
        const QString stateText = AppLifecycle::stateName(state);
        logEverywhere(QStringLiteral("App lifecycle state changed to: ") + stateText);
        handleImmediateLifecycleChange(state);

        switch (state) {
        case AppLifecycleState::Resumed:
            logEverywhere(QStringLiteral("App resumed from background"));
            // Every resume runs its own sequence; the guards of the steps
            // keep two quick resumes from doing the work twice.
            runAfter(kResumeDelay, this, [this] {
                startDetached(runResumeSequence(), QStringLiteral("Error in the resume sequence"));
            });
            break;
        case AppLifecycleState::Inactive:
            LoggingService::info(QStringLiteral("App becoming inactive"));
            break;
        case AppLifecycleState::Paused:
            LoggingService::info(QStringLiteral("App going to background"));
            try {
                // The desktop cannot be asked to stay in the foreground; the
                // request is only recorded.
                if (hasOngoingOperations())
                    logEverywhere(
                        QStringLiteral("Critical operations in progress, requesting to stay in foreground"));
            } catch (const std::exception& e) {
                LoggingService::warning(QStringLiteral("Could not request foreground: ") + errorText(e));
            }
            break;
        case AppLifecycleState::Detached:
            LoggingService::info(QStringLiteral("App being terminated"));
            break;
        case AppLifecycleState::Hidden:
            LoggingService::info(QStringLiteral("Unknown app lifecycle state: ") + stateText);
            break;
        }
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error handling lifecycle change: ") + errorText(e));
    }
}

void AppController::handleImmediateLifecycleChange(AppLifecycleState state) {
    try {
        if (state == AppLifecycleState::Paused && hasOngoingOperations())
            logEverywhere(
                QStringLiteral("Critical operations detected, attempting to prevent backgrounding"));
        else if (state == AppLifecycleState::Resumed)
            checkForInterruptedOperations();
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error in immediate lifecycle handling: ") + errorText(e));
    }
}

void AppController::checkForInterruptedOperations() {
    try {
        if (!m_isLoadingLists)
            return;
        logEverywhere(QStringLiteral("Detected interrupted operations, attempting recovery"));
        startDetached(resumeInterruptedOperations(), QStringLiteral("Error resuming interrupted operations"));
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error checking for interrupted operations: ") + errorText(e));
    }
}

QCoro::Task<> AppController::resumeInterruptedOperations() {
    try {
        LoggingService::info(QStringLiteral("Resuming interrupted operations"));
        if (m_isLoadingLists) {
            LoggingService::info(QStringLiteral("Resuming interrupted list loading"));
            // Returns at once: the running load goes on and no second one starts.
            co_await loadArmyLists(true);
        }
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error resuming interrupted operations: ") + errorText(e));
    }
}

QCoro::Task<> AppController::runResumeSequence() {
    co_await _tryRestoreAuthentication();
    co_await loadAllPreferences();
    // A load that still runs is not started again; its summaries arrive
    // when it ends. The first resume after start-up does not list again what
    // the start-up listing read.
    if (m_firstResumeSkipsListing)
        m_firstResumeSkipsListing = false;
    else if (!m_isLoadingLists)
        co_await loadArmyLists(true);
    co_await sleepFor(kNavigationCheckDelay);
    co_await NavigationService::checkNavigationSafety();
}
