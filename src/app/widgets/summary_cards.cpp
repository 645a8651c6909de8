/*
 * Builds the two summary cards a player copies as an image. SummaryCard sets up the shared frame
 * (roster-editor background, corner radius, width bounds from CardImageRenderer) and one vertical
 * column with no spacing. Each subclass constructor fills that column top to bottom, adding every
 * gap itself, then calls CardImageRenderer::layOut as its last step. The helpers below make styled
 * labels, chips and grid tables; the chips and the logo restyle themselves through ThemeFollower,
 * so a theme change recolours them. The calculator card reads the MathHammer screen state, and the
 * simulation card reads the Monte Carlo inputs and optional results.
 */
#include "widgets/summary_cards.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/card_image_renderer.h"
#include "utils/pdf_renderer.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_screen_state.h"
#include "widgets/distribution_chart.h"
#include "widgets/flow_layout.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using Role = AppColors::Role;
using namespace MonteCarloView;

namespace {

// Width left for text inside the card: the widest card minus the 16px left and right margins the
// column gets in the SummaryCard constructor (16 + 16 = 32).
constexpr int kContentWidth = CardImageRenderer::kMaxWidth - 32;

// A plain-text label styled with the role colour, size and weight; the object name is set only
// when one is given, so tests and style rules can find the cell kinds.
QLabel* text(const QString& value, Role color, int size, bool bold, QWidget* parent, const QString& name = {}) {
    QLabel* label = UIUtils::plainLabel(value, parent);
    TextStyleHelpers::styleText(label, color, size, bold);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Scales the colour's own alpha by `alpha` and returns "#AARRGGBB". An opaque colour with alpha
// 0.2 comes out with alpha byte 0x33; alpha 0.0 gives a fully transparent colour.
QString argb(QColor c, double alpha = 1.0) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c.name(QColor::HexArgb);
}

// A rounded, padded label whose style sheet is rebuilt on each theme change. The text takes the
// theme text colour made readable on the fill. The 1px border is primary text at 20% only on
// card-background chips; on other fills it is transparent, so every chip keeps the same box size.
// The CSS padding takes the vertical value first, hence padY before padX.
QLabel* chip(const QString& value, Role background, int radius, int size, int padX, int padY, QWidget* parent,
             const QString& name) {
    QLabel* label = UIUtils::plainLabel(value, parent);
    label->setObjectName(name);
    // Captures by value: the label, role and sizes must outlive this call for later theme changes.
    ThemeFollower::follow(label, [=] {
        const QColor fill = AppColors::color(background);
        label->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background-color: %2; border: 1px solid %3; "
                           "border-radius: %4px; padding: %5px %6px; font-size: %7px; }")
                .arg(argb(AppTheme::readableOn(fill, AppTheme::primaryTextShown())), argb(fill),
                     argb(AppColors::primaryText(), background == Role::cardBackground ? 0.2 : 0.0))
                .arg(radius)
                .arg(padY)
                .arg(padX)
                .arg(TextStyleHelpers::scaledSize(size)));
    });
    return label;
}

// A table: a header row and data rows; relative column widths as stretch factors.
QWidget* table(const QStringList& header, const QList<QStringList>& rows, const QList<int>& stretches,
               QWidget* parent, const QString& name) {
    // The grid has as many columns as the header. A row shorter than the header gets empty cells,
    // because value(c) yields an empty string, and entries past the header are dropped. The header
    // sits in grid row 0 and data row r in grid row r + 1.
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (int c = 0; c < header.size(); ++c) {
        // A title wider than its column at a large text size wraps between
        // its words, like the cells below it.
        QLabel* title = text(header[c], Role::secondaryText, 12, true, box, QStringLiteral("headerCell"));
        title->setWordWrap(true);
        grid->addWidget(title, 0, c, Qt::AlignLeft | Qt::AlignVCenter);
        // A column with no stretch given falls back to 10.
        grid->setColumnStretch(c, stretches.value(c, 10));
    }
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < header.size(); ++c) {
            QLabel* cell = text(rows[r].value(c), Role::primaryText, 13, false, box, QStringLiteral("cell"));
            cell->setWordWrap(true);
            grid->addWidget(cell, r + 1, c, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return box;
}

} // namespace

