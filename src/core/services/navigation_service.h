#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

// Named-route navigation over the route stack (platform/route_stack.h).
// Every move is logged.
class NavigationService {
public:
    // Opens `route` on top of the stack; gives the value the route returns when
    // it is closed. The route is open when this returns (the task need not be awaited).
    static QCoro::Task<QVariant> toNamed(QString route, QVariant arguments = {});
    // Closes every route and opens "/".
    static void offAllNamed();
    // Closes a showing (or waiting) snackbar; otherwise closes the top route
    // when there is one below it and the route does not veto leaving.
    static void back();
    // Opens "/mathhammer" with `arguments` unless it is already the current
    // route; nothing when it did not navigate.
    static QCoro::Task<std::optional<QVariant>> toNamedWithValidation(QVariant arguments);
    // Run after a resume: a roster or calculator route that lost its arguments
    // returns to "/" unless its screen can fall back on stored data. Never fails.
    static QCoro::Task<> checkNavigationSafety();
    static bool canUseFallbackForRoute(const QString& route);
    // Whether the encrypted store holds a usable calculator hand-over.
    static QCoro::Task<bool> _mathhammerHasPersistentData();
};
