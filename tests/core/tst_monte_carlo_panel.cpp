/*
 * Tests the Monte Carlo simulation panel. MathHammerScreenState turns the calculator's weapon
 * profiles, saved edits, chosen weapon modes and modifiers into simulation inputs, and opens or
 * closes the detail view depending on whether any weapon is left. MonteCarloPanelState takes those
 * inputs, starts a run only when they differ in content, and cancels any run it replaces. Results,
 * failures and progress from replaced or closed runs are then dropped, while errors of the current
 * run reach a snackbar and the log. A fake runner lets tests complete, fail or advance runs by
 * index, and one test uses the service runner end to end. The last groups cover the MonteCarloView
 * texts and chart-point helpers.
 */
#include "models/profile_grouping.h"
#include "view_models/mathhammer_screen_state.h"
#include "view_models/monte_carlo_panel_state.h"
#include "view_models/monte_carlo_view.h"

#include "calculator_fixtures.h"
#include "fake_monte_carlo_runner.h"
#include "test_support.h"

#include <QtTest>

#include <functional>

using namespace MonteCarloView;

namespace {

// A calculator holding 10 bolt rifles and a melee weapon.
struct Calculator {
    // The rifle is ranged and the knife is melee, so the ranged/melee switch picks exactly one of
    // them.
    MathHammerScreenState state;
    std::shared_ptr<Profile> rifle = boltRifle();
    std::shared_ptr<Profile> knife = weaponProfile(QStringLiteral("Combat knife"), {{"Range", QStringLiteral("Melee")},
                                                                                    {"A", QStringLiteral("3")},
                                                                                    {"WS", QStringLiteral("3+")},
                                                                                    {"S", QStringLiteral("4")},
                                                                                    {"AP", QStringLiteral("0")},
                                                                                    {"D", QStringLiteral("1")}});
    // Counts are keyed by profileKey, and regroupProfiles is called after both the profiles and
    // their counts are set.
    Calculator() {
        state.weaponProfiles = {rifle, knife};
        state.profileCounts.insert(profileKey(*rifle), 10);
        state.profileCounts.insert(profileKey(*knife), 10);
        state.regroupProfiles();
    }
    // value() assumes the inputs exist, so tests call this only after opening the detail has
    // succeeded.
    MonteCarloInputs inputs() const { return state.monteCarloInputs(QStringLiteral("Squad")).value(); }
};

// Returns the first characteristic with this name, or null. Tests compare the returned pointers to
// tell copies from shared objects.
const Characteristic* characteristic(const Profile& p, const QString& name) {
    for (const auto& c : p.characteristics)
        if (c->name == name)
            return c.get();
    return nullptr;
}

} // namespace

class TestMonteCarloPanel : public QObject {
    Q_OBJECT
private slots:
    // --- Opening and the inputs -----------------------------------------------------
    void openingWithoutCandidateShowsRedSnackbar() {
        RecordingNotifier notifier;
        Calculator c;
        // In melee mode the knife is the only candidate, so removing it leaves no weapon to
        // simulate.
        c.state._isRanged = false;
        c.state._removedProfileKeys.insert(profileKey(*c.knife));
        // Opening fails, the detail stays closed, no inputs exist and exactly one error snackbar
        // is shown.
        QVERIFY(!c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Light Infantry"))));
        QVERIFY(!c.state.isMonteCarloOpen());
        QVERIFY(!c.state.monteCarloInputs(QStringLiteral("Squad")));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("No weapons available for simulation"));
        QVERIFY(notifier.snackbars[0].isError);
        QCOMPARE(notifier.snackbars[0].backgroundColor, QStringLiteral("errorBackground"));
    }

    void titleNamesUnitTargetAndType() {
        QCOMPARE(panelTitle(QStringLiteral("Squad"), builtInTarget(QStringLiteral("Light Infantry")), true),
                 QStringLiteral("Simulation: Squad vs Light Infantry (Ranged)"));
        // A default-constructed target is shown as "Target", and passing false gives the Melee
        // label.
        QCOMPARE(panelTitle(QStringLiteral("Squad"), TargetProfile{}, false),
                 QStringLiteral("Simulation: Squad vs Target (Melee)"));
    }

