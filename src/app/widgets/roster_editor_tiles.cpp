/*
 * Makes the widgets of the roster editor body. Unit, note and counter tiles are swipe rows over a
 * card frame. Category cards and force tiles are expansion tiles whose bodies are built when first
 * expanded. ForceCards holds one keyed list of category cards, and each card holds up to three
 * keyed lists, for units, notes and counters. New tiles come from the shared factory, and existing
 * ones are updated with setRow, setNote, setCounter or setItem. The setters compare new values
 * with the stored ones and touch only labels whose text differs.
 */
#include "widgets/roster_editor_tiles.h"

#include "theme/text_style_helpers.h"
#include "utils/button_menu.h"
#include "utils/keyed_list.h"
#include "utils/ui_utils.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RosterEditorLayout;

namespace {

// A note excerpt keeps at most this many lines and characters; the text label's maximum height
// also allows two lines.
constexpr int kNoteLines = 2;
constexpr int kNoteCharacters = 160;


// A rounded points badge in black on a palette colour (the theme's
// QLabel[badge="true"] rule): no style sheet of its own, hidden while empty.
QLabel* badge(QWidget* parent, const QString& objectName, const QString& text, AppColors::Role background,
              int size) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setProperty("badge", true);
    label->setProperty("backgroundColor", AppColors::roleName(background));
    TextStyleHelpers::styleText(label, std::nullopt, size);
    // A badge starts hidden when its text is empty.
    label->setVisible(!text.isEmpty());
    return label;
}

void setBadgeText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
    // An empty text hides the badge, and a non-empty one shows it again.
    label->setVisible(!text.isEmpty());
}

void setText(QLabel* label, const QString& text) {
    // The label is left untouched when its text is already the same.
    if (label->text() != text)
        label->setText(text);
}

QLabel* nameLabel(QWidget* parent, const QString& text) {
    QLabel* name = UIUtils::plainLabel(text, parent);
    name->setObjectName(QStringLiteral("nameLabel"));
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 13, true);
    return name;
}

void setSwipeBackgrounds(SwipeRow* row) {
    row->setBackground(SwipeRow::Direction::Right, AppColors::Role::yourTurnStratagem, QStringLiteral("Copy"));
    row->setBackground(SwipeRow::Direction::Left, AppColors::Role::opponentTurnStratagem, QStringLiteral("Delete"));
}

// A note's text as its tile shows it: two lines at most, cut with an ellipsis.
QString noteExcerpt(const QString& text) {
    // For example, "a\nb\nc" has three lines, so it shows as "a\nb…". A 200-character single line
    // shows its first 160 characters and "…". Two short lines show unchanged.
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString shown = lines.mid(0, kNoteLines).join(QLatin1Char('\n'));
    if (lines.size() > kNoteLines || shown.size() > kNoteCharacters)
        shown = shown.left(kNoteCharacters) + QStringLiteral("…");
    return shown;
}

// A tile's content: a card. Its name and card mark are set before the swipe
// row shows it (and so styles it): a tile made in its parent is not styled again.
QFrame* cardContent(const QString& objectName) {
    // The frame is made without a parent; the SwipeRow it is handed to holds it.
    auto* content = new QFrame();
    if (!objectName.isEmpty())
        content->setObjectName(objectName);
    content->setProperty("card", true);
    return content;
}

// A unit row keyed by its selection id (the tile is "unitTile:<id>").
struct UnitItem {
    // The key is the selection id, and the defaulted == compares key and row, so any change in the
    // row counts as a change of the item.
    QString key;
    UnitRow row;
    bool operator==(const UnitItem&) const = default;
};

} // namespace

void refreshKeyedList(KeyedListBinding* list) {
    // A null list does nothing. When the layout's host widget is parked, only a refresh request is
    // made; otherwise, including a layout without a parent widget, the list refreshes at once.
    if (!list)
        return;
    QWidget* host = list->layout() ? list->layout()->parentWidget() : nullptr;
    if (host && RefreshScheduler::isParked(host))
        list->request();
    else
        list->refreshNow();
}

