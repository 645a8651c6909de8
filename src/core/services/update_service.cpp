/*
 * Checks for and installs application updates through a pluggable UpdateChecker, falling back to a
 * built-in one that runs the update scripts. The check runs the check script and parses its JSON
 * standard output into an UpdateCheckResult. Failures come back as an "error" result rather than
 * as exceptions. The dialog path awaits a check and, when an update is offered, shows a
 * non-dismissible dialog whose Update Now action starts the install detached. The install shows
 * progress, runs the install script, and ends the application on success or shows an error dialog.
 */
#include "services/update_service.h"

#include "platform/app_exception.h"
#include "platform/app_info.h"
#include "platform/app_terminator.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "services/logging_service.h"
#include "services/update_script_runner.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

#include <memory>

// The catch-all failure: no version is known, so both version fields are empty.
UpdateCheckResult UpdateCheckResult::error() {
    return {QStringLiteral("error"), QString(), QString(), false, Source::Failed};
}

namespace {

// Absent and JSON null both give the fallback; any other non-string type throws, which the checker
// turns into an error result.
QString textMember(const QJsonObject& json, const QString& key, const QString& fallback) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw AppException(QStringLiteral("\"") + key + QStringLiteral("\" is not a text"));
    return value.toString();
}

// Works like textMember but for booleans and defaults to false, so a missing updateAvailable means
// no update.
bool boolMember(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        throw AppException(QStringLiteral("\"") + key + QStringLiteral("\" is not a boolean"));
    return value.toBool();
}

// The message of an error without the "Exception: " of its logged form.
QString messageOf(const std::exception& error) {
    // An AppException's own message is preferred; other exceptions fall back to what(), decoded as
    // UTF-8 by QString::fromStdString.
    if (const auto* app = dynamic_cast<const AppException*>(&error))
        return app->message();
    return QString::fromStdString(error.what());
}

// Unlike error(), this keeps the current version and names the source of the failure.
UpdateCheckResult failedCheck(const QString& version, UpdateCheckResult::Source source) {
    return {QStringLiteral("error"), version, QString(), false, source};
}

QCoro::Task<> showDialog(DialogRequest request) {
    co_await DialogPresenter::instance().show(std::move(request));
}

// Starts the dialog without waiting for it; `what` labels the detached task if showing it fails.
void openDialog(DialogRequest request, const QString& what) {
    startDetached(showDialog(std::move(request)), what);
}

void showUpdateError(const QString& text) {
    DialogRequest request;
    request.title = QStringLiteral("Update Error");
    request.message = text;
    request.actions = {{QStringLiteral("OK"), {}}};
    openDialog(std::move(request), QStringLiteral("Update error dialog failed"));
}

// The built-in checker is used whenever no override is set; setChecker(nullptr) goes back to it.
ScriptUpdateChecker g_builtIn;
UpdateChecker* g_checker = nullptr;

UpdateChecker& checker() {
    return g_checker ? *g_checker : g_builtIn;
}

} // namespace

UpdateCheckResult UpdateCheckResult::fromJson(const QJsonObject& json) {
    UpdateCheckResult result;
    result.status = textMember(json, QStringLiteral("status"), QStringLiteral("error"));
    // The message is read only to check its type: a non-text message makes the whole reply
    // invalid, but its text is not kept.
    textMember(json, QStringLiteral("message"), QString());
    result.currentVersion = textMember(json, QStringLiteral("currentVersion"), QString());
    result.latestVersion = textMember(json, QStringLiteral("latestVersion"), QString());
    result.updateAvailable = boolMember(json, QStringLiteral("updateAvailable"));
    result.source = Source::Script;
    return result;
}

QString UpdateService::fourPartVersion(const QString& version) {
    if (version.split(QLatin1Char('.')).size() == 3)
        return version + QStringLiteral(".0");
    return version;
}

QCoro::Task<UpdateCheckResult> ScriptUpdateChecker::checkForUpdates() {
    try {
        const QString version = UpdateService::fourPartVersion(AppInfo::instance().application().version);
        LoggingService::debug(QStringLiteral("Current version: ") + version);
        UpdateScriptRunner runner(AppInfo::instance().executableDirectory());
        const std::optional<QString> script = runner.findScript(UpdateScriptRunner::Step::Check);
        // A missing or refused script is returned as NoScript with the known version and does not
        // go through the catch below.
        if (!script)
            co_return failedCheck(version, UpdateCheckResult::Source::NoScript);
        const ProcessResult run = co_await runner.run(UpdateScriptRunner::Step::Check, *script);
        switch (run.status) {
        case ProcessResult::Status::Exited:
            break;
        case ProcessResult::Status::FailedToStart:
            throw AppException(QStringLiteral("The check script could not start: ") + run.errorText);
        case ProcessResult::Status::Crashed:
        case ProcessResult::Status::TimedOut:
        case ProcessResult::Status::OutputTooLarge:
            throw AppException(QStringLiteral("The check script failed: ") + run.errorText);
        }
        // A completed run with a nonzero exit code is logged and reported as Failed with the
        // version. Runs that could not finish throw above and end in the generic error result.
        if (run.exitCode != 0) {
            LoggingService::warning(QStringLiteral("Update check script exited with code ") +
                                    QString::number(run.exitCode));
            co_return failedCheck(version, UpdateCheckResult::Source::Failed);
        }
        // Output is decoded with the system codec, then re-encoded as UTF-8 because QJsonDocument
        // parses bytes; an array or blank output fails the object check and throws.
        QStringDecoder decoder(QStringDecoder::System);
        const QString output = decoder.decode(run.standardOutput);
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw AppException(QStringLiteral("The check script printed no JSON object"));
        co_return UpdateCheckResult::fromJson(document.object());
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Update check failed: ") + errorText(e));
    }
    // This line is reached only after a caught exception, since every other path returns inside
    // the try.
    co_return UpdateCheckResult::error();
}

