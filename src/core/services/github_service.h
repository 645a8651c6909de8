#pragma once

#include <QString>

// Client of the code-hosting REST API. (Stand-in until the repository client lands.)
class GitHubService {
public:
    GitHubService();
    bool hasToken() const { return !m_token.isEmpty(); }

private:
    QString m_token;
};
