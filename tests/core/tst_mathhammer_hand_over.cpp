// The calculator hand-over (route arguments and stored form) and the weapon
// profiles table as rows.

#include "calculator_fixtures.h"
#include "models/army_list.h"
#include "models/profile_grouping.h"
#include "platform/app_exception.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "view_models/mathhammer_hand_over.h"
#include "view_models/mathhammer_weapon_table.h"

#include <QtTest>

namespace {

// Prefix that marks a profile name as a weapon mode; the "an unmarked profile is no mode" row
// shows that a name without it is never grouped, even when it contains a dash.
const QString kMarker = QString::fromUtf8("➤ ");

// Builds a ranged weapon profile with a fixed 24" range and a BS column; callers can vary the
// strength so that profiles in one test row differ in one characteristic.
std::shared_ptr<Profile> ranged(const QString& name, const QString& s = QStringLiteral("4")) {
    return weaponProfile(name, {{"Range", QStringLiteral("24\"")},
                                {"A", QStringLiteral("1")},
                                {"BS", QStringLiteral("3+")},
                                {"S", s},
                                {"AP", QStringLiteral("0")},
                                {"D", QStringLiteral("1")}});
}

// Same shape as ranged, but with a Melee range and WS in place of BS, which is why the melee
// table's third header becomes WS.
std::shared_ptr<Profile> melee(const QString& name, const QString& s = QStringLiteral("4")) {
    return weaponProfile(name, {{"Range", QStringLiteral("Melee")},
                                {"A", QStringLiteral("1")},
                                {"WS", QStringLiteral("3+")},
                                {"S", s},
                                {"AP", QStringLiteral("0")},
                                {"D", QStringLiteral("1")}});
}

// Flattens a table into one string per block in the form the grouping rows expect: a group reads
// "group <title> [<mode labels>]", and any other block is its title alone, e.g. "group Rifle
// [single, burst]".
QStringList blockTitles(const WeaponTable& table) {
    QStringList out;
    for (const auto& block : table.blocks)
        out.append((block.isGroup ? QStringLiteral("group ") : QString()) + block.title +
                   (block.isGroup ? QStringLiteral(" [") + block.modeLabels.join(QStringLiteral(", ")) +
                                        QLatin1Char(']')
                                  : QString()));
    return out;
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies rows to the slot of the
// same name without the suffix, which reads them with QFETCH.
class TestMathHammerHandOver : public QObject {
    Q_OBJECT
private slots:
    // a and b are two separate profiles with the same key, so the hand-over drops b and keeps the
    // earlier one; the count list is keyed by that shared key.
    void routeArgumentsKeepTheFirstProfileOfEachKey() {
        Selection unit(QStringLiteral("u1"), QStringLiteral("Squad"), QStringLiteral("e::1"), 5);
        const auto a = boltRifle();
        const auto b = boltRifle(); // same key
        const auto c = ranged(QStringLiteral("Plasma"));
        // The counts are passed as (key, count) pairs, and the result is a QVariantMap with
        // selection, weaponProfiles and profileCounts members.
        const QVariantMap args = MathhammerHandOver::routeArguments(unit, ProfileList{a, b, c},
                                                                    {{profileKey(*a), 2}});
        // The selection is stored as a tagged variant, so the calculator can tell it apart from
        // plain text with isKind.
        QVERIFY(RouteArguments::isKind(args.value(QStringLiteral("selection")), RouteArguments::selection()));
        QCOMPARE(args.value(QStringLiteral("selection")).value<HandOverSelection>(),
                 (HandOverSelection{"u1", "Squad", "e::1", 5}));
        // Only a and c remain, in their original order, because b repeats a's key.
        QCOMPARE(args.value(QStringLiteral("weaponProfiles")).value<ProfileList>(), ProfileList({a, c}));
        QCOMPARE(args.value(QStringLiteral("profileCounts")).toMap().value(profileKey(*a)).toInt(), 2);
        // Read back, as the calculator does.
        const auto read = MathhammerHandOver::fromArguments(args);
        QVERIFY(read.selection);
        QCOMPARE(read.selection->name, QStringLiteral("Squad"));
        QCOMPARE(read.weaponProfiles, ProfileList({a, c}));
        QCOMPARE(read.profileCounts, (QList<std::pair<QString, int>>{{profileKey(*a), 2}}));
        // Another kind is not a Selection.
        QVERIFY(!RouteArguments::isKind(QVariant(QStringLiteral("u1")), RouteArguments::selection()));
    }

    // Each row pairs a malformed argument value with text that the thrown error must contain.
    void argumentsOfTheWrongKindThrow_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("error");
        const QVariant unit = QVariant::fromValue(HandOverSelection{"u1", "Squad", "e", 1});
        // A QVariantList is rejected where the top-level map is expected.
        QTest::newRow("not a map") << QVariant(QVariantList{1}) << "The route arguments are not a map";
        QTest::newRow("selection text") << QVariant(QVariantMap{{"selection", "u1"}})
                                        << "The \"selection\" argument is not a Selection";
        QTest::newRow("profiles list of numbers")
            << QVariant(QVariantMap{{"selection", unit}, {"weaponProfiles", QVariantList{1}}})
            << "The \"weaponProfiles\" argument is not a list of profiles";
        QTest::newRow("profiles text") << QVariant(QVariantMap{{"selection", unit}, {"weaponProfiles", "Bolt rifle"}})
                                       << "The \"weaponProfiles\" argument is not a list of profiles";
        QTest::newRow("counts list") << QVariant(QVariantMap{{"selection", unit}, {"profileCounts", QVariantList{}}})
                                     << "The \"profileCounts\" argument is not a map";
        // A fraction is not whole, although 2.0 is accepted in absentMembersTakeTheirDefaults.
        QTest::newRow("count fraction") << QVariant(QVariantMap{{"selection", unit},
                                                                {"profileCounts", QVariantMap{{"k", 1.5}}}})
                                        << "The count of \"k\" is not a whole number";
        // Numeric text such as "2" is not converted into a count.
        QTest::newRow("count text") << QVariant(QVariantMap{{"selection", unit},
                                                            {"profileCounts", QVariantMap{{"k", "2"}}}})
                                    << "The count of \"k\" is not a whole number";
        // 1 << 40 is 1099511627776, which is above the int maximum of 2147483647, so the count is
        // rejected even though it is whole.
        QTest::newRow("count beyond int") << QVariant(QVariantMap{{"selection", unit},
                                                                  {"profileCounts", QVariantMap{{"k", qint64(1) << 40}}}})
                                          << "The count of \"k\" is not a whole number";
    }

    // thrownErrorText runs the lambda and returns the error text, and contains() lets the message
    // carry extra context around the expected phrase.
    void argumentsOfTheWrongKindThrow() {
        QFETCH(QVariant, arguments);
        QFETCH(QString, error);
        const QString thrown = thrownErrorText([&] { MathhammerHandOver::fromArguments(arguments); });
        QVERIFY2(thrown.contains(error), qPrintable(thrown));
    }

    // Profiles may also arrive as a QVariantList of variant-wrapped profiles, and an empty list
    // yields no profiles even when there is no selection member at all.
    void profilesAsAListOfValues() {
        const auto rifle = boltRifle();
        const auto read = MathhammerHandOver::fromArguments(QVariantMap{
            {"selection", QVariant::fromValue(HandOverSelection{"u1", "Squad", "e", 1})},
            {"weaponProfiles", QVariantList{QVariant::fromValue(rifle)}}});
        QCOMPARE(read.weaponProfiles, ProfileList({rifle}));
        QVERIFY(MathhammerHandOver::fromArguments(QVariantMap{{"weaponProfiles", QVariantList{}}})
                    .weaponProfiles.isEmpty());
    }

    // A null selection variant counts as absent rather than as the wrong kind, and a whole-valued
    // double such as 2.0 becomes the count 2.
    void absentMembersTakeTheirDefaults() {
        const auto read = MathhammerHandOver::fromArguments(QVariantMap{{"selection", QVariant()},
                                                                       {"profileCounts", QVariantMap{{"k", 2.0}}}});
        QVERIFY(!read.selection);
        QVERIFY(read.weaponProfiles.isEmpty());
        QCOMPARE(read.profileCounts, (QList<std::pair<QString, int>>{{"k", 2}}));
    }

    // The stored form is ordered JSON, so key order is part of the expected text.
    void theStoredFormRoundTrips() {
        auto p = boltRifle();
        p->id = QStringLiteral("p-1");
        p->hidden = true;
        p->characteristics[0]->isModified = true;
        // The selection is written with its keys in the fixed order id, name, entryId, number.
        const OrderedJson selection = MathhammerHandOver::storedSelection({"u1", "Squad", "e::1", 5});
        QCOMPARE(QString::fromStdString(selection.dump()),
                 QStringLiteral("{\"id\":\"u1\",\"name\":\"Squad\",\"entryId\":\"e::1\",\"number\":5}"));
        const OrderedJson profiles = MathhammerHandOver::storedProfiles({p});
        // Only a prefix of the first profile is compared: name, an empty typeId, typeName, hidden
        // and id, then the start of the characteristics member, so the characteristic layout is
        // not pinned here.
        QCOMPARE(QString::fromStdString(profiles.at(0).dump()).left(93),
                 QStringLiteral("{\"name\":\"Bolt rifle\",\"typeId\":\"\",\"typeName\":\"Ranged Weapons\",\"hidden\":true,"
                                "\"id\":\"p-1\",\"charac"));
        OrderedJson stored = OrderedJson::object();
        stored["selection"] = selection;
        stored["weaponProfiles"] = profiles;
        stored["profileCounts"] = MathhammerHandOver::storedCounts({{"k", 3}});
        // All three members are present, so hasStoredMembers accepts the object.
        QVERIFY(MathhammerHandOver::hasStoredMembers(stored));
        const MathhammerHandOver back = MathhammerHandOver::fromStored(stored);
        QCOMPARE(back.selection, (HandOverSelection{"u1", "Squad", "e::1", 5}));
        QCOMPARE(back.weaponProfiles.size(), 1);
        QCOMPARE(back.weaponProfiles[0]->characteristics.size(), p->characteristics.size());
        QCOMPARE(back.weaponProfiles[0]->characteristics[0]->value, QStringLiteral("24\""));
        // The modified flag is not stored.
        QVERIFY(!back.weaponProfiles[0]->characteristics[0]->isModified);
        QVERIFY(back.weaponProfiles[0]->hidden);
        QCOMPARE(back.profileCounts, (QList<std::pair<QString, int>>{{"k", 3}}));
        // A member missing or null is no stored hand-over.
        stored.erase("profileCounts");
        QVERIFY(!MathhammerHandOver::hasStoredMembers(stored));
        QVERIFY(!MathhammerHandOver::hasStoredMembers(OrderedJson::array()));
    }

    // Every row has all three members, so hasStoredMembers passes, but one member or nested value
    // has the wrong JSON type and fromStored must throw.
    void storedMembersOfTheWrongKindThrow_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("selection array") << "{\"selection\":[],\"weaponProfiles\":[],\"profileCounts\":{}}";
        QTest::newRow("profiles object") << "{\"selection\":{},\"weaponProfiles\":{},\"profileCounts\":{}}";
        QTest::newRow("profile text") << "{\"selection\":{},\"weaponProfiles\":[\"x\"],\"profileCounts\":{}}";
        QTest::newRow("name number") << "{\"selection\":{\"name\":1},\"weaponProfiles\":[],\"profileCounts\":{}}";
        // A number given as the text "2" is rejected here, matching the route-argument rule.
        QTest::newRow("number text") << "{\"selection\":{\"number\":\"2\"},\"weaponProfiles\":[],\"profileCounts\":{}}";
        QTest::newRow("hidden text") << "{\"selection\":{},\"weaponProfiles\":[{\"hidden\":\"no\"}],\"profileCounts\":{}}";
        QTest::newRow("characteristic text")
            << "{\"selection\":{},\"weaponProfiles\":[{\"characteristics\":[\"A\"]}],\"profileCounts\":{}}";
        QTest::newRow("counts array") << "{\"selection\":{},\"weaponProfiles\":[],\"profileCounts\":[]}";
        QTest::newRow("count text") << "{\"selection\":{},\"weaponProfiles\":[],\"profileCounts\":{\"k\":\"1\"}}";
    }

