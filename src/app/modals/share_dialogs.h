#pragma once

#include "platform/share_dialogs.h"
#include "widgets/route_dialog.h"

#include <QImage>
#include <QPointer>

#include <functional>

class QLabel;

// "Share <roster>": the QR image, the link with a copy button, the expiry
// note, "Share" and "Close". However it closes, the raiser's `closed` runs
// once (which removes the image file).
class WebShareResultDialog final : public RouteDialog {
    Q_OBJECT
public:
    WebShareResultDialog(ShareDialogs::WebShareResult result, QWidget* parent, RouteStack& stack = RouteStack::instance());
    ~WebShareResultDialog() override;
    static WebShareResultDialog* open(QWidget* parent, ShareDialogs::WebShareResult result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShareDialogs::WebShareResult m_result;
    std::function<void()> m_elide;
};

// "YellowScribe Code": the code in large monospace text, share and copy
// buttons and "Close".
class ImportCodeDialog final : public RouteDialog {
    Q_OBJECT
public:
    ImportCodeDialog(ShareDialogs::ImportCode code, QWidget* parent, RouteStack& stack = RouteStack::instance());
    static ImportCodeDialog* open(QWidget* parent, ShareDialogs::ImportCode code);

private:
    ShareDialogs::ImportCode m_code;
};

// The desktop's share dialogs over the window, and the QR image drawn with QImage.
class WidgetShareDialogs final : public ShareDialogs {
public:
    explicit WidgetShareDialogs(QWidget* window) : m_window(window) {}
    void showWebShareResult(WebShareResult result) override;
    void showImportCode(ImportCode code) override;
    QByteArray renderQrPng(const QrMatrix& matrix, int pixels) override;

    // The image of a QR code: black modules on white with a quiet zone of
    // four modules, the modules as large as whole pixels allow, centred.
    static QImage qrImage(const QrMatrix& matrix, int pixels);

private:
    QPointer<QWidget> m_window;
};
