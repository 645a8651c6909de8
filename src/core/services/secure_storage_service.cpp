/*
 * Stores sign-in data, synchronisation state, device settings and calculator data as texts in a
 * secure key-value backend, encoding structured values as JSON text. Every public operation except
 * init names a body coroutine and hands it to _withStorageLock, which holds one async mutex,
 * checks that init has bound the service, and retries failures with growing waits taken outside
 * the lock. The bodies talk only to the backend, so they can run while the lock is held. The
 * read-modify-write bodies reread the stored value on every attempt, so a retried change always
 * starts from the stored state.
 */
#include "services/secure_storage_service.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "services/logging_service.h"

#include <QSysInfo>

using Json = SecureStorageService::Json;

// Built once on first call from the key constants. deleteAll passes this list to the backend's
// removeAll, and because it includes the self-test key, a probe left behind by an interrupted init
// is removed too.
const QStringList& SecureStorageService::allKeys() {
    static const QStringList keys{kAuthToken,      kRefreshToken,   kUserEmail,      kUserUsername,
                                  kSyncData,       kDeviceSettings, kMathhammerData, kCustomTargetData,
                                  kAllListsSortBy, kTestKey};
    return keys;
}

// Because Json is an ordered_json, getDeviceSettings inserts members in the order of this list, so
// this order is the member order callers receive.
const QStringList& SecureStorageService::calculatorSettingKeys() {
    static const QStringList keys{
        QStringLiteral("mathhammer_hitModifier"),       QStringLiteral("mathhammer_woundModifier"),
        QStringLiteral("mathhammer_apModifier"),        QStringLiteral("mathhammer_damageModifier"),
        QStringLiteral("mathhammer_attacksModifier"),   QStringLiteral("mathhammer_skillModifier"),
        QStringLiteral("mathhammer_strengthModifier"),  QStringLiteral("mathhammer_hitRerollLevel"),
        QStringLiteral("mathhammer_woundRerollLevel"),  QStringLiteral("mathhammer_damageReroll"),
        QStringLiteral("mathhammer_attackReroll"),      QStringLiteral("mathhammer_cover"),
        QStringLiteral("mathhammer_withinHalfRange"),   QStringLiteral("mathhammer_stationary"),
        QStringLiteral("mathhammer_devastatingWounds"), QStringLiteral("mathhammer_lethalHits"),
        QStringLiteral("mathhammer_overwatch"),         QStringLiteral("mathhammer_sustainedHits"),
        QStringLiteral("mathhammer_criticalHitOn"),     QStringLiteral("mathhammer_criticalWoundOn"),
        QStringLiteral("mathhammer_charged"),
    };
    return keys;
}

