/*
 * Keeps two process-wide registries: the kind table mapping kind names to checks, and two
 * roster-provider slots. The roster routes resolve their roster on top of them. fromArguments
 * looks first at a direct ArmyList argument, then at a map's "armyList" member. When neither gives
 * a roster, controllerCurrentRoster asks the controller provider before the default one.
 * validateAndGetArmyList turns any std::exception into a placeholder roster, while
 * resolveViewRosterArgument lets exceptions reach its caller.
 */
#include "services/route_arguments.h"

#include "models/hand_over_selection.h"
#include "models/reference_models.h"
#include "platform/app_exception.h"
#include "services/logging_service.h"

#include <QDebug>
#include <QHash>

namespace {

QHash<QString, RouteArguments::KindCheck>& kinds() {
    // Built on first use whatever order statics start in. ArmyList and Unit also require a
    // non-null pointer, and map accepts both QVariantMap and QVariantHash.
    static QHash<QString, RouteArguments::KindCheck> table{
        {RouteArguments::text(), [](const QVariant& v) { return v.typeId() == QMetaType::QString; }},
        {RouteArguments::map(),
         [](const QVariant& v) {
             return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
         }},
        {RouteArguments::armyList(),
         [](const QVariant& v) { return v.metaType() == QMetaType::fromType<ArmyListPtr>() && v.value<ArmyListPtr>(); }},
        {RouteArguments::selection(),
         [](const QVariant& v) { return v.metaType() == QMetaType::fromType<HandOverSelection>(); }},
        {RouteArguments::unit(),
         [](const QVariant& v) { return v.metaType() == QMetaType::fromType<UnitPtr>() && v.value<UnitPtr>(); }},
    };
    return table;
}

CurrentRosterProvider& rosterProvider() {
    static CurrentRosterProvider provider;
    return provider;
}

CurrentRosterProvider& defaultRosterProvider() {
    static CurrentRosterProvider provider;
    return provider;
}

} // namespace

void RouteArguments::registerKind(const QString& kind, KindCheck check) {
    kinds().insert(kind, std::move(check));
}

void RouteArguments::unregisterKind(const QString& kind) {
    kinds().remove(kind);
}

bool RouteArguments::isKind(const QVariant& value, const QString& kind) {
    // An invalid QVariant fails every kind, even one whose check would accept it.
    if (!value.isValid())
        return false;
    const auto it = kinds().constFind(kind);
    // An unknown kind answers false instead of throwing.
    return it != kinds().constEnd() && (*it)(value);
}

QString RouteArguments::describe(const QVariant& value) {
    if (!value.isValid())
        return QStringLiteral("none");
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    QString text;
    // QDebug writes into text; nospace() drops the separators it would otherwise add.
    QDebug(&text).nospace() << value;
    return text;
}

std::optional<RouteRoster> controllerCurrentRoster() {
    // A provider set through setControllerCurrentRosterProvider shadows the default one whenever
    // it is non-empty.
    if (rosterProvider())
        return rosterProvider()();
    if (defaultRosterProvider())
        return defaultRosterProvider()();
    return std::nullopt;
}

void setControllerCurrentRosterProvider(CurrentRosterProvider provider) { rosterProvider() = std::move(provider); }

void setDefaultCurrentRosterProvider(CurrentRosterProvider provider) { defaultRosterProvider() = std::move(provider); }

namespace {

// The "armyList" member of a map argument, when the argument is a map and the member is set.
std::optional<QVariant> mapMember(const QVariant& arguments) {
    if (!RouteArguments::isKind(arguments, RouteArguments::map()))
        return std::nullopt;
    const QVariant member = arguments.toMap().value(QStringLiteral("armyList"));
    // A member holding a null QVariant counts as absent, so the route falls back as if there were
    // no member.
    if (!member.isValid() || member.isNull())
        return std::nullopt;
    return member;
}

// The roster the arguments give: the argument itself, or the "armyList"
// member of a map; nothing when they give none. Throws when the member is of
// another kind. `screen` names the screen in the debug lines.
std::optional<ResolvedRoster> fromArguments(const QVariant& arguments, const QString& screen) {
    if (RouteArguments::isKind(arguments, RouteArguments::armyList())) {
        LoggingService::debug(screen + QStringLiteral(": Using direct ArmyList from arguments"));
        // The name stays empty because a bare argument carries no name.
        return ResolvedRoster{ResolvedRoster::Source::Arguments, arguments, QString()};
    }
    const auto member = mapMember(arguments);
    if (!member)
        return std::nullopt;
    // A member that is present but of another kind throws instead of falling back on the
    // controller.
    if (!RouteArguments::isKind(*member, RouteArguments::armyList()))
        throw AppException(QStringLiteral("The \"armyList\" argument is not an ArmyList: ") +
                           RouteArguments::describe(*member));
    LoggingService::debug(screen + QStringLiteral(": Using ArmyList from map arguments"));
    return ResolvedRoster{ResolvedRoster::Source::MapArguments, *member, QString()};
}

ResolvedRoster fromController(const RouteRoster& roster, const QString& screen) {
    LoggingService::debug(screen + QStringLiteral(": Using ArmyList from controller as fallback: ") +
                          roster.name);
    return {ResolvedRoster::Source::Controller, roster.roster, roster.name};
}

// The same message is used by both roster routes.
const QString kNoRoster = QStringLiteral("No army list available from controller or arguments");

} // namespace

ResolvedRoster validateAndGetArmyList(const QVariant& arguments) {
    const QString screen = QStringLiteral("EditRosterScreen");
    try {
        if (const auto given = fromArguments(arguments, screen))
            return *given;
        if (const auto current = controllerCurrentRoster())
            return fromController(*current, screen);
        LoggingService::error(QStringLiteral("EditRosterScreen: ") + kNoRoster);
        // Thrown into the catch below, so this case also ends in the placeholder.
        throw AppException(kNoRoster);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("EditRosterScreen: Error validating arguments: ") +
                              errorText(e));
    }
    // The placeholder has an invalid roster value and the name "Error"; callers tell it apart
    // through Source::Placeholder.
    return {ResolvedRoster::Source::Placeholder, QVariant(), QStringLiteral("Error")};
}

ResolvedRoster resolveViewRosterArgument(const QVariant& arguments) {
    const QString screen = QStringLiteral("ViewRosterScreen");
    if (const auto given = fromArguments(arguments, screen))
        return *given;
    const auto current = controllerCurrentRoster();
    // Exceptions from fromArguments and this one both propagate to the caller of the view route.
    if (!current)
        throw AppException(kNoRoster);
    return fromController(*current, screen);
}
