// Resetting a selection subtree to the state its catalogue entries give, and
// the look-ups that lead a selection back to its entry.

#include "rules/rules_engine.h"

#include "index_records.h"
#include "test_support.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// Gathers the names of the selection's profiles in order; a selection with no profile list gives
// an empty list, the same as an empty one.
QStringList profileNames(const Selection& selection) {
    QStringList result;
    for (const auto& profile : selection.profiles.value_or(ProfileList()))
        result << profile->name;
    return result;
}

// Renders each cost as "name=value", for example "pts=100", so a test can compare both the type
// and the amount in one string.
QStringList costTexts(const Selection& selection) {
    QStringList result;
    for (const auto& cost : selection.costs.value_or(SharedList<Cost>()))
        result << cost->name + QLatin1Char('=') + cost->value;
    return result;
}

// Renders each category as its entry id, with "!" appended when it is primary, for example
// "troops!" and "infantry".
QStringList categoryIds(const Selection& selection) {
    QStringList result;
    for (const Category& category : selection.categories.value_or(QList<Category>()))
        result << category.entryId + (category.primary ? QStringLiteral("!") : QString());
    return result;
}

} // namespace

// Tests of resetting a selection tree to its catalogue state and of the entry look-ups that reset
// uses. init rebuilds the context and the index before each test, so changes one test makes to the
// index do not reach the next.
class TestRulesEngineReset : public QObject {
    Q_OBJECT

    RulesContext m_context;
    // Kept so that tests can check that reset copies profiles instead of sharing them, and can
    // copy the unit entry into a variant.
    Shared<SelectionEntry> m_unitEntry;

    // Unit "unit" (a shared entry) with a model "model" (a child entry), which
    // has a weapon "gun" in a group, and an option "option" in a group of a group.
    void buildIndex() {
        auto gun = entry(QStringLiteral("gun"), QStringLiteral("Gun"));
        gun->profiles = {
            profile(QStringLiteral("gun-p"), QStringLiteral("Gun Profile"), QStringLiteral("Weapon"))};
        gun->costs = {cost(QStringLiteral("pts"), QStringLiteral("pts-type"), QStringLiteral("5"))};
        auto weapons = group(QStringLiteral("weapons"), QStringLiteral("Weapons"));
        weapons->selectionEntries = {gun};
        auto option = entry(QStringLiteral("option"), QStringLiteral("Option"));
        option->costs = {cost(QStringLiteral("pts"), QStringLiteral("pts-type"), QStringLiteral("2"))};
        auto deeper = group(QStringLiteral("deeper"), QStringLiteral("Deeper"));
        deeper->selectionEntries = {option};
        auto options = group(QStringLiteral("options"), QStringLiteral("Options"));
        options->selectionEntryGroups = {deeper};
        // A shared pistol, taken through a link of the model that adds a
        // category, or through a link in the model's "replace" group that
        // adds a primary one.
        auto pistol = entry(QStringLiteral("pistol"), QStringLiteral("Pistol"));
        // The pistol's own category is primary. The two links below add "replacement" as
        // non-primary (direct) or as primary (grouped), and this changes which category ends up
        // primary.
        pistol->categoryLinks = SharedList<CategoryLink>{categoryLink(QStringLiteral("ranged"), true)};
        auto direct = link(QStringLiteral("pl-direct"), QStringLiteral("Pistol"), QStringLiteral("pistol"));
        direct->categoryLinks = {categoryLink(QStringLiteral("replacement"), false)};
        auto grouped = link(QStringLiteral("pl-group"), QStringLiteral("Pistol"), QStringLiteral("pistol"));
        grouped->categoryLinks = {categoryLink(QStringLiteral("replacement"), true)};
        auto replace = group(QStringLiteral("replace"), QStringLiteral("Replace"));
        replace->entryLinks = {grouped};
        auto model = entry(QStringLiteral("model"), QStringLiteral("Model"), QStringLiteral("model"));
        model->selectionEntryGroups = {weapons, options, replace};
        model->entryLinks = {direct};
        model->profiles = {
            profile(QStringLiteral("model-p"), QStringLiteral("Model Profile"), QStringLiteral("Unit"))};
        // A hidden profile on the entry; reset must leave it out, because only visible profiles
        // are copied.
        auto hiddenProfile = profile(QStringLiteral("hidden-p"), QStringLiteral("Hidden Profile"));
        hiddenProfile->hidden = true;
        auto unit = entry(QStringLiteral("unit"), QStringLiteral("Unit"), QStringLiteral("unit"));
        unit->selectionEntries = {model};
        unit->profiles = {profile(QStringLiteral("unit-p"), QStringLiteral("Unit Profile")), hiddenProfile};
        // Two costs share the type id "pts-type". Reset keeps the first one (100), drops 120 with
        // a warning, and keeps CP because its type id is different.
        unit->costs = {cost(QStringLiteral("pts"), QStringLiteral("pts-type"), QStringLiteral("100")),
                       cost(QStringLiteral("pts"), QStringLiteral("pts-type"), QStringLiteral("120")),
                       cost(QStringLiteral("CP"), QStringLiteral("cp-type"), QStringLiteral("1"))};
        unit->categoryLinks = SharedList<CategoryLink>{categoryLink(QStringLiteral("troops"), true),
                                                       categoryLink(QStringLiteral("infantry"), false)};
        m_unitEntry = unit;
        // Only the unit and the pistol are shared. The model, gun and option are reached only by
        // searching below the unit entry.
        m_context.index.sharedSelectionEntries = {unit, pistol};
    }

