// Counting selections and models in scopes, and the parent look-up, over the
// counting roster (tests/fixtures/rules/counting_roster.xml: unit U with model
// M holding weapon W, as drawn at the top of that file).

#include "rules/rules_engine.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// A subject named in a table: a selection id of the roster, "entry:<id>" for
// a catalogue selection entry or "group:<id>" for a catalogue entry group.
struct SubjectHolder {
    std::optional<SelectionEntry> entry;
    std::optional<SelectionEntryGroup> group;
    Selection* selection = nullptr;

    // Builds the subject from whichever member is set, checking entry first, then group, then
    // selection. subjectFor fills exactly one of them, so this order only matters if a holder were
    // filled some other way.
    RulesSubject subject() const {
        if (entry)
            return RulesSubject(*entry);
        if (group)
            return RulesSubject(*group);
        return RulesSubject(*selection);
    }
};

// Turns a table name into a subject holder. A name with no prefix must be a selection id in the
// roster; an unknown one stops the whole run with qFatal instead of failing just that row.
SubjectHolder subjectFor(const ArmyList& roster, const QString& name) {
    SubjectHolder holder;
    if (name.startsWith(QLatin1String("entry:"))) {
        holder.entry.emplace();
        // mid(6) drops the six characters of "entry:", so "entry:w" leaves the id "w". Only the id
        // is filled in, so the subject is a catalogue entry known by id alone.
        holder.entry->id = name.mid(6);
    } else if (name.startsWith(QLatin1String("group:"))) {
        holder.group.emplace();
        // "group:" is also six characters long, so the same offset yields the bare group id, as in
        // "group:grp" giving "grp".
        holder.group->id = name.mid(6);
    } else {
        // The pointer is not owned and points into the roster, so the holder must not be used
        // after that roster is replaced.
        holder.selection = findSelection(roster, name);
        if (!holder.selection)
            qFatal("no selection %s in the fixture", qPrintable(name));
    }
    return holder;
}

// Maps a table's "top" column to the unit pointer handed to the engine. An empty string means no
// unit and yields nullptr without a search; any other id is looked up in the roster.
Selection* topFor(const ArmyList& roster, const QString& id) {
    return id.isEmpty() ? nullptr : findSelection(roster, id);
}

} // namespace

// Each test function and each data row runs against a fresh load of the counting roster. The
// engine is built over the shared context, so every call reads whatever roster and selected
// selection the context holds at that moment.
class TestRulesEngineCounting : public QObject {
    Q_OBJECT

    RulesContext context;
    // Declared after context because members are initialised in declaration order, and the engine
    // is constructed from the context.
    RulesEngine engine{context};
    // Owned by the test. The context is handed this shared pointer, and reassigning it here lets
    // the previous roster be freed once nothing else holds it.
    std::shared_ptr<ArmyList> roster;

private slots:
    // QtTest calls this before each test and each data row. Edits a test makes to the roster, such
    // as taking out the detachment or overwriting a number, therefore never reach a later row.
    void init() {
        roster = loadRulesRoster(QStringLiteral("counting_roster.xml"));
        context.setCurrentArmyList(roster);
        // Clears any selected selection a previous test set, so unit scopes cannot fall back on a
        // stale pointer.
        context.setSelectedSelection(nullptr);
    }

    // --- The list count ------------------------------------------------------

