// The rules engine over the real community game data: every faction
// catalogue with its game system and libraries, loaded as the application
// loads them. Skipped when the data is absent.

#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "services/catalogue_service.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <pugixml.hpp>

namespace {

const QString kSystemId = QStringLiteral("wh40k-10e_main");

// Resolves every entry link found below the index's entries and groups (and
// the links nested in links), counting those whose target is missing.
class LinkSweep {
public:
    explicit LinkSweep(const RulesEngine& engine) : m_engine(engine) {}

    void entry(const SelectionEntry& entry) {
        links(entry.entryLinks);
        for (const auto& group : entry.selectionEntryGroups)
            this->group(*group);
    }
    void group(const SelectionEntryGroup& group) {
        links(group.entryLinks);
        for (const auto& child : group.selectionEntryGroups)
            this->group(*child);
    }

    int resolved = 0;
    QStringList missing;

private:
    void links(const SharedList<EntryLink>& links) {
        for (const auto& link : links) {
            if (!m_seen.contains(link.get())) {
                m_seen.insert(link.get());
                ++resolved;
                if (!m_engine.getSelectionEntryFromEntryLink(*link, {.allowGroups = true}).found())
                    missing << link->name + QStringLiteral(" -> ") + link->targetId;
            }
            this->links(link->entryLinks);
        }
    }

    const RulesEngine& m_engine;
    QSet<const EntryLink*> m_seen;
};

} // namespace

class TestRulesEngineRealData : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_data;
    QString m_source;
    QStringList m_factions;

    // The game system and one faction's catalogue with its libraries, the
    // index built.
    static void loadFaction(CatalogueService& service, RulesContext& context, const QString& catalogue) {
        context.currentGameSystem = awaitTask(service.loadGameSystem(kSystemId));
        context.currentCatalogue = awaitTask(service.loadCatalogue(kSystemId, catalogue));
        context.libraryCatalogues = service.libraries();
        RulesEngine(context).populateSharedSelectionEntries();
    }

