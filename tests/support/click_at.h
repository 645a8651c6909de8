#pragma once

// Clicks where a player clicks (app tests only: this header uses Qt Widgets).
// A real press lands on a point of a window and goes to the deepest visible
// widget under that point; whatever that widget does not accept goes on to
// its parents. Sending a click straight to a row widget skips all of that,
// so a label that swallows presses, or a widget lying over the row, would go
// unnoticed. These helpers find the widget under the point first:
//
//     QVERIFY(clickOn(findNamed<QLabel>(tile, "nameLabel")));   // the text of a tile
//     clickAt(window, QPoint(5, 5));                            // a point of the window
//
// A press on a window that a modal dialog blocks goes nowhere, as it would
// on a desktop.

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace click_at_detail {
inline const QWidget* parentWindowOf(const QWidget* w) {
    return w->parentWidget() ? w->parentWidget()->window() : nullptr;
}
inline bool isAncestorWindow(const QWidget* ancestor, const QWidget* window) {
    for (const QWidget* w = window; w; w = parentWindowOf(w)) {
        if (w == ancestor)
            return true;
    }
    return false;
}
inline int windowDepth(const QWidget* w) {
    int depth = 0;
    while ((w = parentWindowOf(w)))
        ++depth;
    return depth;
}
} // namespace click_at_detail

// Whether a modal window keeps presses from reaching `window` (a top-level
// widget), decided as the toolkit decides: the modal windows are asked newest
// first (a window opened over another is its child, so the deepest first); a
// window is free as soon as one of them is that window or stands beneath it;
// an application-modal one blocks every other window, a window-modal one
// every window that shares a parent window with it (the window it stands
// over, that window's parents, and every other window opened over them).
inline bool isBlockedByModal(const QWidget* window) {
    using namespace click_at_detail;
    QList<const QWidget*> modal;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other->isVisible() && other->windowModality() != Qt::NonModal)
            modal.append(other);
    }
    std::stable_sort(modal.begin(), modal.end(),
                     [](const QWidget* a, const QWidget* b) { return windowDepth(a) > windowDepth(b); });
    for (const QWidget* m : modal) {
        if (isAncestorWindow(m, window))
            return false;
        if (m->windowModality() == Qt::ApplicationModal)
            return true;
        for (const QWidget* w = window; w; w = parentWindowOf(w)) {
            for (const QWidget* a = m; a; a = parentWindowOf(a)) {
                if (a == w)
                    return true;
            }
        }
    }
    return false;
}

// The widget a press at `pos` (in the coordinates of the top-level `window`)
// reaches first: the deepest visible child there, else the window itself;
// null when the point lies outside the window.
inline QWidget* widgetUnder(QWidget* window, QPoint pos) {
    if (!window || !window->rect().contains(pos))
        return nullptr;
    QWidget* child = window->childAt(pos);
    return child ? child : window;
}

// Clicks at `pos` of the top-level `window` through the widget under that
// point, at the point mapped into that widget. Gives the widget that got the
// press, or null when none could (outside the window, hidden, or blocked by a
// modal dialog).
inline QWidget* clickAt(QWidget* window, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    if (!window || !window->isVisible() || isBlockedByModal(window))
        return nullptr;
    QWidget* target = widgetUnder(window, pos);
    if (!target)
        return nullptr;
    QTest::mouseClick(target, button, Qt::NoModifier, target->mapFrom(window, pos));
    return target;
}

