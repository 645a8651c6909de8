/*
 * Builds the card for one roster selection. It is an expansion tile whose own title is hidden and
 * replaced by a custom header: the name, reference, calculator and killed buttons, a points badge,
 * and sub-selection lines. The tile's body holds profile tables, notes and counters and is built
 * through the tile's body builder. UnitCard::build chooses between this card and a DetachmentCard
 * that shows rules only. All outside state comes from UnitCardHost: expansion, killed, points, use
 * tracking and the roster. refresh reconciles the card with it, updating in place when only line
 * texts or use marks change and rebuilding the header or body otherwise. The header switches
 * between a row layout and a stacked one by window width, which the card follows through an event
 * filter on its window.
 */
#include "widgets/unit_card.h"

#include "platform/async.h"
#include "services/navigation_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_hand_over.h"
#include "view_models/unit_card_view.h"
#include "widgets/card_icons.h"
#include "widgets/column_layout.h"
#include "widgets/expansion_tile.h"
#include "widgets/profile_table.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace UnitCardView;

namespace {

// The icon is produced by a callback, so the theme follower can call it again to recolour and
// resize the icon.
QToolButton* iconButton(QWidget* parent, const QString& objectName, CardIcons::Kind kind, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    // The muted text colour, as the shade that reads on every surface; 20
    // pixels at the base text size, grown and shrunk with the name beside it.
    ThemeFollower::icon(button, [button, kind] {
        const int size = TextStyleHelpers::scaledSize(20);
        button->setIconSize(QSize(size, size));
        return CardIcons::icon(kind, AppTheme::mutedTextColor(), size);
    });
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Both card kinds key their tiles this way, with a "selection_" prefix in front of the id.
QString tileKey(const QString& id) { return QStringLiteral("selection_") + id; }

// Hides the tile's own title: the card draws its header in its place.
void replaceTitle(ExpansionTile* tile) {
    // If the header has no label with that name, nothing is hidden.
    if (auto* title = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle")))
        title->hide();
}

} // namespace

// --- Unit card ----------------------------------------------------------------------

UnitCard::UnitCard(const SelectionNodeView& unit, UnitCardHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_selection(unit.selection()) {
    // A merged unit is copied into the card; whenever it is present, unit() builds its view from
    // it instead of from the selection.
    if (const MergedUnit* merged = unit.mergedUnit())
        m_merged = *merged;
    const SelectionNodeView view = this->unit();
    setObjectName(QStringLiteral("unitCard:") + view.id());
    // The profiles are grouped once here. The calculator button and the profile tables read this
    // cached grouping, and refresh does not compute it again.
    m_grouped = getAllProfilesGrouped(view);

    auto* layout = new ColumnLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card has its own expansion state, seeded from the host. The connection below writes each
    // change back, so a rebuilt card opens the way the last one was left.
    m_expansion = new ExpansionState(this);
    const QString key = tileKey(view.id());
    m_expansion->setExpanded(key, host.isUnitExpanded(view.id()));
    m_tile = new ExpansionTile(key, m_expansion, view.name(), this);
    replaceTitle(m_tile);
    layout->addWidget(m_tile);
    connect(m_expansion, &ExpansionState::changed, this, [this, key] {
        m_host.setUnitExpanded(this->unit().id(), m_expansion->isExpanded(key));
    });
    // The header is built at the start in row or stacked mode according to m_stacked. showEvent
    // switches it later if the window width calls for the other mode.
    buildHeader();
    m_tile->setBodyBuilder([this](QVBoxLayout* body) { buildBody(body); });
}

UnitCard::~UnitCard() = default;

QWidget* UnitCard::build(const SelectionNodeView& unit, UnitCardHost& host, QWidget* parent) {
    // A detachment with no nested rules gets no card at all, so callers must accept a null result.
    if (isDetachment(unit)) {
        const SharedList<Rule> rules = getAllNestedRules(unit);
        if (rules.isEmpty())
            return nullptr;
        return new DetachmentCard(unit, rules, parent);
    }
    return new UnitCard(unit, host, parent);
}

SelectionNodeView UnitCard::unit() const {
    // Builds a fresh view on each call from the merged copy or the stored selection, preferring
    // the merged copy.
    if (m_merged)
        return SelectionNodeView(*m_merged);
    return SelectionNodeView(*m_selection);
}

void UnitCard::refresh() {
    // First tries to update the header in place. It is built again only when showHeaderLines
    // reports a change it cannot apply: a missing header, or a changed killed state or points
    // text.
    if (!showHeaderLines())
        buildHeader();
    // The body is left alone when the tile has not built it yet, since the builder will use the
    // current state, or when the shown tables took the new use marks in place.
    if (!m_tile->isBodyBuilt() || showBodyUses())
        return;
    // The old content goes at once from the layout and the screen, nameless
    // until it is deleted; the new one is built in its place.
    QVBoxLayout* body = m_tile->bodyLayout();
    // Empties the layout completely. Widgets are hidden and lose their object names at once
    // because deleteLater only deletes them later in the event loop, and until then lookups by
    // name would still find them. Spacer items have no widget and are simply deleted.
    while (QLayoutItem* item = body->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            for (QWidget* child : widget->findChildren<QWidget*>())
                child->setObjectName(QString());
            widget->deleteLater();
        }
        // This deletes only the layout item; the widget itself is handled by deleteLater above.
        delete item;
    }
    buildBody(body);
}

void UnitCard::buildHeader() {
    const SelectionNodeView view = unit();
    // The tile's header layout is taken to be a QHBoxLayout.
    auto* headerLayout = static_cast<QHBoxLayout*>(m_tile->header()->layout());
    if (m_header) {
        // The old header goes at once from the layout and the screen; its
        // children lose their names so nothing finds them before deletion.
        headerLayout->removeWidget(m_header);
        m_header->hide();
        for (QWidget* child : m_header->findChildren<QWidget*>())
            child->setObjectName(QString());
        m_header->deleteLater();
    }
    // The old label pointers belonged to the old header and go away with it.
    m_lineLabels.clear();
    m_header = new QWidget(m_tile->header());
    m_header->setObjectName(QStringLiteral("unitHeader"));
    // Inserted at position 0 with stretch 1, so the header comes before the tile header's other
    // items and takes the spare width.
    headerLayout->insertWidget(0, m_header, 1);
    // Exposes the current mode as a dynamic property on the card.
    setProperty("headerMode", m_stacked ? QStringLiteral("stacked") : QStringLiteral("row"));

    QLabel* name = UIUtils::plainLabel(view.name(), m_header);
    name->setObjectName(QStringLiteral("unitName"));
    name->setWordWrap(true);
    // Without text interaction the name does not take presses for text selection.
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 13, true);

    QToolButton* reference =
        iconButton(m_header, QStringLiteral("referenceButton"), CardIcons::Kind::Book, QStringLiteral("Rules reference"));
    connect(reference, &QToolButton::clicked, this, &UnitCard::openReference);
    QToolButton* calculator = nullptr;
    // The calculator button appears only when the unit has weapon profiles.
    if (!m_grouped.weapons.isEmpty()) {
        calculator = iconButton(m_header, QStringLiteral("calculatorButton"), CardIcons::Kind::Calculator,
                                QStringLiteral("Open in the calculator"));
        connect(calculator, &QToolButton::clicked, this, &UnitCard::openCalculator);
    }
    // The killed state and the points text are recorded so showHeaderLines can tell when they
    // change, since only a full rebuild can apply those changes.
    const bool killed = m_host.isUnitKilled(view.id());
    m_headerKilled = killed;
    QToolButton* killedButton =
        iconButton(m_header, QStringLiteral("killedButton"), killed ? CardIcons::Kind::Heart : CardIcons::Kind::Block,
                   killed ? QStringLiteral("Revive unit") : QStringLiteral("Mark as killed"));
    killedButton->setProperty("killed", killed);
    // The host gets the pressed button before the killed state flips.
    connect(killedButton, &QToolButton::clicked, this, [this, killedButton] {
        m_host.keepInPlace(killedButton);
        toggleKilled();
    });

    const ArmyList* roster = m_host.currentRoster();
    // Without a current roster the points text is empty, and no badge is made.
    const QString points = roster ? pointsText(view, *roster) : QString();
    m_headerPoints = points;
    QLabel* pointsLabel = nullptr;
    if (!points.isEmpty()) {
        pointsLabel = UIUtils::plainLabel(points, m_header);
        pointsLabel->setObjectName(QStringLiteral("pointsLabel"));
        pointsLabel->setProperty("badge", true);
        pointsLabel->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::pointsBackgroundAlt));
        pointsLabel->setTextInteractionFlags(Qt::NoTextInteraction);
        TextStyleHelpers::styleText(pointsLabel, std::nullopt, 11);
    }

    // Any previous lines box belonged to the old header, so the pointer is reset before lines are
    // rebuilt.
    m_lines = nullptr;
    const QStringList texts = subSelectionLines(view, m_host.useTracking(), roster);
    if (!texts.isEmpty()) {
        m_lines = makeLinesBox(m_header);
        for (const QString& text : texts)
            addLine(text);
    }
    QWidget* lines = m_lines;

    // In row mode the lines box sits at index 1 of the outer column, under the row of name,
    // buttons and badge. m_linesColumn records that column so showHeaderLines can add or remove
    // the box there.
    if (!m_stacked) {
        auto* column = new QVBoxLayout(m_header);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(name, 1);
        row->addWidget(reference);
        if (calculator)
            row->addWidget(calculator);
        row->addWidget(killedButton);
        if (pointsLabel) {
            row->addSpacing(4);
            row->addWidget(pointsLabel);
        }
        column->addLayout(row);
        if (lines)
            column->addWidget(lines);
        m_linesColumn = column;
    } else {
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* left = new QVBoxLayout;
        left->setSpacing(2);
        left->addWidget(name);
        if (lines)
            left->addWidget(lines);
        left->addStretch(1);
        m_linesColumn = left;
        row->addLayout(left, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(0);
        if (pointsLabel)
            right->addWidget(pointsLabel, 0, Qt::AlignRight);
        right->addWidget(reference, 0, Qt::AlignRight);
        if (calculator)
            right->addWidget(calculator, 0, Qt::AlignRight);
        right->addWidget(killedButton, 0, Qt::AlignRight);
        right->addStretch(1);
        row->addLayout(right);
    }
    // Marks the header as built so updateHeaderMode rebuilds only on a real mode change from now
    // on.
    m_headerBuilt = true;
}

