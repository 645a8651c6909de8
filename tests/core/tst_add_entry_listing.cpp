// The add-entry dialog's rules without widgets: which entries a category
// lists, the category adjustment of set-primary modifiers, and the cost line.

#include "index_records.h"
#include "rules/rules_context.h"
#include "rules/rules_engine.h"
#include "test_support.h"
#include "view_models/add_entry_listing.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// kA and kB are the two category ids every test uses. The Fixture registers both in the index with
// names, so set-primary modifiers that point at them resolve to "Alpha" or "Beta" rather than
// "Unknown Category".
const QString kA = QStringLiteral("cat-a");
const QString kB = QStringLiteral("cat-b");
// kPoints is the cost type id the points costs are made with. It is also the field of the
// increment modifier in costLines; scenario 7 uses another type id and gets no cost line.
const QString kPoints = QStringLiteral("51b2-306e-1021-d207");

// Builds a "unit" entry through entry() and replaces its category links with the given list.
// Listing depends on which link is primary, and an entry made by entry() alone has no link list at
// all.
std::shared_ptr<SelectionEntry> unitEntry(const QString& id, const QString& name, SharedList<CategoryLink> links) {
    auto made = entry(id, name, QStringLiteral("unit"));
    made->categoryLinks = std::move(links);
    return made;
}

// A shared category record for the index. Fixture keeps separate value copies with the same ids
// and names for passing to entriesForCategory.
std::shared_ptr<CategoryEntry> categoryEntry(const QString& id, const QString& name) {
    auto made = std::make_shared<CategoryEntry>();
    made->id = id;
    made->name = name;
    return made;
}

// The engine is built from a reference to context, so context must stay declared first. Members
// are initialised in declaration order, and the engine would otherwise see an unbuilt context.
struct Fixture {
    RulesContext context;
    RulesEngine engine{context};
    CategoryEntry categoryA;
    CategoryEntry categoryB;

    Fixture() {
        categoryA.id = kA;
        categoryA.name = QStringLiteral("Alpha");
        categoryB.id = kB;
        categoryB.name = QStringLiteral("Beta");
        // These index records are where modifyCategory looks up a link's name by target id. An id
        // not listed here gets "Unknown Category" and a warning.
        context.index.categoryEntries = {categoryEntry(kA, QStringLiteral("Alpha")),
                                         categoryEntry(kB, QStringLiteral("Beta"))};
    }
    // Fills both index lists with the one pool. Each test builds its entries first and calls this
    // before listing, and an entry present in both lists still lists once (scenario 0 expects only
    // "Shown").
    void setPool(const SharedList<SelectionEntry>& pool) {
        context.index.selectionEntriesFromLinks = pool;
        context.index.sharedSelectionEntries = pool;
    }
    // Returns the names of the listed entries in the listing's own order. Each test checks these
    // against the expected rows for category A and category B.
    QStringList listed(const CategoryEntry& category) {
        return names(AddEntryListing::entriesForCategory(category, engine));
    }
};

// A "set-primary" modifier on the "category" field, with the category id as its value. With no
// conditions it always applies: case 4 and missingCategoryGetsUnknownCategory rely on this.
std::shared_ptr<Modifier> setPrimary(const QString& categoryId, SharedList<Condition> conditions = {}) {
    return modifier(QStringLiteral("set-primary"), QStringLiteral("category"), categoryId, std::move(conditions));
}

} // namespace