// Clicks twice at `pos` of the top-level `window` as a player's double click
// does: a press and a release through the widget under the point; then
// `between` runs (the turns of the event loop before the finger comes down
// again, in which the page shows what the first click did); then the second
// press at the same point, well within the double-click time, through
// whatever widget lies there by then, and its release. The toolkit hands a
// widget the second press of a double click as a double-click event
// (MouseButtonDblClick), which is what is sent, or a plain press when
// `secondAsPress` (a third quick press comes so). Each release goes to the
// widget its press went to. Gives the widget the second press reached, or
// null when a press could reach none.
inline QWidget* doubleClickAt(QWidget* window, QPoint pos, const std::function<void()>& between = {},
                              bool secondAsPress = false) {
    const auto send = [&](QWidget* target, QEvent::Type type, Qt::MouseButtons buttons, int timestamp) {
        const QPointF local = target->mapFrom(window, QPointF(pos));
        QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        event.setTimestamp(ulong(timestamp));
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(target, &event);
    };
    const auto reachable = [&] {
        return window && window->isVisible() && !isBlockedByModal(window) ? widgetUnder(window, pos) : nullptr;
    };
    // After the test's earlier clicks; the second press 150 ms after the first
    // (or at half the double-click time, when that is shorter).
    const int start = QTest::lastMouseTimestamp + QTest::mouseDoubleClickInterval;
    const int gap = std::min(150, QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2);
    QWidget* first = reachable();
    if (!first)
        return nullptr;
    QPointer<QWidget> held(first);
    send(first, QEvent::MouseButtonPress, Qt::LeftButton, start);
    if (held)
        send(held, QEvent::MouseButtonRelease, Qt::NoButton, start + gap / 3);
    if (between)
        between();
    QWidget* second = reachable();
    if (second) {
        held = second;
        send(second, secondAsPress ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick, Qt::LeftButton,
             start + gap);
        if (held)
            send(held, QEvent::MouseButtonRelease, Qt::NoButton, start + gap + gap / 3);
    }
    // Later clicks are not taken for a third one.
    QTest::lastMouseTimestamp = start + gap + QTest::mouseDoubleClickInterval;
    return second;
}

// Lays out what is pending (a player acts on what was drawn, and a frame is
// drawn after the pending layouts have run) and scrolls every scroll area
// around `widget` until it shows.
inline void bringIntoView(QWidget* widget) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(widget, 0, 0);
    }
}

// Clicks on `widget` (the text of a tile, say) the way a player does: brought
// into view, then a click at its centre (or at `offset` within it) through
// whatever widget lies at that point of its window. Gives the widget that
// got the press; records a failure and gives null when `widget` is hidden.
inline QWidget* clickOn(QWidget* widget, std::optional<QPoint> offset = std::nullopt,
                        const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!widget || !widget->isVisible()) {
        QTest::qFail(widget ? "the widget to click on is not visible" : "no widget to click on", file, line);
        return nullptr;
    }
    bringIntoView(widget);
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, offset.value_or(widget->rect().center()));
    QWidget* reached = clickAt(window, at);
    if (!reached)
        QTest::qFail("the click reached no widget (outside the window, or blocked by a modal dialog)", file,
                     line);
    return reached;
}

// Drags across `widget` with the mouse as a player swipes it: pressed at a
// point near its left edge (`at`, within it, if given) through whatever
// widget lies there in its window, moved `fraction` of its width to the
// left (negative) or right in ten steps, and released. Records a failure
// and gives null when the press would reach no widget of `widget`'s own.
inline QWidget* dragAcross(QWidget* widget, double fraction, std::optional<QPoint> at = std::nullopt,
                           const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!widget || !widget->isVisible()) {
        QTest::qFail("the widget to drag is not visible", file, line);
        return nullptr;
    }
    bringIntoView(widget);
    QWidget* window = widget->window();
    const QPoint start =
        widget->mapTo(window, at.value_or(QPoint(std::min(20, widget->width() / 2), widget->height() / 2)));
    QWidget* target = isBlockedByModal(window) ? nullptr : widgetUnder(window, start);
    if (!target || (target != widget && !widget->isAncestorOf(target))) {
        QTest::qFail("the drag would start on another widget (or none)", file, line);
        return nullptr;
    }
    const int distance = int(widget->width() * fraction);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, start));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(target, target->mapFrom(window, start + QPoint(distance * step / 10, 0)));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, start + QPoint(distance, 0)));
    return target;
}

// Turns the mouse wheel once (a notch down, or up when `up`) over the centre
// of `widget`, as a player does: the turn goes to the widget under that
// point, and what that widget does not take goes on to its parents (the page
// scrolls). Gives the widget under the point, or null when there is none.
inline QWidget* wheelOver(QWidget* widget, bool up = false) {
    if (!widget || !widget->isVisible())
        return nullptr;
    QWidget* window = widget->window();
    if (isBlockedByModal(window))
        return nullptr;
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QWidget* target = widgetUnder(window, at);
    if (!target)
        return nullptr;
    const QPointF local = target->mapFrom(window, at);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Only a wheel turn that comes from the window system goes on to the
    // parents of a widget that leaves it (and sending an event marks it as
    // not from there, so it is handed over as the window system hands it).
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
    return target;
}
