// Matching roster entries to reference units: faction candidates from the
// catalogue and library names, stripping the faction from names, the exact
// and the containment pass, each faction scanned once per search; then over
// the real game data's catalogues (skipped without them) against a
// site-shaped fixture (tests/fixtures/rules_data/matching_document.json).

#include "controllers/app_controller.h"
#include "models/catalogue.h"
#include "services/reference_service.h"
#include "services/stratagem_service.h"
#include "view_models/view_roster_state.h"

#include "roster_library_support.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Reads a fixture from the rules_data folder; qFatal aborts the whole test run on a missing file,
// so a bad fixture name cannot slip through as an ordinary failed check.
QByteArray fixtureBytes(const QString& name) {
    QFile file(fixturesDir() + QStringLiteral("/rules_data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Places the named fixture as ordovexdata/processed_data.json inside the temporary data folder,
// the file the stratagem service reads. It calls forgetLoadedDocuments first, as the cleanup slot
// does, so a document one row already loaded is not kept for the next. The folder is created
// before the file is written.
void writeCache(const TempDataDir& data, const QString& fixture) {
    StratagemService::forgetLoadedDocuments();
    QDir().mkpath(data.filePath(QStringLiteral("ordovexdata")));
    writeTextFile(data.filePath(QStringLiteral("ordovexdata/processed_data.json")), fixtureBytes(fixture));
}

// Counts the faction scans of the searches.
class CountingStratagems final : public StratagemService {
public:
    // Adds each faction to scanned in call order, then hands the call to the real service. Tests
    // compare this list with the expected search order, so any extra, missing or repeated scan
    // fails them.
    QCoro::Task<QList<UnitPtr>> getUnitsByFaction(QString faction) override {
        scanned << faction;
        co_return co_await StratagemService::getUnitsByFaction(faction);
    }
    QStringList scanned;
};

// Answers every faction with the same units.
class ScriptedStratagems final : public StratagemService {
public:
    // The faction argument is ignored, so every candidate faction gets the same list and only the
    // unit names decide the match.
    QCoro::Task<QList<UnitPtr>> getUnitsByFaction(QString) override {
        QList<UnitPtr> answer = units; // the task takes what it returns
        co_return answer;
    }
    QList<UnitPtr> units;
};

// A Unit with only its id and name set, which is all the matching reads in these tests.
UnitPtr referenceUnit(const QString& id, const QString& name) {
    auto unit = std::make_shared<Unit>();
    unit->id = id;
    unit->name = name;
    return unit;
}

struct Matcher {
    // The raw pointer is taken before the move, because afterwards service is null. It stays valid
    // because references now owns the same object, so the tests can read scanned after a search.
    Matcher() {
        auto service = std::make_unique<CountingStratagems>();
        stratagems = service.get();
        references = std::make_unique<ReferenceService>(std::move(service));
    }
    // An empty library list becomes std::nullopt, not an empty list, as when the roster has no
    // libraries. Each library is a Catalogue with only a name, because the search reads nothing
    // else from it.
    UnitPtr find(const QString& entry, const QString& catalogue, const QStringList& libraries) {
        std::optional<SharedList<Catalogue>> catalogues;
        if (!libraries.isEmpty()) {
            catalogues.emplace();
            for (const QString& name : libraries) {
                auto library = std::make_shared<Catalogue>();
                library->name = name;
                catalogues->append(library);
            }
        }
        return awaitTask(references->findMatchingUnit(entry, catalogue, catalogues));
    }
    CountingStratagems* stratagems = nullptr;
    std::unique_ptr<ReferenceService> references;
};

// Compares names exactly, case included, against the catalogue's shared selection entries and then
// its entry links.
bool hasEntryNamed(const Catalogue& catalogue, const QString& name) {
    for (const auto& entry : catalogue.sharedSelectionEntries)
        if (entry->name == name)
            return true;
    for (const auto& link : catalogue.entryLinks)
        if (link->name == name)
            return true;
    return false;
}

} // namespace

class TestReferenceMatching : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after every test function, so no loaded document is carried into the next
    // one.
    void cleanup() { StratagemService::forgetLoadedDocuments(); }

    void catalogueFactions_data() {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QStringList>("factions");
        // Pieces come back last first and trimmed: "Imperium - Space Marines" gives "Space
        // Marines", then "Imperium".
        QTest::newRow("two pieces") << "Imperium - Space Marines" << QStringList{"Space Marines", "Imperium"};
        QTest::newRow("whole name") << " Tyranids " << QStringList{"Tyranids"};
        // A piece named Library is dropped in any case, so a library name alone yields no faction
        // at all.
        QTest::newRow("library") << "Library" << QStringList();
        QTest::newRow("library lower case") << "library" << QStringList();
        QTest::newRow("library piece") << "Library - Tyranids" << QStringList{"Tyranids"};
        // The blank middle piece is dropped, leaving B then A.
        QTest::newRow("empty piece") << "A -  - B" << QStringList{"B", "A"};
        // An empty name is not dropped: it still yields one empty candidate.
        QTest::newRow("empty") << "" << QStringList{""};
    }
    void catalogueFactions() {
        QFETCH(QString, catalogue);
        QFETCH(QStringList, factions);
        QCOMPARE(ReferenceService::extractCatalogFactions(catalogue), factions);
    }

    void libraryCandidates_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QStringList>("candidates");
        // Library is removed whether it is a whole leading piece or a trailing word of the name.
        QTest::newRow("library first") << "Library - Tyranids" << QStringList{"Tyranids"};
        QTest::newRow("library last") << "Tyranids Library" << QStringList{"Tyranids"};
        QTest::newRow("only library") << "Library" << QStringList();
        QTest::newRow("only library lower case") << "library" << QStringList();
        QTest::newRow("only library upper case") << "LIBRARY" << QStringList();
        QTest::newRow("three pieces") << "Imperium - Astra Militarum - Library"
                                      << QStringList{"Astra Militarum", "Imperium"};
        // Only the trailing word Library is cut, so the last piece becomes "Chaos Knights" and the
        // order stays last first.
        QTest::newRow("piece ending in library") << "Chaos - Chaos Knights Library"
                                                 << QStringList{"Chaos Knights", "Chaos"};
    }
    void libraryCandidates() {
        QFETCH(QString, library);
        QFETCH(QStringList, candidates);
        QCOMPARE(ReferenceService::libraryCandidates(library), candidates);
    }

    void libraryNames() {
        // With no library list the result is empty. Below, the unnamed library is skipped and the
        // others keep their order.
        QVERIFY(ReferenceService::extractLibraryNames(std::nullopt).isEmpty());
        SharedList<Catalogue> libraries;
        for (const char* name : {"Library - Tyranids", "", "Unaligned Forces"}) {
            auto library = std::make_shared<Catalogue>();
            library->name = QString::fromUtf8(name);
            libraries.append(library);
        }
        QCOMPARE(ReferenceService::extractLibraryNames(libraries),
                 (QStringList{"Library - Tyranids", "Unaligned Forces"}));
    }

    void stripFaction_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("faction");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("front") << "Space Marines - Intercessor Squad" << "Space Marines" << "Intercessor Squad";
        QTest::newRow("end") << "Intercessor Squad - Space Marines" << "Space Marines" << "Intercessor Squad";
        // A leading faction is removed with or without the dash, and the rest is trimmed.
        QTest::newRow("front without dash") << "Space Marines Captain" << "Space Marines" << "Captain";
        QTest::newRow("any case") << "SPACE MARINES captain" << "Space Marines" << "captain";
        // A faction found only in the middle of the name leaves it unchanged.
        QTest::newRow("not at either end") << "Captain of Space Marines Lore" << "Space Marines"
                                           << "Captain of Space Marines Lore";
        // A name that is only the faction becomes empty.
        QTest::newRow("only the faction") << "Space Marines" << "Space Marines" << "";
        // The faction is matched as literal text, not as a pattern. Only the copies at the front
        // and the end go, so "Squad (x)+" remains.
        QTest::newRow("pattern characters") << "(x)+ - Squad (x)+ - (x)+" << "(x)+" << "Squad (x)+";
    }
    void stripFaction() {
        QFETCH(QString, name);
        QFETCH(QString, faction);
        QFETCH(QString, stripped);
        QCOMPARE(ReferenceService::stripFactionFromUnitName(name, faction), stripped);
    }

    void matchingOnTheFixture_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QStringList>("libraries");
        QTest::addColumn<QString>("unitId");
        QTest::addColumn<QStringList>("scanned");
        const QStringList none;
        // "Assault Captain" comes first and contains "captain": the exact
        // pass wins.
        QTest::newRow("exact beats containment") << "Captain" << "Imperium - Space Marines" << none << "ds-captain"
                                                 << QStringList{"Space Marines"};
        QTest::newRow("faction stripped") << "Space Marines - Captain" << "Imperium - Space Marines" << none
                                          << "ds-captain" << QStringList{"Space Marines"};
        // No unit in the fixture is named exactly Tactical, so this one matches only through the
        // containment pass.
        QTest::newRow("containment") << "Tactical" << "Imperium - Space Marines" << none << "ds-tac"
                                     << QStringList{"Space Marines"};
        QTest::newRow("whole catalogue name") << "Hive Tyrant" << "Tyranids" << none << "ds-hive"
                                              << QStringList{"Tyranids"};
        // The entry that is nothing but the faction matches nothing (it would
        // contain every name's empty text otherwise).
        QTest::newRow("empty target") << "Space Marines" << "Imperium - Space Marines" << none << ""
                                      << QStringList{"Space Marines", "Imperium"};
        // The library's faction, Blood Angels, is tried only after both of the catalogue's own
        // factions have failed.
        QTest::newRow("through a library") << "Death Company Marines" << "Imperium - Space Marines"
                                           << QStringList{"Library - Blood Angels"} << "ds-dc"
                                           << QStringList{"Space Marines", "Imperium", "Blood Angels"};
        // Each faction once: the libraries repeat "Space Marines", "Imperium"
        // and "Tyranids".
        QTest::newRow("each faction once")
            << "Nothing Like It" << "Imperium - Space Marines"
            << QStringList{"Imperium - Space Marines Library", "Library", "Tyranids Library", "Library - Tyranids"}
            << "" << QStringList{"Space Marines", "Imperium", "Tyranids"};
        // Without libraries, Tyranids is never a candidate, so the Hive Tyrant is not found.
        QTest::newRow("no libraries") << "Hive Tyrant" << "Imperium - Space Marines" << none << ""
                                      << QStringList{"Space Marines", "Imperium"};
    }
    void matchingOnTheFixture() {
        QFETCH(QString, entry);
        QFETCH(QString, catalogue);
        QFETCH(QStringList, libraries);
        QFETCH(QString, unitId);
        QFETCH(QStringList, scanned);
        // Each row gets a fresh temporary data folder with the reference fixture as its cache.
        TempDataDir data;
        writeCache(data, QStringLiteral("reference_document.json"));
        Matcher matcher;
        const UnitPtr unit = matcher.find(entry, catalogue, libraries);
        // No match is compared as an empty id, so the rows without a unit expect "".
        QCOMPARE(unit ? unit->id : QString(), unitId);
        // The scanned list shows the search stops at the first faction that answers, and that no
        // faction is scanned twice.
        QCOMPARE(matcher.stratagems->scanned, scanned);
    }

    // Mended: a datasheet without a name (or named only after its faction)
    // is not "contained" in every entry name: it matches no other entry.
    void aUnitWithoutANameMatchesNoOtherEntry() {
        // The unnamed datasheet comes first, so a match on an empty name would be found before the
        // real squad.
        auto service = std::make_unique<ScriptedStratagems>();
        service->units = {referenceUnit(QStringLiteral("ds-blank"), QString()),
                          referenceUnit(QStringLiteral("ds-faction"), QStringLiteral("Space Marines")),
                          referenceUnit(QStringLiteral("ds-int"), QStringLiteral("Intercessor Squad"))};
        ReferenceService references(std::move(service));
        const auto find = [&](const QString& entry) {
            const UnitPtr unit = awaitTask(
                references.findMatchingUnit(entry, QStringLiteral("Imperium - Space Marines"), std::nullopt));
            return unit ? unit->id : QString();
        };
        QCOMPARE(find(QStringLiteral("Intercessor Squad")), QStringLiteral("ds-int"));
        // Intercessor is no unit's exact name, so ds-int can only come from the containment pass.
        QCOMPARE(find(QStringLiteral("Intercessor")), QStringLiteral("ds-int"));
        // Among the units, only the blank one and the one named after the faction could relate to
        // Captain, and neither is taken.
        QCOMPARE(find(QStringLiteral("Captain")), QString());
    }

    void noCacheFileMatchesNothing() {
        // No cache file is written here, so every faction scan finds no units.
        TempDataDir data;
        StratagemService::forgetLoadedDocuments();
        RecordingLog log;
        Matcher matcher;
        QVERIFY(!matcher.find(QStringLiteral("Captain"), QStringLiteral("Imperium - Space Marines"),
                              {QStringLiteral("Library - Tyranids")}));
        // A failed load does not end the search early: all three candidates are still tried, in
        // the usual order.
        QCOMPARE(matcher.stratagems->scanned, (QStringList{"Space Marines", "Imperium", "Tyranids"}));
    }

    // ---- The real game data's catalogues

    void matchingOnRealCatalogues_data() {
        QTest::addColumn<QString>("catalogue"); // the file name
        QTest::addColumn<QString>("entryFrom"); // the catalogue (or library) that holds the entry
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QStringList>("scanned");
        // The catalogues' own names: "Imperium - Adeptus Astartes - Blood
        // Angels", "Xenos - Tyranids", "Imperium - Astra Militarum", "Chaos -
        // Chaos Space Marines".
        QTest::newRow("first candidate") << "Imperium - Blood Angels" << "Imperium - Adeptus Astartes - Blood Angels"
                                         << "Death Company Captain" << "Death Company Captain"
                                         << QStringList{"Blood Angels"};
        // A Space Marines entry of the Blood Angels roster: the catalogue's
        // second candidate is the faction keyword's own name.
        QTest::newRow("space marines entry") << "Imperium - Blood Angels" << "Imperium - Adeptus Astartes - Space Marines"
                                             << "Intercessor Squad" << "Intercessor Squad"
                                             << QStringList{"Blood Angels", "Adeptus Astartes"};
        QTest::newRow("library candidate") << "Imperium - Blood Angels" << "Imperium - Agents of the Imperium"
                                           << "Callidus Assassin" << "Callidus Assassin"
                                           << QStringList{"Blood Angels", "Adeptus Astartes", "Imperium",
                                                          "Agents of the Imperium"};
        QTest::newRow("whole name") << "Tyranids" << "Xenos - Tyranids" << "Hive Tyrant" << "Hive Tyrant"
                                    << QStringList{"Tyranids"};
        QTest::newRow("library entry, no new candidate")
            << "Imperium - Astra Militarum" << "Imperium - Astra Militarum - Library" << "Cadian Shock Troops"
            << "Cadian Shock Troops" << QStringList{"Astra Militarum"};
        QTest::newRow("commonName") << "Chaos - Chaos Space Marines" << "Chaos - Chaos Space Marines"
                                    << "Chaos Lord in Terminator Armour" << "Chaos Lord in Terminator Armour"
                                    << QStringList{"Chaos Space Marines"};
        QTest::newRow("legends by containment") << "Chaos - Chaos Space Marines" << "Chaos - Chaos Space Marines"
                                                << "Chaos Lord on Bike [Legends]" << "Chaos Lord on Bike"
                                                << QStringList{"Chaos Space Marines"};
        QTest::newRow("not in the rules data") << "Tyranids" << "Xenos - Tyranids" << "Tyrannofex" << ""
                                               << QStringList{"Tyranids", "Xenos", "Unaligned Forces"};
    }
    void matchingOnRealCatalogues() {
        QFETCH(QString, catalogue); // the file
        QFETCH(QString, entryFrom);
        QFETCH(QString, entry);
        QFETCH(QString, unitName);
        QFETCH(QStringList, scanned);
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        // The test is skipped if the shared data folder is not set or lacks the wh40k-10e game
        // data.
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        RosterLibraryFixture f;
        // The real game system is linked into the fixture's data folder, and the site-shaped cache
        // is placed beside it.
        QVERIFY(f.data.linkGameSystem(source, QStringLiteral("wh40k-10e_main")));
        writeCache(f.data, QStringLiteral("matching_document.json"));
        AppController& c = *f.controller;
        RecordingConsole quiet;
        finish(c.loadGameSystem(QStringLiteral("wh40k-10e_main")));
        finish(c.loadCatalogue(QStringLiteral("wh40k-10e_main"), catalogue));
        QVERIFY(c.currentCatalogue());
        QVERIFY(c.libraryCatalogues());

        // The entry's name as the loaded catalogue or library holds it.
        Shared<Catalogue> holder = c.currentCatalogue()->name == entryFrom ? c.currentCatalogue() : nullptr;
        for (const auto& library : *c.libraryCatalogues())
            if (!holder && library->name == entryFrom)
                holder = library;
        QVERIFY2(holder, qPrintable(entryFrom));
        // If the data set has changed, the missing entry fails here with its name, not later as an
        // unexplained mismatch.
        QVERIFY2(hasEntryNamed(*holder, entry), qPrintable(entry));
        // Every candidate of this library is already a faction of the catalogue, so the expected
        // scan is only "Astra Militarum".
        if (entryFrom == QLatin1String("Imperium - Astra Militarum - Library")) {
            // The library only names factions the catalogue gave already.
            for (const QString& candidate : ReferenceService::libraryCandidates(entryFrom))
                QVERIFY(ReferenceService::extractCatalogFactions(c.currentCatalogue()->name).contains(candidate));
        }

        Matcher matcher;
        const UnitPtr unit =
            awaitTask(matcher.references->findMatchingUnit(entry, c.currentCatalogue()->name, c.libraryCatalogues()));
        QCOMPARE(unit ? unit->name : QString(), unitName);
        // The catalogue's candidates first, the finding one last, none twice.
        const QStringList& tried = matcher.stratagems->scanned;
        // Putting the list into a set shows no faction was scanned twice: a repeat would make the
        // set smaller.
        QCOMPARE(QSet<QString>(tried.begin(), tried.end()).size(), tried.size());
        if (unit) {
            // On a match, the last faction scanned must be the expected finding one, and the
            // factions before it must match the expected order.
            QCOMPARE(tried.last(), scanned.last());
            QCOMPARE(tried.mid(0, scanned.size() - 1), scanned.mid(0, scanned.size() - 1));
        } else {
            // Without a match, only membership is checked; the order and any further candidates
            // are left open.
            for (const QString& faction : scanned)
                QVERIFY(tried.contains(faction));
        }
    }

    // Game day names the libraries of the roster's own catalogue: the loaded
    // ones when the application holds that catalogue, else its file's links.
    void gameDayLibrariesOfTheRostersCatalogue() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        RosterLibraryFixture f;
        // Only the Space Marines catalogue and its libraries are loaded here.
        QVERIFY(f.loadRealSpaceMarines(source));
        AppController& c = *f.controller;
        RecordingConsole quiet;
        ControllerViewRosterLoader loader(c);
        auto roster = std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("gs"));
        roster->gameSystemName = QStringLiteral("wh40k-10e_main");
        roster->catalogue = QStringLiteral("Imperium - Space Marines");
        // For the loaded catalogue, the names must be exactly those of the libraries the
        // controller holds.
        QCOMPARE(awaitTask(loader.libraryNames(roster)), ReferenceService::extractLibraryNames(c.libraryCatalogues()));
        roster->catalogue = QStringLiteral("Imperium - Blood Angels");
        const QStringList bloodAngels = awaitTask(loader.libraryNames(roster));
        // Blood Angels is not loaded, so its names must come another way. They include the Space
        // Marines catalogue but never the catalogue's own name.
        QVERIFY2(bloodAngels.contains(QStringLiteral("Imperium - Space Marines")), qPrintable(bloodAngels.join(", ")));
        QVERIFY(!bloodAngels.contains(QStringLiteral("Imperium - Blood Angels")));
        // Nothing else was loaded.
        QVERIFY(c.isCurrentCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines")));
    }
};

// Runs the test slots under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestReferenceMatching)
#include "tst_reference_matching.moc"
