/*
 * Runs the about screen's actions against the app-info, URL, update and log-export services. Each
 * outcome is reported through the local show helper as a 3 s snackbar. Each coroutine catches
 * std::exception from its work itself and turns it into a console line, a log line or snackbar
 * text, so a failure ends as a message instead of propagating from the awaited service call.
 */
#include "view_models/about_actions.h"

#include "platform/app_exception.h"
#include "platform/app_info.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/notifier.h"
#include "platform/url_opener.h"
#include "services/log_export_service.h"
#include "services/logging_service.h"
#include "services/update_service.h"

#include <QUrl>

namespace {

// Three snackbar looks: a neutral card, an error (which also sets isError) and the look of the
// no-updates notice.
enum class Style { Card, Error, NoUpdates };

// Every snackbar lasts 3000 ms and appears at the bottom unless a position is passed. Colours are
// given as the strings set below.
void show(const QString& title, const QString& message, Style style,
          Snackbar::Position position = Snackbar::Position::Bottom) {
    Snackbar snackbar;
    snackbar.title = title;
    snackbar.message = message;
    snackbar.duration = std::chrono::milliseconds(3000);
    snackbar.position = position;
    switch (style) {
    case Style::Card:
        snackbar.backgroundColor = QStringLiteral("cardBackground");
        snackbar.textColor = QStringLiteral("white");
        break;
    case Style::Error:
        snackbar.isError = true;
        snackbar.backgroundColor = QStringLiteral("errorBackground");
        snackbar.textColor = QStringLiteral("errorText");
        break;
    case Style::NoUpdates:
        snackbar.backgroundColor = QStringLiteral("eitherPlayerStratagem");
        snackbar.textColor = QStringLiteral("white");
        break;
    }
    Notifier::instance().showSnackbar(snackbar);
}

} // namespace

// Any std::exception from the version look-up falls through to "Unknown" after a console line.
QCoro::Task<QString> AboutActions::getVersion() {
    try {
        co_return AppInfo::instance().application().version;
    } catch (const std::exception& e) {
        Console::write(QStringLiteral("Error getting version: ") + errorText(e));
    }
    co_return QStringLiteral("Unknown");
}

void AboutActions::launchChat() {
    const QUrl invite(AppSettings::value(Setting::ChatInvite));
    // Only a false return from openPlatformDefault shows the error, placed at the top of the
    // screen instead of the bottom.
    if (!UrlOpener::instance().openPlatformDefault(invite))
        show(QStringLiteral("Error"), QStringLiteral("Could not launch Discord"), Style::Error, Snackbar::Position::Top);
}

QCoro::Task<> AboutActions::checkForUpdates(QPointer<QObject> place) {
    try {
        // When an update exists, the dialog task goes to startDetached with the label "Update
        // dialog failed", and this coroutine returns without waiting for it.
        const UpdateCheckResult result = co_await UpdateService::checkForUpdates();
        if (result.updateAvailable) {
            startDetached(UpdateService::showUpdateDialog(place), QStringLiteral("Update dialog failed"));
            co_return;
        }
        switch (result.source) {
        case UpdateCheckResult::Source::Script:
            show(QStringLiteral("No Updates"), QStringLiteral("You are running the latest version of Vantrel"),
                 Style::NoUpdates);
            co_return;
        case UpdateCheckResult::Source::NoScript:
            show(QStringLiteral("No Updates"), QStringLiteral("Update checks are not available in this installation"),
                 Style::NoUpdates);
            co_return;
        // Failed leaves the switch without logging. Only a thrown error writes the log line, and
        // both paths end in the same error snackbar.
        case UpdateCheckResult::Source::Failed:
            break;
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking for updates: ") + errorText(e));
    }
    show(QStringLiteral("Error"), QStringLiteral("Failed to check for updates"), Style::Error);
}

QCoro::Task<> AboutActions::exportLogs(QString context) {
    // Stays empty unless the export throws. The co_return in the try skips the log line and the
    // error snackbar for every normal outcome.
    QString failure;
    try {
        switch (co_await LogExportService::exportLogsForDeveloper(context)) {
        case LogExportService::ExportOutcome::Saved:
            show(QStringLiteral("Success"), QStringLiteral("Log export completed. Please share the file with the developer."),
                 Style::Card);
            break;
        case LogExportService::ExportOutcome::NoLogs:
            show(QStringLiteral("No Logs"), QStringLiteral("No log files found to export"), Style::Card);
            break;
        // Nothing is shown for these two outcomes.
        case LogExportService::ExportOutcome::Cancelled:
        case LogExportService::ExportOutcome::SaveFailed:
            break;
        }
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    LoggingService::error(QStringLiteral("Error exporting logs: ") + failure);
    show(QStringLiteral("Error"), QStringLiteral("Failed to export logs: ") + failure, Style::Error);
}

QCoro::Task<> AboutActions::clearLogs() {
    QString failure;
    try {
        // "Success" is shown only after clearAllLogs completes without throwing. A failure goes
        // only to the snackbar, not to the log.
        co_await LogExportService::clearAllLogs();
        show(QStringLiteral("Success"), QStringLiteral("All log files cleared"), Style::Card);
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    show(QStringLiteral("Error"), QStringLiteral("Failed to clear logs: ") + failure, Style::Error);
}
