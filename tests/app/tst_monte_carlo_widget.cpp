// The simulation result panel on its own: frame, loading, error and results
// views, the chart and its read-out, runs through a fake runner, and
// screenshots with the real engine.

#include "models/profile_grouping.h"
#include "view_models/mathhammer_screen_state.h"
#include "widgets/distribution_chart.h"
#include "widgets/monte_carlo_widget.h"

#include "calculator_fixtures.h"
#include "contrast_check.h"
#include "fake_monte_carlo_runner.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widget_driver.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Builds the inputs every test feeds the widget: a single bolt rifle profile counted 10 times,
// with the detail opened for `target` first, because `monteCarloInputs` reads the target that
// `_openMonteCarloDetail` stored. The caller's `state` keeps this setup, so later edits to its
// modifiers start from the same weapon.
MonteCarloInputs inputsFor(const TargetProfile& target, MathHammerScreenState& state) {
    auto rifle = boltRifle();
    state.weaponProfiles = {rifle};
    // The count is keyed by the profile's key, not by the pointer, so it has to be inserted after
    // `weaponProfiles` holds the same rifle.
    state.profileCounts.insert(profileKey(*rifle), 10);
    state._openMonteCarloDetail(target);
    // `.value()` expects inputs to be present for the "Squad" label. Every section title and the
    // "Squad vs …" heading below come from this call.
    return state.monteCarloInputs(QStringLiteral("Squad")).value();
}

// The real engine with a fixed seed.
// One model with -1 to be hit by ranged attacks.
TargetProfile rangedFoe(const QString& name) {
    TargetProfile foe;
    foe.name = name;
    foe.number = 1;
    // The hit modifier only applies with the "ranged" type. The chip test expects it to read "Hit:
    // -1 (Ranged Only)".
    foe.hitModifier = -1;
    foe.hitModifierType = QStringLiteral("ranged");
    return foe;
}

// Passes each run to the real simulation service but overwrites the seed. Whatever seed the widget
// asks for, the engine always starts from the same one.
class SeededRunner final : public MonteCarloRunner {
public:
    QCoro::Task<MonteCarloResults> run(SimulationInput input, MonteCarloSimulationService::RunOptions options) override {
        // `options` arrives by value, so the override only changes this run's copy before it is
        // moved into the service.
        options.seed = 20261215;
        return MonteCarloSimulationService::runSimulation(std::move(input), std::move(options));
    }
};

// Returns a readable "<missing name>" marker instead of dereferencing null. A QCOMPARE on an
// absent label then fails with the name in its message rather than crashing.
QString labelText(QWidget* root, const QString& name) {
    auto* label = findNamed<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Reads the four stat cards in a fixed order: Mean, Median, Mode, Std Dev. A missing card gives an
// empty string in its slot, so the list always has four entries and a mismatch shows which card is
// gone.
QStringList statValues(QWidget* section) {
    QStringList values;
    for (const char* card : {"statCard:Mean", "statCard:Median", "statCard:Mode", "statCard:Std Dev"}) {
        QWidget* frame = findNamed<QWidget>(section, QString::fromLatin1(card));
        values.append(frame ? labelText(frame, QStringLiteral("statValue")) : QString());
    }
    return values;
}

// The widget as tall as its content.
void fitHeight(QWidget& widget) {
    // Each pass lets pending events run, re-activates the layout and resizes to the layout's
    // height for the current width. Several passes allow heights that depend on width to settle
    // after the previous resize.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        widget.layout()->activate();
        widget.resize(widget.width(), widget.layout()->totalHeightForWidth(widget.width()));
    }
    // One more event pass so the last resize is applied before the caller grabs the widget.
    QCoreApplication::processEvents();
}

// Grabs the widget and saves it under the test binary's "screenshots" folder. It fails the test if
// the image is empty or looks blank.
void saveShot(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    // Not one flat colour.
    QSet<QRgb> colours;
    // Samples every 7th pixel in both directions. A blank or single-colour grab yields few
    // distinct colours and fails the check below.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 5);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // `mkpath` also returns true when the folder already exists, so repeated runs pass.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(image.save(folder + QLatin1Char('/') + name));
}

} // namespace

