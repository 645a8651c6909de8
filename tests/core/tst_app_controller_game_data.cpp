// Game data in the controller: listing, selecting and loading game systems and
// catalogues into the rules context, the display names and categories, the
// busy counter, and the update of all game systems.

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "controllers/game_data_cache.h"
#include "fake_github_server.h"
#include "file_writer_fakes.h"
#include "parsers/army_list_parser.h"
#include "parsers/game_system_parser.h"
#include "roster_library_support.h"
#include "rules/rules_context.h"
#include "services/github_service.h"
#include "test_support.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

const QString kSystem = QStringLiteral("tiny_main");
const QString kOwner = QStringLiteral("BSData");
const QString kRepo = QStringLiteral("fixture");

// Copies the small game system of the fixtures into <data>/BSData/<id>.
void installGameSystem(const TempDataDir& data, const QString& id = kSystem) {
    const QString source = fixturesDir() + QStringLiteral("/gameload/tiny_main");
    const QString target = data.filePath(QStringLiteral("BSData/") + id);
    QDir().mkpath(target);
    QDirIterator files(source, QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile::copy(path, target + QLatin1Char('/') + QFileInfo(path).fileName());
    }
}

template <typename T> std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto outcome = startTask(std::move(task));
    waitUntilDone(outcome, timeoutMs);
    return outcome;
}

// Writes a roster file of `catalogue` in `gameSystemName` under <data>/army_lists.
void writeRoster(const TempDataDir& data, const QString& id, const QString& gameSystemName,
                 const QString& catalogue = QStringLiteral("Alpha")) {
    ArmyList roster = sampleRoster(id, QStringLiteral("List ") + id, gameSystemName);
    roster.catalogue = catalogue;
    writeTextFile(data.filePath(QStringLiteral("army_lists/") + id + QStringLiteral(".xml")),
                  ArmyListParser::generateXml(roster).toUtf8());
}

ArmyList readRoster(const TempDataDir& data, const QString& id) {
    return ArmyListParser::parseArmyList(
        readTextFile(data.filePath(QStringLiteral("army_lists/") + id + QStringLiteral(".xml"))));
}

QStringList metadataGameSystems(const AppController& c) {
    QStringList names;
    for (const ArmyListMetadata& entry : c.armyListMetadata())
        names << entry.id + QLatin1Char('=') + entry.gameSystemName;
    names.sort();
    return names;
}

