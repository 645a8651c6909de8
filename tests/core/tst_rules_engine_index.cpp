// The shared-entry index over a small hand-written game system, catalogue and
// two libraries (one importing root entries, one not), and the two data
// corrections applied while it is built.

#include "index_records.h"
#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"
#include "rules/rules_engine.h"
#include "utils/background_release.h"

#include "test_support.h"

#include <QtTest>

namespace {

// Reads a fixture text file from the "rules" folder below fixturesDir().
QString fixture(const QString& name) {
    return readTextFile(fixturesDir() + QStringLiteral("/rules/") + name);
}

using IndexRecords::ids;
using IndexRecords::names;

// Everything of an index entry the rebuild decides, as one text.
QString describe(const SelectionEntry& entry) {
    // Fields, in order and joined by "|": id, entryLinkid, name, hidden, categories, modifiers,
    // profile names, rule names, then the counts of constraints, nested entries and entry links.
    // Category links without a list count as none, and a primary one gets "!". A modifier prints
    // as type:field=value/conditions, so "set:name=Veteran Squad/1" has one condition.
    QStringList categories;
    for (const auto& link : entry.categoryLinks.value_or(SharedList<CategoryLink>()))
        categories << link->targetId + (link->primary ? QStringLiteral("!") : QString());
    QStringList modifiers;
    for (const auto& modifier : entry.modifiers)
        modifiers << modifier->type + QLatin1Char(':') + modifier->field + QLatin1Char('=') +
                         modifier->value + QLatin1Char('/') + QString::number(modifier->conditions.size());
    return QStringList{entry.id,
                       entry.entryLinkid,
                       entry.name,
                       QString::number(entry.hidden),
                       categories.join(QLatin1Char(',')),
                       modifiers.join(QLatin1Char(',')),
                       names(entry.profiles).join(QLatin1Char(',')),
                       names(entry.rules).join(QLatin1Char(',')),
                       QString::number(entry.constraints.size()),
                       QString::number(entry.selectionEntries.size()),
                       QString::number(entry.entryLinks.size())}
        .join(QLatin1Char('|'));
}

// Describes each entry in list order, so order changes show up in comparisons.
QStringList describeAll(const SharedList<SelectionEntry>& entries) {
    QStringList result;
    for (const auto& entry : entries)
        result << describe(*entry);
    return result;
}

// "--" lines separate the lists, so a record moving from one list to another changes the text; the
// last four name lists run on without separators.
QStringList describeIndex(const SharedEntryIndex& index) {
    QStringList result;
    result << describeAll(index.sharedSelectionEntries) << QStringLiteral("--")
           << describeAll(index.selectionEntriesFromLinks) << QStringLiteral("--")
           << names(index.sharedSelectionEntryGroups) << QStringLiteral("--") << names(index.sharedRules)
           << names(index.sharedProfiles) << names(index.sharedInfoGroups) << names(index.categoryEntries);
    return result;
}

// The Note characteristic is always added after the optional Description. Rows where the
// correction rewrites the profile expect it gone, and the others expect it "kept".
Shared<Profile> invulnerableProfile(const QString& name, const QString& description,
                                    bool withDescription = true) {
    auto profile = std::make_shared<Profile>();
    profile->id = QStringLiteral("p-") + name;
    profile->name = name;
    profile->typeName = QStringLiteral("Abilities");
    if (withDescription)
        profile->characteristics.append(std::make_shared<Characteristic>(Characteristic{
            QStringLiteral("Description"), QStringLiteral("9b8f-694b-e5e-b573"), description, false}));
    profile->characteristics.append(std::make_shared<Characteristic>(
        Characteristic{QStringLiteral("Note"), QStringLiteral("note-type"), QStringLiteral("kept"), false}));
    return profile;
}

// The id is the lowercased name, e.g. "Hero" gives "hero".
Shared<SelectionEntry> entryWithProfiles(const QString& name, SharedList<Profile> profiles) {
    auto entry = std::make_shared<SelectionEntry>();
    entry->id = name.toLower();
    entry->name = name;
    entry->profiles = std::move(profiles);
    return entry;
}

Shared<EntryLink> link(const QString& id, const QString& name, const QString& targetId) {
    auto made = std::make_shared<EntryLink>();
    made->id = id;
    made->name = name;
    made->targetId = targetId;
    return made;
}

} // namespace

