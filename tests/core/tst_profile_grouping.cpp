// The profile grouping of a unit's selection tree: the profile key, the three
// display groups with their counts, the model breakdown and count, and the
// nested rules. Trees are written as small outlines (tests/support/selection_outline.h).

#include "models/army_list.h"
#include "models/profile_grouping.h"

#include "selection_outline.h"

#include <QtTest>

namespace {

// Builds the selection tree from an outline. The unique_ptr owns the root, so each test keeps it
// in a local while it reads profiles out of the tree.
std::unique_ptr<Selection> tree(const QString& outline) { return selectionTree(outline); }

// Turns a profile list into the single string the rows compare, such as "Bolter, Bolter". The
// names stay in the order the list holds them.
QString names(const ProfileList& profiles) { return profileNames(profiles); }

// Renders a count map as "key=value" pairs joined by ", ", in the map's own iteration order. A row
// therefore checks both the numbers and the order. The rows expect that order to be the order
// profiles are met in the tree, not the sorted group order.
QString entries(const OrderedMap<int64_t>& map) {
    QStringList list;
    for (const auto& [key, value] : map)
        list.append(key + QLatin1Char('=') + QString::number(value));
    return list.join(QLatin1String(", "));
}

} // namespace

// Qt data-driven tests. Each *_data slot fills rows, and the slot of the same name fetches them,
// builds a fresh tree per row and checks the grouping functions against it.
class TestProfileGrouping : public QObject {
    Q_OBJECT

private slots:
    // The rows fix the key format: the profile name, then "::", then name:value pairs joined by
    // "::". Characteristics called Keywords or Description are skipped. For example, Claws with
    // A=3, Keywords, S=5 and Description gives "Claws::A:3::S:5". With nothing left, only "Name::"
    // remains. The last row keeps lower-case "keywords" and every space, so nothing is trimmed.
    void profileKey_data() {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("key");
        QTest::newRow("keywords and description left out")
            << "S u|unit|1\n  P p|Claws|Melee Weapons|A=3;Keywords=Lethal Hits;S=5;Description=x" << "Claws::A:3::S:5";
        QTest::newRow("no other characteristic") << "S u|unit|1\n  P p|Leader|Abilities|Description=x" << "Leader::";
        QTest::newRow("no characteristic at all") << "S u|unit|1\n  P p|Bare|Abilities|" << "Bare::";
        QTest::newRow("names and values as stored")
            << "S u|unit|1\n  P p| Bolt rifle |Ranged Weapons| Range = 24\";keywords=Assault"
            << " Bolt rifle :: Range : 24\"::keywords:Assault";
    }

    // Reads the root's first profile, so every outline here puts its single profile directly under
    // the root selection.
    void profileKey() {
        QFETCH(QString, outline);
        QFETCH(QString, key);
        const auto root = tree(outline);
        QCOMPARE(::profileKey(*root->profiles->at(0)), key);
    }

