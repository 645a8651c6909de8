/*
 * Turns a DialogRequest into a RouteDialog and runs it as a route whose result is the answer.
 * build lays out the title, then the message, then the item lines. The message is either a
 * read-only text block or a label with an optional busy bar and live text. Every dialog except a
 * progress dialog also gets one button per action. show wires the request's closer, records the
 * dialog, opens it as a route and focuses the default button. It then turns the route's result
 * into a string or nothing. openDialogs keeps only recorded dialogs that still exist and whose
 * route is still on the stack.
 */
#include "widgets/widget_dialog_presenter.h"

#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "widgets/route_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

WidgetDialogPresenter::WidgetDialogPresenter(QWidget* window, RouteStack& stack)
    : QObject(window), m_window(window), m_stack(stack) {}

WidgetDialogPresenter::~WidgetDialogPresenter() {
    // Clears the process-wide presenter only when it still points here, so destroying a presenter
    // that was already replaced leaves its successor registered.
    if (&DialogPresenter::instance() == this)
        DialogPresenter::setInstance(nullptr);
}

RouteDialog* WidgetDialogPresenter::build(const DialogRequest& request) {
    // Parented to the main window and tied to the route stack, but not opened; only show opens it.
    auto* dialog = new RouteDialog(m_window, m_stack);
    dialog->setObjectName(QStringLiteral("presentedDialog"));
    dialog->setDismissible(request.dismissible);
    dialog->setClosesOnTapOutside(request.dismissible);
    dialog->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    if (!request.title.isEmpty()) {
        QLabel* title = UIUtils::plainLabel(request.title, dialog);
        title->setObjectName(QStringLiteral("dialogTitle"));
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 18, true);
        layout->addWidget(title);
    }
    // The text-block form takes precedence: a busy bar and live text are honoured only for a plain
    // message label, and an empty message shows no label at all.
    if (request.messageAsTextBlock) {
        auto* block = new QPlainTextEdit(dialog);
        block->setObjectName(QStringLiteral("textBlock"));
        block->setReadOnly(true);
        block->setPlainText(request.message);
        block->setMinimumSize(420, 240);
        layout->addWidget(block, 1);
    } else if (!request.message.isEmpty()) {
        if (request.showsProgress) {
            auto* busy = new QProgressBar(dialog);
            busy->setObjectName(QStringLiteral("dialogProgress"));
            // A 0..0 range makes QProgressBar show an indeterminate busy animation instead of a
            // percentage.
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            layout->addWidget(busy);
        }
        QLabel* message = UIUtils::plainLabel(request.message, dialog);
        message->setObjectName(QStringLiteral("dialogMessage"));
        message->setWordWrap(true);
        if (request.showsProgress)
            message->setAlignment(Qt::AlignCenter);
        if (request.liveMessage) {
            // The live text replaces request.message at once and then follows every textChanged;
            // the connection ends when the label is destroyed.
            message->setText(request.liveMessage->text());
            QObject::connect(request.liveMessage.get(), &LiveText::textChanged, message, &QLabel::setText);
        }
        layout->addWidget(message);
    }
    for (const QString& item : request.items) {
        // A progress dialog's lines say what it works on (centred, smaller);
        // other dialogs list their items as bullets.
        QLabel* line = UIUtils::plainLabel(request.showsProgress ? item : QStringLiteral("• ") + item, dialog);
        line->setObjectName(QStringLiteral("dialogItem"));
        line->setWordWrap(true);
        if (request.showsProgress) {
            line->setAlignment(Qt::AlignCenter);
            TextStyleHelpers::styleText(line, AppColors::Role::primaryText, 12);
        }
        layout->addWidget(line);
    }

    // A progress dialog gets no buttons, so it has to be closed from outside, for example through
    // request.closer.
    if (request.showsProgress)
        return dialog;
    auto* buttons = new QDialogButtonBox(dialog);
    QList<DialogAction> actions = request.actions;
    if (actions.isEmpty())
        actions.append({QStringLiteral("OK"), {}});
    // Enter answers with the last action that destroys nothing ("OK",
    // "Cancel" before "Remove"); the dialog opens with the focus on it. An
    // action that destroys is drawn as the theme's danger button and Enter
    // never presses it, even with the focus on it (Space or a click does).
    qsizetype enterAction = -1;
    // Keeps the last non-destroying index. For [Cancel, Remove, Keep], Keep becomes the Enter
    // action. If every action destroys, enterAction stays -1 and no button is default.
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (!actions[i].destroys())
            enterAction = i;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const DialogAction& action = actions[i];
        // Marked before the box takes it: the box styles its buttons as it
        // takes them, and a mark set later would not show.
        auto* button = new QPushButton(action.label);
        if (action.destroys()) {
            button->setAutoDefault(false);
            button->setProperty("danger", true);
        }
        buttons->addButton(button, QDialogButtonBox::ActionRole);
        if (i == enterAction)
            button->setDefault(true);
        QPointer<RouteDialog> guard(dialog);
        // An action with its own onPressed handles the press itself and leaves the dialog open.
        // Otherwise the dialog finishes with the action's label as its answer. The QPointer turns
        // a click after the dialog is gone into nothing.
        connect(button, &QPushButton::clicked, dialog, [guard, action] {
            if (action.onPressed)
                action.onPressed();
            else if (guard)
                guard->finish(action.label);
        });
    }
    layout->addWidget(buttons);
    return dialog;
}

QCoro::Task<std::optional<QString>> WidgetDialogPresenter::show(DialogRequest request) {
    RouteDialog* dialog = build(request);
    if (request.closer) {
        QPointer<RouteDialog> guard(dialog);
        // Gives the requester a way to end the dialog early; the guard makes a close after the
        // dialog is destroyed do nothing.
        request.closer->close = [guard] {
            if (guard)
                guard->finish();
        };
    }
    // Dead entries are pruned on every show, so m_dialogs does not grow with dialogs that have
    // already been destroyed.
    m_dialogs.removeIf([](const QPointer<RouteDialog>& open) { return open.isNull(); });
    m_dialogs.append(dialog);
    const RouteHandle handle = dialog->openAsRoute(request.title);
    // Focus is set only after openAsRoute has shown the dialog; the button found is the Enter
    // action build marked as default.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isDefault())
            button->setFocus(Qt::OtherFocusReason);
    const QVariant answer = co_await RouteResult::wait(handle.result);
    // An invalid result becomes nullopt; any valid one is returned as a string, such as the label
    // an action passed to finish.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

QList<RouteDialog*> WidgetDialogPresenter::openDialogs() const {
    QList<RouteDialog*> open;
    for (const QPointer<RouteDialog>& dialog : m_dialogs) {
        // Both checks are needed: a dialog can still exist after its route has left the stack.
        // m_dialogs keeps append order, which gives oldest first.
        if (dialog && m_stack.contains(dialog->routeId()))
            open.append(dialog);
    }
    return open;
}
