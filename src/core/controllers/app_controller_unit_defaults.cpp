// Per-unit default configurations, kept in the device setting
// "unit_default_configs" of the encrypted store.
#include "controllers/app_controller.h"

#include "services/logging_service.h"
#include "services/secure_storage_service.h"

QCoro::Task<> AppController::loadAllUnitDefaults() {
    try {
        auto storage = ServiceRegistry::instance().shared<SecureStorageService>();
        Json stored = co_await storage->getDeviceSetting(kUnitDefaultConfigsKey);
        if (stored.is_null()) {
            m_unitDefaultConfigs.clear();
            co_return;
        }
        // Older saves kept the map as JSON text.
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
        std::map<QString, Json> configs;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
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
