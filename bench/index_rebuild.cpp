// Times the rebuild of the shared-entry index over real game data.
//
//   index_rebuild <data-dir> [catalogue name] [runs]
//
// Cold: the game system and the catalogue (default "Imperium - Space
// Marines") with its libraries are loaded anew, as opening the roster editor
// loads them, and the rebuild right after the load is timed; the previous
// load's records are let go as the application lets them go (the index and
// its build cache hold the last references), so their freeing is part of
// the time. Unchanged: the rebuild again with nothing changed. Medians of
// `runs` (at least five) of each. Runs with the heap settings the
// application starts with (`AllocatorTuning`; VANTREL_BENCH_DEFAULT_HEAP=1
// keeps the C library's defaults instead, to compare). The last line is:
//   index: cold <ms> ms, unchanged <ms> ms

#include "bench_support.h"
#include "platform/allocator_tuning.h"
#include "platform/console.h"
#include "rules/rules_engine.h"
#include "services/catalogue_service.h"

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

int main(int argc, char** argv) {
    // The heap settings the application starts with (see main.cpp).
    const bool tuned =
        qEnvironmentVariableIsSet("VANTREL_BENCH_DEFAULT_HEAP") ? false : AllocatorTuning::apply();
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: index_rebuild <data-dir> [catalogue name] [runs]\n");
        return 2;
    }
    const QString dataDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString catalogueName =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Imperium - Space Marines");
    const int runs = std::max(5, argc > 3 ? std::atoi(argv[3]) : 5);
    if (!QFileInfo(dataDir + QLatin1Char('/') + catalogueName + QStringLiteral(".cat")).exists()) {
        std::fprintf(stderr, "no catalogue %s.cat in %s\n", qPrintable(catalogueName), qPrintable(dataDir));
        return 1;
    }

    // The catalogue service reads <app data>/BSData/<game-system id>/.
    QTemporaryDir appData;
    const QString systemId = QStringLiteral("bench-data");
    if (!useGameDataFolder(appData, dataDir, systemId))
        return 1;
    SilentConsole silent;
    Console::setSink(&silent);

    CatalogueService service;
    RulesContext context;
    const auto load = [&] {
        try {
            auto loadSystem = service.loadGameSystem(systemId);
            context.currentGameSystem = QCoro::waitFor(loadSystem);
            auto loadCatalogue = service.loadCatalogue(systemId, catalogueName);
            context.currentCatalogue = QCoro::waitFor(loadCatalogue);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "loading failed: %s\n", error.what());
            return false;
        }
        context.libraryCatalogues = service.libraries();
        return true;
    };
    RulesEngine engine(context);

    std::vector<double> coldTimes;
    std::vector<double> unchangedTimes;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        // The service and the context now hold only the new records: the
        // previous ones are held by the index alone.
        if (!load())
            return 1;
        timer.start();
        engine.populateSharedSelectionEntries();
        coldTimes.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        engine.populateSharedSelectionEntries();
        unchangedTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    Console::setSink(nullptr);

    std::printf("%s: %lld libraries, %lld root entries, %lld entries, %lld groups; first cold rebuild "
                "%.2f ms, fastest %.2f ms\n",
                qPrintable(catalogueName), qlonglong(service.libraries().size()),
                qlonglong(context.index.selectionEntriesFromLinks.size()),
                qlonglong(context.index.sharedSelectionEntries.size()),
                qlonglong(context.index.sharedSelectionEntryGroups.size()), coldTimes.front(),
                *std::min_element(coldTimes.begin(), coldTimes.end()));
    std::printf("heap: %s\n", tuned ? "the application's settings" : "the C library's defaults");
    std::printf("index: cold %.2f ms, unchanged %.2f ms\n", median(coldTimes), median(unchangedTimes));
    return 0;
}
