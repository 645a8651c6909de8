// Times the full synchronisation of a device against the document-database
// fake: a first pass that uploads every roster, then a pass with nothing to
// do, and a bare read of every roster file for comparison.
//
//   sync_pass [rosters]
//
// Writes `rosters` (default 500) generated rosters of about 100 KB each. The
// last line is:
//   sync: <n> rosters, first <ms> ms, no-change <ms> ms, bare scan <ms> ms, ratio <no-change/bare>, requests <first>/<no-change>

#include "bench_support.h"
#include "cloud_test_bed.h"
#include "sync_device.h"

#include "models/army_list.h"
#include "parsers/army_list_parser.h"
#include "platform/file_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// A roster of `units` units of five models each (about 4 KB per unit).
ArmyList benchRoster(int n, int units) {
    // The id is "sync-" plus n padded to five digits, so n = 42 gives "sync-00042". The device's
    // roster path is built from this id, so each n writes its own file.
    const QString id = QStringLiteral("sync-%1").arg(n, 5, 10, QLatin1Char('0'));
    // All generated units are appended to this single force, which is the roster's only force.
    auto force = std::make_shared<Force>(QStringLiteral("fe1"), QStringLiteral("Army Roster"), QString(),
                                         QStringLiteral("Example Faction"), QString());
    for (int u = 0; u < units; ++u) {
        // Unit ids start with the roster id, so "sync-00042-u3" and "sync-00043-u3" differ between
        // rosters.
        auto unit = std::make_unique<Selection>(QStringLiteral("%1-u%2").arg(id).arg(u), QStringLiteral("Unit %1").arg(u),
                                                QStringLiteral("::e%1").arg(u), 1);
        unit->type = QStringLiteral("unit");
        for (int m = 0; m < 5; ++m) {
            auto model = std::make_unique<Selection>(QStringLiteral("m%1").arg(m), QStringLiteral("Model %1").arg(m),
                                                     QStringLiteral("::e%1::m%2").arg(u).arg(m), 1);
            auto profile = std::make_shared<Profile>();
            profile->id = QStringLiteral("p%1").arg(m);
            profile->name = QStringLiteral("Model %1").arg(m);
            profile->typeName = QStringLiteral("Unit");
            // Each of the five models gets six characteristics and one rule, which bulks up every
            // unit.
            for (const char* characteristic : {"M", "T", "SV", "W", "LD", "OC"})
                profile->characteristics.append(
                    std::make_shared<Characteristic>(Characteristic{characteristic, "ct", "6\"", false}));
            model->profiles = ProfileList{profile};
            auto rule = std::make_shared<Rule>();
            rule->id = QStringLiteral("r%1").arg(m);
            rule->name = QStringLiteral("Rule %1").arg(m);
            rule->description = QStringLiteral("Each time this model makes an attack, re-roll a hit roll of 1.");
            model->rules = SharedList<Rule>{rule};
            unit->appendSelection(std::move(model));
        }
        force->appendSelection(std::move(unit));
    }
    return ArmyList(id, QStringLiteral("Roster %1").arg(n), QStringLiteral("sys-352e-adc2-7639-d6a9"), {force});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    SilentConsole silent;
    Console::setSink(&silent);
    LoggingService::setObserver(nullptr);

    // Sync needs the test bed to have a user and the device to be online before the passes run.
    CloudTestBed bed;
    bed.addUser();
    SyncDevice device(bed);
    device.connectivity.online = true;

    // About 100 KB per roster.
    int units = 1;
    // Units are added one at a time until roster 0 serialises to at least 100 KB. Every later
    // roster uses that unit count, so all rosters come out about the same size.
    while (ArmyListParser::generateXmlUtf8(benchRoster(0, units)).size() < 100 * 1024)
        ++units;
    qint64 bytes = 0;
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        const ArmyList roster = benchRoster(n, units);
        const QByteArray xml = ArmyListParser::generateXmlUtf8(roster);
        bytes += xml.size();
        const QString path = device.rosterPath(roster.id);
        FileWriter::instance().writeWhole(path, xml);
        paths << path;
    }

    // Each pass runs syncAll(false) through the device with a limit of 3,600,000 ms (one hour).
    // The wall-clock time is written through the pointer.
    auto timedPass = [&device](qint64* ms) {
        QElapsedTimer timer;
        timer.start();
        device.run(device.engine->syncAll(false), Milliseconds(3'600'000));
        *ms = timer.elapsed();
    };
    // Request counts come from the length of the fake database's request list. They are read
    // before the first pass, after the first settle and after the second pass, and each figure is
    // a difference.
    const qsizetype before = bed.database.requests.size();
    qint64 firstMs = 0;
    timedPass(&firstMs);
    // The settle runs after the timer stops, so its time is not in firstMs. Requests it makes
    // still count toward the first figure.
    device.settle(Milliseconds(600'000));
    const qsizetype afterFirst = bed.database.requests.size();
    // The next pass comes after the backoff window.
    QElapsedTimer wait;
    wait.start();
    // The event loop is pumped in 50 ms slices for 2.1 s of wall time. This wait is in neither
    // timing.
    while (wait.elapsed() < 2100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qint64 secondMs = 0;
    timedPass(&secondMs);
    const qsizetype afterSecond = bed.database.requests.size();

    QElapsedTimer bare;
    bare.start();
    qint64 read = 0;
    // Every file is read whole with no parsing. This is the floor the no-change pass is measured
    // against.
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            read += file.readAll().size();
    }
    // The time is clamped to at least 1 ms, so the ratio below never divides by zero.
    const qint64 bareMs = std::max<qint64>(1, bare.elapsed());
    // A short read is only reported on stderr. The run still prints its line and exits with 0.
    if (read != bytes)
        std::fprintf(stderr, "bare scan read %lld of %lld bytes\n", static_cast<long long>(read), static_cast<long long>(bytes));

    std::printf("sync: %d rosters, first %lld ms, no-change %lld ms, bare scan %lld ms, ratio %.2f, requests %lld/%lld\n",
                count, static_cast<long long>(firstMs), static_cast<long long>(secondMs), static_cast<long long>(bareMs),
                double(secondMs) / double(bareMs), static_cast<long long>(afterFirst - before),
                static_cast<long long>(afterSecond - afterFirst));
    return 0;
}
