// Entry-link resolution, the hidden-entry check and profile resolution
// against a small index built by hand.

#include "rules/rules_engine.h"

#include "index_records.h"
#include "test_support.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// Flattens a resolved link target into one " | "-joined line of eight fields: kind, id, name,
// constraint count, category ids with "!" after a primary one, modifier values, child entry ids
// and child group ids. The rows in resolution_data compare against this line, so the field order
// here and in those strings must stay in step. For example, the pooled target entry gives "entry |
// t-entry | Target Entry | constraints 1 | cat-a!,cat-b | target mod | child | ". An empty field
// still keeps its separators, which is why the expected strings contain "|  |".
QString describe(const LinkTarget& target) {
    QStringList categories;
    QStringList modifiers;
    QString children;
    QString groups;
    int constraints = 0;
    // categoryLinks is an optional list. value_or turns an absent list into an empty one, so a
    // record without category links adds nothing rather than failing.
    const auto categoryText = [&](const std::optional<SharedList<CategoryLink>>& links) {
        for (const auto& link : links.value_or(SharedList<CategoryLink>()))
            categories << link->targetId + (link->primary ? QStringLiteral("!") : QString());
    };
    // Entry and group records are separate types with the same field names, so the two branches
    // read the same five fields through different accessors.
    if (target.isGroup()) {
        categoryText(target.group()->categoryLinks);
        for (const auto& modifier : target.group()->modifiers)
            modifiers << modifier->value;
        // Only the ids of direct children are listed. Deeper nesting does not appear in the line.
        children = ids(target.group()->selectionEntries).join(QLatin1Char(','));
        groups = ids(target.group()->selectionEntryGroups).join(QLatin1Char(','));
        constraints = int(target.group()->constraints.size());
    } else {
        categoryText(target.entry()->categoryLinks);
        for (const auto& modifier : target.entry()->modifiers)
            modifiers << modifier->value;
        children = ids(target.entry()->selectionEntries).join(QLatin1Char(','));
        groups = ids(target.entry()->selectionEntryGroups).join(QLatin1Char(','));
        constraints = int(target.entry()->constraints.size());
    }
    // A found target prints its own id. The placeholder prints an empty id and the name "Default
    // Entry", which is how the rows recognise it.
    return QStringList{target.isGroup() ? QStringLiteral("group") : QStringLiteral("entry"),
                       target.id(),
                       target.name(),
                       QStringLiteral("constraints %1").arg(constraints),
                       categories.join(QLatin1Char(',')),
                       modifiers.join(QLatin1Char(',')),
                       children,
                       groups}
        .join(QLatin1String(" | "));
}

} // namespace

// Checks how RulesEngine resolves entry links, judges hidden records and gathers profiles and
// rules, using an index built by hand. init rebuilds every field before each test function and
// each data row, so nothing one test changes reaches the next.
class TestRulesEngineLinks : public QObject {
    Q_OBJECT

    RulesContext m_context;
    // Entry links keyed by the names the data rows use. at() throws on an unknown key, so a
    // misspelt row fails loudly instead of resolving a null link.
    std::map<QString, Shared<EntryLink>> m_links;

    // Kept so tests can compare pointers with what the engine returns, and can check afterwards
    // that resolution left the pooled records unchanged.
    Shared<SelectionEntry> m_target;
    Shared<SelectionEntryGroup> m_group;

