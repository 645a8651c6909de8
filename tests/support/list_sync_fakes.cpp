#include "list_sync_fakes.h"

#include "platform/async.h"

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
    if (markDelay.count() > 0)
        co_await sleepFor(markDelay);
    calls.append(QStringLiteral("markListModified %1 %2").arg(armyListId, isNewList ? "new" : "known"));
    setLastModifiedTime(armyListId, time.value_or(Clock::instance().now()));
}

QCoro::Task<> RecordingListSyncService::markListDeleted(QString armyListId) {
    calls.append(QStringLiteral("markListDeleted ") + armyListId);
    removeLastModifiedTime(armyListId);
    addDeletedList(armyListId);
    co_return;
}

void RecordingListSyncService::debouncedSyncSingleList(QString armyListId) {
    calls.append(QStringLiteral("debouncedSyncSingleList ") + armyListId);
}

QCoro::Task<SyncResult> RecordingListSyncService::syncSingleListOnly(QString armyListId) {
    calls.append(QStringLiteral("syncSingleListOnly ") + armyListId);
    const ScriptedPass pass = singlePasses.isEmpty() ? ScriptedPass{} : singlePasses.takeFirst();
    if (pass.delay.count() > 0)
        co_await sleepFor(pass.delay);
    co_return pass.result;
}

void RecordingListSyncService::markListBeingEdited(QString armyListId) {
    calls.append(QStringLiteral("markListBeingEdited ") + armyListId);
    beingEdited.insert(armyListId);
}

void RecordingListSyncService::unmarkListBeingEdited(QString armyListId) {
    calls.append(QStringLiteral("unmarkListBeingEdited ") + armyListId);
    beingEdited.remove(armyListId);
}

QCoro::Task<> RecordingListSyncService::onFolderDeletion(QString folderId) {
    calls.append(QStringLiteral("handleFolderDeletion ") + folderId);
    co_return;
}

int RecordingListSyncService::count(const QString& prefix) const {
    int n = 0;
    for (const QString& call : calls)
        n += call.startsWith(prefix) ? 1 : 0;
    return n;
}