// Returns false when the header must be rebuilt; otherwise it brings the lines up to date and
// returns true. For example, 3 shown lines and 2 texts drop the last label. 0 texts remove the
// box. 0 shown and 1 text create the box at index 1 and add one label.
bool UnitCard::showHeaderLines() {
    if (!m_header)
        return false;
    const SelectionNodeView view = unit();
    const ArmyList* roster = m_host.currentRoster();
    if (m_host.isUnitKilled(view.id()) != m_headerKilled ||
        (roster ? pointsText(view, *roster) : QString()) != m_headerPoints)
        return false;
    const QStringList texts = subSelectionLines(view, m_host.useTracking(), roster);
    // A use tap adds or takes away a line ("• <ability> (used)"): the lines
    // shown stay and change their texts, one is added or dropped at the end;
    // everything else of the header stays as it is.
    while (m_lineLabels.size() > texts.size()) {
        QLabel* line = m_lineLabels.takeLast();
        m_lines->layout()->removeWidget(line);
        UIUtils::discard(line);
    }
    // The loop above has already emptied m_lineLabels, so only the box itself is left to drop.
    if (texts.isEmpty() && m_lines) {
        m_linesColumn->removeWidget(m_lines);
        UIUtils::discard(std::exchange(m_lines, nullptr));
    }
    if (!texts.isEmpty() && !m_lines) {
        // Below the name: the column's second place in both header modes.
        m_lines = makeLinesBox(m_header);
        m_linesColumn->insertWidget(1, m_lines);
        // A widget added to a parent that is already visible stays hidden until shown explicitly,
        // which is why show() is called here and on new lines.
        m_lines->show();
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i >= m_lineLabels.size())
            addLine(texts[i])->show();
        else if (m_lineLabels[i]->text() != texts[i])
            m_lineLabels[i]->setText(texts[i]);
    }
    return true;
}