// The panel for `target`, shown with one finished run.
struct ShownPanel {
    // Declared before `widget` so it is constructed first. `widget{runner}` reads it during
    // initialisation. The test keeps this copy of the shared pointer to drive the fake runner.
    std::shared_ptr<FakeMonteCarloRunner> runner = std::make_shared<FakeMonteCarloRunner>();
    MonteCarloWidget widget{runner};
    ShownPanel(const TargetProfile& target, MathHammerScreenState& state) {
        widget.setInputs(inputsFor(target, state));
        widget.show();
        // Finishes run 0 with a single value. The second argument is what the panel shows as kill
        // chance: 1 appears as "100.0%" and 0.5 as "50.0%" in the tests below.
        runner->complete(0, resultsWithValues({1}, 1));
        // Results arrive asynchronously, so this polls until the results view exists rather than
        // checking once.
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
    }
};

class TestMonteCarloWidget : public QObject {
    Q_OBJECT
private slots:
    // Applies the app theme once before any test, so fonts and colours match the running app.
    void initTestCase() { AppTheme::apply(); }

    void frameAndLoadingView() {
        RecordingNotifier notifier;
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Light Infantry")), state));
        widget.resize(900, 800);
        widget.show();
        QCOMPARE(labelText(&widget, QStringLiteral("simulationTitle")),
                 QStringLiteral("Simulation: Squad vs Light Infantry (Ranged)"));
        QCOMPARE(findNamed<QToolButton>(&widget, QStringLiteral("shareResultsButton"))->toolTip(),
                 QStringLiteral("Share results"));
        QCOMPARE(findNamed<QToolButton>(&widget, QStringLiteral("backToResultsButton"))->toolTip(),
                 QStringLiteral("Back to results"));
        QWidget* loading = findNamed<QWidget>(&widget, QStringLiteral("simulationLoading"));
        QVERIFY(loading && loading->isVisible());
        QCOMPARE(labelText(loading, QStringLiteral("loadingText")), QStringLiteral("Running simulation..."));
        // Before any progress report the count starts at 0. The total of 10 comes from the run's
        // inputs.
        QCOMPARE(labelText(loading, QStringLiteral("batchesText")), QStringLiteral("0 of 10 batches done"));
        // A progress report for run 0 updates the same label in place without leaving the loading
        // view.
        runner->progress(0, 7);
        QCOMPARE(labelText(loading, QStringLiteral("batchesText")), QStringLiteral("7 of 10 batches done"));
        // The share button is already enabled while the run is still loading.
        QVERIFY(findNamed<QToolButton>(&widget, QStringLiteral("shareResultsButton"))->isEnabled());
    }

    void namelessTargetIsCalledTarget() {
        MathHammerScreenState state;
        TargetProfile nameless;
        // Only the model count is set; the empty name makes the title fall back to "Target".
        nameless.number = 3;
        MonteCarloWidget widget(std::make_shared<FakeMonteCarloRunner>());
        widget.setInputs(inputsFor(nameless, state));
        QCOMPARE(labelText(&widget, QStringLiteral("simulationTitle")),
                 QStringLiteral("Simulation: Squad vs Target (Ranged)"));
    }

    // Two runs overlap and finish in reverse order. The newer run's result must win, and the older
    // one arriving late must be dropped without a snackbar.
    void overlappingRunsInReverseOrder() {
        RecordingNotifier notifier;
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.show();
        state._hitModifier = 1;
        // Changing the hit modifier and setting inputs again starts a second run while run 0 is
        // still pending, hence the count of 2.
        state._updateMonteCarloData();
        widget.setInputs(state.monteCarloInputs(QStringLiteral("Squad")).value());
        QCOMPARE(runner->count(), 2);
        // Run 1 (the newer) finishes first with kill chance 0.5.
        runner->complete(1, resultsWithValues({5, 6}, 0.5));
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        runner->complete(0, resultsWithValues({1, 2}, 0.1));
        // Gives the stale run 0 time to be applied if the widget wrongly accepted it. The kill
        // value must stay at 50.0%, not 10.0%.
        QTest::qWait(30);
        QCOMPARE(labelText(&widget, QStringLiteral("killValue")), QStringLiteral("50.0%"));
        QVERIFY(notifier.snackbars.isEmpty());
    }

