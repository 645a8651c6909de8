/*
 * Builds a unit card's profile tables: an optional header row, one block per profile row with a
 * name line, value cells and keyword chips, and rules and category chips only for the
 * other-profiles table. Each name line holds use buttons managed by addControls. showUses later
 * applies new use counts to an existing table, but only when everything except counts, marks and
 * controls matches; otherwise it returns false. A button tap goes through tap, which asks tapFor
 * using the host's current tracking and then tells the host to increment or decrement a use.
 * KeywordChip replaces Qt's tooltip with its own popup.
 */
#include "widgets/profile_table.h"

#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/card_icons.h"
#include "widgets/column_layout.h"
#include "widgets/flow_layout.h"
#include "widgets/unit_card_host.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace UnitCardView;

namespace {

constexpr int kRangeStretch = 10; // 1.0
constexpr int kOtherStretch = 8;  // 0.8

QLabel* chipLabel(const QString& text, const QString& objectName, QWidget* parent) {
    QLabel* chip = UIUtils::plainLabel(text, parent);
    chip->setObjectName(objectName);
    // Chips are not text-selectable.
    chip->setTextInteractionFlags(Qt::NoTextInteraction);
    chip->setProperty("cardChip", true);
    chip->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::chipBackground));
    TextStyleHelpers::styleText(chip, AppColors::Role::darkText, 12);
    return chip;
}

// One row of cells, each column with its own relative width.
QWidget* cellsRow(const QList<ProfileCell>& cells, bool header, const QString& objectName, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* layout = new RowLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const ProfileCell& cell : cells) {
        auto* column = new QWidget(row);
        column->setObjectName(QStringLiteral("cell:") + cell.name);
        auto* stack = new ColumnLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        for (const QString& piece : cell.pieces) {
            // Header pieces are plain text in bold (the last styleText argument); value pieces are
            // rich text in regular weight.
            QLabel* label = header ? UIUtils::plainLabel(piece, column) : UIUtils::richTextLabel(piece, column);
            label->setObjectName(header ? QStringLiteral("headerCell") : QStringLiteral("valuePiece"));
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 14, header);
            stack->addWidget(label);
        }
        layout->addWidget(column, cell.isRange ? kRangeStretch : kOtherStretch, Qt::AlignTop);
    }
    return row;
}

} // namespace

// --- Keyword chip ---------------------------------------------------------------

KeywordChip::KeywordChip(const QString& keyword, const QString& description, QWidget* parent)
    : QLabel(parent), m_keyword(keyword), m_description(description) {
    // Plain text, so a keyword is never read as markup.
    setTextFormat(Qt::PlainText);
    setText(keyword);
    setObjectName(QStringLiteral("keywordChip:") + keyword);
    setProperty("cardChip", true);
    setProperty("backgroundColor", AppColors::roleName(AppColors::Role::chipBackground));
    TextStyleHelpers::styleText(this, AppColors::Role::darkText, 12);
    // WA_Hover makes the chip receive hover and leave events.
    setCursor(Qt::WhatsThisCursor);
    setAttribute(Qt::WA_Hover);
}

// The popup has no parent, so it would stay open after the chip is gone unless it is closed here.
KeywordChip::~KeywordChip() { hideTooltip(); }

bool KeywordChip::event(QEvent* event) {
    switch (event->type()) {
    // Returning true consumes the ToolTip event, so Qt's own tooltip never shows; the custom popup
    // appears instead.
    case QEvent::ToolTip:
        showTooltip();
        return true;
    // Leaving or hiding the chip closes the popup, and the event still goes on to QLabel.
    case QEvent::Leave:
    case QEvent::Hide:
        hideTooltip();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void KeywordChip::showTooltip() {
    // Closes any earlier popup first, so at most one is open per chip.
    hideTooltip();
    // A parentless tool-tip window; WA_DeleteOnClose means the close() in hideTooltip also deletes
    // it.
    auto* popup = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    popup->setObjectName(QStringLiteral("keywordTooltip"));
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(4, 4, 4, 6); // room for the shadow
    auto* box = new QFrame(popup);
    box->setObjectName(QStringLiteral("keywordTooltipBox"));
    box->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::tooltipBackground));
    auto* shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 2);
    shadow->setColor(AppColors::shadowColor());
    box->setGraphicsEffect(shadow);
    outer->addWidget(box);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(0);
    QLabel* title = UIUtils::plainLabel(m_keyword, box);
    title->setObjectName(QStringLiteral("tooltipKeyword"));
    TextStyleHelpers::styleText(title, AppColors::Role::tooltipText, 14, true);
    // The leading newline leaves a blank line between the keyword and its description.
    QLabel* text = UIUtils::plainLabel(QStringLiteral("\n") + m_description, box);
    text->setObjectName(QStringLiteral("tooltipDescription"));
    text->setWordWrap(true);
    TextStyleHelpers::styleText(text, AppColors::Role::tooltipText, 14);
    layout->addWidget(title);
    layout->addWidget(text);
    box->setMaximumWidth(360);
    // With the box width capped at 360, adjustSize works out the height after the description
    // wraps; the position below needs that height.
    popup->adjustSize();
    // Above the chip, left-aligned with it, kept on the screen horizontally.
    const QPoint chipTopLeft = mapToGlobal(QPoint(0, 0));
    int x = chipTopLeft.x();
    int y = chipTopLeft.y() - popup->height();
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // For example, with a screen area from 0 to 1919, a chip at x 1800 and a popup 300 wide, x
        // becomes 1619. std::max keeps the upper bound at or above the left edge when the popup is
        // wider than the screen.
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() - popup->width()));
        // When there is no room above the chip, the popup is pinned to the top of the screen and
        // may cover the chip.
        y = std::max(y, area.top());
    }
    popup->move(x, y);
    popup->show();
    m_tooltip = popup;
}

