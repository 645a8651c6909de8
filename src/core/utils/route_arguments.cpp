/*
 * Resolves which roster a screen should show from its route arguments. Argument kinds are named
 * checks in a process-wide table that registerKind and unregisterKind change and isKind consults.
 * A roster is taken from the arguments themselves, then from their "armyList" map member, then
 * from controllerCurrentRoster, which asks an installable provider first. validateAndGetArmyList
 * logs any failure and returns a placeholder, while resolveViewRosterArgument lets the failure
 * reach its caller.
 */
#include "utils/route_arguments.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "services/logging_service.h"

#include <QDebug>
#include <QHash>

namespace {

// Built once on first use with checks for the text and map kinds. Any other kind, armyList
// included, is known only after registerKind adds it.
QHash<QString, RouteArguments::KindCheck>& kinds() {
    static QHash<QString, RouteArguments::KindCheck> table{
        {RouteArguments::text(), [](const QVariant& v) { return v.typeId() == QMetaType::QString; }},
        {RouteArguments::map(),
         [](const QVariant& v) {
             return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
         }},
        // Roster kinds join here when their types land, e.g.
        // {RouteArguments::armyList(), [](const QVariant& v) { return v.canConvert<ArmyListRef>(); }},
    };
    return table;
}

std::function<std::optional<RouteRoster>()>& rosterProvider() {
    static std::function<std::optional<RouteRoster>()> provider;
    return provider;
}

} // namespace

void RouteArguments::registerKind(const QString& kind, KindCheck check) {
    // insert replaces any check already held under the same kind.
    kinds().insert(kind, std::move(check));
}

void RouteArguments::unregisterKind(const QString& kind) {
    kinds().remove(kind);
}

bool RouteArguments::isKind(const QVariant& value, const QString& kind) {
    if (!value.isValid())
        return false;
    const auto it = kinds().constFind(kind);
    // An unknown kind, like an invalid value, is never of that kind.
    return it != kinds().constEnd() && (*it)(value);
}

QString RouteArguments::describe(const QVariant& value) {
    if (!value.isValid())
        return QStringLiteral("none");
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    QString text;
    // Other values are written as QDebug prints them, with nospace dropping the separating spaces.
    QDebug(&text).nospace() << value;
    return text;
}

std::optional<RouteRoster> controllerCurrentRoster() {
    // A set provider decides alone, even when it returns none. Without a provider, an empty
    // RouteRoster is returned only when an AppController is registered.
    if (rosterProvider())
        return rosterProvider()();
    if (!ServiceRegistry::instance().isRegistered<AppController>())
        return std::nullopt;
    return RouteRoster{};
}

void setControllerCurrentRosterProvider(std::function<std::optional<RouteRoster>()> provider) {
    // Setting an empty function removes the provider, so lookups go back to the registry check.
    rosterProvider() = std::move(provider);
}

namespace {

// The "armyList" member of a map argument, when the argument is a map and the member is set.
std::optional<QVariant> mapMember(const QVariant& arguments) {
    if (!RouteArguments::isKind(arguments, RouteArguments::map()))
        return std::nullopt;
    const QVariant member = arguments.toMap().value(QStringLiteral("armyList"));
    // A null member counts as absent, so the lookup falls through to the controller.
    if (!member.isValid() || member.isNull())
        return std::nullopt;
    return member;
}

AppException wrongMemberKind(const QVariant& member) {
    return AppException(QStringLiteral("The \"armyList\" argument is not an ArmyList: ") +
                        RouteArguments::describe(member));
}

ResolvedRoster fromController(const RouteRoster& roster) {
    return {ResolvedRoster::Source::Controller, roster.roster, roster.name};
}

} // namespace

ResolvedRoster validateAndGetArmyList(const QVariant& arguments) {
    try {
        if (RouteArguments::isKind(arguments, RouteArguments::armyList())) {
            LoggingService::debug(QStringLiteral("EditRosterScreen: Using direct ArmyList from arguments"));
            return {ResolvedRoster::Source::Arguments, arguments, QString()};
        }
        // A map whose "armyList" member is of another kind is an error, not a reason to try the
        // controller.
        if (const auto member = mapMember(arguments)) {
            if (!RouteArguments::isKind(*member, RouteArguments::armyList()))
                throw wrongMemberKind(*member);
            LoggingService::debug(QStringLiteral("EditRosterScreen: Using ArmyList from map arguments"));
            return {ResolvedRoster::Source::MapArguments, *member, QString()};
        }
        if (const auto current = controllerCurrentRoster()) {
            LoggingService::debug(
                QStringLiteral("EditRosterScreen: Using ArmyList from controller as fallback: ") +
                current->name);
            return fromController(*current);
        }
        LoggingService::error(
            QStringLiteral("EditRosterScreen: No army list available from controller or arguments"));
        throw AppException(QStringLiteral("No army list available from controller or arguments"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("EditRosterScreen: Error validating arguments: ") +
                              errorText(e));
    }
    // On any failure the edit screen gets this result: no roster and the name "Error".
    return {ResolvedRoster::Source::Placeholder, QVariant(), QStringLiteral("Error")};
}

ResolvedRoster resolveViewRosterArgument(const QVariant& arguments) {
    if (RouteArguments::isKind(arguments, RouteArguments::armyList())) {
        LoggingService::debug(QStringLiteral("ViewRosterScreen: Using direct ArmyList from arguments"));
        return {ResolvedRoster::Source::Arguments, arguments, QString()};
    }
    if (const auto member = mapMember(arguments)) {
        if (!RouteArguments::isKind(*member, RouteArguments::armyList()))
            throw wrongMemberKind(*member);
        LoggingService::debug(QStringLiteral("ViewRosterScreen: Using ArmyList from map arguments"));
        return {ResolvedRoster::Source::MapArguments, *member, QString()};
    }
    // Same lookup as the edit screen, but failures reach the caller as AppException instead of a
    // placeholder.
    const auto current = controllerCurrentRoster();
    if (!current)
        throw AppException(QStringLiteral("No army list available from controller or arguments"));
    LoggingService::debug(QStringLiteral("ViewRosterScreen: Using ArmyList from controller as fallback: ") +
                          current->name);
    return fromController(*current);
}
