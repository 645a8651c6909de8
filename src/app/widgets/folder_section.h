#pragma once

#include "view_models/home_list.h"
#include "widgets/expansion_tile.h"
#include "widgets/swipe_row.h"

#include <QPointer>

class KeyedListBinding;
class QMenu;
class QTimer;
class QToolButton;
class RosterTile;

// One expandable section of the home list (All Lists, a user folder or a
// faction folder), named "folderSection:<section key>". Its tiles are kept
// by key: a new section row updates the tiles it already has, makes the new
// ones and deletes the gone ones; nothing is built while it is collapsed.
// A refresh makes at most kTilesPerTurn new tiles (more than a screenful),
// in list order; a section that opens over many rosters makes the others as
// many at a time on the following turns of the event loop (not while it lies
// under another page), so the tap that opens it is answered at once.
class FolderSection : public ExpansionTile {
    Q_OBJECT
public:
    static constexpr int kTilesPerTurn = 24;
    FolderSection(const HomeList::HomeSection& section, ExpansionState* state, QWidget* parent = nullptr);

    static QString objectNameFor(const QString& key) { return QStringLiteral("folderSection:") + key; }

    void setSection(const HomeList::HomeSection& section);
    // Marks the current All Lists sort key in the sort menu.
    void setSortKey(const QString& sortKey);
    const HomeList::HomeSection& section() const { return m_section; }

    // The tiles shown, in order (none while collapsed).
    QList<RosterTile*> tiles() const;
    // Every shown row has its tile (the section is not catching up).
    bool hasAllTiles() const;
    RosterTile* tile(const QString& rosterId) const;

    QToolButton* sortButton() const { return m_sortButton; }
    QMenu* sortMenu() const { return m_sortMenu; }
    QToolButton* upButton() const { return m_upButton; }
    QToolButton* downButton() const { return m_downButton; }
    QToolButton* folderMenuButton() const { return m_folderMenuButton; }
    QMenu* folderMenu() const { return m_folderMenu; }

signals:
    void sortChosen(const QString& key);
    void moveRequested(bool up);
    void folderMenuChosen(const QString& value);
    void rosterTapped(const ArmyListMetadata& roster);
    void rosterMenuChosen(const QString& value, const ArmyListMetadata& roster);
    void rosterSwiped(SwipeRow::Direction direction, const ArmyListMetadata& roster);
    // A tile was dragged from shown position `from` to drop position `to`.
    void reorderRequested(int from, int to);
    // The tiles were brought in line with the section (some may still follow on later turns).
    void tilesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncTiles();
    void showHeader();
    // One tile per roster id, the tiles of the shown rows (none while collapsed).
    struct TileRow {
        QString key; // the roster id
        HomeList::RosterRow row;
    };
    QList<TileRow> tileRows() const;
    RosterTile* makeTile(const HomeList::RosterRow& row);
    int dropPosition(QPoint globalPosition) const;

    // Makes the tiles still missing on later turns.
    void catchUp();
    QTimer* m_catchUpTimer = nullptr;

    HomeList::HomeSection m_section;
    QString m_sortKey;
    KeyedListBinding* m_tileList = nullptr;
    QToolButton* m_sortButton = nullptr;
    QMenu* m_sortMenu = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_downButton = nullptr;
    QToolButton* m_folderMenuButton = nullptr;
    QMenu* m_folderMenu = nullptr;
};
