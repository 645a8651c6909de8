#include "platform/dialog_presenter.h"

namespace {
class SilentDialogPresenter final : public DialogPresenter {
public:
    QCoro::Task<std::optional<QString>> show(DialogRequest) override { co_return std::nullopt; }
};
SilentDialogPresenter g_silent;
DialogPresenter* g_presenter = nullptr;
} // namespace

DialogPresenter& DialogPresenter::instance() {
    return g_presenter ? *g_presenter : g_silent;
}
void DialogPresenter::setInstance(DialogPresenter* presenter) {
    g_presenter = presenter;
}