// Creates an empty lines box with its own vertical layout; addLine puts the labels into it.
QWidget* UnitCard::makeLinesBox(QWidget* parent) {
    auto* lines = new QWidget(parent);
    lines->setObjectName(QStringLiteral("subSelections"));
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 2, 0, 0);
    linesLayout->setSpacing(1);
    return lines;
}

// Requires m_lines to exist: the label is parented to it and added to its layout.
QLabel* UnitCard::addLine(const QString& text) {
    QLabel* line = UIUtils::plainLabel(text, m_lines);
    line->setObjectName(QStringLiteral("subSelectionLine"));
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(line, AppColors::Role::secondaryText, 12);
    m_lines->layout()->addWidget(line);
    m_lineLabels.append(line);
    return line;
}

// Always lists the groups in the order unit, weapons, other. Only the unit table gets the total
// model count; the others get 1. Empty groups are skipped, as are groups for which
// buildProfileTable returns nothing.
QList<ProfileTableModel> UnitCard::profileTables() const {
    const SelectionNodeView view = unit();
    const UseTracking& tracking = m_host.useTracking();
    const struct {
        const QString& title;
        const ProfileList& profiles;
        int64_t modelCount;
    } groups[] = {
        {kUnitProfiles, m_grouped.unit, getTotalModelCount(view)},
        {kWeaponProfiles, m_grouped.weapons, 1},
        {kOtherProfiles, m_grouped.other, 1},
    };
    QList<ProfileTableModel> tables;
    for (const auto& group : groups) {
        if (group.profiles.isEmpty())
            continue;
        if (auto table = buildProfileTable(group.title, group.profiles, view, m_grouped, tracking, group.modelCount))
            tables.append(std::move(*table));
    }
    return tables;
}