// --- SummaryCard ---------------------------------------------------------------------------

SummaryCard::SummaryCard(QWidget* parent) : CardFrame(Role::rosterEditorBackground, CardImageRenderer::kCornerRadius, parent) {
    // The width bounds keep the card between CardImageRenderer's minimum and maximum. Spacing is
    // 0, so each section adds its own gaps with addSpacing.
    setObjectName(QStringLiteral("summaryCard"));
    setMinimumWidth(CardImageRenderer::kMinWidth);
    setMaximumWidth(CardImageRenderer::kMaxWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(0);
}

// The wordmark takes the PDF renderer's font family, bold with 2.5px absolute letter spacing. The
// font is captured by value into a mutable lambda, so each theme change applies the scaled 28px
// size again and calls setFont only when the font differs. The colour is the accent shade that
// meets kEdgeContrast against the roster-editor background.
QLabel* SummaryCard::buildVantrelLogo(QWidget* parent) {
    QLabel* logo = UIUtils::plainLabel(QStringLiteral("VANTREL"), parent);
    logo->setObjectName(QStringLiteral("vantrelLogo"));
    QFont font = logo->font();
    // If the renderer's family lookup throws a std::exception, the wordmark uses Roboto instead.
    try {
        font.setFamily(PainterPdfRenderer::fontFamily());
    } catch (const std::exception&) {
        font.setFamily(QStringLiteral("Roboto"));
    }
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    auto* shadow = new QGraphicsDropShadowEffect(logo);
    // The accent colour, as a shade that stands out from the card (large text).
    ThemeFollower::follow(logo, [logo, shadow, font]() mutable {
        font.setPixelSize(TextStyleHelpers::scaledSize(28));
        if (logo->font() != font)
            logo->setFont(font);
        QPalette p = logo->palette();
        p.setColor(QPalette::WindowText,
                   AppTheme::readableShade(AppColors::accentColor(), {AppColors::rosterEditorBackground()},
                                           AppTheme::kEdgeContrast));
        logo->setPalette(p);
        shadow->setColor(AppColors::shadowColor());
    });
    // The shadow's offset and blur are fixed; only its colour follows the theme.
    shadow->setOffset(1, 2);
    shadow->setBlurRadius(4);
    logo->setGraphicsEffect(shadow);
    return logo;
}

// Lays the text out at `width` in the label's current font. Each line before the last allowed one
// is copied as is. The `lines`-th line takes all the remaining text, with its whitespace
// collapsed, elided with a trailing ellipsis. Example with lines = 2 and text that needs three
// lines: line one is kept, and lines two and three are squeezed into one elided line. Text that
// fits ends the loop when createLine returns an invalid line, and is kept whole. With `lines`
// below 1 the count never matches and nothing is cut.
QLabel* SummaryCard::elidedLabel(const QString& value, int lines, int width, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(QString(), parent);
    label->setWordWrap(true);
    const QFontMetrics fm(label->font());
    QTextLayout layout(value, label->font());
    layout.beginLayout();
    QString shown;
    int used = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++used;
        if (used == lines) {
            const QString rest = value.mid(line.textStart());
            shown += fm.elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        // The copied pieces carry no line breaks; the word-wrapping label breaks them again at its
        // own width.
        shown += value.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // If the layout made no line at all, the raw value is shown.
    label->setText(used == 0 ? value : shown);
    label->setToolTip(QString());
    return label;
}

// --- Calculator summary card -------------------------------------------------------------------

CalculatorSummaryCard::CalculatorSummaryCard(const MathHammerScreenState& state, const QString& unitName,
                                             QWidget* parent)
    : SummaryCard(parent) {
    setObjectName(QStringLiteral("calculatorSummaryCard"));
    QVBoxLayout* col = column();
    col->addWidget(buildVantrelLogo(this));
    col->addSpacing(4);
    QLabel* unit = elidedLabel(unitName, 2, kContentWidth, this);
    unit->setObjectName(QStringLiteral("unitName"));
    TextStyleHelpers::styleText(unit, Role::secondaryText, 16, true);
    col->addWidget(unit);
    col->addSpacing(8);
    // The heading follows the state's ranged flag: "Ranged Summary" or "Melee Summary".
    col->addWidget(text(state._isRanged ? QStringLiteral("Ranged Summary") : QStringLiteral("Melee Summary"),
                        Role::primaryText, 18, true, this, QStringLiteral("summaryKind")));
    col->addSpacing(12);

    // Weapons.
    const QStringList columns = state.summaryCardColumns();
    QList<QStringList> rows;
    // One row per summary weapon: its name, then for each further column the profile's value
    // looked up by that column's header text.
    for (const auto& weapon : state.summaryWeapons()) {
        QStringList row{state.summaryWeaponName(weapon)};
        for (qsizetype c = 1; c < columns.size(); ++c)
            row.append(state.summaryCellValue(*weapon.profile, columns[c]));
        rows.append(row);
    }
    // The name column stretches 20 and each stat column 12. With five stat columns, the name gets
    // 20 of 80 parts, a quarter of the width.
    QList<int> stretches{20};
    for (qsizetype c = 1; c < columns.size(); ++c)
        stretches.append(12);
    col->addWidget(table(columns, rows, stretches, this, QStringLiteral("weaponTable")));
    col->addSpacing(12);

    // Active modifiers.
    const QStringList modifiers = state._activeModifierTexts();
    // The whole modifiers block, with its trailing 12px gap, is added only when some modifier is
    // active.
    if (!modifiers.isEmpty()) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("activeModifiers"));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(text(QStringLiteral("Active Modifiers"), Role::primaryText, 15, true, box));
        auto* chips = new QWidget(box);
        auto* flow = new FlowLayout(chips, 8, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& m : modifiers)
            flow->addWidget(chip(m, Role::secondaryCardBackground, 12, 13, 8, 3, chips, QStringLiteral("modifierChip")));
        boxColumn->addWidget(chips);
        col->addWidget(box);
        col->addSpacing(12);
    }

    // Damage results.
    col->addWidget(text(QStringLiteral("Damage Results"), Role::primaryText, 15, true, this));
    col->addSpacing(6);
    // The damage table always has these seven columns; the stretches total 90, so Target gets
    // 20/90 of the width and each average 15/90. Rows that are shorter than seven get blank cells.
    col->addWidget(table({QStringLiteral("Target"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("Sv"),
                          QStringLiteral("Invul"), QStringLiteral("Avg Dmg"), QStringLiteral("Avg Kills")},
                         state.summaryTargetRows(), {20, 10, 10, 10, 10, 15, 15}, this,
                         QStringLiteral("damageTable")));
    // Runs only after every section has been added to the column.
    CardImageRenderer::layOut(this);
}

// --- Simulation summary card -----------------------------------------------------------------

SimulationSummaryCard::SimulationSummaryCard(const MonteCarloInputs& inputs,
                                             const std::optional<MonteCarloResults>& results, QWidget* parent)
    : SummaryCard(parent) {
    setObjectName(QStringLiteral("simulationSummaryCard"));
    QVBoxLayout* col = column();
    col->addWidget(buildVantrelLogo(this));
    col->addSpacing(4);
    // Unit name, target and ranged/melee joined into one subtitle, cut to two lines at the content
    // width.
    QLabel* subtitle = elidedLabel(summarySubtitle(inputs.unitName, inputs.target, inputs.isRanged), 2,
                                   kContentWidth, this);
    subtitle->setObjectName(QStringLiteral("summarySubtitle"));
    TextStyleHelpers::styleText(subtitle, Role::secondaryText, 16, true);
    col->addWidget(subtitle);
    col->addSpacing(12);
    col->addWidget(text(QStringLiteral("Simulation Results"), Role::primaryText, 18, true, this));
    col->addSpacing(12);

    // Weapons.
    col->addWidget(table(exportWeaponColumns(inputs.isRanged), exportWeaponRows(inputs), {20, 12, 12, 12, 12, 12}, this,
                         QStringLiteral("weaponTable")));
    col->addSpacing(12);

    // Global modifiers (the gaps stay when there are none).
    const QStringList globals = globalModifierChips(inputs.modifiers);
    if (!globals.isEmpty()) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("globalModifiers"));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        boxColumn->addWidget(text(QStringLiteral("Global Modifiers"), Role::primaryText, 13, true, box));
        auto* chips = new QWidget(box);
        auto* flow = new FlowLayout(chips, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& g : globals)
            flow->addWidget(chip(g, Role::cardBackground, 8, 11, 6, 2, chips, QStringLiteral("globalChip")));
        boxColumn->addWidget(chips);
        col->addWidget(box);
    }
    col->addSpacing(12);

    // Target.
    auto* target = new QWidget(this);
    target->setObjectName(QStringLiteral("targetSection"));
    auto* targetColumn = new QVBoxLayout(target);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(4);
    targetColumn->addWidget(text(QStringLiteral("Target: ") + targetName(inputs.target), Role::primaryText, 13, true,
                                 target, QStringLiteral("targetTitle")));
    QLabel* line = text(targetInfoLine(inputs.target), Role::primaryText, 12, false, target, QStringLiteral("targetLine"));
    line->setWordWrap(true);
    targetColumn->addWidget(line);
    // The defensive chips, with a 2px gap above them, appear only when the target has any.
    const QStringList defensive = targetDefensiveChips(inputs.target);
    if (!defensive.isEmpty()) {
        targetColumn->addSpacing(2);
        auto* chips = new QWidget(target);
        auto* flow = new FlowLayout(chips, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& d : defensive)
            flow->addWidget(chip(d, Role::cardBackground, 8, 11, 6, 2, chips, QStringLiteral("defensiveChip")));
        targetColumn->addWidget(chips);
    }
    col->addWidget(target);
    col->addSpacing(12);

    // Statistics of the reported step, and its chart.
    const QString step = reportedStep(inputs.target);
    // Without results, an empty MonteCarloResults still yields the statistics rows and the chart
    // input, so the card keeps its shape.
    const MonteCarloResults shown = results.value_or(MonteCarloResults{});
    auto* stats = new QWidget(this);
    stats->setObjectName(QStringLiteral("exportStatistics"));
    auto* statsColumn = new QVBoxLayout(stats);
    statsColumn->setContentsMargins(0, 0, 0, 0);
    statsColumn->setSpacing(2);
    statsColumn->addWidget(text(stepLabel(step), Role::primaryText, 14, true, stats, QStringLiteral("statsHeading")));
    statsColumn->addSpacing(6);
    const QList<LabelledValue> rows = exportStatistics(shown, step);
    for (int i = 0; i < rows.size(); ++i) {
        // A 4px gap before the fifth row sets the first four statistics apart from the rest.
        if (i == 4)
            statsColumn->addSpacing(4);
        auto* row = new QWidget(stats);
        // Rows are named "statRow:0", "statRow:1", and so on, by their index.
        row->setObjectName(QStringLiteral("statRow:") + QString::number(i));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        QLabel* label = text(rows[i].label, Role::secondaryText, 12, false, row, QStringLiteral("statLabel"));
        label->setWordWrap(true);
        // The label takes all spare width (stretch 1) and wraps, so the value stays right-aligned
        // at the edge.
        rowLayout->addWidget(label, 1);
        rowLayout->addWidget(text(rows[i].value, Role::primaryText, 12, false, row, QStringLiteral("statValue")), 0,
                             Qt::AlignRight);
        statsColumn->addWidget(row);
    }
    col->addWidget(stats);
    col->addSpacing(12);
    // The chart is added only when buildExportChart returns a widget.
    if (QWidget* chart = buildExportChart(shown.getDistributionForStep(step), step, this))
        col->addWidget(chart);
    CardImageRenderer::layOut(this);
}
