/*
 * Qt test suite that drives the whole app shell: a MainWindow built over a ScreenTestBed with fake
 * time, data directory, log, connectivity and a route stack, plus a fake update checker and a
 * scripted secure-store backend feeding ControllerServices. A test usually starts the controller,
 * then the window, then navigates with NavigationService and checks the route stack, the visible
 * page and the logged or console lines. The order matters: a controller whose data are already
 * ready lets home show at once, while a slow or absent one leaves the window empty until the data
 * arrive or a 3000 ms safety timer fires. Timers only run when a test advances or settles the
 * bed's fake clock, so every delay below is stepped explicitly.
 */
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "main_window.h"
#include "models/reference_models.h"
#include "my_app.h"
#include "platform/first_frame.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "screen_test_bed.h"
#include "screens/home_screen.h"
#include "screens/home_screen_wrapper.h"
#include "screens/mathhammer_screen.h"
#include "screens/placeholder_screen.h"
#include "screens/reference_screen_frame.h"
#include "screens/view_roster_screen.h"
#include "secure_store_fakes.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "services/update_service.h"
#include "test_support.h"
#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"
#include "widgets/route_view.h"
#include "widgets/snackbar_host.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Stands in for the update checker for as long as it lives. It counts the checks, records the
// object each dialog was requested over, and answers every check with the scripted result.
class FakeUpdateChecker final : public UpdateChecker {
public:
    // The constructor registers this instance with UpdateService and the destructor clears the
    // registration, so the next test starts without it.
    FakeUpdateChecker() { UpdateService::setChecker(this); }
    ~FakeUpdateChecker() override { UpdateService::setChecker(nullptr); }
    QCoro::Task<UpdateCheckResult> checkForUpdates() override {
        ++checks;
        co_return answer;
    }
    QCoro::Task<> showUpdateDialog(QPointer<QObject> place) override {
        dialogPlaces.append(place);
        co_return;
    }
    // The default answer has status up_to_date, current and latest version 1.0.0, and no update
    // available; the console lines checked in offAllNamedReturnsToTheRootAndChecksForUpdatesAgain
    // echo these four fields.
    UpdateCheckResult answer{QStringLiteral("up_to_date"), QStringLiteral("1.0.0"), QStringLiteral("1.0.0"),
                             false};
    int checks = 0;
    // Held as QPointer, so an entry reads null once its object is destroyed.
    QList<QPointer<QObject>> dialogPlaces;
};

// A roster type of the test's own, used to register an armyList argument kind that accepts only
// this type.
struct TestRoster {
    QString id;
    bool operator==(const TestRoster&) const = default;
};

} // namespace

// Lets TestRoster travel in a QVariant and be matched with QMetaType::fromType.
Q_DECLARE_METATYPE(TestRoster)

class TestAppShell : public QObject, private ScreenTestBed {
    Q_OBJECT
private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<FakeUpdateChecker> updates;
    // Shared, because ControllerServices receives the same backend while the tests keep setting
    // its delay and reading its calls.
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    std::unique_ptr<ControllerServices> services;

    // Registers the controller (its start-up runs) and lets a prompt start-up finish.
    AppController& startController() {
        // Settling runs the start-up work already due; the spin then waits up to 2000 for
        // readiness. The controller is returned even if it is not ready, so callers that care
        // check isDataReady themselves.
        AppController& controller = services->startController();
        time->settle();
        spinUntil([&controller] { return controller.isDataReady(); }, 2000);
        return controller;
    }

    bool homeShown() const {
        // True only when the first frame is released, the current page is a HomeScreenWrapper
        // showing home, and the home widget itself is visible.
        auto* wrapper = qobject_cast<HomeScreenWrapper*>(window->app()->routeView()->currentPage());
        return window->app()->isFirstFrameReleased() && wrapper && wrapper->isShowingHome() &&
               wrapper->home()->isVisible();
    }

