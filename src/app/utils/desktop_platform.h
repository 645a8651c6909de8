#pragma once

#include "platform/clipboard.h"
#include "platform/file_dialog.h"

#include <QPointer>

class QWidget;

// The save-file dialog of the desktop, opened over the main window without
// blocking the event loop.
class DesktopFileDialog final : public FileDialog {
public:
    explicit DesktopFileDialog(QWidget* window) : m_window(window) {}
    QCoro::Task<std::optional<QString>> getSaveFileName(SaveFileRequest request) override;

private:
    QPointer<QWidget> m_window;
};

// The system clipboard.
class DesktopClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
    void setPng(const QByteArray& png) override;
    QString text() const override;
};
