/*
 * Picks the installed dialogs or, when none is set, a silent fallback that draws nothing and only
 * reports the web share dialog as closed.
 */
#include "platform/share_dialogs.h"

namespace {
class SilentShareDialogs final : public ShareDialogs {
public:
    void showWebShareResult(WebShareResult result) override {
        // Calling closed at once lets callers that wait for the dialog to close still finish.
        if (result.closed)
            result.closed();
    }
    void showImportCode(ImportCode) override {}
    QByteArray renderQrPng(const QrMatrix&, int) override { return {}; }
};
SilentShareDialogs g_silent;
ShareDialogs* g_dialogs = nullptr;
} // namespace

ShareDialogs& ShareDialogs::instance() {
    return g_dialogs ? *g_dialogs : g_silent;
}
void ShareDialogs::setInstance(ShareDialogs* dialogs) {
    g_dialogs = dialogs;
}