    void startWindow() {
        // configureDesktopWindow is a task that must finish synchronously here, before
        // startInterface attaches the interface to the bed's route stack.
        auto configured = startTask(window->configureDesktopWindow());
        QVERIFY(configured->done);
        window->startInterface(*stack);
    }

    PlaceholderScreen* currentPlaceholder() const {
        return qobject_cast<PlaceholderScreen*>(window->app()->routeView()->currentPage());
    }

    HomeScreen* homePlaceholder() const {
        // Looks up the home screen by object name anywhere under the window; null means no home
        // screen has been built yet.
        return window->findChild<HomeScreen*>(QStringLiteral("homeScreen"));
    }

private slots:
    // Runs before each test and each data row. The checker is created before the window, and the
    // backend before the services that take it. The font multiplier and dark theme are reset
    // because other tests change them to 1.5 and to the forest theme.
    void init() {
        // The window installs its own snackbar host and dialog presenter.
        startBed(WithTime | WithDataDir | WithLog | WithConnectivity | WithRoutes);
        updates = std::make_unique<FakeUpdateChecker>();
        backend = std::make_shared<ScriptedSecureStoreBackend>();
        services = std::make_unique<ControllerServices>(backend);
        window = std::make_unique<MainWindow>();
        TextStyleHelpers::setFontSizeMultiplier(1.0);
        AppColors::setDarkTheme();
    }

    void cleanup() {
        // Clears the hold taken in the first-frame test. Destruction then reverses the creation
        // order, and the roster provider and armyList kind installed by the routing tests are
        // removed before the bed ends.
        FirstFrame::reset();
        window.reset();
        updates.reset();
        services.reset();
        backend.reset();
        setControllerCurrentRosterProvider(nullptr);
        RouteArguments::unregisterKind(RouteArguments::armyList());
        endBed();
    }

