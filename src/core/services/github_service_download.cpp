// Repository operations of GitHubService: download of one branch into the
// game-data store, latest commit, repository records and the update pass.

#include "services/github_service.h"

#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/host_lookup.h"
#include "platform/notifier.h"
#include "services/logging_service.h"
#include "services/stratagem_service.h"
#include "utils/path_utils.h"
#include "utils/storage_utils.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Signalled when a running download of one key ends; a second call for that
// key waits on it and ends as the running one ended.
class DownloadWaiter : public QObject {
    Q_OBJECT
public:
    // Both fields are set before done is emitted, so a caller woken by the signal reads the final
    // outcome, and a caller that checks afterwards sees finished and does not wait for a signal
    // that will not come again.
    void finish(std::exception_ptr failure) {
        finished = true;
        error = std::move(failure);
        emit done();
    }
    // Lets a caller holding the shared waiter tell whether the one-time done signal has already
    // fired.
    bool finished = false;
    // Null when the download succeeded; otherwise every caller that joined the download rethrows
    // this same exception.
    std::exception_ptr error;

signals:
    void done();
};

namespace {
// The repository name that triggers the rules-data refresh in _handleSpecialRepository; it is
// compared exactly, after the ".git" ending has been dropped.
const QString kMainGameData = QStringLiteral("wh40k-10e");

// Progress reporting is optional: with an empty callback every report does nothing.
void report(const ProgressCallback& onProgress, const QString& text) {
    if (onProgress)
        onProgress(text);
}

// Names from links and records never choose a path or a request on their own.
void requireSafeNames(const QString& owner, const QString& repository, const QString& branch) {
    // Each name is checked on its own first. Then the combined repository_branch name is checked
    // as well, because the store folder is named by exactly that combination and must not read as
    // a temporary folder name.
    if (!PathUtils::isSafeName(owner))
        throw GitHubError(QStringLiteral("Invalid repository owner name"));
    if (!PathUtils::isSafeName(repository))
        throw GitHubError(QStringLiteral("Invalid repository name"));
    if (!PathUtils::isSafeName(branch))
        throw GitHubError(QStringLiteral("Invalid branch name"));
    if (PathUtils::isTemporaryFolderName(repository + QLatin1Char('_') + branch))
        throw GitHubError(QStringLiteral("Invalid branch name"));
}

// Both a syntax error and a top level that is not an object, such as an array, throw AppException
// rather than GitHubError, so they carry no HTTP status. `what` only names the response in the
// message.
QJsonObject parseJsonObject(const QByteArray& body, const QString& what) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppException(
            QStringLiteral("Malformed response for %1: %2").arg(what, parseError.errorString()));
    if (!document.isObject())
        throw AppException(QStringLiteral("Malformed response for %1: not an object").arg(what));
    return document.object();
}

