/*
 * Builds one home-list section as an expansion tile. Its header carries sort or folder controls,
 * and its body holds roster tiles kept by a keyed-list binding. setSection brings in new rows, and
 * syncTiles refreshes the binding, which asks tileRows for the wanted rows, creates tiles through
 * makeTile and updates kept ones with setRow. tileRows limits how many new tiles one refresh
 * creates, so catchUp schedules further zero-delay refreshes until hasAllTiles holds. Header, menu
 * and tile actions go out as signals that carry the roster's metadata or tile positions.
 */
#include "widgets/folder_section.h"

#include "theme/text_style_helpers.h"
#include "utils/button_menu.h"
#include "utils/keyed_list.h"
#include "utils/refresh_scheduler.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/roster_tile.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Makes an auto-raised header tool button whose side is set in the callback given to
// ThemeFollower, not once at construction.
QToolButton* headerButton(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // 30 pixels square at the base text size, grown and shrunk with the sign
    // in it, which needs no padding to stand in the middle.
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    ThemeFollower::follow(button, [button] {
        const int side = TextStyleHelpers::scaledSize(30);
        button->setFixedSize(side, side);
    });
    return button;
}
} // namespace

FolderSection::FolderSection(const HomeList::HomeSection& section, ExpansionState* state, QWidget* parent)
    : ExpansionTile(section.key, state, section.title, parent), m_section(section) {
    setObjectName(objectNameFor(section.key));
    if (auto* title = header()->findChild<QLabel*>(QStringLiteral("expansionTitle")))
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 16, true);
    auto* row = static_cast<QHBoxLayout*>(header()->layout());
    // Extra controls stand between the title and the expansion arrow.
    int at = 1;
    // Only the all-lists section gets the sort menu, and only user folders get the move and menu
    // buttons; any other kind keeps just the title and arrow.
    if (section.kind == HomeList::HomeSection::Kind::AllLists) {
        m_sortButton = headerButton(QStringLiteral("sortButton"), QStringLiteral("⇅"), QStringLiteral("Sort"), header());
        m_sortMenu = ButtonMenu::make(m_sortButton);
        m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
        // The exclusive group keeps one sort option checked at a time; a triggered action only
        // emits its key, and setSortKey sets the check from outside.
        auto* group = new QActionGroup(m_sortMenu);
        group->setExclusive(true);
        for (const auto& option : HomeList::sortOptions()) {
            QAction* action = m_sortMenu->addAction(option.text);
            action->setObjectName(option.key);
            action->setCheckable(true);
            group->addAction(action);
            // The key is copied out so that the lambda holds its own string rather than a
            // reference into the loop's option.
            const QString key = option.key;
            connect(action, &QAction::triggered, this, [this, key] { emit sortChosen(key); });
        }
        // The menu opens just below the button's lower-left corner.
        connect(m_sortButton, &QToolButton::clicked, this,
                [this] { m_sortMenu->popup(m_sortButton->mapToGlobal(QPoint(0, m_sortButton->height()))); });
        row->insertWidget(at++, m_sortButton);
    }
    if (section.kind == HomeList::HomeSection::Kind::UserFolder) {
        m_upButton = headerButton(QStringLiteral("upButton"), QStringLiteral("↑"), QStringLiteral("Move up"), header());
        m_downButton =
            headerButton(QStringLiteral("downButton"), QStringLiteral("↓"), QStringLiteral("Move down"), header());
        m_folderMenuButton =
            headerButton(QStringLiteral("folderMenuButton"), QStringLiteral("⋮"), QStringLiteral("More"), header());
        m_folderMenu = ButtonMenu::make(m_folderMenuButton);
        m_folderMenu->setObjectName(QStringLiteral("folderMenu"));
        for (const auto& entry : HomeList::folderMenu()) {
            QAction* action = m_folderMenu->addAction(entry.text);
            action->setObjectName(entry.value);
            const QString value = entry.value;
            connect(action, &QAction::triggered, this, [this, value] { emit folderMenuChosen(value); });
        }
        connect(m_upButton, &QToolButton::clicked, this, [this] { emit moveRequested(true); });
        connect(m_downButton, &QToolButton::clicked, this, [this] { emit moveRequested(false); });
        connect(m_folderMenuButton, &QToolButton::clicked, this, [this] {
            m_folderMenu->popup(m_folderMenuButton->mapToGlobal(QPoint(0, m_folderMenuButton->height())));
        });
        row->insertWidget(at++, m_upButton);
        row->insertWidget(at++, m_downButton);
        row->insertWidget(at++, m_folderMenuButton);
    }
    bodyLayout()->setSpacing(6);
    // The binding keys each tile by roster id: tileRows gives the wanted rows, a new id gets a
    // tile from makeTile, and a kept one is updated with setRow.
    m_tileList = bindKeyedList(
        bodyLayout(), QStringLiteral("rosterTile"), [this] { return tileRows(); },
        [this](const TileRow& row) { return makeTile(row.row); },
        [](RosterTile* tile, const TileRow& row) { tile->setRow(row.row); });
    // Opening or closing the section refreshes the tiles; while collapsed, tileRows yields no rows
    // at all.
    connect(this, &ExpansionTile::expandedChanged, this, [this] { syncTiles(); });
    showHeader(); // the tiles were made by the binding
    catchUp();
}

void FolderSection::setSection(const HomeList::HomeSection& section) {
    // Replaces the whole section snapshot and redraws the header and tiles from it at once.
    m_section = section;
    showHeader();
    syncTiles();
}

