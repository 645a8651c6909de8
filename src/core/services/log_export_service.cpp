/*
 * Builds a plain-text debug report, writes it to a per-user folder in the temporary directory and
 * hands it to the platform's save step. exportLogsForDeveloper first flushes the logger, then gets
 * the log files newest first, builds the text with createDebugReport and resolves reportDirectory.
 * It then writes the file with owner-only permissions, awaits shareFiles and maps the share result
 * to an ExportOutcome. Every report line passes through ReportBuffer, so registered secrets are
 * redacted line by line. The update logs beside the executable are optional: any error reading
 * them becomes a line in the report. A listed log file whose size or date cannot be read aborts
 * the whole report.
 */
#include "services/log_export_service.h"

#include "platform/app_exception.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "services/logging_service.h"
#include "services/platform_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <chrono>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Both rulers are 80 characters wide. The solid one frames the report; the dashed one sits under
// each log section's heading.
const QString kRuler = QString(80, QLatin1Char('='));
const QString kDashRuler = QString(80, QLatin1Char('-'));

// The report being built: every line is redacted and ended by a line feed.
class ReportBuffer {
public:
    // Each call appends exactly one line ended by "\n"; the default empty text gives a blank line.
    // Redaction runs before appending, so the stored text never holds a registered secret.
    void line(const QString& text = QString()) {
        m_text += LoggingService::redactSecrets(text);
        m_text += QLatin1Char('\n');
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The lines of a file read as UTF-8: split at "\n", "\r\n" or "\r", without
// an empty last line after a final line break. Throws when the file cannot be
// read or is not valid UTF-8.
QStringList readUtf8Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read file: ") + file.errorString(), path);
    // The whole buffer is decoded in one pass. Invalid UTF-8 anywhere sets hasError, and that is
    // thrown rather than kept as replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileSystemError(QStringLiteral("Failed to decode data using encoding 'utf-8'"), path);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // A CR LF pair counts as one break because the '\n' after a '\r' is skipped. For example,
    // "a\r\nb\rc\n" gives "a", "b", "c", and "a\n\nb" gives "a", "", "b".
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last break is kept even without a final break. An empty file yields an empty
    // list.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// The last-modified time with the file system's precision (to the microsecond).
TimePoint lastModified(const QString& path) {
    // The error_code overload turns a failure into a FileSystemError carrying the system's message
    // instead of a filesystem_error.
    std::error_code error;
    const auto fileTime = std::filesystem::last_write_time(std::filesystem::path(path.toStdString()), error);
    if (error)
        throw FileSystemError(QStringLiteral("Cannot read the modification time: ") +
                                  QString::fromStdString(error.message()),
                              path);
    // Converts from the file clock to the system clock (C++20), then truncates to microseconds to
    // match TimePoint.
    const auto systemTime = std::chrono::file_clock::to_sys(fileTime);
    return std::chrono::time_point_cast<Microseconds>(systemTime);
}

qint64 fileSize(const QString& path) {
    const QFileInfo info(path);
    // Existence is checked first because QFileInfo::size reports 0 for a missing file, which would
    // look like an empty log.
    if (!info.exists())
        throw FileSystemError(QStringLiteral("Cannot read the file size: no such file"), path);
    return info.size();
}

// For a 1,536-byte file this gives "1.50 KB, Last modified: " followed by formatTime's text. It
// throws when either the size or the time cannot be read.
QString sizeAndTime(const QString& path) {
    return LogExportService::formatKilobytes(fileSize(path)) + QStringLiteral(" KB, Last modified: ") +
           LogExportService::formatTime(lastModified(path));
}

// The catch turns any failure, including one from sizeAndTime, into a single error line so the
// report continues. A line already added for update.log stays if the check log then fails.
void addUpdateLogSummaries(ReportBuffer& buffer) {
    try {
        const QDir dir(AppInfo::instance().executableDirectory());
        const QString update = dir.filePath(QStringLiteral("update.log"));
        const QString check = dir.filePath(QStringLiteral("update_check.log"));
        const bool hasUpdate = QFileInfo(update).isFile();
        const bool hasCheck = QFileInfo(check).isFile();
        if (hasUpdate)
            buffer.line(QStringLiteral("- update.log (PowerShell Update): ") + sizeAndTime(update));
        if (hasCheck)
            buffer.line(QStringLiteral("- update_check.log (PowerShell Update Check): ") + sizeAndTime(check));
        // The "none found" line appears only when neither name is a regular file.
        if (!hasUpdate && !hasCheck)
            buffer.line(QStringLiteral("- No PowerShell update logs found"));
    } catch (const std::exception& e) {
        buffer.line(QStringLiteral("- Error checking PowerShell logs: ") + errorText(e));
    }
}

void includeUpdateLog(ReportBuffer& buffer, const QString& path, const QString& heading, const QString& name) {
    // A missing file adds nothing, not even its heading.
    if (!QFileInfo(path).isFile())
        return;
    buffer.line();
    buffer.line(heading);
    buffer.line(kDashRuler);
    // A read or decode failure after the heading becomes one error line under that heading, and
    // the other log is still tried.
    try {
        const QStringList lines = readUtf8Lines(path);
        for (const QString& line : lines)
            buffer.line(line);
    } catch (const std::exception& e) {
        buffer.line(QStringLiteral("Error reading ") + name + QStringLiteral(": ") + errorText(e));
    }
}

void includeUpdateLogs(ReportBuffer& buffer) {
    // This catch covers a failure to resolve the executable's folder, which would stop both update
    // logs.
    try {
        const QDir dir(AppInfo::instance().executableDirectory());
        includeUpdateLog(buffer, dir.filePath(QStringLiteral("update.log")),
                         QStringLiteral("POWERSHELL UPDATE LOG (update.log):"), QStringLiteral("update.log"));
        includeUpdateLog(buffer, dir.filePath(QStringLiteral("update_check.log")),
                         QStringLiteral("POWERSHELL UPDATE CHECK LOG (update_check.log):"),
                         QStringLiteral("update_check.log"));
    } catch (const std::exception& e) {
        buffer.line(QStringLiteral("Error including PowerShell logs: ") + errorText(e));
    }
}

void writeReport(const QString& path, const QByteArray& content) {
    FileWriter::instance().writeWhole(path, content);
    // Permissions are restricted after writing, to owner read and write only (0600 on Unix). A
    // failure here throws, so the caller logs it and reports nothing as saved.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileSystemError(QStringLiteral("Cannot restrict the report's permissions"), path);
}

} // namespace

// Uses floor division so times before the epoch still split correctly. For example, -1,500 µs
// gives millis -1 and remainder -500, adjusted to millis -2 and remainder 500. Likewise 1,234,567
// µs gives ".234" from Qt plus "567", while 1,234,000 µs stops at ".234".
QString LogExportService::formatTime(TimePoint time) {
    const qint64 micros = time.time_since_epoch().count();
    qint64 millis = micros / 1000;
    qint64 microsOfMilli = micros % 1000;
    if (microsOfMilli < 0) {
        microsOfMilli += 1000;
        millis -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microsOfMilli != 0)
        text += QStringLiteral("%1").arg(microsOfMilli, 3, 10, QLatin1Char('0'));
    return text;
}

QString LogExportService::formatKilobytes(qint64 bytes) {
    // The bytes are divided as a double and rounded to two decimals: 1,536 gives "1.50" and 0
    // gives "0.00".
    return QString::number(double(bytes) / 1024.0, 'f', 2);
}

// The sections are written in a fixed order: app facts, platform facts, the file summary, the
// newest log in full, then the update logs. Only the per-file summary lines and the platform and
// clock lookups can throw out of here.
QString LogExportService::createDebugReport(const ApplicationFacts& app, const QStringList& logFiles) {
    const PlatformFacts platform = AppInfo::instance().platform();
    ReportBuffer buffer;
    buffer.line(kRuler);
    buffer.line(QStringLiteral("VANTREL DEBUG REPORT"));
    buffer.line(kRuler);
    buffer.line();
    buffer.line(QStringLiteral("APP INFORMATION:"));
    buffer.line(QStringLiteral("- App Name: ") + app.appName);
    buffer.line(QStringLiteral("- Package Name: ") + app.packageName);
    buffer.line(QStringLiteral("- Version: ") + app.version);
    buffer.line(QStringLiteral("- Build Number: ") + app.buildNumber);
    // The clock is read when the report is built, not when the export started.
    buffer.line(QStringLiteral("- Report Generated: ") + formatTime(Clock::instance().now()));
    buffer.line();
    buffer.line(QStringLiteral("PLATFORM INFORMATION:"));
    buffer.line(QStringLiteral("- Platform: ") + platform.operatingSystem);
    buffer.line(QStringLiteral("- OS Version: ") + platform.osVersion);
    buffer.line(QStringLiteral("- Local Hostname: ") + platform.hostName);
    buffer.line(QStringLiteral("- Number of Processors: ") + QString::number(platform.processors));
    buffer.line();
    buffer.line(QStringLiteral("LOG FILES SUMMARY:"));
    for (const QString& file : logFiles)
        buffer.line(QStringLiteral("- ") + QFileInfo(file).fileName() + QStringLiteral(": ") + sizeAndTime(file));
    addUpdateLogSummaries(buffer);
    buffer.line();
    if (!logFiles.isEmpty()) {
        // The first entry is the newest because exportLogFiles sorts by modification time, newest
        // first.
        const QString newest = logFiles.first();
        buffer.line(QStringLiteral("COMPLETE LOG ENTRIES (Most recent log file):"));
        buffer.line(kDashRuler);
        QStringList lines;
        QString failure;
        bool read = false;
        // The read is tried at most twice. Only the last failure's text is kept, and it is
        // reported with the file's absolute path in place of the entries.
        for (int attempt = 0; attempt < 2 && !read; ++attempt) {
            try {
                lines = readUtf8Lines(newest);
                read = true;
            } catch (const std::exception& e) {
                failure = errorText(e);
            }
        }
        if (read) {
            for (const QString& line : lines)
                buffer.line(line);
        } else {
            buffer.line(QStringLiteral("Error reading log entries: ") + failure);
            buffer.line(QStringLiteral("Log file path: ") + QFileInfo(newest).absoluteFilePath());
        }
        buffer.line();
    }
    // The full update logs come after the newest log's section, before the closing summary and
    // ruler.
    includeUpdateLogs(buffer);
    buffer.line(QStringLiteral("ERROR SUMMARY:"));
    buffer.line(QStringLiteral("(This section would contain a summary of errors if implemented)"));
    buffer.line();
    buffer.line(kRuler);
    buffer.line(QStringLiteral("END OF DEBUG REPORT"));
    buffer.line(kRuler);
    return buffer.text();
}

// On Unix the folder name carries the numeric user id. It is created 0700 (the umask may narrow
// it), and an existing folder is accepted. lstat then checks it without following a symlink: it
// must be a directory owned by this user. Other permission bits are then narrowed to 0700 if
// needed.
QString LogExportService::reportDirectory() {
#ifdef Q_OS_UNIX
    const uid_t uid = ::getuid();
    const QString dir = QDir::tempPath() + QStringLiteral("/vantrel-") + QString::number(uid);
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError(QStringLiteral("Cannot create the report folder: ") +
                                  QString::fromLocal8Bit(std::strerror(errno)),
                              dir);
    struct stat info {};
    // A symbolic link fails S_ISDIR under lstat, so a link planted at this path is refused rather
    // than followed.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
        throw FileSystemError(QStringLiteral("The report folder is not a folder of this user"), dir);
    // Masking with 0777 compares only the permission bits, ignoring the file-type bits in st_mode.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw FileSystemError(QStringLiteral("Cannot restrict the report folder"), dir);
    return dir;
#else
    QString user = qEnvironmentVariable("USERNAME");
    // Only letters, digits, '_' and '-' are kept, so "a.b c" becomes "abc". An empty result falls
    // back to "user".
    user.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')); });
    const QString dir = QDir::tempPath() + QStringLiteral("/vantrel-") + (user.isEmpty() ? QStringLiteral("user") : user);
    if (const std::optional<QString> reason = FileOperations::makeFolder(dir))
        throw FileSystemError(QStringLiteral("Cannot create the report folder: ") + *reason, dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
#endif
}

// The logger is flushed first so queued records reach the file before it is listed and read. With
// no log files, no report is written and NoLogs is returned. Failures while building or writing
// are logged and rethrown. The share result maps Saved and Cancelled directly, and Failed falls
// out of the switch to SaveFailed.
QCoro::Task<LogExportService::ExportOutcome> LogExportService::exportLogsForDeveloper(QString context) {
    LoggingService::info(QStringLiteral("Starting log export for developer"));
    LoggingService::flush();
    QString reportPath;
    try {
        const ApplicationFacts app = AppInfo::instance().application();
        // exportLogFiles logs listing failures and returns an empty list instead of throwing, so
        // such a failure ends here as NoLogs.
        const QStringList logFiles = co_await LoggingService::exportLogFiles();
        if (logFiles.isEmpty()) {
            LoggingService::warning(QStringLiteral("No log files found to export"));
            co_return ExportOutcome::NoLogs;
        }
        const QString report = createDebugReport(app, logFiles);
        // The file name is fixed, so each export targets the same path in the same folder.
        reportPath = reportDirectory() + QLatin1Char('/') + kReportFileName;
        writeReport(reportPath, report.toUtf8());
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error exporting logs: ") + errorText(e));
        throw;
    }
    // Sharing runs outside the try, so an exception from it is not logged with "Error exporting
    // logs: ".
    PlatformService platform;
    const QStringList files{reportPath};
    const QString extension = QStringLiteral(".txt");
    const PlatformService::ShareOutcome shared = co_await platform.shareFiles(files, context, extension);
    switch (shared) {
    case PlatformService::ShareOutcome::Saved:
        LoggingService::info(QStringLiteral("Log export completed successfully"));
        co_return ExportOutcome::Saved;
    case PlatformService::ShareOutcome::Cancelled:
        LoggingService::info(QStringLiteral("Log export cancelled: the report was not saved"));
        co_return ExportOutcome::Cancelled;
    case PlatformService::ShareOutcome::Failed:
        break;
    }
    LoggingService::warning(QStringLiteral("Log export failed: the report could not be saved"));
    co_return ExportOutcome::SaveFailed;
}

QCoro::Task<> LogExportService::clearAllLogs() {
    try {
        // clearLogs already logs its own "Error clearing log files: " record before rethrowing.
        // This adds a second record with this service's prefix, then rethrows.
        co_await LoggingService::clearLogs();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error clearing logs: ") + errorText(e));
        throw;
    }
}
