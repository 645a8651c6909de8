#include "widgets/folder_section.h"

#include "theme/text_style_helpers.h"
#include "widgets/roster_tile.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton* headerButton(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFixedSize(30, 30);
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
    if (section.kind == HomeList::HomeSection::Kind::AllLists) {
        m_sortButton = headerButton(QStringLiteral("sortButton"), QStringLiteral("⇅"), QStringLiteral("Sort"), header());
        m_sortMenu = new QMenu(m_sortButton);
        m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
        auto* group = new QActionGroup(m_sortMenu);
        group->setExclusive(true);
        for (const auto& option : HomeList::sortOptions()) {
            QAction* action = m_sortMenu->addAction(option.text);
            action->setObjectName(option.key);
            action->setCheckable(true);
            group->addAction(action);
            const QString key = option.key;
            connect(action, &QAction::triggered, this, [this, key] { emit sortChosen(key); });
        }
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
        m_folderMenu = new QMenu(m_folderMenuButton);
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
    connect(this, &ExpansionTile::expandedChanged, this, [this] { syncTiles(); });
    setSection(section);
}

void FolderSection::setSection(const HomeList::HomeSection& section) {
    m_section = section;
    if (auto* title = header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        if (title->text() != section.title)
            title->setText(section.title);
    }
    if (m_upButton) {
        m_upButton->setVisible(section.showUp);
        m_downButton->setVisible(section.showDown);
    }
    syncTiles();
}

void FolderSection::setSortKey(const QString& sortKey) {
    m_sortKey = sortKey;
    if (!m_sortMenu)
        return;
    for (QAction* action : m_sortMenu->actions())
        action->setChecked(action->objectName() == sortKey);
}

QList<RosterTile*> FolderSection::tiles() const {
    return m_order;
}

RosterTile* FolderSection::tile(const QString& rosterId) const {
    return m_tiles.value(HomeList::kTileKeyPrefix + rosterId);
}

RosterTile* FolderSection::makeTile(const HomeList::RosterRow& row) {
    auto* tile = new RosterTile(row, m_section.folderId, m_section.reorderable, body());
    RosterTileCard* card = tile->card();
    connect(tile, &SwipeRow::tapped, this, [this, tile] { emit rosterTapped(tile->row().metadata); });
    connect(tile, &SwipeRow::swiped, this,
            [this, tile](SwipeRow::Direction direction) { emit rosterSwiped(direction, tile->row().metadata); });
    connect(card, &RosterTileCard::menuChosen, this,
            [this, tile](const QString& value) { emit rosterMenuChosen(value, tile->row().metadata); });
    connect(card, &RosterTileCard::dragReleased, this, [this, tile](QPoint globalPosition) {
        const int from = int(m_order.indexOf(tile));
        const int to = dropPosition(globalPosition);
        if (from >= 0)
            emit reorderRequested(from, to);
    });
    return tile;
}

int FolderSection::dropPosition(QPoint globalPosition) const {
    // The number of tiles whose middle lies above the drop point.
    int position = 0;
    for (RosterTile* tile : m_order) {
        const QPoint middle = tile->mapToGlobal(QPoint(0, tile->height() / 2));
        if (middle.y() < globalPosition.y())
            ++position;
    }
    return position;
}

void FolderSection::syncTiles() {
    if (!isExpanded()) {
        // Nothing is kept under a collapsed section.
        for (RosterTile* tile : std::as_const(m_order)) {
            bodyLayout()->removeWidget(tile);
            tile->hide();
            tile->deleteLater();
        }
        m_order.clear();
        m_tiles.clear();
        return;
    }
    QHash<QString, RosterTile*> kept;
    QList<RosterTile*> order;
    order.reserve(m_section.rows.size());
    for (const HomeList::RosterRow& row : m_section.rows) {
        if (kept.contains(row.key))
            continue; // a roster listed twice shows once
        RosterTile* tile = m_tiles.take(row.key);
        if (tile)
            tile->setRow(row);
        else
            tile = makeTile(row);
        kept.insert(row.key, tile);
        order.append(tile);
    }
    // What is left is gone: removed from the layout now, deleted later (a
    // tile that is handling a click is not destroyed under it).
    for (RosterTile* gone : std::as_const(m_tiles)) {
        bodyLayout()->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_tiles = std::move(kept);
    if (order != m_order) {
        for (RosterTile* tile : std::as_const(order))
            bodyLayout()->removeWidget(tile);
        for (RosterTile* tile : std::as_const(order)) {
            bodyLayout()->addWidget(tile);
            tile->show();
        }
        m_order = std::move(order);
    }
}