// ---------------------------------------------------------------------------
// UnitTile

UnitTile::UnitTile(const UnitRow& row, QWidget* parent)
    : SwipeRow(cardContent(QStringLiteral("unitTileContent")), parent), m_row(row) {
    auto* content = static_cast<QFrame*>(this->content());
    // The text column is the first item of the content layout, with stretch 1, and the menu button
    // sits to its right. setRow and setNote rely on that first position.
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    m_name = nameLabel(content, row.displayName);
    titleRow->addWidget(m_name, 1);
    m_points = badge(content, QStringLiteral("pointsLabel"), row.pointsText, AppColors::Role::pointsBackgroundAlt, 11);
    titleRow->addWidget(m_points);
    texts->addLayout(titleRow);
    layout->addLayout(texts, 1);
    QToolButton* menuButton =
        UIUtils::toolButton(content, QStringLiteral("menuButton"), QStringLiteral("⋮"), QStringLiteral("Unit actions"));
    m_menu = ButtonMenu::instant(menuButton);
    m_menu->setObjectName(QStringLiteral("unitMenu"));
    layout->addWidget(menuButton, 0, Qt::AlignTop);
    showMenuValues(row.menuValues);
    // With the stored summary empty, setRow sees a non-empty summary as new and makes the label;
    // an empty summary makes no label.
    m_row.summary.clear(); // so that setRow makes the summary label
    setRow(row);

    setSwipeBackgrounds(this);
    // The selection id is read when the swipe happens, so it is that of the row last set.
    connect(this, &SwipeRow::swiped, this, [this](Direction direction) { emit unitSwiped(m_row.selectionId, direction); });
    // After the click is handled: what the tap opens may change the list.
    connect(
        this, &SwipeRow::tapped, this, [this] { emit menuValueChosen(m_row.selectionId, QStringLiteral("edit")); },
        Qt::QueuedConnection);
}

// The summary lines are joined with newlines, for example ["A", "B"] becomes "A\nB". The label is
// made the first time a summary is non-empty. After that, it is updated and hidden whenever the
// summary is empty.
void UnitTile::setRow(const UnitRow& row) {
    setText(m_name, row.displayName);
    setBadgeText(m_points, row.pointsText);
    if (row.summary != m_row.summary || (!m_summary && !row.summary.isEmpty())) {
        const QString summary = row.summary.join(QLatin1Char('\n'));
        if (!m_summary && !summary.isEmpty()) {
            m_summary = UIUtils::plainLabel(summary, content());
            m_summary->setObjectName(QStringLiteral("summaryLabel"));
            m_summary->setWordWrap(true);
            m_summary->setContentsMargins(8, 0, 0, 0);
            TextStyleHelpers::styleText(m_summary, AppColors::Role::secondaryText, 11);
            auto* texts = static_cast<QBoxLayout*>(content()->layout()->itemAt(0)->layout());
            texts->addWidget(m_summary);
        } else if (m_summary) {
            setText(m_summary, summary);
            m_summary->setVisible(!summary.isEmpty());
        }
    }
    // The menu is rebuilt only when its list of values differs.
    if (row.menuValues != m_row.menuValues)
        showMenuValues(row.menuValues);
    m_row = row;
}

void UnitTile::showMenuValues(const QStringList& values) {
    // Clearing the menu drops the old actions before new ones are added. Each action is named
    // "menu:<value>", carries the value as data, and reads the selection id when triggered.
    m_menu->clear();
    for (const QString& value : values) {
        QAction* action = m_menu->addAction(menuLabel(value));
        action->setObjectName(QStringLiteral("menu:") + value);
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, value] { emit menuValueChosen(m_row.selectionId, value); });
    }
}

// ---------------------------------------------------------------------------
// RosterItemTile

