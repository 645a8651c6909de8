/*
 * Runs the import of a shared roster as one coroutine. It checks the text and the busy flag,
 * probes connectivity, extracts an id and fetches the share document through the controller's
 * cloud service. It then checks that the needed game system is downloaded, parses and stores the
 * roster, reloads the summaries and emits imported. Each early exit shows one snackbar through the
 * local helper, and a scoped guard clears the busy and importing flags on every exit. The
 * controller is held through a QPointer and checked again after the awaits that come before its
 * next use.
 */
#include "view_models/shared_list_import.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/connectivity.h"
#include "platform/notifier.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/logging_service.h"
#include "services/shared_army_list.h"
#include "utils/list_utils.h"

#include <QRegularExpression>

namespace {
// Every snackbar built here is marked as an error; the default duration is 3 s.
void snackbar(const QString& title, const QString& message, std::chrono::milliseconds duration = std::chrono::milliseconds(3000)) {
    Snackbar bar;
    bar.title = title;
    bar.message = message;
    bar.isError = true;
    bar.duration = duration;
    Notifier::instance().showSnackbar(bar);
}

} // namespace

void SharedListImport::showOffline() {
    snackbar(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."));
}

void SharedListImport::showNotFound() { snackbar(QStringLiteral("Error"), QStringLiteral("List not found.")); }

void SharedListImport::showGameSystemRequired(const QString& gameSystem) {
    snackbar(QStringLiteral("Game System Required"),
             QStringLiteral("Please download the ") + gameSystem + QStringLiteral(" game system first."));
}

// The failure bar stays 4 s, longer than the others, and shows the mapped message rather than the
// raw error text.
void SharedListImport::showFailed(const QString& errorText) {
    snackbar(QStringLiteral("Import Failed"), failureMessage(errorText), std::chrono::milliseconds(4000));
}

SharedListImport::SharedListImport(AppController* controller, QObject* parent)
    : QObject(parent), m_controller(controller) {}

// Emits only on a real change, so the guard's setImporting(false) after an offline exit, where
// importing was never set, emits nothing.
void SharedListImport::setImporting(bool importing) {
    if (m_importing == importing)
        return;
    m_importing = importing;
    emit importingChanged(importing);
}

// The downloaded game systems are compared with this exact result, not with the name stored in the
// share document.
QString SharedListImport::requiredGameSystem(const QString& gameSystemName) {
    return AppController::fixGameSystemName(gameSystemName);
}

QString SharedListImport::failureMessage(const QString& errorText) {
    // The digits of an address in the text (a port such as 40123) are no
    // status: addresses are left out before the checks.
    static const QRegularExpression kAddress(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S*"));
    const QString text = QString(errorText).remove(kAddress);
    // The order of checks decides the message: a text holding both "401" and "timed out" gives the
    // authentication message.
    if (text.contains(QLatin1String("401")) || text.contains(QLatin1String("UNAUTHENTICATED")))
        return QStringLiteral("Authentication error. Please try again.");
    if (text.contains(QLatin1String("404")))
        return QStringLiteral("List not found. Please check the ID and try again.");
    // A service that answers late or never is a network failure too.
    if (text.contains(QLatin1String("network")) || text.contains(QLatin1String("connection")) ||
        text.contains(QLatin1String("timed out")) || text.contains(QLatin1String("deadline")))
        return QStringLiteral("Network error. Please check your connection and try again.");
    // Any other text, for example the local "No controller" error, ends here.
    return QStringLiteral("Failed to import list");
}

// An ignored press leaves both flags untouched and shows nothing.
QCoro::Task<SharedListImport::Outcome> SharedListImport::importList(QString text, std::function<void()> beforeReload) {
    if (text.isEmpty() || m_busy)
        co_return Outcome::Ignored;
    // Busy from here, so a second press while the probe answers is ignored
    // too; the importing flag shows once the device is found online.
    m_busy = true;
    // The object may be destroyed while the coroutine is suspended; self lets the guard and the
    // signal check for that.
    QPointer<SharedListImport> self(this);
    // Its destructor runs on every co_return, including after the catch block, and resets busy and
    // importing only while the object still exists.
    struct Release {
        QPointer<SharedListImport> owner;
        ~Release() {
            if (owner) {
                owner->m_busy = false;
                owner->setImporting(false);
            }
        }
    } release{self};

    try {
        // An offline device never sets the importing flag.
        if (!co_await ConnectivityProbe::instance().isOnline()) {
            showOffline();
            co_return Outcome::Offline;
        }
        setImporting(true);
        // A local guarded copy, so each check after a co_await sees whether the controller has
        // been destroyed in the meantime.
        const QPointer<AppController> controller = m_controller;
        if (!controller)
            throw AppException(QStringLiteral("No controller"));
        // An empty id ends as NotFound before any request is made.
        const QString id = extractListIdFromUrl(text);
        if (id.isEmpty()) {
            // Not a plain id: nothing is sent.
            showNotFound();
            co_return Outcome::NotFound;
        }
        // An empty optional means the share document was not found; errors thrown by the call go
        // to the catch block instead.
        const std::optional<SharedArmyList> shared = co_await controller->firebaseService().getSharedList(id);
        if (!shared) {
            showNotFound();
            co_return Outcome::NotFound;
        }
        // A throw here is reported as "Failed to import list", since "No controller" matches none
        // of the mapped patterns.
        if (!controller)
            throw AppException(QStringLiteral("No controller"));
        const QString required = requiredGameSystem(shared->gameSystemName);
        const QStringList downloaded = co_await controller->gameSystemService().getDownloadedGameSystems();
        if (!downloaded.contains(required)) {
            showGameSystemRequired(required);
            co_return Outcome::GameSystemMissing;
        }
        // Size and depth caps, no DTD: the text comes from outside.
        auto roster = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(shared->rosterData));
        if (!controller)
            throw AppException(QStringLiteral("No controller"));
        // The roster is stored before beforeReload runs, so a dialog closed there closes only
        // after a successful store.
        const QString rosterId = co_await controller->importArmyList(roster);
        if (beforeReload)
            beforeReload();
        // If the controller is gone, the reload is skipped but the outcome is still Imported.
        if (controller)
            co_await controller->loadArmyLists();
        // The signal is emitted only if this object survived the awaits.
        if (self)
            emit self->imported(rosterId);
        co_return Outcome::Imported;
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        LoggingService::error(QStringLiteral("Import list error: ") + text);
        showFailed(text);
    }
    // Reached only after the catch block.
    co_return Outcome::Failed;
}
