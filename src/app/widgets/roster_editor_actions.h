#pragma once

#include <QPointer>
#include <QWidget>

class AppController;
class QToolButton;
class RosterEditorState;

// Three title-bar actions of the roster editor: the view button (pushes the
// game-day view with the current roster), the constraint status (a red error
// mark while the controller's roster breaks a constraint, a green check
// otherwise; pressing it lists the messages) and the export button (opens
// "Export Options"). Object names: "viewButton", "constraintStatusButton"
// (property "violations": bool), "exportButton".
class RosterEditorActions : public QWidget {
    Q_OBJECT
public:
    RosterEditorActions(AppController& controller, RosterEditorState& state, QWidget* parent = nullptr);

    QToolButton* viewButton() const { return m_view; }
    QToolButton* statusButton() const { return m_status; }
    QToolButton* exportButton() const { return m_export; }

private:
    void showStatus();
    // The status mark's colour, worked out again after every theme change.
    void paintStatus();

    AppController& m_controller;
    QPointer<RosterEditorState> m_state;
    QToolButton* m_view;
    QToolButton* m_status;
    QToolButton* m_export;
};