class TestAddEntryListing : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a scenario number for the switch in listing(), then the exact names expected
    // in category A and in category B, in order.
    void listing_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QStringList>("inA");
        QTest::addColumn<QStringList>("inB");
        // Scenario 0 has four entries linked primary to A. The hidden one, the one with an empty
        // name and "Show Legends" are all dropped, leaving only "Shown".
        QTest::newRow("hidden, empty-named and Show Legends left out") << 0 << QStringList{"Shown"} << QStringList{};
        // The entry's primary link is to B and its link to A is not primary, so it lists only
        // under B.
        QTest::newRow("a non-primary link does not list") << 1 << QStringList{} << QStringList{"Linked"};
        QTest::newRow("a holding set-primary modifier moves the entry") << 2 << QStringList{"Moved"} << QStringList{};
        QTest::newRow("a failing set-primary modifier leaves it") << 3 << QStringList{} << QStringList{"Stays"};
        // Both modifiers apply in turn, A then B. The last one decides, so the entry moves from A
        // to B.
        QTest::newRow("the last of several holding modifiers decides") << 4 << QStringList{} << QStringList{"Twice"};
        // Sorting compares code units, so uppercase 'Z' comes before lowercase 'a'. A case-blind
        // sort would have put "Zealots" last.
        QTest::newRow("code-unit order: Z before a")
            << 5 << QStringList{"Zealots", "alpha", "beta"} << QStringList{};
        // Of several names containing "Detachment", only the first in pool order is kept. "Second
        // Detachment" is dropped, while "Other" is unaffected.
        QTest::newRow("several Detachment entries: the first") << 6 << QStringList{"First Detachment", "Other"}
                                                                 << QStringList{};
    }

    void listing() {
        QFETCH(int, scenario);
        QFETCH(QStringList, inA);
        QFETCH(QStringList, inB);
        Fixture f;
        SharedList<SelectionEntry> pool;
        // Each case builds only the pool. Installing the pool and comparing both categories is
        // shared after the switch.
        switch (scenario) {
        case 0: {
            auto hidden = unitEntry("h", "Hidden", {categoryLink(kA, true)});
            hidden->hidden = true;
            pool = {hidden, unitEntry("e", "", {categoryLink(kA, true)}),
                    unitEntry("l", "Show Legends", {categoryLink(kA, true)}),
                    unitEntry("s", "Shown", {categoryLink(kA, true)})};
            break;
        }
        case 1:
            pool = {unitEntry("x", "Linked", {categoryLink(kA, false), categoryLink(kB, true)})};
            break;
        case 2: {
            // The link flags start as in case 1, but a set-primary(A) modifier with a holding
            // condition moves the primary link from B to A.
            auto moved = unitEntry("m", "Moved", {categoryLink(kA, false), categoryLink(kB, true)});
            moved->modifiers = {setPrimary(kA, {holds()})};
            pool = {moved};
            break;
        }
        case 3: {
            auto stays = unitEntry("s", "Stays", {categoryLink(kA, false), categoryLink(kB, true)});
            // With a failing condition the modifier is skipped, so B stays primary and the entry
            // lists there.
            stays->modifiers = {setPrimary(kA, {fails()})};
            pool = {stays};
            break;
        }
        case 4: {
            auto twice = unitEntry("t", "Twice", {categoryLink(kA, true)});
            twice->modifiers = {setPrimary(kA), setPrimary(kB)};
            pool = {twice};
            break;
        }
        case 5:
            // The pool is deliberately out of order, so the expected order in row 5 can only come
            // from the listing's sort.
            pool = {unitEntry("1", "beta", {categoryLink(kA, true)}), unitEntry("2", "Zealots", {categoryLink(kA, true)}),
                    unitEntry("3", "alpha", {categoryLink(kA, true)})};
            break;
        case 6:
            pool = {unitEntry("1", "First Detachment", {categoryLink(kA, true)}),
                    unitEntry("2", "Second Detachment", {categoryLink(kA, true)}),
                    unitEntry("3", "Other", {categoryLink(kA, true)})};
            break;
        }
        // Installed only after the switch, so every scenario's entries are in the index before
        // entriesForCategory runs.
        f.setPool(pool);
        QCOMPARE(f.listed(f.categoryA), inA);
        QCOMPARE(f.listed(f.categoryB), inB);
    }

    // Two entries share a name. Only one is listed, and it is the later pool entry, checked by id
    // because the names cannot tell them apart.
    void equalNamesListTheLaterEntry() {
        Fixture f;
        f.setPool({unitEntry("early", "Twin", {categoryLink(kA, true)}), unitEntry("late", "Twin", {categoryLink(kA, true)})});
        const auto listed = AddEntryListing::entriesForCategory(f.categoryA, f.engine);
        QCOMPARE(ids(listed), QStringList{"late"});
    }

    void missingCategoryGetsUnknownCategory() {
        Fixture f;
        // Created before modifyCategory so that it captures the warning about the unknown category
        // id.
        RecordingLog log;
        auto entryRecord = unitEntry("m", "Mystery", {categoryLink(kB, true)});
        entryRecord->modifiers = {setPrimary(QStringLiteral("cat-missing"))};
        const Shared<SelectionEntry> pooled = entryRecord;
        // The result is a new entry, not the pooled one. It keeps the original B link, now
        // non-primary, and appends a primary link to the missing id, named "Unknown Category" and
        // given a non-empty id of its own.
        const auto adjusted = AddEntryListing::modifyCategory(pooled, f.engine);
        QVERIFY(adjusted != pooled);
        QCOMPARE(adjusted->categoryLinks->size(), 2);
        const auto& added = adjusted->categoryLinks->last();
        QCOMPARE(added->name, QStringLiteral("Unknown Category"));
        QCOMPARE(added->targetId, QStringLiteral("cat-missing"));
        QVERIFY(added->primary);
        QVERIFY(!added->id.isEmpty());
        QVERIFY(!adjusted->categoryLinks->first()->primary);
        QVERIFY(log.messages(LoggingService::Level::Warning)
                    .contains(QStringLiteral("Category entry not found for id: cat-missing")));
        // A known category gives its name.
        entryRecord->modifiers = {setPrimary(kA)};
        // With the modifier now pointing at a known id, the appended link takes its name from the
        // index record, "Alpha".
        QCOMPARE(AddEntryListing::modifyCategory(pooled, f.engine)->categoryLinks->last()->name, QStringLiteral("Alpha"));
    }

    // Records are immutable: the pool entry keeps its links, and an absent
    // link list stays absent in the pool while the copy has the new link.
    void thePoolEntryIsNeverChanged() {
        Fixture f;
        // The entry starts primary in A with a modifier that makes B primary. The adjusted copy
        // must have the flags swapped while this record keeps them as they were.
        auto withLinks = unitEntry("w", "With", {categoryLink(kA, true), categoryLink(kB, false)});
        withLinks->modifiers = {setPrimary(kB)};
        // entry() leaves categoryLinks absent, which the next check confirms. This is the case
        // where the copy has to create a link list.
        auto withoutLinks = entry("n", "Without", QStringLiteral("unit"));
        withoutLinks->modifiers = {setPrimary(kA)};
        QVERIFY(!withoutLinks->categoryLinks);
        f.setPool({withLinks, withoutLinks});
        // A snapshot of the links taken before the call, so a change made in place would show up
        // in the comparison.
        const auto before = *withLinks->categoryLinks;

        const auto adjusted = AddEntryListing::modifyCategory(withLinks, f.engine);
        QVERIFY(adjusted.get() != withLinks.get());
        QCOMPARE(*withLinks->categoryLinks, before);
        QVERIFY(withLinks->categoryLinks->at(0)->primary);
        QVERIFY(!withLinks->categoryLinks->at(1)->primary);
        QVERIFY(!adjusted->categoryLinks->at(0)->primary);
        QVERIFY(adjusted->categoryLinks->at(1)->primary);
        // The copy keeps the entry's id, so it still stands for the same pool entry.
        QCOMPARE(adjusted->id, withLinks->id);

        const auto adjustedWithout = AddEntryListing::modifyCategory(withoutLinks, f.engine);
        QVERIFY(!withoutLinks->categoryLinks);
        // The copy of the link-less entry has exactly one link, the primary one that
        // set-primary(A) added.
        QCOMPARE(adjustedWithout->categoryLinks->size(), 1);
        // The listing goes by the adjusted links, not the stored ones: "Without" lists under A and
        // "With" under B, even though With's stored primary is A.
        QCOMPARE(f.listed(f.categoryA), QStringList{"Without"});
        QCOMPARE(f.listed(f.categoryB), QStringList{"With"});

        // No set-primary modifier: the entry itself.
        auto plain = unitEntry("p", "Plain", {categoryLink(kA, true)});
        const Shared<SelectionEntry> plainShared = plain;
        // With no set-primary modifier no copy is made, and the very same object comes back.
        QCOMPARE(AddEntryListing::modifyCategory(plainShared, f.engine).get(), plain.get());
    }

    // Each row gives a scenario and the expected cost line. An empty line means no points cost was
    // found, and the found value is then "0".
    void costLines_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("line");
        // The unit's own cost is 0, so the search moves on to child entries. "Free" has no cost,
        // and the first one with points, Child at 10, wins over Second at 20.
        QTest::newRow("own 0, first child 10") << 0 << "Cost: 10 pts";
        QTest::newRow("no points anywhere") << 1 << "";
        // The value text is kept as written. "0.0" yields a line even though it is numerically
        // zero, while "0" in scenario 1 yields none.
        QTest::newRow("0.0 is shown") << 2 << "Cost: 0.0 pts";
        // An increment of 5 on the kPoints field applies when its condition holds: 10 + 5 = 15.
        // When the condition fails, row 4 shows 10.
        QTest::newRow("a holding points modifier") << 3 << "Cost: 15 pts";
        QTest::newRow("a failing points modifier") << 4 << "Cost: 10 pts";
        // Entries inside a directly attached group are searched, but a group inside a group is not
        // (row 6): Deep's 9 points are never found.
        QTest::newRow("entries of groups are searched") << 5 << "Cost: 7 pts";
        QTest::newRow("nested groups are not") << 6 << "";
        QTest::newRow("other cost names do not count") << 7 << "";
    }

    void costLines() {
        QFETCH(int, scenario);
        QFETCH(QString, line);
        Fixture f;
        // Every scenario starts from the same unit, linked primary to A, and differs only in its
        // costs, children, groups or modifiers.
        auto subject = unitEntry("u", "Unit", {categoryLink(kA, true)});
        switch (scenario) {
        case 0: {
            subject->costs = {cost("pts", kPoints, "0")};
            auto child = entry("c1", "Child");
            child->costs = {cost("pts", kPoints, "10")};
            auto second = entry("c2", "Second");
            second->costs = {cost("pts", kPoints, "20")};
            subject->selectionEntries = {entry("c0", "Free"), child, second};
            break;
        }
        case 1:
            subject->costs = {cost("pts", kPoints, "0")};
            subject->selectionEntries = {entry("c0", "Free")};
            break;
        case 2:
            subject->costs = {cost("pts", kPoints, "0.0")};
            break;
        case 3:
        case 4:
            subject->costs = {cost("pts", kPoints, "10")};
            // One increment modifier with a value of "5". Its single condition holds in scenario 3
            // and fails in scenario 4.
            subject->modifiers = {modifier(QStringLiteral("increment"), kPoints, QStringLiteral("5"),
                                           {scenario == 3 ? holds() : fails()})};
            break;
        case 5: {
            auto inGroup = entry("g1", "In Group");
            inGroup->costs = {cost("pts", kPoints, "7")};
            auto weapons = group("g", "Weapons");
            weapons->selectionEntries = {inGroup};
            subject->selectionEntryGroups = {weapons};
            break;
        }
        case 6: {
            auto deep = entry("d1", "Deep");
            deep->costs = {cost("pts", kPoints, "9")};
            auto inner = group("gi", "Inner");
            inner->selectionEntries = {deep};
            auto outer = group("go", "Outer");
            outer->selectionEntryGroups = {inner};
            subject->selectionEntryGroups = {outer};
            break;
        }
        case 7:
            subject->costs = {cost("CP", "cp", "2")};
            break;
        }
        f.setPool({subject});
        // findCostRecursively returns the Cost it settled on. costLine turns it into "Cost:
        // <value> pts", or into an empty string when nothing was found.
        const Cost found = AddEntryListing::findCostRecursively(*subject, f.engine);
        QCOMPARE(AddEntryListing::costLine(found), line);
        if (line.isEmpty())
            QCOMPARE(found.value, QStringLiteral("0"));
        // The search never touches the entry's own costs.
        if (scenario == 3)
            QCOMPARE(subject->costs.first()->value, QStringLiteral("10"));
    }
};

// Runs the test class without creating a GUI application, since these rules need no widgets.
QTEST_GUILESS_MAIN(TestAddEntryListing)
#include "tst_add_entry_listing.moc"
