/*
 * Holds the service's observable state. Each setter stores its value and emits its change signal;
 * most skip the signal when nothing changes, but setLastModifiedTime, setFolders and
 * setLastFolderUpdate emit on every call. Edit marks are counted per roster, so a roster leaves
 * listsBeingEdited only when its last mark is removed. The static handleFolderDeletion forwards to
 * whichever service is registered.
 */
#include "services/list_sync_service.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"

QCoro::Task<> ListSyncService::handleFolderDeletion(QString folderId) {
    try {
        auto& registry = ServiceRegistry::instance();
        // With no registered service the call returns quietly; any exception from the work is
        // logged, never thrown.
        if (!registry.isRegistered<ListSyncService>())
            co_return;
        // Keep the service alive for as long as its work runs.
        const std::shared_ptr<ListSyncService> service = registry.shared<ListSyncService>();
        co_await service->onFolderDeletion(folderId);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error handling folder deletion: ") + errorText(e));
    }
}

void ListSyncService::setSyncing(bool syncing) {
    if (m_isSyncing == syncing)
        return;
    m_isSyncing = syncing;
    emit isSyncingChanged(syncing);
}

void ListSyncService::setSyncCompleted(bool completed) {
    if (m_syncCompleted == completed)
        return;
    m_syncCompleted = completed;
    emit syncCompletedChanged(completed);
}

std::optional<TimePoint> ListSyncService::lastModifiedTime(const QString& armyListId) const {
    const auto it = m_lastModifiedTimes.find(armyListId);
    if (it == m_lastModifiedTimes.end())
        return std::nullopt;
    return it->second;
}

void ListSyncService::setLastModifiedTime(const QString& armyListId, TimePoint time) {
    // The signal is emitted even when the same time is stored again.
    m_lastModifiedTimes[armyListId] = time;
    emit lastModifiedTimesChanged();
}

void ListSyncService::removeLastModifiedTime(const QString& armyListId) {
    if (m_lastModifiedTimes.erase(armyListId))
        emit lastModifiedTimesChanged();
}

void ListSyncService::addDeletedList(const QString& armyListId) {
    if (m_deletedLists.contains(armyListId))
        return;
    m_deletedLists.insert(armyListId);
    emit deletedListsChanged();
}

void ListSyncService::removeDeletedList(const QString& armyListId) {
    if (m_deletedLists.remove(armyListId))
        emit deletedListsChanged();
}

void ListSyncService::setFolders(const FolderList& folders) {
    m_folders = folders;
    emit foldersChanged();
}

void ListSyncService::setLastFolderUpdate(std::optional<TimePoint> time) {
    m_lastFolderUpdate = time;
    emit lastFolderUpdateChanged();
}

void ListSyncService::setAutomaticSyncEnabledValue(bool enabled) {
    if (m_automaticSyncEnabled == enabled)
        return;
    m_automaticSyncEnabled = enabled;
    emit automaticSyncEnabledChanged(enabled);
}

void ListSyncService::setLastSyncStatus(const QString& status) {
    if (m_lastSyncStatus == status)
        return;
    m_lastSyncStatus = status;
    emit lastSyncStatusChanged(status);
}

void ListSyncService::addPendingSync(const QString& armyListId) {
    if (m_pendingSyncs.contains(armyListId))
        return;
    m_pendingSyncs.insert(armyListId);
    emit pendingSyncsChanged();
}

void ListSyncService::removePendingSync(const QString& armyListId) {
    if (m_pendingSyncs.remove(armyListId))
        emit pendingSyncsChanged();
}

void ListSyncService::setPendingSyncs(const QSet<QString>& armyListIds) {
    // The whole set is compared, so replacing it with an equal set emits no signal.
    if (m_pendingSyncs == armyListIds)
        return;
    m_pendingSyncs = armyListIds;
    emit pendingSyncsChanged();
}

void ListSyncService::addListBeingEdited(const QString& armyListId) {
    // Example: the editor and game day each mark a roster; the count reaches 2, but the set and
    // its signal change only on the first mark.
    if (++m_editMarks[armyListId] > 1)
        return;
    m_listsBeingEdited.insert(armyListId);
    emit listsBeingEditedChanged();
}

void ListSyncService::removeListBeingEdited(const QString& armyListId) {
    const auto marks = m_editMarks.find(armyListId);
    // A removal with no marks left does nothing, so the count never goes below zero.
    if (marks == m_editMarks.end())
        return;
    // Example: with two marks, the first removal leaves 1 and the roster stays marked; the second
    // removal erases the count, takes the roster out of the set and emits the signal.
    if (--marks.value() > 0)
        return; // another screen still holds it
    m_editMarks.erase(marks);
    if (m_listsBeingEdited.remove(armyListId))
        emit listsBeingEditedChanged();
}
