/*
 * Builds the widgets of the unit detail screen: a chip tooltip, chips, text labels, the stats,
 * weapon and composition tables and plain cards. Each builder function turns the view model's
 * plain rows into styled labels and returns a new widget owned by the parent it was given. A
 * ChipTooltip is attached to a chip as its child and event filter. It opens a frameless popup on
 * hover or press and closes it on leave or hide, so the chip needs no code of its own for this.
 * The tables lay cells out by hand in grids with fixed column sets.
 */
#include "widgets/unit_detail_widgets.h"

#include "theme/text_style_helpers.h"
#include "utils/click_filter.h"
#include "utils/keyed_list.h"
#include "utils/text_utils.h"
#include "utils/ui_utils.h"
#include "widgets/flow_layout.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

using namespace UnitDetailView;

namespace {

// Same conversion the tooltip uses for the name, but without the extra flag, so description runs
// keep only their own styling.
QString escapedRuns(const QList<StyledRun>& runs) {
    return UIUtils::richTextHtml(runs);
}

// A composition table cell; the "tableCell" property of "header" or "body" lets the style sheet
// tell them apart, and headers are bold in primary text while bodies are plain secondary text.
QLabel* cell(const QString& text, bool header, Qt::Alignment vertical, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setProperty("tableCell", header ? QStringLiteral("header") : QStringLiteral("body"));
    label->setAlignment(Qt::AlignLeft | vertical);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(label, header ? AppColors::Role::primaryText : AppColors::Role::secondaryText, 12,
                                header);
    return label;
}

// Column heading of the stats and weapon grids: small bold secondary text that does not wrap.
QLabel* headerText(const QString& text, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(label, AppColors::Role::secondaryText, 11, true);
    return label;
}

// A value in a grid: bold, primary and wrapping; callers may restyle it, as the stats label does.
QLabel* valueText(const QString& text, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 14, true);
    return label;
}

} // namespace

// ---- ChipTooltip

ChipTooltip::ChipTooltip(QWidget* chip, QString name, QString markedUpDescription)
    : QObject(chip), m_chip(chip), m_name(std::move(name)), m_description(std::move(markedUpDescription)) {
    // The fixed object name is what ChipTooltip::of searches for; being the chip's child ties the
    // tooltip's life to the chip.
    setObjectName(QStringLiteral("chipTooltip"));
    chip->installEventFilter(this);
    chip->setAttribute(Qt::WA_Hover, true);
}

ChipTooltip* ChipTooltip::of(const QWidget* chip) {
    // Only direct children are searched, so a tooltip on a nested widget is not reported for this
    // chip; a null chip gives null.
    return chip ? chip->findChild<ChipTooltip*>(QStringLiteral("chipTooltip"), Qt::FindDirectChildrenOnly) : nullptr;
}

QString ChipTooltip::html() const {
    QList<StyledRun> name = TextUtils::parseRichText(m_name);
    // An unstyled "\n\n" run after the name; the pre-wrap style below keeps it as a visible blank
    // line before the description.
    name.append({QStringLiteral("\n\n"), std::nullopt});
    return QStringLiteral("<qt><div style=\"white-space: pre-wrap;\">") + UIUtils::richTextHtml(name, true) +
           escapedRuns(TextUtils::parseRichText(m_description)) + QStringLiteral("</div></qt>");
}

void ChipTooltip::showTooltip() {
    // The popup is built once and reused; its text is set only here, so the name and description
    // it shows are those at first display.
    if (!m_popup) {
        m_popup = new QFrame(m_chip, Qt::ToolTip | Qt::FramelessWindowHint);
        m_popup->setObjectName(QStringLiteral("chipTooltipPopup"));
        m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
        // Mouse events pass through the popup and it never takes focus, so the pointer and
        // keyboard stay on the window below.
        m_popup->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(12, 10, 12, 10);
        auto* label = new QLabel(m_popup);
        label->setObjectName(QStringLiteral("chipTooltipText"));
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setWordWrap(true);
        label->setText(html());
        TextStyleHelpers::styleText(label, AppColors::Role::tooltipText, 14);
        label->setMaximumWidth(360);
        layout->addWidget(label);
    }
    m_popup->adjustSize();
    const QSize size = m_popup->sizeHint();
    const QPoint topLeft = m_chip->mapToGlobal(QPoint(0, 0));
    const QScreen* screen = m_chip->screen();
    // With no screen, the area is exactly where the popup would sit above the chip, so neither
    // correction below moves it.
    const QRect area = screen ? screen->availableGeometry() : QRect(topLeft - QPoint(0, size.height() + 6), size);
    QPoint at(topLeft.x(), topLeft.y() - size.height() - 6);
    // No room above: placed 6 px below the chip instead; e.g. chip top 20, popup height 80 gives
    // 20-80-6 = -66, above an area top of 0, so y becomes 20 + chip height 24 + 6 = 50.
    if (at.y() < area.top())
        at.setY(topLeft.y() + m_chip->height() + 6);
    // Clamps x so the popup's right edge stays on screen; e.g. area right 1919, width 360, chip x
    // 1700 gives min(1700, 1559) = 1559.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() - size.width())));
    m_popup->move(at);
    m_popup->show();
}