// Accepts 1 to 64 hexadecimal digits in either case: a 40-character sha passes, while "" or "../x"
// fails. The id becomes an address segment only after this check.
bool isHexId(const QString& id) {
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// The file a tree path is written to under `folder`: segments kept, characters
// that are not allowed in file names replaced by "_". Absolute paths and ".",
// ".." or empty segments are refused, and the result must stay inside `folder`.
QString targetPath(const QString& folder, const QString& treePath) {
    // Example: under folder F, "data/Foo:Bar.cat" becomes "F/data/Foo_Bar.cat", while "/x", "a//b"
    // or "../x" throw. A backslash is replaced too, so "a\..\b" stays a single segment, "a_.._b".
    const QString refusal = QStringLiteral("Unsafe file path in repository tree: ") + treePath;
    if (treePath.startsWith(QLatin1Char('/')))
        throw AppException(refusal);
    QStringList segments;
    // The segment is taken by value because the replacements below change it.
    for (QString segment : treePath.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw AppException(refusal);
        for (const QChar c : QStringLiteral("<>:\"/\\|?*"))
            segment.replace(c, QLatin1Char('_'));
        segments << segment;
    }
    // A second guard after the segment checks: the joined result must still resolve inside
    // `folder`.
    const QString target = folder + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    if (!PathUtils::isInsideDirectory(target, folder))
        throw AppException(refusal);
    return target;
}

// Used only for log text. Ok and any value outside the listed cases fall through to "unknown
// error".
QString base64Failure(QByteArray::Base64DecodingStatus status) {
    switch (status) {
    case QByteArray::Base64DecodingStatus::IllegalInputLength:
        return QStringLiteral("illegal input length");
    case QByteArray::Base64DecodingStatus::IllegalCharacter:
        return QStringLiteral("illegal character");
    case QByteArray::Base64DecodingStatus::IllegalPadding:
        return QStringLiteral("illegal padding");
    case QByteArray::Base64DecodingStatus::Ok:
        break;
    }
    return QStringLiteral("unknown error");
}

// Every write is checked through the flush and the commit (FileWriter), so a
// full disk fails the download instead of leaving an empty file behind.
void writeWholeFile(const QString& path, const QByteArray& content) {
    // Whatever FileWriter throws reaches the caller unchanged; there is no catch here.
    FileWriter::instance().writeWhole(path, content);
}

// A missing file quietly gives an empty list. An unreadable file, bad JSON, a top level that is
// not an array, or a record that RepositoryInfo::fromJson rejects is logged and also gives an
// empty list, so a later save starts from nothing.
QList<RepositoryInfo> readRepositoryRecords(const QString& path) {
    if (!QFileInfo::exists(path))
        return {};
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                               file.errorString());
        // A failure on any single element lands in the catch below and drops every record, not
        // just the bad one.
        const auto json = nlohmann::ordered_json::parse(file.readAll().toStdString());
        if (!json.is_array())
            throw AppException(QStringLiteral("Repository records are not a list"));
        QList<RepositoryInfo> records;
        for (const auto& element : json)
            records << RepositoryInfo::fromJson(element);
        return records;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error reading repository info: ") + errorText(e));
        return {};
    }
}

// Writes the records as one compact JSON array in list order, replacing the whole file through
// writeWholeFile.
void writeRepositoryRecords(const QString& path, const QList<RepositoryInfo>& records) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const RepositoryInfo& record : records)
        json.push_back(record.toJson());
    writeWholeFile(path, QByteArray::fromStdString(json.dump()));
}

// The exception is rethrown only to inspect its type. Just GitHubError carries a status; every
// other failure counts as 0, so a comparison with 404 treats it as "not 404".
int statusOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const GitHubError& e) {
        return e.status();
    } catch (...) {
        return 0;
    }
}

// Gives log text for any captured failure; exceptions that do not derive from std::exception
// become "unknown error".
QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The game-system and catalogue files of a branch tree, in tree order, each
// with its target under `folder`. Every path is checked before anything is
// asked for or written.
QList<GitHubService::TreeFile> dataFiles(const QByteArray& treeBody, const QString& folder) {
    // The tree list is read from the "tree" member. A missing or non-list member fails the whole
    // download before any file is requested.
    const QJsonValue tree =
        parseJsonObject(treeBody, QStringLiteral("branch tree")).value(QStringLiteral("tree"));
    if (!tree.isArray())
        throw AppException(QStringLiteral("Malformed response for branch tree: no \"tree\" list"));
    QList<GitHubService::TreeFile> files;
    for (const QJsonValue& entryValue : tree.toArray()) {
        const QJsonObject entry = entryValue.toObject();
        // Only "blob" entries count. Folder entries, other types and entries without a type are
        // skipped.
        if (entry.value(QStringLiteral("type")).toString() != QLatin1String("blob"))
            continue;
        const QJsonValue path = entry.value(QStringLiteral("path"));
        if (!path.isString())
            throw AppException(QStringLiteral("Malformed response for branch tree: entry without a path"));
        const QString pathText = path.toString();
        // The suffix test is case-sensitive, so "X.CAT" is skipped.
        if (!pathText.endsWith(QLatin1String(".cat")) && !pathText.endsWith(QLatin1String(".gst")))
            continue;
        // A missing sha becomes "" here, and downloadFile later rejects it through isHexId. If
        // targetPath refuses one path, the whole list fails, so nothing has been fetched yet.
        files.append({pathText, entry.value(QStringLiteral("sha")).toString(), targetPath(folder, pathText)});
    }
    return files;
}
} // namespace

