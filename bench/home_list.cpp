// Times the home list offscreen over 1,000 roster summaries in 10 folders.
//  - First build (5 fresh screens): from opening All Lists (the tap on its
//    header) to the first paint of its tiles, and to every tile made:
//      home-list: 1000 rosters, first build <ms> ms
//      home-list: all 1000 tiles made after <ms> ms
//  - Rebuild after one change, All Lists open: one roster is renamed and the
//    list is rebuilt from the controller. Prints, last:
//      home: <rosters> rosters, <folders> folders, rebuild <ms> ms (median of <n>)

#include "bench_support.h"
#include "controllers/app_controller.h"
#include "models/army_list.h"
#include "models/folder.h"
#include "parsers/army_list_parser.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "screens/home_screen.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"
#include "theme/app_theme.h"
#include "widgets/expansion_tile.h"
#include "widgets/folder_section.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Number of roster files written to the data folder, and the count the controller must list before
// any timing starts.
constexpr int kRosters = 1000;
// Number of folders written; with the stride of kFolders * 2 in the folder loop, each folder
// receives every twentieth roster.
constexpr int kFolders = 10;
// Number of rename-and-rebuild samples; the printed rebuild time is the median of these.
constexpr int kRuns = 9;
// Each first-build run makes a fresh HomeScreen, so these are separate samples of opening All
// Lists from closed.
constexpr int kFirstBuildRuns = 5;

// Rosters take these catalogues in turn by index: roster i gets kCatalogues[i % 5], so roster 7
// gets "Chaos - Death Guard".
const QStringList kCatalogues{QStringLiteral("Xenos - Orks"), QStringLiteral("Imperium - Space Marines"),
                              QStringLiteral("Chaos - Death Guard"), QStringLiteral("Xenos - Necrons"),
                              QStringLiteral("Imperium - Astra Militarum")};

// A file that cannot be opened is skipped without a message; a missing roster then shows up as the
// load wait below timing out, because the listed count never reaches kRosters.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// Builds one roster in memory and serialises it with ArmyListParser, so the controller reads files
// in the format it writes itself; roster i has id "r<i>" and 1000 + i points, so roster 42 has
// 1042.
QByteArray rosterXml(int i) {
    auto force = std::make_shared<Force>(QStringLiteral("fe1"), QStringLiteral("Army Roster"), QString(),
                                         kCatalogues.at(i % kCatalogues.size()), QString());
    ArmyList roster(QStringLiteral("r%1").arg(i), QStringLiteral("Roster %1").arg(i),
                    QStringLiteral("sys-352e-adc2-7639-d6a9"), {force});
    roster.gameSystemName = QStringLiteral("wh40k-10e_main");
    roster.catalogue = kCatalogues.at(i % kCatalogues.size());
    roster.points = 1000 + i;
    return ArmyListParser::generateXml(roster).toUtf8();
}

