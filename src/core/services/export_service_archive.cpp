// The roster archive (".rosz") and the army-import service's code.
#include "services/export_service.h"

#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/clipboard.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/http_client.h"
#include "platform/notifier.h"
#include "platform/share_dialogs.h"
#include "services/logging_service.h"
#include "services/platform_service.h"
#include "utils/roster_archive.h"
#include "utils/roster_files.h"
#include "utils/storage_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

namespace {
void showFailed(const QString& message) {
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Export Failed"), message));
}

// The folder is made under the system temporary path and owned by holder; destroying holder
// removes the folder and its contents, so the returned pointer is valid only while holder lives.
// Throws when the folder cannot be created.
QTemporaryDir* newExportFolder(std::unique_ptr<QTemporaryDir>& holder) {
    holder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantrel-export-XXXXXX"));
    if (!holder->isValid())
        throw AppException(QStringLiteral("Cannot create a temporary folder: ") + holder->errorString());
    return holder.get();
}

} // namespace

// Any exception from the path lookup is turned into the same "Roster file not found" error as a
// missing file, so callers see one message for both cases.
QCoro::Task<QString> ExportService::storedRosterFile(std::shared_ptr<ArmyList> armyList) {
    if (!armyList)
        throw AppException(QStringLiteral("No roster to export"));
    const QString directory = co_await getAppDataDirectory();
    QString path;
    try {
        path = RosterFiles::filePath(directory + QStringLiteral("/army_lists"), armyList->id);
    } catch (const std::exception&) {
        throw AppException(QStringLiteral("Roster file not found"));
    }
    if (!QFile::exists(path))
        throw AppException(QStringLiteral("Roster file not found"));
    co_return path;
}

// The archive's single entry is named after the sanitized roster name plus ".ros" and is stamped
// with the current UTC time.
QByteArray ExportService::buildRosterArchive(const QString& rosterName, const QByteArray& xml) {
    return RosterArchive::build(sanitizeFilename(rosterName) + QStringLiteral(".ros"), xml,
                                QDateTime::currentDateTimeUtc());
}

// Reads the stored roster, packs its bytes into "<safe name>.rosz" inside a fresh temporary folder
// and hands that file to the platform's share flow. Any exception on the way ends in a log entry
// and the "Export Failed" snackbar.
QCoro::Task<> ExportService::exportRoszFile(std::shared_ptr<ArmyList> armyList) {
    try {
        const QString file = co_await storedRosterFile(armyList);
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("Cannot read the roster file: ") + source.errorString(),
                                  file);
        // The stored file's bytes, unchanged.
        const QByteArray xml = source.readAll();
        const QByteArray archive = buildRosterArchive(armyList->name, xml);
        if (archive.isEmpty())
            throw AppException(QStringLiteral("Failed to encode archive"));
        std::unique_ptr<QTemporaryDir> holder;
        QTemporaryDir* folder = newExportFolder(holder);
        const QString path = folder->filePath(sanitizeFilename(armyList->name) + QStringLiteral(".rosz"));
        FileWriter::instance().writeWhole(path, archive);
        const QStringList files{path};
        co_await platformService().shareFiles(files, QString(), QStringLiteral(".rosz"));
        // removeFile answers a reason only when deleting fails; the folder itself goes away when
        // holder leaves scope, on the error path too.
        if (const std::optional<QString> reason = FileOperations::removeFile(path))
            throw FileSystemError(QStringLiteral("Cannot delete the temporary file: ") + *reason, path);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Roster archive export failed"),
                              LogError(error));
        showFailed(QStringLiteral("Failed to export roster: ") + errorText(error));
    }
}

