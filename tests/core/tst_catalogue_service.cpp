// Loading a game system and a catalogue with its libraries from a game-system
// directory, over small directories built per test and over the real data.

#include "parsers/catalogue_link_scan.h"
#include "services/catalogue_service.h"

#include "test_support.h"
#include "unreadable_path.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <pugixml.hpp>

namespace {

// Directory name under BSData for the test game system; directory() joins it to the temporary data
// folder, and the expected error paths show this id maps to that folder.
const QString kSystem = QStringLiteral("example-system_main");

// One catalogueLink to write. The load first tries a file named after name (attempt 1 is
// "<name>.cat") and falls back to searching by targetId.
struct Link {
    QString name;
    QString targetId;
};

// Builds a minimal catalogue document. The arguments go in unescaped, so callers pass plain text
// without quotes or ampersands. With no links there is no catalogueLinks container at all;
// catalogueXml("a", "Lib A", {{"Lib C", "c"}}) gives one container holding one link.
QByteArray catalogueXml(const QString& id, const QString& name, const QList<Link>& links = {}) {
    QByteArray xml =
        QStringLiteral("<?xml version=\"1.0\"?>\n<catalogue id=\"%1\" name=\"%2\">\n").arg(id, name).toUtf8();
    if (!links.isEmpty()) {
        xml += "<catalogueLinks>";
        for (const Link& link : links)
            xml += QStringLiteral("<catalogueLink name=\"%1\" targetId=\"%2\" type=\"catalogue\"/>")
                       .arg(link.name, link.targetId)
                       .toUtf8();
        xml += "</catalogueLinks>";
    }
    return xml + "</catalogue>\n";
}

// Ids in the service's library order; a library that could not be loaded shows as an empty string.
QStringList libraryIds(const CatalogueService& service) {
    QStringList ids;
    for (const auto& library : service.libraries())
        ids << library->id;
    return ids;
}

// Drives a task to the end with waitUntilDone and returns its value. A task that never finishes
// becomes an exception, and a task's own exception is rethrown, so either one fails the calling
// slot.
template <typename T> T await(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        throw AppException(QStringLiteral("task did not finish"));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

// Returns only the outcome's error text and ignores whether waitUntilDone reported success.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    waitUntilDone(outcome);
    return outcome->errorMessage();
}

} // namespace

// Each slot works in a fresh temporary data folder that holds one game-system directory, and
// writes only the files that slot needs.
class TestCatalogueService : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_data;

    // The temporary folder joined with BSData/ and the system id, so "example-system_main"
    // resolves to this path.
    QString directory() const { return m_data->filePath(QStringLiteral("BSData/") + kSystem); }
    void write(const QString& file, const QByteArray& content) const {
        writeTextFile(directory() + QLatin1Char('/') + file, content);
    }