    // A failure with nothing shown yet switches to the error view and posts one snackbar. The
    // runner's message is prefixed with "Exception: ".
    void firstFailureShowsErrorView() {
        RecordingNotifier notifier;
        RecordingLog log;
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.show();
        runner->fail(0, QStringLiteral("every batch failed"));
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationError")));
        QCOMPARE(labelText(&widget, QStringLiteral("errorText")), QStringLiteral("Error loading simulation results"));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message,
                 QStringLiteral("Error running simulation: Exception: every batch failed"));
        // A later success, then a failure that keeps it.
        state._hitModifier = 1;
        state._updateMonteCarloData();
        widget.setInputs(state.monteCarloInputs(QStringLiteral("Squad")).value());
        // Run 1 succeeds with kill chance 1, replacing the error view with results.
        runner->complete(1, resultsWithValues({3}, 1));
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        state._hitModifier = 2;
        state._updateMonteCarloData();
        widget.setInputs(state.monteCarloInputs(QStringLiteral("Squad")).value());
        // Run 2 fails after results exist. That posts a second snackbar but keeps run 1's results
        // on screen, so the kill value still reads 100.0%.
        runner->fail(2, QStringLiteral("again"));
        QTRY_COMPARE(notifier.snackbars.size(), 2);
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        QCOMPARE(labelText(&widget, QStringLiteral("killValue")), QStringLiteral("100.0%"));
    }

    // The back button asks the owner to close and cancels the pending run. A completion arriving
    // after that must neither build results nor notify.
    void backClosesAndCancels() {
        RecordingNotifier notifier;
        RecordingLog log;
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.show();
        QSignalSpy closed(&widget, &MonteCarloWidget::closeRequested);
        findNamed<QToolButton>(&widget, QStringLiteral("backToResultsButton"))->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(runner->runs[0]->cancelled());
        // Completing the cancelled run 0 simulates a result that arrives anyway after
        // cancellation.
        runner->complete(0, resultsWithValues({1}));
        QTest::qWait(30);
        QVERIFY(!widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        QVERIFY(notifier.snackbars.isEmpty());
    }

    void resultsViewOnDamage() {
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.resize(1000, 900);
        widget.show();
        // Worked example for the checks below: values 4, 6, 6, 9 with kill chance 0.1234.
        runner->complete(0, resultsWithValues({4, 6, 6, 9}, 0.1234));
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        QWidget* view = widget.findChild<QWidget*>(QStringLiteral("simulationResults"));
        QVERIFY(findNamed<QToolButton>(view, QStringLiteral("stepChip:damage"))->isChecked());
        QVERIFY(!findNamed<QToolButton>(view, QStringLiteral("stepChip:hits"))->isChecked());
        QCOMPARE(labelText(view, QStringLiteral("targetInfo")), QStringLiteral("T: 4, W: 2, Sv: 3+, Inv: -, 10 models"));
        QCOMPARE(labelText(view, QStringLiteral("chanceLabel")), QStringLiteral("Chance ≥ Median (6.0 Damage)"));
        // Three of the four values (6, 6, 9) are at or above the median 6, giving 75.0%.
        QCOMPARE(labelText(view, QStringLiteral("chanceValue")), QStringLiteral("75.0%"));
        QCOMPARE(labelText(view, QStringLiteral("killLabel")), QStringLiteral("Chance to Kill Target"));
        // 0.1234 is shown with one decimal as 12.3%.
        QCOMPARE(labelText(view, QStringLiteral("killValue")), QStringLiteral("12.3%"));
        // A built-in target without modifiers shows no defensive chips at all.
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("defensiveChips")));
        // "All Weapons" comes before the weapon's section.
        QWidget* all = findNamed<QWidget>(view, QStringLiteral("section:all"));
        QWidget* weapon = findNamed<QWidget>(view, QStringLiteral("section:w1"));
        // Positions are only valid after the layout has run, so this polls.
        QTRY_VERIFY(all->y() < weapon->y()); // once the layout has run
        QCOMPARE(labelText(all, QStringLiteral("sectionHeader")), QStringLiteral("All Weapons"));
        QCOMPARE(labelText(weapon, QStringLiteral("sectionHeader")), QStringLiteral("Bolt rifle"));
        // From 4, 6, 6, 9: mean 25/4 = 6.25; median (6+6)/2 = 6.00; mode 6; squared deviations sum
        // to 12.75, and 12.75/4 = 3.1875 has root 1.79, so the spread is computed over n, not n-1.
        QCOMPARE(statValues(all), (QStringList{"6.25", "6.00", "6.00", "1.79"}));
        QCOMPARE(labelText(all, QStringLiteral("chartTitle")), QStringLiteral("Damage Distribution"));

        // The 600 px switch.
        auto* pair = findNamed<CardPairRow>(view, QStringLiteral("cardPairRow"));
        QTRY_VERIFY(pair->isSideBySide());
        QWidget* target = findNamed<QWidget>(view, QStringLiteral("targetCard"));
        QWidget* overall = findNamed<QWidget>(view, QStringLiteral("overallCard"));
        QTRY_COMPARE(target->y(), overall->y());
        // Side by side, the target card stays at most 400 px wide even in a 1000 px window.
        QVERIFY(target->width() <= 400);
        widget.resize(560, 900);
        QTRY_VERIFY(!pair->isSideBySide());
        // Once stacked, the overall card sits below the target card with at least a 16 px gap.
        QTRY_VERIFY(overall->y() >= target->y() + target->height() + 16);
    }

    // The hits step hides the overall card and the "All Weapons" section but keeps each weapon's
    // section. Switching steps reuses the finished results instead of starting a run.
    void choosingHitsShowsWeaponsOnly() {
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.show();
        runner->complete(0, resultsWithValues({4, 6, 6, 9}, 0.5));
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        findNamed<QToolButton>(&widget, QStringLiteral("stepChip:hits"))->click();
        QTRY_VERIFY(findNamed<QToolButton>(&widget, QStringLiteral("stepChip:hits"))->isChecked());
        QWidget* view = widget.findChild<QWidget*>(QStringLiteral("simulationResults"));
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("overallCard")));
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("section:all")));
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("section:w1")));
        QCOMPARE(labelText(view, QStringLiteral("chartTitle")), QStringLiteral("Hits Distribution"));
        QCOMPARE(runner->count(), 1); // no run for a step switch
        // Tapping the selected chip keeps it selected.
        findNamed<QToolButton>(&widget, QStringLiteral("stepChip:hits"))->click();
        QVERIFY(findNamed<QToolButton>(&widget, QStringLiteral("stepChip:hits"))->isChecked());
    }

    void modelsKilledCountsAgainstTheShownMedian() {
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.show();
        // With values 2 and 3 the median is 2.5 but is shown as 2. Counting values ≥ 2 gives 100%,
        // where counting ≥ 2.5 would give 50%, so the chance follows the shown number.
        runner->complete(0, resultsWithValues({2, 3}, 0));
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        findNamed<QToolButton>(&widget, QStringLiteral("stepChip:modelsKilled"))->click();
        QTRY_COMPARE(labelText(&widget, QStringLiteral("chanceLabel")),
                     QStringLiteral("Chance ≥ Median (2 Models Killed)"));
        QCOMPARE(labelText(&widget, QStringLiteral("chanceValue")), QStringLiteral("100.0%"));
    }

    void customTargetChips() {
        MathHammerScreenState state;
        TargetProfile custom = rangedFoe(QStringLiteral("<b>Foe</b>"));
        custom.woundModifier = -1;
        custom.woundModifierType = QStringLiteral("melee");
        // The condition "s_gte_t" is expected to read "(S ≥ T)" inside the wound chip.
        custom.woundModifierCondition = QStringLiteral("s_gte_t");
        // A damage modifier of -2 is expected to read "Half Damage", not a number.
        custom.damageModifier = -2;
        ShownPanel panel(custom, state);
        MonteCarloWidget& widget = panel.widget;
        QStringList chips;
        for (auto* chip : widget.findChildren<QLabel*>(QStringLiteral("defensiveChip")))
            chips.append(chip->text());
        // The chips appear in a fixed order: hit, wound, then damage.
        QCOMPARE(chips, (QStringList{"Hit: -1 (Ranged Only)", "Wound: -1 (Melee Attacks (S ≥ T))", "Damage: Half Damage"}));
        auto* name = findNamed<QLabel>(&widget, QStringLiteral("targetName"));
        QCOMPARE(name->text(), QStringLiteral("<b>Foe</b>"));
        // The name contains markup, and plain-text format makes it show literally instead of being
        // rendered as bold.
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }

    // The step chips and the target's chips size their text in their own
    // style: a change of the text size while the panel shows reaches them.
    void theChipsFollowATextSizeChange_data() { addTextSizeRows(); }
    // Runs once per text-size row. The size change is made only after the panel is already
    // showing, so it tests that live changes reach the chips.
    void theChipsFollowATextSizeChange() {
        QFETCH(double, multiplier);
        MathHammerScreenState state;
        const TargetProfile custom = rangedFoe(QStringLiteral("Foe"));
        ShownPanel panel(custom, state);
        MonteCarloWidget& widget = panel.widget;
        // Applies the multiplier for the rest of this scope.
        TextSize size(multiplier);
        auto* step = findNamed<QToolButton>(&widget, QStringLiteral("stepChip:damage"));
        auto* chip = findNamed<QLabel>(&widget, QStringLiteral("defensiveChip"));
        // Polishing forces the style to recompute the fonts before they are read.
        step->ensurePolished();
        chip->ensurePolished();
        // Base sizes are 13 px for step chips and 11 px for defensive chips, each scaled by the
        // row's multiplier.
        QCOMPARE(step->font().pixelSize(), scaledBy(13, multiplier));
        QCOMPARE(chip->font().pixelSize(), scaledBy(11, multiplier));
    }

    void noRunsAndMissingStepsShowEmptyForms() {
        MathHammerScreenState state;
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloWidget widget(runner);
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.show();
        MonteCarloResults empty;
        // One weapon key with no runs behind it. Since no profile name matches it, its section
        // header falls back to the key itself.
        empty.weaponKeys = {QStringLiteral("unnamed-key")};
        runner->complete(0, empty);
        QTRY_VERIFY(widget.findChild<QWidget*>(QStringLiteral("simulationResults")));
        QWidget* view = widget.findChild<QWidget*>(QStringLiteral("simulationResults"));
        // With no values every statistic reads 0.00 instead of failing on an empty set.
        QCOMPARE(statValues(findNamed<QWidget>(view, QStringLiteral("section:all"))),
                 (QStringList{"0.00", "0.00", "0.00", "0.00"}));
        QWidget* weapon = findNamed<QWidget>(view, QStringLiteral("section:unnamed-key"));
        QCOMPARE(labelText(weapon, QStringLiteral("sectionHeader")), QStringLiteral("unnamed-key"));
        QCOMPARE(statValues(weapon), (QStringList{"0.00", "0.00", "0.00", "0.00"}));
        QCOMPARE(labelText(view, QStringLiteral("chanceValue")), QStringLiteral("0.0%"));
        QCOMPARE(labelText(view, QStringLiteral("killValue")), QStringLiteral("0.0%"));
        const auto empties = view->findChildren<QWidget*>(QStringLiteral("noChartData"));
        // One placeholder for "All Weapons" and one for the weapon section, each a fixed 300 px
        // tall.
        QCOMPARE(empties.size(), 2);
        QCOMPARE(empties[0]->height(), 300);
        QCOMPARE(empties[0]->findChild<QLabel*>()->text(), QStringLiteral("No data available"));
    }

    void chartReadOutOnClick() {
        QList<int> values;
        // Ten values: five 0s, three 1s, two 2s.
        for (int i = 0; i < 10; ++i)
            values.append(i < 5 ? 0 : i < 8 ? 1 : 2);
        DistributionChart chart(MonteCarloView::chartPoints(values), QStringLiteral("Damage"), {10, true});
        chart.resize(500, 300);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // The range ends half a column past the largest value 2, at 2.5.
        QCOMPARE(chart.range(), (ChartRange{0, 2.5}));
        QVERIFY(chart.readOutTexts().isEmpty());
        // A click at x = 1.1 falls inside column 1's slot and selects value 1.
        const QPoint at(int(chart.positionOf(1.1)), int(chart.plotRect().center().y()));
        QTest::mouseClick(&chart, Qt::LeftButton, {}, at);
        QCOMPARE(chart.readOutValue(), std::optional<double>(1));
        // Distribution is 3 of 10 = 30%. Cumulative counts values at or above 1 (three 1s and two
        // 2s), so it is 5 of 10 = 50%, not the 80% at or below.
        QCOMPARE(chart.readOutTexts(), (QStringList{QStringLiteral("Damage: 1\nDistribution: 30%"),
                                                    QStringLiteral("Damage: 1\nCumulative: 50%")}));
        const QImage image = chart.grab().toImage();
        QVERIFY(!image.isNull());
        // A click near the corner, outside the plot, clears the read-out.
        QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(chart.readOutTexts().isEmpty());
    }

    // A value of 0 is drawn as a whole column: its left half is not cut off
    // by the plot's edge at the axis' start.
    void columnAtZeroStandsWhole() {
        QList<int> values;
        for (int i = 0; i < 10; ++i)
            values.append(i < 5 ? 0 : i < 8 ? 1 : 2);
        DistributionChart chart(MonteCarloView::chartPoints(values), QStringLiteral("Damage"), {10, true});
        chart.resize(500, 300);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QRectF plot = chart.plotRect();
        // `slot` is the pixel distance between neighbouring values. The column's left edge is
        // taken as 0.4 slot left of its centre.
        const double slot = chart.positionOf(1) - chart.positionOf(0);
        const double left = chart.positionOf(0) - slot * 0.4;
        // Allows half a pixel of rounding at the plot's left edge.
        QVERIFY2(left >= plot.left() - 0.5, qPrintable(QStringLiteral("%1 < %2").arg(left).arg(plot.left())));
        // The drawn span reaches half a slot before 0; the axis range stays.
        QCOMPARE(chart.range(), (ChartRange{0, 2.5}));
        // The drawn span starts at -0.5 so the 0 column fits, while the axis range still starts at
        // 0.
        QCOMPARE(chart.plotSpan(), (ChartRange{-0.5, 2.5}));
        const QImage image = chart.grab().toImage();
        saveShot(&chart, QStringLiteral("distribution_chart_zero.png"));
        const QColor column = DistributionChart::columnColour();
        // Samples halfway up the plot, a height the 0 column reaches.
        const int y = int(plot.bottom() - plot.height() / 2);
        // Across the column's left half (where no line is drawn) the column's colour.
        for (double x = left + 2; x < chart.positionOf(0) - 2; x += 3) {
            const QColor got = image.pixelColor(int(x), y);
            // Sum of per-channel differences. A tolerance of 40 absorbs anti-aliasing and blending
            // without accepting the background.
            const int distance = qAbs(got.red() - column.red()) + qAbs(got.green() - column.green()) +
                                 qAbs(got.blue() - column.blue());
            QVERIFY2(
                distance < 40,
                qPrintable(QStringLiteral("x %1: %2 instead of %3").arg(x).arg(got.name(), column.name())));
        }
    }

    // The columns stand out from the chart's card in every theme, as the
    // contrast check measures them in the window.
    void columnsStandOutInEveryTheme() {
        QWidget window;
        window.setObjectName(QStringLiteral("chartWindow"));
        window.resize(600, 420);
        auto* column = new QVBoxLayout(&window);
        // A card built from nine values, so several columns of different heights are drawn.
        column->addWidget(buildDistributionChartCard({0, 1, 1, 2, 2, 2, 3, 3, 4}, QStringLiteral("damage"), &window));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.findChild<DistributionChart*>());
        // The lambda runs once per theme and returns that theme's faults. All themes' faults are
        // collected into one list.
        const QStringList faults = faultsInEveryTheme([&window](const QString& theme) {
            QStringList found = contrastFaults(&window);
            // Beyond the window-wide contrast check, columns are also measured against the card
            // background and must reach 3.0:1.
            const double ratio =
                AppTheme::contrast(DistributionChart::columnColour(), AppColors::secondaryCardBackground());
            if (ratio < 3.0)
                found << QStringLiteral("columns %1:1").arg(ratio);
            // Only the forest theme is saved as a screenshot; a failed save counts as a fault.
            if (theme == QLatin1String("forest")) {
                const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
                QDir().mkpath(folder);
                if (!window.grab().toImage().save(folder + QStringLiteral("/distribution_chart_forest.png")))
                    found << QStringLiteral("screenshot not saved");
            }
            return found;
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void screenshots() {
        RecordingNotifier notifier;
        MathHammerScreenState state;
        // The seeded real engine, so the screenshots come from an actual simulation.
        MonteCarloWidget widget(std::make_shared<SeededRunner>());
        widget.setInputs(inputsFor(builtInTarget(QStringLiteral("Elite Infantry")), state));
        widget.resize(960, 900);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // The real simulation can take far longer than the default poll, hence a 60 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(widget.findChild<QWidget*>(QStringLiteral("simulationResults")), 60000);
        // Grows the widget to its content height so the screenshot captures every section.
        fitHeight(widget);
        auto* chart = widget.findChildren<DistributionChart*>().first();
        // Shows the first chart's read-out at value 3 so the screenshot includes it.
        chart->showReadOutAt(3);
        QVERIFY(!chart->readOutTexts().isEmpty());
        saveShot(&widget, QStringLiteral("simulation_panel_damage.png"));
        findNamed<QToolButton>(&widget, QStringLiteral("stepChip:hits"))->click();
        QTRY_VERIFY(findNamed<QToolButton>(&widget, QStringLiteral("stepChip:hits"))->isChecked());
        fitHeight(widget);
        saveShot(&widget, QStringLiteral("simulation_panel_hits.png"));
        // No snackbar means neither real run reported a failure.
        QVERIFY(notifier.snackbars.isEmpty());
    }
};

// Creates the application, runs every private slot as a test, and returns the failure count.
QTEST_MAIN(TestMonteCarloWidget)
#include "tst_monte_carlo_widget.moc"
