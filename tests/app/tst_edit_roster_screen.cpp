// The roster editor page, offscreen: how the route's argument reaches it, the
// progress page while loading, the title bar once loaded, the body's progress
// indicator while the roster's catalogue is not loaded, and leaving.

#include "click_at.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "list_sync_fakes.h"
#include "parsers/army_list_parser.h"
#include "recording_platform.h"
#include "roster_editor_fakes.h"
#include "roster_library_support.h"
#include "route_table.h"
#include "screen_test_bed.h"
#include "screens/edit_roster_screen.h"
#include "screens/edit_selection_screen.h"
#include "services/cost_service.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "widgets/roster_editor_body.h"
#include "widgets/route_view.h"
#include "widgets/swipe_row.h"
#include "widgets/sync_status_icon.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

// The same game-system name goes into the folder under BSData that receives the fixture files,
// into the saved roster and into every handed-over roster, so all three point at one installed
// system.
const QString kSystem = QStringLiteral("tiny_main");
// One id names both the saved file army_lists/roster-7.xml and the roster handed to the editor, so
// the argument and the stored roster describe the same roster.
const QString kId = QStringLiteral("roster-7");

} // namespace

// Each test calls startApp itself after init has run startBed, so the data folder, route stack,
// clock, log and notifier that ScreenTestBed supplies exist before the controller and view are
// built.
class TestEditRosterScreen : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<RouteView> view;
    // Wraps the running controller with a loader that records its calls and can delay the
    // game-system load; resetting it, as the option-change test does, leaves the controller on its
    // real loaders.
    std::unique_ptr<InstalledHeldLoader> held;
    // Points into services, which owns the controller; it stays valid only until cleanup resets
    // services.
    AppController* controller = nullptr;

    // Installs the tiny_main fixture files, saves a roster whose catalogue is Alpha, starts the
    // controller, then shows a RouteView over the stack with "/" pushed, so every later test that
    // leaves the editor can check it lands back on home.
    void startApp() {
        const QString source = fixturesDir() + QStringLiteral("/gameload/tiny_main");
        const QString target = data->filePath(QStringLiteral("BSData/") + kSystem);
        QDir().mkpath(target);
        // QDir::Files takes only plain files at the top level of the fixture folder; subfolders
        // are not copied.
        QDirIterator files(source, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile::copy(path, target + QLatin1Char('/') + QFileInfo(path).fileName());
        }
        ArmyList roster = sampleRoster(kId, QStringLiteral("Iron Lancers"), kSystem);
        roster.catalogue = QStringLiteral("Alpha");
        writeTextFile(data->filePath(QStringLiteral("army_lists/") + kId + QStringLiteral(".xml")),
                      ArmyListParser::generateXml(roster).toUtf8());

        services = std::make_unique<ControllerServices>();
        controller = &services->startController();
        held = std::make_unique<InstalledHeldLoader>(*controller);
        // Each route entry is turned into its page by RouteTable; the view is sized and shown so
        // the isVisible checks in the tests see real visibility.
        view = std::make_unique<RouteView>(*stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
        view->resize(1280, 720);
        view->show();
        stack->push(QStringLiteral("/"));
        // Runs the pending clock work so the home page is fully built before a test pushes the
        // editor.
        time->settle();
    }

    // Builds the roster passed as the route argument: no forces and an empty third field, only id,
    // name, system and catalogue. The default Alpha matches the saved roster, while "Missing"
    // names a catalogue with no file.
    static std::shared_ptr<ArmyList> handedOver(const QString& catalogue = QStringLiteral("Alpha")) {
        auto roster = std::make_shared<ArmyList>(kId, QStringLiteral("Iron Lancers"), QString());
        roster->gameSystemName = kSystem;
        roster->catalogue = catalogue;
        return roster;
    }

    // Null whenever the top page is not the roster editor, for example after the editor has closed
    // itself.
    EditRosterScreen* editor() const { return qobject_cast<EditRosterScreen*>(view->currentPage()); }

    // Route names from the stack's entries in order, used to assert that only "/" remains after
    // leaving.
    QStringList routes() const {
        QStringList names;
        for (const RouteEntry& entry : stack->entries())
            names << entry.name;
        return names;
    }

private slots:
    void initTestCase() { AppTheme::apply(); }

    void init() { startBed(); }

    // The view goes first and deferred deletions are flushed so its pages are destroyed while the
    // loader wrapper and controller still exist; held goes before services because it refers to
    // the controller.
    void cleanup() {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        held.reset();
        services.reset();
        endBed();
    }

    void aMapArgumentOpensTheEditorWithItsTitleBar() {
        startApp();
        // The 1000 ms delay keeps the editor on its loading page long enough to check it, before
        // advancing the clock by the same amount.
        held->loader->gameSystem.delay = Milliseconds(1000);
        // The roster is wrapped in a map under "armyList"; the warning checked below is logged,
        // yet the editor still opens on that roster.
        stack->push(QStringLiteral("/edit-roster"), QVariantMap{{QStringLiteral("armyList"), rosterArgument(handedOver())}});
        EditRosterScreen* page = editor();
        QVERIFY(page);
        QVERIFY(page->isShowingLoading());
        // While loading, the back button of the title bar is not shown.
        QVERIFY(!page->findChild<QToolButton*>(QStringLiteral("backButton"))->isVisible());
        QVERIFY(log->mentions(QStringLiteral("WARNING The passed argument is not of type ArmyList.")));

        // Advancing exactly the delayed 1000 ms lets the whole loading chain finish.
        time->advance(Milliseconds(1000));
        QVERIFY(!page->isShowingLoading());
        QVERIFY(!page->isShowingBodyProgress());
        QVERIFY(page->bodyContent()->isVisible());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Iron Lancers"));
        auto* cost = page->findChild<QLabel*>(QStringLiteral("totalCostLabel"));
        // The label must equal what CostService computes for the controller's current roster, so
        // the title bar reflects the loaded roster rather than the handed-over copy.
        QCOMPARE(cost->text(), CostService::instance().getTotalCostText(controller->currentArmyList()));
        QVERIFY(!cost->text().isEmpty());
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("editRosterActions")));

        // The cost line follows the current roster.
        controller->currentArmyList().name = QStringLiteral("Renamed Lancers");
        // Setting the same pointer again is enough to make the title bar read the changed name.
        controller->setCurrentArmyList(controller->currentArmyListPtr());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Renamed Lancers"));

        page->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
        // 500 ms lets the pop from the editor complete before the route names are compared.
        time->advance(Milliseconds(500));
        QCOMPARE(routes(), QStringList{QStringLiteral("/")});
    }

    void theSyncIconLeadsTheTitleBarActionsWithAService_data() {
        QTest::addColumn<bool>("registered");
        QTest::newRow("a service registered") << true;
        QTest::newRow("no service") << false;
    }
    // Only with a registered synchronisation service: the icon of size 28
    // first among the actions, following the editor's indicator.
    void theSyncIconLeadsTheTitleBarActionsWithAService() {
        QFETCH(bool, registered);
        startApp();
        auto sync = std::make_shared<RecordingListSyncService>();
        if (registered) {
            // The service is put both in the registry and on the controller; only then does the
            // editor build the sync icon.
            ServiceRegistry::instance().put<ListSyncService>(sync);
            controller->setListSyncService(sync);
        }
        stack->push(QStringLiteral("/edit-roster"), rosterArgument(handedOver()));
        time->settle();
        EditRosterScreen* page = editor();
        QVERIFY(page);
        QVERIFY(!page->isShowingLoading());
        auto* icon = page->findChild<SyncStatusIcon*>(QStringLiteral("syncStatusIcon"));
        if (!registered) {
            QVERIFY(!icon);
            // With no service the editor's own actions are the first item of the title-bar layout.
            QCOMPARE(page->titleBarActions()->itemAt(0)->widget()->objectName(),
                     QStringLiteral("rosterEditorActions"));
            return;
        }
        QVERIFY(icon);
        QCOMPARE(page->titleBarActions()->itemAt(0)->widget(), icon);
        QCOMPARE(page->titleBarActions()->itemAt(1)->widget()->objectName(), QStringLiteral("rosterEditorActions"));
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->sizeHint(), QSize(36, 36)); // 28 and 4 on each side
        // Idle state before any sync activity.
        QCOMPARE(icon->state(), SyncStatusIcon::State::Transparent);
        sync->setSyncing(true);
        QCOMPARE(icon->state(), SyncStatusIcon::State::Syncing);
        sync->setSyncing(false);
        // A finished pass lights the editor's indicator for a second.
        sync->setSyncCompleted(true);
        QCOMPARE(icon->state(), SyncStatusIcon::State::Completed);
        // One second after completion the icon falls back to Transparent.
        time->advance(Milliseconds(1000));
        QCOMPARE(icon->state(), SyncStatusIcon::State::Transparent);
    }

    // The page is built with its progress indicator and the loading chain
    // starts on a later turn; once loaded the body is built once.
    void theLoadingPageComesFirstAndTheBodyIsBuiltOnce() {
        startApp();
        stack->push(QStringLiteral("/edit-roster"), rosterArgument(handedOver()));
        EditRosterScreen* page = editor();
        QVERIFY(page);
        QVERIFY(page->isShowingLoading());
        // The page exists but no loader call has been made yet: the chain waits for a later turn.
        QVERIFY(held->loader->calls.isEmpty());
        QVERIFY(!page->findChild<RosterEditorBody*>());

        time->settle();
        // One settle drives the whole chain, which records three loader calls.
        QCOMPARE(held->loader->calls.size(), 3);
        QVERIFY(!page->isShowingLoading());
        auto* body = page->findChild<RosterEditorBody*>(QStringLiteral("rosterEditorBody"));
        QVERIFY(body);
        QCoreApplication::processEvents();
        time->settle();
        // Extra event processing and clock settling after the load must not rebuild the body,
        // which keeps a count of one and stays the only body.
        QCOMPARE(body->rebuildCount(), 1);
        QCOMPARE(page->findChildren<RosterEditorBody*>().size(), 1);
    }

    void withoutArgumentTheEmptyStartUpRosterClosesTheEditor() {
        startApp();
        // A freshly started controller has an empty current roster, which is what the editor falls
        // back to with no argument.
        QVERIFY(controller->currentArmyList().id.isEmpty());
        stack->push(QStringLiteral("/edit-roster"));
        time->settle();
        QCOMPARE(routes(), QStringList{QStringLiteral("/")});
        QVERIFY(log->mentions(QStringLiteral("SEVERE EditRosterScreen: Invalid army list - missing ID")));
        // The editor closes before any loading starts.
        QVERIFY(held->loader->calls.isEmpty());
    }

    void anArgumentOfAnotherKindGivesThePlaceholderAndCloses() {
        startApp();
        // An int under "armyList" fails validation; the editor then works on a placeholder without
        // an id and closes, logging both messages.
        stack->push(QStringLiteral("/edit-roster"), QVariantMap{{QStringLiteral("armyList"), 3}});
        time->settle();
        QCOMPARE(routes(), QStringList{QStringLiteral("/")});
        QVERIFY(log->mentions(QStringLiteral("EditRosterScreen: Error validating arguments: ")));
        QVERIFY(log->mentions(QStringLiteral("EditRosterScreen: Invalid army list - missing ID")));
    }

    // The way a player changes an option: a click on the unit's name in the
    // editor opens its selection editor, a click ticks an option with
    // points, "back" returns. The title's total and the unit's badge follow
    // the change (the real loaders read the option-tree catalogue).
    void theTitleTotalFollowsAnOptionChange() {
        startApp();
        // The catalogue is copied under the name "Option Tree.cat", the same name the saved and
        // handed-over rosters give as their catalogue.
        QFile::copy(fixturesDir() + QStringLiteral("/rules/option_tree.cat"),
                    data->filePath(QStringLiteral("BSData/") + kSystem + QStringLiteral("/Option Tree.cat")));
        auto army = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"),
                                            QStringLiteral("cat-options"), QStringLiteral("Option Tree"),
                                            QStringLiteral("1"));
        auto squad = std::make_unique<Selection>(QStringLiteral("u1"), QStringLiteral("Squad"),
                                                 QStringLiteral("::squad"), 1);
        squad->type = QStringLiteral("unit");
        // The unit is created with its default selections before it is added to the force.
        squad->resetSelections(true);
        army->appendSelection(std::move(squad));
        ArmyList roster(kId, QStringLiteral("Iron Lancers"), QStringLiteral("tiny-gst"),
                        QList<std::shared_ptr<Force>>{army});
        roster.gameSystemName = kSystem;
        roster.catalogue = QStringLiteral("Option Tree");
        writeTextFile(data->filePath(QStringLiteral("army_lists/") + kId + QStringLiteral(".xml")),
                      ArmyListParser::generateXml(roster).toUtf8());
        held.reset(); // the real loaders
        stack->push(QStringLiteral("/edit-roster"),
                    rosterArgument(handedOver(QStringLiteral("Option Tree"))));
        // The loading chain starts on a later turn and runs on the clock.
        QVERIFY(spinUntil([&] {
            time->settle();
            return editor() && !editor()->isShowingLoading() && !editor()->isShowingBodyProgress();
        }));
        time->settle();
        QCoreApplication::processEvents();
        EditRosterScreen* page = editor();
        auto* cost = page->findChild<QLabel*>(QStringLiteral("totalCostLabel"));
        const QString before = cost->text();
        QCOMPARE(before, CostService::instance().getTotalCostText(controller->currentArmyList()));
        // The unit tile is named after the selection id u1 given above.
        auto* tile = page->findChild<SwipeRow*>(QStringLiteral("unitTile:u1"));
        QVERIFY(tile);
        const QString badgeBefore = tile->findChild<QLabel*>(QStringLiteral("pointsLabel"))->text();

        QVERIFY(clickOn(tile->findChild<QLabel*>(QStringLiteral("nameLabel"))));
        QTRY_COMPARE(stack->currentRoute(), QStringLiteral("/edit-selection"));
        EditSelectionScreen* selection = nullptr;
        QTRY_VERIFY((selection = qobject_cast<EditSelectionScreen*>(view->currentPage())) &&
                    !selection->isLoading());
        QCoreApplication::processEvents();
        QCheckBox* plasma = nullptr;
        // Option names carry a path prefix; the last visible match wins, and its check box is the
        // one clicked.
        for (QWidget* option : selection->findChildren<QWidget*>()) {
            if (option->objectName().startsWith(QStringLiteral("optionTile:group_g-wargear_u1/plasma/")) &&
                option->isVisible())
                plasma = option->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"));
        }
        QVERIFY(plasma && !plasma->isChecked());
        QVERIFY(clickOn(plasma));
        time->settle();
        QCoreApplication::processEvents();
        QVERIFY(clickOn(selection->findChild<QToolButton*>(QStringLiteral("backButton"))));
        QTRY_COMPARE(stack->currentRoute(), QStringLiteral("/edit-roster"));
        time->settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // Coming back keeps the same editor page object; only its contents follow the change.
        QCOMPARE(editor(), page);
        const QString after = CostService::instance().getTotalCostText(controller->currentArmyList());
        QVERIFY2(after != before, qPrintable(after));
        QCOMPARE(cost->text(), after);
        // The tile is looked up again because the body may have replaced it after the change.
        tile = page->findChild<SwipeRow*>(QStringLiteral("unitTile:u1"));
        QVERIFY(tile);
        QVERIFY2(tile->findChild<QLabel*>(QStringLiteral("pointsLabel"))->text() != badgeBefore,
                 qPrintable(badgeBefore));
    }

    void aCatalogueThatDoesNotLoadKeepsTheBodyOnItsIndicator() {
        startApp();
        // No catalogue file is called "Missing", so loading finishes but the body stays on its
        // progress indicator and an error snackbar is shown.
        stack->push(QStringLiteral("/edit-roster"), rosterArgument(handedOver(QStringLiteral("Missing"))));
        time->settle();
        EditRosterScreen* page = editor();
        QVERIFY(page);
        QVERIFY(!page->isShowingLoading());
        QVERIFY(page->isShowingBodyProgress());
        QCOMPARE(notifier->snackbars.last().title, QStringLiteral("Error"));
        // Leaving goes home; nothing is saved.
        notifier->closeCurrentSnackbar();
        NavigationService::back();
        time->advance(Milliseconds(500));
        QCOMPARE(routes(), QStringList{QStringLiteral("/")});
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditRosterScreen)
#include "tst_edit_roster_screen.moc"
