// Reads every game-system (.gst) and catalogue (.cat) file of a folder into
// records, and times a bare pugixml parse of the same bytes for comparison.
//
//   gamedata_load <data-dir> [runs]
//
// Runs with the heap settings the application starts with
// (`AllocatorTuning`; VANTREL_BENCH_DEFAULT_HEAP=1 keeps the C library's
// defaults instead, to compare). Prints the resident memory of holding all
// files as records, then the medians of `runs` (at least five) timed passes:
// one thread reading every file in turn ("one thread"), then the files read
// the way the catalogue service reads a catalogue's libraries, all at once
// through `ParallelReads`. Then the Space Marines catalogue loaded through
// the catalogue service (its libraries read ahead) against the same files
// read one after the other. The last line (files read through
// `ParallelReads`, against a one-thread bare parse) is:
//   load: <files> files, <MB> MB, records <ms> ms, bare parse <ms> ms, ratio <records/bare>

#include "bench_support.h"
#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"
#include "parsers/xml_support.h"
#include "platform/allocator_tuning.h"
#include "platform/console.h"
#include "services/catalogue_service.h"
#include "utils/parallel_reads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

namespace {

struct DataFile {
    QString name;
    QByteArray bytes;
    bool isGameSystem = false;
};

using Record = std::variant<Shared<GameSystem>, Shared<Catalogue>>;

Record readRecord(const DataFile& file) {
    if (file.isGameSystem)
        return GameSystemParser::parseGameSystemUtf8(file.bytes);
    return CatalogueParser::parseCatalogueUtf8(file.bytes);
}

std::vector<Record> readRecords(const std::vector<DataFile>& files) {
    std::vector<Record> records;
    records.reserve(files.size());
    for (const DataFile& file : files)
        records.push_back(readRecord(file));
    return records;
}

// The same records read through `ParallelReads`, as the catalogue service
// reads a catalogue's libraries (each file on one thread, the largest first).
std::vector<Record> readRecordsInParallel(const std::vector<DataFile>& files) {
    std::vector<Record> records(files.size());
    std::vector<int64_t> sizes;
    for (const DataFile& file : files)
        sizes.push_back(file.bytes.size());
    ParallelReads::run(sizes, [&](size_t index) { records[index] = readRecord(files[index]); });
    return records;
}

size_t bareParse(const std::vector<DataFile>& files) {
    size_t nodes = 0;
    for (const DataFile& file : files) {
        pugi::xml_document document;
        const auto result = document.load_buffer(file.bytes.constData(), size_t(file.bytes.size()),
                                                 pugi::parse_default, pugi::encoding_utf8);
        if (!result)
            std::fprintf(stderr, "%s: %s\n", qPrintable(file.name), result.description());
        nodes += document.first_child() ? 1 : 0;
    }
    return nodes;
}

// A "VmRSS" or "VmHWM" line of /proc/self/status, in megabytes.
double statusMegabytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            const QByteArray kilobytes = line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0);
            return kilobytes.toDouble() / 1024.0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // The heap settings the application starts with (see main.cpp).
    const bool tuned =
        qEnvironmentVariableIsSet("VANTREL_BENCH_DEFAULT_HEAP") ? false : AllocatorTuning::apply();
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gamedata_load <data-dir> [runs]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 7);
    std::printf("heap: %s\n", tuned ? "the application's settings" : "the C library's defaults");
    SilentConsole silent;
    Console::setSink(&silent);

    std::vector<DataFile> files;
    qint64 totalBytes = 0;
    const QStringList names =
        dir.entryList({QStringLiteral("*.gst"), QStringLiteral("*.cat")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        DataFile data{name, file.readAll(), name.endsWith(QLatin1String(".gst"))};
        totalBytes += data.bytes.size();
        files.push_back(std::move(data));
    }
    if (files.empty()) {
        std::fprintf(stderr, "no .gst or .cat files in %s\n", qPrintable(dir.path()));
        return 1;
    }

    // Memory of holding every file as records (the file bytes stay loaded too).
    const double rssBefore = statusMegabytes("VmRSS:");
    {
        const std::vector<Record> held = readRecords(files);
        const double rssHolding = statusMegabytes("VmRSS:");
        const XmlSupport::InternedTexts interned = XmlSupport::internedTexts();
        std::printf("memory: file bytes %.1f MB, RSS before %.1f MB, RSS holding all records %.1f MB "
                    "(records %.1f MB), peak RSS %.1f MB; interned texts %zu in %.1f MB (kept)\n",
                    totalBytes / 1e6, rssBefore, rssHolding, rssHolding - rssBefore,
                    statusMegabytes("VmHWM:"), interned.texts, interned.bytes / 1e6);
    }

    std::vector<double> oneThreadTimes;
    std::vector<double> freeTimes;
    std::vector<double> parallelTimes;
    std::vector<double> bareTimes;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        {
            std::vector<Record> records = readRecords(files);
            oneThreadTimes.push_back(timer.nsecsElapsed() / 1e6);
            // Letting every record go, as the calling thread pays for it.
            timer.start();
            records.clear();
            freeTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        timer.start();
        {
            const std::vector<Record> records = readRecordsInParallel(files);
            parallelTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        timer.start();
        bareParse(files);
        bareTimes.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("run %d: records one thread %.1f ms (freed in %.1f ms), parallel %.1f ms, bare parse "
                    "%.1f ms\n",
                    run + 1, oneThreadTimes.back(), freeTimes.back(), parallelTimes.back(), bareTimes.back());
    }

    // The application's load of one catalogue with its libraries, against
    // the same files read one after the other.
    const QString catalogueName = QStringLiteral("Imperium - Space Marines");
    if (dir.exists(catalogueName + QStringLiteral(".cat"))) {
        QTemporaryDir appData;
        if (!useGameDataFolder(appData, QFileInfo(dir.path()).absoluteFilePath(),
                               QStringLiteral("bench_load")))
            return 1;
        CatalogueService service;
        std::vector<double> serviceTimes;
        std::vector<double> sequentialTimes;
        QStringList libraryFiles;
        for (int run = 0; run < runs; ++run) {
            // The previous run's libraries are let go after the timing, as
            // the sequential reads below let theirs go.
            const QList<Shared<Catalogue>> previous = service.libraries();
            timer.start();
            auto loading = service.loadCatalogue(QStringLiteral("bench_load"), catalogueName);
            const Shared<Catalogue> catalogue = QCoro::waitFor(loading);
            serviceTimes.push_back(timer.nsecsElapsed() / 1e6);
            // The files a load without reading ahead reads: the catalogue's
            // links, then the links of each library it holds.
            libraryFiles.clear();
            auto addLinks = [&](const Catalogue& owner) {
                for (const CatalogueLink& link : owner.catalogueLinks) {
                    if (link.name != catalogueName && !libraryFiles.contains(link.name) &&
                        dir.exists(link.name + QStringLiteral(".cat")))
                        libraryFiles.append(link.name);
                }
            };
            addLinks(*catalogue);
            for (const Shared<Catalogue>& library : service.libraries())
                addLinks(*library);
            timer.start();
            {
                std::vector<Shared<Catalogue>> held;
                for (const QString& name : QStringList{catalogueName} + libraryFiles) {
                    QFile file(dir.filePath(name + QStringLiteral(".cat")));
                    if (file.open(QIODevice::ReadOnly))
                        held.push_back(CatalogueParser::parseCatalogueUtf8(file.readAll()));
                }
                sequentialTimes.push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        std::printf("catalogue: %s with %d libraries, loaded %.1f ms, the same files one after the other "
                    "%.1f ms\n",
                    qPrintable(catalogueName), int(libraryFiles.size()), median(serviceTimes),
                    median(sequentialTimes));
    }
    Console::setSink(nullptr);

    const double oneThread = median(oneThreadTimes);
    const double freeing = median(freeTimes);
    const double parallel = median(parallelTimes);
    const double bare = median(bareTimes);
    std::printf("one thread: records %.1f ms, bare parse %.1f ms, ratio %.2f; records freed in %.1f ms\n",
                oneThread, bare, oneThread / bare, freeing);
    std::printf("parallel: records on %d threads %.1f ms, bare parse on one %.1f ms, ratio %.2f\n",
                ParallelReads::maxWorkers(files.size()), parallel, bare, parallel / bare);
    std::printf(
        "load: %d files, %.1f MB, records %.1f ms, bare parse %.1f ms, ratio %.2f, one thread %.1f ms, "
        "free %.1f ms, one thread ratio %.2f\n",
        int(files.size()), totalBytes / 1e6, parallel, bare, parallel / bare, oneThread, freeing,
        oneThread / bare);
    return 0;
}