    // The unit as a modifier pass might have left it: changed profiles and
    // costs, an added category, hidden.
    std::unique_ptr<Selection> modifiedUnit() {
        // The entry paths below are segments joined with "::". Reset uses the segment after the
        // first to find the unit entry, and the last segment to find the child entry.
        auto unit = selection(QStringLiteral("u1"), QStringLiteral("Unit"), QStringLiteral("link::unit"));
        auto changed = profile(QStringLiteral("unit-p"), QStringLiteral("Unit Profile (changed)"));
        changed->isModified = true;
        // The changed value and the modified flags must both be replaced by the catalogue's text
        // and a cleared flag.
        changed->characteristics[0]->value = QStringLiteral("changed");
        changed->characteristics[0]->isModified = true;
        unit->profiles = ProfileList{changed};
        unit->costs =
            SharedList<Cost>{cost(QStringLiteral("pts"), QStringLiteral("pts-type"), QStringLiteral("999"))};
        // A category that the catalogue does not give. Reset must replace the whole list, so
        // "added" disappears.
        unit->categories = QList<Category>{
            Category{false, QStringLiteral("added"), QStringLiteral("x"), QStringLiteral("Added"), {}, {}}};
        unit->isHidden = true;
        unit->notes = QStringLiteral("kept note");
        // Number 4 on the model, and the unit's note, are not catalogue state; the test checks
        // that reset leaves them unchanged.
        auto model = selection(QStringLiteral("model"), QStringLiteral("Model"),
                               QStringLiteral("link::unit::model"), 4);
        // An empty list, not an absent one. This is the case where reset fills in the entry's
        // profiles. Compare the option, which has no list and keeps none.
        model->profiles = ProfileList{};
        model->costs = SharedList<Cost>{};
        auto gun = selection(QStringLiteral("gun"), QStringLiteral("Gun"),
                             QStringLiteral("link::unit::model::gun"), 4);
        gun->profiles = ProfileList{profile(QStringLiteral("gun-p"), QStringLiteral("Gun Profile +1"))};
        gun->costs =
            SharedList<Cost>{cost(QStringLiteral("pts"), QStringLiteral("pts-type"), QStringLiteral("50"))};
        // Hidden on the gun as well, to show that the flag is cleared at every depth and not only
        // at the top.
        gun->isHidden = true;
        model->appendSelection(std::move(gun));
        auto option = selection(QStringLiteral("option"), QStringLiteral("Option"),
                                QStringLiteral("link::unit::model::option"));
        model->appendSelection(std::move(option));
        unit->appendSelection(std::move(model));
        return unit;
    }

private slots:
    // Runs before each test slot. Resetting the context first stops index edits, such as the one
    // in profilesAreChosenWithTheCatalogueCategories, from carrying over.
    void init() {
        m_context = RulesContext();
        buildIndex();
    }

