// Times the roster file writer and the note reader over real game data.
//
//   roster_writer <data-dir> [runs] [out-file]
//
// Builds the roster of bench/recalc (a 2,000-point "Imperium - Space
// Marines" roster of at least 20 units, made through the controller), then
// times `generateXmlUtf8` (the bytes a save writes) and reading 80,000 named
// notes; the roster file is written to out-file when one is given (to
// compare writers byte for byte). The last two lines are:
//   roster writer: <units> units, <KB> KB, generateXml <ms> ms (median)
//   notes: 80000 notes, read <ms> ms

#include "bench_support.h"
#include "controllers/app_controller.h"
#include "controllers/rules_engine.h"
#include "parsers/army_list_parser.h"
#include "platform/console.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

template <typename T> T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

constexpr int64_t kTargetPoints = 2000;
constexpr int kMinimumUnits = 20;
constexpr int64_t kSmallUnitPoints = 100;
constexpr int kNotes = 80000;

// The roster of bench/recalc: small units until there are 20, then any unit
// that still fits.
std::shared_ptr<ArmyList> buildRoster(AppController& controller, const QString& systemId,
                                      const QString& catalogueName) {
    wait(controller.loadGameSystem(systemId));
    wait(controller.loadCatalogue(systemId, catalogueName));
    controller.populateSharedSelectionEntries();
    const Shared<GameSystem> gameSystem = controller.currentGameSystem();
    const auto forceEntry =
        std::find_if(gameSystem->forceEntries.cbegin(), gameSystem->forceEntries.cend(),
                     [](const ForceEntry& f) { return f.id == AppController::kStandardForceEntryId; });
    if (forceEntry == gameSystem->forceEntries.cend())
        throw AppException(QStringLiteral("no army roster force entry"));
    const std::shared_ptr<ArmyList> roster =
        wait(controller.createRoster(QStringLiteral("Bench"), systemId, catalogueName, *forceEntry));
    controller.setCurrentArmyList(roster);
    const std::shared_ptr<Force> force = roster->forces().first();
    int64_t points = controller.rulesEngine().rosterPoints(*roster);
    const SharedList<SelectionEntry> candidates = controller.rulesContext().index.selectionEntriesFromLinks;
    for (const int64_t limit : {kSmallUnitPoints, kTargetPoints}) {
        for (const auto& entry : candidates) {
            if (points >= kTargetPoints ||
                (limit == kSmallUnitPoints && int(force->selections().size()) >= kMinimumUnits))
                break;
            if (entry->type != QLatin1String("unit") || controller.rulesEngine().isEntryHidden(*entry))
                continue;
            Selection* unit = wait(controller.addSelectionFromEntry(force, entry, {}));
            if (!unit)
                continue;
            const int64_t cost = controller.calculateSelectionCost(*unit);
            if (cost <= 0 || cost > limit || points + cost > kTargetPoints + kSmallUnitPoints) {
                force->removeSelection(unit);
                continue;
            }
            points += cost;
        }
    }
    controller.setSelectedSelection(nullptr);
    controller.updateArmyList(roster, {.reassessHidden = true, .recalculate = true});
    return roster;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: roster_writer <data-dir> [runs]\n");
        return 2;
    }
    const QString dataDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 41);
    const QString catalogueName = QStringLiteral("Imperium - Space Marines");
    if (!QFileInfo(dataDir + QLatin1Char('/') + catalogueName + QStringLiteral(".cat")).exists()) {
        std::fprintf(stderr, "no catalogue %s.cat in %s\n", qPrintable(catalogueName), qPrintable(dataDir));
        return 1;
    }
    QTemporaryDir appData;
    const QString systemId = QStringLiteral("bench_main");
    if (!useGameDataFolder(appData, dataDir, systemId))
        return 1;
    SilentConsole silent;
    Console::setSink(&silent);
    auto& registry = ServiceRegistry::instance();
    auto gitHub = std::make_shared<GitHubService>();
    registry.put<GitHubService>(gitHub, true);
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);
    auto store = std::make_shared<SecureStorageService>(std::make_shared<MemorySecureStoreBackend>());
    wait(store->init());
    registry.put<SecureStorageService>(store);

    int units = 0;
    qsizetype bytes = 0;
    std::vector<double> writes;
    {
        AppController controller;
        std::shared_ptr<ArmyList> roster;
        try {
            roster = buildRoster(controller, systemId, catalogueName);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "building the roster failed: %s\n", e.what());
            return 1;
        }
        units = int(roster->forces().first()->selections().size());
        std::printf("roster: %lld points\n", qlonglong(roster->points));
        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            const QByteArray xml = ArmyListParser::generateXmlUtf8(*roster);
            writes.push_back(timer.nsecsElapsed() / 1e6);
            bytes = xml.size();
            if (run == 0 && argc > 3) {
                QFile out(QString::fromLocal8Bit(argv[3]));
                if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size()) {
                    std::fprintf(stderr, "cannot write %s\n", argv[3]);
                    return 1;
                }
            }
        }
        controller.setSelectedSelection(nullptr);
    }
    registry.clear();
    Console::setSink(nullptr);

    QStringList lines;
    for (int i = 0; i < kNotes; ++i)
        lines.append(QStringLiteral("Note %1::text of note %1").arg(i));
    const QString attribute = lines.join(QLatin1Char('\n'));
    std::vector<double> reads;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<NoteMap> notes = ArmyListParser::parseNoteLines(attribute);
        reads.push_back(timer.nsecsElapsed() / 1e6);
        if (!notes || notes->size() != kNotes) {
            std::fprintf(stderr, "notes read wrongly\n");
            return 1;
        }
    }

    std::printf("roster writer: %d units, %lld KB, generateXml %.2f ms (median)\n", units,
                qlonglong(bytes / 1024), median(writes));
    std::printf("notes: %d notes, read %.1f ms\n", kNotes, median(reads));
    return 0;
}