void FolderSection::showHeader() {
    const HomeList::HomeSection& section = m_section;
    if (auto* title = header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        if (title->text() != section.title)
            title->setText(section.title);
    }
    if (m_upButton) {
        // Only user folders have the up button, and they always have the down button too, so one
        // null test covers both.
        m_upButton->setVisible(section.showUp);
        m_downButton->setVisible(section.showDown);
    }
}

void FolderSection::setSortKey(const QString& sortKey) {
    // The key is stored even when the section has no sort menu to check.
    m_sortKey = sortKey;
    if (!m_sortMenu)
        return;
    for (QAction* action : m_sortMenu->actions())
        action->setChecked(action->objectName() == sortKey);
}

QList<RosterTile*> FolderSection::tiles() const {
    QList<RosterTile*> shown;
    if (!m_tileList)
        return shown;
    for (const QString& key : m_tileList->keys()) {
        if (auto* tile = qobject_cast<RosterTile*>(m_tileList->widgetFor(key)))
            shown.append(tile);
    }
    return shown;
}

RosterTile* FolderSection::tile(const QString& rosterId) const {
    return m_tileList ? qobject_cast<RosterTile*>(m_tileList->widgetFor(rosterId)) : nullptr;
}

RosterTile* FolderSection::makeTile(const HomeList::RosterRow& row) {
    auto* tile = new RosterTile(row, m_section.folderId, m_section.reorderable, body());
    RosterTileCard* card = tile->card();
    // The handlers read tile->row() when they fire, so after a setRow they report the current
    // roster, not the one the tile was made for.
    connect(tile, &SwipeRow::tapped, this, [this, tile] { emit rosterTapped(tile->row().metadata); });
    connect(tile, &SwipeRow::swiped, this,
            [this, tile](SwipeRow::Direction direction) { emit rosterSwiped(direction, tile->row().metadata); });
    connect(card, &RosterTileCard::menuChosen, this,
            [this, tile](const QString& value) { emit rosterMenuChosen(value, tile->row().metadata); });
    connect(card, &RosterTileCard::dragReleased, this, [this, tile](QPoint globalPosition) {
        // from is the tile's index in shown order; a tile that is not found gives -1, and no
        // request is sent.
        const int from = int(tiles().indexOf(tile));
        const int to = dropPosition(globalPosition);
        if (from >= 0)
            emit reorderRequested(from, to);
    });
    return tile;
}

int FolderSection::dropPosition(QPoint globalPosition) const {
    // The number of tiles whose middle lies above the drop point.
    int position = 0;
    for (RosterTile* tile : tiles()) {
        const QPoint middle = tile->mapToGlobal(QPoint(0, tile->height() / 2));
        // With three tiles, dropping just below the second tile's middle gives 2, the slot before
        // the third tile; from and to both count tiles in shown order.
        if (middle.y() < globalPosition.y())
            ++position;
    }
    return position;
}

QList<FolderSection::TileRow> FolderSection::tileRows() const {
    QList<TileRow> rows;
    // Nothing is kept under a collapsed section.
    if (!isExpanded())
        return rows;
    rows.reserve(m_section.rows.size());
    QSet<QString> listed;
    for (const HomeList::RosterRow& row : m_section.rows) {
        // A roster listed twice shows once, where it is first listed.
        if (listed.contains(row.metadata.id))
            continue;
        listed.insert(row.metadata.id);
        rows.append({row.metadata.id, row});
    }
    // At most kTilesPerTurn new tiles per refresh: the first rows now, the
    // rest on later turns (catchUp).
    const qsizetype shown = m_tileList ? m_tileList->keys().size() : 0;
    // If kTilesPerTurn were 10, then 25 distinct rows with no tiles shown would give 10 rows, and
    // the next refresh, with 10 shown, would allow 20.
    if (rows.size() > shown + kTilesPerTurn)
        rows.resize(shown + kTilesPerTurn);
    return rows;
}

bool FolderSection::hasAllTiles() const {
    if (!isExpanded())
        return true;
    // Counts distinct ids, as tileRows does, so a roster listed twice is not waited for twice.
    QSet<QString> listed;
    for (const HomeList::RosterRow& row : m_section.rows)
        listed.insert(row.metadata.id);
    return m_tileList && m_tileList->keys().size() >= listed.size();
}

void FolderSection::catchUp() {
    // A refresh that made no tile while some are missing met rows that
    // cannot be shown (logged by the list): no turn would make them.
    if (!m_tileList || hasAllTiles() || m_tileList->lastChanges().created == 0)
        return;
    // A later turn of the event loop: what is due there first (a paint, a
    // tap), and nothing while the section lies under another page.
    if (!m_catchUpTimer) {
        m_catchUpTimer = new QTimer(this);
        m_catchUpTimer->setSingleShot(true);
        m_catchUpTimer->setInterval(0);
        connect(m_catchUpTimer, &QTimer::timeout, this, [this] {
            // RefreshScheduler decides whether the section is parked; a skipped refresh is picked
            // up again when showEvent calls catchUp.
            if (!RefreshScheduler::isParked(this))
                syncTiles(); // a parked section goes on when it shows again
        });
    }
    // A timer that is already pending is not restarted, so several catchUp calls in one turn lead
    // to a single refresh.
    if (!m_catchUpTimer->isActive())
        m_catchUpTimer->start();
}

void FolderSection::showEvent(QShowEvent* event) {
    ExpansionTile::showEvent(event);
    // Resumes a catch-up whose timeout was skipped while the section was parked.
    catchUp();
}

void FolderSection::syncTiles() {
    // At once, so the tiles are there as soon as the section changed or opened.
    if (m_tileList)
        m_tileList->refreshNow();
    catchUp();
    // tilesChanged is emitted on every sync, whether or not any tile changed.
    emit tilesChanged();
}
