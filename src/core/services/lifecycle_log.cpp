/*
 * Writes a plain-text life-cycle log in the application-data directory, one timestamped line per
 * append, keeping a single older file. Before each append the current file is checked against
 * LoggingService::kMaxFileSize and, when larger, renamed to the older name. The entry is then
 * appended as UTF-8, and any exception is swallowed. Clearing deletes both files, and
 * clearWithLogs registers that clear as a LoggingService clear hook.
 */
#include "services/lifecycle_log.h"

#include "platform/app_exception.h"
#include "platform/clock.h"
#include "services/logging_service.h"
#include "utils/storage_utils.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The directory is resolved again on every call rather than cached.
QString olderFilePath() {
    return appDataDirectoryNow() + QLatin1Char('/') + LifecycleLog::kOlderFileName;
}

void rotateIfTooLarge(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= LoggingService::kMaxFileSize)
        return;
    const QString older = olderFilePath();
    // QFile::rename does not overwrite an existing file, so an older file that cannot be removed
    // stops the rotation and the current file grows past the limit.
    if (QFile::exists(older) && !QFile::remove(older))
        return; // keep appending rather than lose the older entries
    QFile::rename(path, older);
}

} // namespace

QString LifecycleLog::filePath() {
    return appDataDirectoryNow() + QLatin1Char('/') + kFileName;
}

void LifecycleLog::append(const QString& message) {
    try {
        const QString path = filePath();
        rotateIfTooLarge(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QString entry = QLatin1Char('[') + LoggingService::formatLocalTime(Clock::instance().now()) +
                              QStringLiteral("] ") + message + QLatin1Char('\n');
        file.write(entry.toUtf8());
    } catch (...) {
        // The life-cycle log is best effort: no line, no failure.
    }
}

void LifecycleLog::clear() {
    // Stops at the first file it cannot delete, so when the current file fails the older one is
    // left untouched.
    for (const QString& path : {filePath(), olderFilePath()}) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw AppException(QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") +
                               file.errorString());
    }
}

void LifecycleLog::clearWithLogs() {
    LoggingService::setClearHook(QStringLiteral("app_log"), &LifecycleLog::clear);
}
