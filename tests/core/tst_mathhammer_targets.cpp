/*
 * Tests target listing and weapon-profile handling in MathHammerScreenState. Built-in targets are
 * checked for order and fixed stats, and custom target JSON records for hiding, naming, defaults,
 * modifier options, wrong JSON kinds and warning logs. The static option parsers are tested
 * directly on their strings. Characteristic look-up is checked through profile keys and the edit
 * map keyed on them. The last tests cover grouping "➤ "-marked weapon modes by base name, and
 * regrouping with counts, removals and the ranged/melee switch.
 */
#include "view_models/mathhammer_screen_state.h"

#include "calculator_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Collects target names in list order, so ordering can be checked with one QCOMPARE.
QStringList names(const QList<TargetProfile>& targets) {
    QStringList list;
    for (const auto& t : targets)
        list.append(t.name);
    return list;
}

// The six built-ins in the order _targetDefinitions lists them; hiddenAndCustom also uses this
// list to hide every one.
const QStringList kBuiltInNames{"Light Infantry", "Elite Infantry", "Heavy Infantry",
                                "Light Vehicle",  "Heavy Vehicle",  "Titanic Vehicle"};

// Renders each group as "key = mode | mode" in map order, e.g. "Rifle::1 = ➤ Rifle - single | ➤
// Rifle - burst".
QStringList groupNames(const OrderedMap<ProfileList>& groups) {
    QStringList out;
    for (const auto& [key, members] : groups.entries()) {
        QStringList modes;
        for (const auto& p : members)
            modes.append(p->name);
        out.append(key + " = " + modes.join(" | "));
    }
    return out;
}

// A minimal weapon profile with a Range (24" unless given) and A of 1.
std::shared_ptr<Profile> named(const QString& name, const QString& range = "24\"") {
    return weaponProfile(name, {{"Range", range}, {"A", "1"}});
}

} // namespace

class TestMathHammerTargets : public QObject {
    Q_OBJECT
private slots:
    // The titanic target is index 5 of the fixed built-in order. Built-ins leave their modifier
    // optionals empty (operator! on an empty optional is true), while the OrDefault accessors
    // still give "all" and "always".
    void builtIns() {
        MathHammerScreenState state;
        const QList<TargetProfile> targets = state._targetDefinitions();
        QCOMPARE(names(targets), kBuiltInNames);
        const TargetProfile& titanic = targets[5];
        QCOMPARE(titanic.number, 1);
        QCOMPARE(titanic.toughness, 11);
        QCOMPARE(titanic.wounds, 28);
        QCOMPARE(titanic.save, 3);
        QCOMPARE(titanic.invul, 5);
        QCOMPARE(titanic.keywords, QStringList({"Vehicle", "Character", "Titanic"}));
        QCOMPARE(targets[2].invul, 4);
        QCOMPARE(targets[0].number, 20);
        for (const auto& t : targets) {
            QVERIFY(!t.isCustom);
            QVERIFY(!t.hitModifier && !t.woundModifier && !t.apModifier);
            QCOMPARE(t.hitModifierTypeOrDefault(), QStringLiteral("all"));
            QCOMPARE(t.woundModifierConditionOrDefault(), QStringLiteral("always"));
        }
    }