RosterItemTile::RosterItemTile(Kind kind, const QString& name, QWidget* parent)
    : SwipeRow(cardContent(QString()), parent), m_kind(kind), m_name(name) {
    m_content = static_cast<QFrame*>(content());
    auto* layout = new QHBoxLayout(m_content);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* texts = new QVBoxLayout();
    m_nameLabel = nameLabel(m_content, name);
    texts->addWidget(m_nameLabel);
    layout->addLayout(texts, 1);
    // Only counters get the minus button, the value label and the plus button, between the text
    // column and the menu button.
    if (kind == Kind::Counter) {
        QToolButton* minus =
            UIUtils::toolButton(m_content, QStringLiteral("minusButton"), QStringLiteral("−"), QStringLiteral("Minus"));
        m_valueLabel = UIUtils::plainLabel(QString(), m_content);
        m_valueLabel->setObjectName(QStringLiteral("valueLabel"));
        m_valueLabel->setMinimumWidth(28);
        m_valueLabel->setAlignment(Qt::AlignCenter);
        QToolButton* plus =
            UIUtils::toolButton(m_content, QStringLiteral("plusButton"), QStringLiteral("+"), QStringLiteral("Plus"));
        layout->addWidget(minus);
        layout->addWidget(m_valueLabel);
        layout->addWidget(plus);
        connect(minus, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
        connect(plus, &QToolButton::clicked, this, [this] { emit stepRequested(1); });
    }
    const QString what = kind == Kind::Note ? QStringLiteral("Note actions") : QStringLiteral("Counter actions");
    QToolButton* menuButton = UIUtils::toolButton(m_content, QStringLiteral("menuButton"), QStringLiteral("⋮"), what);
    QMenu* menu = ButtonMenu::instant(menuButton);
    // The menu actions emit the tile's own signals, which the body answers. A tap also requests
    // editing, queued until after the click.
    connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, &RosterItemTile::editRequested);
    connect(menu->addAction(QStringLiteral("Duplicate")), &QAction::triggered, this,
            &RosterItemTile::duplicateRequested);
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this,
            &RosterItemTile::removeRequested);
    layout->addWidget(menuButton, 0, kind == Kind::Note ? Qt::AlignTop : Qt::Alignment());

    setSwipeBackgrounds(this);
    // A right swipe asks for a duplicate, and any other direction asks for removal, which the body
    // confirms first.
    connect(this, &SwipeRow::swiped, this, [this](Direction direction) {
        if (direction == Direction::Right)
            emit duplicateRequested();
        else
            emit removeRequested();
    });
    connect(this, &SwipeRow::tapped, this, &RosterItemTile::editRequested, Qt::QueuedConnection);
}

RosterItemTile::RosterItemTile(const NoteRow& row, QWidget* parent) : RosterItemTile(Kind::Note, row.name, parent) {
    // Both row constructors delegate to the shared one, then fill the text or the value.
    setNote(row);
}

RosterItemTile::RosterItemTile(const CounterRow& row, QWidget* parent)
    : RosterItemTile(Kind::Counter, row.name, parent) {
    setCounter(row);
}

void RosterItemTile::setNote(const NoteRow& row) {
    // The name always follows the row. Once the text label exists, an unchanged text returns
    // early; the label is made only for non-empty text.
    m_name = row.name;
    setText(m_nameLabel, row.name);
    if (m_textLabel && row.text == m_text)
        return;
    m_text = row.text;
    if (!m_textLabel && !row.text.isEmpty()) {
        m_textLabel = UIUtils::plainLabel(QString(), m_content);
        m_textLabel->setObjectName(QStringLiteral("textLabel"));
        m_textLabel->setWordWrap(true);
        TextStyleHelpers::styleText(m_textLabel, AppColors::Role::secondaryText, 12);
        // The height allows two line spacings plus 4 px, matching the two-line excerpt.
        m_textLabel->setMaximumHeight(QFontMetrics(m_textLabel->font()).lineSpacing() * kNoteLines + 4);
        static_cast<QBoxLayout*>(m_content->layout()->itemAt(0)->layout())->addWidget(m_textLabel);
    }
    if (m_textLabel) {
        setText(m_textLabel, noteExcerpt(row.text));
        m_textLabel->setVisible(!row.text.isEmpty());
    }
}

