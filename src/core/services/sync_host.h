#pragma once

#include "models/folder.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

// What the synchronisation engine needs of the application around it: the
// folders and their file, the roster summaries, the data directory and
// saving a roster text as a new roster. Production adapts AppController;
// tests give each simulated device a host over its own files.
class SyncHost {
public:
    virtual ~SyncHost() = default;

    // The application-data directory (rosters live in "army_lists" below it).
    virtual QString dataDirectory() const = 0;

    // The user's folders in display order (the records are shared).
    virtual FolderList folders() const = 0;
    // Puts `all` in place of the host's All Lists folder (appending it when
    // there is none) and writes the folder file without a new folder time.
    virtual QCoro::Task<> replaceAllListsFolder(std::shared_ptr<Folder> all) = 0;
    // Replaces the host's folders and writes the folder file.
    virtual QCoro::Task<> saveFolders(FolderList folders, bool updateTimestamp) = 0;

    // Reads the roster summaries again from the roster files.
    virtual QCoro::Task<> loadArmyLists() = 0;
    // Forgets the summary of a roster whose file is gone.
    virtual void removeRosterSummary(const QString& armyListId) = 0;

    // Saves `rosterXml` as a new roster named `name` under a new id and
    // reports it to the synchronisation as a new roster; files it in no
    // folder (the engine files its copies itself). Returns the new id.
    // Throws when nothing could be saved.
    virtual QCoro::Task<QString> saveAsNewRoster(QString rosterXml, QString name) = 0;
};
