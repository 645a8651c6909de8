#pragma once

#include "models/common_models.h"
#include "platform/app_exception.h"
#include "platform/async_mutex.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class HttpClient;
struct HttpResponse;
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
class SecureStorageService;
struct SharedArmyList;

// A user record: "localId", "email", "username" (online look-ups only),
// "isAnonymous" (always false) and "isOffline".
using UserRecord = QVariantMap;

// Password sign-in refused. Its text form is
// "FirebaseAuthException: <message> (code: <code>)".
class FirebaseAuthException : public AppException {
public:
    FirebaseAuthException(QString code, QString message)
        : AppException(message), m_code(std::move(code)), m_authMessage(AppException::message()) {}
    const QString& code() const { return m_code; }
    const QString& authMessage() const { return m_authMessage; }
    QString toString() const override {
        return QStringLiteral("FirebaseAuthException: ") + m_authMessage + QStringLiteral(" (code: ") + m_code +
               QLatin1Char(')');
    }

private:
    QString m_code;
    QString m_authMessage;
};

// The answer of createList.
struct CreateListResult {
    bool created = false;
    bool conflict = false; // a document with this id exists (409)
    bool operator==(const CreateListResult&) const = default;
};

// A synced roster read together with the version the database holds.
struct SyncedListRead {
    enum class Status { found, missing, failed };
    Status status = Status::failed;
    OrderedJson fields;                // decoded fields, when found
    std::optional<QString> updateTime; // the document's "updateTime", when found
    QString failure;                   // why the read failed
};

// The answer of a roster write made under a precondition.
struct RosterWriteResult {
    enum class Outcome { written, conflict, failed };
    Outcome outcome = Outcome::failed;
    std::optional<QString> updateTime; // the stored version after the write
    int status = 0;
    QString failure;
};