// "repo.git" gives "repo". Only one ending is dropped, so "a.git.git" gives "a.git", and the match
// is case-sensitive.
QString GitHubService::_cleanRepositoryName(const QString& name) {
    return name.endsWith(QLatin1String(".git")) ? name.chopped(4) : name;
}

// Only the path is built here; no folder is created.
QCoro::Task<QString> GitHubService::storeDirectory() {
    const QString appData = co_await getAppDataDirectory();
    co_return appData + QStringLiteral("/BSData");
}

// Overridable; swapIntoPlace makes every one of its renames through this method.
std::optional<QString> GitHubService::renameDirectory(const QString& from, const QString& to) {
    return FileOperations::rename(from, to);
}

// ---- Rules data ----------------------------------------------------------------

QCoro::Task<> GitHubService::_handleSpecialRepository(QString repository) {
    // Any other repository returns at once, without a request or a file write.
    if (repository != kMainGameData)
        co_return;
    LoggingService::debug(QStringLiteral("[GitHubService] Attempting to fetch ordovex data..."));
    try {
        // The factory gives a fresh service on every refresh; without one, a plain
        // StratagemService is made.
        std::unique_ptr<StratagemService> service =
            m_stratagemFactory ? m_stratagemFactory() : std::make_unique<StratagemService>();
        const RulesDocument document = co_await service->fetchAndProcessData();
        // An empty document counts as a failure, so the cache file is not overwritten with
        // nothing.
        if (!document)
            throw AppException(QStringLiteral("No rules data"));
        const QString path = co_await StratagemService::cacheFilePath();
        const QString folder = QFileInfo(path).absolutePath();
        if (const std::optional<QString> reason = FileOperations::makeFolder(folder))
            throw AppException(QStringLiteral("Cannot create directory ") + folder + QStringLiteral(": ") +
                               *reason);
        // Compact, in the site's key order; a failed write leaves the old file whole.
        writeWholeFile(path, StratagemService::encodeDocument(*document));
        // Instances made from now on read the new file.
        StratagemService::forgetLoadedDocuments();
        LoggingService::info(QStringLiteral("[GitHubService] ordovex data saved successfully"));
    } catch (const std::exception& e) {
        // Failures are logged and swallowed, so a rules-data failure never fails the download or
        // the update pass that asked for it.
        LoggingService::error(QStringLiteral("[GitHubService] Error processing ordovex data: ") +
                              errorText(e));
    }
}

// ---- Latest commit ---------------------------------------------------------------

QCoro::Task<QString> GitHubService::getLatestCommit(QString owner, QString repository, QString branch) {
    // The name is cleaned before it is validated, so "x.git" is checked and requested as "x".
    repository = _cleanRepositoryName(repository);
    requireSafeNames(owner, repository, branch);
    // (Addresses are built before co_await: g++ 12 rejects QStringLiteral inside a co_await expression.)
    const QString address =
        apiAddress({QStringLiteral("repos"), owner, repository, QStringLiteral("commits"), branch});
    // A status other than 200 throws GitHubError with that status; updateRecord relies on this to
    // read 404 for a deleted branch.
    const HttpResponse response = co_await _getWithRateLimit(address);
    const QJsonValue sha =
        parseJsonObject(response.body, QStringLiteral("latest commit")).value(QStringLiteral("sha"));
    // The sha must be a non-empty string; it is not checked for hexadecimal digits here.
    if (!sha.isString() || sha.toString().isEmpty())
        throw AppException(QStringLiteral("Malformed response for latest commit: no \"sha\""));
    co_return sha.toString();
}