    void resetRestoresTheCatalogueState() {
        auto unit = modifiedUnit();
        RecordingLog log;
        // Works in place on the unit and on every selection below it whose entry can be found.
        RulesEngine(m_context)._resetSelectionToCatalogState(*unit);

        // Profiles: fresh copies of the entry's visible profiles, not modified.
        QCOMPARE(profileNames(*unit), QStringList{"Unit Profile"});
        QVERIFY(!unit->profiles->first()->isModified);
        QCOMPARE(unit->profiles->first()->characteristics[0]->value, QStringLiteral("Text of Unit Profile"));
        QVERIFY(!unit->profiles->first()->characteristics[0]->isModified);
        // Pointer inequality shows that the profile and its characteristics are fresh copies, so a
        // later modifier pass on the selection cannot change the catalogue.
        QVERIFY(unit->profiles->first() != m_unitEntry->profiles[0]);
        QVERIFY(unit->profiles->first()->characteristics[0] != m_unitEntry->profiles[0]->characteristics[0]);
        // Costs: one per type id, the first kept, with the warning.
        QCOMPARE(costTexts(*unit), QStringList({"pts=100", "CP=1"}));
        QCOMPARE(
            log.messages(LoggingService::Level::Warning),
            QStringList{"Duplicate cost detected in catalogue for Unit: typeId=pts-type, deduplicating"});
        // Categories from the entry, the hidden flag cleared; the rest kept.
        QCOMPARE(categoryIds(*unit), QStringList({"troops!", "infantry"}));
        QVERIFY(!unit->isHidden.has_value());
        QCOMPARE(unit->notes, QStringLiteral("kept note"));
        // Reset does not touch the number: 1 for the unit here, 4 for the model below.
        QCOMPARE(unit->number, 1);
        // No children are added or removed, only updated.
        QCOMPARE(int(unit->selections().size()), 1);

        // Children: the model (a child entry) and its gun (in a group) are
        // found below the unit's entry; the entry's profile list replaces an
        // empty one only when the selection has a list.
        const Selection& model = *unit->selections()[0];
        QCOMPARE(profileNames(model), QStringList{"Model Profile"});
        QCOMPARE(model.number, 4);
        // The model entry has no category links, so its category list is empty after reset.
        QCOMPARE(categoryIds(model), QStringList{});
        const Selection& gun = *model.selections()[0];
        QCOMPARE(profileNames(gun), QStringList{"Gun Profile"});
        QCOMPARE(costTexts(gun), QStringList{"pts=5"});
        QVERIFY(!gun.isHidden.has_value());
        // An option in a group of a group is found too.
        const Selection& option = *model.selections()[1];
        QCOMPARE(costTexts(option), QStringList{"pts=2"});
        // The option's entry has no profiles and the selection had no list, so the list stays
        // absent.
        QVERIFY(!option.profiles.has_value());
    }

