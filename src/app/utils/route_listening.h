#pragma once

#include <QMetaObject>
#include <QObject>

#include <vector>

// The connections a widget makes to the route stack's signals. They are
// undone by `stop()`, which a widget calls first in its destructor, and at the
// latest when this member goes, which is still before QWidget's destructor
// deletes the widget's children: a dialog deleted with its page closes its
// route then, and no handler of the half-destroyed page may hear of it.
// Undoing a connection whose route stack has already gone is harmless.
class RouteListening {
public:
    RouteListening() = default;
    RouteListening(const RouteListening&) = delete;
    RouteListening& operator=(const RouteListening&) = delete;
    ~RouteListening() { stop(); }

    RouteListening& operator<<(QMetaObject::Connection connection) {
        m_connections.push_back(std::move(connection));
        return *this;
    }

    void stop() {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
        m_connections.clear();
    }

private:
    std::vector<QMetaObject::Connection> m_connections;
};
