#include "secure_store_fakes.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"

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

ControllerServices::ControllerServices(std::shared_ptr<MemorySecureStoreBackend> backendToUse,
                                       std::shared_ptr<FirebaseRestService> cloud)
    : backend(backendToUse ? std::move(backendToUse) : std::make_shared<MemorySecureStoreBackend>()) {
    auto& registry = ServiceRegistry::instance();
    registry.clear();
    auto gitHub = std::make_shared<GitHubService>();
    registry.put<GitHubService>(gitHub, true);
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);
    store = std::make_shared<SecureStorageService>(backend);
    auto binding = store->init();
    if (!binding.isReady())
        qFatal("ControllerServices: the store's self-test must not wait");
    registry.put<SecureStorageService>(store);
    if (cloud)
        registry.put<FirebaseRestService>(cloud);
}

ControllerServices::~ControllerServices() { ServiceRegistry::instance().clear(); }

AppController& ControllerServices::startController() {
    return ServiceRegistry::instance().put<AppController>(std::make_shared<AppController>(), true);
}
