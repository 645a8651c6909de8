// The downloaded game-system store: listing, clean-up, last download time,
// deletion and the download hand-over.

#include "fake_github_server.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "test_support.h"
#include "undeletable_file.h"
#include "utils/storage_utils.h"

#include <QDateTime>
#include <QDir>
#include <QtTest>

#include <utime.h>

namespace {
// Starts the coroutine, then blocks until it reports done or timeoutMs passes (20 s by default),
// and returns the shared outcome so the caller can read value, error or errorMessage.
template <typename T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto outcome = startTask(std::move(task));
    waitUntilDone(outcome, timeoutMs);
    return outcome;
}

// A store folder modified `daysAgo` days ago.
void makeFolder(const GitHubTestBed& bed, const QString& name, int daysAgo = 0) {
    // The game system's folder sits directly under the store, named repository_branch or, for the
    // older layout, by the repository alone.
    const QString path = bed.storePath(name);
    writeTextFile(path + QStringLiteral("/Game.gst"), "<gameSystem/>");
    // Back-dates by whole days of 86400 seconds, so daysAgo 7 gives now minus 604800 seconds; the
    // clean-up cases use these times to decide which of two copies is older.
    const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(daysAgo) * 86400;
    // The access and modification times are set to the same moment. This happens after Game.gst is
    // written, because adding a file to the folder changes the folder's modification time again.
    utimbuf times{when, when};
    utime(path.toLocal8Bit().constData(), &times);
}

