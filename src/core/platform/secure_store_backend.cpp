/*
 * Provides the in-memory secure store and picks the backend used at start-up. An installed factory
 * wins; otherwise the VANTREL_SECURE_STORE environment variable chooses between memory and the
 * system keychain.
 */
#include "platform/secure_store_backend.h"

#include "services/logging_service.h"

QCoro::Task<std::optional<QString>> MemorySecureStoreBackend::read(QString key) {
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStoreBackend::write(QString key, QString value) {
    values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStoreBackend::remove(QString key) {
    values.remove(key);
    co_return;
}

// Everything is cleared whatever keys are passed, because this store can reach all its own values.
QCoro::Task<> MemorySecureStoreBackend::removeAll(QStringList) {
    values.clear();
    co_return;
}

namespace {
std::function<std::shared_ptr<SecureStoreBackend>()>& factory() {
    // A function-local static, so the factory exists before any caller touches it, whatever the
    // order of static initialisation.
    static std::function<std::shared_ptr<SecureStoreBackend>()> f;
    return f;
}
} // namespace

void setSecureStoreBackendFactory(std::function<std::shared_ptr<SecureStoreBackend>()> f) {
    factory() = std::move(f);
}

std::shared_ptr<SecureStoreBackend> createSecureStoreBackend() {
    if (factory())
        return factory()();
    const QString choice = qEnvironmentVariable("VANTREL_SECURE_STORE");
    if (choice == QLatin1String("memory")) {
        LoggingService::warning(QStringLiteral("Secure storage keeps its values in memory only "
                                               "(VANTREL_SECURE_STORE=memory); nothing is kept after exit"));
        return std::make_shared<MemorySecureStoreBackend>();
    }
    // An empty variable selects the keychain without a warning; only other unrecognised values are
    // logged.
    if (!choice.isEmpty() && choice != QLatin1String("keychain"))
        LoggingService::warning(
            QStringLiteral("Unknown VANTREL_SECURE_STORE value ignored; using the system keychain"));
    return createKeychainSecureStoreBackend(QStringLiteral("Vantrel"));
}
