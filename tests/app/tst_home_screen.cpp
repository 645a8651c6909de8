// The home screen driven offscreen through its widgets, over a started
// controller in virtual time: first-show tasks, the list and its sections,
// roster actions and their failures, folders, the create sheet and the
// game-data update.

#include "click_at.h"
#include "cloud_fakes.h"
#include "contrast_check.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "dialog_answers.h"
#include "file_writer_fakes.h"
#include "glyph_check.h"
#include "list_sync_fakes.h"
#include "modals/add_game_system_modal.h"
#include "modals/home_dialogs.h"
#include "modals/name_input_dialog.h"
#include "modals/update_status_modal.h"
#include "parsers/army_list_parser.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/first_frame.h"
#include "platform/service_registry.h"
#include "recording_platform.h"
#include "roster_library_support.h"
#include "screen_test_bed.h"
#include "screens/home_screen.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "text_size.h"
#include "theme/app_theme.h"
#include "undeletable_file.h"
#include "utils/observable_flag.h"
#include "widget_driver.h"
#include "widgets/bottom_sheet.h"
#include "widgets/folder_section.h"
#include "widgets/roster_tile.h"
#include "widgets/snackbar_host.h"
#include "widgets/sync_status_icon.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cerrno>

namespace {

// The listing of downloaded game systems, waiting on the clock first: opening
// a roster (which checks its game system) takes that long.
class SlowGameSystems final : public GameSystemService {
public:
    using GameSystemService::GameSystemService;
    // Reads the delay once, before any wait, so a delay set while this call sleeps only slows
    // later calls. With a delay of zero it skips the sleep and returns the base listing, so only
    // listings made after a test sets the field take longer on the virtual clock.
    QCoro::Task<QStringList> getDownloadedGameSystems() override {
        const Milliseconds wait = delay;
        if (wait.count() > 0)
            co_await sleepFor(wait);
        co_return co_await GameSystemService::getDownloadedGameSystems();
    }
    // Zero until a test sets it. The slow-opening test sets it after showHome, so the controller's
    // start-up listing and the first-show tasks run at full speed and only the roster opening
    // waits.
    Milliseconds delay{0};
};

// One roster file to write. Tests brace-initialise it in member order, giving id and name and
// optionally overriding the catalogue and then the game system. For example, {"r1", "Alpha",
// "Xenos - Orks", "wh40k-9e_main"} keeps the default catalogue but points at a game system that
// addGameSystem never created.
struct RosterSample {
    QString id;
    QString name;
    QString catalogue = QStringLiteral("Xenos - Orks");
    QString gameSystem = QStringLiteral("wh40k-10e_main");
};

} // namespace

// Each test slot runs between init and cleanup, which start and end the private test bed. The
// bed's members (data, time, stack, dialogs, notifier, connectivity) are used directly throughout.
// The controller and the screen are rebuilt per test by startController and showHome, always in
// that order.
class TestHomeScreen : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    // A reference, not a second owner. Setting net->online changes the connectivity that the bed
    // installed for the screen to read.
    std::unique_ptr<FixedConnectivity>& net = connectivity; // the bed's, by this file's name
    // Made fresh in init; startController sets its signed-in user before the controller is built
    // from it.
    std::shared_ptr<ScriptedCloudClient> cloud;
    std::unique_ptr<ControllerServices> services;
    std::unique_ptr<QWidget> window;
    // Every list-sync service the signed-in factory has made, in order, so a test can reach the
    // one the controller holds. init clears it.
    QList<std::shared_ptr<RecordingListSyncService>> madeServices;
    // Neither pointer owns anything. c points into services, and home is owned by window through
    // its parent, so both are nulled whenever those owners are reset.
    AppController* c = nullptr;
    HomeScreen* home = nullptr;
    // Set before startController: the controller lists game systems through it.
    std::shared_ptr<SlowGameSystems> slowSystems;
    // Read only by startController; cleanup sets it back to false so the next test gets the normal
    // game-system service.
    bool useSlowSystems = false;

    // Builds the roster with sampleRoster, overrides its catalogue, makes sure army_lists exists
    // and writes the generated XML as <id>.xml. For example, {"r2", "Alpha", "Imperium - Space
    // Marines"} becomes army_lists/r2.xml carrying that catalogue and the default game system.
    void writeRoster(const RosterSample& sample) {
        ArmyList roster = sampleRoster(sample.id, sample.name, sample.gameSystem);
        roster.catalogue = sample.catalogue;
        QDir().mkpath(data->filePath(QStringLiteral("army_lists")));
        writeTextFile(data->filePath(QStringLiteral("army_lists/") + sample.id + QStringLiteral(".xml")),
                      ArmyListParser::generateXml(roster).toUtf8());
    }
    // Makes only an empty folder under BSData; the tests rely on that folder alone to have a game
    // system counted as downloaded.
    void addGameSystem(const QString& id) { QDir().mkpath(data->filePath(QStringLiteral("BSData/") + id)); }
    // Writes the JSON bytes exactly as given, so malformed or hand-ordered folder files can be set
    // up before the controller reads them.
    void writeFolders(const QByteArray& json) { writeTextFile(data->filePath(QStringLiteral("folders.json")), json); }

    // Five fixed rounds of settling virtual time and then delivering queued events. Work that
    // posts further work across a few hops finishes, but this is a bounded count and not a wait
    // until idle, so longer chains need waitFor or spinUntil instead.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            time->settle();
            QCoreApplication::processEvents();
        }
    }

    // Starts the controller (its start-up runs to its end).
    void startController(TestUser user = TestUser::None) {
        // The user must be on the scripted cloud before the controller is built, since it is read
        // during start-up.
        cloud->user = testUserRecord(user);
        // Only a signed-in start installs the factory; each call makes a new recording service and
        // keeps it in madeServices. Other starts leave the factory as cleanup last reset it, which
        // is null.
        if (user == TestUser::SignedIn) {
            AppController::setListSyncServiceFactory([this] {
                madeServices.append(std::make_shared<RecordingListSyncService>());
                return madeServices.last();
            });
        }
        // Replacing services destroys any earlier controller, so a test that restarts the
        // controller must first drop the window that was built over it.
        services = std::make_unique<ControllerServices>(nullptr, cloud);
        // The swap has to happen before startController so the controller lists game systems
        // through the slow service. The slow service is built over the registry's GitHubService,
        // so it reaches the same downloads as the normal one.
        if (useSlowSystems) {
            auto& registry = ServiceRegistry::instance();
            slowSystems = std::make_shared<SlowGameSystems>(registry.shared<GitHubService>());
            registry.replace<GameSystemService>(slowSystems);
        }
        c = &services->startController();
        // Spins, settling virtual time on each turn, until data is ready and no list loading is
        // under way. A QVERIFY failure here returns only from this helper, so the calling test
        // goes on.
        QVERIFY(spinUntil([this] {
            time->settle();
            return c->isDataReady() && !c->isLoadingLists();
        }));
        // Flushes the signals and queued work that start-up left behind, so tests begin from a
        // quiet state.
        settle();
    }

    // Shows the screen in a window; the first-show tasks start.
    void showHome(bool runFirstShow = true) {
        // Replaces any earlier window, which destroys the earlier screen with it. The 900 by 800
        // size is what the layout and position checks are made against.
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        auto* layout = new QVBoxLayout(window.get());
        // Zero margins make the screen fill the window, so positions measured against home, such
        // as the 16-pixel gap under the floating buttons, are not shifted.
        layout->setContentsMargins(0, 0, 0, 0);
        home = new HomeScreen(window.get());
        layout->addWidget(home);
        // Bottom sheets attach to this window. cleanup sets the host back to null before the
        // window is destroyed.
        BottomSheet::setDefaultHost(window.get());
        window->show();
        // With false the clock is not moved, so a test can step through kFirstShowDelay and the
        // later delays itself.
        if (runFirstShow) {
            // Moves the clock past the first-show delay and then spins until the screen reports
            // every first-show task done.
            time->advance(HomeScreen::kFirstShowDelay);
            QVERIFY(spinUntil([this] {
                time->settle();
                return home->firstShowTasksDone();
            }));
        }
        settle();
    }

    // Forces a rebuild before the lookup so the result reflects the controller's current data. It
    // is null when no section with that key exists, and several tests assert exactly that.
    FolderSection* sectionOf(const QString& key) {
        home->refreshNow();
        return home->section(key);
    }
    // Collapsed sections hold no tiles, so every tile lookup marks its section expanded first; the
    // expansion then stays for later rebuilds.
    FolderSection* expanded(const QString& key) {
        home->expansionState()->setExpanded(key, true);
        return sectionOf(key);
    }
    // Null when either the section or the tile for that id is missing.
    RosterTile* tileIn(const QString& key, const QString& id) {
        FolderSection* section = expanded(key);
        return section ? section->tile(id) : nullptr;
    }
    // Ids in on-screen order. The key must name an existing section, because the expanded section
    // is used without a null check.
    QStringList tileIds(const QString& key) {
        QStringList ids;
        for (RosterTile* tile : expanded(key)->tiles())
            ids << tile->row().metadata.id;
        return ids;
    }
    // The last visible match in findChildren order, or null when none is visible. Hidden dialogs
    // still waiting for deletion are skipped.
    template <typename T> T* topDialog() {
        T* found = nullptr;
        for (T* each : window->findChildren<T*>()) {
            if (each->isVisible())
                found = each;
        }
        return found;
    }
    // Route names from the bottom of the stack up; after a roster opens for editing this reads
    // {"/home", "/edit-roster"}.
    QStringList routeNames() const {
        QStringList names;
        for (const RouteEntry& entry : stack->entries())
            names << entry.name;
        return names;
    }
    // Points into the notifier's list of recorded snackbars, so read it before another snackbar
    // can be recorded.
    const Snackbar* lastSnackbar() const { return notifier->snackbars.isEmpty() ? nullptr : &notifier->snackbars.last(); }
    // Finds the action by object name (such as "edit", "duplicate", "move" or
    // "remove_from_folder") and triggers it directly, without the menu ever being shown.
    void chooseMenu(RosterTile* tile, const QString& value) {
        QMenu* menu = tile->card()->menu();
        QAction* action = menu->findChild<QAction*>(value);
        QVERIFY2(action, qPrintable(value));
        action->trigger();
    }
    // Each turn settles virtual time and then deletes objects marked for deferred deletion, so
    // QPointer guards on closed dialogs become null and can serve as conditions.
    void waitFor(const std::function<bool()>& condition) {
        QVERIFY(spinUntil([&] {
            time->settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        }));
    }
    // The same, letting virtual time run (retries wait on the clock).
    void waitAdvancing(const std::function<bool()>& condition) {
        // Moves the clock 50 ms per turn instead of only settling it, so retries that wait on
        // timers get their chance to run.
        QVERIFY(spinUntil([&] {
            time->advance(Milliseconds(50));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        }));
    }


    // Starts the task, waits until it has finished and fails with the task's own error text. The
    // failure returns only from this helper.
    template <typename T> void runToEnd(QCoro::Task<T> task) {
        auto outcome = startTask(std::move(task));
        waitFor([&] { return outcome->done; });
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
    }

    // Three rosters made through the controller from real catalogues; false
    // when the shared data is absent.
    bool makeRealRosters() {
        // Needs the shared data directory with its wh40k-10e folder; without either it returns
        // false and the screenshot tests skip.
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            return false;
        const QString system = QStringLiteral("wh40k-10e_main");
        // Links the shared data in under the game-system id, in place of a real download.
        if (!data->linkGameSystem(source, system))
            return false;
        startController();
        RecordingConsole quiet;
        runToEnd(c->loadGameSystem(system));
        // Stays default-constructed if no force entry carries the standard id.
        ForceEntry force;
        for (const ForceEntry& entry : c->currentGameSystem()->forceEntries) {
            if (entry.id == AppController::kStandardForceEntryId)
                force = entry;
        }
        const QList<QPair<QString, QString>> rosters{
            {QStringLiteral("Gladius Spearhead"), QStringLiteral("Imperium - Space Marines")},
            {QStringLiteral("Da Big Waaagh!"), QStringLiteral("Orks")},
            {QStringLiteral("Dynasty of the Silent King"), QStringLiteral("Necrons")}};
        // Each roster needs its catalogue loaded and the shared selection entries filled before
        // createRoster is called, in that order.
        for (const auto& [name, catalogue] : rosters) {
            runToEnd(c->loadCatalogue(system, catalogue));
            c->populateSharedSelectionEntries();
            runToEnd(c->createRoster(name, system, catalogue, force));
        }
        // Re-reads the rosters so the metadata holds what was just written; success means exactly
        // three rosters are listed.
        runToEnd(c->loadArmyLists());
        settle();
        return c->armyListMetadata().size() == 3;
    }

    void saveScreenshot(const QString& fileName) {
        // The new size only reaches the layouts once the resize events and layout requests are
        // delivered, so both are flushed before the grab.
        window->resize(1280, 720);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage image = window->grab().toImage();
        QCOMPARE(image.size(), QSize(1280, 720));
        // Not one flat colour.
        QSet<QRgb> colours;
        // Samples every seventh pixel both ways: at 1280 by 720 that is 183 by 103, or 18,849
        // samples. More than ten distinct colours shows the grab is not a blank fill.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 10);
        // Screenshots go next to the test executable, in a folder created when it is missing.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QLatin1Char('/') + fileName));
    }

    // Saves `dialog` as drawn in the dark and in the cream theme
    // (screenshots/dialog_<name>_<theme>.png).
    void shotOf(QWidget* dialog, const QString& name) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        for (const QString& theme : {QStringLiteral("cream"), QStringLiteral("standard_dark")}) {
            AppColors::applyTheme(theme);
            AppTheme::apply();
            QCoreApplication::processEvents();
            QVERIFY(dialog->grab().toImage().save(folder + QStringLiteral("/dialog_") + name + QLatin1Char('_') +
                                                  theme + QStringLiteral(".png")));
        }
    }

