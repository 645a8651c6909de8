// The web share link: the upload of a snapshot, the share dialog and its QR code.
#include "services/export_service.h"

#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/clipboard.h"
#include "platform/connectivity.h"
#include "platform/console.h"
#include "platform/dialog_presenter.h"
#include "platform/file_writer.h"
#include "platform/http_client.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "platform/share_dialogs.h"
#include "platform/stack_trace.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/platform_service.h"
#include "services/shared_army_list.h"
#include "utils/qr_code.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

// Created on first use, then cached: an instance already in the service registry is reused,
// otherwise a new one is made and registered so other registry users get the same one.
std::shared_ptr<FirebaseRestService> ExportService::_getFirebaseService() {
    if (!m_firebaseService) {
        LoggingService::debug(
            QStringLiteral("[ExportService] FirebaseService not found, initializing on demand"));
        ServiceRegistry& registry = ServiceRegistry::instance();
        if (registry.isRegistered<FirebaseRestService>()) {
            m_firebaseService = registry.shared<FirebaseRestService>();
        } else {
            m_firebaseService = std::make_shared<FirebaseRestService>();
            registry.put<FirebaseRestService>(m_firebaseService);
        }
    }
    return m_firebaseService;
}

// A null roster throws; every failure, that one included, is logged and rethrown to the awaiting
// caller. The snapshot carries XML generated from the roster as it is now.
QCoro::Task<QString> ExportService::generateWebLink(std::shared_ptr<ArmyList> armyList) {
    try {
        if (!armyList)
            throw AppException(QStringLiteral("No roster to share"));
        Console::write(QStringLiteral("[ExportService] Generating web link for army list: ") +
                       armyList->name);
        std::shared_ptr<FirebaseRestService> client = _getFirebaseService();
        const QString xml = ArmyListParser::generateXml(*armyList);
        SharedArmyList snapshot = co_await SharedArmyList::fromArmyList(armyList, xml);
        const QString link = co_await client->createSharedList(std::move(snapshot));
        LoggingService::info(QStringLiteral("[ExportService] Web link generated successfully"));
        co_return link;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Error generating web link: ") +
                              errorText(error));
        throw;
    }
}

// ---- The web share dialog --------------------------------------------------------

namespace {

// Wraps the presenter call in its own task so callers can start it detached without awaiting the
// answer.
QCoro::Task<> showNotice(DialogRequest request) {
    co_await DialogPresenter::instance().show(std::move(request));
}

void showSimpleDialog(const QString& title, const QString& message) {
    DialogRequest request;
    request.title = title;
    request.message = message;
    request.actions = {DialogAction{QStringLiteral("OK"), {}}};
    // Not awaited: the dialog runs on its own, and a failure is reported under the given message.
    startDetached(showNotice(std::move(request)), QStringLiteral("Share dialog failed"));
}

void showShareFailed(const QString& message) {
    Notifier::instance().showSnackbar(
        Snackbar::error(QStringLiteral("Share Failed"), message, std::chrono::milliseconds(5000)));
}
} // namespace

