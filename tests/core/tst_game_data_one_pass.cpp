// Game data read in one pass as it is scanned reads exactly as it reads from
// the parsed tree: the same records, console lines and failures, for real
// files, fixtures, every form the scan leaves to the tree, and mangled files.

#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"
#include "parsers/plain_xml_reader.h"
#include "platform/console.h"

#include "record_dump.h"
#include "test_support.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QtTest>

using XmlSupport::ReadRoute;

namespace {

// Any path not ending in ".gst" is read as a catalogue.
bool isGameSystemFile(const QString& path) {
    return path.endsWith(QLatin1String(".gst"));
}

// Everything one read gives: the console lines, then the records or the
// error.
QString readThrough(ReadRoute route, const QByteArray& bytes, bool gameSystem) {
    // The route stays set while this read runs, so the parsers go the way the caller picked.
    XmlSupport::ReadRouteScope scope(route);
    RecordingConsole console;
    QString outcome;
    try {
        // RecordDump turns the records into text, so two reads can be compared as strings.
        outcome = gameSystem ? RecordDump::dump(*GameSystemParser::parseGameSystemUtf8(bytes))
                             : RecordDump::dump(*CatalogueParser::parseCatalogueUtf8(bytes));
    } catch (const std::exception& error) {
        // A failure becomes text too, so two routes that fail with different messages compare
        // unequal.
        outcome = QStringLiteral("error: ") + errorText(error);
    }
    // Console lines come first, then "\n--\n", then the records or "error: ". realFiles looks for
    // "\n--\nerror: " to tell a failed read from a good one.
    return console.lines.join(QLatin1Char('\n')) + QStringLiteral("\n--\n") + outcome;
}

// Whether the scan reads the document itself (rather than leaving it to the
// tree).
bool readByTheScan(const QByteArray& bytes, bool gameSystem) {
    // With PlainOnly, the scan throws NotPlain for a document it leaves to the tree.
    XmlSupport::ReadRouteScope scope(ReadRoute::PlainOnly);
    RecordingConsole console;
    try {
        if (gameSystem)
            GameSystemParser::parseGameSystemUtf8(bytes);
        else
            CatalogueParser::parseCatalogueUtf8(bytes);
    } catch (const XmlSupport::NotPlain&) {
        return false;
    } catch (const std::exception&) {
    }
    // Any other exception means the scan read the document itself and found it bad, so it still
    // counts as read by the scan.
    return true;
}

// A file that will not open reads as empty bytes.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both kinds of file are gathered from every subfolder and sorted, so the rows come in the same
// order on every run.
QStringList gameDataFiles(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.gst"), QStringLiteral("*.cat")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

class TestGameDataOnePass : public QObject {
    Q_OBJECT
private slots:
    // Every real file is plain, and the scan reads it as the tree does.
    void realFiles_data() {
        QTest::addColumn<QString>("path");
        const QString dir = sharedDataDir() + QStringLiteral("/wh40k-10e");
        // Skipped rather than failed when the shared data directory is not set or has no wh40k-10e
        // folder.
        if (sharedDataDir().isEmpty() || !QDir(dir).exists())
            QSKIP("The real game data is not available");
        for (const QString& path : gameDataFiles(dir))
            QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }
    void realFiles() {
        QFETCH(QString, path);
        const QByteArray bytes = readBytes(path);
        const bool gameSystem = isGameSystemFile(path);
        // Each real file must be read by the scan itself rather than left to the tree. It must
        // read without error and give the same lines and records by either route.
        QVERIFY(readByTheScan(bytes, gameSystem));
        const QString scanned = readThrough(ReadRoute::PlainOnly, bytes, gameSystem);
        QVERIFY(!scanned.contains(QLatin1String("\n--\nerror: ")));
        QCOMPARE(scanned, readThrough(ReadRoute::ParsedTreeOnly, bytes, gameSystem));
    }

    // Every fixture, well formed or not, reads as the tree reads it.
    void fixtures_data() {
        QTest::addColumn<QString>("path");
        for (const QString& path : gameDataFiles(fixturesDir()))
            QTest::newRow(qPrintable(QDir(fixturesDir()).relativeFilePath(path))) << path;
    }
    void fixtures() {
        QFETCH(QString, path);
        const QByteArray bytes = readBytes(path);
        const bool gameSystem = isGameSystemFile(path);
        // PlainFirst reads with the scan where it can and leaves the rest to the tree. Either way,
        // the result must equal the tree's.
        QCOMPARE(readThrough(ReadRoute::PlainFirst, bytes, gameSystem),
                 readThrough(ReadRoute::ParsedTreeOnly, bytes, gameSystem));
    }

    // What the scan reads itself and what it leaves to the tree; either way
    // the outcome is the tree's.
    void forms_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("scanned");
        // Most rows are built from this declaration and root start and from the closing tag.
        const QByteArray open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue id=\"c\" name=\"C\">";
        const QByteArray close = "</catalogue>\n";
        // Builds one shared rule with the given attribute text and description text.
        const auto rule = [&](const QByteArray& attributes, const QByteArray& description) {
            return open + "<sharedRules><rule id=\"r\"" + attributes + "><description>" + description +
                   "</description></rule></sharedRules>" + close;
        };
        // Named entities are read by the scan itself, both in an attribute and in a text.
        QTest::newRow("named entities") << rule(" name=\"a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;\"",
                                                "x &amp; y &lt; z &gt; &quot;&apos;")
                                        << true;
        QTest::newRow("character references")
            << rule(" name=\"&#65;&#x42;&#x3b1;&#x1F600;&#10;\"", "&#9;&#x263A;&#13;") << true;
        QTest::newRow("white space in a value") << rule(" name=\"a\tb\nc\r\nd\re\"", "t") << true;
        QTest::newRow("line ends in a text") << rule("", "one\r\ntwo\rthree\n") << true;
        QTest::newRow("white space text") << rule("", "  \n ") << true;
        QTest::newRow("empty text") << rule("", "") << true;
        QTest::newRow("self-closed text")
            << open + "<sharedRules><rule id=\"r\"><description/></rule></sharedRules>" + close << true;
        QTest::newRow("single quotes") << rule(" name='it \"is\"' hidden='true'", "q") << true;
        QTest::newRow("spaces around =") << rule(" name = \"spaced\"   hidden\n=\t'true' ", "s") << true;
        // A repeated attribute name does not stop the scan; the tree's outcome still decides what
        // is read.
        QTest::newRow("a name twice") << rule(" name=\"first\" name=\"second\"", "d") << true;
        // Comments outside the root, in a document without a declaration, leave it to the tree.
        // Comments inside the root, in the next row, are read by the scan.
        QTest::newRow("comments between elements")
            << QByteArray("<!-- before --><catalogue id=\"c\"><!-- x --><sharedRules><!----><rule id=\"r\"/>"
                          "</sharedRules></catalogue><!-- after -->")
            << false;
        QTest::newRow("comments inside")
            << open + "<!-- x --><sharedRules><!----><rule id=\"r\"/><!-- y --></sharedRules>" + close
            << true;
        QTest::newRow("containers twice")
            << open +
                   "<sharedRules><rule id=\"a\"/></sharedRules><rules><rule id=\"b\"/></rules>"
                   "<sharedRules><rule id=\"c\"/></sharedRules>" +
                   close
            << true;
        QTest::newRow("prefixed root")
            << QByteArray("<x:catalogue xmlns:x=\"urn:x\" id=\"p\"><x:rules/></x:catalogue>") << true;
        QTest::newRow("unread elements and text")
            << open +
                   "<readme>some <b>text</b></readme><publications><publication id=\"p\"/>"
                   "</publications>loose text" +
                   close
            << true;
        QTest::newRow("non-ASCII") << rule(" name=\"Sæbjørn — ☠\"", "Überprüfung ✓") << true;
        // A byte-order mark before the declaration leaves the document to the tree.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + open + close << false;
        // A text that mixes in a comment, an element or CDATA is left to the tree.
        QTest::newRow("comment in a text") << rule("", "a<!-- c -->b") << false;
        QTest::newRow("element in a text") << rule("", "a<b>c</b>") << false;
        QTest::newRow("CDATA") << rule("", "<![CDATA[x < y]]>") << false;
        // References the scan does not know, that point to nothing (&#0;) or that lack their ';'
        // are left to the tree, whose outcome the comparison then checks.
        QTest::newRow("unknown entity") << rule(" name=\"&nbsp;\"", "x") << false;
        QTest::newRow("bare ampersand") << rule("", "a & b") << false;
        QTest::newRow("reference to nothing") << rule(" name=\"&#0;\"", "x") << false;
        QTest::newRow("reference without end") << rule(" name=\"&#65\"", "x") << false;
        QTest::newRow("processing instruction") << open + "<?tool go?>" + close << false;
        QTest::newRow("document type") << QByteArray("<!DOCTYPE catalogue>") + open + close << false;
        QTest::newRow("less-than in a value") << rule(" name=\"a<b\"", "x") << false;
        QTest::newRow("no space between attributes") << rule(" name=\"a\"hidden=\"true\"", "x") << false;
        QTest::newRow("mismatched end") << open + "<rules></sharedRules>" + close << false;
        QTest::newRow("unclosed root") << open << false;
        QTest::newRow("unquoted value") << rule(" name=a", "x") << false;
        // The explicit length of 17 keeps the NUL and the bytes after it. Built from the literal
        // alone, the array would stop at the NUL.
        QTest::newRow("NUL byte") << open + QByteArray("<rules/>\0<rules/>", 17) + close << false;
        // Text after the root, or a second root, is left to the tree.
        QTest::newRow("text after the root") << open + close + "tail" << false;
        QTest::newRow("second root") << open + close + "<catalogue/>" << false;
        // Both nestings are left to the tree: one stays below the 256 levels the depth message
        // names, and the other goes past them.
        QTest::newRow("nested near the limit")
            << open + QByteArray("<x>").repeated(250) + QByteArray("</x>").repeated(250) + close << false;
        QTest::newRow("nested past the limit")
            << open + QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300) + close << false;
        // A game system with a namespace, two categoryLinks lists in one force entry, and
        // publications is read by the scan.
        QTest::newRow("game system")
            << QByteArray(
                   "<gameSystem id=\"g\" name=\"G\" xmlns=\"urn:g\"><forceEntries><forceEntry id=\"f\">"
                   "<categoryLinks><categoryLink id=\"l\" targetId=\"t\"/></categoryLinks>"
                   "<categoryLinks><categoryLink id=\"m\"/></categoryLinks></forceEntry>"
                   "</forceEntries><publications><publication id=\"p\"/></publications></gameSystem>")
            << true;
        // It is also read without publications and with forceEntries given twice.
        QTest::newRow("game system without publications")
            << QByteArray("<gameSystem id=\"g\"><forceEntries/><forceEntries/></gameSystem>") << true;
        // A mixed text in a game system's rule is left to the tree, just as in a catalogue.
        QTest::newRow("game system with a mixed text")
            << QByteArray("<gameSystem><sharedRules><rule><description>a<!--c-->b</description></rule>"
                          "</sharedRules><forceEntries/></gameSystem>")
            << false;
    }
    void forms() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, scanned);
        // A row is read as a game system when its bytes contain "<gameSystem".
        const bool gameSystem = xml.contains("<gameSystem");
        // Whether the scan read the row itself must match the row's flag, and PlainFirst must read
        // as the tree does.
        QCOMPARE(readByTheScan(xml, gameSystem), scanned);
        QCOMPARE(readThrough(ReadRoute::PlainFirst, xml, gameSystem),
                 readThrough(ReadRoute::ParsedTreeOnly, xml, gameSystem));
    }

    // Mangled copies of a fixture catalogue and game system: whatever the
    // scan accepts reads as the tree reads it, and whatever it refuses the
    // tree reads or refuses with its own message.
    void mangledFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("catalogue") << fixturesDir() + QStringLiteral("/rules/modifier_pass.cat");
        QTest::newRow("game system") << fixturesDir() + QStringLiteral("/rules/index_system.gst");
    }
    void mangledFiles() {
        QFETCH(QString, path);
        const QByteArray original = readBytes(path);
        // A fixture that did not open reads as empty, and every round below picks positions inside
        // the bytes.
        QVERIFY(!original.isEmpty());
        const bool gameSystem = isGameSystemFile(path);
        // The pieces are bits of XML syntax, white space, a letter, references, comment and tag
        // fragments, a NUL byte and a non-ASCII byte pair.
        static const QByteArray kPieces[] = {"<",       ">",
                                             "/",       "=",
                                             "\"",      "'",
                                             "&",       ";",
                                             "#",       " ",
                                             "\r",      "\n",
                                             "\t",      "a",
                                             "-",       "!",
                                             "?",       "&amp;",
                                             "&#x41;",  "<!--",
                                             "-->",     "</",
                                             "/>",      "<x>",
                                             "</x>",    QByteArray(1, '\0'),
                                             "\xC3\xA9"};
        // A fixed seed gives the same copies on every run, so a failing round can be found again
        // by its number.
        QRandomGenerator random(20261216);
        int scannedCount = 0;
        // Makes 1500 copies, each with one to three changes, and each change works on the bytes as
        // the change before left them.
        for (int round = 0; round < 1500; ++round) {
            QByteArray bytes = original;
            const int changes = 1 + int(random.bounded(3));
            for (int change = 0; change < changes; ++change) {
                // The change's position lies anywhere in the current bytes.
                const int at = int(random.bounded(bytes.size()));
                const QByteArray& piece = kPieces[random.bounded(int(std::size(kPieces)))];
                // Each change removes one to four bytes, inserts a piece, or replaces one byte
                // with a piece. remove stops at the end of the array when fewer bytes are left.
                switch (random.bounded(3)) {
                case 0:
                    bytes.remove(at, 1 + int(random.bounded(4)));
                    break;
                case 1:
                    bytes.insert(at, piece);
                    break;
                default:
                    bytes.replace(at, 1, piece);
                }
            }
            const QString scanned = readThrough(ReadRoute::PlainFirst, bytes, gameSystem);
            const QString tree = readThrough(ReadRoute::ParsedTreeOnly, bytes, gameSystem);
            // The failure shows the round number and the whole mangled copy.
            if (scanned != tree)
                QFAIL(qPrintable(
                    QStringLiteral("round %1 reads apart:\n%2").arg(round).arg(QString::fromUtf8(bytes))));
            // Counts the copies the scan read itself, for the check below.
            scannedCount += readByTheScan(bytes, gameSystem);
        }
        // Many of the copies are still plain: the comparison covered the scan.
        QVERIFY2(scannedCount > 200, qPrintable(QString::number(scannedCount)));
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestGameDataOnePass)
#include "tst_game_data_one_pass.moc"
