/*
 * Implements the secure store over the platform keyring through QtKeychain. Each operation builds
 * one job for the service name and key, starts it and suspends until the job's finished signal. It
 * then turns the job's error code into a value, nothing, or an AppException. A missing entry is a
 * normal answer: read gives nothing and remove succeeds.
 */
#include "platform/app_exception.h"
#include "platform/secure_store_backend.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {

QString failureText(const QString& what, const QString& key, const QKeychain::Job& job) {
    // The job's own message names the keyring's trouble, never the value.
    return QStringLiteral("Keychain %1 of %2 failed: %3").arg(what, key, job.errorString());
}

template <typename Job> std::unique_ptr<Job> makeJob(const QString& service, const QString& key) {
    auto job = std::make_unique<Job>(service);
    // Auto-deletion is off because the error and data are read after finished fires; the
    // unique_ptr in the calling coroutine frees the job when that coroutine ends.
    job->setAutoDelete(false);
    // Never store secrets in a plain file when no keyring answers.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job) {
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

class KeychainSecureStoreBackend final : public SecureStoreBackend {
public:
    explicit KeychainSecureStoreBackend(QString service) : m_service(std::move(service)) {}

    QString name() const override { return QStringLiteral("keychain"); }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
        co_await run(job.get());
        // EntryNotFound is checked before the general error test, so an absent key gives nothing
        // instead of throwing.
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (job->error() != QKeychain::NoError)
            throw AppException(failureText(QStringLiteral("read"), key, *job));
        co_return job->textData();
    }

    QCoro::Task<> write(QString key, QString value) override {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setTextData(value);
        co_await run(job.get());
        if (job->error() != QKeychain::NoError)
            throw AppException(failureText(QStringLiteral("write"), key, *job));
    }

    QCoro::Task<> remove(QString key) override {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
        co_await run(job.get());
        // EntryNotFound counts as success here, which lets removeAll pass keys that were never
        // written.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            throw AppException(failureText(QStringLiteral("delete"), key, *job));
    }

    QCoro::Task<> removeAll(QStringList knownKeys) override {
        // The keyring cannot list one service's entries: remove every key the
        // store knows.
        for (const QString& key : knownKeys)
            co_await remove(key);
    }

private:
    QString m_service;
};

} // namespace

std::shared_ptr<SecureStoreBackend> createKeychainSecureStoreBackend(QString serviceName) {
    return std::make_shared<KeychainSecureStoreBackend>(std::move(serviceName));
}
