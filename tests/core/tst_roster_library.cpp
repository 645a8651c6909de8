// The roster library: listing the roster folder, saving, reading back,
// refreshing, and every way a bad file or a failed write could lose a roster.

#include "controllers/app_controller.h"
#include "file_writer_fakes.h"
#include "parsers/army_list_parser.h"
#include "roster_library_support.h"
#include "unreadable_path.h"
#include "utils/roster_files.h"
#include "utils/storage_utils.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// Formats the summary line logged at the end of a listing. Tests prefix "INFO " when matching it
// in the log.
QString processedLine(int files, int valid, int parseErrors, int deleted) {
    return QStringLiteral("✅ Processed %1 files: %2 valid lists, %3 parse errors, %4 deleted lists skipped")
        .arg(files)
        .arg(valid)
        .arg(parseErrors)
        .arg(deleted);
}

void setFileTime(const QString& path, const QDateTime& time) {
    // The file must be open to set its time. ReadWrite leaves the content as it is.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QStringList filesIn(const QString& dir) {
    // Hidden files are included and the list is sorted by name, so any extra file shows up in the
    // comparisons.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestRosterLibrary : public QObject {
    Q_OBJECT
private slots:
    // --- Listing --------------------------------------------------------------

    void listingAPreparedFolder() {
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingConsole console;
        // Records every file write, so the test can tell which rosters the listing rewrote.
        FaultyFileWriter writer; // records writes, fails none
        f.writeRoster(sampleRoster("good", "Good"));
        // These two rosters have a game-system name that needs correcting: one with the legacy
        // branch and one with the bare name.
        f.writeRoster(sampleRoster("legacy", "Legacy", "wh40k-10e_Quillmoss"));
        f.writeRoster(sampleRoster("bare", "Bare", "wh40k-10e"));
        // Not ".xml", so the file is never counted or read.
        f.writeRosterFile("notes.txt", "just some text, no roster here");
        // A name of only spaces is treated as no name.
        f.writeRoster(sampleRoster("noname", "  "));
        f.writeRosterFile("empty.xml", "");
        // Binary content under a non-roster extension. The file is never opened.
        f.writeRosterFile("binary.bin", QByteArray("\x00\x9f\xff\x01</rost", 13));
        QByteArray latin1 = ArmyListParser::generateXml(sampleRoster("latin", "Caf_")).toUtf8();
        // Swaps in a byte that is not valid UTF-8, so the file fails to decode.
        latin1.replace("Caf_", "Caf\xe9");
        f.writeRosterFile("latin.xml", latin1);
        const QByteArray whole = ArmyListParser::generateXml(sampleRoster("cut", "Cut")).toUtf8();
        // Only the first half is written, so the closing tag is missing.
        f.writeRosterFile("truncated.xml", whole.left(whole.size() / 2));
        f.writeRosterFile("malformed.xml", "<roster id=\"m\" name=\"M\"><forces></roster>");
        // A folder with a roster file's name is not counted as a file.
        QDir(f.rosterDir()).mkdir("a-folder.xml");
        const QStringList before = filesIn(f.rosterDir());

        finish(f.controller->loadArmyLists());

        // Eight ".xml" files are processed. Three are valid: good, legacy and bare. Five are parse
        // errors: noname, empty, latin, truncated and malformed. The folder, notes.txt and
        // binary.bin are not counted.
        QVERIFY2(log.lines.contains("INFO " + processedLine(8, 3, 5, 0)), qPrintable(log.lines.join('\n')));
        QCOMPARE(f.listedIds(), (QStringList{"bare", "good", "legacy"}));
        // Every listed summary carries the corrected game-system name.
        for (const ArmyListMetadata& entry : f.controller->armyListMetadata())
            QCOMPARE(entry.gameSystemName, QStringLiteral("wh40k-10e_main"));
        // The two fixed rosters are rewritten with the fixed name; nothing else is.
        QCOMPARE(writer.writes, (QStringList{f.rosterPath("bare"), f.rosterPath("legacy")}));
        QCOMPARE(f.readRoster("legacy").gameSystemName, QStringLiteral("wh40k-10e_main"));
        QCOMPARE(f.readRoster("bare").gameSystemName, QStringLiteral("wh40k-10e_main"));
        QVERIFY(log.lines.contains("WARNING ⚠️ File does not contain valid roster XML: " + f.rosterDir() +
                                   "/empty.xml"));
        // Files that are not roster files are not read at all.
        QVERIFY(!log.mentions("notes.txt"));
        QVERIFY(!log.mentions("binary.bin"));
        QVERIFY(
            log.lines.contains("WARNING ⚠️ Skipping list with empty name: " + f.rosterPath("noname")));
        QVERIFY(log.mentions("❌ Failed to read file: " + f.rosterPath("latin")));
        QVERIFY(log.mentions("❌ Failed to parse metadata for file: " + f.rosterPath("malformed")));
        // Bad files are counted and kept, never deleted; no error text for the screens.
        QCOMPARE(filesIn(f.rosterDir()), before);
        QVERIFY(!f.controller->errorMessage());
        QVERIFY(!f.controller->isLoadingLists());
        // The summary count and the last log line mark the normal end of the listing.
        QVERIFY(log.lines.contains("INFO 📊 Army list metadata updated: 3 lists"));
        QCOMPARE(log.lines.last(), QStringLiteral("INFO === ARMY LISTS LOADING COMPLETE ==="));
    }

    void theGameSystemFix_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("fixed");
        // The legacy branch word is replaced by "main" wherever it stands, so a name made of it
        // twice becomes "main_main". A name without a branch part gets "_main" added, even when
        // empty. Any other branch is kept.
        QTest::newRow("legacy branch") << "wh40k-10e_Quillmoss"
                                       << "wh40k-10e_main";
        QTest::newRow("bare repository") << "wh40k-10e"
                                         << "wh40k-10e_main";
        QTest::newRow("empty") << ""
                               << "_main";
        QTest::newRow("other branch") << "horus-heresy_dev"
                                      << "horus-heresy_dev";
        QTest::newRow("legacy word twice") << "Quillmoss_Quillmoss"
                                           << "main_main";
    }
    void theGameSystemFix() {
        QFETCH(QString, stored);
        QFETCH(QString, fixed);
        QCOMPARE(AppController::fixGameSystemName(stored), fixed);
    }

    void theFixReportsTheRewriteUnlessReloading() {
        // Both kinds of load rewrite the file. Only a load that is not a reload reports the change
        // to the synchronisation.
        for (const bool isReload : {false, true}) {
            RosterLibraryFixture f;
            RecordingListSyncService& sync = f.attachSync();
            f.writeRoster(sampleRoster("legacy", "Legacy", "wh40k-10e_Quillmoss"));
            finish(f.controller->loadArmyLists(isReload));
            QCOMPARE(f.readRoster("legacy").gameSystemName, QStringLiteral("wh40k-10e_main"));
            QCOMPARE(sync.count("markListModified"), isReload ? 0 : 1);
        }
    }

    void aRosterEndSplitAcrossTwoPiecesIsFound() {
        RosterLibraryFixture f;
        const QString text = ArmyListParser::generateXml(sampleRoster("split", "Split"));
        const qsizetype declarationEnd = text.indexOf('\n') + 1;
        const qsizetype rosterEnd = text.indexOf("</roster>");
        // Pad after the declaration so that "</roster>" starts 4 bytes before
        // the end of the first piece.
        const qsizetype pad = AppController::kListingChunkBytes - 4 - rosterEnd - 7;
        // pad must be positive: the unpadded roster has to end before the first piece does.
        QVERIFY(pad > 0);
        QString padded = text;
        // The comment adds pad + 7 characters before the tag ("<!--", the x's and "-->"), moving
        // the tag from rosterEnd to kListingChunkBytes - 4. For example, with a 4096-byte piece
        // and rosterEnd 300, pad is 3785 and the tag starts at 4092.
        padded.insert(declarationEnd, "<!--" + QString(pad, 'x') + "-->");
        // Characters count as bytes only while the text is ASCII, which the check below confirms.
        // The comment appended after the roster is never closed.
        const QByteArray bytes = padded.toUtf8() + "\n<!-- trailing text that is never read";
        QCOMPARE(bytes.indexOf("</roster>"), AppController::kListingChunkBytes - 4);
        f.writeRosterFile("split.xml", bytes);

        finish(f.controller->loadArmyLists());
        QCOMPARE(f.listedIds(), QStringList{"split"});
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("Split"));
        QCOMPARE(f.controller->armyListMetadata().first().forceName, std::optional<QString>("Army Roster"));
    }

    // Every roster the full reader reads is listed, however its text is
    // shaped (the quick read stops at the first "</roster>"), with the
    // summary the full reader gives; text that is no roster is not.
    void unusualShapesAreListed_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("listed");
        // Four shapes must be listed and two must not.
        for (const char* shape : {"plain", "self-closing", "comment", "cdata"})
            QTest::newRow(shape) << QString::fromLatin1(shape) << true;
        QTest::newRow("other root") << QStringLiteral("other root") << false;
        QTest::newRow("malformed") << QStringLiteral("malformed") << false;
    }
    void unusualShapesAreListed() {
        QFETCH(QString, shape);
        QFETCH(bool, listed);
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingConsole console;
        // r1 takes the shape under test. r2 is a plain roster that is always listed.
        f.writeRosterFile("r1.xml", rosterShape(shape, "r1", "Shaped"));
        f.writeRoster(sampleRoster("r2", "Plain"));

        finish(f.controller->loadArmyLists());
        // Two files are processed either way. A shape that is no roster counts as a parse error.
        QVERIFY2(log.lines.contains("INFO " + processedLine(2, listed ? 2 : 1, listed ? 0 : 1, 0)),
                 qPrintable(log.lines.join('\n')));
        if (!listed) {
            QCOMPARE(f.listedIds(), QStringList{"r2"});
            return;
        }
        QCOMPARE(f.listedIds(), (QStringList{"r1", "r2"}));
        const ArmyListMetadata& entry = f.controller->armyListMetadata().first();
        // The quick summary must match what the full reader gives for the same file.
        auto opened = finish(f.controller->loadFullArmyList("r1"));
        QVERIFY(!opened->error);
        const ArmyListMetadata full = ArmyListMetadata::fromArmyList(**opened->value);
        QCOMPARE(entry.name, QStringLiteral("Shaped"));
        QCOMPARE(entry.name, full.name);
        QCOMPARE(entry.catalogue, full.catalogue);
        QCOMPARE(entry.gameSystemName, full.gameSystemName);
        QCOMPARE(entry.points, full.points);
        // Only the self-closing shape has no force name.
        QCOMPARE(entry.forceName, shape == QLatin1String("self-closing")
                                      ? std::nullopt
                                      : std::optional<QString>("Army Roster"));
    }

    void lastModifiedIsTheLaterOfFileAndRecordedTime_data() {
        QTest::addColumn<QDateTime>("fileTime");
        QTest::addColumn<QDateTime>("recorded"); // invalid: none recorded
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("recorded later") << utcTime(10, 0) << utcTime(10, 5) << utcTime(10, 5);
        QTest::newRow("file later") << utcTime(10, 5) << utcTime(10, 0) << utcTime(10, 5);
        QTest::newRow("nothing recorded") << utcTime(10, 5) << QDateTime() << utcTime(10, 5);
    }
    void lastModifiedIsTheLaterOfFileAndRecordedTime() {
        QFETCH(QDateTime, fileTime);
        QFETCH(QDateTime, recorded);
        QFETCH(QDateTime, expected);
        RosterLibraryFixture f;
        RecordingListSyncService& sync = f.attachSync();
        // An invalid time means nothing is recorded for r1.
        if (recorded.isValid())
            sync.setLastModifiedTime("r1", toTimePoint(recorded));
        f.writeRoster(sampleRoster("r1", "One"));
        // The time is set after writing, since writing the file changes it.
        setFileTime(f.rosterPath("r1"), fileTime);
        finish(f.controller->loadArmyLists());
        // The listed time is the later of the two, which is 10:05 in every row.
        QCOMPARE(f.controller->armyListMetadata().first().lastModified, std::optional(toTimePoint(expected)));
    }

    void deletedRosterMarkersRemoveTheirFiles() {
        {
            RosterLibraryFixture f;
            RecordingLog log;
            // gone is marked deleted before listing. Its file is removed, and it is counted among
            // the deleted lists skipped.
            f.attachSync().addDeletedList("gone");
            f.writeRoster(sampleRoster("gone", "Gone"));
            f.writeRoster(sampleRoster("kept", "Kept"));
            finish(f.controller->loadArmyLists());
            QCOMPARE(f.listedIds(), QStringList{"kept"});
            QVERIFY(!QFile::exists(f.rosterPath("gone")));
            QVERIFY(log.lines.contains("INFO " + processedLine(2, 1, 0, 1)));
            QVERIFY(log.lines.contains("INFO 🗑️ Removed deleted list file from filesystem: gone"));
        }
        {
            // A marked roster the synchronisation still keeps (open in the
            // editor, or holding changes never synchronised) is not listed,
            // and its file stays.
            RosterLibraryFixture f;
            RecordingLog log;
            RecordingListSyncService& sync = f.attachSync();
            sync.addDeletedList("open");
            sync.addDeletedList("gone");
            // open is marked too, but the synchronisation keeps its file.
            sync.keptMarkedFiles.insert("open");
            f.writeRoster(sampleRoster("open", "Open"));
            f.writeRoster(sampleRoster("gone", "Gone"));
            f.writeRoster(sampleRoster("kept", "Kept"));
            finish(f.controller->loadArmyLists());
            QCOMPARE(f.listedIds(), QStringList{"kept"});
            QVERIFY(QFile::exists(f.rosterPath("open")));
            QVERIFY(!QFile::exists(f.rosterPath("gone")));
            // The synchronisation is asked once for each marked roster, open and gone.
            QCOMPARE(sync.count("keepsMarkedRosterFile"), 2);
            QVERIFY(!log.lines.contains("INFO 🗑️ Removed deleted list file from filesystem: open"));
        }
        {
            // Without a synchronisation service nothing is a deleted roster.
            RosterLibraryFixture f;
            f.writeRoster(sampleRoster("gone", "Gone"));
            finish(f.controller->loadArmyLists());
            QCOMPARE(f.listedIds(), QStringList{"gone"});
        }
    }

    void aSecondLoadWhileOneRunsReturnsAtOnce() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        // The first load waits in the report of its game-system fix.
        f.attachSync().markDelay = Milliseconds(1000);
        // The bare game-system name needs correcting, so the load reports it and waits 1000 ms in
        // that report.
        f.writeRoster(sampleRoster("legacy", "Legacy", "wh40k-10e"));
        auto first = startTask(f.controller->loadArmyLists());
        time.settle();
        // After settling, the first load is still waiting in that report.
        QVERIFY(!first->done);
        QVERIFY(f.controller->isLoadingLists());

        // A second load ends at once with a log line, and the first keeps running.
        auto second = startTask(f.controller->loadArmyLists());
        QVERIFY(second->done);
        QVERIFY(log.lines.contains("INFO List load already in progress, skipping"));
        QVERIFY(!first->done);

        time.advance(Milliseconds(1000));
        QVERIFY(waitUntilDone(first));
        QCOMPARE(f.listedIds(), QStringList{"legacy"});
        QVERIFY(!f.controller->isLoadingLists());
        // The listing itself started only once.
        QCOMPARE(log.messages(Level::Info).count("=== STARTING ARMY LISTS LOADING ==="), 1);
    }

    // Rosters added or deleted while a listing runs (it read the folder
    // before them): the listing runs once more, and the list ends as the
    // folder is.
    void changesDuringAListingAreListed() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        f.writeRoster(sampleRoster("other", "Other"));
        finish(f.controller->loadArmyLists());
        // The next listing waits in the report of its game-system fix.
        f.attachSync().markDelay = Milliseconds(1000);
        f.writeRoster(sampleRoster("legacy", "Legacy", "wh40k-10e"));
        auto first = startTask(f.controller->loadArmyLists());
        time.settle();
        QVERIFY(!first->done);

        // added appears after the first listing read the folder. The load asked for now returns at
        // once, and other is deleted while the listing still waits.
        f.writeRoster(sampleRoster("added", "Added"));
        QVERIFY(startTask(f.controller->loadArmyLists())->done);
        auto deleted = startTask(f.controller->deleteArmyList("other"));
        time.settle();
        // Time moves on twice, so that both the listing and the deletion finish.
        time.advance(Milliseconds(1000));
        QVERIFY(waitUntilDone(first));
        time.advance(Milliseconds(1000));
        QVERIFY(waitUntilDone(deleted));
        QStringList listed = f.listedIds();
        listed.sort();
        // Neither the new roster nor the deletion is missed: the list ends as the folder is.
        QCOMPARE(listed, (QStringList{"added", "legacy"}));
        QVERIFY(log.lines.contains("INFO Rosters changed while they were listed - listing again"));
    }

    // The listing never runs inside the call that starts it: the event loop
    // gets its turn (a frame is drawn) before any file is read.
    void theListingStartsOnALaterTurnOfTheEventLoop() {
        RosterLibraryFixture f;
        RecordingLog log;
        f.writeRoster(sampleRoster("r1", "One"));
        f.writeRosterFile("broken.xml", "<roster id=\"b\" name=\"B\"");
        auto load = startTask(f.controller->loadArmyLists());
        // The starting call returns before any file is read, so the directory check has not logged
        // yet.
        QVERIFY(!load->done);
        QVERIFY(f.controller->isLoadingLists());
        QVERIFY(!log.lines.contains("INFO 📁 Army lists directory exists: true"));
        QVERIFY(waitUntilDone(load));
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        // broken.xml never closes its tag and counts as one parse error.
        QVERIFY(log.lines.contains(
            "INFO ✅ Processed 2 files: 1 valid lists, 1 parse errors, 0 deleted lists skipped"));
    }

    void aMissingFolderLeavesTheListWhileARefreshEmptiesIt() {
        RosterLibraryFixture f;
        RecordingLog log;
        f.writeRoster(sampleRoster("r1", "One"));
        finish(f.controller->loadArmyLists());
        QVERIFY(QDir(f.data.filePath("army_lists")).removeRecursively());

        finish(f.controller->loadArmyLists());
        // A load that finds no folder warns and keeps the list it had.
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QVERIFY(log.lines.contains("WARNING ⚠️ Army lists directory does not exist: " +
                                   f.data.filePath("army_lists")));

        finish(f.controller->refreshArmyListMetadata());
        // A refresh of the same missing folder leaves the list empty.
        QVERIFY(f.listedIds().isEmpty());
    }

    // A roster folder that cannot be listed says why, in the system's words.
    void aFolderThatCannotBeListedSaysWhy() {
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster("r1", "One"));
        const QString folder = f.rosterDir();
        UnreadablePath unreadable(folder);
        // Some environments cannot deny reading a folder, and the test is skipped there.
        if (!unreadable.active())
            QSKIP("no folder can be made unreadable here");
        finish(f.controller->loadArmyLists());
        // The reason is read before release() restores access.
        const QString reason = unreadable.systemReason();
        unreadable.release();
        QVERIFY(!reason.isEmpty());
        // The error names the system's reason and the folder path.
        QCOMPARE(
            f.controller->errorMessageText(),
            QStringLiteral("Failed to load army lists: Exception: Cannot list directory: %1, path = '%2'")
                .arg(reason, folder));
        QVERIFY(f.listedIds().isEmpty());
    }

    void aHostileIdInsideAFileNeverLeavesTheRosterFolder() {
        RosterLibraryFixture f;
        RecordingLog log;
        FaultyFileWriter writer;
        // The id inside names a file outside the folder, and the game-system
        // fix would read and rewrite "<id>.xml".
        writeTextFile(f.data.filePath("outside.xml"),
                      ArmyListParser::generateXml(sampleRoster("outside", "Outside", "x")).toUtf8());
        // hostile.xml holds a roster whose id is "../outside". Its game system "x" also needs
        // correcting, and the correction writes to "<id>.xml".
        f.writeRoster(sampleRoster("../outside", "Hostile", "x"), "hostile.xml");
        finish(f.controller->loadArmyLists());
        // The id is refused before any write: nothing is written, an error is logged, and
        // outside.xml still says "x".
        QVERIFY(writer.writes.isEmpty());
        QVERIFY(log.mentions("❌ Failed to update army list file: "));
        QVERIFY(log.mentions("Invalid roster id: ../outside"));
        QCOMPARE(ArmyListParser::parseArmyList(readTextFile(f.data.filePath("outside.xml"))).gameSystemName,
                 QStringLiteral("x"));
    }

    void filePathsStayInsideTheRosterFolder_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("importable");
        // safe means filePath builds "<folder>/<id>.xml". importable is stricter: "a.b" and 65
        // characters make safe paths but are not importable ids, while 64 characters are both.
        // Both refuse empty ids, dot names, separators, absolute paths, spaces and line feeds, and
        // filePath throws AppException for them.
        QTest::newRow("generated") << "m1x7q2ab-3k-9z" << true << true;
        QTest::newRow("underscore") << "a_b" << true << true;
        QTest::newRow("dotted") << "a.b" << true << false;
        QTest::newRow("64 characters") << QString(64, 'a') << true << true;
        QTest::newRow("65 characters") << QString(65, 'a') << true << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("dot") << "." << false << false;
        QTest::newRow("dot dot") << ".." << false << false;
        QTest::newRow("parent") << "../x" << false << false;
        QTest::newRow("slash") << "a/b" << false << false;
        QTest::newRow("backslash") << "a\\b" << false << false;
        QTest::newRow("absolute") << "/etc/passwd" << false << false;
        QTest::newRow("space") << "a b" << false << false;
        QTest::newRow("line feed") << "a\nb" << false << false;
    }
    void filePathsStayInsideTheRosterFolder() {
        QFETCH(QString, id);
        QFETCH(bool, safe);
        QFETCH(bool, importable);
        QCOMPARE(RosterFiles::isImportableId(id), importable);
        if (safe)
            QCOMPARE(RosterFiles::filePath("/data/army_lists", id), "/data/army_lists/" + id + ".xml");
        else
            QVERIFY_THROWS_EXCEPTION(AppException, RosterFiles::filePath("/data/army_lists", id));
    }

    void rosterTextMustBeUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // null: refused
        QTest::newRow("plain") << QByteArray("<roster/>") << QStringLiteral("<roster/>");
        // A leading byte-order mark is dropped from the text. Every row with invalid UTF-8 must
        // throw rather than decode.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xef\xbb\xbfok") << QStringLiteral("ok");
        QTest::newRow("multi-byte") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
        QTest::newRow("latin-1 byte") << QByteArray("caf\xe9!") << QString();
        QTest::newRow("cut-off sequence at the end") << QByteArray("caf\xc3") << QString();
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << QString();
    }
    void rosterTextMustBeUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        if (text.isNull())
            QVERIFY_THROWS_EXCEPTION(AppException, RosterFiles::decodeUtf8(bytes));
        else
            QCOMPARE(RosterFiles::decodeUtf8(bytes), text);
    }

    // --- Saving ---------------------------------------------------------------

    void aFailedFirstWriteIsRetried100msLater() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        FaultyFileWriter writer;
        // Only the first write fails.
        writer.failNext = 1;
        auto save =
            startTask(f.controller->saveArmyList(std::make_shared<ArmyList>(sampleRoster("r1", "One"))));
        // The failed attempt has been logged, and the save now waits 100 ms before its second try.
        time.settle();
        QVERIFY(!save->done);
        const QStringList warnings = log.messages(Level::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith("File save retry 1 for r1 after Exception: Disk full") &&
                     warnings.first().endsWith(", waiting 100ms"),
                 qPrintable(warnings.first()));
        // At 99 ms the retry has not run. At 100 ms it runs and the save succeeds.
        time.advance(Milliseconds(99));
        QVERIFY(!save->done);
        time.advance(Milliseconds(1));
        QVERIFY(waitUntilDone(save));
        QCOMPARE(save->value, std::optional(true));
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("One"));
        // A successful retry leaves no error for the screens.
        QVERIFY(!f.controller->errorMessage());
        QVERIFY(log.lines.contains("INFO Army list saved successfully: One"));
    }

    void threeFailedWritesReportTheFailureAndKeepTheFile() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingLog log;
        RecordingListSyncService& sync = f.attachSync();
        f.writeRoster(sampleRoster("r1", "Old"));
        FaultyFileWriter writer;
        // Three failures use up every attempt.
        writer.failNext = 3;
        auto save =
            startTask(f.controller->saveArmyList(std::make_shared<ArmyList>(sampleRoster("r1", "New"))));
        // The save waits 100 ms after the first failure and 200 ms after the second, 300 ms in
        // all. That gives three writes but only two retry warnings, because the third failure ends
        // the save.
        time.advance(Milliseconds(300));
        QVERIFY(waitUntilDone(save));
        QCOMPARE(save->value, std::optional(false));
        QCOMPARE(writer.writes.size(), 3);
        QCOMPARE(log.messages(Level::Warning).size(), 2);
        QVERIFY(log.messages(Level::Warning).last().endsWith(", waiting 200ms"));
        QVERIFY(
            f.controller->errorMessageText().startsWith("Failed to save army list: Exception: Disk full"));
        QVERIFY(
            log.messages(Level::Severe).first().startsWith("Error saving army list: Exception: Disk full"));
        // The earlier file is kept, and nothing is reported to the synchronisation.
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("Old"));
        QVERIFY(sync.calls.isEmpty());
    }

    void aWriteKilledHalfWayLeavesTheOldFileWhole() {
        VirtualTime time;
        RosterLibraryFixture f;
        const ArmyList old = sampleRoster("r1", "Old", "wh40k-10e_main", true);
        f.writeRoster(old);
        const QString before = readTextFile(f.rosterPath("r1"));
        FaultyFileWriter writer;
        // Each of the three attempts is cut off half way through.
        writer.interruptNext = 3;
        auto save =
            startTask(f.controller->saveArmyList(std::make_shared<ArmyList>(sampleRoster("r1", "New"))));
        time.advance(Milliseconds(300));
        QVERIFY(waitUntilDone(save));
        QCOMPARE(save->value, std::optional(false));
        // The old file is byte for byte unchanged.
        QCOMPARE(readTextFile(f.rosterPath("r1")), before);
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("Old"));
        // No half-written file is left beside it.
        QCOMPARE(filesIn(f.rosterDir()), QStringList{"r1.xml"});

        // An interrupted first attempt is retried and the save lands whole.
        writer.interruptNext = 1;
        save = startTask(f.controller->saveArmyList(std::make_shared<ArmyList>(sampleRoster("r1", "New"))));
        // One retry after 100 ms succeeds.
        time.advance(Milliseconds(100));
        QVERIFY(waitUntilDone(save));
        QCOMPARE(save->value, std::optional(true));
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("New"));
    }

    void twoQuickSavesEndWithTheNewerContent() {
        VirtualTime time;
        RosterLibraryFixture f;
        FaultyFileWriter writer;
        // The older save's first write fails and is retried 100 ms later; the
        // newer save, asked for meanwhile, must still be the one that stays.
        writer.failNext = 1;
        auto armyList = std::make_shared<ArmyList>(sampleRoster("r1", "Older"));
        auto older = startTask(f.controller->saveArmyList(armyList));
        time.settle();
        auto newer = std::make_shared<ArmyList>(sampleRoster("r1", "Newer"));
        auto later = startTask(f.controller->saveArmyList(newer));
        time.settle();
        QVERIFY(!older->done);
        time.advance(Milliseconds(100));
        QVERIFY(waitUntilDone(older));
        QVERIFY(waitUntilDone(later));
        // Three writes happen: the older save's failed first try, its retry, and the newer save's
        // write. Whatever their order, the file ends with Newer.
        QCOMPARE(writer.writes.size(), 3);
        QCOMPARE(f.readRoster("r1").name, QStringLiteral("Newer"));
    }

    // A roster nested deeper than a roster file may be is refused at save
    // with a clear error, and the file keeps the last roster that reads.
    void aRosterTooDeepToReadBackIsRefusedAtSave() {
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster("r1", "One"));
        QFile file(f.rosterPath("r1"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        auto deep = std::make_shared<ArmyList>(f.readRoster("r1"));
        Selection* current = deep->forces().first()->selections().front().get();
        // 124 selections are nested below the first unit, each inside the one before.
        for (int level = 2; level <= 125; ++level)
            current = current->appendSelection(
                std::make_unique<Selection>(QStringLiteral("n%1").arg(level), QStringLiteral("Nested"), "e", 1));
        auto empty = std::make_shared<Rule>();
        empty->id = QStringLiteral("r");
        current->rules = SharedList<Rule>{empty};
        // The save returns false with the depth error, and the file keeps its earlier bytes.
        auto saved = finish(f.controller->saveArmyList(deep));
        QCOMPARE(saved->value, std::optional<bool>(false));
        QCOMPARE(f.controller->errorMessage().value_or(""),
                 QStringLiteral("Failed to save army list: Exception: The roster is nested too deeply to be saved: "
                                "more than 256 levels"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void aSaveReportsToTheSynchronisation() {
        RosterLibraryFixture f;
        RecordingListSyncService& sync = f.attachSync();
        f.writeRoster(sampleRoster("r1", "One"));
        finish(f.controller->loadArmyLists());
        // The listing gave r1 a time.
        QVERIFY(f.controller->armyListMetadata().first().lastModified);
        const auto armyList = std::make_shared<ArmyList>(sampleRoster("r1", "One"));

        finish(f.controller->saveArmyList(armyList));
        // A plain save reports the roster as "new" and nothing else.
        QCOMPARE(sync.calls, QStringList{"markListModified r1 new"});
        // The summary takes the recorded time, which is the file's time.
        const TimePoint fileTime = toTimePoint(QFileInfo(f.rosterPath("r1")).lastModified().toUTC());
        QCOMPARE(std::chrono::duration_cast<Milliseconds>(
                     f.controller->armyListMetadata().first().lastModified->time_since_epoch()),
                 std::chrono::duration_cast<Milliseconds>(fileTime.time_since_epoch()));

        // With the third argument false, the report says "known" and a folder synchronisation is
        // also started.
        finish(f.controller->saveArmyList(armyList, false, false));
        QCOMPARE(sync.calls,
                 (QStringList{"markListModified r1 new", "markListModified r1 known", "triggerFolderSync"}));

        // A reload save is neither reported nor changes the summary.
        sync.setLastModifiedTime("r1", toTimePoint(utcTime(1, 0)));
        const auto listed = f.controller->armyListMetadata().first().lastModified;
        finish(f.controller->saveArmyList(armyList, true, false));
        // No new call is recorded.
        QCOMPARE(sync.calls.size(), 3);
        QCOMPARE(f.controller->armyListMetadata().first().lastModified, listed);
    }

    void anUnwritableFolderIsReportedAndLosesNothing() {
        {
            // "army_lists" is a file: the folder cannot be made.
            RosterLibraryFixture f;
            // A file named army_lists blocks the folder. The save fails, and the file keeps its
            // text.
            writeTextFile(f.data.filePath("army_lists"), "not a folder");
            finish(f.controller->saveArmyList(std::make_shared<ArmyList>(sampleRoster("r1", "One"))));
            QVERIFY(f.controller->errorMessageText().startsWith("Failed to save army list: "));
            QCOMPARE(readTextFile(f.data.filePath("army_lists")), QStringLiteral("not a folder"));
        }
        {
            // The roster's file name is taken by a folder.
            VirtualTime time;
            RosterLibraryFixture f;
            // The write target is a folder. After all retries, within 300 ms, the save fails and
            // the folder stays.
            QDir(f.rosterDir()).mkdir("r1.xml");
            auto save =
                startTask(f.controller->saveArmyList(std::make_shared<ArmyList>(sampleRoster("r1", "One"))));
            time.advance(Milliseconds(300));
            QVERIFY(waitUntilDone(save));
            QCOMPARE(save->value, std::optional(false));
            QVERIFY(QFileInfo(f.rosterPath("r1")).isDir());
        }
    }

    // --- Reading back and refreshing ------------------------------------------

    void loadFullArmyListReadsTheWholeRoster() {
        RosterLibraryFixture f;
        RecordingLog log;
        // With the fourth argument true the unit has a child selection, checked below as r1-u1-c.
        f.writeRoster(sampleRoster("r1", "One", "wh40k-10e", true));
        auto loaded = finish(f.controller->loadFullArmyList("r1"));
        QVERIFY(!loaded->error);
        const ArmyList& armyList = **loaded->value;
        QCOMPARE(armyList.name, QStringLiteral("One"));
        // The controller reports 90 points for this roster.
        QCOMPARE(f.controller->totalPoints(), 90);
        // Reading a whole file does not apply the game-system fix.
        QCOMPARE(armyList.gameSystemName, QStringLiteral("wh40k-10e"));
        QCOMPARE(armyList.forces().first()->selections().front()->selections().front()->id,
                 QStringLiteral("r1-u1-c"));

        // A missing id and an id that leaves the folder both fail with the same message prefix.
        for (const QString& id : {QStringLiteral("missing"), QStringLiteral("../r1")}) {
            auto failed = finish(f.controller->loadFullArmyList(id));
            QVERIFY(failed->error);
            QVERIFY2(failed->errorMessage().contains("Failed to load army list: "),
                     qPrintable(failed->errorMessage()));
        }
        QVERIFY(log.mentions("Error loading full army list: "));
    }

    void loadArmyListMakesTheRosterCurrent() {
        RosterLibraryFixture f;
        QSignalSpy changed(f.controller.get(), &AppController::currentArmyListChanged);
        // No roster is current at first, so its id is empty.
        QCOMPARE(f.controller->currentArmyList().id, QString());
        auto armyList = std::make_shared<ArmyList>(sampleRoster("r1", "One"));
        f.controller->loadArmyList(armyList);
        // The controller holds the very object passed in, as the address comparison shows.
        QCOMPARE(&f.controller->currentArmyList(), armyList.get());
        QCOMPARE(changed.count(), 1);
    }

    // A save killed before its commit can leave a complete temporary file
    // beside the roster; only roster files ("<id>.xml", plain id) are read.
    void onlyRosterFilesAreListed() {
        RosterLibraryFixture f;
        f.writeRoster(sampleRoster("r1", "Current"));
        // A leftover temporary file with complete, older content must not replace "Current".
        f.writeRosterFile("r1.xml.AbcXyz", ArmyListParser::generateXml(sampleRoster("r1", "Older")).toUtf8());
        f.writeRosterFile("r2.txt", ArmyListParser::generateXml(sampleRoster("r2", "Text")).toUtf8());
        f.writeRosterFile("r 3.xml", ArmyListParser::generateXml(sampleRoster("r3", "Blank")).toUtf8());
        f.writeRosterFile("r4.XML", ArmyListParser::generateXml(sampleRoster("r4", "Upper")).toUtf8());
        finish(f.controller->loadArmyLists());
        // Only r1.xml counts. A six-letter suffix, ".txt", a space in the id and an upper-case
        // ".XML" are ignored by both the load and the refresh.
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("Current"));
        finish(f.controller->refreshArmyListMetadata());
        QCOMPARE(f.listedIds(), QStringList{"r1"});
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("Current"));
    }

    // At start-up the temporary files of interrupted saves go, and nothing else.
    void startUpRemovesOnlyTheTemporaryFilesOfInterruptedSaves() {
        RosterLibraryFixture f;
        RecordingLog log;
        f.writeRoster(sampleRoster("r1", "Current"));
        // Six letters of one case are names a save can give its temporary
        // file too ("backup" among them), so they go as well.
        const QStringList leftovers = {"army_lists/r1.xml.AbcXyz", "army_lists/gone.xml.QwErTy",
                                       "folders.json.ZzzZzz", "repository_info.json.AbCdEf",
                                       "ordovexdata/processed_data.json.XyZabc", "army_lists/r1.xml.backup",
                                       "folders.json.BACKUP"};
        // Removed files are a save's file name plus a six-letter suffix, in army_lists, in the
        // processed data folder, or the data folder's json files named here. Kept files include
        // suffixes with digits or another length, other names such as notes.txt or settings.json,
        // and the rules folder.
        const QStringList kept = {"army_lists/r1.xml",          "army_lists/notes.txt.AbcXyz",
                                  "army_lists/r1.xml.Abc123",   "army_lists/r1.xml.bak",
                                  "folders.json.bad-20250307T090500Z", "folders.json",
                                  "settings.json.AbcXyz",       "BSData/sys_main/A.cat.AbcXyz",
                                  // a player's own copies, named as no save names its files
                                  "army_lists/r1.xml.backup-1", "folders.json.old.json"};
        QDir(f.data.path()).mkpath("ordovexdata");
        QDir(f.data.path()).mkpath("BSData/sys_main");
        for (const QString& name : leftovers + kept) {
            // r1.xml already exists and keeps its roster content.
            if (!QFileInfo::exists(f.data.filePath(name)))
                writeTextFile(f.data.filePath(name), "data");
        }
        finish(f.controller->removeInterruptedSaveFiles());
        for (const QString& name : leftovers)
            QVERIFY2(!QFileInfo::exists(f.data.filePath(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFileInfo::exists(f.data.filePath(name)), qPrintable(name));
        // Each removal is logged with its full path.
        QVERIFY(log.lines.contains("INFO Removed the temporary file of an interrupted save: " +
                                   f.data.filePath("army_lists/r1.xml.AbcXyz")));
    }

    void aRefreshKeepsLastModifiedAndSkipsBadFiles() {
        RosterLibraryFixture f;
        RecordingLog log;
        f.writeRoster(sampleRoster("r1", "One"));
        f.writeRoster(sampleRoster("r2", "Two"));
        // The file times are set after writing, since writing changes them.
        setFileTime(f.rosterPath("r1"), utcTime(10, 0));
        setFileTime(f.rosterPath("r2"), utcTime(11, 0));
        f.writeRosterFile("broken.xml", "<roster");
        f.writeRosterFile("other.txt", ArmyListParser::generateXml(sampleRoster("r3", "Three")).toUtf8());
        // The refresh takes each roster's file time, skips broken.xml with a logged error and
        // ignores other.txt, so it counts 2 lists.
        finish(f.controller->refreshArmyListMetadata());
        const QList<ArmyListMetadata> refreshed = f.controller->armyListMetadata();
        QCOMPARE(f.listedIds(), (QStringList{"r1", "r2"}));
        QCOMPARE(refreshed[0].lastModified, std::optional(toTimePoint(utcTime(10, 0))));
        QCOMPARE(refreshed[1].lastModified, std::optional(toTimePoint(utcTime(11, 0))));
        QVERIFY(log.mentions("Error parsing list metadata for file " + f.rosterPath("broken") + ": "));
        QVERIFY(log.lines.contains("INFO Refreshed 2 army lists"));
    }

    void aFailedRefreshShowsTheErrorSnackbar() {
        VirtualTime time;
        RosterLibraryFixture f;
        RecordingNotifier notifier;
        RecordingConsole console;
        // Every lookup of the data folder throws, so the refresh fails.
        setAppDataDirectoryProvider([]() -> QString { throw AppException("no folder"); });
        auto refresh = startTask(f.controller->refreshArmyListMetadata());
        time.advance(Milliseconds(500));
        QVERIFY(waitUntilDone(refresh));
        // The provider goes back to the default before any check, so a failed check cannot leave
        // it in place for later tests.
        setAppDataDirectoryProvider(nullptr);
        QCOMPARE(console.lines.first(), QStringLiteral("Refreshing army list metadata"));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars.first().title, QStringLiteral("Error"));
        QCOMPARE(notifier.snackbars.first().message, QStringLiteral("Failed to refresh army lists"));
        // The snackbar uses the error background colour name.
        QCOMPARE(notifier.snackbars.first().backgroundColor, QStringLiteral("errorBackground"));
    }

    void theMetadataRefreshNotifiesOnce100msAfterTheLastRequest() {
        VirtualTime time;
        RosterLibraryFixture f;
        QSignalSpy changed(f.controller.get(), &AppController::armyListMetadataChanged);
        // The first request comes at 0 ms and the second at 60 ms. The notice waits 100 ms from
        // the last request, so there is none at 159 ms, one at 160 ms, and no further one after
        // that.
        f.controller->_debouncedMetadataRefresh();
        time.advance(Milliseconds(60));
        f.controller->_debouncedMetadataRefresh();
        time.advance(Milliseconds(99));
        QCOMPARE(changed.count(), 0);
        time.advance(Milliseconds(1));
        QCOMPARE(changed.count(), 1);
        time.advance(Milliseconds(500));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRosterLibrary)
#include "tst_roster_library.moc"
