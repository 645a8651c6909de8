// Per-unit default configurations, kept in the device setting
// "unit_default_configs" of the encrypted store: a map from storage key
// ("<game system>::<catalogue>::<entry id>") to the record of one unit.
#include "controllers/app_controller.h"

#include "rules/rules_engine.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"

namespace {

// The stored map as an object: absent counts as empty, a JSON text (the form
// older saves used) is read; anything else is refused, so a value we cannot
// read is never overwritten.
AppController::Json storedConfigs(AppController::Json stored) {
    using Json = AppController::Json;
    // An absent setting reads as an empty map, so the first save starts from nothing.
    if (stored.is_null())
        return Json::object();
    // Text is parsed as JSON: the stored text {} becomes an empty object, while malformed text
    // raises a parse error reported with its byte offset.
    if (stored.is_string()) {
        try {
            stored = Json::parse(stored.get<std::string>());
        } catch (const Json::parse_error& e) {
            throw AppException(
                QStringLiteral("The saved unit default configurations are not valid JSON (at byte %1)")
                    .arg(e.byte));
        }
    }
    // Anything that is not an object, whether stored directly or parsed from text such as [1], is
    // refused by throwing rather than replaced.
    if (!stored.is_object())
        throw AppException(QStringLiteral("The saved unit default configurations are not a map"));
    return stored;
}

// The storage service is fetched from the registry on every call.
std::shared_ptr<SecureStorageService> store() {
    return ServiceRegistry::instance().shared<SecureStorageService>();
}

// The setting name as a std::string, built once from the key's data and size, used as the member
// name inside the device-settings object.
const std::string& configsMember() {
    static const std::string member(AppController::kUnitDefaultConfigsKey.data(),
                                    size_t(AppController::kUnitDefaultConfigsKey.size()));
    return member;
}

// Changes the stored map under the store's one read-modify-write hold.
QCoro::Task<> changeStoredConfigs(std::function<void(AppController::Json& configs)> change) {
    using Json = AppController::Json;
    // The whole read-check-change-write runs on the settings object handed over by the store. If
    // storedConfigs throws, `change` never runs and this lambda leaves settings unmodified.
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

// Replaces the whole cache with the stored map. Every value must be an object: one bad entry fails
// the load. Errors are logged, not rethrown, and leave the cache empty.
QCoro::Task<> AppController::loadAllUnitDefaults() {
    try {
        const Json stored = co_await store()->getDeviceSetting(kUnitDefaultConfigsKey);
        if (stored.is_null()) {
            m_unitDefaultConfigs.clear();
            co_return;
        }
        const Json configsObject = storedConfigs(stored);
        // The map is built locally and moved in at the end, so a throw part-way never leaves a
        // half-filled cache behind.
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

// Game system "G" and catalogue "C" give "G::C". If either name is empty, kUnknownCatalogContext
// is used, so all such rosters share one context.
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

// Entry "e1" in that roster gives the key "G::C::e1". The key depends on whichever roster is
// current when this is called.
QString AppController::_buildStorageKey(const QString& entryId) const {
    return _getCatalogContext() + QStringLiteral("::") + entryId;
}

QString AppController::_getBaseEntryIdFromEntry(const SelectionEntry& entry) {
    return entry.id;
}

// A selection's entryId can be a path; only its last segment is used. applyUnitDefaultConfig
// builds its key from the entry's own id instead.
QString AppController::_getBaseEntryId(const Selection& selection) {
    return EntryPath::lastSegment(selection.entryId);
}

// Number is written only when it is not 1, notes only when not empty, and children only when
// present. A plain unit therefore gives {}, which the readers below treat as no config. Only
// direct children are saved, not theirs.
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
            // A child without a group is saved with empty text, which savedChildren reads back as
            // an empty group path.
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

// The cache answers first. Otherwise the whole stored map is read; a null member counts as absent,
// and a member that is not an object is an error.
QCoro::Task<std::optional<AppController::Json>> AppController::getUnitDefaultConfigByKey(QString storageKey) {
    if (const auto cached = m_unitDefaultConfigs.find(storageKey); cached != m_unitDefaultConfigs.end())
        co_return std::optional<Json>(cached->second);
    try {
        // The generation is taken before the await, so any save or clear that runs during the read
        // can be detected.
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
        // Store failures and malformed maps are logged and reported as no config, so callers fall
        // back to the game data's defaults.
        LoggingService::error(QStringLiteral("Error getting unit default config: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AppController::hasUnitDefaultConfig(QString entryId) {
    const std::optional<Json> record = co_await getUnitDefaultConfig(entryId);
    // An empty record counts as no config, the same as an absent one.
    co_return record && !record->empty();
}

// This is not a coroutine: the entry id and key are taken now, from the roster current at the
// call, before anything is awaited.
QCoro::Task<> AppController::saveUnitDefaultConfig(const Selection& unit, bool reportFailure) {
    const QString entryId = _getBaseEntryId(unit);
    if (entryId.isEmpty()) {
        LoggingService::warning(QStringLiteral("Cannot save default config: empty entryId"));
        // An already-finished task, so the caller can still await the result.
        return nothingToDo();
    }
    const QString storageKey = _buildStorageKey(entryId);
    LoggingService::info(QStringLiteral("Saving default config for unit: ") + unit.name +
                         QStringLiteral(" (entryId: ") + entryId + QStringLiteral(", storageKey: ") +
                         storageKey + QLatin1Char(')'));
    return storeUnitDefaultConfig(storageKey, _serializeSelectionConfig(unit), reportFailure);
}

// The generation is bumped before the store write begins. The cache is updated only after the
// write returns, so a failed write leaves the cache as it was.
QCoro::Task<> AppController::storeUnitDefaultConfig(QString storageKey, Json record, bool reportFailure) {
    try {
        const std::string member = storageKey.toStdString();
        auto change = [member, record](Json& configs) { configs[member] = record; };
        ++m_unitDefaultsGeneration;
        co_await changeStoredConfigs(change);
        m_unitDefaultConfigs.insert_or_assign(storageKey, record);
        LoggingService::info(QStringLiteral("Default config saved successfully for ") + storageKey);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving unit default config: ") + errorText(e));
        // With reportFailure the error goes on to the caller; otherwise it is only logged.
        if (reportFailure)
            throw;
    }
}

// Works like storeUnitDefaultConfig but erases the member. The key is built inside the try, so
// failures here are also covered by reportFailure.
QCoro::Task<> AppController::clearUnitDefaultConfig(QString entryId, bool reportFailure) {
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
        if (reportFailure)
            throw;
    }
}

namespace {

// One saved child of a record, read and checked.
struct SavedChild {
    QString entryPath;
    // Stays 1 when the saved number is missing or null.
    int64_t number = 1;
    QString entryGroupPath;
};

// The saved children of a record. Elements that are not objects, or have no
// (or an empty) entry path, are passed over; a value of the wrong type fails
// the whole record.
QList<SavedChild> savedChildren(const AppController::Json& record) {
    QList<SavedChild> children;
    const auto list = record.find("childSelections");
    // A missing or non-array childSelections means no children, not an error.
    if (list == record.end() || !list->is_array())
        return children;
    for (const auto& element : *list) {
        if (!element.is_object())
            continue;
        SavedChild child;
        const auto path = element.find("entryId");
        // Missing or null ids are skipped, while an id of the wrong type fails the whole record.
        if (path == element.end() || path->is_null())
            continue;
        if (!path->is_string())
            throw AppException(QStringLiteral("A saved child's entryId is not text"));
        child.entryPath = QString::fromStdString(path->get<std::string>());
        if (child.entryPath.isEmpty())
            continue;
        if (const auto number = element.find("number"); number != element.end() && !number->is_null()) {
            if (!number->is_number_integer())
                throw AppException(QStringLiteral("A saved child's number is not a whole number"));
            // Unsigned values above INT64_MAX are clamped, so 18446744073709551615 becomes
            // INT64_MAX. Negative values are kept as they are.
            child.number = number->is_number_unsigned()
                               ? int64_t(std::min<uint64_t>(number->get<uint64_t>(), uint64_t(INT64_MAX)))
                               : number->get<int64_t>();
        }
        // A missing or null group leaves entryGroupPath empty.
        if (const auto group = element.find("entryGroupId"); group != element.end() && !group->is_null()) {
            if (!group->is_string())
                throw AppException(QStringLiteral("A saved child's entryGroupId is not text"));
            child.entryGroupPath = QString::fromStdString(group->get<std::string>());
        }
        children.append(child);
    }
    return children;
}

} // namespace

// Looks in three places, first hit wins: the shared index by id, then the unit entry's links whose
// target is an entry (not a group) with this id, then a recursive search inside the unit entry.
Shared<SelectionEntry> AppController::findSavedChildEntry(const SelectionEntry& unitEntry,
                                                          const QString& childId) const {
    if (Shared<SelectionEntry> shared = m_rulesContext->index.findSelectionEntry(childId))
        return shared;
    for (const auto& link : unitEntry.entryLinks) {
        // A link that throws while being resolved is skipped, and the remaining links are still
        // tried.
        try {
            const LinkTarget target = m_rulesEngine->getSelectionEntryFromEntryLink(*link);
            if (!target.isGroup() && target.found() && target.entry()->id == childId)
                return target.entry();
        } catch (const std::exception&) {
            // A link that cannot be resolved is passed over.
        }
    }
    return m_rulesEngine->_findChildEntryRecursively(unitEntry, childId);
}

// Returns false when there is no readable, non-empty record; addSelectionFromEntry then builds the
// game data's default children. True means the record was used, even if some children could not be
// applied.
QCoro::Task<bool> AppController::applyUnitDefaultConfig(Shared<SelectionEntry> entry, Selection* unit) {
    const QString entryId = _getBaseEntryIdFromEntry(*entry);
    const std::optional<Json> record = co_await getUnitDefaultConfig(entryId);
    if (!record || record->empty())
        co_return false;
    LoggingService::info(QStringLiteral("Applying saved default config for ") + entry->name +
                         QStringLiteral(" (entryId: ") + entryId + QLatin1Char(')'));
    // Everything is read and checked before anything is applied: a record
    // that cannot be read leaves the unit untouched, and the game data's
    // defaults are built instead (never a mix of both).
    QList<SavedChild> children;
    try {
        // Only the children can fail the record; a wrong-typed top-level number or notes is simply
        // ignored below.
        children = savedChildren(*record);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error applying unit default config: ") + errorText(e));
        co_return false;
    }
    if (const auto number = record->find("number"); number != record->end() && number->is_number_integer())
        unit->number = number->is_number_unsigned()
                           ? int64_t(std::min<uint64_t>(number->get<uint64_t>(), uint64_t(INT64_MAX)))
                           : number->get<int64_t>();
    if (const auto notes = record->find("notes"); notes != record->end() && notes->is_string())
        unit->notes = QString::fromStdString(notes->get<std::string>());

    // A single build is passed to every addSelectionToSelection call below, so all the children
    // are added under the same build.
    SelectionBuild build;
    for (const SavedChild& saved : children) {
        const QString childId = EntryPath::lastSegment(saved.entryPath);
        const Shared<SelectionEntry> found = findSavedChildEntry(*entry, childId);
        // A child no longer found is skipped with a warning; the others are still applied.
        if (!found) {
            LoggingService::warning(
                QStringLiteral("Could not find SelectionEntry for saved child: ") + childId +
                QStringLiteral(" (full path: ") + saved.entryPath +
                QStringLiteral("). This may be due to catalog changes or the entry being removed."));
            continue;
        }
        // A child that fails to resolve or add is logged, and the rest continue.
        try {
            const Shared<SelectionEntry> child = m_rulesEngine->resolveProfiles(found);
            m_rulesEngine->addSelectionToSelection(*unit, *child,
                                                   {.numberToAdd = saved.number,
                                                    .selectionEntryGroupId = saved.entryGroupPath,
                                                    .topLevelSection = unit},
                                                   &build);
            LoggingService::info(QStringLiteral("Applied saved child selection: ") + child->name +
                                 QStringLiteral(" (number: ") + QString::number(saved.number) +
                                 QLatin1Char(')'));
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error applying saved child selection ") + found->name +
                                  QStringLiteral(": ") + errorText(e));
        }
    }
    co_return true;
}
