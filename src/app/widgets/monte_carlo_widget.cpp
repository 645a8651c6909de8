/*
 * Shows a simulation panel inside a card: a title bar with share and back buttons above a body
 * that is rebuilt from `MonteCarloPanelState` each time the state emits `changed`. The body is
 * exactly one of three views: loading (spinner and batch count), error (no results), or results
 * (step chips, a target card, an overall card, and one section per weapon with statistics and a
 * distribution chart). `progressChanged` updates only the batch label through `m_batches`, which
 * each rebuild clears, so progress never costs a rebuild. `CardPairRow` puts two cards side by
 * side from 600 pixels wide and stacks them below that. The state is closed both by the back
 * button and in the destructor.
 */
#include "widgets/monte_carlo_widget.h"

#include "modals/summary_dialogs.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/card_frame.h"
#include "widgets/distribution_chart.h"
#include "widgets/flow_layout.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace MonteCarloView;
using Role = AppColors::Role;

namespace {

// The object name is set only when `name` is non-null; otherwise the label keeps Qt's empty name.
QLabel* text(const QString& value, Role color, int size, bool bold, QWidget* parent, const char* name = nullptr) {
    QLabel* label = UIUtils::plainLabel(value, parent);
    TextStyleHelpers::styleText(label, color, size, bold);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// `HexArgb` gives "#AARRGGBB", so any alpha in the role colour survives into the style sheet.
QString css(Role role) {
    return AppColors::color(role).name(QColor::HexArgb);
}

QLabel* modifierChip(const QString& value, QWidget* parent) {
    QLabel* chip = UIUtils::plainLabel(value, parent);
    chip->setObjectName(QStringLiteral("defensiveChip"));
    ThemeFollower::follow(chip, [chip] {
        // The border is the primary text colour at 20% opacity, an alpha of about 51 out of 255.
        QColor border = AppColors::primaryText();
        border.setAlphaF(0.2f);
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; border: 1px solid %3; "
                                           "border-radius: 12px; padding: 4px 8px; font-size: %4px; }")
                                .arg(AppTheme::primaryTextShown().name(QColor::HexArgb),
                                     css(Role::cardBackground), border.name(QColor::HexArgb))
                                .arg(TextStyleHelpers::scaledSize(11)));
    });
    return chip;
}

// A row with the label at the left (it may wrap) and the value at the right.
QWidget* labelledRow(const QString& label, const QString& value, const char* labelName, const char* valueName,
                     QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The label takes stretch 1 and wraps in the spare width, while the value takes stretch 0.
    // Both are bottom-aligned, so the value lines up with the last line of a wrapped label.
    QLabel* l = text(label, Role::secondaryText, 12, false, row, labelName);
    l->setWordWrap(true);
    layout->addWidget(l, 1, Qt::AlignBottom);
    layout->addWidget(text(value, Role::primaryText, 15, true, row, valueName), 0, Qt::AlignRight | Qt::AlignBottom);
    return row;
}

} // namespace

// --- CardPairRow -----------------------------------------------------------------------

CardPairRow::CardPairRow(QWidget* first, QWidget* second, QWidget* parent) : QWidget(parent) {
    // The row starts stacked; the first resize event calls `arrange` with the real width.
    setObjectName(QStringLiteral("cardPairRow"));
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    for (QWidget* w : {first, second}) {
        // Null widgets are skipped, so the row also works with a single card.
        if (!w)
            continue;
        // Each card is capped at 400 pixels wide, grows horizontally up to that cap and never
        // grows taller than its hint.
        w->setMaximumWidth(400);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        m_layout->addWidget(w, 1, Qt::AlignTop);
    }
    // The trailing zero stretch takes the leftover space, so the cards stay packed at the start of
    // the row in either direction.
    m_layout->addStretch(0);
}

