#pragma once

#include "platform/clock.h"
#include "services/list_sync_service.h"

#include <QList>
#include <QSet>
#include <QStringList>

// A synchronisation service that records what it is asked and keeps the
// state callers read: markListModified records the time (the given one, else
// the clock's), markListDeleted forgets it and adds a deleted-roster marker,
// unmarkListDeleted takes the marker away and puts the given time back.
// Nothing reaches a cloud.
class RecordingListSyncService final : public ListSyncService {
public:
    QCoro::Task<> init() override;
    void startSyncTimer() override { calls.append(QStringLiteral("startSyncTimer")); }
    void stopSyncTimer() override { calls.append(QStringLiteral("stopSyncTimer")); }
    QCoro::Task<> syncAll(bool isManualSync = false) override;
    void onClose() override { calls.append(QStringLiteral("onClose")); }

    QCoro::Task<> markListModified(QString armyListId, std::optional<TimePoint> time,
                                   bool isNewList = false) override;
    QCoro::Task<> markListDeleted(QString armyListId) override;
    QCoro::Task<> unmarkListDeleted(QString armyListId, std::optional<TimePoint> time) override;
    void debouncedSyncSingleList(QString armyListId) override;
    QCoro::Task<SyncResult> syncSingleListOnly(QString armyListId) override;
    void markListBeingEdited(QString armyListId) override;
    void unmarkListBeingEdited(QString armyListId) override;
    // Records "keepsMarkedRosterFile <id>"; true for the ids in `keptMarkedFiles`.
    bool keepsMarkedRosterFile(const QString& armyListId) override;
    void triggerFolderSync() override { calls.append(QStringLiteral("triggerFolderSync")); }
    // Records "syncListsWithFeedback", sets isSyncing for `feedbackDelay` on
    // the clock, then sets lastSyncStatus to the clock's time and answers
    // `feedbackResult`.
    QCoro::Task<bool> syncListsWithFeedback() override;
    // Records "setAutomaticSyncEnabled true|false" and sets the flag; throws
    // AppException("Storage failed") when `failAutomaticSwitch` is set.
    QCoro::Task<> setAutomaticSyncEnabled(bool enabled) override;

    // The calls in order: "markListModified <id> new|known", "markListDeleted
    // <id>", "unmarkListDeleted <id>", "triggerFolderSync",
    // "handleFolderDeletion <id>", ...
    QStringList calls;
    // The answers of syncSingleListOnly in order (noChange once they run
    // out), each given after its delay on the clock (then recording
    // "syncSingleListOnly done <id>").
    struct ScriptedPass {
        SyncResult result = SyncResult::noChange;
        Milliseconds delay{0};
    };
    QList<ScriptedPass> singlePasses;
    // Marked rosters whose files the synchronisation keeps for now.
    QSet<QString> keptMarkedFiles;
    // Rosters currently marked as being edited.
    QSet<QString> beingEdited;
    bool feedbackResult = true;
    Milliseconds feedbackDelay{0};
    bool failAutomaticSwitch = false;
    // markListDeleted records, then throws AppException("Storage failed").
    bool failMarkDeleted = false;
    // Each markListModified waits this long on the clock before it records.
    Milliseconds markDelay{0};
    // The number of calls that start with `prefix`.
    int count(const QString& prefix) const;

protected:
    QCoro::Task<> onFolderDeletion(QString folderId) override;
};
