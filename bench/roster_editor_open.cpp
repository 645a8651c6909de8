// Times opening the roster editor from the home screen over real game data,
// offscreen, the way a player does it: a tap on the roster's tile, the
// editor's loading page, the loading chain (game system, catalogue and
// index, the roster file read and recalculated), the body built and painted.
//
//   roster_editor_open <data-dir> [runs]
//
// Each run starts a fresh controller that loads the "Imperium - Space
// Marines" game data and makes a roster of units of 100 to 250 points up to
// 2,000 points (about 14 units; as the create-roster form and the add-entry
// dialog do), saves it and shows the home screen. Then:
//  - first open: the tap, until the first unit tile of the body is painted;
//  - back home, second open of the same roster, timed the same way;
//  - back home, an open after the controller's kept game data were dropped
//    (every file read and the index built anew).
// Prints, last (medians of the runs, 5 by default):
//   roster-editor: open <units> units, painted <ms> ms, second open <ms> ms
// after a line with the open that reads the files again and a line telling
// whether every loading page was painted before its loading chain started.

#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "controllers/game_data_cache.h"
#include "models/army_list.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "route_table.h"
#include "screens/edit_roster_screen.h"
#include "screens/home_screen.h"
#include "theme/app_theme.h"
#include "view_models/roster_editor_session.h"
#include "widgets/folder_section.h"
#include "widgets/route_view.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool spin(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void idle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Watches paints: the editor's loading page and its first unit tile, and
// when the controller's loading began (the chain's first step).
struct PaintWatch : QObject {
    QElapsedTimer* clock = nullptr;
    double loadingPainted = -1;
    double tilePainted = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QString name = watched->objectName();
            if (loadingPainted < 0 && name == QLatin1String("editRosterLoading"))
                loadingPainted = clock->nsecsElapsed() / 1e6;
            if (tilePainted < 0 && name.startsWith(QLatin1String("unitTile:")))
                tilePainted = clock->nsecsElapsed() / 1e6;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The controller's loader, noting when its steps end.
struct StepTimes {
    QElapsedTimer* clock = nullptr;
    double gameSystem = -1;
    double catalogue = -1;
    double rosterRead = -1;
    void reset() { gameSystem = catalogue = rosterRead = -1; }
    double now() const { return clock ? clock->nsecsElapsed() / 1e6 : -1; }
};
StepTimes g_steps;

class TimingLoader final : public RosterEditorLoader {
public:
    explicit TimingLoader(AppController& controller) : m_inner(controller) {}
    QCoro::Task<> loadGameSystem(QString gameSystemName) override {
        co_await m_inner.loadGameSystem(gameSystemName);
        g_steps.gameSystem = g_steps.now();
    }
    QCoro::Task<> loadCatalogueAndLibraries(QString gameSystemName, QString catalogueName) override {
        co_await m_inner.loadCatalogueAndLibraries(gameSystemName, catalogueName);
        g_steps.catalogue = g_steps.now();
    }
    QCoro::Task<std::shared_ptr<ArmyList>> loadFullArmyList(QString id) override {
        std::shared_ptr<ArmyList> roster = co_await m_inner.loadFullArmyList(id);
        g_steps.rosterRead = g_steps.now();
        co_return roster;
    }

private:
    ControllerRosterEditorLoader m_inner;
};

// Units of 100 to 250 points with their defaults, in catalogue order, while
// the roster stays within 2,000 points: about 14 units.
void fillRoster(AppController& controller, ArmyList& roster) {
    constexpr int64_t kLimit = 2000;
    const std::shared_ptr<Force> force = roster.forces().first();
    int64_t points = controller.rulesEngine().rosterPoints(roster);
    const SharedList<SelectionEntry> candidates = controller.rulesContext().index.selectionEntriesFromLinks;
    for (const auto& entry : candidates) {
        if (entry->type != QLatin1String("unit") || controller.rulesEngine().isEntryHidden(*entry))
            continue;
        Selection* unit = wait(controller.addSelectionFromEntry(force, entry, {}));
        if (!unit)
            continue;
        const int64_t cost = controller.calculateSelectionCost(*unit);
        if (cost < 100 || cost > 250 || points + cost > kLimit) {
            force->removeSelection(unit);
            continue;
        }
        points += cost;
    }
    controller.setSelectedSelection(nullptr);
}

HomeScreen* homeIn(RouteView& view) {
    QWidget* page = view.currentPage();
    return page ? page->findChild<HomeScreen*>() : nullptr;
}

struct Open {
    double painted = -1;
    bool loadingFirst = false;
    // Where the time went: the editor page built, the chain started, the
    // catalogue current (steps A and B), the loading ended (step C).
    double pageBuilt = -1;
    double chainStarted = -1;
    double catalogueLoaded = -1;
    double loaded = -1;
    StepTimes steps;
};

// Taps the roster on the home screen and waits for the body's first unit
// tile to be painted.
Open openFromHome(RouteView& view, AppController& controller, const ArmyListMetadata& roster,
                  PaintWatch& watch) {
    Open result;
    HomeScreen* home = nullptr;
    if (!spin([&] { return (home = homeIn(view)) && !home->sections().isEmpty(); }, 20000))
        return result;
    idle(200); // the home screen's first-show tasks
    QElapsedTimer clock;
    auto at = [&clock](double& mark) {
        if (mark < 0)
            mark = clock.nsecsElapsed() / 1e6;
    };
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(&controller, &AppController::isLoadingChanged, [&](bool loading) {
        if (loading)
            at(result.chainStarted);
    });
    connections << QObject::connect(&controller, &AppController::currentCatalogueChanged,
                                    [&] { at(result.catalogueLoaded); });
    connections << QObject::connect(&view, &RouteView::pageBuilt, [&](const RouteEntry&, QWidget* page) {
        auto* editor = qobject_cast<EditRosterScreen*>(page);
        if (!editor)
            return;
        at(result.pageBuilt);
        connections << QObject::connect(&editor->session(), &RosterEditorSession::isLoadingChanged,
                                        [&](bool loading) {
                                            if (!loading)
                                                at(result.loaded);
                                        });
    });
    watch.clock = &clock;
    g_steps.reset();
    g_steps.clock = &clock;
    watch.loadingPainted = -1;
    watch.tilePainted = -1;
    clock.start();
    emit home->sections().first()->rosterTapped(roster);
    const bool painted = spin([&] { return watch.tilePainted >= 0; }, 20000);
    for (const auto& connection : std::as_const(connections))
        QObject::disconnect(connection);
    if (!painted)
        return result;
    result.painted = watch.tilePainted;
    result.steps = g_steps;
    result.loadingFirst =
        watch.loadingPainted >= 0 && result.chainStarted >= 0 && watch.loadingPainted <= result.chainStarted;
    return result;
}

// Back home through the editor's back arrow.
bool leaveEditor(RouteView& view, RouteStack& stack) {
    auto* editor = qobject_cast<EditRosterScreen*>(view.currentPage());
    if (!editor)
        return false;
    editor->session().leave();
    const bool home = spin(
        [&] {
            return stack.size() == 1 && stack.top() && stack.top()->name == QLatin1String("/") &&
                   homeIn(view);
        },
        20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    idle(300); // the leave save
    return home;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_SECURE_STORE", "memory");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: roster_editor_open <data-dir> [runs]\n");
        return 2;
    }
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    AppTheme::apply();
    RosterEditorLoader::setFactory(
        [](AppController& controller) { return std::make_shared<TimingLoader>(controller); });
    PaintWatch watch;
    app.installEventFilter(&watch);

