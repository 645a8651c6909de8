/*
 * Answers each cloud-client call from the fake's own fields after play has run that operation's
 * Script. testUserRecord builds the user record a test expects for each kind of signed-in state.
 */
#include "cloud_fakes.h"

#include "platform/app_exception.h"
#include "platform/async.h"

namespace {
// The call is counted before the wait, so a test can see a call in flight, and a call that then
// fails still counts.
QCoro::Task<> play(ScriptedCloudClient::Script* script) {
    ++script->calls;
    if (script->delay.count() > 0)
        co_await sleepFor(script->delay);
    if (script->failure)
        throw AppException(*script->failure);
}
} // namespace

QCoro::Task<> ScriptedCloudClient::init() { co_return; }

QCoro::Task<std::optional<UserRecord>> ScriptedCloudClient::getCurrentUser() {
    co_await play(&userScript);
    // Queued answers are used up first, one per look-up; `user` answers only once the queue is
    // empty.
    if (!nextUsers.isEmpty())
        co_return nextUsers.takeFirst();
    // Copies: g++ 12 moves from a data member named in `co_return member;`.
    co_return std::optional<UserRecord>(user);
}

QCoro::Task<std::optional<QString>> ScriptedCloudClient::refreshIdToken() {
    co_await play(&refreshScript);
    co_return std::optional<QString>(refreshedToken);
}

QCoro::Task<bool> ScriptedCloudClient::isTallyhallVisible() {
    co_await play(&tallyhallScript);
    co_return tallyhallVisible;
}

QCoro::Task<QStringList> ScriptedCloudClient::getGithubTokens() {
    co_await play(&githubTokensScript);
    co_return QStringList(githubTokens);
}

std::optional<UserRecord> testUserRecord(TestUser user) {
    switch (user) {
    case TestUser::None:
        return std::nullopt;
    case TestUser::Anonymous:
        return UserRecord{{QStringLiteral("isAnonymous"), true}};
    case TestUser::SignedIn:
        return UserRecord{{QStringLiteral("isAnonymous"), false},
                          {QStringLiteral("email"), QStringLiteral("a@b.c")}};
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}
