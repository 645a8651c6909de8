/*
 * A fake synchronisation service. Every method appends a text line to calls, then updates the
 * state inherited from ListSyncService through its setters. Tests can therefore check both the
 * order of requests and what callers read. Delays and failures are scripted through public fields:
 * markDelay, feedbackDelay, each ScriptedPass's delay, and the failMarkDeleted and
 * failAutomaticSwitch flags. Waits go through sleepFor, so they pass as the clock moves.
 */
#include "list_sync_fakes.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "utils/time_utils.h"

QCoro::Task<> RecordingListSyncService::init() {
    calls.append(QStringLiteral("init"));
    co_return;
}

QCoro::Task<> RecordingListSyncService::syncAll(bool isManualSync) {
    calls.append(isManualSync ? QStringLiteral("syncAll manual") : QStringLiteral("syncAll"));
    co_return;
}

QCoro::Task<> RecordingListSyncService::markListModified(QString armyListId, std::optional<TimePoint> time,
                                                         bool isNewList) {
    // The wait comes before recording, so while it runs the call is not yet in calls and the
    // stored time is unchanged.
    if (markDelay.count() > 0)
        co_await sleepFor(markDelay);
    calls.append(QStringLiteral("markListModified %1 %2").arg(armyListId, isNewList ? "new" : "known"));
    setLastModifiedTime(armyListId, time.value_or(Clock::instance().now()));
}

QCoro::Task<> RecordingListSyncService::markListDeleted(QString armyListId) {
    calls.append(QStringLiteral("markListDeleted ") + armyListId);
    // Recording comes before the throw, so a failing call still shows in calls while the time and
    // the deleted marker stay as they were.
    if (failMarkDeleted)
        throw AppException(QStringLiteral("Storage failed"));
    removeLastModifiedTime(armyListId);
    addDeletedList(armyListId);
    co_return;
}

QCoro::Task<> RecordingListSyncService::unmarkListDeleted(QString armyListId, std::optional<TimePoint> time) {
    calls.append(QStringLiteral("unmarkListDeleted ") + armyListId);
    removeDeletedList(armyListId);
    // Without a time, the list stays with no last-modified time once unmarked.
    if (time)
        setLastModifiedTime(armyListId, *time);
    co_return;
}

void RecordingListSyncService::debouncedSyncSingleList(QString armyListId) {
    calls.append(QStringLiteral("debouncedSyncSingleList ") + armyListId);
}

QCoro::Task<SyncResult> RecordingListSyncService::syncSingleListOnly(QString armyListId) {
    calls.append(QStringLiteral("syncSingleListOnly ") + armyListId);
    // Each call consumes the head of singlePasses; once the list is empty it gets a default pass,
    // noChange with no delay, and no "done" line.
    const ScriptedPass pass = singlePasses.isEmpty() ? ScriptedPass{} : singlePasses.takeFirst();
    if (pass.delay.count() > 0) {
        co_await sleepFor(pass.delay);
        calls.append(QStringLiteral("syncSingleListOnly done ") + armyListId);
    }
    co_return pass.result;
}

void RecordingListSyncService::markListBeingEdited(QString armyListId) {
    calls.append(QStringLiteral("markListBeingEdited ") + armyListId);
    // beingEdited is the fake's own set, kept beside the inherited marker so tests can read it
    // directly.
    beingEdited.insert(armyListId);
    addListBeingEdited(armyListId);
}

void RecordingListSyncService::unmarkListBeingEdited(QString armyListId) {
    calls.append(QStringLiteral("unmarkListBeingEdited ") + armyListId);
    beingEdited.remove(armyListId);
    removeListBeingEdited(armyListId);
}

bool RecordingListSyncService::keepsMarkedRosterFile(const QString& armyListId) {
    calls.append(QStringLiteral("keepsMarkedRosterFile ") + armyListId);
    return keptMarkedFiles.contains(armyListId);
}

QCoro::Task<> RecordingListSyncService::onFolderDeletion(QString folderId) {
    // This is recorded as "handleFolderDeletion", not by the method's name, so expected call lists
    // and count must use that text.
    calls.append(QStringLiteral("handleFolderDeletion ") + folderId);
    co_return;
}

int RecordingListSyncService::count(const QString& prefix) const {
    int n = 0;
    for (const QString& call : calls)
        n += call.startsWith(prefix) ? 1 : 0;
    return n;
}

QCoro::Task<bool> RecordingListSyncService::syncListsWithFeedback() {
    calls.append(QStringLiteral("syncListsWithFeedback"));
    // isSyncing stays true for the whole wait. lastSyncStatus changes only on success, after the
    // flag is cleared.
    setSyncing(true);
    if (feedbackDelay.count() > 0)
        co_await sleepFor(feedbackDelay);
    setSyncing(false);
    if (feedbackResult)
        setLastSyncStatus(isoUtc(Clock::instance().now()));
    co_return feedbackResult;
}

QCoro::Task<> RecordingListSyncService::setAutomaticSyncEnabled(bool enabled) {
    calls.append(QStringLiteral("setAutomaticSyncEnabled ") + (enabled ? "true" : "false"));
    // The flag is set before the throw, so after a failing switch the stored value already holds
    // the requested state.
    setAutomaticSyncEnabledValue(enabled);
    if (failAutomaticSwitch)
        throw AppException(QStringLiteral("Storage failed"));
    co_return;
}