    std::vector<double> firsts;
    std::vector<double> seconds;
    std::vector<double> colds;
    bool loadingFirst = true;
    int units = 0;
    int64_t points = 0;
    for (int run = 0; run < runs; ++run) {
        registerBenchServices();
        auto& registry = ServiceRegistry::instance();
        AppController& controller = registry.put<AppController>(std::make_shared<AppController>(), true);
        if (!spin([&] { return controller.isDataReady(); }, 20000)) {
            std::fprintf(stderr, "the controller did not get ready\n");
            return 1;
        }
        // The roster, made as the create-roster form makes one: the game
        // data loaded through the controller.
        const std::shared_ptr<ArmyList> roster =
            openBenchRoster(controller, data.systemId, data.catalogueName);
        if (!roster)
            return 1;
        fillRoster(controller, *roster);
        controller.updateArmyList(roster, {.reassessHidden = true, .recalculate = true});
        units = int(roster->forces().first()->selections().size());
        points = roster->points;
        if (!wait(controller.saveArmyList(roster, true))) {
            std::fprintf(stderr, "the roster was not saved\n");
            return 1;
        }
        wait(controller.loadArmyLists(true));
        const ArmyListMetadata metadata = ArmyListMetadata::fromArmyList(*roster);

        {
            RouteStack stack;
            RouteStack::setInstance(&stack);
            RouteView view(stack, [](const RouteEntry& entry) { return RouteTable::build(entry); });
            view.resize(1280, 720);
            view.show();
            stack.push(QStringLiteral("/"));

            const Open first = openFromHome(view, controller, metadata, watch);
            if (first.painted < 0 || !leaveEditor(view, stack)) {
                std::fprintf(stderr, "the first open did not finish\n");
                return 1;
            }
            const Open second = openFromHome(view, controller, metadata, watch);
            if (second.painted < 0 || !leaveEditor(view, stack)) {
                std::fprintf(stderr, "the second open did not finish\n");
                return 1;
            }
            controller.gameDataCache().clear();
            const Open cold = openFromHome(view, controller, metadata, watch);
            if (cold.painted < 0 || !leaveEditor(view, stack)) {
                std::fprintf(stderr, "the open with the files read did not finish\n");
                return 1;
            }
            firsts.push_back(first.painted);
            seconds.push_back(second.painted);
            colds.push_back(cold.painted);
            loadingFirst = loadingFirst && first.loadingFirst && second.loadingFirst && cold.loadingFirst;
            for (const auto& [name, open] :
                 {std::pair{"first", first}, std::pair{"second", second}, std::pair{"files read", cold}})
                std::printf(
                    "run %d, %s open: page %.1f, chain %.1f, game system %.1f, catalogue and index %.1f, "
                    "roster read %.1f, recalculated %.1f, painted %.1f ms\n",
                    run + 1, name, open.pageBuilt, open.chainStarted, open.steps.gameSystem,
                    open.steps.catalogue, open.steps.rosterRead, open.loaded, open.painted);
            std::fflush(stdout);
            view.hide();
        }
        RouteStack::setInstance(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        registry.clear();
    }
    std::printf("loading page painted before the loading chain: %s\n", loadingFirst ? "yes" : "no");
    std::printf("roster: %d units, %lld points\n", units, qlonglong(points));
    std::printf("roster-editor: open with the game data read again, painted %.1f ms\n", median(colds));
    std::printf("roster-editor: open %d units, painted %.1f ms, second open %.1f ms\n", units, median(firsts),
                median(seconds));
    return 0;
}