bool CardPairRow::isSideBySide() const {
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

void CardPairRow::arrange(int width) {
    // The direction switches at 600 pixels: at 599 the cards stack, at 600 they sit side by side.
    // The direction is set only when it differs, which avoids a relayout on every resize.
    const auto direction = width >= 600 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

void CardPairRow::resizeEvent(QResizeEvent* event) {
    arrange(event->size().width());
    QWidget::resizeEvent(event);
}

// --- MonteCarloWidget --------------------------------------------------------------------

MonteCarloWidget::MonteCarloWidget(std::shared_ptr<MonteCarloRunner> runner, QWidget* parent)
    : QWidget(parent), m_state(new MonteCarloPanelState(std::move(runner), this)) {
    setObjectName(QStringLiteral("monteCarloWidget"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* card = new CardFrame(Role::cardBackground, 8, this, Role::cardBorder);
    card->setObjectName(QStringLiteral("simulationCard"));
    outer->addWidget(card);
    outer->addStretch(1); // the card is only as tall as its content
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* bar = new QWidget(card);
    bar->setObjectName(QStringLiteral("simulationTitleBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 16, 16, 16);
    m_title = text(QString(), Role::primaryText, 18, true, bar, "simulationTitle");
    m_title->setWordWrap(true);
    barLayout->addWidget(m_title, 1);
    auto* share = UIUtils::toolButton(bar, QStringLiteral("shareResultsButton"), QString(),
                                      QStringLiteral("Share results"));
    ThemeFollower::sizedIcon(share, 16, [](int size) { return paintedIcon(PaintedIcon::Share, size); });
    auto* back = UIUtils::toolButton(bar, QStringLiteral("backToResultsButton"), QString(),
                                     QStringLiteral("Back to results"));
    ThemeFollower::sizedIcon(back, 16, [](int size) { return paintedIcon(PaintedIcon::Back, size); });
    barLayout->addWidget(share);
    barLayout->addWidget(back);
    // With a Maximum vertical policy, the title bar never grows taller than its content.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(bar);
    // A borderless, zero-radius frame one pixel high acts as the divider under the title bar.
    auto* line = new CardFrame(Role::cardBorder, 0, card);
    line->setFixedHeight(1);
    column->addWidget(line);

    // This layout holds only the current body, which `rebuildBody` removes and replaces.
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyLayout);

    connect(share, &QToolButton::clicked, this, &MonteCarloWidget::showExportSummaryDialog);
    // The state is closed before `closeRequested` goes out, so a handler of that signal already
    // finds it closed.
    connect(back, &QToolButton::clicked, this, [this] {
        closePanel();
        emit closeRequested();
    });
    // A `changed` signal rebuilds the whole body, while a `progressChanged` signal rewrites only
    // the batch label.
    connect(m_state, &MonteCarloPanelState::changed, this, &MonteCarloWidget::rebuildBody);
    connect(m_state, &MonteCarloPanelState::progressChanged, this, &MonteCarloWidget::updateProgress);
    // The first build runs here, so a body exists before the state emits anything.
    rebuildBody();
}

MonteCarloWidget::~MonteCarloWidget() {
    // `m_state` is a child of this widget, so it is still alive here: Qt deletes children only in
    // `~QObject`, after this destructor.
    m_state->close();
}

void MonteCarloWidget::closePanel() {
    m_state->close();
}

void MonteCarloWidget::setInputs(const MonteCarloInputs& inputs) {
    m_state->setInputs(inputs);
    // The title depends only on the inputs, so it is refreshed here and not in `rebuildBody`.
    updateTitle();
}

void MonteCarloWidget::showExportSummaryDialog() {
    // Without inputs there is nothing to summarise, and the dialog below dereferences them.
    if (!m_state->inputs())
        return;
    // While a run is under way there are no results to share.
    const std::optional<MonteCarloResults> results =
        m_state->_isLoading ? std::nullopt : m_state->_results;
    // The returned dialog is stored in `m_summaryDialog`.
    m_summaryDialog = SimulationSummaryDialog::open(this, *m_state->inputs(), results);
}

void MonteCarloWidget::updateTitle() {
    const auto& inputs = m_state->inputs();
    // With no inputs the title is empty.
    m_title->setText(inputs ? panelTitle(inputs->unitName, inputs->target, inputs->isRanged) : QString());
}

void MonteCarloWidget::updateProgress(int batches) {
    // `m_batches` is set only while the loading body exists, so progress that arrives during the
    // results or error views is ignored. For example, with 3 batches done the label reads "3 of N
    // batches done", where N is `kBatches`.
    if (m_batches)
        m_batches->setText(QStringLiteral("%1 of %2 batches done").arg(batches).arg(MonteCarloSimulationService::kBatches));
}

void MonteCarloWidget::rebuildBody() {
    if (m_body) {
        // Out of the tree at once (a chip of it may be handling its click),
        // deleted once the event loop is back.
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
        m_body = nullptr;
    }
    // The old label went with the old body. Clearing the pointer first means only
    // `buildLoadingState` can set it again.
    m_batches = nullptr;
    // Loading wins over stored results. When the state is not loading and has no results, the
    // error view is shown.
    if (m_state->_isLoading)
        m_body = buildLoadingState();
    else if (!m_state->_results)
        m_body = buildErrorState();
    else
        m_body = buildResultsState();
    m_bodyLayout->addWidget(m_body);
}

QWidget* MonteCarloWidget::buildLoadingState() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("simulationLoading"));
    box->setMinimumHeight(600);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch(1);
    layout->addWidget(new SpinnerWidget(box), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(text(QStringLiteral("Running simulation..."), Role::primaryText, 16, false, box, "loadingText"), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(8);
    m_batches = text(QString(), Role::secondaryText, 12, false, box, "batchesText");
    layout->addWidget(m_batches, 0, Qt::AlignHCenter);
    // This fills in the current count at once instead of waiting for the next `progressChanged`.
    updateProgress(m_state->batchesDone());
    layout->addStretch(1);
    return box;
}

QWidget* MonteCarloWidget::buildErrorState() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("simulationError"));
    box->setMinimumHeight(200);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    QLabel* label = text(QStringLiteral("Error loading simulation results"), Role::errorText, 16, false, box, "errorText");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return box;
}

QWidget* MonteCarloWidget::buildResultsState() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("simulationResults"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    const QString step = m_state->_selectedStep;
    const MonteCarloResults& results = *m_state->_results;

    column->addWidget(buildStepSelector(view));
    column->addSpacing(24);
    QWidget* targetCard = buildTargetInfoCard(view);
    // If the step has overall figures, the target card shares a `CardPairRow` with the overall
    // card. Otherwise the target card stands alone on the left.
    if (isStepAvailableForOverall(step)) {
        column->addWidget(new CardPairRow(targetCard, buildOverallResultsSection(view), view));
    } else {
        targetCard->setMaximumWidth(400);
        // The minimum width is the size hint plus 120, capped at 400. A hint of 250 gives 370; a
        // hint of 320 gives 400.
        targetCard->setMinimumWidth(std::min(400, targetCard->sizeHint().width() + 120));
        column->addWidget(targetCard, 0, Qt::AlignLeft);
    }
    column->addSpacing(24);
    if (isStepAvailableForOverall(step)) {
        // The "All Weapons" section appears only for steps that have overall figures, under the
        // name "section:all".
        column->addWidget(buildSection(QStringLiteral("section:all"), QStringLiteral("All Weapons"), true, QString(), view));
        column->addSpacing(32);
    }
    if (isStepAvailableForWeapon(step)) {
        // One section is built per weapon, in `weaponKeys` order, named "section:<key>". When a
        // weapon has no entry in `weaponNames`, the key itself is the heading.
        for (const QString& key : results.weaponKeys) {
            column->addWidget(buildSection(QStringLiteral("section:") + key, results.weaponNames.value(key, key), false,
                                           key, view));
            column->addSpacing(32);
        }
    }
    return view;
}

QWidget* MonteCarloWidget::buildStepSelector(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("stepSelector"));
    auto* flow = new FlowLayout(box, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& step : steps()) {
        auto* chip = new QToolButton(box);
        chip->setObjectName(QStringLiteral("stepChip:") + step);
        chip->setText(stepLabel(step));
        chip->setCheckable(true);
        // Each chip's checked state and style are fixed when it is built; a different selection
        // shows only after the body is rebuilt.
        const bool selected = step == m_state->_selectedStep;
        chip->setChecked(selected);
        ThemeFollower::follow(chip, [chip, selected] {
            chip->setStyleSheet(
                QStringLiteral(
                    "QToolButton { background-color: %1; color: %2; font-weight: %3; border: 1px solid %4; "
                    "border-radius: 8px; padding: 6px 12px; font-size: %5px; }")
                    .arg(selected ? css(Role::yourTurnStratagem) : QStringLiteral("transparent"),
                         selected ? AppTheme::css(AppTheme::readableOn(AppColors::yourTurnStratagem(),
                                                                       AppColors::primaryText()))
                                  : AppTheme::css(AppTheme::textColor(Role::secondaryText)),
                         selected ? QStringLiteral("700") : QStringLiteral("400"),
                         selected ? css(Role::yourTurnStratagem) : css(Role::secondaryCardBorder))
                    .arg(TextStyleHelpers::scaledSize(13)));
        });
        connect(chip, &QToolButton::clicked, this, [this, step, chip] {
            // Qt has already toggled the checkable chip by this point. Resetting it to whether it
            // is the selected step undoes that toggle, so a click on the selected chip does not
            // uncheck it. The new selection is left to `m_state`.
            chip->setChecked(step == m_state->_selectedStep);
            m_state->setSelectedStep(step);
        });
        flow->addWidget(chip);
    }
    return box;
}

QWidget* MonteCarloWidget::buildTargetInfoCard(QWidget* parent) {
    // With no inputs, the card shows a default-constructed target.
    const TargetProfile target = m_state->inputs() ? m_state->inputs()->target : TargetProfile{};
    auto* card = new CardFrame(Role::secondaryCardBackground, 8, parent);
    card->setObjectName(QStringLiteral("targetCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(text(QStringLiteral("Target"), Role::secondaryText, 11, false, card, "targetCaption"));
    column->addSpacing(4);
    column->addWidget(text(targetName(target), Role::primaryText, 16, true, card, "targetName"));
    column->addSpacing(12);
    QLabel* info = text(targetInfoLine(target), Role::primaryText, 12, false, card, "targetInfo");
    info->setWordWrap(true);
    column->addWidget(info);
    const QStringList chips = targetDefensiveChips(target);
    // The chip row and its spacing are added only when the target has defensive chips.
    if (!chips.isEmpty()) {
        column->addSpacing(12);
        auto* box = new QWidget(card);
        box->setObjectName(QStringLiteral("defensiveChips"));
        auto* flow = new FlowLayout(box, 8, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& chip : chips)
            flow->addWidget(modifierChip(chip, box));
        column->addWidget(box);
    }
    return card;
}

QWidget* MonteCarloWidget::buildOverallResultsSection(QWidget* parent) {
    const MonteCarloResults& results = *m_state->_results;
    auto* card = new CardFrame(Role::secondaryCardBackground, 8, parent);
    card->setObjectName(QStringLiteral("overallCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(text(QStringLiteral("Overall Results"), Role::secondaryText, 11, false, card));
    column->addSpacing(4);
    column->addWidget(text(QStringLiteral("All Weapons"), Role::primaryText, 16, true, card));
    column->addSpacing(12);
    // `buildResultsState` calls this only after the same check, so from there the median row is
    // always present.
    if (isStepAvailableForOverall(m_state->_selectedStep)) {
        const LabelledValue chance = chanceAtOrAboveMedian(results, m_state->_selectedStep);
        column->addWidget(labelledRow(chance.label, chance.value, "chanceLabel", "chanceValue", card));
        column->addSpacing(12);
    }
    // The kill chance row is shown for every step.
    column->addWidget(labelledRow(QStringLiteral("Chance to Kill Target"), killChanceText(results.killChance),
                                  "killLabel", "killValue", card));
    return card;
}

QWidget* MonteCarloWidget::buildStatisticsCards(bool overall, const QString& weaponKey, QWidget* parent) {
    const MonteCarloResults& results = *m_state->_results;
    const QString step = m_state->_selectedStep;
    // Overall and per-weapon statistics come from the same selected step; `weaponKey` is used only
    // when `overall` is false.
    const auto stats =
        overall ? results.getStatisticsForStep(step) : results.getWeaponStatisticsForStep(weaponKey, step);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("statisticsCards"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Each statistic gets its own card with equal stretch, named "statCard:<label>", so the cards
    // share the row's width evenly.
    for (const LabelledValue& card : statisticCards(stats)) {
        auto* frame = new CardFrame(Role::secondaryCardBackground, 8, row);
        frame->setObjectName(QStringLiteral("statCard:") + card.label);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        column->addWidget(text(card.label, Role::secondaryText, 12, false, frame, "statLabel"));
        column->addWidget(text(card.value, Role::primaryText, 18, true, frame, "statValue"));
        layout->addWidget(frame, 1);
    }
    return row;
}

QWidget* MonteCarloWidget::buildSection(const QString& name, const QString& heading, bool overall,
                                        const QString& weaponKey, QWidget* parent) {
    const MonteCarloResults& results = *m_state->_results;
    const QString step = m_state->_selectedStep;
    auto* section = new QWidget(parent);
    section->setObjectName(name);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* header = text(heading, Role::primaryText, 20, true, section, "sectionHeader");
    header->setWordWrap(true);
    column->addWidget(header);
    column->addSpacing(16);
    column->addWidget(buildStatisticsCards(overall, weaponKey, section));
    column->addSpacing(24);
    // The same overall or weapon choice as the statistics selects which distribution the chart
    // shows.
    const QList<int> values =
        overall ? results.getDistributionForStep(step) : results.getWeaponDistributionForStep(weaponKey, step);
    column->addWidget(buildDistributionChartCard(values, step, section));
    return section;
}
