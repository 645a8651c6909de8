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

#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/console.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/rules_engine.h"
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

constexpr int kNotes = 80000;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: roster_writer <data-dir> [runs]\n");
        return 2;
    }
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 41);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    const QString& systemId = data.systemId;
    const QString& catalogueName = data.catalogueName;
    registerBenchServices();

    int units = 0;
    qsizetype bytes = 0;
    std::vector<double> writes;
    {
        AppController controller;
        // The roster of bench/recalc: 2,000 points, at least 20 units.
        const std::shared_ptr<ArmyList> roster = openBenchRoster(controller, systemId, catalogueName);
        if (!roster)
            return 1;
        fillBenchRoster(controller, *roster);
        controller.updateArmyList(roster, {.reassessHidden = true, .recalculate = true});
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
    ServiceRegistry::instance().clear();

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
