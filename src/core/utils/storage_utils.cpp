#include "utils/storage_utils.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "services/logging_service.h"
#include "utils/ini_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>

namespace {

std::function<QString()>& provider() {
    static std::function<QString()> p;
    return p;
}

QString platformAppDataDirectory() {
    QString path = qEnvironmentVariable("VANTREL_DATA_DIR");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty())
        throw AppException(QStringLiteral("No application-data location is available on this platform"));
    QDir dir(path);
    if (const std::optional<QString> reason = FileOperations::makeFolder(path))
        throw AppException(QStringLiteral("Cannot create directory ") + path + QStringLiteral(": ") +
                           *reason);
    return dir.absolutePath();
}

} // namespace

QString appDataDirectoryNow() { return provider() ? provider()() : platformAppDataDirectory(); }

void setAppDataDirectoryProvider(std::function<QString()> p) { provider() = std::move(p); }

QCoro::Task<QString> getAppDataDirectory() {
    QString firstError;
    try {
        co_return appDataDirectoryNow();
    } catch (const std::exception& e) {
        firstError = errorText(e);
    }
    Console::write(QStringLiteral("Error getting app data directory: ") + firstError);
    Console::write(QStringLiteral("Retrying in 500ms..."));
    co_await sleepFor(Milliseconds(500));
    QString secondError;
    try {
        co_return appDataDirectoryNow();
    } catch (const std::exception& e) {
        secondError = errorText(e);
    }
    Console::write(QStringLiteral("Retry failed: ") + secondError);
    throw AppException(
        QStringLiteral("Failed to get application directory after retry. This may be a platform channel issue. Error: ") +
        secondError);
}

namespace PlainPreferences {

QString filePath() { return appDataDirectoryNow() + QStringLiteral("/preferences.ini"); }

namespace {

// The store's values as read from the file, and whether the file's content
// was damaged (then the values are the defaults: none).
struct Stored {
    QMap<QString, QString> values;
    bool damaged = false;
    // The bytes of a damaged file.
    QByteArray bytes;
};

// The last file read, by its path, size and times: the game-day view reads
// many keys in a row, and the file is parsed once for them. Our own writes
// clear it.
struct CachedStore {
    QString state;
    Stored stored;
};
CachedStore& cache() {
    static CachedStore cached;
    return cached;
}

QString fileState(const QString& path, const QFileInfo& info) {
    return path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(info.metadataChangeTime().toMSecsSinceEpoch());
}

// The file whose writes fail while the player has been told; a successful
// write clears it, so the next failure is shown again.
QString& failureShownFor() {
    static QString path;
    return path;
}

// Reads the file. A missing file holds nothing. A file that cannot be read
// (a folder in its place, no permission, a read error) throws AppException. A
// damaged or empty file reads as no values, with one warning in the log; the
// file is left as it is.
Stored readStore(const QString& path) {
    Stored stored;
    const QFileInfo info(path);
    if (!info.exists())
        return stored;
    if (!info.isFile() || !info.isReadable())
        throw AppException(QStringLiteral("Cannot read the preferences file ") + path);
    const QString state = fileState(path, info);
    if (cache().state == state)
        return cache().stored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Cannot read the preferences file ") + path + QStringLiteral(": ") +
                           file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppException(QStringLiteral("Cannot read the preferences file ") + path + QStringLiteral(": ") +
                           file.errorString());
    QString reason;
    std::optional<QMap<QString, QString>> values;
    if (bytes.isEmpty())
        reason = QStringLiteral("it is empty");
    else
        values = IniText::parse(bytes, &reason);
    if (values) {
        stored.values = std::move(*values);
    } else {
        // Warned once: later reads of the same file come from the cache.
        stored.damaged = true;
        stored.bytes = bytes;
        LoggingService::warning(QStringLiteral("⚠️ The preferences file cannot be read (") + reason +
                                QStringLiteral("); the defaults are used until a preference is saved: ") +
                                path);
    }
    cache() = CachedStore{state, stored};
    return stored;
}

// Keeps a copy of a damaged preferences file as
// "preferences.ini.bad-<UTC time>" (written whole, like every file) before
// the next write replaces it, so that nothing it held is destroyed. The file
// itself stays as it is until that write succeeds.
void keepDamagedCopy(const QString& path, const QByteArray& bytes) {
    const int64_t millis =
        std::chrono::duration_cast<Milliseconds>(Clock::instance().now().time_since_epoch()).count();
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString target = path + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    FileWriter::instance().writeWhole(target, bytes);
    LoggingService::warning(QStringLiteral("⚠️ Kept a copy of the damaged preferences file as ") +
                            target);
}

// Applies the changes (a value sets the key, none removes it) in one
// whole-file write. A failure is logged and shown once (until a write
// succeeds again) and thrown; the file is then left as it was.
void applyChanges(const QMap<QString, std::optional<QString>>& changes) {
    QString path;
    try {
        path = filePath();
        const QFileInfo info(path);
        if (info.exists() && !info.isFile())
            throw AppException(QStringLiteral("Cannot write the preferences file ") + path);
        Stored stored = readStore(path);
        QMap<QString, QString> values = stored.values;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value())
                values.insert(it.key(), *it.value());
            else
                values.remove(it.key());
        }
        if (!stored.damaged && values == stored.values)
            return; // nothing changes
        if (stored.damaged && !stored.bytes.isEmpty())
            keepDamagedCopy(path, stored.bytes);
        FileWriter::instance().writeWhole(path, IniText::write(values));
        // The new file may look like the old one (same size, same millisecond).
        cache() = CachedStore{};
        failureShownFor().clear();
    } catch (const std::exception& error) {
        const QString message = QStringLiteral("Failed to save preferences: ") + errorText(error);
        LoggingService::error(message);
        if (path.isEmpty() || failureShownFor() != path) {
            failureShownFor() = path;
            Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Error"), message));
        }
        throw;
    }
}

} // namespace

QString getString(const QString& key, const QString& fallback) {
    const Stored stored = readStore(filePath());
    const auto it = stored.values.constFind(key);
    return it == stored.values.constEnd() ? fallback : *it;
}

bool contains(const QString& key) {
    try {
        return readStore(filePath()).values.contains(key);
    } catch (const std::exception&) {
        return false;
    }
}

QStringList keys() {
    try {
        return readStore(filePath()).values.keys();
    } catch (const std::exception&) {
        return {};
    }
}

void setString(const QString& key, const QString& value) {
    applyChanges({{key, value}});
}

void remove(const QString& key) {
    applyChanges({{key, std::nullopt}});
}

void apply(const QMap<QString, std::optional<QString>>& changes) {
    applyChanges(changes);
}

} // namespace PlainPreferences

QCoro::Task<> saveSelectedTheme(QString themeId) {
    try {
        PlainPreferences::setString(QStringLiteral("selected_theme"), themeId);
        Console::write(QStringLiteral("Theme saved: ") + themeId);
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error saving selected theme: ") + errorText(e));
    }
    co_return;
}

QCoro::Task<QString> getSelectedTheme() {
    try {
        co_return PlainPreferences::getString(QStringLiteral("selected_theme"), QStringLiteral("standard_dark"));
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error getting selected theme: ") + errorText(e));
    }
    co_return QStringLiteral("standard_dark");
}
