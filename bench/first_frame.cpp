// Times the application's start-up with many roster files (offscreen).
//
//   first_frame <data-dir> [rosters]
//
// Builds one "Imperium - Space Marines" roster of ten units from the real
// game data through the controller, writes it as <rosters> roster files
// (1,000 by default) under their own ids and names, then runs the start-up
// sequence of the application (window, core services, interface) with the
// in-memory secure store and no network. It measures, from the start of the
// sequence, the first frame the window paints with the interface released,
// and the end of the roster listing (every roster summarised):
//   first-frame: <rosters> rosters, <ms> ms, listing done <ms> ms
// Then it starts the real executable over the same folder <runs> times (5 by
// default; offscreen, in-memory secure store), each asked to quit after its
// first frame (VANTREL_EXIT_AFTER_FIRST_FRAME holding the launch time), and
// prints the median, last:
//   first-frame: process start to first paint <ms> ms

#include "platform/first_frame.h"
#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "main_window.h"
#include "my_app.h"
#include "parsers/army_list_parser.h"
#include "platform/async.h"
#include "platform/connectivity.h"
#include "platform/environment.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/rules_engine.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"
#include "startup/app_startup.h"
#include "theme/app_colors.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

class Offline final : public ConnectivityProbe {
public:
    QCoro::Task<bool> isOnline() override { co_return false; }
};

class NoEnvironment final : public EnvironmentSource {
public:
    QCoro::Task<QByteArray> read() override { co_return QByteArray("BENCH=1\n"); }
};

// The roster every file holds: ten units of the catalogue with their defaults.
std::shared_ptr<ArmyList> buildRoster(const QString& systemId, const QString& catalogueName) {
    registerBenchServices();
    std::shared_ptr<ArmyList> roster;
    {
        AppController controller;
        roster = openBenchRoster(controller, systemId, catalogueName);
        if (!roster)
            return nullptr;
        const std::shared_ptr<Force> force = roster->forces().first();
        for (const auto& entry : controller.rulesContext().index.selectionEntriesFromLinks) {
            if (force->selections().size() >= 10)
                break;
            if (entry->type != QLatin1String("unit") || controller.rulesEngine().isEntryHidden(*entry))
                continue;
            wait(controller.addSelectionFromEntry(force, entry, {}));
        }
        controller.updateArmyList(roster, {.reassessHidden = true, .recalculate = true});
        wait(controller.flushPendingSaves());
        controller.setSelectedSelection(nullptr);
    }
    ServiceRegistry::instance().clear();
    return roster;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_SECURE_STORE", "memory");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_frame <data-dir> [rosters] [runs]\n");
        return 2;
    }
    const int rosters = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1000);
    const int processRuns = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    const QString& systemId = data.systemId;
    const QString& catalogueName = data.catalogueName;

    std::shared_ptr<ArmyList> roster;
    try {
        roster = buildRoster(systemId, catalogueName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "building the roster failed: %s\n", e.what());
        return 1;
    }
    if (!roster) {
        std::fprintf(stderr, "no army roster force entry\n");
        return 1;
    }
    const QString rosterDir = data.appData.filePath(QStringLiteral("army_lists"));
    QDir().mkpath(rosterDir);
    QDir(rosterDir).removeRecursively();
    QDir().mkpath(rosterDir);
    qint64 bytes = 0;
    for (int i = 0; i < rosters; ++i) {
        const QString id = QStringLiteral("bench-%1").arg(i, 4, 10, QLatin1Char('0'));
        const ArmyList copy = roster->copyWith({.id = id, .name = QStringLiteral("Bench roster %1").arg(i)});
        const QByteArray content = ArmyListParser::generateXml(copy).toUtf8();
        QSaveFile file(rosterDir + QLatin1Char('/') + id + QStringLiteral(".xml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
            std::fprintf(stderr, "cannot write the roster files\n");
            return 1;
        }
        bytes += content.size();
    }
    std::printf("rosters: %d files of %lld bytes\n", rosters, qlonglong(bytes / rosters));

    Offline offline;
    ConnectivityProbe::setInstance(&offline);

    QElapsedTimer clock;
    double firstFrame = -1;
    double listingDone = -1;
    MainWindow window;
    // The first frame: the first paint of the window's contents once the
    // interface has released its held frame.
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && onPaint)
                onPaint();
            return QObject::eventFilter(watched, event);
        }
    } watch;
    watch.onPaint = [&] {
        if (firstFrame < 0 && window.app() && window.app()->isFirstFrameReleased())
            firstFrame = clock.nsecsElapsed() / 1e6;
    };
    app.installEventFilter(&watch);
    // The listing is done when the summaries of every roster arrived.
    QTimer poll;
    bool connected = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto& registry = ServiceRegistry::instance();
        if (!connected && registry.isRegistered<AppController>()) {
            AppController* controller = &registry.find<AppController>();
            QObject::connect(controller, &AppController::armyListMetadataChanged, controller,
                             [&, controller] {
                                 if (listingDone < 0 && controller->armyListMetadata().size() >= rosters)
                                     listingDone = clock.nsecsElapsed() / 1e6;
                             });
            connected = true;
        }
        if (firstFrame >= 0 && listingDone >= 0)
            app.quit();
    });
    poll.start(1);
    QTimer::singleShot(60000, &app, [&] { app.quit(); });

    // As main does: the first frame is held from the start.
    FirstFrame::hold();
    StartupHooks hooks;
    hooks.configureDesktopWindow = [&window] { return window.configureDesktopWindow(); };
    hooks.loadSavedTheme = [] { return AppColors::loadSavedTheme(); };
    hooks.startInterface = [&window] { window.startInterface(); };
    clock.start();
    startDetached(AppStartup::run(hooks, std::make_shared<NoEnvironment>()),
                  QStringLiteral("Error during start-up"));
    app.exec();

    ServiceRegistry::instance().clear();
    ConnectivityProbe::setInstance(nullptr);
    if (firstFrame < 0 || listingDone < 0) {
        std::fprintf(stderr, "start-up did not finish (first frame %.1f, listing %.1f)\n", firstFrame,
                     listingDone);
        return 1;
    }
    std::printf("first-frame: %d rosters, %.1f ms, listing done %.1f ms\n", rosters, firstFrame, listingDone);
    std::fflush(stdout);

    // The real executable, from its process start.
    std::vector<double> processTimes;
    static const QRegularExpression line(
        QStringLiteral("first-frame: process start to first paint ([0-9.]+) ms"));
    for (int run = 0; run < processRuns; ++run) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VANTREL_SECURE_STORE"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("VANTREL_DATA_DIR"), data.appData.path());
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        environment.insert(QStringLiteral("VANTREL_EXIT_AFTER_FIRST_FRAME"),
                           QString::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VANTREL_EXECUTABLE), QStringList());
        if (!process.waitForFinished(60000)) {
            std::fprintf(stderr, "the executable did not quit after its first frame\n");
            process.kill();
            return 1;
        }
        const QRegularExpressionMatch match =
            line.match(QString::fromLocal8Bit(process.readAllStandardOutput()));
        if (!match.hasMatch()) {
            std::fprintf(stderr, "the executable printed no first-frame line\n");
            return 1;
        }
        processTimes.push_back(match.captured(1).toDouble());
        std::printf("process run %d: %.1f ms\n", run + 1, processTimes.back());
    }
    std::printf("first-frame: process start to first paint %.1f ms\n", median(processTimes));
    return 0;
}
