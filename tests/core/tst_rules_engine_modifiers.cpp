// The modifier pass over one unit of tests/fixtures/rules/modifier_pass.cat:
// points, categories, hiding, profile modifiers, determinism and bad input.

#include "rules/rules_engine.h"

#include "index_records.h"
#include "parsers/army_list_parser.h"
#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// The cost type id that marks a points cost. pointsOf looks for it, and the hand-made costs and
// the stray modifier below use it as their typeId or field.
const QString kPoints = QStringLiteral("51b2-306e-1021-d207");

// Returns the value text of the first cost whose typeId is kPoints. It returns "(none)" when costs
// is unset or holds no points cost, so a missing cost shows up as a failed comparison rather than
// a crash.
QString pointsOf(const Selection& selection) {
    for (const auto& cost : selection.costs.value_or(SharedList<Cost>())) {
        if (cost->typeId == kPoints)
            return cost->value;
    }
    return QStringLiteral("(none)");
}

// Returns the first characteristic value of the profile with the given id, or "(none)" if no
// profile has that id. profiles is dereferenced without a check, so it is only called on
// selections built with profiles (the unit and model children).
QString characteristic(const Selection& selection, const QString& profileId) {
    for (const auto& profile : *selection.profiles) {
        if (profile->id == profileId)
            return profile->characteristics.first()->value;
    }
    return QStringLiteral("(none)");
}

// Counts categories by entryId, not by id, and treats an unset list as empty. The tests use a
// count of 1 to show that a category was added once and not again on a later pass.
int categoryCount(const Selection& selection, const QString& entryId) {
    const auto categories = selection.categories.value_or(QList<Category>());
    return int(std::count_if(categories.begin(), categories.end(),
                             [&](const Category& category) { return category.entryId == entryId; }));
}

} // namespace

// Each slot runs after init, which rebuilds the catalogue, the index, the roster and the unit. The
// tests change context between calls and expect the engine to see those changes.
class TestRulesEngineModifiers : public QObject {
    Q_OBJECT

    RulesContext context;
    RulesEngine engine{context};
    Shared<Catalogue> catalogue;
    Shared<SelectionEntry> unitEntry;
    std::shared_ptr<ArmyList> roster;
    // Points into the force's tree, which owns the unit; init resets it for every slot.
    Selection* unit = nullptr;

