#pragma once

#include "platform/route_stack.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QFrame;

// A panel that rises from the bottom of the window's content over a dimmed
// scrim. It is a route: "back", a click on the scrim and clearing the stack
// close it; finish() closes it with a result.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    // `host` is the widget the sheet covers; `content` becomes the sheet's.
    BottomSheet(QWidget* host, QWidget* content, RouteStack& stack = RouteStack::instance());
    ~BottomSheet() override;

    RouteHandle open(const QString& routeName = QStringLiteral("bottom-sheet"));
    void finish(QVariant result = {});

    QWidget* content() const { return m_content; }
    QFrame* panel() const { return m_panel; }
    quint64 routeId() const { return m_routeId; }

    // The sheet that holds `widget`, or nullptr.
    static BottomSheet* of(QWidget* widget);

    // The widget sheets cover when no host is given (the shell sets it).
    static void setDefaultHost(QWidget* host);
    static QWidget* defaultHost();
    // Opens `content` in a sheet over the default host and gives its result.
    static QCoro::Task<QVariant> present(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onRouteClosed(quint64 id);
    void layoutPanel();

    RouteStack& m_stack;
    QWidget* m_content;
    QFrame* m_panel;
    quint64 m_routeId = 0;
    bool m_closed = false;
};
