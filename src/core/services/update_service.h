#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

// The outcome of an application update check.
struct UpdateCheckResult {
    QString status;
    QString currentVersion;
    QString latestVersion;
    bool updateAvailable = false;
    // Where the answer came from: the check script, no check script at all
    // (an installation without the update scripts), or a failed check.
    enum class Source { Script, NoScript, Failed };
    Source source = Source::Script;

    // What a failed check answers: status "error", no versions, no update.
    static UpdateCheckResult error();
    // Reads the check script's JSON object: "status" (default "error"),
    // "message" (read and dropped), "currentVersion", "latestVersion" (texts,
    // default empty) and "updateAvailable" (boolean, default false); absent
    // and null take the default. A value of another kind throws.
    static UpdateCheckResult fromJson(const QJsonObject& json);
};

// Where the checks go. The built-in checker runs the update scripts beside
// the executable (UpdateScriptRunner); tests install a fake.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    // Never fails: any failure answers a result without an update.
    virtual QCoro::Task<UpdateCheckResult> checkForUpdates() = 0;
    // Checks again and, when an update is available and `place` still exists,
    // opens the update dialog.
    virtual QCoro::Task<> showUpdateDialog(QPointer<QObject> place) = 0;
};

// The application update. The check script says whether a newer release
// exists; the update dialog's "Update Now" runs the install script and ends
// the application (AppTerminator) once the script has set the update going.
class UpdateService {
public:
    static QCoro::Task<UpdateCheckResult> checkForUpdates();
    static QCoro::Task<> showUpdateDialog(QPointer<QObject> place);

    // Installs a checker (nullptr restores the built-in one). The caller keeps ownership.
    static void setChecker(UpdateChecker* checker);

    // The application's version as the checks report it: ".0" appended to a
    // version of exactly three "."-separated parts.
    static QString fourPartVersion(const QString& version);
};

// The built-in checker: the update scripts in the executable's folder.
class ScriptUpdateChecker final : public UpdateChecker {
public:
    QCoro::Task<UpdateCheckResult> checkForUpdates() override;
    QCoro::Task<> showUpdateDialog(QPointer<QObject> place) override;

    // "Update Now": the progress dialog, the install script, then the end of
    // the application, or the "Update Error" dialog.
    static QCoro::Task<> install(QPointer<QObject> place);
};
