// The roster library on a full disk: every save that does not fit reports
// its failure, and every file the player had stays byte for byte.

#include "controllers/app_controller.h"
#include "file_writer_fakes.h"
#include "parsers/army_list_parser.h"
#include "roster_library_support.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>

namespace {

// Relative path -> bytes of the rosters and the folder file.
QMap<QString, QByteArray> storedFiles(const RosterLibraryFixture& f) {
    // Rosters are keyed under "army_lists/" so the folder file's key cannot clash with a roster's.
    // A file that will not open is stored as a marker rather than left out, so comparing two maps
    // catches any file added, removed or changed.
    QMap<QString, QByteArray> files;
    // Only the top level of the roster folder is read. Hidden files are included, so one left
    // there by a write also changes the map.
    QDirIterator it(f.rosterDir(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QStringLiteral("army_lists/") + it.fileName(),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    // A missing folder file simply has no key; the tests check for it before they rely on it.
    QFile folders(f.data.filePath(QStringLiteral("folders.json")));
    if (folders.open(QIODevice::ReadOnly))
        files.insert(QStringLiteral("folders.json"), folders.readAll());
    return files;
}

// For a bool result, a failure is an error or a stored false. An outcome with neither an error nor
// a value counts as success, since value_or(true) reads it as true. For any other result type only
// the error is looked at.
template <typename T> bool failed(const std::shared_ptr<TaskOutcome<T>>& outcome) {
    if constexpr (std::is_same_v<T, bool>)
        return outcome->error || !outcome->value.value_or(true);
    else
        return bool(outcome->error);
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. Every test here needs writes to be cut short, so without the limit
    // none of them can show anything.
    void init() {
        if (!FileSizeLimit::isAvailable())
            QSKIP("no file-size limit on this system");
    }

    // Every row goes through the same setup and the same checks afterwards; only the write tried
    // under the limit differs.
    void everyWriteFailsAndKeepsTheFiles_data() {
        QTest::addColumn<QString>("operation");
        for (const char* operation : {"small roster save", "large roster save", "rename", "duplicate",
                                      "new folder", "rename folder", "delete"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void everyWriteFailsAndKeepsTheFiles() {
        QFETCH(QString, operation);
        // One roster, r1, is written straight to the roster folder and then loaded, so the
        // controller lists it before any write is refused.
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster(QStringLiteral("r1"), QStringLiteral("One"), QStringLiteral("wh40k-10e_main"),
                                   true));
        finish(f.controller->loadArmyLists());
        // Folder A is created, r1 is filed in it by editing the loaded folder in place, and the
        // edit is saved, so the folder file names r1 before any write is refused.
        finish(f.controller->addFolder(QStringLiteral("A")));
        const QString folderId = f.controller->folders().last()->id;
        f.controller->folders().last()->armyListIds = {QStringLiteral("r1")};
        finish(f.controller->saveFolderEdit());
        // Taken after every setup write, so it is what each refused write must leave untouched.
        const QMap<QString, QByteArray> before = storedFiles(f);
        QVERIFY(before.contains(QStringLiteral("folders.json")));
        QVERIFY(before.value(QStringLiteral("folders.json")).contains("r1"));

        RecordingNotifier notifier;
        bool didFail = false;
        {
            // A limit of 0 lets no written byte through. The limit is held only inside this block,
            // so the reads and the reload after it run without it.
            FileSizeLimit limit(0);
            if (operation == QLatin1String("small roster save") || operation == QLatin1String("large roster save")) {
                auto roster = std::make_shared<ArmyList>(f.readRoster(QStringLiteral("r1")));
                roster->name = QStringLiteral("Changed");
                if (operation.startsWith(QLatin1String("large")))
                    roster->setNamedNote(QStringLiteral("Long"), QString(400 * 1024, QLatin1Char('x')));
                didFail = failed(finish(f.controller->saveArmyList(roster)));
            } else if (operation == QLatin1String("rename")) {
                didFail = failed(finish(f.controller->renameArmyList(QStringLiteral("r1"), QStringLiteral("New"))));
            } else if (operation == QLatin1String("duplicate")) {
                didFail = failed(finish(
                    f.controller->duplicateArmyList(QStringLiteral("r1"), QStringLiteral("Copy"), folderId)));
            } else if (operation == QLatin1String("delete")) {
                // The folder file cannot drop the roster: the roster stays,
                // filed, and the player is told.
                finish(f.controller->deleteArmyList(QStringLiteral("r1")));
                // The delete gives no outcome that failed() can read, so its failure is read from
                // the controller's error message instead.
                didFail = f.controller->errorMessage().value_or(QString()).startsWith(
                    QStringLiteral("Failed to delete army list: "));
                QCOMPARE(notifier.snackbars.size(), 1);
                // The folder in memory still files r1, just as the folder file on disk does.
                QVERIFY(f.controller->folders().last()->armyListIds.contains(QStringLiteral("r1")));
            } else if (operation == QLatin1String("new folder")) {
                didFail = failed(finish(f.controller->addFolder(QStringLiteral("B"))));
            } else {
                didFail = failed(finish(f.controller->renameFolder(folderId, QStringLiteral("Renamed"))));
            }
        }
        // Every row must have reported its failure.
        QVERIFY(didFail);
        // Only the two save rows check the snackbar here; the delete row counted its own inside
        // the block.
        if (operation.endsWith(QLatin1String("roster save"))) {
            // No screen reports an edit's save: the controller tells the player, once.
            QCOMPARE(notifier.snackbars.size(), 1);
            QCOMPARE(notifier.snackbars.first().title, QStringLiteral("Error"));
            QVERIFY(notifier.snackbars.first().isError);
        }
        // Byte for byte, with no file added or taken away.
        QCOMPARE(storedFiles(f), before);
        // What is listed still reads as it was.
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        // The in-memory metadata keeps the old name before any reload.
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("One"));
        // Reading the library again from disk must give the same list and the same name.
        finish(f.controller->loadArmyLists());
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QCOMPARE(f.readRoster(QStringLiteral("r1")).name, QStringLiteral("One"));
    }

    // The copy is written, but the folder file does not fit: the copy stays
    // listed, unfiled (the folder file does not name it, and neither does
    // the folder), and the player reads what happened and the system's
    // reason, not that the duplicate failed.
    void aDuplicateWhoseFolderFileDoesNotFitIsKeptUnfiled() {
        // Under the limit the roster copy fits but the larger folder file does not, so the
        // duplicate half succeeds.
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster(QStringLiteral("r1"), QStringLiteral("One")));
        finish(f.controller->loadArmyLists());
        FolderList folders{std::make_shared<Folder>(QStringLiteral("fa"), QStringLiteral("A"),
                                                    QStringList{QStringLiteral("r1")})};
        // A folder file larger than a roster file.
        const qint64 rosterSize = QFileInfo(f.rosterPath(QStringLiteral("r1"))).size();
        // The filler count grows with the roster's size so that the folder file stays the larger
        // one. For a 4000-byte roster, 2 + 4000 / 40 gives 102 filler folders.
        for (int i = 0; i < 2 + rosterSize / 40; ++i)
            folders.append(std::make_shared<Folder>(QStringLiteral("filler-%1").arg(i),
                                                    QStringLiteral("A folder with a long name %1").arg(i)));
        const QString folderFile = f.data.filePath(QStringLiteral("folders.json"));
        // Written straight to disk and then loaded, so the controller holds these folders before
        // the limit is set.
        writeTextFile(folderFile, FolderFile::encode(folders));
        finish(f.controller->loadFolders());
        const QByteArray foldersBefore = storedFiles(f).value(QStringLiteral("folders.json"));
        // 512 bytes above a roster's size leaves room for the copy. The check below makes sure the
        // folder file is more than 512 bytes past the limit. With the 4000-byte roster, the limit
        // is 4512 and the folder file must be over 5024 bytes.
        const qint64 limit = rosterSize + 512;
        QVERIFY(foldersBefore.size() > limit + 512);

        RecordingNotifier notifier;
        {
            FileSizeLimit full(limit);
            auto duplicated = finish(f.controller->duplicateArmyList(
                QStringLiteral("r1"), QStringLiteral("Copy"), QStringLiteral("fa")));
            // The duplicate as a whole succeeds; the folder failure shows only in the snackbar and
            // the error message.
            QVERIFY2(!duplicated->error, qPrintable(duplicated->errorMessage()));
        }
        QCOMPARE(f.listedIds().size(), 2);
        // The copy's id is taken as the last one listed.
        const QString copy = f.listedIds().last();
        QCOMPARE(f.readRoster(copy).name, QStringLiteral("Copy"));
        // Folder A keeps only r1 in memory, matching the unchanged folder file checked next.
        QCOMPARE(f.controller->folders().first()->armyListIds, QStringList{QStringLiteral("r1")});
        QCOMPARE(storedFiles(f).value(QStringLiteral("folders.json")), foldersBefore);

        QCOMPARE(notifier.snackbars.size(), 1);
        const Snackbar& shown = notifier.snackbars.first();
        QCOMPARE(shown.title, QStringLiteral("Error"));
        QVERIFY(shown.isError);
        // The message names the copy and the folder first, then gives the system's reason.
        const QString said = QStringLiteral("Saved the copy \"Copy\", but could not file it in \"A\": ");
        QVERIFY2(shown.message.startsWith(said), qPrintable(shown.message));
        // The reason carries the system's text for EFBIG, the error for a file past the size
        // limit, and then the folder file's path in quotes.
        QVERIFY2(shown.message.contains(QStringLiteral("Cannot write file: ") + qt_error_string(EFBIG) +
                                        QStringLiteral(", path = '") + folderFile + QLatin1Char('\'')),
                 qPrintable(shown.message));
        // The controller keeps the same text as its error message.
        QCOMPARE(f.controller->errorMessage().value_or(QString()), shown.message);
        // Read again from the disk (as the home screen does after a duplicate): still there.
        finish(f.controller->loadArmyLists());
        QVERIFY(f.listedIds().contains(copy));
    }

    // The player reads why: the system's reason, not "Unknown error".
    void aDeferredSaveThatFailsIsShown_data() {
        // free is the size limit in bytes, and notes is the number of 400-character notes added to
        // the roster.
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("notes");
        // With nothing allowed through, even a small roster fails on its first write.
        QTest::newRow("small roster, nothing fits") << qint64(0) << 0;
        // Larger than the file's buffer: written straight through, cut short.
        QTest::newRow("large roster, part fits") << qint64(32 * 1024) << 400;
    }
    void aDeferredSaveThatFailsIsShown() {
        QFETCH(qint64, free);
        QFETCH(int, notes);
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster(QStringLiteral("r1"), QStringLiteral("One"), QStringLiteral("wh40k-10e_main"),
                                   true));
        finish(f.controller->loadArmyLists());
        RecordingNotifier notifier;
        {
            FileSizeLimit limit(free);
            auto roster = std::make_shared<ArmyList>(f.readRoster(QStringLiteral("r1")));
            roster->name = QStringLiteral("Changed");
            for (int i = 0; i < notes; ++i)
                roster->setNamedNote(QStringLiteral("Note %1").arg(i), QString(400, QLatin1Char('x')));
            // 400 notes of 400 characters come to 160,000 bytes of note text alone. That is over
            // four times the 32 KiB limit of 131,072 bytes, so part of the file fits and the rest
            // is cut off.
            if (notes > 0)
                QVERIFY(ArmyListParser::generateXmlUtf8(*roster).size() > 4 * free);
            // An edit's save waits for the event loop; a closing screen flushes it.
            f.controller->scheduleArmyListSave(roster, false);
            // Flushing runs the scheduled save at once, while the limit still holds.
            finish(f.controller->flushPendingSave(QStringLiteral("r1")));
        }
        // Exactly one snackbar, carrying the save's prefix and then the system's EFBIG text
        // followed by a comma.
        QCOMPARE(notifier.snackbars.size(), 1);
        QVERIFY2(notifier.snackbars.first().message.startsWith(QStringLiteral("Failed to save army list: ")),
                 qPrintable(notifier.snackbars.first().message));
        QVERIFY2(notifier.snackbars.first().message.contains(QStringLiteral("Cannot write file: ") +
                                                             qt_error_string(EFBIG) + QLatin1Char(',')),
                 qPrintable(notifier.snackbars.first().message));
        // Whether nothing or part of the new file was written, r1 on disk keeps its old name.
        QCOMPARE(f.readRoster(QStringLiteral("r1")).name, QStringLiteral("One"));
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
