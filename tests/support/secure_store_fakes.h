#pragma once

#include "platform/clock.h"
#include "platform/secure_store_backend.h"

#include <QHash>
#include <QStringList>

#include <memory>

// An in-memory keyring that can be told to fail chosen calls, answer reads of
// a key with another value, and take time (through the clock) for each call.
class ScriptedSecureStoreBackend final : public MemorySecureStoreBackend {
public:
    enum class Op { Read, Write, Remove };

    // The next `times` calls of `op` on `key` throw AppException(message).
    void failNext(Op op, const QString& key, int times = 1,
                  const QString& message = QStringLiteral("Keyring unavailable"));
    // Calls act normally again.
    void clearFailures() { m_failures.clear(); }
    // Reads of `key` answer `value` whatever is stored.
    void answerReadsWith(const QString& key, const QString& value) { m_readAnswers.insert(key, value); }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll(QStringList knownKeys) override;

    // Every call waits this long before it acts.
    Milliseconds delay{0};
    // "read <key>", "write <key>", "remove <key>", "removeAll", in the order
    // the calls acted (a failed call is listed with " failed").
    QStringList calls;

private:
    struct Failure {
        Op op;
        QString key;
        int remaining;
        QString message;
    };
    QCoro::Task<> act(Op op, QString key);

    QList<Failure> m_failures;
    QHash<QString, QString> m_readAnswers;
};
