/*
 * Shows a widget as a route-backed sheet over a host: the constructor reparents the content into a
 * panel and listens to the route stack, open() pushes a sheet route and shows the sheet, and any
 * close of that route through finish(), a scrim click or the stack itself hides the sheet and
 * deletes it later. present() builds a sheet over the shared default host and waits on the route's
 * result, so its caller receives whatever finish() was given.
 */
#include "widgets/bottom_sheet.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Guarded pointer: it reads as null once the host widget is destroyed, which present() checks.
QPointer<QWidget> g_defaultHost;
} // namespace

BottomSheet::BottomSheet(QWidget* host, QWidget* content, RouteStack& stack)
    : QWidget(host), m_stack(stack), m_content(content) {
    setObjectName(QStringLiteral("sheetScrim"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 16, 16, 16);
    content->setParent(m_panel);
    layout->addWidget(content);
    // The host's resizes reach eventFilter so the scrim and panel keep covering it.
    host->installEventFilter(this);
    connect(&m_stack, &RouteStack::closed, this, &BottomSheet::onRouteClosed);
    hide();
}

BottomSheet::~BottomSheet() {
    // Disconnecting first keeps the close below from running onRouteClosed, and its deleteLater,
    // on an object already being destroyed.
    disconnect(&m_stack, nullptr, this, nullptr);
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId);
}

RouteHandle BottomSheet::open(const QString& routeName) {
    RouteHandle handle = m_stack.push(routeName, {}, RouteKind::Sheet);
    m_routeId = handle.id;
    // Laid out here because eventFilter skips resizes while the sheet is hidden.
    layoutPanel();
    QWidget::show();
    raise();
    return handle;
}

void BottomSheet::finish(QVariant result) {
    // The contains check makes a second finish, or one after the stack already closed the route,
    // do nothing.
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId, std::move(result));
}

BottomSheet* BottomSheet::of(QWidget* widget) {
    // The walk starts at `widget` itself, so a sheet passed in is returned as is.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(w))
            return sheet;
    }
    return nullptr;
}

void BottomSheet::setDefaultHost(QWidget* host) {
    g_defaultHost = host;
}
QWidget* BottomSheet::defaultHost() {
    return g_defaultHost;
}

QCoro::Task<QVariant> BottomSheet::present(QWidget* content) {
    if (!g_defaultHost) {
        // Without a host the content is still taken over and freed, and the caller gets an invalid
        // QVariant.
        delete content;
        co_return QVariant();
    }
    auto* sheet = new BottomSheet(g_defaultHost, content);
    const RouteHandle handle = sheet->open();
    co_return co_await RouteResult::wait(handle.result);
}

void BottomSheet::onRouteClosed(quint64 id) {
    // m_closed keeps a repeated close of the same id from scheduling a second deletion.
    if (id != m_routeId || m_closed)
        return;
    m_closed = true;
    hide();
    // Deleting the sheet also deletes the content, which is a child of the panel.
    deleteLater();
}

void BottomSheet::layoutPanel() {
    QWidget* host = parentWidget();
    if (!host)
        return;
    setGeometry(host->rect());
    // Example: a host 800 tall and a panel hint of 900 give 720 (nine tenths), so the panel starts
    // at y 80.
    const int panelHeight = std::min(m_panel->sizeHint().height(), host->height() * 9 / 10);
    m_panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        layoutPanel();
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    // A click on the scrim, outside the panel, dismisses the sheet.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        finish();
}
