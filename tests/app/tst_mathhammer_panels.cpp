// The calculator screen's modifiers panel, target table, custom target
// editor and results section offscreen (virtual time, in-memory store),
// with screenshots.

#include "contrast_check.h"
#include "calculator_fixtures.h"
#include "controller_services.h"
#include "dialog_answers.h"
#include "fake_monte_carlo_runner.h"
#include "modals/custom_target_dialog.h"
#include "modals/summary_dialogs.h"
#include "models/profile_grouping.h"
#include "platform/route_stack.h"
#include "recording_platform.h"
#include "route_table.h"
#include "screen_test_bed.h"
#include "screens/mathhammer_screen.h"
#include "secure_store_fakes.h"
#include "services/secure_storage_service.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "view_models/mathhammer_hand_over.h"
#include "widget_driver.h"
#include "widgets/expansion_tile.h"
#include "widgets/modifier_stepper.h"
#include "widgets/monte_carlo_widget.h"
#include "widgets/results_heading.h"
#include "widgets/route_view.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Exercises the calculator screen offscreen: it opens the screen through the route stack with a
// hand-over of one unit and its weapon profiles. The tests then drive the modifier steppers and
// chips, the target table, the custom target editor, the simulation panel and the summary. They
// check both widget text and what reaches a scripted in-memory secure store. Virtual time makes
// the settings save delay exact, and settle() alternates it with event processing so deferred work
// finishes before each check. Tests that install a FakeMonteCarloRunner count, complete and
// inspect runs by hand; tests that install none wait up to 60 seconds for results. Screenshots go
// to a folder beside the executable and are checked for readable text per theme.
const QString kMarker = QString::fromUtf8("➤ ");

// Route argument for "/mathhammer": a fixed unit selection, the weapon profiles, and per-profile
// counts keyed by profileKey; a profile with no count shows 1 in the breakdown, as
// expansionsSurviveRebuildsAndShowTheBreakdown checks.
QVariant handOver(const ProfileList& weapons, const QVariantMap& counts) {
    return QVariantMap{{QStringLiteral("selection"),
                        QVariant::fromValue(HandOverSelection{"unit-1", "Hellblasters", "e::1", 5})},
                       {QStringLiteral("weaponProfiles"), QVariant::fromValue(weapons)},
                       {QStringLiteral("profileCounts"), counts}};
}

std::shared_ptr<Profile> sevenShots() {
    // The name starts with kMarker, but the breakdown row shows "Volley gun - sweep", so the
    // marker does not reach the displayed name.
    return weaponProfile(kMarker + QStringLiteral("Volley gun - sweep"), {{"Range", QStringLiteral("24\"")},
                                                                         {"A", QStringLiteral("7")},
                                                                         {"BS", QStringLiteral("3+")},
                                                                         {"S", QStringLiteral("4")},
                                                                         {"AP", QStringLiteral("0")},
                                                                         {"D", QStringLiteral("1")}});
}

std::shared_ptr<Profile> meleeWeapon() {
    return weaponProfile(QStringLiteral("Power sword"), {{"Range", QStringLiteral("Melee")},
                                                         {"A", QStringLiteral("3")},
                                                         {"WS", QStringLiteral("3+")},
                                                         {"S", QStringLiteral("5")},
                                                         {"AP", QStringLiteral("-2")},
                                                         {"D", QStringLiteral("1")}});
}

// Bolt rifle counted 3, the volley gun and the melee sword; in ranged mode the first simulation
// run gets the two ranged profiles.
QVariant fixtureHandOver() {
    const auto rifle = boltRifle();
    return handOver({rifle, sevenShots(), meleeWeapon()}, {{profileKey(*rifle), 3}});
}

} // namespace