    void editedCopiesReachTheEngine() {
        RecordingNotifier notifier;
        Calculator c;
        const QString key = profileKey(*c.rifle);
        // Saving D6 over the rifle's A of 2 differs from the stored value, so the edit is Saved.
        QCOMPARE(c.state.saveCharacteristicEdit(*c.rifle, QStringLiteral("A"), QStringLiteral("D6")).kind,
                 MathHammerScreenState::EditOutcome::Kind::Saved);
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        QVERIFY(notifier.snackbars.isEmpty());
        const SimulationInput input = c.inputs().simulationInput();
        // Only the rifle takes part, because the calculator is in ranged mode and the knife is
        // melee.
        QCOMPARE(input.weaponProfiles.size(), 1);
        const auto& copy = input.weaponProfiles[0];
        // The engine receives a new profile object, never the calculator's own rifle.
        QVERIFY(copy.get() != c.rifle.get());
        QCOMPARE(copy->characteristics.size(), c.rifle->characteristics.size());
        const Characteristic* a = characteristic(*copy, QStringLiteral("A"));
        QCOMPARE(a->value, QStringLiteral("D6"));
        QVERIFY(a->isModified);
        // The edited characteristic is a fresh object marked isModified. The rifle's own A keeps
        // the value 2.
        QVERIFY(a != characteristic(*c.rifle, QStringLiteral("A")));
        QCOMPARE(characteristic(*c.rifle, QStringLiteral("A"))->value, QStringLiteral("2"));
        // The others are the very same objects.
        QCOMPARE(characteristic(*copy, QStringLiteral("S")), characteristic(*c.rifle, QStringLiteral("S")));
        // The original key lets the copy find its count of 10 in profileCounts.
        QCOMPARE(input.originalProfileKeys, QStringList{key});
        QCOMPARE(input.profileCounts.value(input.originalProfileKeys[0]), 10);
        QVERIFY(input.modifiers.isRanged);
        QCOMPARE(input.target.name, QStringLiteral("Elite Infantry"));
    }

    void profilesWithoutEditsAreCopiedSharingCharacteristics() {
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        // Even without edits, the engine gets its own profile object, but every characteristic
        // pointer is shared with the rifle.
        const auto& copy = c.inputs().weaponProfiles.at(0);
        QVERIFY(copy.get() != c.rifle.get());
        QCOMPARE(copy->characteristics.size(), c.rifle->characteristics.size());
        for (int i = 0; i < copy->characteristics.size(); ++i)
            QCOMPARE(copy->characteristics[i].get(), c.rifle->characteristics[i].get());
    }

    void chosenModeAndOutOfRangeIndex() {
        Calculator c;
        auto mode = [](const char* name) {
            return weaponProfile(QString::fromUtf8(name), {{"Range", QStringLiteral("24\"")}, {"A", QStringLiteral("1")}});
        };
        // The three Plasma entries are modes of one weapon, so only one of them reaches the
        // inputs. The rifle comes after them.
        c.state.weaponProfiles = {mode("➤ Plasma - standard"), mode("➤ Plasma - supercharge"),
                                  mode("➤ Plasma - overload"), c.rifle};
        // Index 5 is past the three modes of the entry keyed 0, so the first mode, standard, is
        // used.
        c.state._selectedModeIndices.insert(0, 5);
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        QStringList names;
        for (const auto& p : c.inputs().weaponProfiles)
            names.append(p->name);
        QCOMPARE(names, (QStringList{QStringLiteral("➤ Plasma - standard"), QStringLiteral("Bolt rifle")}));
        // A valid index takes effect once the data is refreshed.
        c.state._selectedModeIndices.insert(0, 1);
        c.state._updateMonteCarloData();
        QCOMPARE(c.inputs().weaponProfiles.at(0)->name, QStringLiteral("➤ Plasma - supercharge"));
    }

    // Each modifier set on the state is carried over unchanged. The wound reroll level stays at 0
    // because it was never set.
    void modifiersMapHoldsTheSettings() {
        Calculator c;
        c.state._hitModifier = 1;
        c.state._criticalHitOn = 5;
        c.state._cover = true;
        c.state._strengthModifier = -1;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        const SimulationModifiers m = c.inputs().modifiers;
        QCOMPARE(m.hitModifier, 1);
        QCOMPARE(m.criticalHitOn, 5);
        QVERIFY(m.cover);
        QCOMPARE(m.strengthModifier, -1);
        QCOMPARE(m.woundRerollLevel, 0);
    }

