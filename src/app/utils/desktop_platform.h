#pragma once

#include "platform/clipboard.h"
#include "platform/file_dialog.h"
#include "platform/url_opener.h"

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

// The desktop's browser: only http and https addresses are opened, through
// QDesktopServices (the same call for both ways of opening).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool canOpen(const QUrl& url) override;
    bool openExternal(const QUrl& url) override;
    bool openPlatformDefault(const QUrl& url) override;
};