// ---- Download ----------------------------------------------------------------------

QCoro::Task<> GitHubService::downloadAndCacheRepository(QString owner, QString repository,
                                                        ProgressCallback onProgress, QString branch) {
    // The outer catch only logs and rethrows, so every failure reaches the caller as it was
    // thrown.
    try {
        repository = _cleanRepositoryName(repository);
        requireSafeNames(owner, repository, branch);
        // The rules refresh runs before the commit lookup. It runs even when the download later
        // fails or joins a running one, and its own failures are swallowed.
        co_await _handleSpecialRepository(repository);
        // The branch must exist before anything is prepared. Its commit now
        // is the one recorded: the files are read after it (a push during
        // the download is found by the next update check). The record is
        // written only once the new files are in place, so a failed download
        // is never recorded as done, and nothing is asked of the network
        // between the two.
        const QString commit = co_await getLatestCommit(owner, repository, branch);

        // The key uses the cleaned repository name, so calls for "x.git" and "x" join the same
        // download.
        const QString key = owner + QLatin1Char('/') + repository + QLatin1Char('/') + branch;
        // value() gives a null pointer when no download with this key is registered.
        if (const auto running = m_downloads.value(key)) {
            LoggingService::debug(QStringLiteral("Download already in progress for ") + key);
            // The wait happens only while the download is unfinished, because done is emitted
            // once.
            if (!running->finished)
                co_await qCoro(running.get(), &DownloadWaiter::done);
            // The joined caller fails with the same exception object as the running download.
            if (running->error)
                std::rethrow_exception(running->error);
            co_return;
        }

        // The waiter is registered before runDownload first suspends, so a caller arriving during
        // any of its awaits finds it.
        auto waiter = std::make_shared<DownloadWaiter>();
        m_downloads.insert(key, waiter);
        // The failure is captured rather than allowed to propagate, so the entry is always removed
        // and its waiters always woken, however runDownload ends.
        std::exception_ptr failure;
        try {
            co_await runDownload(owner, repository, branch, commit, onProgress);
        } catch (...) {
            failure = std::current_exception();
        }
        // The entry is removed before the waiters are woken, so a call arriving after completion
        // starts a fresh download instead of reusing this outcome.
        m_downloads.remove(key);
        waiter->finish(failure);
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("GitHubService: Error in downloadAndCacheRepository: ") +
                              errorText(e));
        throw;
    }
}

// Looks up the configured host within requestTimeout(). A time-out throws without a notice. An
// empty answer, or an empty first address, shows a 4-second error snackbar at the bottom and then
// throws.
QCoro::Task<> GitHubService::probeConnectivity() {
    const QString host = AppSettings::value(Setting::DownloadLookupHost);
    const auto addresses = co_await withTimeout(HostLookup::instance().lookup(host), requestTimeout());
    if (!addresses)
        throw AppException(QStringLiteral("Host lookup timed out: ") + host);
    if (addresses->isEmpty() || addresses->first().isEmpty()) {
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Network Error");
        snackbar.message =
            QStringLiteral("No internet connection. Please check your connection and try again.");
        snackbar.duration = Milliseconds(4000);
        snackbar.position = Snackbar::Position::Bottom;
        snackbar.isError = true;
        Notifier::instance().showSnackbar(snackbar);
        throw AppException(QStringLiteral("No internet connection"));
    }
}