    void theWindowIsConfigured() {
        startWindow();
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->minimumSize(), QSize(200, 300));
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantrel"));
        QVERIFY(window->isVisible());
    }

    // A 50 ms store delay keeps the preferences loading after the window starts. Until then the
    // route is already "/", but the route view is hidden and no home screen exists. The loop steps
    // fake time by 10 ms, at most 300 steps, checking at each step that home stays hidden.
    void theWindowStaysEmptyUntilTheDataAreReady() {
        RecordingConsole console;
        backend->delay = Milliseconds(50);
        AppController& controller = services->startController();
        startWindow();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
        QVERIFY(!controller.isDataReady());
        QVERIFY(!window->app()->routeView()->isVisible());
        QVERIFY(homePlaceholder() == nullptr);
        int waited = 0;
        while (!controller.isDataReady() && waited < 3000) {
            QCOMPARE(homeShown(), false);
            time->advance(Milliseconds(10));
            waited += 10;
        }
        // The preferences arrived before the safety timer.
        QVERIFY2(waited < 3000, qPrintable(backend->calls.join(QLatin1Char(','))));
        QVERIFY(homeShown());
        QVERIFY(!console.lines.contains(QStringLiteral("Safety timeout triggered - forcing UI to show")));
    }

    void theSafetyTimerShowsHomeWhenTheStoreIsSlow() {
        RecordingConsole console;
        // A 10000 ms store delay outlasts the 3000 ms safety timer. At 2999 ms nothing has
        // happened; one more millisecond fires the timer, which marks the data ready, shows home
        // and logs the timeout line even though the store has not answered.
        backend->delay = Milliseconds(10000);
        AppController& controller = services->startController();
        startWindow();
        time->advance(Milliseconds(2999));
        QVERIFY(!controller.isDataReady());
        QVERIFY(!window->app()->isFirstFrameReleased());
        QVERIFY(homePlaceholder() == nullptr);
        time->advance(Milliseconds(1));
        QVERIFY(controller.isDataReady());
        QVERIFY(homeShown());
        QVERIFY(console.lines.contains(QStringLiteral("Safety timeout triggered - forcing UI to show")));
    }

    // With no controller registered, the same 3000 ms timer alone releases home.
    void withoutAControllerHomeShowsAfterThreeSeconds() {
        startWindow();
        time->advance(Milliseconds(2999));
        QVERIFY(!window->app()->isFirstFrameReleased());
        time->advance(Milliseconds(1));
        QVERIFY(homeShown());
    }

    void aReadyControllerShowsHomeAtOnce() {
        // The data are ready before the window starts, so home shows without any time advancing.
        QVERIFY(startController().isDataReady());
        startWindow();
        QVERIFY(homeShown());
    }

    // The first paint after the release is the first frame: reported once,
    // a turn later, and what FirstFrame's waiters go on at.
    void theFirstPaintAfterTheReleaseIsTheFirstFrame() {
        // The hold keeps FirstFrame pending, so a paint before the release emits nothing. Once
        // home shows, the signal arrives a turn later. A later repaint leaves the count at 1 and
        // FirstFrame no longer pending.
        FirstFrame::hold();
        backend->delay = Milliseconds(50);
        services->startController();
        startWindow();
        QSignalSpy painted(window->app(), &MyApp::firstFramePainted);
        // Painted while held: no first frame yet.
        window->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(painted.size(), 0);
        QVERIFY(FirstFrame::isPending());

        QVERIFY(spinUntil([&] {
            time->advance(Milliseconds(10));
            return homeShown();
        }));
        QVERIFY(spinUntil([&] { return painted.size() > 0; }));
        QVERIFY(window->app()->isFirstFramePainted());
        QVERIFY(!FirstFrame::isPending());
        window->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(painted.size(), 1);
    }

    // Rows whose argumentText starts with "none (" pass an argument of the wrong type; the screen
    // must then log "WARNING <screen>: Expected" and show an empty title or a placeholder text
    // containing "none (".
    void routesOpenWithTheArgumentsOfTheTable_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("argumentText");

        // Wrapped as UnitPtr, which is the type the unit route accepts; its name is the expected
        // title.
        auto intercessors = std::make_shared<Unit>();
        intercessors->id = QStringLiteral("ds-int");
        intercessors->name = QStringLiteral("Intercessors");
        const QVariant unit = QVariant::fromValue(UnitPtr(intercessors));
        const QVariant none;
        QTest::newRow("reference") << "/reference" << none << "ReferenceFactionListScreen"
                                   << "none";
        // A map with weaponProfiles but no unit, so the calculator logs the argument keys and goes
        // back.
        QTest::newRow("calculator") << "/mathhammer"
                                    << QVariant(
                                           QVariantMap{{QStringLiteral("weaponProfiles"), QVariantList{}}})
                                    << "MathHammerScreen"
                                    << "weaponProfiles";
        QTest::newRow("faction") << "/reference-faction" << QVariant(QStringLiteral("Aeldari"))
                                 << "ReferenceFactionDetailScreen"
                                 << "Aeldari";
        // An int where the faction route takes a string.
        QTest::newRow("faction of another kind")
            << "/reference-faction" << QVariant(5) << "ReferenceFactionDetailScreen"
            << "none (";
        QTest::newRow("detachment") << "/reference-detachment"
                                    << QVariant(QStringLiteral("Gladius Task Force"))
                                    << "ReferenceDetachmentDetailScreen"
                                    << "Gladius Task Force";
        QTest::newRow("unit") << "/reference-unit" << unit << "ReferenceUnitDetailScreen"
                              << "Intercessors";
        // A plain string where the unit route takes a UnitPtr.
        QTest::newRow("unit of another kind")
            << "/reference-unit" << QVariant(QStringLiteral("Intercessors")) << "ReferenceUnitDetailScreen"
            << "none (";
    }

    void routesOpenWithTheArgumentsOfTheTable() {
        QFETCH(QString, route);
        QFETCH(QVariant, arguments);
        QFETCH(QString, screen);
        QFETCH(QString, argumentText);
        // Installed for every row: an armyList kind that recognises only TestRoster values, and a
        // current roster "list-1"/"Alpha Strike". Cleanup removes both.
        RouteArguments::registerKind(RouteArguments::armyList(), [](const QVariant& value) {
            return value.metaType() == QMetaType::fromType<TestRoster>();
        });
        setControllerCurrentRosterProvider([] {
            return RouteRoster{QStringLiteral("list-1"), QStringLiteral("Alpha Strike"), QVariant()};
        });
        startController();
        startWindow();

        // The route is pushed even when the screen later rejects its argument, so the stack shows
        // it first.
        NavigationService::toNamed(route, arguments);
        QCOMPARE(stack->currentRoute(), route);
        // The rules-reference screens: their title is the name they were
        // opened with, empty for an argument of another kind.
        if (auto* reference = qobject_cast<ReferenceScreen*>(window->app()->routeView()->currentPage())) {
            // Reference screens are identified by their class name. For "/reference" the title is
            // always "Reference"; the other routes use the argument text.
            QCOMPARE(QString::fromLatin1(reference->metaObject()->className()), screen);
            QVERIFY(reference->isVisible());
            const QString title = reference->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text();
            if (argumentText.startsWith(QStringLiteral("none ("))) {
                QCOMPARE(title, QString());
                QVERIFY(log->mentions(QStringLiteral("WARNING ") + screen + QStringLiteral(": Expected")));
            } else {
                QCOMPARE(title, route == QLatin1String("/reference") ? QStringLiteral("Reference") : argumentText);
            }
            return;
        }
        // The calculator reads its hand-over itself: one without a unit is
        // logged with the argument keys and the calculator goes back.
        if (auto* calculator = qobject_cast<MathHammerScreen*>(window->app()->routeView()->currentPage())) {
            QCOMPARE(QString::fromLatin1(calculator->metaObject()->className()), screen);
            QVERIFY(calculator->isVisible());
            // Settling lets the calculator read its arguments, log the keys and pop back to "/".
            time->settle();
            QVERIFY(log->mentions(QStringLiteral("MathHammer: Available args keys: [") + argumentText));
            QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
            return;
        }
        // Any other route lands on a placeholder that echoes its screen name, route and a text of
        // its argument.
        PlaceholderScreen* page = currentPlaceholder();
        QVERIFY(page);
        QCOMPARE(page->screenName(), screen);
        QCOMPARE(page->route(), route);
        QVERIFY2(page->argumentText().contains(argumentText), qPrintable(page->argumentText()));
        QVERIFY(page->isVisible());
        if (argumentText.startsWith(QStringLiteral("none (")))
            QVERIFY(log->mentions(QStringLiteral("WARNING ") + screen + QStringLiteral(": Expected")));
    }

    void theHomeRouteShowsTheHomeScreen() {
        startController();
        startWindow();
        // "/home" builds a plain HomeScreen, not the HomeScreenWrapper used at the root.
        NavigationService::toNamed(QStringLiteral("/home"));
        QCOMPARE(stack->currentRoute(), QStringLiteral("/home"));
        auto* page = qobject_cast<HomeScreen*>(window->app()->routeView()->currentPage());
        QVERIFY(page);
        QVERIFY(page->isVisible());
    }

    // The game-day view is a screen of its own: it opens with the roster of
    // its argument, or the controller's current roster without one.
    void theViewRosterRouteOpensTheGameDayView_data() {
        QTest::addColumn<bool>("withArgument");
        QTest::newRow("with a roster") << true;
        QTest::newRow("without an argument") << false;
    }
    void theViewRosterRouteOpensTheGameDayView() {
        QFETCH(bool, withArgument);
        // An earlier case's cleanup removes the roster kind; it is the built-in one here.
        RouteArguments::registerKind(RouteArguments::armyList(),
                                     [](const QVariant& value) { return rosterFromArgument(value) != nullptr; });
        AppController& controller = startController();
        auto current = std::make_shared<ArmyList>(QStringLiteral("list-1"), QStringLiteral("Alpha Strike"), QString());
        controller.setCurrentArmyList(current);
        auto given = std::make_shared<ArmyList>(QStringLiteral("r-9"), QStringLiteral("Given"), QString());
        startWindow();
        NavigationService::toNamed(QStringLiteral("/view-roster"), withArgument ? rosterArgument(given) : QVariant());
        QCOMPARE(stack->currentRoute(), QStringLiteral("/view-roster"));
        auto* page = qobject_cast<ViewRosterScreen*>(window->app()->routeView()->currentPage());
        QVERIFY(page);
        QVERIFY(page->isVisible());
        // std::shared_ptr compares by pointer, so this checks that the very same roster object was
        // resolved: the given one with an argument, the controller's current one without.
        QCOMPARE(page->state().resolveRoster(), withArgument ? given : current);
    }

    void theViewGoesBackWhenItsRosterArgumentIsOfAnotherKind() {
        startController();
        startWindow();
        // A map whose armyList is an int. The route is pushed first; after settling, the screen
        // fails to initialise, logs SEVERE and pops back to "/".
        NavigationService::toNamed(QStringLiteral("/view-roster"),
                                   QVariantMap{{QStringLiteral("armyList"), 7}});
        QCOMPARE(stack->currentRoute(), QStringLiteral("/view-roster"));
        time->settle();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
        QVERIFY(log->mentions(QStringLiteral("SEVERE ViewRosterScreen: Error initializing: ")));
    }

    void backShowsThePageBelowWithItsState() {
        startController();
        startWindow();
        NavigationService::toNamed(QStringLiteral("/settings"));
        QWidget* settings = window->app()->routeView()->currentPage();
        NavigationService::toNamed(QStringLiteral("/about"));
        NavigationService::back();
        // Back shows the same widget instance, so the settings page survives being covered with
        // its state intact.
        QCOMPARE(window->app()->routeView()->currentPage(), settings);
    }

    void offAllNamedReturnsToTheRootAndChecksForUpdatesAgain() {
        RecordingConsole console;
        startController();
        startWindow();
        // The first update check runs 2000 ms after the root is shown.
        time->advance(Milliseconds(2000));
        QVERIFY(spinUntil([this] { return updates->checks == 1; }));

        NavigationService::toNamed(QStringLiteral("/settings"));
        NavigationService::toNamed(QStringLiteral("/home"));
        time->advance(Milliseconds(5000));
        QCOMPARE(updates->checks, 1); // opening "/home" checks nothing

        // Clears the stack down to the single root "/". Showing home again schedules a new check
        // 2000 ms later: still 1 at 1999 ms, 2 at 2000 ms. The up_to_date answer opens no dialog.
        NavigationService::offAllNamed();
        QCOMPARE(stack->size(), 1);
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
        QVERIFY(homeShown());
        time->advance(Milliseconds(1999));
        QCOMPARE(updates->checks, 1);
        time->advance(Milliseconds(1));
        QVERIFY(spinUntil([this] { return updates->checks == 2; }));
        QVERIFY(updates->dialogPlaces.isEmpty());

        const QStringList expected{QStringLiteral("Platform supports updates, will check after delay"),
                                   QStringLiteral("Now checking for updates..."),
                                   QStringLiteral("Checking for updates from _checkForUpdates method"),
                                   QStringLiteral("Update check result: up_to_date"),
                                   QStringLiteral("Current version: 1.0.0"),
                                   QStringLiteral("Latest version: 1.0.0"),
                                   QStringLiteral("Update available: false"),
                                   QStringLiteral("No update available or error occurred")};
        for (const QString& line : expected)
            QVERIFY2(console.lines.contains(line), qPrintable(line));
    }

    void anAvailableUpdateOpensTheDialogOverTheRoot() {
        RecordingConsole console;
        // An update_available answer makes the shell ask for a dialog over the root page, a
        // HomeScreenWrapper.
        updates->answer = {QStringLiteral("update_available"), QStringLiteral("1.0.0"),
                           QStringLiteral("1.1.0"), true};
        startController();
        startWindow();
        time->advance(Milliseconds(2000));
        QVERIFY(spinUntil([this] { return updates->dialogPlaces.size() == 1; }));
        QVERIFY(qobject_cast<HomeScreenWrapper*>(updates->dialogPlaces.first().data()));
        QVERIFY(console.lines.contains(QStringLiteral("Update is available, showing dialog")));
    }

    void backClosesAShowingSnackbarBeforeTheRoute() {
        startController();
        startWindow();
        NavigationService::toNamed(QStringLiteral("/settings"));
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Copied");
        snackbar.message = QStringLiteral("Content copied to clipboard");
        Notifier::instance().showSnackbar(snackbar);
        SnackbarHost* host = window->app()->snackbarHost();
        QVERIFY(host->isVisible());

        // The first back only hides the snackbar and leaves "/settings" on the stack; the second
        // back pops the route.
        NavigationService::back();
        QVERIFY(!host->isVisible());
        QCOMPARE(stack->currentRoute(), QStringLiteral("/settings"));
        NavigationService::back();
        QCOMPARE(stack->currentRoute(), QStringLiteral("/"));
    }

    void theFontSizePreferenceScalesPageText() {
        AppController& controller = startController();
        startWindow();
        NavigationService::toNamed(QStringLiteral("/settings"));
        QWidget* settings = window->app()->routeView()->currentPage();
        QCOMPARE(settings->objectName(), QStringLiteral("settingsScreen"));
        auto* routeLabel = settings->findChild<QLabel*>(QStringLiteral("createAccountHint"));
        auto* nameLabel = settings->findChild<QLabel*>(QStringLiteral("manageGameSystemsHeading"));
        // Base sizes 12 and 20 at the multiplier of 1.0 set in init. Saving 1.5 rescales the open
        // page live: 12 × 1.5 = 18 and 20 × 1.5 = 30.
        QCOMPARE(routeLabel->font().pixelSize(), 12);
        QCOMPARE(nameLabel->font().pixelSize(), 20);

        auto saved = startTask(controller.savePreference(QStringLiteral("fontSizeMultiplier"), 1.5));
        QVERIFY(waitUntilDone(saved));
        QCOMPARE(controller.fontSizeMultiplier(), 1.5);
        QCOMPARE(TextStyleHelpers::fontSizeMultiplier(), 1.5);
        QCOMPARE(routeLabel->font().pixelSize(), 18);
        QCOMPARE(nameLabel->font().pixelSize(), 30);
        // Pages opened later are scaled as well.
        NavigationService::toNamed(QStringLiteral("/about"));
        QWidget* about = window->app()->routeView()->currentPage();
        QCOMPARE(about->objectName(), QStringLiteral("aboutScreen"));
        // A page opened after the change is built with the 1.5 multiplier already applied.
        QCOMPARE(about->findChild<QLabel*>(QStringLiteral("aboutHeading"))->font().pixelSize(), 30);
    }

    void aThemeChangeRestylesTheOpenPages() {
        startController();
        startWindow();
        NavigationService::toNamed(QStringLiteral("/settings"));
        QWidget* page = window->app()->routeView()->currentPage();
        QCOMPARE(page->objectName(), QStringLiteral("settingsScreen"));
        // The dark theme from init gives the page the primary background. Applying forest restyles
        // the page that is already open to the colour checked next.
        QCOMPARE(page->palette().color(page->backgroundRole()), AppColors::primaryBackground());
        AppColors::applyTheme(QStringLiteral("forest"));
        QCOMPARE(page->palette().color(page->backgroundRole()), QColor(0xFF1A2A1A));
    }
};

// QTEST_MAIN supplies main and runs every private slot, with init and cleanup around each test
// function and data row. The moc include is needed because the Q_OBJECT class is defined in this
// .cpp file.
QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
