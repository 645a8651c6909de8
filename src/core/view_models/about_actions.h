#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

// The about screen's actions and what each tells the user (snackbars of 3 s).
// The screen only forwards its button presses here.
namespace AboutActions {

// The running application's version; "Unknown" (and the console line
// "Error getting version: <error>") when the platform cannot tell.
QCoro::Task<QString> getVersion();

// Opens the community chat invite (Setting::ChatInvite) in the platform's
// default way; "Error" / "Could not launch Discord" at the top when it cannot.
void launchChat();

// "Check for Updates": with an update, the update dialog (checked once more);
// otherwise "No Updates" (the newest version, or no update checks in this
// installation) or "Error" / "Failed to check for updates" for a failed check.
QCoro::Task<> checkForUpdates(QPointer<QObject> place);

// "Export Logs": "Success" only once the report was saved, "No Logs" without
// log files, nothing when the save dialog was closed (or reported its own
// failure), "Error" / "Failed to export logs: <error>" when the export failed.
QCoro::Task<> exportLogs(QString context);

// "Clear Logs" (no question): "Success" / "All log files cleared", or
// "Error" / "Failed to clear logs: <error>".
QCoro::Task<> clearLogs();

} // namespace AboutActions