    // Hiding every built-in empties the list. The custom records are then pushed in order, at
    // indices 0 to 3.
    void hiddenAndCustom() {
        MathHammerScreenState state;
        for (const QString& n : kBuiltInNames)
            state._hiddenDefaultTargets.insert(n);
        QVERIFY(state._targetDefinitions().isEmpty());
        state._customTargets.push_back(OrderedJson::parse("{\"name\":\"A\",\"hidden\":true}"));
        state._customTargets.push_back(OrderedJson::parse("{\"name\":\"Elite Infantry\"}"));
        state._customTargets.push_back(OrderedJson::parse("{\"name\":\"C\",\"hidden\":\"true\"}"));
        state._customTargets.push_back(OrderedJson::parse("{\"number\":3}"));
        const QList<TargetProfile> targets = state._targetDefinitions();
        // A hidden; a name like a hidden built-in stays; "hidden" as text does not hide.
        QCOMPARE(names(targets), QStringList({"Elite Infantry", "C", "Custom Target 4"}));
        // customIndex keeps the record's position in _customTargets rather than its position in
        // the list. Skipping hidden "A" at index 0 makes the indices 1, 2 and 3, and the nameless
        // record at index 3 is named "Custom Target 4".
        QCOMPARE(targets[0].customIndex, std::optional<int>(1));
        QCOMPARE(targets[1].customIndex, std::optional<int>(2));
        QCOMPARE(targets[2].customIndex, std::optional<int>(3));
        QVERIFY(targets[0].isCustom);
        // A custom profile holds every key, with the defaults.
        const TargetProfile& t = targets[2];
        QCOMPARE(t.number, 3);
        QCOMPARE(t.toughness, 1);
        QCOMPARE(t.wounds, 1);
        QCOMPARE(t.save, 6);
        QCOMPARE(t.invul, 0);
        QCOMPARE(t.feelNoPain, 0);
        QCOMPARE(t.damageModifier, 0);
        // Unlike built-ins, a custom target fills its optionals with explicit 0, "all" and
        // "always".
        QCOMPARE(t.hitModifier, std::optional<int>(0));
        QCOMPARE(t.hitModifierType, std::optional<QString>("all"));
        QCOMPARE(t.woundModifier, std::optional<int>(0));
        QCOMPARE(t.woundModifierType, std::optional<QString>("all"));
        QCOMPARE(t.woundModifierCondition, std::optional<QString>("always"));
        QCOMPARE(t.apModifier, std::optional<int>(0));
        QCOMPARE(t.apModifierType, std::optional<QString>("all"));
        QCOMPARE(t.keywords, QStringList({"Custom"}));
    }