// A document request that got an answer other than the one it needs. The
// message names the status ("... (status 401)"), so callers that look for
// "401" still can.
class CloudStatusError : public AppException {
public:
    CloudStatusError(const QString& message, int status) : AppException(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};
// The roster listing could not be read: never the same as an empty listing.
class CloudQueryError : public CloudStatusError {
public:
    using CloudStatusError::CloudStatusError;
};
// The sync-metadata document could not be read: never taken as the defaults.
class CloudReadError : public CloudStatusError {
public:
    using CloudStatusError::CloudStatusError;
};
// A write whose `currentDocument.updateTime` precondition failed: the
// document changed since it was read.
class CloudConflictError : public CloudStatusError {
public:
    using CloudStatusError::CloudStatusError;
};

// The sync-metadata document and the version it was read at.
struct SyncMetadataRead {
    OrderedJson metadata;
    std::optional<QString> updateTime; // none for the defaults
};

// How updateListSyncMetadata writes, beyond the whole-field form.
struct SyncMetadataWrite {
    // Each "lastModifiedTimes" entry under its own mask path
    // lastModifiedTimes.`<id>`, so one roster's time never replaces the map.
    bool perKeyModifiedTimes = false;
    // Written only when the stored document still has this updateTime.
    std::optional<QString> requireUpdateTime;
    // "userId" in the mask, so that a first write (a PATCH that creates)
    // still makes a complete document.
    bool maskUserId = false;
};

// The cloud client: the only road to the hosted sign-in service and document
// database. Sign-in state (tokens, e-mail, user name) lives in the encrypted
// store; tokens are registered as log secrets the moment they arrive and
// never written to a log or console line. Every request has the cloud
// transfer time-out (`Setting::CloudRequestTimeoutMs`) and the whole-request
// deadline; the limits of single operations (look-up 5 s inside 8 s, refresh
// 10 s) run on the process clock.
//
// The store and the HTTP client come through the constructor; without them
// the registered store is found on first need and the client makes its own
// HTTP client, so two clients with two stores work side by side.
class FirebaseRestService {
public:
    static constexpr int kMinTokenLength = 100;        // usable ID token: longer than this
    static constexpr int kMinRefreshTokenLength = 20;  // well-formed refresh token: longer than this
    static constexpr Milliseconds kUserCacheLifetime{30'000};
    static constexpr Milliseconds kLookUpLimit{8'000};
    static constexpr Milliseconds kVerifyLimit{5'000};
    static constexpr Milliseconds kRefreshLimit{10'000};
    static constexpr Milliseconds kOfflineProbeInterval{60'000};
    static constexpr std::chrono::seconds kTokenRefreshCooldown{1800};

    explicit FirebaseRestService(std::shared_ptr<SecureStorageService> store = nullptr,
                                 std::shared_ptr<HttpClient> http = nullptr);
    virtual ~FirebaseRestService();
    FirebaseRestService(const FirebaseRestService&) = delete;
    FirebaseRestService& operator=(const FirebaseRestService&) = delete;

    // ---- Set-up and stored sign-in (firebase_rest_service.cpp) ----
    virtual QCoro::Task<> init();
    void _loadApiKey();
    void _initializeUrls();
    // Throws "Failed to initialize SecureStorageService: ..." when no store is registered.
    void _ensureSecureStorageInitialized();
    QCoro::Task<> _initializeAuth();
    QCoro::Task<std::optional<QString>> getIdToken();
    bool _isTokenExpiringSoon(const QString& token) const;

    // The payload of an ID token: throws AppException when the token has
    // fewer than two parts or its payload is no base64url JSON object.
    static OrderedJson tokenPayload(const QString& token);
    // Token record of an ID token's payload.
    static UserRecord tokenRecord(const OrderedJson& payload);

    // ---- Sign-in, current user, refresh, sign-out (firebase_auth.cpp) ----
    QCoro::Task<QString> signInWithEmailAndPassword(QString email, QString password);
    QCoro::Task<QString> signInWithUsernameOrEmail(QString email, QString password);
    QCoro::Task<QString> signInAnonymously();
    virtual QCoro::Task<std::optional<UserRecord>> getCurrentUser();
    QCoro::Task<std::optional<UserRecord>> _getCurrentUserWithTimeout();
    QCoro::Task<std::optional<UserRecord>> _getStoredUserData();
    virtual void cacheCurrentUser(const UserRecord& user);
    void resetOfflineFlag();
    virtual QCoro::Task<std::optional<QString>> refreshIdToken();
    QCoro::Task<> signOut();

    // ---- Configuration documents (firebase_config.cpp) ----
    virtual QCoro::Task<bool> isTallyhallVisible();
    virtual QCoro::Task<QStringList> getGithubTokens();
    // `stratagems`: an array of maps. Throws on every failure.
    virtual QCoro::Task<> updateGenericStratagemsConfig(OrderedJson stratagems);

    // ---- Synced rosters and the sync metadata (firebase_documents.cpp) ----
    // A roster map: "name", "gameSystemId", "rosterData", "lastModified" and
    // optionally "gameSystemName", "points", "detachment"; null counts as absent.
    virtual QCoro::Task<CreateListResult> createList(QString listId, OrderedJson roster);
    virtual QCoro::Task<bool> updateList(QString listId, OrderedJson roster);
    virtual QCoro::Task<bool> upsertList(QString listId, OrderedJson roster);
    virtual QCoro::Task<std::optional<OrderedJson>> getSyncedList(QString listId);
    // The roster document with its version. "missing" only for a 404; any
    // other answer that gives no readable document of this user is "failed".
    // Throws CloudStatusError naming the status on 401, so the caller can
    // refresh the token and ask again.
    virtual QCoro::Task<SyncedListRead> readSyncedList(QString listId);
    // Writes the roster only onto the version it is based on: with
    // `baseUpdateTime` the stored document must still have that updateTime
    // (`currentDocument.updateTime`); without it the document must not exist
    // yet (a create). A refused precondition is `conflict`. Throws
    // CloudStatusError naming the status on 401.
    virtual QCoro::Task<RosterWriteResult> writeSyncedList(QString listId, OrderedJson roster,
                                                           std::optional<QString> baseUpdateTime);
    // Roster id -> selected fields, plus the document's "updateTime" (its
    // version) when the answer gives it; none without a signed-in user. Throws
    // HttpTransportError when the service is unreachable and CloudQueryError
    // for any answer but a readable 200; an empty object means no documents.
    virtual QCoro::Task<std::optional<OrderedJson>> getSyncedListsMetadata();
    // The metadata map, or none without a signed-in user; the defaults only
    // when no document exists. Throws HttpTransportError or CloudReadError.
    virtual QCoro::Task<std::optional<OrderedJson>> getListSyncMetadata();
    virtual QCoro::Task<std::optional<SyncMetadataRead>> readListSyncMetadata();
    virtual QCoro::Task<> updateListSyncMetadata(OrderedJson metadata, SyncMetadataWrite how = {});
    // The defaults of a user without a metadata document.
    static OrderedJson defaultSyncMetadata();

    // ---- Share links (firebase_shared_lists.cpp) ----
    static constexpr qint64 kSharedListMaxBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::seconds kSharedListLifetime{7'776'000};
    // Uploads the snapshot under a fresh anonymous sign-up (the signed-in
    // token stays as it was) and answers the share link. Throws
    // "Error creating shared list: <error>".
    virtual QCoro::Task<QString> createSharedList(SharedArmyList snapshot);
    // A new share id: 20 lower-case hexadecimal characters from the system's
    // random source.
    static QString _generateDocId();
    // The snapshot stored under `id`, or none when it does not exist, has no
    // fields or the id is not plain (then nothing is sent). A 401 gives one
    // retry under an anonymous sign-up. Throws "Failed to access shared list -
    // authentication issue", "Failed to fetch shared list - HTTP <status>",
    // read failures and transport errors.
    virtual QCoro::Task<std::optional<SharedArmyList>> getSharedList(QString id);
    // The snapshot of a document as the database answers it, or none without
    // "fields". Throws AppException for array elements without "mapValue" or
    // "fields" and for fields of the wrong kind.
    static std::optional<SharedArmyList> _parseSharedListResponse(const OrderedJson& document, const QString& id);
    // The typed fields an upload writes, in their order.
    static OrderedJson sharedListFields(const SharedArmyList& snapshot, TimePoint uploadTime);
    // The share link of a document id.
    QString shareLink(const QString& id) const { return m_shareBaseUrl + QLatin1Char('/') + id; }

    // Roster ids that may reach an address: ^[A-Za-z0-9_-]{1,128}$.
    static bool isValidListId(const QString& listId);
    // A socket error, or an error text naming the network.
    static bool isNetworkError(const std::exception& error);

    // ---- State, for the screens and tests ----
    const QString& apiKey() const { return m_apiKey; }
    const QString& projectId() const { return m_projectId; }
    bool isOffline() const { return m_isOffline; }
    const std::optional<QString>& idTokenInMemory() const { return m_idToken; }
    QString accountsBase() const { return m_firebaseAuthUrl; }
    QString documentsBase() const { return m_firebaseFirestoreUrl; }
    QString tokenUrl() const;

protected:
    // The HTTP client (made on first use when none was given). Requests go
    // through httpGet/httpPost/httpPatch, which keep it alive until they end,
    // so a request that outlives a time-out never touches a deleted client.
    std::shared_ptr<HttpClient> http();
    QCoro::Task<HttpResponse> httpGet(QString address, HttpHeaders headers,
                                      std::optional<qint64> maxBytes = std::nullopt);
    QCoro::Task<HttpResponse> httpPost(QString address, HttpHeaders headers, QByteArray body);
    QCoro::Task<HttpResponse> httpPatch(QString address, HttpHeaders headers, QByteArray body);
    // The store, or nullptr when it has not been found.
    SecureStorageService* store() const { return m_secureStorage.get(); }
    // Registers a token as a log secret and keeps it in memory and the store.
    QCoro::Task<> storeIdToken(QString idToken);
    void enterOfflineMode();
    QString accountsAddress(const QString& operation) const;
    static QByteArray jsonBody(const OrderedJson& body);
    // The answer body as JSON; throws AppException when it cannot be read.
    static OrderedJson parseBody(const HttpResponse& response);
    // "error" then "message" of an answer, when readable.
    static std::optional<QString> errorMessage(const HttpResponse& response);
    // The "status" name of an error answer ("FAILED_PRECONDITION"), when readable.
    static QString errorStatusName(const HttpResponse& response);

    QCoro::Task<HttpResponse> postJson(QString address, OrderedJson body);
    QCoro::Task<std::optional<OrderedJson>> lookUpAccount(QString idToken);
    QCoro::Task<UserRecord> onlineRecord(OrderedJson entry, bool readUserDocument);
    QCoro::Task<std::optional<QString>> readStoredAuthToken();
    QCoro::Task<> clearStoredSignIn();
    // The signed-in, non-anonymous user's "localId", or none.
    QCoro::Task<std::optional<QString>> signedInUserId();
    OrderedJson rosterFields(const QString& userId, const OrderedJson& roster) const;
    QString documentAddress(const QString& collection, const QString& id) const;
    static HttpHeaders bearerHeaders(const QString& token, bool withBody);
    static SyncMetadataRead metadataFromFields(const OrderedJson& fields);

    QString m_firebaseAuthUrl;
    QString m_firebaseFirestoreUrl;
    QString m_projectId;
    std::optional<QString> m_idToken;
    QString m_apiKey;
    std::shared_ptr<SecureStorageService> m_secureStorage;
    bool m_isOffline = false;
    QString m_shareBaseUrl;
    std::optional<TimePoint> m_lastTokenRefresh;
    std::optional<UserRecord> m_cachedCurrentUser;
    std::optional<TimePoint> m_cachedCurrentUserTime;
    std::optional<TimePoint> m_lastOfflineProbe;
    // While the offline probe runs: a token refused by the look-up is
    // refreshed (the held one may have run out while offline).
    bool m_probingOffline = false;
    // Counts sign-ins and sign-outs: a refresh or a user look-up that began
    // before one drops its answer, so that it cannot bring the tokens or the
    // record of the account that was left back.
    quint64 m_accountGeneration = 0;
    // One token refresh at a time: a caller that waited for another's
    // refresh takes its outcome instead of asking again.
    AsyncMutex m_refreshLock;

private:
    std::shared_ptr<HttpClient> m_http;
};