// init() reloads m_context from the fixture files and rebuilds its index before every test, so a
// test may change it freely.
class TestRulesEngineIndex : public QObject {
    Q_OBJECT

    RulesContext m_context;

    // The four files are parsed while a console recorder is active; the system, catalogue and both
    // libraries go into the given context.
    void loadFixtures(RulesContext& context) {
        RecordingConsole quiet;
        context.currentGameSystem =
            GameSystemParser::parseGameSystem(fixture(QStringLiteral("index_system.gst")));
        context.currentCatalogue =
            CatalogueParser::parseCatalogue(fixture(QStringLiteral("index_catalogue.cat")));
        context.libraryCatalogues = SharedList<Catalogue>{
            CatalogueParser::parseCatalogue(fixture(QStringLiteral("index_library_a.cat"))),
            CatalogueParser::parseCatalogue(fixture(QStringLiteral("index_library_b.cat")))};
    }

private slots:
    // The rebuild must write exactly one console line, the progress line.
    void init() {
        m_context = RulesContext();
        loadFixtures(m_context);
        RecordingConsole console;
        RulesEngine(m_context).populateSharedSelectionEntries();
        QCOMPARE(console.lines,
                 QStringList{QStringLiteral("Populating shared selection entries and groups")});
    }

    // Root entries: the catalogue's links (two links to one target give two
    // entries, two missing targets one placeholder, a target the game
    // system shares with the catalogue resolves to the system's), then the
    // imported library's links not aimed at a catalogue target, then the
    // system's named root entries.
    void rootEntriesInTheirPrecedence() {
        // Two links to one target give two entries that differ only by entryLinkid. The "" id is
        // the placeholder for the missing targets. shared-dup resolves to the game system's
        // record, and lib-unit comes from the library that imports root entries.
        const auto& roots = m_context.index.selectionEntriesFromLinks;
        QCOMPARE(ids(roots), QStringList({"squad", "squad", "", "shared-dup", "lib-unit", "gs-battle-size",
                                          "gs-show-legends"}));
        QCOMPARE(roots[0]->entryLinkid, QStringLiteral("link-squad-1"));
        QCOMPARE(roots[1]->entryLinkid, QStringLiteral("link-squad-2"));
        QCOMPARE(roots[2]->name, QStringLiteral("Default Entry"));
        QVERIFY(roots[2]->hidden);
        QCOMPARE(roots[3]->name, QStringLiteral("System Version"));
        QCOMPARE(roots[4]->entryLinkid, QStringLiteral("la-link-unit"));
        // The system's named entries come as loaded.
        QCOMPARE(roots[5], m_context.currentGameSystem->sharedSelectionEntries[0]);
    }

    // A root link adds its category links (the target's made not primary
    // when it brings a primary one), constraints and flattened modifiers,
    // but not its name.
    void rootLinkMergesTheLinksAdditions() {
        // section(2, 5) keeps name, hidden, categories and modifiers. The first link adds nothing
        // to the target. The second link brings a primary cat-elite, so the target's cat-troops
        // loses its "!", and the link's rename modifier is appended while the name stays "Squad".
        const auto& plain = m_context.index.selectionEntriesFromLinks[0];
        const auto& merged = m_context.index.selectionEntriesFromLinks[1];
        QCOMPARE(
            describe(*plain).section(QLatin1Char('|'), 2, 5),
            QStringLiteral("Squad|0|cat-troops!|increment:51b2-306e-1021-d207=5/0,set:name=Veteran Squad/1"));
        QCOMPARE(describe(*merged).section(QLatin1Char('|'), 2, 5),
                 QStringLiteral("Squad|0|cat-troops,cat-elite!|increment:51b2-306e-1021-d207=5/0,"
                                "set:name=Veteran Squad/1,set:name=Renamed Squad/0"));
        QCOMPARE(merged->constraints.size(), 1);
        // The loaded target keeps its own lists.
        const auto& loaded = m_context.currentCatalogue->sharedSelectionEntries[0];
        QCOMPARE(loaded->categoryLinks->size(), 1);
        QVERIFY(loaded->categoryLinks->first()->primary);
        QCOMPARE(loaded->modifiers.size(), 1);
    }