    // The profiles kept are chosen with the categories the catalogue gives,
    // not with those the last modifier pass added: a reset after a pass keeps
    // the same profiles as a reset before it.
    void profilesAreChosenWithTheCatalogueCategories() {
        // "Loyal" is hidden when an ancestor has the "added" category, and "Traitor" is hidden
        // when none has it. After reset only the catalogue categories remain, so "Loyal" is shown
        // and "Traitor" is hidden. If the modified categories were used, the result would be
        // reversed.
        auto loyal = profile(QStringLiteral("loyal-p"), QStringLiteral("Loyal"));
        loyal->modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"),
                                     {condition(QStringLiteral("instanceOf"), 1, QStringLiteral("added"),
                                                QStringLiteral("ancestor"))})};
        auto traitor = profile(QStringLiteral("traitor-p"), QStringLiteral("Traitor"));
        traitor->modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"),
                                       {condition(QStringLiteral("notInstanceOf"), 1, QStringLiteral("added"),
                                                  QStringLiteral("ancestor"))})};
        // A copy, so the index built in init keeps its own unit entry untouched; reindex makes
        // look-ups see the replacement.
        auto unitEntry = std::make_shared<SelectionEntry>(*m_unitEntry);
        unitEntry->profiles = {loyal, traitor};
        m_context.index.sharedSelectionEntries = {unitEntry};
        m_context.index.reindex();

        // A roster and force give the ancestor conditions a tree to walk, and the army list is set
        // as current for them.
        auto roster = std::make_shared<ArmyList>("r", "Roster", "gs");
        auto force = std::make_shared<Force>("f", "Army Roster", "", "Faction", "");
        RosterForceAccess::appendForce(*roster, force);
        m_context.setCurrentArmyList(roster);
        // The force takes ownership; the returned raw pointer stays valid as long as the force
        // holds the unit.
        Selection* unit = force->appendSelection(modifiedUnit()); // carries the added category
        RulesEngine(m_context)._resetSelectionToCatalogState(*unit);
        QCOMPARE(categoryIds(*unit), QStringList({"troops!", "infantry"}));
        QCOMPARE(profileNames(*unit), QStringList{"Loyal"});
    }

    // A selection taken through a link keeps the categories the link adds
    // (the entry's own first, made not primary when the link brings a
    // primary one), as it was made with them: a constraint counting them
    // still sees them after the reset.
    void aSelectionThroughALinkKeepsTheLinksCategories_data() {
        // Row by row: a link that is a child of the parent adds "replacement" as non-primary. A
        // link in the selection's group makes "replacement" primary and "ranged" non-primary, and
        // a nested group path is matched too. With no link, an unknown link, or a link outside the
        // named group, only the entry's "ranged!" remains.
        QTest::addColumn<QString>("entryPath");
        QTest::addColumn<QString>("groupPath");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("a link of the parent's entry")
            << "link::unit::model::pl-direct::pistol" << "" << QStringList{"ranged!", "replacement"};
        QTest::newRow("a link in the selection's group")
            << "link::unit::model::pl-group::pistol" << "replace" << QStringList{"ranged", "replacement!"};
        QTest::newRow("a link of a nested group path")
            << "link::unit::model::pl-group::pistol" << "options::replace" << QStringList{"ranged", "replacement!"};
        QTest::newRow("no link in the path") << "link::unit::model::pistol" << "" << QStringList{"ranged!"};
        QTest::newRow("a link that is nowhere") << "link::unit::model::gone::pistol" << "replace"
                                                << QStringList{"ranged!"};
        QTest::newRow("a link of another group") << "link::unit::model::pl-group::pistol" << "weapons"
                                                 << QStringList{"ranged!"};
    }
    void aSelectionThroughALinkKeepsTheLinksCategories() {
        QFETCH(QString, entryPath);
        QFETCH(QString, groupPath);
        QFETCH(QStringList, categories);
        auto unit = modifiedUnit();
        // The segment before "pistol" in the path names the link that the selection was taken
        // through.
        auto taken = selection(QStringLiteral("pistol"), QStringLiteral("Pistol"), entryPath);
        // An empty group path means that no entry group id is set, so only the parent's own links
        // are searched.
        if (!groupPath.isEmpty())
            taken->entryGroupId = groupPath;
        // The pistol is appended under the model; ownership moves into the tree and the pointer
        // remains usable after the reset.
        Selection* pistol = unit->selections()[0]->appendSelection(std::move(taken));
        RulesEngine(m_context)._resetSelectionToCatalogState(*unit);
        QCOMPARE(categoryIds(*pistol), categories);
        // A second reset gives the same.
        RulesEngine(m_context)._resetSelectionToCatalogState(*unit);
        QCOMPARE(categoryIds(*pistol), categories);
    }

    // An entry without profiles leaves the selection's profiles as they are.
    void entryWithoutProfilesKeepsTheSelectionsProfiles() {
        auto unit = modifiedUnit();
        Selection& option = *unit->selections()[0]->selections()[1];
        // The option's entry has no profiles, so this modified profile of the selection must
        // survive the reset.
        option.profiles = ProfileList{profile(QStringLiteral("x"), QStringLiteral("Own Modified"))};
        option.profiles->first()->isModified = true;
        RulesEngine(m_context)._resetSelectionToCatalogState(*unit);
        QCOMPARE(profileNames(option), QStringList{"Own Modified"});
        QVERIFY(option.profiles->first()->isModified);
    }

    // A selection whose entry is not found keeps its whole subtree.
    void unfoundEntryLeavesTheSubtree() {
        auto unit = modifiedUnit();
        // Neither the unit nor the model can be found any more; the gun and option paths below
        // keep "::unit::".
        unit->entryId = QStringLiteral("link::not-in-index");
        for (const auto& child : unit->selections())
            child->entryId.replace(QStringLiteral("::unit::"), QStringLiteral("::not-in-index::"));
        RecordingLog log;
        RulesEngine(m_context)._resetSelectionToCatalogState(*unit);
        QCOMPARE(profileNames(*unit), QStringList{"Unit Profile (changed)"});
        QCOMPARE(costTexts(*unit), QStringList{"pts=999"});
        QVERIFY(unit->isHidden.value_or(false));
        const Selection& gun = *unit->selections()[0]->selections()[0];
        QCOMPARE(profileNames(gun), QStringList{"Gun Profile +1"});
        QCOMPARE(costTexts(gun), QStringList{"pts=50"});
        // There is exactly one warning, for the unit. Because the unit's entry is not found, reset
        // does not go down into its children, so the gun is never visited.
        QCOMPARE(log.messages(LoggingService::Level::Warning),
                 QStringList{"SelectionEntry not found for Unit (link::not-in-index)"});
    }

    // The segment after the first is looked up as a shared entry, and "wanted" is then searched
    // below it. "one segment" has no such segment, "other" is not shared, and the unit itself is
    // never compared with "wanted", so those rows give no result. A leading empty segment
    // ("::unit::...") still works.
    void fallbackLookup_data() {
        QTest::addColumn<QString>("entryPath");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("found");
        QTest::newRow("child entry") << "link::unit::model"
                                     << "model"
                                     << "Model";
        QTest::newRow("entry in a group of a child") << "link::unit::model::gun"
                                                     << "gun"
                                                     << "Gun";
        QTest::newRow("entry in a group of a group") << "::unit::model::option"
                                                     << "option"
                                                     << "Option";
        QTest::newRow("three segments, middle is the unit") << "x::unit::gun"
                                                            << "gun"
                                                            << "Gun";
        QTest::newRow("one segment") << "gun"
                                     << "gun"
                                     << "";
        QTest::newRow("second segment unknown") << "link::other::gun"
                                                << "gun"
                                                << "";
        QTest::newRow("the unit itself is not compared") << "link::unit"
                                                         << "unit"
                                                         << "";
    }
    void fallbackLookup() {
        QFETCH(QString, entryPath);
        QFETCH(QString, wanted);
        QFETCH(QString, found);
        const auto probe = selection(QStringLiteral("s"), QStringLiteral("S"), entryPath);
        // The result is a null pointer when nothing is found, so the expected name is the empty
        // string.
        const auto result = RulesEngine(m_context)._findSelectionEntryWithFallback(*probe, wanted);
        QCOMPARE(result ? result->name : QString(), found);
    }

    // Groups nested deeper than a group's child groups are reached only
    // through the entries they hold.
    void childSearchStopsAtTheSecondGroupLevel() {
        // The chain is holder, g1, g2, g3, deepest. The search looks into an entry's groups and
        // their child groups only, so "deepest", behind a third group, is not found.
        auto deepest = entry(QStringLiteral("deepest"), QStringLiteral("Deepest"));
        auto third = group(QStringLiteral("g3"), QStringLiteral("Third"));
        third->selectionEntries = {deepest};
        auto second = group(QStringLiteral("g2"), QStringLiteral("Second"));
        second->selectionEntryGroups = {third};
        auto first = group(QStringLiteral("g1"), QStringLiteral("First"));
        first->selectionEntryGroups = {second};
        auto holder = entry(QStringLiteral("holder"), QStringLiteral("Holder"));
        holder->selectionEntryGroups = {first};
        const RulesEngine engine(m_context);
        QVERIFY(!engine._findChildEntryRecursively(*holder, QStringLiteral("deepest")));
        // A carrier entry in g2 that holds g3 gives the search a new starting point: it goes down
        // through entries again, so "deepest" is then found.
        auto carrier = entry(QStringLiteral("carrier"), QStringLiteral("Carrier"));
        carrier->selectionEntryGroups = {third};
        second->selectionEntries = {carrier};
        QCOMPARE(engine._findChildEntryRecursively(*holder, QStringLiteral("deepest")), deepest);
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestRulesEngineReset)
#include "tst_rules_engine_reset.moc"
