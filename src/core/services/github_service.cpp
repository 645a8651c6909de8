#include "services/github_service.h"

#include "platform/environment.h"
#include "services/logging_service.h"

GitHubService::GitHubService() : m_token(Environment::value(QStringLiteral("GITHUB_TOKEN"))) {
    LoggingService::debug(QStringLiteral("Initializing GitHub service with token: ") +
                          (m_token.isEmpty() ? QStringLiteral("not configured") : QStringLiteral("present")));
}
