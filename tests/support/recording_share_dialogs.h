#pragma once

#include "platform/share_dialogs.h"

#include <QList>

// Records the share dialogs core raises and draws QR images as a small
// fixed text (the app's test draws real ones); installed for its lifetime.
class RecordingShareDialogs final : public ShareDialogs {
public:
    RecordingShareDialogs() { ShareDialogs::setInstance(this); }
    ~RecordingShareDialogs() override { ShareDialogs::setInstance(nullptr); }

    void showWebShareResult(WebShareResult result) override { results.append(std::move(result)); }
    void showImportCode(ImportCode code) override { codes.append(std::move(code)); }
    QByteArray renderQrPng(const QrMatrix& matrix, int pixels) override {
        rendered.append(matrix);
        renderedPixels = pixels;
        return failRendering ? QByteArray() : QByteArrayLiteral("\x89PNG fake");
    }

    QList<WebShareResult> results;
    QList<ImportCode> codes;
    QList<QrMatrix> rendered;
    int renderedPixels = 0;
    bool failRendering = false;
};
