#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The operating system's protected per-user key-value storage, as the
// encrypted settings store uses it. Every value is a text. A failure throws
// AppException with a message that never holds a stored value.
class SecureStoreBackend {
public:
    virtual ~SecureStoreBackend() = default;
    // A short name for the log ("keychain", "memory").
    virtual QString name() const = 0;
    // The value under the key, or nothing when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an absent key succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Removes every key of the store. A backend that cannot list its keys
    // removes the given ones (the store passes all keys it knows).
    virtual QCoro::Task<> removeAll(QStringList knownKeys) = 0;
};

// Keeps values in memory for the life of the process: tests, and runs that
// ask for it with VANTREL_SECURE_STORE=memory. Never chosen silently.
class MemorySecureStoreBackend : public SecureStoreBackend {
public:
    QString name() const override { return QStringLiteral("memory"); }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll(QStringList knownKeys) override;

    QHash<QString, QString> values;
};

// The platform keyring through QtKeychain (Windows Credential Manager, macOS
// Keychain, Secret Service on Linux), entries under the service name given.
// There is no plain-file fallback: without a keyring every call fails.
std::shared_ptr<SecureStoreBackend> createKeychainSecureStoreBackend(QString serviceName);

// The backend start-up uses: the one a test installed, else the in-memory
// backend when VANTREL_SECURE_STORE is "memory", else the keychain (service
// name "Vantrel"). Any other value of the variable is refused with a warning
// and the keychain is used.
std::shared_ptr<SecureStoreBackend> createSecureStoreBackend();

// Installs a factory for createSecureStoreBackend (nullptr restores the
// default choice).
void setSecureStoreBackendFactory(std::function<std::shared_ptr<SecureStoreBackend>()> factory);
