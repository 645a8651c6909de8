#pragma once

#include "models/repository_info.h"
#include "platform/app_exception.h"
#include "platform/http_client.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DownloadWaiter;
class StratagemService;

using ProgressCallback = std::function<void(const QString&)>;

// A failure of the code-hosting client. `status` is the HTTP status the
// failure rests on (0 when none), so callers decide on the status and never
// on text that merely contains a number.
class GitHubError : public AppException {
public:
    enum class Kind { Request, RateLimit, Certificate };
    explicit GitHubError(const QString& message, int status = 0, Kind kind = Kind::Request)
        : AppException(message), m_status(status), m_kind(kind) {}
    int status() const { return m_status; }
    Kind kind() const { return m_kind; }

private:
    int m_status;
    Kind m_kind;
};

// The outcome of an update pass: repository names in three groups, always in
// the order "Updated", "Already Up To Date", "Removed Branches". A name is the
// repository alone for the branch "main", else repository + "_" + branch.
struct UpdateResult {
    enum class Group { Updated, AlreadyUpToDate, RemovedBranches };
    static QStringList keys();
    QStringList value(const QString& key) const;
    void add(Group group, const QString& name);

    QStringList updated;
    QStringList alreadyUpToDate;
    QStringList removedBranches;
};

// Client of the code-hosting REST API through which game data is downloaded
// and kept up to date.
//
// Request layer (github_service.cpp): every request goes through
// _getWithRateLimit, which rotates through the access tokens (the cloud
// configuration's, then the .env token), stops at once on a rate-limited
// answer, tries the list once more after a refresh (at most every 5 minutes)
// and makes one unauthenticated request last. TLS failures are retried on a
// rebuilt connection client; certificates are always verified. Every request
// has a transfer time-out (Setting::GitHubRequestTimeoutMs). Tokens are never
// logged: log lines say "present" or "empty".
//
// Repositories (github_service_download.cpp): the download of one branch into
// the game-data store BSData/<repository>_<branch>, the latest-commit query,
// the repository records in repository_info.json and the update pass.
class GitHubService {
public:
    GitHubService();
    virtual ~GitHubService();
    GitHubService(const GitHubService&) = delete;
    GitHubService& operator=(const GitHubService&) = delete;

    bool hasToken() const { return !m_token.isEmpty(); }

    // ---- Request layer --------------------------------------------------

    // A GET of a full request address; returns a response with status 200 or
    // throws GitHubError. An answer above `maxBytes` (none: the client's
    // default cap for API answers) fails like a broken transfer.
    QCoro::Task<HttpResponse> _getWithRateLimit(QString address, std::optional<qint64> maxBytes = std::nullopt);

    using Request = std::function<QCoro::Task<HttpResponse>()>;
    // Runs a request, running it again on a rebuilt client after a
    // certificate error (2 retries, 5 on Windows 11).
    QCoro::Task<HttpResponse> _executeWithCertificateRetry(Request request);

    std::shared_ptr<HttpClient> _getHttpClient(bool forceRecreate = false, bool tryNextStrategy = false);
    void _resetHttpClientOnCertificateError();
    QCoro::Task<> _loadGithubTokens();
    QCoro::Task<> _refreshTokensIfNeeded();

    static bool _isRateLimited(const HttpResponse& response);
    // The reset time as local "yyyy-MM-dd HH:mm:ss.zzz"; nothing when the
    // status is not 403 or the reset header is missing or not a whole number.
    static std::optional<QString> _getRateLimitResetTime(const HttpResponse& response);
    static bool _isCertificateError(const std::exception& error);
    static bool _isWindows11();
    // The Windows 11 test on a product type ("windows", ...) and an operating
    // system version text.
    static bool isWindows11Version(const QString& productType, const QString& versionText);
    // Forces the Windows 11 answer (tests); nothing restores the real test.
    static void setWindows11OverrideForTests(std::optional<bool> isWindows11);

    const QStringList& tokens() const { return m_tokens; }
    int tokenIndex() const { return m_tokenIndex; }
    int clientStrategy() const { return m_strategy; }
    int certificateErrorCount() const { return m_certificateErrorCount; }

