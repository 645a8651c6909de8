// Per-unit default configurations, kept in the device setting
// "unit_default_configs" of the encrypted store: a map from storage key
// ("<game system>::<catalogue>::<entry id>") to the record of one unit.
#include "controllers/app_controller.h"

#include "services/logging_service.h"
#include "services/secure_storage_service.h"

namespace {

// The stored map as an object: absent counts as empty, a JSON text (the form
// older saves used) is read; anything else is refused, so a value we cannot
// read is never overwritten.
AppController::Json storedConfigs(AppController::Json stored) {
    using Json = AppController::Json;
    if (stored.is_null())
        return Json::object();
    if (stored.is_string()) {
        try {
            stored = Json::parse(stored.get<std::string>());
        } catch (const Json::parse_error& e) {
            throw AppException(
                QStringLiteral("The saved unit default configurations are not valid JSON (at byte %1)")
                    .arg(e.byte));
        }
    }
    if (!stored.is_object())
        throw AppException(QStringLiteral("The saved unit default configurations are not a map"));
    return stored;
}

std::shared_ptr<SecureStorageService> store() {
    return ServiceRegistry::instance().shared<SecureStorageService>();
}

const std::string& configsMember() {
    static const std::string member(AppController::kUnitDefaultConfigsKey.data(),
                                    size_t(AppController::kUnitDefaultConfigsKey.size()));
    return member;
}

// Changes the stored map under the store's one read-modify-write hold.
QCoro::Task<> changeStoredConfigs(std::function<void(AppController::Json& configs)> change) {
    using Json = AppController::Json;
    auto settingsChange = [change](Json& settings) {
        const auto stored = settings.find(configsMember());
        Json configs = storedConfigs(stored == settings.end() ? Json() : *stored);
        change(configs);
        settings[configsMember()] = std::move(configs);
    };
    co_await store()->updateDeviceSettings(settingsChange);
}

QCoro::Task<> nothingToDo() {
    co_return;
}

} // namespace

QCoro::Task<> AppController::loadAllUnitDefaults() {
    try {
        const Json stored = co_await store()->getDeviceSetting(kUnitDefaultConfigsKey);
        if (stored.is_null()) {
            m_unitDefaultConfigs.clear();
            co_return;
        }
        const Json configsObject = storedConfigs(stored);
        std::map<QString, Json> configs;
        for (auto it = configsObject.begin(); it != configsObject.end(); ++it) {
            if (!it.value().is_object())
                throw AppException(QStringLiteral("A saved unit default configuration is not a map"));
            configs.emplace(QString::fromStdString(it.key()), it.value());
        }
        m_unitDefaultConfigs = std::move(configs);
        LoggingService::info(
            QStringLiteral("Loaded %1 unit default configurations").arg(m_unitDefaultConfigs.size()));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading unit defaults: ") + errorText(e));
        m_unitDefaultConfigs.clear();
    }
}

QString AppController::_getCatalogContext(const ArmyList& armyList) {
    if (armyList.gameSystemName.isEmpty() || armyList.catalogue.isEmpty()) {
        LoggingService::warning(QStringLiteral("Missing catalog context for unit defaults"));
        return QString(kUnknownCatalogContext);
    }
    return armyList.gameSystemName + QStringLiteral("::") + armyList.catalogue;
}

QString AppController::_getCatalogContext() const {
    return _getCatalogContext(currentArmyList());
}

QString AppController::_buildStorageKey(const QString& entryId) const {
    return _getCatalogContext() + QStringLiteral("::") + entryId;
}

QString AppController::_getBaseEntryIdFromEntry(const SelectionEntry& entry) {
    return entry.id;
}

QString AppController::_getBaseEntryId(const Selection& selection) {
    return EntryPath::lastSegment(selection.entryId);
}

