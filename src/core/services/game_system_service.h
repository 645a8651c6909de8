#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class GitHubService;

// The downloaded game systems: the folders of the game-data store
// <application data>/BSData, each named with its game-system id
// <repository>_<branch>. Every operation reads the disk anew.
class GameSystemService {
public:
    explicit GameSystemService(std::shared_ptr<GitHubService> gitHubService);
    virtual ~GameSystemService() = default;
    GitHubService& gitHubService() const { return *m_gitHubService; }

    // Folder names in the store, sorted; temporary folders ("_temp") and
    // plain files left out. Never fails: an empty list on any error.
    // (Virtual: tests make it slow.)
    virtual QCoro::Task<QStringList> getDownloadedGameSystems();
    // Downloads "owner/repository" at `branch`; the download's failures pass on.
    QCoro::Task<> downloadGameSystem(QString repositoryPath, QString branch,
                                     std::function<void(const QString&)> onProgress);
    // Deletes temporary folders, and of a legacy bare <repository> folder and
    // <repository>_main keeps only the more recently modified. Other branches
    // are never touched. Never fails: errors are logged.
    QCoro::Task<> cleanupDuplicateGameSystems();
    // "7 Mar 2025 09:05", "Never" (no record) or "Unknown" (any error).
    QCoro::Task<QString> getLastDownloadedTime(QString gameSystemId);
    // Throws "Game system directory not found" when the folder does not exist.
    QCoro::Task<> deleteGameSystem(QString gameSystemId);

    // Folders with the same key are copies of one game system: a bare
    // <repository> and <repository>_main share the key <repository>; any
    // other name is its own key.
    static QString duplicateGroupKey(const QString& folderName);

private:
    std::shared_ptr<GitHubService> m_gitHubService;
};