    // A child of the unit built from the unit entry's child entry (or group entry).
    Selection* addChild(const QString& entryId, int64_t number = 1, const QString& groupId = QString()) {
        // Id and name are both the entry id, and the path hangs off the unit's entryId. Two calls
        // with the same entry id therefore give children with equal ids, which
        // bothModelsOfOneEntryGetTheirProfileChange relies on.
        auto child = std::make_unique<Selection>(entryId, entryId,
                                                 EntryPath::child(unit->entryId, "", entryId), number);
        // Only the entry id "model" becomes a model and gets a copy of the first profile of the
        // unit entry's first child entry. Every other child is an upgrade without profiles, and
        // groupId is set only when it is non-empty.
        child->type = entryId == QLatin1String("model") ? "model" : "upgrade";
        if (!groupId.isEmpty())
            child->entryGroupId = groupId;
        if (entryId == QLatin1String("model")) {
            const auto model = unitEntry->selectionEntries.first();
            child->profiles = ProfileList{model->profiles.first()->deepCopy()};
        }
        // The unit takes ownership. The raw pointer returned here is what the tests keep and later
        // pass to takeSelection.
        return unit->appendSelection(std::move(child));
    }

private slots:
    void init() {
        catalogue = loadRulesCatalogue(QStringLiteral("modifier_pass.cat"));
        const Shared<SelectionEntry> raw = findSharedEntry(*catalogue, QStringLiteral("unit"));
        // The index holds its entries with their modifiers flattened.
        unitEntry =
            raw->copyWith({.modifiers = RulesEngine::processModifiers(raw->modifiers, raw->modifierGroups)});
        // The index is replaced rather than added to. Groups that hidingModifiersOfTheChildsGroup
        // puts into sharedSelectionEntryGroups therefore do not reach the next slot.
        context.index = SharedEntryIndex();
        context.index.sharedSelectionEntries = {unitEntry};
        context.index.categoryEntries = catalogue->categoryEntries;

        // The game system holds a single category, cat-primary "Character". The set-primary tests
        // expect that name on the category they find. aMissingGameSystemWarnsOnSetPrimary clears
        // this pointer to reach the warning path.
        auto gameSystem = std::make_shared<GameSystem>();
        auto character = std::make_shared<CategoryEntry>();
        character->id = QStringLiteral("cat-primary");
        character->name = QStringLiteral("Character");
        gameSystem->categoryEntries = {character};
        context.currentGameSystem = gameSystem;
        context.currentCatalogue = catalogue;

        roster = std::make_shared<ArmyList>("r-pass", "Pass", "gs");
        auto force = std::make_shared<Force>("fe1", "Army Roster", "", "Pass", "");
        RosterForceAccess::appendForce(*roster, force);
        context.setCurrentArmyList(roster);

        auto built = std::make_unique<Selection>("u-1", "Squad", EntryPath::topLevel("", "unit"), 1);
        built->type = QStringLiteral("unit");
        // Copying the entry's first cost keeps its name and type id, so only the value differs
        // from what the pass should compute.
        auto cost = std::make_shared<Cost>(*unitEntry->costs.first());
        cost->value = QStringLiteral("120"); // a stale value the pass must put right
        built->costs = SharedList<Cost>{cost};
        built->profiles = ProfileList{unitEntry->profiles.first()->deepCopy()};
        // The unit starts with one category, made from the entry's first category link. Later
        // tests compare the first category against this one and expect its primary flag to be
        // true.
        built->categories = QList<Category>{Category::fromCategoryLink(**unitEntry->categoryLinks->begin())};
        unit = force->appendSelection(std::move(built));
    }

    // --- Points --------------------------------------------------------------

    void points_data() {
        // An option such as "opt-r*3" splits into entry id "opt-r" and number 3. Without '*' the
        // number is 1.
        QTest::addColumn<QStringList>("options"); // child entry ids, "id*n" for a number
        QTest::addColumn<QString>("expected");
        QTest::newRow("back to the entry's cost") << QStringList{} << "100";
        QTest::newRow("one increment") << QStringList{"opt-a"} << "110";
        // The base is 100 (first row) and opt-a adds 10 (second row), so 130 means opt-b adds 20.
        QTest::newRow("two increments add up") << QStringList{"opt-a", "opt-b"} << "130";
        // With opt-b's +20, a result of 90 means opt-d takes 30 off.
        QTest::newRow("a decrement") << QStringList{"opt-b", "opt-d"} << "90";
        QTest::newRow("set replaces") << QStringList{"opt-a", "opt-set"} << "95";
        QTest::newRow("set copies the text") << QStringList{"opt-frac"} << "12.5";
        // From the base of 100, 115 means 15 is added when the option is taken three times.
        QTest::newRow("increment times the repeat count") << QStringList{"opt-r*3"} << "115";
        QTest::newRow("repeat counting nothing") << QStringList{"opt-a", "opt-r*0"} << "110";
        QTest::newRow("repeat with a failing condition") << QStringList{"opt-r*2"} << "110";
        QTest::newRow("a grouped increment applies once") << QStringList{"opt-g"} << "107";
        // opt-text contributes nothing, so only opt-a's 10 is added to the 100.
        QTest::newRow("a value that is not a number adds 0") << QStringList{"opt-text", "opt-a"} << "110";
    }
    // Each option becomes one child of the unit before the pass. The second pass must leave the
    // same value, so increments are not stacked on a value the first pass already changed.
    void points() {
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        for (const QString& option : options)
            addChild(option.section('*', 0, 0),
                     option.contains('*') ? option.section('*', 1).toLongLong() : 1);
        engine.handleModifiers(*unit);
        QCOMPARE(pointsOf(*unit), expected);
        engine.handleModifiers(*unit); // the pass is idempotent
        QCOMPARE(pointsOf(*unit), expected);
    }

