/*
 * Maps each route name to a builder that makes the page widget for an opened RouteEntry. build
 * looks the entry's name up in a function-local static hash built on first use and calls the
 * matching builder; an unknown name is logged and gets a placeholder page showing its arguments.
 * The roster builders look AppController up in the ServiceRegistry when the page is built and fall
 * back to placeholders when it is absent. routeNames lists the same thirteen names as the hash's
 * keys but is written out separately, so a route added to one must be added to the other.
 */
#include "route_table.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "screens/about_screen.h"
#include "screens/create_roster_screen.h"
#include "screens/edit_roster_screen.h"
#include "screens/edit_selection_screen.h"
#include "screens/home_screen.h"
#include "screens/home_screen_wrapper.h"
#include "screens/mathhammer_screen.h"
#include "screens/placeholder_screen.h"
#include "screens/reference_detachment_detail_screen.h"
#include "screens/reference_faction_detail_screen.h"
#include "screens/reference_faction_list_screen.h"
#include "screens/reference_unit_detail_screen.h"
#include "screens/settings_screen.h"
#include "screens/view_roster_screen.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/route_arguments.h"

#include <QHash>

#include <functional>

namespace {

using Builder = std::function<QWidget*(const RouteEntry&)>;

QWidget* placeholder(const QString& screen, const QString& title, const RouteEntry& entry,
                     const QString& argument) {
    // The placeholder takes the route name from the entry, so it always shows which route opened
    // it, next to the argument text the caller composed.
    return new PlaceholderScreen(screen, title, entry.name, argument);
}

QString describeRoster(const ResolvedRoster& roster) {
    // Turns the source recorded by the roster resolution into one line for a placeholder.
    // Arguments and MapArguments describe the roster value, and Controller shows only its name.
    // Placeholder, or any source not listed, leaves the switch and gets the fixed "Error" text.
    switch (roster.source) {
    case ResolvedRoster::Source::Arguments:
        return QStringLiteral("ArmyList from the arguments: ") + RouteArguments::describe(roster.roster);
    case ResolvedRoster::Source::MapArguments:
        return QStringLiteral("ArmyList from the \"armyList\" member: ") +
               RouteArguments::describe(roster.roster);
    case ResolvedRoster::Source::Controller:
        return QStringLiteral("the controller's current roster: ") + roster.name;
    case ResolvedRoster::Source::Placeholder:
        break;
    }
    return QStringLiteral("the placeholder roster \"Error\"");
}

QWidget* buildEditRoster(const RouteEntry& entry) {
    // tryFind yields null when no AppController is registered. Even then the argument is still
    // resolved, so the placeholder shows where the roster would have come from.
    if (auto* controller = ServiceRegistry::instance().tryFind<AppController>())
        return new EditRosterScreen(*controller, entry, RouteStack::instance());
    // Without a controller (its start-up failed) there is nothing to edit.
    return placeholder(QStringLiteral("EditRosterScreen"), QStringLiteral("Edit Roster"), entry,
                       describeRoster(validateAndGetArmyList(entry.arguments)));
}

QWidget* buildCreateRoster(const RouteEntry& entry) {
    // Same controller check as the editor. The create form reads no route argument, so its
    // placeholder shows "none".
    if (auto* controller = ServiceRegistry::instance().tryFind<AppController>())
        return new CreateRosterScreen(*controller, entry, RouteStack::instance());
    return placeholder(QStringLiteral("CreateRosterScreen"), QStringLiteral("Create Roster"), entry,
                       QStringLiteral("none"));
}

QWidget* buildViewRoster(const RouteEntry& entry) {
    if (auto* controller = ServiceRegistry::instance().tryFind<AppController>())
        return new ViewRosterScreen(*controller, entry, RouteStack::instance());
    // Without a controller (its start-up failed) there is no roster to show.
    try {
        // Only this resolution sits inside the try. A throw from it leads to the logged "invalid"
        // placeholder, which then closes itself.
        const ResolvedRoster roster = resolveViewRosterArgument(entry.arguments);
        return placeholder(QStringLiteral("ViewRosterScreen"), QStringLiteral("View Roster"), entry,
                           describeRoster(roster));
    } catch (const std::exception& e) {
        // The view cannot open without a roster: it logs and goes back.
        LoggingService::error(QStringLiteral("ViewRosterScreen: Error initializing: ") + errorText(e));
        QWidget* page = placeholder(QStringLiteral("ViewRosterScreen"), QStringLiteral("View Roster"), entry,
                                    QStringLiteral("invalid: ") + RouteArguments::describe(entry.arguments));
        // The id is copied because the lambda runs later and must not read through the entry
        // reference, which is only valid during this call.
        const quint64 id = entry.id;
        // With a zero delay, the close runs on a later turn, after this builder has returned the
        // page to the stack. The close is keyed by the copied id.
        runAfter(Milliseconds(0), page, [id] { RouteStack::instance().close(id); });
        return page;
    }
}

// A reference screen opened with a name: an argument that is not text is
// logged and the screen opens with an empty name (its queries answer empty).
template <typename Screen>
Builder namedReference(QString screen, QString what) {
    // The builder captures the screen label and the expected-argument text by value. This lets one
    // template serve both the faction and the detachment routes with their own log messages.
    return [screen, what](const RouteEntry& entry) -> QWidget* {
        QString name;
        // Only a text argument is read. Any other kind leaves name empty and logs the warning with
        // a description of what arrived.
        if (RouteArguments::isKind(entry.arguments, RouteArguments::text())) {
            name = entry.arguments.toString();
        } else {
            LoggingService::warning(screen + QStringLiteral(": Expected ") + what +
                                    QStringLiteral(" as the route argument, got ") +
                                    RouteArguments::describe(entry.arguments));
        }
        return new Screen(name);
    };
}

// The settings screen works with the registered controller and cloud client;
// without them (a shell started without its services) it is a placeholder.
QWidget* buildSettings(const RouteEntry& entry) {
    auto& registry = ServiceRegistry::instance();
    // Both services are checked before either is fetched, so find and shared below are reached
    // only for registered types.
    if (!registry.isRegistered<AppController>() || !registry.isRegistered<FirebaseRestService>()) {
        LoggingService::warning(QStringLiteral("SettingsScreen: the controller or the cloud client is not registered"));
        return placeholder(QStringLiteral("SettingsScreen"), QStringLiteral("Settings"), entry, QStringLiteral("none"));
    }
    return new SettingsScreen(registry.find<AppController>(), registry.shared<FirebaseRestService>());
}

// The unit screen reads a `Unit`; another argument is logged and the screen
// opens for no unit (its query answers empty: only the app bar).
QWidget* buildReferenceUnit(const RouteEntry& entry) {
    UnitPtr unit;
    // value<UnitPtr>() is read only after the kind check confirms the argument holds a Unit.
    if (RouteArguments::isKind(entry.arguments, RouteArguments::unit()))
        unit = entry.arguments.value<UnitPtr>();
    // A Unit argument that holds a null pointer is handled like a wrong kind. The warning is
    // logged and a default-constructed Unit takes its place, so the screen never receives null.
    if (!unit) {
        LoggingService::warning(QStringLiteral("ReferenceUnitDetailScreen: Expected a Unit as the route argument, got ") +
                                RouteArguments::describe(entry.arguments));
        unit = std::make_shared<const Unit>();
    }
    return new ReferenceUnitDetailScreen(unit);
}

const QHash<QString, Builder>& table() {
    // Built once, on the first call, and shared by every later lookup. C++ runs the initialisation
    // of a function-local static only once, even if first calls are concurrent.
    static const QHash<QString, Builder> routes{
        {QStringLiteral("/"),
         [](const RouteEntry& entry) {
             // Only the name is captured, not the entry, because the wrapper calls this factory
             // later to build the home screen, after the entry reference is gone.
             const QString route = entry.name;
             return new HomeScreenWrapper([route] { return RouteTable::buildHome(route); });
         }},
        {QStringLiteral("/home"), [](const RouteEntry& entry) { return RouteTable::buildHome(entry.name); }},
        {QStringLiteral("/settings"), buildSettings},
        {QStringLiteral("/about"), [](const RouteEntry&) { return new AboutScreen(); }},
        {QStringLiteral("/create-roster"), buildCreateRoster},
        {QStringLiteral("/edit-roster"), buildEditRoster},
        {QStringLiteral("/view-roster"), buildViewRoster},
        {QStringLiteral("/mathhammer"), [](const RouteEntry& entry) { return new MathHammerScreen(entry); }},
        {QStringLiteral("/edit-selection"),
         [](const RouteEntry& entry) { return new EditSelectionScreen(entry.arguments); }},
        {QStringLiteral("/reference"),
         [](const RouteEntry&) -> QWidget* { return new ReferenceFactionListScreen(); }},
        {QStringLiteral("/reference-faction"),
         namedReference<ReferenceFactionDetailScreen>(QStringLiteral("ReferenceFactionDetailScreen"),
                                                      QStringLiteral("a faction name"))},
        {QStringLiteral("/reference-detachment"),
         namedReference<ReferenceDetachmentDetailScreen>(QStringLiteral("ReferenceDetachmentDetailScreen"),
                                                         QStringLiteral("a detachment name"))},
        {QStringLiteral("/reference-unit"), buildReferenceUnit},
    };
    return routes;
}

} // namespace