    // Every id once, in precedence: resolved root entries, the placeholder,
    // the unimported library's root links, then shared entries (catalogue
    // before libraries before the system) with their nested entries, then
    // the entries of groups.
    void sharedEntriesEachIdOnceInPrecedence() {
        // Sixteen ids, each once. The squad's first link wins, the system-resolved shared-dup sits
        // at index 2, and the unimported library's root link gives "allied" at index 6.
        const auto& entries = m_context.index.sharedSelectionEntries;
        QCOMPARE(ids(entries),
                 QStringList({"squad", "", "shared-dup", "lib-unit", "gs-battle-size", "gs-show-legends",
                              "allied", "sergeant", "sword", "pistol", "shared-dup2", "loop", "gs-trait",
                              "cat-group-entry", "child-group-entry", "deep-entry"}));
        QCOMPARE(entries[0]->entryLinkid, QStringLiteral("link-squad-1"));
        QCOMPARE(entries[2]->name, QStringLiteral("System Version")); // the link resolved against the system
        QCOMPARE(entries[6]->entryLinkid, QStringLiteral("lb-link"));
        QCOMPARE(entries[10]->name,
                 QStringLiteral("Catalogue Dup Two")); // the catalogue's beats the system's
        QVERIFY(!m_context.index.findSelectionEntry(QStringLiteral("option-entry"))); // a group of a group
        QCOMPARE(m_context.index.findSelectionEntry(QStringLiteral("squad")), entries[0]);
    }

    void groupPoolHoldsSharedGroupsAndTheirDirectChildren() {
        // System groups come before catalogue groups, so of the two "grp-same" groups the lookup
        // returns the system's.
        QCOMPARE(names(m_context.index.sharedSelectionEntryGroups),
                 QStringList({"System Group", "System Same Id Group", "Catalogue Same Id Group",
                              "Catalogue Group", "Child Group"}));
        QCOMPARE(m_context.index.findSelectionEntryGroup(QStringLiteral("grp-same"))->name,
                 QStringLiteral("System Same Id Group"));
        // A grandchild group of a shared group is not in this pool; only shared groups and their
        // direct children are.
        QVERIFY(!m_context.index.findSelectionEntryGroup(QStringLiteral("grp-grandchild")));
        // The groups are the loaded records themselves.
        QCOMPARE(m_context.index.sharedSelectionEntryGroups[0],
                 m_context.currentGameSystem->sharedSelectionEntryGroups->first());
    }

    // Groups defined inside entries (at any depth) are found for links whose
    // target is no shared group.
    void nestedGroupsAreKeptForLinks() {
        // The nested pool holds groups found inside entries, including the child and grandchild
        // groups the shared pool leaves out.
        QCOMPARE(names(m_context.index.nestedSelectionEntryGroups),
                 QStringList({"Wargear", "Options", "Loop Group", "Child Group", "Grandchild Group"}));
        QCOMPARE(m_context.index.findNestedSelectionEntryGroup(QStringLiteral("squad-options"))->name,
                 QStringLiteral("Options"));
        auto toOptions = std::make_shared<EntryLink>();
        toOptions->targetId = QStringLiteral("squad-options");
        const RulesEngine engine(m_context);
        // With allowGroups the link resolves to the nested group "Options"; without it the same
        // link finds nothing.
        QCOMPARE(engine.getSelectionEntryFromEntryLink(*toOptions, {.allowGroups = true}).name(),
                 QStringLiteral("Options"));
        QVERIFY(!engine.getSelectionEntryFromEntryLink(*toOptions).found());
    }

    void rulesProfilesAndCategoriesInOrder() {
        QCOMPARE(names(m_context.index.sharedRules), QStringList{"System Rule"});
        QCOMPARE(names(m_context.index.sharedProfiles), QStringList{"System Profile"});
        // Categories keep the order in which they are loaded: HQ, Troops, Elites.
        QCOMPARE(names(m_context.index.categoryEntries), QStringList({"HQ", "Troops", "Elites"}));
        QCOMPARE(m_context.index.findCategoryEntry(QStringLiteral("cat-elite"))->name,
                 QStringLiteral("Elites"));
    }