    void storedMembersOfTheWrongKindThrow() {
        QFETCH(QString, json);
        const OrderedJson stored = OrderedJson::parse(json.toStdString());
        QVERIFY(MathhammerHandOver::hasStoredMembers(stored));
        // Only the presence of an error is checked here, not its wording.
        QVERIFY(!thrownErrorText([&] { MathhammerHandOver::fromStored(stored); }).isEmpty());
    }

    // --- The weapon profiles table ---------------------------------------------------------

    void groupingExamples_data() {
        // Each row gives profile names in list order and the expected block strings as produced by
        // blockTitles.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("blocks");
        const QString m = kMarker;
        QTest::newRow("one group") << QStringList{m + "Rifle - single", m + "Rifle - burst"}
                                   << QStringList{"group Rifle [single, burst]"};
        // A repeated mode label starts a second group with the same base name instead of extending
        // the first.
        QTest::newRow("two groups of one base name")
            << QStringList{m + "Rifle - single", m + "Rifle - burst", m + "Rifle - single", m + "Rifle - burst"}
            << QStringList{"group Rifle [single, burst]", "group Rifle [single, burst]"};
        // A bare name joins the group of its modes, with the full name as its own mode label.
        QTest::newRow("bare name and a mode") << QStringList{m + "Pistol", m + "Pistol - overcharge"}
                                              << QStringList{"group Pistol [Pistol, overcharge]"};
        // Without " - ", the name is split at its last dash, so "Auto-rifle" and "Auto-cannon"
        // share the base "Auto".
        QTest::newRow("the last dash splits") << QStringList{m + "Auto-rifle", m + "Auto-cannon"}
                                              << QStringList{"group Auto [rifle, cannon]"};
        QTest::newRow("an unmarked profile is no mode") << QStringList{m + "Grenade - frag", "Grenade - krak"}
                                                        << QStringList{m + "Grenade - frag", "Grenade - krak"};
        // Two profiles with the same mode label stay as separate plain blocks.
        QTest::newRow("same mode twice never shares a group")
            << QStringList{m + "Gun - x", m + "Gun - x"} << QStringList{m + "Gun - x", m + "Gun - x"};
    }