// Collects the ProfileTable widgets in body order and compares them with fresh models one by one.
// A different count, or any table that cannot take its new uses, returns false so the caller
// rebuilds the body. With no tables on either side it returns true.
bool UnitCard::showBodyUses() {
    QList<ProfileTable*> shown;
    QVBoxLayout* body = m_tile->bodyLayout();
    for (int i = 0; i < body->count(); ++i)
        if (auto* table = qobject_cast<ProfileTable*>(body->itemAt(i)->widget()))
            shown.append(table);
    const QList<ProfileTableModel> tables = profileTables();
    if (tables.size() != shown.size())
        return false;
    for (qsizetype i = 0; i < tables.size(); ++i)
        if (!shown[i]->showUses(tables[i]))
            return false;
    return true;
}

// The body order is the profile tables, then notes (only when present and not empty), then any
// counters box the host provides.
void UnitCard::buildBody(QVBoxLayout* layout) {
    const SelectionNodeView view = unit();
    for (const ProfileTableModel& table : profileTables())
        layout->addWidget(new ProfileTable(table, view, m_host, this));
    if (const auto& notes = view.notes(); notes && !notes->isEmpty()) {
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("notesBox"));
        box->setProperty("profileTable", true);
        box->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::secondaryBackground));
        auto* notesLayout = new QVBoxLayout(box);
        notesLayout->setContentsMargins(10, 8, 10, 8);
        QLabel* title = UIUtils::plainLabel(QStringLiteral("Notes"), box);
        title->setObjectName(QStringLiteral("notesTitle"));
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 14, true);
        QLabel* text = UIUtils::plainLabel(*notes, box);
        text->setObjectName(QStringLiteral("notesText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        TextStyleHelpers::styleText(text, AppColors::Role::primaryText, 14);
        notesLayout->addWidget(title);
        notesLayout->addWidget(text);
        layout->addWidget(box);
    }
    if (QWidget* counters = m_host.buildCountersBox(view, this))
        layout->addWidget(counters);
}

// The window is checked on every show because the card may now sit in a different top-level
// window; the header mode is then matched to that window's width.
void UnitCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
    updateHeaderMode();
}

// Moves the event filter from the old window to the current one. When the card is itself the
// window, no filter is installed.
void UnitCard::watchWindow() {
    QWidget* top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    if (top && top != this)
        top->installEventFilter(this);
}

// Resizes of the watched window switch the header mode. The event is not consumed.
bool UnitCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateHeaderMode();
    return QWidget::eventFilter(watched, event);
}