    void listCount_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("childId");
        // lastOnly compares only the last path segment. includeChildren walks the whole subtree,
        // and oneLevel stops at the direct children.
        QTest::addColumn<bool>("lastOnly");
        QTest::addColumn<bool>("includeChildren");
        QTest::addColumn<bool>("oneLevel");
        QTest::addColumn<qint64>("expected");
        // M adds 5, and W adds 5 because "m" is a segment of its path too.
        QTest::newRow("m, whole path, subtree") << "U"
                                                << "m" << false << true << false << 10ll;
        // With only the last segment compared, W's path no longer ends in "m", so only M's 5
        // remain of the 10 above.
        QTest::newRow("m, last segment, subtree") << "U"
                                                  << "m" << true << true << false << 5ll;
        // One child level reaches M but not W, so whole-path and last-segment modes both give M's
        // 5.
        QTest::newRow("m, one child level, whole path") << "U"
                                                        << "m" << false << false << true << 5ll;
        QTest::newRow("m, one child level, last segment") << "U"
                                                          << "m" << true << false << true << 5ll;
        // With neither child mode on, only U itself is compared, and U's own path does not match
        // "m", so 0.
        QTest::newRow("m, item only") << "U"
                                      << "m" << false << false << false << 0ll;
        // W sits under M, two levels below U, so counting one child level from U never reaches it.
        QTest::newRow("w is two levels down") << "U"
                                              << "w" << false << false << true << 0ll;
        // A matching category adds 1 rather than the selection's number. The U2 row checks the
        // same 1 holds for a second unit.
        QTest::newRow("category counts once") << "U"
                                              << "c" << false << true << false << 1ll;
        QTest::newRow("category not times the number") << "U2"
                                                       << "c" << false << true << false << 1ll;
        // The entry-group id "grp" appears in selection paths and gives 2 in both modes.
        QTest::newRow("entry-group path") << "U"
                                          << "grp" << false << true << false << 2ll;
        QTest::newRow("entry-group path, last segment") << "U"
                                                        << "grp" << true << true << false << 2ll;
        // "L" occurs inside whole paths, giving 21, but no path ends in it, so the last-segment
        // row gives 0.
        QTest::newRow("link segment, whole path") << "U"
                                                  << "L" << false << true << false << 21ll;
        QTest::newRow("link segment, last segment") << "U"
                                                    << "L" << true << true << false << 0ll;
        // An id matching nothing gives 0 even with both child modes switched on.
        QTest::newRow("unknown id") << "U"
                                    << "nothing" << false << true << true << 0ll;
    }
    void listCount() {
        QFETCH(QString, item);
        QFETCH(QString, childId);
        QFETCH(bool, lastOnly);
        QFETCH(bool, includeChildren);
        QFETCH(bool, oneLevel);
        QFETCH(qint64, expected);
        // Designated initialisers name every option from the row. Options not named would keep
        // their defaults.
        const RulesEngine::CountOptions options{.countLastIdSectionOnly = lastOnly,
                                                .includeChildSelections = includeChildren,
                                                .includeOneChildLevel = oneLevel};
        // The lookup is dereferenced unchecked, so every item id in the table must exist in the
        // roster.
        QCOMPARE(RulesEngine::countMatchingSelections(*findSelection(*roster, item), childId, options),
                 expected);
    }

    void listCountOverTheFirstForceAndCategories() {
        // The same category id counted over the first force's selections, over U's category list
        // and over an empty list. Each match adds 1, and the empty list gives 0.
        QCOMPARE(RulesEngine::countMatchingSelections(engine.firstForceSelections(), QStringLiteral("c")), 1);
        // The categories member is dereferenced, so U must carry a category list in the roster.
        QCOMPARE(RulesEngine::countMatchingSelections(*findSelection(*roster, "U")->categories,
                                                      QStringLiteral("c")),
                 1);
        QCOMPARE(RulesEngine::countMatchingSelections(QList<Category>(), QStringLiteral("c")), 0);
    }

    // --- The selection count in a scope ---------------------------------------

    void countInScope_data() {
        // entry names the subject through subjectFor. top is the unit id, or "" for none.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("childId");
        QTest::addColumn<bool>("includeChildren");
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("lastOnly");
        QTest::addColumn<qint64>("expected");

        // "force"/"roster": the first force at every depth in whole-path mode,
        // whatever the caller asks; the second force is not counted.
        QTest::newRow("force") << "M"
                               << "force"
                               << "m" << false << "U" << true << 10ll;
        // "roster" behaves like "force": it uses whole-path mode whatever lastOnly says. So
        // lastOnly false here and true above both give M plus W, 10.
        QTest::newRow("roster") << "M"
                                << "roster"
                                << "m" << false << "U" << false << 10ll;
        // Matching the force's own id "fe1" adds 1.
        QTest::newRow("force id adds one") << "M"
                                           << "force"
                                           << "fe1" << false << "U" << false << 1ll;
        // A category in the force adds 1, as in the list count.
        QTest::newRow("force, categories") << "M"
                                           << "force"
                                           << "c" << false << "U" << false << 1ll;

        // "parent": the parent's subtree or its direct children.
        QTest::newRow("parent of M is U, one level") << "M"
                                                     << "parent"
                                                     << "m" << false << "U" << false << 5ll;
        // W's parent is M, and M's subtree holds M and W, whose paths both contain "m", so 5 + 5 =
        // 10.
        QTest::newRow("parent of W is M") << "W"
                                          << "parent"
                                          << "m" << true << "U" << false << 10ll;
        // OX has no parent by path (see parentLookup), so the default selection is used and counts
        // 0 for "x".
        QTest::newRow("parent of OX is the default") << "OX"
                                                     << "parent"
                                                     << "x" << true << "O" << false << 0ll;
        // "entry:w" is found below the unit with M as parent, so it counts like the W row: 10.
        QTest::newRow("parent of a catalogue entry found below") << "entry:w"
                                                                 << "parent"
                                                                 << "m" << true << "U" << false << 10ll;
        // An entry not found in the unit takes the unit as parent. With children off, one level
        // below U gives M's 5.
        QTest::newRow("parent of an entry not in the unit") << "entry:zzz"
                                                            << "parent"
                                                            << "m" << false << "U" << false << 5ll;
        // The unit's own entry id "u" takes the detachment as parent, where "gladius" counts 1.
        QTest::newRow("parent of the unit's own entry: detachment")
            << "entry:u"
            << "parent"
            << "gladius" << false << "U" << false << 1ll;
        // With no unit at all, the catalogue entry's parent is also the detachment.
        QTest::newRow("parent without a unit: detachment") << "entry:zzz"
                                                           << "parent"
                                                           << "gladius" << false << "" << false << 1ll;

        // root-entry counts in the unit's subtree (10) and counts nothing when no unit is passed.
        QTest::newRow("root-entry") << "W"
                                    << "root-entry"
                                    << "m" << true << "U" << false << 10ll;
        QTest::newRow("root-entry without unit") << "W"
                                                 << "root-entry"
                                                 << "m" << true << "" << false << 0ll;

        // "self" and "upgrade" count in the parent, not in the entry itself.
        QTest::newRow("self counts in the parent") << "M"
                                                   << "self"
                                                   << "g" << true << "U" << false << 2ll;
        // For M, "upgrade" resolves to the same parent U as "self" and finds the same 2 of "g".
        QTest::newRow("upgrade counts in the parent") << "M"
                                                      << "upgrade"
                                                      << "g" << true << "U" << false << 2ll;
        // With children off, only the parent item U itself is compared, and it does not match "m".
        QTest::newRow("self, parent item only") << "M"
                                                << "self"
                                                << "m" << false << "U" << false << 0ll;
        // OX's parent falls back to the default, and "self" then counts OX's own children, 2 of
        // "rider".
        QTest::newRow("self with default parent: own children") << "OX"
                                                                << "self"
                                                                << "rider" << true << "O" << false << 2ll;
        // "entry:m" resolves through M's entry, giving the same 2 as the M row.
        QTest::newRow("self, catalogue entry found") << "entry:m"
                                                     << "self"
                                                     << "g" << true << "U" << false << 2ll;
        // "self" of the unit itself is the unit, not the detachment.
        QTest::newRow("self of the unit") << "U" << "self" << "m" << true << "U" << false << 10ll;
        // The unit's catalogue entry also resolves to the unit under "self", not to the
        // detachment.
        QTest::newRow("self of the unit's entry") << "entry:u" << "self" << "m" << true << "U" << false << 10ll;
        // Unlike "self", "upgrade" of the unit moves up to the detachment, where "gladius" counts
        // 1.
        QTest::newRow("upgrade of the unit: the detachment") << "U" << "upgrade" << "gladius" << true << "U" << false
                                                             << 1ll;

        // Unit-level scopes: the unit and its direct children at least.
        QTest::newRow("unit") << "W"
                              << "unit"
                              << "m" << false << "U" << false << 5ll;
        // "ancestor" with the subtree reaches both M and W, giving 10. The "unit" row above, with
        // children off, stops at M's 5.
        QTest::newRow("ancestor") << "W"
                                  << "ancestor"
                                  << "m" << true << "U" << false << 10ll;
        QTest::newRow("model-or-unit") << "W"
                                       << "model-or-unit"
                                       << "k" << false << "U" << false << 8ll;
        // With neither a unit passed nor a selected selection in the context, the unit scopes
        // count nothing.
        QTest::newRow("unit without unit or selected") << "W"
                                                       << "unit"
                                                       << "m" << true << "" << false << 0ll;

        // An entry id naming the unit: the unit and its direct children, or
        // its subtree, in the caller's mode.
        QTest::newRow("unit's entry id, children only") << "W"
                                                        << "u"
                                                        << "m" << false << "U" << false << 5ll;
        // With children off, only U's direct children are searched, so W, under M, is not found.
        QTest::newRow("unit's entry id, grandchild not reached") << "W"
                                                                 << "u"
                                                                 << "w" << false << "U" << false << 0ll;
        QTest::newRow("unit's entry id, subtree") << "W"
                                                  << "u"
                                                  << "m" << true << "U" << false << 10ll;
        // Here lastOnly takes effect, unlike under "force": W's path does not end in "m", leaving
        // 5.
        QTest::newRow("unit's entry id, subtree, last segment") << "W"
                                                                << "u"
                                                                << "m" << true << "U" << true << 5ll;

        // Another entry id: the first selection below the unit ending in it.
        QTest::newRow("entry id of a selection below") << "K"
                                                       << "m"
                                                       << "w" << false << "U" << false << 5ll;
        // An entry-group id also works as a scope: "g" counts 2 there.
        QTest::newRow("entry-group id") << "K"
                                        << "grp"
                                        << "g" << false << "U" << false << 2ll;
        // A scope naming nothing falls back on the subject's own children: M's child W gives 5.
        QTest::newRow("unknown scope: the selection's children") << "M"
                                                                 << "nothing"
                                                                 << "w" << true << "U" << false << 5ll;
        // W has no children, so the same fallback gives 0.
        QTest::newRow("unknown scope, no children") << "W"
                                                    << "nothing"
                                                    << "w" << true << "U" << false << 0ll;
        // A catalogue entry has no children to fall back on, so 0.
        QTest::newRow("unknown scope, catalogue entry") << "entry:x"
                                                        << "nothing"
                                                        << "m" << true << "U" << false << 0ll;
        // "primary-catalogue" gets no rule of its own; from M it gives the same 5 as the
        // unknown-scope row.
        QTest::newRow("primary-catalogue counts like an id") << "M"
                                                             << "primary-catalogue"
                                                             << "w" << true << "U" << false << 5ll;
    }
    void countInScope() {
        QFETCH(QString, entry);
        QFETCH(QString, scope);
        QFETCH(QString, childId);
        QFETCH(bool, includeChildren);
        QFETCH(QString, top);
        QFETCH(bool, lastOnly);
        QFETCH(qint64, expected);
        // Kept in a named local so the entry or group the subject refers to stays alive through
        // the call.
        const SubjectHolder holder = subjectFor(*roster, entry);
        QCOMPARE(engine._countMatchingSelections(holder.subject(), scope, childId, includeChildren,
                                                 topFor(*roster, top), lastOnly),
                 expected);
    }

    // With nullptr as the unit, the unit scopes fall back on the context's selected selection, U.
    // The selection count of "m" and the model count both give 5.
    void unitScopesFallBackOnTheSelectedSelection() {
        context.setSelectedSelection(findSelection(*roster, "U"));
        const SubjectHolder entry = subjectFor(*roster, "entry:x");
        QCOMPARE(engine._countMatchingSelections(entry.subject(), "unit", "m", false, nullptr), 5);
        QCOMPARE(engine._countModelsWithScope(entry.subject(), "unit", nullptr, false), 5);
    }

    // When the context receives a new roster, it finds the selected selection again by id in that
    // roster, instead of keeping a pointer into the old one.
    void replacingTheRosterFindsTheSelectedSelectionAgainById() {
        context.setSelectedSelection(findSelection(*roster, "U"));
        const SubjectHolder entry = subjectFor(*roster, "entry:x");

        // A reload: the same roster read again; the previous one is freed.
        const std::weak_ptr<ArmyList> previous = roster;
        // The weak pointer watches the old roster without owning it, so expired() below shows the
        // test and the context both let it go.
        roster = loadRulesRoster(QStringLiteral("counting_roster.xml"));
        context.setCurrentArmyList(roster);
        QVERIFY(previous.expired());
        // The expected pointer is U in the new roster, so this fails if the context still points
        // into the freed one.
        QCOMPARE(context.selectedSelection(), findSelection(*roster, "U"));
        QCOMPARE(engine._countMatchingSelections(entry.subject(), "unit", "m", false, nullptr), 5);
        QCOMPARE(engine._countModelsWithScope(entry.subject(), "unit", nullptr, false), 5);

        // The same roster again keeps the selection itself.
        context.setCurrentArmyList(roster);
        // Handing over the same roster again must keep the selected pointer unchanged.
        QCOMPARE(context.selectedSelection(), findSelection(*roster, "U"));

        // A roster without that id: nothing is selected, the unit scopes count nothing.
        roster = std::make_shared<ArmyList>(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("gs"));
        context.setCurrentArmyList(roster);
        QVERIFY(!context.selectedSelection());
        QVERIFY(context.selectedSelectionId().isEmpty());
        QCOMPARE(engine._countMatchingSelections(entry.subject(), "unit", "m", false, nullptr), 0);
        QCOMPARE(engine._countModelsWithScope(entry.subject(), "unit", nullptr, false), 0);
    }

    // takeSelection removes D from the first force and returns ownership. The unique_ptr keeps D
    // alive until the test ends, and init reloads the roster for the next test.
    void parentScopeOfACatalogueEntryWithoutParentCountsTheForce() {
        // Without a unit and without a detachment the parent is missing: a
        // catalogue entry then counts the first force.
        std::unique_ptr<Selection> detachment =
            roster->forces().first()->takeSelection(findSelection(*roster, "D"));
        const SubjectHolder entry = subjectFor(*roster, "entry:zzz");
        // "entry:zzz" is not in the unit and no unit is passed, so with no detachment the parent
        // is missing. The first force's subtree then gives 10.
        QCOMPARE(engine._countMatchingSelections(entry.subject(), "parent", "m", true, nullptr), 10);
        // Under "self", the same missing parent counts nothing.
        QCOMPARE(engine._countMatchingSelections(entry.subject(), "self", "m", true, nullptr), 0);
    }

    // --- Model counts ----------------------------------------------------------

    void modelCount_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("includeChildren");
        QTest::addColumn<qint64>("expected");
        // The unit scope counts U's 5 models whether or not the subtree is walked.
        QTest::newRow("unit, children") << "W"
                                        << "unit"
                                        << "U" << false << 5ll;
        QTest::newRow("unit, subtree") << "W"
                                       << "unit"
                                       << "U" << true << 5ll;
        // OX's models are grandchildren of O, so only the subtree walk finds them: 0 versus 2.
        QTest::newRow("ancestor, grandchild model not reached") << "OX"
                                                                << "ancestor"
                                                                << "O" << false << 0ll;
        QTest::newRow("ancestor, grandchild model reached") << "OX"
                                                            << "ancestor"
                                                            << "O" << true << 2ll;
        QTest::newRow("parent of a direct child is the unit") << "M"
                                                              << "parent"
                                                              << "U" << false << 5ll;
        QTest::newRow("parent of W is M") << "W"
                                          << "parent"
                                          << "U" << false << 5ll;
        // OX's parent is the default selection, which counts 0 models.
        QTest::newRow("parent is the default") << "OX"
                                               << "parent"
                                               << "O" << true << 0ll;
        // The scope "o" picks that selection's subtree, whose 2 models are counted.
        QTest::newRow("entry-id scope: that selection's subtree") << "K"
                                                                  << "o"
                                                                  << "O" << false << 2ll;
        QTest::newRow("entry-id scope below the unit") << "W"
                                                       << "m"
                                                       << "U" << false << 5ll;
        // A group id as scope counts the unit's 5 models.
        QTest::newRow("group scope: the unit") << "W"
                                               << "grp"
                                               << "U" << false << 5ll;
        QTest::newRow("self: the selection itself") << "M"
                                                    << "self"
                                                    << "U" << false << 5ll;
        // W is an upgrade, not a model, so "self" counts 0 for it.
        QTest::newRow("self: an upgrade") << "W"
                                          << "self"
                                          << "U" << true << 0ll;
        // A catalogue entry counts no models of its own under "self", but under "unit" it counts
        // the unit's 5.
        QTest::newRow("catalogue entry counts nothing") << "entry:m"
                                                        << "self"
                                                        << "U" << true << 0ll;
        QTest::newRow("catalogue entry, unit scope") << "entry:m"
                                                     << "unit"
                                                     << "U" << true << 5ll;
    }
    void modelCount() {
        QFETCH(QString, entry);
        QFETCH(QString, scope);
        QFETCH(QString, top);
        QFETCH(bool, includeChildren);
        QFETCH(qint64, expected);
        const SubjectHolder holder = subjectFor(*roster, entry);
        // topFor gives nullptr for an empty top, leaving the engine to find the unit itself.
        QCOMPARE(engine._countModelsWithScope(holder.subject(), scope, topFor(*roster, top), includeChildren),
                 expected);
    }

    // --- Parent look-up -----------------------------------------------------------

    void parentLookup_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("expected"); // "" for the default selection
        // The expected value is the id of the selection returned, or "" when it is null.
        QTest::newRow("direct child: the unit") << "M"
                                                << "U"
                                                << "U";
        QTest::newRow("grandchild: the child") << "W"
                                               << "U"
                                               << "M";
        // The unit's own parent is the detachment D.
        QTest::newRow("the unit itself: the detachment") << "U"
                                                         << "U"
                                                         << "D";
        QTest::newRow("no parent by path: default selection") << "OX"
                                                              << "O"
                                                              << "";
        // W's parent M is found by path in the first force even when the unit passed is O.
        QTest::newRow("found in the force, not the unit") << "W"
                                                          << "O"
                                                          << "M";
        // A selection with a one-segment path takes the unit as its parent.
        QTest::newRow("one-segment path: the unit") << "S1"
                                                    << "U"
                                                    << "U";
        // M2, from the other force, is still resolved by path, to U.
        QTest::newRow("other force's selection by path") << "M2"
                                                         << "U"
                                                         << "U";
        QTest::newRow("catalogue entry found below") << "entry:w"
                                                     << "U"
                                                     << "M";
        // The group "grp" is found by group path, with U as its parent.
        QTest::newRow("catalogue group found by group path") << "group:grp"
                                                             << "U"
                                                             << "U";
        QTest::newRow("catalogue entry not in the unit") << "entry:zzz"
                                                         << "U"
                                                         << "U";
        QTest::newRow("catalogue entry of the unit: detachment") << "entry:u"
                                                                 << "U"
                                                                 << "D";
        // With no unit, a catalogue entry still gets the detachment.
        QTest::newRow("catalogue entry without unit: detachment") << "entry:zzz"
                                                                  << ""
                                                                  << "D";
        QTest::newRow("selection without unit, no parent path") << "OX"
                                                                << ""
                                                                << "";
        // With no unit, W's parent M is found in the force.
        QTest::newRow("selection without unit, parent in force") << "W"
                                                                 << ""
                                                                 << "M";
    }
    void parentLookup() {
        QFETCH(QString, entry);
        QFETCH(QString, top);
        QFETCH(QString, expected);
        const SubjectHolder holder = subjectFor(*roster, entry);
        // Static call: the first force's selections and the unit are passed in explicitly, rather
        // than read from the context.
        Selection* parent = RulesEngine::getParentSelection(holder.subject(), engine.firstForceSelections(),
                                                            topFor(*roster, top));
        // A null parent becomes an empty string so it can match the "" rows.
        QCOMPARE(parent ? parent->id : QString(), expected);
    }

    // With the detachment taken out, the unit's parent falls back on the unit passed in. With no
    // unit passed, the result is null.
    void theDetachmentFallBackIsTheUnitWithoutADetachment() {
        std::unique_ptr<Selection> detachment =
            roster->forces().first()->takeSelection(findSelection(*roster, "D"));
        Selection* unit = findSelection(*roster, "U");
        QCOMPARE(RulesEngine::getParentSelection(*unit, engine.firstForceSelections(), unit), unit);
        QCOMPARE(RulesEngine::getParentSelection(*unit, engine.firstForceSelections(), nullptr), nullptr);
    }

    // --- Bad input ------------------------------------------------------------------

    void aRosterWithoutForcesCountsNothing_data() {
        QTest::addColumn<QString>("scope");
        // "unknown" and "" exercise the fallback branch. "u" is the unit's entry id, which
        // otherwise acts as a scope.
        const char* scopes[] = {"force", "roster",   "parent",        "root-entry", "self",    "upgrade",
                                "unit",  "ancestor", "model-or-unit", "u",          "unknown", ""};
        // Each scope string is used both as the row name and as its value.
        for (const char* scope : scopes)
            QTest::newRow(scope) << QString::fromLatin1(scope);
    }
    void aRosterWithoutForcesCountsNothing() {
        QFETCH(QString, scope);
        // The unit still exists (held by the test), but the roster is empty.
        context.setCurrentArmyList(std::make_shared<ArmyList>("r", "Empty", "gs"));
        Selection* unit = findSelection(*roster, "U");
        SelectionEntry entry;
        entry.id = QStringLiteral("zzz");
        // A roster with no forces has no first force and an empty list of first-force selections.
        QCOMPARE(engine.firstForce(), nullptr);
        QVERIFY(engine.firstForceSelections().empty());
        // A catalogue subject in an empty roster counts 0 in every scope, for both selection and
        // model counts.
        QCOMPARE(engine._countMatchingSelections(entry, scope, "nothing", true, nullptr), 0);
        QCOMPARE(engine._countModelsWithScope(entry, scope, nullptr, true), 0);
        // For a real selection with itself as unit, only a non-negative count is required.
        QVERIFY(engine._countMatchingSelections(*unit, scope, "m", true, unit) >= 0);
        QCOMPARE(RulesEngine::getParentSelection(entry, engine.firstForceSelections(), nullptr), nullptr);
    }

    // U's number is already the int64 maximum. M's entry id now ends in "u", so M matches as well.
    // The expected sum stays at the maximum instead of wrapping negative.
    void countsSaturate() {
        Selection* unit = findSelection(*roster, "U");
        unit->number = std::numeric_limits<int64_t>::max();
        findSelection(*roster, "M")->entryId = QStringLiteral("L::u");
        // {} gives the default CountOptions.
        QCOMPARE(RulesEngine::countMatchingSelections(*unit, "u", {}), std::numeric_limits<int64_t>::max());
    }
};

// QTEST_GUILESS_MAIN runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestRulesEngineCounting)
#include "tst_rules_engine_counting.moc"
