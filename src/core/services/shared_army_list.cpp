/*
 * Builds the snapshot that backs a share link and turns it into ordered JSON. fromArmyList copies
 * the roster's summary fields and the given XML. When the roster has a detachment, it asks a
 * rules-data service, made by a process-wide replaceable factory, for three rule lists and stores
 * them as JSON array texts. It then asks an ExportService, taken from the service registry or
 * newly made, for four text layouts. toJson emits every field in a fixed order, with null for
 * absent values.
 */
#include "services/shared_army_list.h"

#include "platform/app_exception.h"
#include "platform/console.h"
#include "platform/service_registry.h"
#include "services/export_service.h"
#include "services/stratagem_service.h"
#include "utils/time_utils.h"

namespace {
// A function-local static shared by every gathering in the process. An empty std::function, the
// initial state and the one restored by passing nullptr, means a new StratagemService is made.
SharedArmyList::StratagemServiceFactory& stratagemFactory() {
    static SharedArmyList::StratagemServiceFactory factory;
    return factory;
}

// The text is stored as a UTF-8 JSON string.
OrderedJson textJson(const QString& text) { return OrderedJson(text.toStdString()); }

QString dumpedArray(const OrderedJson& array) { return QString::fromStdString(array.dump()); }

// cpCost is stored as a JSON number and every other member as a string; insertion order fixes the
// member order in the dumped text.
QString stratagemsJson(const QList<Stratagem>& stratagems) {
    OrderedJson array = OrderedJson::array();
    for (const Stratagem& stratagem : stratagems) {
        OrderedJson entry = OrderedJson::object();
        entry["name"] = textJson(stratagem.name);
        entry["cpCost"] = stratagem.cpCost;
        entry["whenRules"] = textJson(stratagem.whenRules);
        entry["targetRules"] = textJson(stratagem.targetRules);
        entry["effectRules"] = textJson(stratagem.effectRules);
        entry["restrictionRules"] = textJson(stratagem.restrictionRules);
        entry["key"] = textJson(stratagem.key);
        array.push_back(std::move(entry));
    }
    return dumpedArray(array);
}

// Serves any rule type with name and description members; both detachment rules and army rules use
// it.
template <typename Rule> QString rulesJson(const QList<Rule>& rules) {
    OrderedJson array = OrderedJson::array();
    for (const Rule& rule : rules) {
        OrderedJson entry = OrderedJson::object();
        entry["name"] = textJson(rule.name);
        entry["description"] = textJson(rule.description);
        array.push_back(std::move(entry));
    }
    return dumpedArray(array);
}

// An absent value becomes JSON null rather than an empty string.
OrderedJson optionalText(const std::optional<QString>& value) {
    return value ? textJson(*value) : OrderedJson(nullptr);
}

// Present times are written as ISO UTC text through isoUtc.
OrderedJson optionalTime(const std::optional<TimePoint>& value) {
    return value ? textJson(isoUtc(*value)) : OrderedJson(nullptr);
}
} // namespace

void SharedArmyList::setStratagemServiceFactory(StratagemServiceFactory factory) {
    stratagemFactory() = std::move(factory);
}

// The registry is asked on every call; an unregistered service gives a fresh instance that no one
// else shares.
std::shared_ptr<ExportService> SharedArmyList::_getExportService() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (registry.isRegistered<ExportService>())
        return registry.shared<ExportService>();
    return std::make_shared<ExportService>();
}

QCoro::Task<SharedArmyList> SharedArmyList::fromArmyList(std::shared_ptr<ArmyList> armyList, QString rosterXml) {
    if (!armyList)
        throw AppException(QStringLiteral("No roster to share"));
    // createdAt and expiresAt are never set here, so a gathered snapshot serialises them as null.
    SharedArmyList snapshot;
    snapshot.id = armyList->id;
    snapshot.name = armyList->name;
    snapshot.gameSystemName = armyList->gameSystemName;
    snapshot.catalogue = armyList->catalogue;
    snapshot.points = armyList->points;
    snapshot.rosterData = rosterXml;
    snapshot.detachment = armyList->detachment();

    // Without a detachment the three rule fields stay empty and toJson writes null; with one,
    // empty query results give the text "[]".
    if (snapshot.detachment) {
        std::shared_ptr<StratagemService> rules =
            stratagemFactory() ? stratagemFactory()() : std::make_shared<StratagemService>();
        const QString detachment = *snapshot.detachment;
        // The queries never throw: a failure gives an empty list.
        const QList<Stratagem> stratagems = co_await rules->getStratagemsByDetachment(detachment);
        const QList<DetachmentRule> detachmentRules = co_await rules->getDetachmentRules(detachment);
        const QList<ArmyRule> armyRules = co_await rules->getArmyRules(detachment);
        snapshot.stratagems = stratagemsJson(stratagems);
        snapshot.detachmentRules = rulesJson(detachmentRules);
        snapshot.armyRules = rulesJson(armyRules);
    }

    // The four fields are assigned only after all four exports succeed, so a failure in any of
    // them leaves all four absent. Only std::exception-derived errors are caught.
    try {
        std::shared_ptr<ExportService> exports = _getExportService();
        TextExportOptions options;
        options.skipWebLink = true;
        const QString simple = co_await exports->generateTextExport(armyList, QString(ExportService::kSimple), options);
        const QString shortText = co_await exports->generateTextExport(armyList, QString(ExportService::kShort), options);
        const QString detailed =
            co_await exports->generateTextExport(armyList, QString(ExportService::kDetailed), options);
        const QString wtc = co_await exports->generateTextExport(armyList, QString(ExportService::kWtc), options);
        snapshot.simpleText = simple;
        snapshot.shortText = shortText;
        snapshot.detailedText = detailed;
        snapshot.wtcText = wtc;
    } catch (const std::exception& error) {
        Console::write(QStringLiteral("Error generating text exports: ") + errorText(error));
    }
    co_return snapshot;
}

// The member order here is the order of the serialised snapshot.
OrderedJson SharedArmyList::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = textJson(id);
    json["name"] = textJson(name);
    json["gameSystemName"] = textJson(gameSystemName);
    json["catalogue"] = optionalText(catalogue);
    json["points"] = points;
    json["rosterData"] = textJson(rosterData);
    json["createdAt"] = optionalTime(createdAt);
    json["expiresAt"] = optionalTime(expiresAt);
    json["detachment"] = optionalText(detachment);
    json["armyRules"] = optionalText(armyRules);
    json["detachmentRules"] = optionalText(detachmentRules);
    json["stratagems"] = optionalText(stratagems);
    json["simpleText"] = optionalText(simpleText);
    json["shortText"] = optionalText(shortText);
    json["detailedText"] = optionalText(detailedText);
    json["wtcText"] = optionalText(wtcText);
    return json;
}