    // costs is cleared to an unset optional. The pass must rebuild a points cost named "pts"
    // holding 100 from the entry plus 10 from opt-a.
    void aSelectionWithoutPointsGetsThemFromAModifier() {
        addChild("opt-a");
        unit->costs.reset();
        engine.handleModifiers(*unit);
        QCOMPARE(pointsOf(*unit), QStringLiteral("110"));
        QCOMPARE(unit->costs->first()->name, QStringLiteral("pts"));
    }

    // --- Categories and hiding ---------------------------------------------------

    void addCategoryAddsOnce() {
        // Two passes in a row must leave exactly one cat-add, appended last, non-primary, with the
        // same id each time.
        engine.handleModifiers(*unit);
        engine.handleModifiers(*unit);
        QCOMPARE(categoryCount(*unit, "cat-add"), 1);
        const Category& added = unit->categories->last();
        QCOMPARE(added.name, QStringLiteral("Battleline"));
        QVERIFY(!added.primary);
        QCOMPARE(added.id, QStringLiteral("cat-add")); // stable across passes
    }

    // Set-primary appends the game system's "Character" category. It also clears the primary flag
    // on every other category, including the one from the link, and a second pass must not add it
    // twice.
    void setPrimaryClearsTheOthers() {
        addChild("opt-primary");
        engine.handleModifiers(*unit);
        QCOMPARE(categoryCount(*unit, "cat-primary"), 1);
        for (const Category& category : *unit->categories)
            QCOMPARE(category.primary, category.entryId == QLatin1String("cat-primary"));
        QCOMPARE(unit->categories->last().name, QStringLiteral("Character"));
        engine.handleModifiers(*unit);
        QCOMPARE(categoryCount(*unit, "cat-primary"), 1);
    }

    // A cat-primary category is already at index 1. The pass must make that one primary instead of
    // appending another, so its id "cl-primary" survives.
    void setPrimaryOfAnExistingCategory() {
        addChild("opt-primary");
        unit->categories->append(Category{false, "cat-primary", "cl-primary", "Character", {}, {}});
        engine.handleModifiers(*unit);
        QCOMPARE(categoryCount(*unit, "cat-primary"), 1);
        for (const Category& category : *unit->categories)
            QCOMPARE(category.primary, category.entryId == QLatin1String("cat-primary"));
        QCOMPARE(unit->categories->at(1).id, QStringLiteral("cl-primary")); // the same category, made primary
    }

    // Without opt-hide, isHidden may be unset or false. Taking opt-hide makes the pass set it to
    // true.
    void hiding() {
        engine.handleModifiers(*unit);
        QVERIFY(!unit->isHidden.value_or(false));
        addChild("opt-hide");
        engine.handleModifiers(*unit);
        QCOMPARE(unit->isHidden, std::optional<bool>(true));
    }

    // A pass with no hiding option must not turn a flag that is already true back to false.
    void setHiddenFalseNeverUnhides() {
        unit->isHidden = true;
        engine.handleModifiers(*unit);
        QCOMPARE(unit->isHidden, std::optional<bool>(true));
    }

    // gear and opt-hide-group share grp-wargear. Adding opt-hide-group is what makes the group's
    // hiding modifier hide gear on the next pass.
    void theEntryGroupsHidingModifiersApply() {
        Selection* gear = addChild("gear", 1, "grp-wargear");
        engine.handleModifiers(*unit);
        QVERIFY(!gear->isHidden.value_or(false));
        addChild("opt-hide-group", 1, "grp-wargear");
        engine.handleModifiers(*unit);
        QCOMPARE(gear->isHidden, std::optional<bool>(true));
        QCOMPARE(categoryCount(*gear, "cat-add"), 0); // only the group's hiding modifiers are taken
    }

