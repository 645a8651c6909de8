#pragma once

#include <QList>
#include <QPointer>

class QScrollArea;
class QWidget;

// Keeps a control where the player sees it while the page around it changes.
// `hold` remembers where a widget of the page, and each of its ancestors up
// to the page, stands in the window; `restore` scrolls the page by as much as
// the first of them still shown moved, as far as the page can scroll. The
// held widget keeps its middle (a control that grows with the text grows
// around the point pressed); when it went (deleted, hidden, or in a closed
// card), its nearest ancestor still shown keeps its top.
class ScrollAnchor {
public:
    explicit ScrollAnchor(QScrollArea* scroll = nullptr);

    // Holds `widget` in place of what was held; holds nothing when `widget`
    // is not on the page.
    void hold(QWidget* widget);
    // Holds the focus widget when it is in view, else the widget at the
    // middle of the view; false (nothing held) when neither is on the page.
    bool holdInView();
    bool isHeld() const { return !m_places.isEmpty(); }
    void clear() { m_places.clear(); }
    // Scrolls the laid-out page so the held widget (or its nearest ancestor
    // still shown) stands where it stood; afterwards nothing is held.
    void restore();

private:
    struct Place {
        QPointer<QWidget> widget;
        int y = 0; // the kept point in the window
    };
    static int keptPoint(QWidget* widget, bool middle);
    QWidget* page() const;
    bool isShown(QWidget* widget) const;

    QScrollArea* m_scroll = nullptr;
    QList<Place> m_places;
};
