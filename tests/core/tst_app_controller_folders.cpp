// Folders: loading and saving the folder file, the folder operations, the
// hand-over to the synchronisation service, and the all-rosters sort key.

#include "controllers/app_controller.h"
#include "file_writer_fakes.h"
#include "read_only_mount.h"
#include "roster_library_support.h"
#include "services/secure_storage_service.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include "test_support.h"

#include <QtTest>

using Level = LoggingService::Level;

namespace {

// The exact text the controller gives when folders.json cannot be decoded. The tests below compare
// it in full against both the error message and the snackbar, so any change to the controller's
// wording must be made here too.
const QString kDefaultStructure =
    QStringLiteral("Could not load existing folder structure. Using default folder structure.");

// Keeps the controller's order and any repeated names, so the tests can check ordering and folders
// that share a name.
QStringList folderNames(const AppController& c) {
    QStringList names;
    for (const auto& folder : c.folders())
        names.append(folder->name);
    return names;
}

// Lists only plain files whose names start with "folders.json.bad-". An empty result means the
// load or save moved nothing aside.
QStringList badFolderFiles(const QString& dataDir) {
    return QDir(dataDir).entryList({"folders.json.bad-*"}, QDir::Files);
}

// The folders as text: "<name>:<ids>" for each, in order; an id other than
// r1, r2 and r3 (a duplicate's copy) shows as "copy".
QString folderSummary(const FolderList& folders) {
    QStringList parts;
    for (const auto& folder : folders) {
        QStringList ids;
        for (const QString& id : folder->armyListIds)
            ids.append(QStringList{"r1", "r2", "r3"}.contains(id) ? id : QStringLiteral("copy"));
        // An empty folder prints as its name and a bare colon, e.g. "B:". The expected strings in
        // the edit rows rely on this form.
        parts.append(folder->name + QLatin1Char(':') + ids.join(QLatin1Char(',')));
    }
    return parts.join(QLatin1Char(' '));
}

// The folders a controller started now reads from the disk.
FolderList foldersOnDisk() {
    // A separate controller holds nothing from the one under test, so what it returns shows only
    // what was written to the file. Comparing the two shows whether memory and disk agree.
    AppController fresh;
    finish(fresh.loadFolders());
    return fresh.folders();
}

// Runs a task to its end, stepping the virtual clock through the waits of a
// save that is tried again.
template <typename T> std::shared_ptr<TaskOutcome<T>> finishStepping(VirtualTime& time, QCoro::Task<T> task) {
    // Allows at most 60 steps of 500 ms of virtual time, about 30 virtual seconds. After each step
    // it spins briefly so retry waits that were due can run.
    auto outcome = startTask(std::move(task));
    for (int step = 0; step < 60 && !outcome->done; ++step) {
        time.advance(Milliseconds(500));
        spinUntil([&outcome] { return outcome->done; }, 20);
    }
    // A task still unfinished after the stepping ends the whole process through qFatal, not just
    // the current case.
    if (!waitUntilDone(outcome))
        qFatal("a task did not finish");
    return outcome;
}

// Rosters r1, r2 and r3, listed; folders A (all three) and B (none), stored.
void setUpFolderEdits(RosterLibraryFixture& f) {
    // The rosters are written and listed before any folder exists, so makeFolderEdit can find r1's
    // metadata and the roster edits have files to act on.
    f.writeRoster(sampleRoster("r1", "One"));
    f.writeRoster(sampleRoster("r2", "Two"));
    f.writeRoster(sampleRoster("r3", "Three"));
    finish(f.controller->loadArmyLists());
    finish(f.controller->addFolder("A"));
    finish(f.controller->addFolder("B"));
    // This changes the shared folder record in place. Nothing is stored until saveFolderEdit
    // writes the folder file.
    f.controller->folders().first()->armyListIds = {"r1", "r2", "r3"};
    finish(f.controller->saveFolderEdit());
}

// A disk that is full by the time the folder file is written: what an edit
// writes before it (a duplicate's roster file) is stored, the folder file
// fails as a full disk fails it.
class DiskFullAtTheFolderFile final : public FileWriter {
public:
    // Registers itself as the process-wide FileWriter while it lives and unregisters on
    // destruction. Copying is deleted so one registration is never undone twice.
    DiskFullAtTheFolderFile() { FileWriter::setInstance(this); }
    ~DiskFullAtTheFolderFile() override { FileWriter::setInstance(nullptr); }
    DiskFullAtTheFolderFile(const DiskFullAtTheFolderFile&) = delete;
    DiskFullAtTheFolderFile& operator=(const DiskFullAtTheFolderFile&) = delete;

protected:
    // The zero limit is created on the first write to a path ending in /folders.json and then
    // kept. Writes before that, such as a duplicate's roster file, go through unlimited, and every
    // write after it meets the limit.
    void writeContent(QSaveFile& file, const QByteArray& content) override {
        if (!m_full && file.fileName().endsWith(QLatin1String("/folders.json")))
            m_full = std::make_unique<FileSizeLimit>(0);
        FileWriter::writeContent(file, content);
    }

private:
    // Stays null until the folder file is first written. Destroying the writer destroys the limit
    // with it.
    std::unique_ptr<FileSizeLimit> m_full;
};

// Makes one folder edit of the player's on the folders of setUpFolderEdits.
std::shared_ptr<TaskOutcome<void>> makeFolderEdit(VirtualTime& time, AppController& c, const QString& edit) {
    // Returns the first folder with that name. Finding none ends the process, since the edits
    // below need B or A to exist.
    const auto named = [&c](const QString& name) {
        for (const auto& folder : c.folders()) {
            if (folder->name == name)
                return folder;
        }
        qFatal("no folder of that name");
    };
    // Stays default-constructed if r1 is not listed. moveArmyListToFolder takes the metadata
    // record, not just the id.
    ArmyListMetadata r1;
    for (const ArmyListMetadata& entry : c.armyListMetadata()) {
        if (entry.id == QLatin1String("r1"))
            r1 = entry;
    }
    // Each edit name maps to one controller call. Any unmatched name, including "duplicate
    // roster", falls through to duplicating r1 into B.
    if (edit == QLatin1String("add folder"))
        return finishStepping(time, c.addFolder("C"));
    if (edit == QLatin1String("rename folder"))
        return finishStepping(time, c.renameFolder(named("B")->id, "Bee"));
    if (edit == QLatin1String("delete folder"))
        return finishStepping(time, c.deleteFolder(named("B")->id));
    if (edit == QLatin1String("move into"))
        return finishStepping(time, c.moveArmyListToFolder(r1, named("B")));
    if (edit == QLatin1String("remove from"))
        return finishStepping(time, c.removeArmyListFromFolder("r1", named("A")->id));
    if (edit == QLatin1String("delete roster"))
        return finishStepping(time, c.deleteArmyList("r1"));
    return finishStepping(time, c.duplicateArmyList("r1", "Copy", named("B")->id));
}

// The edit that the fault stopped leaves the folders in memory as a restart
// reads them from the disk; the same edit made again on a writable folder
// is stored, and memory and disk agree again.
void failThenRetry(AppController& c, const QString& edit, const std::function<void()>& fault,
                   const std::function<void()>& mend, const QString& expected) {
    // One clock serves both tries, so the retry waits of the failing edit and the later edit step
    // the same virtual time.
    VirtualTime time;
    // Cleared first so the check below sees only the error raised by this edit.
    c.setErrorMessage(std::nullopt);
    fault();
    // The outcome is ignored and the failure is checked through errorMessage instead, because some
    // edits, such as removing from a folder, record the failure without throwing.
    makeFolderEdit(time, c, edit);
    // The fault is lifted before the checks so the retry below can write. The first comparison
    // still shows what the failed edit left behind.
    mend();
    QVERIFY2(c.errorMessage().has_value(), "the player is told of the failure");
    // It is the folder file's failure: the edit got as far as that write.
    QVERIFY2(c.errorMessage()->contains(QLatin1String("folders.json")), qPrintable(*c.errorMessage()));
    // The summary gives a readable difference. The encoded comparison also covers the generated
    // ids and names that the summary hides as "copy".
    QCOMPARE(folderSummary(c.folders()), folderSummary(foldersOnDisk()));
    QCOMPARE(FolderFile::encode(c.folders()), FolderFile::encode(foldersOnDisk()));

    // The same edit on the same in-memory folders must now succeed. This shows the rollback left
    // nothing, such as an id already filed, that turns the retry into a no-op.
    const auto retried = makeFolderEdit(time, c, edit);
    QVERIFY2(!retried->error, qPrintable(retried->errorMessage()));
    QCOMPARE(folderSummary(foldersOnDisk()), expected);
    QCOMPARE(FolderFile::encode(c.folders()), FolderFile::encode(foldersOnDisk()));
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows that its
// namesake reads with QFETCH.
class TestAppControllerFolders : public QObject {
    Q_OBJECT
private slots:
    // --- Loading --------------------------------------------------------------

    void aFirstStartWithoutAFolderFileSetsNoErrorText() {
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingConsole console;
        // Puts a leftover file in place that the first folder load is expected to delete, as the
        // last check shows.
        writeTextFile(f.data.filePath("all_lists_order.json"), "[]");
        finish(f.controller->loadFolders());
        QVERIFY(f.controller->folders().isEmpty());
        QVERIFY(!f.controller->errorMessage());
        // The log lines are compared in full, emoji included, so their wording and level are part
        // of what is tested.
        QVERIFY(log.lines.contains("INFO 📁 Folder files: folders.json=false"));
        QVERIFY(log.lines.contains("WARNING ⚠️ folders.json not found, will try fallback methods"));
        QVERIFY(log.lines.contains("WARNING ⚠️ No folders found, creating default folder structure"));
        QVERIFY(console.lines.contains("ListSyncService not registered, initializing it first"));
        QVERIFY(!QFile::exists(f.data.filePath("all_lists_order.json")));
    }

    // Each row is content that means "no folders": an empty file, white space only, or an empty
    // array. Every row must load as empty with no error and nothing moved aside.
    void aStoredEmptyStructureIsNoError_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray("");
        QTest::newRow("white space") << QByteArray("  \n");
        QTest::newRow("empty array") << QByteArray("[]");
    }
    void aStoredEmptyStructureIsNoError() {
        QFETCH(QByteArray, content);
        RosterLibraryFixture f;
        writeTextFile(f.data.filePath("folders.json"), content);
        finish(f.controller->loadFolders());
        QVERIFY(f.controller->folders().isEmpty());
        QVERIFY(!f.controller->errorMessage());
        QVERIFY(badFolderFiles(f.data.path()).isEmpty());
    }

    void aFolderFileIsLoaded() {
        RosterLibraryFixture f;
        RecordingLog log;
        QSignalSpy changed(f.controller.get(), &AppController::foldersChanged);
        // The second folder has no armyListIds member and must load with an empty list.
        writeTextFile(f.data.filePath("folders.json"), "[{\"id\":\"f1\",\"name\":\"One\",\"armyListIds\":["
                                                       "\"a\",\"b\"]},{\"id\":\"f2\",\"name\":\"Two\"}]");
        finish(f.controller->loadFolders());
        QCOMPARE(folderNames(*f.controller), (QStringList{"One", "Two"}));
        QCOMPARE(f.controller->folders().first()->armyListIds, (QStringList{"a", "b"}));
        QVERIFY(f.controller->folders().last()->armyListIds.isEmpty());
        // The whole load emits foldersChanged once, not once per folder.
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.lines.contains("INFO ✅ Successfully loaded 2 folders from local file storage"));
    }

