/*
 * Each scripted read, write and remove first goes through act, which waits the set delay and then
 * either uses up one scripted failure and throws, or records the call. Only after that does it
 * defer to the in-memory store. removeAll bypasses act, so it is recorded but never fails. Reads
 * can be overridden per key.
 */
#include "secure_store_fakes.h"

#include "platform/app_exception.h"
#include "platform/async.h"

namespace {
QString opName(ScriptedSecureStoreBackend::Op op) {
    switch (op) {
    case ScriptedSecureStoreBackend::Op::Read:
        return QStringLiteral("read");
    case ScriptedSecureStoreBackend::Op::Write:
        return QStringLiteral("write");
    case ScriptedSecureStoreBackend::Op::Remove:
        return QStringLiteral("remove");
    }
    return QString();
}
} // namespace

void ScriptedSecureStoreBackend::failNext(Op op, const QString& key, int times, const QString& message) {
    m_failures.append(Failure{op, key, times, message});
}

QCoro::Task<> ScriptedSecureStoreBackend::act(Op op, QString key) {
    if (delay.count() > 0)
        co_await sleepFor(delay);
    const QString call = opName(op) + QLatin1Char(' ') + key;
    // The first entry matching op and key with uses left is consumed; a used-up entry stays listed
    // but no longer matches. Because act throws before the base call, a failed write or remove
    // leaves the store unchanged.
    for (Failure& failure : m_failures) {
        if (failure.op == op && failure.key == key && failure.remaining > 0) {
            --failure.remaining;
            calls.append(call + QStringLiteral(" failed"));
            throw AppException(failure.message);
        }
    }
    calls.append(call);
}

QCoro::Task<std::optional<QString>> ScriptedSecureStoreBackend::read(QString key) {
    co_await act(Op::Read, key);
    // An override answers even when nothing is stored under the key.
    if (m_readAnswers.contains(key))
        co_return m_readAnswers.value(key);
    co_return co_await MemorySecureStoreBackend::read(key);
}

QCoro::Task<> ScriptedSecureStoreBackend::write(QString key, QString value) {
    co_await act(Op::Write, key);
    co_await MemorySecureStoreBackend::write(key, value);
}

QCoro::Task<> ScriptedSecureStoreBackend::remove(QString key) {
    co_await act(Op::Remove, key);
    co_await MemorySecureStoreBackend::remove(key);
}

QCoro::Task<> ScriptedSecureStoreBackend::removeAll(QStringList knownKeys) {
    if (delay.count() > 0)
        co_await sleepFor(delay);
    calls.append(QStringLiteral("removeAll"));
    co_await MemorySecureStoreBackend::removeAll(knownKeys);
}
