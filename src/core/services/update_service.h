#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

// The outcome of an application update check.
struct UpdateCheckResult {
    QString status;
    QString currentVersion;
    QString latestVersion;
    bool updateAvailable = false;

    // What a failed check answers: status "error", no versions, no update.
    static UpdateCheckResult error();
};

// Where the checks go. Stand-in: the application update (scripts installed
// beside the executable) lands with the settings and support screens; until
// then the built-in checker answers every check as failed and shows nothing.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    // Never fails: any failure answers UpdateCheckResult::error().
    virtual QCoro::Task<UpdateCheckResult> checkForUpdates() = 0;
    // Checks again and, when an update is available and `place` still exists,
    // opens the update dialog.
    virtual QCoro::Task<> showUpdateDialog(QPointer<QObject> place) = 0;
};

class UpdateService {
public:
    static QCoro::Task<UpdateCheckResult> checkForUpdates();
    static QCoro::Task<> showUpdateDialog(QPointer<QObject> place);

    // Installs a checker (nullptr restores the built-in one). The caller keeps ownership.
    static void setChecker(UpdateChecker* checker);
};
