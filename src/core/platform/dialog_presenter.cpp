/*
 * Keeps the installed presenter, falling back to one that dismisses every dialog at once, and
 * sorts action labels into destroying or not by their first word.
 */
#include "platform/dialog_presenter.h"

#include <QRegularExpression>

namespace {
class SilentDialogPresenter final : public DialogPresenter {
public:
    // Answering nothing is the same answer a dismissed dialog gives.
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

bool DialogAction::destroys(const QString& label) {
    // The first word of the label, whatever follows ("Delete", "Remove
    // Target", "Clear Logs").
    static const QStringList verbs{QStringLiteral("Delete"), QStringLiteral("Remove"), QStringLiteral("Reset"),
                                   QStringLiteral("Clear"),  QStringLiteral("Discard"), QStringLiteral("Erase"),
                                   QStringLiteral("Overwrite"), QStringLiteral("Uninstall")};
    // Leading spaces and an '&' mnemonic marker are skipped: "&Delete All" captures "Delete" and
    // destroys, "clear" matches regardless of case, but "Undelete" does not.
    static const QRegularExpression firstWord(QStringLiteral("^\\s*&?(\\w+)"));
    const QRegularExpressionMatch match = firstWord.match(label);
    return match.hasMatch() && verbs.contains(match.captured(1), Qt::CaseInsensitive);
}
