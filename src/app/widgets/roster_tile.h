#pragma once

#include "view_models/home_list.h"
#include "widgets/swipe_row.h"

#include <QFrame>

class QLabel;
class QMenu;
class QToolButton;

// The card of one roster: an optional drag handle, the name with its points
// badge, the subtitle and the roster menu. Texts are plain text.
class RosterTileCard : public QFrame {
    Q_OBJECT
public:
    RosterTileCard(const HomeList::RosterRow& row, const QString& folderId, bool draggable,
                   QWidget* parent = nullptr);

    // Sets only the texts that differ.
    void setRow(const HomeList::RosterRow& row);
    const HomeList::RosterRow& row() const { return m_row; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* pointsLabel() const { return m_points; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QToolButton* menuButton() const { return m_menuButton; }
    QToolButton* dragHandle() const { return m_dragHandle; }
    // The menu of the tile (built when first asked).
    QMenu* menu();

signals:
    void menuChosen(const QString& value);
    // The handle was pressed, moved and released (global positions).
    void dragStarted();
    void dragMoved(QPoint globalPosition);
    void dragReleased(QPoint globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HomeList::RosterRow m_row;
    QString m_folderId;
    QLabel* m_name = nullptr;
    QLabel* m_points = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_menuButton = nullptr;
    QToolButton* m_dragHandle = nullptr;
    QMenu* m_menu = nullptr;
    bool m_dragging = false;
};

// A roster tile as the home list shows it: the card inside a swipe row
// (right: view, left: delete), named "rosterTile:<roster id>".
class RosterTile : public SwipeRow {
    Q_OBJECT
public:
    RosterTile(const HomeList::RosterRow& row, const QString& folderId, bool draggable, QWidget* parent = nullptr);

    static QString objectNameFor(const QString& rosterId) { return QStringLiteral("rosterTile:") + rosterId; }

    RosterTileCard* card() const { return m_card; }
    const HomeList::RosterRow& row() const { return m_card->row(); }
    void setRow(const HomeList::RosterRow& row);

private:
    RosterTileCard* m_card;
};
