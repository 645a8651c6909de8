#pragma once

// Small pieces every timing executable shares.

#include "models/common_models.h"
#include "platform/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

// Swallows the console lines of the code under measurement.
class SilentConsole final : public ConsoleSink {
public:
    void write(const QString&) override {}
};

namespace bench_detail {
struct Thrown {
    std::exception_ptr error;
};
template <typename T> QCoro::Task<std::pair<std::optional<T>, Thrown>> catching(QCoro::Task<T> task) {
    try {
        T value = co_await std::move(task);
        co_return std::pair<std::optional<T>, Thrown>{std::move(value), Thrown{}};
    } catch (...) {
        co_return std::pair<std::optional<T>, Thrown>{std::nullopt, Thrown{std::current_exception()}};
    }
}
} // namespace bench_detail

// Runs a task to its end in a nested event loop and returns its value, or
// rethrows what it threw (QCoro::waitFor never returns when the task throws).
template <typename T> T waitTask(QCoro::Task<T> task) {
    auto [value, thrown] = QCoro::waitFor(bench_detail::catching(std::move(task)));
    if (thrown.error)
        std::rethrow_exception(thrown.error);
    return std::move(*value);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Makes `appData` the application-data folder with <appData>/BSData/<systemId>
// a link to `dataDir`, so the catalogue service reads that game data as the
// game system `systemId`. Prints why and returns false when it cannot.
inline bool useGameDataFolder(const QTemporaryDir& appData, const QString& dataDir, const QString& systemId) {
    QDir().mkpath(appData.filePath(QStringLiteral("BSData")));
    if (!QFile::link(dataDir, appData.filePath(QStringLiteral("BSData/") + systemId))) {
        std::fprintf(stderr, "cannot link the data folder\n");
        return false;
    }
    qputenv("VANTREL_DATA_DIR", QFile::encodeName(appData.path()));
    return true;
}

// The Space Marines game data a roster bench measures: <data-dir> becomes
// the game system `systemId` of a fresh application-data folder, and the
// console is silent while this lives. ok() is false (with the reason on
// standard error) when the folder holds no such catalogue.
class BenchGameData {
public:
    explicit BenchGameData(const char* dataDirArgument) {
        const QString dataDir = QFileInfo(QString::fromLocal8Bit(dataDirArgument)).absoluteFilePath();
        if (!QFileInfo(dataDir + QLatin1Char('/') + catalogueName + QStringLiteral(".cat")).exists()) {
            std::fprintf(stderr, "no catalogue %s.cat in %s\n", qPrintable(catalogueName),
                         qPrintable(dataDir));
            return;
        }
        m_ok = useGameDataFolder(appData, dataDir, systemId);
        Console::setSink(&m_silent);
    }
    ~BenchGameData() { Console::setSink(nullptr); }
    BenchGameData(const BenchGameData&) = delete;
    BenchGameData& operator=(const BenchGameData&) = delete;

    bool ok() const { return m_ok; }

    const QString systemId = QStringLiteral("bench_main");
    const QString catalogueName = QStringLiteral("Imperium - Space Marines");
    QTemporaryDir appData;

private:
    SilentConsole m_silent;
    bool m_ok = false;
};

// A weapon profile built from characteristic name/value pairs, for the calculator benches.
inline std::shared_ptr<Profile>
benchWeapon(const char* name, std::initializer_list<std::pair<const char*, const char*>> values) {
    auto profile = std::make_shared<Profile>();
    profile->name = QString::fromUtf8(name);
    for (const auto& [key, value] : values) {
        auto c = std::make_shared<Characteristic>();
        c->name = QString::fromUtf8(key);
        c->value = QString::fromUtf8(value);
        profile->characteristics.append(c);
    }
    return profile;
}