    // Groups, their order and the counts of whole trees.
    void grouped_data() {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("weapons");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("counts");

        QTest::newRow("empty selection") << "S u|unit|1" << "" << "" << "" << "";
        // Counts are keyed by the profile key, not the name. The two Bolters differ in S, so each
        // gets its own entry of 1.
        QTest::newRow("same name, different values are separate")
            << "S u|unit|1\n  P a|Bolter|Ranged Weapons|Range=24;S=4\n  P b|Bolter|Ranged Weapons|Range=24;S=5"
            << "" << "Bolter, Bolter" << "" << "Bolter::Range:24::S:4=1, Bolter::Range:24::S:5=1";
        // A count adds each holding selection's number: 3 from m plus 2 from n gives 5. Both
        // records, with their different ids, are still listed.
        QTest::newRow("same key, different ids count together")
            << "S u|unit|1\n  S m|model|3\n    P a|Bolter|Ranged Weapons|Range=24\n  S n|model|2\n    P b|Bolter|Ranged Weapons|Range=24"
            << "" << "Bolter, Bolter" << "" << "Bolter::Range:24=5";
        // Each occurrence adds its holder's number, so the same profile twice under a selection of
        // 2 gives 2 + 2 = 4. The weapons list keeps both copies.
        QTest::newRow("one selection of 2 holding the profile twice adds 4")
            << "S u|unit|1\n  S m|model|2\n    P a|Bolter|Ranged Weapons|Range=24\n    P a|Bolter|Ranged Weapons|Range=24"
            << "" << "Bolter, Bolter" << "" << "Bolter::Range:24=4";
        // The weapon type test ignores case and accepts "MELEE WEAPON" and "Psychic weaponry". Gun
        // comes first because its range "12" sorts before "Melee" as text.
        QTest::newRow("weapon type in any case")
            << "S u|unit|1\n  P a|Sword|MELEE WEAPON|Range=Melee\n  P b|Gun|Psychic weaponry|Range=12"
            << "" << "Gun, Sword" << "" << "Sword::Range:Melee=1, Gun::Range:12=1";
        // Trace of the weapon order. "24\"" comes before "6\"" because '2' < '6'. Digits come
        // before "Melee". Odd has no Range and sorts as "Z", so it lands before "Zz". Fist and Axe
        // share "Melee" and keep tree order. The counts still follow tree order.
        QTest::newRow("ranges compare as text, none as Z, stable")
            << "S u|unit|1\n  P a|Short|Ranged Weapons|Range=6\"\n  P b|Long|Ranged Weapons|Range=24\"\n"
               "  P c|Fist|Melee Weapons|Range=Melee\n  P d|Odd|Ranged Weapons|S=3\n  P e|Axe|Melee Weapons|Range=Melee\n"
               "  P f|Zz|Ranged Weapons|Range=Zz"
            << "" << "Long, Short, Fist, Axe, Odd, Zz" << ""
            << "Short::Range:6\"=1, Long::Range:24\"=1, Fist::Range:Melee=1, Odd::S:3=1, Axe::Range:Melee=1, Zz::Range:Zz=1";
        // Unlike Other, the Unit group lists both records with the same id, and the count is 2 + 3
        // = 5.
        QTest::newRow("unit profiles with one key listed twice, counted together")
            << "S u|unit|1\n  S a|model|2\n    P p|Marine|Unit|M=6\n  S b|model|3\n    P p|Marine|Unit|M=6"
            << "Marine, Marine" << "" << "" << "Marine::M:6=5";
        // A Unit profile's count comes from the first child whose name matches the profile name.
        // "Intercessor" matches "Intercessor Sergeant" (1) before "Intercessors" (4), giving 1.
        QTest::newRow("unit profile counted by the first matching model name")
            << "S Intercessors|unit|1\n  P p|Intercessor|Unit|M=6\n  S Intercessor Sergeant|model|1\n  S Intercessors|model|4"
            << "Intercessor" << "" << "" << "Intercessor::M:6=1";
        // "Terminators" matches the child "Terminator" once its trailing s is dropped, so the
        // count is that model's 5.
        QTest::newRow("unit profile matches a plural model name without its s")
            << "S Squad|unit|1\n  P p|Terminators|Unit|M=5\n  S Terminator|model|5"
            << "Terminators" << "" << "" << "Terminators::M:5=5";
        // With no matching child, the count falls back to the holding selection's own number: 2
        // here, not the Pilot's 1.
        QTest::newRow("unit profile without a match takes its holder's number")
            << "S Squad|unit|2\n  P p|Dreadnought|Unit|M=5\n  S Pilot|model|1"
            << "Dreadnought" << "" << "" << "Dreadnought::M:5=2";
        // The row expects the first child, here the upgrade Gunner with 3. So the match is not
        // limited to model selections.
        QTest::newRow("unit profile with an empty name matches the first entry")
            << "S Squad|unit|1\n  P p||Unit|M=5\n  S Gunner|upgrade|3\n  S Pilot|model|1"
            << "" << "" << "" << "::M:5=3";
        // Other lists a profile id once even when two models carry it. Rows with only abilities
        // expect an empty count map.
        QTest::newRow("same id on two models listed once in Other")
            << "S u|unit|1\n  S a|model|1\n    P x|Oath|Abilities|Description=d\n  S b|model|1\n    P x|Oath|Abilities|Description=d"
            << "" << "" << "Oath" << "";
        // Other is ordered by priority, not input order: Invulnerable Save first, then ordinary
        // abilities, then Leader, then the Damaged profile.
        QTest::newRow("priorities: invulnerable, ordinary, leader, damaged")
            << "S u|unit|1\n  P a|Leader|Abilities|Description=l\n  P b|Damaged: 1-4 wounds remaining|Abilities|Description=d\n"
               "  P c|Invulnerable Save|Abilities|Description=i\n  P d|Oath|Abilities|Description=o"
            << "" << "" << "Invulnerable Save, Oath, Leader, Damaged: 1-4 wounds remaining" << "";
        // A profile named as another profile's type is a parent and comes before the plain ones.
        // Here that is Omega, and its sub-profile Zulu Part follows it. The rest sort by character
        // code, so Alpha and Zeta come before lower-case beta.
        QTest::newRow("ordinary names by code, parents first")
            << "S u|unit|1\n  P a|beta|Abilities|\n  P b|Zeta|Abilities|\n  P c|Alpha|Abilities|\n  P d|Omega|Abilities|\n"
               "  P e|Zulu Part|Omega|"
            << "" << "" << "Omega, Zulu Part, Alpha, Zeta, beta" << "";
        // Zzz rule would sort last by name, but it stays right after its parent Bolt. Leader still
        // falls behind Aura by priority.
        QTest::newRow("a sub-profile follows its parent directly")
            << "S u|unit|1\n  P a|Aura|Abilities|\n  P b|Bolt|Abilities|\n  P c|Zzz rule|Bolt|\n  P d|Leader|Abilities|"
            << "" << "" << "Bolt, Zzz rule, Aura, Leader" << "";
        // The root carries no profiles, only its child model does. The row checks that the walk
        // still descends into children.
        QTest::newRow("a profile without a list on the root still reaches the children")
            << "S u|unit|1\n  S m|model|1\n    P a|Aura|Abilities|" << "" << "" << "Aura" << "";
    }