private slots:
    // Applies the theme once for the whole run; shotOf and the contrast checks change it later.
    void initTestCase() { AppTheme::apply(); }

    // Every bed part except the log. The root route /home is pushed before any controller exists,
    // so routeNames starts as {"/home"}.
    void init() {
        startBed(WithEverything & ~WithLog);
        stack->push(QStringLiteral("/home"));
        cloud = std::make_shared<ScriptedCloudClient>();
        madeServices.clear();
        // The add dialog's list of predefined systems: nobody answers here.
        AppSettings::setOverride(Setting::GameSystemListUrl, QStringLiteral("http://127.0.0.1:9/none.json"));
    }

    // Tears down in an order that destroys the widgets before the controller they were built over:
    // first-frame state, screen pointer, sheet host, window, then deferred deletes, then the
    // controller's services, the slow service and the factory, and the bed last.
    void cleanup() {
        FirstFrame::reset();
        home = nullptr;
        BottomSheet::setDefaultHost(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c = nullptr;
        services.reset();
        slowSystems.reset();
        useSlowSystems = false;
        AppController::setListSyncServiceFactory(nullptr);
        endBed();
    }

    // ---- First show

    void withoutGameSystemsTheAddDialogOpensOnceAfterTheDelays() {
        // With no game system downloaded, the add dialog must not open before kFirstShowDelay plus
        // kAddGameSystemDelay, must open exactly once at that moment, and must not reopen after
        // being finished.
        startController();
        showHome(false);
        QCOMPARE(topDialog<AddGameSystemModal>(), nullptr);
        time->advance(HomeScreen::kFirstShowDelay);
        waitFor([this] { return home->firstShowTasksDone(); });
        // One millisecond short of the second delay: no modal may exist yet, hidden or shown.
        time->advance(HomeScreen::kAddGameSystemDelay - Milliseconds(1));
        settle();
        QCOMPARE(window->findChildren<AddGameSystemModal*>().size(), 0);
        // The last millisecond opens it, as a route named "Add Game System" above /home.
        time->advance(Milliseconds(1));
        waitFor([this] { return window->findChildren<AddGameSystemModal*>().size() == 1; });
        QCOMPARE(routeNames().last(), QStringLiteral("Add Game System"));
        topDialog<AddGameSystemModal>()->finish();
        // Ten more seconds show that finishing the dialog does not schedule another one.
        time->advance(Milliseconds(10000));
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window->findChildren<AddGameSystemModal*>().size(), 0);
        QCOMPARE(routeNames(), QStringList{"/home"});
    }

    // Offline, the add button only reports the missing connection: no modal is made and no route
    // is pushed.
    void offlineTheAddButtonShowsNoInternetAndOpensNothing() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        startController();
        showHome();
        net->online = false;
        home->findChild<QToolButton*>(QStringLiteral("addGameSystemButton"))->click();
        settle();
        QVERIFY(lastSnackbar());
        QCOMPARE(lastSnackbar()->title, QStringLiteral("No Internet"));
        QCOMPARE(lastSnackbar()->message, QStringLiteral("Please connect to the internet to add a game system."));
        QCOMPARE(window->findChildren<AddGameSystemModal*>().size(), 0);
        QCOMPARE(routeNames(), QStringList{"/home"});
    }

    // The controller has already listed the one roster before the screen is shown, so the first
    // show and two more seconds must emit no metadata change.
    void loadedSummariesAreNotLoadedAgain() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        QCOMPARE(c->armyListMetadata().size(), 1);
        RecordingLog log;
        QSignalSpy changes(c, &AppController::armyListMetadataChanged);
        showHome();
        time->advance(Milliseconds(2000));
        settle();
        QCOMPARE(changes.size(), 0);
    }

    // A completed sync pass lights the icon for kSyncIndicatorDuration and makes the screen read
    // the rosters again; r2 is written before completion to stand for what the pass fetched.
    void aCompletedPassLightsTheIconForOneSecondAndReadsTheRostersAgain() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController(TestUser::SignedIn);
        QVERIFY(c->listSyncService());
        showHome();
        SyncStatusIcon* icon = home->syncIcon();
        // With a service present but idle, the icon is Transparent rather than Hidden.
        QCOMPARE(icon->state(), SyncStatusIcon::State::Transparent);
        ListSyncService* service = c->listSyncService();
        // The state follows setSyncing at once, with no event processing in between.
        service->setSyncing(true);
        QCOMPARE(icon->state(), SyncStatusIcon::State::Syncing);
        service->setSyncing(false);

        writeRoster({QStringLiteral("r2"), QStringLiteral("Written by the pass")}); // what the pass downloaded
        service->setSyncCompleted(true);
        QVERIFY(home->syncJustCompleted()->value());
        QCOMPARE(icon->state(), SyncStatusIcon::State::Completed);
        QCOMPARE(icon->symbolColor(), QColor(0x4C, 0xAF, 0x50));
        // The screen clears the service's completed flag as soon as it reacts, so a second
        // completion can be seen.
        QVERIFY(!service->syncCompleted()); // set back by the screen
        // The re-read finds both r1 and r2.
        waitFor([this] { return c->armyListMetadata().size() == 2; });
        // Still lit one millisecond before the duration ends; the final millisecond turns it back
        // to Transparent.
        time->advance(HomeScreen::kSyncIndicatorDuration - Milliseconds(1));
        QVERIFY(home->syncJustCompleted()->value());
        time->advance(Milliseconds(1));
        QVERIFY(!home->syncJustCompleted()->value());
        QCOMPARE(icon->state(), SyncStatusIcon::State::Transparent);
    }

    // Started signed out, so there is no sync service: the icon is Hidden and its symbol colour
    // fully transparent.
    void withoutAServiceNothingIsWatchedAndTheIconIsHidden() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        startController(TestUser::None);
        showHome();
        QVERIFY(!c->listSyncService());
        QCOMPARE(home->syncIcon()->state(), SyncStatusIcon::State::Hidden);
        QCOMPARE(home->syncIcon()->symbolColor(), QColor(Qt::transparent));
        // A service made later is not watched by this screen state.
        auto later = std::make_shared<RecordingListSyncService>();
        // The later service goes into both the registry and the controller; the icon follows it,
        // but the screen does not watch its completion.
        ServiceRegistry::instance().put<ListSyncService>(later);
        c->setListSyncService(later);
        QCOMPARE(home->syncIcon()->state(), SyncStatusIcon::State::Transparent); // the icon follows the service
        later->setSyncCompleted(true);
        QVERIFY(!home->syncJustCompleted()->value());
        // Nothing cleared the flag, which shows the screen never reacted to this service.
        QVERIFY(later->syncCompleted());
        // Removes the service again so no later test inherits it.
        c->setListSyncService(nullptr);
        ServiceRegistry::instance().remove<ListSyncService>();
    }

    // ---- The list

    void theListShowsRostersAsPlainTextAndRebuildsByKey() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        // A name with markup, so the label must show the tags as typed.
        writeRoster({QStringLiteral("r1"), QStringLiteral("<b>Bold</b> Boyz")});
        writeRoster({QStringLiteral("r2"), QStringLiteral("Alpha"), QStringLiteral("Imperium - Space Marines")});
        startController();
        showHome();
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")).size(), 2);
        RosterTile* tile = tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"));
        QVERIFY(tile);
        QCOMPARE(tile->objectName(), QStringLiteral("rosterTile:r1"));
        QCOMPARE(tile->card()->nameLabel()->text(), QStringLiteral("<b>Bold</b> Boyz"));
        QCOMPARE(tile->card()->nameLabel()->textFormat(), Qt::PlainText);
        // The catalogue "Xenos - Orks" shows as the subtitle "Orks".
        QCOMPARE(tile->card()->subtitleLabel()->text(), QStringLiteral("Orks"));
        QCOMPARE(tile->card()->pointsLabel()->text(), QStringLiteral("1 pts")); // the stored figure
        QCOMPARE(home->section(QStringLiteral("all_lists_folder"))->objectName(),
                 QStringLiteral("folderSection:all_lists_folder"));

        // Sorting by name keeps the tiles (same widgets, new order).
        RosterTile* before = tile;
        // Sorting by name puts r1 first because "<" (0x3C) comes before "A" (0x41) in "<b>Bold</b>
        // Boyz" against "Alpha".
        c->setAllListsSortBy(QStringLiteral("name"));
        settle();
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")), (QStringList{"r1", "r2"}));
        // The same tile object before and after the sort: tiles are reused by id, not rebuilt.
        QCOMPARE(tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1")), before);
        // The sort menu marks the key.
        QMenu* sortMenu = home->section(QStringLiteral("all_lists_folder"))->sortMenu();
        // Six sort keys, each an action named by its key, with the current key checked.
        QCOMPARE(sortMenu->actions().size(), 6);
        QVERIFY(sortMenu->findChild<QAction*>(QStringLiteral("name"))->isChecked());
        // Triggering an entry sets the controller's sort key; with r1's "Orks" and r2's "Space
        // Marines" the order stays r1 then r2.
        sortMenu->findChild<QAction*>(QStringLiteral("faction"))->trigger();
        QCOMPARE(c->allListsSortBy(), QStringLiteral("faction"));
        settle();
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")), (QStringList{"r1", "r2"}));
        // The expansion survives rebuilds; collapsed sections hold no tiles.
        home->expansionState()->setExpanded(QStringLiteral("all_lists_folder"), false);
        home->refreshNow();
        QVERIFY(home->section(QStringLiteral("all_lists_folder"))->tiles().isEmpty());
    }

    // Opening a section of many rosters makes a screenful of tiles at once
    // and the others on the following turns, in list order; a section under
    // another page makes none until it shows again.
    void aLongSectionMakesAScreenfulFirstAndTheRestOnLaterTurns_data() {
        // "parked" hides the window after the first batch, to show that hidden sections make no
        // further tiles.
        QTest::addColumn<bool>("parked");
        QTest::newRow("shown") << false;
        QTest::newRow("under another page") << true;
    }
    void aLongSectionMakesAScreenfulFirstAndTheRestOnLaterTurns() {
        QFETCH(bool, parked);
        // Twice a turn's batch plus ten, so filling the section needs at least three turns.
        constexpr int kRosters = FolderSection::kTilesPerTurn * 2 + 10;
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        QStringList ids;
        for (int i = 0; i < kRosters; ++i) {
            // Two-digit, zero-padded ids such as r07 keep name order equal to creation order while
            // there are fewer than 100 rosters.
            ids << QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
            writeRoster({ids.last(), QStringLiteral("Roster ") + ids.last()});
        }
        startController();
        showHome();
        c->setAllListsSortBy(QStringLiteral("name"));
        settle();
        // Expands without refreshNow: the first batch of tiles must already exist when the call
        // returns.
        home->expansionState()->setExpanded(QStringLiteral("all_lists_folder"), true);
        FolderSection* all = home->section(QStringLiteral("all_lists_folder"));
        QCOMPARE(all->tiles().size(), FolderSection::kTilesPerTurn);
        QVERIFY(!all->hasAllTiles());
        QStringList shown;
        for (RosterTile* tile : all->tiles())
            shown << tile->row().metadata.id;
        // The first batch is the first kTilesPerTurn rosters in list order.
        QCOMPARE(shown, ids.first(FolderSection::kTilesPerTurn));

        // While hidden, settling makes no further tiles; the later batches only come after the
        // window shows again.
        if (parked) {
            window->hide();
            settle();
            QCOMPARE(all->tiles().size(), FolderSection::kTilesPerTurn);
            window->show();
        }
        // spinUntil runs only the event loop here, so the batches come from later turns and not
        // from the clock.
        QVERIFY(spinUntil([&] { return all->hasAllTiles(); }));
        shown.clear();
        for (RosterTile* tile : all->tiles())
            shown << tile->row().metadata.id;
        QCOMPARE(shown, ids);
        // Every tile is a control of its own, found by name.
        QVERIFY(home->findChild<RosterTile*>(QStringLiteral("rosterTile:") + ids.last()));
    }

    // A first-time player is told how to start; the line goes once a roster exists.
    void anEmptyHomeSaysHowToStart() {
        // With a game system but no roster, the plain-text hint shows and the create button sits
        // in the bottom-right quarter of the screen.
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        startController();
        showHome();
        QLabel* hint = home->emptyHint();
        QVERIFY(hint && hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("No rosters yet. Press + at the bottom right to create your first roster."));
        QCOMPARE(hint->textFormat(), Qt::PlainText);
        auto* create = home->findChild<QToolButton*>(QStringLiteral("createButton"));
        QVERIFY(create && create->isVisible() && create->text() == QStringLiteral("+"));
        QVERIFY(create->mapTo(home, QPoint(0, 0)).x() > home->width() / 2); // at the right
        QVERIFY(create->mapTo(home, QPoint(0, 0)).y() > home->height() / 2); // at the bottom

        writeRoster({QStringLiteral("r1"), QStringLiteral("Boyz")});
        // A forced re-read lists the new roster, and the hint goes.
        finish(c->loadArmyLists(true));
        settle();
        QVERIFY(c->armyListMetadata().size() == 1);
        QVERIFY(!hint->isVisible());
        // And it comes back when the last roster is gone.
        finish(c->deleteArmyList(QStringLiteral("r1")));
        settle();
        QVERIFY(c->armyListMetadata().isEmpty());
        QVERIFY(hint->isVisible());
    }

    // While the roster folder waits to be listed (until the first frame is
    // painted) the list is not known to be empty: no hint yet.
    void theHintWaitsForTheListing_data() {
        QTest::addColumn<bool>("withRoster");
        QTest::newRow("no roster") << false;
        QTest::newRow("one roster") << true;
    }
    void theHintWaitsForTheListing() {
        // Both with and without a roster, the hint stays hidden until the roster folder has
        // actually been listed.
        QFETCH(bool, withRoster);
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        if (withRoster)
            writeRoster({QStringLiteral("r1"), QStringLiteral("Boyz")});
        // Holding the first frame before the controller starts keeps the roster listing waiting,
        // so the metadata is empty only because nothing has been read yet.
        FirstFrame::hold();
        startController();
        showHome(false);
        QLabel* hint = home->emptyHint();
        QVERIFY(!c->hasListedArmyLists());
        QVERIFY(c->armyListMetadata().isEmpty());
        QVERIFY(!hint->isVisible());

        // Marking the frame painted lets the listing run; the hint then shows only when the
        // listing came back empty.
        FirstFrame::markPainted();
        QVERIFY(spinUntil([this] {
            settle();
            return c->hasListedArmyLists() && !c->isLoadingLists();
        }));
        settle();
        QCOMPARE(c->armyListMetadata().size(), withRoster ? 1 : 0);
        QCOMPARE(hint->isVisible(), !withRoster);
    }

    // Every roster tile's menu has six entries, and only tiles in a player's own folder add
    // "Remove from Folder" before "Delete".
    void tileMenusHaveSixOrSevenEntries() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":["r1"]}])");
        startController();
        // Faction folders are switched on before the screen is shown, so folder_faction_orks
        // exists from the first build.
        finish(c->savePreference(QStringLiteral("showFactionFolders"), true));
        settle();
        showHome();
        auto texts = [](RosterTile* tile) {
            QStringList out;
            for (QAction* action : tile->card()->menu()->actions())
                out << action->text();
            return out;
        };
        const QStringList six{"View", "Duplicate", "Rename", "Edit", "Add to Folder", "Delete"};
        QCOMPARE(texts(tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"))), six);
        QCOMPARE(texts(tileIn(QStringLiteral("folder_faction_orks"), QStringLiteral("r1"))), six);
        QCOMPARE(texts(tileIn(QStringLiteral("folder_f1"), QStringLiteral("r1"))),
                 (QStringList{"View", "Duplicate", "Rename", "Edit", "Add to Folder", "Remove from Folder", "Delete"}));
    }

    // ---- Opening

    void aMissingGameSystemBlocksEveryWayOfOpening_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("tap") << "tap";
        QTest::newRow("edit") << "edit";
        QTest::newRow("view") << "view";
        QTest::newRow("swipe") << "swipe";
    }
    // The roster needs wh40k-9e_main while only wh40k-10e_main is present. Tap, swipe right,
    // "edit" and "view" must each end in the same "Game System Required" question, and Cancel must
    // leave the stack at /home with no opening still under way.
    void aMissingGameSystemBlocksEveryWayOfOpening() {
        QFETCH(QString, way);
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha"), QStringLiteral("Xenos - Orks"),
                     QStringLiteral("wh40k-9e_main")});
        startController();
        showHome();
        RosterTile* tile = tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"));
        QVERIFY(tile);
        // Tap and swipe act on the tile itself; "edit" and "view" are the menu actions' object
        // names.
        if (way == QLatin1String("tap"))
            emit tile->tapped();
        else if (way == QLatin1String("swipe"))
            tile->swipe(SwipeRow::Direction::Right);
        else
            chooseMenu(tile, way);
        waitFor([this] { return dialogs->openCount() == 1; });
        QCOMPARE(dialogs->top().title, QStringLiteral("Game System Required"));
        QCOMPARE(dialogs->top().message,
                 QStringLiteral("The game system \"wh40k-9e_main\" is required to open this list. Would you like "
                                "to download it now?"));
        QVERIFY(dialogs->press(QStringLiteral("Cancel")));
        settle();
        QCOMPARE(routeNames(), QStringList{"/home"});
        QVERIFY(!home->isOpeningRoster());
    }

    void downloadFillsTheRepositoryLinkOnlyForPlainIds_data() {
        QTest::addColumn<QString>("gameSystem");
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << "wh40k-9e_main" << "https://github.com/BSData/wh40k-9e/tree/main";
        QTest::newRow("walks up") << "../evil_main" << "";
        QTest::newRow("markup") << "<img src=x>_main" << "";
    }
    // Pressing Download opens the add modal with its link filled in only for a plain id. Going by
    // the rows, "wh40k-9e_main" becomes the repository wh40k-9e on branch main, while an id
    // holding "../" or markup leaves the field empty.
    void downloadFillsTheRepositoryLinkOnlyForPlainIds() {
        QFETCH(QString, gameSystem);
        QFETCH(QString, link);
        // Fixes the web base so the expected link does not depend on configuration.
        AppSettings::setOverride(Setting::GitHubWebBase, QStringLiteral("https://github.com"));
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha"), QStringLiteral("Xenos - Orks"), gameSystem});
        startController();
        showHome();
        // The listing may fix the id (legacy names); read it back.
        const QString listed = c->armyListMetadata().first().gameSystemName;
        // Opens through the screen's own coroutine in tap mode, without a tile.
        startDetached(home->openRoster(c->armyListMetadata().first(), HomeScreen::OpenMode::Tap), "open");
        waitFor([this] { return dialogs->openCount() == 1; });
        QVERIFY(dialogs->top().message.contains(QStringLiteral("\"") + listed + QStringLiteral("\"")));
        QVERIFY(dialogs->press(QStringLiteral("Download")));
        waitFor([this] { return window->findChildren<AddGameSystemModal*>().size() == 1; });
        auto* modal = window->findChildren<AddGameSystemModal*>().first();
        QCOMPARE(modal->linkField()->text(), link);
        // The modal only prefills its field; no download is under way before Add is pressed.
        QVERIFY(!c->isLoading()); // nothing downloads before Add
    }

    // Two taps and then "edit" in quick succession must end with exactly one editor route, for r1,
    // carrying a roster argument that can be read back.
    void aDoubleTapOpensOneEditor() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        showHome();
        RosterTile* tile = tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"));
        emit tile->tapped();
        emit tile->tapped();
        chooseMenu(tile, QStringLiteral("edit"));
        // Waits for both a route and the end of the opening, so a late second push would still be
        // caught by the final comparison.
        waitFor([this] { return routeNames().size() >= 2 && !home->isOpeningRoster(); });
        settle();
        QCOMPARE(routeNames(), (QStringList{"/home", "/edit-roster"}));
        QCOMPARE(c->currentArmyList().id, QStringLiteral("r1"));
        QVERIFY(rosterFromArgument(stack->currentArguments()));
    }

    // Two clicks on a roster's name while its opening is still under way (the
    // game-system check is slow): one editor opens.
    void aDoubleClickWhileOpeningIsSlowOpensOneEditor() {
        // The game-system listing is slowed to 500 ms after the screen shows, so a roster's
        // opening stays under way long enough for a second real click to land during it.
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        useSlowSystems = true;
        startController();
        showHome();
        slowSystems->delay = Milliseconds(500);
        RosterTile* tile = tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"));
        QVERIFY(tile);
        auto* name = findNamed<QLabel>(tile, QStringLiteral("nameLabel"));
        // Real mouse clicks on the name label; after the first the screen reports an opening under
        // way.
        QVERIFY(clickOn(name));
        QVERIFY(home->isOpeningRoster());
        // The second click during that opening pushes nothing.
        QVERIFY(clickOn(name));
        QCOMPARE(routeNames(), QStringList{"/home"});
        time->advance(Milliseconds(500));
        waitFor([this] { return routeNames().size() >= 2 && !home->isOpeningRoster(); });
        // Another second of virtual time shows that no second editor follows later.
        time->advance(Milliseconds(1000));
        settle();
        QCOMPARE(routeNames(), (QStringList{"/home", "/edit-roster"}));
        QCOMPARE(c->currentArmyList().id, QStringLiteral("r1"));
    }

    // A right swipe pushes /view-roster with r1 as its argument and leaves the controller's
    // current roster as it was.
    void viewOpensTheGameDayViewWithoutChangingTheCurrentRoster() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        showHome();
        const QString before = c->currentArmyList().id;
        tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"))->swipe(SwipeRow::Direction::Right);
        waitFor([this] { return routeNames().size() == 2; });
        QCOMPARE(routeNames().last(), QStringLiteral("/view-roster"));
        QCOMPARE(rosterFromArgument(stack->currentArguments())->id, QStringLiteral("r1"));
        QCOMPARE(c->currentArmyList().id, before);
    }

    // The file is cut short after it was listed, so only the opening finds it unreadable.
    void anUnreadableRosterShowsTheLoadFailure() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        showHome();
        writeTextFile(data->filePath(QStringLiteral("army_lists/r1.xml")), "<roster id=\"r1\" name=\"Al");
        emit tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"))->tapped();
        waitFor([this] { return lastSnackbar() != nullptr; });
        // A failed waitFor returns only from the helper, so this stops the test before
        // lastSnackbar can be dereferenced as null.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lastSnackbar()->title, QStringLiteral("Error"));
        QVERIFY2(lastSnackbar()->message.startsWith(QStringLiteral("Failed to load army list: ")),
                 qPrintable(lastSnackbar()->message));
        // The failure pushes no route and clears the opening state.
        QCOMPARE(routeNames(), QStringList{"/home"});
        QVERIFY(!home->isOpeningRoster());
    }

    // A left swipe asks before deleting; the question quotes the name as typed, markup included.
    void swipingLeftAsksAndCancelKeepsTheRoster() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("<i>Alpha</i>")});
        startController();
        showHome();
        tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"))->swipe(SwipeRow::Direction::Left);
        waitFor([this] { return dialogs->openCount() == 1; });
        QCOMPARE(dialogs->top().title, QStringLiteral("Delete Army List"));
        QCOMPARE(dialogs->top().message, QStringLiteral("Are you sure you want to delete \"<i>Alpha</i>\"?"));
        // Dismissing counts as not deleting: the file stays.
        dialogs->dismiss();
        settle();
        QVERIFY(QFile::exists(data->filePath(QStringLiteral("army_lists/r1.xml"))));
        // The second swipe opens a fresh question; Delete removes both the listing and the file.
        tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"))->swipe(SwipeRow::Direction::Left);
        waitFor([this] { return dialogs->openCount() == 1; });
        QVERIFY(dialogs->press(QStringLiteral("Delete")));
        waitFor([this] { return c->armyListMetadata().isEmpty(); });
        QVERIFY(!QFile::exists(data->filePath(QStringLiteral("army_lists/r1.xml"))));
    }

    // ---- Dialogs

    void invalidNamesAreRefusedAndTheDialogStaysOpen_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString forbidden = QStringLiteral("List name cannot contain: < > : \" / \\ | ? *");
        QTest::newRow("duplicate slash") << "duplicate" << "a/b" << forbidden;
        QTest::newRow("rename star") << "rename" << "a*" << forbidden;
        QTest::newRow("rename blanks") << "rename" << "   " << "List name cannot be empty";
        QTest::newRow("add folder colon") << "addFolder" << "x:y" << forbidden;
        QTest::newRow("add folder blanks") << "addFolder" << "  " << "List name cannot be empty";
        QTest::newRow("rename folder question") << "renameFolder" << "why?" << forbidden;
    }
    // Each row enters an invalid name in one of the four name dialogs. The dialog must stay open
    // with the text still in it, and neither rosters nor folders may change.
    void invalidNamesAreRefusedAndTheDialogStaysOpen() {
        QFETCH(QString, dialog);
        QFETCH(QString, text);
        QFETCH(QString, message);
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":["r1"]}])");
        startController();
        showHome();
        const ArmyListMetadata roster = c->armyListMetadata().first();
        NameInputDialog* d = nullptr;
        if (dialog == QLatin1String("duplicate"))
            d = home->showDuplicateListDialog(roster, QStringLiteral("all"));
        else if (dialog == QLatin1String("rename"))
            d = home->showRenameListDialog(roster);
        else if (dialog == QLatin1String("addFolder"))
            d = home->showAddFolderDialog();
        else
            d = home->showRenameFolderDialog(QStringLiteral("f1"));
        QVERIFY(d);
        // The guard shows the dialog survived the press rather than closing and being deleted.
        QPointer<NameInputDialog> guard(d);
        d->field()->setText(text);
        d->actionButton()->click();
        settle();
        QVERIFY(lastSnackbar());
        QCOMPARE(lastSnackbar()->title, QStringLiteral("Invalid Name"));
        QCOMPARE(lastSnackbar()->message, message);
        QVERIFY(guard);
        QCOMPARE(guard->field()->text(), text);
        // Two routes: /home and the open dialog.
        QCOMPARE(routeNames().size(), 2);
        QCOMPARE(c->armyListMetadata().first().name, QStringLiteral("Alpha"));
        QCOMPARE(c->folders().size(), 1);
        QCOMPARE(c->folders().first()->name, QStringLiteral("Tournament"));
    }

    // Duplicating from a folder's tile proposes a free name and files the copy in that folder.
    // Copying "Army 9" while "Army 10" already exists proposes "Army 11".
    void aCopyIsProposedAndFiledInTheFolderOfItsTile() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Army 9")});
        writeRoster({QStringLiteral("r2"), QStringLiteral("Army 10")});
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":["r1"]}])");
        startController();
        showHome();
        chooseMenu(tileIn(QStringLiteral("folder_f1"), QStringLiteral("r1")), QStringLiteral("duplicate"));
        NameInputDialog* d = topDialog<NameInputDialog>();
        QVERIFY(d);
        QCOMPARE(d->field()->text(), QStringLiteral("Army 11"));
        QPointer<NameInputDialog> guard(d);
        d->actionButton()->click();
        // The first press makes the dialog busy, so this second press must not make a second copy.
        d->actionButton()->click(); // a second press while busy does nothing
        waitFor([&] { return !guard && c->armyListMetadata().size() == 3; });
        settle();
        QStringList names;
        for (const auto& m : c->armyListMetadata())
            names << m.name;
        // Exactly one roster named "Army 11" exists.
        QCOMPARE(names.count(QStringLiteral("Army 11")), 1);
        // The copy joins the original in folder_f1, the folder of the tile it was made from.
        QCOMPARE(tileIds(QStringLiteral("folder_f1")).size(), 2);
        QCOMPARE(routeNames(), QStringList{"/home"});
    }

    // The copy is written, but the folder file does not fit on the disk:
    // the dialog closes (a second press would make a second copy), the copy
    // is listed but not in the folder, and the player reads what happened.
    void aDuplicateThatCannotBeFiledSaysTheCopyIsSaved() {
        // Needs a per-process file-size limit; systems without one skip.
        if (!FileSizeLimit::isAvailable())
            QSKIP("no file-size limit on this system");
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        // A folder file larger than a roster file.
        const qint64 rosterSize = QFileInfo(data->filePath(QStringLiteral("army_lists/r1.xml"))).size();
        QStringList folders{QStringLiteral(R"({"id":"f1","name":"Tournament","armyListIds":["r1"]})")};
        // Adds 2 + rosterSize/40 filler folders: for a 1,000-byte roster that is 27 entries, each
        // far longer than 40 bytes, so the folder file ends well above the limit.
        for (int i = 0; i < 2 + rosterSize / 40; ++i)
            folders << QStringLiteral(
                           R"({"id":"filler%1","name":"A folder with a long name %1","armyListIds":[]})")
                           .arg(i);
        writeFolders((QLatin1Char('[') + folders.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8());
        const QByteArray foldersBefore =
            readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8();
        // The copy's roster file fits under this limit but the rewritten folder file does not; the
        // check below requires at least 512 bytes of margin over it.
        const qint64 limit = rosterSize + 512;
        QVERIFY(foldersBefore.size() > limit + 512);
        startController();
        showHome();
        chooseMenu(tileIn(QStringLiteral("folder_f1"), QStringLiteral("r1")), QStringLiteral("duplicate"));
        NameInputDialog* d = topDialog<NameInputDialog>();
        QVERIFY(d);
        QPointer<NameInputDialog> guard(d);
        {
            // The limit lasts only for the press and the wait; it is lifted before the checks.
            FileSizeLimit full(limit);
            QVERIFY(clickOn(d->actionButton()));
            waitFor([&] { return !guard && c->armyListMetadata().size() == 2; });
        }
        // A failed wait returns only from waitFor, so this stops before the snackbar is read.
        if (QTest::currentTestFailed())
            return;
        settle();
        QVERIFY(lastSnackbar());
        // A single snackbar reports both the saved copy and the unfiled folder.
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(lastSnackbar()->title, QStringLiteral("Error"));
        QVERIFY2(lastSnackbar()->message.startsWith(
                     QStringLiteral("Saved the copy \"Alpha 2\", but could not file it in \"Tournament\": ")),
                 qPrintable(lastSnackbar()->message));
        // The message carries the system's text for a file grown past the size limit.
        QVERIFY2(
            lastSnackbar()->message.contains(QStringLiteral("Cannot write file: ") + qt_error_string(EFBIG)),
            qPrintable(lastSnackbar()->message));
        QCOMPARE(tileIds(QStringLiteral("folder_f1")), QStringList{"r1"});
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")).size(), 2);
        // The folder file is byte for byte what it was before the press.
        QCOMPARE(readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8(), foldersBefore);

        // As the window shows it: the whole text inside the snackbar.
        window->resize(1280, 720);
        // A real snackbar host shows the recorded message, so its full height can be checked
        // against the window.
        SnackbarHost host(window.get());
        host.showSnackbar(*lastSnackbar());
        settle();
        QLabel* message = host.messageLabel();
        QVERIFY(window->rect().contains(host.geometry()));
        // The label is at least as tall as its text needs at its width, so no line is cut off.
        QVERIFY(message->heightForWidth(message->width()) <= message->height());
        saveScreenshot(QStringLiteral("home_duplicate_unfiled.png"));
    }

    // A roster whose folder the system will not let change: the player
    // confirms the delete, the roster stays, and the snackbar names the
    // system's reason.
    void aDeleteTheSystemRefusesShowsTheSystemsReason() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        showHome();
        // Locks the roster folder after the screen is built; systems where that cannot be done
        // skip.
        UnwritableFolder locked(data->filePath(QStringLiteral("army_lists")));
        if (!locked.active())
            QSKIP("no folder can be made unwritable here");
        tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"))->swipe(SwipeRow::Direction::Left);
        waitFor([this] { return dialogs->openCount() == 1; });
        QVERIFY(dialogs->press(QStringLiteral("Delete")));
        waitFor([this] { return lastSnackbar() != nullptr; });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lastSnackbar()->title, QStringLiteral("Error"));
        // The message carries the system's reason and the full path of the roster file.
        QCOMPARE(lastSnackbar()->message,
                 QStringLiteral("Failed to delete army list: Exception: Cannot delete file: ") +
                     locked.systemReason() + QStringLiteral(", path = '") +
                     data->filePath(QStringLiteral("army_lists/r1.xml")) + QLatin1Char('\''));
        settle();
        // The roster's tile is still listed after the failure.
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")), QStringList{"r1"});
    }

    void aFailedRenameShowsItsErrorAndKeepsTheDialog() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        showHome();
        // Fails the next ten writes; waitAdvancing lets the clock run so the retries can use them
        // up before the error shows.
        FaultyFileWriter writer;
        writer.failNext = 10;
        NameInputDialog* d = home->showRenameListDialog(c->armyListMetadata().first());
        QPointer<NameInputDialog> guard(d);
        d->field()->setText(QStringLiteral("Beta"));
        d->actionButton()->click();
        waitAdvancing([this] { return lastSnackbar() && lastSnackbar()->title == QStringLiteral("Error"); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(lastSnackbar()->message.startsWith(QStringLiteral("Failed to rename list: ")),
                 qPrintable(lastSnackbar()->message));
        // The dialog stays open with the new name, is no longer busy, and the stored name is
        // unchanged.
        QVERIFY(guard);
        QCOMPARE(guard->field()->text(), QStringLiteral("Beta"));
        QVERIFY(!guard->isBusy());
        QCOMPARE(c->armyListMetadata().first().name, QStringLiteral("Alpha"));
    }

    void aFailedFilingShowsItsErrorAndKeepsTheDialog() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":[]}])");
        startController();
        showHome();
        FaultyFileWriter writer;
        writer.failNext = 10;
        // "move" is the object name of the "Add to Folder" action.
        chooseMenu(tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1")), QStringLiteral("move"));
        auto* d = topDialog<MoveFolderDialog>();
        QVERIFY(d);
        QPointer<MoveFolderDialog> guard(d);
        // The folder dialog offers a choice per folder, named by its id and labelled with the
        // folder's name.
        QVERIFY(d->choice(QStringLiteral("f1")));
        QCOMPARE(d->choice(QStringLiteral("f1"))->text(), QStringLiteral("Tournament"));
        d->choice(QStringLiteral("f1"))->click();
        waitAdvancing([this] { return lastSnackbar() && lastSnackbar()->title == QStringLiteral("Error"); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(lastSnackbar()->message.startsWith(QStringLiteral("Failed to move list: ")),
                 qPrintable(lastSnackbar()->message));
        // The move dialog stays open after the error.
        QVERIFY(guard);
    }

    // Filing r1 in f1 from All Lists, then removing it again from the folder's own tile; the
    // roster stays in All Lists throughout.
    void filingAndRemovingFromAFolder() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":[]}])");
        startController();
        showHome();
        chooseMenu(tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1")), QStringLiteral("move"));
        QPointer<MoveFolderDialog> d = topDialog<MoveFolderDialog>();
        d->choice(QStringLiteral("f1"))->click();
        // The move dialog closes on success, and its QPointer turns null once deferred deletes
        // run.
        waitFor([&] { return !d; });
        settle();
        QCOMPARE(tileIds(QStringLiteral("folder_f1")), QStringList{"r1"});
        chooseMenu(tileIn(QStringLiteral("folder_f1"), QStringLiteral("r1")), QStringLiteral("remove_from_folder"));
        waitFor([this] { return c->folders().first()->armyListIds.isEmpty(); });
        settle();
        QVERIFY(tileIds(QStringLiteral("folder_f1")).isEmpty());
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")), QStringList{"r1"});
    }

    // ---- Folders

    void folderArrowsAndMovesPersist() {
        // The first folder has only a down arrow, the last only an up arrow, the middle one both.
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeFolders(R"([{"id":"a","name":"A","armyListIds":[]},{"id":"b","name":"B","armyListIds":[]},)"
                     R"({"id":"c","name":"C","armyListIds":[]}])");
        startController();
        showHome();
        auto arrows = [this](const QString& id) {
            FolderSection* s = sectionOf(QStringLiteral("folder_") + id);
            return QPair<bool, bool>(!s->upButton()->isHidden(), !s->downButton()->isHidden());
        };
        QCOMPARE(arrows("a"), (QPair<bool, bool>(false, true)));
        QCOMPARE(arrows("b"), (QPair<bool, bool>(true, true)));
        QCOMPARE(arrows("c"), (QPair<bool, bool>(true, false)));
        sectionOf(QStringLiteral("folder_a"))->downButton()->click();
        // Waits until the file lists "b" before "a". Quotes are part of the search, so "\"a\""
        // matches the id alone and not the "a" inside "armyListIds".
        waitFor([this] { return readTextFile(data->filePath(QStringLiteral("folders.json"))).indexOf("\"b\"") <
                                readTextFile(data->filePath(QStringLiteral("folders.json"))).indexOf("\"a\""); });
        settle();
        QStringList order;
        for (FolderSection* s : home->sections())
            order << s->section().key;
        // All Lists stays first; the folders follow in the stored order.
        QCOMPARE(order, (QStringList{"all_lists_folder", "folder_b", "folder_a", "folder_c"}));
        const FolderList stored = FolderFile::decode(readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8());
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored.at(0)->id, QStringLiteral("b"));
        QCOMPARE(stored.at(1)->id, QStringLiteral("a"));
        // A new controller reads the same order.
        window.reset();
        home = nullptr;
        services.reset();
        startController();
        QCOMPARE(c->folders().at(0)->id, QStringLiteral("b"));
        QCOMPARE(c->folders().at(1)->id, QStringLiteral("a"));
    }

    // With a single folder neither arrow shows.
    void oneFolderShowsNoArrows() {
        writeFolders(R"([{"id":"a","name":"A","armyListIds":[]}])");
        startController();
        showHome();
        FolderSection* s = sectionOf(QStringLiteral("folder_a"));
        QVERIFY(s->upButton()->isHidden() && s->downButton()->isHidden());
    }

    void draggingMapsShownPositionsToIds_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("first below third") << 0 << 3 << QStringList{"r2", "r3", "r1"}
                                           << QStringList{"gone", "r2", "r3", "r1"};
        QTest::newRow("third above first") << 2 << 0 << QStringList{"r3", "r1", "r2"}
                                           << QStringList{"r3", "r1", "gone", "r2"};
    }
    // from and to are positions among the shown tiles. The folder also holds "gone", a roster that
    // no longer exists, and it keeps its place in the stored order. A to of 3 means past the last
    // shown tile: moving r1 there stores gone, r2, r3, r1.
    void draggingMapsShownPositionsToIds() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        for (const QString& id : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")})
            writeRoster({id, QStringLiteral("Roster ") + id});
        // "gone" is the id of a deleted roster that the folder still holds.
        writeFolders(R"([{"id":"f1","name":"F","armyListIds":["r1","gone","r2","r3"]}])");
        startController();
        showHome();
        FolderSection* s = expanded(QStringLiteral("folder_f1"));
        QCOMPARE(tileIds(QStringLiteral("folder_f1")), (QStringList{"r1", "r2", "r3"}));
        // Only tiles in a player's folder carry a drag handle; All Lists tiles have none.
        QVERIFY(s->tiles().first()->card()->dragHandle());
        QVERIFY(!expanded(QStringLiteral("all_lists_folder"))->tiles().first()->card()->dragHandle());
        // The signal stands in for a finished drag, so only the mapping from shown positions to
        // ids is exercised.
        emit s->reorderRequested(from, to);
        settle();
        QCOMPARE(tileIds(QStringLiteral("folder_f1")), shown);
        waitFor([&] {
            const FolderList f = FolderFile::decode(readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8());
            return f.size() == 1 && f.first()->armyListIds == stored;
        });
    }

    // An order the folder file cannot take (a roster dragged by its handle
    // within its folder, a folder moved down with its arrow) goes back on
    // screen to the stored one, which a restart shows, and the player reads
    // why, as for every other folder change; once the file can be written
    // the same move is stored.
    void anOrderTheFolderFileCannotTakeComesBack_data() {
        QTest::addColumn<bool>("dragRoster");
        QTest::newRow("a roster dragged below another") << true;
        QTest::newRow("a folder moved down") << false;
    }
    // While folders.json cannot be written, a roster drag or a folder move must return on screen
    // to the stored order, with one error snackbar. Once writing works again, the same move is
    // stored and survives a restart.
    void anOrderTheFolderFileCannotTakeComesBack() {
        QFETCH(bool, dragRoster);
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Roster r1")});
        writeRoster({QStringLiteral("r2"), QStringLiteral("Roster r2")});
        writeFolders(R"([{"id":"a","name":"A","armyListIds":["r1","r2"]},{"id":"b","name":"B","armyListIds":[]}])");
        startController();
        showHome();
        // Section keys in order, followed by the tile ids inside folder_a, so one list compares
        // both orders at once.
        const auto shown = [this] {
            QStringList order;
            for (FolderSection* s : home->sections())
                order << s->section().key;
            return order + tileIds(QStringLiteral("folder_a"));
        };
        const QStringList before{"all_lists_folder", "folder_a", "folder_b", "r1", "r2"};
        const QStringList after = dragRoster ? QStringList{"all_lists_folder", "folder_a", "folder_b", "r2", "r1"}
                                             : QStringList{"all_lists_folder", "folder_b", "folder_a", "r1", "r2"};
        expanded(QStringLiteral("folder_a"));
        QCOMPARE(shown(), before);
        const QByteArray stored = readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8();
        // A QVERIFY failing inside this lambda returns from the lambda only.
        const auto move = [&] {
            if (dragRoster) {
                // Pressed on r1's handle, moved down below r2 and let go there.
                FolderSection* section = sectionOf(QStringLiteral("folder_a"));
                QWidget* handle = section->tile(QStringLiteral("r1"))->card()->dragHandle();
                RosterTile* second = section->tile(QStringLiteral("r2"));
                QVERIFY(handle && second);
                // The handle must be on screen, and must be the widget actually under the press
                // point, before the press can start a drag.
                bringIntoView(handle);
                QWidget* top = handle->window();
                const QPoint start = handle->mapTo(top, handle->rect().center());
                // Two pixels above r2's bottom edge, so the drop lands in the lower part of r2.
                const QPoint end = second->mapTo(top, QPoint(second->width() / 2, second->height() - 2));
                QWidget* target = widgetUnder(top, start);
                QCOMPARE(target, handle);
                QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(top, start));
                // Ten moves in equal steps from start to end stand in for a continuous drag.
                for (int step = 1; step <= 10; ++step)
                    QTest::mouseMove(target, target->mapFrom(top, start + (end - start) * step / 10));
                QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(top, end));
            } else {
                QVERIFY(clickOn(sectionOf(QStringLiteral("folder_a"))->downButton()));
            }
        };
        {
            FaultyFileWriter writer;
            // Only writes to the folder file fail; roster files are unaffected.
            writer.failPathsContaining = QStringLiteral("folders.json");
            move();
            // Exactly one write attempt is made before the order goes back.
            waitFor([&] { return writer.writes.size() == 1; });
            settle();
            QCOMPARE(shown(), before);
        }
        QCOMPARE(notifier->snackbars.size(), 1);
        QCOMPARE(lastSnackbar()->title, QStringLiteral("Error"));
        QVERIFY2(lastSnackbar()->message.startsWith(QStringLiteral("Failed to save folders: ")),
                 qPrintable(lastSnackbar()->message));
        QVERIFY(lastSnackbar()->isError);
        QCOMPARE(readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8(), stored);
        move();
        // With the writer gone, the same move changes the file.
        waitFor([&] { return readTextFile(data->filePath(QStringLiteral("folders.json"))).toUtf8() != stored; });
        settle();
        QCOMPARE(shown(), after);
        window.reset();
        home = nullptr;
        services.reset();
        startController();
        showHome();
        expanded(QStringLiteral("folder_a"));
        QCOMPARE(shown(), after);
    }

    // Turning on faction folders groups the rosters by faction without writing folders.json, and
    // turning it off again removes those sections.
    void factionFoldersFollowTheSettingAndChangeNoFile() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        // "X - Orks" and "Y - Orks" differ only before the dash, and both end up in
        // folder_faction_orks.
        writeRoster({QStringLiteral("r1"), QStringLiteral("Zed"), QStringLiteral("X - Orks")});
        writeRoster({QStringLiteral("r2"), QStringLiteral("abe"), QStringLiteral("Y - Orks")});
        writeRoster({QStringLiteral("r3"), QStringLiteral("Solo"), QStringLiteral("Necrons")});
        startController();
        finish(c->savePreference(QStringLiteral("showFactionFolders"), true));
        settle();
        showHome();
        QVERIFY(sectionOf(QStringLiteral("folder_faction_orks")));
        // "abe" (r2) comes before "Zed" (r1), so this is not a plain character-code order, where
        // "Z" (0x5A) precedes "a" (0x61).
        QCOMPARE(tileIds(QStringLiteral("folder_faction_orks")), (QStringList{"r2", "r1"}));
        QCOMPARE(tileIds(QStringLiteral("folder_faction_necrons")), QStringList{"r3"});
        // Faction sections have no arrow buttons at all, not merely hidden ones.
        QVERIFY(!sectionOf(QStringLiteral("folder_faction_orks"))->upButton());
        QVERIFY(!QFile::exists(data->filePath(QStringLiteral("folders.json"))));
        finish(c->savePreference(QStringLiteral("showFactionFolders"), false));
        settle();
        QVERIFY(!sectionOf(QStringLiteral("folder_faction_orks")));
        // Only All Lists is left.
        QCOMPARE(home->sections().size(), 1);
        QVERIFY(!QFile::exists(data->filePath(QStringLiteral("folders.json"))));
    }

    // Each Delete question of the home screen, opened as a player opens it
    // (the roster's "⋮" and "Delete", the swipe to the left, the folder's
    // "⋮" and "Delete") and answered with Enter and no click: Enter answers
    // "Cancel", and the roster, its file and the folder are all still there.
    // The question shows "Cancel" as the focused default and "Delete" as the
    // danger button (screenshots dialog_delete_*.png).
    void enterDeletesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Delete Army List from the roster's menu") << "roster menu";
        QTest::newRow("Delete Army List from the swipe") << "swipe";
        QTest::newRow("Delete Folder from the folder's menu") << "folder menu";
    }
    // Opens each delete question the way a player does and answers it with Enter. Enter must pick
    // Cancel, so the roster, its file and the folder all remain.
    void enterDeletesNothing() {
        QFETCH(QString, how);
        const QString title = how == QStringLiteral("folder menu") ? QStringLiteral("Delete Folder")
                                                                   : QStringLiteral("Delete Army List");
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":["r1"]}])");
        startController();
        showHome();
        // Tracks the dialogs this window shows as routes on the stack.
        ShownDialogs shown(window.get(), *stack);
        // The menu a player opens with a click on "⋮", and its entry "Delete" clicked.
        const auto chooseDelete = [](QToolButton* button, const std::function<QMenu*()>& menuOf) {
            QVERIFY(clickOn(button));
            QMenu* menu = menuOf();
            QVERIFY(spinUntil([menu] { return menu->isVisible(); }));
            QVERIFY(clickOn(menu, menu->actionGeometry(menu->findChild<QAction*>(QStringLiteral("delete"))).center()));
        };
        if (how == QStringLiteral("roster menu")) {
            RosterTile* tile = tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"));
            QVERIFY(tile);
            chooseDelete(tile->card()->menuButton(), [tile] { return tile->card()->menu(); });
        } else if (how == QStringLiteral("swipe")) {
            // A real drag to the left across the tile.
            QVERIFY(dragAcross(tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1")), -0.6));
        } else {
            FolderSection* section = sectionOf(QStringLiteral("folder_f1"));
            chooseDelete(section->findChild<QToolButton*>(QStringLiteral("folderMenuButton")),
                         [section] { return section->folderMenu(); });
        }
        // A failure inside the lambda returns only from it, so this stops the test before the
        // question is used.
        if (QTest::currentTestFailed())
            return;
        waitFor([&] { return shown.top() != nullptr; });
        QCOMPARE(shown.topTitle(), title);
        QPointer<RouteDialog> question = shown.top();
        auto* cancel = qobject_cast<QPushButton*>(dialogButton(question, QStringLiteral("Cancel")));
        auto* remove = qobject_cast<QPushButton*>(dialogButton(question, QStringLiteral("Delete")));
        QVERIFY(cancel && remove);
        // Cancel is the default button and holds focus; Delete is not default and carries the
        // "danger" property.
        QVERIFY(cancel->isDefault() && !remove->isDefault() && remove->property("danger").toBool());
        QCOMPARE(question->focusWidget(), cancel);
        // Screenshots only for the menu ways; the swipe opens the same roster question again.
        if (how != QStringLiteral("swipe"))
            shotOf(question, title == QStringLiteral("Delete Folder") ? QStringLiteral("delete_folder")
                                                                       : QStringLiteral("delete_army_list"));
        QVERIFY(answerDialog(question, DialogAnswer::Enter));
        waitFor([&] { return !shown.top(); });
        // After the answer both tiles are still there, and the file still names the folder.
        settle();
        QVERIFY(QFile::exists(data->filePath(QStringLiteral("army_lists/r1.xml"))));
        QCOMPARE(c->armyListMetadata().size(), 1);
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")), QStringList{"r1"});
        QCOMPARE(tileIds(QStringLiteral("folder_f1")), QStringList{"r1"});
        QFile folders(data->filePath(QStringLiteral("folders.json")));
        QVERIFY(folders.open(QIODevice::ReadOnly));
        QVERIFY(folders.readAll().contains("Tournament"));
    }

    // Deleting f1 leaves r1 in f2 and in All Lists, and leaves its file on disk; the question
    // quotes the folder name as typed, markup included.
    void deletingAFolderKeepsItsRosters() {
        addGameSystem(QStringLiteral("wh40k-10e_main"));
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        writeFolders(R"([{"id":"f1","name":"<b>Old</b>","armyListIds":["r1"]},)"
                     R"({"id":"f2","name":"Other","armyListIds":["r1"]}])");
        startController();
        showHome();
        sectionOf(QStringLiteral("folder_f1"))->folderMenu()->findChild<QAction*>(QStringLiteral("delete"))->trigger();
        waitFor([this] { return dialogs->openCount() == 1; });
        QCOMPARE(dialogs->top().title, QStringLiteral("Delete Folder"));
        QCOMPARE(dialogs->top().message,
                 QStringLiteral("Are you sure you want to delete \"<b>Old</b>\"? All rosters in this folder will "
                                "remain in \"All Lists\"."));
        QVERIFY(dialogs->press(QStringLiteral("Delete")));
        waitFor([this] { return c->folders().size() == 1; });
        settle();
        QVERIFY(!sectionOf(QStringLiteral("folder_f1")));
        QCOMPARE(tileIds(QStringLiteral("folder_f2")), QStringList{"r1"});
        QCOMPARE(tileIds(QStringLiteral("all_lists_folder")), QStringList{"r1"});
        QVERIFY(QFile::exists(data->filePath(QStringLiteral("army_lists/r1.xml"))));
    }

    // The delete is reached by real clicks on the folder's "⋮" menu while the folder file cannot
    // be written; the folder section stays.
    void aFolderThatCannotBeDeletedStaysAndSaysSo() {
        writeFolders(R"([{"id":"f1","name":"Old","armyListIds":[]}])");
        startController();
        showHome();
        FaultyFileWriter writer;
        writer.failPathsContaining = QStringLiteral("folders.json");
        // The player opens the folder's "⋮" menu and clicks "Delete" in it.
        FolderSection* section = sectionOf(QStringLiteral("folder_f1"));
        QVERIFY(clickOn(section->findChild<QToolButton*>(QStringLiteral("folderMenuButton"))));
        QMenu* menu = section->folderMenu();
        QVERIFY(spinUntil([menu] { return menu->isVisible(); }));
        QVERIFY(clickOn(menu, menu->actionGeometry(menu->findChild<QAction*>(QStringLiteral("delete"))).center()));
        waitFor([this] { return dialogs->openCount() == 1; });
        QVERIFY(dialogs->press(QStringLiteral("Delete")));
        waitFor([this] { return lastSnackbar() != nullptr; });
        QCOMPARE(lastSnackbar()->title, QStringLiteral("Error"));
        QVERIFY2(lastSnackbar()->message.startsWith(QStringLiteral("Failed to delete folder: ")),
                 qPrintable(lastSnackbar()->message));
        settle();
        QVERIFY(sectionOf(QStringLiteral("folder_f1")));
    }

    // Renaming keeps the folder's id list, even an id with no roster behind it.
    void renamingAndAddingFolders() {
        writeFolders(R"([{"id":"f1","name":"Old","armyListIds":["x"]}])");
        startController();
        showHome();
        sectionOf(QStringLiteral("folder_f1"))->folderMenu()->findChild<QAction*>(QStringLiteral("rename"))->trigger();
        QPointer<NameInputDialog> d = topDialog<NameInputDialog>();
        QVERIFY(d);
        QCOMPARE(d->field()->text(), QStringLiteral("Old"));
        d->field()->setText(QStringLiteral("New"));
        d->actionButton()->click();
        waitFor([&] { return !d; });
        settle();
        QCOMPARE(c->folders().first()->name, QStringLiteral("New"));
        QCOMPARE(c->folders().first()->armyListIds, QStringList{"x"});
        QCOMPARE(sectionOf(QStringLiteral("folder_f1"))->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))->text(),
                 QStringLiteral("New"));

        // The create sheet: "Create Folder" closes the sheet, then opens the dialog.
        home->findChild<QToolButton*>(QStringLiteral("createButton"))->click();
        // The create sheet is a route named "bottom-sheet" while it shows.
        QVERIFY(routeNames().contains(QStringLiteral("bottom-sheet")));
        QPushButton* create = window->findChild<QPushButton*>(QStringLiteral("createFolderOption"));
        QVERIFY(create);
        // The click has closed the sheet before the add dialog opens, with no event processing in
        // between.
        create->click();
        QVERIFY(!routeNames().contains(QStringLiteral("bottom-sheet")));
        QPointer<NameInputDialog> add = topDialog<NameInputDialog>();
        QVERIFY(add);
        QCOMPARE(add->title(), QStringLiteral("Add New Folder"));
        add->field()->setText(QStringLiteral("Second"));
        add->actionButton()->click();
        // The new folder comes last.
        waitFor([&] { return !add; });
        QCOMPARE(c->folders().size(), 2);
        QCOMPARE(c->folders().last()->name, QStringLiteral("Second"));
    }

    // The round floating buttons stand out from the page in every theme (by
    // their fill or their edge), and their symbols read on them.
    void theFloatingButtonsStandOutInEveryTheme() {
        // The four floating buttons are checked in every theme; a missing or hidden button counts
        // as a fault.
        startController();
        showHome();
        const QStringList names{QStringLiteral("addGameSystemButton"), QStringLiteral("updateButton"),
                                QStringLiteral("referenceButton"), QStringLiteral("createButton")};
        const QStringList faults = faultsInEveryTheme([this, &names](const QString&) {
            QStringList found;
            for (const QString& name : names) {
                auto* button = window->findChild<QToolButton*>(name);
                if (!button || !button->isVisible()) {
                    found << name + QStringLiteral(" not shown");
                    continue;
                }
                found << contrastFaults(button);
            }
            return found;
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The create sheet's entries carry icons that ship with us (no symbol
    // character a font may lack); nothing on the home screen, its sheet or a
    // roster's swipe backgrounds draws a missing-glyph box.
    void theHomeScreenDrawsNoMissingGlyph() {
        // No game system is added, so all four floating buttons show and nothing opens a roster.
        writeRoster({QStringLiteral("r1"), QStringLiteral("Alpha")});
        startController();
        showHome();
        QCOMPARE(missingGlyphs(window.get()), QStringList());
        home->findChild<QToolButton*>(QStringLiteral("createButton"))->click();
        settle();
        for (const auto& [name, text] : {std::pair{"createRosterOption", "Create Roster"},
                                         std::pair{"createFolderOption", "Create Folder"},
                                         std::pair{"importListOption", "Import List"}}) {
            auto* entry = window->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(entry && entry->isVisible(), name);
            QCOMPARE(entry->text(), QString::fromLatin1(text));
            QVERIFY2(!entry->icon().isNull(), name);
            // The icon draws something, in a colour that stands out on the button.
            const QImage drawn = entry->icon().pixmap(22, 22).toImage();
            QColor ink;
            for (int y = 0; y < drawn.height() && !ink.isValid(); ++y)
                for (int x = 0; x < drawn.width() && !ink.isValid(); ++x)
                    if (qAlpha(drawn.pixel(x, y)) == 255)
                        ink = drawn.pixelColor(x, y);
            QVERIFY2(ink.isValid(), name);
            const QImage face = entry->grab().toImage();
            // The button's colour is sampled three pixels in from the left edge at mid height,
            // beside the icon.
            const QColor background = face.pixelColor(3, face.height() / 2);
            // A contrast ratio of at least 3.0 between the icon's ink and the button.
            QVERIFY2(AppTheme::contrast(ink, background) >= 3.0,
                     qPrintable(QStringLiteral("%1: %2 on %3")
                                    .arg(QString::fromLatin1(name), ink.name(), background.name())));
        }
        QCOMPARE(missingGlyphs(window.get()), QStringList());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(window->grab().toImage().save(folder + QStringLiteral("/home_create_sheet.png")));
        // Closes the sheet before the swipe checks.
        NavigationService::back();
        settle();

        // A roster dragged both ways shows its "View" and "Delete" backgrounds.
        RosterTile* tile = tileIn(QStringLiteral("all_lists_folder"), QStringLiteral("r1"));
        QVERIFY(tile);
        // Drags 120 px right for the "View" background and 120 px left for "Delete", with the
        // button held during the move.
        for (int dx : {120, -120}) {
            QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() / 2));
            // The move event is built by hand so it carries the left button as held, as a real
            // drag would.
            QMouseEvent move(QEvent::MouseMove, QPointF(tile->width() / 2 + dx, tile->height() / 2),
                             tile->mapToGlobal(QPointF(tile->width() / 2 + dx, tile->height() / 2)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tile, &move);
            QCOMPARE(missingGlyphs(tile), QStringList());
            auto* icon = tile->findChild<QLabel*>(QStringLiteral("swipeIcon"));
            QVERIFY(icon);
            QVERIFY(window->grab().toImage().save(
                folder + QStringLiteral("/home_swipe_%1.png")
                             .arg(dx > 0 ? QStringLiteral("view") : QStringLiteral("delete"))));
            // Releasing at the middle lets the tile settle back before the next direction.
            QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() / 2));
            settle();
        }
    }

    // Once the failed rename is no longer busy, the dialog keeps its text, hides its spinner row
    // and returns to the size it had when opened.
    void aFailedFolderRenameShowsItsErrorAndKeepsTheDialog() {
        writeFolders(R"([{"id":"f1","name":"Old","armyListIds":[]}])");
        startController();
        showHome();
        FaultyFileWriter writer;
        // Ten failing writes; waitAdvancing lets the retries run through them on the clock.
        writer.failNext = 10;
        QPointer<NameInputDialog> d = home->showRenameFolderDialog(QStringLiteral("f1"));
        settle();
        // The size before the busy row ever showed, compared after it hides again.
        const QSize opened = d->size();
        d->field()->setText(QStringLiteral("New"));
        QVERIFY(clickOn(d->actionButton()));
        waitAdvancing([this] { return lastSnackbar() && lastSnackbar()->title == QStringLiteral("Error"); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(lastSnackbar()->message.startsWith(QStringLiteral("Failed to rename folder: ")),
                 qPrintable(lastSnackbar()->message));
        QVERIFY(d);
        QCOMPARE(d->field()->text(), QStringLiteral("New"));
        // The spinner's row is gone and so is its room: no empty gap stays
        // (screenshots dialog_rename_folder_failed_*.png).
        waitFor([&] { return !d->isBusy(); });
        settle();
        QVERIFY(!d->findChild<QWidget*>(QStringLiteral("busyRow"))->isVisible());
        QCOMPARE(d->size(), opened);
        shotOf(d, QStringLiteral("rename_folder_failed"));
    }

    // "Create Roster" in the sheet pushes /create-roster over /home.
    void createRosterOpensItsRoute() {
        startController();
        showHome();
        home->showCreateOptions();
        window->findChild<QPushButton*>(QStringLiteral("createRosterOption"))->click();
        settle();
        QCOMPARE(routeNames(), (QStringList{"/home", "/create-roster"}));
    }

    // ---- Game-data update

    void theUpdateReportsItsResult_data() {
        QTest::addColumn<QStringList>("upToDate");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("resultDialog");
        QTest::addColumn<QString>("snackbarTitle");
        QTest::newRow("already up to date opens the result") << QStringList{"wh40k-10e"} << "" << true << "";
        QTest::newRow("all empty") << QStringList{} << "" << false << "No Updates";
        QTest::newRow("a failing pass") << QStringList{} << "boom" << false << "Error";
    }
    // The update runner is replaced, so only the screen's reporting is tested. Rows differ in the
    // systems reported as up to date and in whether the run throws.
    void theUpdateReportsItsResult() {
        QFETCH(QStringList, upToDate);
        QFETCH(QString, failure);
        QFETCH(bool, resultDialog);
        QFETCH(QString, snackbarTitle);
        startController();
        showHome();
        // Each default is the opposite of the expected result, so a runner that never ran fails
        // all three checks.
        struct Seen {
            bool keepOpenWhileEmpty = true;
            bool keepOpenWhileUpdating = false;
            bool keepOpenWhileCleaning = true;
        };
        auto seen = std::make_shared<Seen>();
        // The screen is reached through a guard inside the runner, since it runs later than this
        // setup.
        QPointer<HomeScreen> screen = home;
        home->setUpdateRunner([=](std::function<void(const QString&)> progress) -> QCoro::Task<UpdateResult> {
            auto* dialog = screen->window()->findChild<UpdateProgressDialog*>();
            // The keep-open note is hidden before any progress and while duplicates are cleaned,
            // and shows once a system is being updated.
            seen->keepOpenWhileEmpty = !dialog->keepOpenLabel()->isHidden();
            progress(QStringLiteral("Cleaning up duplicate game systems..."));
            seen->keepOpenWhileCleaning = !dialog->keepOpenLabel()->isHidden();
            progress(QStringLiteral("Updating Warhammer 40,000 10th Edition..."));
            seen->keepOpenWhileUpdating = !dialog->keepOpenLabel()->isHidden();
            // Five virtual milliseconds, so waitAdvancing has to move the clock for the run to
            // end.
            co_await sleepFor(Milliseconds(5));
            if (!failure.isEmpty())
                throw AppException(failure);
            UpdateResult result;
            for (const QString& name : upToDate)
                result.add(UpdateResult::Group::AlreadyUpToDate, name);
            co_return result;
        });
        QSignalSpy finished(home, &HomeScreen::updateProcessFinished);
        home->findChild<QToolButton*>(QStringLiteral("updateButton"))->click();
        waitFor([this] { return dialogs->openCount() == 1; });
        QCOMPARE(dialogs->top().title, QStringLiteral("Check for Updates"));
        QVERIFY(dialogs->press(QStringLiteral("Continue")));
        waitAdvancing([&] { return !finished.isEmpty(); });
        settle();
        QVERIFY(seen->keepOpenWhileUpdating);
        QVERIFY(!seen->keepOpenWhileEmpty);
        QVERIFY(!seen->keepOpenWhileCleaning);
        // The progress dialog is gone or hidden when the run has finished.
        QCOMPARE(window->findChildren<UpdateProgressDialog*>().size() > 0 &&
                     window->findChild<UpdateProgressDialog*>()->isVisible(),
                 false);
        // Only the row with an up-to-date system ends in the result dialog; the other rows report
        // through a snackbar.
        QCOMPARE(bool(topDialog<UpdateStatusModal>()), resultDialog);
        if (!snackbarTitle.isEmpty()) {
            QVERIFY(lastSnackbar());
            QCOMPARE(lastSnackbar()->title, snackbarTitle);
            // The error wraps the thrown text; "No Updates" shows for 4000 ms.
            if (snackbarTitle == QLatin1String("Error"))
                QCOMPARE(lastSnackbar()->message, QStringLiteral("Failed to check for updates: Exception: boom"));
            else
                QCOMPARE(lastSnackbar()->duration, std::chrono::milliseconds(4000));
        }
    }

    // Offline, the update only reports the missing connection and opens no question.
    void offlineTheUpdateAsksNothing() {
        startController();
        showHome();
        net->online = false;
        home->findChild<QToolButton*>(QStringLiteral("updateButton"))->click();
        settle();
        QCOMPARE(lastSnackbar()->title, QStringLiteral("No Internet"));
        QCOMPARE(lastSnackbar()->message, QStringLiteral("Please connect to the internet to check for updates."));
        QCOMPARE(dialogs->openCount(), 0);
    }

    // The round floating buttons grow and shrink with the text (52 pixels
    // across at 100 %, with a 20-pixel sign or a 24-pixel icon), stay round,
    // and keep their corner of the screen, when the size changes while the
    // screen shows and when the screen is made at a text size.
    void theFloatingButtonsFollowTheTextSize_data() { addTextSizeRows(); }
    // Both paths are checked: a size changed while the screen shows, and a screen built while a
    // size is set. All sizes come from scaledBy.
    void theFloatingButtonsFollowTheTextSize() {
        QFETCH(double, multiplier);
        startController();
        // At 100 % the side is 52 pixels.
        const int side = scaledBy(52, multiplier);
        const auto expectSized = [&] {
            const QRect page = home->rect();
            for (const char* name : {"addGameSystemButton", "updateButton", "referenceButton", "createButton"}) {
                auto* button = findNamed<QToolButton>(home, QString::fromLatin1(name));
                QCOMPARE(button->size(), QSize(side, side));
                // Buttons without text are icon buttons checked at 24 pixels; buttons with text
                // are checked by a 20-pixel font.
                if (button->text().isEmpty())
                    QCOMPARE(button->iconSize(), QSize(scaledBy(24, multiplier), scaledBy(24, multiplier)));
                else
                    QCOMPARE(button->font().pixelSize(), scaledBy(20, multiplier));
                const QRect placed(button->mapTo(home, QPoint(0, 0)), button->size());
                QVERIFY2(page.contains(placed), name);
                // Each button sits 16 pixels above the bottom of the page.
                QCOMPARE(page.bottom() - placed.bottom(), 16);
                // Round: the corner shows the page, the edge's middle the disc.
                const QImage image = window->grab().toImage();
                const QPoint at = button->mapTo(window.get(), QPoint(0, 0));
                // At 100 % the corner sample is at (5, 5) and the edge sample at (3, 26);
                // different colours there show the corner is outside the disc.
                const QColor corner = image.pixelColor(at + QPoint(side / 10, side / 10));
                const QColor edge = image.pixelColor(at + QPoint(3, side / 2));
                QVERIFY2(corner != edge, name);
            }
        };
        showHome(false);
        {
            // The size applies only inside this block, while the screen is already showing.
            TextSize size(multiplier);
            settle();
            expectSized();
        }
        // Destroys the screen before the new one is built under a size that stays set until the
        // test ends.
        home = nullptr;
        window.reset();
        TextSize size(multiplier);
        showHome(false);
        expectSized();
    }

    // The title band's buttons (40 pixels square at 100 %, the About
    // button's information sign 16 pixels), its synchronisation icon and the
    // create sheet's icons (22 pixels) grow and shrink with the text, when
    // the size changes while the screen shows and when the screen is made at
    // a text size; at 165 % the sheet cuts no text and is saved as a
    // screenshot.
    void theTitleBandAndTheCreateSheetFollowTheTextSize_data() { addTextSizeRows(); }
    // Like the floating-button test, it covers both a change while showing and a screen built at a
    // text size, and also checks the create sheet's icons.
    void theTitleBandAndTheCreateSheetFollowTheTextSize() {
        QFETCH(double, multiplier);
        startController();
        const auto expectBand = [&] {
            const int side = scaledBy(40, multiplier);
            for (const char* name : {"settingsButton", "aboutButton"})
                QCOMPARE(findNamed<QToolButton>(home, QString::fromLatin1(name))->size(), QSize(side, side));
            QCOMPARE(iconSizeFault(findNamed<QToolButton>(home, QStringLiteral("aboutButton")), 16, multiplier),
                     QString());
            // The synchronisation icon: 24 pixels with 8 around it; the title stays centred.
            const int sync = scaledBy(24, multiplier) + 2 * scaledBy(8, multiplier);
            QCOMPARE(findNamed<QWidget>(home, QStringLiteral("syncStatusIcon"))->size(), QSize(sync, sync));
            auto* title = findNamed<QLabel>(home, QStringLiteral("titleLabel"));
            const int off = title->mapTo(home, title->rect().center()).x() - home->rect().center().x();
            // The title's centre may sit at most one pixel from the screen's centre.
            QVERIFY2(std::abs(off) <= 1, qPrintable(QStringLiteral("the title is %1 px off the middle").arg(off)));
        };
        showHome(false);
        {
            TextSize size(multiplier);
            settle();
            expectBand();
        }
        home = nullptr;
        window.reset();
        TextSize size(multiplier);
        showHome(false);
        expectBand();
        home->findChild<QToolButton*>(QStringLiteral("createButton"))->click();
        settle();
        for (const char* name : {"createRosterOption", "createFolderOption", "importListOption"}) {
            auto* entry = window->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(entry && entry->isVisible(), name);
            QCOMPARE(iconSizeFault(entry, 22, multiplier), QString());
        }
        // Only the largest size, above 150 %, saves a screenshot and checks that no text is cut.
        if (multiplier > 1.5) {
            const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(window->grab().toImage().save(folder + QStringLiteral("/home_create_sheet_165.png")));
            QVERIFY2(cutTexts(window.get()).isEmpty(), qPrintable(cutTexts(window.get()).join(QLatin1Char('\n'))));
        }
        NavigationService::back();
        settle();
    }

    // ---- Screenshots over real data

    void screenshotOfTheHomeScreen() {
        // Needs the shared game data; without it the test skips.
        if (!makeRealRosters())
            QSKIP("The real game data is not available");
        showHome();
        QStringList names;
        for (RosterTile* tile : expanded(QStringLiteral("all_lists_folder"))->tiles())
            names << tile->card()->nameLabel()->text();
        QCOMPARE(names.size(), 3);
        QVERIFY(names.contains(QStringLiteral("Da Big Waaagh!")));
        QVERIFY(tileIn(QStringLiteral("all_lists_folder"), c->armyListMetadata().first().id)->card()->subtitleLabel()->text().size() > 0);
        saveScreenshot(QStringLiteral("home_screen.png"));
    }

    void screenshotOfTheFolders() {
        if (!makeRealRosters())
            QSKIP("The real game data is not available");
        runToEnd(c->addFolder(QStringLiteral("Tournament")));
        runToEnd(c->addFolder(QStringLiteral("Narrative Campaign")));
        const auto metadata = c->armyListMetadata();
        // Two rosters go into the first folder and one into the second.
        runToEnd(c->moveArmyListToFolder(metadata.at(0), c->folders().at(0)));
        runToEnd(c->moveArmyListToFolder(metadata.at(1), c->folders().at(0)));
        runToEnd(c->moveArmyListToFolder(metadata.at(2), c->folders().at(1)));
        runToEnd(c->savePreference(QStringLiteral("showFactionFolders"), true));
        showHome();
        home->expansionState()->setExpanded(QStringLiteral("folder_") + c->folders().at(0)->id, true);
        home->expansionState()->setExpanded(QStringLiteral("folder_faction_orks"), true);
        home->refreshNow();
        // All Lists, the two new folders and three faction folders, one for each roster's faction.
        QCOMPARE(home->sections().size(), 1 + 2 + 3);
        QCOMPARE(tileIds(QStringLiteral("folder_") + c->folders().at(0)->id).size(), 2);
        saveScreenshot(QStringLiteral("home_folders.png"));
    }
};

// Builds the application object and runs every private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
