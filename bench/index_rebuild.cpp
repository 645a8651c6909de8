// Times the rebuild of the shared-entry index over real game data.
//
//   index_rebuild <data-dir> [catalogue name] [runs]
//
// Loads the game system, the catalogue (default "Imperium - Space Marines")
// and its libraries once, as the application does, then times
// `populateSharedSelectionEntries` over repeated runs. The last line is:
//   index: <catalogue>, <entries> entries, <groups> groups, rebuild <ms> ms (median of <n>)

#include "bench_support.h"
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
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: index_rebuild <data-dir> [catalogue name] [runs]\n");
        return 2;
    }
    const QString dataDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString catalogueName =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Imperium - Space Marines");
    const int runs = std::max(5, argc > 3 ? std::atoi(argv[3]) : 51);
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
    try {
        auto loadSystem = service.loadGameSystem(systemId);
        context.currentGameSystem = QCoro::waitFor(loadSystem);
        auto loadCatalogue = service.loadCatalogue(systemId, catalogueName);
        context.currentCatalogue = QCoro::waitFor(loadCatalogue);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loading failed: %s\n", error.what());
        return 1;
    }
    context.libraryCatalogues = service.libraries();
    RulesEngine engine(context);

    std::vector<double> times;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        engine.populateSharedSelectionEntries();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    Console::setSink(nullptr);

    const double fastest = *std::min_element(times.begin(), times.end());
    std::printf("first rebuild %.2f ms, fastest %.2f ms, %lld libraries, %lld root entries\n", times.front(),
                fastest, qlonglong(service.libraries().size()),
                qlonglong(context.index.selectionEntriesFromLinks.size()));
    std::printf("index: %s, %lld entries, %lld groups, rebuild %.2f ms (median of %d)\n",
                qPrintable(catalogueName), qlonglong(context.index.sharedSelectionEntries.size()),
                qlonglong(context.index.sharedSelectionEntryGroups.size()), median(times), runs);
    return 0;
}
