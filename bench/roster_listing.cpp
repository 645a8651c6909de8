// Times the roster listing: AppController::loadArmyLists over a folder of
// roster files, each read up to "</roster>" and summarised.
//
//   roster_listing [files] [runs]
//
// Writes `files` (default 1000) roster files of twelve units each into a
// temporary data folder, then runs `runs` (default 5) listings. The last line is:
//   roster_listing: <files> files, <MB> MB, median <ms> ms, min <ms> ms, max <ms> ms

#include "bench_support.h"
#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/console.h"
#include "platform/service_registry.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/logging_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A roster of twelve units, each with five models carrying a profile, a rule
// and a cost: about the size of a full army.
ArmyList benchRoster(int n) {
    // The id pads n to four digits, so n = 7 gives "bench-0007". main names each file after this
    // id, so every n must give a different id or a later file would overwrite an earlier one.
    const QString id = QStringLiteral("bench-%1").arg(n, 4, 10, QLatin1Char('0'));
    auto force = std::make_shared<Force>(QStringLiteral("fe1"), QStringLiteral("Army Roster"), QString(),
                                         QStringLiteral("Example Faction"), QString());
    for (int u = 0; u < 12; ++u) {
        // A unit's id joins the roster id and the unit index, as "bench-0007-u3", and its entry id
        // is "::e3". Each model's entry id nests below it, as "::e3::m2".
        auto unit =
            std::make_unique<Selection>(QStringLiteral("%1-u%2").arg(id).arg(u),
                                        QStringLiteral("Unit %1").arg(u), QStringLiteral("::e%1").arg(u), 1);
        unit->type = QStringLiteral("unit");
        // Twelve units of five models give sixty model selections per roster, each with one
        // profile, one rule and one cost.
        for (int m = 0; m < 5; ++m) {
            auto model =
                std::make_unique<Selection>(QStringLiteral("m%1").arg(m), QStringLiteral("Model %1").arg(m),
                                            QStringLiteral("::e%1::m%2").arg(u).arg(m), 1);
            auto profile = std::make_shared<Profile>();
            profile->id = QStringLiteral("p%1").arg(m);
            profile->name = QStringLiteral("Model %1").arg(m);
            profile->typeName = QStringLiteral("Unit");
            // All six characteristic names get the same initialiser values, so profiles differ
            // only in id and name.
            for (const char* characteristic : {"M", "T", "SV", "W", "LD", "OC"})
                profile->characteristics.append(
                    std::make_shared<Characteristic>(Characteristic{characteristic, "ct", "6\"", false}));
            model->profiles = ProfileList{profile};
            auto rule = std::make_shared<Rule>();
            rule->id = QStringLiteral("r%1").arg(m);
            rule->name = QStringLiteral("Rule %1").arg(m);
            rule->description =
                QStringLiteral("Each time this model makes an attack, re-roll a hit roll of 1.");
            model->rules = SharedList<Rule>{rule};
            model->costs =
                SharedList<Cost>{std::make_shared<const Cost>(Cost{"pts", "51b2-306e-1021-d207", "15"})};
            // The unique_ptr is moved, so the unit owns the model from here on and the local
            // pointer is left empty.
            unit->appendSelection(std::move(model));
        }
        force->appendSelection(std::move(unit));
    }
    ArmyList armyList(id, QStringLiteral("Roster %1").arg(n), QStringLiteral("sys-352e-adc2-7639-d6a9"),
                      {force});
    armyList.gameSystemName = QStringLiteral("wh40k-10e_main");
    armyList.catalogue = QStringLiteral("Example Faction");
    armyList.points = 900;
    return armyList;
}

// main starts this without awaiting it. The flag is set only after loadArmyLists has finished, and
// it is the only sign that the listing is done.
QCoro::Task<> listOnce(AppController* controller, bool* done) {
    co_await controller->loadArmyLists();
    *done = true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A non-numeric or negative argument gives toInt a value of 0 or less, which std::max raises
    // to 1; "abc" therefore means one file.
    const int files = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int runs = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;

    SilentConsole console;
    Console::setSink(&console);
    QTemporaryDir data;
    // The variable is set before any service or the controller is created. The folder and its
    // roster files are removed when data goes out of scope at the end of main.
    qputenv("VANTREL_DATA_DIR", data.path().toUtf8());
    const QString rosterDir = data.filePath(QStringLiteral("army_lists"));
    QDir().mkpath(rosterDir);
    qint64 bytes = 0;
    for (int n = 0; n < files; ++n) {
        const ArmyList armyList = benchRoster(n);
        QFile file(rosterDir + QLatin1Char('/') + armyList.id + QStringLiteral(".xml"));
        // A file that cannot be opened stops the whole benchmark through qFatal.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the roster files");
        // bytes adds up the written UTF-8 sizes. The report divides by 1024 × 1024, so 5,242,880
        // bytes prints as 5.0 MB.
        bytes += file.write(ArmyListParser::generateXml(armyList).toUtf8());
    }

    auto& registry = ServiceRegistry::instance();
    auto gitHub = std::make_shared<GitHubService>();
    registry.put<GitHubService>(gitHub, true);
    // Both services share the same GitHubService instance.
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);
    AppController controller;

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        listOnce(&controller, &done);
        // Each pass waits at most 10 ms for events, so the measured time includes the event loop's
        // turns until done is set.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Every run must list exactly `files` rosters; any other count aborts instead of reporting
        // a time.
        if (controller.armyListMetadata().size() != files)
            qFatal("not every roster was listed");
        // The log keeps nothing of the runs.
        LoggingService::resetForTests();
    }
    // After sorting, times[size/2] is the median for an odd count. For an even count it is the
    // upper middle value: four runs give index 2, the third smallest.
    std::sort(times.begin(), times.end());
    std::printf("roster_listing: %d files, %.1f MB, median %.1f ms, min %.1f ms, max %.1f ms\n", files,
                double(bytes) / (1024.0 * 1024.0), times[times.size() / 2], times.front(), times.back());
    // This empties the registry of both services before the controller and the application are
    // destroyed at the end of main.
    registry.clear();
    return 0;
}