// Steps in order: connectivity probe, a fresh temporary folder, a repository request, the branch
// tree, the files one by one, the swap into place, and last the record. Each step throws, so a
// failure stops every later step.
QCoro::Task<> GitHubService::runDownload(QString owner, QString repository, QString branch, QString commit,
                                         ProgressCallback onProgress) {
    co_await probeConnectivity();

    const QString store = co_await storeDirectory();
    const QString id = repository + QLatin1Char('_') + branch;
    const QString finalDir = store + QLatin1Char('/') + id;
    const QString tempDir = finalDir + QStringLiteral("_temp");
    // "~" never stands in a plain name, so no other download uses this folder;
    // the "_temp" ending keeps it out of the listing (the clean-up removes it,
    // or puts it back when the swap did not finish).
    const QString asideDir = store + QLatin1Char('/') + PathUtils::setAsideFolderName(id);
    // A leftover temporary folder from an earlier run is cleared first, so stale files from
    // another tree are never swapped in.
    if (const std::optional<QString> reason = FileOperations::removeFolder(tempDir))
        throw AppException(QStringLiteral("Could not delete ") + tempDir + QStringLiteral(": ") + *reason);
    if (const std::optional<QString> reason = FileOperations::makeFolder(tempDir))
        throw AppException(QStringLiteral("Could not create ") + tempDir + QStringLiteral(": ") + *reason);

    const QStringList repositoryPath{QStringLiteral("repos"), owner, repository};
    const QString repositoryAddress = apiAddress(repositoryPath);
    const QString treeAddress =
        apiAddress(repositoryPath + QStringList{QStringLiteral("git"), QStringLiteral("trees"), branch},
                   QStringLiteral("recursive=1"));
    // The answer itself is discarded; only its success matters, since a status other than 200
    // throws before the tree is requested.
    co_await _getWithRateLimit(repositoryAddress);
    const HttpResponse treeResponse = co_await _getWithRateLimit(treeAddress);

    // Targets are resolved under the temporary folder, so nothing touches the live folder until
    // the swap.
    const QList<TreeFile> files = dataFiles(treeResponse.body, tempDir);
    // The total may be 0. Then the loop never runs, no percentage is computed, and an empty folder
    // is swapped in.
    const int total = int(files.size());
    report(onProgress, QStringLiteral("Found %1 files to download").arg(total));
    bool allArrived = true;
    int written = 0;
    // Files are fetched one at a time, in tree order. The first failure or missing file stops the
    // loop and leaves the temporary folder for the next run to clear.
    for (const TreeFile& file : files) {
        bool created = false;
        std::exception_ptr failure;
        try {
            created = co_await downloadFile(owner, repository, file);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            LoggingService::error(QStringLiteral("Error downloading file ") + file.path +
                                  QStringLiteral(": ") + describe(failure));
            allArrived = false;
        } else if (!created) {
            allArrived = false;
        }
        if (!allArrived)
            break;
        ++written;
        // Example: with 3 of 8 written, the percentage is 37.5 and the report reads "Downloaded 3
        // of 8 files (37.5%)".
        const double percent = double(written) / total * 100;
        report(onProgress, QStringLiteral("Downloaded %1 of %2 files (%3%)")
                               .arg(written)
                               .arg(total)
                               .arg(QString::number(percent, 'f', 1)));
    }
    if (!allArrived)
        throw AppException(QStringLiteral("Not all files downloaded successfully"));

    // The record is written only after the swap succeeds; a swap that throws leaves the record
    // untouched.
    swapIntoPlace(tempDir, finalDir, asideDir);
    RepositoryInfo record;
    // The address has the form <web base>/owner/repository/tree/branch. updateRecord reads the
    // owner and repository back as parts 3 and 4 of urlParts, so this layout must stay in step
    // with it.
    record.url = AppSettings::value(Setting::GitHubWebBase) + QLatin1Char('/') + owner + QLatin1Char('/') +
                 repository + QStringLiteral("/tree/") + branch;
    record.lastDownloaded = Clock::instance().now();
    // The commit read before the tree was listed, not one read after the files arrived.
    record.lastCommitSha = commit;
    record.branch = branch;
    co_await saveRepositoryInfo(record);
}

