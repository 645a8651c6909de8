// Times the roster recalculation of the controller over real game data.
//
//   recalc <data-dir> [runs] [units...]
//
// For 5, 25, 40 and 80 units: builds a "Imperium - Space Marines" roster
// through the controller (force creation with its automatic selections,
// then units with their defaults, taken in index order and over again when
// the catalogue runs out, until the force holds that many top-level
// selections), then times a full recalculation (`updateArmyList` with
// `recalculate`), a one-option change inside a unit (`updateSelectedSelection`
// with a rebuild, which runs the pipeline and schedules the save) and the
// save that follows (the pending save flushed until the file is written).
// Each run's save is finished before the next run starts. One line per size:
//   recalc: <units> units, <selections> selections, full <ms> ms, one change <ms> ms, save <ms> ms
// (medians of the runs, 21 by default, at least 5). Given unit counts replace
// the four sizes (one size alone is what a profiler wants to look at).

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

const std::vector<int> kUnitCounts = {5, 25, 40, 80};

int64_t countSelections(const Selection::Children& selections) {
    int64_t count = 0;
    for (const auto& selection : selections)
        count += 1 + countSelections(selection->selections());
    return count;
}

// Adds units with their defaults until the force holds `units` top-level
// selections; false when no unit can be added.
bool fillRoster(AppController& controller, const std::shared_ptr<Force>& force, int units) {
    const SharedList<SelectionEntry> candidates = controller.rulesContext().index.selectionEntriesFromLinks;
    while (int(force->selections().size()) < units) {
        bool added = false;
        for (const auto& entry : candidates) {
            if (int(force->selections().size()) >= units)
                break;
            if (entry->type != QLatin1String("unit") || controller.rulesEngine().isEntryHidden(*entry))
                continue;
            if (wait(controller.addSelectionFromEntry(force, entry, {})))
                added = true;
        }
        if (!added)
            return false;
    }
    controller.setSelectedSelection(nullptr);
    return true;
}

// Times one roster size and prints its line; false when the roster cannot be made.
bool measure(const QString& systemId, const QString& catalogueName, int units, int runs) {
    std::vector<double> full;
    std::vector<double> change;
    std::vector<double> save;
    AppController controller;
    const std::shared_ptr<ArmyList> roster = openBenchRoster(controller, systemId, catalogueName);
    if (!roster)
        return false;
    const std::shared_ptr<Force> force = roster->forces().first();
    if (!fillRoster(controller, force, units)) {
        std::fprintf(stderr, "no unit could be added\n");
        return false;
    }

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
        if (candidate->type == QLatin1String("unit") && !candidate->selections().empty()) {
            unit = candidate.get();
            break;
        }
    }
    if (!unit) {
        std::fprintf(stderr, "no unit with options\n");
        return false;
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
    controller.setSelectedSelection(nullptr);
    std::printf("recalc: %d units, %lld selections, full %.2f ms, one change %.2f ms, save %.2f ms\n",
                int(force->selections().size()), qlonglong(countSelections(force->selections())),
                median(full), median(change), median(save));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: recalc <data-dir> [runs] [units...]\n");
        return 2;
    }
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 21);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;

    std::vector<int> unitCounts;
    for (int i = 3; i < argc; ++i)
        unitCounts.push_back(std::max(1, std::atoi(argv[i])));
    if (unitCounts.empty())
        unitCounts = kUnitCounts;

    registerBenchServices();
    int status = 0;
    for (const int units : unitCounts) {
        if (!measure(data.systemId, data.catalogueName, units, runs)) {
            status = 1;
            break;
        }
    }
    ServiceRegistry::instance().clear();
    return status;
}
