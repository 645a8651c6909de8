// Removing the selections of a unit that the roster as it stands now hides.

#include "rules/rules_engine.h"

#include "index_records.h"
#include "test_support.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// The tree below a selection as "id(child,child(grandchild))".
QString shape(const Selection& selection) {
    // Recurses depth first over selections() in their stored order, so the text also records
    // sibling order; a leaf prints only its id. A unit u with children a and b, where b holds c,
    // prints "u(a,b(c))".
    QStringList children;
    for (const auto& child : selection.selections())
        children << shape(*child);
    return children.isEmpty()
               ? selection.id
               : selection.id + QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Uses the id as both id and name, so shape() prints the child by that id. The optional group path
// goes to entryGroupId, and nullopt means the selection names no group.
std::unique_ptr<Selection> child(const QString& id, const QString& path,
                                 const std::optional<QString>& groupPath = std::nullopt) {
    auto made = selection(id, id, path);
    made->entryGroupId = groupPath;
    return made;
}

} // namespace

// Each test builds a unit selection "u" at "::unit", hangs children on it, runs assessHidden and
// compares the printed tree. m_context is filled once in initTestCase and shared by every data
// row, while the group-order and cycle tests build contexts of their own.
class TestRulesEngineHiddenSelections : public QObject {
    Q_OBJECT

    RulesContext m_context;

private slots:
    // Shared entries: "unit" (visible), "model" (hidden now through a
    // modifier that holds), "gun" and "sergeant" (visible), "spare" (a
    // modifier that does not hold). Shared group "wargear" (hidden) with
    // "knife". The unit's own group "options" (visible) holds "cloak"
    // (hidden) and "banner" (visible).
    void initTestCase() {
        // The knife is visible itself and reachable only through the hidden shared group, so it is
        // hidden only when a selection names that group.
        auto knife = entry(QStringLiteral("knife"), QStringLiteral("Knife"));
        auto wargear = group(QStringLiteral("wargear"), QStringLiteral("Wargear"));
        wargear->hidden = true;
        wargear->selectionEntries = {knife};

        // The cloak sits two groups deep below the unit's entry (options, then inner), so a group
        // path "options::inner" has to be resolved below the unit's entry to find it.
        auto cloak = entry(QStringLiteral("cloak"), QStringLiteral("Cloak"));
        cloak->hidden = true;
        auto banner = entry(QStringLiteral("banner"), QStringLiteral("Banner"));
        auto inner = group(QStringLiteral("inner"), QStringLiteral("Inner"));
        inner->selectionEntries = {cloak, banner};
        auto options = group(QStringLiteral("options"), QStringLiteral("Options"));
        options->selectionEntryGroups = {inner};

        // The unit's entry is visible and carries the options group as its own, not shared, group.
        auto unit = entry(QStringLiteral("unit"), QStringLiteral("Unit"), QStringLiteral("unit"));
        unit->selectionEntryGroups = {options};
        // The model's hidden field stays false; only evaluating this modifier, whose condition
        // holds, makes it hidden at assessment time.
        auto model = entry(QStringLiteral("model"), QStringLiteral("Model"), QStringLiteral("model"));
        model->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"), {holds()})};
        // The same modifier with a condition that fails leaves the spare visible, so a hide
        // modifier counts only when its condition holds.
        auto spare = entry(QStringLiteral("spare"), QStringLiteral("Spare"));
        spare->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"), {fails()})};

        // The fallen entry is hidden outright and is used as the assessed unit's own entry, to
        // show that the unit survives its own hidden entry.
        auto fallen = entry(QStringLiteral("fallen"), QStringLiteral("Fallen"), QStringLiteral("unit"));
        fallen->hidden = true;
        m_context.index.sharedSelectionEntries = {
            unit,
            fallen,
            model,
            entry(QStringLiteral("gun"), QStringLiteral("Gun")),
            entry(QStringLiteral("sergeant"), QStringLiteral("Sergeant")),
            spare};
        m_context.index.sharedSelectionEntryGroups = {wargear};
    }