AppController::Json AppController::_serializeSelectionConfig(const Selection& unit) {
    Json record = Json::object();
    if (unit.number != 1)
        record["number"] = unit.number;
    if (unit.notes && !unit.notes->isEmpty())
        record["notes"] = unit.notes->toStdString();
    if (!unit.selections().empty()) {
        Json children = Json::array();
        for (const auto& child : unit.selections()) {
            Json saved = Json::object();
            saved["entryId"] = child->entryId.toStdString();
            saved["number"] = child->number;
            saved["entryGroupId"] = child->entryGroupId.value_or(QString()).toStdString();
            children.push_back(std::move(saved));
        }
        record["childSelections"] = std::move(children);
    }
    return record;
}

QCoro::Task<std::optional<AppController::Json>> AppController::getUnitDefaultConfig(QString entryId) {
    return getUnitDefaultConfigByKey(_buildStorageKey(entryId));
}

QCoro::Task<std::optional<AppController::Json>> AppController::getUnitDefaultConfigByKey(QString storageKey) {
    if (const auto cached = m_unitDefaultConfigs.find(storageKey); cached != m_unitDefaultConfigs.end())
        co_return std::optional<Json>(cached->second);
    try {
        const uint64_t generation = m_unitDefaultsGeneration;
        const Json configs = storedConfigs(co_await store()->getDeviceSetting(kUnitDefaultConfigsKey));
        const auto found = configs.find(storageKey.toStdString());
        if (found == configs.end() || found->is_null())
            co_return std::nullopt;
        if (!found->is_object())
            throw AppException(QStringLiteral("A saved unit default configuration is not a map"));
        // A save or clear that started while the store was read keeps the
        // cache: what was read may be older than what it wrote.
        if (generation == m_unitDefaultsGeneration)
            m_unitDefaultConfigs.insert_or_assign(storageKey, *found);
        co_return std::optional<Json>(*found);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting unit default config: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AppController::hasUnitDefaultConfig(QString entryId) {
    const std::optional<Json> record = co_await getUnitDefaultConfig(entryId);
    co_return record && !record->empty();
}

QCoro::Task<> AppController::saveUnitDefaultConfig(const Selection& unit) {
    const QString entryId = _getBaseEntryId(unit);
    if (entryId.isEmpty()) {
        LoggingService::warning(QStringLiteral("Cannot save default config: empty entryId"));
        return nothingToDo();
    }
    const QString storageKey = _buildStorageKey(entryId);
    LoggingService::info(QStringLiteral("Saving default config for unit: ") + unit.name +
                         QStringLiteral(" (entryId: ") + entryId + QStringLiteral(", storageKey: ") +
                         storageKey + QLatin1Char(')'));
    return storeUnitDefaultConfig(storageKey, _serializeSelectionConfig(unit));
}

QCoro::Task<> AppController::storeUnitDefaultConfig(QString storageKey, Json record) {
    try {
        const std::string member = storageKey.toStdString();
        auto change = [member, record](Json& configs) { configs[member] = record; };
        ++m_unitDefaultsGeneration;
        co_await changeStoredConfigs(change);
        m_unitDefaultConfigs.insert_or_assign(storageKey, record);
        LoggingService::info(QStringLiteral("Default config saved successfully for ") + storageKey);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving unit default config: ") + errorText(e));
    }
}

QCoro::Task<> AppController::clearUnitDefaultConfig(QString entryId) {
    try {
        const QString storageKey = _buildStorageKey(entryId);
        LoggingService::info(QStringLiteral("Clearing default config for entryId: ") + entryId +
                             QStringLiteral(" (storageKey: ") + storageKey + QLatin1Char(')'));
        const std::string member = storageKey.toStdString();
        auto change = [member](Json& configs) { configs.erase(member); };
        ++m_unitDefaultsGeneration;
        co_await changeStoredConfigs(change);
        m_unitDefaultConfigs.erase(storageKey);
        LoggingService::info(QStringLiteral("Default config cleared for ") + storageKey);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error clearing unit default config: ") + errorText(e));
    }
}