void KeywordChip::hideTooltip() {
    if (m_tooltip) {
        m_tooltip->close();
        m_tooltip = nullptr;
    }
}

// --- Profile table ---------------------------------------------------------------

ProfileTable::ProfileTable(const UnitCardView::ProfileTableModel& table, const SelectionNodeView& unit,
                           UnitCardHost& host, QWidget* parent)
    : QFrame(parent),
      m_host(host),
      m_title(table.title),
      m_header(table.header),
      m_rows(table.rows),
      m_rules(table.rules),
      m_categories(table.categories) {
    // Sized before any row is built, because buildRow and addControls write into it by index.
    m_lines.resize(m_rows.size());
    setObjectName(QStringLiteral("profileTable:") + table.title);
    setProperty("profileTable", true);
    setProperty("backgroundColor", AppColors::roleName(AppColors::Role::secondaryBackground));
    auto* layout = new ColumnLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    if (!table.header.isEmpty())
        layout->addWidget(cellsRow(table.header, true, QStringLiteral("headerRow"), this));
    for (qsizetype index = 0; index < table.rows.size(); ++index)
        layout->addWidget(buildRow(table.rows[index], index, unit));

    // Rules and category chips are shown only for the other-profiles table.
    if (table.title == kOtherProfiles) {
        if (!table.rules.isEmpty()) {
            QList<RuleText> rules;
            for (const auto& rule : table.rules)
                rules.append(RuleText{rule->name, rule->description});
            layout->addWidget(UIUtils::buildRules(rules, this));
        }
        if (!table.categories.isEmpty()) {
            auto* box = new QWidget(this);
            box->setObjectName(QStringLiteral("categoryChips"));
            auto* flow = new FlowLayout(box, 4, 4);
            for (const QString& category : table.categories)
                flow->addWidget(chipLabel(category, QStringLiteral("categoryChip:") + category, box));
            layout->addWidget(box);
        }
    }
}

QWidget* ProfileTable::buildRow(const ProfileRow& row, qsizetype index, const SelectionNodeView& unit) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("profileRow:") + QString::number(index));
    auto* layout = new ColumnLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    if (!row.heading.isEmpty()) {
        QLabel* heading = UIUtils::plainLabel(row.heading, block);
        heading->setObjectName(QStringLiteral("groupHeading"));
        heading->setWordWrap(true);
        TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 16, true);
        layout->addWidget(heading);
    }

    auto* nameLine = new QWidget(block);
    nameLine->setObjectName(QStringLiteral("nameLine"));
    auto* nameLayout = new RowLayout(nameLine);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(2);
    // The name shows the label with the use mark appended; showUses sets the same combination when
    // the mark changes.
    QLabel* name = UIUtils::plainLabel(row.label + row.useMark, nameLine);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setWordWrap(true);
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 14, true);
    nameLayout->addWidget(name, 1, Qt::AlignVCenter);
    m_lines[index].name = name;
    m_lines[index].line = nameLine;
    // addControls reads the name line stored just above, so it must run after that store.
    addControls(index);
    layout->addWidget(nameLine);

    if (!row.cells.isEmpty())
        layout->addWidget(cellsRow(row.cells, false, QStringLiteral("valuesRow"), block));

    if (!row.keywords.isEmpty()) {
        auto* chips = new QWidget(block);
        chips->setObjectName(QStringLiteral("keywordChips"));
        auto* flow = new FlowLayout(chips, 4, 4);
        for (const QString& keyword : row.keywords)
            flow->addWidget(new KeywordChip(keyword, keywordDescription(keyword, unit, *row.profile), chips));
        layout->addWidget(chips);
    }
    return block;
}