QCoro::Task<> ScriptUpdateChecker::showUpdateDialog(QPointer<QObject> place) {
    const UpdateCheckResult result = co_await checkForUpdates();
    // A destroyed place ends the call without a dialog, as does an error or an up-to-date result.
    if (!result.updateAvailable || !place)
        co_return;
    DialogRequest request;
    request.title = QStringLiteral("Update Available");
    request.message = QStringList{QStringLiteral("A new version of Vantrel is available!"),
                                  QString(),
                                  QStringLiteral("Current version: ") + result.currentVersion,
                                  QStringLiteral("Latest version: ") + result.latestVersion,
                                  QString(),
                                  QStringLiteral("The application will:"),
                                  QStringLiteral("1. Close"),
                                  QStringLiteral("2. Download and install the update in the background"),
                                  QStringLiteral("3. Restart automatically when ready"),
                                  QString(),
                                  QStringLiteral("Note: Your data and settings will be preserved.")}
                          .join(QLatin1Char('\n'));
    request.dismissible = false;
    // A separate QPointer is captured so the install started later can still tell whether the
    // place has been destroyed.
    QPointer<QObject> target = place;
    request.actions = {
        {QStringLiteral("Later"), {}},
        {QStringLiteral("Update Now"),
         [target] { startDetached(ScriptUpdateChecker::install(target), QStringLiteral("Update failed")); }},
    };
    openDialog(std::move(request), QStringLiteral("Update dialog failed"));
}

QCoro::Task<> ScriptUpdateChecker::install(QPointer<QObject> place) {
    // Shared so that the progress dialog and this coroutine both hold the closer; calling it
    // dismisses the progress dialog before an error dialog takes its place.
    auto closer = std::make_shared<DialogCloser>();
    DialogRequest progress;
    progress.message = QStringLiteral("Downloading update...");
    progress.showsProgress = true;
    progress.dismissible = false;
    progress.closer = closer;
    openDialog(std::move(progress), QStringLiteral("Update progress dialog failed"));
    try {
        UpdateScriptRunner runner(AppInfo::instance().executableDirectory());
        const std::optional<QString> script = runner.findScript(UpdateScriptRunner::Step::Install);
        if (!script) {
            // When the place is gone, no error dialog is shown at all.
            if (!place)
                co_return;
            (*closer)();
            showUpdateError(QStringLiteral("Update script not found. Please download the update manually."));
            co_return;
        }
        LoggingService::info(QStringLiteral("Starting Windows update process..."));
        QCoro::Task<ProcessResult> running = runner.run(UpdateScriptRunner::Step::Install, *script);
        // The run is created before these pauses and awaited only after them, so the progress
        // message stays up for at least 1.5 s.
        co_await sleepFor(Milliseconds(500));
        co_await sleepFor(Milliseconds(1000));
        const ProcessResult run = co_await std::move(running);
        if (run.status == ProcessResult::Status::FailedToStart)
            throw AppException(run.errorText);
        // Only a clean exit with code 0 ends the application; a crash, timeout or nonzero code
        // falls through to the thrown error.
        if (run.status == ProcessResult::Status::Exited && run.exitCode == 0) {
            LoggingService::info(QStringLiteral("Update process started successfully, exiting application"));
            AppTerminator::instance().terminate(0);
            co_return;
        }
        LoggingService::error(QStringLiteral("Update process exited with error code: ") +
                              QString::number(run.exitCode));
        throw AppException(QStringLiteral("Update process failed to start (exit code: ") +
                           QString::number(run.exitCode) + QLatin1Char(')'));
    } catch (const std::exception& e) {
        // Every failure, including FailedToStart with its bare error text, ends here and becomes
        // one error dialog worded from messageOf.
        LoggingService::error(QStringLiteral("Failed to start update process: ") + errorText(e));
        if (!place)
            co_return;
        (*closer)();
        showUpdateError(QStringLiteral("An error occurred while starting the update: ") + messageOf(e) +
                        QStringLiteral("\n\nPlease try downloading the update manually from the releases page."));
    }
}

QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdates() {
    try {
        // The catch covers an installed checker, which may throw where the built-in one returns
        // error().
        co_return co_await checker().checkForUpdates();
    } catch (const std::exception&) {
        co_return UpdateCheckResult::error();
    }
}

QCoro::Task<> UpdateService::showUpdateDialog(QPointer<QObject> place) {
    co_await checker().showUpdateDialog(place);
}

// The pointer is not owned; the caller must keep the checker alive until it is replaced or reset
// to nullptr.
void UpdateService::setChecker(UpdateChecker* updateChecker) {
    g_checker = updateChecker;
}
