// The folder record, its three list operations and the folder file format.

#include "models/folder.h"

#include "test_support.h"

#include <QtTest>

// Tests the folder's JSON form, its add, remove and reorder of army-list ids, and FolderFile
// encoding and decoding.
class TestFolder : public QObject {
    Q_OBJECT
private slots:
    // toJson writes id, name and armyListIds in that order, and writes an empty array when there
    // are no ids. A non-ASCII name must survive the round trip.
    void jsonKeepsMemberOrderAndWritesAnEmptyList() {
        const Folder folder(QStringLiteral("f1"), QStringLiteral("Tournament"));
        QCOMPARE(QString::fromStdString(folder.toJson().dump()),
                 QStringLiteral("{\"id\":\"f1\",\"name\":\"Tournament\",\"armyListIds\":[]}"));
        const Folder withIds(QStringLiteral("f2"), QStringLiteral("Ö"),
                             {QStringLiteral("a"), QStringLiteral("b")});
        const Folder back = Folder::fromJson(withIds.toJson());
        QCOMPARE(back.id, withIds.id);
        QCOMPARE(back.name, withIds.name);
        QCOMPARE(back.armyListIds, withIds.armyListIds);
    }

    // Each row gives folder JSON, whether fromJson accepts it, and the ids it should yield. A
    // missing or null armyListIds counts as empty, but a wrong member kind anywhere throws
    // AppException.
    void fromJsonIsStrictAboutMemberKinds_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("only id and name") << "{\"id\":\"f\",\"name\":\"n\"}" << true << QStringList();
        QTest::newRow("null ids") << "{\"id\":\"f\",\"name\":\"n\",\"armyListIds\":null}" << true
                                  << QStringList();
        QTest::newRow("ids") << "{\"id\":\"f\",\"name\":\"n\",\"armyListIds\":[\"a\",\"b\"]}" << true
                             << QStringList{"a", "b"};
        // id must be a string; a number is refused rather than converted.
        QTest::newRow("numeric id") << "{\"id\":1,\"name\":\"n\"}" << false << QStringList();
        QTest::newRow("missing name") << "{\"id\":\"f\"}" << false << QStringList();
        QTest::newRow("null name") << "{\"id\":\"f\",\"name\":null}" << false << QStringList();
        QTest::newRow("ids not a list")
            << "{\"id\":\"f\",\"name\":\"n\",\"armyListIds\":\"a\"}" << false << QStringList();
        QTest::newRow("a numeric roster id")
            << "{\"id\":\"f\",\"name\":\"n\",\"armyListIds\":[\"a\",2]}" << false << QStringList();
        QTest::newRow("not an object") << "[\"f\",\"n\"]" << false << QStringList();
    }
    // Invalid rows must throw AppException. Valid rows must yield id "f" and the listed ids in
    // order.
    void fromJsonIsStrictAboutMemberKinds() {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(QStringList, ids);
        const OrderedJson parsed = OrderedJson::parse(json.toStdString());
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(AppException, Folder::fromJson(parsed));
            return;
        }
        const Folder folder = Folder::fromJson(parsed);
        QCOMPARE(folder.id, QStringLiteral("f"));
        QCOMPARE(folder.armyListIds, ids);
    }

    // Adding an id that is already present leaves the list unchanged, so adding a, b, a gives [a,
    // b].
    void addKeepsAnIdOnceAtItsFirstPlace() {
        Folder folder(QStringLiteral("f"), QStringLiteral("n"));
        folder.addArmyListId(QStringLiteral("a"));
        folder.addArmyListId(QStringLiteral("b"));
        folder.addArmyListId(QStringLiteral("a"));
        QCOMPARE(folder.armyListIds, (QStringList{"a", "b"}));
    }

    // RecordingConsole collects the lines written while it is in scope. Removal logs the list
    // before and after, in the form [a, b, a].
    void removeWritesTheListBeforeAndAfter() {
        RecordingConsole console;
        Folder folder(QStringLiteral("f"), QStringLiteral("n"), {"a", "b", "a"});
        // Only the first a is removed, so [a, b, a] becomes [b, a].
        folder.removeArmyListId(QStringLiteral("a"));
        QCOMPARE(folder.armyListIds, (QStringList{"b", "a"}));
        QCOMPARE(console.lines, (QStringList{"Before removal: [a, b, a]", "After removal: [b, a]"}));
        // Removing from a folder with no ids logs nothing, so the count stays at the two earlier
        // lines.
        Folder empty(QStringLiteral("e"), QStringLiteral("n"));
        empty.removeArmyListId(QStringLiteral("a"));
        QCOMPARE(console.lines.size(), 2);
    }

    // Each row gives an id, a target index and the order expected after reorderList on [a, b, c,
    // d].
    void reorderList_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        // b is taken out, leaving [a, c, d], then inserted at index 2 to give [a, c, b, d]. The
        // index therefore counts positions after the removal.
        QTest::newRow("b to 2") << "b" << 2 << QStringList{"a", "c", "b", "d"};
        // a is taken out, leaving [b, c, d], and index 3 is the end of that shorter list.
        QTest::newRow("a to 3") << "a" << 3 << QStringList{"b", "c", "d", "a"};
        QTest::newRow("d to 0") << "d" << 0 << QStringList{"d", "a", "b", "c"};
        // An id that is not in the list leaves the order as it is.
        QTest::newRow("unknown id") << "x" << 1 << QStringList{"a", "b", "c", "d"};
        // Index 9 lies past the end, so a goes to the last position.
        QTest::newRow("index past the end goes last") << "a" << 9 << QStringList{"b", "c", "d", "a"};
        // A negative index puts c at position 0.
        QTest::newRow("negative index goes first") << "c" << -1 << QStringList{"c", "a", "b", "d"};
    }
    void reorderList() {
        QFETCH(QString, id);
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        Folder folder(QStringLiteral("f"), QStringLiteral("n"), {"a", "b", "c", "d"});
        folder.reorderList(id, index);
        QCOMPARE(folder.armyListIds, expected);
    }

    // encode writes compact JSON without spaces and leaves out the folder whose id is "all",
    // whatever ids it holds. Decoding that output gives back the other two folders in order.
    void folderFileIsCompactAndLeavesOutAll() {
        const FolderList folders{
            std::make_shared<Folder>(QStringLiteral("all"), QStringLiteral("All Lists"), QStringList{"x"}),
            std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("One"), QStringList{"a"}),
            std::make_shared<Folder>(QStringLiteral("f2"), QStringLiteral("Two"))};
        QCOMPARE(FolderFile::encode(folders),
                 QByteArray("[{\"id\":\"f1\",\"name\":\"One\",\"armyListIds\":[\"a\"]},{\"id\":\"f2\","
                            "\"name\":\"Two\",\"armyListIds\":[]}]"));
        const FolderList back = FolderFile::decode(FolderFile::encode(folders));
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[1]->name, QStringLiteral("Two"));
    }

    // Each row gives raw file bytes and the number of folders decode must return, or -1 where
    // decode must throw AppException.
    void folderFileDecoding_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("folders"); // -1: refused
        // Empty content, or content of only white space, decodes to no folders instead of failing.
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("white space") << QByteArray(" \n\t ") << 0;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("two folders") << QByteArray(
                                            "[{\"id\":\"a\",\"name\":\"A\"},{\"id\":\"b\",\"name\":\"B\"}]")
                                     << 2;
        // The top level must be an array; a single folder object is refused.
        QTest::newRow("an object") << QByteArray("{\"id\":\"a\",\"name\":\"A\"}") << -1;
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"a\",\"na") << -1;
        QTest::newRow("wrong member kind")
            << QByteArray("[{\"id\":\"a\",\"name\":\"A\",\"armyListIds\":[1]}]") << -1;
        // A name whose bytes are not valid UTF-8 makes decode throw.
        QTest::newRow("not UTF-8") << QByteArray("[{\"id\":\"a\",\"name\":\"\xff\xfe\"}]") << -1;
        // The explicit length 3 keeps the leading zero byte. Without it, the const char*
        // constructor would stop at that byte and give empty content, which decodes to zero
        // folders.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3) << -1;
    }
    void folderFileDecoding() {
        QFETCH(QByteArray, content);
        QFETCH(int, folders);
        // A negative count marks rows where decode must throw. For the other rows only the number
        // of folders is checked.
        if (folders < 0) {
            QVERIFY_THROWS_EXCEPTION(AppException, FolderFile::decode(content));
            return;
        }
        QCOMPARE(FolderFile::decode(content).size(), folders);
    }
};

// Runs the slots under a QCoreApplication without a GUI. The moc include supplies the Q_OBJECT
// code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFolder)
#include "tst_folder.moc"
