#pragma once

#include <QString>
#include <QVariant>

#include "models/army_list.h"

#include <functional>
#include <memory>
#include <optional>

// Route arguments: the kinds of value a route accepts, and how the roster
// routes choose the roster they show.
//
// A kind is a name with a check. "text", "map", "ArmyList" (a QVariant
// holding a non-null ArmyListPtr, see rosterArgument), "Selection" (a
// HandOverSelection, models/hand_over_selection.h) and "Unit" (a
// non-null UnitPtr) are built in; each kind is one line of the table in
// route_arguments.cpp.
class RouteArguments {
public:
    using KindCheck = std::function<bool(const QVariant&)>;

    static QString text() { return QStringLiteral("text"); }
    static QString map() { return QStringLiteral("map"); }
    static QString armyList() { return QStringLiteral("ArmyList"); }
    static QString selection() { return QStringLiteral("Selection"); }
    static QString unit() { return QStringLiteral("Unit"); }

    // Adds or replaces the check of a kind.
    static void registerKind(const QString& kind, KindCheck check);
    static void unregisterKind(const QString& kind);
    // False for a kind without a check.
    static bool isKind(const QVariant& value, const QString& kind);
    // A short text for log lines and placeholders ("none" for no arguments).
    static QString describe(const QVariant& value);
};

using ArmyListPtr = std::shared_ptr<ArmyList>;

// The route argument of kind "ArmyList" for a roster.
inline QVariant rosterArgument(ArmyListPtr roster) { return QVariant::fromValue(std::move(roster)); }
// The roster held by an "ArmyList" argument, or null.
inline ArmyListPtr rosterFromArgument(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<ArmyListPtr>() ? value.value<ArmyListPtr>() : nullptr;
}

// The roster a roster route works on, with the two texts the routes read.
struct RouteRoster {
    QString id;
    QString name;
    QVariant roster;
};

// The controller's current roster as the routes see it (its id, name and the
// roster itself as an "ArmyList" value), or nothing when no controller is
// registered. The application controller installs the default provider while
// it is registered; tests may install a provider that comes first.
using CurrentRosterProvider = std::function<std::optional<RouteRoster>()>;
std::optional<RouteRoster> controllerCurrentRoster();
void setControllerCurrentRosterProvider(CurrentRosterProvider provider);
void setDefaultCurrentRosterProvider(CurrentRosterProvider provider);

// How a roster route chose its roster.
struct ResolvedRoster {
    enum class Source { Arguments, MapArguments, Controller, Placeholder };
    Source source = Source::Placeholder;
    // The roster value (the argument, the map member or the controller's
    // roster); invalid for the placeholder.
    QVariant roster;
    // The roster's name where it is known (controller and placeholder: "Error").
    QString name;
};

// "/edit-roster": the argument when it is an ArmyList, else the "armyList"
// member of a map argument, else the controller's current roster. A map member
// of another kind, or no roster anywhere, logs the error and gives the
// placeholder roster named "Error". Never throws.
ResolvedRoster validateAndGetArmyList(const QVariant& arguments);

// "/view-roster": the same order, but a map without an "armyList" member falls
// back on the controller too. Throws AppException when the map member is of
// another kind or no controller is registered.
ResolvedRoster resolveViewRosterArgument(const QVariant& arguments);
