#pragma once

#include "platform/app_exception.h"
#include "platform/async_mutex.h"
#include "platform/secure_store_backend.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A stored value that was read but is not what it should be (not JSON, not
// an object): unlike a read the store refused, reading again will not help.
class UndecodableStoredValue : public AppException {
public:
    using AppException::AppException;
};

// The single encrypted key-value store: sign-in tokens and account names, the
// synchronisation state, the device settings, the calculator's hand-over data
// and custom targets, and the all-rosters sort key. Every value is a text;
// structured values are JSON text.
//
// Every operation but init runs its body under one FIFO lock, at most three
// attempts, waiting 0.5 s and then 1 s between attempts without holding the
// lock; after the third failure the last error is thrown. Nothing is ever
// rewritten or deleted because a value could not be decoded, and no stored
// value is ever written to the log.
class SecureStorageService {
public:
    using Json = nlohmann::ordered_json;

    // Keys of the store (constant expressions, so other files may use them
    // in their own static initialisers).
    static constexpr QLatin1String kAuthToken{"auth_token"};
    static constexpr QLatin1String kRefreshToken{"refresh_token"};
    static constexpr QLatin1String kUserEmail{"user_email"};
    static constexpr QLatin1String kUserUsername{"user_username"};
    static constexpr QLatin1String kSyncData{"sync_data"};
    static constexpr QLatin1String kDeviceSettings{"device_settings"};
    static constexpr QLatin1String kMathhammerData{"mathhammer_data"};
    static constexpr QLatin1String kCustomTargetData{"custom_target_data"};
    static constexpr QLatin1String kAllListsSortBy{"all_lists_sort_by"};
    // Present only while the start-up self-test runs.
    static constexpr QLatin1String kTestKey{"_test_key"};
    static const QStringList& allKeys();

    // The calculator settings of "device_settings", in the order in which
    // getDeviceSettings returns them.
    static const QStringList& calculatorSettingKeys();

    static constexpr int kMaxAttempts = 3;

    explicit SecureStorageService(std::shared_ptr<SecureStoreBackend> backend);
    virtual ~SecureStorageService() = default;
    SecureStorageService(const SecureStorageService&) = delete;
    SecureStorageService& operator=(const SecureStorageService&) = delete;

    // Binds the storage and proves it: writes, reads back and deletes
    // "_test_key", up to three attempts. Never fails; a failed proof is
    // logged and the store is used anyway. Binding twice throws.
    QCoro::Task<> init();
    bool isBound() const { return m_bound; }

    // Sign-in data.
    QCoro::Task<std::optional<QString>> getAuthToken();
    QCoro::Task<> saveAuthToken(QString idToken);
    QCoro::Task<std::optional<QString>> getRefreshToken();
    QCoro::Task<> saveRefreshToken(QString refreshToken);
    QCoro::Task<std::optional<QString>> getUserEmail();
    QCoro::Task<> saveUserEmail(QString email);
    QCoro::Task<std::optional<QString>> getUserUsername();
    QCoro::Task<> saveUserUsername(QString username);
    // Deletes the token, refresh token, e-mail and user name, in that order.
    QCoro::Task<> clearAuthData();

    // Synchronisation state: a JSON object, or nothing when absent.
    QCoro::Task<std::optional<Json>> getSyncData();
    QCoro::Task<> saveSyncData(Json data);
    QCoro::Task<> clearSyncData();
    // Reads, changes and writes "sync_data" under ONE hold of the lock, like
    // updateDeviceSettings: `change` gets the stored object ({} when absent)
    // and edits it in place; it runs once per attempt on a fresh copy and
    // must not call the store. A stored value that cannot be decoded fails
    // the update and is never rewritten.
    QCoro::Task<> updateSyncData(std::function<void(Json& data)> change);

    // Device settings: one JSON object whose members are added or replaced,
    // never removed; a new member goes to the end.
    QCoro::Task<> saveDeviceSetting(QString key, Json value);
    // Reads, changes and writes "device_settings" under ONE hold of the lock,
    // so changes made side by side never lose each other. `change` gets the
    // current object ({} when absent) and edits it in place; it runs once per
    // attempt on a fresh copy and must not call the store.
    QCoro::Task<> updateDeviceSettings(std::function<void(Json& settings)> change);
    // The member's value, or null when "device_settings" or the member is absent.
    QCoro::Task<Json> getDeviceSetting(QString key);
    // Exactly the calculator settings in their order (null where unset), or
    // an empty object when "device_settings" is absent.
    QCoro::Task<Json> getDeviceSettings();

    // The calculator's hand-over data.
    QCoro::Task<> saveMathhammerData(Json selection, Json weaponProfiles, Json profileCounts);
    QCoro::Task<std::optional<Json>> loadMathhammerData();
    QCoro::Task<> clearMathhammerData();

    // The calculator's custom targets.
    QCoro::Task<> saveCustomTargetsData(std::vector<Json> targets);
    QCoro::Task<std::vector<Json>> getCustomTargetsData();

    // The all-rosters sort key.
    QCoro::Task<std::optional<QString>> getAllListsSortBy();
    QCoro::Task<> saveAllListsSortBy(QString sortBy);

    QCoro::Task<> deleteAll();

private:
    // Runs `body` under the store lock with the retry rule above.
    template <typename T> QCoro::Task<T> _withStorageLock(std::function<QCoro::Task<T>()> body);

    // Bodies: they run under the lock and never call another operation.
    QCoro::Task<> removeKeys(QStringList keys);
    QCoro::Task<> updateSettingsBody(std::function<void(Json&)> change);
    QCoro::Task<> updateSyncDataBody(std::function<void(Json&)> change);
    QCoro::Task<Json> readDeviceSettingsObject();
    QCoro::Task<std::optional<Json>> readObject(QString key, bool emptyIsAbsent);
    QCoro::Task<std::vector<Json>> readCustomTargets();
    QCoro::Task<> selfTestAttempt(int attempt, bool* passed);

    void ensureBound() const;

    std::shared_ptr<SecureStoreBackend> m_backend;
    AsyncMutex m_lock;
    bool m_bound = false;
};