// Returns false only when the write raised no error but the file is absent afterwards; every other
// failure throws.
QCoro::Task<bool> GitHubService::downloadFile(QString owner, QString repository, TreeFile file) {
    if (!isHexId(file.sha))
        throw AppException(QStringLiteral("Invalid blob id"));
    const QString address = apiAddress({QStringLiteral("repos"), owner, repository, QStringLiteral("git"),
                                        QStringLiteral("blobs"), file.sha});
    // A game-data file has a cap of its own, above that of API answers.
    const qint64 cap = std::max(0, AppSettings::intValue(Setting::GameDataMaxFileBytes));
    const HttpResponse response = co_await _getWithRateLimit(address, cap);
    const QJsonValue content =
        parseJsonObject(response.body, QStringLiteral("blob")).value(QStringLiteral("content"));
    if (!content.isString())
        throw AppException(QStringLiteral("Malformed response for blob: no \"content\""));
    // Line breaks are removed before decoding, because strict decoding would reject them as
    // illegal characters.
    QByteArray encoded = content.toString().toLatin1();
    encoded.removeIf([](char c) { return c == '\n'; });
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        // Writing the undecoded text instead would replace good data with garbage.
        LoggingService::error(QStringLiteral("Error decoding file content: ") +
                              base64Failure(decoded.decodingStatus));
        throw AppException(QStringLiteral("File content is not valid Base64"));
    }
    // Parent folders are created for nested tree paths before the write.
    const QString folder = QFileInfo(file.target).absolutePath();
    if (const std::optional<QString> reason = FileOperations::makeFolder(folder))
        throw AppException(QStringLiteral("Cannot create directory ") + folder + QStringLiteral(": ") +
                           *reason);
    writeWholeFile(file.target, *decoded);
    // This check after the write is what separates a false result from a thrown failure.
    if (!QFileInfo::exists(file.target)) {
        LoggingService::error(QStringLiteral("File was not created: ") + file.target);
        co_return false;
    }
    co_return true;
}

// The previous folder is moved aside, the new one renamed in, and only then
// the previous one deleted; when the new one cannot be renamed in, the
// previous one is put back, so a failed swap never loses a game system.
void GitHubService::swapIntoPlace(const QString& tempDir, const QString& finalDir, const QString& asideDir) {
    // An aside folder still present here is deleted first; if it cannot be deleted, the download
    // fails before the live folder is moved.
    if (const std::optional<QString> reason = FileOperations::removeFolder(asideDir))
        throw AppException(QStringLiteral("Could not delete ") + asideDir + QStringLiteral(": ") + *reason);
    // Decides whether there is a live folder to move aside now and to restore or delete later.
    const bool hadPrevious = QFileInfo::exists(finalDir);
    if (hadPrevious) {
        if (const std::optional<QString> reason = renameDirectory(finalDir, asideDir))
            throw AppException(QStringLiteral("Could not move the previous folder aside: ") + finalDir +
                               QStringLiteral(": ") + *reason);
    }
    // If the new folder cannot be renamed in, the previous one is moved back; the failure is
    // thrown whether or not that restore worked, and the temporary folder stays.
    if (const std::optional<QString> reason = renameDirectory(tempDir, finalDir)) {
        const QString error = QStringLiteral("Could not rename %1 to %2: %3").arg(tempDir, finalDir, *reason);
        LoggingService::error(QStringLiteral("Failed to rename temp directory: ") + error);
        LoggingService::error(
            QStringLiteral("Stack trace: GitHubService::downloadAndCacheRepository > swapIntoPlace"));
        if (hadPrevious) {
            if (const std::optional<QString> back = renameDirectory(asideDir, finalDir))
                LoggingService::error(QStringLiteral("Could not restore the previous folder from ") +
                                      asideDir + QStringLiteral(": ") + *back);
        }
        throw AppException(error);
    }
    // On a first download nothing was set aside, so there is nothing to delete.
    if (!hadPrevious)
        return;
    // Failing to delete the old folder only warns, because the new data is already in place.
    if (const std::optional<QString> reason = FileOperations::removeFolder(asideDir))
        LoggingService::warning(QStringLiteral("Could not delete the previous folder ") + asideDir +
                                QStringLiteral(": ") + *reason);
}