namespace {

// The controls a row shows, in order.
QList<UseControl> controlsOf(UseControls controls) {
    // Mark shows only the minus button, GiveBack only the plus, and Pair both, minus first.
    switch (controls) {
    case UseControls::None:
        return {};
    case UseControls::Mark:
        return {UseControl::Minus};
    case UseControls::GiveBack:
        return {UseControl::Plus};
    case UseControls::Pair:
        return {UseControl::Minus, UseControl::Plus};
    }
    // Reached only by a value outside the listed enumerators: no controls.
    return {};
}

// The side of a use control's icon: 18 pixels at the base text size, grown
// and shrunk with the text around it.
int useIconSize() {
    return TextStyleHelpers::scaledSize(18);
}

// The control's icon (its "useControl" property): red to mark a use, muted
// to give one back, each as a shade that stands out from the card.
void paintControl(QToolButton* button) {
    // Property value 0 means the mark-use (minus) control; anything else is painted as give-back.
    const bool minus = button->property("useControl").toInt() == 0;
    const int size = useIconSize();
    const QColor colour = AppTheme::readableShade(minus ? AppColors::errorText() : AppTheme::mutedTextColor(),
                                                  AppTheme::textSurfaces(), AppTheme::kEdgeContrast);
    button->setIconSize(QSize(size, size));
    button->setIcon(CardIcons::icon(minus ? CardIcons::Kind::Minus : CardIcons::Kind::Plus, colour, size));
}

// Makes `button` the control `control`: its name, icon and tip.
void showControl(QToolButton* button, UseControl control) {
    const bool minus = control == UseControl::Minus;
    button->setObjectName(minus ? QStringLiteral("markUseButton") : QStringLiteral("giveBackButton"));
    button->setProperty("useControl", minus ? 0 : 1);
    // The icon is painted from the property set on the line above, so the property must be set
    // first.
    paintControl(button);
    button->setToolTip(minus ? QStringLiteral("Mark one use") : QStringLiteral("Give one use back"));
}

} // namespace

void ProfileTable::addControls(qsizetype index) {
    UseLine& line = m_lines[index];
    auto* nameLayout = static_cast<QHBoxLayout*>(line.line->layout());
    const QList<UseControl> controls = controlsOf(m_rows[index].controls);
    // The buttons shown stay where they can: a tap changes what they are, not
    // the widgets (a new widget lays out every card around it as it shows).
    while (line.buttons.size() > controls.size()) {
        QToolButton* button = line.buttons.takeLast();
        nameLayout->removeWidget(button);
        button->hide();
        button->setObjectName(QString());
        button->deleteLater();
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        if (i < line.buttons.size()) {
            // An existing button is repainted only when its kind changes. For example, going from
            // Pair to Mark drops the plus and leaves the minus untouched; going from Mark to
            // GiveBack turns the one button into a plus.
            if (line.buttons[i]->property("useControl").toInt() != (controls[i] == UseControl::Minus ? 0 : 1))
                showControl(line.buttons[i], controls[i]);
            continue;
        }
        auto* button = new QToolButton(line.line);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        showControl(button, controls[i]);
        // The icon is painted again whenever the theme changes.
        ThemeFollower::follow(button, [button] { paintControl(button); });
        // The kind is read from the button's property at click time, so a reused button acts as
        // whatever it shows now. keepInPlace is called before the tap changes any counts.
        connect(button, &QToolButton::clicked, this, [this, index, button] {
            m_host.keepInPlace(button);
            tap(index, button->property("useControl").toInt() == 0 ? UseControl::Minus : UseControl::Plus);
        });
        nameLayout->addWidget(button, 0, Qt::AlignVCenter);
        // A widget added to a parent that is already shown stays hidden until shown, so it is
        // shown only when the name line is visible.
        if (line.line->isVisible())
            button->show();
        line.buttons.append(button);
    }
}

bool ProfileTable::showUses(const ProfileTableModel& table) {
    // Any structural difference returns false so the caller can build the table again. All rows
    // are checked before any row is changed, so a false result leaves the table as it was.
    if (table.title != m_title || table.header != m_header || table.rows.size() != m_rows.size() ||
        table.rules != m_rules || table.categories != m_categories)
        return false;
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        const ProfileRow& shown = m_rows[index];
        const ProfileRow& row = table.rows[index];
        if (row.profile != shown.profile || row.heading != shown.heading || row.label != shown.label ||
            row.tracking != shown.tracking || row.useId != shown.useId || row.cells != shown.cells ||
            row.keywords != shown.keywords)
            return false;
    }
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        ProfileRow& shown = m_rows[index];
        const ProfileRow& row = table.rows[index];
        const bool controlsChanged = row.controls != shown.controls;
        if (row.useMark != shown.useMark)
            m_lines[index].name->setText(row.label + row.useMark);
        // The stored counts are updated so a later tap computes from them.
        shown.used = row.used;
        shown.cap = row.cap;
        shown.useMark = row.useMark;
        shown.controls = row.controls;
        if (controlsChanged)
            addControls(index);
    }
    return true;
}

void ProfileTable::tap(qsizetype index, UseControl control) {
    // Presses quicker than the card's refresh each act on the counts as they
    // are now, not on the row as last shown.
    const std::optional<UseTap> action = tapFor(m_rows.at(index), control, m_host.useTracking());
    if (!action)
        return;
    if (action->add)
        m_host.incrementUse(action->kind, action->useId, action->cap);
    else
        m_host.decrementUse(action->kind, action->useId);
}
