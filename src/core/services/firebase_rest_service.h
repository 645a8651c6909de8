#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A user record of the sign-in service: member name to value. Members read
// here: "isAnonymous" (bool) and "email" (text).
using UserRecord = QVariantMap;

// The cloud client (sign-in service and document database). Only the
// operations that start-up, the controller and the repository client use are
// declared here; this base answers as a client without key or stored sign-in
// would. The full client derives from it; tests script it.
class FirebaseRestService {
public:
    FirebaseRestService();
    virtual ~FirebaseRestService() = default;

    virtual QCoro::Task<> init();
    virtual QCoro::Task<std::optional<UserRecord>> getCurrentUser();
    virtual void cacheCurrentUser(const UserRecord& user);
    virtual QCoro::Task<std::optional<QString>> refreshIdToken();
    virtual QCoro::Task<bool> isTallyhallVisible();
    virtual QCoro::Task<QStringList> getGithubTokens();

    const QString& apiKey() const { return m_apiKey; }
    const QString& projectId() const { return m_projectId; }

protected:
    QString m_apiKey;
    QString m_projectId;
    std::optional<UserRecord> m_cachedUser;
};
