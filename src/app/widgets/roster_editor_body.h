#pragma once

#include "controllers/roster_editor_layout.h"

#include <QPointer>
#include <QWidget>

class AppController;
class ExpansionState;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RosterEditorState;

// The loaded roster editor's body: the forces, their category cards, unit
// tiles (swipe right duplicates, swipe left asks "Remove Unit", a tap opens
// the selection editor, the menu holds the unit actions), and the roster's
// note and counter tiles in "Configuration". It draws the rows of
// RosterEditorLayout and forwards every action to the editor's state; it
// follows the controller's current roster, catalogue and game system.
//
// Object names: "rosterEditorBody"; "forceSection:<key>", "categoryCard:<key>"
// (the ExpansionTile), with "pointsBadge" and "addButton" in its header;
// "unitTile:<selection id>" (the SwipeRow) with "nameLabel", "pointsLabel",
// "summaryLabel" and "menuButton"; "noteTile:<key>" and "counterTile:<key>".
class RosterEditorBody : public QWidget {
    Q_OBJECT
public:
    RosterEditorBody(AppController& controller, RosterEditorState& state, QWidget* parent = nullptr);

    // Rebuilds at once (changes are otherwise coalesced into one rebuild
    // after the current event).
    void rebuildNow();
    int rebuildCount() const { return m_rebuilds; }
    const RosterEditorLayout::Body& layoutRows() const { return m_rows; }

    // What the unit menu's value does (the menu forwards here).
    void triggerUnitMenu(const QString& selectionId, const QString& value);

private:
    void scheduleRebuild();
    QWidget* buildForce(const RosterEditorLayout::ForceSection& force, QWidget* parent);
    QWidget* buildCard(const RosterEditorLayout::CategoryCard& card, int forceIndex, QWidget* parent);
    QWidget* buildUnitTile(const RosterEditorLayout::UnitRow& row, QWidget* parent);
    QWidget* buildNoteTile(const RosterEditorLayout::NoteRow& row, QWidget* parent);
    QWidget* buildCounterTile(const RosterEditorLayout::CounterRow& row, QWidget* parent);
    void askRemove(const QString& title, const QString& name, std::function<void()> remove);
    void expandNewKeys(const QStringList& keys);

    AppController& m_controller;
    QPointer<RosterEditorState> m_state;
    ExpansionState* m_expansion;
    QSet<QString> m_seenKeys;
    QScrollArea* m_scroll;
    QLabel* m_progress;
    RosterEditorLayout::Body m_rows;
    bool m_rebuildPending = false;
    int m_rebuilds = 0;
};
