#include "services/firebase_rest_service.h"

#include "platform/environment.h"
#include "services/logging_service.h"

namespace {
const QString kDefaultProjectId = QStringLiteral("vantrel-app");
}

FirebaseRestService::FirebaseRestService() {
    m_apiKey = Environment::value(QStringLiteral("FIREBASE_API_KEY"));
    if (m_apiKey.isEmpty())
        LoggingService::warning(QStringLiteral("Firebase API key not found in .env file"));
    m_projectId = Environment::value(QStringLiteral("FIREBASE_PROJECT_ID"));
    if (m_projectId.isEmpty())
        m_projectId = kDefaultProjectId;
}

QCoro::Task<> FirebaseRestService::init() {
    LoggingService::info(QStringLiteral("Initializing FirebaseRestService"));
    co_return;
}

QCoro::Task<std::optional<UserRecord>> FirebaseRestService::getCurrentUser() {
    // A copy: g++ 12 moves from a data member named in `co_return member;`.
    co_return std::optional<UserRecord>(m_cachedUser);
}

void FirebaseRestService::cacheCurrentUser(const UserRecord& user) { m_cachedUser = user; }

QCoro::Task<std::optional<QString>> FirebaseRestService::refreshIdToken() { co_return std::nullopt; }

QCoro::Task<bool> FirebaseRestService::isTallyhallVisible() { co_return false; }

QCoro::Task<QStringList> FirebaseRestService::getGithubTokens() { co_return QStringList(); }