QCoro::Task<> ExportService::_checkShareServiceReachable() {
    LoggingService::debug(QStringLiteral("[ExportService] Testing Firebase endpoint connectivity..."));
    const QUrl base(AppSettings::value(Setting::FirestoreBase));
    // Only scheme, host and port of the configured base are kept; the request goes to the root
    // path.
    QUrl root;
    root.setScheme(base.scheme());
    root.setHost(base.host());
    root.setPort(base.port());
    root.setPath(QStringLiteral("/"));
    auto client = std::make_shared<HttpClient>(std::nullopt, kReachabilityLimit);
    const HttpHeaders headers{{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Vantrel/1.0")}};
    const std::optional<HttpResponse> response = co_await withTimeout(
        sendHolding(client, QByteArrayLiteral("GET"), root, headers), kReachabilityLimit);
    // No response within kReachabilityLimit gives an empty result. Status 200 or 404 both count as
    // reachable, since either is an answer from the server; any other status throws.
    if (!response)
        throw AppException(QStringLiteral("Firebase endpoint not reachable: no answer within 5 s"));
    if (response->status != 200 && response->status != 404)
        throw AppException(QStringLiteral("Firebase endpoint not reachable"));
    LoggingService::debug(QStringLiteral("[ExportService] Firebase endpoints are reachable"));
}

QCoro::Task<> ExportService::showWebSharingDialog(QPointer<QObject> context,
                                                  std::shared_ptr<ArmyList> armyList) {
    // Every failure ends in an error snackbar; none reaches the caller.
    try {
        if (!armyList)
            throw AppException(QStringLiteral("No roster to share"));
        LoggingService::info(QStringLiteral("[ExportService] Starting web sharing process for army list: ") +
                             armyList->name);
        LoggingService::debug(QStringLiteral("[ExportService] Army list details - ID: ") + armyList->id +
                              QStringLiteral(", Game System: ") + armyList->gameSystemName);
        co_await _generateAndShowWebShare(context, armyList);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Error during sharing process: ") +
                              errorText(error));
        showShareFailed(QStringLiteral("Failed to generate shareable content: ") + errorText(error));
    }
}

// Order: online check, reachability check, progress dialog, upload, QR image in a private folder,
// then the result dialog. Either failed check ends with a plain dialog and no upload.
QCoro::Task<> ExportService::_generateAndShowWebShare(QPointer<QObject>, std::shared_ptr<ArmyList> armyList) {
    LoggingService::info(QStringLiteral("[ExportService] Performing web sharing for army list: ") +
                         armyList->name);
    // Declared outside the try so the error path can close the progress dialog once it shows; it
    // stays null on the early exits.
    std::shared_ptr<DialogCloser> closer;
    try {
        if (!co_await ConnectivityProbe::instance().isOnline()) {
            showSimpleDialog(
                QStringLiteral("No Internet Connection"),
                QStringLiteral("Web sharing requires an internet connection. Please connect to the "
                               "internet and try again."));
            co_return;
        }
        bool reachable = true;
        // A failed check becomes a flag, so it ends in an explanatory dialog rather than the error
        // snackbar.
        try {
            co_await _checkShareServiceReachable();
        } catch (const std::exception& error) {
            LoggingService::warning(QStringLiteral("[ExportService] Firebase connectivity test failed: ") +
                                    errorText(error));
            reachable = false;
        }
        if (!reachable) {
            showSimpleDialog(
                QStringLiteral("Connection Issue"),
                QStringLiteral("Unable to connect to web sharing services. Please check your internet "
                               "connection and try again."));
            co_return;
        }

        // The progress dialog cannot be dismissed by the user, so the closer is invoked after the
        // link is made and in the catch below.
        closer = std::make_shared<DialogCloser>();
        DialogRequest progress;
        progress.message = QStringLiteral("Generating shareable link...");
        progress.items = {QStringLiteral("Preparing army list: ") + armyList->name};
        progress.showsProgress = true;
        progress.dismissible = false;
        progress.closer = closer;
        startDetached(showNotice(std::move(progress)), QStringLiteral("Share progress dialog failed"));

        QString link;
        try {
            std::shared_ptr<FirebaseRestService> client = _getFirebaseService();
            const QString xml = ArmyListParser::generateXml(*armyList);
            SharedArmyList snapshot = co_await SharedArmyList::fromArmyList(armyList, xml);
            link = co_await client->createSharedList(std::move(snapshot));
        } catch (const std::exception& error) {
            LoggingService::error(QStringLiteral("[ExportService] Error in createSharedList: ") +
                                  errorText(error));
            LoggingService::error(QStringLiteral("[ExportService] Stack trace: ") + currentStackTrace());
            throw;
        }
        LoggingService::info(QStringLiteral("[ExportService] Web link generated successfully"));
        (*closer)();

        // A link that cannot be encoded and an image that cannot be rendered both end as an empty
        // PNG and throw.
        const std::optional<QrMatrix> matrix = QrCode::encode(link.toUtf8());
        const QByteArray png =
            matrix ? ShareDialogs::instance().renderQrPng(*matrix, kQrImagePixels) : QByteArray();
        if (png.isEmpty())
            throw AppException(QStringLiteral("Failed to generate QR code image"));

        // A folder of our own (mode 0700); it goes, with the image, when the
        // result dialog closes, however it closes.
        auto folder =
            std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantrel-share-XXXXXX"));
        if (!folder->isValid())
            throw AppException(QStringLiteral("Cannot create a temporary folder: ") + folder->errorString());
        const QString path = folder->filePath(qrFileName(armyList->id));
        FileWriter::instance().writeWhole(path, png);

        ShareDialogs::WebShareResult result;
        result.rosterName = armyList->name;
        result.link = link;
        result.qrImagePath = path;
        // Captures the link by value; an empty link leaves the clipboard as it is.
        result.copy = [link] {
            if (link.isEmpty())
                return;
            Clipboard::instance().setText(link);
            Notifier::instance().showSnackbar(
                Snackbar::onCard(QStringLiteral("Copied"), QStringLiteral("Link copied to clipboard")));
        };
        std::shared_ptr<PlatformService> platform = sharedPlatformService();
        result.share = [platform, path] {
            startDetached(
                [](std::shared_ptr<PlatformService> service, QString file) -> QCoro::Task<> {
                    const QStringList files{file};
                    co_await service->shareFiles(files, QString(), QStringLiteral(".png"));
                }(platform, path),
                QStringLiteral("Sharing the QR code failed"));
        };
        // Keeps the folder alive until the dialog closes; removing and resetting it makes a second
        // call do nothing.
        result.closed = [folder]() mutable {
            if (folder) {
                folder->remove();
                folder.reset();
            }
        };
        ShareDialogs::instance().showWebShareResult(std::move(result));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Error during sharing process: ") +
                              errorText(error));
        LoggingService::error(QStringLiteral("[ExportService] Stack trace: ") + currentStackTrace());
        if (closer)
            (*closer)();
        showShareFailed(QStringLiteral("Failed to generate shareable content: ") + errorText(error));
    }
}

// Dots that survive sanitizeFilename become underscores, so the only dot in the name is the one
// before png.
QString ExportService::qrFileName(const QString& rosterId) {
    // Roster ids are plain; anything else is made safe all the same.
    return QStringLiteral("qr_") + sanitizeFilename(rosterId).replace(QLatin1Char('.'), QLatin1Char('_')) +
           QStringLiteral(".png");
}
