#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// The navigation layer: a stack of open routes. Pages, dialogs and bottom
// sheets are all routes, so "back" closes whichever is on top. The app's
// route view shows the pages; dialogs and sheets follow their own entries.
enum class RouteKind { Page, Dialog, Sheet };

struct RouteEntry {
    quint64 id = 0;
    QString name;
    // The navigation argument; an invalid QVariant means "no arguments".
    QVariant arguments;
    RouteKind kind = RouteKind::Page;
    bool hasArguments() const { return arguments.isValid(); }
};

// The value a route gives back when it is closed (an invalid QVariant when it
// was closed without one, for example by clearing the stack).
class RouteResult : public QObject {
    Q_OBJECT
public:
    bool isSettled() const { return m_settled; }
    const QVariant& value() const { return m_value; }
    void settle(QVariant value);
    // Waits until the route is closed and gives its result.
    static QCoro::Task<QVariant> wait(std::shared_ptr<RouteResult> result);

signals:
    void settled();

private:
    bool m_settled = false;
    QVariant m_value;
};

struct RouteHandle {
    quint64 id = 0;
    std::shared_ptr<RouteResult> result;
};

class RouteStack : public QObject {
    Q_OBJECT
public:
    // The stack everyone uses; a process-wide one unless a test installed another.
    static RouteStack& instance();
    // Installs a stack (nullptr restores the process-wide one). The caller keeps ownership.
    static void setInstance(RouteStack* stack);

    // Opens a route on top of the stack.
    RouteHandle push(const QString& name, QVariant arguments = {}, RouteKind kind = RouteKind::Page);
    // Closes the top route with `result`; false when the stack is empty.
    bool pop(QVariant result = {});
    // Closes the route `id` wherever it stands; false when it is not open.
    bool close(quint64 id, QVariant result = {});
    // Closes every route (their results settle without a value), top first.
    void clear();
    // Closes every route and opens `name`.
    RouteHandle clearAndPush(const QString& name, QVariant arguments = {});

    const RouteEntry* top() const;
    // The top-most page (dialogs and sheets above it are not pages).
    const RouteEntry* currentPage() const;
    // Name and arguments of the top-most page; empty when there is none.
    QString currentRoute() const;
    QVariant currentArguments() const;
    const RouteEntry* find(quint64 id) const;
    bool contains(quint64 id) const { return find(id) != nullptr; }
    QList<RouteEntry> entries() const;
    int size() const { return int(m_entries.size()); }
    // True when there is a route below the top one to return to.
    bool canPop() const { return m_entries.size() > 1; }

    // A per-route veto consulted by "back": the route stays while it answers
    // false. Clearing the stack ignores vetoes.
    void setMayLeave(quint64 id, std::function<bool()> mayLeave);
    bool mayLeave(quint64 id) const;

signals:
    void pushed(const RouteEntry& entry);
    void closed(quint64 id);

private:
    struct Slot {
        RouteEntry entry;
        std::shared_ptr<RouteResult> result;
        std::function<bool()> mayLeave;
    };
    bool closeAt(int index, QVariant result);

    QList<Slot> m_entries;
    quint64 m_nextId = 1;
};
