// Downloads, repository records and the update pass of the code-hosting
// client against the fake service.

#include "fake_github_server.h"
#include "platform/app_settings.h"
#include "file_writer_fakes.h"
#include "services/github_service.h"
#include "services/stratagem_service.h"
#include "test_support.h"
#include "utils/date_time_utils.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {
// Owner and repository used by most tests; the main branch of this repository is stored as
// fixture-data_main.
const QString kOwner = QStringLiteral("BSData");
const QString kRepo = QStringLiteral("fixture-data");

// Four files, three of them game data (.gst and .cat, one inside a subfolder); README.md shows
// that other files are not fetched. A different version changes the bytes of every data file, so
// each blob differs between versions.
QMap<QString, QByteArray> smallFiles(const QByteArray& version = "1") {
    return {{QStringLiteral("Game.gst"), "<gameSystem id=\"g\" revision=\"" + version + "\"/>"},
            {QStringLiteral("Faction A.cat"), "<catalogue id=\"a\" revision=\"" + version + "\"/>"},
            {QStringLiteral("Library/Shared.cat"), "<catalogue id=\"s\" revision=\"" + version + "\"/>"},
            {QStringLiteral("README.md"), "not game data"}};
}

// Starts the coroutine, waits until it reports done or timeoutMs passes, and returns its outcome.
template <typename T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto outcome = startTask(std::move(task));
    waitUntilDone(outcome, timeoutMs);
    return outcome;
}

// Calls downloadAndCacheRepository with this file's defaults, the main branch and the fixed owner.
// A null progress leaves the callback empty; otherwise each message is appended to the list.
std::shared_ptr<TaskOutcome<void>> download(GitHubService& service, const QString& repository,
                                            QStringList* progress = nullptr,
                                            const QString& branch = QStringLiteral("main"),
                                            const QString& owner = kOwner) {
    ProgressCallback onProgress;
    if (progress)
        onProgress = [progress](const QString& text) { progress->append(text); };
    return run(service.downloadAndCacheRepository(owner, repository, onProgress, branch));
}

// Relative path -> bytes of every file under a folder.
QMap<QString, QByteArray> folderContent(const QString& folder) {
    // Keyed by path relative to the folder, so two folders with the same files compare equal
    // wherever they are.
    return FakeGitHubServer::filesOf(folder);
}

// Keeps only entries ending in .cat or .gst, the files a download is expected to write; for
// smallFiles that is 3 of the 4.
QMap<QString, QByteArray> dataFilesOf(const QMap<QString, QByteArray>& files) {
    QMap<QString, QByteArray> data;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().endsWith(QLatin1String(".cat")) || it.key().endsWith(QLatin1String(".gst")))
            data.insert(it.key(), it.value());
    return data;
}

// Gives empty bytes when the file cannot be opened, so a missing records file reads as empty.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A rules-data service that answers a small document and counts its fetches.
class ScriptedStratagems : public StratagemService {
public:
    // The counter is owned by the test, which must keep it alive for as long as the service may
    // call back.
    explicit ScriptedStratagems(int* fetches) : m_fetches(fetches) {}
    // Each fetch adds one to the counter and returns a document with one stratagem and an empty
    // detachment list, which the full-download test then finds in the processed rules file.
    QCoro::Task<RulesDocument> fetchAndProcessData() override {
        ++*m_fetches;
        co_return std::make_shared<const OrderedJson>(
            OrderedJson{{"stratagem", OrderedJson::array({"s1"})}, {"detachment", OrderedJson::array()}});
    }

private:
    int* m_fetches;
};

// A client whose swap cannot rename the new folder into place.
class FailingSwapService : public GitHubService {
protected:
    // Only a rename whose source ends in _main_temp fails, with a device-busy reason; every other
    // rename goes through the real one, so the failure lands just as the new main-branch folder
    // would be put in place.
    std::optional<QString> renameDirectory(const QString& from, const QString& to) override {
        if (from.endsWith(QLatin1String("_main_temp")))
            return QStringLiteral("Device or resource busy");
        return GitHubService::renameDirectory(from, to);
    }
};

// Builds a record with a fixed download time; the branch is main unless given.
RepositoryInfo record(const QString& url, const QString& sha,
                      const QString& branch = QStringLiteral("main")) {
    RepositoryInfo info;
    info.url = url;
    // The fixed text is dereferenced at once, so it has to parse for this helper to work.
    info.lastDownloaded = *DateTimeUtils::parseIso8601(QStringLiteral("2025-03-07T09:05:00.000"));
    info.lastCommitSha = sha;
    info.branch = branch;
    return info;
}
} // namespace

