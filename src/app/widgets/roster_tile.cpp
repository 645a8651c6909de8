/*
 * Builds the home list's roster card (plain-text name, points badge and subtitle, an optional drag
 * handle and a menu built on first use) and wraps it in a swipe row with view and delete
 * backgrounds. The card keeps a copy of its row, and setRow rewrites only the labels whose text
 * changed. The card's event filter turns presses, moves and releases on the drag handle into drag
 * signals with global positions. Menu choices are reported by value through menuChosen.
 */
#include "widgets/roster_tile.h"

#include "theme/text_style_helpers.h"
#include "utils/button_menu.h"
#include "utils/ui_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Comparing first skips the setText call when the text is already the same.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// A plain-text label a tap goes through: without text interaction from the
// start, so no text control is made for it (a tile is made per roster).
QLabel* tileLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    return label;
}
} // namespace

RosterTileCard::RosterTileCard(const HomeList::RosterRow& row, const QString& folderId, bool draggable,
                               QWidget* parent)
    : QFrame(parent), m_row(row), m_folderId(folderId) {
    setObjectName(QStringLiteral("rosterCard"));
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 4, 8);
    layout->setSpacing(8);

    // Without a handle m_dragHandle stays null, so the event filter never matches a watched
    // object.
    if (draggable) {
        m_dragHandle = new QToolButton(this);
        m_dragHandle->setObjectName(QStringLiteral("dragHandle"));
        m_dragHandle->setText(QStringLiteral("≡"));
        m_dragHandle->setToolTip(QStringLiteral("Drag to reorder"));
        m_dragHandle->setAutoRaise(true);
        m_dragHandle->setFixedSize(28, 28);
        m_dragHandle->setCursor(Qt::SizeVerCursor);
        // The card watches the handle's mouse events itself instead of reacting to its clicks.
        m_dragHandle->installEventFilter(this);
        layout->addWidget(m_dragHandle);
    }

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    m_name = tileLabel(row.title, this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    TextStyleHelpers::styleText(m_name, AppColors::Role::primaryText, 16, true);
    m_points = tileLabel(row.points, this);
    m_points->setObjectName(QStringLiteral("pointsLabel"));
    m_points->setProperty("backgroundColor", QStringLiteral("pointsBackground"));
    m_points->setAttribute(Qt::WA_StyledBackground, true);
    m_points->setContentsMargins(6, 1, 6, 1);
    TextStyleHelpers::styleText(m_points, AppColors::Role::darkText, 12, true);
    titleRow->addWidget(m_name);
    titleRow->addWidget(m_points);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    m_subtitle = tileLabel(row.subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    TextStyleHelpers::styleText(m_subtitle, AppColors::Role::secondaryText, 13);
    column->addWidget(m_subtitle);
    layout->addLayout(column, 1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setText(QStringLiteral("⋮"));
    m_menuButton->setToolTip(QStringLiteral("More"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFixedSize(32, 32);
    // Opens the menu at the button's bottom-left corner, which is (0, height) mapped to global
    // coordinates. The menu is built on the first click.
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        QMenu* m = menu();
        m->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    layout->addWidget(m_menuButton);
}

// Built once, so its entries are those of HomeList::rosterMenu for m_folderId at the first call.
// Each action's objectName is its entry's value.
QMenu* RosterTileCard::menu() {
    if (!m_menu) {
        m_menu = ButtonMenu::make(m_menuButton, this);
        m_menu->setObjectName(QStringLiteral("rosterMenu"));
        for (const auto& entry : HomeList::rosterMenu(m_folderId)) {
            QAction* action = m_menu->addAction(entry.text);
            action->setObjectName(entry.value);
            // Captured by value, so each action keeps its own copy of the value after the loop
            // ends.
            const QString value = entry.value;
            connect(action, &QAction::triggered, this, [this, value] { emit menuChosen(value); });
        }
    }
    return m_menu;
}

void RosterTileCard::setRow(const HomeList::RosterRow& row) {
    // The whole row is replaced, including fields no label shows, so row() returns the latest
    // data.
    m_row = row;
    setTextIfChanged(m_name, row.title);
    setTextIfChanged(m_points, row.points);
    setTextIfChanged(m_subtitle, row.subtitle);
}

// Press, move and release on the handle are always consumed, so the button itself never sees them.
// A move or release is reported only between a press and its release. Any other event falls
// through to QFrame.
bool RosterTileCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dragHandle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragging = true;
            emit dragStarted();
            return true;
        case QEvent::MouseMove:
            if (m_dragging)
                emit dragMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                emit dragReleased(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            }
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// The card is made without a parent and handed to SwipeRow as its content, which the next line
// reads back as the card.
RosterTile::RosterTile(const HomeList::RosterRow& row, const QString& folderId, bool draggable, QWidget* parent)
    : SwipeRow(new RosterTileCard(row, folderId, draggable), parent) {
    m_card = static_cast<RosterTileCard*>(content());
    // The name comes from the roster id once. setRow does not rename the tile.
    setObjectName(objectNameFor(row.metadata.id));
    setBackground(Direction::Right, AppColors::Role::accentColor, QStringLiteral("View"),
                  AppIcons::Kind::View);
    setBackground(Direction::Left, AppColors::Role::errorBackground, QStringLiteral("Delete"),
                  AppIcons::Kind::Delete);
}

void RosterTile::setRow(const HomeList::RosterRow& row) {
    // Only the card's texts change. The swipe backgrounds and the object name stay as the
    // constructor set them.
    m_card->setRow(row);
}
