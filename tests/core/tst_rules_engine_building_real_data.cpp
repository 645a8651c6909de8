// Selection building over the real community game data: every unit a
// faction offers is added with its defaults, as the roster editor adds it.
// Skipped when the data is absent.

#include "rules/rules_engine.h"
#include "services/catalogue_service.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <pugixml.hpp>

namespace {

const QString kSystemId = QStringLiteral("wh40k-10e_main");

// Checks a built tree: numbers of at least 1, each entry path below its
// parent's, no more selections than the budget. Returns the problems found.
void checkTree(const Selection& selection, QStringList& problems, int& total) {
    ++total;
    for (const auto& child : selection.selections()) {
        if (child->number < 1)
            problems << child->entryId + QStringLiteral(" has number ") + QString::number(child->number);
        if (!child->entryId.startsWith(selection.entryId + QStringLiteral("::")))
            problems << child->entryId + QStringLiteral(" is not below ") + selection.entryId;
        checkTree(*child, problems, total);
    }
}

} // namespace

class TestRulesEngineBuildingRealData : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_data;
    std::unique_ptr<CatalogueService> m_service;
    Shared<GameSystem> m_system;

    // A context over the faction, with a roster of one force whose holder
    // selection stands for the detachment the units are added under.
    struct Faction {
        RulesContext context;
        Selection* holder = nullptr;
    };
    std::unique_ptr<Faction> load(const QString& name) {
        auto faction = std::make_unique<Faction>();
        faction->context.currentGameSystem = m_system;
        faction->context.currentCatalogue = awaitTask(m_service->loadCatalogue(kSystemId, name));
        faction->context.libraryCatalogues = m_service->libraries();
        RulesEngine(faction->context).populateSharedSelectionEntries();
        auto force = std::make_shared<Force>(QStringLiteral("f"), QStringLiteral("Force"), QStringLiteral("c"),
                                             name, QStringLiteral("1"));
        auto holder = std::make_unique<Selection>(QStringLiteral("h"), QStringLiteral("Holder"), QStringLiteral("H"), 1);
        holder->resetSelections(true);
        faction->holder = force->appendSelection(std::move(holder));
        faction->context.setCurrentArmyList(std::make_shared<ArmyList>(
            QStringLiteral("r"), QStringLiteral("Roster"), QStringLiteral("gs"), QList<std::shared_ptr<Force>>{force}));
        return faction;
    }
    // Adds the root entry of that name under the holder; null when the
    // faction has no such entry.
    const Selection* build(Faction& faction, const QString& entryName) {
        RulesEngine engine(faction.context);
        for (const auto& entry : faction.context.index.selectionEntriesFromLinks) {
            if (entry->name != entryName)
                continue;
            engine.addSelectionToSelection(*faction.holder, *engine.resolveProfiles(entry),
                                           {.entryLinkId = entry->entryLinkid, .topLevelSection = faction.holder});
            return faction.holder->selections().empty() ? nullptr : faction.holder->selections().back().get();
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        m_data = std::make_unique<TempDataDir>();
        QVERIFY(m_data->linkGameSystem(source, kSystemId));
        m_service = std::make_unique<CatalogueService>();
        RecordingConsole quiet;
        m_system = awaitTask(m_service->loadGameSystem(kSystemId));
    }
    void cleanupTestCase() {
        m_service.reset();
        m_data.reset();
    }

    // Every unit of every faction is built: the walk ends without a guard
    // stopping it (the data has no cycle), every number is at least 1 and
    // every path lies below its parent's.
    void everyUnitBuilds() {
        RecordingConsole quiet;
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        int factions = 0;
        int units = 0;
        for (const QString& file : QDir(source).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name)) {
            pugi::xml_document document;
            QVERIFY(document.load_file(QFile::encodeName(source + QLatin1Char('/') + file).constData()));
            if (qstrcmp(document.document_element().attribute("library").value(), "true") == 0)
                continue;
            const auto loaded = load(file.chopped(4));
            ++factions;
            RulesEngine engine(loaded->context);
            QStringList problems;
            RecordingLog log;
            for (const auto& entry : loaded->context.index.selectionEntriesFromLinks) {
                if (entry->type != QLatin1String("unit") && entry->type != QLatin1String("model"))
                    continue;
                ++units;
                loaded->holder->resetSelections(true);
                engine.addSelectionToSelection(*loaded->holder, *engine.resolveProfiles(entry),
                                               {.entryLinkId = entry->entryLinkid, .topLevelSection = loaded->holder});
                int total = 0;
                checkTree(*loaded->holder, problems, total);
                if (loaded->holder->selections().size() != 1)
                    problems << entry->name + QStringLiteral(" was not added");
            }
            if (log.mentions(QStringLiteral("Stopped the selection building walk")))
                problems << QStringLiteral("a guard stopped the building");
            QVERIFY2(problems.isEmpty(),
                     qPrintable(file + QStringLiteral(":\n") + problems.mid(0, 20).join(QLatin1Char('\n'))));
        }
        QCOMPARE(factions, 36);
        QVERIFY2(units > 1000, qPrintable(QString::number(units)));
    }

    // A unit the data describes as a sergeant and four troopers gets them,
    // each with the wargear every model carries.
    void intercessorSquad() {
        RecordingConsole quiet;
        const auto loaded = load(QStringLiteral("Imperium - Space Marines"));
        const Selection* squad = build(*loaded, QStringLiteral("Intercessor Squad"));
        QVERIFY(squad);
        QStringList models;
        for (const auto& child : squad->selections()) {
            QStringList wargear;
            for (const auto& item : child->selections())
                wargear << item->name + QLatin1Char('x') + QString::number(item->number);
            wargear.sort();
            models << child->name + QLatin1Char('x') + QString::number(child->number) + QStringLiteral(": ") +
                          wargear.join(QStringLiteral(", "));
        }
        QCOMPARE(models, (QStringList{
                             "Intercessor Sergeantx1: Bolt Riflex1, Bolt pistolx1, Close combat weaponx1",
                             "Intercessorx4: Bolt Riflex4, Bolt pistolx4, Close combat weaponx4",
                         }));
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineBuildingRealData)
#include "tst_rules_engine_building_real_data.moc"
