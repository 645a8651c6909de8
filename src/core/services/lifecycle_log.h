#pragma once

#include <QString>

// The life-cycle log: app_log.txt in the application-data directory, one
// entry "[<local ISO time>] <message>" a line. It is kept beside the log and
// follows its rules: above LoggingService::kMaxFileSize bytes it moves to
// app_log_1.txt (replacing the older one) before the next entry, and clearing
// the logs deletes both files.
class LifecycleLog {
public:
    static constexpr QLatin1String kFileName{"app_log.txt"};
    static constexpr QLatin1String kOlderFileName{"app_log_1.txt"};

    // Appends one entry, creating the file when it is missing. Every failure
    // is ignored: the life-cycle log never disturbs its caller.
    static void append(const QString& message);
    // Deletes both files; throws AppException when one cannot be deleted.
    static void clear();
    // Makes LoggingService::clearLogs clear the life-cycle log too (idempotent).
    static void clearWithLogs();

    static QString filePath();
};