void ChipTooltip::hideTooltip() {
    // m_popup is a QPointer, so it is null again if the frame was deleted with the chip.
    if (m_popup)
        m_popup->hide();
}

bool ChipTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chip) {
        switch (event->type()) {
        case QEvent::Enter:
        // A press also shows the tooltip, so a tap with no hover before it still opens it.
        case QEvent::MouseButtonPress:
            showTooltip();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            hideTooltip();
            break;
        default:
            break;
        }
    }
    // The event is always passed on, so the chip still handles its own enter, press and leave.
    return QObject::eventFilter(watched, event);
}

// ---- Pieces

namespace UnitDetailWidgets {

QLabel* chip(const QString& kind, const Chip& chip, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(chip.name, parent);
    label->setObjectName(unitObjectName(QStringLiteral("chip"), chip.name));
    label->setProperty("chipKind", kind);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Ability chips are bold primary text; every other kind uses dark text meant for a coloured
    // chip background.
    const bool onChipBackground = kind != QLatin1String("ability");
    TextStyleHelpers::styleText(label, onChipBackground ? AppColors::Role::darkText : AppColors::Role::primaryText, 12,
                                kind == QLatin1String("ability"));
    // Without a description no tooltip is attached, and ChipTooltip::of returns null for this
    // chip.
    if (!chip.description.isEmpty())
        new ChipTooltip(label, chip.name, chip.description);
    return label;
}

QWidget* chipRow(const QString& objectName, const QString& kind, const QList<Chip>& chips, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* flow = new FlowLayout(row, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Chip& item : chips)
        flow->addWidget(chip(kind, item, row));
    return row;
}

QLabel* leaderChip(const LeaderChip& leader, std::function<void()> open, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(leader.name, parent);
    label->setObjectName(unitObjectName(QStringLiteral("leaderChip"), leader.name));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Only a leader with an id gets the click filter; `open` is ignored otherwise.
    if (leader.id) {
        label->setProperty("chipKind", QStringLiteral("leader"));
        label->setCursor(Qt::PointingHandCursor);
        TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 12, true);
        new ClickFilter(label, std::move(open));
    } else {
        label->setProperty("chipKind", QStringLiteral("leaderWithoutId"));
        // The label stays enabled; only the secondary colour and the "leaderWithoutId" kind set it
        // apart.
        label->setEnabled(true);
        TextStyleHelpers::styleText(label, AppColors::Role::secondaryText, 12);
    }
    return label;
}

QLabel* boldLabel(const QString& text, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("boldLabel"));
    label->setProperty("boldLabel", true);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Maximum horizontal policy keeps the tag no wider than its text instead of stretching across
    // the row.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 13, true);
    return label;
}

QLabel* plainText(const QString& text, const QString& objectName, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    TextStyleHelpers::styleText(label, AppColors::Role::secondaryText, 12);
    return label;
}

QLabel* richText(const QString& markedUp, const QString& objectName, QWidget* parent) {
    QLabel* label = UIUtils::richTextLabel(markedUp, parent);
    label->setObjectName(objectName);
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 12);
    return label;
}

