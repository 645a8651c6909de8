#pragma once

#include "platform/route_stack.h"

#include <QStringList>

class QWidget;

// The named routes and the pages they build. Screens that later parts of the
// application build are placeholders here that show their route and argument;
// each is replaced by its screen in one line of route_table.cpp.
class RouteTable {
public:
    // The 13 route names.
    static QStringList routeNames();
    // The page of an opened route (a placeholder page for an unknown name).
    static QWidget* build(const RouteEntry& entry);
    // The home screen that "/" shows once the data are ready, and "/home".
    static QWidget* buildHome(const QString& route);
};
