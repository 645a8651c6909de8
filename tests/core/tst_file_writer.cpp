// Whole-file writes: every step checked, so a full disk fails the write and
// leaves the previous file byte for byte; the temporary files of interrupted
// saves are recognised by their name alone.

#include "file_writer_fakes.h"
#include "platform/app_exception.h"
#include "platform/file_writer.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestFileWriter : public QObject {
    Q_OBJECT
private slots:
    void writesAndReplaces() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r1.xml"));
        FileWriter::instance().writeWhole(path, "first");
        QCOMPARE(readBytes(path), QByteArray("first"));
        FileWriter::instance().writeWhole(path, "second, longer");
        QCOMPARE(readBytes(path), QByteArray("second, longer"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r1.xml"});
    }

    // A full disk: the content cannot be stored past `free` bytes. A small
    // content stays in the device's buffer until the commit, whose own flush
    // is not checked; a large one fails at its write.
    void aFullDiskFailsTheWriteAndKeepsThePreviousFile_data() {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("size");
        QTest::newRow("small, nothing fits") << qint64(0) << 300;
        QTest::newRow("small, 4 KiB fit") << qint64(4096) << 6000;
        QTest::newRow("large, nothing fits") << qint64(0) << (1 << 20);
        QTest::newRow("large, part fits") << qint64(64 * 1024) << (3 << 20);
        QTest::newRow("large, all but the end fits") << qint64((1 << 20) - 10) << (1 << 20);
    }
    void aFullDiskFailsTheWriteAndKeepsThePreviousFile() {
        QFETCH(qint64, free);
        QFETCH(int, size);
        if (!FileSizeLimit::isAvailable())
            QSKIP("no file-size limit on this system");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r1.xml"));
        const QByteArray previous = QByteArray("<roster id=\"r1\"/>\n").repeated(50);
        writeBytes(path, previous);
        const QByteArray content(size, 'n');

        QString failure;
        {
            FileSizeLimit limit(free);
            failure = thrownErrorText([&] { FileWriter::instance().writeWhole(path, content); });
        }
        // The message names the system's reason (the file-size limit stands
        // in for a full disk: "File too large" where a disk says "No space
        // left on device"), whichever step found it.
        QCOMPARE(failure, QStringLiteral("Exception: Cannot write file: ") + qt_error_string(EFBIG) +
                              QStringLiteral(", path = '") + path + QLatin1Char('\''));
        QCOMPARE(readBytes(path), previous);
        // Nothing of the failed write stays behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r1.xml"});

        // With room again the same write succeeds.
        FileWriter::instance().writeWhole(path, content);
        QCOMPARE(readBytes(path), content);
    }

    void aFileThatDidNotExistIsNotCreatedOnAFullDisk() {
        if (!FileSizeLimit::isAvailable())
            QSKIP("no file-size limit on this system");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folders.json"));
        {
            FileSizeLimit limit(0);
            QVERIFY(!thrownErrorText([&] { FileWriter::instance().writeWhole(path, "[]"); }).isEmpty());
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    void aReadOnlyFolderFailsTheWrite() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r1.xml"));
        writeBytes(path, "kept");
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(dir.filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("permissions are not enforced for this user");
        }
        const QString failure = thrownErrorText([&] { FileWriter::instance().writeWhole(path, "new"); });
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(failure.startsWith(QStringLiteral("Exception: Cannot open file for writing: ")),
                 qPrintable(failure));
        QCOMPARE(readBytes(path), QByteArray("kept"));
    }

    // Which names are the temporary files of interrupted saves.
    void interruptedSaveFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("roster save") << "r1.xml.AbcXyz" << true;
        QTest::newRow("folder file save") << "folders.json.QWErty" << true;
        QTest::newRow("the roster itself") << "r1.xml" << false;
        QTest::newRow("digits in the suffix") << "r1.xml.Abc1yz" << false;
        QTest::newRow("five letters") << "r1.xml.Abcyz" << false;
        QTest::newRow("seven letters") << "r1.xml.Abcxyzw" << false;
        QTest::newRow("no dot") << "r1.xmlAAbcXyz" << false;
        QTest::newRow("not a file the application saves") << "notes.txt.AbcXyz" << false;
        QTest::newRow("target with an unsafe id") << "r 1.xml.AbcXyz" << false;
        QTest::newRow("only a suffix") << ".AbcXyz" << false;
        // The save file draws each of the six letters from A-Z and a-z on its
        // own: one name in 32 is of one case, and ".backup" is one of them.
        QTest::newRow("six small letters") << "r1.xml.qwerty" << true;
        QTest::newRow("six capitals") << "folders.json.QWERTY" << true;
        QTest::newRow("six small letters that make a word") << "r1.xml.backup" << true;
        QTest::newRow("six digits") << "r1.xml.123456" << false;
        QTest::newRow("a dash in the suffix") << "r1.xml.Abc-yz" << false;
        QTest::newRow("a letter outside A-Z") << QString::fromUtf8("r1.xml.Abcxy\u00e9") << false;
    }
    void interruptedSaveFiles() {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QTemporaryDir dir;
        writeBytes(dir.filePath(name), "left over");
        writeBytes(dir.filePath(QStringLiteral("r1.xml")), "roster");
        QDir(dir.path()).mkdir(QStringLiteral("r2.xml.AbcXyz"));
        const auto isTarget = [](const QString& target) {
            return target == QLatin1String("folders.json") ||
                   (target.endsWith(QLatin1String(".xml")) && !target.contains(QLatin1Char(' ')) &&
                    target.size() > 4);
        };
        const QStringList expected = found ? QStringList{dir.filePath(name)} : QStringList();
        QCOMPARE(FileWriter::interruptedSaveFiles(dir.path(), isTarget), expected);
    }

    // The names the save file really gives its temporary files (drawn by the
    // same generator as a temporary file named after the target, which Qt
    // gives "<target>.XXXXXX"): every one is found, also those of one case,
    // and nothing else in the folder is.
    void everyRealTemporaryNameIsFound() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("r1.xml"));
        writeBytes(target, "roster");
        writeBytes(dir.filePath(QStringLiteral("r1.xml.123456")), "kept");
        QStringList made;
        bool oneCase = false;
        // Until a name of one case came (one in 32), and at least 64 names.
        for (int i = 0; i < 4000 && (!oneCase || made.size() < 64); ++i) {
            QTemporaryFile file(target);
            file.setAutoRemove(false);
            QVERIFY(file.open());
            const QString suffix = file.fileName().mid(target.size() + 1);
            QCOMPARE(suffix.size(), 6);
            oneCase = oneCase || suffix == suffix.toLower() || suffix == suffix.toUpper();
            made.append(file.fileName());
        }
        QVERIFY(oneCase);
        made.sort();
        const auto isTarget = [](const QString& name) { return name == QLatin1String("r1.xml"); };
        QCOMPARE(FileWriter::interruptedSaveFiles(dir.path(), isTarget), made);
    }
};

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_file_writer.moc"
