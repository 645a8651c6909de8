#pragma once

#include "platform/route_stack.h"
#include "utils/route_listening.h"

#include <QHash>
#include <QPointer>
#include <QStackedWidget>

#include <functional>

// Shows the pages of the route stack: one widget per open page, the top-most
// one visible. Pages below keep their state until they are closed. Dialogs
// and sheets are shown by their own presenters.
class RouteView : public QStackedWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*(const RouteEntry&)>;

    RouteView(RouteStack& stack, PageBuilder builder, QWidget* parent = nullptr);

    // The widget of the open page `id`, or nullptr.
    QWidget* pageFor(quint64 id) const { return m_pages.value(id); }
    QWidget* currentPage() const { return currentWidget(); }

signals:
    // A page was built for a route that was opened.
    void pageBuilt(const RouteEntry& entry, QWidget* page);

private:
    void onPushed(const RouteEntry& entry);
    void onClosed(quint64 id);
    void showTopPage();

    RouteStack& m_stack;
    PageBuilder m_builder;
    QHash<quint64, QPointer<QWidget>> m_pages;
    RouteListening m_routeListening;
};
