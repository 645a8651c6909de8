#pragma once

#include "platform/qr_matrix.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The dialogs of the web share link and the army-import code, and the QR
// image, which need the application's widgets and images. Core raises them;
// the application installs the real ones, tests record them.
class ShareDialogs {
public:
    // The result of a web share: the link, its QR image file and the
    // buttons. "Close" (the dialog's own action) and every other way of
    // closing it end in `closed`, exactly once.
    struct WebShareResult {
        QString rosterName;
        QString link;
        QString qrImagePath;
        std::function<void()> copy;
        std::function<void()> share;
        std::function<void()> closed;
    };
    // An army-import code with its share and copy buttons.
    struct ImportCode {
        QString code;
        std::function<void()> share;
        std::function<void()> copy;
    };

    virtual ~ShareDialogs() = default;
    // Opens the result dialog and returns at once.
    virtual void showWebShareResult(WebShareResult result) = 0;
    // Opens the code dialog and returns at once.
    virtual void showImportCode(ImportCode code) = 0;
    // The PNG of `matrix` drawn black on white at `pixels` x `pixels`;
    // empty when it cannot be drawn.
    virtual QByteArray renderQrPng(const QrMatrix& matrix, int pixels) = 0;

    // The dialogs everyone uses: until the application installs its own,
    // dialogs close at once and no image is drawn.
    static ShareDialogs& instance();
    // Installs the dialogs (nullptr restores the silent ones). The caller keeps ownership.
    static void setInstance(ShareDialogs* dialogs);
};
