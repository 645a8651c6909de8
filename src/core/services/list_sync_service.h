#pragma once

#include "models/folder.h"
#include "platform/clock.h"
#include "platform/service_registry.h"

#include <QCoroTask>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

// The synchronisation service of a signed-in user, as the rest of the
// application sees it: its life cycle, the recording of roster changes and
// deletions, the folder hand-over and the per-roster debounce. It exists only
// while a signed-in (not anonymous) user is present; the controller's
// listSyncService is null otherwise.
//
// The outcome of a single-roster pass.
enum class SyncResult { noChange, remoteDownloaded, localUploaded, createdRemote, failed };

// This class holds the observable state that callers read and the operations
// they call; the engine that talks to the cloud implements the operations.
class ListSyncService : public QObject, public RegistryLifecycle {
    Q_OBJECT

public:
    ListSyncService() = default;
    ~ListSyncService() override = default;

    // --- Life cycle -----------------------------------------------------------

    // Registers the service when none is, loads the saved synchronisation
    // state, takes the controller's folders, starts the periodic timer and
    // schedules the first pass.
    virtual QCoro::Task<> init() = 0;
    // Restarts the periodic full pass (every 900 s while automatic
    // synchronisation is on).
    virtual void startSyncTimer() = 0;
    virtual void stopSyncTimer() = 0;
    virtual QCoro::Task<> syncAll(bool isManualSync = false) = 0;
    // Cancels the periodic timer and every debounce timer.
    void onClose() override = 0;

    // --- Recording changes ----------------------------------------------------

    // Records the roster's modification time (the given one, else the roster
    // file's, else now) and marks it pending; a new roster is synchronised at
    // once, another after its debounce.
    virtual QCoro::Task<> markListModified(QString armyListId, std::optional<TimePoint> time,
                                           bool isNewList = false) = 0;
    // Forgets the roster's time, adds a deleted-roster marker and restarts the
    // debounce of the deletion pass.
    virtual QCoro::Task<> markListDeleted(QString armyListId) = 0;
    // Takes back the deleted-roster marker of markListDeleted for a roster
    // that stays after all (its deletion failed after the marker was
    // recorded): the marker goes, the roster's time (the given one, else the
    // one it had, else its file's), its synced version and its pending mark
    // come back as they were, and a deletion pass waiting for this marker
    // alone is cancelled. When the marker may already have reached the cloud
    // (a push that carried it started), the id is gone there for good: the
    // roster is saved again under a new id in the same folders and uploaded
    // as new, and the old id stays deleted. Never fails; errors are logged.
    virtual QCoro::Task<> unmarkListDeleted(QString armyListId, std::optional<TimePoint> time) = 0;
    // Runs the single-roster pass for that roster 5 s after the last request.
    virtual void debouncedSyncSingleList(QString armyListId) = 0;
    // The single-roster pass for one roster. Never fails: any error gives
    // SyncResult::failed.
    virtual QCoro::Task<SyncResult> syncSingleListOnly(QString armyListId) = 0;
    // While a roster is marked as being edited, a single-roster pass downloads
    // its cloud copy only when the cloud and local times differ by at least
    // 5 s (a missing local time counts as one day). Marks are counted: each
    // screen that holds the roster (the editor, game day) marks it once.
    virtual void markListBeingEdited(QString armyListId) = 0;
    // Takes one mark away; once none is left, a pending change starts its
    // debounced single-roster pass.
    virtual void unmarkListBeingEdited(QString armyListId) = 0;
    // The roster listing met the file of a roster that carries a deletion
    // marker. True when the file must stay for now: the roster is open in
    // the editor, waits for the editor to close, or holds changes this
    // device never synchronised. The synchronisation settles it later (those
    // changes kept as a copy first). False: the listing removes the file.
    virtual bool keepsMarkedRosterFile(const QString& armyListId) = 0;

    // Takes the controller's folders (when it has any) and asks for a folder
    // pass 5 s after the last request. Never fails.
    virtual void triggerFolderSync() = 0;

    // --- Manual synchronisation and the automatic switch ----------------------

