// The game-day view offscreen: opening after the first frame, the app bar,
// the sections in order, the lock and every back request, killed units,
// counters, the open states of the rules cards, a failing opening, taps
// shown in place (the same widgets and focus, the pressed control where it
// was in the window; what a fresh build shows), quick presses, tiles that fit
// what is left after a kill, and screenshots of a real Space Marines roster.

#include "contrast_check.h"
#include "click_at.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "glyph_check.h"
#include "list_sync_fakes.h"
#include "roster_editor_fixtures.h"
#include "roster_library_support.h"
#include "screen_test_bed.h"
#include "screens/view_roster_screen.h"
#include "services/cost_service.h"
#include "services/route_arguments.h"
#include "shown_widgets.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/storage_utils.h"
#include "view_models/use_tracking.h"
#include "view_models/view_roster_layout.h"
#include "view_roster_fakes.h"
#include "widget_driver.h"
#include "widgets/expansion_tile.h"
#include "widgets/view_roster_counters.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace RosterEditorFixtures;

namespace {

const QString kSystem = QStringLiteral("wh40k-10e_main");
const QString kCatalogue = QStringLiteral("Imperium - Space Marines");

std::shared_ptr<ArmyList> gameRoster(const QString& id = QStringLiteral("roster-1")) {
    auto army = force(QStringLiteral("f1"), QStringLiteral("Army Roster"));
    auto config = unit(QStringLiteral("det"), QStringLiteral("Detachment Choice"), kConfiguration);
    config->appendSelection(child(QStringLiteral("det-choice"), QStringLiteral("Gladius Task Force"), 1, -1));
    army->appendSelection(std::move(config));
    auto squad = unit(QStringLiteral("int"), QStringLiteral("Intercessor Squad"), kBattleline);
    squad->appendSelection(child(QStringLiteral("int-m"), QStringLiteral("Intercessor"), 5, 20));
    army->appendSelection(std::move(squad));
    auto captain = unit(QStringLiteral("cap"), QStringLiteral("Captain"), kCharacter);
    captain->appendSelection(child(QStringLiteral("cap-m"), QStringLiteral("Captain"), 1, 80));
    captain->attached = QStringLiteral("int");
    army->appendSelection(std::move(captain));
    auto terminators = unit(QStringLiteral("term"), QStringLiteral("Terminators"), kInfantry);
    terminators->appendSelection(child(QStringLiteral("term-m"), QStringLiteral("Terminator"), 5, 34));
    army->appendSelection(std::move(terminators));
    army->appendSelection(unit(QStringLiteral("rhino"), QStringLiteral("Rhino"), kVehicle));
    auto made = roster({army}, id);
    made->name = QStringLiteral("Strike Force");
    made->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the centre."));
    made->setCounter(QStringLiteral("CP"), 0);
    return made;
}

// The top-level widgets of the page's column, by object name.
QStringList pageSections(ViewRosterScreen& screen) {
    QStringList names;
    auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("viewRosterContent"));
    if (!scroll || !scroll->widget())
        return names;
    QLayout* column = scroll->widget()->layout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            names << widget->objectName();
    return names;
}

// What the page shows (see shown_widgets.h).
QStringList describePage(ViewRosterScreen& screen) {
    auto* scroll = screen.findChild<QScrollArea*>(QStringLiteral("viewRosterContent"));
    return describeShown(scroll ? scroll->widget() : nullptr);
}

// Opens or closes a card by a click on its header.
bool clickTile(QWidget* root, const QString& key) {
    auto* tile = findNamed<ExpansionTile>(root, key);
    if (!tile)
        return false;
    ensureVisible(tile->header());
    QTest::mouseClick(tile->header(), Qt::LeftButton);
    return true;
}

} // namespace

class TestViewRosterScreen : public QObject, private ScreenTestBed {
    Q_OBJECT

    std::unique_ptr<RosterLibraryFixture> library;
    std::unique_ptr<InstalledViewRosterLoader> installed;
    quint64 routeId = 0;

    AppController& controller() { return *library->controller; }

