/*
 * Writes the overlay records as ordered JSON and reads the overlay settings back. Each toJson
 * fills an object key by key, so the key order follows the order of the assignments, and nested
 * lists go through records, which calls each element's toJson. Values that are absent are written
 * as null rather than left out. Only OverlaySettings is read back: fromJson starts from the
 * defaults and overwrites a field only when its key holds a value of the right kind. A value of
 * the wrong kind throws AppException. copyWith applies only the changes that are set.
 */
#include "models/overlay_models.h"

#include "platform/app_exception.h"

namespace {

OverlayJson text(const QString& value) {
    return value.toStdString();
}

OverlayJson optionalText(const std::optional<QString>& value) {
    // An absent value gives null; a present one, even an empty text, gives a string.
    return value ? text(*value) : OverlayJson(nullptr);
}

OverlayJson optionalInteger(const std::optional<int64_t>& value) {
    return value ? OverlayJson(*value) : OverlayJson(nullptr);
}

OverlayJson texts(const QStringList& values) {
    OverlayJson array = OverlayJson::array();
    for (const QString& value : values)
        array.push_back(text(value));
    return array;
}

// Requires T::toJson; the list order is kept, and an empty list gives [].
template <typename T>
OverlayJson records(const QList<T>& values) {
    OverlayJson array = OverlayJson::array();
    for (const T& value : values)
        array.push_back(value.toJson());
    return array;
}

// nlohmann's kind names such as "string", "number", "boolean" or "null"; they fill the first slot
// of the error message.
const char* typeName(const OverlayJson& value) {
    return value.type_name();
}

// Example: "baseFontSize": "big" gives: type 'string' is not a subtype of type 'num' in
// "baseFontSize". Because the function is noreturn, the readers never reach get() on a value of
// the wrong kind.
[[noreturn]] void wrongType(const char* key, const char* expected, const OverlayJson& value) {
    throw AppException(QStringLiteral("type '%1' is not a subtype of type '%2' in \"%3\"")
                           .arg(QString::fromLatin1(typeName(value)), QString::fromLatin1(expected),
                                QString::fromLatin1(key)));
}

void readFlag(const OverlayJson& map, const char* key, bool& field) {
    const auto it = map.find(key);
    // A missing key and null both leave the field's default in place.
    if (it == map.end() || it->is_null())
        return;
    if (!it->is_boolean())
        wrongType(key, "bool", *it);
    field = it->get<bool>();
}

void readText(const OverlayJson& map, const char* key, QString& field) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return;
    if (!it->is_string())
        wrongType(key, "String", *it);
    field = QString::fromStdString(it->get<std::string>());
}

void readReal(const OverlayJson& map, const char* key, double& field) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return;
    // is_number accepts both integers and reals, so 2 reads as 2.0.
    if (!it->is_number())
        wrongType(key, "num", *it);
    field = it->get<double>();
}

} // namespace

QString OverlayNumbers::realText(double value) {
    // nlohmann's dump writes a double in the shortest form that reads back, and adds ".0" to whole
    // values: 28 gives "28.0".
    return QString::fromStdString(OverlayJson(value).dump());
}

OverlayJson OverlayCharacteristic::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["name"] = text(name);
    json["value"] = text(value);
    return json;
}

OverlayJson OverlayProfile::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["name"] = text(name);
    json["typeName"] = text(typeName);
    json["characteristics"] = records(characteristics);
    // A count of 1 is written as null, the same as no count; 3 is written as 3.
    json["count"] = count && *count != 1 ? OverlayJson(*count) : OverlayJson(nullptr);
    return json;
}

OverlayJson OverlaySubSelection::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["name"] = text(name);
    json["number"] = number;
    json["hasUsedWeapons"] = hasUsedWeapons;
    json["hasUsedAbilities"] = hasUsedAbilities;
    json["weaponUsedCount"] = optionalInteger(weaponUsedCount);
    return json;
}

OverlayJson OverlayUnit::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["id"] = text(id);
    json["name"] = text(name);
    json["expanded"] = expanded;
    json["usedWeapons"] = texts(usedWeapons);
    json["usedAbilities"] = texts(usedAbilities);
    json["unitProfiles"] = records(unitProfiles);
    json["weaponProfiles"] = records(weaponProfiles);
    json["otherProfiles"] = records(otherProfiles);
    json["subSelections"] = records(subSelections);
    json["notes"] = optionalText(notes);
    // No counters gives null, while counters with no entries give {}; the keys follow the order
    // entries() yields.
    if (counters) {
        OverlayJson map = OverlayJson::object();
        for (const auto& [name, value] : counters->entries())
            map[name.toStdString()] = value;
        json["counters"] = std::move(map);
    } else {
        json["counters"] = nullptr;
    }
    json["selectionModelCount"] = selectionModelCount;
    json["abilities"] = texts(abilities);
    json["keywords"] = texts(keywords);
    return json;
}

