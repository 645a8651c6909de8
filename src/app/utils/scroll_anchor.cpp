/*
 * Records where a widget and each of its ancestors below the scroll area's page stand in the
 * window. After a relayout, it scrolls the vertical bar by how far the first of them still shown
 * has moved. hold and holdInView fill the list, innermost widget first; restore empties it, so
 * each hold serves one restore.
 */
#include "utils/scroll_anchor.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <utility>

ScrollAnchor::ScrollAnchor(QScrollArea* scroll) : m_scroll(scroll) {}

int ScrollAnchor::keptPoint(QWidget* widget, bool middle) {
    // The y in window coordinates of the widget's vertical middle (for the held widget) or of its
    // top; a widget 40 high at window y 100 gives 120 for its middle.
    return widget->mapTo(widget->window(), QPoint(0, middle ? widget->height() / 2 : 0)).y();
}

QWidget* ScrollAnchor::page() const {
    return m_scroll ? m_scroll->widget() : nullptr;
}

bool ScrollAnchor::isShown(QWidget* widget) const {
    QWidget* page = this->page();
    return widget && page && page->isAncestorOf(widget) && widget->isVisibleTo(page);
}

void ScrollAnchor::hold(QWidget* widget) {
    m_places.clear();
    QWidget* page = this->page();
    if (!widget || !page || !page->isAncestorOf(widget))
        return;
    // Walks upward and stops below the page, so entry 0 is the held widget and each later entry is
    // a wider ancestor.
    for (QWidget* at = widget; at && at != page; at = at->parentWidget())
        m_places.append({at, keptPoint(at, at == widget)});
}

bool ScrollAnchor::holdInView() {
    m_places.clear();
    QWidget* page = this->page();
    if (!page)
        return false;
    QWidget* viewport = m_scroll->viewport();
    const auto inView = [&](QWidget* widget) {
        return isShown(widget) && widget->isVisible() &&
               viewport->rect().intersects(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    };
    QWidget* held = QApplication::focusWidget();
    // When the focus widget is not in view, falls back to the child of the page under the
    // viewport's centre.
    if (!inView(held))
        held = page->childAt(page->mapFrom(viewport, viewport->rect().center()));
    if (!inView(held))
        return false;
    hold(held);
    return isHeld();
}

void ScrollAnchor::restore() {
    // Taken out first, so nothing stays held whichever way the loop ends.
    const QList<Place> places = std::exchange(m_places, {});
    for (qsizetype i = 0; i < places.size(); ++i) {
        QWidget* widget = places[i].widget;
        if (!isShown(widget))
            continue;
        // A widget kept at 300 that now stands at 340 has moved 40 down, so the bar goes 40
        // further; QScrollBar clamps the value to its range.
        const int moved = keptPoint(widget, i == 0) - places[i].y;
        if (moved != 0) {
            QScrollBar* bar = m_scroll->verticalScrollBar();
            bar->setValue(bar->value() + moved);
        }
        // Only the first place still shown is used; the ancestors after it matter only when the
        // widgets before them were deleted or hidden.
        return;
    }
}
