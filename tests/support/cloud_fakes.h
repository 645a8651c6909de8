#pragma once

#include "platform/clock.h"
#include "services/firebase_rest_service.h"

#include <QString>

#include <optional>

// A cloud client with scripted answers: each operation waits `delay` on the
// clock, then fails with `failure` when it is set, else gives its answer.
class ScriptedCloudClient : public FirebaseRestService {
public:
    struct Script {
        Milliseconds delay{0};
        std::optional<QString> failure;
        int calls = 0;
    };

    // Scripted: no store, no stored sign-in to restore.
    QCoro::Task<> init() override;
    QCoro::Task<std::optional<UserRecord>> getCurrentUser() override;
    QCoro::Task<std::optional<QString>> refreshIdToken() override;
    QCoro::Task<bool> isTallyhallVisible() override;
    QCoro::Task<QStringList> getGithubTokens() override;

    std::optional<UserRecord> user;
    // Answered in order by the next look-ups, before `user`.
    QList<std::optional<UserRecord>> nextUsers;
    Script userScript;
    std::optional<QString> refreshedToken;
    Script refreshScript;
    bool tallyhallVisible = false;
    Script tallyhallScript;
    QStringList githubTokens;
    Script githubTokensScript;
};

// Kinds of current user a test signs in as.
enum class TestUser { None, Anonymous, SignedIn };

// The user record the cloud client answers for `user` (nothing for None).
std::optional<UserRecord> testUserRecord(TestUser user);