    void anUndecodableFolderFileIsMovedAsideAndKept_data() {
        QTest::addColumn<QByteArray>("content");
        // Each row fails decoding for its own reason. The binary row gives its length so the zero
        // bytes are kept, and the UTF-8 row holds a lone 0xE9 byte.
        QTest::newRow("wrong member kinds") << QByteArray("[{\"id\":7,\"name\":\"Seven\"}]");
        QTest::newRow("ids not texts") << QByteArray("[{\"id\":\"a\",\"name\":\"A\",\"armyListIds\":[1,2]}]");
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"a\",\"name\":\"A\"");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10);
        QTest::newRow("not UTF-8") << QByteArray("[{\"id\":\"a\",\"name\":\"\xe9t\xe9\"}]");
        QTest::newRow("an object") << QByteArray("{\"folders\":[]}");
    }
    void anUndecodableFolderFileIsMovedAsideAndKept() {
        QFETCH(QByteArray, content);
        // The virtual clock makes the name of the moved-aside file fixed, so it can be compared in
        // full below.
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingNotifier notifier;
        writeTextFile(f.data.filePath("folders.json"), content);
        finish(f.controller->loadFolders());
        QVERIFY(log.mentions("❌ Error decoding folders.json: "));
        QCOMPARE(f.controller->errorMessageText(), kDefaultStructure);
        // The player's folders left the screen: they are told.
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].message, kDefaultStructure);
        const QStringList bad = badFolderFiles(f.data.path());
        // The name is the file name with ".bad-" and the clock's time appended in compact form.
        QCOMPARE(bad, QStringList{"folders.json.bad-20250307T090500.000Z"});
        // The file was renamed, not copied, so no folders.json remains after the load.
        QVERIFY(!QFile::exists(f.data.filePath("folders.json")));

        // A new folder writes a new file; the undecodable one stays as it was.
        finish(f.controller->addFolder("Fresh"));
        QFile kept(f.data.filePath(bad.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Compared byte for byte: the new file must not replace or touch the kept one.
        QCOMPARE(kept.readAll(), content);
        // The new file decodes to just the one folder added after the failure.
        QCOMPARE(FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8()).size(), 1);
    }

    void aSaveNeverOverwritesAnUndecodableFile() {
        VirtualTime time;
        RosterLibraryFixture f;
        // Written by something else after the folders were loaded.
        writeTextFile(f.data.filePath("folders.json"), "{broken");
        // No load happened after the broken file appeared, yet the save still moves it aside
        // before writing rather than replacing it.
        finish(f.controller->addFolder("New"));
        QCOMPARE(badFolderFiles(f.data.path()).size(), 1);
        QCOMPARE(readTextFile(f.data.filePath(badFolderFiles(f.data.path()).first())),
                 QStringLiteral("{broken"));
    }

    void theSynchronisationServiceIsTheFallback() {
        RosterLibraryFixture f;
        RecordingConsole console;
        RecordingListSyncService& sync = f.attachSync();
        // The cloud list includes a folder with id "all". The file written below leaves it out,
        // while the controller keeps it in memory.
        const FolderList cloud{std::make_shared<Folder>("all", "All Lists", QStringList{"a"}),
                               std::make_shared<Folder>("f1", "Cloud", QStringList{"b"})};
        sync.setFolders(cloud);
        finish(f.controller->loadFolders());
        // The same records, not copies.
        QCOMPARE(f.controller->folders(), cloud);
        QVERIFY(console.lines.contains("Loaded 2 folders from ListSyncService"));
        // Saved without counting as a user change: no new folder time.
        QCOMPARE(readTextFile(f.data.filePath("folders.json")),
                 QStringLiteral("[{\"id\":\"f1\",\"name\":\"Cloud\",\"armyListIds\":[\"b\"]}]"));
        QVERIFY(!sync.lastFolderUpdate());
        // The fallback load asks for exactly one folder sync and makes no other call on the
        // service.
        QCOMPARE(sync.calls, QStringList{"triggerFolderSync"});
        QVERIFY(!f.controller->errorMessage());
    }

    // --- Saving ---------------------------------------------------------------

    void savingHandsEveryRecordToTheSynchronisation() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingListSyncService& sync = f.attachSync();
        sync.setFolders({std::make_shared<Folder>("all", "All Lists"),
                         std::make_shared<Folder>("f1", "One", QStringList{"a"})});
        finish(f.controller->loadFolders());
        finish(f.controller->addFolder("Two"));

        const QString file = readTextFile(f.data.filePath("folders.json"));
        // Only the start is compared because the new folder's id is generated. The stored folder
        // order is f1 first, then the added folder.
        QVERIFY2(file.startsWith("[{\"id\":\"f1\",\"name\":\"One\",\"armyListIds\":[\"a\"]},{\"id\":\""),
                 qPrintable(file));
        QVERIFY(!file.contains("All Lists"));
        // The file is written compactly, with no spaces anywhere.
        QVERIFY(!file.contains(' '));
        QCOMPARE(sync.folders(), f.controller->folders());
        // The service gets all three records, including "all", even though the file holds two.
        QCOMPARE(sync.folders().size(), 3);
        QCOMPARE(sync.lastFolderUpdate(), std::optional(time.clock.now()));
        QVERIFY(log.lines.contains("INFO Folder 1: id=\"f1\", name=\"One\", lists=1"));
        QVERIFY(log.lines.contains(
            "INFO Updated sync service with 3 folders and new timestamp: 2025-03-07T09:05:00.000Z"));
        // Asked twice (the save and the operation); the service folds the two.
        QCOMPARE(sync.calls.mid(1), (QStringList{"triggerFolderSync", "triggerFolderSync"}));
    }

    void aFailedFolderSaveIsRecordedAndThrown() {
        RosterLibraryFixture f;
        RecordingLog log;
        // A directory named folders.json makes the write fail.
        QDir(f.data.path()).mkdir("folders.json");
        auto added = finish(f.controller->addFolder("One"));
        QVERIFY(added->error);
        QVERIFY(f.controller->errorMessageText().startsWith("Failed to save folders: "));
        QVERIFY(log.mentions("Error writing folders to file: "));
        // The failure neither removes the directory nor moves it aside.
        QVERIFY(QFileInfo(f.data.filePath("folders.json")).isDir());
    }

    // --- Operations -----------------------------------------------------------

    void twoFoldersMayShareAName() {
        RosterLibraryFixture f;
        finish(f.controller->addFolder("Same"));
        finish(f.controller->addFolder("Same"));
        QCOMPARE(folderNames(*f.controller), (QStringList{"Same", "Same"}));
        // Names may repeat, but each added folder gets its own id.
        QVERIFY(f.controller->folders()[0]->id != f.controller->folders()[1]->id);
    }

    void filingARoster() {
        RosterLibraryFixture f;
        // With no failure set, the writer only records every write, so the count below shows
        // whether a save happened.
        FaultyFileWriter writer;
        RecordingListSyncService& sync = f.attachSync();
        finish(f.controller->addFolder("A"));
        finish(f.controller->addFolder("B"));
        const auto a = f.controller->folders()[0];
        const auto b = f.controller->folders()[1];
        ArmyListMetadata roster;
        roster.id = "r1";
        roster.name = "One";

        finish(f.controller->moveArmyListToFolder(roster, a));
        const qsizetype writes = writer.writes.size();
        const qsizetype calls = sync.calls.size();
        // Already there: nothing saved, no synchronisation asked for.
        finish(f.controller->moveArmyListToFolder(roster, a));
        QCOMPARE(writer.writes.size(), writes);
        QCOMPARE(sync.calls.size(), calls);
        // Filing in B leaves it in A.
        finish(f.controller->moveArmyListToFolder(roster, b));
        QCOMPARE(a->armyListIds, QStringList{"r1"});
        QCOMPARE(b->armyListIds, QStringList{"r1"});
        const FolderList stored = FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8());
        QCOMPARE(stored[0]->armyListIds, QStringList{"r1"});
        QCOMPARE(stored[1]->armyListIds, QStringList{"r1"});
    }

    // A dialog or form holds the folder it was given; a synchronisation pass
    // may replace the folders before the player files the roster.
    void filingUsesTheFolderAsItIsNow() {
        RosterLibraryFixture f;
        finish(f.controller->addFolder("A"));
        const auto picked = f.controller->folders()[0];
        ArmyListMetadata roster;
        roster.id = "r3";
        roster.name = "Three";

        // A copy with the same id stands in for a record replaced by a synchronisation pass, while
        // the variable picked still points at the old record.
        auto newer = std::make_shared<Folder>(*picked);
        newer->name = "Renamed elsewhere";
        newer->armyListIds = {"r1", "r2"};
        finish(f.controller->takeFoldersFromSync({newer}, false));
        // The controller looks the folder up by id, so the renamed record and its ids r1 and r2
        // are kept and r3 is appended. Nothing from the stale record survives.
        QVERIFY(!finish(f.controller->moveArmyListToFolder(roster, picked))->error);
        QCOMPARE(f.controller->folders().size(), 1);
        QCOMPARE(f.controller->folders()[0]->name, QStringLiteral("Renamed elsewhere"));
        QCOMPARE(f.controller->folders()[0]->armyListIds, (QStringList{"r1", "r2", "r3"}));
        const FolderList stored = FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8());
        QCOMPARE(stored[0]->armyListIds, (QStringList{"r1", "r2", "r3"}));

        // Deleted elsewhere: the filing fails, and nothing comes back.
        finish(f.controller->takeFoldersFromSync({}, false));
        roster.id = "r4";
        // The filing fails instead of adding the stale folder back.
        const auto outcome = finish(f.controller->moveArmyListToFolder(roster, picked));
        QVERIFY(outcome->error);
        QVERIFY(f.controller->folders().isEmpty());
    }

    // A folder change the folder file cannot take is not shown as done: the
    // screen keeps what the file keeps (and Add cannot make a second folder).
    void aFolderChangeThatCannotBeStoredIsUndone() {
        RosterLibraryFixture f;
        finish(f.controller->addFolder("A"));
        const auto a = f.controller->folders()[0];
        a->armyListIds = {"r1", "r2"};
        finish(f.controller->saveFolderEdit());
        FaultyFileWriter writer;
        RecordingNotifier notifier;
        // Set only after the first folder was stored, so the file holds A with r1 and r2 before
        // any failing edit.
        writer.failPathsContaining = QStringLiteral("folders.json");

        QVERIFY(finish(f.controller->addFolder("B"))->error);
        QCOMPARE(f.controller->folders().size(), 1);

        // Removing does not fail the task, but the ids come back and the player gets exactly one
        // snackbar with the failure text.
        finish(f.controller->removeArmyListFromFolder("r1", a->id));
        QCOMPARE(f.controller->folders()[0]->armyListIds, (QStringList{"r1", "r2"}));
        QCOMPARE(notifier.snackbars.size(), 1);
        QVERIFY(notifier.snackbars[0].message.startsWith(QStringLiteral("Failed to remove list from folder: ")));

        QVERIFY(finish(f.controller->deleteFolder(a->id))->error);
        QCOMPARE(f.controller->folders().size(), 1);
        QCOMPARE(f.controller->folders()[0]->id, a->id);

        // The file still holds the state from before the fault, matching the checks on memory
        // above.
        const FolderList stored = FolderFile::decode(readTextFile(f.data.filePath("folders.json")).toUtf8());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0]->armyListIds, (QStringList{"r1", "r2"}));
    }

    // A folder edit whose write of the folder file fails (a read-only file
    // system, a full disk, an I/O error when the file is synced) puts the
    // folders in memory back to what the file holds: a restart shows the
    // same, and making the edit again writes it (filing a roster again is
    // not "already in the folder").
    void aFolderEditTheFileCannotTakeLeavesMemoryAsTheDisk_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected"); // the folders on disk after the second try
        // Each expected value is in folderSummary form, e.g. "move into" gives "A:r1,r2,r3 B:r1"
        // because filing in B keeps r1 in A. Each of the seven edits is crossed with the three
        // faults, making 21 rows tagged "edit, fault".
        const QList<std::pair<QString, QString>> edits{{"add folder", "A:r1,r2,r3 B: C:"},
                                                       {"rename folder", "A:r1,r2,r3 Bee:"},
                                                       {"delete folder", "A:r1,r2,r3"},
                                                       {"move into", "A:r1,r2,r3 B:r1"},
                                                       {"remove from", "A:r2,r3 B:"},
                                                       {"delete roster", "A:r2,r3 B:"},
                                                       {"duplicate roster", "A:r1,r2,r3 B:copy"}};
        for (const auto& [edit, expected] : edits) {
            for (const char* fault : {"read-only", "full disk", "write error"})
                QTest::addRow("%s, %s", qPrintable(edit), fault)
                    << edit << QString::fromLatin1(fault) << expected;
        }
    }
    void aFolderEditTheFileCannotTakeLeavesMemoryAsTheDisk() {
        QFETCH(QString, edit);
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        // The read-only case runs twice. The outer run, seeing no read-only folder, prepares the
        // folders and reruns this same function and row in another process against that folder
        // mounted read-only. The inner run does the edits.
        if (fault == QLatin1String("read-only")) {
            const QString readOnly = ReadOnlyMount::folderOfThisRun();
            if (readOnly.isEmpty()) {
                RosterLibraryFixture f;
                setUpFolderEdits(f);
                const QString function = QString::fromLatin1(QTest::currentTestFunction());
                const QString tag = QString::fromLatin1(QTest::currentDataTag());
                const auto run = ReadOnlyMount::runFunction(f.data.path(), function + QLatin1Char(':') + tag);
                // An empty result means the mount could not be made, so the row is skipped rather
                // than failed.
                if (!run)
                    QSKIP("this system lets no test process mount a folder read-only");
                QVERIFY2(run->exitCode == 0, qPrintable(run->output));
                // An exit code of 0 alone is not enough: the child's output must show this exact
                // function and data tag passed, so a child that ran nothing cannot count as a
                // pass.
                QVERIFY2(run->output.contains(QStringLiteral("PASS   : TestAppControllerFolders::") +
                                              function + QLatin1Char('(') + tag + QLatin1Char(')')),
                         qPrintable(run->output));
                // After the child exits, the outer run reads the folder again to see the child's
                // retried edit on disk.
                QCOMPARE(folderSummary(foldersOnDisk()), expected);
                return;
            }
            // Inside: the folders written above, now on a read-only file
            // system; the roster folder stays writable, so an edit that
            // writes or removes a roster file first (a duplicate, a roster
            // deletion) gets as far as the folder file.
            QVERIFY(ReadOnlyMount::makeSubfolderWritable(QStringLiteral("army_lists")));
            RosterLibraryFixture f;
            // Set after the fixture is built and before the loads. The loads then read the folders
            // the outer run wrote there, as the next check confirms.
            qputenv("VANTREL_DATA_DIR", readOnly.toUtf8());
            finish(f.controller->loadArmyLists());
            finish(f.controller->loadFolders());
            QCOMPARE(folderSummary(f.controller->folders()), QStringLiteral("A:r1,r2,r3 B:"));
            bool writable = false;
            // The fault does nothing because the mount is already read-only. The mend remounts the
            // folder writable and records whether that worked.
            failThenRetry(
                *f.controller, edit, [] {}, [&writable] { writable = ReadOnlyMount::makeWritableAgain(); },
                expected);
            // Checked after failThenRetry so a remount that failed still fails this row.
            QVERIFY(writable);
            return;
        }

        RosterLibraryFixture f;
        setUpFolderEdits(f);
        if (fault == QLatin1String("full disk")) {
            // Without a file-size limit the full-disk fault cannot be made, so the row is skipped.
            if (!FileSizeLimit::isAvailable())
                QSKIP("no file-size limit on this system");
            // The writer is created inside the fault step, so the setup writes above run without
            // the limit. The mend step destroys it again before the retry.
            std::unique_ptr<DiskFullAtTheFolderFile> full;
            failThenRetry(
                *f.controller, edit, [&full] { full = std::make_unique<DiskFullAtTheFolderFile>(); },
                [&full] { full.reset(); }, expected);
        } else {
            std::unique_ptr<FaultyFileWriter> writer;
            failThenRetry(
                *f.controller, edit,
                [&writer] {
                    writer = std::make_unique<FaultyFileWriter>();
                    // Only the sync step of folders.json fails. The content is written but never
                    // committed, so the write fails late.
                    writer->failSyncOfPathsContaining = QStringLiteral("folders.json");
                },
                [&writer] { writer.reset(); }, expected);
        }
    }

    void deletingAFolderKeepsItsRosters() {
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster("r1", "One"));
        finish(f.controller->loadArmyLists());
        finish(f.controller->addFolder("A"));
        const auto a = f.controller->folders().first();
        // The roster is filed through its listed metadata, so deleting the folder is what removes
        // the filing.
        finish(f.controller->moveArmyListToFolder(f.controller->armyListMetadata().first(), a));
        finish(f.controller->deleteFolder(a->id));
        QVERIFY(f.controller->folders().isEmpty());
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QVERIFY(QFile::exists(f.rosterPath("r1")));
        // The file is rewritten as an empty array, not removed.
        QCOMPARE(readTextFile(f.data.filePath("folders.json")), QStringLiteral("[]"));
    }

    // Deleting the last folder while signed in confirms an empty folder
    // structure with the synchronisation once the deletion is stored, before
    // the folder pass is asked for again. A deletion the folder file cannot
    // take confirms nothing: the folder comes back, and a later pass must
    // not take the cloud's folders away.
    void deletingTheLastFolderConfirmsAnEmptyStructureOnlyOnceStored() {
        RosterLibraryFixture f;
        finish(f.controller->addFolder("A"));
        // Attached after the folder was added, so only calls made by the deletions are recorded.
        RecordingListSyncService& sync = f.attachSync();
        const QString id = f.controller->folders().first()->id;
        {
            FaultyFileWriter writer;
            writer.failPathsContaining = QStringLiteral("folders.json");
            QVERIFY(finish(f.controller->deleteFolder(id))->error);
        }
        QCOMPARE(f.controller->folders().size(), 1);
        // A deletion the file could not take must not tell the service the folder is gone.
        QVERIFY2(!sync.calls.contains("handleFolderDeletion " + id), qPrintable(sync.calls.join(", ")));

        sync.calls.clear();
        QVERIFY(!finish(f.controller->deleteFolder(id))->error);
        QVERIFY(f.controller->folders().isEmpty());
        // The order is fixed: a sync is requested, the deletion is confirmed once stored, then the
        // folder pass is asked for again.
        QCOMPARE(sync.calls,
                 (QStringList{"triggerFolderSync", "handleFolderDeletion " + id, "triggerFolderSync"}));
    }

    void renamingKeepsRosterIdsAndRereadsTheFile() {
        RosterLibraryFixture f;
        RecordingLog log;
        writeTextFile(f.data.filePath("folders.json"),
                      "[{\"id\":\"f1\",\"name\":\"Old\",\"armyListIds\":[\"a\",\"b\"]}]");
        finish(f.controller->loadFolders());
        const auto before = f.controller->folders().first();
        finish(f.controller->renameFolder("f1", "New"));
        QCOMPARE(folderNames(*f.controller), QStringList{"New"});
        QCOMPARE(f.controller->folders().first()->armyListIds, (QStringList{"a", "b"}));
        // Renaming replaces the records with ones read back from the file, so the old pointer no
        // longer matches.
        QVERIFY(f.controller->folders().first() != before); // read back from the file
        QVERIFY(log.lines.contains("FINE Renaming folder - preserved armyListIds: [a, b]"));
        // An unknown id changes nothing.
        finish(f.controller->renameFolder("nope", "X"));
        QCOMPARE(folderNames(*f.controller), QStringList{"New"});
    }

    void removingFromAnUnknownFolderStillSaves() {
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingListSyncService& sync = f.attachSync();
        // The unknown folder is logged as SEVERE, yet the file is still written, the sync is still
        // triggered, and the task reports no error.
        auto removed = finish(f.controller->removeArmyListFromFolder("r1", "nope"));
        QVERIFY(!removed->error);
        QVERIFY(log.lines.contains("SEVERE ERROR: Folder not found with ID nope"));
        QVERIFY(QFile::exists(f.data.filePath("folders.json")));
        QVERIFY(sync.calls.contains("triggerFolderSync"));
    }

    void removingFromAFolderNeverThrows() {
        RosterLibraryFixture f;
        finish(f.controller->addFolder("A"));
        const auto a = f.controller->folders().first();
        // The list is set with a repeated id to show how many occurrences a removal takes.
        a->armyListIds = {"r1", "r2", "r1"};
        finish(f.controller->removeArmyListFromFolder("r1", a->id));
        // Only the first "r1" is removed, so {"r1","r2","r1"} becomes {"r2","r1"}.
        QCOMPARE(a->armyListIds, (QStringList{"r2", "r1"}));
        QVERIFY(QFile::remove(f.data.filePath("folders.json")));
        // A directory replaces the file so the next save fails.
        QDir(f.data.path()).mkdir("folders.json");
        auto failed = finish(f.controller->removeArmyListFromFolder("r2", a->id));
        // The failed save is recorded in the error text only; the removal task itself still
        // succeeds.
        QVERIFY(!failed->error);
        QVERIFY(f.controller->errorMessageText().startsWith("Failed to save folders: "));
    }

    // --- The sort key ---------------------------------------------------------

    void theSortKeyIsCheckedStoredAndRead() {
        RosterLibraryFixture f;
        RecordingLog log;
        QSignalSpy changed(f.controller.get(), &AppController::allListsSortByChanged);
        // "points" is not accepted: the value stays at the default "lastModified", a warning is
        // logged, and no change signal is sent.
        f.controller->setAllListsSortBy("points");
        QCOMPARE(f.controller->allListsSortBy(), QStringLiteral("lastModified"));
        QVERIFY(log.lines.contains("WARNING Invalid All Lists sort preference: points"));
        QCOMPARE(changed.count(), 0);

        f.controller->setAllListsSortBy("force");
        QCOMPARE(f.controller->allListsSortBy(), QStringLiteral("force"));
        // The preference is stored in the background, so the test waits for the log line before
        // reading the storage backend.
        QVERIFY(spinUntil([&] { return log.lines.contains("FINE Saved All Lists sort preference: force"); }));
        QCOMPARE(f.services.backend->values.value(SecureStorageService::kAllListsSortBy),
                 QStringLiteral("force"));

        // Each pair is a stored value and what a fresh controller reads from it. A stored invalid
        // value falls back to "lastModified", while a valid one is kept.
        for (const auto& [stored, expected] : {std::pair<QString, QString>{"points", "lastModified"},
                                               std::pair<QString, QString>{"gameSystem", "gameSystem"}}) {
            RosterLibraryFixture g;
            g.services.backend->values.insert(SecureStorageService::kAllListsSortBy, stored);
            finish(g.controller->_loadAllListsSortPreference());
            QCOMPARE(g.controller->allListsSortBy(), expected);
        }
    }
};

// Runs the tests without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAppControllerFolders)
#include "tst_app_controller_folders.moc"