void RosterItemTile::setCounter(const CounterRow& row) {
    m_name = row.name;
    setText(m_nameLabel, row.name);
    m_value = row.value;
    // m_valueLabel exists only for counters, and counter rows reach only tiles made as counters.
    setText(m_valueLabel, QString::number(row.value));
}

// ---------------------------------------------------------------------------
// CategoryCardTile

CategoryCardTile::CategoryCardTile(const CardItem& item, ExpansionState* expansion,
                                   std::shared_ptr<const RosterEditorTileFactory> factory, QWidget* parent)
    : ExpansionTile(item.forceKey + QLatin1Char('/') + item.key, expansion, item.card.title, parent), m_item(item),
      m_factory(std::move(factory)) {
    setProperty("card", true);
    if (auto* title = header()->findChild<QLabel*>(QStringLiteral("expansionTitle")))
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 16, true);
    auto* row = static_cast<QHBoxLayout*>(header()->layout());
    m_badge = badge(header(), QStringLiteral("pointsBadge"), item.card.pointsText, AppColors::Role::pointsBackground, 14);
    // The badge goes at position 1 and the add button at position 2 of the header row.
    row->insertWidget(1, m_badge);
    // The add button exists only when the card could add at creation; it calls the factory's add
    // only when that callback is set.
    if (item.card.canAdd) {
        m_add = UIUtils::toolButton(header(), QStringLiteral("addButton"), QStringLiteral("+"),
                            QStringLiteral("Add to ") + item.card.title);
        row->insertWidget(2, m_add);
        connect(m_add, &QToolButton::clicked, this, [this] {
            if (m_factory->add)
                m_factory->add(m_item.card.categoryId, m_item.forceIndex);
        });
    }
    // The body builder runs buildRows when the body is first built, so a collapsed card makes no
    // tiles.
    setBodyBuilder([this](QVBoxLayout* layout) { buildRows(layout); });
    showBodyMargins();
}

void CategoryCardTile::showBodyMargins() {
    // An open card without rows takes no room under its header.
    const bool empty = m_item.card.units.isEmpty() && m_item.card.notes.isEmpty() && m_item.card.counters.isEmpty();
    // An open card with no rows gets zero margins and takes no room under its header.
    if (empty)
        bodyLayout()->setContentsMargins(0, 0, 0, 0);
    else
        bodyLayout()->setContentsMargins(12, 4, 12, 8);
}

void CategoryCardTile::setItem(const CardItem& item) {
    // The rows are compared before m_item is overwritten. Title, badge and tooltip always follow
    // the new item, and the rows are refreshed only when they differ.
    const bool sameRows = item.card.units == m_item.card.units && item.card.notes == m_item.card.notes &&
                          item.card.counters == m_item.card.counters;
    m_item = item;
    setTitle(item.card.title);
    setBadgeText(m_badge, item.card.pointsText);
    if (m_add)
        m_add->setToolTip(QStringLiteral("Add to ") + item.card.title);
    if (!sameRows) {
        refreshRows(true);
        showBodyMargins();
    }
}

void CategoryCardTile::buildRows(QVBoxLayout* layout) {
    // Units, then (in "Configuration") notes, then counters: one keyed list each.
    auto* units = new QVBoxLayout();
    units->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(units);
    std::shared_ptr<const RosterEditorTileFactory> factory = m_factory;
    m_units = bindKeyedList(
        units, QStringLiteral("unitTile"),
        [this] {
            QList<UnitItem> items;
            items.reserve(m_item.card.units.size());
            for (const UnitRow& row : m_item.card.units)
                items.append(UnitItem{row.selectionId, row});
            return items;
        },
        [factory, host = units->parentWidget()](const UnitItem& item) { return factory->unit(item.row, host); },
        [](UnitTile* tile, const UnitItem& item) { tile->setRow(item.row); });
    // Passing false skips the unit list, and only the note and counter lists are set up here.
    refreshRows(false);
}