private slots:
    // Runs before every slot, so no files carry over between tests; cleanup drops the folder after
    // each slot.
    void init() {
        m_data = std::make_unique<TempDataDir>();
        QDir().mkpath(directory());
    }
    void cleanup() { m_data.reset(); }

    void gameSystemFileIsFoundInAnyCase() {
        // The console records from the moment it is created, so it sees both lines of the
        // successful load; the failing load before it writes none of the lines checked below.
        RecordingConsole console;
        QCOMPARE(failureOf(CatalogueService().loadGameSystem(kSystem)),
                 QStringLiteral("Exception: No .gst file found, path = '%1'").arg(directory()));
        // An upper-case ".GST" extension is still found, which shows the game-system file is
        // matched regardless of case.
        write(QStringLiteral("System.GST"), "<gameSystem id=\"s\" name=\"Example\"/>");
        const auto system = await(CatalogueService().loadGameSystem(kSystem));
        QCOMPARE(system->name, QStringLiteral("Example"));
        QCOMPARE(console.lines.value(0),
                 QStringLiteral("Game System File for parsing: ") + directory() + "/System.GST");
        QCOMPARE(console.lines.value(1), QStringLiteral("Parsing Game System"));
    }

    // A system directory that does not exist gives an empty list, not an error.
    void catalogueNamesAreTheCatFilesOnly() {
        QVERIFY(await(CatalogueService().loadCatalogues(QStringLiteral("absent_main"))).isEmpty());
        write(QStringLiteral("Alpha.cat"), catalogueXml("a", "Alpha"));
        // "Beta.CAT" is left out and later cannot be loaded by name, so unlike the game-system
        // file, catalogues need a lower-case ".cat". The text file and the directory named
        // "Folder.cat" are not listed either.
        write(QStringLiteral("Beta.CAT"), catalogueXml("b", "Beta"));
        // Only the final ".cat" is removed, so the name keeps its inner dot: "Gamma.v2".
        write(QStringLiteral("Gamma.v2.cat"), catalogueXml("g", "Gamma"));
        write(QStringLiteral("notes.txt"), "x");
        QDir().mkpath(directory() + QStringLiteral("/Folder.cat"));
        QStringList names = await(CatalogueService().loadCatalogues(kSystem));
        // Sorted so the check does not depend on the order the directory lists its files.
        names.sort();
        QCOMPARE(names, QStringList({"Alpha", "Gamma.v2"}));
        RecordingConsole console;
        QCOMPARE(failureOf(CatalogueService().loadCatalogue(kSystem, QStringLiteral("Beta"))),
                 QStringLiteral("Exception: No .cat file found, path = '%1'").arg(directory()));
    }

    // A catalogue file that cannot be read says why, in the system's words.
    void aCatalogueThatCannotBeReadSaysWhy() {
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army"));
        const QString file = directory() + QStringLiteral("/Army.cat");
        // Makes the file unreadable until release(); some platforms or users (for example a
        // privileged account) cannot block reading, hence the skip.
        UnreadablePath unreadable(file);
        if (!unreadable.active())
            QSKIP("no file can be made unreadable here");
        RecordingConsole console;
        const QString failure = failureOf(CatalogueService().loadCatalogue(kSystem, QStringLiteral("Army")));
        // The system's reason is read while the file is still blocked and then released, so the
        // temporary folder can be removed in cleanup.
        const QString reason = unreadable.systemReason();
        unreadable.release();
        QVERIFY(!reason.isEmpty());
        QCOMPARE(failure, QStringLiteral("Exception: Cannot read file: %1, path = '%2'").arg(reason, file));
    }

    // Ids that climb out of BSData are refused with the id in the message, for both the catalogue
    // list and the game system.
    void invalidGameSystemIdsAreRefused() {
        QCOMPARE(failureOf(CatalogueService().loadCatalogues(QStringLiteral("../x"))),
                 QStringLiteral("Exception: Invalid game system id: ../x"));
        QCOMPARE(failureOf(CatalogueService().loadGameSystem(QStringLiteral(".."))),
                 QStringLiteral("Exception: Invalid game system id: .."));
    }

    void aCatalogueWithoutLinksHasNoLibraries() {
        write(QStringLiteral("Alone.cat"), catalogueXml("alone", "Alone"));
        CatalogueService service;
        RecordingConsole console;
        const auto catalogue = await(service.loadCatalogue(kSystem, QStringLiteral("Alone")));
        QCOMPARE(catalogue->id, QStringLiteral("alone"));
        QVERIFY(service.libraries().isEmpty());
        // Exactly one line: a catalogue without links logs no library steps.
        QCOMPARE(console.lines, QStringList({QStringLiteral("Parsing: ") + directory() + "/Alone.cat"}));
    }

    // The walk goes depth-first: Lib A, then its nested Lib C, then Lib B. Lib C's own link to Lib
    // B adds no console line, because the walk follows links only one level below the first-level
    // libraries.
    void librariesInOrderWithTheirLibrariesAndConsoleLines() {
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army", {{"Lib A", "a"}, {"Lib B", "b"}}));
        write(QStringLiteral("Lib A.cat"), catalogueXml("a", "Lib A", {{"Lib C", "c"}}));
        write(QStringLiteral("Lib B.cat"), catalogueXml("b", "Lib B"));
        write(QStringLiteral("Lib C.cat"), catalogueXml("c", "Lib C", {{"Lib B", "b"}}));
        CatalogueService service;
        int changes = 0;
        // Counts every librariesChanged emission during the load.
        connect(&service, &CatalogueService::librariesChanged, this, [&] { ++changes; });
        RecordingConsole console;
        await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QCOMPARE(libraryIds(service), QStringList({"a", "c", "b"}));
        QCOMPARE(changes, 4); // cleared, then three added
        const QString dir = directory();
        QCOMPARE(console.lines, QStringList({
                                    "Parsing: " + dir + "/Army.cat",
                                    "Importing library: Lib A with targetId: a",
                                    "Library path to load attempt 1: " + dir + "/Lib A.cat",
                                    "Library Lib A loaded successfully",
                                    "Importing nested library: Lib C with targetId: c",
                                    "Library path to load attempt 1: " + dir + "/Lib C.cat",
                                    "Nested library Lib C loaded successfully",
                                    "Importing library: Lib B with targetId: b",
                                    "Library path to load attempt 1: " + dir + "/Lib B.cat",
                                    "Library Lib B loaded successfully",
                                }));
    }

    // The game-day view names a roster's libraries without reading them.
    void libraryNamesOfACatalogueWithoutReadingIt() {
        // Only Army and Lib A exist as files; Lib B is still listed, because the names come from
        // Army's links and not from loaded files.
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army", {{"Lib A", "a"}, {"Lib B", "b"}}));
        write(QStringLiteral("Lib A.cat"), catalogueXml("a", "Lib A"));
        CatalogueService service;
        // Loads Lib A first so the check below can show that libraryNamesOf does not replace the
        // loaded libraries.
        await(service.loadCatalogue(kSystem, QStringLiteral("Lib A")));
        QCOMPARE(await(service.libraryNamesOf(kSystem, QStringLiteral("Army"))), QStringList({"Lib A", "Lib B"}));
        QVERIFY(service.libraries().isEmpty()); // the loaded catalogue's libraries are left alone
        // A catalogue with no links gives an empty list; a catalogue without a file fails the same
        // way a load does.
        QCOMPARE(await(service.libraryNamesOf(kSystem, QStringLiteral("Lib A"))), QStringList());
        QVERIFY(failureOf(service.libraryNamesOf(kSystem, QStringLiteral("Missing"))).contains("No .cat file found"));
    }

    // The first library whose name holds "Space Marines" moves to the front.
    void spaceMarinesOrder_data() {
        // Each row lists library names in link order, and the expected ids after the load.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("second moves first") << QStringList({"Alpha", "Imperium - Space Marines", "Gamma"})
                                            << QStringList({"Imperium - Space Marines", "Alpha", "Gamma"});
        QTest::newRow("none") << QStringList({"Alpha", "Beta", "Gamma"})
                              << QStringList({"Alpha", "Beta", "Gamma"});
        // Only the first match moves, and here it is already first; the later "Space Marines C"
        // keeps its place.
        QTest::newRow("first stays first") << QStringList({"Space Marines A", "Beta", "Space Marines C"})
                                           << QStringList({"Space Marines A", "Beta", "Space Marines C"});
        // The match is case-sensitive, so "space marines" stays where it is.
        QTest::newRow("exact case only")
            << QStringList({"Alpha", "space marines"}) << QStringList({"Alpha", "space marines"});
    }
    // Each name serves as file name, root id and link target, so libraryIds can be compared with
    // the names directly.
    void spaceMarinesOrder() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QList<Link> links;
        for (const QString& name : names) {
            write(name + QStringLiteral(".cat"), catalogueXml(name, name));
            links.append({name, name});
        }
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army", links));
        CatalogueService service;
        RecordingConsole console;
        await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QCOMPARE(libraryIds(service), expected);
    }

    void aLinkIsFoundByTheRootId() {
        // No "Renamed Library.cat" exists, so attempt 1 fails and the load searches the directory
        // for a root id of "lib-1".
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army", {{"Renamed Library", "lib-1"}}));
        // Not a .cat file, so the search never parses it; a malformed .cat would end the search,
        // as the next slot shows.
        write(QStringLiteral("Broken.txt"), "<not xml");
        write(QStringLiteral("Library File.cat"), catalogueXml("lib-1", "Library"));
        CatalogueService service;
        RecordingConsole console;
        await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QCOMPARE(libraryIds(service), QStringList({"lib-1"}));
        QVERIFY(console.lines.contains(QStringLiteral("Searching for library by targetId: lib-1")));
        // The search returns the full path of the matching file; an id that no file has gives an
        // empty optional.
        const auto found = await(service.findCatalogueFileByTargetId(QStringLiteral("lib-1"), directory()));
        QCOMPARE(found.value_or(QString()), directory() + QStringLiteral("/Library File.cat"));
        QVERIFY(!await(service.findCatalogueFileByTargetId(QStringLiteral("none"), directory())));
    }

    // A missing library becomes an empty catalogue; the load succeeds. Two
    // missing nested links add one empty catalogue (the same empty id); a
    // first-level library linked twice is added twice.
    void missingAndRepeatedLibraries() {
        write(QStringLiteral("Army.cat"),
              catalogueXml("army", "Army", {{"Missing", "m"}, {"Lib A", "a"}, {"Lib A", "a"}}));
        write(QStringLiteral("Lib A.cat"),
              catalogueXml("a", "Lib A", {{"Gone", "g1"}, {"Gone Too", "g2"}, {"Lib A", "a"}}));
        CatalogueService service;
        RecordingConsole console;
        const auto catalogue = await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QCOMPARE(catalogue->id, QStringLiteral("army"));
        // Missing gives the empty id first. Lib A's two missing nested links add no further entry
        // and neither does its link to itself, while the second first-level Lib A is added again.
        QCOMPARE(libraryIds(service), QStringList({"", "a", "a"}));
        QVERIFY(service.libraries()[0]->catalogueLinks.isEmpty());
        QVERIFY(!service.libraries()[0]->sharedInfoGroups);
        QVERIFY(console.lines.contains(
            QStringLiteral("Error loading library: Exception: Library not found, path = '%1'")
                .arg(directory())));
    }

    // A file that is not well-formed ends the search with nothing found.
    void aMalformedFileEndsTheSearchByRootId() {
        write(QStringLiteral("Other.cat"), catalogueXml("other", "Other"));
        // Its root id matches the one searched for, yet the parse error ends the search before the
        // file can be chosen.
        write(QStringLiteral("Bad.cat"), "<catalogue id=\"lib-1\"><oops></catalogue>");
        CatalogueService service;
        RecordingConsole console;
        QVERIFY(!await(service.findCatalogueFileByTargetId(QStringLiteral("lib-1"), directory())));
        // One line only: the search logs the parser's error once and stops.
        QCOMPARE(console.lines.size(), 1);
        QVERIFY(console.lines[0].startsWith(
            QStringLiteral("Error searching catalogues: Exception: Start-end tags mismatch")));
        // A directory that does not exist also gives nothing, without an exception.
        QVERIFY(
            !await(service.findCatalogueFileByTargetId(QStringLiteral("lib-1"), directory() + "/absent")));
    }

    // A failed load leaves the previous libraries as they were.
    void failedLoadsLeaveThePreviousLibraries() {
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army", {{"Lib A", "a"}}));
        write(QStringLiteral("Lib A.cat"), catalogueXml("a", "Lib A"));
        // Its libraries are already being read when the catalogue fails.
        write(QStringLiteral("Broken.cat"), "<catalogue><oops><catalogueLinks><catalogueLink name=\"Lib A\" "
                                            "targetId=\"a\"/></catalogueLinks></catalogue>");
        QFile huge(directory() + QStringLiteral("/Huge.cat"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 200 MiB is well above the 67108864-byte (64 MiB) limit checked below, and the file holds
        // nothing.
        QVERIFY(huge.resize(200LL * 1024 * 1024)); // sparse: nothing is written
        huge.close();
        CatalogueService service;
        RecordingConsole console;
        // The first successful load, so the service holds [a] before the failures below.
        await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QCOMPARE(libraryIds(service), QStringList({"a"}));
        QCOMPARE(failureOf(service.loadCatalogue(kSystem, QStringLiteral("Nothing"))),
                 QStringLiteral("Exception: No .cat file found, path = '%1'").arg(directory()));
        QVERIFY(failureOf(service.loadCatalogue(kSystem, QStringLiteral("Broken")))
                    .startsWith(QStringLiteral("Exception: Start-end tags mismatch")));
        QCOMPARE(failureOf(service.loadCatalogue(kSystem, QStringLiteral("Huge"))),
                 QStringLiteral("Exception: The file %1/Huge.cat is larger than the limit of 67108864 bytes")
                     .arg(directory()));
        // After three different failures (no file, parse error, too large) the libraries are still
        // those of the first load.
        QCOMPARE(libraryIds(service), QStringList({"a"}));
    }

    // Library files are read ahead, all at once, yet the load still ends
    // within the call (no event-loop turn), and every failure shows where
    // the walk reaches its file: a broken library falls back to the search
    // by root id at its place, a broken nested library is reported after its
    // parent, and a library linked twice is read twice (two records).
    void librariesReadAheadKeepTheWalksOrderAndFailures() {
        write(QStringLiteral("Army.cat"),
              catalogueXml(
                  "army", "Army",
                  {{"Lib A", "a"}, {"Broken", "b"}, {"Lib C", "c"}, {"Lib A", "a"}, {"Too Big", "t"}}));
        write(QStringLiteral("Lib A.cat"),
              catalogueXml("a", "Lib A", {{"Nested Broken", "nb"}, {"Lib D", "d"}}));
        write(QStringLiteral("Broken.cat"), "<catalogue id=\"b\"><oops></catalogue>");
        write(QStringLiteral("Lib C.cat"), catalogueXml("c", "Lib C"));
        write(QStringLiteral("Lib D.cat"), catalogueXml("d", "Lib D"));
        write(QStringLiteral("Nested Broken.cat"), "<catalogue id=\"nb\">");
        // 65 MiB is 68157440 bytes, just over the 64 MiB limit, so reading the library fails and
        // the load falls back to the search by root id.
        QFile huge(directory() + QStringLiteral("/Too Big.cat"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(65LL * 1024 * 1024)); // sparse: nothing is written
        huge.close();
        CatalogueService service;
        RecordingConsole console;
        auto outcome = startTask(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        // startTask returns an outcome that is already done, which shows the whole load, reading
        // ahead included, completed inside the call.
        QVERIFY(outcome->done); // no event-loop turn was needed
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // Missing or broken libraries are empty catalogues (empty id).
        QCOMPARE(libraryIds(service), QStringList({"a", "", "d", "", "c", "a", ""}));
        // The two "a" entries are separate objects, so the twice-linked file really was read
        // twice.
        QVERIFY(service.libraries()[0] != service.libraries()[5]);
        const QString dir = directory();
        const QString searchFailed = QStringLiteral("Error searching catalogues: Exception: ");
        QStringList lines = console.lines;
        // The search by root id meets a broken file and ends there; its
        // message names the parser's error, whichever broken file it met.
        for (QString& line : lines) {
            if (line.startsWith(searchFailed))
                line = searchFailed + QStringLiteral("...");
        }
        QCOMPARE(lines, QStringList({
                            "Parsing: " + dir + "/Army.cat",
                            "Importing library: Lib A with targetId: a",
                            "Library path to load attempt 1: " + dir + "/Lib A.cat",
                            "Library Lib A loaded successfully",
                            "Importing nested library: Nested Broken with targetId: nb",
                            "Library path to load attempt 1: " + dir + "/Nested Broken.cat",
                            "Searching for library by targetId: nb",
                            searchFailed + "...",
                            "Error loading library: Exception: Library not found, path = '" + dir + "'",
                            "Nested library Nested Broken loaded successfully",
                            "Importing nested library: Lib D with targetId: d",
                            "Library path to load attempt 1: " + dir + "/Lib D.cat",
                            "Nested library Lib D loaded successfully",
                            "Importing library: Broken with targetId: b",
                            "Library path to load attempt 1: " + dir + "/Broken.cat",
                            "Searching for library by targetId: b",
                            searchFailed + "...",
                            "Error loading library: Exception: Library not found, path = '" + dir + "'",
                            "Library Broken loaded successfully",
                            "Importing library: Lib C with targetId: c",
                            "Library path to load attempt 1: " + dir + "/Lib C.cat",
                            "Library Lib C loaded successfully",
                            "Importing library: Lib A with targetId: a",
                            "Library path to load attempt 1: " + dir + "/Lib A.cat",
                            "Library Lib A loaded successfully",
                            "Importing nested library: Nested Broken with targetId: nb",
                            "Library path to load attempt 1: " + dir + "/Nested Broken.cat",
                            "Searching for library by targetId: nb",
                            searchFailed + "...",
                            "Error loading library: Exception: Library not found, path = '" + dir + "'",
                            "Importing nested library: Lib D with targetId: d",
                            "Library path to load attempt 1: " + dir + "/Lib D.cat",
                            "Importing library: Too Big with targetId: t",
                            "Library path to load attempt 1: " + dir + "/Too Big.cat",
                            "Searching for library by targetId: t",
                            searchFailed + "...",
                            "Error loading library: Exception: Library not found, path = '" + dir + "'",
                            "Library Too Big loaded successfully",
                        }));
    }

    // The quick look at a catalogue's bytes that starts reading its
    // libraries early: names and target ids as the reader gives them, or
    // nothing where it cannot tell plainly.
    void linkScan_data() {
        // Each row holds raw bytes, the root id the scan should report, and the links it should
        // find.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("rootId");
        // Each expected link is written as "name|targetId"; a link without a target id ends in
        // "|".
        QTest::addColumn<QStringList>("links"); // "name|targetId"
        QTest::newRow("links in order, the container not taken as a link")
            << QByteArray("<?xml version=\"1.0\"?><catalogue name=\"X\" id=\"army\"><catalogueLinks>"
                          "<catalogueLink type=\"catalogue\" name=\"Lib A\" targetId=\"a\"/>"
                          "<catalogueLink\n\tname = 'Lib B'  targetId='b'></catalogueLink>"
                          "</catalogueLinks></catalogue>")
            << "army" << QStringList({"Lib A|a", "Lib B|b"});
        // Named entities are decoded, and a tab in an attribute reads as a space. The name holding
        // the character reference &#10; is left out entirely.
        QTest::newRow("named entities and white space read as the reader reads them")
            << QByteArray("<catalogue id=\"r\"><catalogueLinks><catalogueLink name=\"Orks &amp; "
                          "&quot;Allies&quot;\" "
                          "targetId=\"o\"/><catalogueLink name=\"Two&#10;Lines\" targetId=\"t\"/>"
                          "<catalogueLink name=\"Tab\tName\"/></catalogueLinks></catalogue>")
            << "r" << QStringList({"Orks & \"Allies\"|o", "Tab Name|"});
        // Only links after the last catalogueLinks opening are reported, so "Early" is dropped.
        QTest::newRow("from the last container on")
            << QByteArray("<catalogue id=\"r\"><catalogueLinks><catalogueLink name=\"Early\" targetId=\"e\"/>"
                          "</catalogueLinks><catalogueLinks><catalogueLink name=\"Late\" targetId=\"l\"/>"
                          "</catalogueLinks></catalogue>")
            << "r" << QStringList({"Late|l"});
        QTest::newRow("no links") << QByteArray("<catalogue id=\"r\"><rules/></catalogue>") << "r"
                                  << QStringList();
        // A cut-off tag gives no link rather than a partial one.
        QTest::newRow("unterminated tags")
            << QByteArray("<catalogue id=\"r\"><catalogueLinks><catalogueLink name=\"A") << "r"
            << QStringList();
        // Without a catalogue root the id is empty, but the link is still found.
        QTest::newRow("no root") << QByteArray("<catalogueLinks><catalogueLink name=\"A\"/></catalogueLinks>")
                                 << "" << QStringList({"A|"});
        QTest::newRow("empty") << QByteArray() << "" << QStringList();
    }

    void linkScan() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, rootId);
        QFETCH(QStringList, links);
        // scanCatalogueLinks works on raw bytes and needs no file or service.
        const ScannedCatalogueLinks scanned = scanCatalogueLinks(xml);
        QCOMPARE(scanned.rootId, rootId);
        QStringList found;
        for (const ScannedCatalogueLinks::Link& link : scanned.links)
            found << link.name + QLatin1Char('|') + link.targetId;
        QCOMPARE(found, links);
    }

    // The scan is only a head start: links it misses (an earlier container,
    // a character reference) are read by the walk, and a file it guesses
    // wrongly (a link in a comment) is read and never taken.
    void linksTheScanMissesOrGuessesWronglyLeaveTheLoadAsItWas() {
        write(QStringLiteral("Army.cat"),
              "<catalogue id=\"army\" name=\"Army\">"
              "<catalogueLinks><catalogueLink name=\"Lib &#65;\" targetId=\"a\"/></catalogueLinks>"
              "<catalogueLinks><catalogueLink name=\"Lib C\" targetId=\"c\"/></catalogueLinks>"
              "<!-- <catalogueLinks><catalogueLink name=\"Unlinked\" targetId=\"u\"/></catalogueLinks> -->"
              "</catalogue>");
        write(QStringLiteral("Lib A.cat"), catalogueXml("a", "Lib A", {{"Lib D", "d"}}));
        write(QStringLiteral("Lib C.cat"), catalogueXml("c", "Lib C", {{"Lib D", "d"}}));
        write(QStringLiteral("Lib D.cat"), catalogueXml("d", "Lib D"));
        write(QStringLiteral("Unlinked.cat"), catalogueXml("u", "Unlinked"));
        CatalogueService service;
        RecordingConsole console;
        auto outcome = startTask(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QVERIFY(outcome->done);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorMessage()));
        // Unlinked is absent and Lib C's nested link to d, already present, adds no second entry.
        QCOMPARE(libraryIds(service), QStringList({"a", "d", "c"}));
        const QString dir = directory();
        // The list ends without a success line for the second Lib D, because an id already present
        // is not added again.
        QCOMPARE(console.lines, QStringList({
                                    "Parsing: " + dir + "/Army.cat",
                                    "Importing library: Lib A with targetId: a",
                                    "Library path to load attempt 1: " + dir + "/Lib A.cat",
                                    "Library Lib A loaded successfully",
                                    "Importing nested library: Lib D with targetId: d",
                                    "Library path to load attempt 1: " + dir + "/Lib D.cat",
                                    "Nested library Lib D loaded successfully",
                                    "Importing library: Lib C with targetId: c",
                                    "Library path to load attempt 1: " + dir + "/Lib C.cat",
                                    "Library Lib C loaded successfully",
                                    "Importing nested library: Lib D with targetId: d",
                                    "Library path to load attempt 1: " + dir + "/Lib D.cat",
                                }));
    }

    // Data may link in a circle: the catalogue being loaded is never its own library.
    void theCatalogueIsNeverItsOwnLibrary() {
        // Army links to itself, and Lib A links back to Army both by id and through Alias, whose
        // root id is also "army".
        write(QStringLiteral("Army.cat"), catalogueXml("army", "Army", {{"Army", "army"}, {"Lib A", "a"}}));
        write(QStringLiteral("Lib A.cat"),
              catalogueXml("a", "Lib A", {{"Army", "army"}, {"Alias", "other-id"}}));
        write(QStringLiteral("Alias.cat"), catalogueXml("army", "Army under another name"));
        CatalogueService service;
        RecordingConsole console;
        await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        QCOMPARE(libraryIds(service), QStringList({"a"}));
        // Three refused links: Army's own link, Lib A's direct link to Army, and Lib A's link to
        // Alias, which resolves to the root id "army".
        QCOMPARE(console.lines.filter(QStringLiteral("links back to the catalogue being loaded")).size(), 3);
    }

    // A library name from the data never leads out of the directory.
    void libraryNamesCannotLeaveTheDirectory() {
        // Placed one level above the system directory, where a name climbing out with ".." would
        // reach it.
        writeTextFile(m_data->filePath(QStringLiteral("BSData/outside.cat")),
                      catalogueXml("outside", "Outside"));
        write(QStringLiteral("Army.cat"),
              catalogueXml("army", "Army", {{"../outside", "outside"}, {"..\\outside", "x"}}));
        CatalogueService service;
        RecordingConsole console;
        await(service.loadCatalogue(kSystem, QStringLiteral("Army")));
        // Both links give empty catalogues, and the search by target id finds nothing because it
        // looks only inside the system directory.
        QCOMPARE(libraryIds(service), QStringList({"", ""}));
    }

    // Every catalogue of the real data that is not a library loads with every
    // library its catalogue links name.
    void realDataLoadsEveryCatalogueWithItsLibraries() {
        // The shared data folder is optional, so the slot skips when it or the system is absent.
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        // A symbolic link named with the system id points the temporary BSData at the real data.
        const QString link = m_data->filePath(QStringLiteral("BSData/wh40k-10e_main"));
        QVERIFY(QFile::link(source, link));
        CatalogueService service;
        RecordingConsole console;
        const auto system = await(service.loadGameSystem(QStringLiteral("wh40k-10e_main")));
        QCOMPARE(system->name, QStringLiteral("Warhammer 40,000 10th Edition"));
        const QStringList names = await(service.loadCatalogues(QStringLiteral("wh40k-10e_main")));
        // The number of .cat files in that data set; 36 of them are not libraries.
        QCOMPARE(names.size(), 46);
        int loaded = 0;
        for (const QString& name : names) {
            pugi::xml_document document;
            QVERIFY(
                document.load_file(QFile::encodeName(source + QLatin1Char('/') + name + ".cat").constData()));
            // Catalogues whose root has library="true" are libraries themselves and are not loaded
            // on their own.
            if (qstrcmp(document.document_element().attribute("library").value(), "true") == 0)
                continue;
            const auto catalogue = await(service.loadCatalogue(QStringLiteral("wh40k-10e_main"), name));
            const QStringList ids = libraryIds(service);
            // Every target id named by the catalogue's links must be among the loaded libraries.
            for (const CatalogueLink& catalogueLink : catalogue->catalogueLinks)
                QVERIFY2(ids.contains(catalogueLink.targetId), qPrintable(name + ": " + catalogueLink.name));
            // An empty id would mean some library fell back to an empty catalogue.
            QVERIFY2(!ids.contains(QString()), qPrintable(name));
            ++loaded;
        }
        QCOMPARE(loaded, 36);
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestCatalogueService)
#include "tst_catalogue_service.moc"