class TestMathHammerPanels : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // values maps each storage key to its JSON text, and calls records strings such as "write
    // <key>" that writesOf() counts.
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    std::unique_ptr<ControllerServices> services;
    // Shows the page for the top of the route stack, building each one through RouteTable.
    std::unique_ptr<RouteView> view;

    // Four rounds of settling virtual time and then processing events, so timers that post events,
    // and events that start timers, finish a few levels deep before the checks.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            time->settle();
            QCoreApplication::processEvents();
        }
    }
    // Moves virtual time forward exactly `ms`, then lets whatever fell due run.
    void runFor(Milliseconds ms) {
        time->advance(ms);
        settle();
    }

    // Returns the page even when it is null or still loading and only warns, so callers check it
    // with QVERIFY.
    MathHammerScreen* openReady(const QVariant& arguments = fixtureHandOver()) {
        stack->push(QStringLiteral("/mathhammer"), arguments);
        auto* screen = qobject_cast<MathHammerScreen*>(view->currentPage());
        settle();
        if (!screen || screen->isLoading())
            qWarning("the calculator did not start");
        return screen;
    }

    // A null Json when nothing is stored; callers that use .at() expect a write to have happened
    // first.
    Json deviceSettings() const {
        const QString text = backend->values.value(SecureStorageService::kDeviceSettings);
        return text.isEmpty() ? Json() : Json::parse(text.toStdString());
    }
    Json storedCustomTargets() const {
        const QString text = backend->values.value(SecureStorageService::kCustomTargetData);
        return text.isEmpty() ? Json() : Json::parse(text.toStdString());
    }
    // Number of writes to `key` so far, used to check debouncing and that nothing extra is stored.
    int writesOf(const QString& key) const { return int(backend->calls.count(QStringLiteral("write ") + key)); }

    static ModifierStepper* stepper(QWidget* screen, const QString& label) {
        return findNamed<ModifierStepper>(screen, QStringLiteral("modifierStepper:") + label);
    }
    static bool hasChip(QWidget* screen, const QString& label) {
        return screen->findChild<ModifierChip*>(QStringLiteral("modifierChip:") + label) != nullptr;
    }
    // A failed QVERIFY here records the failure and returns from this helper only; the test goes
    // on with its next line.
    void clickStepper(QWidget* screen, const QString& label, const char* part) {
        ModifierStepper* s = stepper(screen, label);
        QVERIFY(s);
        QWidget* target = findNamed<QWidget>(s, QString::fromLatin1(part));
        QVERIFY(target);
        if (target->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            // The text lets clicks through: the window hands them to the frame below.
            QWidget* frame = target->parentWidget();
            // The target's center is mapped into the frame's coordinates, so the click lands on
            // the frame right under the text.
            QTest::mouseClick(frame, Qt::LeftButton, {}, target->mapTo(frame, target->rect().center()));
        } else {
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        }
        QCoreApplication::processEvents();
    }
    // Clicks 4 px inside the chip's "chipTap" child, the part that toggles the chip.
    void tapChip(QWidget* screen, const QString& label) {
        auto* chip = findNamed<ModifierChip>(screen, QStringLiteral("modifierChip:") + label);
        QVERIFY(chip);
        QWidget* tap = findNamed<QWidget>(chip, QStringLiteral("chipTap"));
        QTest::mouseClick(tap, Qt::LeftButton, {}, QPoint(4, 4));
        QCoreApplication::processEvents();
    }
    static QWidget* targetRow(QWidget* screen, const QString& key) {
        return findNamed<QWidget>(screen, QStringLiteral("targetRow:") + key);
    }
    // Returns only a visible editor; the tests treat a finished editor as closed.
    static CustomTargetDialog* editor(QWidget* screen) {
        for (auto* d : screen->findChildren<CustomTargetDialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // Target names of the rows shown, in the order findChildren returns the tiles.
    static QStringList rowNames(QWidget* screen) {
        QStringList out;
        for (auto* tile : screen->findChildren<ExpansionTile*>())
            if (tile->objectName().startsWith(QStringLiteral("targetRow:")))
                out.append(tile->findChild<QLabel*>(QStringLiteral("cell:Target"))->text());
        return out;
    }

    static QStringList snackbarTexts(const RecordingNotifier& n) {
        QStringList out;
        for (const auto& s : n.snackbars)
            out.append(s.message);
        return out;
    }
    // Opens the simulation panel from a target row's button.
    void simulate(MathHammerScreen* screen, const QString& rowKey) {
        QWidget* row = targetRow(screen, rowKey);
        QVERIFY(row);
        QVERIFY(clickNamed(row, QStringLiteral("simulationButton")));
        settle();
    }
    // Empty when no simulation panel is showing.
    static QString simulationTitle(QWidget* screen) {
        auto* title = screen->findChild<QLabel*>(QStringLiteral("simulationTitle"));
        return title ? title->text() : QString();
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        // Time, data dir, log, notifier, dialogs and routes all come from the bed; the store
        // backend and services are rebuilt per test, so each test starts with empty storage.
        startBed(WithTime | WithDataDir | WithLog | WithNotifier | WithDialogs | WithRoutes);
        backend = std::make_shared<ScriptedSecureStoreBackend>();
        services = std::make_unique<ControllerServices>(backend);
        view = std::make_unique<RouteView>(*stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
        view->resize(1100, 1400);
        view->show();
        // Base route under the calculator; closingTheCalculatorCancelsTheRun pops back to it.
        stack->push(QStringLiteral("/"));
    }

    void cleanup() {
        // The stack is cleared, events are processed and deferred deletions are sent, so pages
        // scheduled with deleteLater go before the view, services and backend are destroyed.
        stack->clear();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.reset();
        services.reset();
        backend.reset();
        endBed();
    }

    // --- Modifiers panel ---------------------------------------------------------------------

    void steppersStopAtTheirEnds_data() {
        // `end` is the largest step each stepper reaches either way; e.g. for "Hit", 5 up clicks
        // stop at "+2 to Hit" and 7 down clicks stop at "-2 to Hit", so the extra clicks test the
        // stops.
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("end");
        QTest::newRow("Hit") << "Hit" << 2;
        QTest::newRow("AP") << "AP" << 8;
        QTest::newRow("A") << "A" << 5;
        QTest::newRow("S") << "S" << 5;
        QTest::newRow("BS") << "BS" << 5;
    }

    void steppersStopAtTheirEnds() {
        QFETCH(QString, label);
        QFETCH(int, end);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        for (int i = 0; i < end + 3; ++i)
            clickStepper(screen, label, "upArrow");
        QCOMPARE(stepper(screen, label)->text(), QStringLiteral("+%1 to %2").arg(end).arg(label));
        QVERIFY(!stepper(screen, label)->upArrow()->isEnabled());
        QVERIFY(stepper(screen, label)->isHighlighted());
        for (int i = 0; i < 2 * end + 3; ++i)
            clickStepper(screen, label, "downArrow");
        QCOMPARE(stepper(screen, label)->text(), QStringLiteral("-%1 to %2").arg(end).arg(label));
        QVERIFY(!stepper(screen, label)->downArrow()->isEnabled());
        // Below zero the stepper is highlighted as Negative; above zero it is highlighted too
        // (checked above).
        QCOMPARE(stepper(screen, label)->model().highlight(), ModifierStepperModel::Highlight::Negative);
        // A tap on the text of a normal stepper gives 0.
        clickStepper(screen, label, "stepperText");
        // At zero the text is the bare label with no sign.
        QCOMPARE(stepper(screen, label)->text(), label);
        QVERIFY(!stepper(screen, label)->isHighlighted());
    }

    void damageAndCriticalSteppers() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        clickStepper(screen, "Damage", "downArrow");
        clickStepper(screen, "Damage", "downArrow");
        // Two steps down give -2, shown as "Half Damage" rather than a number, and the screen's
        // state holds -2.
        QCOMPARE(stepper(screen, "Damage")->text(), QStringLiteral("Half Damage"));
        QCOMPARE(stepper(screen, "Damage")->model().highlight(), ModifierStepperModel::Highlight::Negative);
        QCOMPARE(screen->state()._damageModifier, -2);
        // The inverted critical-hit stepper.
        QCOMPARE(stepper(screen, "Critical Hit")->text(), QStringLiteral("Crit Hit on 6+"));
        QVERIFY(!stepper(screen, "Critical Hit")->isHighlighted());
        // The inverted stepper starts at 6+, unhighlighted, with its down arrow disabled, so 6+ is
        // its floor.
        QVERIFY(!stepper(screen, "Critical Hit")->downArrow()->isEnabled());
        clickStepper(screen, "Critical Hit", "upArrow");
        QCOMPARE(stepper(screen, "Critical Hit")->text(), QStringLiteral("Crit Hit on 5+"));
        QVERIFY(stepper(screen, "Critical Hit")->isHighlighted());
        // Five more steps from 5+ reach 2+, where the up arrow disables; a tap on the text then
        // returns to 6+, not to a zero.
        for (int i = 0; i < 5; ++i)
            clickStepper(screen, "Critical Hit", "upArrow");
        QCOMPARE(stepper(screen, "Critical Hit")->text(), QStringLiteral("Crit Hit on 2+"));
        QVERIFY(!stepper(screen, "Critical Hit")->upArrow()->isEnabled());
        clickStepper(screen, "Critical Hit", "stepperText");
        QCOMPARE(stepper(screen, "Critical Hit")->text(), QStringLiteral("Crit Hit on 6+"));
        QCOMPARE(screen->state()._criticalHitOn, 6);
    }

    void meleeRelabelsAndSwapsChips() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        tapChip(screen, "Cover");
        QVERIFY(screen->state()._cover);
        QVERIFY(hasChip(screen, "Cover") && hasChip(screen, "Overwatch") && !hasChip(screen, "Charged"));
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        QVERIFY(stepper(screen, "WS"));
        QVERIFY(!screen->findChild<ModifierStepper*>(QStringLiteral("modifierStepper:BS")));
        for (const char* hidden : {"Cover", "Within Half Range", "Stationary", "Overwatch"})
            QVERIFY2(!hasChip(screen, QString::fromLatin1(hidden)), hidden);
        QVERIFY(hasChip(screen, "Charged"));
        // Switching to melee hides the Cover chip but keeps its value in state, and switching back
        // shows the chip still on.
        QVERIFY(screen->state()._cover); // kept
        QVERIFY(clickNamed(screen, QStringLiteral("rangedToggle")));
        QVERIFY(findNamed<ModifierChip>(screen, QStringLiteral("modifierChip:Cover"))->model().value);
    }

    void storedSettingsAreShownAsStored() {
        // Stored values outside the steppers' ranges: hit 5 is past the +2 end yet shown as "+5 to
        // Hit" with up disabled, and reroll level 9 is shown as "No Hit Rerolls".
        backend->values.insert(SecureStorageService::kDeviceSettings,
                               "{\"mathhammer_hitModifier\":5,\"mathhammer_hitRerollLevel\":9}");
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QCOMPARE(stepper(screen, "Hit")->text(), QStringLiteral("+5 to Hit"));
        QVERIFY(!stepper(screen, "Hit")->upArrow()->isEnabled());
        QCOMPARE(stepper(screen, "Hit Rerolls")->text(), QStringLiteral("No Hit Rerolls"));
    }

    void withoutDeviceSettingsEveryModifierHasItsDefault() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QCOMPARE(screen->state()._criticalWoundOn, 6);
        QCOMPARE(screen->state()._hitModifier, 0);
        QVERIFY(!screen->state()._lethalHits);
        // Opening with defaults writes no settings.
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 0);
    }

    // Changes at 0, 200 and 400 ms: nothing is written 499 ms after the last, and one write
    // holding all three lands at 500 ms, so each change restarts a 500 ms delay.
    void changesAreSavedTogetherAfterAPause() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        clickStepper(screen, "Hit", "upArrow");
        runFor(Milliseconds(200));
        clickStepper(screen, "Wound", "downArrow");
        runFor(Milliseconds(200));
        tapChip(screen, "Lethal Hits");
        runFor(Milliseconds(499));
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 0);
        runFor(Milliseconds(1));
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 1);
        const Json settings = deviceSettings();
        QCOMPARE(settings.at("mathhammer_hitModifier").get<int>(), 1);
        QCOMPARE(settings.at("mathhammer_woundModifier").get<int>(), -1);
        QCOMPARE(settings.at("mathhammer_lethalHits").get<bool>(), true);
        // The stored object holds 21 keys, the whole modifier set rather than only the changed
        // ones.
        QCOMPARE(int(settings.size()), 21);
        // Reset writes the defaults at once.
        QVERIFY(clickNamed(screen, QStringLiteral("resetModifiersButton")));
        settle();
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 2);
        QCOMPARE(deviceSettings().at("mathhammer_hitModifier").get<int>(), 0);
        QCOMPARE(deviceSettings().at("mathhammer_lethalHits").get<bool>(), false);
        QCOMPARE(deviceSettings().at("mathhammer_criticalHitOn").get<int>(), 6);
        QCOMPARE(stepper(screen, "Hit")->text(), QStringLiteral("Hit"));
    }

    void closingWithinTheDelayStillStoresTheChange() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        // Closing 100 ms after the change, inside the delay, still writes the pending value.
        clickStepper(screen, "AP", "upArrow");
        runFor(Milliseconds(100));
        QVERIFY(clickNamed(screen, QStringLiteral("backButton")));
        settle();
        QCOMPARE(deviceSettings().at("mathhammer_apModifier").get<int>(), 1);
        // Opened again, it shows the stored value.
        MathHammerScreen* again = openReady();
        QVERIFY(again);
        QCOMPARE(stepper(again, "AP")->text(), QStringLiteral("+1 to AP"));
    }

    // --- Target table ------------------------------------------------------------------------------

    void targetRowsShowTheirValues() {
        const auto rifle = boltRifle();
        MathHammerScreen* screen = openReady(handOver({rifle}, {{profileKey(*rifle), 10}}));
        QVERIFY(screen);
        QCOMPARE(rowNames(screen), QStringList({"Light Infantry", "Elite Infantry", "Heavy Infantry",
                                                "Light Vehicle", "Heavy Vehicle", "Titanic Vehicle"}));
        QWidget* light = targetRow(screen, QStringLiteral("builtin:Light Infantry"));
        QCOMPARE(findNamed<QLabel>(light, QStringLiteral("cell:Average Damage"))->text(), QStringLiteral("7.41"));
        QWidget* titanic = targetRow(screen, QStringLiteral("builtin:Titanic Vehicle"));
        QCOMPARE(findNamed<QLabel>(titanic, QStringLiteral("cell:Average Models Killed"))->text(),
                 QStringLiteral("0.04"));
        QCOMPARE(findNamed<QLabel>(light, QStringLiteral("cell:Invul"))->text(), QStringLiteral("-"));
        QVERIFY(findNamed<QToolButton>(light, QStringLiteral("simulationButton"))->isEnabled());
        // Hiding "Light Infantry".
        QVERIFY(clickNamed(light, QStringLiteral("hideTargetButton")));
        settle();
        QCOMPARE(QString::fromStdString(deviceSettings().at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[\"Light Infantry\"],\"customIndices\":[]}"));
        QVERIFY(!rowNames(screen).contains(QStringLiteral("Light Infantry")));
        // Unhide all.
        QVERIFY(clickNamed(screen, QStringLiteral("unhideTargetsButton")));
        settle();
        QCOMPARE(rowNames(screen).size(), 6);
        QCOMPARE(QString::fromStdString(deviceSettings().at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[],\"customIndices\":[]}"));
        // The "unhide" button exists only while something is hidden.
        QVERIFY(!screen->findChild<QPushButton*>(QStringLiteral("unhideTargetsButton")));
    }

    void expansionsSurviveRebuildsAndShowTheBreakdown() {
        const auto gun = sevenShots();
        auto triple = weaponProfile(QStringLiteral("Pistol"), {{"Range", QStringLiteral("12\"")},
                                                               {"A", QStringLiteral("1")},
                                                               {"BS", QStringLiteral("3+")},
                                                               {"S", QStringLiteral("4")},
                                                               {"AP", QStringLiteral("0")},
                                                               {"D", QStringLiteral("1")}});
        MathHammerScreen* screen = openReady(handOver({gun, triple}, {{profileKey(*triple), 3}}));
        QVERIFY(screen);
        QWidget* row = targetRow(screen, QStringLiteral("builtin:Light Infantry"));
        QVERIFY(row);
        auto* tile = qobject_cast<ExpansionTile*>(row);
        // A click on the header 6 px from its right edge expands the tile.
        QTest::mouseClick(tile->header(), Qt::LeftButton, {}, QPoint(tile->header()->width() - 6, 10));
        QCoreApplication::processEvents();
        row = targetRow(screen, QStringLiteral("builtin:Light Infantry"));
        QVERIFY(qobject_cast<ExpansionTile*>(row)->isExpanded());
        // A rebuild keeps it open.
        clickStepper(screen, "Hit", "upArrow");
        clickStepper(screen, "Hit", "downArrow");
        row = targetRow(screen, QStringLiteral("builtin:Light Infantry"));
        QVERIFY(qobject_cast<ExpansionTile*>(row)->isExpanded());
        QList<QWidget*> lines = row->findChildren<QWidget*>(QStringLiteral("breakdownRow"));
        QCOMPARE(lines.size(), 2);
        QStringList first;
        for (auto* c : lines[0]->findChildren<QLabel*>(QStringLiteral("breakdownCell")))
            first.append(c->text());
        // Only the first four cells are checked, and the rest are compared with themselves: the
        // name without kMarker, count 1 (no count entry), then 7.0 and 4.67.
        QCOMPARE(first, QStringList({"Volley gun - sweep", "1", "7.0", "4.67", first[4], first[5], first[6], first[7]}));
        QStringList second;
        for (auto* c : lines[1]->findChildren<QLabel*>(QStringLiteral("breakdownCell")))
            second.append(c->text());
        QCOMPARE(second[0], QStringLiteral("Pistol"));
        QCOMPARE(second[1], QStringLiteral("3"));
        // No weapons of the chosen type: zero totals and the empty text.
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        row = targetRow(screen, QStringLiteral("builtin:Light Infantry"));
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("cell:Average Damage"))->text(), QStringLiteral("0.00"));
        QVERIFY(findNamed<QLabel>(row, QStringLiteral("noWeaponsForCalculation")));
    }

    void headingStacksOnlyWhenNarrowAndSomethingIsHidden() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        auto* heading = findNamed<ResultsHeading>(screen, QStringLiteral("resultsHeading"));
        // With nothing hidden the heading stays on one row even at 300 px; once a target is
        // hidden, 399 px stacks it and 400 px does not.
        heading->resize(300, heading->height());
        QVERIFY(heading->isOneRow()); // nothing hidden
        QVERIFY(clickNamed(targetRow(screen, QStringLiteral("builtin:Heavy Vehicle")),
                           QStringLiteral("hideTargetButton")));
        heading = findNamed<ResultsHeading>(screen, QStringLiteral("resultsHeading"));
        heading->resize(399, heading->height());
        QVERIFY(!heading->isOneRow());
        heading->resize(400, heading->height());
        QVERIFY(heading->isOneRow());
    }

    void noWeaponsShowsTheText() {
        // An empty hand-over shows the no-weapons text in the results card and builds no target
        // table.
        MathHammerScreen* screen = openReady(handOver({}, {}));
        QVERIFY(screen);
        QCOMPARE(findNamed<QLabel>(findNamed<QWidget>(screen, QStringLiteral("resultsCard")),
                                   QStringLiteral("noWeaponsForCalculation"))
                     ->text(),
                 QStringLiteral("No weapons available for calculation"));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("targetTable")));
    }

    // --- Custom target editor ------------------------------------------------------------------------------

    void addingOpensTheEditorAfterTheNextFrame() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QVERIFY(clickNamed(screen, QStringLiteral("addCustomTargetButton")));
        // The record is created and stored at once, while the editor appears only after settle().
        QCOMPARE(int(screen->state()._customTargets.size()), 1);
        QVERIFY(!editor(screen));
        settle();
        CustomTargetDialog* dialog = editor(screen);
        QVERIFY(dialog);
        QCOMPARE(findNamed<QLabel>(dialog, QStringLiteral("dialogTitle"))->text(), QStringLiteral("Edit Custom Target 1"));
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Custom Target 1"));
        // Stored before the editor opened.
        const Json records = Json::parse(backend->values.value(SecureStorageService::kCustomTargetData).toStdString());
        QCOMPARE(int(records.size()), 1);
        QCOMPARE(QString::fromStdString(records.at(0).at("name").get<std::string>()), QStringLiteral("Custom Target 1"));
        // The custom row is marked and opens the editor on a tap.
        dialog->finish();
        QCoreApplication::processEvents();
        QWidget* row = targetRow(screen, QStringLiteral("custom:0"));
        QVERIFY(row);
        auto* tile = qobject_cast<ExpansionTile*>(row);
        QTest::mouseClick(findNamed<QLabel>(row, QStringLiteral("cell:Target")), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(editor(screen));
        QVERIFY(!tile->isExpanded());
    }

    void editorCases_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("saved");
        // Numbers must lie in 1–99, an empty number field saves as 1, and a name of spaces only is
        // refused.
        QTest::newRow("valid") << "Orks" << "10" << true;
        QTest::newRow("empty number is 1") << "Orks" << "" << true;
        QTest::newRow("0 models") << "Orks" << "0" << false;
        QTest::newRow("100 models") << "Orks" << "100" << false;
        QTest::newRow("blank name") << "   " << "5" << false;
    }

    void editorCases() {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(bool, saved);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        QVERIFY(clickNamed(screen, QStringLiteral("addCustomTargetButton")));
        settle();
        CustomTargetDialog* dialog = editor(screen);
        QVERIFY(dialog);
        dialog->nameField()->setText(name);
        findNamed<QLineEdit>(dialog, QStringLiteral("numberField"))->setText(number);
        QVERIFY(clickNamed(dialog, QStringLiteral("saveButton")));
        settle();
        // Taken after Save, so it shows whether the edit reached the record.
        const Json& record = screen->state()._customTargets[0];
        if (saved) {
            QVERIFY(notifier->snackbars.isEmpty());
            QVERIFY(!editor(screen));
            QCOMPARE(QString::fromStdString(record.at("name").get<std::string>()), name);
            QCOMPARE(record.at("number").get<int>(), number.isEmpty() ? 1 : number.toInt());
            return;
        }
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars[0].title, QStringLiteral("Invalid Input"));
        QCOMPARE(notifier->snackbars[0].message,
                 QStringLiteral("Please enter valid values (1-99 for numbers, non-empty name)"));
        QCOMPARE(notifier->snackbars[0].backgroundColor, QStringLiteral("errorBackground"));
        QVERIFY(editor(screen));
        // A refused save leaves the editor open and the record with its default name "Custom
        // Target 1".
        QCOMPARE(QString::fromStdString(record.at("name").get<std::string>()), QStringLiteral("Custom Target 1"));
    }

    void theNameTakesTwentyCharacters() {
        MathHammerScreen* screen = openReady();
        QVERIFY(clickNamed(screen, QStringLiteral("addCustomTargetButton")));
        settle();
        CustomTargetDialog* dialog = editor(screen);
        QVERIFY(dialog);
        dialog->nameField()->clear();
        // 21 letters typed, 20 kept: the name field stops at 20 characters.
        QTest::keyClicks(dialog->nameField(), QStringLiteral("abcdefghijklmnopqrstu"));
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("abcdefghijklmnopqrst"));
        // Letters do not go into a number field.
        auto* number = findNamed<QLineEdit>(dialog, QStringLiteral("numberField"));
        number->clear();
        // The field drops non-digits, so "4x2" becomes "42".
        QTest::keyClicks(number, QStringLiteral("4x2"));
        QCOMPARE(number->text(), QStringLiteral("42"));
    }

    void cancelKeepsTheDropDownsAndKeywords() {
        MathHammerScreen* screen = openReady();
        QVERIFY(clickNamed(screen, QStringLiteral("addCustomTargetButton")));
        settle();
        CustomTargetDialog* dialog = editor(screen);
        QVERIFY(dialog);
        QComboBox* damage = dialog->combo(QStringLiteral("damageModifier"));
        QVERIFY(damage);
        damage->setCurrentIndex(2);
        // setCurrentIndex does not emit activated(), which Qt emits only for user choices, so the
        // test emits it to act like one.
        emit damage->activated(2);
        QCOMPARE(damage->currentText(), QStringLiteral("Half Damage"));
        // Written at once: the table behind is built from it.
        QCOMPARE(screen->state()._customTargets[0].at("damageModifier").get<int>(), -2);
        QVERIFY(clickNamed(dialog, QStringLiteral("keywordChip:Monster")));
        QVERIFY(clickNamed(dialog, QStringLiteral("keywordChip:Character")));
        QCOMPARE(dialog->selectedLine()->text(), QStringLiteral("Selected: Monster, Character"));
        QVERIFY(clickNamed(dialog, QStringLiteral("keywordChip:Monster")));
        QCOMPARE(dialog->selectedLine()->text(), QStringLiteral("Selected: Character"));
        // The name is typed just before Cancel and is dropped, while the damage choice and the
        // keywords, written as they change, stay.
        dialog->nameField()->setText(QStringLiteral("Dropped"));
        QVERIFY(clickNamed(dialog, QStringLiteral("cancelButton")));
        settle();
        const Json& record = screen->state()._customTargets[0];
        QCOMPARE(record.at("damageModifier").get<int>(), -2);
        QCOMPARE(QString::fromStdString(record.at("name").get<std::string>()), QStringLiteral("Custom Target 1"));
        QCOMPARE(record.at("keywords").size(), size_t(1));
        // Mended: what the table shows is stored, so the next visit finds it.
        const Json stored = storedCustomTargets();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].at("damageModifier").get<int>(), -2);
        QCOMPARE(stored[0].at("keywords"), Json::array({"Character"}));
        QCOMPARE(QString::fromStdString(stored[0].at("name").get<std::string>()), QStringLiteral("Custom Target 1"));
    }

    // Closing the editor with nothing changed stores nothing more.
    void anUnchangedEditorClosedStoresNothing() {
        MathHammerScreen* screen = openReady();
        screen->addNewCustomTarget();
        settle();
        CustomTargetDialog* dialog = editor(screen);
        QVERIFY(dialog);
        // Counted after the add's own write, so any write from closing the editor would show.
        const int writes = writesOf(SecureStorageService::kCustomTargetData);
        QVERIFY(clickNamed(dialog, QStringLiteral("cancelButton")));
        settle();
        QCOMPARE(writesOf(SecureStorageService::kCustomTargetData), writes);
    }

    // "Remove Target" is the theme's danger button, drawn as a question's
    // destroying action: the same red fill with white text, in every theme.
    void removeTargetIsTheThemesDangerButton() {
        MathHammerScreen* screen = openReady();
        screen->addNewCustomTarget();
        settle();
        CustomTargetDialog* dialog = editor(screen);
        QVERIFY(dialog);
        auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("removeTargetButton"));
        QVERIFY(remove);
        QVERIFY(remove->property("danger").toBool());
        // The look comes from the "danger" property and the theme, with no style sheet set on the
        // widget itself.
        QVERIFY(remove->styleSheet().isEmpty());
        const QStringList faults = faultsInEveryTheme([remove](const QString&) {
            QStringList found;
            const QImage drawn = remove->grab().toImage();
            // The fill is sampled at the middle column, 3 px from the top, clear of the text.
            const QColor fill = drawn.pixelColor(drawn.width() / 2, 3);
            const QColor text = remove->palette().color(QPalette::Active, QPalette::ButtonText);
            if (fill.rgb() != AppTheme::dangerFill().rgb() || text.rgb() != FixedColors::white().rgb())
                found << QStringLiteral("%1 on %2, not white on the danger fill %3")
                             .arg(text.name(), fill.name(), AppTheme::dangerFill().name());
            return found;
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        dialog->finish();
        settle();
    }

    void removingAsksAndStoresTheHiddenSettingAgain() {
        MathHammerScreen* screen = openReady();
        for (int i = 0; i < 3; ++i) {
            // Each add opens an editor; after settle() all three are finished so the table is
            // reachable.
            screen->addNewCustomTarget();
        }
        settle();
        for (auto* d : screen->findChildren<CustomTargetDialog*>())
            d->finish();
        settle();
        // Hide the third; then remove the first: the third moves to position 1.
        QVERIFY(clickNamed(targetRow(screen, QStringLiteral("custom:2")), QStringLiteral("hideTargetButton")));
        settle();
        QCOMPARE(QString::fromStdString(deviceSettings().at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[],\"customIndices\":[2]}"));
        // Opens the editor for index 0, named "Custom Target 1".
        RouteDialog* dialog = screen->showEditCustomTargetDialog(0);
        QVERIFY(dialog);
        QVERIFY(clickNamed(dialog, QStringLiteral("removeTargetButton")));
        settle();
        QCOMPARE(dialogs->openCount(), 1);
        QCOMPARE(dialogs->top().title, QStringLiteral("Remove Custom Target"));
        QCOMPARE(dialogs->top().message, QStringLiteral("Are you sure you want to remove \"Custom Target 1\"?"));
        // "Cancel" keeps everything.
        QVERIFY(dialogs->press(QStringLiteral("Cancel")));
        settle();
        QCOMPARE(int(screen->state()._customTargets.size()), 3);
        QVERIFY(dialog->isVisible());
        QVERIFY(clickNamed(dialog, QStringLiteral("removeTargetButton")));
        settle();
        QVERIFY(dialogs->press(QStringLiteral("Remove")));
        settle();
        QCOMPARE(int(screen->state()._customTargets.size()), 2);
        QVERIFY(!editor(screen));
        // Removing index 0 moves the hidden target from index 2 to 1, and the stored record at
        // index 1 carries hidden true.
        QCOMPARE(QString::fromStdString(deviceSettings().at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[],\"customIndices\":[1]}"));
        const Json records = Json::parse(backend->values.value(SecureStorageService::kCustomTargetData).toStdString());
        QCOMPARE(int(records.size()), 2);
        QCOMPARE(records.at(1).at("hidden").get<bool>(), true);
    }

    // "Remove Target" in the custom target editor asks over the editor; the
    // question is the top dialog, answered by its buttons, Enter or Escape.
    // "Remove" removes the target and closes the editor; the other answers
    // keep both, with the editor usable.
    void removingACustomTargetAsksOverItsEditor_data() {
        addRemovalAnswerRows();
    }
    void removingACustomTargetAsksOverItsEditor() {
        // Rows from addRemovalAnswerRows: how to answer, which button label to use, and whether
        // that answer removes.
        QFETCH(DialogAnswer, how);
        QFETCH(QString, label);
        QFETCH(bool, removed);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        // Tracks the dialogs shown over the view, so the question's title and answer can be
        // reached through shown.top().
        ShownDialogs shown(view.get(), *stack);
        QVERIFY(clickOn(findNamed<QPushButton>(screen, QStringLiteral("addCustomTargetButton"))));
        settle();
        QPointer<CustomTargetDialog> dialog = editor(screen);
        QVERIFY(dialog);
        QCOMPARE(int(screen->state()._customTargets.size()), 1);
        QVERIFY(clickOn(findNamed<QWidget>(dialog, QStringLiteral("removeTargetButton"))));
        settle();
        QCOMPARE(shown.topTitle(), QStringLiteral("Remove Custom Target"));

        QVERIFY(answerDialog(shown.top(), how, label));
        settle();
        // Every answer closes the question.
        QVERIFY(!shown.top());
        if (removed) {
            QCOMPARE(int(screen->state()._customTargets.size()), 0);
            QVERIFY(!editor(screen));
            QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("targetRow:custom:0")));
            QCOMPARE(int(storedCustomTargets().size()), 0);
            // On removal the editor's route is gone and the calculator is on top again.
            QCOMPARE(stack->top()->name, QStringLiteral("/mathhammer"));
            return;
        }
        QCOMPARE(int(screen->state()._customTargets.size()), 1);
        QVERIFY(dialog && dialog->isVisible());
        // On the other answers the editor is the top dialog again and still saves.
        QCOMPARE(RouteDialog::topDialogOver(view.get()), dialog.data());
        QVERIFY(answerDialog(dialog, DialogAnswer::Click, QStringLiteral("Save")));
        settle();
        QVERIFY(!editor(screen));
        QCOMPARE(int(screen->state()._customTargets.size()), 1);
    }

    void tenCustomTargetsHideTheAddButton() {
        MathHammerScreen* screen = openReady();
        // Nine targets keep the Add button; the tenth removes it.
        for (int i = 0; i < 9; ++i)
            screen->addNewCustomTarget();
        settle();
        QVERIFY(screen->findChild<QPushButton*>(QStringLiteral("addCustomTargetButton")));
        screen->addNewCustomTarget();
        settle();
        for (auto* d : screen->findChildren<CustomTargetDialog*>())
            d->finish();
        settle();
        QCOMPARE(int(screen->state()._customTargets.size()), 10);
        QVERIFY(!screen->findChild<QPushButton*>(QStringLiteral("addCustomTargetButton")));
    }

    // --- Simulation panel -----------------------------------------------------------------------------------------

    void theSimulationPanelTakesTheResultsPlace() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        screen->setMonteCarloRunner(runner);
        simulate(screen, QStringLiteral("builtin:Light Infantry"));
        QVERIFY(screen->monteCarloWidget());
        // The panel replaces the results card rather than showing beside it.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("resultsCard")));
        QCOMPARE(simulationTitle(screen), QStringLiteral("Simulation: Hellblasters vs Light Infantry (Ranged)"));
        QCOMPARE(runner->count(), 1);
        // The first run sees the chosen mode and the rifle, each with its count.
        QCOMPARE(runner->runs[0]->input.weaponProfiles.size(), 2);
        // Completes run 0 with the given values, which the panel then shows as results.
        runner->complete(0, resultsWithValues({4, 6, 6, 9}, 0.25));
        settle();
        QTRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("simulationResults")));
        // Rebuilds of the page keep the panel, its results and its state.
        MonteCarloWidget* panel = screen->monteCarloWidget();
        // The rebuild keeps the same panel object and starts no new run.
        screen->rebuild();
        settle();
        QCOMPARE(screen->monteCarloWidget(), panel);
        QCOMPARE(runner->count(), 1);
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("simulationResults")));
        // "Back to results": the results section returns at once.
        QVERIFY(clickNamed(screen, QStringLiteral("backToResultsButton")));
        settle();
        QVERIFY(!screen->monteCarloWidget());
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("resultsCard")));
        QVERIFY(!screen->state().isMonteCarloOpen());
    }

    void whatStartsAnotherRun() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        screen->setMonteCarloRunner(runner);
        simulate(screen, QStringLiteral("builtin:Elite Infantry"));
        QCOMPARE(runner->count(), 1);
        // A single modifier change runs again, with the new value.
        clickStepper(screen, "Hit", "upArrow");
        settle();
        QCOMPARE(runner->count(), 2);
        // The second run carries the new hit modifier, +1.
        QCOMPARE(runner->runs[1]->input.modifiers.hitModifier, 1);
        // A re-render and a reset of all modifiers start none.
        screen->rebuild();
        settle();
        screen->resetModifiers();
        settle();
        QCOMPARE(runner->count(), 2);
        // Removing a weapon starts none.
        screen->removeWeapons({profileKey(*boltRifle())});
        settle();
        QCOMPARE(runner->count(), 2);
        // The weapon type toggle: one run at once with the new type, one after
        // the next frame with the melee weapons.
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        settle();
        // The toggle takes the count from 2 to 4, and run 3 holds one profile, the sword.
        QCOMPARE(runner->count(), 4);
        QCOMPARE(runner->runs[3]->input.weaponProfiles.size(), 1);
        QCOMPARE(simulationTitle(screen), QStringLiteral("Simulation: Hellblasters vs Elite Infantry (Melee)"));
        // Superseded runs are cancelled.
        QVERIFY(runner->runs[0]->cancelled());
        QVERIFY(!runner->runs[3]->cancelled());
    }

    void withoutCandidatesNothingOpens() {
        // Only a melee weapon while the screen is in ranged mode: nothing to simulate, so no
        // panel, no run and one error snackbar.
        MathHammerScreen* screen = openReady(handOver({meleeWeapon()}, {}));
        QVERIFY(screen);
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        screen->setMonteCarloRunner(runner);
        simulate(screen, QStringLiteral("builtin:Light Infantry"));
        QVERIFY(!screen->monteCarloWidget());
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("resultsCard")));
        QCOMPARE(runner->count(), 0);
        QCOMPARE(snackbarTexts(*notifier), QStringList{QStringLiteral("No weapons available for simulation")});
        QVERIFY(notifier->snackbars.constFirst().isError);
    }

    void theScrollOffsetComesBackAfterOpeningAndRefreshing_data() {
        QTest::addColumn<int>("offset");
        QTest::newRow("scrolled down") << 800;
        QTest::newRow("at the top") << 0;
    }
    void theScrollOffsetComesBackAfterOpeningAndRefreshing() {
        QFETCH(int, offset);
        // A short view makes the page scroll past 800 px; QTRY_VERIFY below waits for layout to
        // give the scroll bar its range.
        view->resize(800, 250);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        screen->setMonteCarloRunner(runner);
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 800);
        bar->setValue(offset);
        QWidget* row = targetRow(screen, QStringLiteral("builtin:Light Infantry"));
        // Pressed where it is (a driver click would scroll it into view first).
        findNamed<QToolButton>(row, QStringLiteral("simulationButton"))->click();
        settle();
        QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), offset);
        runner->complete(0, resultsWithValues({1, 2, 3, 4}, 0.5));
        settle();
        QTRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("simulationResults")));
        settle();
        QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), offset);
        // A modifier change starts run 2 and still keeps the scroll offset.
        screen->changeModifier(QStringLiteral("mathhammer_hitModifier"), 1);
        settle();
        QCOMPARE(runner->count(), 2);
        QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), offset);
    }

    void closingTheCalculatorCancelsTheRun() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        auto runner = std::make_shared<FakeMonteCarloRunner>();
        screen->setMonteCarloRunner(runner);
        simulate(screen, QStringLiteral("builtin:Light Infantry"));
        QCOMPARE(runner->count(), 1);
        // Popping the calculator cancels its run; completing it afterwards shows no snackbar.
        stack->pop();
        settle();
        QVERIFY(runner->runs[0]->cancelled());
        runner->complete(0, resultsWithValues({1, 2}, 0.5));
        settle();
        QVERIFY(notifier->snackbars.isEmpty());
    }

    void theRealEngineRunsAgainAfterAChange() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        simulate(screen, QStringLiteral("builtin:Heavy Infantry"));
        MonteCarloWidget* panel = screen->monteCarloWidget();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QWidget*>(QStringLiteral("simulationResults")), 60000);
        QVERIFY(panel->panelState()->_results.has_value());
        // The results report 10000 runs.
        QCOMPARE(panel->panelState()->_results->runCount, 10000);
        clickStepper(screen, "Hit", "upArrow");
        settle();
        // The panel counts two runs after the Hit change, and the second is awaited until loading
        // ends.
        QCOMPARE(panel->panelState()->runCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->panelState()->_isLoading, 60000);
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("simulationResults")));
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("simulationError")));
        // The page as a player sees it, scrolled to the panel.
        settle();
        QWidget* titleBar = findNamed<QWidget>(panel, QStringLiteral("simulationTitleBar"));
        QVERIFY(titleBar);
        // Scrolls so the panel's title bar sits 16 px below the top of the visible area.
        screen->scrollArea()->verticalScrollBar()->setValue(titleBar->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y() - 16);
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(view->grab().toImage().save(folder + QStringLiteral("/mathhammer_simulation_page.png")));
    }

    void theShareButtonOpensTheSummary() {
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        auto* share = findNamed<QToolButton>(screen, QStringLiteral("shareSummaryButton"));
        QVERIFY(share);
        QTest::mouseClick(share, Qt::LeftButton);
        settle();
        CalculatorSummaryDialog* dialog = nullptr;
        for (auto* d : screen->findChildren<CalculatorSummaryDialog*>())
            if (d->isVisible())
                dialog = d;
        QVERIFY(dialog);
        QVERIFY(dialog->card());
        QVERIFY(clickNamed(dialog, dialog->closeButton()->objectName()));
        settle();
        QVERIFY(!dialog->isVisible());
    }

    // --- Screenshots --------------------------------------------------------------------------------------------

    void screenshots_data() { addReadableThemeRows(); }
    void screenshots() {
        QFETCH(QString, theme);
        useTheme(theme);
        // The guard puts the dark theme back even when a QVERIFY returns early.
        const auto restore = qScopeGuard([] { useTheme(QStringLiteral("standard_dark")); });
        // Screenshots of the dark theme keep their plain names.
        const QString suffix = theme == QLatin1String("standard_dark") ? QString() : QString(QLatin1Char('_') + theme);
        MathHammerScreen* screen = openReady();
        QVERIFY(screen);
        clickStepper(screen, "Hit", "upArrow");
        clickStepper(screen, "Damage", "downArrow");
        clickStepper(screen, "Critical Hit", "upArrow");
        tapChip(screen, "Lethal Hits");
        screen->addNewCustomTarget();
        settle();
        for (auto* d : screen->findChildren<CustomTargetDialog*>())
            d->finish();
        settle();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // Texts, and a dialog's edge, read: in the themes switched to in place,
        // or (`inThemes` false, for a card the page check that follows shows
        // in the same state) in the theme the page was built in.
        const auto save = [&](QWidget* widget, const QString& name, bool inThemes = true) {
            QCoreApplication::processEvents();
            const QImage image = widget->grab().toImage();
            QVERIFY(!image.isNull());
            // chopped(4) removes ".png" before the suffix is added: "mathhammer_page.png" in theme
            // T becomes "mathhammer_page_T.png".
            const QString file = name.chopped(4) + suffix + QStringLiteral(".png");
            QVERIFY(image.save(folder + QLatin1Char('/') + file));
            if (inThemes)
                VERIFY_READABLE_IN_THEMES(widget, file);
            else
                VERIFY_READABLE(widget, file);
        };
        // Checked only in the page's own theme, since the page check that follows shows this card
        // in the same state.
        save(findNamed<QWidget>(screen, QStringLiteral("modifiersCard")),
             QStringLiteral("mathhammer_modifiers_ranged.png"), false);
        QVERIFY(clickNamed(screen, QStringLiteral("meleeToggle")));
        save(findNamed<QWidget>(screen, QStringLiteral("modifiersCard")), QStringLiteral("mathhammer_modifiers_melee.png"));
        QVERIFY(clickNamed(screen, QStringLiteral("rangedToggle")));
        // The tile is expanded so the targets screenshot includes a breakdown.
        auto* tile = qobject_cast<ExpansionTile*>(targetRow(screen, QStringLiteral("builtin:Elite Infantry")));
        QTest::mouseClick(tile->header(), Qt::LeftButton, {}, QPoint(tile->header()->width() - 6, 10));
        settle();
        save(findNamed<QWidget>(screen, QStringLiteral("resultsCard")),
             QStringLiteral("mathhammer_targets.png"), false);
        save(view.get(), QStringLiteral("mathhammer_page.png"));
        // Opens the editor for the one custom target added above, for its own screenshot.
        RouteDialog* dialog = screen->showEditCustomTargetDialog(0);
        QVERIFY(dialog);
        settle();
        save(dialog, QStringLiteral("mathhammer_custom_target_editor.png"));
        dialog->finish();
        settle();
        // The simulation's results on the page.
        simulate(screen, QStringLiteral("builtin:Heavy Infantry"));
        MonteCarloWidget* panel = screen->monteCarloWidget();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QWidget*>(QStringLiteral("simulationResults")), 60000);
        settle();
        QWidget* titleBar = findNamed<QWidget>(panel, QStringLiteral("simulationTitleBar"));
        QVERIFY(titleBar);
        screen->scrollArea()->verticalScrollBar()->setValue(
            titleBar->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y() - 16);
        save(view.get(), QStringLiteral("mathhammer_simulation_results.png"));
    }
};

QTEST_MAIN(TestMathHammerPanels)
#include "tst_mathhammer_panels.moc"