    // Root targets are resolved: the squad carries its linked rule and its
    // corrected invulnerable save.
    void rootTargetsHaveResolvedProfilesAndCorrectedSaves() {
        // Index 0 is the squad's root entry. Its invulnerable profile took the one-value form:
        // renamed with the value and left with one characteristic that repeats the name.
        const auto& squad = m_context.index.sharedSelectionEntries[0];
        QCOMPARE(names(squad->rules), QStringList{"System Rule"});
        QCOMPARE(names(squad->profiles), QStringList{"Invulnerable Save 4+"});
        QCOMPARE(squad->profiles[0]->characteristics.size(), 1);
        QCOMPARE(squad->profiles[0]->characteristics[0]->value, QStringLiteral("Invulnerable Save 4+"));
    }

    // A second rebuild, and a rebuild from scratch in another context, give
    // the same contents.
    void rebuildsGiveEqualContents() {
        // The text of the first build is the reference for an in-place second rebuild and for a
        // build from scratch over the same fixtures.
        const QStringList first = describeIndex(m_context.index);
        RecordingConsole quiet;
        RulesEngine(m_context).populateSharedSelectionEntries();
        QCOMPARE(describeIndex(m_context.index), first);
        RulesContext fresh;
        loadFixtures(fresh);
        RulesEngine(fresh).populateSharedSelectionEntries();
        QCOMPARE(describeIndex(fresh.index), first);
    }

