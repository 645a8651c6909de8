#include "widgets/route_dialog.h"

#include <QCloseEvent>

RouteDialog::RouteDialog(QWidget* parent, RouteStack& stack) : QDialog(parent), m_stack(stack) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::WindowModal);
    connect(&m_stack, &RouteStack::closed, this, &RouteDialog::onRouteClosed);
}

RouteDialog::~RouteDialog() {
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
    open();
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
    // The route is gone: close the window without going round again.
    QDialog::done(QDialog::Rejected);
    deleteLater();
}