namespace {

// nlohmann works on std::string, so member names and parse input go through UTF-8 bytes.
std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The text is compact (no indent) and not ASCII-escaped. The replace handler substitutes invalid
// UTF-8 inside strings instead of throwing, so encoding a value never fails for that reason.
QString encode(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Decodes a stored text. The error names the key and the position only: the
// parser's own message quotes the text, which must never reach the log.
Json decode(const QString& key, const QString& text) {
    try {
        return Json::parse(utf8(text));
    } catch (const Json::parse_error& e) {
        throw UndecodableStoredValue(
            QStringLiteral("The stored value of %1 is not valid JSON (at byte %2)").arg(key).arg(e.byte));
    }
}

// Arrays, numbers, strings and null are rejected as well as non-JSON text; both cases raise
// UndecodableStoredValue, so callers can tell a bad stored value from a refused read.
Json decodeObject(const QString& key, const QString& text) {
    Json value = decode(key, text);
    if (!value.is_object())
        throw UndecodableStoredValue(QStringLiteral("The stored value of %1 is not a JSON object").arg(key));
    return value;
}

// Reads the application's Clock singleton rather than the system clock; the milliseconds become
// the timestamp in saveMathhammerData.
qint64 nowMillisSinceEpoch() {
    return std::chrono::duration_cast<Milliseconds>(Clock::instance().now().time_since_epoch()).count();
}

} // namespace

// The service starts unbound; every locked operation fails until init has run.
SecureStorageService::SecureStorageService(std::shared_ptr<SecureStoreBackend> backend)
    : m_backend(std::move(backend)) {}

// Called inside the try block of _withStorageLock, so an unbound service goes through the same
// logging, retries and waits as any other failure.
void SecureStorageService::ensureBound() const {
    if (!m_bound)
        throw AppException(QStringLiteral("Secure storage is not initialized"));
}

// ---------------------------------------------------------------------------
// Lock and retry

// Callers name the body before awaiting: g++ 12 destroys a lambda made
// inside a co_await expression twice.
template <typename T>
QCoro::Task<T> SecureStorageService::_withStorageLock(std::function<QCoro::Task<T>()> body) {
    // Worked schedule with kMaxAttempts 3: attempt 1 fails and waits 500 ms, attempt 2 fails and
    // waits 1000 ms, attempt 3 fails, failures reaches 3 and the last exception is rethrown. A
    // success at any attempt returns at once.
    int failures = 0;
    while (true) {
        // Declared inside the loop, so only the exception of the most recent attempt survives to
        // be rethrown.
        std::exception_ptr failure;
        QString failureText;
        {
            // The hold lives only in this inner block. Its destructor releases the mutex before
            // the logging and sleep below, so other callers can run during the back-off.
            AsyncMutex::Hold hold = co_await m_lock.lock();
            try {
                ensureBound();
                // A Task<void> cannot co_return a value, so the void case awaits the body and
                // returns separately.
                if constexpr (std::is_void_v<T>) {
                    co_await body();
                    co_return;
                } else {
                    co_return co_await body();
                }
            } catch (const std::exception& e) {
                // Keeping the exception_ptr rethrows the original type, such as
                // UndecodableStoredValue, so callers can catch the specific class after the last
                // attempt. Exceptions not derived from std::exception are not caught here and
                // leave at once, with the hold released.
                failure = std::current_exception();
                failureText = errorText(e);
            }
        } // the lock is released before any wait
        LoggingService::error(QStringLiteral("Storage operation failed: ") + failureText);
        ++failures;
        if (failures >= kMaxAttempts) {
            LoggingService::error(
                QStringLiteral("Storage operation failed after %1 attempts: ").arg(kMaxAttempts) +
                failureText);
            std::rethrow_exception(failure);
        }
        LoggingService::debug(
            QStringLiteral("Retrying storage operation (attempt %1/%2)").arg(failures + 1).arg(kMaxAttempts));
        // The wait grows linearly with the failure count, and it runs after the lock scope has
        // closed.
        co_await sleepFor(Milliseconds(500 * failures));
    }
}

// ---------------------------------------------------------------------------
// Bodies (run under the lock)

QCoro::Task<> SecureStorageService::removeKeys(QStringList keys) {
    // Keys are removed one after another. If a removal throws, the keys before it are already gone
    // and the whole list is removed again on the next attempt.
    for (const QString& key : keys)
        co_await m_backend->remove(key);
}

// An absent key gives an empty object, so the first update starts from {}. A present but
// undecodable value throws instead, so updateSettingsBody never overwrites it.
QCoro::Task<Json> SecureStorageService::readDeviceSettingsObject() {
    const std::optional<QString> stored = co_await m_backend->read(kDeviceSettings);
    if (!stored)
        co_return Json::object();
    co_return decodeObject(kDeviceSettings, *stored);
}

// The check comes after `change` because the callback may replace the whole value; a non-object
// result throws before the write, leaving the stored text untouched.
QCoro::Task<> SecureStorageService::updateSettingsBody(std::function<void(Json&)> change) {
    Json settings = co_await readDeviceSettingsObject();
    change(settings);
    if (!settings.is_object())
        throw AppException(QStringLiteral("Device settings must stay a JSON object"));
    co_await m_backend->write(kDeviceSettings, encode(settings));
}

// emptyIsAbsent is false here, so a stored empty text fails to decode and the update throws rather
// than starting from {}.
QCoro::Task<> SecureStorageService::updateSyncDataBody(std::function<void(Json&)> change) {
    const std::optional<Json> stored = co_await readObject(kSyncData, false);
    Json data = stored ? *stored : Json::object();
    change(data);
    if (!data.is_object())
        throw AppException(QStringLiteral("Sync data must stay a JSON object"));
    co_await m_backend->write(kSyncData, encode(data));
}

// Example: with a stored "" text, emptyIsAbsent true returns nullopt, while false passes "" to
// decodeObject, which throws UndecodableStoredValue. Only loadMathhammerData passes true.
QCoro::Task<std::optional<Json>> SecureStorageService::readObject(QString key, bool emptyIsAbsent) {
    const std::optional<QString> stored = co_await m_backend->read(key);
    if (!stored || (emptyIsAbsent && stored->isEmpty()))
        co_return std::nullopt;
    co_return decodeObject(key, *stored);
}

// Accepts an array of objects, or a single object wrapped as a one-element vector. Any other valid
// JSON (number, string, null) yields an empty vector. An array element that is not an object
// throws AppException, not UndecodableStoredValue.
QCoro::Task<std::vector<Json>> SecureStorageService::readCustomTargets() {
    const std::optional<QString> stored = co_await m_backend->read(kCustomTargetData);
    std::vector<Json> targets;
    if (!stored)
        co_return targets;
    const Json decoded = decode(kCustomTargetData, *stored);
    if (decoded.is_array()) {
        for (const Json& element : decoded) {
            if (!element.is_object())
                throw AppException(
                    QStringLiteral("A custom target in %1 is not a JSON object").arg(kCustomTargetData));
            targets.push_back(element);
        }
    } else if (decoded.is_object()) {
        targets.push_back(decoded);
    }
    co_return targets;
}

// ---------------------------------------------------------------------------
// Start-up self-test

QCoro::Task<> SecureStorageService::selfTestAttempt(int attempt, bool* passed) {
    LoggingService::debug(
        QStringLiteral("Testing secure storage (attempt %1/%2)").arg(attempt).arg(kMaxAttempts));
    const QString probe = QStringLiteral("test");
    co_await m_backend->write(kTestKey, probe);
    const std::optional<QString> readBack = co_await m_backend->read(kTestKey);
    if (readBack && *readBack == probe) {
        LoggingService::debug(QStringLiteral("Secure storage test passed"));
        *passed = true;
    } else {
        LoggingService::warning(QStringLiteral("Secure storage test failed - value mismatch"));
    }
    co_await m_backend->remove(kTestKey);
}

// Runs without the lock and talks to the backend directly. m_bound is set before the self-test, so
// the service counts as bound even if every test attempt fails.
QCoro::Task<> SecureStorageService::init() {
    if (m_bound)
        throw AppException(QStringLiteral("Secure storage is already initialized"));
    LoggingService::info(QStringLiteral("Initializing secure storage service"));
    LoggingService::debug(QStringLiteral("Platform: ") + QSysInfo::productType() + QLatin1Char(' ') +
                          QSysInfo::productVersion());
    m_bound = true;

    bool passed = false;
    // Stops at the first pass. Example: attempt 1 throws and waits 500 ms, attempt 2 reads back a
    // different value and goes on at once, attempt 3 matches and ends the loop.
    for (int attempt = 1; attempt <= kMaxAttempts && !passed; ++attempt) {
        bool thisPassed = false;
        bool failed = false;
        try {
            co_await selfTestAttempt(attempt, &thisPassed);
        } catch (const std::exception& e) {
            failed = true;
            LoggingService::error(QStringLiteral("Error testing secure storage (attempt %1)").arg(attempt),
                                  e);
        }
        // A match followed by a failed removal of the probe still counts as a failed attempt,
        // because `failed` overrides thisPassed.
        passed = thisPassed && !failed;
        // Only a failed call waits; a value mismatch goes straight on.
        if (failed && attempt < kMaxAttempts)
            co_await sleepFor(Milliseconds(500 * attempt));
    }
    if (!passed)
        LoggingService::warning(QStringLiteral("Secure storage initialization failed, but continuing"));
}

// ---------------------------------------------------------------------------
// Sign-in data

QCoro::Task<std::optional<QString>> SecureStorageService::getAuthToken() {
    auto body = [this] { return m_backend->read(kAuthToken); };
    // The log line is written after the lock is released and does not contain the token.
    auto token = co_await _withStorageLock<std::optional<QString>>(body);
    LoggingService::debug(QStringLiteral("Auth token retrieved from secure storage"));
    co_return token;
}

QCoro::Task<> SecureStorageService::saveAuthToken(QString idToken) {
    LoggingService::debug(QStringLiteral("Saving auth token"));
    auto body = [this, idToken] { return m_backend->write(kAuthToken, idToken); };
    co_await _withStorageLock<void>(body);
    LoggingService::debug(QStringLiteral("Auth token saved to secure storage"));
}

QCoro::Task<std::optional<QString>> SecureStorageService::getRefreshToken() {
    auto body = [this] { return m_backend->read(kRefreshToken); };
    auto token = co_await _withStorageLock<std::optional<QString>>(body);
    // Only whether a token was found is logged, never the token itself.
    LoggingService::debug(QStringLiteral("Retrieved refresh token: ") +
                          (token ? QStringLiteral("Token found") : QStringLiteral("No token found")));
    co_return token;
}

QCoro::Task<> SecureStorageService::saveRefreshToken(QString refreshToken) {
    LoggingService::debug(QStringLiteral("Saving refresh token"));
    auto body = [this, refreshToken] { return m_backend->write(kRefreshToken, refreshToken); };
    co_await _withStorageLock<void>(body);
    LoggingService::debug(QStringLiteral("Refresh token saved successfully"));
}

QCoro::Task<std::optional<QString>> SecureStorageService::getUserEmail() {
    auto body = [this] { return m_backend->read(kUserEmail); };
    co_return co_await _withStorageLock<std::optional<QString>>(body);
}

QCoro::Task<> SecureStorageService::saveUserEmail(QString email) {
    auto body = [this, email] { return m_backend->write(kUserEmail, email); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<std::optional<QString>> SecureStorageService::getUserUsername() {
    auto body = [this] { return m_backend->read(kUserUsername); };
    co_return co_await _withStorageLock<std::optional<QString>>(body);
}

QCoro::Task<> SecureStorageService::saveUserUsername(QString username) {
    auto body = [this, username] { return m_backend->write(kUserUsername, username); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<> SecureStorageService::clearAuthData() {
    LoggingService::debug(QStringLiteral("Clearing auth data"));
    // The keys are removed in this order under a single hold of the lock.
    auto body = [this] { return removeKeys({kAuthToken, kRefreshToken, kUserEmail, kUserUsername}); };
    co_await _withStorageLock<void>(body);
    LoggingService::debug(QStringLiteral("Auth data cleared successfully"));
}

// ---------------------------------------------------------------------------
// Synchronisation state

QCoro::Task<std::optional<Json>> SecureStorageService::getSyncData() {
    auto body = [this] { return readObject(kSyncData, false); };
    co_return co_await _withStorageLock<std::optional<Json>>(body);
}

QCoro::Task<> SecureStorageService::saveSyncData(Json data) {
    // Validated before taking the lock, so a non-object throws once, without retries or waits.
    if (!data.is_object())
        throw AppException(QStringLiteral("Sync data must be a JSON object"));
    // Encoded once outside the lock, so every attempt writes the same text.
    const QString text = encode(data);
    auto body = [this, text] { return m_backend->write(kSyncData, text); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<> SecureStorageService::updateSyncData(std::function<void(Json& data)> change) {
    // The callback is copied into the body; updateSyncDataBody rereads the stored object on each
    // attempt, so `change` always edits a fresh copy.
    auto body = [this, change] { return updateSyncDataBody(change); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<> SecureStorageService::clearSyncData() {
    auto body = [this] { return removeKeys({kSyncData}); };
    co_await _withStorageLock<void>(body);
}

// ---------------------------------------------------------------------------
// Device settings

QCoro::Task<> SecureStorageService::updateDeviceSettings(std::function<void(Json& settings)> change) {
    auto body = [this, change] { return updateSettingsBody(change); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<> SecureStorageService::saveDeviceSetting(QString key, Json value) {
    const std::string member = utf8(key);
    // The ordered object replaces an existing member in place and appends a new one at the end;
    // nothing is removed.
    auto change = [member, value](Json& settings) { settings[member] = value; };
    co_await updateDeviceSettings(change);
}

QCoro::Task<Json> SecureStorageService::getDeviceSetting(QString key) {
    // readDeviceSettingsObject turns an absent key into {}, so a missing store and a missing
    // member both give a null Json. The lookup runs on the returned copy after the lock is
    // released.
    auto body = [this] { return readDeviceSettingsObject(); };
    const Json settings = co_await _withStorageLock<Json>(body);
    const auto it = settings.find(utf8(key));
    co_return it == settings.end() ? Json() : *it;
}

QCoro::Task<Json> SecureStorageService::getDeviceSettings() {
    // readObject is used instead of readDeviceSettingsObject so that absence can be told apart. An
    // absent key gives {}, while a present object gives every calculator key, null where unset,
    // and drops any other members.
    auto body = [this] { return readObject(kDeviceSettings, false); };
    const std::optional<Json> settings = co_await _withStorageLock<std::optional<Json>>(body);
    Json result = Json::object();
    if (!settings)
        co_return result;
    for (const QString& key : calculatorSettingKeys()) {
        const std::string member = utf8(key);
        const auto it = settings->find(member);
        result[member] = it == settings->end() ? Json() : *it;
    }
    co_return result;
}

// ---------------------------------------------------------------------------
// Calculator data

QCoro::Task<> SecureStorageService::saveMathhammerData(Json selection, Json weaponProfiles,
                                                       Json profileCounts) {
    // The members always appear in this order. The timestamp is taken before the lock, so every
    // retry writes the same value.
    Json data = Json::object();
    data["selection"] = std::move(selection);
    data["weaponProfiles"] = std::move(weaponProfiles);
    data["profileCounts"] = std::move(profileCounts);
    data["timestamp"] = nowMillisSinceEpoch();
    const QString text = encode(data);
    auto body = [this, text] { return m_backend->write(kMathhammerData, text); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<std::optional<Json>> SecureStorageService::loadMathhammerData() {
    // Here an empty stored text counts as no data and is not a decode error.
    auto body = [this] { return readObject(kMathhammerData, true); };
    co_return co_await _withStorageLock<std::optional<Json>>(body);
}

QCoro::Task<> SecureStorageService::clearMathhammerData() {
    auto body = [this] { return removeKeys({kMathhammerData}); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<> SecureStorageService::saveCustomTargetsData(std::vector<Json> targets) {
    // Json(targets) builds an array. Its elements are not checked here, although readCustomTargets
    // later rejects any element that is not an object.
    const QString text = encode(Json(targets));
    auto body = [this, text] { return m_backend->write(kCustomTargetData, text); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<std::vector<Json>> SecureStorageService::getCustomTargetsData() {
    auto body = [this] { return readCustomTargets(); };
    co_return co_await _withStorageLock<std::vector<Json>>(body);
}

// ---------------------------------------------------------------------------
// Sort key and clearing

QCoro::Task<std::optional<QString>> SecureStorageService::getAllListsSortBy() {
    auto body = [this] { return m_backend->read(kAllListsSortBy); };
    co_return co_await _withStorageLock<std::optional<QString>>(body);
}

QCoro::Task<> SecureStorageService::saveAllListsSortBy(QString sortBy) {
    auto body = [this, sortBy] { return m_backend->write(kAllListsSortBy, sortBy); };
    co_await _withStorageLock<void>(body);
}

QCoro::Task<> SecureStorageService::deleteAll() {
    LoggingService::info(QStringLiteral("Deleting all secure storage data"));
    // The backend receives every key of allKeys in one call, including the self-test key.
    auto body = [this] { return m_backend->removeAll(allKeys()); };
    co_await _withStorageLock<void>(body);
    LoggingService::info(QStringLiteral("All secure storage data deleted successfully"));
}
