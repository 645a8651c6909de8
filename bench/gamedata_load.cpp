// Reads every game-system (.gst) and catalogue (.cat) file of a folder into
// records, and times a bare pugixml parse of the same bytes for comparison.
//
//   gamedata_load <data-dir> [runs]
//
// Prints the resident memory of holding all files as records, then the
// medians of `runs` (at least five) timed passes, one thread reading every
// file in turn, then the same on several threads. The last line (one
// thread) is:
//   load: <files> files, <MB> MB, records <ms> ms, bare parse <ms> ms, ratio <records/bare>

#include "bench_support.h"
#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"
#include "platform/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <variant>
#include <vector>

namespace {

struct DataFile {
    QString name;
    QByteArray bytes;
    bool isGameSystem = false;
};

using Record = std::variant<Shared<GameSystem>, Shared<Catalogue>>;

std::vector<Record> readRecords(const std::vector<DataFile>& files) {
    std::vector<Record> records;
    records.reserve(files.size());
    for (const DataFile& file : files) {
        if (file.isGameSystem)
            records.emplace_back(GameSystemParser::parseGameSystem(QString::fromUtf8(file.bytes)));
        else
            records.emplace_back(CatalogueParser::parseCatalogueUtf8(file.bytes));
    }
    return records;
}

// The same records read on `threads` worker threads at once (each file on
// one thread): what reading a catalogue's libraries in parallel could give.
std::vector<Record> readRecordsInParallel(const std::vector<DataFile>& files, int threads) {
    std::vector<Record> records(files.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            for (size_t index = next++; index < files.size(); index = next++) {
                const DataFile& file = files[index];
                if (file.isGameSystem)
                    records[index] = GameSystemParser::parseGameSystem(QString::fromUtf8(file.bytes));
                else
                    records[index] = CatalogueParser::parseCatalogueUtf8(file.bytes);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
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
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: gamedata_load <data-dir> [runs]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 7);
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
        std::printf("memory: file bytes %.1f MB, RSS before %.1f MB, RSS holding all records %.1f MB "
                    "(records %.1f MB), peak RSS %.1f MB\n",
                    totalBytes / 1e6, rssBefore, rssHolding, rssHolding - rssBefore,
                    statusMegabytes("VmHWM:"));
    }

    std::vector<double> recordTimes;
    std::vector<double> bareTimes;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        {
            const std::vector<Record> records = readRecords(files);
            recordTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        timer.start();
        bareParse(files);
        bareTimes.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("run %d: records %.1f ms, bare parse %.1f ms\n", run + 1, recordTimes.back(),
                    bareTimes.back());
    }
    // The same on worker threads.
    const int threads = std::max(2, std::min(8, int(std::thread::hardware_concurrency())));
    std::vector<double> parallelTimes;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        {
            const std::vector<Record> records = readRecordsInParallel(files, threads);
            parallelTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    Console::setSink(nullptr);

    const double records = median(recordTimes);
    const double bare = median(bareTimes);
    const double recordsMin = *std::min_element(recordTimes.begin(), recordTimes.end());
    const double bareMin = *std::min_element(bareTimes.begin(), bareTimes.end());
    std::printf("fastest: records %.1f ms, bare parse %.1f ms, ratio %.2f\n", recordsMin, bareMin,
                recordsMin / bareMin);
    std::printf("parallel: records on %d threads %.1f ms, ratio to one-thread bare parse %.2f\n", threads,
                median(parallelTimes), median(parallelTimes) / bare);
    std::printf("load: %d files, %.1f MB, records %.1f ms, bare parse %.1f ms, ratio %.2f\n",
                int(files.size()), totalBytes / 1e6, records, bare, records / bare);
    return 0;
}
