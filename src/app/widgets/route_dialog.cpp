#include "widgets/route_dialog.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>

namespace {

// Lies over the window beneath a dialog that closes with a click outside it:
// takes every press there (nothing beneath reacts) and asks the dialog to
// close as Escape would. Follows the window's size.
class TapOutsideBarrier final : public QWidget {
public:
    TapOutsideBarrier(QWidget* window, RouteDialog* dialog) : QWidget(window), m_dialog(dialog) {
        setObjectName(QStringLiteral("tapOutsideBarrier"));
        setAttribute(Qt::WA_NoSystemBackground, true);
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_dialog)
            m_dialog->reject();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPointer<RouteDialog> m_dialog;
};

} // namespace

RouteDialog::RouteDialog(QWidget* parent, RouteStack& stack) : QDialog(parent), m_stack(stack) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::WindowModal);
    connect(&m_stack, &RouteStack::closed, this, &RouteDialog::onRouteClosed);
}

RouteDialog::~RouteDialog() {
    removeBarrier();
    // Destroyed with its parent while still open: take the route away too.
    disconnect(&m_stack, nullptr, this, nullptr);
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId);
}

RouteHandle RouteDialog::openAsRoute(const QString& routeName) {
    RouteHandle handle = m_stack.push(routeName, {}, RouteKind::Dialog);
    m_routeId = handle.id;
    m_stack.setMayLeave(m_routeId, [this] { return m_dismissible; });
    setWindowTitle(routeName);
    QWidget* beneath = parentWidget() ? parentWidget()->window() : nullptr;
    if (m_closesOnTapOutside && m_dismissible && beneath) {
        setWindowModality(Qt::NonModal);
        m_barrier = new TapOutsideBarrier(beneath, this);
        setResult(0);
        show();
    } else {
        open();
    }
    return handle;
}

void RouteDialog::finish(QVariant result) {
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId, std::move(result));
    else
        onRouteClosed(m_routeId);
}

void RouteDialog::reject() {
    if (m_dismissible)
        finish();
}

void RouteDialog::closeEvent(QCloseEvent* event) {
    if (!m_dismissible && m_routeId && m_stack.contains(m_routeId)) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId);
}

void RouteDialog::onRouteClosed(quint64 id) {
    if (id != m_routeId || m_closed)
        return;
    m_closed = true;
    removeBarrier();
    // The route is gone: close the window without going round again.
    QDialog::done(QDialog::Rejected);
    deleteLater();
}

void RouteDialog::removeBarrier() {
    if (!m_barrier)
        return;
    m_barrier->hide();
    m_barrier->deleteLater();
    m_barrier = nullptr;
}