    // A rebuild over unchanged inputs leaves the index's lists as they are;
    // one after a roster change that flips a roster-dependent hidden check
    // rebuilds, and gives what a rebuild from scratch gives.
    void aRebuildHappensOnlyWhenAnInputChanged() {
        using IndexRecords::condition;
        using IndexRecords::entry;
        using IndexRecords::infoLink;
        using IndexRecords::modifier;
        using IndexRecords::profile;
        using IndexRecords::selection;
        // A minimal context: an empty game system and one catalogue whose gear entry links to a
        // profile through an info link that a roster-dependent modifier can hide.
        RulesContext context;
        context.currentGameSystem = std::make_shared<const GameSystem>();
        auto catalogue = std::make_shared<Catalogue>();
        catalogue->id = QStringLiteral("cat");
        catalogue->sharedProfiles = {profile(QStringLiteral("p1"), QStringLiteral("Shown"))};
        auto gear = entry(QStringLiteral("gear"), QStringLiteral("Gear"), QStringLiteral("upgrade"));
        auto shown = infoLink(QStringLiteral("l1"), QStringLiteral("profile"), QStringLiteral("p1"));
        // Hidden while the roster holds a "marker".
        shown->modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"),
                                     {condition(QStringLiteral("atLeast"), 1, QStringLiteral("marker"))})};
        gear->infoLinks = SharedList<InfoLink>{shown};
        catalogue->sharedSelectionEntries = {gear};
        catalogue->entryLinks = {
            link(QStringLiteral("root"), QStringLiteral("Gear"), QStringLiteral("gear"))};
        context.currentCatalogue = catalogue;
        // The force starts with no selections, so the "marker" condition fails and the profile is
        // shown at first.
        auto force = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"), QString(),
                                             QStringLiteral("Cat"), QString());
        context.setCurrentArmyList(std::make_shared<ArmyList>(
            QStringLiteral("r1"), QStringLiteral("List"), QString(), QList<std::shared_ptr<Force>>{force}));
        RecordingConsole console;
        RulesEngine engine(context);
        const auto profilesOfGear = [&] {
            return names(context.index.findSelectionEntry(QStringLiteral("gear"))->profiles);
        };

        engine.populateSharedSelectionEntries();
        QCOMPARE(profilesOfGear(), QStringList{"Shown"});
        // The copy shares each list's storage through Qt's implicit sharing, so equal constData()
        // pointers show the second call kept the lists as they were.
        const SharedEntryIndex before = context.index;
        engine.populateSharedSelectionEntries();
        QCOMPARE(context.index.sharedSelectionEntries.constData(), before.sharedSelectionEntries.constData());
        QCOMPARE(context.index.selectionEntriesFromLinks.constData(),
                 before.selectionEntriesFromLinks.constData());
        QCOMPARE(console.lines.size(), 2); // the line is written for every call

        // One marker selection meets the atLeast-1 condition, flips the info link to hidden, and
        // so forces a rebuild that drops the profile.
        force->appendSelection(
            selection(QStringLiteral("m1"), QStringLiteral("Marker"), QStringLiteral("marker")));
        engine.populateSharedSelectionEntries();
        QCOMPARE(profilesOfGear(), QStringList());
        // The fresh context shares the same system, catalogue and army list, and serves as the
        // from-scratch reference.
        RulesContext fresh;
        fresh.currentGameSystem = context.currentGameSystem;
        fresh.currentCatalogue = catalogue;
        fresh.setCurrentArmyList(context.currentArmyListPtr());
        RulesEngine(fresh).populateSharedSelectionEntries();
        QCOMPARE(describeIndex(context.index), describeIndex(fresh.index));

        // A list of the index replaced from outside is rebuilt too.
        context.index.sharedSelectionEntries = {};
        context.index.reindex();
        engine.populateSharedSelectionEntries();
        QCOMPARE(describeIndex(context.index), describeIndex(fresh.index));
    }

    // Loading other data replaces the index whole.
    void anotherCatalogueReplacesTheIndex() {
        // The library that does not import root entries becomes the current catalogue and the
        // libraries are dropped. Roots are then its own link target and the system's two named
        // entries.
        RecordingConsole quiet;
        m_context.currentCatalogue = m_context.libraryCatalogues->at(1);
        m_context.libraryCatalogues.reset();
        RulesEngine(m_context).populateSharedSelectionEntries();
        QCOMPARE(ids(m_context.index.selectionEntriesFromLinks),
                 QStringList({"allied", "gs-battle-size", "gs-show-legends"}));
        QVERIFY(!m_context.index.findSelectionEntry(QStringLiteral("squad")));
    }

    // The records the index held before other data was loaded are let go
    // (off the calling thread) once the new index stands; nothing else of
    // the new index refers to them.
    void theReplacedDataIsLetGoAfterTheRebuild() {
        // Weak pointers watch the old catalogue and the old index's first entry without keeping
        // them alive.
        RecordingConsole quiet;
        const std::weak_ptr<const Catalogue> previous = m_context.currentCatalogue;
        const std::weak_ptr<const SelectionEntry> previousEntry =
            m_context.index.sharedSelectionEntries.first();
        RulesContext fresh;
        loadFixtures(fresh);
        m_context.currentGameSystem = fresh.currentGameSystem;
        m_context.currentCatalogue = fresh.currentCatalogue;
        m_context.libraryCatalogues = fresh.libraryCatalogues;
        // Resetting fresh leaves m_context as the only holder of the new data, so the expiry
        // checks see just the index's references.
        fresh = RulesContext();
        RulesEngine(m_context).populateSharedSelectionEntries();
        // Waits for the background release to finish, so the expiry checks do not race it.
        BackgroundRelease::waitUntilIdle();
        QVERIFY(previous.expired());
        QVERIFY(previousEntry.expired());
        RulesContext reference;
        loadFixtures(reference);
        RulesEngine(reference).populateSharedSelectionEntries();
        QCOMPARE(describeIndex(m_context.index), describeIndex(reference.index));
    }

    // Without a catalogue or libraries, the shared entries are the system's: its named roots
    // first, then its shared entries with their nested ones.
    void withoutCatalogueOnlyTheNamedSystemEntriesAreRoots() {
        RecordingConsole quiet;
        m_context.currentCatalogue = nullptr;
        m_context.libraryCatalogues.reset();
        RulesEngine(m_context).populateSharedSelectionEntries();
        QCOMPARE(ids(m_context.index.selectionEntriesFromLinks),
                 QStringList({"gs-battle-size", "gs-show-legends"}));
        QCOMPARE(ids(m_context.index.sharedSelectionEntries),
                 QStringList({"gs-battle-size", "gs-show-legends", "gs-trait", "shared-dup", "shared-dup2",
                              "child-group-entry", "deep-entry"}));
    }

    // An empty context must still build, leaving every list empty.
    void nothingLoadedGivesAnEmptyIndex() {
        RecordingConsole quiet;
        RulesContext empty;
        RulesEngine(empty).populateSharedSelectionEntries();
        QVERIFY(empty.index.sharedSelectionEntries.isEmpty());
        QVERIFY(empty.index.selectionEntriesFromLinks.isEmpty());
        QVERIFY(empty.index.sharedSelectionEntryGroups.isEmpty());
        QVERIFY(empty.index.categoryEntries.isEmpty());
    }

    // --- The invulnerable-save correction ---

    void invulnerableSaves_data() {
        // Each row gives a profile name and description, and the name and characteristics
        // ("name=value") expected after the correction.
        QTest::addColumn<QString>("profileName");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("withDescription");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QStringList>("expectedCharacteristics");
        const QStringList kept{"Description=", "Note=kept"};
        // A single value such as 4+ is appended to the name, and the characteristics shrink to one
        // Description whose value is the new name.
        QTest::newRow("one value") << "Invulnerable Save"
                                   << "This model has a 4+ invulnerable save." << true
                                   << "Invulnerable Save 4+"
                                   << QStringList{"Description=Invulnerable Save 4+"};
        // Restricting words, two values or an exclusion add "*" after the first value and keep
        // every characteristic.
        QTest::newRow("ranged only")
            << "Invulnerable Save"
            << "A 5+ invulnerable save against Ranged attacks." << true << "Invulnerable Save 5+*"
            << QStringList{"Description=A 5+ invulnerable save against Ranged attacks.", "Note=kept"};
        QTest::newRow("two values") << "Invulnerable Save (Shield)"
                                    << "4+, or 3+ with the shield" << true << "Invulnerable Save 4+*"
                                    << QStringList{"Description=4+, or 3+ with the shield", "Note=kept"};
        QTest::newRow("excluded") << "Invulnerable Save"
                                  << "5+ (excluding mortal wounds)" << true << "Invulnerable Save 5+*"
                                  << QStringList{"Description=5+ (excluding mortal wounds)", "Note=kept"};
        // Without a value, or without a description, nothing changes.
        QTest::newRow("no value") << "Invulnerable Save"
                                  << "A very good save." << true << "Invulnerable Save"
                                  << QStringList{"Description=A very good save.", "Note=kept"};
        QTest::newRow("no description") << "Invulnerable Save"
                                        << "" << false << "Invulnerable Save" << QStringList{"Note=kept"};
        // The words are matched inside a longer name, and the whole name is replaced by
        // "Invulnerable Save 4+".
        QTest::newRow("words inside the name") << "Storm Shield (Invulnerable Save)"
                                               << "4+" << true << "Invulnerable Save 4+"
                                               << QStringList{"Description=Invulnerable Save 4+"};
        QTest::newRow("restricting word in capitals")
            << "Invulnerable Save"
            << "4+ against MELEE attacks" << true << "Invulnerable Save 4+*"
            << QStringList{"Description=4+ against MELEE attacks", "Note=kept"};
        QTest::newRow("restricting word beside other letters")
            << "Invulnerable Save"
            << QString::fromUtf8("4+ \u2014 Cannot be rerolled") << true << "Invulnerable Save 4+*"
            << QStringList{QString::fromUtf8("Description=4+ \u2014 Cannot be rerolled"), "Note=kept"};
        // Values run together still count as two, so the first, 4+, is taken with "*".
        QTest::newRow("values side by side") << "Invulnerable Save"
                                             << "44++5+" << true << "Invulnerable Save 4+*"
                                             << QStringList{"Description=44++5+", "Note=kept"};
        // A plus before the digit, or after a space, is not a value.
        QTest::newRow("plus before the digit") << "Invulnerable Save"
                                               << "+4 or 5 +" << true << "Invulnerable Save"
                                               << QStringList{"Description=+4 or 5 +", "Note=kept"};
        // A name lacking the full words is left alone, as are profiles of other names.
        QTest::newRow("name cut short") << "Invulnerable Sav"
                                        << "4+" << true << "Invulnerable Sav"
                                        << QStringList{"Description=4+", "Note=kept"};
        QTest::newRow("other profile")
            << "Shield"
            << "4+" << true << "Shield" << QStringList{"Description=4+", "Note=kept"};
    }
    void invulnerableSaves() {
        QFETCH(QString, profileName);
        QFETCH(QString, description);
        QFETCH(bool, withDescription);
        QFETCH(QString, expectedName);
        QFETCH(QStringList, expectedCharacteristics);
        // A second profile that does not match must come back as the same pointer, so the
        // correction rewrites only matching profiles.
        const auto other = invulnerableProfile(QStringLiteral("Other"), QStringLiteral("6+"));
        const auto entry = entryWithProfiles(
            QStringLiteral("Hero"), {invulnerableProfile(profileName, description, withDescription), other});
        // A static call on one entry returns the entry to use, either corrected or the input
        // itself.
        const auto corrected = RulesEngine::formatInvulnerableSaves(entry);
        QCOMPARE(corrected->profiles[0]->name, expectedName);
        QStringList characteristics;
        for (const auto& characteristic : corrected->profiles[0]->characteristics)
            characteristics << characteristic->name + QLatin1Char('=') + characteristic->value;
        QCOMPARE(characteristics, expectedCharacteristics);
        QCOMPARE(corrected->profiles[1], other);
        // Applying it to its own result changes nothing.
        const auto again = RulesEngine::formatInvulnerableSaves(corrected);
        // A second pass must return the very same pointer, so the corrected form is recognised and
        // left alone.
        QCOMPARE(again, corrected);
        // The loaded record is never changed.
        QCOMPARE(entry->profiles[0]->name, profileName);
    }

    // With no profiles to correct, the input pointer itself comes back.
    void entryWithoutProfilesIsReturnedItself() {
        const auto entry = entryWithProfiles(QStringLiteral("Plain"), {});
        QCOMPARE(RulesEngine::formatInvulnerableSaves(entry), entry);
    }

    // --- The sergeant's grenade launcher ---

    // Every index record that holds the sergeant (the root entry, the squad,
    // the sergeant found by the nested walk) loses the link; the loaded
    // catalogue keeps it.
    void intercessorSergeantLosesTheGrenadeLauncher() {
        // The sergeant has two links to the launcher target and one to the rifle, so the
        // correction must remove both launcher links and keep the rifle link.
        auto sergeant = std::make_shared<SelectionEntry>();
        sergeant->id = QStringLiteral("int-sgt");
        sergeant->name = QStringLiteral("Intercessor Sergeant");
        sergeant->entryLinks = {
            link(QStringLiteral("l1"), QStringLiteral("Astartes Grenade Launcher"), QStringLiteral("agl")),
            link(QStringLiteral("l2"), QStringLiteral("Bolt Rifle"), QStringLiteral("rifle")),
            link(QStringLiteral("l3"), QStringLiteral("Astartes Grenade Launcher"), QStringLiteral("agl"))};
        // The sergeant sits inside a group of the squad, and the squad is reached through a
        // catalogue root link, so it shows up in three index records.
        auto intercessors = std::make_shared<SelectionEntryGroup>();
        intercessors->id = QStringLiteral("int-group");
        intercessors->name = QStringLiteral("Intercessors");
        intercessors->selectionEntries = {sergeant};
        auto squad = std::make_shared<SelectionEntry>();
        squad->id = QStringLiteral("int-squad");
        squad->name = QStringLiteral("Intercessor Squad");
        squad->selectionEntryGroups = {intercessors};
        auto catalogue = std::make_shared<Catalogue>();
        catalogue->id = QStringLiteral("sm");
        catalogue->sharedSelectionEntries = {squad};
        catalogue->entryLinks = {
            link(QStringLiteral("root"), QStringLiteral("Intercessor Squad"), QStringLiteral("int-squad"))};

        RulesContext context;
        context.currentCatalogue = catalogue;
        // Captures log output so mentions() can check for the removal message.
        RecordingLog log;
        RecordingConsole quiet;
        RulesEngine(context).populateSharedSelectionEntries();

        const auto linkNames = [](const Shared<SelectionEntry>& entry) { return names(entry->entryLinks); };
        // Reaches the sergeant through the squad's first group and that group's first entry, as
        // built above.
        const auto sergeantOf = [](const Shared<SelectionEntry>& squadEntry) {
            return squadEntry->selectionEntryGroups[0]->selectionEntries[0];
        };
        QCOMPARE(linkNames(sergeantOf(context.index.selectionEntriesFromLinks[0])),
                 QStringList{"Bolt Rifle"});
        QCOMPARE(linkNames(sergeantOf(context.index.findSelectionEntry(QStringLiteral("int-squad")))),
                 QStringList{"Bolt Rifle"});
        QCOMPARE(linkNames(context.index.findSelectionEntry(QStringLiteral("int-sgt"))),
                 QStringList{"Bolt Rifle"});
        // The loaded sergeant still has all three links, so the removal works on index copies.
        QCOMPARE(sergeant->entryLinks.size(), 3);
        QVERIFY(log.mentions(QStringLiteral("Removed Astartes Grenade Launcher from Sergeant options")));

        // A rebuild applies it again.
        RulesEngine(context).populateSharedSelectionEntries();
        QCOMPARE(linkNames(context.index.findSelectionEntry(QStringLiteral("int-sgt"))),
                 QStringList{"Bolt Rifle"});
    }

    // The fixture data has no such squad, so a rebuild leaves the index text unchanged and logs
    // nothing about the launcher.
    void dataWithoutTheSquadIsLeftAlone() {
        const QStringList before = describeIndex(m_context.index);
        RecordingLog log;
        RecordingConsole quiet;
        RulesEngine(m_context).populateSharedSelectionEntries();
        QCOMPARE(describeIndex(m_context.index), before);
        QVERIFY(!log.mentions(QStringLiteral("Grenade Launcher")));
    }

    // --- Cycles ---

    // An entry whose group links back to the entry: the index builds, and
    // the link resolves to the entry, with a finite result.
    void entryLinkingBackToItselfBuildsAFiniteIndex() {
        // The fixture's "loop" entry has a group whose first entry link leads back to it.
        const auto loop = m_context.index.findSelectionEntry(QStringLiteral("loop"));
        QVERIFY(loop);
        const auto& loopLink = *loop->selectionEntryGroups[0]->entryLinks[0];
        // The link must resolve to the indexed "loop" entry itself.
        const LinkTarget target = RulesEngine(m_context).getSelectionEntryFromEntryLink(loopLink);
        QCOMPARE(target.entry(), loop);
    }

    // Catalogues that import each other's root entries are walked once each.
    void catalogueLinksInACircleAreWalkedOnce() {
        // Each catalogue links to the other, and the libraries also list the current catalogue
        // itself.
        auto first = std::make_shared<Catalogue>();
        first->id = QStringLiteral("first");
        first->name = QStringLiteral("First");
        auto second = std::make_shared<Catalogue>();
        second->id = QStringLiteral("second");
        second->name = QStringLiteral("Second");
        first->catalogueLinks = {CatalogueLink{QStringLiteral("a"), QStringLiteral("Second"),
                                               QStringLiteral("second"), QStringLiteral("catalogue"), true}};
        second->catalogueLinks = {CatalogueLink{QStringLiteral("b"), QStringLiteral("First"),
                                                QStringLiteral("first"), QStringLiteral("catalogue"), true}};
        second->entryLinks = {link(QStringLiteral("l"), QStringLiteral("Ally"), QStringLiteral("ally"))};
        auto ally = std::make_shared<SelectionEntry>();
        ally->id = QStringLiteral("ally");
        ally->name = QStringLiteral("Ally");
        second->sharedSelectionEntries = {ally};

        RulesContext context;
        context.currentCatalogue = first;
        context.libraryCatalogues = SharedList<Catalogue>{second, first};
        RecordingConsole quiet;
        RulesEngine(context).populateSharedSelectionEntries();
        // The ally comes once, from the second catalogue's root link, although the link chain
        // leads through both catalogues more than once.
        QCOMPARE(ids(context.index.selectionEntriesFromLinks), QStringList{"ally"});
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestRulesEngineIndex)
#include "tst_rules_engine_index.moc"