QStringList RouteTable::routeNames() {
    // Written as a literal in the table's declaration order instead of read from the hash, whose
    // iteration order is unspecified.
    return {QStringLiteral("/"),
            QStringLiteral("/home"),
            QStringLiteral("/settings"),
            QStringLiteral("/about"),
            QStringLiteral("/create-roster"),
            QStringLiteral("/edit-roster"),
            QStringLiteral("/view-roster"),
            QStringLiteral("/mathhammer"),
            QStringLiteral("/edit-selection"),
            QStringLiteral("/reference"),
            QStringLiteral("/reference-faction"),
            QStringLiteral("/reference-detachment"),
            QStringLiteral("/reference-unit")};
}

QWidget* RouteTable::buildHome(const QString& route) {
    // Both "/" and "/home" get the same HomeScreen; the route name does not change what is built.
    Q_UNUSED(route);
    return new HomeScreen();
}

QWidget* RouteTable::build(const RouteEntry& entry) {
    // One constFind on the shared table. A hit calls the builder with the whole entry, so builders
    // can read its name, id and arguments.
    const auto it = table().constFind(entry.name);
    if (it != table().constEnd())
        return (*it)(entry);
    // An unknown name is not an error for the caller. It is logged, and a "Not Found" placeholder
    // shows the raw arguments.
    LoggingService::warning(QStringLiteral("🧭 No page for route: ") + entry.name);
    return placeholder(QStringLiteral("UnknownRoute"), QStringLiteral("Not Found"), entry,
                       RouteArguments::describe(entry.arguments));
}
