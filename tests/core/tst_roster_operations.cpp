// The roster operations the user starts: the name check, create, duplicate,
// rename, import and delete, each keeping files, summaries, folders and the
// synchronisation hooks in step, and stopping cleanly when a save fails.

#include "controllers/app_controller.h"
#include "file_writer_fakes.h"
#include "read_only_mount.h"
#include "roster_library_support.h"
#include "services/logging_service.h"
#include "undeletable_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

namespace {

ForceEntry forceEntry() {
    ForceEntry entry;
    entry.id = QStringLiteral("fe-patrol");
    entry.name = QStringLiteral("Combat Patrol");
    return entry;
}

QStringList builderCalls;

QCoro::Task<> recordingForceBuilder(std::shared_ptr<ArmyList> armyList, ForceEntry entry, Shared<GameSystem>,
                                    QString catalogue) {
    builderCalls = {armyList->name, entry.id, catalogue};
    co_return;
}

QStringList rosterFiles(const RosterLibraryFixture& f) {
    return QDir(f.rosterDir()).entryList(QDir::Files, QDir::Name);
}

// What the disk holds: the roster files and the folder file by relative path.
QMap<QString, QByteArray> diskState(const RosterLibraryFixture& f) {
    QMap<QString, QByteArray> files;
    for (const QString& name : rosterFiles(f))
        files.insert(QStringLiteral("army_lists/") + name,
                     readTextFile(f.rosterPath(name.chopped(4))).toUtf8());
    const QString folders = f.data.filePath(QStringLiteral("folders.json"));
    if (QFileInfo::exists(folders))
        files.insert(QStringLiteral("folders.json"), readTextFile(folders).toUtf8());
    return files;
}

// Keeps the disk as a stop (a crash, a kill, power) would leave it just
// before the folder file is replaced and just after.
class FolderWriteStops final : public FileWriter {
public:
    explicit FolderWriteStops(const RosterLibraryFixture& f) : m_f(f) {}
    QList<QMap<QString, QByteArray>> states;

protected:
    bool flushToDisk(QSaveFile& file) override {
        if (file.fileName().endsWith(QLatin1String("folders.json")))
            states.append(diskState(m_f));
        return FileWriter::flushToDisk(file);
    }
    void committed(const QString& path) override {
        if (path.endsWith(QLatin1String("folders.json")))
            states.append(diskState(m_f));
    }

private:
    const RosterLibraryFixture& m_f;
};

// Counts the writes of the folder file; after the first, runs `afterFirst`
// (as another program could act between two steps of a deletion) and, with
// `failAfterFirst`, fails every later one at its sync (an I/O error).
class FolderFileWrites final : public FileWriter {
public:
    int count = 0;
    std::function<void()> afterFirst;
    bool failAfterFirst = false;

protected:
    bool flushToDisk(QSaveFile& file) override {
        if (failAfterFirst && count >= 1 && file.fileName().endsWith(QLatin1String("folders.json"))) {
            errno = EIO;
            return false;
        }
        return FileWriter::flushToDisk(file);
    }
    void committed(const QString& path) override {
        if (path.endsWith(QLatin1String("folders.json")) && ++count == 1 && afterFirst)
            afterFirst();
    }
};

QString deleteFailure(const QString& reason, const QString& path) {
    return QStringLiteral("Failed to delete army list: Exception: Cannot delete file: ") + reason +
           QStringLiteral(", path = '") + path + QLatin1Char('\'');
}

// Writes the rosters of `filed` (r1 "One", r2 "Two", r3 "Three"), lists them
// and files them, in this order, in a new folder "A", saved to the folder
// file.
void fileInFolderA(RosterLibraryFixture& f, const QStringList& filed) {
    const QMap<QString, QString> names{{"r1", "One"}, {"r2", "Two"}, {"r3", "Three"}};
    for (const QString& id : filed)
        f.writeRoster(sampleRoster(id, names.value(id, id)));
    finish(f.controller->loadArmyLists());
    finish(f.controller->addFolder("A"));
    f.controller->folders().last()->armyListIds = filed;
    finish(f.controller->saveFolderEdit());
}

// Gives r1 a time three hours back in the synchronisation's records.
TimePoint recordAnOlderTime(RecordingListSyncService& sync) {
    const TimePoint recorded = Clock::instance().now() - std::chrono::hours(3);
    sync.setLastModifiedTime(QStringLiteral("r1"), recorded);
    return recorded;
}

// The deletion marker recorded for r1 was taken back, once and after it was
// recorded, and r1 has its `recorded` time again.
void verifyMarkerTakenBack(const RecordingListSyncService& sync, TimePoint recorded) {
    QCOMPARE(sync.count(QStringLiteral("unmarkListDeleted r1")), 1);
    QVERIFY(sync.calls.indexOf(QStringLiteral("markListDeleted r1")) <
            sync.calls.indexOf(QStringLiteral("unmarkListDeleted r1")));
    QVERIFY(!sync.deletedLists().contains(QStringLiteral("r1")));
    QCOMPARE(sync.lastModifiedTime(QStringLiteral("r1")), std::optional<TimePoint>(recorded));
}

} // namespace

