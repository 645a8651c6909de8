/*
 * Starts fake sign-in and database servers, points settings and the environment at them, and adds
 * devices, each a scripted secure-store backend under a storage service under a real cloud client.
 * storeSignIn writes tokens into a device's backend as a past sign-in would. stored and
 * logFileText read back what a device saved and what was logged.
 */
#include "cloud_test_bed.h"

#include "platform/app_settings.h"
#include "platform/environment.h"

#include <QFile>

CloudTestBed::CloudTestBed() {
    LoggingService::initialize();
    // Waits up to 5000 ms for file logging, so logFileText has a file to read.
    spinUntil([] { return LoggingService::isFileLoggingAttached(); }, 5000);
    if (!signIn.listen() || !database.listen())
        qFatal("CloudTestBed: the fakes cannot listen");
    signIn.useSettings();
    database.useSettings();
    Environment::setValues({{QStringLiteral("FIREBASE_API_KEY"), signIn.apiKey}});
}

CloudTestBed::~CloudTestBed() {
    // Clients go first: their pending requests end with the fakes.
    for (auto& device : m_devices)
        device->client.reset();
    // Undoes the constructor's environment values and setting overrides, so later tests do not see
    // them.
    Environment::reset();
    AppSettings::clearOverrides();
}

CloudTestBed::Device& CloudTestBed::addDevice() {
    auto device = std::make_unique<Device>();
    device->backend = std::make_shared<ScriptedSecureStoreBackend>();
    device->store = std::make_shared<SecureStorageService>(device->backend);
    auto binding = device->store->init();
    // addDevice never awaits, so the store's init must already be done when it returns; otherwise
    // the run stops.
    if (!binding.isReady())
        qFatal("CloudTestBed: the store's self-test must not wait");
    device->client = std::make_unique<FirebaseRestService>(device->store);
    // Devices are held by unique_ptr, so the returned reference stays valid as more devices are
    // added.
    m_devices.push_back(std::move(device));
    return *m_devices.back();
}

std::optional<QString> CloudTestBed::Device::stored(const QString& key) const {
    // Tells an absent key apart from a key stored with an empty value.
    if (!backend->values.contains(key))
        return std::nullopt;
    return backend->values.value(key);
}

FakeSignInService::Account& CloudTestBed::addUser(const QString& localId, const QString& email,
                                                  const QString& password) {
    return signIn.addAccount(email, password, localId);
}

void CloudTestBed::storeSignIn(Device& target, const QString& localId, std::optional<std::chrono::seconds> lifetime) {
    target.backend->values.insert(QStringLiteral("auth_token"), signIn.mintIdToken(localId, lifetime));
    target.backend->values.insert(QStringLiteral("refresh_token"), signIn.mintRefreshToken(localId));
    // The email is written only when the sign-in fake knows the account.
    if (const auto* account = signIn.account(localId))
        target.backend->values.insert(QStringLiteral("user_email"), account->email);
}

QString CloudTestBed::logFileText() const {
    // Flushes first so recent lines are in the file; an empty string when the file cannot be
    // opened.
    LoggingService::flush();
    QFile file(LoggingService::currentLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
