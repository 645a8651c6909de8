/*
 * Gives core code one save dialog to ask, which answers every request with a cancel until another
 * dialog is installed.
 */
#include "platform/file_dialog.h"

namespace {
class CancellingFileDialog final : public FileDialog {
public:
    QCoro::Task<std::optional<QString>> getSaveFileName(SaveFileRequest) override { co_return std::nullopt; }
};
CancellingFileDialog g_cancelling;
FileDialog* g_dialog = nullptr;
} // namespace

FileDialog& FileDialog::instance() {
    return g_dialog ? *g_dialog : g_cancelling;
}
void FileDialog::setInstance(FileDialog* dialog) {
    g_dialog = dialog;
}