// The names of the "Refreshed army list: <name>, Points: <points>" lines, in order.
QStringList refreshedRosters(const RecordingLog& log) {
    static const QRegularExpression line(QStringLiteral("^Refreshed army list: (.*), Points: -?\\d+$"));
    QStringList names;
    for (const QString& message : log.messages(Level::Fine)) {
        const QRegularExpressionMatch match = line.match(message);
        if (match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

// A game system of one file, as the fake code-hosting service serves it.
QMap<QString, QByteArray> gameFiles() {
    return {{QStringLiteral("Game.gst"), "<gameSystem id=\"g\" name=\"G\"/>"}};
}

// Serves the main and dev branches of the fixture repository and downloads `branches` of it.
bool downloadFixtureBranches(GitHubTestBed& bed, AppController& c, const QStringList& branches) {
    for (const char* branch : {"main", "dev"})
        bed.server.setBranch(kOwner, kRepo, QString::fromLatin1(branch), gameFiles());
    for (const QString& branch : branches)
        if (run(c.updateClient().downloadAndCacheRepository(kOwner, kRepo, {}, branch))->error)
            return false;
    return true;
}

void appendToFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(bytes);
}

QStringList libraryNames(const AppController& c) {
    QStringList names;
    if (c.libraryCatalogues())
        for (const auto& library : *c.libraryCatalogues())
            names << library->name;
    return names;
}

} // namespace

class TestAppControllerGameData : public QObject {
    Q_OBJECT
private slots:
    // Rows of id and expected display name, where the id has the form repository_branch. The main
    // branch adds nothing to the name, and any other branch is added in parentheses. The
    // repository part matches the known id whatever its case ("WH40K-10E_main"), but the branch
    // must match "main" exactly, so "Main" still gets parentheses. An unknown repository is
    // lower-cased. An id without an underscore is returned as it is. Only the second piece after
    // splitting is used: "a_b_c" becomes "a (b)" and "c" is dropped.
    void formatGameSystemName_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("main branch") << "wh40k-10e_main"
                                     << "Warhammer 40,000 10th Edition";
        QTest::newRow("other branch") << "wh40k-10e_dev"
                                      << "Warhammer 40,000 10th Edition (dev)";
        QTest::newRow("legacy word kept") << "wh40k-10e_Quillmoss"
                                          << "Warhammer 40,000 10th Edition (Quillmoss)";
        QTest::newRow("repository in capitals") << "WH40K-10E_main"
                                                << "Warhammer 40,000 10th Edition";
        QTest::newRow("branch compared exactly") << "wh40k-10e_Main"
                                                 << "Warhammer 40,000 10th Edition (Main)";
        QTest::newRow("other repository lower-cased") << "My-Rules_main"
                                                      << "my-rules";
        QTest::newRow("no branch") << "my-rules"
                                   << "my-rules";
        QTest::newRow("only the second piece") << "a_b_c"
                                               << "a (b)";
    }
    void formatGameSystemName() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        RecordingLog log;
        // formatGameSystemName is static, so no controller or data folder is needed for these
        // rows.
        QCOMPARE(AppController::formatGameSystemName(id), name);
        // Every row, including "no branch" where the id has no underscore, must also write a Fine
        // log line containing "Branch: ".
        QVERIFY(!log.messages(Level::Fine).filter(QStringLiteral("Branch: ")).isEmpty());
    }

    // The fixed categories are compared by index, so both the order and the count of fifteen are
    // part of what is checked. Each category must also be visible and carry no constraints or
    // modifiers.
    void systemCategoriesAreTheFifteenInOrder() {
        const QList<QPair<QString, QString>> expected{
            {"4ac9-fd30-1e3d-b249", "Configuration"},
            {"ac7e-be7b-eb02-4752", "Order of Battle"},
            {"4f3a-f0f7-6647-348d", "Epic Hero"},
            {"9cfd-1c32-585f-7d5c", "Character"},
            {"e338-111e-d0c6-b687", "Battleline"},
            {"cf47-a0d7-7207-29dc", "Infantry"},
            {"ba07-411c-2832-1f79", "Dedicated Transport"},
            {"14a0-40c9-2748-ae6e", "Mounted"},
            {"4c3e-9310-a516-3590", "Beast"},
            {"b00b-5bae-444f-964e", "Swarm"},
            {"2471-e2e0-3f55-d6cb", "Drone"},
            {"9693-cf84-fe69-37a9", "Monster"},
            {"dbd4-63-af05-998", "Vehicle"},
            {"19d7-9c74-2140-5851", "Fortification"},
            {"887b-ab87-92a2-20f5", "Allied Units"},
        };
        // A reference to the controller's static list, so no controller is built.
        const SharedList<CategoryEntry>& categories = AppController::systemCategories();
        // The size is checked before the loop, so the indexing below stays in range of both lists.
        QCOMPARE(categories.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(categories[i]->id, expected[i].first);
            QCOMPARE(categories[i]->name, expected[i].second);
            QVERIFY(!categories[i]->hidden);
            QVERIFY(categories[i]->constraints.isEmpty() && categories[i]->modifiers.isEmpty());
        }
    }

    // The fixed categories sort real units into the roster's sections: each id
    // must be one the real game system defines, or its units fall out of view.
    void systemCategoriesExistInTheRealGameSystem() {
        // This runs only where real game data is present; with an empty path the test is skipped
        // rather than failed.
        const QString dir = sharedDataDir();
        if (dir.isEmpty())
            QSKIP("real game data absent");
        // Only top-level .gst files of the wh40k-10e folder are listed. The first in the
        // directory's name order is parsed.
        const QStringList systems =
            QDir(dir + QStringLiteral("/wh40k-10e")).entryList({QStringLiteral("*.gst")}, QDir::Files);
        if (systems.isEmpty())
            QSKIP("no wh40k-10e game system in the shared data");
        const auto system = GameSystemParser::parseGameSystem(
            readTextFile(dir + QStringLiteral("/wh40k-10e/") + systems.first()));
        QSet<QString> ids;
        // Every category id the real game system defines is put in a set, so each lookup below is
        // a plain membership test.
        for (const auto& category : system->categoryEntries)
            ids.insert(category->id);
        for (const auto& category : AppController::systemCategories())
            QVERIFY2(ids.contains(category->id), qPrintable(category->name + QStringLiteral(" ") + category->id));
    }

    void loadGameSystemsListsTheStoreAndClearsTheError() {
        TempDataDir data;
        ControllerServices services;
        RecordingLog log;
        // Two full copies and one empty folder whose name ends in "_temp". The expected list
        // leaves that folder out.
        installGameSystem(data);
        installGameSystem(data, QStringLiteral("tiny_dev"));
        QDir().mkpath(data.filePath(QStringLiteral("BSData/tiny_beta_temp")));
        AppController c;
        // An error is set beforehand so the assertion after the load shows that loadGameSystems
        // clears it.
        c.setErrorMessage(QStringLiteral("an old failure"));
        QSignalSpy changed(&c, &AppController::downloadedGameSystemsChanged);

        QVERIFY(!run(c.loadGameSystems())->error);
        // The two ids come back sorted, "tiny_dev" before "tiny_main", and the "_temp" folder is
        // left out.
        QCOMPARE(c.downloadedGameSystems(), (QStringList{"tiny_dev", "tiny_main"}));
        // The whole listing emits the change signal once, not once for each game system.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!c.errorMessage());
        QVERIFY(!c.isLoading());
        // The logged count, 2, matches the listed game systems only; the "_temp" folder is not
        // counted.
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral("AppController: Game systems loaded. Count: 2")));
    }

    void selectGameSystemLoadsItsCataloguesAndTheGameSystem() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        AppController c;
        QSignalSpy gameSystemChanged(&c, &AppController::currentGameSystemChanged);

        // selectGameSystem is not awaited. The selection is set at once, as the next line checks,
        // and the load finishes later, so spinUntil polls for it.
        c.selectGameSystem(kSystem);
        QCOMPARE(c.selectedGameSystem(), std::optional<QString>(kSystem));
        // Polls until the asynchronous load has ended and has set a game system; both conditions
        // are required.
        QVERIFY(spinUntil([&] { return !c.isLoading() && c.currentGameSystem(); }));
        QCOMPARE(c.currentGameSystem()->name, QStringLiteral("Tiny Rules"));
        // The rules context must hold the same game system object the controller exposes, not a
        // separate copy.
        QCOMPARE(c.rulesContext().currentGameSystem, c.currentGameSystem());
        QCOMPARE(gameSystemChanged.size(), 1);
        // The names include "Broken", which fails to parse when loaded (see the failed-load rows),
        // and the library "Shared Lib". They are sorted here because their order is not asserted.
        QStringList names = c.catalogueNames();
        names.sort();
        QCOMPARE(names, (QStringList{"Alpha", "Beta", "Broken", "Shared Lib"}));
    }

    void aCatalogueLoadsWithItsLibrariesIntoTheRulesContext() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        RecordingLog log;
        AppController c;
        QSignalSpy catalogueChanged(&c, &AppController::currentCatalogueChanged);
        QSignalSpy librariesChanged(&c, &AppController::libraryCataloguesChanged);

        // Loading Alpha also loads the library it links to, so the libraries go from unset to
        // ["Shared Lib"].
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        QCOMPARE(c.currentCatalogue()->name, QStringLiteral("Alpha"));
        QCOMPARE(libraryNames(c), QStringList{"Shared Lib"});
        // The current catalogue and the library list in the rules context are the same shared
        // objects the controller exposes.
        QCOMPARE(c.rulesContext().currentCatalogue, c.currentCatalogue());
        QCOMPARE(c.rulesContext().libraryCatalogues, c.libraryCatalogues());
        QCOMPARE(catalogueChanged.size(), 1);
        // Each of the two signals fires once for the single load.
        QCOMPARE(librariesChanged.size(), 1);
        QVERIFY(log.messages(Level::Info).contains(QStringLiteral("Loaded Catalogue: Alpha")));

        // A catalogue without links replaces the libraries with none.
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Beta")))->error);
        QCOMPARE(c.currentCatalogue()->name, QStringLiteral("Beta"));
        QVERIFY(c.libraryCatalogues().has_value());
        QVERIFY(c.libraryCatalogues()->isEmpty());
    }

    void aFailedCatalogueLoadKeepsThePreviousStateAndSetsTheError_data() {
        // Rows pair a catalogue that cannot load with a piece of the error text expected. "Gamma"
        // has no file; "Broken" holds malformed XML.
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such file") << "Gamma"
                                      << "No .cat file found";
        QTest::newRow("malformed file") << "Broken"
                                        << "Start-end tags mismatch";
    }
    void aFailedCatalogueLoadKeepsThePreviousStateAndSetsTheError() {
        QFETCH(QString, catalogue);
        QFETCH(QString, error);
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        AppController c;
        // Alpha is loaded first, so there is a state that the failing load must leave as it was.
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        const Shared<Catalogue> before = c.currentCatalogue();
        // The log records only from here on, so the first Severe line below comes from the failing
        // load.
        RecordingLog log;
        QSignalSpy catalogueChanged(&c, &AppController::currentCatalogueChanged);

        // The failure is not carried in the task outcome. It shows only in the error text and the
        // Severe log.
        auto outcome = run(c.loadCatalogue(kSystem, catalogue));
        QVERIFY2(!outcome->error, "loadCatalogue never fails");
        // Pointer equality shows the current catalogue object was not replaced. Its libraries
        // stay, and no change signal fires.
        QCOMPARE(c.currentCatalogue(), before);
        QCOMPARE(libraryNames(c), QStringList{"Shared Lib"});
        QCOMPARE(catalogueChanged.size(), 0);
        QVERIFY2(c.errorMessageText().contains(error), qPrintable(c.errorMessageText()));
        // The Severe log line carries the "Error loading catalogue: " prefix.
        QVERIFY(log.messages(Level::Severe).first().startsWith(QStringLiteral("Error loading catalogue: ")));
        QVERIFY(!c.isLoading());
    }

    // Unlike loadCatalogue, a failed loadGameSystem passes its error on through the task outcome,
    // and it also sets the error text.
    void aFailedGameSystemLoadIsPassedOnAndKeepsThePreviousOne() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        AppController c;
        // A first load gives a current game system that the failing load must keep.
        QVERIFY(!run(c.loadGameSystem(kSystem))->error);
        const Shared<GameSystem> before = c.currentGameSystem();
        RecordingLog log;

        // The folder exists but holds no .gst file, which gives the "No .gst file found" error.
        QDir().mkpath(data.filePath(QStringLiteral("BSData/empty_main")));
        auto outcome = run(c.loadGameSystem(QStringLiteral("empty_main")));
        QVERIFY(outcome->errorMessage().contains(QStringLiteral("No .gst file found")));
        QCOMPARE(c.currentGameSystem(), before);
        QVERIFY(c.errorMessageText().contains(QStringLiteral("No .gst file found")));
        QVERIFY(
            log.messages(Level::Severe).first().startsWith(QStringLiteral("Error loading game system: ")));
        QVERIFY(!c.isLoading());

        // Through selectGameSystem the failure shows only in the error text and the log.
        c.setErrorMessage(std::nullopt);
        c.selectGameSystem(QStringLiteral("empty_main"));
        // selectGameSystem runs the load asynchronously, so this polls until the error is set and
        // loading has ended.
        QVERIFY(spinUntil([&] { return c.errorMessage().has_value() && !c.isLoading(); }));
        QCOMPARE(c.currentGameSystem(), before);
        // After the failed selection no catalogue names are listed.
        QVERIFY(c.catalogueNames().isEmpty());
    }

    // isLoading is a busy counter: it falls only when the last piece of work ends.
    void isLoadingStaysSetWhileAnyWorkRuns() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        AppController c;
        QSignalSpy loading(&c, &AppController::isLoadingChanged);
        {
            // The scope is opened before the loads, so each load's own begin and end nest inside
            // it and cannot take the count to zero.
            AppController::LoadingScope download(c); // as the add dialog holds it
            QVERIFY(c.isLoading());
            QVERIFY(!run(c.loadGameSystems())->error);
            QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
            // If a load reset the flag instead of lowering the count, it would read false here.
            QVERIFY2(c.isLoading(), "a finished load must not clear the flag of work still running");
        }
        QVERIFY(!c.isLoading());
        // Only two changes are emitted: true when the first work began and false when the scope
        // ended. The nested loads emit nothing, because the flag did not change.
        QCOMPARE(loading.size(), 2);
        QCOMPARE(loading.at(0).at(0).toBool(), true);
        QCOMPARE(loading.at(1).at(0).toBool(), false);
        // With the count already at zero, a further end neither emits a signal nor changes the
        // flag.
        c.endLoading(); // an unbalanced end changes nothing
        QVERIFY(!c.isLoading());
        QCOMPARE(loading.size(), 2);
    }

    // ---- Updating all game systems

    void theUpdatePassReportsItsStepsAndDropsRemovedIds() {
        GitHubTestBed bed;
        // The cloud of the test bed is passed in, so the controller's update client talks to the
        // fake server.
        ControllerServices services(nullptr, bed.cloud);
        // Both fixture branches and a main branch of a second repository, "gone", are published
        // before anything is downloaded.
        for (const char* branch : {"main", "dev"})
            bed.server.setBranch(kOwner, kRepo, QString::fromLatin1(branch), gameFiles());
        bed.server.setBranch(kOwner, QStringLiteral("gone"), QStringLiteral("main"), gameFiles());
        AppController c;
        // Each download lands in the store under repository_branch, which gives the three ids
        // checked below.
        for (const auto& [repository, branch] :
             {std::pair{kRepo, QStringLiteral("main")}, std::pair{kRepo, QStringLiteral("dev")},
              std::pair{QStringLiteral("gone"), QStringLiteral("main")}})
            QVERIFY(!run(c.updateClient().downloadAndCacheRepository(kOwner, repository, {}, branch))->error);
        QVERIFY(!run(c.loadGameSystems())->error);
        QCOMPARE(c.downloadedGameSystems(), (QStringList{"fixture_dev", "fixture_main", "gone_main"}));

        // A new commit makes fixture_main out of date, and dev disappears from the server.
        // gone_main stays on the server but loses its local folder.
        bed.server.bumpCommit(kOwner, kRepo, QStringLiteral("main"));
        bed.server.removeBranch(kOwner, kRepo, QStringLiteral("dev"));
        // removeRecursively returns true only if the whole folder was deleted.
        QVERIFY(QDir(bed.storePath(QStringLiteral("gone_main"))).removeRecursively()); // deleted by hand
        RecordingConsole console;
        QStringList progress;
        // Collects every progress text in the order it was reported.
        auto onProgress = [&progress](const QString& text) { progress << text; };
        auto outcome = run(c.checkAllGameSystemsForUpdates(onProgress));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));

        // updated names the repository that had a new commit, "fixture", not a branch id.
        QCOMPARE(outcome->value->updated, QStringList{kRepo});
        // removedBranches gives the id of the branch gone from the server ("fixture_dev"). For the
        // folder deleted by hand it gives only the repository name ("gone").
        QCOMPARE(outcome->value->removedBranches, (QStringList{"fixture_dev", "gone"}));
        QCOMPARE(console.lines.first(), QStringLiteral("Checking all game systems for updates"));
        // The pass reports the duplicate cleanup first and the fixture update last; the file count
        // appears somewhere in between.
        QCOMPARE(progress.first(), QStringLiteral("Cleaning up duplicate game systems..."));
        QVERIFY(progress.contains(QStringLiteral("Updating fixture: Found 1 files to download")));
        QCOMPARE(progress.last(), QStringLiteral("Updating fixture..."));
        // Both the id and the folder it names leave the list.
        QCOMPARE(c.downloadedGameSystems(), QStringList{"fixture_main"});
        QVERIFY(!c.isLoading());
        // The notifier shows nothing, because no roster named the removed branch.
        QVERIFY(bed.notifier.snackbars.isEmpty()); // a removed branch without rosters shows nothing
    }

    void theRostersOfARemovedBranchMoveToTheMainBranch_data() {
        // Whether the main branch was downloaded decides whether the rosters of the removed branch
        // can be moved.
        QTest::addColumn<bool>("mainDownloaded");
        QTest::newRow("main branch downloaded") << true;
        QTest::newRow("main branch missing") << false;
    }
    void theRostersOfARemovedBranchMoveToTheMainBranch() {
        QFETCH(bool, mainDownloaded);
        GitHubTestBed bed;
        ControllerServices services(nullptr, bed.cloud);
        AppController c;
        // dev is always downloaded; main is downloaded only in the first row. Both stay published
        // on the server.
        QStringList branches{QStringLiteral("dev")};
        if (mainDownloaded)
            branches << QStringLiteral("main");
        QVERIFY(downloadFixtureBranches(bed, c, branches));
        // Two rosters name the dev branch and one names main. m1 names fixture_main even in the
        // row where that branch was never downloaded.
        writeRoster(bed.data, QStringLiteral("d1"), QStringLiteral("fixture_dev"));
        writeRoster(bed.data, QStringLiteral("d2"), QStringLiteral("fixture_dev"));
        writeRoster(bed.data, QStringLiteral("m1"), QStringLiteral("fixture_main"));
        QVERIFY(!run(c.loadGameSystems())->error);
        // The roster summaries are read before the pass, so the controller knows which rosters use
        // the dev branch.
        QVERIFY(!run(c.loadArmyLists())->error);
        bed.server.removeBranch(kOwner, kRepo, QStringLiteral("dev"));

        // An empty progress callback; this pass's progress texts are not checked.
        auto outcome = run(c.checkAllGameSystemsForUpdates({}));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        QCOMPARE(outcome->value->removedBranches, QStringList{"fixture_dev"});
        QCOMPARE(bed.notifier.snackbars.size(), 1);
        const Snackbar& snackbar = bed.notifier.snackbars.first();
        QCOMPARE(snackbar.title, QStringLiteral("Branch Removed"));
        // The removal notice is shown for 5000 ms at the bottom.
        QCOMPARE(snackbar.duration, std::chrono::milliseconds(5000));
        QCOMPARE(snackbar.position, Snackbar::Position::Bottom);
        if (mainDownloaded) {
            QCOMPARE(snackbar.message,
                     QStringLiteral("The dev branch of fixture has been removed. Your army lists "
                                    "have been migrated to the main branch."));
            // The files name the game system that is there, so the roster
            // opens (its full read) and a summary refresh lists it there too.
            QCOMPARE(readRoster(bed.data, QStringLiteral("d1")).gameSystemName, QStringLiteral("fixture_main"));
            QCOMPARE(readRoster(bed.data, QStringLiteral("d2")).gameSystemName, QStringLiteral("fixture_main"));
            // value() on an empty result would throw, so this also requires the full read to find
            // the roster.
            QCOMPARE(run(c.loadFullArmyList(QStringLiteral("d1")))->value.value()->gameSystemName,
                     QStringLiteral("fixture_main"));
            // The summaries in memory were updated by the pass itself. The refresh and the full
            // reload that follow give the same result, so the summaries and the files agree.
            QCOMPARE(metadataGameSystems(c),
                     (QStringList{"d1=fixture_main", "d2=fixture_main", "m1=fixture_main"}));
            QVERIFY(!run(c.refreshArmyListMetadata())->error);
            QCOMPARE(metadataGameSystems(c),
                     (QStringList{"d1=fixture_main", "d2=fixture_main", "m1=fixture_main"}));
            // The dev id leaves the list, and only the branch that is still there remains.
            QCOMPARE(c.downloadedGameSystems(), QStringList{"fixture_main"});
            QVERIFY(!run(c.loadArmyLists())->error);
            QCOMPARE(metadataGameSystems(c),
                     (QStringList{"d1=fixture_main", "d2=fixture_main", "m1=fixture_main"}));
        } else {
            // With no main branch to move to, the rosters are left naming dev and the message asks
            // for a download.
            QCOMPARE(snackbar.message,
                     QStringLiteral("The dev branch of fixture has been removed. Please download "
                                    "the main branch to continue using your army lists."));
            QCOMPARE(readRoster(bed.data, QStringLiteral("d1")).gameSystemName,
                     QStringLiteral("fixture_dev"));
            QCOMPARE(metadataGameSystems(c),
                     (QStringList{"d1=fixture_dev", "d2=fixture_dev", "m1=fixture_main"}));
            // dev was removed and main was never downloaded, so no game system is left in the
            // list.
            QVERIFY(c.downloadedGameSystems().isEmpty());
        }
        // In both rows the roster that already named the main branch is left as it was.
        QCOMPARE(readRoster(bed.data, QStringLiteral("m1")).gameSystemName, QStringLiteral("fixture_main"));
    }

    void aFailedUpdateIsShownLoggedAndPassedOn_data() {
        // Rows make the middle roster, d1, fail in two ways: its file is deleted after it was
        // listed, or writes to its path fail.
        QTest::addColumn<bool>("fileVanishes");
        QTest::addColumn<QString>("error");
        QTest::newRow("roster file vanished") << true << "Failed to load army list";
        QTest::newRow("roster cannot be written") << false << "Failed to save army list";
    }
    void aFailedUpdateIsShownLoggedAndPassedOn() {
        QFETCH(bool, fileVanishes);
        QFETCH(QString, error);
        GitHubTestBed bed;
        ControllerServices services(nullptr, bed.cloud);
        AppController c;
        // Both branches are downloaded so each dev roster has a main branch to move to.
        QVERIFY(downloadFixtureBranches(bed, c, {QStringLiteral("main"), QStringLiteral("dev")}));
        // The failing roster lies between two that can move.
        writeRoster(bed.data, QStringLiteral("d0"), QStringLiteral("fixture_dev"));
        writeRoster(bed.data, QStringLiteral("d1"), QStringLiteral("fixture_dev"));
        writeRoster(bed.data, QStringLiteral("d2"), QStringLiteral("fixture_dev"));
        QVERIFY(!run(c.loadGameSystems())->error);
        QVERIFY(!run(c.loadArmyLists())->error);
        QCOMPARE(metadataGameSystems(c), (QStringList{"d0=fixture_dev", "d1=fixture_dev", "d2=fixture_dev"}));
        // With failPathsContaining set, saving d1 fails, as the "Failed to save army list" row
        // expects. Without it, as in the other row, the writer plays no part.
        FaultyFileWriter writer;
        if (fileVanishes) // the roster file vanishes after it was listed
            QVERIFY(QFile::remove(bed.data.filePath(QStringLiteral("army_lists/d1.xml"))));
        else
            writer.failPathsContaining = QStringLiteral("army_lists/d1.xml");
        bed.server.removeBranch(kOwner, kRepo, QStringLiteral("dev"));

        auto outcome = run(c.checkAllGameSystemsForUpdates({}));
        // This time the task outcome carries the error. It reaches the snackbar, the error text
        // and the Severe log with the same text.
        QVERIFY(outcome->error);
        const QString text = outcome->errorMessage();
        QVERIFY2(text.contains(error), qPrintable(text));
        // Only the failure shows: nothing claims the rosters moved.
        QCOMPARE(bed.notifier.snackbars.size(), 1);
        QCOMPARE(bed.notifier.snackbars.first().title, QStringLiteral("Error"));
        // The snackbar message is the prefix "Failed to check for updates: " followed by the
        // outcome's error text.
        QCOMPARE(bed.notifier.snackbars.first().message, QStringLiteral("Failed to check for updates: ") + text);
        QCOMPARE(c.errorMessageText(), text);
        QVERIFY(bed.log.messages(Level::Severe).contains(QStringLiteral("Failed to check for updates: ") + text));
        QVERIFY(!c.isLoading());
        // The other rosters of the removed branch moved all the same.
        QCOMPARE(metadataGameSystems(c), (QStringList{"d0=fixture_main", "d1=fixture_dev", "d2=fixture_main"}));
        QCOMPARE(readRoster(bed.data, QStringLiteral("d0")).gameSystemName, QStringLiteral("fixture_main"));
        QCOMPARE(readRoster(bed.data, QStringLiteral("d2")).gameSystemName, QStringLiteral("fixture_main"));
        // In the write-failure row the file still exists and keeps naming dev.
        if (!fileVanishes)
            QCOMPARE(readRoster(bed.data, QStringLiteral("d1")).gameSystemName, QStringLiteral("fixture_dev"));
        // Work done before the failure stays: the vanished branch is gone from the store.
        QVERIFY(!QDir(bed.storePath(QStringLiteral("fixture_dev"))).exists());
    }

    // ---- Refreshing the rosters of one game system

    void refreshingLoadsEachCatalogueOnceInCatalogueOrder() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        // Rosters in file order r1 (Beta), r2 (Alpha), r3 (Beta), plus one of another game system
        // that the refresh must skip.
        writeRoster(data, QStringLiteral("r1"), kSystem, QStringLiteral("Beta"));
        writeRoster(data, QStringLiteral("r2"), kSystem, QStringLiteral("Alpha"));
        writeRoster(data, QStringLiteral("r3"), kSystem, QStringLiteral("Beta"));
        writeRoster(data, QStringLiteral("other"), QStringLiteral("elsewhere_main"), QStringLiteral("Alpha"));
        AppController c;
        QVERIFY(!run(c.loadArmyLists())->error);
        // A stale entry is planted in the shared index so the check below shows the refresh
        // rebuilt the index instead of adding to it.
        auto stale = std::make_shared<SelectionEntry>();
        stale->id = QStringLiteral("left-from-another-catalogue");
        c.rulesContext().index.sharedSelectionEntries = {stale};
        RecordingLog log;

        // A bare repository name stands for its main branch.
        QVERIFY(!run(c.refreshGameSystemArmyLists(QStringLiteral("tiny")))->error);
        // Each catalogue is loaded once, Alpha before Beta, although r1 (Beta) comes first among
        // the rosters.
        QCOMPARE(log.messages(Level::Info).filter(QStringLiteral("Loaded Catalogue: ")),
                 (QStringList{"Loaded Catalogue: Alpha", "Loaded Catalogue: Beta"}));
        // Rosters are grouped by catalogue: r2 of Alpha first, then r1 and r3 of Beta. "other" is
        // not refreshed, which keeps the count at 3.
        QCOMPARE(refreshedRosters(log), (QStringList{"List r2", "List r1", "List r3"}));
        QVERIFY(log.messages(Level::Fine)
                    .contains(QStringLiteral("Normalized game system ID: tiny_main (from: tiny)")));
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral("Completed refreshing 3 army lists for tiny_main")));
        QCOMPARE(c.currentGameSystem()->name, QStringLiteral("Tiny Rules"));
        // The current catalogue is the one loaded last for the refresh, Beta.
        QCOMPARE(c.currentCatalogue()->name, QStringLiteral("Beta")); // the last roster's
        // The shared-entry index was rebuilt from the loaded data.
        QVERIFY(!c.rulesContext().index.sharedSelectionEntries.contains(stale));
        // A category of the loaded data can be found in the rebuilt index.
        QVERIFY(c.rulesContext().index.findCategoryEntry(QStringLiteral("cat-infantry")));
        QVERIFY(!c.errorMessage());
        QVERIFY(!c.isLoading());
    }

    void aRosterWhoseCatalogueFailsToLoadIsLeftAsItIs() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        writeRoster(data, QStringLiteral("r1"), kSystem, QStringLiteral("Alpha"));
        // r2 names a catalogue that has no file, so its load fails during the refresh.
        writeRoster(data, QStringLiteral("r2"), kSystem, QStringLiteral("Gamma")); // no such catalogue
        // The raw bytes are kept so the check below shows the skipped roster was not rewritten.
        const QString before = readTextFile(data.filePath(QStringLiteral("army_lists/r2.xml")));
        AppController c;
        QVERIFY(!run(c.loadArmyLists())->error);
        RecordingLog log;

        // The refresh task succeeds; the failed catalogue shows only in the warning and the error
        // text.
        QVERIFY(!run(c.refreshGameSystemArmyLists(kSystem))->error);
        QCOMPARE(refreshedRosters(log), QStringList{"List r1"});
        QVERIFY(log.messages(Level::Warning)
                    .contains(QStringLiteral(
                        "Skipped army list List r2: its catalogue could not be loaded: Gamma")));
        QCOMPARE(readTextFile(data.filePath(QStringLiteral("army_lists/r2.xml"))), before);
        QVERIFY(c.errorMessageText().contains(QStringLiteral("No .cat file found")));
        // The failed Gamma load did not replace Alpha, the last catalogue loaded successfully.
        QCOMPARE(c.currentCatalogue()->name, QStringLiteral("Alpha"));
    }

    // Game data read once are kept while the files of their game system are
    // unchanged (name, size and modification time of each): loading them
    // again gives the same records without reading, and the index rebuild
    // starts from what it kept. Any change in the folder reads them again.
    void loadedGameDataAreKeptWhileTheirFilesAreUnchanged_data() {
        QTest::addColumn<QString>("change");
        // "kept" means the same objects come back unread, "read" means they are parsed anew, and
        // "fails" means the catalogue load reports an error.
        QTest::addColumn<QString>("catalogue"); // kept, read or fails
        QTest::newRow("nothing changed") << "none"
                                         << "kept";
        // A file in the other game system's folder changes, which must not invalidate what was
        // kept for tiny_main.
        QTest::newRow("another game system's file") << "other"
                                                    << "kept";
        QTest::newRow("modification time of the catalogue") << "time"
                                                            << "read";
        QTest::newRow("size of the game-system file") << "size"
                                                      << "read";
        QTest::newRow("modification time of a library") << "library"
                                                        << "read";
        QTest::newRow("a file added") << "added"
                                      << "read";
        QTest::newRow("the catalogue removed") << "removed"
                                               << "fails";
    }
    void loadedGameDataAreKeptWhileTheirFilesAreUnchanged() {
        QFETCH(QString, change);
        QFETCH(QString, catalogue);
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        // A second copy under another id, so a change in another folder can be made.
        installGameSystem(data, QStringLiteral("other_main"));
        AppController c;
        QVERIFY(!run(c.loadGameSystem(kSystem))->error);
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        // The index is built once and its build cache kept, to compare with the second round.
        c.populateSharedSelectionEntries();
        const Shared<GameSystem> gameSystem = c.currentGameSystem();
        const Shared<Catalogue> alpha = c.currentCatalogue();
        const SharedList<Catalogue> libraries = *c.libraryCatalogues();
        const auto built = c.rulesContext().index.buildCache;
        QVERIFY(built);

        const QString folder = data.filePath(QStringLiteral("BSData/") + kSystem);
        // Opens the file ReadWrite without writing, so the size stays and only the modification
        // time moves, 60 seconds ahead of now.
        auto touch = [](const QString& path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                     QFileDevice::FileModificationTime));
        };
        if (change == QLatin1String("other"))
            touch(data.filePath(QStringLiteral("BSData/other_main/Alpha.cat")));
        else if (change == QLatin1String("time"))
            touch(folder + QStringLiteral("/Alpha.cat"));
        else if (change == QLatin1String("size"))
            appendToFile(folder + QStringLiteral("/Tiny Rules.gst"), "\n");
        else if (change == QLatin1String("library"))
            touch(folder + QStringLiteral("/Shared Lib.cat"));
        else if (change == QLatin1String("added"))
            writeTextFile(folder + QStringLiteral("/notes.txt"), "new");
        else if (change == QLatin1String("removed"))
            QVERIFY(QFile::remove(folder + QStringLiteral("/Alpha.cat")));

        RecordingConsole console;
        // The entries from links are emptied before the second round, so what
        // populateSharedSelectionEntries gives next comes from this round.
        c.rulesContext().index.selectionEntriesFromLinks.clear();
        QVERIFY(!run(c.loadGameSystem(kSystem))->error);
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        c.populateSharedSelectionEntries();
        const bool kept = catalogue == QLatin1String("kept");
        // The game system object is the same one only when nothing in its folder changed. In the
        // "fails" row it was read again, because the folder changed.
        QCOMPARE(c.currentGameSystem() == gameSystem, kept);
        // The game system's console line is counted to show whether its file was parsed: 0 times
        // when kept, once otherwise.
        QCOMPARE(console.lines.filter(QStringLiteral("Game System File for parsing: ")).size(), kept ? 0 : 1);
        // With Alpha.cat removed, the load sets the error and keeps the previous catalogue. The
        // later checks of kept objects and reads do not apply, so the test returns here.
        if (catalogue == QLatin1String("fails")) {
            QVERIFY(c.errorMessageText().contains(QStringLiteral("No .cat file found")));
            QCOMPARE(c.currentCatalogue(), alpha);
            return;
        }
        QCOMPARE(c.currentCatalogue() == alpha, kept);
        // The lists of shared pointers compare equal only when they hold the same library objects.
        QCOMPARE(*c.libraryCatalogues() == libraries, kept);
        // The catalogue's own line ("Game System Parsing: …" is the game system's).
        const auto catalogueReads = std::count_if(console.lines.cbegin(), console.lines.cend(), [](const QString& line) {
            // Lines that start with "Parsing: " mark a catalogue read. The game system's line
            // starts with "Game System", so it is not counted.
            return line.startsWith(QLatin1String("Parsing: "));
        });
        QCOMPARE(catalogueReads, kept ? 0 : 1);
        QVERIFY(c.isCurrentCatalogue(kSystem, QStringLiteral("Alpha")));
        // The build cache object is the same only when the data was kept. Otherwise the index
        // starts from a new one.
        QCOMPARE(c.rulesContext().index.buildCache == built, kept);
        // Either way the index is built from the loaded data again.
        QVERIFY(c.rulesContext().index.findCategoryEntry(QStringLiteral("cat-infantry")));
    }

    // A library that could not be read (here its bytes were damaged for a
    // moment; elsewhere a file held open by another program) is read again
    // at the next load, though the folder looks just as it did.
    void aLibraryThatCouldNotBeReadIsReadAgain() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        const QString library = data.filePath(QStringLiteral("BSData/") + kSystem + QStringLiteral("/Shared Lib.cat"));
        QByteArray good;
        {
            QFile file(library);
            QVERIFY(file.open(QIODevice::ReadOnly));
            good = file.readAll();
        }
        // Replacing the last '>' with a space keeps the length, so the damaged file has the same
        // size as the good one.
        QByteArray damaged = good;
        damaged[damaged.lastIndexOf('>')] = ' '; // the closing tag never ends
        // Both writes end by setting this same fixed modification time, so name, size and time
        // look the same to the folder check.
        const QDateTime written = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        const auto writeKeepingTheTime = [&](const QByteArray& bytes) {
            QFile file(library);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // write returns the number of bytes written, which must be the whole buffer.
            QCOMPARE(file.write(bytes), bytes.size());
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        };
        writeKeepingTheTime(damaged);
        AppController c;
        QVERIFY(!run(c.loadGameSystem(kSystem))->error);
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        // The damaged library is left out, while the catalogue load itself reports no error.
        QVERIFY(!libraryNames(c).contains(QStringLiteral("Shared Lib")));

        writeKeepingTheTime(good);
        // The folder looks unchanged, yet the library is read again because its earlier read
        // failed.
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        QCOMPARE(libraryNames(c), QStringList{"Shared Lib"});
        // Once read whole, the load is kept again.
        const Shared<Catalogue> alpha = c.currentCatalogue();
        // With every file read whole, a further load returns the same catalogue object.
        QVERIFY(!run(c.loadCatalogue(kSystem, QStringLiteral("Alpha")))->error);
        QCOMPARE(c.currentCatalogue(), alpha);
    }

    // The index built for kept data goes back to the builder when the data is
    // current again, also after another catalogue was loaded in between; the
    // least recently used catalogue goes when more are loaded than are kept.
    void keptCataloguesKeepTheirIndexUntilTheyAreTheLeastRecentlyUsed() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        AppController c;
        QVERIFY(!run(c.loadGameSystem(kSystem))->error);
        // Each load empties the entries from links, loads the named catalogue, checks it became
        // current and rebuilds the index, so every step starts the same way.
        auto load = [&](const QString& name) {
            c.rulesContext().index.selectionEntriesFromLinks.clear();
            QVERIFY(!run(c.loadCatalogue(kSystem, name))->error);
            QCOMPARE(c.currentCatalogue()->name, name);
            c.populateSharedSelectionEntries();
        };
        load(QStringLiteral("Alpha"));
        const Shared<Catalogue> alpha = c.currentCatalogue();
        const auto alphaIndex = c.rulesContext().index.buildCache;
        load(QStringLiteral("Beta"));
        QVERIFY(c.rulesContext().index.buildCache != alphaIndex);
        // Two catalogues are kept now: Alpha and Beta.
        QCOMPARE(c.gameDataCache().catalogueCount(), 2);

        // Alpha comes back as the same object and with the index built for it earlier, although
        // Beta was loaded in between.
        load(QStringLiteral("Alpha"));
        QCOMPARE(c.currentCatalogue(), alpha);
        QCOMPARE(c.rulesContext().index.buildCache, alphaIndex);
        QVERIFY(c.rulesContext().index.findCategoryEntry(QStringLiteral("cat-infantry")));

        // Alpha, then Beta, then a third: Alpha is the least recently used.
        load(QStringLiteral("Beta"));
        load(QStringLiteral("Shared Lib"));
        QCOMPARE(c.gameDataCache().catalogueCount(), GameDataCache::kCatalogues);
        load(QStringLiteral("Alpha"));
        // Alpha left the cache, so it is read again as a new object with a new index, which still
        // finds the category.
        QVERIFY(c.currentCatalogue() != alpha);
        QVERIFY(c.rulesContext().index.buildCache != alphaIndex);
        QVERIFY(c.rulesContext().index.findCategoryEntry(QStringLiteral("cat-infantry")));
    }

    void refreshingWithoutRostersOrWithAFailureNeverFails() {
        TempDataDir data;
        ControllerServices services;
        installGameSystem(data);
        AppController c;
        RecordingLog log;
        // With no rosters for the game system the refresh loads nothing, logs that none were found
        // and still succeeds.
        QVERIFY(!run(c.refreshGameSystemArmyLists(kSystem))->error);
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral("No army lists found for game system ID: tiny_main")));
        QVERIFY(!c.currentGameSystem()); // nothing was loaded

        // A game system whose folder is gone: the failure ends in the error text.
        writeRoster(data, QStringLiteral("r1"), QStringLiteral("missing_main"));
        QVERIFY(!run(c.loadArmyLists())->error);
        // The task succeeds even so; the failure shows in the error text and as the last Severe
        // log line.
        QVERIFY(!run(c.refreshGameSystemArmyLists(QStringLiteral("missing_main")))->error);
        QVERIFY2(c.errorMessageText().startsWith(QStringLiteral("Failed to refresh army lists: ")),
                 qPrintable(c.errorMessageText()));
        QVERIFY(
            log.messages(Level::Severe).last().startsWith(QStringLiteral("Error refreshing army lists: ")));
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAppControllerGameData)
#include "tst_app_controller_game_data.moc"
