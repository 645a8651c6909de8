#pragma once

#include "models/folder.h"
#include "models/game_system.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AppController;
class ArmyList;
class RouteStack;

// The create-roster form ("/create-roster") without widgets: the lists it
// offers, the choices, the automatic choices and "Create Roster". The screen
// draws it and forwards the user's choices.
class CreateRosterForm : public QObject {
    Q_OBJECT
public:
    explicit CreateRosterForm(AppController& controller, RouteStack& stack, QObject* parent = nullptr);

    // The catalogue names offered: without those holding "Library",
    // "Unaligned" or "Ynnari", sorted by character codes.
    static QStringList catalogueOptions(const QStringList& catalogueNames);
    // The force entries offered: without "Boarding" and, for a game-system id
    // holding "VT", without "Crusade"; none without a game system.
    static QList<ForceEntry> forceEntryOptions(const GameSystem* gameSystem, const QString& gameSystemId);
    // Every folder but "all".
    static FolderList folderOptions(const FolderList& folders);

    QStringList gameSystems() const;
    // The chosen game system's catalogues and force entries, once the
    // controller holds them for it; none while no game system is chosen.
    QStringList catalogues() const;
    QList<ForceEntry> forceEntries() const;
    FolderList folders() const;

    const std::optional<QString>& chosenGameSystem() const { return m_gameSystem; }
    const std::optional<QString>& chosenCatalogue() const { return m_catalogue; }
    const std::optional<ForceEntry>& chosenForceEntry() const { return m_forceEntry; }
    const std::shared_ptr<Folder>& chosenFolder() const { return m_folder; }
    bool isCreating() const { return m_creating; }

    // Sets the game system, clears catalogue and force entry, and asks the
    // controller to select it (its catalogue names and game system load).
    void chooseGameSystem(const QString& gameSystemId);
    void chooseCatalogue(const QString& catalogueName);
    // By force-entry id; an id not offered clears the choice.
    void chooseForceEntry(const QString& forceEntryId);
    // By folder id; an id not offered clears the choice.
    void chooseFolder(const QString& folderId);

    // After the first frame: sets up the three watchers, then reloads the
    // downloaded game systems. Never fails.
    QCoro::Task<> start();

    // "Create Roster": checks the name and the choices (snackbars "Invalid
    // Name" and "Error"), then loads the chosen game data, creates, saves and
    // files the roster and opens the editor on it above the form. A failure
    // clears the creating flag and shows "Failed to create roster: <error>".
    // Ignored while a creation runs. Never fails.
    QCoro::Task<> create(QString name);

signals:
    // A list or a choice changed, or the creating flag.
    void changed();

private:
    void checkGameSystems();
    void checkCatalogues();
    void checkForceEntries();
    void setCreating(bool creating);
    static QCoro::Task<> createSteps(QPointer<CreateRosterForm> self, AppController* controller, QString name,
                                     QString gameSystem, QString catalogue, ForceEntry forceEntry,
                                     std::shared_ptr<Folder> folder);

    AppController* m_controller;
    QPointer<RouteStack> m_stack;
    std::optional<QString> m_gameSystem;
    std::optional<QString> m_catalogue;
    std::optional<ForceEntry> m_forceEntry;
    std::shared_ptr<Folder> m_folder;
    bool m_creating = false;
    bool m_watching = false;
};