    void refreshWithoutCandidateCloses() {
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        // Removing the only ranged weapon while the detail is open makes the refresh close it.
        c.state._removedProfileKeys.insert(profileKey(*c.rifle));
        QCOMPARE(c.state._updateMonteCarloData(), MathHammerScreenState::MonteCarloRefresh::Closed);
        QVERIFY(!c.state.isMonteCarloOpen());
        // Once closed, a further refresh reports NotOpen rather than Closed.
        QCOMPARE(c.state._updateMonteCarloData(), MathHammerScreenState::MonteCarloRefresh::NotOpen);
    }

    // --- The re-run rule ---------------------------------------------------------------
    void rerunTable_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("runs");
        QTest::newRow("single modifier change") << "modifier" << true;
        QTest::newRow("differing edit saved") << "edit" << true;
        QTest::newRow("type toggle") << "toggle" << true;
        QTest::newRow("reset all modifiers") << "reset" << false;
        QTest::newRow("weapon removed") << "removal" << false;
        QTest::newRow("edit saved back to own value") << "own value" << false;
        QTest::newRow("edit reset") << "edit reset" << false;
        QTest::newRow("step switch") << "step" << false;
        QTest::newRow("re-render") << "render" << false;
    }
    void rerunTable() {
        QFETCH(QString, change);
        QFETCH(bool, runs);
        RecordingNotifier notifier;
        Calculator c;
        // Starting from a hit modifier of 1 gives the reset row a real change back to 0. The added
        // pistol keeps a ranged weapon after the rifle is removed.
        c.state._hitModifier = 1;
        c.state.weaponProfiles.append(weaponProfile(QStringLiteral("Pistol"), {{"Range", QStringLiteral("12\"")},
                                                                               {"A", QStringLiteral("1")}}));
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloPanelState panel(runner);
        panel.setInputs(c.inputs());
        // The first setInputs always starts run 1.
        QCOMPARE(runner->count(), 1);
        if (change == QLatin1String("modifier")) {
            c.state._woundModifier = 1;
            c.state._updateMonteCarloData();
        } else if (change == QLatin1String("edit")) {
            QCOMPARE(c.state.saveCharacteristicEdit(*c.rifle, QStringLiteral("S"), QStringLiteral("5")).kind,
                     MathHammerScreenState::EditOutcome::Kind::Saved);
            c.state._updateMonteCarloData();
        } else if (change == QLatin1String("toggle")) {
            // Neither this row nor the reset row calls _updateMonteCarloData. The table pins that
            // the toggle reruns while the reset does not.
            c.state._isRanged = false;
        } else if (change == QLatin1String("reset")) {
            c.state._hitModifier = 0;
        } else if (change == QLatin1String("removal")) {
            c.state._removedProfileKeys.insert(profileKey(*c.rifle));
            c.state.regroupProfiles();
        } else if (change == QLatin1String("own value")) {
            // Saving the rifle's own S of 4 removes the edit instead of saving it.
            QCOMPARE(c.state.saveCharacteristicEdit(*c.rifle, QStringLiteral("S"), QStringLiteral("4")).kind,
                     MathHammerScreenState::EditOutcome::Kind::Removed);
        } else if (change == QLatin1String("edit reset")) {
            // Drops the edit entry directly, using the key format profileKey followed by "::S".
            c.state._editedValues.remove(profileKey(*c.rifle) + QStringLiteral("::S"));
        } else if (change == QLatin1String("step")) {
            // Choosing a step changes only what is shown, not the inputs.
            panel.setSelectedStep(QStringLiteral("hits"));
            QCOMPARE(panel._selectedStep, QStringLiteral("hits"));
        }
        // The render row reaches this line with no change at all, so the same inputs are passed
        // twice.
        panel.setInputs(c.inputs());
        QCOMPARE(runner->count(), runs ? 2 : 1);
    }

    // Profiles are compared by content, not by identity. Two separately built rifles count as
    // unchanged, while an extra profile, a new name or a new value counts as a change.
    void profilesChangedComparesContent() {
        const auto a = boltRifle();
        const auto b = boltRifle();
        QVERIFY(!_profilesChanged({a}, {b}));
        QVERIFY(!_profilesChanged({a}, {a}));
        QVERIFY(_profilesChanged({a}, {a, b}));
        auto renamed = boltRifle();
        renamed->name = QStringLiteral("Other");
        QVERIFY(_profilesChanged({a}, {renamed}));
        auto edited = boltRifle();
        edited->characteristics[1] = std::make_shared<Characteristic>(*edited->characteristics[1]);
        edited->characteristics[1]->value = QStringLiteral("D6");
        QVERIFY(_profilesChanged({a}, {edited}));
        // A differing isModified flag or typeId alone does not count as a change.
        auto marked = boltRifle();
        marked->characteristics[1] = std::make_shared<Characteristic>(*marked->characteristics[1]);
        marked->characteristics[1]->isModified = true;
        marked->characteristics[1]->typeId = QStringLiteral("x");
        QVERIFY(!_profilesChanged({a}, {marked}));
    }

    // --- Runs ---------------------------------------------------------------------------
    void overlappingRunsShowTheLastStarted() {
        RecordingNotifier notifier;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloPanelState panel(runner);
        QStringList seen; // what the view could show after every change
        // Records what the view would show after each changed signal: loading, the kill chance, or
        // the error view.
        connect(&panel, &MonteCarloPanelState::changed, &panel, [&] {
            seen.append(panel._isLoading ? QStringLiteral("loading")
                                         : panel._results ? QString::number(panel._results->killChance)
                                                          : QStringLiteral("error"));
        });
        panel.setInputs(c.inputs());
        c.state._hitModifier = 1;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        c.state._hitModifier = 2;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        // Each new setInputs cancels the run before it, so only the third run is still live.
        QCOMPARE(runner->count(), 3);
        QVERIFY(runner->runs[0]->cancelled());
        QVERIFY(runner->runs[1]->cancelled());
        QVERIFY(!runner->runs[2]->cancelled());
        // The runs finish in reverse order. The results of the two cancelled runs must never be
        // shown, even briefly.
        runner->complete(2, resultsWithValues({1}, 0.3));
        runner->complete(1, resultsWithValues({1}, 0.2));
        runner->complete(0, resultsWithValues({1}, 0.1));
        QVERIFY(spinUntil([&] { return !panel._isLoading; }));
        // The short wait gives any late delivery of a stale result time to arrive before the
        // checks.
        QTest::qWait(20);
        QCOMPARE(panel._results->killChance, 0.3);
        QCOMPARE(seen.last(), QStringLiteral("0.3"));
        QVERIFY(!seen.contains(QStringLiteral("0.1")));
        QVERIFY(!seen.contains(QStringLiteral("0.2")));
        QVERIFY(notifier.snackbars.isEmpty());
    }

    void supersededResultNeverEndsTheLoadingView() {
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloPanelState panel(runner);
        panel.setInputs(c.inputs());
        c.state._hitModifier = 1;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        // A result from the replaced run neither ends loading nor fills in results. The panel
        // keeps waiting for run 1.
        runner->complete(0, resultsWithValues({4}, 0.5));
        QTest::qWait(20);
        QVERIFY(panel._isLoading);
        QVERIFY(!panel._results);
    }

    void supersededFailureShowsNothing() {
        RecordingNotifier notifier;
        RecordingLog log;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloPanelState panel(runner);
        panel.setInputs(c.inputs());
        c.state._hitModifier = 1;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        // A failure of the replaced run is silent and leaves the panel loading.
        runner->fail(0, QStringLiteral("boom"));
        QTest::qWait(20);
        QVERIFY(panel._isLoading);
        QVERIFY(notifier.snackbars.isEmpty());
        runner->complete(1, resultsWithValues({2}, 0.25));
        QVERIFY(spinUntil([&] { return !panel._isLoading; }));
        QCOMPARE(panel._results->killChance, 0.25);
        QVERIFY(notifier.snackbars.isEmpty());
    }

    void failuresShowErrorOrKeepResults() {
        RecordingNotifier notifier;
        RecordingLog log;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloPanelState panel(runner);
        panel.setInputs(c.inputs());
        // The current run fails and there are no earlier results, so the error view is shown. The
        // message is prefixed with "Exception: " both in the snackbar and in the log.
        runner->fail(0, QStringLiteral("every batch failed"));
        QVERIFY(spinUntil([&] { return !panel._isLoading; }));
        QVERIFY(!panel._results); // the error view
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Error running simulation: Exception: every batch failed"));
        QVERIFY(notifier.snackbars[0].isError);
        QVERIFY(log.mentions(QStringLiteral("Monte Carlo simulation error: Exception: every batch failed")));

        c.state._hitModifier = 1;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        runner->complete(1, resultsWithValues({3}, 0.4));
        QVERIFY(spinUntil([&] { return panel._results.has_value(); }));
        c.state._hitModifier = 2;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        // Starting a new run shows loading again, even though results from run 1 exist.
        QVERIFY(panel._isLoading);
        // This run fails after an earlier success. The previous 0.4 result stays on screen, and a
        // second snackbar still appears.
        runner->fail(2, QStringLiteral("again"));
        QVERIFY(spinUntil([&] { return !panel._isLoading; }));
        QCOMPARE(panel._results->killChance, 0.4);
        QCOMPARE(notifier.snackbars.size(), 2);
    }

    void runnerThatThrowsShowsTheError() {
        RecordingNotifier notifier;
        RecordingLog log;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        // The fake runner throws when a run starts. The panel handles this like a failed run.
        runner->throwOnRun = QStringLiteral("no engine");
        MonteCarloPanelState panel(runner);
        panel.setInputs(c.inputs());
        QVERIFY(spinUntil([&] { return !panel._isLoading; }));
        QVERIFY(!panel._results);
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Error running simulation: Exception: no engine"));
    }

    void closingDuringARunCancelsAndShowsNothing() {
        RecordingNotifier notifier;
        RecordingLog log;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        auto panel = std::make_unique<MonteCarloPanelState>(runner);
        panel->setInputs(c.inputs());
        int changes = 0;
        connect(panel.get(), &MonteCarloPanelState::changed, panel.get(), [&] { ++changes; });
        // After close, the cancelled run's late failure emits no changed signal and shows no
        // snackbar. It is still written to the log.
        panel->close();
        c.state.closeMonteCarloDetail();
        QVERIFY(runner->runs[0]->cancelled());
        runner->fail(0, QStringLiteral("late"));
        QTest::qWait(20);
        QCOMPARE(changes, 0);
        QVERIFY(notifier.snackbars.isEmpty());
        QVERIFY(log.mentions(QStringLiteral("Monte Carlo simulation error: Exception: late")));
    }

    void destroyingThePanelCancelsItsRun() {
        RecordingNotifier notifier;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        auto panel = std::make_unique<MonteCarloPanelState>(runner);
        panel->setInputs(c.inputs());
        // Destroying the panel cancels its run, and a completion arriving afterwards shows
        // nothing.
        panel.reset();
        QVERIFY(runner->runs[0]->cancelled());
        runner->complete(0, resultsWithValues({1}));
        QTest::qWait(20);
        QVERIFY(notifier.snackbars.isEmpty());
    }

    void progressCountsBatchesOfTheCurrentRun() {
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        MonteCarloPanelState panel(runner);
        panel.setInputs(c.inputs());
        // batchesDone follows the current run only. A new run resets it to 0, and progress from
        // the replaced run 0 is ignored.
        runner->progress(0, 4);
        QCOMPARE(panel.batchesDone(), 4);
        c.state._hitModifier = 1;
        c.state._updateMonteCarloData();
        panel.setInputs(c.inputs());
        QCOMPARE(panel.batchesDone(), 0);
        runner->progress(0, 9); // superseded
        QCOMPARE(panel.batchesDone(), 0);
        runner->progress(1, 10);
        QCOMPARE(panel.batchesDone(), 10);
    }

    void endToEndWithTheEngine() {
        RecordingNotifier notifier;
        Calculator c;
        QVERIFY(c.state._openMonteCarloDetail(builtInTarget(QStringLiteral("Elite Infantry"))));
        // The real service runner needs an event loop to finish, so each wait allows up to 60000
        // ms.
        MonteCarloPanelState panel(std::make_shared<ServiceMonteCarloRunner>());
        panel.setInputs(c.inputs());
        QVERIFY(spinUntil([&] { return !panel._isLoading; }, 60000));
        QVERIFY(panel._results);
        // A single run simulates 10000 times.
        QCOMPARE(panel._results->runCount, 10000);
        const double firstMean = panel._results->getStatisticsForStep(QStringLiteral("hits"))->mean;
        c.state._hitModifier = -1;
        c.state._updateMonteCarloData();
        // On a busy machine the worker threads may finish every batch before
        // the run first waits, and the run then ends inside setInputs.
        panel.setInputs(c.inputs());
        QVERIFY(spinUntil([&] { return !panel._isLoading; }, 60000));
        // panel.runCount() counts the runs the panel started, here 2. The results' runCount counts
        // simulations per run.
        QCOMPARE(panel.runCount(), 2);
        // A hit modifier of -1 must lower the mean number of hits below the first run's.
        QVERIFY(panel._results->getStatisticsForStep(QStringLiteral("hits"))->mean < firstMean);
        QVERIFY(notifier.snackbars.isEmpty());
    }

    // --- Texts of the results view --------------------------------------------------------
    void targetLine_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("line");
        // The model count is appended only for these two targets and is absent for Light Vehicle.
        QTest::newRow("elite") << "Elite Infantry" << "T: 4, W: 2, Sv: 3+, Inv: -, 10 models";
        QTest::newRow("heavy") << "Heavy Infantry" << "T: 5, W: 3, Sv: 2+, Inv: 4+, 5 models";
        QTest::newRow("one model") << "Light Vehicle" << "T: 9, W: 11, Sv: 3+, Inv: -";
    }
    void targetLine() {
        QFETCH(QString, target);
        QFETCH(QString, line);
        QCOMPARE(targetInfoLine(builtInTarget(target)), line);
    }

    void targetLineWithFeelNoPain() {
        // A default target shows T 1, W 1, Sv 6+ and no invulnerable save. Feel no pain is printed
        // as "FNP: 5+" before the model count.
        TargetProfile t;
        t.feelNoPain = 5;
        t.number = 3;
        QCOMPARE(targetInfoLine(t), QStringLiteral("T: 1, W: 1, Sv: 6+, Inv: -, FNP: 5+, 3 models"));
    }

    // Each row sets one defensive modifier on an empty target and expects exactly one chip. An
    // empty type or condition in the table stands for an absent value.
    void defensiveChips_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("chip");
        // Ranged becomes "Ranged Only", and an absent type becomes "Always".
        QTest::newRow("hit ranged") << "hit" << -1 << "ranged" << "" << "Hit: -1 (Ranged Only)";
        QTest::newRow("hit absent type") << "hit" << 1 << "" << "" << "Hit: +1 (Always)";
        QTest::newRow("wound melee s>=t") << "wound" << -1 << "melee" << "s_gte_t"
                                          << "Wound: -1 (Melee Attacks (S ≥ T))";
        QTest::newRow("wound all s>t") << "wound" << -1 << "all" << "s_gt_t" << "Wound: -1 (All Attacks (S > T))";
        // An unknown type is printed as given, and its condition is then left out.
        QTest::newRow("wound odd type") << "wound" << -1 << "odd" << "s_gt_t" << "Wound: -1 (odd)";
        QTest::newRow("ap melee") << "ap" << 1 << "melee" << "" << "AP: +1 (Melee Only)";
        // A damage value of -2 is shown as "Half Damage". Any other value is shown as a signed
        // number.
        QTest::newRow("damage half") << "damage" << -2 << "" << "" << "Damage: Half Damage";
        QTest::newRow("damage -1") << "damage" << -1 << "" << "" << "Damage: -1";
    }
    void defensiveChips() {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(QString, type);
        QFETCH(QString, condition);
        QFETCH(QString, chip);
        TargetProfile t;
        const auto optional = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        if (key == QLatin1String("hit")) {
            t.hitModifier = value;
            t.hitModifierType = optional(type);
        } else if (key == QLatin1String("wound")) {
            t.woundModifier = value;
            t.woundModifierType = optional(type);
            t.woundModifierCondition = optional(condition);
        } else if (key == QLatin1String("ap")) {
            t.apModifier = value;
            t.apModifierType = optional(type);
        } else {
            t.damageModifier = value;
        }
        QCOMPARE(targetDefensiveChips(t), QStringList{chip});
        QVERIFY(hasTargetDefensiveModifiers(t));
    }

    // A hit modifier of 0 gives no chip, and the built-in Elite Infantry target has no defensive
    // modifiers.
    void noChipsWithoutModifiers() {
        TargetProfile t;
        t.hitModifier = 0;
        QVERIFY(targetDefensiveChips(t).isEmpty());
        QVERIFY(!hasTargetDefensiveModifiers(builtInTarget(QStringLiteral("Elite Infantry"))));
    }

    void chanceAtOrAboveMedian_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        // For the values 4, 6, 6 and 9 the median is 6.0, and three of the four values are at
        // least 6, giving 75.0%. For 3 and 4 the median is 3.5, and one value of two reaches it,
        // giving 50.0%.
        QTest::newRow("damage") << "damage" << QList<int>{4, 6, 6, 9} << "Chance ≥ Median (6.0 Damage)" << "75.0%";
        QTest::newRow("damage 3.5") << "damage" << QList<int>{3, 4} << "Chance ≥ Median (3.5 Damage)" << "50.0%";
        // For models killed, a median of 2.5 is shown as 2, and the chance is counted against that
        // shown value. Both 2 and 3 reach it, giving 100.0%. For 1, 2 and 3 the median is 2, and
        // two of three reach it, giving 66.7%.
        QTest::newRow("models killed as shown") << "modelsKilled" << QList<int>{2, 3}
                                                << "Chance ≥ Median (2 Models Killed)" << "100.0%";
        QTest::newRow("models killed whole") << "modelsKilled" << QList<int>{1, 2, 3}
                                             << "Chance ≥ Median (2 Models Killed)" << "66.7%";
        // Empty results give a median of zero and a 0.0% chance, not a division error.
        QTest::newRow("no runs") << "damage" << QList<int>{} << "Chance ≥ Median (0.0 Damage)" << "0.0%";
        QTest::newRow("no runs killed") << "modelsKilled" << QList<int>{} << "Chance ≥ Median (0 Models Killed)"
                                        << "0.0%";
    }
    void chanceAtOrAboveMedian() {
        QFETCH(QString, step);
        QFETCH(QList<int>, values);
        QFETCH(QString, label);
        QFETCH(QString, value);
        const MonteCarloResults results = values.isEmpty() ? MonteCarloResults{} : resultsWithValues(values);
        QCOMPARE(MonteCarloView::chanceAtOrAboveMedian(results, step), (LabelledValue{label, value}));
    }

    void statisticTexts() {
        // The kill chance is a fraction shown as a percentage with one decimal. Statistics use two
        // decimals and no thousands separator.
        QCOMPARE(killChanceText(0.1234), QStringLiteral("12.3%"));
        QCOMPARE(killChanceText(0), QStringLiteral("0.0%"));
        QCOMPARE(statText(2.5), QStringLiteral("2.50"));
        QCOMPARE(statText(0), QStringLiteral("0.00"));
        QCOMPARE(statText(12345.678), QStringLiteral("12345.68"));
        // Without results there are still four cards, each showing 0.00, and the fourth is Std
        // Dev.
        const QList<LabelledValue> empty = statisticCards(std::nullopt);
        QCOMPARE(empty.size(), 4);
        for (const auto& card : empty)
            QCOMPARE(card.value, QStringLiteral("0.00"));
        QCOMPARE(empty[3].label, QStringLiteral("Std Dev"));
    }

    void stepLabels() {
        // Known step names get spaced, capitalised labels, and unknown names are returned
        // unchanged.
        QCOMPARE(stepLabel(QStringLiteral("failedSaves")), QStringLiteral("Failed Saves"));
        QCOMPARE(stepLabel(QStringLiteral("modelsKilled")), QStringLiteral("Models Killed"));
        QCOMPARE(stepLabel(QStringLiteral("other")), QStringLiteral("other"));
        // Damage can be shown for the overall result, while hits cannot.
        QVERIFY(isStepAvailableForOverall(QStringLiteral("damage")));
        QVERIFY(!isStepAvailableForOverall(QStringLiteral("hits")));
    }

    // --- Chart points -----------------------------------------------------------------------
    void chartPointsTable_data() {
        // Each point carries a value x, its share of runs as a percentage, and the share of runs
        // at or above x as the cumulative percentage.
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QList<ChartDataPoint>>("points");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // The drawn span starts half a slot before the first value.
        QTest::addColumn<double>("spanMin");
        QList<int> fiftyThirtyTwenty;
        for (int i = 0; i < 10; ++i)
            fiftyThirtyTwenty.append(i < 5 ? 0 : i < 8 ? 1 : 2);
        // Five zeros, three ones and two twos give shares of 50, 30 and 20. The cumulative values,
        // counted from the top down, are 100, 50 and 20. The range ends half a slot past 2, at
        // 2.5, and its start is held at 0, while the drawn span starts at -0.5.
        QTest::newRow("50/30/20") << fiftyThirtyTwenty
                                  << QList<ChartDataPoint>{{0, 50, 100}, {1, 30, 50}, {2, 20, 20}} << 0.0
                                  << 2.5 << -0.5;
        // Input order does not matter, because the points come out sorted by value. With a lowest
        // value of 3, the range and the span both start at 2.5.
        QTest::newRow("3 to 7")
            << QList<int>{7, 3, 4, 5, 6}
            << QList<ChartDataPoint>{{3, 20, 100}, {4, 20, 80}, {5, 20, 60}, {6, 20, 40}, {7, 20, 20}} << 2.5
            << 7.5 << 2.5;
        QTest::newRow("single value")
            << QList<int>{4, 4, 4} << QList<ChartDataPoint>{{4, 100, 100}} << 3.5 << 4.5 << 3.5;
        QTest::newRow("none") << QList<int>{} << QList<ChartDataPoint>{} << 0.0 << 0.0 << 0.0;
    }
    void chartPointsTable() {
        QFETCH(QList<int>, values);
        QFETCH(QList<ChartDataPoint>, points);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, spanMin);
        const QList<ChartDataPoint> got = chartPoints(values);
        QCOMPARE(got.size(), points.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].x, points[i].x);
            // The percentages are floating-point sums, so they are compared within a tolerance of
            // 1e-9.
            QVERIFY2(qAbs(got[i].percentage - points[i].percentage) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(got[i].cumulative - points[i].cumulative) < 1e-9, qPrintable(QString::number(i)));
        }
        QCOMPARE(chartRange(got), (ChartRange{min, max}));
        QCOMPARE(chartPlotSpan(got), (ChartRange{spanMin, max}));
    }

    // Cumulative shares stay within 0 to 100 even when adding up sevenths is inexact, and the
    // lowest value's cumulative share is exactly 100.
    void cumulativeNeverExceedsHundred() {
        QList<int> values;
        for (int i = 0; i < 10000; ++i)
            values.append(i % 7); // shares of 1/7 do not add up exactly
        const QList<ChartDataPoint> points = chartPoints(values);
        for (const auto& p : points) {
            QVERIFY(p.cumulative <= 100.0);
            QVERIFY(p.cumulative >= 0.0);
        }
        QCOMPARE(points.first().cumulative, 100.0);
    }

    void readOut() {
        const ChartDataPoint p{2, 100.0 / 3, 200.0 / 3};
        // Percentages in the read-out have three decimals, so 100/3 is shown as 33.333%.
        QCOMPARE(readOutTexts(QStringLiteral("Damage"), p),
                 (QStringList{QStringLiteral("Damage: 2\nDistribution: 33.333%"),
                              QStringLiteral("Damage: 2\nCumulative: 66.667%")}));
        // 4.2 lies 1.2 from 3 and 2.8 from 7, so index 1 is nearest. An empty list gives -1.
        QCOMPARE(nearestPoint({{0, 1, 1}, {3, 1, 1}, {7, 1, 1}}, 4.2), 1);
        QCOMPARE(nearestPoint({}, 4.2), -1);
    }
};

QTEST_MAIN(TestMonteCarloPanel)
#include "tst_monte_carlo_panel.moc"