private slots:
    void initTestCase() {
        m_source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(m_source).exists())
            QSKIP("The real game data is not available");
        m_data = std::make_unique<TempDataDir>();
        QVERIFY(m_data->linkGameSystem(m_source, kSystemId));
        for (const QString& file :
             QDir(m_source).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name)) {
            pugi::xml_document document;
            QVERIFY(document.load_file(QFile::encodeName(m_source + QLatin1Char('/') + file).constData()));
            if (qstrcmp(document.document_element().attribute("library").value(), "true") != 0)
                m_factions << file.chopped(4);
        }
        QCOMPARE(m_factions.size(), 36);
    }
    void cleanupTestCase() { m_data.reset(); }

    // Every faction catalogue builds its index, and every entry link of the
    // data reaches its target (the data has no dangling link).
    void everyCatalogueIndexesWithoutMissingTargets() {
        RecordingConsole quiet;
        CatalogueService service;
        RulesContext context;
        context.currentGameSystem = awaitTask(service.loadGameSystem(kSystemId));
        for (const QString& name : std::as_const(m_factions)) {
            context.currentCatalogue = awaitTask(service.loadCatalogue(kSystemId, name));
            context.libraryCatalogues = service.libraries();
            RulesEngine engine(context);
            engine.populateSharedSelectionEntries();
            const SharedEntryIndex& index = context.index;
            QVERIFY2(!index.selectionEntriesFromLinks.isEmpty(), qPrintable(name));
            QVERIFY2(!index.findSelectionEntry(QString()), qPrintable(name + ": a root link has no target"));

            LinkSweep sweep(engine);
            for (const auto& entry : index.sharedSelectionEntries)
                sweep.entry(*entry);
            for (const auto& group : index.sharedSelectionEntryGroups)
                sweep.group(*group);
            QVERIFY2(sweep.resolved > 100, qPrintable(name));
            QVERIFY2(sweep.missing.isEmpty(),
                     qPrintable(name + ": " + sweep.missing.join(QStringLiteral(", "))));
        }
    }

    // A roster built by hand from real Space Marines entries: seven
    // Intercessor Squads (an armed sergeant and four intercessors each)
    // break the squad's roster maximum of six, and nothing else of the units.
    void handBuiltRosterGivesTheExpectedViolation() {
        RecordingConsole quiet;
        CatalogueService service;
        RulesContext context;
        loadFaction(service, context, QStringLiteral("Imperium - Space Marines"));
        RulesEngine engine(context);
        const Shared<SelectionEntry> squadEntry =
            context.index.findSelectionEntry(QStringLiteral("8da0-4570-c3c-819f"));
        QVERIFY(squadEntry);
        QCOMPARE(squadEntry->name, QStringLiteral("Intercessor Squad"));

        auto force = std::make_shared<Force>(QStringLiteral("force"), QStringLiteral("Army"), QString(),
                                             QStringLiteral("Imperium - Space Marines"), QString());
        const auto addSquads = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const QString path = EntryPath::topLevel(squadEntry->entryLinkid, squadEntry->id);
                auto squad = std::make_unique<Selection>(generateUniqueId(), squadEntry->name, path, 1);
                QList<Category> categories;
                for (const auto& link : squadEntry->categoryLinks.value_or(SharedList<CategoryLink>()))
                    categories.append(Category::fromCategoryLink(*link));
                squad->categories = categories;
                auto sergeant = std::make_unique<Selection>(
                    QStringLiteral("8ea3-b125-7273-5ffb"), QStringLiteral("Intercessor Sergeant"),
                    path + QStringLiteral("::8ea3-b125-7273-5ffb"), 1);
                sergeant->entryGroupId = QStringLiteral("e371-90b3-5640-949");
                // The sergeant's bolt rifle and close combat weapon, one from each weapon group.
                const auto weapon = [&](const QString& linkId, const QString& targetId, const QString& name,
                                        const QString& group) {
                    auto chosen = std::make_unique<Selection>(
                        targetId, name, EntryPath::child(sergeant->entryId, linkId, targetId), 1);
                    chosen->entryGroupId = EntryPath::childGroup(sergeant->entryGroupId, group);
                    sergeant->appendSelection(std::move(chosen));
                };
                weapon(QStringLiteral("fd17-cf82-6413-f1d7"), QStringLiteral("6155-c404-a228-cb72"),
                       QStringLiteral("Bolt Rifle"), QStringLiteral("bcb6-f6d1-cfc6-f4f3"));
                weapon(QStringLiteral("38-fca-2eb5-af1"), QStringLiteral("6c7d-af5b-482-6fbe"),
                       QStringLiteral("Close combat weapon"), QStringLiteral("2f51-71c7-9d80-8e6a"));
                squad->appendSelection(std::move(sergeant));
                auto intercessors = std::make_unique<Selection>(
                    QStringLiteral("420-464f-93cb-e019"), QStringLiteral("Intercessor"),
                    path + QStringLiteral("::420-464f-93cb-e019"), 4);
                intercessors->entryGroupId = QStringLiteral("e371-90b3-5640-949");
                squad->appendSelection(std::move(intercessors));
                force->appendSelection(std::move(squad));
            }
        };
        auto roster =
            std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Real"),
                                       context.currentGameSystem->id, QList<std::shared_ptr<Force>>{force});
        context.setCurrentArmyList(roster);
        const ConstraintsService constraints(engine);

        // The hand-built squads leave out the wargear every model must carry
        // (the sergeant's bolt pistol, the intercessors' three weapons): the
        // data's minimums of these absent options are reported.
        const QStringList missingWargear{
            "Intercessor Squad > Intercessor Sergeant > Bolt pistol: requires min of 1, but has 0",
            "Intercessor Squad > Intercessor > Close combat weapon: requires min of 4, but has 0",
            "Intercessor Squad > Intercessor > Bolt pistol: requires min of 4, but has 0",
            "Intercessor Squad > Intercessor > Bolt Rifle: requires min of 4, but has 0"};
        addSquads(6);
        QCOMPARE(ConstraintsService::listedMessages(constraints.validateArmyList(*roster)),
                 QStringList{"Force must have exactly one Warlord, but has none"} + missingWargear);
        addSquads(1);
        const QList<ConstraintViolation> violations = constraints.validateArmyList(*roster);
        QCOMPARE(ConstraintsService::listedMessages(violations),
                 QStringList({"Force must have exactly one Warlord, but has none",
                              "Intercessor Squad: requires max of 6, but has 7"}) +
                     missingWargear);
        // The squad maximum and the four missing weapons once per squad.
        QCOMPARE(violations.size(), 1 + 7 * (1 + 4));
    }

    // Blood Angels Death Company Marines: a model with alternate weapons
    // replaces its pistol through links that add the category "Pistol
    // replacement", and its error counts that category in the squad. The
    // defaults take one; two such models with a plasma and an inferno pistol
    // break the limit, after every recalculation.
    void categoriesOfLinksAreCountedAfterARecalculation() {
        RecordingConsole quiet;
        CatalogueService service;
        RulesContext context;
        loadFaction(service, context, QStringLiteral("Imperium - Blood Angels"));
        RulesEngine engine(context);
        Shared<SelectionEntry> squadEntry;
        for (const auto& entry : context.index.selectionEntriesFromLinks) {
            if (entry->id == QLatin1String("3825-ac3a-75ec-fa0d"))
                squadEntry = engine.resolveProfiles(entry);
        }
        QVERIFY(squadEntry);
        QCOMPARE(squadEntry->name, QStringLiteral("Death Company Marines"));

        auto force = std::make_shared<Force>(QStringLiteral("force"), QStringLiteral("Army"), QString(),
                                             QStringLiteral("Imperium - Blood Angels"), QString());
        auto roster =
            std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Real"),
                                       context.currentGameSystem->id, QList<std::shared_ptr<Force>>{force});
        context.setCurrentArmyList(roster);
        std::unique_ptr<Selection> made = engine.newUnitFromEntry(*squadEntry);
        context.setSelectedSelection(made.get());
        engine.addUnitDefaultChildren(*made, *squadEntry);
        Selection* squad = force->appendSelection(std::move(made));
        context.setSelectedSelection(nullptr);

        const QString limit = QStringLiteral("Max 1 pistol replacement in squad");
        const auto limitBroken = [&] {
            engine.applyRosterRules(*roster, true, true);
            const QList<ConstraintViolation> violations = ConstraintsService(engine)._validateSelection(*squad, *force);
            return std::any_of(violations.cbegin(), violations.cend(),
                               [&](const ConstraintViolation& violation) { return violation.message.contains(limit); });
        };
        QVERIFY(!limitBroken());

        Selection* alternate = nullptr;
        for (const auto& child : squad->selections()) {
            if (child->entryId.endsWith(QLatin1String("::ac37-ff8c-03e1-afe1")))
                alternate = child.get();
        }
        QVERIFY(alternate);
        const Selection* plasma = nullptr;
        for (const auto& item : alternate->selections()) {
            if (item->name == QLatin1String("Plasma pistol"))
                plasma = item.get();
        }
        QVERIFY(plasma);
        // A second model with alternate weapons, with an inferno pistol.
        alternate->number = 2;
        auto inferno = std::make_unique<Selection>(
            QStringLiteral("d8bf-e17f-d6fa-b7e8"), QStringLiteral("Inferno Pistol"),
            EntryPath::child(alternate->entryId, QStringLiteral("2ba5-9580-1492-bdde"),
                             QStringLiteral("d8bf-e17f-d6fa-b7e8")),
            1);
        inferno->entryGroupId = plasma->entryGroupId;
        alternate->appendSelection(std::move(inferno));
        QVERIFY(limitBroken());
        // And again: the next recalculation starts from the catalogue state.
        QVERIFY(limitBroken());
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineRealData)
#include "tst_rules_engine_real_data.moc"
