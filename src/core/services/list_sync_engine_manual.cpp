// Manual synchronisation with its progress dialog and snackbars, and the
// automatic-synchronisation switch.
#include "services/list_sync_engine.h"

#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"

#include <QPointer>

namespace {

QCoro::Task<> showDialog(DialogRequest request) {
    co_await DialogPresenter::instance().show(request);
}

void showOutcome(const QString& title, const QString& message, bool success) {
    Snackbar snackbar;
    snackbar.title = title;
    snackbar.message = message;
    snackbar.duration = Milliseconds(success ? 3000 : 4000);
    snackbar.isError = !success;
    if (!success)
        snackbar.backgroundColor = QStringLiteral("errorBackground");
    Notifier::instance().showSnackbar(snackbar);
}

} // namespace

void ListSyncEngine::setManualSyncStatus(const QString& status) {
    if (m_manualSyncStatus == status)
        return;
    m_manualSyncStatus = status;
    emit manualSyncStatusChanged(status);
}

// Runs one full sync behind a modal progress dialog and ends with an outcome snackbar. It returns
// true only when syncAll finished and m_lastRunSucceeded was set. The steps are an online check, a
// token refresh, loading metadata, a second online check, then syncAll(true). The preparation
// timer and both signal watchers are torn down before the dialog is closed.
QCoro::Task<bool> ListSyncEngine::syncListsWithFeedback() {
    LoggingService::info(QStringLiteral("Manual sync requested - isSyncing flag status: ") +
                         (isSyncing() ? QStringLiteral("true") : QStringLiteral("false")));
    // The run waits for the lock; it never clears another pass's flag.
    const int run = ++m_manualRun;
    setManualSyncStatus(QStringLiteral("Preparing sync..."));
    // One closer is shared by the dialog, finish, the timeout handler and the idle watcher, so any
    // of them can close the same dialog. Each lambda holds its own copy of the shared pointer.
    auto closer = std::make_shared<DialogCloser>();
    DialogRequest request;
    request.title = QStringLiteral("Sync in Progress");
    request.message = QStringLiteral("Preparing sync...");
    // The user cannot dismiss the dialog; only the closer removes it.
    request.dismissible = false;
    request.showsProgress = true;
    request.closer = closer;
    // The dialog follows the run's status text while it is open.
    request.liveMessage = std::make_shared<LiveText>(m_manualSyncStatus);
    const std::shared_ptr<LiveText> live = request.liveMessage;
    // Every later status change is forwarded to the dialog's live text. finish disconnects this
    // connection so that status texts set after the run stop reaching the dialog.
    const QMetaObject::Connection followStatus =
        connect(this, &ListSyncEngine::manualSyncStatusChanged, live.get(), &LiveText::setText);
    // The dialog is started detached, so this coroutine goes on without waiting for the dialog to
    // close. A failure while showing it is logged under the given text.
    startDetached(showDialog(request), QStringLiteral("Error showing the sync dialog"));
    // closable is read by reference in the timeout handler. Once finish has set it, a late timeout
    // neither closes the dialog nor shows the timeout snackbar.
    bool closable = false;
    auto finish = [&closable, closer, followStatus] {
        closable = true;
        disconnect(followStatus);
        (*closer)();
    };

    setManualSyncStatus(QStringLiteral("Checking internet connection..."));
    // When offline, the run closes the dialog and reports failure before any timer or watcher
    // exists, so there is nothing to tear down.
    if (!co_await isOnline()) {
        finish();
        showOutcome(QStringLiteral("Sync Failed"),
                    QStringLiteral("No internet connection. Please connect to the internet and try again."), false);
        co_return false;
    }

    // The 20 s limit on the preparation: the user is told, the run goes on,
    // and no new run starts by itself.
    bool timedOut = false;
    // stopWatching resets this pointer before the coroutine returns. That destroys the timer, so
    // the handler's references to timedOut and closable never fire after this frame has ended.
    TimerPtr limit(Clock::instance().createTimer().release());
    QPointer<ListSyncEngine> self(this);
    connect(limit.get(), &Timer::timeout, this, [&timedOut, &closable, closer, run, self] {
        // The handler skips when finish already ran, when the engine is gone, or when a newer
        // manual run has started.
        if (closable || !self || self->m_manualRun != run)
            return;
        LoggingService::warning(QStringLiteral("Sync preparation timed out after 20 seconds"));
        timedOut = true;
        (*closer)();
        showOutcome(QStringLiteral("Sync Timeout"), QStringLiteral("Sync preparation took too long. Please try again."), false);
    });
    limit->start(kManualPreparationLimit);
    // The dialog closes as soon as isSyncing turns false. The coroutine still carries on to its
    // own outcome snackbar.
    const QMetaObject::Connection closeOnIdle = connect(this, &ListSyncService::isSyncingChanged, this, [closer](bool syncing) {
        if (!syncing)
            (*closer)();
    });
    // When pending syncs appear, the status shows their count; for example, three pending rosters
    // give "Syncing 3 lists...". The preparation timer then stops because real work has begun.
    // limit is checked because it may already have been reset.
    const QMetaObject::Connection pendingWatch = connect(this, &ListSyncService::pendingSyncsChanged, this, [this, &limit] {
        if (!pendingSyncs().isEmpty()) {
            setManualSyncStatus(QStringLiteral("Syncing %1 lists...").arg(pendingSyncs().size()));
            if (limit)
                limit->stop();
        }
    });
    // Disconnecting and destroying the timer before finish means that no watcher or timeout can
    // act on the dialog after the outcome is shown.
    auto stopWatching = [&] {
        disconnect(closeOnIdle);
        disconnect(pendingWatch);
        limit.reset();
    };

    bool succeeded = false;
    QString failure;
    try {
        setManualSyncStatus(QStringLiteral("Checking authentication..."));
        // A missing token becomes the "Authentication failed" exception. The outcome mapping below
        // finds that text and shows the sign-in message.
        const std::optional<QString> token = co_await m_deps.cloud->refreshIdToken();
        if (!token)
            throw AppException(QStringLiteral("Authentication failed"));
        setManualSyncStatus(QStringLiteral("Initializing sync data..."));
        if (!co_await _getMetadataWithCache())
            throw AppException(QStringLiteral("Failed to initialize sync data"));
        setManualSyncStatus(QStringLiteral("Setting up folder structure..."));
        setManualSyncStatus(QStringLiteral("Preparing to sync lists..."));
        setManualSyncStatus(QStringLiteral("Downloading remote lists..."));
        // This message contains "connection", so it maps to the Network Error snackbar.
        if (!co_await isOnline())
            throw AppException(QStringLiteral("Lost internet connection during sync preparation"));
        // From here on the preparation limit cannot interrupt syncAll itself.
        limit.reset(); // preparation is over
        co_await syncAll(true);
        // syncAll reports its result through m_lastRunSucceeded and m_lastFailure. An empty
        // failure text is replaced, which falls through to the generic error below.
        if (!m_lastRunSucceeded)
            throw AppException(m_lastFailure.isEmpty() ? QStringLiteral("A sync pass failed") : m_lastFailure);
        succeeded = true;
    } catch (const std::exception& e) {
        failure = errorText(e);
        LoggingService::error(QStringLiteral("Sync operation failed: ") + failure);
    }
    stopWatching();
    finish();
    // The snackbar is chosen by what the failure text contains: "Authentication failed" first,
    // then "network" or "connection" in any letter case, otherwise the generic error. For example,
    // "Failed to initialize sync data" matches neither and gives Sync Error.
    if (succeeded) {
        showOutcome(QStringLiteral("Sync Complete"), QStringLiteral("Your lists have been synchronized"), true);
    } else if (failure.contains(QLatin1String("Authentication failed"))) {
        showOutcome(QStringLiteral("Authentication Error"), QStringLiteral("Please sign in again to continue syncing."), false);
    } else if (failure.contains(QLatin1String("network"), Qt::CaseInsensitive) ||
               failure.contains(QLatin1String("connection"), Qt::CaseInsensitive)) {
        showOutcome(QStringLiteral("Network Error"),
                    QStringLiteral("Unable to connect to sync server. Please check your internet connection."), false);
    } else {
        showOutcome(QStringLiteral("Sync Error"), QStringLiteral("An unexpected error occurred during sync. Please try again."),
                    false);
    }
    (void)timedOut;
    co_return succeeded;
}

// The value is changed in memory first, then stored, and only then is the periodic timer started
// or stopped. If storing fails, the exception leaves the in-memory value already changed and the
// timer untouched.
QCoro::Task<> ListSyncEngine::setAutomaticSyncEnabled(bool enabled) {
    LoggingService::info(QStringLiteral("Setting automatic sync to: ") + (enabled ? "true" : "false"));
    setAutomaticSyncEnabledValue(enabled);
    auto change = [enabled](Json& data) { data["automaticSyncEnabled"] = enabled; };
    if (!co_await updateStored(change, QStringLiteral("automatic sync setting")))
        throw AppException(QStringLiteral("Failed to store the automatic sync setting"));
    if (enabled)
        startSyncTimer();
    else
        stopSyncTimer();
}
