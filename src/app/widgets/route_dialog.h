#pragma once

#include "platform/route_stack.h"

#include <QDialog>
#include <QPointer>

// A dialog that is a route: "back" closes it like any route, clearing the
// stack closes it, and closing it closes its route with the dialog's answer.
// It never blocks: open it with openAsRoute and await its result.
class RouteDialog : public QDialog {
    Q_OBJECT
public:
    explicit RouteDialog(QWidget* parent, RouteStack& stack = RouteStack::instance());
    ~RouteDialog() override;

    // A dialog that is not dismissible ignores Escape, the window's close
    // button and "back"; only finish() closes it (or clearing the stack).
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }
    // A dismissible dialog that closes with a click outside it, on the window
    // it stands over (set before opening). Such a dialog is not modal: a
    // see-through barrier over that window takes the click and closes the
    // dialog, so nothing beneath reacts to it. Other dialogs are window-modal
    // and a click outside changes nothing.
    void setClosesOnTapOutside(bool closes) { m_closesOnTapOutside = closes; }
    bool closesOnTapOutside() const { return m_closesOnTapOutside; }
    // The barrier while the dialog is open (null for other dialogs).
    QWidget* tapOutsideBarrier() const { return m_barrier; }

    // Pushes the dialog's route and shows the dialog window-modal without waiting.
    RouteHandle openAsRoute(const QString& routeName);
    // Closes the dialog and its route with `result`.
    void finish(QVariant result = {});
    quint64 routeId() const { return m_routeId; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onRouteClosed(quint64 id);

    void removeBarrier();

    RouteStack& m_stack;
    quint64 m_routeId = 0;
    bool m_dismissible = true;
    bool m_closesOnTapOutside = false;
    QPointer<QWidget> m_barrier;
    bool m_closed = false;
};
