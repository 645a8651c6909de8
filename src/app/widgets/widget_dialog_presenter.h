#pragma once

#include "platform/dialog_presenter.h"
#include "platform/route_stack.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class RouteDialog;

// Shows the dialogs core services raise as window-modal dialogs over the main
// window, each as a route, so "back" and clearing the stack close them too.
class WidgetDialogPresenter : public QObject, public DialogPresenter {
    Q_OBJECT
public:
    WidgetDialogPresenter(QWidget* window, RouteStack& stack = RouteStack::instance());
    ~WidgetDialogPresenter() override;

    QCoro::Task<std::optional<QString>> show(DialogRequest request) override;

    // The dialogs open now, oldest first.
    QList<RouteDialog*> openDialogs() const;

    // Builds the dialog of a request without opening it.
    RouteDialog* build(const DialogRequest& request);

private:
    QPointer<QWidget> m_window;
    RouteStack& m_stack;
    QList<QPointer<RouteDialog>> m_dialogs;
};
