#pragma once

#include "models/common_models.h"
#include "platform/async_mutex.h"
#include "view_models/roster_editor_edits.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class AppController;
class ExportService;
class ReferenceService;

// The roster editor's working state without widgets: the operations behind
// the rows, menus and dialogs of the loaded editor. Every unit change ends in
// the recalculating save, every note and counter change in the plain save,
// each followed by a synchronisation request while a ListSyncService is
// registered. Units are named by their selection id; an id that names no
// unit changes nothing. Questions go through DialogPresenter, messages
// through Notifier.
class RosterEditorState : public QObject {
    Q_OBJECT

public:
    explicit RosterEditorState(AppController& controller, QObject* parent = nullptr);
    ~RosterEditorState() override;

    AppController& controller() const { return m_controller; }
    ExportService& exportService() const { return *m_exportService; }
    ReferenceService& referenceService() const { return *m_referenceService; }

    // --- The two saves -----------------------------------------------------------
    // updateArmyList on the current roster, then the synchronisation request.
    void unitChanged();
    // The roster published to its observers, saveArmyList started (not
    // waited for), then the synchronisation request.
    void plainSave();

    // --- Unit rows and menu ------------------------------------------------------
    QStringList unitMenuValues(const QString& selectionId) const;
    bool duplicateUnit(const QString& selectionId);
    bool removeUnit(const QString& selectionId);
    bool toggleDeployment(const QString& selectionId);
    // "Rename Selection": false (dialog stays open) for a name that is blank
    // or sanitises to nothing.
    bool renameUnit(const QString& selectionId, const QString& text);
    void setUnitNotes(const QString& selectionId, const QString& text);
    void incrementUnitCounter(const QString& selectionId, const QString& name);
    void decrementUnitCounter(const QString& selectionId, const QString& name);
    void duplicateUnitCounter(const QString& selectionId, const QString& name);
    void removeUnitCounter(const QString& selectionId, const QString& name);
    RosterEditorEdits::Outcome saveUnitCounter(const QString& selectionId, const QString& originalName,
                                               const QString& nameText, const QString& valueText);
    // The candidates of the "Attach to Unit" dialog (decided as it opens).
    QList<const Selection*> attachCandidates(const QString& selectionId) const;
    // Attaches to a candidate; an id that is no candidate changes nothing.
    bool attachUnit(const QString& selectionId, const QString& targetId);
    bool detachUnit(const QString& selectionId);
    // Report through snackbars; never throw.
    QCoro::Task<> saveUnitAsDefault(QString selectionId);
    QCoro::Task<> resetUnitDefault(QString selectionId);

    // --- Roster notes and counters -----------------------------------------------
    RosterEditorEdits::Outcome saveRosterCounter(const QString& originalName, const QString& nameText,
                                                 const QString& valueText);
    RosterEditorEdits::Outcome saveRosterNote(const QString& originalName, const QString& nameText,
                                              const QString& text);
    void incrementRosterCounter(const QString& name);
    void decrementRosterCounter(const QString& name);
    void duplicateRosterCounter(const QString& name);
    void removeRosterCounter(const QString& name);
    void duplicateRosterNote(const QString& name);
    void removeRosterNote(const QString& name);

    // --- Adding entries -----------------------------------------------------------
    // The tile's add: one unit; further taps are ignored while it runs
    // (nothing given then). Gives the new unit, or null.
    QCoro::Task<Selection*> addEntry(Shared<SelectionEntry> entry, int forceIndex);
    // The quick-add: every press adds one unit, presses run one after
    // another; the entry's mark is set at once and cleared 1 s after its add.
    QCoro::Task<Selection*> quickAddEntry(Shared<SelectionEntry> entry, int forceIndex);
    bool isAdding() const { return m_tileAddRunning; }
    bool isRecentlyAdded(const QString& entryId) const { return m_recentlyAdded.value(entryId, false); }
    // The rules reference of an entry: "/reference-unit" pushed, or the
    // snackbars "No reference found for <name>" / "Error loading reference".
    // `stillShown` tells whether the dialog that asked is still open.
    QCoro::Task<> openReference(QString entryName, std::function<bool()> stillShown = {});

    static constexpr Milliseconds kRecentlyAddedMark{1000};
    static constexpr std::chrono::milliseconds kSnackbarDuration{2000};

    // --- Title bar ---------------------------------------------------------------
    void showConstraintViolations() const;

    struct ExportEntry {
        QString id;    // "simple", "short", "detailed", "full", "wtc", "yellowscribe", "pdf", "rosz", "web", "tallyhall"
        QString label; // "Simple Text", ...
    };
    // The menu's entries for the current roster and the partner-tool flag now.
    QList<ExportEntry> exportEntries() const;
    // The entries of a crusade roster or not, with or without the partner tool.
    static QList<ExportEntry> exportEntriesFor(bool crusade, bool tallyhall);
    // Starts the export of an entry with the current roster and waits for it.
    QCoro::Task<> runExport(QString entryId, QPointer<QObject> context);

    // --- The selection editor -------------------------------------------------------
    // Selects the unit, reloads it, pushes "/edit-selection" with the roster
    // and, when that page has closed, runs the single-roster pass (with a
    // service) and the cloud-copy reload after "remoteDownloaded".
    QCoro::Task<> openSelectionEditor(QString selectionId);
    // Reads the roster file again and recalculates it as a reload.
    QCoro::Task<> reloadFromFile(QString armyListId);

signals:
    void recentlyAddedChanged(const QString& entryId);
    // The page is to be rebuilt (after a deployment change or a reload).
    void rebuildRequested();

private:
    void requestSync();
    void reportError(const QString& message) const;
    QCoro::Task<Selection*> runAdd(Shared<SelectionEntry> entry, int forceIndex);
    // Clears the selected selection when it is `unit` or lies below it.
    void forgetSelectedIfWithin(const Selection* unit);

    AppController& m_controller;
    std::shared_ptr<ExportService> m_exportService;
    std::unique_ptr<ReferenceService> m_referenceService;
    QHash<QString, bool> m_recentlyAdded;
    bool m_tileAddRunning = false;
    // Shared with the quick adds that hold or wait for it, which may end
    // after the editor's state is gone.
    std::shared_ptr<AsyncMutex> m_quickAdds = std::make_shared<AsyncMutex>();
    // The export entries whose export is still running.
    QSet<QString> m_runningExports;
};