    // A roster pass after an edit: a category made primary or a hide whose
    // condition no longer holds goes, as it does when the roster is reopened.
    void effectsWhoseConditionsStopHoldingGo() {
        // The categories are copied before any option is added, so they can be compared after the
        // edits are undone.
        const QList<Category> original = *unit->categories;
        Selection* primary = addChild("opt-primary");
        engine.applyRosterRules(*roster, false, false);
        QCOMPARE(categoryCount(*unit, "cat-primary"), 1);
        QVERIFY(unit->categories->last().primary);
        // takeSelection removes the option, and the QVERIFY checks that the child was found in the
        // unit.
        QVERIFY(unit->takeSelection(primary));
        engine.applyRosterRules(*roster, false, false);
        QCOMPARE(categoryCount(*unit, "cat-primary"), 0);
        QCOMPARE(categoryCount(*unit, "cat-add"), 1); // the unconditional one is added again
        QCOMPARE(unit->categories->first().primary, original.first().primary);
        QCOMPARE(unit->categories->first().entryId, original.first().entryId);

        Selection* hide = addChild("opt-hide");
        engine.applyRosterRules(*roster, false, false);
        QCOMPARE(unit->isHidden, std::optional<bool>(true));
        QVERIFY(unit->takeSelection(hide));
        engine.applyRosterRules(*roster, false, false);
        QVERIFY(!unit->isHidden.value_or(false));

        // The same as a full pass from the catalogue gives.
        const QList<Category> afterEdits = *unit->categories;
        // Passing true as the first argument gives the full pass from the catalogue. Its
        // categories must match, one by one, what the incremental passes left.
        engine.applyRosterRules(*roster, true, false);
        QCOMPARE(unit->categories->size(), afterEdits.size());
        for (qsizetype i = 0; i < afterEdits.size(); ++i) {
            QCOMPARE(unit->categories->at(i).entryId, afterEdits.at(i).entryId);
            QCOMPARE(unit->categories->at(i).primary, afterEdits.at(i).primary);
        }
        QVERIFY(!unit->isHidden.value_or(false));
    }

    // --- Profiles -------------------------------------------------------------------