    // A full pass started by the user, with its progress dialog and the
    // snackbar that tells the outcome. True only when every pass of the run
    // succeeded. Never fails.
    virtual QCoro::Task<bool> syncListsWithFeedback() = 0;
    // Switches the periodic and start-up passes on or off and stores the
    // choice in the synchronisation state; the periodic timer starts or stops
    // at once. Fails (after the flag changed) when the store fails.
    virtual QCoro::Task<> setAutomaticSyncEnabled(bool enabled) = 0;
    // Called before the user deletes a folder: when no other user folder is
    // left, records the user's confirmation that an empty folder structure may
    // be synchronised. Runs on the registered service; does nothing when none
    // is registered. Failures are logged, never thrown.
    static QCoro::Task<> handleFolderDeletion(QString folderId);

    // --- Observable state -----------------------------------------------------

    // True while a synchronisation pass runs.
    bool isSyncing() const { return m_isSyncing; }
    void setSyncing(bool syncing);

    // False when a pass starts, true when it succeeds; listeners set it back
    // to false.
    bool syncCompleted() const { return m_syncCompleted; }
    void setSyncCompleted(bool completed);

    // Roster id to the roster's recorded modification time (UTC).
    const std::map<QString, TimePoint>& lastModifiedTimes() const { return m_lastModifiedTimes; }
    std::optional<TimePoint> lastModifiedTime(const QString& armyListId) const;
    void setLastModifiedTime(const QString& armyListId, TimePoint time);
    void removeLastModifiedTime(const QString& armyListId);

    // Ids of rosters deleted on any device (deleted-roster markers).
    const QSet<QString>& deletedLists() const { return m_deletedLists; }
    void addDeletedList(const QString& armyListId);
    void removeDeletedList(const QString& armyListId);

    // The folder records the service synchronises: the controller's own
    // records, not copies.
    const FolderList& folders() const { return m_folders; }
    void setFolders(const FolderList& folders);

    // Time (UTC) of the last user change of the folder structure.
    const std::optional<TimePoint>& lastFolderUpdate() const { return m_lastFolderUpdate; }
    void setLastFolderUpdate(std::optional<TimePoint> time);

    // True while periodic and start-up passes are allowed (the default).
    bool automaticSyncEnabled() const { return m_automaticSyncEnabled; }

    // The end of the last successful full pass as ISO-8601 UTC text
    // ("2026-12-15T02:00:00.000Z"), empty before the first one.
    const QString& lastSyncStatus() const { return m_lastSyncStatus; }
    void setLastSyncStatus(const QString& status);

    // Rosters with local changes that the cloud does not have yet.
    const QSet<QString>& pendingSyncs() const { return m_pendingSyncs; }
    bool isPending(const QString& armyListId) const { return m_pendingSyncs.contains(armyListId); }
    void addPendingSync(const QString& armyListId);
    void removePendingSync(const QString& armyListId);
    void setPendingSyncs(const QSet<QString>& armyListIds);

    // Rosters open in the roster editor or the game-day view.
    const QSet<QString>& listsBeingEdited() const { return m_listsBeingEdited; }
    bool isListBeingEdited(const QString& armyListId) const { return m_listsBeingEdited.contains(armyListId); }

signals:
    void isSyncingChanged(bool syncing);
    void syncCompletedChanged(bool completed);
    void lastModifiedTimesChanged();
    void deletedListsChanged();
    void foldersChanged();
    void lastFolderUpdateChanged();
    void automaticSyncEnabledChanged(bool enabled);
    void lastSyncStatusChanged(const QString& status);
    void pendingSyncsChanged();
    void listsBeingEditedChanged();
    // A newer cloud copy of a roster open in the editor was left alone; the
    // pass runs again when the editor closes it.
    void remoteVersionAvailable(const QString& armyListId);

protected:
    void setAutomaticSyncEnabledValue(bool enabled);
    void addListBeingEdited(const QString& armyListId);
    void removeListBeingEdited(const QString& armyListId);

    // The work of handleFolderDeletion on this service.
    virtual QCoro::Task<> onFolderDeletion(QString folderId) = 0;

private:
    bool m_isSyncing = false;
    bool m_syncCompleted = false;
    std::map<QString, TimePoint> m_lastModifiedTimes;
    QSet<QString> m_deletedLists;
    FolderList m_folders;
    std::optional<TimePoint> m_lastFolderUpdate;
    bool m_automaticSyncEnabled = true;
    QString m_lastSyncStatus;
    QSet<QString> m_pendingSyncs;
    QSet<QString> m_listsBeingEdited;
    QHash<QString, int> m_editMarks; // marks per roster in m_listsBeingEdited
};