class TestGitHubDownload : public QObject {
    Q_OBJECT
private slots:
    // Downloads a full real repository through the fake server and checks files, progress,
    // requests, record and rules data together.
    void fullDownloadOfTheRealDataIsByteIdentical() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        // Skipped when the shared data folder is not set or has no copy of this repository.
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("real game data is absent");
        GitHubTestBed bed;
        // 38 MB served by this same busy process: no cut for a slow transfer.
        bed.setRequestTimeout(20000);
        const QString repo = QStringLiteral("wh40k-10e");
        // The server holds every file of the source folder, data or not, while only the data files
        // are expected on disk.
        const QMap<QString, QByteArray> files = FakeGitHubServer::filesOf(source);
        bed.server.setBranch(kOwner, repo, QStringLiteral("main"), files);
        const QMap<QString, QByteArray> expected = dataFilesOf(files);
        // 47 data files; the progress and request counts below are derived from this number.
        QCOMPARE(expected.size(), 47);
        int fetches = 0;
        GitHubService service;
        service.setStratagemServiceFactory(
            [&fetches] { return std::make_unique<ScriptedStratagems>(&fetches); });
        QStringList progress;
        auto outcome = download(service, repo, &progress);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));

        // 48 messages, one Found line and one per file. Percentages have one decimal: 1 of 47 is
        // 2.127..., shown as 2.1%, and 2 of 47 is 4.255..., shown as 4.3%.
        QCOMPARE(progress.size(), 48);
        QCOMPARE(progress.at(0), QStringLiteral("Found 47 files to download"));
        QCOMPARE(progress.at(1), QStringLiteral("Downloaded 1 of 47 files (2.1%)"));
        QCOMPARE(progress.at(2), QStringLiteral("Downloaded 2 of 47 files (4.3%)"));
        QCOMPARE(progress.last(), QStringLiteral("Downloaded 47 of 47 files (100.0%)"));
        QCOMPARE(folderContent(bed.storePath(QStringLiteral("wh40k-10e_main"))), expected);
        // The temporary folder is gone once the new files are in place.
        QVERIFY(!QFileInfo::exists(bed.storePath(QStringLiteral("wh40k-10e_main_temp"))));

        // Requests: latest commit, repository, tree, one blob per data file;
        // nothing after the files are in place.
        const QStringList paths = bed.server.requestPaths();
        // 50 requests in all: latest commit, repository and tree, then 47 blobs.
        QCOMPARE(paths.size(), 47 + 3);
        QCOMPARE(paths.at(0), QStringLiteral("/repos/BSData/wh40k-10e/commits/main"));
        QCOMPARE(paths.at(1), QStringLiteral("/repos/BSData/wh40k-10e"));
        QCOMPARE(paths.at(2), QStringLiteral("/repos/BSData/wh40k-10e/git/trees/main?recursive=1"));
        QCOMPARE(bed.server.countRequests(QStringLiteral("/git/blobs/")), 47);
        // The last request is a blob, so nothing is asked of the server after the files are
        // written.
        QVERIFY(paths.last().contains(QStringLiteral("/git/blobs/")));

        // ordered_json keeps keys in file order, so the check below sees them in the order they
        // were written.
        const auto records = nlohmann::ordered_json::parse(readBytes(bed.recordsPath()).toStdString());
        QCOMPARE(int(records.size()), 1);
        std::vector<std::string> keys;
        for (const auto& item : records[0].items())
            keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"url", "lastDownloaded", "lastCommitSha", "branch"}));
        QCOMPARE(QString::fromStdString(records[0]["url"]),
                 QStringLiteral("https://github.com/BSData/wh40k-10e/tree/main"));
        QCOMPARE(QString::fromStdString(records[0]["lastCommitSha"]),
                 bed.server.commitOf(kOwner, repo, QStringLiteral("main")));
        QCOMPARE(QString::fromStdString(records[0]["branch"]), QStringLiteral("main"));
        // Only that the time parses is checked, since it is the moment the download ran.
        QVERIFY(
            DateTimeUtils::parseIso8601(QString::fromStdString(records[0]["lastDownloaded"])).has_value());

        // The main game data refreshed the rules data on the way.
        QCOMPARE(fetches, 1);
        // The rules file is read from the ordovexdata folder beside the store.
        const auto rules = QJsonDocument::fromJson(
            readBytes(bed.data.filePath(QStringLiteral("ordovexdata/processed_data.json"))));
        QCOMPARE(rules.object().value(QStringLiteral("stratagem")).toArray().size(), 1);
    }

    // The first download names the repository with .git and the second without; both land in one
    // folder and one record, and no request path carries .git, so the suffix is dropped before
    // anything is asked.
    void gitSuffixSharesTheFolderAndKey() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        GitHubService service;
        auto first = download(service, kRepo + QStringLiteral(".git"));
        QVERIFY2(!first->error, qPrintable(first->errorMessage()));
        auto second = download(service, kRepo);
        QVERIFY2(!second->error, qPrintable(second->errorMessage()));
        QCOMPARE(QDir(bed.storePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("fixture-data_main")});
        QCOMPARE(folderContent(bed.storePath(QStringLiteral("fixture-data_main"))),
                 dataFilesOf(smallFiles()));
        QVERIFY(!bed.server.requestPaths().join(QLatin1Char(' ')).contains(QStringLiteral(".git")));
        auto records = run(service.getStoredRepositories());
        // A single record shows both downloads were stored under one key.
        QCOMPARE(records->value->size(), 1);
    }

    // A push while the files download: the record keeps the commit from
    // before the files were listed, so the next update check sees the push
    // (recording the newer commit would call the older files up to date).
    void aPushDuringTheDownloadIsLeftForTheNextCheck() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        const QString before = bed.server.commitOf(kOwner, kRepo, QStringLiteral("main"));
        bool pushed = false;
        // The rule keeps the server by pointer and the flag by reference; both live until this
        // test ends.
        FakeGitHubServer* server = &bed.server;
        // The rule sees every request and returns nullopt, so each is still served as usual; at
        // the first blob request, after the commit and tree were read, it moves the branch to a
        // new commit once.
        bed.server.addRule([&pushed, server](const FakeGitHubServer::Request& request)
                               -> std::optional<FakeGitHubServer::Reply> {
            if (!pushed && request.path.contains(QStringLiteral("/git/blobs/"))) {
                pushed = true;
                server->bumpCommit(kOwner, kRepo, QStringLiteral("main"));
            }
            return std::nullopt;
        });
        GitHubService service;
        auto outcome = download(service, kRepo);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QVERIFY(pushed);
        QVERIFY(bed.server.commitOf(kOwner, kRepo, QStringLiteral("main")) != before);
        auto records = run(service.getStoredRepositories());
        QCOMPARE(records->value->size(), 1);
        // The record holds the commit read before the tree, not the one pushed during the blobs.
        QCOMPARE(records->value->first().lastCommitSha, before);
    }

    // Both tasks start before either ends; the second waits for the first instead of fetching
    // again. With smallFiles that makes 3 blob requests and 1 tree request in all, not 6 and 2.
    void twoSimultaneousCallsMakeOneSetOfBlobRequests() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        GitHubService service;
        // No progress callback is passed; the empty one is accepted.
        auto first = startTask(service.downloadAndCacheRepository(kOwner, kRepo, {}, QStringLiteral("main")));
        auto second =
            startTask(service.downloadAndCacheRepository(kOwner, kRepo, {}, QStringLiteral("main")));
        QVERIFY(waitUntilDone(first, 20000));
        QVERIFY(waitUntilDone(second, 20000));
        QVERIFY2(!first->error, qPrintable(first->errorMessage()));
        QVERIFY2(!second->error, qPrintable(second->errorMessage()));
        QCOMPARE(bed.server.countRequests(QStringLiteral("/git/blobs/")), 3);
        QCOMPARE(bed.server.countRequests(QStringLiteral("/git/trees/")), 1);
    }

    // Every blob answers 500, so the running download fails, and the caller that waited must
    // receive that same failure; the tree is still fetched once.
    void theWaitingCallEndsAsTheRunningDownloadEnds() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        bed.server.failPath(QStringLiteral("/git/blobs/"), FakeGitHubServer::statusReply(500, "broken"));
        GitHubService service;
        auto first = startTask(service.downloadAndCacheRepository(kOwner, kRepo, {}, QStringLiteral("main")));
        auto second =
            startTask(service.downloadAndCacheRepository(kOwner, kRepo, {}, QStringLiteral("main")));
        QVERIFY(waitUntilDone(first, 20000));
        QVERIFY(waitUntilDone(second, 20000));
        QCOMPARE(first->errorMessage(), QStringLiteral("Exception: Not all files downloaded successfully"));
        // A failure is never reported as success to the caller that waited.
        QCOMPARE(second->errorMessage(), QStringLiteral("Exception: Not all files downloaded successfully"));
        QCOMPARE(bed.server.countRequests(QStringLiteral("/git/trees/")), 1);
    }

    // Each row names a fault set up for the second download after a successful first one.
    void failuresKeepThePreviousFolderAndRecord_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("blob server error") << "status";
        QTest::newRow("blob connection reset") << "reset";
        QTest::newRow("blob garbled") << "garbled";
        QTest::newRow("blob not base64") << "base64";
        QTest::newRow("tree garbled") << "tree";
        QTest::newRow("tree missing") << "tree404";
        QTest::newRow("swap fails") << "swap";
        QTest::newRow("blob trickles past the deadline") << "trickle";
        QTest::newRow("blob without end past the size cap") << "endless";
    }
    void failuresKeepThePreviousFolderAndRecord() {
        QFETCH(QString, fault);
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles("1"));
        {
            GitHubService service;
            auto first = download(service, kRepo);
            QVERIFY2(!first->error, qPrintable(first->errorMessage()));
        }
        const QString finalDir = bed.storePath(QStringLiteral("fixture-data_main"));
        // The folder's files and the raw records bytes are kept to compare byte for byte after the
        // failure.
        const auto before = folderContent(finalDir);
        const QByteArray recordsBefore = readBytes(bed.recordsPath());

        // A new commit changes every file; the second of the three blobs fails.
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles("2"));
        // The fault is tied to the blob of version 2's Game.gst, found by its sha.
        const QString secondBlob =
            FakeGitHubServer::blobSha(smallFiles("2").value(QStringLiteral("Game.gst")));
        FakeGitHubServer::Reply reply;
        if (fault == QLatin1String("status")) {
            bed.server.failPath(secondBlob, FakeGitHubServer::statusReply(503, "unavailable"));
        } else if (fault == QLatin1String("reset")) {
            reply.action = FakeGitHubServer::Reply::Action::Reset;
            bed.server.failPath(secondBlob, reply);
        } else if (fault == QLatin1String("garbled")) {
            // A 200 answer whose JSON body is cut off.
            bed.server.failPath(secondBlob, FakeGitHubServer::statusReply(200, "{\"content\": \"PGNh"));
        } else if (fault == QLatin1String("base64")) {
            // The blob's content field holds text that is not valid base64.
            bed.server.setRawBlobContent(secondBlob, QStringLiteral("PGdhbWVTeXN0ZW0*!not base64\n"));
        } else if (fault == QLatin1String("tree")) {
            // A tree answer with status 200 that is not JSON.
            bed.server.failPath(QStringLiteral("/git/trees/"),
                                FakeGitHubServer::statusReply(200, "<html>oops</html>"));
        } else if (fault == QLatin1String("tree404")) {
            bed.server.failPath(QStringLiteral("/git/trees/"), FakeGitHubServer::statusReply(404));
        } else if (fault == QLatin1String("trickle")) {
            // A byte every 50 ms keeps the 300 ms transfer time-out from firing.
            bed.setRequestTimeout(300);
            // The overall request deadline of 1000 ms is longer than the 300 ms transfer time-out,
            // so only the deadline can end the trickling reply, as the log check below shows.
            AppSettings::setOverride(Setting::HttpRequestDeadlineMs, QStringLiteral("1000"));
            reply.action = FakeGitHubServer::Reply::Action::Trickle;
            bed.server.failPath(secondBlob, reply);
        } else if (fault == QLatin1String("endless")) {
            // The size cap is 1 << 20, that is 1048576 bytes, the number the log message below
            // carries; the endless reply keeps sending past it.
            AppSettings::setOverride(Setting::GameDataMaxFileBytes, QString::number(1 << 20));
            reply.action = FakeGitHubServer::Reply::Action::Endless;
            bed.server.failPath(secondBlob, reply);
        }
        // Only the swap row needs the client whose final rename fails.
        std::unique_ptr<GitHubService> service = fault == QLatin1String("swap")
                                                     ? std::make_unique<FailingSwapService>()
                                                     : std::make_unique<GitHubService>();
        auto second = download(*service, kRepo);
        QVERIFY(second->done);
        QVERIFY(second->error);
        // Tree faults and the failed swap end with their own messages, so the shared blob-failure
        // text is checked for the other rows only.
        if (fault != QLatin1String("tree") && fault != QLatin1String("tree404") &&
            fault != QLatin1String("swap"))
            QCOMPARE(second->errorMessage(),
                     QStringLiteral("Exception: Not all files downloaded successfully"));
        // The folder and the records bytes match the first download, so a failure at any of these
        // steps leaves both as they were.
        QCOMPARE(folderContent(finalDir), before);
        QCOMPARE(readBytes(bed.recordsPath()), recordsBefore);
        QVERIFY(
            bed.logText().contains(QStringLiteral("GitHubService: Error in downloadAndCacheRepository: ")));
        if (fault == QLatin1String("base64"))
            QVERIFY(bed.logText().contains(QStringLiteral("Error decoding file content: ")));
        if (fault == QLatin1String("swap"))
            QVERIFY(bed.logText().contains(QStringLiteral("Failed to rename temp directory: ")));
        if (fault == QLatin1String("trickle"))
            QVERIFY(bed.logText().contains(QStringLiteral("Request did not complete within its deadline of 1000 ms: ") +
                                           bed.server.baseUrl()));
        if (fault == QLatin1String("endless"))
            QVERIFY(bed.logText().contains(QStringLiteral("Response is larger than 1048576 bytes: ") +
                                           bed.server.baseUrl()));
    }

    // A full disk while the new files are written: the download fails and
    // the previous files and record stay byte for byte.
    void aFullDiskFailsTheDownloadAndKeepsThePreviousData() {
        if (!FileSizeLimit::isAvailable())
            QSKIP("no file-size limit on this system");
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles("1"));
        {
            GitHubService service;
            auto first = download(service, kRepo);
            QVERIFY2(!first->error, qPrintable(first->errorMessage()));
        }
        const QString finalDir = bed.storePath(QStringLiteral("fixture-data_main"));
        const auto before = folderContent(finalDir);
        const QByteArray recordsBefore = readBytes(bed.recordsPath());
        // The first download must have written a record, or the comparison at the end would hold
        // with nothing to compare.
        QVERIFY(!recordsBefore.isEmpty());

        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles("2"));
        std::shared_ptr<TaskOutcome<void>> second;
        {
            // FileSizeLimit(0) is set up only for this block, so the service and the limit are
            // both gone before the checks read the files back.
            FileSizeLimit limit(0);
            GitHubService service;
            second = download(service, kRepo);
        }
        QVERIFY(second->done);
        QVERIFY(second->error);
        QCOMPARE(folderContent(finalDir), before);
        QCOMPARE(readBytes(bed.recordsPath()), recordsBefore);
    }

    // Each row pairs a bad owner, repository or branch name with the message it must give.
    void hostileNamesAreRefusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("message");
        QTest::newRow("owner dot-dot") << ".."
                                       << "repo"
                                       << "main"
                                       << "Exception: Invalid repository owner name";
        QTest::newRow("empty owner") << ""
                                     << "repo"
                                     << "main"
                                     << "Exception: Invalid repository owner name";
        QTest::newRow("repository with slash") << "owner"
                                               << "a/../b"
                                               << "main"
                                               << "Exception: Invalid repository name";
        QTest::newRow("repository dot") << "owner"
                                        << ".git"
                                        << "main"
                                        << "Exception: Invalid repository name";
        QTest::newRow("branch walking up") << "owner"
                                           << "repo"
                                           << "../../x"
                                           << "Exception: Invalid branch name";
        QTest::newRow("branch with query") << "owner"
                                           << "repo"
                                           << "main?x=1"
                                           << "Exception: Invalid branch name";
        // Its folder would read as a download under way, and be deleted.
        QTest::newRow("branch temp") << "owner"
                                     << "repo"
                                     << "temp"
                                     << "Exception: Invalid branch name";
        QTest::newRow("branch encoded") << "owner"
                                        << "repo"
                                        << "%2e%2e"
                                        << "Exception: Invalid branch name";
        QTest::newRow("branch with space") << "owner"
                                           << "repo"
                                           << "my branch"
                                           << "Exception: Invalid branch name";
    }
    // No request reaches the server and no store folder is made, so names are checked before any
    // network or disk work.
    void hostileNamesAreRefusedBeforeAnyRequest() {
        QFETCH(QString, owner);
        QFETCH(QString, repository);
        QFETCH(QString, branch);
        QFETCH(QString, message);
        GitHubTestBed bed;
        GitHubService service;
        auto outcome = download(service, repository, nullptr, branch, owner);
        QCOMPARE(outcome->errorMessage(), message);
        QVERIFY(bed.server.requests.isEmpty());
        QVERIFY(!QFileInfo::exists(bed.storePath()));
    }

    void hostileTreePathsAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("walks up") << "../evil.cat";
        QTest::newRow("walks up inside") << "Library/../../evil.cat";
        QTest::newRow("absolute") << "/tmp/evil.cat";
        QTest::newRow("empty segment") << "Library//evil.cat";
        QTest::newRow("dot segment") << "./evil.cat";
    }
    void hostileTreePathsAreRefused() {
        QFETCH(QString, path);
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        // One extra blob entry with the hostile path is added to an otherwise valid tree.
        bed.server.addTreeEntry(kOwner, kRepo, QStringLiteral("main"),
                                {{QStringLiteral("path"), path},
                                 {QStringLiteral("type"), QStringLiteral("blob")},
                                 {QStringLiteral("sha"), FakeGitHubServer::blobSha("evil")}});
        GitHubService service;
        auto outcome = download(service, kRepo);
        QCOMPARE(outcome->errorMessage(),
                 QStringLiteral("Exception: Unsafe file path in repository tree: ") + path);
        // No blob is requested at all, so the whole tree is checked before any file is fetched and
        // the valid files are not downloaded either.
        QCOMPARE(bed.server.countRequests(QStringLiteral("/git/blobs/")), 0);
        // Searches the whole data folder, subfolders included, for a file written under the
        // hostile name.
        QDirIterator written(bed.data.path(), {QStringLiteral("evil.cat")}, QDir::Files,
                             QDirIterator::Subdirectories);
        QVERIFY(!written.hasNext());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/evil.cat")));
        // No store folder for the repository is left behind.
        QVERIFY(!QFileInfo::exists(bed.storePath(QStringLiteral("fixture-data_main"))));
    }

    void segmentsAreCleanedAndFoldersKept() {
        GitHubTestBed bed;
        // In each path segment ':' and each of '?', '*' and '|' become '_', while the subfolders
        // Deep/Er are kept as folders.
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("dev"),
                             {{QStringLiteral("Deep/Er/a:b.cat"), "x"}, {QStringLiteral("q?*|.gst"), "y"}});
        GitHubService service;
        QStringList progress;
        auto outcome = download(service, kRepo, &progress, QStringLiteral("dev"));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        const auto content = folderContent(bed.storePath(QStringLiteral("fixture-data_dev")));
        QCOMPARE(content.keys(),
                 (QStringList{QStringLiteral("Deep/Er/a_b.cat"), QStringLiteral("q___.gst")}));
        // Two files, so the first Downloaded line shows 50.0%.
        QCOMPARE(progress.at(1), QStringLiteral("Downloaded 1 of 2 files (50.0%)"));
    }

    // A tree with no .cat or .gst files still succeeds: the old folder is replaced by an empty one
    // and the record moves to the new commit.
    void treeWithoutDataFilesReplacesTheFolderWithAnEmptyOne() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        GitHubService service;
        QVERIFY(!download(service, kRepo)->error);
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), {{QStringLiteral("README.md"), "gone"}});
        QStringList progress;
        auto outcome = download(service, kRepo, &progress);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // Only the Found line, since no file is downloaded.
        QCOMPARE(progress, QStringList{QStringLiteral("Found 0 files to download")});
        QVERIFY(QFileInfo(bed.storePath(QStringLiteral("fixture-data_main"))).isDir());
        QVERIFY(folderContent(bed.storePath(QStringLiteral("fixture-data_main"))).isEmpty());
        auto records = run(service.getStoredRepositories());
        QCOMPARE(records->value->first().lastCommitSha,
                 bed.server.commitOf(kOwner, kRepo, QStringLiteral("main")));
    }

    void noAddressMeansNoInternetConnection() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("main"), smallFiles());
        // An empty address list stands for no network. Only the latest-commit request reaches the
        // server, the download fails with the no-connection message, and one error snackbar is
        // shown for 4000 ms.
        bed.lookup.addresses = {};
        GitHubService service;
        auto outcome = download(service, kRepo);
        QCOMPARE(outcome->errorMessage(), QStringLiteral("Exception: No internet connection"));
        QCOMPARE(bed.notifier.snackbars.size(), 1);
        const Snackbar& shown = bed.notifier.snackbars.first();
        QCOMPARE(shown.title, QStringLiteral("Network Error"));
        QCOMPARE(shown.message,
                 QStringLiteral("No internet connection. Please check your connection and try again."));
        QCOMPARE(shown.duration, Milliseconds(4000));
        QVERIFY(shown.isError);
        QCOMPARE(bed.server.requestPaths(),
                 QStringList{QStringLiteral("/repos/BSData/fixture-data/commits/main")});
        // A failing look-up fails the download with its own error.
        bed.lookup.failure = QStringLiteral("resolver broken");
        // When the look-up itself fails, its own message becomes the download's error instead of
        // the no-connection text.
        QCOMPARE(download(service, kRepo)->errorMessage(), QStringLiteral("Exception: resolver broken"));
    }

    void recordsReadAndWrite() {
        GitHubTestBed bed;
        GitHubService service;
        RepositoryInfo first = record(QStringLiteral("https://github.com/alice/repo"), QStringLiteral("a1"));
        // A time with six fractional digits is written back with all six, while the helper's time
        // keeps three; both appear as written in the file.
        first.lastDownloaded = *DateTimeUtils::parseIso8601(QStringLiteral("2025-03-01T14:05:09.123456"));
        QVERIFY(!run(service.saveRepositoryInfo(first))->error);
        QVERIFY(!run(service.saveRepositoryInfo(
                         record(QStringLiteral("https://github.com/x/other"), QStringLiteral("b1"))))
                     ->error);
        QVERIFY(readBytes(bed.recordsPath()).contains("\"lastDownloaded\":\"2025-03-01T14:05:09.123456\""));
        QVERIFY(readBytes(bed.recordsPath()).contains("\"lastDownloaded\":\"2025-03-07T09:05:00.000\""));
        // The same repository branch under another owner replaces the record and moves to the end.
        QVERIFY(!run(service.saveRepositoryInfo(record(
                         QStringLiteral("https://github.com/bob/repo/tree/main"), QStringLiteral("a2"))))
                     ->error);
        // The same repository name and branch under another owner counts as the same record, and a
        // /tree/main url reads as branch main, so the new record replaces the first and goes to
        // the end.
        auto stored = run(service.getStoredRepositories());
        QCOMPARE(stored->value->size(), 2);
        QCOMPARE(stored->value->at(0).url, QStringLiteral("https://github.com/x/other"));
        QCOMPARE(stored->value->at(1).url, QStringLiteral("https://github.com/bob/repo/tree/main"));
        // Another branch of the same repository is a record of its own.
        QVERIFY(!run(service.saveRepositoryInfo(record(QStringLiteral("https://github.com/bob/repo"),
                                                       QStringLiteral("d1"), QStringLiteral("dev"))))
                     ->error);
        // Branch dev of the same repository is kept beside the main record, making three.
        QCOMPARE(run(service.getStoredRepositories())->value->size(), 3);
        // Converting to JSON and back keeps every field, fractional time included.
        QCOMPARE(first, RepositoryInfo::fromJson(first.toJson()));
    }

    // Each row is a records file that cannot be read as a list of complete records.
    void unreadableRecordsReadAsNone_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArrayLiteral("{{{");
        QTest::newRow("not a list") << QByteArrayLiteral("{\"url\":\"x\"}");
        QTest::newRow("sha missing") << QByteArray(
            "[{\"url\":\"https://github.com/a/b\",\"lastDownloaded\":\"2025-03-01T10:00:00.000\"}]");
        QTest::newRow("sha not text")
            << QByteArray("[{\"url\":\"https://github.com/a/"
                          "b\",\"lastDownloaded\":\"2025-03-01T10:00:00.000\",\"lastCommitSha\":5}]");
        QTest::newRow("time unreadable")
            << QByteArray("[{\"url\":\"https://github.com/a/"
                          "b\",\"lastDownloaded\":\"yesterday\",\"lastCommitSha\":\"x\"}]");
        QTest::newRow("branch not text") << QByteArray(
            "[{\"url\":\"https://github.com/a/"
            "b\",\"lastDownloaded\":\"2025-03-01T10:00:00.000\",\"lastCommitSha\":\"x\",\"branch\":3}]");
    }
    // A file that cannot be read gives no records and an error line in the log; the next save then
    // writes a file holding only the new record.
    void unreadableRecordsReadAsNone() {
        QFETCH(QByteArray, content);
        GitHubTestBed bed;
        writeTextFile(bed.recordsPath(), content);
        GitHubService service;
        QVERIFY(run(service.getStoredRepositories())->value->isEmpty());
        QVERIFY(bed.logText().contains(QStringLiteral("Error reading repository info: ")));
        QVERIFY(!run(service.saveRepositoryInfo(
                         record(QStringLiteral("https://github.com/a/new"), QStringLiteral("n"))))
                     ->error);
        auto stored = run(service.getStoredRepositories());
        QCOMPARE(stored->value->size(), 1);
        QCOMPARE(stored->value->first().url, QStringLiteral("https://github.com/a/new"));
    }

    // A branch value of null reads as main.
    void missingBranchKeyReadsAsMain() {
        GitHubTestBed bed;
        writeTextFile(
            bed.recordsPath(),
            "[{\"url\":\"https://github.com/a/"
            "b\",\"lastDownloaded\":\"2025-03-01T10:00:00\",\"lastCommitSha\":\"x\",\"branch\":null}]");
        GitHubService service;
        auto stored = run(service.getStoredRepositories());
        QCOMPARE(stored->value->size(), 1);
        QCOMPARE(stored->value->first().branch, QStringLiteral("main"));
    }

    // Seven records covering every outcome of the update pass: up to date, changed, folder deleted
    // by hand, vanished branch, vanished main branch and an invalid url.
    void updatePassSortsRepositoriesIntoGroups() {
        GitHubTestBed bed;
        const QString web = QStringLiteral("https://github.com/");
        // up to date
        bed.server.setBranch(kOwner, QStringLiteral("steady"), QStringLiteral("main"), smallFiles());
        // changed since the record
        bed.server.setBranch(kOwner, QStringLiteral("moving"), QStringLiteral("main"), smallFiles("2"));
        // a branch that no longer exists, and a main branch that no longer exists
        bed.server.setBranch(kOwner, QStringLiteral("gone"), QStringLiteral("main"), smallFiles());
        bed.server.setBranch(kOwner, QStringLiteral("vanished"), QStringLiteral("other"), smallFiles());
        // Local folders exist for four records; deleted-by-hand and also-deleted have none, so
        // they count as removed without asking the server.
        for (const QString& id : {QStringLiteral("steady_main"), QStringLiteral("moving_main"),
                                  QStringLiteral("gone_old"), QStringLiteral("vanished_main")})
            writeTextFile(bed.storePath(id) + QStringLiteral("/Game.gst"), "old");
        GitHubService service;
        const QList<RepositoryInfo> records{
            record(web + QStringLiteral("BSData/steady/tree/main"),
                   bed.server.commitOf(kOwner, QStringLiteral("steady"), QStringLiteral("main"))),
            record(web + QStringLiteral("BSData/moving"), QStringLiteral("stale")),
            record(web + QStringLiteral("BSData/deleted-by-hand"), QStringLiteral("x")),
            record(web + QStringLiteral("BSData/gone"), QStringLiteral("x"), QStringLiteral("old")),
            record(web + QStringLiteral("BSData/vanished/tree/main"), QStringLiteral("x")),
            record(web + QStringLiteral("BSData/also-deleted"), QStringLiteral("x"), QStringLiteral("dev")),
            record(QStringLiteral("not-a-url"), QStringLiteral("x")),
        };
        for (const RepositoryInfo& info : records)
            QVERIFY(!run(service.saveRepositoryInfo(info))->error);
        // Requests from saving are cleared so the counts below see only the update pass.
        bed.server.requests.clear();

        QStringList progress;
        auto outcome =
            run(service.checkAndUpdateRepositories([&progress](const QString& text) { progress << text; }));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        const UpdateResult& result = *outcome->value;
        // keys() gives the group names in a fixed order.
        QCOMPARE(UpdateResult::keys(),
                 (QStringList{QStringLiteral("Updated"), QStringLiteral("Already Up To Date"),
                              QStringLiteral("Removed Branches")}));
        QCOMPARE(result.value(QStringLiteral("Updated")), QStringList{QStringLiteral("moving")});
        QCOMPARE(result.value(QStringLiteral("Already Up To Date")), QStringList{QStringLiteral("steady")});
        // Removed entries follow record order; a main branch is named by the repository alone, any
        // other branch as repository_branch.
        QCOMPARE(result.value(QStringLiteral("Removed Branches")),
                 (QStringList{QStringLiteral("deleted-by-hand"), QStringLiteral("gone_old"),
                              QStringLiteral("also-deleted_dev")}));
        // Progress from each update is prefixed with the repository's name.
        QCOMPARE(progress.first(), QStringLiteral("Updating moving: Found 3 files to download"));
        QCOMPARE(folderContent(bed.storePath(QStringLiteral("moving_main"))), dataFilesOf(smallFiles("2")));

        // Folders deleted by hand cost no request.
        QCOMPARE(bed.server.countRequests(QStringLiteral("deleted")), 0);
        // The vanished branch's folder is gone; the vanished main branch keeps its folder and record.
        QVERIFY(!QFileInfo::exists(bed.storePath(QStringLiteral("gone_old"))));
        // A missing main branch is only logged as not found: its folder and record stay, unlike a
        // missing non-main branch.
        QVERIFY(QFileInfo::exists(bed.storePath(QStringLiteral("vanished_main"))));
        const QString log = bed.logText();
        QVERIFY(log.contains(
            QStringLiteral("Repository not found: https://github.com/BSData/vanished/tree/main")));
        // The record with an invalid url is logged and skipped without stopping the pass.
        QVERIFY(log.contains(QStringLiteral("[GitHubService] Invalid repository URL: not-a-url")));

        const QList<RepositoryInfo> stored = *run(service.getStoredRepositories())->value;
        QStringList storedUrls;
        for (const RepositoryInfo& info : stored)
            storedUrls << info.url;
        QVERIFY(storedUrls.contains(web + QStringLiteral("BSData/vanished/tree/main")));
        QVERIFY(storedUrls.contains(web + QStringLiteral("BSData/moving")));
        QVERIFY(!storedUrls.contains(web + QStringLiteral("BSData/deleted-by-hand")));
        QVERIFY(!storedUrls.contains(web + QStringLiteral("BSData/also-deleted")));
        QVERIFY(!storedUrls.contains(web + QStringLiteral("BSData/gone")));
        // The changed repository's record now holds the commit it was updated to.
        const RepositoryInfo& moving = stored.at(storedUrls.indexOf(web + QStringLiteral("BSData/moving")));
        QCOMPARE(moving.lastCommitSha,
                 bed.server.commitOf(kOwner, QStringLiteral("moving"), QStringLiteral("main")));
    }

    // A non-404 status keeps the branch, its folder and its record, even when the body mentions
    // 404; the error is logged.
    void onlyA404StatusRemovesABranch() {
        GitHubTestBed bed;
        bed.server.setBranch(kOwner, kRepo, QStringLiteral("feature"), smallFiles());
        writeTextFile(bed.storePath(QStringLiteral("fixture-data_feature")) + QStringLiteral("/Game.gst"),
                      "kept");
        // A server error whose body merely mentions 404.
        bed.server.failPath(QStringLiteral("/commits/"),
                            FakeGitHubServer::statusReply(500, "upstream said 404"));
        GitHubService service;
        QVERIFY(
            !run(service.saveRepositoryInfo(record(QStringLiteral("https://github.com/BSData/fixture-data"),
                                                   QStringLiteral("x"), QStringLiteral("feature"))))
                 ->error);
        auto outcome = run(service.checkAndUpdateRepositories({}));
        QVERIFY(outcome->value->removedBranches.isEmpty());
        QVERIFY(QFileInfo::exists(bed.storePath(QStringLiteral("fixture-data_feature")) +
                                  QStringLiteral("/Game.gst")));
        QCOMPARE(run(service.getStoredRepositories())->value->size(), 1);
        QVERIFY(bed.logText().contains(
            QStringLiteral("Error updating https://github.com/BSData/fixture-data: ")));
    }

    // Two records share repository name and branch under different owners; the pass handles the
    // first, which is up to date, and never asks the server about the second owner.
    void sameRepositoryBranchIsHandledOncePerPass() {
        GitHubTestBed bed;
        bed.server.setBranch(QStringLiteral("alice"), kRepo, QStringLiteral("main"), smallFiles());
        bed.server.setBranch(QStringLiteral("bob"), kRepo, QStringLiteral("main"), smallFiles());
        writeTextFile(bed.storePath(QStringLiteral("fixture-data_main")) + QStringLiteral("/Game.gst"), "x");
        const QString sha = bed.server.commitOf(QStringLiteral("alice"), kRepo, QStringLiteral("main"));
        writeTextFile(bed.recordsPath(),
                      QString::fromUtf8("[{\"url\":\"https://github.com/alice/"
                                        "fixture-data\",\"lastDownloaded\":\"2025-03-01T10:00:00.000\","
                                        "\"lastCommitSha\":\"%1\",\"branch\":\"main\"},"
                                        "{\"url\":\"https://github.com/bob/"
                                        "fixture-data\",\"lastDownloaded\":\"2025-03-01T10:00:00.000\","
                                        "\"lastCommitSha\":\"x\",\"branch\":\"main\"}]")
                          .arg(sha)
                          .toUtf8());
        GitHubService service;
        auto outcome = run(service.checkAndUpdateRepositories({}));
        QCOMPARE(outcome->value->alreadyUpToDate, QStringList{kRepo});
        QVERIFY(outcome->value->updated.isEmpty());
        QCOMPARE(bed.server.countRequests(QStringLiteral("/bob/")), 0);
    }

    // A plain download of the main data fetches the rules data once; an update pass that downloads
    // it reaches two fetches.
    void updatedMainDataRefreshesTheRulesDataTwice() {
        GitHubTestBed bed;
        const QString repo = QStringLiteral("wh40k-10e");
        bed.server.setBranch(kOwner, repo, QStringLiteral("main"), smallFiles());
        writeTextFile(bed.storePath(QStringLiteral("wh40k-10e_main")) + QStringLiteral("/Game.gst"), "old");
        int fetches = 0;
        GitHubService service;
        service.setStratagemServiceFactory(
            [&fetches] { return std::make_unique<ScriptedStratagems>(&fetches); });
        QVERIFY(!run(service.saveRepositoryInfo(record(QStringLiteral("https://github.com/BSData/wh40k-10e"),
                                                       QStringLiteral("old"))))
                     ->error);
        auto outcome = run(service.checkAndUpdateRepositories({}));
        QCOMPARE(outcome->value->updated, QStringList{repo});
        QCOMPARE(fetches, 2);
    }

    // The rules site refuses every connection, so the rules refresh fails; the download still
    // succeeds, the failure is logged, and no processed rules file is written.
    void failingRulesDataRefreshDoesNotStopTheDownload() {
        GitHubTestBed bed;
        const QString repo = QStringLiteral("wh40k-10e");
        bed.server.setBranch(kOwner, repo, QStringLiteral("main"), smallFiles());
        GitHubService service; // the rules site of the test bed refuses every connection
        auto outcome = download(service, repo);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QVERIFY(bed.logText().contains(QStringLiteral("[GitHubService] Error processing ordovex data: ")));
        QVERIFY(!QFileInfo::exists(bed.data.filePath(QStringLiteral("ordovexdata/processed_data.json"))));
    }
};

// Runs the test slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestGitHubDownload)
#include "tst_github_download.moc"