    void profileModifiersOnlyOnARebuild() {
        // Without rebuild the characteristic keeps the entry's 6"; the rebuild pass raises it to
        // 7".
        engine.handleModifiers(*unit);
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("6\""));
        engine.handleModifiers(*unit, {.rebuild = true});
        // Two identical modifiers: applied once per selection in a pass.
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("7\""));
    }

    // Both rebuild passes share one ProcessedModifiers. The second pass finds the modifier already
    // recorded, so the value stays 7" and the set holds one entry.
    void aProcessedModifierIsNotAppliedAgainInOnePass() {
        ProcessedModifiers processed;
        engine.handleModifiers(*unit, {.processedModifiers = &processed, .rebuild = true});
        engine.handleModifiers(*unit, {.processedModifiers = &processed, .rebuild = true});
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("7\""));
        QCOMPARE(processed.size(), 1);
    }

    // The two model children have equal ids (checked just below), yet each one's own profile must
    // reach 7".
    void bothModelsOfOneEntryGetTheirProfileChange() {
        Selection* first = addChild("model", 2);
        Selection* second = addChild("model", 3);
        QCOMPARE(first->id, second->id);
        engine.handleModifiers(*unit, {.rebuild = true});
        QCOMPARE(characteristic(*first, "p-model"), QStringLiteral("7\""));
        QCOMPARE(characteristic(*second, "p-model"), QStringLiteral("7\""));
    }

    // opt-profile lifts p-unit from 6" to 9" without a rebuild.
    void theEntrysOwnProfileModifiersApply() {
        engine.handleModifiers(*unit);
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("6\""));
        addChild("opt-profile");
        engine.handleModifiers(*unit); // a profile's own modifiers need no rebuild
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("9\""));
    }

    // --- Descent ----------------------------------------------------------------------

    void eachChildGetsItsOwnEntrysModifiers() {
        // gear starts with a stale 50 that the pass resets to its own entry's 5. Adding opt-a then
        // moves gear to 8 and the unit to 110, each from its own entry's modifiers.
        Selection* gear = addChild("gear", 1, "grp-wargear");
        auto stale = std::make_shared<Cost>(Cost{QStringLiteral("pts"), kPoints, QStringLiteral("50")});
        gear->costs = SharedList<Cost>{stale};
        engine.handleModifiers(*unit);
        QCOMPARE(pointsOf(*gear), QStringLiteral("5"));
        addChild("opt-a");
        engine.handleModifiers(*unit);
        QCOMPARE(pointsOf(*gear), QStringLiteral("8"));
        QCOMPARE(pointsOf(*unit), QStringLiteral("110"));
    }

    // The group a child was chosen from: among the parent entry's groups,
    // else a shared group, else a child group of the first shared group
    // named like "Enhancements". Only its hiding modifiers are taken.
    void hidingModifiersOfTheChildsGroup_data() {
        QTest::addColumn<QString>("groupPath");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("a shared group") << "grp-shared" << true;
        // A path whose last segment is the shared group's id still finds that group.
        QTest::newRow("a path ending with the shared group's id") << "x::grp-shared" << true;
        QTest::newRow("a child group of the enhancements") << "grp-enh" << true;
        // grp-late sits under "More Enhancements", which comes after the first enhancements group,
        // so its hide is not taken.
        QTest::newRow("a child group of a later enhancement group") << "grp-late" << false;
        QTest::newRow("no group matches") << "grp-none" << false;
        // grp-adds sets hidden to "yes" and adds cat-add; neither may reach the child.
        QTest::newRow("the group's other modifiers are not taken") << "grp-adds" << false;
    }
    // Builds four shared groups, two of which only nest a child group. The index is then reindexed
    // before the child is added with groupPath as its entryGroupId.
    void hidingModifiersOfTheChildsGroup() {
        QFETCH(QString, groupPath);
        QFETCH(bool, hidden);
        const auto hide = IndexRecords::modifier(QStringLiteral("set"), QStringLiteral("hidden"),
                                                 QStringLiteral("true"));
        auto shared = IndexRecords::group(QStringLiteral("grp-shared"), QStringLiteral("Shared"));
        shared->modifiers = {hide};
        auto adds = IndexRecords::group(QStringLiteral("grp-adds"), QStringLiteral("Adds"));
        adds->modifiers = {IndexRecords::modifier(QStringLiteral("set"), QStringLiteral("hidden"),
                                                  QStringLiteral("yes")),
                           IndexRecords::modifier(QStringLiteral("add"), QStringLiteral("category"),
                                                  QStringLiteral("cat-add"))};
        auto enhancement = IndexRecords::group(QStringLiteral("grp-enh"), QStringLiteral("Relic"));
        enhancement->modifiers = {hide};
        auto enhancements = IndexRecords::group(QStringLiteral("E1"), QStringLiteral("Enhancements"));
        enhancements->selectionEntryGroups = {enhancement};
        auto late = IndexRecords::group(QStringLiteral("grp-late"), QStringLiteral("Late"));
        late->modifiers = {hide};
        auto later = IndexRecords::group(QStringLiteral("E2"), QStringLiteral("More Enhancements"));
        later->selectionEntryGroups = {late};
        context.index.sharedSelectionEntryGroups = {shared, adds, enhancements, later};
        context.index.reindex();

        Selection* gear = addChild("gear", 1, groupPath);
        engine.handleModifiers(*unit);
        QCOMPARE(gear->isHidden.value_or(false), hidden);
        // No row may give the child cat-add, whichever group is found.
        QCOMPARE(categoryCount(*gear, "cat-add"), 0);
    }

    // --- Determinism ------------------------------------------------------------------

    void resetAndRebuildTwiceGivesTheSameFile() {
        // Two rounds of reset and rebuild over options, a model and grouped gear must give
        // byte-equal roster XML. The final checks show 100 + 10 points and the rebuilt 7".
        addChild("opt-a");
        addChild("opt-primary");
        addChild("model", 4);
        addChild("gear", 1, "grp-wargear");
        QStringList files;
        for (int run = 0; run < 2; ++run) {
            engine._resetSelectionToCatalogState(*unit);
            engine.handleModifiers(*unit, {.rebuild = true});
            files << ArmyListParser::generateXml(*roster);
        }
        QCOMPARE(files[1], files[0]);
        QCOMPARE(pointsOf(*unit), QStringLiteral("110"));
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("7\""));
    }

    // --- Bad input ----------------------------------------------------------------------

    void unsupportedAndMissingProfileTargetsLogAndMoveOn() {
        // Both bad options only log. The rebuild still applies the valid profile change, leaving
        // 7".
        addChild("opt-multiply");
        addChild("opt-no-characteristic");
        RecordingLog log;
        engine.handleModifiers(*unit, {.rebuild = true});
        QVERIFY(log.mentions("ProfileModifierService: Unsupported modifier type multiply"));
        QVERIFY(log.mentions(
            "ProfileModifierService: Could not find characteristic with typeId c-none in Squad"));
        QCOMPARE(characteristic(*unit, "p-unit"), QStringLiteral("7\""));
    }

    // With no game system, set-primary is skipped after a warning. No cat-primary is added and the
    // link's category stays primary.
    void aMissingGameSystemWarnsOnSetPrimary() {
        context.currentGameSystem = nullptr;
        addChild("opt-primary");
        RecordingLog log;
        engine.handleModifiers(*unit);
        QVERIFY(log.mentions("Cannot apply set-primary modifier: gameSystem is null"));
        QCOMPARE(categoryCount(*unit, "cat-primary"), 0);
        QVERIFY(unit->categories->first().primary);
    }

    // An add-category modifier whose id has no category entry only warns and adds nothing.
    void anUnknownCategoryEntryWarns() {
        addChild("opt-unknown-category");
        RecordingLog log;
        engine.handleModifiers(*unit);
        QVERIFY(log.mentions("Category entry not found for id: cat-unknown"));
        QCOMPARE(categoryCount(*unit, "cat-unknown"), 0);
    }

    // ghost and its child share one Cost of 50, and the pass leaves both untouched. The unit's
    // points stay at the entry's 100, so ghost's 50 is not added to them.
    void aSelectionWithoutEntryIsLeftWithItsChildren() {
        Selection* ghost = addChild("ghost");
        auto cost = std::make_shared<Cost>();
        cost->name = QStringLiteral("pts");
        cost->typeId = kPoints;
        cost->value = QStringLiteral("50");
        ghost->costs = SharedList<Cost>{cost};
        auto inner =
            std::make_unique<Selection>("model", "Trooper", EntryPath::child(ghost->entryId, "", "model"), 1);
        inner->costs = SharedList<Cost>{cost};
        Selection* below = ghost->appendSelection(std::move(inner));
        engine.handleModifiers(*unit);
        QCOMPARE(pointsOf(*ghost), QStringLiteral("50"));
        QCOMPARE(pointsOf(*below), QStringLiteral("50"));
        QCOMPARE(pointsOf(*unit), QStringLiteral("100"));
    }

    void aPointsModifierWithoutEntryWarns() {
        // The stray has no entry to resolve from "::nowhere". Applying a points increment to it
        // directly logs two warnings and still creates no costs.
        auto stray = std::make_unique<Selection>("x", "Stray", "::nowhere", 1);
        Modifier modifier;
        modifier.type = QStringLiteral("increment");
        modifier.field = kPoints;
        modifier.value = QStringLiteral("5");
        RecordingLog log;
        engine._applyModifierEffect(*stray, modifier);
        QVERIFY(log.mentions("Selection entry not found for modifier: Stray"));
        QVERIFY(log.mentions("Cannot apply points modifier: invalid selection entry"));
        QVERIFY(!stray->costs);
    }
};

// Runs every private slot, each after init, without a GUI application.
QTEST_GUILESS_MAIN(TestRulesEngineModifiers)
#include "tst_rules_engine_modifiers.moc"