// Lists only the subfolders directly under the store, sorted by name, so expected lists must be
// written in name order. Plain files and the . and .. entries are left out, but a link to a folder
// is listed, which the link cases rely on.
QStringList storeFolders(const GitHubTestBed& bed) {
    return QDir(bed.storePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test builds its own service over a new client, so nothing carries over from one test to the
// next.
GameSystemService makeService() {
    return GameSystemService(std::make_shared<GitHubService>());
}
} // namespace

class TestGameSystemService : public QObject {
    Q_OBJECT
private slots:
    // With no store folder at all, listing gives an empty list, clean-up succeeds, and neither
    // call creates the store folder.
    void noStoreListsNothingAndCleansNothing() {
        GitHubTestBed bed;
        GameSystemService service = makeService();
        QCOMPARE(*run(service.getDownloadedGameSystems())->value, QStringList());
        QVERIFY(!run(service.cleanupDuplicateGameSystems())->error);
        QVERIFY(!QFileInfo::exists(bed.storePath()));
    }

    // A folder ending in _temp counts as an unfinished download and a stray file is not a game
    // system, so only the two real folders come back, in name order.
    void listingSkipsTemporaryFoldersAndFiles() {
        GitHubTestBed bed;
        makeFolder(bed, QStringLiteral("wh40k-10e_main"));
        makeFolder(bed, QStringLiteral("wh40k-10e_main_temp"));
        makeFolder(bed, QStringLiteral("horus-heresy_dev"));
        writeTextFile(bed.storePath(QStringLiteral("stray-file")), "x");
        GameSystemService service = makeService();
        QCOMPARE(*run(service.getDownloadedGameSystems())->value,
                 (QStringList{QStringLiteral("horus-heresy_dev"), QStringLiteral("wh40k-10e_main")}));
    }

    // Each row gives folders, their ages in days at the same index, and the sorted names expected
    // after clean-up. The first two rows show that of a bare name and its _main twin the older one
    // goes, whichever name it has.
    void cleanupKeepsOneOfLegacyAndMainOnly_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QList<int>>("ages");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("legacy older than main") << QStringList{"wh40k-10e", "wh40k-10e_main"}
                                                << QList<int>{7, 0} << QStringList{"wh40k-10e_main"};
        QTest::newRow("main older than legacy")
            << QStringList{"wh40k-10e", "wh40k-10e_main"} << QList<int>{0, 7} << QStringList{"wh40k-10e"};
        // Only the bare name and its _main form are duplicates of each other: dev, a version
        // branch and a feature branch of the same repository all stay, whatever their ages.
        QTest::newRow("other branches are kept")
            << QStringList{"repo_main", "repo_dev", "repo_v10.2", "repo_feature"} << QList<int>{0, 3, 5, 9}
            << QStringList{"repo_dev", "repo_feature", "repo_main", "repo_v10.2"};
        // repo_main_old is the branch main_old, so even at 9 days old it is not taken for a second
        // copy of repo_main.
        QTest::newRow("a branch named like main is not main")
            << QStringList{"repo_main_old", "repo_main"} << QList<int>{9, 0}
            << QStringList{"repo_main", "repo_main_old"};
        // Both temporary forms, name_temp and name~previous_temp, are deleted when the real folder
        // is present.
        QTest::newRow("temporary folders go")
            << QStringList{"repo_main", "repo_main_temp", "repo_main~previous_temp"} << QList<int>{0, 0, 0}
            << QStringList{"repo_main"};
        // An update that stopped between its renames left the only copy aside.
        QTest::newRow("a folder set aside alone comes back")
            << QStringList{"repo_main_temp", "repo_main~previous_temp", "other_dev~previous_temp", "other_dev"}
            << QList<int>{0, 0, 0, 0} << QStringList{"other_dev", "repo_main"};
    }
    // Ages are read by index, so a row must give as many ages as folders.
    void cleanupKeepsOneOfLegacyAndMainOnly() {
        QFETCH(QStringList, folders);
        QFETCH(QList<int>, ages);
        QFETCH(QStringList, remaining);
        GitHubTestBed bed;
        for (int i = 0; i < folders.size(); ++i)
            makeFolder(bed, folders.at(i), ages.at(i));
        GameSystemService service = makeService();
        QVERIFY(!run(service.cleanupDuplicateGameSystems())->error);
        // The log line written at the end is also checked below, so a clean-up that returned early
        // without error would still fail this test.
        QCOMPARE(storeFolders(bed), remaining);
        QVERIFY(bed.logText().contains(QStringLiteral("Game system cleanup completed")));
    }

    // Game data linked by hand under the other name of its system (or of
    // another one): a link reads its target's time, so the two tie. The
    // clean-up keeps the real folder whichever name sorts first, and never
    // removes a folder that a link it keeps leads to.
    void cleanupNeverRemovesTheFolderALinkLeadsTo_data() {
        // A link and its target report one time, so these rows test the tie between two names that
        // resolve to the same folder.
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QList<int>>("ages");
        QTest::addColumn<QStringList>("links"); // "<link>><folder it leads to>"
        QTest::addColumn<QStringList>("remaining");
        // The link wh40k leads to wh40k_main, so the link's name sorts first; only the real folder
        // may stay.
        QTest::newRow("the link sorts before its folder")
            << QStringList{"wh40k_main"} << QList<int>{3} << QStringList{"wh40k>wh40k_main"}
            << QStringList{"wh40k_main"};
        // The mirror case: the link's name sorts after its target, and again only the real folder
        // stays.
        QTest::newRow("the link sorts after its folder")
            << QStringList{"wh40k"} << QList<int>{3} << QStringList{"wh40k_main>wh40k"}
            << QStringList{"wh40k"};
        // repo is older than repo_main, yet a link that stays leads to it.
        QTest::newRow("a kept link of another system")
            << QStringList{"repo_main", "repo"} << QList<int>{0, 3} << QStringList{"other>repo"}
            << QStringList{"other", "repo", "repo_main"};
    }
    // Links are made after makeFolder sets the times, so each link reads its target's age.
    void cleanupNeverRemovesTheFolderALinkLeadsTo() {
        QFETCH(QStringList, folders);
        QFETCH(QList<int>, ages);
        QFETCH(QStringList, links);
        QFETCH(QStringList, remaining);
        GitHubTestBed bed;
        for (int i = 0; i < folders.size(); ++i)
            makeFolder(bed, folders.at(i), ages.at(i));
        // Each entry is split at '>': section 1 is the target folder and section 0 the link's
        // name, matching QFile::link, which takes the target first and the new link second.
        for (const QString& link : links)
            QVERIFY(QFile::link(bed.storePath(link.section('>', 1)), bed.storePath(link.section('>', 0, 0))));
        GameSystemService service = makeService();
        QVERIFY(!run(service.cleanupDuplicateGameSystems())->error);
        // A link to a folder is listed by storeFolders, so a link that stays appears among the
        // remaining names.
        QCOMPARE(storeFolders(bed), remaining);
        // Every link still there leads to game data.
        for (const QString& name : remaining)
            QCOMPARE(readTextFile(bed.storePath(name) + QStringLiteral("/Game.gst")),
                     QStringLiteral("<gameSystem/>"));
    }

    // Each row gives the raw records file, the id asked for and the text expected back.
    void lastDownloadedTime_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // A single stored record with url, lastDownloaded (with fractional seconds), lastCommitSha
        // and branch.
        const QString one = QString::fromUtf8("[{\"url\":\"https://github.com/BSData/wh40k-10e/tree/"
                                              "main\",\"lastDownloaded\":\"2025-03-07T09:05:41.123456\","
                                              "\"lastCommitSha\":\"a\",\"branch\":\"main\"}]");
        // The expected text shows day, short month, year and 24-hour time; seconds and their
        // fraction are dropped.
        QTest::newRow("found") << one << "wh40k-10e_main"
                               << "7 Mar 2025 09:05";
        // An id with no _branch part is matched as the main branch.
        QTest::newRow("id without branch is main") << one << "wh40k-10e"
                                                   << "7 Mar 2025 09:05";
        // Both the repository part and the branch part of the id are compared without regard to
        // letter case.
        QTest::newRow("letter case ignored") << one << "WH40K-10e_Main"
                                             << "7 Mar 2025 09:05";
        // The record is for main, so the same repository's dev branch has no time and reads Never.
        QTest::newRow("other branch") << one << "wh40k-10e_dev"
                                      << "Never";
        // With no records file at all the answer is Never, not an error.
        QTest::newRow("no records") << QString() << "wh40k-10e_main"
                                    << "Never";
        // The record's url ends in .git, which is dropped before its repository segment is
        // compared with the id.
        QTest::newRow("git suffix matches")
            << QString::fromUtf8("[{\"url\":\"https://github.com/BSData/"
                                 "horus.git\",\"lastDownloaded\":\"2024-12-01T23:59:00\",\"lastCommitSha\":"
                                 "\"a\",\"branch\":\"main\"}]")
            << "horus_main"
            << "1 Dec 2024 23:59";
        // Only the record's own repository segment counts: a repository whose
        // name merely begins the same way is not this one.
        QTest::newRow("prefix of another repository")
            << QString::fromUtf8("[{\"url\":\"https://github.com/BSData/"
                                 "wh40k-10e-extras\",\"lastDownloaded\":\"2024-01-02T03:04:00\","
                                 "\"lastCommitSha\":\"a\",\"branch\":\"main\"},"
                                 "{\"url\":\"https://github.com/BSData/"
                                 "wh40k-10e\",\"lastDownloaded\":\"2025-03-07T09:05:00\",\"lastCommitSha\":"
                                 "\"b\",\"branch\":\"main\"}]")
            << "wh40k-10e_main"
            << "7 Mar 2025 09:05";
    }
    void lastDownloadedTime() {
        QFETCH(QString, records);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        GitHubTestBed bed;
        // An empty records value means the file is never written.
        if (!records.isEmpty())
            writeTextFile(bed.recordsPath(), records.toUtf8());
        GameSystemService service = makeService();
        QCOMPARE(*run(service.getLastDownloadedTime(id))->value, expected);
    }

    // VirtualTime lets the test move the clock by hand; advancing 1000 ms lets the task run to its
    // end without waiting in real time. The provider throws, so finding the records path fails,
    // and the expected answer is Unknown rather than an error.
    void lastDownloadedTimeIsUnknownOnAnyError() {
        GitHubTestBed bed;
        VirtualTime time;
        GameSystemService service = makeService();
        setAppDataDirectoryProvider(
            []() -> QString { throw AppException(QStringLiteral("no data folder")); });
        auto outcome = startTask(service.getLastDownloadedTime(QStringLiteral("wh40k-10e_main")));
        time.advance(Milliseconds(1000));
        // The provider is put back before the checks, so a failed check below cannot leave it
        // throwing for later tests.
        setAppDataDirectoryProvider(nullptr);
        QVERIFY(outcome->done);
        QCOMPARE(*outcome->value, QStringLiteral("Unknown"));
    }

    // Ids that would reach outside the store (a parent reference, a slash, the empty id) are all
    // refused with one message; the file beside the store shows nothing there was touched. A valid
    // id with no folder gives a different message.
    void deleteGameSystem() {
        GitHubTestBed bed;
        makeFolder(bed, QStringLiteral("wh40k-10e_main"));
        // keep.txt sits in the data folder next to the store, where the id ../outside would lead.
        writeTextFile(bed.data.filePath(QStringLiteral("outside/keep.txt")), "x");
        GameSystemService service = makeService();
        QCOMPARE(run(service.deleteGameSystem(QStringLiteral("missing_main")))->errorMessage(),
                 QStringLiteral("Exception: Game system directory not found"));
        for (const QString& hostile :
             {QStringLiteral(".."), QStringLiteral("../outside"), QStringLiteral("a/b"), QString()})
            QCOMPARE(run(service.deleteGameSystem(hostile))->errorMessage(),
                     QStringLiteral("Exception: Invalid game system id"));
        QVERIFY(QFileInfo::exists(bed.data.filePath(QStringLiteral("outside/keep.txt"))));
        QVERIFY(!run(service.deleteGameSystem(QStringLiteral("wh40k-10e_main")))->error);
        QVERIFY(!QFileInfo::exists(bed.storePath(QStringLiteral("wh40k-10e_main"))));
    }

    // A game system whose folder cannot change: the failure names the
    // system's reason, and the game system stays.
    void aGameSystemThatCannotBeDeletedSaysWhy() {
        GitHubTestBed bed;
        makeFolder(bed, QStringLiteral("wh40k-10e_main"));
        GameSystemService service = makeService();
        // When no folder can be made unwritable on this system, active() is false and the test is
        // skipped rather than failed.
        UnwritableFolder locked(bed.storePath(QStringLiteral("wh40k-10e_main")));
        if (!locked.active())
            QSKIP("no folder can be made unwritable here");
        // The expected message ends with the reason the system itself gives, taken from
        // locked.systemReason(), so the check holds whatever the platform's wording.
        QCOMPARE(run(service.deleteGameSystem(QStringLiteral("wh40k-10e_main")))->errorMessage(),
                 QStringLiteral("Exception: Could not delete the game system directory wh40k-10e_main: ") +
                     locked.systemReason());
        // Game.gst is still there, so nothing inside the folder was removed.
        QVERIFY(QFileInfo::exists(bed.storePath(QStringLiteral("wh40k-10e_main/Game.gst"))));
    }

    // A game system that is a link to a folder elsewhere (game data kept in
    // a checkout of its own): deleting it removes the link, never the files
    // it links to.
    void deletingALinkedGameSystemKeepsWhatItLinksTo() {
        GitHubTestBed bed;
        const QString elsewhere = bed.data.filePath(QStringLiteral("checkout"));
        writeTextFile(elsewhere + QStringLiteral("/Game.gst"), "<gameSystem/>");
        // The store folder has to exist before a link can be created inside it.
        QVERIFY(QDir().mkpath(bed.storePath()));
        QVERIFY(QFile::link(elsewhere, bed.storePath(QStringLiteral("linked_main"))));
        GameSystemService service = makeService();
        const auto outcome = run(service.deleteGameSystem(QStringLiteral("linked_main")));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // isSymLink is also false for a path that does not exist, so this passes only when the
        // link itself is gone.
        QVERIFY(!QFileInfo(bed.storePath(QStringLiteral("linked_main"))).isSymLink());
        QCOMPARE(readTextFile(elsewhere + QStringLiteral("/Game.gst")), QStringLiteral("<gameSystem/>"));
    }

    void downloadHandsProgressThrough() {
        GitHubTestBed bed;
        // The id of the download becomes repository_branch, here horus_dev, which the listing
        // below expects.
        bed.server.setBranch(QStringLiteral("BSData"), QStringLiteral("horus"), QStringLiteral("dev"),
                             {{QStringLiteral("Horus.gst"), "<gameSystem/>"}});
        GameSystemService service = makeService();
        QStringList progress;
        auto outcome =
            run(service.downloadGameSystem(QStringLiteral("BSData/horus"), QStringLiteral("dev"),
                                           [&progress](const QString& text) { progress << text; }));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // One Found line, then one Downloaded line per file; with a single file the only count is
        // 1 of 1, shown as 100.0%.
        QCOMPARE(progress, (QStringList{QStringLiteral("Found 1 files to download"),
                                        QStringLiteral("Downloaded 1 of 1 files (100.0%)")}));
        QCOMPARE(*run(service.getDownloadedGameSystems())->value, QStringList{QStringLiteral("horus_dev")});
        // A repository path with no owner part is refused; an empty progress callback is accepted.
        QCOMPARE(run(service.downloadGameSystem(QStringLiteral("horus"), QStringLiteral("main"), {}))
                     ->errorMessage(),
                 QStringLiteral("Exception: Invalid repository path"));
    }
};

// Runs the test slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestGameSystemService)
#include "tst_game_system_service.moc"
