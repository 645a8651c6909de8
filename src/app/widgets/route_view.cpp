/*
 * Mirrors the route stack's pages as widgets. A pushed page route builds a widget and adds it, a
 * closed route removes its widget, and after each change the stack's current page is shown. The
 * constructor replays the entries already on the stack.
 */
#include "widgets/route_view.h"

RouteView::RouteView(RouteStack& stack, PageBuilder builder, QWidget* parent)
    : QStackedWidget(parent), m_stack(stack), m_builder(std::move(builder)) {
    m_routeListening << connect(&m_stack, &RouteStack::pushed, this, &RouteView::onPushed)
                     << connect(&m_stack, &RouteStack::closed, this, &RouteView::onClosed);
    for (const RouteEntry& entry : m_stack.entries())
        onPushed(entry);
}

void RouteView::onPushed(const RouteEntry& entry) {
    if (entry.kind != RouteKind::Page)
        return;
    QWidget* page = m_builder(entry);
    // Building a page may already have navigated away from it.
    if (!m_stack.contains(entry.id)) {
        delete page;
        return;
    }
    addWidget(page);
    m_pages.insert(entry.id, page);
    showTopPage();
    emit pageBuilt(entry, page);
}

void RouteView::onClosed(quint64 id) {
    // take drops the entry even when its widget is already gone; a closed non-page route has no
    // entry, so it only re-shows the top page.
    QPointer<QWidget> page = m_pages.take(id);
    if (page) {
        removeWidget(page);
        page->deleteLater();
    }
    showTopPage();
}

void RouteView::showTopPage() {
    if (const RouteEntry* top = m_stack.currentPage()) {
        if (QWidget* page = m_pages.value(top->id))
            setCurrentWidget(page);
    }
}