// ---- Records ---------------------------------------------------------------------------

QCoro::Task<QString> GitHubService::_getRepositoryInfoPath() {
    // The records file sits directly in the application data folder, beside BSData.
    const QString appData = co_await getAppDataDirectory();
    co_return appData + QStringLiteral("/repository_info.json");
}

QCoro::Task<QList<RepositoryInfo>> GitHubService::getStoredRepositories() {
    // Inherits readRepositoryRecords' handling: a missing or bad file gives an empty list.
    co_return readRepositoryRecords(co_await _getRepositoryInfoPath());
}

// Unlike reading, a failure here is logged and rethrown, so a caller that needs the record saved
// learns that it was not.
QCoro::Task<> GitHubService::saveRepositoryInfo(RepositoryInfo info) {
    try {
        const QString path = co_await _getRepositoryInfoPath();
        QList<RepositoryInfo> records = readRepositoryRecords(path);
        const QString key = info.repositoryBranchKey();
        // Every stored record with the same non-empty repositoryBranchKey is dropped, leaving at
        // most one per key. A record with the same url is then replaced in place, otherwise the
        // new one is appended at the end. An empty key skips the first step.
        if (!key.isEmpty())
            records.removeIf(
                [&key](const RepositoryInfo& stored) { return stored.repositoryBranchKey() == key; });
        const auto same = std::find_if(records.begin(), records.end(), [&info](const RepositoryInfo& stored) {
            return stored.url == info.url;
        });
        if (same != records.end())
            *same = info;
        else
            records.append(info);
        writeRepositoryRecords(path, records);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving repository info: ") + errorText(e));
        throw;
    }
}

// Drops every record with this exact url and rewrites the file; failures propagate without being
// logged here.
QCoro::Task<> GitHubService::removeRepositoryInfo(QString url) {
    const QString path = co_await _getRepositoryInfoPath();
    QList<RepositoryInfo> records = readRepositoryRecords(path);
    records.removeIf([&url](const RepositoryInfo& stored) { return stored.url == url; });
    writeRepositoryRecords(path, records);
}

// ---- Update pass -------------------------------------------------------------------------