QWidget* statsBlock(const QList<StatsLine>& lines, QWidget* parent) {
    auto* block = new QFrame(parent);
    block->setObjectName(QStringLiteral("statsBlock"));
    block->setProperty("statsBlock", true);
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Column weights for M, T, SV, W, LD, OC; SV and LD get slightly more room.
    static const int stretch[] = {8, 8, 9, 8, 9, 8};
    const QStringList headers{"M", "T", "SV", "W", "LD", "OC"};
    for (int column = 0; column < 6; ++column) {
        grid->setColumnStretch(column, stretch[column]);
        grid->addWidget(headerText(headers[column], block), 0, column);
    }
    int row = 1;
    for (const StatsLine& line : lines) {
        // A labelled line takes two rows: the label across all six columns, then its values. E.g.
        // a labelled line and an unlabelled one fill rows 1 and 2, then row 3.
        if (!line.label.isEmpty()) {
            QLabel* label = valueText(line.label, block);
            label->setObjectName(QStringLiteral("statsLabel"));
            TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 12, true);
            grid->addWidget(label, row++, 0, 1, 6);
        }
        for (int column = 0; column < 6; ++column) {
            // value() gives an empty string for a missing stat, so short lines leave blank cells;
            // values past the sixth are not shown.
            QLabel* value = valueText(line.values.value(column), block);
            value->setObjectName(QStringLiteral("statValue"));
            grid->addWidget(value, row, column);
        }
        ++row;
    }
    return block;
}

QWidget* weaponTable(const QList<WeaponLine>& lines, bool melee, QWidget* parent) {
    auto* table = new QWidget(parent);
    table->setObjectName(QStringLiteral("weaponTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // The skill heading reads WS for melee tables and BS for ranged ones.
    const QStringList headers{"Range", "A", melee ? "WS" : "BS", "S", "AP", "D"};
    for (int column = 0; column < 6; ++column) {
        grid->setColumnStretch(column, column == 0 ? 10 : 8);
        grid->addWidget(headerText(headers[column], table), 0, column);
    }
    int row = 1;
    for (const WeaponLine& line : lines) {
        QLabel* title = valueText(line.title, table);
        title->setObjectName(QStringLiteral("weaponTitle"));
        // Every profile after the first gets a 6 px spacer row first. E.g. two weapons, the first
        // with abilities, fill rows 1 title, 2 values, 3 chips, 4 spacer, 5 title, 6 values.
        if (row > 1)
            grid->setRowMinimumHeight(row++, 6);
        grid->addWidget(title, row++, 0, 1, 6);
        for (int column = 0; column < 6; ++column) {
            QLabel* value = UIUtils::plainLabel(line.values.value(column), table);
            value->setObjectName(QStringLiteral("weaponValue"));
            value->setTextInteractionFlags(Qt::NoTextInteraction);
            TextStyleHelpers::styleText(value, AppColors::Role::secondaryText, 13);
            grid->addWidget(value, row, column);
        }
        ++row;
        // A profile without abilities adds no chip row, so the next spacer follows its values
        // directly.
        if (!line.abilities.isEmpty())
            grid->addWidget(chipRow(QStringLiteral("weaponAbilities"), QStringLiteral("weaponAbility"), line.abilities,
                                    table),
                            row++, 0, 1, 6);
    }
    return table;
}

QWidget* compositionTable(const QList<CompositionRow>& rows, QWidget* parent) {
    auto* table = new QFrame(parent);
    table->setObjectName(QStringLiteral("compositionTable"));
    table->setProperty("compositionTable", true);
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    // No spacing between cells, so the cells' own styling sets the gaps and borders; the name
    // column gets twice the share of each other column.
    grid->setSpacing(0);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    const QStringList headers{"Model Name", "Count", "Points"};
    for (int column = 0; column < 3; ++column)
        grid->addWidget(cell(headers[column], true, Qt::AlignTop, table), 0, column);
    int row = 1;
    for (const CompositionRow& entry : rows) {
        grid->addWidget(cell(entry.names, false, Qt::AlignTop, table), row, 0);
        grid->addWidget(cell(entry.counts, false, Qt::AlignTop, table), row, 1);
        // Points are centred vertically while names and counts stay at the top, because a row's
        // text can take several lines.
        grid->addWidget(cell(entry.points, false, Qt::AlignVCenter, table), row, 2);
        ++row;
    }
    return table;
}

QFrame* plainCard(const QString& key, const QString& text, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card:") + key);
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    QLabel* label = UIUtils::plainLabel(text, card);
    label->setObjectName(QStringLiteral("plainCardText"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // No size is given, so the label keeps the default text size and is only made bold.
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, std::nullopt, true);
    layout->addWidget(label);
    return card;
}

} // namespace UnitDetailWidgets
