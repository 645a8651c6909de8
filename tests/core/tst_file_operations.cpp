// File operations that fail with the system's own reason: each failure is
// compared with what the system answers the test itself, and the checks that
// ask before an operation change nothing.

#include "platform/file_operations.h"
#include "test_support.h"
#include "undeletable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

namespace {

void makeFile(const QString& path, const QByteArray& content = "kept") {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestFileOperations : public QObject {
    Q_OBJECT
private slots:
    // The removal check asks the system and removes nothing: not a file
    // that can go, not a folder standing in the file's place.
    void theRemovalCheckAsksWithoutRemoving_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("nothing there") << "missing" << false;
        QTest::newRow("a plain file") << "file" << false;
        QTest::newRow("an empty folder in its place") << "empty folder" << true;
        QTest::newRow("a folder with a file in its place") << "full folder" << true;
    }
    void theRemovalCheckAsksWithoutRemoving() {
        QFETCH(QString, shape);
        QFETCH(bool, blocked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r1.xml"));
        if (shape == QLatin1String("file"))
            makeFile(path);
        else if (shape == QLatin1String("empty folder"))
            QVERIFY(QDir().mkpath(path));
        else if (shape == QLatin1String("full folder"))
            makeFile(path + QStringLiteral("/inside"));
        const std::optional<QString> reason = FileOperations::fileRemovalBlocker(path);
        QCOMPARE(reason.has_value(), blocked);
        if (blocked)
            QCOMPARE(*reason, qt_error_string(EISDIR));
        QCOMPARE(QFileInfo::exists(path), shape != QLatin1String("missing"));
        QCOMPARE(QFileInfo(path).isDir(), shape.endsWith(QLatin1String("folder")));
    }

    // A folder that cannot change: every operation in it names the reason
    // the system gives the test for making a file there.
    void aFolderThatCannotChangeGivesTheSystemsReason() {
        QTemporaryDir dir;
        const QString locked = dir.filePath(QStringLiteral("locked"));
        makeFile(locked + QStringLiteral("/r1.xml"));
        makeFile(dir.filePath(QStringLiteral("other.xml")));
        UnwritableFolder guard(locked);
        if (!guard.active())
            QSKIP("no folder can be made unwritable here");
        const QString reason = guard.systemReason();
        QVERIFY(!reason.isEmpty());
        QCOMPARE(FileOperations::folderWriteBlocker(locked), std::optional<QString>(reason));
        QCOMPARE(FileOperations::fileRemovalBlocker(locked + QStringLiteral("/r1.xml")),
                 std::optional<QString>(reason));
        QCOMPARE(FileOperations::removeFile(locked + QStringLiteral("/r1.xml")),
                 std::optional<QString>(reason));
        QCOMPARE(FileOperations::makeFolder(locked + QStringLiteral("/a/b")), std::optional<QString>(reason));
        QCOMPARE(
            FileOperations::rename(locked + QStringLiteral("/r1.xml"), locked + QStringLiteral("/r2.xml")),
            std::optional<QString>(reason));
        // A removal of the folder around it goes as far as it can: the file
        // beside the locked folder goes, the locked one stays.
        QCOMPARE(FileOperations::removeFolder(dir.path()), std::optional<QString>(reason));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("other.xml"))));
        QCOMPARE(readBytes(locked + QStringLiteral("/r1.xml")), QByteArray("kept"));
    }

    // A file the system will not let change (the super-user's immutable
    // flag): the write check says so in the system's words.
    void theWriteCheckGivesTheSystemsReason() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r1.xml"));
        QCOMPARE(FileOperations::fileWriteBlocker(path), std::nullopt);
        makeFile(path);
        QCOMPARE(FileOperations::fileWriteBlocker(path), std::nullopt);
        QCOMPARE(readBytes(path), QByteArray("kept"));
        const QString folder = dir.filePath(QStringLiteral("folder.xml"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(FileOperations::fileWriteBlocker(folder), std::optional<QString>(qt_error_string(EISDIR)));
        QVERIFY(QFileInfo(folder).isDir());

        if (::geteuid() != 0)
            QSKIP("the immutable flag is the super-user's");
        UndeletableFile stuck(path);
        if (!stuck.active())
            QSKIP("the immutable flag cannot be set here");
        QFile asked(path);
        QVERIFY(!asked.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(FileOperations::fileWriteBlocker(path), std::optional<QString>(asked.errorString()));
    }

    // A removal never follows a link: the folder linked to keeps everything,
    // whether the link is the folder removed or stands inside it.
    void aFolderRemovalRemovesLinksNotWhatTheyLinkTo() {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        makeFile(outside + QStringLiteral("/game.gst"));
        const QString linked = dir.filePath(QStringLiteral("store/linked_main"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("store"))));
        QVERIFY(QFile::link(outside, linked));
        QCOMPARE(FileOperations::removeFolder(linked), std::nullopt);
        QVERIFY(!QFileInfo(linked).isSymLink());
        QCOMPARE(readBytes(outside + QStringLiteral("/game.gst")), QByteArray("kept"));

        const QString holder = dir.filePath(QStringLiteral("store/holder_main"));
        makeFile(holder + QStringLiteral("/own.cat"));
        QVERIFY(QFile::link(outside, holder + QStringLiteral("/link")));
        QCOMPARE(FileOperations::removeFolder(holder), std::nullopt);
        QVERIFY(!QFileInfo::exists(holder));
        QCOMPARE(readBytes(outside + QStringLiteral("/game.gst")), QByteArray("kept"));
        // Nothing to remove is no failure.
        QCOMPARE(FileOperations::removeFolder(holder), std::nullopt);
        QCOMPARE(FileOperations::removeFile(holder + QStringLiteral("/own.cat")), std::nullopt);
    }

    // A rename never replaces what is already there, not even an empty
    // folder (which a plain rename would).
    void aRenameNeverReplaces() {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("new_temp"));
        const QString to = dir.filePath(QStringLiteral("new"));
        makeFile(from + QStringLiteral("/a.cat"), "new");
        QVERIFY(QDir().mkpath(to));
        QCOMPARE(FileOperations::rename(from, to), std::optional<QString>(qt_error_string(EEXIST)));
        QCOMPARE(readBytes(from + QStringLiteral("/a.cat")), QByteArray("new"));
        QVERIFY(QDir().rmdir(to));
        QCOMPARE(FileOperations::rename(from, to), std::nullopt);
        QCOMPARE(readBytes(to + QStringLiteral("/a.cat")), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(from));
    }
};

QTEST_GUILESS_MAIN(TestFileOperations)
#include "tst_file_operations.moc"