    // Fills the pool with shared entries and groups, then makes one link per scenario. Every link
    // has id "l" and name "Link", so any id or name in a result must come from the target or from
    // a set-name modifier. The id "both" is used once by a pooled entry and once by a pooled
    // group, to test which kind wins.
    void buildIndex() {
        auto target = entry(QStringLiteral("t-entry"), QStringLiteral("Target Entry"));
        // One constraint of its own. A link that brings another constraint must show "constraints
        // 2" on a copy while this record stays at one.
        target->constraints = {constraint(QStringLiteral("c1"), QStringLiteral("max"), 1)};
        // cat-a is primary and cat-b is not. describe prints this as "cat-a!,cat-b".
        target->categoryLinks = SharedList<CategoryLink>{categoryLink(QStringLiteral("cat-a"), true),
                                                         categoryLink(QStringLiteral("cat-b"), false)};
        target->modifiers = {
            modifier(QStringLiteral("increment"), QStringLiteral("pts"), QStringLiteral("target mod"))};
        target->selectionEntries = {entry(QStringLiteral("child"), QStringLiteral("Child"))};
        m_target = target;
        // Qualified because, inside its own initializer, the plain name group already refers to
        // the variable being declared here.
        auto group = IndexRecords::group(QStringLiteral("t-group"), QStringLiteral("Target Group"));
        group->selectionEntries = {entry(QStringLiteral("in-group"), QStringLiteral("In Group"))};
        m_group = group;

        // The first set-name modifier has a failing condition and the second has none. The
        // expected name "Later" shows that the first unconditional set-name is the one used.
        auto conditionalName = entry(QStringLiteral("cond-name"), QStringLiteral("Conditional Name"));
        conditionalName->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("Never"), {fails()}),
            modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("Later"))};
        // The only set-name carries a condition that holds, yet the row expects the original name.
        // During link resolution a conditional set-name is passed over whatever its condition
        // gives.
        auto onlyConditional = entry(QStringLiteral("only-cond"), QStringLiteral("Only Conditional"));
        onlyConditional->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("Never"), {holds()})};
        // The first unconditional set-name has an empty value. The row expects "Empty Name", so
        // that first modifier decides and the later "Later" is never reached.
        auto emptyName = entry(QStringLiteral("empty-name"), QStringLiteral("Empty Name"));
        emptyName->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("name"), QString()),
            modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("Later"))};
        // A set-name on the target itself. The "renamed" row expects "New Name", while a nested
        // link to this entry shows it only by its id.
        auto renamed = entry(QStringLiteral("renamed"), QStringLiteral("Old Name"));
        renamed->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("New Name"))};

        // Pool of shared entries searched by target id. Its order matters only where an id is
        // shared with a group.
        m_context.index.sharedSelectionEntries = {
            m_target,        entry(QStringLiteral("both"), QStringLiteral("Both Entry")),
            conditionalName, onlyConditional,
            emptyName,       renamed};
        // The group pool. Its "both" shares an id with the entry "both" above.
        m_context.index.sharedSelectionEntryGroups = {
            m_group, IndexRecords::group(QStringLiteral("both"), QStringLiteral("Both Group"))};

        // Stores a link under the key that data rows name in their "link" column.
        const auto add = [&](const QString& key, const std::shared_ptr<EntryLink>& made) {
            m_links[key] = made;
        };
        // Plain links to an entry, a group, an id used by both, and an id that nothing in the pool
        // has.
        add(QStringLiteral("entry"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry")));
        add(QStringLiteral("group"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-group")));
        add(QStringLiteral("both"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("both")));
        add(QStringLiteral("missing"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("gone")));
        // A link constraint is added to the target's own one. The copy shows two constraints, and
        // the resolution test checks that m_target still has one.
        auto withConstraint = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry"));
        withConstraint->constraints = {constraint(QStringLiteral("c2"), QStringLiteral("min"), 1)};
        add(QStringLiteral("entry+constraint"), withConstraint);
        // The same on a group target, which has no constraints of its own, so the result shows
        // one.
        auto groupWithConstraint =
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-group"));
        groupWithConstraint->constraints = {constraint(QStringLiteral("c2"), QStringLiteral("min"), 1)};
        add(QStringLiteral("group+constraint"), groupWithConstraint);
        // A constraint on a link whose target is missing ends up on the placeholder, whose id
        // stays empty.
        auto missingWithConstraint =
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("gone"));
        missingWithConstraint->constraints = {constraint(QStringLiteral("c2"), QStringLiteral("min"), 1)};
        add(QStringLiteral("missing+constraint"), missingWithConstraint);
        // A primary category link on the link takes the primary mark from cat-a, so the expected
        // list reads "cat-a,cat-b,cat-c!".
        auto primary = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry"));
        primary->categoryLinks = {categoryLink(QStringLiteral("cat-c"), true)};
        add(QStringLiteral("entry+primary"), primary);
        // A non-primary category link is only appended, and cat-a keeps its mark.
        auto secondary = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry"));
        secondary->categoryLinks = {categoryLink(QStringLiteral("cat-c"), false)};
        add(QStringLiteral("entry+secondary"), secondary);
        // The link's set-name renames the result to "Link Name". The link's modifier is listed
        // after the target's own, giving "target mod,Link Name".
        auto renaming = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry"));
        renaming->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("Link Name"))};
        // An empty modifier group on the link. The expected line is the same as without it, so it
        // adds no modifiers.
        renaming->modifierGroups = {std::make_shared<ModifierGroup>()};
        add(QStringLiteral("entry+rename"), renaming);
        // Nested links become children of the result. n1 adds the entry "renamed" after "child",
        // n2 adds "t-group" as a child group, and n3's missing target is dropped without a
        // placeholder.
        auto nested = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry"));
        nested->entryLinks = {
            link(QStringLiteral("n1"), QStringLiteral("Nested Entry"), QStringLiteral("renamed")),
            link(QStringLiteral("n2"), QStringLiteral("Nested Group"), QStringLiteral("t-group")),
            link(QStringLiteral("n3"), QStringLiteral("Nested Missing"), QStringLiteral("gone"))};
        add(QStringLiteral("entry+nested"), nested);
        // n0 points back at the link's own target and is dropped. Only "renamed" is appended.
        auto selfNested = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-entry"));
        selfNested->entryLinks = {
            link(QStringLiteral("n0"), QStringLiteral("Itself"), QStringLiteral("t-entry")),
            link(QStringLiteral("n1"), QStringLiteral("Nested Entry"), QStringLiteral("renamed"))};
        add(QStringLiteral("entry+self"), selfNested);
        // A nested link on a group link. Its target id "both" is resolved as the entry, which
        // lands among the group's entries as "in-group,both".
        auto groupNested = link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("t-group"));
        groupNested->entryLinks = {
            link(QStringLiteral("n1"), QStringLiteral("Nested Entry"), QStringLiteral("both"))};
        add(QStringLiteral("group+nested"), groupNested);
        add(QStringLiteral("conditional name"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("cond-name")));
        add(QStringLiteral("only conditional"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("only-cond")));
        add(QStringLiteral("empty name"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("empty-name")));
        add(QStringLiteral("renamed"),
            link(QStringLiteral("l"), QStringLiteral("Link"), QStringLiteral("renamed")));
    }

