#pragma once

#include "platform/app_exception.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

// The error attached to a log record: any caught error or a plain text.
class LogError {
public:
    LogError(const QString& text) : m_text(text) {}
    LogError(const char* text) : m_text(QString::fromUtf8(text)) {}
    LogError(const std::exception& error) : m_text(errorText(error)) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The one logging facade. Records go to logs/vantrel.log under the
// application-data directory, rotated above 5 MiB with three older files.
// A call only builds the record; one serialised writer on the event loop
// appends and rotates, so records are never reordered or lost across a
// rotation, and a logging call never blocks on the disk or throws.
class LoggingService {
public:
    enum class Level { Fine = 500, Info = 800, Warning = 900, Severe = 1000 };

    static constexpr qint64 kMaxFileSize = 5'242'880;
    static constexpr int kOlderFiles = 3;

    static void initialize();
    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message);
    static void error(const QString& message, std::optional<LogError> error = std::nullopt,
                      std::optional<QString> stackTrace = std::nullopt);

    // Log files (".log" files of the logs folder), newest first. A folder
    // that cannot be listed is logged ("Error exporting log files: " and the
    // system's reason) and lists nothing.
    static QCoro::Task<QStringList> exportLogFiles();
    // Deletes the log files, then runs the clear hooks. A logs folder that
    // cannot be listed, a file that cannot be deleted (both with the system's
    // reason), or a failing hook, is logged ("Error clearing log files: ")
    // and thrown on to the caller.
    static QCoro::Task<> clearLogs();

    // Other logs kept beside this one (the life-cycle log) register how they
    // are cleared; clearLogs runs each hook after deleting the log files. A
    // hook throws to report a failure. Registering a name again replaces
    // its hook.
    static void setClearHook(const QString& name, std::function<void()> hook);

    // A time as log entries write it: local, ISO 8601 with six fraction
    // digits and no zone designator.
    static QString formatLocalTime(TimePoint time);

    // Values that must never reach a log file (tokens, keys, passwords).
    // Every occurrence in a message or error text is written as "[redacted]".
    static void addSecret(const QString& secret);
    // `text` with every registered secret written as "[redacted]".
    static QString redactSecrets(const QString& text);

    // The level as a record writes it ("FINE", "INFO", "WARNING", "SEVERE").
    static QString levelName(Level level);

    // Sees every logging call as it is made, debug lines included and before
    // redaction (tests install one to read lines below the file's level).
    using Observer = std::function<void(Level level, const QString& message, const QString& error)>;
    static void setObserver(Observer observer);

    // Writes every queued record now (tests, and before the process ends).
    static void flush();
    // Path of the current log file, empty while file logging is unattached or off.
    static QString currentLogFile();
    static bool isFileLoggingAttached();

    // Forgets all state (tests only): unattached, uninitialised, no records queued.
    static void resetForTests();
};