    std::unique_ptr<ViewRosterScreen> open(QVariant argument, bool settleLoad = true) {
        routeId = stack->push(QStringLiteral("/view-roster"), argument).id;
        auto screen = std::make_unique<ViewRosterScreen>(controller(), *stack->top(), *stack);
        screen->resize(900, 1400);
        screen->show();
        if (settleLoad)
            settle();
        return screen;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            time->settle();
            settleWidgets();
        }
    }

    // The roster with its Terminators holding a once-per-battle ability (a
    // use tap adds or takes away "• Teleport Homer (used)" in their card's
    // header, above the control) and a "Wounds" counter; their card open, and
    // the killed units open when there are any (unless `killedUnitsOpen` is
    // false).
    std::unique_ptr<ViewRosterScreen> openWithTerminators(bool killedUnitsOpen = true) {
        auto given = gameRoster();
        Selection* terminators = ViewRosterLayout::findSelectionInArmyList(*given, QStringLiteral("term"));
        addProfile(*terminators, QStringLiteral("Teleport Homer"), QStringLiteral("Abilities"),
                   QStringLiteral("Description"),
                   QStringLiteral("Once per battle, at the end of your Movement phase."));
        terminators->setCounter(QStringLiteral("Wounds"), 3);
        // The Rhino's header has no lines until its ability is marked.
        addProfile(*ViewRosterLayout::findSelectionInArmyList(*given, QStringLiteral("rhino")),
                   QStringLiteral("Smoke Launchers"), QStringLiteral("Abilities"),
                   QStringLiteral("Description"),
                   QStringLiteral("Once per battle, in your opponent's Shooting phase."));
        auto screen = open(rosterArgument(given));
        screen->resize(900, 600);
        screen->state().setUnitExpanded(QStringLiteral("term"), true);
        if (killedUnitsOpen)
            screen->expansionState()->setExpanded(QStringLiteral("killed_units_section"), true);
        screen->rebuildNow();
        settle();
        return screen;
    }
    // The use control of the Terminators' ability (a red minus or a muted plus).
    static QToolButton* useControl(ViewRosterScreen& screen, const QString& unit = QStringLiteral("term")) {
        QWidget* table = findNamed(findNamed(&screen, QStringLiteral("unitCard:") + unit),
                                   QStringLiteral("profileTable:Other Profiles"));
        for (auto* button : table->findChildren<QToolButton*>())
            if (button->property("useControl").isValid() && button->isVisibleTo(table))
                return button;
        return nullptr;
    }
    // Whether the real 40k game data is there.
    static bool hasRealData() {
        return !sharedDataDir().isEmpty() && QDir(sharedDataDir() + QStringLiteral("/wh40k-10e")).exists();
    }
    // A Space Marines roster of the real game data with the units named, made
    // through the controller and current (real time from here on; the real
    // loader and rules data); null without the data.
    std::shared_ptr<ArmyList> realRoster(const QStringList& units) {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (!library->data.linkGameSystem(source, kSystem))
            return nullptr;
        QDir().mkpath(library->data.filePath(QStringLiteral("ordovexdata")));
        QFile::copy(fixturesDir() + QStringLiteral("/rules_data/reference_document.json"),
                    library->data.filePath(QStringLiteral("ordovexdata/processed_data.json")));
        installed.reset();
        RecordingConsole quiet;
        time.reset(); // the game data loads on the event loop
        awaitTask(controller().loadGameSystem(kSystem), 120000);
        awaitTask(controller().loadCatalogue(kSystem, kCatalogue), 120000);
        controller().populateSharedSelectionEntries();
        const ForceEntry* forceEntry = nullptr;
        for (const ForceEntry& entry : controller().currentGameSystem()->forceEntries)
            if (entry.id == AppController::kStandardForceEntryId)
                forceEntry = &entry;
        if (!forceEntry)
            return nullptr;
        std::shared_ptr<ArmyList> list =
            awaitTask(controller().createRoster(QStringLiteral("Strike Force Aquila"), kSystem, kCatalogue,
                                                *forceEntry),
                      120000);
        controller().setCurrentArmyList(list);
        const std::shared_ptr<Force> army = list->forces().first();
        for (const QString& name : units) {
            bool added = false;
            for (const auto& entry : controller().rulesContext().index.selectionEntriesFromLinks)
                if (!added && entry->name == name)
                    added = awaitTask(controller().addSelectionFromEntry(army, entry, {}), 60000) != nullptr;
            if (!added)
                return nullptr;
        }
        controller().setSelectedSelection(nullptr);
        controller().updateArmyList(list);
        return list;
    }
    // The unit of the roster's first force with that name, or null.
    static Selection* unitNamed(const ArmyList& list, const QString& name) {
        Selection* found = nullptr;
        for (const auto& selection : list.forces().first()->selections())
            if (selection->name == name)
                found = selection.get();
        return found;
    }
    // The sub-selection lines the Terminators' header shows.
    static QStringList headerLines(ViewRosterScreen& screen, const QString& unit = QStringLiteral("term")) {
        QStringList lines;
        QWidget* card = screen.findChild<QWidget*>(QStringLiteral("unitCard:") + unit);
        for (QLabel* line : card->findChildren<QLabel*>(QStringLiteral("subSelectionLine")))
            if (line->isVisibleTo(card))
                lines << line->text();
        return lines;
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() {
        // The roster library brings the data folder.
        startBed(WithTime | WithLog | WithNotifier | WithRoutes);
        library = std::make_unique<RosterLibraryFixture>();
        installed = std::make_unique<InstalledViewRosterLoader>();
        installed->loader->rules->armyRules = {ArmyRule{
            QStringLiteral("a1"), QStringLiteral("Oath of Moment"), QStringLiteral("Re-roll **hits**.")}};
        installed->loader->rules->detachmentRules = {DetachmentRule{
            QStringLiteral("d1"), QStringLiteral("Combat Doctrines"), QStringLiteral("Pick one.")}};
        installed->loader->rules->stratagems = {
            viewStratagem(QStringLiteral("s1"), QStringLiteral("Armour of Contempt"),
                          QStringLiteral("opponentsturn")),
            viewStratagem(QStringLiteral("s2"), QStringLiteral("Honour the Chapter"),
                          QStringLiteral("yourturn"))};
        installed->loader->rules->genericStratagems = {viewStratagem(
            QStringLiteral("g1"), QStringLiteral("Command Re-roll"), QStringLiteral("eitherplayer"))};
        stack->push(QStringLiteral("/"));
        AppController* held = library->controller.get();
        setControllerCurrentRosterProvider([held]() -> std::optional<RouteRoster> {
            const ArmyListPtr& roster = held->currentArmyListPtr();
            if (!roster)
                return RouteRoster{};
            return RouteRoster{roster->id, roster->name, QVariant::fromValue(roster)};
        });
    }

    void cleanup() {
        setControllerCurrentRosterProvider(nullptr);
        installed.reset();
        library.reset();
        endBed();
    }

    void opensAfterTheFirstFrameWithTheSectionsInOrder() {
        controller().setCurrentArmyList(gameRoster(QStringLiteral("before")));
        controller().currentArmyList().name = QStringLiteral("Before");
        auto given = gameRoster();
        auto screen = open(rosterArgument(given), false);
        QVERIFY(screen->isShowingLoading());
        // While loading, the title shows the controller's roster as it was.
        QCOMPARE(findNamed<QLabel>(screen.get(), QStringLiteral("appBarTitle"))->text(),
                 QStringLiteral("Before"));
        settle();
        QVERIFY(!screen->isShowingLoading());
        QCOMPARE(installed->loader->gameSystemLoads.size(), 1);
        QCOMPARE(findNamed<QLabel>(screen.get(), QStringLiteral("appBarTitle"))->text(),
                 QStringLiteral("Strike Force"));
        QCOMPARE(findNamed<QLabel>(screen.get(), QStringLiteral("totalCostLabel"))->text(),
                 CostService::instance().getTotalCostText(*given));
        QCOMPARE(pageSections(*screen), (QStringList{QStringLiteral("card:list_notes_section"),
                                                     QStringLiteral("card:list_counters_section"),
                                                     QStringLiteral("card:army_rules_section"),
                                                     QStringLiteral("card:detachment_rules_section"),
                                                     QStringLiteral("card:stratagems_section"),
                                                     QStringLiteral("card:generic_stratagems_section"),
                                                     QStringLiteral("forcesPart")}));
        // One force: its tiles directly, "Attached Units" first.
        auto* forces = findNamed(screen.get(), QStringLiteral("forcesPart"));
        QStringList tiles;
        for (QWidget* card : forces->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            tiles << card->objectName();
        QCOMPARE(tiles, (QStringList{QStringLiteral("card:category_attached_units"),
                                     QStringLiteral("card:category_") + kInfantry,
                                     QStringLiteral("card:category_") + kVehicle}));
        QVERIFY(findNamed(screen.get(), QStringLiteral("unitCard:int")));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("unitCard:cap")));
        // The generic stratagems start closed, the detachment's open.
        QVERIFY(screen->expansionState()->isExpanded(QStringLiteral("stratagems_section")));
        QVERIFY(!screen->expansionState()->isExpanded(QStringLiteral("generic_stratagems_section")));
        // A zero-point tile shows no chip.
        auto* vehicle = findNamed(screen.get(), QStringLiteral("card:category_") + kVehicle);
        QVERIFY(!vehicle->findChild<QLabel*>(QStringLiteral("pointsChip")));
        auto* infantry = findNamed(screen.get(), QStringLiteral("card:category_") + kInfantry);
        QCOMPARE(findNamed<QLabel>(infantry, QStringLiteral("pointsChip"))->text(),
                 QStringLiteral("170 pts"));
    }

    void rulesCardsKeepTheirOpenStateInTheView() {
        auto screen = open(rosterArgument(gameRoster()));
        const int rebuilds = screen->rebuildCount();
        QVERIFY(clickTile(screen.get(), QStringLiteral("stratagem_s1")));
        settle();
        QVERIFY(screen->state()._expandedStratagems.value(QStringLiteral("s1")));
        QVERIFY(clickTile(screen.get(), QStringLiteral("army_rules_section")));
        settle();
        QVERIFY(!screen->state()._armyRulesSectionExpanded);
        QCOMPARE(screen->rebuildCount(), rebuilds);
        // A rebuild keeps them.
        screen->rebuildNow();
        QVERIFY(screen->expansionState()->isExpanded(QStringLiteral("stratagem_s1")));
        QVERIFY(!screen->expansionState()->isExpanded(QStringLiteral("army_rules_section")));
    }

    // The sections' edge cases: turn keys in any case, unknown keys last in
    // plain colours, names compared in lower case, empty texts without their
    // line, one open state for a stratagem id in both sections, cleaned names
    // but uncleaned rule texts.
    void rulesSectionsEdgeCases() {
        Stratagem unknown =
            viewStratagem(QStringLiteral("u"), QStringLiteral("Alpha"), QStringLiteral("someday"));
        Stratagem upper =
            viewStratagem(QStringLiteral("y"), QStringLiteral("beta"), QStringLiteral("YourTurn"));
        Stratagem small =
            viewStratagem(QStringLiteral("a"), QStringLiteral("alpha"), QStringLiteral("yourturn"));
        small.whenRules = QStringLiteral("Any phase.");
        Stratagem shared =
            viewStratagem(QStringLiteral("same"), QStringLiteral("Shared \u2019one"), QString());
        installed->loader->rules->stratagems = {unknown, upper, small, shared};
        installed->loader->rules->genericStratagems = {shared};
        installed->loader->rules->armyRules = {ArmyRule{QStringLiteral("a1"),
                                                        QStringLiteral("Oath \u25a0 of Moment"),
                                                        QStringLiteral("Caf\u00e9 rules.")}};
        auto screen = open(rosterArgument(gameRoster()));
        auto* section = findNamed(screen.get(), QStringLiteral("card:stratagems_section"));
        QStringList order;
        for (QFrame* card :
             section->findChildren<QFrame*>(QRegularExpression(QStringLiteral("^card:stratagem_"))))
            order << card->objectName().mid(15);
        QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("u"),
                                     QStringLiteral("same")}));
        QCOMPARE(
            findNamed(section, QStringLiteral("card:stratagem_y"))->property("backgroundColor").toString(),
            QStringLiteral("yourTurnStratagem"));
        QCOMPARE(
            findNamed(section, QStringLiteral("card:stratagem_u"))->property("backgroundColor").toString(),
            QStringLiteral("listItemBackground"));
        QCOMPARE(findNamed<ExpansionTile>(section, QStringLiteral("stratagem_same"))->title(),
                 QStringLiteral("Shared one"));
        QVERIFY(clickTile(section, QStringLiteral("stratagem_a")));
        settle();
        QStringList lines;
        for (QLabel* line : findNamed(section, QStringLiteral("card:stratagem_a"))
                                ->findChildren<QLabel*>(QStringLiteral("stratagemLine")))
            lines << line->text();
        QCOMPARE(lines.size(), 2); // When and Effect; no Target line
        // One open state for the id in both sections.
        QVERIFY(clickTile(screen.get(), QStringLiteral("generic_stratagems_section")));
        settle();
        auto* generic = findNamed(screen.get(), QStringLiteral("card:generic_stratagems_section"));
        QVERIFY(clickTile(section, QStringLiteral("stratagem_same")));
        settle();
        QVERIFY(findNamed<ExpansionTile>(generic, QStringLiteral("stratagem_same"))->isExpanded());
        QVERIFY(screen->state()._expandedStratagems.value(QStringLiteral("same")));
        // A rule name is cleaned, its text is not.
        auto* rules = findNamed(screen.get(), QStringLiteral("card:army_rules_section"));
        auto* rule = findNamed<ExpansionTile>(rules, QStringLiteral("army_rule_a1"));
        QCOMPARE(rule->title(), QStringLiteral("Oath \n of Moment"));
        QVERIFY(clickTile(rules, QStringLiteral("army_rule_a1")));
        settle();
        QVERIFY(findNamed<QLabel>(rule, QStringLiteral("ruleText"))
                    ->text()
                    .contains(QStringLiteral("Caf\u00e9")));
    }

    // The locked back arrow looks disabled in every theme: clearly dimmer
    // than the enabled one (its contrast with the app bar at most two thirds
    // of the enabled arrow's), never a vivid colour (no more colourful than
    // the enabled arrow and the bar it is a mix of), and still seen (2:1).
    // The app bar is saved unlocked above locked in each theme
    // (screenshots/app_bar_locked_<theme>.png).
    void theLockedBackArrowLooksDisabledInEveryTheme() {
        auto screen = open(rosterArgument(gameRoster()));
        auto* back = findNamed<QToolButton>(screen.get(), QStringLiteral("backButton"));
        QWidget* bar = findNamed(screen.get(), QStringLiteral("appBar"));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        // The arrow's strongest pixel against the bar.
        const auto arrow = [back, bar](const QColor& ground) {
            const QImage drawn = bar->grab(QRect(back->mapTo(bar, QPoint(0, 0)), back->size()))
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            QColor strongest = ground;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (AppTheme::contrast(drawn.pixelColor(x, y), ground) > AppTheme::contrast(strongest, ground))
                        strongest = drawn.pixelColor(x, y);
            return strongest;
        };
        const QStringList faults = faultsInEveryTheme([&](const QString& theme) {
            QStringList found;
            const QColor ground = AppColors::secondaryBackground();
            if (screen->state()._isLocked)
                screen->state().toggleLock();
            settle();
            const QColor enabled = arrow(ground);
            const QImage unlockedBar = bar->grab().toImage();
            screen->state().toggleLock();
            settle();
            if (back->isEnabled())
                found << QStringLiteral("the back arrow is not disabled");
            const QColor disabled = arrow(ground);
            const double on = AppTheme::contrast(enabled, ground);
            const double off = AppTheme::contrast(disabled, ground);
            const QString seen = QStringLiteral("enabled %1 (%2:1), disabled %3 (%4:1) on %5")
                                     .arg(enabled.name(), QString::number(on, 'f', 2), disabled.name(),
                                          QString::number(off, 'f', 2), ground.name());
            if (off < 2.0)
                found << QStringLiteral("not seen: ") + seen;
            if (off > on * 2.0 / 3.0)
                found << QStringLiteral("not dimmer: ") + seen;
            const auto chroma = [](const QColor& c) {
                return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            };
            if (chroma(disabled) > std::max(chroma(enabled), chroma(ground)) + 8)
                found << QStringLiteral("vivid: ") + seen;
            found << contrastFaults(back);
            QImage both(unlockedBar.width(), unlockedBar.height() * 2, QImage::Format_RGB32);
            QPainter painter(&both);
            painter.drawImage(0, 0, unlockedBar);
            painter.drawImage(0, unlockedBar.height(), bar->grab().toImage());
            painter.end();
            if (!both.save(folder + QStringLiteral("/app_bar_locked_%1.png").arg(theme)))
                found << QStringLiteral("cannot save the app bar");
            return found;
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void lockRefusesEveryBackRequest() {
        auto screen = open(rosterArgument(gameRoster()));
        auto* back = findNamed<QToolButton>(screen.get(), QStringLiteral("backButton"));
        QVERIFY(back->isEnabled());
        QCOMPARE(back->toolTip(), QStringLiteral("Go back"));
        QVERIFY(clickNamed(screen.get(), QStringLiteral("lockButton")));
        settle();
        QVERIFY(screen->state()._isLocked);
        QVERIFY(!back->isEnabled());
        QCOMPARE(back->toolTip(), QStringLiteral("Screen is locked - unlock to navigate back"));

        // Escape, Alt+Left and the mouse's back button are refused with the message.
        QTest::keyClick(screen.get(), Qt::Key_Escape);
        QCOMPARE(stack->top()->id, routeId);
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(notifier->snackbars.last().title, QStringLiteral("Screen Locked"));
        QCOMPARE(notifier->snackbars.last().message, QStringLiteral("Unlock to navigate back."));
        QCOMPARE(notifier->snackbars.last().duration, std::chrono::milliseconds(1000));
        notifier->closeCurrentSnackbar();
        QTest::keyClick(screen.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(notifier->snackbars.size(), 2);
        notifier->closeCurrentSnackbar();
        QTest::mouseClick(screen.get(), Qt::BackButton);
        QCOMPARE(notifier->snackbars.size(), 3);
        notifier->closeCurrentSnackbar();
        QCOMPARE(stack->top()->id, routeId);

        // "VS" and the unit controls still work.
        auto* vs = findNamed<QToolButton>(screen.get(), QStringLiteral("vsButton"));
        QVERIFY(vs->isEnabled());
        QCOMPARE(vs->toolTip(), QStringLiteral("Set opponent list"));
        QVERIFY(clickNamed(findNamed(screen.get(), QStringLiteral("unitCard:term")),
                           QStringLiteral("killedButton")));
        settle();
        QVERIFY(screen->state()._isUnitKilled(QStringLiteral("term")));
        QVERIFY(clickNamed(findNamed(screen.get(), QStringLiteral("rosterCounter:CP")),
                           QStringLiteral("incrementButton")));
        settle();
        QCOMPARE(controller().currentArmyList().counters->value(QStringLiteral("CP")),
                 std::optional<int64_t>(1));

        // Unlocked, Escape leaves.
        QVERIFY(clickNamed(screen.get(), QStringLiteral("lockButton")));
        settle();
        QTest::keyClick(screen.get(), Qt::Key_Escape);
        QCOMPARE(stack->top()->name, QStringLiteral("/"));
    }

    // A tapped padlock keeps the pointer on it: locked, under the hover tint,
    // it still stands out from the app bar in every theme, and so does "VS".
    void aTappedPadlockStandsOutUnderTheMouse() {
        auto screen = open(rosterArgument(gameRoster()));
        auto* lock = findNamed<QToolButton>(screen.get(), QStringLiteral("lockButton"));
        auto* vs = findNamed<QToolButton>(screen.get(), QStringLiteral("vsButton"));
        QVERIFY(clickNamed(screen.get(), QStringLiteral("lockButton")));
        settle();
        QVERIFY(screen->state()._isLocked);
        const QStringList faults = faultsInEveryTheme([&](const QString&) {
            QStringList found;
            for (QToolButton* button : {lock, vs}) {
                QTest::mouseMove(button, button->rect().center());
                QCoreApplication::processEvents();
                if (!button->underMouse())
                    found << button->objectName() + QStringLiteral(" not under the mouse");
                found << contrastFaults(button);
            }
            return found;
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A unit of no system category (a newer or custom one) is listed under
    // "Other", after the system categories, with its card and points.
    void aUnitOfNoSystemCategoryIsListedUnderOther() {
        auto roster = gameRoster();
        auto pilot =
            unit(QStringLiteral("pilot"), QStringLiteral("Knight Pilot"), QStringLiteral("not-a-fixed-one"));
        pilot->appendSelection(child(QStringLiteral("pilot-m"), QStringLiteral("Pilot"), 1, 45));
        roster->forces().first()->appendSelection(std::move(pilot));
        auto screen = open(rosterArgument(roster));
        auto* other = findNamed(screen.get(), QStringLiteral("card:category_other_units"));
        QVERIFY(other->findChild<QWidget*>(QStringLiteral("unitCard:pilot")));
        QCOMPARE(findNamed<QLabel>(other, QStringLiteral("pointsChip"))->text(), QStringLiteral("45 pts"));
        QStringList tiles;
        for (const QString& name : namesUnder(screen.get()))
            if (name.startsWith(QStringLiteral("card:category_")))
                tiles << name;
        QCOMPARE(tiles.last(), QStringLiteral("card:category_other_units"));
        QCOMPARE(missingGlyphs(screen.get()), QStringList());
        ensureVisible(other);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(screen->grab().save(folder + QStringLiteral("/view_roster_other_units.png")));
    }

    void killedUnitsLeaveTheirTiles() {
        auto screen = open(rosterArgument(gameRoster()));
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("card:killed_units_section")));
        QVERIFY(clickNamed(findNamed(screen.get(), QStringLiteral("unitCard:rhino")),
                           QStringLiteral("killedButton")));
        settle();
        auto* killed = findNamed(screen.get(), QStringLiteral("card:killed_units_section"));
        QCOMPARE(findNamed<QLabel>(killed, QStringLiteral("pointsChip"))->text(), QStringLiteral("0 pts"));
        // The vehicle tile stays, empty.
        auto* vehicle = findNamed(screen.get(), QStringLiteral("card:category_") + kVehicle);
        QVERIFY(!vehicle->findChild<QWidget*>(QStringLiteral("unitCard:rhino")));
        // The merged unit too: it leaves "Attached Units" and adds its points.
        QVERIFY(clickNamed(findNamed(screen.get(), QStringLiteral("unitCard:int")),
                           QStringLiteral("killedButton")));
        settle();
        killed = findNamed(screen.get(), QStringLiteral("card:killed_units_section"));
        QCOMPARE(findNamed<QLabel>(killed, QStringLiteral("pointsChip"))->text(), QStringLiteral("180 pts"));
        // "Killed Units" and everything else draw without a missing-glyph box,
        // laid out at once (nothing drawn over its neighbour).
        QCOMPARE(missingGlyphs(screen.get()), QStringList());
        QCOMPARE(squashedWidgets(screen.get()), QStringList());
        {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            QVERIFY(screen->grab().save(folder + QStringLiteral("/view_roster_killed_units.png")));
        }
        // Its only merged unit killed, "Attached Units" goes as a whole.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("card:category_attached_units")));
        // Opened, the killed section revives.
        QVERIFY(clickTile(killed, QStringLiteral("killed_units_section")));
        settle();
        killed = findNamed(screen.get(), QStringLiteral("card:killed_units_section"));
        QVERIFY(
            clickNamed(findNamed(killed, QStringLiteral("unitCard:rhino")), QStringLiteral("killedButton")));
        settle();
        QVERIFY(!screen->state()._isUnitKilled(QStringLiteral("rhino")));
        screen.reset();
        stack->pop();
        auto reopened = open(rosterArgument(gameRoster()));
        QVERIFY(!reopened->findChild<QWidget*>(QStringLiteral("card:killed_units_section")));
    }

    // The "Killed" control of the only merged unit, pressed where a player
    // presses it, takes the "Attached Units" heading away with the unit; the
    // unit revived from "Killed Units" brings the heading back, first again.
    void attachedUnitsHeadingGoesWithItsOnlyUnit() {
        auto screen = open(rosterArgument(gameRoster()));
        const QString attachedKey = QStringLiteral("card:category_attached_units");
        const auto headingShown = [&] {
            for (QLabel* label : screen->findChildren<QLabel*>())
                if (label->text() == QLatin1String("Attached Units") && label->isVisibleTo(screen.get()))
                    return true;
            return false;
        };
        QVERIFY(findNamed(findNamed(screen.get(), attachedKey), QStringLiteral("unitCard:int")));
        QVERIFY(headingShown());

        QVERIFY(clickOn(findNamed(findNamed(screen.get(), QStringLiteral("unitCard:int")),
                                  QStringLiteral("killedButton"))));
        settle();
        QVERIFY(screen->state()._isUnitKilled(QStringLiteral("int")));
        QVERIFY(!screen->findChild<QWidget*>(attachedKey));
        QVERIFY(!headingShown());
        QVERIFY(findNamed(screen.get(), QStringLiteral("card:killed_units_section")));
        QCOMPARE(squashedWidgets(screen.get()), QStringList());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(screen->grab().save(folder + QStringLiteral("/view_roster_attached_killed.png")));

        QVERIFY(clickOn(
            findNamed<ExpansionTile>(screen.get(), QStringLiteral("killed_units_section"))->header()));
        settle();
        QVERIFY(
            clickOn(findNamed(findNamed(findNamed(screen.get(), QStringLiteral("card:killed_units_section")),
                                        QStringLiteral("unitCard:int")),
                              QStringLiteral("killedButton"))));
        settle();
        QVERIFY(!screen->state()._isUnitKilled(QStringLiteral("int")));
        QWidget* attached = findNamed(screen.get(), attachedKey);
        QVERIFY(attached && attached->isVisibleTo(screen.get()));
        QVERIFY(findNamed(attached, QStringLiteral("unitCard:int")));
        QVERIFY(headingShown());
        QWidget* infantry = findNamed(screen.get(), QStringLiteral("card:category_") + kInfantry);
        QVERIFY(attached->mapTo(screen.get(), QPoint(0, 0)).y() <
                infantry->mapTo(screen.get(), QPoint(0, 0)).y());
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("card:killed_units_section")));
        QCOMPARE(squashedWidgets(screen.get()), QStringList());
        QVERIFY(screen->grab().save(folder + QStringLiteral("/view_roster_attached_revived.png")));
    }

    void rosterCountersSaveEveryTap() {
        RecordingListSyncService& sync = library->attachSync();
        auto given = gameRoster();
        auto screen = open(rosterArgument(given));
        auto* row = findNamed(screen.get(), QStringLiteral("rosterCounter:CP"));
        QVERIFY(clickNamed(row, QStringLiteral("decrementButton")));
        settle();
        row = findNamed(screen.get(), QStringLiteral("rosterCounter:CP"));
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("counterValue"))->text(), QStringLiteral("-1"));
        QCOMPARE(library->readRoster(given->id).counters->value(QStringLiteral("CP")),
                 std::optional<int64_t>(-1));
        QVERIFY(clickNamed(row, QStringLiteral("incrementButton")));
        settle();
        row = findNamed(screen.get(), QStringLiteral("rosterCounter:CP"));
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("counterValue"))->text(), QStringLiteral("0"));
        QCOMPARE(sync.count(QStringLiteral("debouncedSyncSingleList roster-1")), 2);
    }

    // A counter row only asks: each press names its step and the button
    // pressed (the view keeps that button in place), the value stays.
    void aCounterRowsPressNamesItsStepAndButton() {
        CounterRow row(QStringLiteral("CP"), std::nullopt, 3);
        row.show();
        QSignalSpy asked(&row, &CounterRow::stepRequested);
        for (const auto& [name, step] : {std::pair{"decrementButton", -1}, std::pair{"incrementButton", +1}}) {
            asked.clear();
            QVERIFY(clickNamed(&row, QString::fromLatin1(name)));
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0][0].toInt(), step);
            QCOMPARE(asked[0][1].value<QWidget*>(), findNamed<QWidget>(&row, QString::fromLatin1(name)));
        }
        QCOMPARE(row.value(), int64_t(3));
    }

    // The unit cards' counters box: a merged unit's rows name their source
    // and change the real counter behind them.
    void unitCountersBox() {
        auto given = gameRoster();
        Selection* captain = ViewRosterLayout::findSelectionInArmyList(*given, QStringLiteral("cap"));
        captain->setCounter(QStringLiteral("Wounds"), 4);
        auto screen = open(rosterArgument(given));
        const auto merged = ViewRosterLayout::mergedUnits(*given->forces().first());
        QCOMPARE(merged.size(), 1);
        std::unique_ptr<QWidget> box(screen->buildCountersBox(merged[0].node(), nullptr));
        QVERIFY(box);
        box->show();
        auto* row = findNamed(box.get(), QStringLiteral("unitCounter:Wounds (Captain)"));
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("counterLabel"))->text(), QStringLiteral("Wounds"));
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("counterSource"))->text(),
                 QStringLiteral("From: Captain"));
        QCOMPARE(findNamed<QLabel>(row, QStringLiteral("counterValue"))->text(), QStringLiteral("4"));
        QVERIFY(clickNamed(row, QStringLiteral("incrementButton")));
        settle();
        QCOMPARE(captain->counters->value(QStringLiteral("Wounds")), std::optional<int64_t>(5));
        QCOMPARE(library->readRoster(given->id).forces().first()->selections()[2]->counters->value(
                     QStringLiteral("Wounds")),
                 std::optional<int64_t>(5));
        // A unit without counters has no box.
        const Selection* terminators =
            ViewRosterLayout::findSelectionInArmyList(*given, QStringLiteral("term"));
        QVERIFY(!screen->buildCountersBox(SelectionNodeView(*terminators), nullptr));
        // The host answers for the view.
        QVERIFY(screen->isViewShown());
        screen->killUnit(QStringLiteral("term"));
        QVERIFY(screen->isUnitKilled(QStringLiteral("term")));
        screen->setUnitExpanded(QStringLiteral("term"), true);
        QVERIFY(screen->isUnitExpanded(QStringLiteral("term")));
        screen->incrementUse(UseTracking::Kind::Abilities, QStringLiteral("term::e::p"), 1);
        QCOMPARE(screen->useTracking().getAbilityUsedCount(QStringLiteral("term::e::p")), 1);
        QCOMPARE(screen->currentRoster(), given.get());
    }

    void twoForcesAndNone_data() {
        QTest::addColumn<int>("forceCount");
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
    }
    void twoForcesAndNone() {
        QFETCH(int, forceCount);
        QList<std::shared_ptr<Force>> forces;
        for (int i = 0; i < forceCount; ++i) {
            auto made = force(QStringLiteral("force-%1").arg(i), QStringLiteral("Force %1").arg(i));
            made->appendSelection(
                unit(QStringLiteral("u%1").arg(i), QStringLiteral("Unit %1").arg(i), kInfantry));
            forces << made;
        }
        auto screen = open(rosterArgument(roster(forces)));
        auto* section = findNamed(screen.get(), QStringLiteral("card:forces_section"));
        QCOMPARE(section->findChildren<ExpansionTile*>(QRegularExpression(QStringLiteral("^force_"))).size(),
                 forceCount);
        for (int i = 0; i < forceCount; ++i)
            QVERIFY(findNamed(section, QStringLiteral("unitCard:u%1").arg(i)));
    }

    // Two forces made from the same force entry share an id; a unit killed
    // and revived in one of them changes that force's card alone.
    void forcesSharingAnIdKeepTheirOwnUnits() {
        QList<std::shared_ptr<Force>> forces;
        for (int i = 0; i < 2; ++i) {
            auto made = force(QStringLiteral("same-entry"), QStringLiteral("Force %1").arg(i));
            made->appendSelection(
                unit(QStringLiteral("u%1").arg(i), QStringLiteral("Unit %1").arg(i), kInfantry));
            forces << made;
        }
        auto screen = open(rosterArgument(roster(forces)));
        screen->resize(900, 700);
        settle();
        const auto forceTiles = [&] {
            return findNamed(screen.get(), QStringLiteral("card:forces_section"))
                ->findChildren<ExpansionTile*>(QStringLiteral("force_same-entry"));
        };
        const auto holds = [](QWidget* tile, const QString& name) { return tile->findChild<QWidget*>(name); };
        QCOMPARE(forceTiles().size(), 2);

        // Killed in the first force: its card goes to that force's killed units.
        QVERIFY(clickOn(findNamed(findNamed(forceTiles().at(0), QStringLiteral("unitCard:u0")),
                                  QStringLiteral("killedButton"))));
        settle();
        QVERIFY(screen->state()._isUnitKilled(QStringLiteral("u0")));
        QList<ExpansionTile*> tiles = forceTiles();
        QCOMPARE(tiles.size(), 2);
        QVERIFY(holds(tiles.at(0), QStringLiteral("card:killed_units_section")));
        QVERIFY(!holds(tiles.at(0), QStringLiteral("unitCard:u1")));
        QVERIFY(holds(tiles.at(1), QStringLiteral("unitCard:u1")));
        QVERIFY(!holds(tiles.at(1), QStringLiteral("card:killed_units_section")));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(screen->grab().save(folder + QStringLiteral("/view_roster_two_forces_one_killed.png")));

        // Revived from there: back among the first force's units.
        QVERIFY(clickOn(findNamed<ExpansionTile>(tiles.at(0), QStringLiteral("killed_units_section"))->header()));
        settle();
        QVERIFY(clickOn(findNamed(findNamed(forceTiles().at(0), QStringLiteral("unitCard:u0")),
                                  QStringLiteral("killedButton"))));
        settle();
        QVERIFY(!screen->state()._isUnitKilled(QStringLiteral("u0")));
        tiles = forceTiles();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(holds(tiles.at(i), QStringLiteral("unitCard:u%1").arg(i)));
            QVERIFY(!holds(tiles.at(i), QStringLiteral("unitCard:u%1").arg(1 - i)));
            QVERIFY(!holds(tiles.at(i), QStringLiteral("card:killed_units_section")));
        }
    }

    // A use tap, a counter press and a killed toggle change the one card or
    // line they touch: no rebuild, every other unit card and section the
    // same object, the focus kept, the pressed control where it was in the
    // window (the page scrolls by what moved it: a header line, the card
    // moved between sections; for a card gone into the closed killed units,
    // the tile it left), the scroll position kept when nothing above the
    // control moved, and the page then equal to a fresh build of it.
    void tapsAreShownInPlace_data() {
        QTest::addColumn<QString>("tap");
        QTest::newRow("use marked") << "use";
        QTest::newRow("unit counter") << "unitCounter";
        QTest::newRow("roster counter") << "rosterCounter";
        QTest::newRow("killed") << "killed";
        QTest::newRow("killed and revived") << "revived";
        QTest::newRow("killed, its section open") << "killedOpen";
    }
    void tapsAreShownInPlace() {
        QFETCH(QString, tap);
        auto screen =
            openWithTerminators(tap == QLatin1String("killedOpen") || tap == QLatin1String("revived"));
        if (tap == QLatin1String("revived")) {
            QVERIFY(clickOn(findNamed(findNamed(screen.get(), QStringLiteral("unitCard:term")),
                                      QStringLiteral("killedButton"))));
            settle();
        }
        const int rebuilds = screen->rebuildCount();
        const int inPlace = screen->inPlaceCount();
        // The widgets that must survive: the other unit cards and the sections.
        QList<QPointer<QWidget>> kept;
        QStringList keptNames;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if ((name.startsWith(QLatin1String("unitCard:")) && name != QLatin1String("unitCard:term")) ||
                (name.startsWith(QLatin1String("card:")) &&
                 name != QLatin1String("card:killed_units_section"))) {
                kept << widget;
                keptNames << name;
            }
        }
        QVERIFY(kept.size() >= 8);
        QPointer<QWidget> termCard = findNamed(screen.get(), QStringLiteral("unitCard:term"));
        QPointer<QWidget> focused = findNamed(findNamed(screen.get(), QStringLiteral("unitCard:rhino")),
                                              QStringLiteral("referenceButton"));

        QWidget* card = termCard;
        // What must stay where it was in the window.
        QPointer<QWidget> held;
        if (tap == QLatin1String("use")) {
            QWidget* table = findNamed(card, QStringLiteral("profileTable:Other Profiles"));
            held = findNamed(table, QStringLiteral("markUseButton"));
            QVERIFY(clickOn(held));
        } else if (tap == QLatin1String("unitCounter")) {
            held = findNamed(findNamed(card, QStringLiteral("unitCounter:Wounds")),
                             QStringLiteral("incrementButton"));
            QVERIFY(clickOn(held));
        } else if (tap == QLatin1String("rosterCounter")) {
            held = findNamed(findNamed(screen.get(), QStringLiteral("rosterCounter:CP")),
                             QStringLiteral("incrementButton"));
            QVERIFY(clickOn(held));
        } else {
            held = tap == QLatin1String("killed")
                       ? findNamed<ExpansionTile>(screen.get(), QStringLiteral("category_") + kInfantry)
                             ->bodyLayout()
                             ->parentWidget()
                       : findNamed<ExpansionTile>(card, QStringLiteral("expansionTile:selection_term"))
                             ->header();
            QVERIFY(clickOn(findNamed(card, QStringLiteral("killedButton"))));
        }
        focused->setFocus(Qt::OtherFocusReason);
        QScrollBar* bar =
            findNamed<QScrollArea>(screen.get(), QStringLiteral("viewRosterContent"))->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int scrolled = bar->value();
        const QPoint heldAt = held->mapTo(screen.get(), QPoint(0, 0));
        settle();

        QCOMPARE(screen->rebuildCount(), rebuilds);
        QCOMPARE(screen->inPlaceCount(), inPlace + 1);
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(kept[i] && kept[i]->objectName() == keptNames[i], qPrintable(keptNames[i]));
        QVERIFY(held && held->isVisible());
        QCOMPARE(held->mapTo(screen.get(), QPoint(0, 0)), heldAt);
        if (tap.endsWith(QLatin1String("Counter")))
            QCOMPARE(bar->value(), scrolled);
        QCOMPARE(screen->focusWidget(), focused.data());
        // The card of the unit itself stays too (moved, for a killed toggle),
        // except into a closed killed section, which builds it when opened.
        if (tap != QLatin1String("killed"))
            QVERIFY(termCard);
        // What the tap changed is shown.
        auto* term = screen->findChild<QWidget*>(QStringLiteral("unitCard:term"));
        if (tap == QLatin1String("use")) {
            QWidget* table = findNamed(term, QStringLiteral("profileTable:Other Profiles"));
            QVERIFY(table->findChild<QToolButton*>(QStringLiteral("giveBackButton")));
            QCOMPARE(screen->state().usedAbilityCounts().size(), 1);
        } else if (tap == QLatin1String("unitCounter")) {
            QCOMPARE(findNamed<CounterRow>(term, QStringLiteral("unitCounter:Wounds"))->value(), int64_t(4));
        } else if (tap == QLatin1String("rosterCounter")) {
            QCOMPARE(findNamed<CounterRow>(screen.get(), QStringLiteral("rosterCounter:CP"))->value(),
                     int64_t(1));
        } else if (tap == QLatin1String("revived")) {
            QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("card:killed_units_section")));
            QVERIFY(findNamed(findNamed(screen.get(), QStringLiteral("card:category_") + kInfantry),
                              QStringLiteral("unitCard:term")));
        } else {
            auto* killed = findNamed(screen.get(), QStringLiteral("card:killed_units_section"));
            QCOMPARE(findNamed<QLabel>(killed, QStringLiteral("pointsChip"))->text(),
                     QStringLiteral("170 pts"));
            QVERIFY(!findNamed(screen.get(), QStringLiteral("card:category_") + kInfantry)
                         ->findChild<QLabel*>(QStringLiteral("pointsChip")));
            if (tap == QLatin1String("killedOpen"))
                QCOMPARE(findNamed(killed, QStringLiteral("unitCard:term")), termCard.data());
        }
        // The same as a fresh build.
        const QStringList inPlaceLines = describePage(*screen);
        screen->rebuildNow();
        settle();
        QCOMPARE(inPlaceLines, describePage(*screen));
    }

    // A press at a control's place in the window, then a second press at the
    // same point: the second lands on the same control and undoes the first
    // (a counter counts on), though the first changed the card above the
    // control (a header line added or taken away) or moved the card (killed
    // into the open killed units, revived into its tile): the page scrolls by
    // what moved the control. With the page at its top there is room below
    // for a line more; at its bottom a line less is room the page gives up.
    void aSecondPressAtTheSamePointUndoesTheFirst_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("startOn"); // used, or killed, before the first press
        QTest::addColumn<QString>("page"); // "view": the control brought into view; "top"; "bottom"
        QTest::newRow("use marked, a header line comes") << "use" << false << "view";
        QTest::newRow("use given back, a header line goes") << "use" << true << "view";
        QTest::newRow("use marked, the page at its top") << "use" << false << "top";
        QTest::newRow("use given back, the page at its bottom") << "use" << true << "bottom";
        QTest::newRow("unit counter") << "unitCounter" << false << "view";
        QTest::newRow("roster counter") << "rosterCounter" << false << "view";
        QTest::newRow("killed into the killed units, then revived") << "killed" << false << "view";
        QTest::newRow("revived into its tile, then killed") << "killed" << true << "view";
    }
    void aSecondPressAtTheSamePointUndoesTheFirst() {
        QFETCH(QString, control);
        QFETCH(bool, startOn);
        QFETCH(QString, page);
        auto screen = openWithTerminators();
        const QString used = QStringLiteral("• Teleport Homer (used)");
        const auto card = [&] { return findNamed(screen.get(), QStringLiteral("unitCard:term")); };
        const auto pressed = [&]() -> QWidget* {
            if (control == QLatin1String("use"))
                return useControl(*screen);
            if (control == QLatin1String("unitCounter"))
                return findNamed(findNamed(card(), QStringLiteral("unitCounter:Wounds")),
                                 QStringLiteral("incrementButton"));
            if (control == QLatin1String("rosterCounter"))
                return findNamed(findNamed(screen.get(), QStringLiteral("rosterCounter:CP")),
                                 QStringLiteral("incrementButton"));
            return findNamed(card(), QStringLiteral("killedButton"));
        };
        // What the presses change, as a number: uses, a counter's value, killed.
        const auto reading = [&]() -> int64_t {
            if (control == QLatin1String("use"))
                return screen->state().usedAbilityCounts().size();
            if (control == QLatin1String("unitCounter"))
                return findNamed<CounterRow>(card(), QStringLiteral("unitCounter:Wounds"))->value();
            if (control == QLatin1String("rosterCounter"))
                return findNamed<CounterRow>(screen.get(), QStringLiteral("rosterCounter:CP"))->value();
            return screen->state()._isUnitKilled(QStringLiteral("term")) ? 1 : 0;
        };
        if (startOn) {
            QVERIFY(clickOn(pressed()));
            settle();
            QCOMPARE(reading(), int64_t(1));
        }
        QScrollBar* bar =
            findNamed<QScrollArea>(screen.get(), QStringLiteral("viewRosterContent"))->verticalScrollBar();
        QWidget* viewport =
            findNamed<QScrollArea>(screen.get(), QStringLiteral("viewRosterContent"))->viewport();
        if (page == QLatin1String("view")) {
            ensureVisible(pressed());
        } else {
            // The window as tall as it takes to show the control with the page
            // at its top (or bottom), the page still longer than the window.
            QWidget* body = viewport->findChild<QWidget*>(QStringLiteral("viewRosterPage"));
            const int top = pressed()->mapTo(body, QPoint(0, 0)).y();
            const int shown =
                page == QLatin1String("top") ? top + pressed()->height() + 40 : body->height() - top + 40;
            screen->resize(900, screen->height() - viewport->height() + shown);
            settle();
            QVERIFY(bar->maximum() > 100);
            bar->setValue(page == QLatin1String("top") ? 0 : bar->maximum());
        }
        settleWidgets();
        const int scrolled = bar->value();
        const QPoint at = pressed()->mapTo(screen.get(), pressed()->rect().center());
        QVERIFY(viewport->rect().contains(viewport->mapFrom(screen.get(), at)));
        const int64_t before = reading();
        const QStringList linesBefore = headerLines(*screen);

        QVERIFY(clickAt(screen.get(), at));
        settle();
        const int64_t counting = control.contains(QLatin1String("Counter")) ? 1 : (before == 0 ? 1 : -1);
        QCOMPARE(reading(), before + counting);
        // The first press changed what stands above the control: the header's
        // lines, or the section the card is in.
        if (control == QLatin1String("use")) {
            QCOMPARE(headerLines(*screen).contains(used), !startOn);
            QCOMPARE(headerLines(*screen).size(), linesBefore.size() + (startOn ? -1 : 1));
            if (page == QLatin1String("top"))
                QVERIFY(bar->value() > scrolled); // the page made room above
        } else if (control == QLatin1String("killed")) {
            auto* killed = screen->findChild<QWidget*>(QStringLiteral("card:killed_units_section"));
            QCOMPARE(killed && killed->isAncestorOf(card()), !startOn);
        }
        QCOMPARE(pressed()->mapTo(screen.get(), pressed()->rect().center()), at);

        QVERIFY(clickAt(screen.get(), at));
        settle();
        QCOMPARE(reading(), before + (control.contains(QLatin1String("Counter")) ? 2 : 0));
        if (control == QLatin1String("use"))
            QCOMPARE(headerLines(*screen), linesBefore);
        QCOMPARE(pressed()->mapTo(screen.get(), pressed()->rect().center()), at);
    }

    // Presses of a use control quicker than the page shows them (none of
    // them shown yet): each press toggles once and is saved once, the last
    // one shown.
    void quickPressesOfAUseControlEachToggleOnce() {
        auto screen = openWithTerminators();
        QToolButton* control = useControl(*screen);
        QCOMPARE(control->objectName(), QStringLiteral("markUseButton"));
        ensureVisible(control);
        settleWidgets();
        const QPoint at = control->mapTo(screen.get(), control->rect().center());
        const int rebuilds = screen->rebuildCount();
        QSignalSpy changes(&screen->state(), &ViewRosterState::changed);
        const std::optional<QString> key = UseTracking::storeKey(
            UseTracking::Kind::Abilities, UseTracking::Side::Player, QStringLiteral("roster-1"));
        QVERIFY(key);
        for (int press = 1; press <= 5; ++press) {
            QCOMPARE(clickAt(screen.get(), at), control);
            QCOMPARE(changes.size(), press);
            QCOMPARE(screen->state().usedAbilityCounts().size(), press % 2);
            const UseCountMap stored = UseRules::decode(PlainPreferences::getString(*key));
            QCOMPARE(stored.size(), press % 2);
            if (!stored.isEmpty())
                QCOMPARE(stored.value(stored.keys().first()), std::optional<int64_t>(1));
        }
        settle();
        QCOMPARE(screen->rebuildCount(), rebuilds);
        QCOMPARE(useControl(*screen), control);
        QCOMPARE(control->objectName(), QStringLiteral("giveBackButton"));
        QVERIFY(headerLines(*screen).contains(QStringLiteral("• Teleport Homer (used)")));
    }

    // A use tap changes its row and the header's lines, nothing else of the
    // card: every other widget of it is the same object after the tap (a card
    // whose header or body was built again fails here), and so is the pressed
    // control.
    void aUseTapKeepsEveryOtherWidgetOfTheCard_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("giveBack");
        QTest::addColumn<int>("width");
        for (const int width : {900, 340}) {
            const QByteArray header = width < 350 ? "stacked header" : "one-row header";
            QTest::addRow("marked, a line comes, %s", header.data()) << "term" << false << width;
            QTest::addRow("given back, a line goes, %s", header.data()) << "term" << true << width;
            QTest::addRow("marked, the first line, %s", header.data()) << "rhino" << false << width;
            QTest::addRow("given back, the last line, %s", header.data()) << "rhino" << true << width;
        }
    }
    void aUseTapKeepsEveryOtherWidgetOfTheCard() {
        QFETCH(QString, unit);
        QFETCH(bool, giveBack);
        QFETCH(int, width);
        auto screen = openWithTerminators();
        screen->resize(width, 600);
        screen->state().setUnitExpanded(unit, true);
        screen->rebuildNow();
        settle();
        QCOMPARE(
            findNamed(screen.get(), QStringLiteral("unitCard:") + unit)->property("headerMode").toString(),
            width < 350 ? QStringLiteral("stacked") : QStringLiteral("row"));
        if (giveBack) {
            QVERIFY(clickOn(useControl(*screen, unit)));
            settle();
        }
        QWidget* card = findNamed(screen.get(), QStringLiteral("unitCard:") + unit);
        QPointer<QToolButton> control = useControl(*screen, unit);
        QWidget* row = control->parentWidget()->parentWidget();
        QVERIFY(row->objectName().startsWith(QLatin1String("profileRow:")));
        const int linesBefore = headerLines(*screen, unit).size();
        const auto describe = [](const QWidget* widget) {
            return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                   widget->objectName();
        };
        QList<QPointer<QWidget>> kept;
        QStringList names;
        for (QWidget* widget : card->findChildren<QWidget*>()) {
            if (widget == row || row->isAncestorOf(widget) || !widget->isVisibleTo(card))
                continue;
            kept << widget;
            names << describe(widget);
        }
        QVERIFY(kept.size() >= 10);
        for (const QString& name :
             {QStringLiteral("QLabel unitName"), QStringLiteral("QToolButton killedButton"),
              QStringLiteral("ProfileTable profileTable:Other Profiles")})
            QVERIFY2(names.contains(name), qPrintable(name));
        QCOMPARE(names.contains(QStringLiteral("QLabel subSelectionLine")),
                 unit == QLatin1String("term") || giveBack);

        QVERIFY(clickOn(control));
        settle();
        QCOMPARE(headerLines(*screen, unit).size(), linesBefore + (giveBack ? -1 : 1));
        QCOMPARE(findNamed(screen.get(), QStringLiteral("unitCard:") + unit), card);
        // A line that goes is the one thing of the card that may go (the box
        // of the lines with its last line).
        int linesGone = 0;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            if (kept[i] && kept[i]->isVisibleTo(card) && describe(kept[i]) == names[i])
                continue;
            if (names[i] == QLatin1String("QLabel subSelectionLine")) {
                ++linesGone;
                continue;
            }
            if (names[i] == QLatin1String("QWidget subSelections") && giveBack && linesBefore == 1)
                continue;
            QFAIL(qPrintable(names[i] + QStringLiteral(" was built again or taken away")));
        }
        QCOMPARE(linesGone, giveBack ? 1 : 0);
        QVERIFY(control);
        QCOMPARE(useControl(*screen, unit), control.data());
        // The lines under the name, as a fresh build shows them.
        const QStringList inPlaceLines = describePage(*screen);
        screen->rebuildNow();
        settle();
        QCOMPARE(inPlaceLines, describePage(*screen));
    }

    // A unit killed or revived leaves its tile, and every tile of the page
    // is then as tall as what it holds (the heights of a fresh build): the
    // emptied tile does not keep the height of the card it held, in a wide
    // window and under the stacked header of a narrow one (a real
    // Dreadnought, whose tile stayed tall).
    void tilesFitWhatIsLeftAfterAKillOrRevive() {
        if (!hasRealData())
            QSKIP("The real game data is not available");
        const std::shared_ptr<ArmyList> list =
            realRoster({QStringLiteral("Redemptor Dreadnought"), QStringLiteral("Terminator Squad"),
                        QStringLiteral("Intercessor Squad"), QStringLiteral("Assault Intercessor Squad")});
        QVERIFY(list);
        QStringList ids;
        for (const auto& selection : list->forces().first()->selections())
            ids << selection->id;
        const auto tileHeights = [](QWidget* screen) {
            QStringList heights;
            for (QFrame* frame : screen->findChildren<QFrame*>())
                if (frame->objectName().startsWith(QLatin1String("card:")) && frame->isVisible())
                    heights << QStringLiteral("%1 %2").arg(frame->objectName()).arg(frame->height());
            heights.sort();
            return heights;
        };
        for (const int width : {1280, 340}) {
            for (const bool killedOpen : {false, true}) {
                const QString row =
                    QStringLiteral("%1 px, killed units %2").arg(width).arg(killedOpen ? "open" : "closed");
                routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(list)).id;
                ViewRosterScreen screen(controller(), *stack->top(), *stack);
                screen.resize(width, 800);
                screen.show();
                QTRY_VERIFY_WITH_TIMEOUT(!screen.isShowingLoading(), 60000);
                screen.expansionState()->setExpanded(QStringLiteral("killed_units_section"), killedOpen);
                for (int i = 0; i < 3; ++i)
                    settleWidgets();
                // Each unit killed, then each revived that the killed units show.
                for (const QString& id : ids + ids) {
                    QWidget* card = screen.findChild<QWidget*>(QStringLiteral("unitCard:") + id);
                    if (!card || !card->isVisible())
                        continue;
                    QVERIFY(clickOn(findNamed(card, QStringLiteral("killedButton"))));
                    for (int i = 0; i < 3; ++i)
                        settleWidgets();
                    const QStringList inPlace = tileHeights(&screen);
                    const QStringList shown = describePage(screen);
                    screen.rebuildNow();
                    for (int i = 0; i < 3; ++i)
                        settleWidgets();
                    QCOMPARE(describePage(screen), shown);
                    QVERIFY2(inPlace == tileHeights(&screen),
                             qPrintable(row + QStringLiteral(": ") + inPlace.join(QStringLiteral(", ")) +
                                        QStringLiteral(" against ") +
                                        tileHeights(&screen).join(QStringLiteral(", "))));
                }
                stack->close(routeId);
            }
        }
    }

    // The real data, as a player meets it: a Captain attached to an
    // Intercessor Squad, its card open in a 1280 x 720 window, at the base
    // text size and at 165 %. "Finest Hour (Captain)" marked adds its line to
    // the card's header above the control; the control stays under the
    // press, and a second press there gives the use back. Screenshots before
    // and after the first press (the press point ringed).
    void aUseTapOnARealCardKeepsTheControlUnderThePress() {
        if (!hasRealData())
            QSKIP("The real game data is not available");
        const std::shared_ptr<ArmyList> list =
            realRoster({QStringLiteral("Captain"), QStringLiteral("Intercessor Squad"),
                        QStringLiteral("Redemptor Dreadnought"), QStringLiteral("Terminator Squad")});
        QVERIFY(list);
        Selection* captain = unitNamed(*list, QStringLiteral("Captain"));
        Selection* squad = unitNamed(*list, QStringLiteral("Intercessor Squad"));
        QVERIFY(captain && squad);
        captain->attached = squad->id;
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const auto restore = qScopeGuard([] {
            TextStyleHelpers::setFontSizeMultiplier(1.0);
            AppTheme::apply();
        });
        for (const double multiplier : {1.0, 1.65}) {
            TextStyleHelpers::setFontSizeMultiplier(multiplier);
            AppTheme::apply();
            routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(list)).id;
            ViewRosterScreen screen(controller(), *stack->top(), *stack);
            screen.resize(1280, 720);
            screen.show();
            QTRY_VERIFY_WITH_TIMEOUT(screen.findChild<QWidget*>(QStringLiteral("unitCard:") + squad->id),
                                     60000);
            screen.setUnitExpanded(squad->id, true);
            screen.rebuildNow();
            for (int i = 0; i < 3; ++i)
                settleWidgets();
            QWidget* card = findNamed(&screen, QStringLiteral("unitCard:") + squad->id);
            QToolButton* control = nullptr;
            for (QLabel* name : card->findChildren<QLabel*>(QStringLiteral("nameLabel")))
                if (name->text() == QLatin1String("Finest Hour (Captain)"))
                    control = name->parentWidget()->findChild<QToolButton*>(QStringLiteral("markUseButton"));
            QVERIFY(control);
            // The control in the middle of the window.
            auto* area = findNamed<QScrollArea>(&screen, QStringLiteral("viewRosterContent"));
            area->ensureWidgetVisible(control, 0, area->viewport()->height() / 2);
            settleWidgets();
            const QPoint at = control->mapTo(&screen, control->rect().center());
            const QStringList linesBefore = [&] {
                QStringList lines;
                for (QLabel* line : card->findChildren<QLabel*>(QStringLiteral("subSelectionLine")))
                    lines << line->text();
                return lines;
            }();
            const auto ringed = [&] {
                QImage image = screen.grab().toImage();
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(QColor(255, 0, 255), 2));
                painter.drawEllipse(QPointF(at) * image.devicePixelRatio(), 18.0, 18.0);
                return image;
            };
            const QString size = QString::number(std::lround(multiplier * 100));
            QVERIFY(ringed().save(folder + QStringLiteral("/view_roster_use_tap_%1_before.png").arg(size)));

            QCOMPARE(clickAt(&screen, at), control);
            for (int i = 0; i < 3; ++i)
                settleWidgets();
            QCOMPARE(screen.state().usedAbilityCounts().size(), 1);
            QStringList linesAfter;
            for (QLabel* line : card->findChildren<QLabel*>(QStringLiteral("subSelectionLine")))
                if (line->isVisibleTo(card))
                    linesAfter << line->text();
            QCOMPARE(linesAfter.size(), linesBefore.size() + 1);
            QVERIFY(linesAfter.contains(QStringLiteral("• Finest Hour (Captain) (used)")));
            QCOMPARE(control->mapTo(&screen, control->rect().center()), at);
            QCOMPARE(control->objectName(), QStringLiteral("giveBackButton"));
            QVERIFY(ringed().save(folder + QStringLiteral("/view_roster_use_tap_%1_after.png").arg(size)));
            QCOMPARE(squashedWidgets(&screen), QStringList());

            QCOMPARE(clickAt(&screen, at), control);
            for (int i = 0; i < 3; ++i)
                settleWidgets();
            QVERIFY(screen.state().usedAbilityCounts().isEmpty());
            QCOMPARE(control->mapTo(&screen, control->rect().center()), at);
            stack->close(routeId);
        }
    }

    // A double click on a unit's killed toggle acts on that unit alone. The
    // first click moves the unit's card (killed into "Killed Units", revived
    // into its tile) and the page with it; the second press comes to what
    // stands at the point by then: the unit's own toggle, kept in place,
    // which toggles it back, or a neighbour's card, which stays as it was.
    // Real Space Marines units, three in the Infantry tile, the middle one
    // pressed; "Killed Units" open and closed; the page at its top, in the
    // middle and at its bottom; the second press as the toolkit hands a
    // double click's over, and as a plain quick press. Screenshot:
    // view_roster_double_tap.png (killed, its section closed, at the bottom).
    void aDoubleClickActsOnOneUnitOnly_data() {
        QTest::addColumn<QString>("action"); // "kill", or "revive" from the killed units
        QTest::addColumn<bool>("killedOpen");
        QTest::addColumn<QString>("page"); // "top", "middle", "bottom"
        QTest::addColumn<bool>("secondAsPress");
        for (const char* page : {"top", "middle", "bottom"}) {
            QTest::addRow("kill, killed units closed, page %s", page) << "kill" << false << page << false;
            QTest::addRow("kill, killed units open, page %s", page) << "kill" << true << page << false;
            QTest::addRow("revive, page %s", page) << "revive" << true << page << false;
        }
        QTest::newRow("kill, a quick plain second press") << "kill" << false << "top" << true;
        QTest::newRow("revive, a quick plain second press") << "revive" << true << "top" << true;
    }
    void aDoubleClickActsOnOneUnitOnly() {
        QFETCH(QString, action);
        QFETCH(bool, killedOpen);
        QFETCH(QString, page);
        QFETCH(bool, secondAsPress);
        if (!hasRealData())
            QSKIP("The real game data is not available");
        // Three cards of one height (the tile lists them by name, then in
        // roster order): a neighbour that comes to the point brings its
        // toggle there.
        const QStringList infantry = {QStringLiteral("Hellblaster Squad"), QStringLiteral("Hellblaster Squad"),
                                      QStringLiteral("Hellblaster Squad")};
        const std::shared_ptr<ArmyList> list =
            realRoster(QStringList{QStringLiteral("Captain"), QStringLiteral("Intercessor Squad")} + infantry +
                       QStringList{QStringLiteral("Redemptor Dreadnought")});
        QVERIFY(list);
        QStringList ids;
        QStringList infantryIds;
        for (const auto& selection : list->forces().first()->selections()) {
            ids << selection->id;
            if (selection->name == infantry.first())
                infantryIds << selection->id;
        }
        QCOMPARE(infantryIds.size(), 3);
        const QString pressedId = infantryIds.at(1);
        routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(list)).id;
        ViewRosterScreen screen(controller(), *stack->top(), *stack);
        screen.resize(1280, 720);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isShowingLoading(), 60000);
        const auto settleAll = [] {
            for (int i = 0; i < 3; ++i)
                settleWidgets();
        };
        screen.expansionState()->setExpanded(QStringLiteral("killed_units_section"), killedOpen);
        if (action == QLatin1String("revive"))
            for (const QString& id : infantryIds)
                screen.killUnit(id);
        settleAll();
        const auto toggle = [&] {
            return findNamed(findNamed(&screen, QStringLiteral("unitCard:") + pressedId),
                             QStringLiteral("killedButton"));
        };
        QVERIFY(toggle()->isVisible());

        auto* area = findNamed<QScrollArea>(&screen, QStringLiteral("viewRosterContent"));
        QScrollBar* bar = area->verticalScrollBar();
        if (page == QLatin1String("middle")) {
            // Scrolled from the top until the toggle shows, with room below it.
            QWidget* body = area->widget();
            const int below = body->height() - toggle()->mapTo(body, QPoint(0, toggle()->height())).y();
            bar->setValue(0);
            area->ensureWidgetVisible(toggle(), 0, std::min(area->viewport()->height() / 2, below / 2));
        } else if (page == QLatin1String("top")) {
            // The window as tall as it takes to show the toggle with the page
            // at its top, the page still longer than the window.
            const int top = toggle()->mapTo(area->widget(), QPoint(0, 0)).y();
            screen.resize(1280, screen.height() - area->viewport()->height() + top + toggle()->height() + 40);
            settleAll();
            bar->setValue(0);
        } else {
            bar->setValue(bar->maximum());
        }
        settleAll();
        QVERIFY(bar->maximum() > 100);
        if (page == QLatin1String("top"))
            QCOMPARE(bar->value(), 0);
        else if (page == QLatin1String("bottom"))
            QCOMPARE(bar->value(), bar->maximum());
        else
            QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
        const QPoint at = toggle()->mapTo(&screen, toggle()->rect().center());
        QVERIFY(area->viewport()->rect().contains(area->viewport()->mapFrom(&screen, at)));
        QHash<QString, bool> killedBefore;
        QHash<QString, bool> expandedBefore;
        for (const QString& id : ids) {
            killedBefore.insert(id, screen.isUnitKilled(id));
            expandedBefore.insert(id, screen.isUnitExpanded(id));
        }

        // Where the second press lands: on the unit's own toggle again, on
        // another unit's card, or elsewhere.
        QString secondOn;
        QWidget* second = doubleClickAt(
            &screen, at,
            [&] {
                settleAll();
                QVERIFY(screen.isUnitKilled(pressedId) != killedBefore.value(pressedId));
                QWidget* under = widgetUnder(&screen, at);
                for (QWidget* w = under; w; w = w->parentWidget())
                    if (w->objectName().startsWith(QLatin1String("unitCard:"))) {
                        secondOn = w->objectName().mid(9);
                        break;
                    }
                if (secondOn == pressedId && under != toggle())
                    secondOn += QStringLiteral(" (not its toggle)");
            },
            secondAsPress);
        QVERIFY(second);
        settleAll();
        if (action == QLatin1String("kill") && !killedOpen && page == QLatin1String("bottom") && !secondAsPress) {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            QVERIFY(screen.grab().save(folder + QStringLiteral("/view_roster_double_tap.png")));
        }
        // No other unit changed (killed, or its card opened); the pressed one
        // changed once, or back when the second press came to its own toggle.
        for (const QString& id : ids) {
            const bool expected = id == pressedId ? killedBefore.value(id) == (secondOn == pressedId)
                                                  : killedBefore.value(id);
            const QString where = QStringLiteral("%1 (the second press came to %2)")
                                      .arg(id == pressedId ? QStringLiteral("the pressed unit") : id,
                                           secondOn.isEmpty() ? QStringLiteral("no unit") : secondOn);
            QVERIFY2(screen.isUnitKilled(id) == expected, qPrintable(where));
            QVERIFY2(screen.isUnitExpanded(id) == expandedBefore.value(id), qPrintable(where));
        }
        stack->close(routeId);
    }

    // The closed killed units section lists, when opened, every unit killed
    // since it was made.
    void aClosedKilledSectionReadsTheKilledUnitsWhenOpened() {
        auto screen = open(rosterArgument(gameRoster()));
        const int rebuilds = screen->rebuildCount();
        QVERIFY(clickOn(findNamed(findNamed(screen.get(), QStringLiteral("unitCard:rhino")),
                                  QStringLiteral("killedButton"))));
        settle();
        QPointer<QWidget> section = findNamed(screen.get(), QStringLiteral("card:killed_units_section"));
        QVERIFY(clickOn(findNamed(findNamed(screen.get(), QStringLiteral("unitCard:term")),
                                  QStringLiteral("killedButton"))));
        settle();
        QCOMPARE(findNamed(screen.get(), QStringLiteral("card:killed_units_section")), section.data());
        QVERIFY(clickTile(section, QStringLiteral("killed_units_section")));
        settle();
        QVERIFY(findNamed(section, QStringLiteral("unitCard:rhino")));
        QVERIFY(findNamed(section, QStringLiteral("unitCard:term")));
        QCOMPARE(screen->rebuildCount(), rebuilds);
        const QStringList inPlaceLines = describePage(*screen);
        screen->rebuildNow();
        settle();
        QCOMPARE(inPlaceLines, describePage(*screen));
    }

    void failingOpeningGoesBackAfterOnlyTheLoadingIndicator() {
        installed->loader->gameSystemFailure = QStringLiteral("missing");
        auto screen = open(rosterArgument(gameRoster()));
        QVERIFY(screen->isShowingLoading());
        QCOMPARE(screen->rebuildCount(), 0);
        QCOMPARE(stack->top()->name, QStringLiteral("/"));
        QVERIFY(log->mentions(QStringLiteral("ViewRosterScreen: Error initializing: ")));
    }

    // The real data: a Space Marines roster built through the controller,
    // with a Captain attached to an Intercessor Squad and a card open;
    // unlocked and locked, in two themes.
    void screenshots() {
        if (!hasRealData())
            QSKIP("The real game data is not available");
        const std::shared_ptr<ArmyList> list =
            realRoster({QStringLiteral("Captain"), QStringLiteral("Intercessor Squad"),
                        QStringLiteral("Redemptor Dreadnought"), QStringLiteral("Terminator Squad"),
                        QStringLiteral("Assault Intercessor Squad")});
        QVERIFY(list);
        const std::shared_ptr<Force> army = list->forces().first();
        Selection* captain = unitNamed(*list, QStringLiteral("Captain"));
        Selection* squad = unitNamed(*list, QStringLiteral("Intercessor Squad"));
        QVERIFY(captain && squad);
        captain->attached = squad->id;
        list->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Push the centre objective on turn 2."));
        list->setCounter(QStringLiteral("Command Points"), 3);
        controller().updateArmyList(list);
        QVERIFY(awaitTask(controller().saveArmyList(list), 60000));

        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString before = AppColors::currentThemeName();
        QList<QImage> images;
        for (const QString& theme : {QStringLiteral("standard_dark"), QStringLiteral("cream")}) {
            AppColors::applyTheme(theme);
            AppTheme::apply();
            routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(list)).id;
            ViewRosterScreen screen(controller(), *stack->top(), *stack);
            screen.resize(1280, 1600);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
            QTRY_VERIFY_WITH_TIMEOUT(!screen.isShowingLoading(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(screen.findChild<QWidget*>(QStringLiteral("unitCard:") + squad->id),
                                     10000);
            screen.expansionState()->setExpanded(
                QStringLiteral("stratagem_") +
                    screen.state()._stratagems.value_or(QList<Stratagem>{}).value(0).id,
                true);
            // The merged Intercessor card open.
            screen.setUnitExpanded(squad->id, true);
            screen.rebuildNow();
            settleWidgets();
            for (const bool locked : {false, true}) {
                if (locked)
                    screen.state().toggleLock();
                settleWidgets();
                const QImage image = screen.grab().toImage();
                QVERIFY(image.pixelColor(5, 5) != image.pixelColor(image.width() / 2, 40) ||
                        image.pixelColor(5, 5) != image.pixelColor(image.width() / 2, image.height() / 2));
                const QString name =
                    QStringLiteral("/view_roster_%1%2.png").arg(theme, locked ? "_locked" : "");
                QVERIFY(image.save(folder + name));
                VERIFY_READABLE_IN_THEMES(&screen, name);
                images << image;
            }
            // A use marked on the open card: its row says so, nothing on the
            // page is drawn squeezed.
            screen.state().toggleLock();
            for (const auto& selection : army->selections())
                screen.setUnitExpanded(selection->id, true);
            screen.rebuildNow();
            settleWidgets();
            auto* mark = screen.findChild<QToolButton*>(QStringLiteral("markUseButton"));
            QVERIFY(mark);
            QWidget* row = mark->parentWidget()->parentWidget();
            ensureVisible(mark);
            QVERIFY(clickOn(mark));
            for (int i = 0; i < 3; ++i)
                settleWidgets();
            QVERIFY(findNamed<QLabel>(row, QStringLiteral("nameLabel"))->text().contains(QStringLiteral("used")));
            QCOMPARE(squashedWidgets(&screen), QStringList());
            QVERIFY(screen.grab().save(folder + QStringLiteral("/view_roster_%1_use_marked.png").arg(theme)));
            stack->close(routeId);
        }
        QVERIFY(images.first() != images.last());
        AppColors::applyTheme(before);
        AppTheme::apply();
    }

    // The real roster at 165 %: the unit cards' header icons and the app
    // bar's padlock are drawn at the size of the text beside them.
    void screenshotAtTheLargestTextSize() {
        if (!hasRealData())
            QSKIP("The real game data is not available");
        const std::shared_ptr<ArmyList> list =
            realRoster({QStringLiteral("Captain"), QStringLiteral("Intercessor Squad"),
                        QStringLiteral("Redemptor Dreadnought")});
        QVERIFY(list);
        Selection* squad = unitNamed(*list, QStringLiteral("Intercessor Squad"));
        QVERIFY(squad);
        controller().updateArmyList(list);
        QVERIFY(awaitTask(controller().saveArmyList(list), 60000));
        TextSize size(1.65);
        routeId = stack->push(QStringLiteral("/view-roster"), rosterArgument(list)).id;
        ViewRosterScreen screen(controller(), *stack->top(), *stack);
        screen.resize(1280, 1000);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isShowingLoading(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(screen.findChild<QWidget*>(QStringLiteral("unitCard:") + squad->id), 10000);
        screen.setUnitExpanded(squad->id, true);
        screen.rebuildNow();
        settleWidgets();
        auto* card = findNamed<QWidget>(&screen, QStringLiteral("unitCard:") + squad->id);
        auto* header = findNamed<QWidget>(card, QStringLiteral("unitHeader"));
        for (const char* name : {"referenceButton", "calculatorButton", "killedButton"})
            QCOMPARE(findNamed<QToolButton>(header, QString::fromLatin1(name))->iconSize(),
                     QSize(scaledBy(20, 1.65), scaledBy(20, 1.65)));
        QCOMPARE(findNamed<QToolButton>(&screen, QStringLiteral("lockButton"))->iconSize(),
                 QSize(scaledBy(24, 1.65), scaledBy(24, 1.65)));
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(screen.grab().save(folder + QStringLiteral("/view_roster_165.png")));
        stack->close(routeId);
    }
};

QTEST_MAIN(TestViewRosterScreen)
#include "tst_view_roster_screen.moc"
