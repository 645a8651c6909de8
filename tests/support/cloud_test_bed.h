#pragma once

#include "fake_cloud_services.h"
#include "secure_store_fakes.h"
#include "test_support.h"

#include "services/firebase_rest_service.h"
#include "services/secure_storage_service.h"

#include <memory>

// The sign-in and database fakes on 127.0.0.1 with the settings and .env
// key pointing at them, a scripted in-memory store per device, and clients
// built through their constructor (so two devices can run side by side).
// Holds a fresh data directory and records the console.
class CloudTestBed {
public:
    CloudTestBed();
    ~CloudTestBed();
    CloudTestBed(const CloudTestBed&) = delete;
    CloudTestBed& operator=(const CloudTestBed&) = delete;

    struct Device {
        std::shared_ptr<ScriptedSecureStoreBackend> backend;
        std::shared_ptr<SecureStorageService> store;
        std::unique_ptr<FirebaseRestService> client;
        // A stored value, or nothing.
        std::optional<QString> stored(const QString& key) const;
    };
    // A new device: its own store and client (the client is not initialised).
    Device& addDevice();
    Device& device(int index = 0) { return *m_devices.at(index); }
    FirebaseRestService& client(int index = 0) { return *device(index).client; }

    // An account in the sign-in fake ("ada@example.com" / "correct-horse-battery").
    FakeSignInService::Account& addUser(const QString& localId = QStringLiteral("uidAda0123456789abcdefghij"),
                                        const QString& email = QStringLiteral("ada@example.com"),
                                        const QString& password = QStringLiteral("correct-horse-battery"));
    // Stores a fresh sign-in for the account in the device's store (tokens
    // as the sign-in service would hand them out).
    void storeSignIn(Device& device, const QString& localId, std::optional<std::chrono::seconds> lifetime = std::nullopt);

    // Text of the log file (flushed) and the recorded console.
    QString logFileText() const;
    QString consoleText() const { return console.lines.join(QLatin1Char('\n')); }

    TempDataDir data;
    RecordingConsole console;
    RecordingLog log;
    FakeSignInService signIn;
    FakeDocumentDatabase database{&signIn};

private:
    std::vector<std::unique_ptr<Device>> m_devices;
};