// Pumps the event loop in slices of up to 10 ms until done() is true, and returns false once more
// than limitMs has passed. Passing a predicate that is always false turns it into a plain wait of
// limitMs.
bool spin(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Drives a coroutine to its end from synchronous code: a wrapper task awaits it and then sets a
// flag. Exceptions are swallowed, so a failed task still counts as finished. The result is false
// only if the flag is not set within 60 s.
template <typename T> bool run(QCoro::Task<T> task) {
    bool finished = false;
    auto body = [](QCoro::Task<T> t, bool* flag) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *flag = true;
    };
    // The wrapper is held in runner for the whole spin below; the flag it sets points at finished
    // on this frame, which outlives the spin.
    auto runner = body(std::move(task), &finished);
    return spin([&finished] { return finished; }, 60000);
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only when the caller has not chosen one, so the bench runs
    // without a display but can still be pointed at a real one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SilentConsole console;
    Console::setSink(&console);

    QTemporaryDir appData;
    // The data folder is set before any service or controller is created, so the controller loads
    // the rosters and folders generated here.
    qputenv("VANTREL_DATA_DIR", QFile::encodeName(appData.path()));
    QDir().mkpath(appData.filePath(QStringLiteral("army_lists")));
    QDir().mkpath(appData.filePath(QStringLiteral("BSData/wh40k-10e_main")));
    for (int i = 0; i < kRosters; ++i)
        writeFile(appData.filePath(QStringLiteral("army_lists/r%1.xml").arg(i)), rosterXml(i));
    FolderList folders;
    for (int f = 0; f < kFolders; ++f) {
        QStringList ids;
        // Folder f holds rosters f, f + 20, f + 40 and so on: 50 per folder. The 500 rosters whose
        // index modulo 20 is 10 or more sit in no folder.
        for (int i = f; i < kRosters; i += kFolders * 2)
            ids << QStringLiteral("r%1").arg(i);
        folders.append(std::make_shared<Folder>(QStringLiteral("f%1").arg(f), QStringLiteral("Folder %1").arg(f), ids));
    }
    writeFile(appData.filePath(QString(FolderFile::kFileName)), FolderFile::encode(folders));

    auto& registry = ServiceRegistry::instance();
    auto gitHub = std::make_shared<GitHubService>();
    registry.put<GitHubService>(gitHub, true);
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);
    auto store = std::make_shared<SecureStorageService>(std::make_shared<MemorySecureStoreBackend>());
    auto binding = store->init();
    registry.put<SecureStorageService>(store);
    AppController& controller = registry.put<AppController>(std::make_shared<AppController>(), true);
    // Waits up to 120 s until the data is ready, loading has stopped, and both the roster count
    // and the folder count match what was written, so that no measurement overlaps loading.
    if (!spin([&] { return controller.isDataReady() && !controller.isLoadingLists() &&
                           controller.armyListMetadata().size() == kRosters && controller.folders().size() == kFolders; },
              120000)) {
        std::fprintf(stderr, "the rosters did not load (%d listed)\n", int(controller.armyListMetadata().size()));
        return 1;
    }

    // The theme is applied before any screen exists, so the timed builds include styling.
    AppTheme::apply();

    // The first paint of a roster tile.
    struct PaintWatch : QObject {
        bool painted = false;
        // Marks the first paint of any object whose name starts with "rosterTile:". The base
        // filter's result is returned, so events are never consumed.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint &&
                watched->objectName().startsWith(QLatin1String("rosterTile:")))
                painted = true;
            return QObject::eventFilter(watched, event);
        }
    } watch;
    // Installed on the application, so every widget's events pass through the watch.
    app.installEventFilter(&watch);
    std::vector<double> firstBuilds;
    std::vector<double> allMade;
    for (int run = 0; run < kFirstBuildRuns; ++run) {
        QWidget screen;
        screen.resize(1280, 720);
        // Parented to screen, so each run's home screen is deleted when screen leaves scope at the
        // end of the iteration.
        auto* fresh = new HomeScreen(&screen);
        // The open sections are kept for the run of the application: each run opens a closed All Lists.
        fresh->expansionState()->setExpanded(QString(HomeList::kAllListsKey), false);
        fresh->resize(screen.size());
        screen.show();
        // The always-false predicate makes this a 300 ms wait, letting show and the first layout
        // finish outside the timed span.
        spin([] { return false; }, 300); // shown and settled
        FolderSection* allLists = fresh->section(QString(HomeList::kAllListsKey));
        if (!allLists) {
            std::fprintf(stderr, "no All Lists section\n");
            return 1;
        }
        // Reset before the timer starts, so only a paint caused by the expand below counts.
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        // Setting the state stands in for the tap on the All Lists header; the timer is already
        // running.
        fresh->expansionState()->setExpanded(QString(HomeList::kAllListsKey), true);
        if (!spin([&] { return watch.painted; }, 60000)) {
            std::fprintf(stderr, "no tile was painted\n");
            return 1;
        }
        firstBuilds.push_back(timer.nsecsElapsed() / 1e6);
        // Tiles may still be made after the first paint, so this keeps reading the same timer and
        // gives the second, longer figure.
        if (!spin([&] { return allLists->hasAllTiles(); }, 60000)) {
            std::fprintf(stderr, "the tiles were not all made\n");
            return 1;
        }
        allMade.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("first build %d: painted %.1f ms, %lld tiles made %.1f ms\n", run + 1, firstBuilds.back(),
                    qlonglong(allLists->tiles().size()), allMade.back());
        screen.hide();
    }
    // Processes deletions posted during the runs before the watch is removed and the steady screen
    // is built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.removeEventFilter(&watch);
    std::printf("home-list: %d rosters, first build %.1f ms\n", kRosters, median(firstBuilds));
    std::printf("home-list: all %d tiles made after %.1f ms\n", kRosters, median(allMade));

    QWidget window;
    window.resize(1280, 720);
    auto* home = new HomeScreen(&window);
    home->resize(window.size());
    // Expanded before show, so this screen builds every tile before the rebuild samples begin.
    home->expansionState()->setExpanded(QString(HomeList::kAllListsKey), true);
    window.show();
    if (!spin([&] { return home->section(QString(HomeList::kAllListsKey))->hasAllTiles(); }, 60000)) {
        std::fprintf(stderr, "the tiles were not all made\n");
        return 1;
    }

    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        // Each run renames a different roster: run * 37 modulo 1000 gives r0, r37, r74 … r296.
        const QString id = QStringLiteral("r%1").arg(run * 37 % kRosters);
        // The global qualifier reaches the helper named run, which the loop variable of the same
        // name hides.
        if (!::run(controller.renameArmyList(id, QStringLiteral("Renamed %1").arg(run)))) {
            std::fprintf(stderr, "rename did not finish\n");
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        // Only the rebuild and the layout requests it posts are timed; the rename happens before
        // the timer, and painting happens after it.
        home->refreshNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        times.push_back(timer.nsecsElapsed() / 1e6);
        // Drains paints and other pending events outside the timer, so they don't leak into the
        // next sample.
        QCoreApplication::processEvents();
    }
    int tiles = 0;
    for (FolderSection* section : home->sections())
        tiles += int(section->tiles().size());
    std::printf("tiles shown: %d\n", tiles);
    std::printf("home: %d rosters, %d folders, rebuild %.1f ms (median of %d)\n", kRosters, kFolders, median(times),
                kRuns);
    std::fflush(stdout);
    Console::setSink(nullptr);
    // The sink is cleared and the services are released while the application object still exists.
    registry.clear();
    return 0;
}
