// Life cycle, timers, the full pass, the backoff, token checks, the online
// test and the offline queue of the synchronisation engine.
#include "services/list_sync_engine.h"

#include "platform/async.h"
#include "platform/connectivity.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "services/sync_host.h"
#include "utils/time_utils.h"

#include <QScopeGuard>

namespace {

// Truncates toward zero, so a 1,999 ms wait logs as 1s and anything under 1 s logs as 0s.
qint64 wholeSeconds(Milliseconds duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

// ---------------------------------------------------------------------------
// The lock

// One hold of the process's synchronisation lock. Every hold is logged when
// taken and when released; one that lasts past 10 s logs a warning (nothing
// releases a lock but its holder).
ListSyncEngine::LockHold::LockHold(AsyncMutex::Hold hold, QString kind) : m_hold(std::move(hold)), m_kind(std::move(kind)) {
    LoggingService::debug(QStringLiteral("🔒 Acquiring sync lock (") + m_kind + QStringLiteral(") - warning in 10s"));
    // The timer comes from the Clock, so a controlled clock can fire the warning; m_warning takes
    // ownership from the returned unique_ptr.
    m_warning.reset(Clock::instance().createTimer().release());
    // The lambda captures a copy of the kind rather than this, so it never reaches into the hold's
    // members.
    const QString holder = m_kind;
    QObject::connect(m_warning.get(), &Timer::timeout, m_warning.get(), [holder] {
        LoggingService::warning(QStringLiteral("⏰ Sync lock held for more than 10s (") + holder + QLatin1Char(')'));
    });
    m_warning->start(kLockWarning);
}

ListSyncEngine::LockHold::~LockHold() {
    // Dropping the warning timer before releasing the lock keeps the 10 s warning from firing once
    // the hold has ended.
    m_warning.reset();
    m_hold.release();
    LoggingService::debug(QStringLiteral("🔓 Released sync lock (") + m_kind + QLatin1Char(')'));
}


// Stopping and disconnecting before the deferred delete means no further timeout reaches a
// connected slot once the owner resets its pointer, and deleteLater lets this run from inside the
// timer's own timeout handler.
void ListSyncEngine::TimerDeleter::operator()(Timer* timer) const {
    if (!timer)
        return;
    timer->stop();
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    timer->deleteLater();
}

QCoro::Task<std::unique_ptr<ListSyncEngine::LockHold>> ListSyncEngine::takeLock(QString kind) {
    // The check only chooses the log message; the co_await below is what actually waits for the
    // current holder to let go.
    if (m_process.lock.isLocked())
        LoggingService::debug(QStringLiteral("Sync already locked, waiting for current sync to complete"));
    AsyncMutex::Hold hold = co_await m_process.lock.lock();
    // The returned hold owns the lock until the caller destroys the unique_ptr.
    co_return std::make_unique<LockHold>(std::move(hold), kind);
}

// ---------------------------------------------------------------------------
// Construction and life cycle

ListSyncEngine::ListSyncEngine(Dependencies dependencies)
    : m_deps(std::move(dependencies)),
      m_process(m_deps.process ? *m_deps.process : SyncProcessState::process()) {}

ListSyncEngine::~ListSyncEngine() = default;

// weak_from_this().lock() is null when the engine is not owned by a shared_ptr, and then nothing
// extends its lifetime.
void ListSyncEngine::startOwned(QCoro::Task<> task, QString what) {
    // The engine stays alive (when shared) for as long as the task runs.
    startDetached(runTracked(weak_from_this().lock(), std::move(task)), what);
}

// m_running counts owned tasks still in flight, and the scope guard decrements it whether the task
// finishes or throws; self, as a coroutine parameter, keeps the shared engine alive until the task
// ends.
QCoro::Task<> ListSyncEngine::runTracked(std::shared_ptr<ListSyncEngine> self, QCoro::Task<> task) {
    ++m_running;
    const auto done = qScopeGuard([this] { --m_running; });
    co_await std::move(task);
    (void)self;
}

QCoro::Task<> ListSyncEngine::init() {
    LoggingService::info(QStringLiteral("Initializing ListSyncService"));
    // A syncing flag left set would make startUpPass and onPeriodicTick skip every pass, so it is
    // cleared here.
    if (isSyncing()) {
        LoggingService::warning(QStringLiteral("isSyncing was true at initialization - resetting"));
        setSyncing(false);
    }
    // Reopens the engine after onClose, so startUpPass and isOnline start work again.
    m_closed = false;
    try {
        // A failed account lookup only logs, leaving m_accountId as it was, and loadState runs
        // either way.
        const std::optional<UserRecord> user = co_await m_deps.cloud->getCurrentUser();
        if (user)
            m_accountId = user->value(QStringLiteral("localId")).toString();
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Could not look up the account for the sync state: ") + errorText(e));
    }
    co_await loadState();

    try {
        // An empty list, a missing host or a throwing host all fall back to the single All Lists
        // folder, so the engine starts with at least one folder.
        const FolderList folders = m_deps.host ? m_deps.host->folders() : FolderList();
        if (!folders.isEmpty()) {
            setFolders(folders);
            for (int i = 0; i < folders.size(); ++i)
                LoggingService::debug(QStringLiteral("Folder %1: %2 (%3)").arg(i).arg(folders[i]->id, folders[i]->name));
        } else {
            LoggingService::warning(
                QStringLiteral("AppController has no folders to load, using default All Lists folder"));
            setFolders({std::make_shared<Folder>(QString(Folder::kAllId), QString(Folder::kAllName))});
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting folders from AppController: ") + errorText(e));
        setFolders({std::make_shared<Folder>(QString(Folder::kAllId), QString(Folder::kAllName))});
    }

    // Called in both branches; startSyncTimer checks automaticSyncEnabled itself.
    startSyncTimer();
    if (automaticSyncEnabled()) {
        // The first pass runs after kStartUpDelay as an owned task, so init returns without
        // waiting for it.
        m_startUpTimer.reset(Clock::instance().createTimer().release());
        connect(m_startUpTimer.get(), &Timer::timeout, this,
                [this] { startOwned(startUpPass(), QStringLiteral("Error in the start-up sync")); });
        m_startUpTimer->start(kStartUpDelay);
    } else {
        LoggingService::info(QStringLiteral("Automatic sync is disabled - skipping initial sync"));
    }
}

// Drains the offline queue first and skips the full pass if a pass is running or holds the lock;
// the full pass is started detached, not awaited.
QCoro::Task<> ListSyncEngine::startUpPass() {
    if (m_closed)
        co_return;
    if (!m_offlineSyncQueue.isEmpty()) {
        LoggingService::info(QStringLiteral("Processing offline queue on startup"));
        co_await _processOfflineQueue();
    }
    if (isSyncing() || m_process.lock.isLocked()) {
        LoggingService::info(QStringLiteral("Skipping initial sync - sync already in progress"));
        co_return;
    }
    LoggingService::info(
        QStringLiteral("Triggering initial sync after startup (delayed to ensure AppController is ready)"));
    startOwned(syncAll(false), QStringLiteral("Comprehensive sync failed"));
}

void ListSyncEngine::startSyncTimer() {
    // Any existing timer is dropped first, so calling this again after the setting changes either
    // restarts or stops the periodic pass.
    m_syncTimer.reset();
    if (!automaticSyncEnabled()) {
        LoggingService::info(QStringLiteral("Automatic sync is disabled - not starting periodic sync timer"));
        return;
    }
    LoggingService::info(QStringLiteral("Starting periodic sync timer - automatic sync is enabled"));
    m_syncTimer.reset(Clock::instance().createTimer().release());
    // Repeats every kPeriod until the timer is reset.
    m_syncTimer->setSingleShot(false);
    connect(m_syncTimer.get(), &Timer::timeout, this, &ListSyncEngine::onPeriodicTick);
    m_syncTimer->start(kPeriod);
}

void ListSyncEngine::stopSyncTimer() {
    m_syncTimer.reset();
}

void ListSyncEngine::onPeriodicTick() {
    // A tick that lands while a pass runs is dropped, not queued; the next tick tries again.
    if (isSyncing() || m_process.lock.isLocked()) {
        LoggingService::debug(QStringLiteral("Skipping periodic sync - sync already in progress"));
        return;
    }
    startOwned(syncAll(false), QStringLiteral("Comprehensive sync failed"));
}

int ListSyncEngine::pendingDebounceCount() const {
    // Every entry in m_listSyncTimers counts whether or not it is active, but the folder and
    // deleted-lists timers count only while active. Example: two roster timers plus an active
    // folder timer give 3.
    int waiting = int(m_listSyncTimers.size());
    waiting += m_folderSyncTimer && m_folderSyncTimer->isActive() ? 1 : 0;
    waiting += m_deletedListsSyncTimer && m_deletedListsSyncTimer->isActive() ? 1 : 0;
    return waiting;
}

void ListSyncEngine::onClose() {
    // Marks the engine closed before resetting every timer, so startUpPass and isOnline stop
    // starting new work; tasks already running are not cancelled here.
    m_closed = true;
    m_syncTimer.reset();
    m_startUpTimer.reset();
    m_folderSyncTimer.reset();
    m_deletedListsSyncTimer.reset();
    m_listSyncTimers.clear();
}

// ---------------------------------------------------------------------------
// The full pass

QCoro::Task<> ListSyncEngine::syncAll(bool isManualSync) {
    LoggingService::info(QStringLiteral("=== COMPREHENSIVE SYNC START ==="));
    LoggingService::info(QStringLiteral("Sync type: ") +
                         (isManualSync ? QStringLiteral("Manual") : QStringLiteral("Automatic")));
    // Cleared at the start, so a caller reads only this pass's outcome.
    m_lastRunSucceeded = false;
    m_lastFailure.clear();
    try {
        // A pass that arrives too soon sleeps here, before the token check, rather than being
        // skipped.
        if (const std::optional<Milliseconds> wait = _getSyncBackoffDelay()) {
            LoggingService::info(QStringLiteral("⏳ SYNC BACKOFF: Delaying comprehensive sync for %1s")
                                     .arg(wholeSeconds(*wait)));
            co_await sleepFor(*wait);
        }
        // The host's folders replace the engine's only when the host has at least one; otherwise
        // the current list stands.
        if (m_deps.host && !m_deps.host->folders().isEmpty())
            setFolders(m_deps.host->folders());
        // A value copy taken before the steps, so changes to the shared Folder objects show up in
        // the comparison below; null entries become default Folders.
        QList<Folder> snapshot;
        for (const auto& folder : folders())
            snapshot.append(folder ? *folder : Folder());
        LoggingService::debug(QStringLiteral("Folder time: %1, folders: %2")
                                  .arg(lastFolderUpdate() ? isoUtc(*lastFolderUpdate()) : QStringLiteral("null"))
                                  .arg(snapshot.size()));
        // A check within kTokenTrust of the last good one skips the network, and a failed check
        // gets one explicit refresh before the pass gives up.
        if (!co_await _verifyTokenWithCache()) {
            LoggingService::warning(QStringLiteral("Token verification failed, attempting refresh..."));
            if (!co_await _refreshTokenIfNeeded()) {
                LoggingService::error(QStringLiteral("Token verification and refresh both failed - aborting sync"));
                // The pending marks stay: the rosters still need their upload.
                throw AppException(QStringLiteral("Authentication failed: Unable to verify or refresh token"));
            }
            LoggingService::info(QStringLiteral("Token refreshed successfully, proceeding with sync"));
        }
        LoggingService::info(QStringLiteral("STEP 1: Syncing folder structure..."));
        // Each step runs even when an earlier one failed, and m_lastFailure keeps only the first
        // failing step's message.
        const PassOutcome folderOutcome = co_await syncFolderStructureOnly(false);
        if (folderOutcome == PassOutcome::failed)
            m_lastFailure = QStringLiteral("The folder pass failed");
        LoggingService::info(QStringLiteral("STEP 2: Syncing all lists..."));
        const PassOutcome rosterOutcome = co_await syncListsProcess(isManualSync);
        if (rosterOutcome == PassOutcome::failed && m_lastFailure.isEmpty())
            m_lastFailure = QStringLiteral("The roster pass failed");
        LoggingService::info(QStringLiteral("STEP 2.5: Syncing deleted lists..."));
        const PassOutcome deletionOutcome = co_await syncDeletedListsOnly();
        if (deletionOutcome == PassOutcome::failed && m_lastFailure.isEmpty())
            m_lastFailure = QStringLiteral("The deleted lists pass failed");
        // Compares the count, then each id and name in order, so a reorder or rename also counts.
        // Example: snapshot [A, B] against folders [B, A] triggers the follow-up.
        bool changed = snapshot.size() != folders().size();
        for (qsizetype i = 0; !changed && i < snapshot.size(); ++i)
            changed = !folders()[i] || folders()[i]->id != snapshot[i].id || folders()[i]->name != snapshot[i].name;
        if (changed) {
            LoggingService::info(QStringLiteral("Folder count changed: %1 -> %2").arg(snapshot.size()).arg(folders().size()));
            LoggingService::info(QStringLiteral("Triggering follow-up folder sync..."));
            // The follow-up pass runs after a 1 s pause, and its outcome does not affect
            // m_lastRunSucceeded.
            co_await sleepFor(Milliseconds(1000));
            co_await syncFolderStructureOnly(false);
        } else {
            LoggingService::info(QStringLiteral("No folder structure changes detected during sync - no follow-up needed"));
        }
        // Recorded even when a step failed, so the backoff counts this pass.
        _recordSyncCompletion();
        // The folder step only has to avoid failing, while the roster and deleted-lists steps must
        // strictly succeed; only then is the last-sync time stored.
        m_lastRunSucceeded = folderOutcome != PassOutcome::failed && rosterOutcome == PassOutcome::succeeded &&
                             deletionOutcome == PassOutcome::succeeded;
        if (m_lastRunSucceeded)
            setLastSyncStatus(isoUtc(Clock::instance().now()));
        LoggingService::info(QStringLiteral("=== COMPREHENSIVE SYNC COMPLETED ==="));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Comprehensive sync failed: ") + errorText(e));
        m_lastFailure = errorText(e);
        m_lastRunSucceeded = false;
        // Only the consecutive count is reset, not lastSyncCompletion, so the next pass can still
        // wait out the 2 s minimum; the error then goes on to the caller.
        _resetSyncBackoff();
        throw;
    }
}

// With no completion recorded, or more than 10 s since the last one, the count resets and there is
// no wait. Example: count 3 and 4,000 ms elapsed waits 6,000 ms (logged 6s); count 1 and 500 ms
// elapsed waits 1,500 ms.
std::optional<Milliseconds> ListSyncEngine::_getSyncBackoffDelay() {
    if (!m_process.lastSyncCompletion) {
        m_process.consecutiveSyncCount = 0;
        return std::nullopt;
    }
    const auto elapsed =
        std::chrono::duration_cast<Milliseconds>(Clock::instance().now() - *m_process.lastSyncCompletion);
    if (elapsed > Milliseconds(10'000)) {
        m_process.consecutiveSyncCount = 0;
        return std::nullopt;
    }
    // At exactly 10,000 ms elapsed the difference is zero, so the pass falls through to the 2 s
    // check and gets no wait.
    if (m_process.consecutiveSyncCount >= 3 && Milliseconds(10'000) - elapsed > Milliseconds(0)) {
        const Milliseconds wait = Milliseconds(10'000) - elapsed;
        LoggingService::warning(QStringLiteral("🛑 SYNC BACKOFF: Too many consecutive syncs (%1), waiting %2s")
                                    .arg(m_process.consecutiveSyncCount)
                                    .arg(wholeSeconds(wait)));
        return wait;
    }
    if (elapsed < Milliseconds(2'000)) {
        const Milliseconds wait = Milliseconds(2'000) - elapsed;
        LoggingService::info(
            QStringLiteral("⏳ SYNC BACKOFF: Minimum interval not met, delaying for %1s").arg(wholeSeconds(wait)));
        return wait;
    }
    return std::nullopt;
}

void ListSyncEngine::_recordSyncCompletion() {
    // Each completion moves the window forward, so passes a few seconds apart keep raising the
    // count until a gap of more than 10 s.
    m_process.lastSyncCompletion = Clock::instance().now();
    ++m_process.consecutiveSyncCount;
}

void ListSyncEngine::_resetSyncBackoff() {
    m_process.consecutiveSyncCount = 0;
}

// ---------------------------------------------------------------------------
// Token checks

QCoro::Task<bool> ListSyncEngine::_verifyTokenWithCache() {
    // The trust window runs from when the check began, not from when the refresh returned.
    const TimePoint started = Clock::instance().now();
    if (m_lastTokenCheck && started - *m_lastTokenCheck < kTokenTrust)
        co_return true;
    try {
        const std::optional<QString> token = co_await m_deps.cloud->refreshIdToken();
        if (!token)
            co_return false;
        m_lastTokenCheck = started;
        co_return true;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error verifying token: ") + errorText(e));
        co_return false;
    }
}

// Unlike _verifyTokenWithCache, this always calls the cloud, and the check time is stamped only on
// success.
QCoro::Task<bool> ListSyncEngine::_refreshTokenIfNeeded() {
    try {
        const std::optional<QString> token = co_await m_deps.cloud->refreshIdToken();
        if (!token) {
            LoggingService::warning(QStringLiteral("Token refresh returned null"));
            co_return false;
        }
        m_lastTokenCheck = Clock::instance().now();
        co_return true;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Token refresh failed: ") + errorText(e));
        co_return false;
    }
}

bool ListSyncEngine::isAuthenticationError(const std::exception& error) {
    // Matches on substrings of the error text alone; the exception's type plays no part.
    const QString text = errorText(error);
    return text.contains(QLatin1String("401")) || text.contains(QLatin1String("UNAUTHENTICATED")) ||
           text.contains(QLatin1String("Missing or invalid authentication"));
}

void ListSyncEngine::logAuthRetry(const QString& description) {
    LoggingService::warning(QStringLiteral("Authentication error detected during ") + description +
                            QStringLiteral(", attempting token refresh..."));
}

void ListSyncEngine::logAuthRetryFailed(const QString& description) {
    LoggingService::error(QStringLiteral("Token refresh failed, cannot retry ") + description);
}

void ListSyncEngine::logAuthRetrying(const QString& description) {
    LoggingService::info(QStringLiteral("Token refreshed, retrying ") + description + QStringLiteral("..."));
}

// ---------------------------------------------------------------------------
// Online test and offline queue

QCoro::Task<bool> ListSyncEngine::isOnline() {
    // An injected probe is used in place of the process-wide instance.
    ConnectivityProbe& probe = m_deps.connectivity ? *m_deps.connectivity : ConnectivityProbe::instance();
    bool online = false;
    try {
        // A probe that does not answer within kOnlineLimit yields an empty optional, which is
        // treated as offline just like a thrown error.
        const std::optional<bool> answer = co_await withTimeout(probe.isOnline(), kOnlineLimit);
        if (!answer)
            LoggingService::debug(QStringLiteral("Connectivity check timed out, assuming offline."));
        online = answer.value_or(false);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking connectivity: ") + errorText(e));
        online = false;
    }
    // Coming online drains the queue in the background, not awaited, and only when no drain is
    // running and the engine is open.
    if (online && !m_offlineSyncQueue.isEmpty() && !m_processingQueue && !m_closed) {
        LoggingService::info(QStringLiteral("Device came online - processing offline queue"));
        startOwned(_processOfflineQueue(), QStringLiteral("Error processing offline queue"));
    }
    co_return online;
}

void ListSyncEngine::_queueOfflineSync(const QString& listId, bool isNewList) {
    // One entry per list id: a duplicate keeps the first entry, including its isNewList flag and
    // its time.
    for (const QueueEntry& entry : std::as_const(m_offlineSyncQueue)) {
        if (entry.listId == listId) {
            LoggingService::info(QStringLiteral("Sync already queued for list: ") + listId);
            return;
        }
    }
    m_offlineSyncQueue.append(QueueEntry{listId, isNewList, isoUtc(Clock::instance().now())});
    LoggingService::info(QStringLiteral("Offline sync queue size: %1").arg(m_offlineSyncQueue.size()));
    // Every addition saves the queue in a detached task.
    startOwned(_saveOfflineQueue(), QStringLiteral("Error saving offline queue"));
}

QCoro::Task<> ListSyncEngine::_processOfflineQueue() {
    // m_processingQueue stops a second drain from interleaving with this one, and the guard below
    // clears it on every exit.
    if (m_offlineSyncQueue.isEmpty() || m_processingQueue)
        co_return;
    m_processingQueue = true;
    const auto processing = qScopeGuard([this] { m_processingQueue = false; });
    LoggingService::info(QStringLiteral("🔄 Processing offline queue: %1 items").arg(m_offlineSyncQueue.size()));
    // The whole queue is taken and cleared before the loop, so failures re-queued below, and
    // entries added meanwhile, wait for the next drain instead of being retried in this one.
    const QList<QueueEntry> entries = m_offlineSyncQueue;
    m_offlineSyncQueue.clear();
    for (const QueueEntry& entry : entries) {
        try {
            // A failed single pass is turned into an exception so it takes the same re-queue path
            // as a thrown error.
            if (entry.isNewList)
                co_await _syncNewListImmediately(entry.listId);
            else if (co_await singlePass(entry.listId, false) == SyncResult::failed)
                throw AppException(QStringLiteral("the single-roster pass failed"));
            LoggingService::info(QStringLiteral("✅ Processed queued sync for list: ") + entry.listId);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error processing queued sync for list ") + entry.listId +
                                  QStringLiteral(": ") + errorText(e));
            _queueOfflineSync(entry.listId, entry.isNewList);
        }
    }
    // Saves the queue as it stands after the loop, holding only failed entries and any added
    // during the drain.
    co_await _saveOfflineQueue();
}