// The window's width decides the mode, not the card's. Below kRowHeaderMinWidth the header is
// stacked, and it is rebuilt only when the mode changes or no header was ever built.
void UnitCard::updateHeaderMode() {
    const int width = window()->width();
    const bool stacked = width < kRowHeaderMinWidth;
    if (stacked == m_stacked && m_headerBuilt)
        return;
    m_stacked = stacked;
    buildHeader();
}

// The navigation runs asynchronously. The QPointer guard lets its stillShown check fail safely if
// the card has been deleted, hidden, or the host view is no longer shown. Without a roster nothing
// happens.
void UnitCard::openReference() {
    const ArmyList* roster = m_host.currentRoster();
    if (!roster)
        return;
    QPointer<UnitCard> guard(this);
    std::function<bool()> stillShown = [guard] { return guard && guard->isVisible() && guard->m_host.isViewShown(); };
    const SelectionNodeView view = unit();
    ReferenceService* references = m_host.referenceService();
    QStringList libraries = m_host.libraryNames();
    startDetached(navigateToReference(view, *roster, references, std::move(libraries), std::move(stillShown)),
                  QStringLiteral("Opening the rules reference failed"));
}

void UnitCard::openCalculator() {
    const SelectionNodeView view = unit();
    QVariantMap arguments;
    // A merged unit has no selection of its own, so a Selection is built from the view's fields.
    if (const Selection* selection = view.selection()) {
        arguments = MathhammerHandOver::routeArguments(*selection, m_grouped);
    } else {
        // The hand-over copies the four fields it reads: a stand-in carries
        // the merged unit's id, name, entry path and number.
        const Selection standIn(view.id(), view.name(), view.entryId(), view.number());
        arguments = MathhammerHandOver::routeArguments(standIn, m_grouped);
    }
    QVariant routeArguments(arguments);
    // The coroutine takes the QVariant by value, so the argument lives in the coroutine frame and
    // outlives this function.
    startDetached(
        [](QVariant handOver) -> QCoro::Task<> { co_await NavigationService::toNamedWithValidation(handOver); }(
            routeArguments),
        QStringLiteral("Opening the calculator failed"));
    // Emitted as soon as navigation starts, without waiting for it to finish.
    emit calculatorRequested();
}

// Reads the killed state from the host and asks for the opposite change. The host's answer then
// reaches the header through refresh.
void UnitCard::toggleKilled() {
    const QString id = unit().id();
    if (m_host.isUnitKilled(id))
        m_host.reviveUnit(id);
    else
        m_host.killUnit(id);
}

// --- Detachment card ----------------------------------------------------------------

DetachmentCard::DetachmentCard(const SelectionNodeView& unit, const SharedList<Rule>& rules, QWidget* parent)
    : QWidget(parent) {
    // The detachment card takes no host: its expansion state is neither read from nor written back
    // to anything outside the card.
    setObjectName(QStringLiteral("detachmentCard:") + unit.id());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_expansion = new ExpansionState(this);
    m_tile = new ExpansionTile(tileKey(unit.id()), m_expansion, unit.name(), this);
    // Unlike UnitCard, this card keeps the tile's title and only restyles it.
    if (auto* title = m_tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle")))
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 13, true);
    layout->addWidget(m_tile);
    // The rule list is captured by value so it lives as long as the body builder.
    m_tile->setBodyBuilder([this, rules](QVBoxLayout* body) {
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("detachmentRules"));
        box->setProperty("profileTable", true);
        box->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::secondaryBackground));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 8, 10, 8);
        boxLayout->setSpacing(2);
        // Each rule shows a bold name over its rich-text description, followed by 8 pixels of
        // space, the last rule included.
        for (const auto& rule : rules) {
            QLabel* name = UIUtils::plainLabel(rule->name, box);
            name->setObjectName(QStringLiteral("ruleName"));
            name->setWordWrap(true);
            TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 14, true);
            QLabel* text = UIUtils::richTextLabel(rule->description, box);
            text->setObjectName(QStringLiteral("ruleText"));
            TextStyleHelpers::styleText(text, AppColors::Role::primaryText, 14);
            boxLayout->addWidget(name);
            boxLayout->addWidget(text);
            boxLayout->addSpacing(8);
        }
        body->addWidget(box);
    });
}