class TestRosterOperations : public QObject {
    Q_OBJECT
private slots:
    void nameValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString cannotContain = QStringLiteral("List name cannot contain: < > : \" / \\ | ? *");
        QTest::newRow("empty") << ""
                               << "List name cannot be empty";
        QTest::newRow("three spaces") << "   "
                                      << "List name cannot be empty";
        QTest::newRow("slash") << "Red/Blue" << cannotContain;
        QTest::newRow("colon") << "Army: One" << cannotContain;
        QTest::newRow("question mark") << "Why?" << cannotContain;
        QTest::newRow("star in spaces") << " * " << cannotContain;
        QTest::newRow("ampersand") << "Salt & Iron"
                                   << "";
        QTest::newRow("apostrophe") << "Kor'vesa"
                                    << "";
        QTest::newRow("long") << QString(500, 'x') << "";
    }
    void nameValidation() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QCOMPARE(AppController::getListNameValidationError(name).value_or(QString()), error);
    }

    // --- Create ---------------------------------------------------------------

    void createSavesListsAndReports() {
        RosterLibraryFixture f;
        RecordingListSyncService& sync = f.attachSync();
        auto created =
            finish(f.controller->createRoster("Patrol", "wh40k-10e_main", "Example Faction", forceEntry()));
        QVERIFY2(!created->error, qPrintable(created->errorMessage()));
        const std::shared_ptr<ArmyList> armyList = *created->value;
        QCOMPARE(armyList->forces().size(), 1);
        QCOMPARE(armyList->forces().first()->id, QStringLiteral("fe-patrol"));
        QCOMPARE(armyList->forces().first()->catalogueName, QStringLiteral("Example Faction"));

        const QString text = readTextFile(f.rosterPath(armyList->id));
        QVERIFY(text.contains("gameSystemId=\"sys-352e-adc2-7639-d6a9\""));
        QCOMPARE(f.readRoster(armyList->id).gameSystemName, QStringLiteral("wh40k-10e_main"));
        QCOMPARE(f.listedIds(), QStringList{armyList->id});
        const ArmyListMetadata& listed = f.controller->armyListMetadata().first();
        QCOMPARE(listed.forceName, std::optional<QString>("Combat Patrol"));
        QCOMPARE(listed.lastModified, sync.lastModifiedTime(armyList->id));
        QCOMPARE(sync.calls, (QStringList{"markListModified " + armyList->id + " new", "triggerFolderSync"}));
        // Filed in no folder here.
        QVERIFY(f.controller->folders().isEmpty());
    }

    // An automatic selection that cannot be added fails the creation:
    // nothing is written, listed or reported to the synchronisation.
    void aForceThatCannotBeBuiltWholeCreatesNothing() {
        RosterLibraryFixture f;
        RecordingListSyncService& sync = f.attachSync();
        AppController& c = *f.controller;
        auto withOption = std::make_shared<SelectionEntry>();
        withOption->id = QStringLiteral("s-det");
        withOption->name = QStringLiteral("Army Detachment");
        withOption->type = QStringLiteral("upgrade");
        auto option = std::make_shared<SelectionEntry>();
        option->id = QStringLiteral("s-det-choice");
        option->name = QStringLiteral("Choice");
        option->type = QStringLiteral("upgrade");
        auto minimum = std::make_shared<Constraint>();
        minimum->id = QStringLiteral("s-det-choice-min");
        minimum->type = QStringLiteral("min");
        minimum->field = QStringLiteral("selections");
        minimum->scope = QStringLiteral("parent");
        minimum->value = 1;
        option->constraints = {minimum};
        withOption->selectionEntries = {option};
        c.rulesContext().index.sharedSelectionEntries = {withOption};
        // Building the detachment's option fails.
        LoggingService::setObserver([](LoggingService::Level, const QString& message, const QString&) {
            if (message.startsWith(QLatin1String("Adding selection: Choice")))
                throw AppException(QStringLiteral("out of memory"));
        });
        ForceEntry standard;
        standard.id = QString(AppController::kStandardForceEntryId);
        standard.name = QStringLiteral("Army Roster");
        auto created = finish(c.createRoster("Patrol", "wh40k-10e_main", "Cat", standard));
        LoggingService::setObserver(nullptr);
        QVERIFY(created->error);
        const QString expected =
            QStringLiteral("Failed to create roster: Failed to add Army Detachment: Exception: out of memory");
        QCOMPARE(created->errorMessage(), QStringLiteral("Exception: ") + expected);
        QCOMPARE(c.errorMessageText(), expected);
        QVERIFY(rosterFiles(f).isEmpty());
        QVERIFY(f.listedIds().isEmpty());
        QVERIFY(sync.calls.isEmpty());
    }

    void theForceIsBuiltThroughTheInstalledBuilder() {
        RosterLibraryFixture f;
        builderCalls.clear();
        f.controller->setForceBuilder(&recordingForceBuilder);
        finish(f.controller->createRoster("Patrol", "wh40k-10e_main", "Cat", forceEntry()));
        QCOMPARE(builderCalls, (QStringList{"Patrol", "fe-patrol", "Cat"}));
    }

    void aFailedSaveStopsTheOperations() {
        VirtualTime time;
        RosterLibraryFixture f;
        FaultyFileWriter writer;
        f.writeRoster(sampleRoster("src", "Source"));
        finish(f.controller->loadArmyLists());
        finish(f.controller->addFolder("A"));
        const QString folderId = f.controller->folders().first()->id;
        const QString foldersBefore = readTextFile(f.data.filePath("folders.json"));

        writer.failNext = 3;
        auto created = startTask(f.controller->createRoster("New", "wh40k-10e_main", "Cat", forceEntry()));
        time.advance(Milliseconds(300));
        QVERIFY(waitUntilDone(created));
        QVERIFY(created->errorMessage().contains("Failed to save army list: Exception: Disk full"));

        writer.failNext = 3;
        auto duplicated = startTask(f.controller->duplicateArmyList("src", "Copy", folderId));
        time.advance(Milliseconds(300));
        QVERIFY(waitUntilDone(duplicated));
        QVERIFY(duplicated->errorMessage().contains("Failed to save army list: "));
        QVERIFY(f.controller->errorMessageText().startsWith("Failed to duplicate army list: "));

        writer.failNext = 3;
        auto imported = startTask(
            f.controller->importArmyList(std::make_shared<ArmyList>(sampleRoster("shared", "Shared"))));
        time.advance(Milliseconds(300));
        QVERIFY(waitUntilDone(imported));
        QVERIFY(imported->errorMessage().contains("Failed to save army list: "));

        // Nothing listed, filed or left behind.
        QCOMPARE(f.listedIds(), QStringList{"src"});
        QCOMPARE(rosterFiles(f), QStringList{"src.xml"});
        QCOMPARE(readTextFile(f.data.filePath("folders.json")), foldersBefore);
        QVERIFY(f.controller->folders().first()->armyListIds.isEmpty());
    }

    // --- Duplicate ------------------------------------------------------------

    void duplicateKeepsForcesAndSelectionIdsButNotNotes() {
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster("src", "Source", "wh40k-10e_main", true));
        finish(f.controller->loadArmyLists());
        finish(f.controller->addFolder("A"));
        const auto folder = f.controller->folders().first();

        auto duplicated = finish(f.controller->duplicateArmyList("src", "Copy", folder->id));
        QVERIFY2(!duplicated->error, qPrintable(duplicated->errorMessage()));
        QCOMPARE(f.listedIds().size(), 2);
        const QString copyId = f.listedIds().last();
        QVERIFY(copyId != "src");
        QCOMPARE(folder->armyListIds, QStringList{copyId});

        const ArmyList copy = f.readRoster(copyId);
        QCOMPARE(copy.name, QStringLiteral("Copy"));
        QCOMPARE(copy.points, 90);
        QCOMPARE(f.controller->armyListMetadata().last().points, 90);
        QCOMPARE(copy.gameSystemName, QStringLiteral("wh40k-10e_main"));
        QCOMPARE(copy.catalogue, QStringLiteral("Example Faction"));
        QCOMPARE(copy.forces().size(), 1);
        const Selection& unit = *copy.forces().first()->selections().front();
        QCOMPARE(unit.id, QStringLiteral("src-u1"));
        QCOMPARE(unit.selections().front()->id, QStringLiteral("src-u1-c"));
        QVERIFY(!copy.notes);
        QVERIFY(!copy.counters);
        QVERIFY(copy.costLimits.isEmpty());
        // The source is untouched.
        QVERIFY(f.readRoster("src").notes);
    }

    void aDuplicateIntoAnUnknownFolderStandsInNone() {
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster("src", "Source"));
        finish(f.controller->loadArmyLists());
        finish(f.controller->addFolder("A"));
        const QString foldersBefore = readTextFile(f.data.filePath("folders.json"));
        auto duplicated = finish(f.controller->duplicateArmyList("src", "Copy", "no-such-folder"));
        QVERIFY(!duplicated->error);
        QCOMPARE(f.listedIds().size(), 2);
        QCOMPARE(readTextFile(f.data.filePath("folders.json")), foldersBefore);
        QCOMPARE(f.controller->folders().size(), 1);
    }

    void duplicatingAMissingRosterWritesNothing() {
        RosterLibraryFixture f;
        auto duplicated = finish(f.controller->duplicateArmyList("missing", "Copy", "all"));
        QVERIFY(duplicated->error);
        QVERIFY(f.controller->errorMessageText().startsWith("Failed to duplicate army list: "));
        QVERIFY(rosterFiles(f).isEmpty());
        QVERIFY(f.listedIds().isEmpty());
    }

    // --- Rename ---------------------------------------------------------------

    void renameChangesFileAndSummary() {
        RosterLibraryFixture f;
        RecordingListSyncService& sync = f.attachSync();
        f.writeRoster(sampleRoster("r1", "Old", "wh40k-10e_main", true));
        finish(f.controller->loadArmyLists());
        auto renamed = finish(f.controller->renameArmyList("r1", "New"));
        QVERIFY(!renamed->error);
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("New"));
        const ArmyList stored = f.readRoster("r1");
        QCOMPARE(stored.name, QStringLiteral("New"));
        QVERIFY(stored.notes); // a rename keeps the rest of the roster
        QCOMPARE(sync.calls, (QStringList{"markListModified r1 new", "markListModified r1 known"}));
    }

    void renamingAnUnknownIdDoesNothing() {
        RosterLibraryFixture f;
        FaultyFileWriter writer;
        RecordingListSyncService& sync = f.attachSync();
        f.writeRoster(sampleRoster("r1", "Old"));
        auto renamed = finish(f.controller->renameArmyList("r1", "New"));
        QVERIFY(!renamed->error);
        QVERIFY(writer.writes.isEmpty());
        QVERIFY(sync.calls.isEmpty());
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("Old"));
    }

    void aFailedRenameRestoresTheSummary() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        FaultyFileWriter writer;
        f.writeRoster(sampleRoster("r1", "Old"));
        finish(f.controller->loadArmyLists());
        writer.failNext = 3;
        auto renamed = startTask(f.controller->renameArmyList("r1", "New"));
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("New"));
        time.advance(Milliseconds(300));
        QVERIFY(waitUntilDone(renamed));
        QVERIFY(renamed->error);
        QVERIFY(log.mentions("Error renaming army list: "));
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("Old"));
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("Old"));
    }

    // --- Import ---------------------------------------------------------------

    void importingTwiceGivesTwoRosters() {
        RosterLibraryFixture f;
        const auto shared = std::make_shared<ArmyList>(sampleRoster("shared-1", "Shared"));
        finish(f.controller->importArmyList(shared));
        finish(f.controller->importArmyList(shared));
        QCOMPARE(f.listedIds().size(), 2);
        QVERIFY(!f.listedIds().contains("shared-1"));
        QVERIFY(f.listedIds()[0] != f.listedIds()[1]);
        QCOMPARE(rosterFiles(f).size(), 2);
        for (const QString& id : f.listedIds())
            QCOMPARE(f.readRoster(id).name, QStringLiteral("Shared"));
        QCOMPARE(shared->id, QStringLiteral("shared-1"));
    }

    void importFilesTheRosterInAllWhenThereIsOne() {
        RosterLibraryFixture f;
        RecordingListSyncService& sync = f.attachSync();
        const auto all = std::make_shared<Folder>("all", "All Lists");
        sync.setFolders({all});
        finish(f.controller->loadFolders());
        finish(f.controller->importArmyList(std::make_shared<ArmyList>(sampleRoster("shared-1", "Shared"))));
        QCOMPARE(all->armyListIds, f.listedIds());
    }

    // A roster that is stored but cannot be filed (the folder file cannot be
    // written) is imported all the same: listed, handed to the
    // synchronisation, in no folder as a restart shows it, and the player
    // reads that it was imported but not filed. The import gives its id, so
    // nothing asks the player to import it again (which stored a second copy).
    void anImportTheFolderFileCannotTakeIsListedAndNotFiled() {
        RosterLibraryFixture f;
        fileInFolderA(f, {"r1"});
        const QByteArray folders = readTextFile(f.data.filePath("folders.json")).toUtf8();
        RecordingListSyncService& sync = f.attachSync();
        RecordingNotifier notifier;
        std::shared_ptr<TaskOutcome<QString>> imported;
        {
            FaultyFileWriter writer;
            writer.failPathsContaining = QStringLiteral("folders.json");
            imported =
                finish(f.controller->importArmyList(std::make_shared<ArmyList>(sampleRoster("shared-1", "Shared"))));
        }
        QVERIFY2(!imported->error, qPrintable(imported->errorMessage()));
        const QString id = imported->value.value_or(QString());
        QVERIFY(!id.isEmpty() && id != QStringLiteral("shared-1"));
        QVERIFY(f.listedIds().contains(id));
        QCOMPARE(f.readRoster(id).name, QStringLiteral("Shared"));
        QCOMPARE(rosterFiles(f).size(), 2);
        QVERIFY2(sync.calls.contains("markListModified " + id + " new"), qPrintable(sync.calls.join(", ")));
        QCOMPARE(readTextFile(f.data.filePath("folders.json")).toUtf8(), folders);
        for (const auto& folder : f.controller->folders())
            QVERIFY(!folder->armyListIds.contains(id));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars.first().title, QStringLiteral("Error"));
        const QString message = notifier.snackbars.first().message;
        QVERIFY2(message.startsWith(QStringLiteral("Imported \"Shared\", but could not file it in \"All Lists\": ")),
                 qPrintable(message));
        QCOMPARE(f.controller->errorMessageText(), message);
    }

    void importRefusesARosterIdThatIsNotAPlainId_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent path") << "../../evil";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("empty") << "";
        QTest::newRow("too long") << QString(65, 'a');
        QTest::newRow("line feed") << "a\nb";
    }
    void importRefusesARosterIdThatIsNotAPlainId() {
        QFETCH(QString, id);
        RosterLibraryFixture f;
        FaultyFileWriter writer;
        RecordingLog log;
        auto imported =
            finish(f.controller->importArmyList(std::make_shared<ArmyList>(sampleRoster(id, "Hostile"))));
        QVERIFY(imported->error);
        QVERIFY(log.mentions("Error importing army list: "));
        QVERIFY(writer.writes.isEmpty());
        QVERIFY(f.listedIds().isEmpty());
    }

    // --- Delete ---------------------------------------------------------------

    void deleteReportsFirstThenRemovesEverything() {
        RosterLibraryFixture f;
        RecordingConsole console;
        f.writeRoster(sampleRoster("r1", "One"));
        f.writeRoster(sampleRoster("r2", "Two"));
        finish(f.controller->loadArmyLists());
        finish(f.controller->addFolder("A"));
        f.controller->folders().first()->armyListIds = {"r1", "r2"};
        RecordingListSyncService& sync = f.attachSync();

        finish(f.controller->deleteArmyList("r1"));
        QCOMPARE(sync.calls.first(), QStringLiteral("markListDeleted r1"));
        QVERIFY(!sync.calls.contains("unmarkListDeleted r1"));
        QCOMPARE(f.listedIds(), QStringList{"r2"});
        QCOMPARE(f.controller->folders().first()->armyListIds, QStringList{"r2"});
        QCOMPARE(rosterFiles(f), QStringList{"r2.xml"});
        QVERIFY(console.lines.contains("Army list file deleted successfully: " + f.rosterPath("r1")));
        const FolderList stored = FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8());
        QCOMPARE(stored.first()->armyListIds, QStringList{"r2"});
    }

    void deletingARosterWhoseFileIsGoneStillCleansUp() {
        RosterLibraryFixture f;
        RecordingConsole console;
        f.writeRoster(sampleRoster("r1", "One"));
        finish(f.controller->loadArmyLists());
        finish(f.controller->addFolder("A"));
        f.controller->folders().first()->armyListIds = {"r1"};
        QVERIFY(QFile::remove(f.rosterPath("r1")));

        auto deleted = finish(f.controller->deleteArmyList("r1"));
        QVERIFY(!deleted->error);
        QVERIFY(f.listedIds().isEmpty());
        QVERIFY(f.controller->folders().first()->armyListIds.isEmpty());
        QVERIFY(console.lines.contains("Army list file not found: " + f.rosterPath("r1")));
        QVERIFY(FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8())
                    .first()
                    ->armyListIds.isEmpty());
        QVERIFY(!f.controller->errorMessage());
    }

    // A file that cannot be removed: the roster stays listed and filed,
    // nobody is told it was deleted, and the player sees the error.
    void aFileThatCannotBeRemovedKeepsItsRosterListed() {
        RosterLibraryFixture f;
        RecordingConsole console;
        RecordingNotifier notifier;
        fileInFolderA(f, {"r1"});
        const QString foldersBefore = readTextFile(f.data.filePath("folders.json"));
        RecordingListSyncService& sync = f.attachSync();
        // A path that exists but cannot be removed as a file.
        QVERIFY(QFile::remove(f.rosterPath("r1")));
        QVERIFY(QDir().mkpath(f.rosterPath("r1") + "/inside"));

        auto deleted = finish(f.controller->deleteArmyList("r1"));
        QVERIFY(!deleted->error);
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QCOMPARE(f.controller->folders().first()->armyListIds, QStringList{"r1"});
        QCOMPARE(readTextFile(f.data.filePath("folders.json")), foldersBefore);
        QVERIFY(!sync.calls.contains("markListDeleted r1"));
        QVERIFY(QFileInfo::exists(f.rosterPath("r1")));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars.first().title, QStringLiteral("Error"));
        QVERIFY(notifier.snackbars.first().isError);
        QVERIFY2(notifier.snackbars.first().message.startsWith("Failed to delete army list: Exception: Cannot delete file: "),
                 qPrintable(notifier.snackbars.first().message));
        QCOMPARE(f.controller->errorMessage().value_or(""), notifier.snackbars.first().message);
        QVERIFY(!console.lines.contains("Army list file deleted successfully: " + f.rosterPath("r1")));
    }

    // A roster folder in which the system lets nothing change: the delete
    // changes nothing and names the system's reason (for the super-user an
    // immutable folder: "Operation not permitted", not a "Permission denied"
    // of the program's own).
    void aDeleteInAFolderThatCannotChangeNamesTheSystemsReason() {
        RosterLibraryFixture f;
        fileInFolderA(f, {"r1"});
        const QMap<QString, QByteArray> before = diskState(f);
        RecordingListSyncService& sync = f.attachSync();
        RecordingNotifier notifier;
        {
            UnwritableFolder locked(f.rosterDir());
            if (!locked.active())
                QSKIP("no folder can be made unwritable here");
            finish(f.controller->deleteArmyList("r1"));
            QCOMPARE(notifier.snackbars.size(), 1);
            QCOMPARE(notifier.snackbars.first().message,
                     deleteFailure(locked.systemReason(), f.rosterPath("r1")));
        }
        QCOMPARE(diskState(f), before);
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QCOMPARE(f.controller->folders().last()->armyListIds, QStringList{"r1"});
        QVERIFY(!sync.calls.contains("markListDeleted r1"));
    }

    // On a read-only file system a delete changes nothing and says so in the
    // system's words ("Read-only file system"), and so do a rename (whose
    // save cannot replace the file) and a duplicate (whose copy cannot be
    // made). The test runs again in a process of its
    // own with the data folder mounted read-only.
    void onAReadOnlyFileSystemTheFailuresSaySo() {
        const QString readOnly = ReadOnlyMount::folderOfThisRun();
        if (readOnly.isEmpty()) {
            RosterLibraryFixture f;
            fileInFolderA(f, {"r1"});
            const QMap<QString, QByteArray> before = diskState(f);
            const auto run =
                ReadOnlyMount::runFunction(f.data.path(), QString::fromLatin1(QTest::currentTestFunction()));
            if (!run)
                QSKIP("this system lets no test process mount a folder read-only");
            QVERIFY2(run->exitCode == 0, qPrintable(run->output));
            QVERIFY2(run->output.contains(QStringLiteral("PASS   : TestRosterOperations::") +
                                          QString::fromLatin1(QTest::currentTestFunction())),
                     qPrintable(run->output));
            QCOMPARE(diskState(f), before);
            return;
        }

        // Inside: the data folder written above, now on a read-only file system.
        RosterLibraryFixture f;
        qputenv("VANTREL_DATA_DIR", readOnly.toUtf8());
        const QString rosters = readOnly + QStringLiteral("/army_lists");
        QFile probe(rosters + QStringLiteral("/probe.xml"));
        QVERIFY(!probe.open(QIODevice::WriteOnly));
        const QString reason = probe.errorString();
        QCOMPARE(reason, qt_error_string(EROFS));
        finish(f.controller->loadArmyLists());
        finish(f.controller->loadFolders());
        QCOMPARE(f.listedIds(), QStringList{"r1"});

        RecordingNotifier notifier;
        finish(f.controller->deleteArmyList("r1"));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars.first().message,
                 deleteFailure(reason, rosters + QStringLiteral("/r1.xml")));
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QCOMPARE(f.controller->folders().last()->armyListIds, QStringList{"r1"});

        VirtualTime time;
        auto renamed = startTask(f.controller->renameArmyList("r1", "New"));
        time.advance(Milliseconds(1000));
        QVERIFY(waitUntilDone(renamed));
        QVERIFY(renamed->error);
        QVERIFY2(renamed->errorMessage().contains(QStringLiteral("Cannot open file for writing: ") + reason +
                                                  QStringLiteral(", path = '") + rosters +
                                                  QStringLiteral("/r1.xml'")),
                 qPrintable(renamed->errorMessage()));
        // A new file (a duplicate's copy) says the same.
        auto duplicated = startTask(f.controller->duplicateArmyList("r1", "Copy", "all"));
        time.advance(Milliseconds(1000));
        QVERIFY(waitUntilDone(duplicated));
        QVERIFY(duplicated->error);
        QVERIFY2(duplicated->errorMessage().contains(QStringLiteral("Cannot open file for writing: ") +
                                                     reason + QStringLiteral(", path = '") + rosters),
                 qPrintable(duplicated->errorMessage()));
        QCOMPARE(f.listedIds(), QStringList{"r1"});
    }

    // The removal check passes, then the removal itself fails: the roster is
    // filed again where it stood, in memory and in the folder file, without
    // a new folder time, and the player reads the system's reason. The
    // synchronisation takes its deletion marker back (with the roster's time),
    // so the next listing still shows the roster and no pass deletes it.
    void aRemovalThatFailsAfterItsCheckFilesTheRosterAgain_data() {
        QTest::addColumn<bool>("immutable");
        QTest::newRow("a folder took the file's place") << false;
        QTest::newRow("an immutable file") << true;
    }
    void aRemovalThatFailsAfterItsCheckFilesTheRosterAgain() {
        QFETCH(bool, immutable);
        RosterLibraryFixture f;
        const QStringList filed{"r2", "r1", "r3"};
        fileInFolderA(f, filed);
        RecordingListSyncService& sync = f.attachSync();
        const std::optional<TimePoint> folderTime = sync.lastFolderUpdate();
        const TimePoint recorded = recordAnOlderTime(sync);
        const QString path = f.rosterPath("r1");

        FolderFileWrites writer;
        std::unique_ptr<UndeletableFile> stuck;
        if (immutable) {
            // For anyone else the folder would be made read-only, which the
            // check sees.
            if (::geteuid() != 0)
                QSKIP("only the super-user's immutable flag passes the check and fails the removal");
            stuck = std::make_unique<UndeletableFile>(path);
            if (!stuck->active())
                QSKIP("the immutable flag cannot be set here");
        } else {
            writer.afterFirst = [&path] {
                QFile::remove(path);
                QDir().mkpath(path + QStringLiteral("/inside"));
            };
        }
        RecordingNotifier notifier;
        {
            ScopedFileWriter installed(&writer);
            auto deleted = finish(f.controller->deleteArmyList("r1"));
            QVERIFY(!deleted->error);
        }
        // The folder file was written without the roster, then with it again.
        QCOMPARE(writer.count, 2);
        QCOMPARE(f.controller->folders().last()->armyListIds, filed);
        QCOMPARE(
            FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8()).last()->armyListIds,
            filed);
        QCOMPARE(f.listedIds().size(), 3);
        QVERIFY(f.listedIds().contains("r1"));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(sync.lastFolderUpdate(), folderTime);
        // The system's reason for this removal, asked by the test itself.
        QFile again(path);
        QVERIFY(!again.remove());
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars.first().message, deleteFailure(again.errorString(), path));
        QCOMPARE(f.controller->errorMessage().value_or(""), notifier.snackbars.first().message);
        // The marker recorded first is taken back, once.
        verifyMarkerTakenBack(sync, recorded);
        if (QTest::currentTestFailed())
            return;
        if (immutable) {
            // A file the listing can read: still listed.
            finish(f.controller->loadArmyLists());
            QCOMPARE(f.listedIds().size(), 3);
            QVERIFY(f.listedIds().contains("r1"));
        }
    }

    // The removal fails after its check, and the folder file cannot take the
    // roster back either: the folders in memory stay as the file holds them
    // (the roster kept, in no folder), as a restart shows them.
    void aRemovalAndARefilingThatBothFailLeaveMemoryAsTheDisk() {
        RosterLibraryFixture f;
        fileInFolderA(f, {"r1", "r2", "r3"});
        const QString path = f.rosterPath("r1");
        FolderFileWrites writer;
        writer.failAfterFirst = true;
        writer.afterFirst = [&path] {
            QFile::remove(path);
            QDir().mkpath(path + QStringLiteral("/inside"));
        };
        RecordingNotifier notifier;
        {
            ScopedFileWriter installed(&writer);
            QVERIFY(!finish(f.controller->deleteArmyList("r1"))->error);
        }
        QCOMPARE(writer.count, 1);
        const FolderList stored = FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8());
        QCOMPARE(stored.last()->armyListIds, (QStringList{"r2", "r3"}));
        QCOMPARE(f.controller->folders().last()->armyListIds, (QStringList{"r2", "r3"}));
        AppController restarted;
        finish(restarted.loadFolders());
        QCOMPARE(FolderFile::encode(restarted.folders()), FolderFile::encode(f.controller->folders()));
        // The removal's failure is the one shown.
        QCOMPARE(notifier.snackbars.size(), 1);
        QVERIFY2(
            notifier.snackbars.first().message.startsWith(QStringLiteral("Failed to delete army list: ")),
            qPrintable(notifier.snackbars.first().message));
        QVERIFY(QFileInfo::exists(path));
    }

    // The folder file cannot be written without the roster: it stays filed
    // and listed, and the synchronisation takes its deletion marker back
    // (with the roster's time), so the next listing still shows it and no
    // pass deletes it.
    void aFolderFileThatCannotBeWrittenTakesTheDeletionMarkerBack() {
        RosterLibraryFixture f;
        fileInFolderA(f, {"r1", "r2"});
        const QMap<QString, QByteArray> before = diskState(f);
        RecordingListSyncService& sync = f.attachSync();
        const TimePoint recorded = recordAnOlderTime(sync);
        RecordingNotifier notifier;
        {
            FaultyFileWriter writer;
            writer.failPathsContaining = QStringLiteral("folders.json");
            finish(f.controller->deleteArmyList("r1"));
            QCOMPARE(writer.writes.size(), 1);
        }
        QCOMPARE(notifier.snackbars.size(), 1);
        QVERIFY2(
            notifier.snackbars.first().message.startsWith(QStringLiteral("Failed to delete army list: ")),
            qPrintable(notifier.snackbars.first().message));
        QCOMPARE(diskState(f), before);
        QCOMPARE(f.controller->folders().last()->armyListIds, (QStringList{"r1", "r2"}));
        verifyMarkerTakenBack(sync, recorded);
        if (QTest::currentTestFailed())
            return;
        finish(f.controller->loadArmyLists());
        QStringList listed = f.listedIds();
        listed.sort();
        QCOMPARE(listed, (QStringList{"r1", "r2"}));
        QCOMPARE(diskState(f), before);
    }

    // The synchronisation cannot note the deletion (its store fails) after
    // the file is gone: the roster still leaves the list and its folders,
    // and the failure is reported.
    void aDeletionTheSynchronisationCannotNoteStillLeavesTheList() {
        RosterLibraryFixture f;
        fileInFolderA(f, {"r1", "r2"});
        RecordingListSyncService& sync = f.attachSync();
        sync.failMarkDeleted = true;
        auto deleted = finish(f.controller->deleteArmyList("r1"));
        QVERIFY(!deleted->error);
        QVERIFY(sync.calls.contains("markListDeleted r1"));
        QVERIFY(!sync.calls.contains("unmarkListDeleted r1"));
        QVERIFY(!QFileInfo::exists(f.rosterPath("r1")));
        QCOMPARE(f.listedIds(), QStringList{"r2"});
        QCOMPARE(f.controller->folders().last()->armyListIds, QStringList{"r2"});
        QVERIFY(!readTextFile(f.data.filePath("folders.json")).contains("r1"));
        QCOMPARE(f.controller->errorMessage().value_or(""),
                 QStringLiteral("Failed to delete army list: Exception: Storage failed"));
    }

    // A stop at any point of a deletion: after a restart every folder entry
    // names a listed roster, and no other roster is lost or unfiled.
    void aDeletionStoppedHalfWayLeavesNoFolderEntryForAGoneRoster() {
        RosterLibraryFixture f;
        fileInFolderA(f, {"r1", "r2"});
        f.attachSync();

        QList<QMap<QString, QByteArray>> stops;
        {
            FolderWriteStops writer(f);
            ScopedFileWriter installed(&writer);
            finish(f.controller->deleteArmyList("r1"));
            stops = writer.states;
        }
        QVERIFY(!f.controller->errorMessage());
        QCOMPARE(stops.size(), 2);
        stops.append(diskState(f));
        QVERIFY(!stops.last().contains(QStringLiteral("army_lists/r1.xml")));

        for (qsizetype i = 0; i < stops.size(); ++i) {
            const QMap<QString, QByteArray>& stop = stops[i];
            const QString where = QStringLiteral("stop %1").arg(i);
            // A restart on what the stop left (nobody signed in: no
            // synchronisation pass cleans the folders).
            RosterLibraryFixture restarted;
            for (auto it = stop.cbegin(); it != stop.cend(); ++it)
                writeTextFile(restarted.data.filePath(it.key()), it.value());
            finish(restarted.controller->loadArmyLists());
            finish(restarted.controller->loadFolders());
            const QStringList listed = restarted.listedIds();
            QVERIFY2(listed.contains(QStringLiteral("r2")), qPrintable(where));
            bool r2Filed = false;
            for (const auto& folder : restarted.controller->folders()) {
                for (const QString& id : std::as_const(folder->armyListIds))
                    QVERIFY2(listed.contains(id),
                             qPrintable(where + QStringLiteral(": folder \"") + folder->name +
                                        QStringLiteral("\" names the gone roster ") + id));
                r2Filed =
                    r2Filed || (folder->name == QLatin1String("A") && folder->armyListIds.contains("r2"));
            }
            QVERIFY2(r2Filed, qPrintable(where));
        }
    }

    void deletingAHostileIdTouchesNothingOutside() {
        RosterLibraryFixture f;
        RecordingConsole console;
        writeTextFile(f.data.filePath("precious.xml"), "keep me");
        auto deleted = finish(f.controller->deleteArmyList("../precious"));
        QVERIFY(!deleted->error);
        QCOMPARE(readTextFile(f.data.filePath("precious.xml")), QStringLiteral("keep me"));
        QVERIFY(console.lines.contains(
            "Error deleting army list file: Exception: Invalid roster id: ../precious"));
    }
};

QTEST_GUILESS_MAIN(TestRosterOperations)
#include "tst_roster_operations.moc"