    // The transfer time-out of a request: the setting, half as long again on Windows 11.
    static Milliseconds requestTimeout();

    // ---- Repositories ---------------------------------------------------

    // Downloads one branch into the store and records it. Owner, repository
    // and branch must be plain names; a trailing ".git" is dropped from the
    // repository. A second call for a branch that is downloading waits for
    // the running download and ends as it ends.
    QCoro::Task<> downloadAndCacheRepository(QString owner, QString repository, ProgressCallback onProgress,
                                             QString branch = QStringLiteral("main"));
    QCoro::Task<QString> getLatestCommit(QString owner, QString repository,
                                         QString branch = QStringLiteral("main"));
    // The update pass over every stored record. Failures of single
    // repositories are logged and leave them out of the result.
    QCoro::Task<UpdateResult> checkAndUpdateRepositories(ProgressCallback onProgress);

    QCoro::Task<> saveRepositoryInfo(RepositoryInfo info);
    // The stored records in file order; none when the file is missing or unreadable.
    QCoro::Task<QList<RepositoryInfo>> getStoredRepositories();
    QCoro::Task<QString> _getRepositoryInfoPath();
    static QString _cleanRepositoryName(const QString& name);
    // Refreshes the cached rules data for the main game-data repository; never fails.
    QCoro::Task<> _handleSpecialRepository(QString repository);

    // The game-data store, <application data>/BSData.
    static QCoro::Task<QString> storeDirectory();

    // A game-data file of a branch tree and the file it is written to.
    struct TreeFile {
        QString path;
        QString sha;
        QString target;
    };

    // Where rules-data refreshes get their StratagemService (a new one each time).
    void setStratagemServiceFactory(std::function<std::unique_ptr<StratagemService>()> factory);

protected:
    // Renames a folder, never over one already there; the swap of a
    // finished download goes through it. Nothing when done, else the
    // system's reason.
    virtual std::optional<QString> renameDirectory(const QString& from, const QString& to);

private:
    struct SeriesOutcome {
        std::optional<HttpResponse> response;
        QStringList errors;
    };

    QCoro::Task<SeriesOutcome> runTokenSeries(QUrl url, bool retry, std::optional<qint64> maxBytes);
    QCoro::Task<HttpResponse> sendGet(QUrl url, QString token, std::optional<qint64> maxBytes);
    Request getRequest(const QUrl& url, const QString& token, std::optional<qint64> maxBytes);
    [[noreturn]] void failOnCertificateError(const std::exception& error, bool retry);
    std::shared_ptr<HttpClient> buildClient();
    QString apiAddress(const QStringList& segments, const QString& query = QString()) const;

    // Downloads the branch's files and records `commit` (the branch's commit
    // before the files were listed) once they are in place.
    QCoro::Task<> runDownload(QString owner, QString repository, QString branch, QString commit,
                              ProgressCallback onProgress);
    QCoro::Task<> probeConnectivity();
    QCoro::Task<bool> downloadFile(QString owner, QString repository, TreeFile file);
    void swapIntoPlace(const QString& tempDir, const QString& finalDir, const QString& asideDir);
    QCoro::Task<> removeRepositoryInfo(QString url);
    struct RecordUpdate {
        std::optional<UpdateResult::Group> group; // none: the record stands in no group
        QString name;
        bool mainDataChanged = false;
    };
    QCoro::Task<RecordUpdate> updateRecord(RepositoryInfo record, QString store,
                                           std::shared_ptr<QSet<QString>> handled,
                                           ProgressCallback onProgress);

    QString m_baseAddress;
    QString m_token;
    QStringList m_tokens;
    int m_tokenIndex = 0;
    bool m_tokensLoaded = false;
    std::optional<TimePoint> m_lastTokenLoad;
    std::shared_ptr<HttpClient> m_client;
    int m_certificateErrorCount = 0;
    int m_strategy = 0;
    QSet<int> m_triedStrategies;
    // Downloads in progress, keyed by owner/repository/branch.
    QHash<QString, std::shared_ptr<DownloadWaiter>> m_downloads;
    std::function<std::unique_ptr<StratagemService>()> m_stratagemFactory;
};