OverlayJson OverlayStratagem::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["id"] = text(id);
    json["name"] = text(name);
    json["cpCost"] = cpCost;
    json["whenRules"] = optionalText(whenRules);
    json["targetRules"] = optionalText(targetRules);
    json["effectRules"] = optionalText(effectRules);
    json["restrictionRules"] = optionalText(restrictionRules);
    return json;
}

OverlayJson OverlayRule::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["id"] = text(id);
    json["name"] = text(name);
    json["description"] = text(description);
    return json;
}

OverlayJson OverlayListData::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["name"] = text(name);
    json["detachmentName"] = optionalText(detachmentName);
    json["units"] = records(units);
    json["killedUnits"] = records(killedUnits);
    json["stratagems"] = records(stratagems);
    // When collapsed, an empty array is written rather than null, so no rule text reaches the
    // overlay; the flag on the next key tells it the section is collapsed.
    json["armyRules"] = armyRulesExpanded ? records(armyRules) : OverlayJson::array();
    json["armyRulesExpanded"] = armyRulesExpanded;
    json["detachmentRules"] = detachmentRulesExpanded ? records(detachmentRules) : OverlayJson::array();
    json["detachmentRulesExpanded"] = detachmentRulesExpanded;
    return json;
}

OverlayJson OverlayState::toJson() const {
    OverlayJson json = OverlayJson::object();
    // Both keys are always present; a missing side is null.
    json["playerList"] = playerList ? playerList->toJson() : OverlayJson(nullptr);
    json["opponentList"] = opponentList ? opponentList->toJson() : OverlayJson(nullptr);
    return json;
}

OverlayJson OverlaySettings::toJson() const {
    OverlayJson json = OverlayJson::object();
    json["useSeparateSources"] = useSeparateSources;
    json["player1BackgroundColor"] = text(player1BackgroundColor);
    json["player1TextColor"] = text(player1TextColor);
    json["player2BackgroundColor"] = text(player2BackgroundColor);
    json["player2TextColor"] = text(player2TextColor);
    json["fontFamily"] = text(fontFamily);
    json["baseFontSize"] = baseFontSize;
    json["showTitle"] = showTitle;
    json["showStratagems"] = showStratagems;
    json["showRules"] = showRules;
    json["showAliveUnits"] = showAliveUnits;
    json["showKilledUnits"] = showKilledUnits;
    return json;
}

OverlaySettings OverlaySettings::fromJson(const OverlayJson& map) {
    OverlaySettings settings;
    // A non-object throws, naming "overlaySettings" as the key.
    if (!map.is_object())
        wrongType("overlaySettings", "Map<String, dynamic>", map);
    readFlag(map, "useSeparateSources", settings.useSeparateSources);
    readText(map, "player1BackgroundColor", settings.player1BackgroundColor);
    readText(map, "player1TextColor", settings.player1TextColor);
    readText(map, "player2BackgroundColor", settings.player2BackgroundColor);
    readText(map, "player2TextColor", settings.player2TextColor);
    readText(map, "fontFamily", settings.fontFamily);
    // Integers are stored as reals, so 2 becomes 2.0; there is no range check.
    readReal(map, "baseFontSize", settings.baseFontSize);
    readFlag(map, "showTitle", settings.showTitle);
    readFlag(map, "showStratagems", settings.showStratagems);
    readFlag(map, "showRules", settings.showRules);
    readFlag(map, "showAliveUnits", settings.showAliveUnits);
    readFlag(map, "showKilledUnits", settings.showKilledUnits);
    return settings;
}

OverlaySettings OverlaySettings::copyWith(const Changes& changes) const {
    // Starts from the current values, so an unset change keeps its field: Changes{.showRules =
    // false} alters only showRules.
    OverlaySettings copy = *this;
    if (changes.useSeparateSources)
        copy.useSeparateSources = *changes.useSeparateSources;
    if (changes.player1BackgroundColor)
        copy.player1BackgroundColor = *changes.player1BackgroundColor;
    if (changes.player1TextColor)
        copy.player1TextColor = *changes.player1TextColor;
    if (changes.player2BackgroundColor)
        copy.player2BackgroundColor = *changes.player2BackgroundColor;
    if (changes.player2TextColor)
        copy.player2TextColor = *changes.player2TextColor;
    if (changes.fontFamily)
        copy.fontFamily = *changes.fontFamily;
    // A set value is taken as it is, with no range check.
    if (changes.baseFontSize)
        copy.baseFontSize = *changes.baseFontSize;
    if (changes.showTitle)
        copy.showTitle = *changes.showTitle;
    if (changes.showStratagems)
        copy.showStratagems = *changes.showStratagems;
    if (changes.showRules)
        copy.showRules = *changes.showRules;
    if (changes.showAliveUnits)
        copy.showAliveUnits = *changes.showAliveUnits;
    if (changes.showKilledUnits)
        copy.showKilledUnits = *changes.showKilledUnits;
    return copy;
}