    // A keywords array replaces the default "Custom" even when empty. A missing keywords member,
    // or one that is text, gives "Custom". Option strings match case-sensitively, so "Always" and
    // "Melee_only" fall back to 0, "all" and "always", as do options of number or null kind.
    void customOptions_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("hit");
        QTest::addColumn<QString>("hitType");
        QTest::addColumn<int>("wound");
        QTest::addColumn<QString>("woundType");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("ap");
        QTest::addColumn<QString>("apType");
        QTest::addColumn<QStringList>("keywords");
        QTest::newRow("hit always, AP ranged only")
            << "{\"hitModifierOption\":\"always\",\"apModifierOption\":\"ranged_only\",\"keywords\":[\"Monster\"]}"
            << -1 << "all" << 0 << "all" << "always" << -1 << "ranged" << QStringList({"Monster"});
        QTest::newRow("wound melee_s_gte_t")
            << "{\"woundModifierOption\":\"melee_s_gte_t\",\"keywords\":[]}" << 0 << "all" << -1 << "melee"
            << "s_gte_t" << 0 << "all" << QStringList();
        QTest::newRow("unknown options") << "{\"woundModifierOption\":\"Always\",\"hitModifierOption\":\"Melee_only\"}"
                                         << 0 << "all" << 0 << "all" << "always" << 0 << "all"
                                         << QStringList({"Custom"});
        QTest::newRow("no options") << "{}" << 0 << "all" << 0 << "all" << "always" << 0 << "all"
                                    << QStringList({"Custom"});
        QTest::newRow("options of the wrong kind")
            << "{\"hitModifierOption\":1,\"woundModifierOption\":null,\"keywords\":\"Infantry\"}" << 0 << "all" << 0
            << "all" << "always" << 0 << "all" << QStringList({"Custom"});
    }
    // Built-ins come first and the record is the only custom one, so last() is the target read
    // from it.
    void customOptions() {
        QFETCH(QString, record);
        QFETCH(int, hit);
        QFETCH(QString, hitType);
        QFETCH(int, wound);
        QFETCH(QString, woundType);
        QFETCH(QString, condition);
        QFETCH(int, ap);
        QFETCH(QString, apType);
        QFETCH(QStringList, keywords);
        MathHammerScreenState state;
        state._customTargets.push_back(OrderedJson::parse(record.toStdString()));
        const TargetProfile t = state._targetDefinitions().last();
        QCOMPARE(t.hitModifierOrDefault(), hit);
        QCOMPARE(t.hitModifierTypeOrDefault(), hitType);
        QCOMPARE(t.woundModifierOrDefault(), wound);
        QCOMPARE(t.woundModifierTypeOrDefault(), woundType);
        QCOMPARE(t.woundModifierConditionOrDefault(), condition);
        QCOMPARE(t.apModifierOrDefault(), ap);
        QCOMPARE(t.apModifierTypeOrDefault(), apType);
        QCOMPARE(t.keywords, keywords);
    }

    // A wound option of the form type_condition gives -1 with that type and condition. "none" and
    // any other string give 0, "all" and "always"; "always" is a hit option value and is unknown
    // here.
    void optionParsers_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("condition");
        QTest::newRow("none") << "none" << 0 << "all" << "always";
        QTest::newRow("all_always") << "all_always" << -1 << "all" << "always";
        QTest::newRow("all_s_gt_t") << "all_s_gt_t" << -1 << "all" << "s_gt_t";
        QTest::newRow("all_s_gte_t") << "all_s_gte_t" << -1 << "all" << "s_gte_t";
        QTest::newRow("ranged_always") << "ranged_always" << -1 << "ranged" << "always";
        QTest::newRow("ranged_s_gt_t") << "ranged_s_gt_t" << -1 << "ranged" << "s_gt_t";
        QTest::newRow("ranged_s_gte_t") << "ranged_s_gte_t" << -1 << "ranged" << "s_gte_t";
        QTest::newRow("melee_always") << "melee_always" << -1 << "melee" << "always";
        QTest::newRow("melee_s_gt_t") << "melee_s_gt_t" << -1 << "melee" << "s_gt_t";
        QTest::newRow("melee_s_gte_t") << "melee_s_gte_t" << -1 << "melee" << "s_gte_t";
        QTest::newRow("Always") << "Always" << 0 << "all" << "always";
        QTest::newRow("always (hit option)") << "always" << 0 << "all" << "always";
    }
    void optionParsers() {
        QFETCH(QString, option);
        QFETCH(int, modifier);
        QFETCH(QString, type);
        QFETCH(QString, condition);
        const auto w = MathHammerScreenState::_parseWoundModifierOption(option);
        QCOMPARE(w.modifier, modifier);
        QCOMPARE(w.type, type);
        QCOMPARE(w.condition, condition);
    }

    // The hit parser knows "always" (-1, "all") and the melee_only and ranged_only variants, which
    // set the type. Matching is case-sensitive, so "Ranged_only" gives 0 and "all".
    void hitOptionParser() {
        using S = MathHammerScreenState;
        QCOMPARE(S::_parseHitModifierOption("none").modifier, 0);
        QCOMPARE(S::_parseHitModifierOption("always").modifier, -1);
        QCOMPARE(S::_parseHitModifierOption("always").type, QStringLiteral("all"));
        QCOMPARE(S::_parseHitModifierOption("melee_only").type, QStringLiteral("melee"));
        QCOMPARE(S::_parseHitModifierOption("ranged_only").type, QStringLiteral("ranged"));
        QCOMPARE(S::_parseHitModifierOption("Ranged_only").modifier, 0);
        QCOMPARE(S::_parseHitModifierOption("Ranged_only").type, QStringLiteral("all"));
    }

    // Members of the wrong JSON kind count as absent and are logged; the record is kept.
    void wrongKinds_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("logged");
        // Text, fractions, null and booleans fall back to the default number 1 with a warning.
        // "2.0" is whole and reads as 2 silently, and a negative whole number is kept as given.
        QTest::newRow("text") << "\"5\"" << 1 << true;
        QTest::newRow("fraction") << "2.5" << 1 << true;
        QTest::newRow("null") << "null" << 1 << true;
        QTest::newRow("boolean") << "true" << 1 << true;
        QTest::newRow("zero fraction") << "2.0" << 2 << false;
        QTest::newRow("whole") << "7" << 7 << false;
        QTest::newRow("negative") << "-3" << -3 << false;
    }
    void wrongKinds() {
        QFETCH(QString, value);
        QFETCH(int, number);
        QFETCH(bool, logged);
        RecordingLog log;
        MathHammerScreenState state;
        // The value is spliced into the record text, so each row tests one JSON kind for "number"
        // while "toughness" stays valid.
        const std::string text = "{\"name\":\"Odd\",\"number\":" + value.toStdString() + ",\"toughness\":4}";
        state._customTargets.push_back(OrderedJson::parse(text));
        // A copy of the record is taken before listing, so the compare below shows that reading a
        // record does not rewrite it.
        const OrderedJson stored = state._customTargets[0];
        TargetProfile t = state._targetDefinitions().last();
        t = state._targetDefinitions().last(); // logged once, not at every listing
        QCOMPARE(t.number, number);
        // Toughness still reads 4, so a bad member spoils only itself.
        QCOMPARE(t.toughness, 4);
        QCOMPARE(state._customTargets[0], stored);
        // Only warnings are counted, and the one warning must name the offending member in quotes.
        const QStringList warnings = log.messages(LoggingService::Level::Warning);
        QCOMPARE(warnings.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY(warnings[0].contains("\"number\""));
        // A negative count reads as 0 in the calculation.
        QCOMPARE(t.modelCount(), std::max(0, number));
    }

    // A record that is a JSON array, not an object, still lists as a default target named after
    // its position, with one warning.
    void recordThatIsNoObject() {
        RecordingLog log;
        MathHammerScreenState state;
        state._customTargets.push_back(OrderedJson::parse("[1,2]"));
        const TargetProfile t = state._targetDefinitions().last();
        QCOMPARE(t.name, QStringLiteral("Custom Target 1"));
        QCOMPARE(t.number, 1);
        QCOMPARE(t.keywords, QStringList({"Custom"}));
        QCOMPARE(log.messages(LoggingService::Level::Warning).size(), 1);
    }

    // Characteristic look-up and profile key.
    void lookup() {
        // The key is the name followed by "::Name:value" for each characteristic. Keywords are
        // left out, so the rifle key holds only Range and A, and a profile with only Description
        // gives "Bare::".
        MathHammerScreenState state;
        const auto rifle = weaponProfile("Bolt rifle", {{"Range", "24"}, {"A", "2"}, {"Keywords", "Rapid Fire 1"}});
        const QString key = MathHammerScreenState::_getProfileKey(*rifle);
        QCOMPARE(key, QStringLiteral("Bolt rifle::Range:24::A:2"));
        QCOMPARE(MathHammerScreenState::_getProfileKey(*weaponProfile("Bare", {{"Description", "x"}})),
                 QStringLiteral("Bare::"));
        // Edits are keyed by profile key, "::" and the characteristic name, here "Bolt
        // rifle::Range:24::A:2::A".
        state._editedValues.insert(key + "::A", "3");
        QCOMPARE(state._getCharacteristicValue(*rifle, "A"), QStringLiteral("3"));
        // The key comes from the profile's own characteristics, so the stored edit leaves it
        // unchanged.
        QCOMPARE(MathHammerScreenState::_getProfileKey(*rifle), key);
        // A characteristic the profile lacks: the edit, else "-".
        QCOMPARE(state._getCharacteristicValue(*rifle, "S"), QStringLiteral("-"));
        state._editedValues.insert(key + "::S", "5");
        QCOMPARE(state._getCharacteristicValue(*rifle, "S"), QStringLiteral("5"));
        // A null edit is no edit.
        state._editedValues.insert(key + "::Range", QString());
        QCOMPARE(state._getCharacteristicValue(*rifle, "Range"), QStringLiteral("24"));
        // Two of one name: the first; names compare with case.
        const auto twice = weaponProfile("Twice", {{"A", "1"}, {"A", "2"}});
        QCOMPARE(state._getCharacteristicValue(*twice, "A"), QStringLiteral("1"));
        QCOMPARE(state._getCharacteristicValue(*twice, "a"), QStringLiteral("-"));
    }

    // Weapon-mode grouping.
    void grouping_data() {
        // Group keys are the base name without the marker, plus "::n". n counts repeats, so a
        // second pass through the same modes opens "Rifle::2". A bare marked name joins its dashed
        // modes, and a dash without spaces still splits, giving base "Auto".
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QStringList>("groups");
        const QString m = QString::fromUtf8("➤ ");
        QTest::newRow("one group") << QStringList({m + "Rifle - single", m + "Rifle - burst"})
                                   << QStringList({"Rifle::1 = " + m + "Rifle - single | " + m + "Rifle - burst"});
        QTest::newRow("repeated modes")
            << QStringList({m + "Rifle - single", m + "Rifle - burst", m + "Rifle - single", m + "Rifle - burst"})
            << QStringList({"Rifle::1 = " + m + "Rifle - single | " + m + "Rifle - burst",
                            "Rifle::2 = " + m + "Rifle - single | " + m + "Rifle - burst"});
        QTest::newRow("bare and mode") << QStringList({m + "Pistol", m + "Pistol - overcharge"})
                                       << QStringList({"Pistol::1 = " + m + "Pistol | " + m + "Pistol - overcharge"});
        QTest::newRow("last dash splits") << QStringList({m + "Auto-rifle", m + "Auto-cannon"})
                                          << QStringList({"Auto::1 = " + m + "Auto-rifle | " + m + "Auto-cannon"});
    }
    void grouping() {
        QFETCH(QStringList, profiles);
        QFETCH(QStringList, groups);
        ProfileList list;
        for (const QString& n : profiles)
            list.append(named(n));
        QCOMPARE(groupNames(MathHammerScreenState::_groupProfilesByBaseName(list)), groups);
    }

    // "krak" is unmarked, while "frag" and "Lone" are marked but have no partner mode, so only the
    // Rifle pair forms a group. The count of 3 is keyed by burst's profile key.
    void regrouping() {
        MathHammerScreenState state;
        const QString m = QString::fromUtf8("➤ ");
        const auto frag = named(m + "Grenade - frag");
        const auto krak = named("Grenade - krak");
        const auto single = named(m + "Rifle - single");
        const auto burst = named(m + "Rifle - burst");
        const auto lone = named(m + "Lone - mode");
        state.weaponProfiles = {krak, frag, single, burst, lone};
        state.profileCounts.insert(MathHammerScreenState::_getProfileKey(*burst), 3);
        QVERIFY(state.regroupProfiles());
        QCOMPARE(state._groupedProfiles.size(), 1);
        QCOMPARE(state._groupedProfiles[0], ProfileList({single, burst}));
        // Single marked profiles first, then unmarked ones.
        QCOMPARE(state._ungroupedProfiles, ProfileList({frag, lone, krak}));
        // The count suffix comes from profileCounts. With the second argument true, the marker and
        // mode part are dropped. single has no count, so it gets no suffix.
        QCOMPARE(state._getProfileDisplayName(*burst), m + "Rifle - burst (x3)");
        QCOMPARE(state._getProfileDisplayName(*burst, true), QStringLiteral("Rifle (x3)"));
        QCOMPARE(state._getProfileDisplayName(*single, true), QStringLiteral("Rifle"));
        // No melee weapons: false, lists unchanged.
        state._isRanged = false;
        // Every named profile has a 24" Range, so melee mode finds no weapons; regroupProfiles
        // returns false and leaves the previous grouping in place.
        QVERIFY(!state.regroupProfiles());
        QCOMPARE(state._groupedProfiles.size(), 1);
        // Removing a group's modes.
        state._isRanged = true;
        // With both Rifle modes removed, no group remains and the ungrouped list is unchanged.
        state._removedProfileKeys.insert(MathHammerScreenState::_getProfileKey(*single));
        state._removedProfileKeys.insert(MathHammerScreenState::_getProfileKey(*burst));
        QVERIFY(state.regroupProfiles());
        QVERIFY(state._groupedProfiles.isEmpty());
        QCOMPARE(state._ungroupedProfiles, ProfileList({frag, lone, krak}));
    }
};

QTEST_MAIN(TestMathHammerTargets)
#include "tst_mathhammer_targets.moc"
