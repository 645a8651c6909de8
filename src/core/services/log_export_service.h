#pragma once

#include "platform/app_info.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// The debug report for the developers and the clearing of all log files.
// The report gathers the application's and the platform's facts, a summary
// of the log files, the newest log in full and the update scripts' logs
// ("update.log", "update_check.log" beside the executable); every line goes
// through the log's secret redaction. It is written to
// "vantrel_debug_report.txt" in a per-user folder of the temporary directory
// (folder 0700, file 0600) and offered through the save dialog.
class LogExportService {
public:
    static constexpr QLatin1String kReportFileName{"vantrel_debug_report.txt"};

    // How an export ended. Failures throw (after "Error exporting logs: " is
    // logged); a failed copy to the chosen place is shown by the save dialog.
    enum class ExportOutcome { NoLogs, Saved, Cancelled, SaveFailed };

    static QCoro::Task<ExportOutcome> exportLogsForDeveloper(QString context = {});
    // Deletes every log file; throws (after logging "Error clearing logs: ")
    // when one cannot be deleted.
    static QCoro::Task<> clearAllLogs();

    // The report text for `logFiles` (newest first, at least one), with the
    // platform facts, the executable's folder and the time from their seams.
    // Throws when a fact, or a log file's size or date, cannot be read.
    static QString createDebugReport(const ApplicationFacts& app, const QStringList& logFiles);

    // The per-user folder the report is written to (created 0700 on demand;
    // refused when it is not our own plain folder). Throws on failure.
    static QString reportDirectory();

    // Local ISO-8601 time: date, "T", time with milliseconds, three more
    // digits when the microseconds are not zero, no zone designator.
    static QString formatTime(TimePoint time);
    // Kilobytes with exactly two decimals ("1.50" for 1,536 bytes).
    static QString formatKilobytes(qint64 bytes);
};
