// Times the roster recalculation of the controller over real game data.
//
//   recalc <data-dir> [runs]
//
// Builds a 2,000-point "Imperium - Space Marines" roster of at least 20
// units through the controller (force creation, then units with their
// defaults), then times a full recalculation (`updateArmyList` with
// `recalculate`) and a one-option change inside a unit
// (`updateSelectedSelection` with a rebuild, which runs the pipeline and
// schedules the save), then the save that follows (the pending save flushed
// until the file is written). Each run's save is finished before the next
// run starts. The last line is:
//   recalc: <units> units, full <ms> ms, one change <ms> ms, save <ms> ms (medians)

#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "platform/console.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/rules_engine.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {


constexpr int64_t kTargetPoints = 2000;
constexpr int kMinimumUnits = 20;
// The cost of the units taken while fewer than 20 stand in the roster.
constexpr int64_t kSmallUnitPoints = 100;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: recalc <data-dir> [runs]\n");
        return 2;
    }
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 21);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    const QString& systemId = data.systemId;
    const QString& catalogueName = data.catalogueName;

    registerBenchServices();

    int unitCount = 0;
    std::vector<double> full;
    std::vector<double> change;
    std::vector<double> save;
    {
        AppController controller;
        const std::shared_ptr<ArmyList> roster = openBenchRoster(controller, systemId, catalogueName);
        if (!roster)
            return 1;
        const std::shared_ptr<Force> force = roster->forces().first();

        fillBenchRoster(controller, *roster, kTargetPoints, kMinimumUnits, kSmallUnitPoints);
        unitCount = int(force->selections().size());

        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            controller.updateArmyList(roster, {.reassessHidden = true, .recalculate = true});
            full.push_back(timer.nsecsElapsed() / 1e6);
            wait(controller.saveArmyList(roster, true));
        }

        // One option: the number of the first child of the first unit that has one.
        Selection* unit = nullptr;
        for (const auto& candidate : force->selections()) {
            if (!candidate->selections().empty()) {
                unit = candidate.get();
                break;
            }
        }
        if (!unit) {
            std::fprintf(stderr, "no unit with options\n");
            return 1;
        }
        controller.setSelectedSelection(unit);
        for (int run = 0; run < runs; ++run) {
            Selection& option = *unit->selections().front();
            option.number += run % 2 ? -1 : 1;
            timer.start();
            controller.updateSelectedSelection(option, {.rebuild = true, .topLevelSelection = unit});
            change.push_back(timer.nsecsElapsed() / 1e6);
            timer.start();
            wait(controller.flushPendingSave(roster->id));
            save.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("roster: %lld points, violations %lld\n", qlonglong(roster->points),
                    qlonglong(controller.getViolationMessages().size()));
        controller.setSelectedSelection(nullptr);
    }
    ServiceRegistry::instance().clear();
    std::printf("recalc: %d units, full %.1f ms, one change %.1f ms, save %.1f ms (medians)\n", unitCount,
                median(full), median(change), median(save));
    return 0;
}
