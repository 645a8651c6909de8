#pragma once

#include "models/common_models.h"
#include "widgets/route_dialog.h"

#include <QPointer>

class AppController;
class Force;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class RosterEditorState;
struct ModalFrame;

// The roster editor's dialogs. Each is a RouteDialog over the editor that
// deletes itself when closed; each "Save" goes through the editor's state,
// which checks the input (a refused input shows the snackbar "Error" and
// leaves the dialog open) and makes the save. Every name, note and counter is
// shown as plain text.
namespace RosterEditorDialogs {

// A dialog with a title, a content column and a row of buttons.
class EditorDialog : public RouteDialog {
    Q_OBJECT
public:
    EditorDialog(const QString& objectName, const QString& title, QWidget* parent);
    QVBoxLayout* column() const { return m_column; }
    QWidget* content() const { return m_content; }
    // Adds a button to the bottom row.
    QPushButton* addButton(const QString& label, const QString& objectName);
    // Adds the button that Enter in the dialog's fields presses ("Save",
    // "Rename"): the dialog's default.
    QPushButton* addDefaultButton(const QString& label, const QString& objectName);
    // Adds "Cancel" ("cancelButton"), which closes the dialog and changes nothing.
    void addCancelButton();
    // Opens the dialog as a route named after its title.
    void present();
    const QString& title() const { return m_title; }

private:
    QString m_title;
    QVBoxLayout* m_layout = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    QLayout* m_buttons = nullptr;
};

// --- Roster notes and counters (the "Configuration" category) ---------------
// "Counter": "Counter Name" and "Value"; an empty name for a new counter.
EditorDialog* showRosterCounterDialog(QWidget* parent, RosterEditorState& state, const QString& name, int64_t value);
// "Notes": "Note Name" and "Note Content".
EditorDialog* showRosterNoteDialog(QWidget* parent, RosterEditorState& state, const QString& name,
                                   const QString& text);

// --- Unit actions ---------------------------------------------------------------
EditorDialog* showRenameDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId);
EditorDialog* showUnitNotesDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId);
// "Counters": closed and opened again after every change.
EditorDialog* showUnitCountersDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId);
EditorDialog* showUnitCounterDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId,
                                    const QString& name, int64_t value);
EditorDialog* showAttachDialog(QWidget* parent, RosterEditorState& state, const QString& selectionId);

// --- The add-entry dialog --------------------------------------------------------
// "Available Selections for <category>": the category's entries with their
// cost lines, the book and quick-add buttons, "Notes" and "Counters" in
// "Configuration".
EditorDialog* showAddEntryDialog(QWidget* parent, RosterEditorState& state, const CategoryEntry& category,
                                 int forceIndex);

// --- The export menu -------------------------------------------------------------
// "Export Options": the entries as the menu opens; a choice closes the menu
// and then starts the export.
EditorDialog* showExportMenu(QWidget* parent, RosterEditorState& state);

} // namespace RosterEditorDialogs
