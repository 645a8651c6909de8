// The modifier pass over the real community game data: points a player can
// check against the published costs, and a sweep over every root entry of
// every faction. Skipped when the data is absent.

#include "parsers/army_list_parser.h"
#include "rules/rules_engine.h"
#include "services/catalogue_service.h"
#include "services/cost_service.h"
#include "utils/number_utils.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <pugixml.hpp>

namespace {

const QString kSystemId = QStringLiteral("wh40k-10e_main");
const QString kSpaceMarines = QStringLiteral("Imperium - Space Marines");
const QString kPoints = QStringLiteral("51b2-306e-1021-d207");

// Returns the value of the first cost whose typeId equals kPoints, and "(none)" when the selection
// has no costs or no cost of that type; the sweep below accepts that sentinel as a valid result.
QString pointsOf(const Selection& selection) {
    for (const auto& cost : selection.costs.value_or(SharedList<Cost>())) {
        if (cost->typeId == kPoints)
            return cost->value;
    }
    return QStringLiteral("(none)");
}

// A unit as the unit creation makes it from a root entry: the entry's costs,
// copies of its resolved profiles, its categories; no children.
std::unique_ptr<Selection> bareUnit(const RulesEngine& engine, const Shared<SelectionEntry>& entry) {
    // The unit takes a fresh unique id, a count of 1 and a top-level path built from the entry's
    // link id and its own id, so it sits directly under the force.
    auto unit = std::make_unique<Selection>(generateUniqueId(), entry->name,
                                            EntryPath::topLevel(entry->entryLinkid, entry->id), 1);
    unit->type = entry->type;
    unit->costs = entry->costs;
    ProfileList profiles;
    // Each resolved profile is deep-copied, so the unit holds its own profile objects rather than
    // the resolved entry's.
    const Shared<SelectionEntry> resolved = engine.resolveProfiles(entry);
    for (const auto& profile : resolved->profiles)
        profiles.append(profile->deepCopy());
    unit->profiles = profiles;
    QList<Category> categories;
    for (const auto& link : entry->categoryLinks.value_or(SharedList<CategoryLink>()))
        categories.append(Category::fromCategoryLink(*link));
    unit->categories = categories;
    return unit;
}

// Uses the entry id as the child's name too, and builds its path from the parent's entryId; the
// returned pointer stays owned by the parent.
Selection* addChild(Selection& parent, const QString& linkId, const QString& entryId, const QString& groupId,
                    const QString& type, int64_t number) {
    auto child = std::make_unique<Selection>(entryId, entryId,
                                             EntryPath::child(parent.entryId, linkId, entryId), number);
    child->type = type;
    child->entryGroupId = groupId;
    return parent.appendSelection(std::move(child));
}

} // namespace

class TestRulesEnginePassRealData : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_data;
    // Names of the non-library catalogues, filled once in initTestCase and walked by the sweep.
    QStringList m_factions;
    CatalogueService m_service;
    RulesContext m_context;
    RulesEngine m_engine{m_context};
    std::shared_ptr<ArmyList> m_roster;
    // Points into the force owned by m_roster, and is replaced whenever freshRoster builds a new
    // roster.
    Force* m_force = nullptr;

    // The order matters: the catalogue and its libraries must be in the context before the shared
    // entries are populated, because rootEntry and the sweep read the index that this step fills.
    void load(const QString& catalogue) {
        m_context.currentCatalogue = awaitTask(m_service.loadCatalogue(kSystemId, catalogue));
        m_context.libraryCatalogues = m_service.libraries();
        m_engine.populateSharedSelectionEntries();
    }

    // A linear scan over the index's root entries; it returns nullptr when no id matches, which
    // the tests check with QVERIFY.
    Shared<SelectionEntry> rootEntry(const QString& id) const {
        for (const auto& entry : m_context.index.selectionEntriesFromLinks) {
            if (entry->id == id)
                return entry;
        }
        return nullptr;
    }

    // A roster holding a "Detachment" selection first, as real rosters do.
    void freshRoster() {
        // Replaces any earlier roster, so selections added by a previous test or row do not carry
        // over.
        m_roster = std::make_shared<ArmyList>("r-real", "Real", "sys");
        auto force = std::make_shared<Force>("fe", "Army Roster", "", "Faction", "");
        RosterForceAccess::appendForce(*m_roster, force);
        m_force = force.get();
        auto detachment = std::make_unique<Selection>("det", "Detachment", "::detachment-entry", 1);
        detachment->type = QStringLiteral("upgrade");
        addChild(*detachment, "", "gladius", "", "upgrade", 1)->name = QStringLiteral("Gladius Task Force");
        m_force->appendSelection(std::move(detachment));
        // Registers the roster with the context, so the engine passes run against it.
        m_context.setCurrentArmyList(m_roster);
    }