void CategoryCardTile::refreshRows(bool units) {
    // Nothing happens until the body is built, since m_units is set only in buildRows.
    if (!m_units)
        return; // made when the card first shows expanded
    if (units)
        refreshKeyedList(m_units);
    QVBoxLayout* layout = bodyLayout();
    std::shared_ptr<const RosterEditorTileFactory> factory = m_factory;
    // The note and counter lists are made when their rows first become non-empty. Once made, they
    // are refreshed even for empty rows, so their tiles follow the rows; a list never made
    // refreshes as null and does nothing.
    if (!m_notes && !m_item.card.notes.isEmpty()) {
        auto* notes = new QVBoxLayout();
        notes->setContentsMargins(0, 0, 0, 0);
        // Index 1 puts notes right after units, even when the counter list was added first.
        layout->insertLayout(1, notes);
        m_notes = bindKeyedList(
            notes, QStringLiteral("noteTile"), [this] { return m_item.card.notes; },
            [factory, host = notes->parentWidget()](const NoteRow& row) { return factory->note(row, host); },
            [](RosterItemTile* tile, const NoteRow& row) { tile->setNote(row); });
    } else {
        refreshKeyedList(m_notes);
    }
    if (!m_counters && !m_item.card.counters.isEmpty()) {
        auto* counters = new QVBoxLayout();
        counters->setContentsMargins(0, 0, 0, 0);
        layout->addLayout(counters);
        m_counters = bindKeyedList(
            counters, QStringLiteral("counterTile"), [this] { return m_item.card.counters; },
            [factory, host = counters->parentWidget()](const CounterRow& row) { return factory->counter(row, host); },
            [](RosterItemTile* tile, const CounterRow& row) { tile->setCounter(row); });
    } else {
        refreshKeyedList(m_counters);
    }
}

// ---------------------------------------------------------------------------
// ForceCards and ForceTile

ForceCards::ForceCards(const ForceSection& force, ExpansionState* expansion,
                       std::shared_ptr<const RosterEditorTileFactory> factory, QWidget* parent)
    : QWidget(parent), m_force(force) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Each card becomes an item carrying its force's key and index, so the card knows its
    // expansion key and which force to add to.
    m_cards = bindKeyedList(
        column, QStringLiteral("categoryCard"),
        [this] {
            QList<CardItem> items;
            items.reserve(m_force.cards.size());
            for (const CategoryCard& card : m_force.cards)
                items.append(CardItem{card.key, m_force.key, m_force.forceIndex, card});
            return items;
        },
        [this, expansion, factory](const CardItem& item) { return new CategoryCardTile(item, expansion, factory, this); },
        [](CategoryCardTile* tile, const CardItem& item) { tile->setItem(item); });
}

void ForceCards::setForce(const ForceSection& force) {
    // An equal force does nothing. Otherwise the list refreshes, and each card's setItem decides
    // whether its own rows change.
    if (force == m_force)
        return;
    m_force = force;
    refreshKeyedList(m_cards);
}

ForceTile::ForceTile(const ForceSection& force, ExpansionState* expansion,
                     std::shared_ptr<const RosterEditorTileFactory> factory, QWidget* parent)
    : ExpansionTile(force.key, expansion, force.title, parent), m_force(force) {
    setProperty("card", true);
    // The ForceCards widget is made only when the body is first built, from m_force as it is then.
    setBodyBuilder([this, expansion, factory](QVBoxLayout* layout) {
        m_cards = new ForceCards(m_force, expansion, factory, body());
        layout->addWidget(m_cards);
    });
}

void ForceTile::setForce(const ForceSection& force) {
    // Title and stored force always follow, and the cards update only once they exist.
    m_force = force;
    setTitle(force.title);
    if (m_cards)
        m_cards->setForce(force);
}
