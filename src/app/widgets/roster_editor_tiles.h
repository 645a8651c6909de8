#pragma once

#include "view_models/roster_editor_layout.h"
#include "widgets/expansion_tile.h"
#include "widgets/swipe_row.h"

#include <functional>
#include <memory>

class KeyedListBinding;
class QLabel;
class QMenu;
class QToolButton;

// The rows of the roster editor's body as widgets that are made once per key
// and then updated in place (see bindKeyedList): a unit tile, a note or
// counter tile, a category card, a force's cards and a force card. Each
// shows a row of RosterEditorLayout and reports what the player asks for;
// the body decides what that does.

// A unit tile: name, points badge, summary lines and the unit menu. A tap
// chooses "edit"; swipes are reported with the unit's id.
// Inside: "nameLabel", "pointsLabel", "summaryLabel" (only while there is a
// summary), "menuButton" with the QMenu "unitMenu" (actions "menu:<value>").
class UnitTile : public SwipeRow {
    Q_OBJECT
public:
    explicit UnitTile(const RosterEditorLayout::UnitRow& row, QWidget* parent = nullptr);
    // Shows `row`, changing only what differs.
    void setRow(const RosterEditorLayout::UnitRow& row);
    const RosterEditorLayout::UnitRow& row() const { return m_row; }

signals:
    void menuValueChosen(const QString& selectionId, const QString& value);
    void unitSwiped(const QString& selectionId, SwipeRow::Direction direction);

private:
    void showMenuValues(const QStringList& values);

    RosterEditorLayout::UnitRow m_row;
    QLabel* m_name;
    QLabel* m_points;
    QLabel* m_summary = nullptr;
    QMenu* m_menu;
};

// A roster note or counter tile (the "Configuration" card): the name, then
// the note's text (two lines at most) or the counter's minus, value and plus;
// the menu "Edit", "Duplicate", "Remove". A tap asks to edit, a swipe to the
// right to duplicate, to the left to remove.
// Inside: "nameLabel", "textLabel" (a note with text), "minusButton",
// "valueLabel", "plusButton" (a counter), "menuButton".
class RosterItemTile : public SwipeRow {
    Q_OBJECT
public:
    enum class Kind { Note, Counter };

    explicit RosterItemTile(const RosterEditorLayout::NoteRow& row, QWidget* parent = nullptr);
    explicit RosterItemTile(const RosterEditorLayout::CounterRow& row, QWidget* parent = nullptr);
    void setNote(const RosterEditorLayout::NoteRow& row);
    void setCounter(const RosterEditorLayout::CounterRow& row);

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const QString& text() const { return m_text; }
    int64_t value() const { return m_value; }

signals:
    void editRequested();
    void duplicateRequested();
    void removeRequested();
    // Plus (+1) or minus (-1) on a counter.
    void stepRequested(int delta);

private:
    explicit RosterItemTile(Kind kind, const QString& name, QWidget* parent);

    Kind m_kind;
    QString m_name;
    QString m_text;
    int64_t m_value = 0;
    QFrame* m_content;
    QLabel* m_nameLabel;
    QLabel* m_textLabel = nullptr;
    QLabel* m_valueLabel = nullptr;
};

// What the cards make their rows with (the body's factories) and what the
// add button asks for. Rows are made in their parent: a widget tree moved
// under a new parent is styled again, widget by widget, under the
// application's style sheet.
struct RosterEditorTileFactory {
    std::function<UnitTile*(const RosterEditorLayout::UnitRow&, QWidget* parent)> unit;
    std::function<RosterItemTile*(const RosterEditorLayout::NoteRow&, QWidget* parent)> note;
    std::function<RosterItemTile*(const RosterEditorLayout::CounterRow&, QWidget* parent)> counter;
    std::function<void(const QString& categoryId, int forceIndex)> add;
};

// One category card of a force, keyed by the card's key.
struct CardItem {
    QString key;
    QString forceKey;
    int forceIndex = 0;
    RosterEditorLayout::CategoryCard card;
    bool operator==(const CardItem&) const = default;
};

// A category card: the title, the points badge ("pointsBadge") and the add
// button ("addButton", not on the "Other" card) in its header; its rows are
// made when it first shows expanded and kept up to date in place after.
class CategoryCardTile : public ExpansionTile {
    Q_OBJECT
public:
    CategoryCardTile(const CardItem& item, ExpansionState* expansion,
                     std::shared_ptr<const RosterEditorTileFactory> factory, QWidget* parent = nullptr);
    void setItem(const CardItem& item);
    const CardItem& item() const { return m_item; }

private:
    void buildRows(QVBoxLayout* layout);
    void showBodyMargins();
    // Brings the note and counter rows (and the unit rows with `units`) up to date.
    void refreshRows(bool units);

    CardItem m_item;
    std::shared_ptr<const RosterEditorTileFactory> m_factory;
    QLabel* m_badge;
    QToolButton* m_add = nullptr;
    KeyedListBinding* m_units = nullptr;
    KeyedListBinding* m_notes = nullptr;
    KeyedListBinding* m_counters = nullptr;
};

// The category cards of one force, in a column.
class ForceCards : public QWidget {
    Q_OBJECT
public:
    ForceCards(const RosterEditorLayout::ForceSection& force, ExpansionState* expansion,
               std::shared_ptr<const RosterEditorTileFactory> factory, QWidget* parent = nullptr);
    void setForce(const RosterEditorLayout::ForceSection& force);
    const RosterEditorLayout::ForceSection& force() const { return m_force; }

private:
    RosterEditorLayout::ForceSection m_force;
    KeyedListBinding* m_cards = nullptr;
};

// A force card of the "Forces" section: the force's name over its cards
// (made when it first shows expanded).
class ForceTile : public ExpansionTile {
    Q_OBJECT
public:
    ForceTile(const RosterEditorLayout::ForceSection& force, ExpansionState* expansion,
              std::shared_ptr<const RosterEditorTileFactory> factory, QWidget* parent = nullptr);
    void setForce(const RosterEditorLayout::ForceSection& force);

private:
    RosterEditorLayout::ForceSection m_force;
    ForceCards* m_cards = nullptr;
};

// Refreshes a keyed list at once, or when it shows again while it is parked
// (inside a collapsed card, on a page under another).
void refreshKeyedList(KeyedListBinding* list);