    // Each profile gets strength i + 1 so the profiles differ; the title and headers come from the
    // ranged characteristics in column order.
    void groupingExamples() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, blocks);
        MathHammerScreenState state;
        for (int i = 0; i < names.size(); ++i)
            state.weaponProfiles.append(ranged(names[i], QString::number(i + 1)));
        const WeaponTable table = MathHammerWeaponTable::build(state);
        QVERIFY(!table.empty);
        QCOMPARE(table.title, QStringLiteral("Ranged Weapon Profiles"));
        QCOMPARE(table.headers, QStringList({"Range", "A", "BS", "S", "AP", "D"}));
        QCOMPARE(blockTitles(table), blocks);
    }

    // Keywords and Description do not become cells, and the remaining columns keep their order:
    // Range, A, Ld.
    void cellsCountsAndChips() {
        MathHammerScreenState state;
        auto heavy = weaponProfile(QStringLiteral("Heavy"), {{"Range", QStringLiteral("36\"")},
                                                             {"A", QString::fromUtf8("3 ■ 6 ")},
                                                             {"Keywords", QStringLiteral("Heavy, -, Blast")},
                                                             {"Description", QStringLiteral("x")},
                                                             {"Ld", QStringLiteral("6+")}});
        state.weaponProfiles = {heavy};
        state.profileCounts.insert(profileKey(*heavy), 3);
        WeaponTable table = MathHammerWeaponTable::build(state);
        QCOMPARE(table.blocks.size(), 1);
        const WeaponTableBlock& block = table.blocks[0];
        // The count of 3 stored under the profile's key is shown in the title as "(x3)".
        QCOMPARE(block.title, QStringLiteral("Heavy (x3)"));
        QStringList columns;
        for (const auto& cell : block.cells)
            columns.append(cell.column);
        QCOMPARE(columns, QStringList({"Range", "A", "Ld"}));
        // Range is the one cell here that is shown as not editable.
        QVERIFY(!block.cells[0].editable);
        // The value is split into lines before each "■", and surrounding spaces are trimmed, so "3
        // ■ 6 " gives "3" and "■ 6".
        QCOMPARE(block.cells[1].lines, QStringList({"3", QString::fromUtf8("■ 6")}));
        // Keywords are split at commas, and the lone "-" entry is dropped.
        QCOMPARE(block.keywordChips, QStringList({"Heavy", "Blast"}));
        // An edit marks every piece.
        state._editedValues.insert(profileKey(*heavy) + QStringLiteral("::A"), QString::fromUtf8("2 ■ 4"));
        table = MathHammerWeaponTable::build(state);
        QCOMPARE(table.blocks[0].cells[1].lines, QStringList({"2*", QString::fromUtf8("■ 4*")}));
        // With false as the second argument, the value gets no "*".
        QCOMPARE(MathHammerWeaponTable::cellLines(QStringLiteral("5"), false), QStringList({"5"}));
        // A profile with no Keywords characteristic yields no chips.
        QCOMPARE(MathHammerWeaponTable::keywordChips(*ranged(QStringLiteral("x"))), QStringList());
    }

    void noWeaponsOfTheTypeAndModesByPosition() {
        MathHammerScreenState state;
        const QString m = kMarker;
        state.weaponProfiles = {ranged(m + "Gun - a"), ranged(m + "Gun - b"), ranged(m + "Gun - c"),
                                melee(m + "Axe - x"), melee(m + "Axe - y")};
        // Chosen modes are keyed by block position: position 0 with index 2 selects the third Gun
        // mode, "Gun - c".
        state._selectedModeIndices.insert(0, 2);
        WeaponTable table = MathHammerWeaponTable::build(state);
        QCOMPARE(table.blocks[0].chosenMode, 2);
        QCOMPARE(table.blocks[0].profile->name, m + "Gun - c");
        // Melee: position 0 has two modes, so index 2 falls back to the first.
        state._isRanged = false;
        table = MathHammerWeaponTable::build(state);
        QCOMPARE(table.title, QStringLiteral("Melee Weapon Profiles"));
        QCOMPARE(table.headers[2], QStringLiteral("WS"));
        // The melee group at position 0 has only two modes, so index 2 is out of range and the
        // table shows mode 0, while the stored index stays 2 and is used again once the view is
        // back to ranged.
        QCOMPARE(table.blocks[0].chosenMode, 0);
        QCOMPARE(state._selectedModeIndices.value(0), 2);
        state._isRanged = true;
        QCOMPARE(MathHammerWeaponTable::build(state).blocks[0].chosenMode, 2);
        // No melee weapons at all: only the message; the groups stay.
        state.weaponProfiles = {ranged(m + "Gun - a"), ranged(m + "Gun - b")};
        state._isRanged = false;
        table = MathHammerWeaponTable::build(state);
        // With no melee profiles the table is empty with a message, yet the Gun group built from
        // the ranged profiles is still held in _groupedProfiles.
        QVERIFY(table.empty);
        QCOMPARE(table.emptyMessage, QStringLiteral("No melee weapons found"));
        QCOMPARE(state._groupedProfiles.size(), 1);
        // Removing every weapon keeps the card.
        state._isRanged = true;
        for (const auto& p : state.weaponProfiles)
            state._removedProfileKeys.insert(profileKey(*p));
        // Removing every profile by key leaves a non-empty table with no blocks, unlike the
        // no-weapons case above.
        table = MathHammerWeaponTable::build(state);
        QVERIFY(!table.empty);
        QVERIFY(table.blocks.isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestMathHammerHandOver)
#include "tst_mathhammer_hand_over.moc"