    // Each row hangs one child "x" under the unit; "removed" says whether assessHidden must drop
    // it, which shape() shows as "u" instead of "u(x)".
    void hiddenSelectionsAreRemoved_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("groupPath"); // "-" for none
        QTest::addColumn<bool>("markedHidden");
        QTest::addColumn<bool>("removed");
        QTest::newRow("visible entry") << "::unit::gun"
                                       << "-" << false << false;
        QTest::newRow("marked hidden") << "::unit::gun"
                                       << "-" << true << true;
        QTest::newRow("entry hidden by a modifier that holds") << "::unit::model"
                                                               << "-" << false << true;
        QTest::newRow("modifier that does not hold") << "::unit::spare"
                                                     << "-" << false << false;
        // The gun itself is visible, but the model, an earlier part of the path, is hidden, so the
        // child goes.
        QTest::newRow("visible entry under a hidden parent") << "::unit::model::gun"
                                                             << "-" << false << true;
        // The path's first part before "::" is not the unit's entry id, yet the model further
        // along is still looked up and hides the child.
        QTest::newRow("parent through a link id") << "link::model::gun"
                                                  << "-" << false << true;
        // The group path names the hidden shared group directly, which hides an entry that is
        // visible by itself.
        QTest::newRow("visible entry in a hidden group") << "::unit::gun"
                                                         << "wargear" << false << true;
        // The group path has two parts and the last one is the hidden group; the child goes.
        QTest::newRow("group path ending in the hidden group") << "::unit::gun"
                                                               << "options::wargear" << false << true;
        QTest::newRow("entry of the group found below the unit's entry, hidden")
            << "::unit::cloak"
            << "options::inner" << false << true;
        QTest::newRow("entry of the group found below the unit's entry, visible")
            << "::unit::banner"
            << "options::inner" << false << false;
        // The knife's own entry is visible, and without a group path its hidden group is not
        // consulted, so it stays.
        QTest::newRow("no group path: only entry and parents") << "::unit::knife"
                                                               << "-" << false << false;
        // The unit on which the assessment runs stays, its children go.
        QTest::newRow("the unit's own entry hidden") << "::fallen::gun"
                                                     << "-" << false << true;
        // Ids that resolve to nothing count as visible, and the child stays.
        QTest::newRow("unknown entry and group") << "::unit::gone"
                                                 << "gone-group" << false << false;
    }
    void hiddenSelectionsAreRemoved() {
        QFETCH(QString, path);
        QFETCH(QString, groupPath);
        QFETCH(bool, markedHidden);
        QFETCH(bool, removed);
        RulesEngine engine(m_context);
        // A fresh unit for every row keeps one row's pruning from reaching the next.
        auto unit = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit"));
        auto assessed =
            child(QStringLiteral("x"), path,
                  groupPath == QLatin1String("-") ? std::nullopt : std::optional<QString>(groupPath));
        if (markedHidden)
            assessed->isHidden = true;
        unit->appendSelection(std::move(assessed));
        // assessHidden changes the unit's tree in place; the check reads the same object back.
        engine.assessHidden(*unit);
        QCOMPARE(shape(*unit), removed ? QStringLiteral("u") : QStringLiteral("u(x)"));
    }

    // Children go with their hidden parent; siblings keep their order when
    // hidden ones around them go.
    void theTreeIsPrunedInPlace() {
        RulesEngine engine(m_context);
        auto unit = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit"));
        // The hand-marked child goes, and with it its own child, although that child's path would
        // be visible.
        auto marked = child(QStringLiteral("marked"), QStringLiteral("::unit::gun"));
        marked->isHidden = true;
        marked->appendSelection(
            child(QStringLiteral("under-marked"), QStringLiteral("::unit::gun::sergeant")));
        // The sergeant is visible and stays, and the assessment descends into its children:
        // sgt-gun stays, while sgt-knife goes because its group is the hidden "wargear".
        auto sergeant = child(QStringLiteral("sgt"), QStringLiteral("::unit::sergeant"));
        sergeant->appendSelection(child(QStringLiteral("sgt-gun"), QStringLiteral("::unit::sergeant::gun")));
        sergeant->appendSelection(child(QStringLiteral("sgt-knife"),
                                        QStringLiteral("::unit::sergeant::knife"),
                                        QStringLiteral("wargear")));
        unit->appendSelection(std::move(marked));
        unit->appendSelection(std::move(sergeant));
        // Kept and hidden children alternate, so the expected "keep1,keep2" shows that the
        // survivors keep their relative order.
        unit->appendSelection(child(QStringLiteral("keep1"), QStringLiteral("::unit::gun")));
        unit->appendSelection(child(QStringLiteral("hidden1"), QStringLiteral("::unit::model")));
        unit->appendSelection(child(QStringLiteral("keep2"), QStringLiteral("::unit::spare")));
        unit->appendSelection(child(QStringLiteral("hidden2"), QStringLiteral("::unit::model")));
        engine.assessHidden(*unit);
        QCOMPARE(shape(*unit), QStringLiteral("u(sgt(sgt-gun),keep1,keep2)"));
        // Every survivor must still point back at the unit as its parent after the pruning.
        for (const auto& kept : unit->selections())
            QCOMPARE(kept->parent(), unit.get());
    }

    // Of two groups with one id, the first met depth first decides (a
    // group's children before its next sibling); replacing the shared groups
    // is seen by the next assessment.
    void theFirstGroupMetDepthFirstDecides() {
        // A local context lets the test reorder the shared groups without touching the shared
        // m_context.
        RulesContext context;
        auto outer = group(QStringLiteral("outer"), QStringLiteral("Outer"));
        auto nested = group(QStringLiteral("dup"), QStringLiteral("Nested"));
        nested->hidden = true;
        outer->selectionEntryGroups = {nested};
        auto later = group(QStringLiteral("dup"), QStringLiteral("Later"));
        // Outer comes first, so the walk reaches its hidden nested "dup" before the visible
        // top-level "dup".
        context.index.sharedSelectionEntryGroups = {outer, later};
        RulesEngine engine(context);
        const auto assess = [&] {
            auto unit = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit"));
            unit->appendSelection(
                child(QStringLiteral("x"), QStringLiteral("::unit::gun"), QStringLiteral("dup")));
            engine.assessHidden(*unit);
            return shape(*unit);
        };
        // The nested, hidden "dup" decides, so x goes.
        QCOMPARE(assess(), QStringLiteral("u"));
        // With "later" first, the visible "dup" is met first and x stays; the same engine sees the
        // swapped list.
        context.index.sharedSelectionEntryGroups = {later, outer};
        QCOMPARE(assess(), QStringLiteral("u(x)"));
    }

    // A group tree that leads back to itself is searched once.
    void aGroupCycleEnds() {
        // loop holds again and again holds loop, so a walk without a visited check would never
        // end.
        RulesContext context;
        auto loop = group(QStringLiteral("loop"), QStringLiteral("Loop"));
        auto again = group(QStringLiteral("again"), QStringLiteral("Again"));
        loop->selectionEntryGroups = {again};
        again->selectionEntryGroups = {loop};
        context.index.sharedSelectionEntryGroups = {loop};
        RulesEngine engine(context);
        auto unit = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit"));
        // The group id "missing" matches nothing, so the search has to cover the whole cycle; x
        // stays because an unknown group hides nothing.
        unit->appendSelection(
            child(QStringLiteral("x"), QStringLiteral("::unit::gun"), QStringLiteral("missing")));
        engine.assessHidden(*unit);
        QCOMPARE(shape(*unit), QStringLiteral("u(x)"));
        // Emptying the list breaks the loop of references between the two groups, so both can be
        // released when the test ends.
        again->selectionEntryGroups.clear();
    }
};

QTEST_GUILESS_MAIN(TestRulesEngineHiddenSelections)
#include "tst_rules_engine_hidden_selections.moc"
