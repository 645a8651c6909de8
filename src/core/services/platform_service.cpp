/*
 * Offers files and texts for sharing on the desktop. shareFiles takes the first path, splits its
 * name, fills a save-file request and awaits FileDialog. It then copies the source over the chosen
 * target through FileWriter and reports the result with a snackbar. shareText builds a two-action
 * dialog and hands it to a detached task, so it returns before the dialog closes. Any
 * std::exception thrown between building the request and finishing the copy becomes the "Error"
 * snackbar and the Failed outcome rather than leaving the coroutine.
 */
#include "services/platform_service.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/clipboard.h"
#include "platform/dialog_presenter.h"
#include "platform/file_dialog.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "services/logging_service.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Every snackbar of this file sits at the bottom; isError marks only the failure one.
void showSnackbar(const QString& title, const QString& message, bool isError = false) {
    Snackbar snackbar;
    snackbar.title = title;
    snackbar.message = message;
    snackbar.position = Snackbar::Position::Bottom;
    snackbar.isError = isError;
    Notifier::instance().showSnackbar(snackbar);
}

// Reads the source whole before the target is replaced, so choosing the
// source itself as the target keeps it intact.
void copyReplacing(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + in.errorString(), source);
    // readAll hands back whatever it got even when reading stops early, so error() is checked
    // afterwards; otherwise a partial copy would replace the target.
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read file: ") + in.errorString(), source);
    // The source is closed before the target, possibly the same file, is written.
    in.close();
    FileWriter::instance().writeWhole(target, content);
}

// Kept as its own coroutine so shareText can start it detached; the request is moved into the
// coroutine frame.
QCoro::Task<> showShareDialog(DialogRequest request) {
    co_await DialogPresenter::instance().show(std::move(request));
}

} // namespace

std::pair<QString, QString> PlatformService::splitFileName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Examples: "report.tar.gz" gives ("report.tar", ".gz"); ".bashrc" has its dot at 0 and gives
    // (".bashrc", ""); "notes" has no dot (-1) and gives ("notes", "").
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QCoro::Task<PlatformService::ShareOutcome> PlatformService::shareFiles(QStringList filePaths, QString context,
                                                                        QString defaultExtension) {
    Q_UNUSED(context);
    if (filePaths.isEmpty())
        co_return ShareOutcome::Cancelled;
    try {
        const QString source = filePaths.first();
        auto [baseName, extension] = splitFileName(source);
        LoggingService::info(QStringLiteral("File name: ") + baseName);
        LoggingService::info(QStringLiteral("Extension: ") + extension);
        // A source without an extension is offered as its base name plus defaultExtension, ".pdf"
        // unless the caller gives another.
        if (extension.isEmpty()) {
            LoggingService::info(QStringLiteral("No extension detected, using default extension: ") +
                                 defaultExtension);
            extension = defaultExtension;
        }
        const QString suggestedName = baseName + extension;
        LoggingService::info(QStringLiteral("File name with extension: ") + suggestedName);

        SaveFileRequest request;
        request.suggestedName = suggestedName;
        request.filterLabel = QStringLiteral("Files");
        // The filter wants the extension without its point, so ".pdf" becomes "pdf". A default
        // given without a point is kept as it is, and an empty one leaves the request with no
        // extension list.
        const QString filterExtension = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
        if (!filterExtension.isEmpty())
            request.extensions = QStringList{filterExtension};
        const std::optional<QString> target = co_await FileDialog::instance().getSaveFileName(request);
        // Both no answer and an empty path count as cancelled, and no snackbar is shown.
        if (!target || target->isEmpty())
            co_return ShareOutcome::Cancelled;

        copyReplacing(source, *target);
        showSnackbar(QStringLiteral("Success"), QStringLiteral("File saved successfully"));
        co_return ShareOutcome::Saved;
    } catch (const std::exception& e) {
        showSnackbar(QStringLiteral("Error"), QStringLiteral("Failed to save file: ") + errorText(e), true);
    }
    co_return ShareOutcome::Failed;
}

QCoro::Task<> PlatformService::shareText(QString text) {
    DialogRequest request;
    request.title = QStringLiteral("Share Content");
    request.message = text;
    request.messageAsTextBlock = true;
    request.actions = {
        {QStringLiteral("Copy to Clipboard"),
         [text] {
             // The lambda holds its own copy of text, so it still works after shareText has
             // returned.
             Clipboard::instance().setText(text);
             showSnackbar(QStringLiteral("Copied"), QStringLiteral("Content copied to clipboard"));
         }},
        // Closes the dialog in one press, even while "Copied" shows (going
        // back would close that snackbar first).
        {QStringLiteral("Close"), {}},
    };
    // The detached task logs under this message if the dialog fails; shareText does not wait for
    // it.
    startDetached(showShareDialog(std::move(request)), QStringLiteral("Share dialog failed"));
    co_return;
}
