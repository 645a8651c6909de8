#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Sharing on the desktop. A file is offered through the save-file dialog
// (FileDialog) and copied where the user chooses; a text is shown in a
// dialog (DialogPresenter) from which it can be copied to the clipboard
// (Clipboard). Outcomes are reported as snackbars (Notifier).
class PlatformService {
public:
    // How an offered file ended: copied where the user chose, the dialog
    // closed without a choice (or nothing to offer), or the copy failed.
    enum class ShareOutcome { Saved, Cancelled, Failed };

    static constexpr QLatin1String kDefaultExtension{".pdf"};

    // Offers the first of `filePaths` for saving (the others are ignored)
    // under its own name, or its base name with `defaultExtension` when it
    // has no extension, with one file-type filter for that extension. The
    // chosen file is replaced whole (the previous one stays whole when the
    // copy fails); the source is left where it is. A cancelled dialog shows
    // nothing; success and failure are shown as the snackbars "Success" and
    // "Error". `context` is accepted and not used. Never fails; answers how
    // the offer ended.
    QCoro::Task<ShareOutcome> shareFiles(QStringList filePaths, QString context = {},
                             QString defaultExtension = QString(kDefaultExtension));

    // Opens the "Share Content" dialog showing `text` with "Copy to
    // Clipboard" (copies, shows "Copied", stays open) and "Close" (goes back
    // through the navigation). Returns without waiting for the dialog.
    QCoro::Task<> shareText(QString text);

    // The base name without its extension and the extension with its point
    // ("" when there is none; a leading point alone is no extension).
    static std::pair<QString, QString> splitFileName(const QString& path);
};