private slots:
    // QtTest calls this before every test function and every data row. Resetting the context
    // matters because some tests append to the pool, and buildIndex expects empty containers.
    void init() {
        m_context = RulesContext();
        m_links.clear();
        buildIndex();
    }

    // Each row names a link, the two option flags and the expected describe() line.
    void resolution_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowGroups");
        QTest::addColumn<bool>("groupOnly");
        QTest::addColumn<QString>("expected");
        // Expected line for the pooled target reached with no additions. Several rows reuse it.
        const QString target =
            QStringLiteral("entry | t-entry | Target Entry | constraints 1 | cat-a!,cat-b | "
                           "target mod | child | ");
        // The placeholder returned when nothing suitable is found: no id, name "Default Entry" and
        // no contents. The group form differs only in its kind.
        const QString placeholder = QStringLiteral("entry |  | Default Entry | constraints 0 |  |  |  | ");
        const QString placeholderGroup =
            QStringLiteral("group |  | Default Entry | constraints 0 |  |  |  | ");
        const QString group =
            QStringLiteral("group | t-group | Target Group | constraints 0 |  |  | in-group | ");
        // An entry target is returned unless groupOnly is set. With groupOnly the result is the
        // group placeholder, even though the entry exists.
        QTest::newRow("entry, neither") << "entry" << false << false << target;
        QTest::newRow("entry, allowGroups") << "entry" << true << false << target;
        QTest::newRow("entry, groupOnly") << "entry" << false << true << placeholderGroup;
        // A group target needs allowGroups or groupOnly. Without either, the plain entry
        // placeholder comes back.
        QTest::newRow("group, neither") << "group" << false << false << placeholder;
        QTest::newRow("group, allowGroups") << "group" << true << false << group;
        QTest::newRow("group, groupOnly") << "group" << false << true << group;
        // When an entry and a group share the id, allowGroups still takes the entry, and groupOnly
        // takes the group.
        QTest::newRow("both, allowGroups takes the entry")
            << "both" << true << false << "entry | both | Both Entry | constraints 0 |  |  |  | ";
        QTest::newRow("both, groupOnly takes the group")
            << "both" << false << true << "group | both | Both Group | constraints 0 |  |  |  | ";
        // A missing target gives the placeholder, and its kind follows groupOnly.
        QTest::newRow("missing, neither") << "missing" << false << false << placeholder;
        QTest::newRow("missing, allowGroups") << "missing" << true << false << placeholder;
        QTest::newRow("missing, groupOnly") << "missing" << false << true << placeholderGroup;
        QTest::newRow("constraint added")
            << "entry+constraint" << false << false
            << "entry | t-entry | Target Entry | constraints 2 | cat-a!,cat-b | target mod | child | ";
        QTest::newRow("constraint added to a group")
            << "group+constraint" << true << false
            << "group | t-group | Target Group | constraints 1 |  |  | in-group | ";
        // The name says "keeps the empty id": adding the link's constraint still does not give the
        // placeholder an id.
        QTest::newRow("constraint on a missing target keeps the empty id")
            << "missing+constraint" << false << false
            << "entry |  | Default Entry | constraints 1 |  |  |  | ";
        QTest::newRow("primary category link")
            << "entry+primary" << false << false
            << "entry | t-entry | Target Entry | constraints 1 | cat-a,cat-b,cat-c! | target mod | child | ";
        QTest::newRow("secondary category link")
            << "entry+secondary" << false << false
            << "entry | t-entry | Target Entry | constraints 1 | cat-a!,cat-b,cat-c | target mod | child | ";
        QTest::newRow("set name on the link renames")
            << "entry+rename" << false << false
            << "entry | t-entry | Link Name | constraints 1 | cat-a!,cat-b | target mod,Link Name | child | ";
        // n3 points at a missing target, so only "renamed" and "t-group" are added.
        QTest::newRow("nested links become children (missing ones dropped)")
            << "entry+nested" << false << false
            << "entry | t-entry | Target Entry | constraints 1 | cat-a!,cat-b | target mod | child,renamed | "
               "t-group";
        QTest::newRow("a nested link back to the link's own target is dropped")
            << "entry+self" << false << false
            << "entry | t-entry | Target Entry | constraints 1 | cat-a!,cat-b | target mod | child,renamed "
               "| ";
        // allowGroups is set so the group link resolves to its group. The nested entry then joins
        // the group's entries.
        QTest::newRow("nested link of a group link")
            << "group+nested" << true << false
            << "group | t-group | Target Group | constraints 0 |  |  | in-group,both | ";
        QTest::newRow("a conditional set name is passed over for the first unconditional one")
            << "conditional name" << false << false
            << "entry | cond-name | Later | constraints 0 |  | Never,Later |  | ";
        QTest::newRow("a conditional set name alone leaves the name")
            << "only conditional" << false << false
            << "entry | only-cond | Only Conditional | constraints 0 |  | Never |  | ";
        QTest::newRow("an empty first set name leaves the name")
            << "empty name" << false << false
            << "entry | empty-name | Empty Name | constraints 0 |  | ,Later |  | ";
        QTest::newRow("target's own set name renames")
            << "renamed" << false << false
            << "entry | renamed | New Name | constraints 0 |  | New Name |  | ";
    }
    // Resolves the row's link with the row's flags and compares the describe() line. found() is
    // checked to agree with a non-empty id, which holds for the placeholder, whose id is empty.
    void resolution() {
        QFETCH(QString, link);
        QFETCH(bool, allowGroups);
        QFETCH(bool, groupOnly);
        QFETCH(QString, expected);
        // Built after init, so the engine sees the freshly built index.
        const RulesEngine engine(m_context);
        // Designated initializers set the two option flags. Any other option keeps its default.
        const LinkTarget result = engine.getSelectionEntryFromEntryLink(
            *m_links.at(link), {.allowGroups = allowGroups, .groupOnly = groupOnly});
        QCOMPARE(describe(result), expected);
        QCOMPARE(result.found(), !result.id().isEmpty());
        // The index is never changed.
        QCOMPARE(m_target->constraints.size(), 1);
        QCOMPARE(m_target->categoryLinks->first()->primary, true);
        QCOMPARE(m_group->selectionEntries.size(), 1);
    }

    // A link that adds nothing gives the index's own record.
    void linkWithoutAdditionsGivesTheIndexRecord() {
        // Pointer equality, not equal contents. A link with nothing of its own must return the
        // pooled record itself, while the rows that add something get a copy.
        const RulesEngine engine(m_context);
        QCOMPARE(engine.getSelectionEntryFromEntryLink(*m_links.at(QStringLiteral("entry"))).entry(),
                 m_target);
        QCOMPARE(
            engine.getSelectionEntryFromEntryLink(*m_links.at(QStringLiteral("group")), {.allowGroups = true})
                .group(),
            m_group);
    }

    // A "Twin Storm Bolter" link whose target is no pooled entry is found in
    // the Redemptor Dreadnought's third weapon option.
    void stormBolterTargetIsFoundInTheDreadnought() {
        // The bolter entry sits second in a group, inside a group, inside an entry's groups, and
        // its id "tsb" is not in the pool at first. The lookup still finds it through this
        // nesting.
        auto bolter = entry(QStringLiteral("tsb"), QStringLiteral("Twin Storm Bolter"));
        auto option = group(QStringLiteral("wo3"), QStringLiteral("Weapon Option 3"));
        option->selectionEntries = {entry(QStringLiteral("other"), QStringLiteral("Other")), bolter};
        auto wargear = group(QStringLiteral("wg"), QStringLiteral("Wargear"));
        wargear->selectionEntryGroups = {option};
        auto dreadnought =
            entry(QStringLiteral("dread"), QStringLiteral("Redemptor Dreadnought"), QStringLiteral("model"));
        dreadnought->selectionEntryGroups = {wargear};
        // Appended before the engine is constructed. init has already reset the context, so this
        // nesting exists only in this test.
        m_context.index.sharedSelectionEntries.append(dreadnought);
        const RulesEngine engine(m_context);

        // Pointer equality: the nested record itself is returned.
        QCOMPARE(engine
                     .getSelectionEntryFromEntryLink(*link(
                         QStringLiteral("x"), QStringLiteral("Twin Storm Bolter"), QStringLiteral("tsb")))
                     .entry(),
                 bolter);
        // Another name is not searched there; an unknown id gives the placeholder.
        QVERIFY(!engine
                     .getSelectionEntryFromEntryLink(
                         *link(QStringLiteral("x"), QStringLiteral("Bolter"), QStringLiteral("tsb")))
                     .found());
        // The right name with an id found nowhere gives no result. Together with the previous
        // check, the nested search needs the id and the link's name to agree with the record.
        QVERIFY(!engine
                     .getSelectionEntryFromEntryLink(*link(
                         QStringLiteral("x"), QStringLiteral("Twin Storm Bolter"), QStringLiteral("gone")))
                     .found());
        // A pooled target is resolved normally.
        m_context.index.sharedSelectionEntries.append(
            entry(QStringLiteral("tsb"), QStringLiteral("Pooled Bolter")));
        QCOMPARE(engine
                     .getSelectionEntryFromEntryLink(*link(
                         QStringLiteral("x"), QStringLiteral("Twin Storm Bolter"), QStringLiteral("tsb")))
                     .name(),
                 QStringLiteral("Pooled Bolter"));
    }

    // --- The hidden-entry check ---

    void hidden_data() {
        // kind chooses the record type judged. flag is its own hidden field, and modifiers are set
        // on it before the check.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<SharedList<Modifier>>("modifiers");
        QTest::addColumn<bool>("expected");
        // Makes a "set hidden" modifier with the given value, and with conditions only when some
        // are passed.
        const auto set = [](const QString& value, SharedList<Condition> conditions = {}) {
            return Shared<Modifier>(
                modifier(QStringLiteral("set"), QStringLiteral("hidden"), value, conditions));
        };
        // With no modifiers, the record's own hidden flag is the answer.
        QTest::newRow("flag alone hides") << "entry"
                                          << "Unit" << true << SharedList<Modifier>{} << true;
        QTest::newRow("no flag") << "entry"
                                 << "Unit" << false << SharedList<Modifier>{} << false;
        // The names "Detachment" and "Detachments" are never hidden, whatever the flag or
        // modifiers say.
        QTest::newRow("Detachment never hidden")
            << "entry"
            << "Detachment" << true << SharedList<Modifier>{set("true")} << false;
        QTest::newRow("Detachments never hidden") << "group"
                                                  << "Detachments" << true << SharedList<Modifier>{} << false;
        // Unconditional set-hidden modifiers are applied in order, so the last one decides.
        // "true", "false" gives false, and "false", "true" gives true.
        QTest::newRow("true then false: the last decides")
            << "entry"
            << "Unit" << false << SharedList<Modifier>{set("true"), set("false")} << false;
        QTest::newRow("false then true: the last decides")
            << "entry"
            << "Unit" << false << SharedList<Modifier>{set("false"), set("true")} << true;
        // "TRUE" and "True" both hide, so the value is compared without regard to case.
        QTest::newRow("TRUE in capitals hides")
            << "entry"
            << "Unit" << false << SharedList<Modifier>{set("TRUE")} << true;
        QTest::newRow("True in any case hides") << "profile"
                                                << "P" << false << SharedList<Modifier>{set("True")} << true;
        QTest::newRow("unconditional false unhides")
            << "entry"
            << "Unit" << true << SharedList<Modifier>{set("false")} << false;
        // A modifier whose condition fails is skipped, leaving the flag or an earlier modifier's
        // value in force.
        QTest::newRow("a failing condition leaves the flag")
            << "entry"
            << "Unit" << true << SharedList<Modifier>{set("false", {fails()})} << true;
        QTest::newRow("a failing later modifier leaves the earlier one")
            << "entry"
            << "Unit" << false << SharedList<Modifier>{set("true"), set("false", {fails()})} << true;
        QTest::newRow("a holding condition applies")
            << "rule"
            << "R" << false << SharedList<Modifier>{set("true", {holds()})} << true;
        // A set modifier on a field other than "hidden" does not touch the answer.
        QTest::newRow("another field changes nothing")
            << "entry"
            << "Unit" << false
            << SharedList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("51b2-306e-1021-d207"),
                                             QStringLiteral("true"))}
            << false;
        // Only the "set" type counts. An increment on "hidden" changes nothing.
        QTest::newRow("another type changes nothing")
            << "entry"
            << "Unit" << false
            << SharedList<Modifier>{modifier(QStringLiteral("increment"), QStringLiteral("hidden"),
                                             QStringLiteral("true"))}
            << false;
        // Info links and info groups follow the same rules as entries.
        QTest::newRow("info link") << "infoLink"
                                   << "L" << true << SharedList<Modifier>{} << true;
        QTest::newRow("info group") << "infoGroup"
                                    << "G" << false << SharedList<Modifier>{set("true")} << true;
        // Entry links and category entries always give false, even with the flag set and a "true"
        // modifier.
        QTest::newRow("entry link never hidden") << "entryLink"
                                                 << "L" << true << SharedList<Modifier>{set("true")} << false;
        QTest::newRow("category entry never hidden") << "category"
                                                     << "C" << true << SharedList<Modifier>{} << false;
    }
    void hidden() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, flag);
        QFETCH(SharedList<Modifier>, modifiers);
        QFETCH(bool, expected);
        const RulesEngine engine(m_context);
        // A generic lambda, because every record type used here has name, hidden and modifiers
        // fields. One body fills them from the row and runs the check.
        const auto judge = [&](auto record) {
            record->name = name;
            record->hidden = flag;
            record->modifiers = modifiers;
            return engine.isEntryHidden(*record);
        };
        // Any kind not listed falls through to a category entry.
        bool answer = false;
        if (kind == QLatin1String("entry"))
            answer = judge(entry(QStringLiteral("e"), QString()));
        else if (kind == QLatin1String("group"))
            answer = judge(group(QStringLiteral("g"), QString()));
        else if (kind == QLatin1String("profile"))
            answer = judge(profile(QStringLiteral("p"), QString()));
        else if (kind == QLatin1String("rule"))
            answer = judge(rule(QStringLiteral("r"), QString()));
        else if (kind == QLatin1String("infoLink"))
            answer = judge(infoLink(QStringLiteral("i"), QStringLiteral("profile"), QStringLiteral("x")));
        else if (kind == QLatin1String("infoGroup"))
            answer = judge(infoGroup(QStringLiteral("ig"), QString()));
        else if (kind == QLatin1String("entryLink"))
            answer = judge(link(QStringLiteral("l"), QString(), QStringLiteral("x")));
        else
            answer = judge(std::make_shared<CategoryEntry>());
        QCOMPARE(answer, expected);
    }

    // The unit the check is made for takes part in the conditions.
    void hiddenForTheGivenUnit() {
        // The hidden modifier holds only when "model-entry" appears at least twice within the unit
        // the check is made for.
        auto hiddenWithTwoModels = entry(QStringLiteral("e"), QStringLiteral("Upgrade"));
        hiddenWithTwoModels->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"),
                     {condition(QStringLiteral("atLeast"), 2, QStringLiteral("model-entry"),
                                QStringLiteral("unit"))})};
        // The model selection starts with a count of 1, so the condition fails and the entry is
        // shown.
        auto unit = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit-entry"));
        unit->appendSelection(selection(QStringLiteral("m"), QStringLiteral("Model"),
                                        QStringLiteral("::unit-entry::model-entry"), 1));
        const RulesEngine engine(m_context);
        QVERIFY(!engine.isEntryHidden(*hiddenWithTwoModels, unit.get()));
        // The same engine is asked again after the count rises to 2. The answer follows the unit's
        // current state, not the state when the engine was made.
        unit->selections()[0]->number = 2;
        QVERIFY(engine.isEntryHidden(*hiddenWithTwoModels, unit.get()));
    }

    // --- Profile resolution ---

    void profileResolution() {
        // The unit gathers profiles and rules from its own records, from info links in link order,
        // and then from its own info groups. Profiles are de-duplicated by id and rules by name.
        // Hidden links, hidden group members and hidden groups are left out, and unknown kinds and
        // missing groups add nothing. The expected lists below trace each record.
        auto shared = profile(QStringLiteral("shared-a"), QStringLiteral("Shared A"));
        shared->hidden = true; // only the link is tested
        // Shares the id own-a with the unit's own profile, so the link to it is dropped and
        // "Shared Duplicate" never appears.
        auto duplicate = profile(QStringLiteral("own-a"), QStringLiteral("Shared Duplicate"));
        auto inGroup1 = profile(QStringLiteral("g1"), QStringLiteral("Group One"));
        // Hidden inside a linked group, so it is left out of the gathered profiles.
        auto hiddenInGroup = profile(QStringLiteral("g-hidden"), QStringLiteral("Hidden In Group"));
        hiddenInGroup->hidden = true;
        // Same id as inGroup1, so the second group's only profile is dropped as a duplicate.
        auto inGroup2 = profile(QStringLiteral("g1"), QStringLiteral("Group One Again"));
        // Its modifier group is flattened onto the gathered profile, which ends up with the
        // group's one modifier.
        auto withGroups = profile(QStringLiteral("grouped"), QStringLiteral("Grouped Modifiers"));
        auto modifierGroup = std::make_shared<ModifierGroup>();
        modifierGroup->type = QStringLiteral("and");
        modifierGroup->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("desc"), QStringLiteral("flat"))};
        withGroups->modifierGroups = {modifierGroup};
        m_context.index.sharedProfiles = {shared, duplicate, withGroups};
        auto linkedGroup =
            infoGroup(QStringLiteral("ig-1"), QStringLiteral("Info One"), {inGroup1, hiddenInGroup});
        auto secondGroup = infoGroup(QStringLiteral("ig-2"), QStringLiteral("Info Two"), {inGroup2});
        // A hidden info group. Its profile "Never" is absent from the result.
        auto hiddenGroup = infoGroup(QStringLiteral("ig-hidden"), QStringLiteral("Hidden Info"),
                                     {profile(QStringLiteral("never"), QStringLiteral("Never"))});
        hiddenGroup->hidden = true;
        m_context.index.sharedInfoGroups = {linkedGroup, secondGroup, hiddenGroup};
        // Three pooled rules. A link to "Leader" and a rule named like the unit's own "Own Rule"
        // are both dropped.
        auto renamedRule = rule(QStringLiteral("r-1"), QStringLiteral("Deep Strike"));
        m_context.index.sharedRules = {renamedRule, rule(QStringLiteral("r-2"), QStringLiteral("Leader")),
                                       rule(QStringLiteral("r-3"), QStringLiteral("Own Rule"))};

        // The unit's own "Own Rule" is kept and its own "Leader" is dropped. That is why the rule
        // list starts with "Own Rule" and has no "Leader".
        auto unit = entry(QStringLiteral("unit"), QStringLiteral("Unit"), QStringLiteral("unit"));
        unit->profiles = {profile(QStringLiteral("own-a"), QStringLiteral("Own A"))};
        unit->rules = {rule(QStringLiteral("own-r"), QStringLiteral("Own Rule")),
                       rule(QStringLiteral("own-leader"), QStringLiteral("Leader"))};
        // Two append-name modifiers. Only the first applies, giving "Deep Strike (Aura)" with a
        // space before the suffix.
        auto appendName = infoLink(QStringLiteral("il-r1"), QStringLiteral("rule"), QStringLiteral("r-1"));
        appendName->modifiers = {
            modifier(QStringLiteral("append"), QStringLiteral("name"), QStringLiteral("(Aura)")),
            modifier(QStringLiteral("append"), QStringLiteral("name"), QStringLiteral("(Not)"))};
        // A second link to the same rule with a conditional append whose condition holds. It
        // yields a plain "Deep Strike", kept beside the renamed one because their names differ.
        auto conditionalAppend =
            infoLink(QStringLiteral("il-r1b"), QStringLiteral("rule"), QStringLiteral("r-1"));
        conditionalAppend->modifiers = {
            modifier(QStringLiteral("append"), QStringLiteral("name"), QStringLiteral("(Never)"), {holds()})};
        auto hiddenProfileLink =
            infoLink(QStringLiteral("il-hidden"), QStringLiteral("profile"), QStringLiteral("own-a"));
        hiddenProfileLink->hidden = true;
        // No pooled rule has this id. The result still holds a rule named from the link, whose
        // description is "...".
        auto hiddenRuleLink = infoLink(QStringLiteral("il-r3"), QStringLiteral("rule"),
                                       QStringLiteral("r-missing"), QStringLiteral("Missing Rule"));
        hiddenRuleLink->hidden = true;
        // Points at ig-1, which il-ig already brings in, so even without the hidden flag this link
        // could add nothing new.
        auto hiddenGroupLink =
            infoLink(QStringLiteral("il-ig-h"), QStringLiteral("infoGroup"), QStringLiteral("ig-1"));
        hiddenGroupLink->hidden = true;
        unit->infoLinks = SharedList<InfoLink>{
            infoLink(QStringLiteral("il-a"), QStringLiteral("profile"), QStringLiteral("shared-a")),
            infoLink(QStringLiteral("il-dup"), QStringLiteral("profile"), QStringLiteral("own-a")),
            infoLink(QStringLiteral("il-missing"), QStringLiteral("profile"), QStringLiteral("nowhere"),
                     QStringLiteral("Missing Profile")),
            hiddenProfileLink,
            appendName,
            conditionalAppend,
            infoLink(QStringLiteral("il-leader"), QStringLiteral("rule"), QStringLiteral("r-2")),
            infoLink(QStringLiteral("il-own"), QStringLiteral("rule"), QStringLiteral("r-3")),
            hiddenRuleLink,
            infoLink(QStringLiteral("il-ig"), QStringLiteral("infoGroup"), QStringLiteral("ig-1")),
            infoLink(QStringLiteral("il-ig2"), QStringLiteral("infoGroup"), QStringLiteral("ig-2")),
            hiddenGroupLink,
            infoLink(QStringLiteral("il-igh"), QStringLiteral("infoGroup"), QStringLiteral("ig-hidden")),
            infoLink(QStringLiteral("il-ig-missing"), QStringLiteral("infoGroup"), QStringLiteral("nowhere")),
            infoLink(QStringLiteral("il-grouped"), QStringLiteral("profile"), QStringLiteral("grouped")),
            infoLink(QStringLiteral("il-other"), QStringLiteral("other"), QStringLiteral("own-a"))};
        // Own info groups, two levels deep: outer profiles first; no hidden test.
        auto inner = infoGroup(QStringLiteral("own-inner"), QStringLiteral("Inner"),
                               {profile(QStringLiteral("inner-p"), QStringLiteral("Inner Profile"))});
        // Nested inside inner, which is nested inside outer. The expected order walks outer, then
        // inner, then innermost.
        auto innermost =
            infoGroup(QStringLiteral("own-innermost"), QStringLiteral("Innermost"),
                      {profile(QStringLiteral("innermost-p"), QStringLiteral("Innermost Profile"))});
        inner->infoGroups = {innermost};
        auto outerHidden = profile(QStringLiteral("outer-p"), QStringLiteral("Outer Profile"));
        outerHidden->hidden = true;
        auto outer = infoGroup(QStringLiteral("own-outer"), QStringLiteral("Outer"), {outerHidden});
        outer->infoGroups = {inner};
        unit->infoGroups = SharedList<InfoGroup>{outer};
        // A direct child entry is resolved as well, so its linked "Shared A" shows up on it.
        auto child = entry(QStringLiteral("child"), QStringLiteral("Child"));
        child->infoLinks = SharedList<InfoLink>{
            infoLink(QStringLiteral("c-a"), QStringLiteral("profile"), QStringLiteral("shared-a"))};
        auto groupChild = entry(QStringLiteral("group-child"), QStringLiteral("Group Child"));
        // The group's entry shares the same links. It stays unresolved when the unit is resolved.
        groupChild->infoLinks = child->infoLinks;
        auto options = group(QStringLiteral("options"), QStringLiteral("Options"));
        options->selectionEntries = {groupChild};
        unit->selectionEntries = {child};
        unit->selectionEntryGroups = {options};

        const RulesEngine engine(m_context);
        // The entry form is asked for. Resolving the group further down uses the group form.
        const auto resolved = engine.resolveProfiles(Shared<SelectionEntry>(unit));
        QCOMPARE(names(resolved->profiles),
                 QStringList({"Own A", "Shared A", "Missing Profile", "Group One", "Grouped Modifiers",
                              "Outer Profile", "Inner Profile", "Innermost Profile"}));
        // The missing profile keeps the link's id and has no characteristics.
        const auto& missing = resolved->profiles[2];
        QCOMPARE(missing->id, QStringLiteral("il-missing"));
        QVERIFY(missing->characteristics.isEmpty());
        QCOMPARE(resolved->profiles[4]->modifiers.size(), 1); // the group's member, flattened
        // Pointer equality: the unit's own profile comes through uncopied.
        QCOMPARE(resolved->profiles[0], unit->profiles[0]);   // nothing to flatten: the record itself
        // A conditional "append name" renames nothing; only the first unconditional one counts.
        QCOMPARE(names(resolved->rules),
                 QStringList({"Own Rule", "Deep Strike (Aura)", "Deep Strike", "Missing Rule"}));
        QCOMPARE(resolved->rules[3]->description, QStringLiteral("..."));
        // Child entries are resolved, the entries of groups are not.
        QCOMPARE(names(resolved->selectionEntries[0]->profiles), QStringList{"Shared A"});
        QVERIFY(resolved->selectionEntryGroups[0]->selectionEntries[0]->profiles.isEmpty());
        // The child group comes back as the very same object, which confirms it was not resolved.
        QCOMPARE(resolved->selectionEntryGroups[0], options);
        // Resolving the group resolves its entries.
        const auto resolvedGroup = engine.resolveProfiles(Shared<SelectionEntryGroup>(options));
        QCOMPARE(names(resolvedGroup->selectionEntries[0]->profiles), QStringList{"Shared A"});
        QCOMPARE(resolvedGroup->name, QStringLiteral("Options"));
        // The entry itself is unchanged.
        QCOMPARE(unit->profiles.size(), 1);
        QCOMPARE(unit->rules.size(), 2);
    }

    // An entry with nothing to gather, drop or flatten, at any depth, is its
    // own resolution; one that drops its own duplicates or "Leader" rule,
    // or whose child changes, is a copy with the same order otherwise.
    void anEntryWithNothingToResolveIsItsOwnResolution() {
        // Shows when resolveProfiles returns its input and when it returns a copy.
        const RulesEngine engine(m_context);
        auto leaf = entry(QStringLiteral("leaf"), QStringLiteral("Leaf"));
        leaf->profiles = {profile(QStringLiteral("lp"), QStringLiteral("Leaf Profile"))};
        auto plain = entry(QStringLiteral("plain"), QStringLiteral("Plain"));
        plain->profiles = {profile(QStringLiteral("a"), QStringLiteral("A")),
                           profile(QStringLiteral("b"), QStringLiteral("B"))};
        plain->rules = {rule(QStringLiteral("r1"), QStringLiteral("One")),
                        rule(QStringLiteral("r2"), QStringLiteral("Two"))};
        plain->selectionEntries = {leaf};
        // An empty link list still counts as nothing to gather. Together with a leaf child that
        // needs nothing, the entry itself is returned.
        plain->infoLinks = SharedList<InfoLink>();
        QCOMPARE(engine.resolveProfiles(Shared<SelectionEntry>(plain)), Shared<SelectionEntry>(plain));

        // Profiles "a" twice (by id) and rules "One" twice (by name), plus a "Leader" rule. The
        // result drops the later duplicates and "Leader", giving A, B and One, Two.
        auto duplicates = entry(QStringLiteral("dups"), QStringLiteral("Duplicates"));
        duplicates->profiles = {plain->profiles[0], profile(QStringLiteral("a"), QStringLiteral("A again")),
                                plain->profiles[1]};
        duplicates->rules = {rule(QStringLiteral("r0"), QStringLiteral("Leader")), plain->rules[0],
                             rule(QStringLiteral("r3"), QStringLiteral("One")), plain->rules[1]};
        const auto resolved = engine.resolveProfiles(Shared<SelectionEntry>(duplicates));
        QVERIFY(resolved != duplicates);
        QCOMPARE(names(resolved->profiles), QStringList({"A", "B"}));
        QCOMPARE(names(resolved->rules), QStringList({"One", "Two"}));
        QCOMPARE(duplicates->profiles.size(), 3); // the entry itself is unchanged

        // Its only link points nowhere, so resolving it makes a placeholder, named "Link lc" by
        // the expected value. That change forces the parent to be copied.
        auto linkedChild = entry(QStringLiteral("linked-child"), QStringLiteral("Linked Child"));
        linkedChild->infoLinks = SharedList<InfoLink>{
            infoLink(QStringLiteral("lc"), QStringLiteral("profile"), QStringLiteral("nowhere"))};
        auto parent = entry(QStringLiteral("parent"), QStringLiteral("Parent"));
        // Unchanged children keep their identity inside the copied parent, and their positions
        // stay the same around the changed one.
        parent->selectionEntries = {leaf, linkedChild, leaf};
        const auto resolvedParent = engine.resolveProfiles(Shared<SelectionEntry>(parent));
        QVERIFY(resolvedParent != parent);
        QCOMPARE(resolvedParent->selectionEntries.size(), 3);
        QCOMPARE(resolvedParent->selectionEntries[0], Shared<SelectionEntry>(leaf));
        QCOMPARE(names(resolvedParent->selectionEntries[1]->profiles), QStringList{"Link lc"});
        QCOMPARE(resolvedParent->selectionEntries[2], Shared<SelectionEntry>(leaf));
    }

    // A hidden check with conditions makes the answer depend on the roster.
    void profileResolutionTellsWhenItDependsOnTheRoster() {
        // The hidden check depends on a condition, and that condition fails here. The profile is
        // still shown, but the dependency is reported.
        auto conditional = infoLink(QStringLiteral("il"), QStringLiteral("profile"), QStringLiteral("p"));
        conditional->modifiers = {
            modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"), {fails()})};
        m_context.index.sharedProfiles = {profile(QStringLiteral("p"), QStringLiteral("P"))};
        auto unit = entry(QStringLiteral("u"), QStringLiteral("Unit"));
        unit->infoLinks = SharedList<InfoLink>{conditional};
        auto plain = entry(QStringLiteral("v"), QStringLiteral("Plain"));
        plain->infoLinks = SharedList<InfoLink>{
            infoLink(QStringLiteral("il"), QStringLiteral("profile"), QStringLiteral("p"))};
        const RulesEngine engine(m_context);
        // Reused for both calls. The second call must set it to false itself, not just leave a
        // previous true in place.
        bool dependent = false;
        QCOMPARE(names(engine.resolveProfiles(Shared<SelectionEntry>(unit), &dependent)->profiles),
                 QStringList{"P"});
        QVERIFY(dependent);
        QCOMPARE(names(engine.resolveProfiles(Shared<SelectionEntry>(plain), &dependent)->profiles),
                 QStringList{"P"});
        QVERIFY(!dependent);
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application. The .moc include is needed because
// this Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRulesEngineLinks)
#include "tst_rules_engine_links.moc"
