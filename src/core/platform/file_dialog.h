#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The operating system's save-file dialog. Core services ask through this
// interface; the application shows the real dialog, tests answer it.
struct SaveFileRequest {
    QString title;
    // The file name offered in the dialog.
    QString suggestedName;
    // One file-type filter: its label and its extensions without the point.
    QString filterLabel;
    QStringList extensions;
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> getSaveFileName(SaveFileRequest request) = 0;

    // The dialog everyone uses; one that always cancels until the application installs its own.
    static FileDialog& instance();
    // Installs a dialog (nullptr restores the cancelling one). The caller keeps ownership.
    static void setInstance(FileDialog* dialog);
};