QCoro::Task<GitHubService::RecordUpdate> GitHubService::updateRecord(RepositoryInfo record, QString store,
                                                                     std::shared_ptr<QSet<QString>> handled,
                                                                     ProgressCallback onProgress) {
    // An update without a group, returned for a bad url or a name already handled, leaves the
    // record out of the result without failing the pass.
    RecordUpdate update;
    const QStringList parts = record.urlParts();
    // Fewer than 5 url parts is logged and skipped rather than thrown.
    if (parts.size() < 5) {
        LoggingService::error(QStringLiteral("[GitHubService] Invalid repository URL: ") + record.url);
        co_return update;
    }
    const QString owner = parts.at(3);
    const QString repository = parts.at(4);
    const QString branch = record.branch;
    // Example: repository "x" on "main" gives "x", and on "dev" gives "x_dev", matching
    // UpdateResult's naming.
    const QString name =
        branch == QLatin1String("main") ? repository : repository + QLatin1Char('_') + branch;
    // Names from a stored record are validated before they form a path or a request; a refusal
    // throws to the pass's catch.
    requireSafeNames(owner, repository, branch);
    const QString folder = store + QLatin1Char('/') + repository + QLatin1Char('_') + branch;

    // A missing folder drops the record and reports it under Removed Branches, without any network
    // request.
    if (!QFileInfo(folder).isDir()) {
        LoggingService::info(QStringLiteral("[GitHubService] Local directory does not exist for: ") + name);
        co_await removeRepositoryInfo(record.url);
        update.group = UpdateResult::Group::RemovedBranches;
        update.name = name;
        co_return update;
    }
    // `handled` is shared across the pass, so a later record that maps to the same name gets no
    // group. It is filled only after the folder check, so such a record is still removed when its
    // folder is missing.
    if (handled->contains(name))
        co_return update;
    handled->insert(name);

    std::exception_ptr failure;
    try {
        // This first lookup probes whether the branch still exists; on failure, its status decides
        // what happens next.
        co_await getLatestCommit(owner, repository, branch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The status decides, never text that merely contains "404".
        if (statusOf(failure) != 404 || branch == QLatin1String("main"))
            std::rethrow_exception(failure);
        const QString branchId = repository + QLatin1Char('_') + branch;
        LoggingService::info(QStringLiteral("[GitHubService] Branch no longer exists: ") + branchId);
        if (const std::optional<QString> reason = FileOperations::removeFolder(folder))
            LoggingService::warning(QStringLiteral("Could not delete ") + folder + QStringLiteral(": ") +
                                    *reason);
        co_await removeRepositoryInfo(record.url);
        update.group = UpdateResult::Group::RemovedBranches;
        update.name = branchId;
        co_return update;
    }

    // The latest commit is compared with the recorded sha; equal means Already Up To Date.
    const QString latest = co_await getLatestCommit(owner, repository, branch);
    update.name = name;
    if (latest == record.lastCommitSha) {
        update.group = UpdateResult::Group::AlreadyUpToDate;
        co_return update;
    }
    LoggingService::info(
        QStringLiteral("Update needed for %1 (%2) - commits don't match").arg(repository, branch));
    // A named callback: g++ 12 destroys a lambda converted inside a co_await argument twice.
    const ProgressCallback forward = [onProgress, name](const QString& text) {
        report(onProgress, QStringLiteral("Updating ") + name + QStringLiteral(": ") + text);
    };
    // The download saves its own record. The one saved below carries `latest` and keeps the stored
    // record's other fields, and it is saved afterwards, so where both match by key or url this
    // one is what remains.
    co_await downloadAndCacheRepository(owner, repository, forward, branch);
    RepositoryInfo updated = record;
    updated.lastDownloaded = Clock::instance().now();
    updated.lastCommitSha = latest;
    co_await saveRepositoryInfo(updated);
    update.group = UpdateResult::Group::Updated;
    // Set only when the main game data was downloaded again, so the pass refreshes the rules data
    // once at its end.
    update.mainDataChanged = repository == kMainGameData;
    co_return update;
}

// Records are handled one after another, in file order, from the list read at the start; removals
// made during the pass change the file but not this list. Each failure is logged, and that record
// is left out of the result.
QCoro::Task<UpdateResult> GitHubService::checkAndUpdateRepositories(ProgressCallback onProgress) {
    UpdateResult result;
    const QList<RepositoryInfo> records = co_await getStoredRepositories();
    const QString store = co_await storeDirectory();
    // Shared with every updateRecord call, so names handled earlier in the pass are remembered
    // across records.
    auto handled = std::make_shared<QSet<QString>>();
    bool mainDataChanged = false;
    for (const RepositoryInfo& record : records) {
        RecordUpdate update;
        std::exception_ptr failure;
        try {
            update = co_await updateRecord(record, store, handled, onProgress);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A 404 gets the short "not found" line; any other failure is logged with its
            // description.
            if (statusOf(failure) == 404)
                LoggingService::error(QStringLiteral("Repository not found: ") + record.url);
            else
                LoggingService::error(QStringLiteral("Error updating ") + record.url + QStringLiteral(": ") +
                                      describe(failure));
        } else if (update.group) {
            result.add(*update.group, update.name);
            mainDataChanged = mainDataChanged || update.mainDataChanged;
        }
    }
    // At most one refresh per pass, however many records touched the main game data.
    if (mainDataChanged)
        co_await _handleSpecialRepository(kMainGameData);
    co_return result;
}

#include "github_service_download.moc"