    void grouped() {
        QFETCH(QString, outline);
        const auto root = tree(outline);
        const GroupedProfiles grouped = getAllProfilesGrouped(*root);
        // Each group is compared as joined names, then the counts as entries. So a wrong order
        // fails just like a wrong member.
        QTEST(names(grouped.unit), "unit");
        QTEST(names(grouped.weapons), "weapons");
        QTEST(names(grouped.other), "other");
        QTEST(entries(grouped.counts), "counts");
        // group() looks a group up by its display name and must give the same list as the field.
        QCOMPARE(names(grouped.group(QStringLiteral("Weapons"))), names(grouped.weapons));
        QCOMPARE(GroupedProfiles::groupNames(), QStringList({"Unit", "Weapons", "Other"}));
    }

    // These rows pin which names get a replacement record. "Invulnerable Save 4+" does. A trailing
    // "*", lower-case "save" or another ability keep the tree's own record.
    void invulnerableSaves_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("plain") << "Invulnerable Save 4+" << true;
        QTest::newRow("with a condition") << "Invulnerable Save*" << false;
        QTest::newRow("lower-case s") << "Invulnerable save" << false;
        QTest::newRow("other ability") << "Deep Strike" << false;
    }

    void invulnerableSaves() {
        QFETCH(QString, name);
        QFETCH(bool, replaced);
        // The profile has two characteristics. Its count drops to one only when it is replaced.
        const auto root = tree(QStringLiteral("S u|unit|1\n  P inv|") + name + QStringLiteral("|Abilities|Description=4+ save;Extra=1"));
        const auto& original = root->profiles->at(0);
        // The tree's record is flagged hidden and modified and given a type id first. The checks
        // can then see which fields the shown record carries.
        original->hidden = true;
        original->isModified = true;
        original->typeId = QStringLiteral("type-1");
        const GroupedProfiles grouped = getAllProfilesGrouped(*root);
        QCOMPARE(grouped.other.size(), 1);
        const auto& shown = grouped.other[0];
        // A replaced entry is a different object from the tree's record. Otherwise the tree's own
        // record is shown. In both cases name, id, type id, type name and both flags match.
        QCOMPARE(shown.get() != original.get(), replaced);
        QCOMPARE(shown->name, name);
        QCOMPARE(shown->id, QStringLiteral("inv"));
        QCOMPARE(shown->typeId, QStringLiteral("type-1"));
        QCOMPARE(shown->typeName, QStringLiteral("Abilities"));
        QVERIFY(shown->hidden);
        QVERIFY(shown->isModified);
        if (replaced) {
            // The replacement keeps only a Description characteristic, with empty value and type
            // id and not marked modified.
            QCOMPARE(shown->characteristics.size(), 1);
            QCOMPARE(shown->characteristics[0]->name, QStringLiteral("Description"));
            QVERIFY(shown->characteristics[0]->value.isEmpty());
            QVERIFY(shown->characteristics[0]->typeId.isEmpty());
            QVERIFY(!shown->characteristics[0]->isModified);
            QCOMPARE(original->characteristics.size(), 2); // the tree is not changed
        } else {
            QCOMPARE(shown->characteristics.size(), 2);
        }
    }

    void modelCounts_data() {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("breakdown");
        QTest::addColumn<qint64>("total");
        QTest::newRow("empty unit") << "S u|unit|1" << "" << qint64(0);
        QTest::newRow("a bare model") << "S Marine|model|3" << "Marine=3" << qint64(3);
        // The breakdown takes every descendant, upgrades included, keyed by name, and leaves out
        // the unit root. The total adds only models: 1 + 4 = 5.
        QTest::newRow("children of every type, wargear kept")
            << "S Squad|unit|1\n  S Sergeant|model|1\n    S Sword|upgrade|1\n  S Marines|model|4\n    S Bolter|upgrade|4"
            << "Sergeant=1, Sword=1, Marines=4, Bolter=4" << qint64(5);
        // A name met again keeps its first position but takes the later number, so Marine shows 4.
        // The total still adds both Marine models: 1 + 4 = 5.
        QTest::newRow("a name met again keeps its place, last number wins")
            << "S Squad|unit|1\n  S Marine|model|1\n  S Gun|upgrade|1\n  S Group|upgrade|1\n    S Marine|model|4"
            << "Marine=4, Gun=1, Group=1" << qint64(5);
        // A model root is listed and counted itself. Models under models or under upgrades count
        // too: 2 + 2 + 1 = 5.
        QTest::newRow("a model under a model counts too")
            << "S Bike|model|2\n  S Rider|model|2\n  S Upgrade|upgrade|1\n    S Gunner|model|1"
            << "Bike=2, Rider=2, Upgrade=1, Gunner=1" << qint64(5);
        // Only the exact type "model" counts toward the total. "Model" and an empty type give 0,
        // yet both still appear in the breakdown.
        QTest::newRow("type compared exactly")
            << "S Squad|unit|1\n  S A|Model|3\n  S B||2" << "A=3, B=2" << qint64(0);
    }

    void modelCounts() {
        QFETCH(QString, outline);
        const auto root = tree(outline);
        QTEST(entries(getModelCountBreakdown(*root)), "breakdown");
        QTEST(qint64(getTotalModelCount(*root)), "total");
    }

    void nestedRules_data() {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QStringList>("rules");
        QTest::newRow("none") << "S u|unit|1" << QStringList();
        // Trace: u gives Oath and Stealth. Then child a gives its Oath, and a's child g gives
        // Hazard, before sibling b gives Deep.
        QTest::newRow("depth first, holder before children, no de-duplication")
            << "S u|unit|1\n  R Oath\n  R Stealth\n  S a|model|1\n    R Oath\n    S g|upgrade|1\n      R Hazard\n  S b|model|1\n    R Deep"
            << QStringList{"Oath", "Stealth", "Oath", "Hazard", "Deep"};
    }

    void nestedRules() {
        QFETCH(QString, outline);
        QFETCH(QStringList, rules);
        const auto root = tree(outline);
        QStringList found;
        // Only rule names are compared, in the order returned.
        for (const auto& rule : getAllNestedRules(*root))
            found.append(rule->name);
        QCOMPARE(found, rules);
    }

    // Grouping sorts its own lists, not the tree. The root's profiles keep Zeta, Alpha, Gun, Axe
    // afterwards. Gun, with range "6" before "Melee", heads the weapons group as the very same
    // object as the tree's third profile.
    void theTreeIsNotChanged() {
        const auto root = tree(QStringLiteral("S u|unit|1\n  P b|Zeta|Abilities|\n  P a|Alpha|Abilities|\n"
                                              "  P w|Gun|Ranged Weapons|Range=6\n  P v|Axe|Melee Weapons|Range=Melee"));
        const QString before = names(*root->profiles);
        const GroupedProfiles grouped = getAllProfilesGrouped(*root);
        QCOMPARE(names(*root->profiles), before);
        QCOMPARE(grouped.weapons[0].get(), root->profiles->at(2).get()); // the tree's own records
    }
};

// Runs the tests without a GUI application object. The .moc include supplies meta-object code for
// the QObject class defined in this .cpp.
QTEST_GUILESS_MAIN(TestProfileGrouping)
#include "tst_profile_grouping.moc"
