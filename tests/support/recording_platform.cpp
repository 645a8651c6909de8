/*
 * Stands in for the platform's dialogs: show records each request, pushes it onto a stack of open
 * dialogs with a shared result, and waits until that result is settled. press, dismiss or the
 * request's closer settle it from the test; an invalid answer comes back as nullopt, any other as
 * its text.
 */
#include "recording_platform.h"

QCoro::Task<std::optional<QString>> RecordingDialogPresenter::show(DialogRequest request) {
    requests.append(request);
    auto result = std::make_shared<RouteResult>();
    if (request.closer) {
        // Held weakly so the closer does not keep the result alive; once the dialog is settled and
        // removed, close finds nothing and does nothing.
        std::weak_ptr<RouteResult> weak = result;
        request.closer->close = [this, weak] {
            const auto open = weak.lock();
            if (!open)
                return;
            for (qsizetype i = 0; i < m_open.size(); ++i) {
                if (m_open[i].result == open) {
                    const Open closing = m_open.takeAt(i);
                    closing.result->settle(QVariant());
                    return;
                }
            }
        };
    }
    m_open.append({std::move(request), result});
    const QVariant answer = co_await RouteResult::wait(result);
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

bool RecordingDialogPresenter::press(const QString& label) {
    if (m_open.isEmpty())
        return false;
    QList<DialogAction> actions = m_open.last().request.actions;
    // A request without actions answers to a single "OK" that closes it with "OK".
    if (actions.isEmpty())
        actions.append({QStringLiteral("OK"), {}});
    for (const DialogAction& action : actions) {
        if (action.label != label)
            continue;
        // A callback does not close the dialog itself; the dialog stays open until something
        // settles it.
        if (action.onPressed)
            action.onPressed();
        else
            closeTop(label);
        return true;
    }
    return false;
}

void RecordingDialogPresenter::dismiss() {
    if (!m_open.isEmpty())
        closeTop(QVariant());
}

void RecordingDialogPresenter::closeTop(QVariant answer) {
    // The dialog is out of m_open before its result is settled.
    const Open open = m_open.takeLast();
    open.result->settle(std::move(answer));
}