private slots:
    // The game system is loaded once here and is shared by every test; only the catalogue changes
    // between tests.
    void initTestCase() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        m_data = std::make_unique<TempDataDir>();
        QVERIFY(m_data->linkGameSystem(source, kSystemId));
        for (const QString& file :
             QDir(source).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name)) {
            pugi::xml_document document;
            QVERIFY(document.load_file(QFile::encodeName(source + QLatin1Char('/') + file).constData()));
            // A catalogue whose root has no "library" attribute yields an empty value, so it
            // counts as a faction; chopped(4) strips ".cat" to give the name that loadCatalogue
            // takes.
            if (qstrcmp(document.document_element().attribute("library").value(), "true") != 0)
                m_factions << file.chopped(4);
        }
        RecordingConsole quiet;
        m_context.currentGameSystem = awaitTask(m_service.loadGameSystem(kSystemId));
    }
    void cleanupTestCase() { m_data.reset(); }

    // Runs before every test function and every data row, so each starts from a roster that holds
    // only the detachment.
    void init() { freshRoster(); }

    // Intercessor Squad: 80 points for 5 models, 160 for 10 (a "set" on the
    // count of models in the unit's own group).
    void intercessorSquadCostsByModelCount_data() {
        QTest::addColumn<int>("intercessors");
        QTest::addColumn<QString>("expected");
        // The column counts intercessors beside the sergeant added in the test: 4 + 1 gives the
        // 5-model row, and 9 + 1 gives the 10-model row.
        QTest::newRow("5 models") << 4 << "80";
        QTest::newRow("10 models") << 9 << "160";
    }
    void intercessorSquadCostsByModelCount() {
        QFETCH(int, intercessors);
        QFETCH(QString, expected);
        RecordingConsole quiet;
        load(kSpaceMarines);
        const auto entry = rootEntry(QStringLiteral("8da0-4570-c3c-819f"));
        QVERIFY(entry);
        Selection* unit = m_force->appendSelection(bareUnit(m_engine, entry));
        const QString group = QStringLiteral("e371-90b3-5640-949");
        addChild(*unit, "", "8ea3-b125-7273-5ffb", group, "model", 1); // the sergeant
        addChild(*unit, "", "420-464f-93cb-e019", group, "model", intercessors);
        m_engine.handleModifiers(*unit, {.rebuild = true});
        QCOMPARE(pointsOf(*unit), expected);
        // Checks that the cost service's total for the unit agrees with the points cost that the
        // pass wrote, read as an integer.
        QCOMPARE(CostService::instance().calculateSelectionPoints(*unit), expected.toLongLong());
    }

    // Champion of the Chapter: 70 points; with 3 or more weapons 5 more per
    // weapon and 10 less (a repeated increment and a decrement on "self").
    void championCostsByWeaponCount_data() {
        QTest::addColumn<int>("weapons");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2 weapons") << 2 << "70";
        QTest::newRow("3 weapons") << 3 << "75";
        QTest::newRow("4 weapons") << 4 << "80";
    }
    void championCostsByWeaponCount() {
        QFETCH(int, weapons);
        QFETCH(QString, expected);
        RecordingConsole quiet;
        load(kSpaceMarines);
        const auto entry = rootEntry(QStringLiteral("74ba-6762-ef01-32d6"));
        QVERIFY(entry);
        Selection* unit = m_force->appendSelection(bareUnit(m_engine, entry));
        const QString group = QStringLiteral("828b-b237-2c4a-3fab");
        // One link id per weapon slot; row i uses links[0..i-1], so the 4-weapon row needs all
        // four.
        const QStringList links{"89aa-84eb-0e10-1c93", "4d7d-323e-5821-199f", "f696-eb5d-8268-3e7e",
                                "e1f0-0000-0000-0004"};
        for (int i = 0; i < weapons; ++i)
            addChild(*unit, links[i], QStringLiteral("weapon-%1").arg(i), group, "upgrade", 1);
        m_engine.handleModifiers(*unit, {.rebuild = true});
        // Worked example: with 4 weapons the cost is 70 + 4 × 5 − 10 = 80, and with 3 weapons it
        // is 70 + 15 − 10 = 75; with 2 weapons the count is below 3, so the cost stays at 70.
        QCOMPARE(pointsOf(*unit), expected);
    }

    // Every root entry of every faction: a bare unit passes twice (reset and
    // rebuild) to the same roster file, with whole points.
    void everyRootEntryPassesDeterministically() {
        RecordingConsole quiet;
        int units = 0;
        // Each faction gets its own catalogue and a fresh roster, because freshRoster must follow
        // load to hand the new roster to the context.
        for (const QString& faction : std::as_const(m_factions)) {
            load(faction);
            freshRoster();
            for (const auto& entry : m_context.index.selectionEntriesFromLinks) {
                // Entries with an empty id are skipped and are not counted in units.
                if (entry->id.isEmpty())
                    continue;
                Selection* unit = m_force->appendSelection(bareUnit(m_engine, entry));
                QString files[2];
                // Both passes start from the reset catalogue state, so identical XML shows that
                // the second pass does not build on the first pass's output.
                for (QString& file : files) {
                    m_engine._resetSelectionToCatalogState(*unit);
                    m_engine.handleModifiers(*unit, {.rebuild = true});
                    file = ArmyListParser::generateXml(*m_roster);
                }
                QVERIFY2(files[0] == files[1], qPrintable(faction + ": " + entry->name));
                const QString points = pointsOf(*unit);
                // The points must be absent or parse as a whole number.
                QVERIFY2(points == QLatin1String("(none)") || NumberUtils::parseWhole(points),
                         qPrintable(faction + ": " + entry->name + " " + points));
                // Removing the unit keeps the roster to the detachment plus one unit, so each
                // entry's XML comparison covers only that entry.
                m_force->removeSelection(unit);
                ++units;
            }
        }
        // Guards against a sweep that passes vacuously because few or no entries were indexed.
        QVERIFY(units > 1000);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRulesEnginePassRealData)
#include "tst_rules_engine_pass_real_data.moc"