// Unlike the .rosz export, this archive holds the rewritten XML rather than the stored bytes. The
// temporary folder lives only inside the inner block, so it is gone before the upload starts.
QCoro::Task<QString> ExportService::generateYellowScribeCode(std::shared_ptr<ArmyList> armyList) {
    const QString file = co_await storedRosterFile(armyList);
    QByteArray archive;
    {
        std::unique_ptr<QTemporaryDir> holder;
        QTemporaryDir* folder = newExportFolder(holder);
        const QString rewritten = _createModifiedXmlTempFile(file, armyList->name, folder->path());
        QFile modified(rewritten);
        if (!modified.open(QIODevice::ReadOnly))
            throw FileSystemError(
                QStringLiteral("Cannot read the rewritten roster: ") + modified.errorString(), rewritten);
        const QByteArray xml = modified.readAll();
        modified.close();
        archive = buildRosterArchive(armyList->name, xml);
        QFile::remove(rewritten);
    }
    if (archive.isEmpty())
        throw AppException(QStringLiteral("Failed to encode archive"));

    // The archive's raw bytes are posted to the configured army-import base, with the
    // percent-encoded file name as the "filename" query item.
    QUrl address(AppSettings::value(Setting::ArmyImportBase) + QStringLiteral("/makeArmyAndReturnCode"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("filename"),
                       QString::fromUtf8(QUrl::toPercentEncoding(sanitizeFilename(armyList->name) +
                                                                 QStringLiteral(".rosz"))));
    address.setQuery(query);
    const HttpHeaders headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}};
    // The timeout setting is clamped to at least 1 ms, so a zero or negative setting still gives a
    // positive timeout; the answer body is limited to kArmyImportMaxAnswerBytes (1 MiB).
    auto client = std::make_shared<HttpClient>(
        std::nullopt, Milliseconds(std::max(1, AppSettings::intValue(Setting::CloudRequestTimeoutMs))));
    const HttpResponse response = co_await sendHolding(client, QByteArrayLiteral("POST"), address, headers,
                                                       archive, ExportService::kArmyImportMaxAnswerBytes);
    const QString body = QString::fromUtf8(response.body);
    if (response.status != 200) {
        LoggingService::error(QStringLiteral("YellowScribe API error: ") + body);
        throw AppException(QStringLiteral("Failed to upload roster: ") + body);
    }
    // Parsed with exceptions off, so malformed JSON gives a discarded value that the next check
    // turns into an AppException. A non-null "err" wins over any code: a string is used as it is,
    // anything else is dumped as JSON, so {"err":{"n":1}} throws the text {"n":1}.
    const OrderedJson answer =
        OrderedJson::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw AppException(QStringLiteral("The army-import answer is not a JSON object"));
    if (answer.contains("err") && !answer["err"].is_null()) {
        const OrderedJson& err = answer["err"];
        throw AppException(err.is_string() ? QString::fromStdString(err.get<std::string>())
                                           : QString::fromStdString(err.dump()));
    }
    if (!answer.contains("code") || !answer["code"].is_string())
        throw AppException(QStringLiteral("The army-import answer holds no code"));
    co_return QString::fromStdString(answer["code"].get<std::string>());
}

// The share and copy actions capture the code and a shared platform service by value, so they stay
// usable after this coroutine has finished. The share action runs its task detached, with its own
// failure text.
QCoro::Task<> ExportService::exportToYellowScribe(std::shared_ptr<ArmyList> armyList) {
    try {
        const QString code = co_await generateYellowScribeCode(armyList);
        ShareDialogs::ImportCode dialog;
        dialog.code = code;
        std::shared_ptr<PlatformService> platform = sharedPlatformService();
        dialog.share = [platform, code] {
            startDetached(platform->shareText(code), QStringLiteral("Sharing the import code failed"));
        };
        dialog.copy = [code] {
            Clipboard::instance().setText(code);
            Notifier::instance().showSnackbar(
                Snackbar::onCard(QStringLiteral("Copied"), QStringLiteral("Code copied to clipboard")));
        };
        ShareDialogs::instance().showImportCode(std::move(dialog));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Army-import code export failed"),
                              LogError(error));
        showFailed(QStringLiteral("Failed to export to YellowScribe: ") + errorText(error));
    }
}
