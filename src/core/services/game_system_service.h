#pragma once

#include <memory>

class GitHubService;

// The downloaded game-system store. (Stand-in until the store lands.)
class GameSystemService {
public:
    explicit GameSystemService(std::shared_ptr<GitHubService> gitHubService)
        : m_gitHubService(std::move(gitHubService)) {}
    GitHubService& gitHubService() const { return *m_gitHubService; }

private:
    std::shared_ptr<GitHubService> m_gitHubService;
};
