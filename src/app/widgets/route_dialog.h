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

    // Pushes the dialog's route and shows the dialog without waiting:
    // window-modal, or behind its barrier when it closes on a click outside.
    // A dialog opened while another dialog is open over the same window
    // stands on the newest of them (it becomes that dialog's child window), so
    // it is the top one and takes the clicks and keys, whatever its kind; the
    // dialogs beneath wait until it closes. The dialog that opens takes the
    // keyboard (on the control it focused itself, else on its first field),
    // and its window title is the title it shows (`shownTitle`).
    // A dialog built for a page that comes to stand on another dialog closes
    // when that page goes.
    RouteHandle openAsRoute(const QString& routeName);
    // The title a player reads on the dialog: the text of its own title label
    // (the label named "dialogTitle"), else the program's name.
    QString shownTitle() const;
    static constexpr QLatin1String kProgramName{"Vantrel"};
    // The dialog open on top over `window` (the window itself, a screen in
    // it, or a dialog over it), if any.
    static RouteDialog* topDialogOver(QWidget* window);
    // The window the dialog stands over (the first window beneath it that is
    // not a dialog). The dialog fits inside it: a dialog taller or wider than
    // the window is cut to the window (its content scrolls inside it) and
    // placed wholly inside it.
    QWidget* hostWindow() const;
    // The room a dialog keeps from the edges of the window it stands over.
    static constexpr int kWindowMargin = 8;
    // Closes the dialog and its route with `result`. The windows standing on
    // it close first, at once and without an answer (as Escape would close
    // them, whether they may be dismissed or not); when no open window has
    // the keyboard then, the window on top beneath it takes it.
    void finish(QVariant result = {});
    // Gives the keyboard to the window on top over `window` (the newest dialog
    // open over it, else the window itself) unless a shown window has it:
    // for a window that closes over `window`.
    static void returnKeyboard(QWidget* window);
    // Fits the dialog to what its content asks now, within the window it
    // stands over: it grows for a part shown or a line added, so nothing
    // scrolls that has room, and gives the room back when such a part is
    // hidden again (never below the height it opened with), so no empty gap
    // stays.
    void fitToContent();
    quint64 routeId() const { return m_routeId; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onRouteClosed(quint64 id);

    void removeBarrier();
    void standOnTopDialog();
    void fitInsideHostWindow();
    void closeWindowsStandingOnIt();
    void focusFirstField();

    RouteStack& m_stack;
    quint64 m_routeId = 0;
    bool m_dismissible = true;
    bool m_closesOnTapOutside = false;
    QPointer<QWidget> m_barrier;
    QPointer<QWidget> m_watchedHost;
    bool m_closed = false;
    int m_openedHeight = 0;
};
