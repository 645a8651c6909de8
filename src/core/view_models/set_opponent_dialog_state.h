#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class ViewRosterState;

// The "Set Opponent" dialog of the game-day view without widgets, made fresh
// each time the dialog opens: the mode (a share code, or a faction and
// detachment), the id field's text, the faction and detachment lists and
// choices, and the two actions. The dialog (SetOpponentModal) draws it and
// closes when closeRequested is emitted.
//
// Import from a share code: the online test, the share id from the text
// (extractListIdFromUrl; a refused id sends nothing), the shared roster
// through the cloud client, the roster read with the reader's caps, the
// game-system check on the name the roster will carry (its own, normalised
// with AppController::fixGameSystemName), the roster stored as the opponent,
// then the dialog closes and the view shows the opponent's side. The
// snackbars are the home screen import's (SharedListImport). One import at
// a time: while it runs, the mode and further presses change nothing.
class SetOpponentDialogState : public QObject {
    Q_OBJECT
public:
    enum class Mode { ShareCode = 0, FactionDetachment = 1 };
    enum class Outcome {
        Ignored,           // empty field or missing choice, or an action already runs
        Offline,           // "No Internet"
        NotFound,          // "Error" / "List not found."
        GameSystemMissing, // "Game System Required"
        Failed,            // "Import Failed" (or, confirming, the store failed)
        Imported,
        Confirmed,
    };

    explicit SetOpponentDialogState(ViewRosterState& view, QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    // Ignored while an action runs.
    void setMode(Mode mode);
    const QString& idText() const { return m_idText; }
    void setIdText(const QString& text);

    // The importing flag ("Importing list..." with a progress indicator).
    bool isImporting() const { return m_importing; }
    // From a press of "Import" or "Confirm" until its action ends.
    bool isBusy() const { return m_busy; }

    const QStringList& factionNames() const { return m_factionNames; }
    const QStringList& detachmentNames() const { return m_detachmentNames; }
    bool isLoadingFactions() const { return m_loadingFactions; }
    const std::optional<QString>& chosenFaction() const { return m_faction; }
    const std::optional<QString>& chosenDetachment() const { return m_detachment; }

    // Fills the faction names once (getAllFactions); a failure is logged.
    QCoro::Task<> loadFactions();
    // Sets the faction, clears the detachment list and choice, then fills
    // the detachment names of that faction. An answer for a faction that is
    // no longer the chosen one is dropped.
    QCoro::Task<> chooseFaction(QString faction);
    void chooseDetachment(const QString& detachment);

    // The second button: "Import" in the share-code mode, "Confirm" in the
    // faction mode. Never throws.
    QCoro::Task<Outcome> submit();
    QCoro::Task<Outcome> importFromShareCode();
    QCoro::Task<Outcome> confirmFactionDetachment();

signals:
    // Something the dialog shows changed.
    void changed();
    // The dialog closes (the opponent is set; the view switches next).
    void closeRequested();

private:
    void setImporting(bool importing);
    void setBusy(bool busy);

    QPointer<ViewRosterState> m_view;
    Mode m_mode = Mode::ShareCode;
    QString m_idText;
    bool m_importing = false;
    bool m_busy = false;
    QStringList m_factionNames;
    QStringList m_detachmentNames;
    bool m_loadingFactions = false;
    std::optional<QString> m_faction;
    std::optional<QString> m_detachment;
    quint64 m_detachmentLoads = 0;
};
