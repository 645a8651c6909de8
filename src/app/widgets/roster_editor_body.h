#pragma once

#include "view_models/roster_editor_layout.h"

#include "widgets/roster_editor_tiles.h"

#include <QPointer>
#include <QWidget>

class AppController;
class ExpansionState;
class KeyedListBinding;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class RosterEditorState;

// The loaded roster editor's body: the forces, their category cards, unit
// tiles (swipe right duplicates, swipe left asks "Remove Unit", a tap opens
// the selection editor, the menu holds the unit actions), and the roster's
// note and counter tiles in "Configuration". It draws the rows of
// RosterEditorLayout and forwards every action to the editor's state; it
// follows the controller's current roster, catalogue and game system. Its
// tiles are keyed lists of the widgets in roster_editor_tiles.h: a recalculation updates the
// tiles whose rows changed in place, and a collapsed card makes its tiles
// only when it is first opened. Its first build in a shown window makes the
// cards and tiles of about one window height; the rest follow on a later
// turn of the event loop, after the first frame.
//
// Object names: "rosterEditorBody"; "forceSection:<key>", "categoryCard:<key>"
// (the ExpansionTile), with "pointsBadge" and "addButton" in its header;
// "unitTile:<selection id>" (the SwipeRow) with "nameLabel", "pointsLabel",
// "summaryLabel" and "menuButton"; "noteTile:<key>" and "counterTile:<key>".
class RosterEditorBody : public QWidget {
    Q_OBJECT
public:
    RosterEditorBody(AppController& controller, RosterEditorState& state, QWidget* parent = nullptr);

    // Brings the body up to date at once (changes are otherwise coalesced
    // into one refresh after the current event). Tiles whose rows did not
    // change are kept as they are; changed ones are updated in place.
    void rebuildNow();
    int rebuildCount() const { return m_rebuilds; }
    const RosterEditorLayout::Body& layoutRows() const { return m_rows; }
    // False while the first build shows only its first screenful.
    bool isWholeBodyShown() const { return m_wholeShown; }

    // What the unit menu's value does (the menu forwards here).
    void triggerUnitMenu(const QString& selectionId, const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void showRows();
    void showRest();
    void showForcesSection();
    void showSingleForce();
    UnitTile* makeUnitTile(const RosterEditorLayout::UnitRow& row, QWidget* parent);
    RosterItemTile* makeNoteTile(const RosterEditorLayout::NoteRow& row, QWidget* parent);
    RosterItemTile* makeCounterTile(const RosterEditorLayout::CounterRow& row, QWidget* parent);
    void connectItemTile(RosterItemTile* tile);
    void openAddEntry(const QString& categoryId, int forceIndex);
    void askRemove(const QString& title, const QString& name, std::function<void()> remove);
    void expandNewKeys(const QStringList& keys);

    AppController& m_controller;
    QPointer<RosterEditorState> m_state;
    ExpansionState* m_expansion;
    std::shared_ptr<const RosterEditorTileFactory> m_factory;
    QSet<QString> m_seenKeys;
    QScrollArea* m_scroll;
    QLabel* m_progress;
    QVBoxLayout* m_column;
    // Either the "Forces" section (with one force card per force) or the
    // single force's cards.
    QPointer<ExpansionTile> m_forces;
    KeyedListBinding* m_forceList = nullptr;
    QPointer<ForceCards> m_singleForce;
    RosterEditorLayout::Body m_rows;
    // What the widgets show: m_rows, or its first screenful.
    RosterEditorLayout::Body m_shown;
    bool m_wholeShown = false;
    QTimer* m_restTimer = nullptr;
    bool m_rebuildPending = false;
    int m_rebuilds = 0;
};
