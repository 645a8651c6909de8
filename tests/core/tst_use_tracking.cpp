// Use tracking of one-shot weapons and once-per-battle abilities: the tests
// that decide what is tracked, the holder search and use ids, the queries,
// the stored form, adding and taking back, the keys in the plain preferences
// store (side, legacy form, reset) and ids that must not become keys.

#include "utils/storage_utils.h"
#include "view_models/merged_units.h"
#include "view_models/use_tracking.h"

#include "selection_outline.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Builds a profile with the fixed id "p" and the given type name. An empty name adds no
// characteristic, so a test can build a profile that lacks a Keywords or Description
// characteristic altogether.
std::shared_ptr<Profile> profileWith(const QString& typeName, const QString& name, const QString& value) {
    auto profile = std::make_shared<Profile>();
    profile->id = QStringLiteral("p");
    profile->name = QStringLiteral("Profile");
    profile->typeName = typeName;
    if (!name.isEmpty())
        profile->characteristics.append(
            std::make_shared<Characteristic>(Characteristic{name, QStringLiteral("t"), value, false}));
    return profile;
}

// Turns a count map back into its stored text so that maps compare as plain strings. The decode
// rows show this form as comma-separated id:count pairs in insertion order.
QString entries(const UseCountMap& map) { return UseRules::encode(map); }

using Kind = UseTracking::Kind;
using Side = UseTracking::Side;

} // namespace

class TestUseTracking : public QObject {
    Q_OBJECT

private slots:
    // The rows show that the keyword must stand as a whole entry of the list. "Assault, One Shot"
    // and "Blast,  one shot " match, with blanks trimmed and case ignored, while "Assault,One
    // Shot", "One Shot Only", "-" and empty text do not.
    void oneShot_data() {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<bool>("oneShot");
        QTest::addColumn<bool>("weapon");
        QTest::newRow("listed with comma and blank") << "Ranged Weapons" << "Assault, One Shot" << true << true;
        QTest::newRow("any case, blanks trimmed") << "Ranged Weapons" << "Blast,  one shot " << true << true;
        QTest::newRow("comma without blank") << "Ranged Weapons" << "Assault,One Shot" << false << false;
        QTest::newRow("only begins with it") << "Ranged Weapons" << "One Shot Only" << false << false;
        QTest::newRow("a dash") << "Ranged Weapons" << "-" << false << false;
        QTest::newRow("empty") << "Ranged Weapons" << "" << false << false;
        // The keyword test accepts any type name, but isOneShotWeapon also needs a weapon type, so
        // "Abilities" gives true and then false.
        QTest::newRow("not a weapon") << "Abilities" << "One Shot" << true << false;
    }

    void oneShot() {
        QFETCH(QString, typeName);
        QFETCH(QString, keywords);
        const auto profile = profileWith(typeName, QStringLiteral("Keywords"), keywords);
        QTEST(UseRules::hasOneShotKeyword(*profile), "oneShot");
        QTEST(UseRules::isOneShotWeapon(*profile), "weapon");
        // A profile without a Keywords characteristic is not tracked.
        QVERIFY(!UseRules::hasOneShotKeyword(*profileWith(typeName, QStringLiteral("Range"), keywords)));
    }

    // "Once per battle" matches in any case, but a text that contains "once per battle round"
    // anywhere is refused, even when the plain phrase also appears earlier. Both "Abilities" and
    // "Unit ability" count as ability types; "Ranged Weapons" does not.
    void oncePerBattle_data() {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("once");
        QTest::addColumn<bool>("ability");
        QTest::newRow("once per battle") << "Abilities" << "Once per battle, at the start" << true << true;
        QTest::newRow("any case") << "Abilities" << "ONCE PER BATTLE" << true << true;
        QTest::newRow("once per battle round") << "Abilities" << "Once per battle round, ..." << false << false;
        QTest::newRow("both texts") << "Abilities" << "Once per battle. Once per battle round too" << false << false;
        QTest::newRow("a dash") << "Abilities" << "-" << false << false;
        QTest::newRow("lower-case ability type") << "Unit ability" << "once per battle" << true << true;
        QTest::newRow("not an ability") << "Ranged Weapons" << "once per battle" << true << false;
    }

    void oncePerBattle() {
        QFETCH(QString, typeName);
        QFETCH(QString, description);
        const auto profile = profileWith(typeName, QStringLiteral("Description"), description);
        QTEST(UseRules::hasOncePerBattleDescription(*profile), "once");
        QTEST(UseRules::isOncePerBattleAbility(*profile), "ability");
        // An empty name means the profile has no Description characteristic, so the phrase is
        // never looked for and the answer is false.
        QVERIFY(!UseRules::hasOncePerBattleDescription(*profileWith(typeName, QString(), description)));
    }

    // Indented lines nest under the line above. The last field of an S line becomes the
    // selection's id and the first field of a P line becomes the profile's id, as the expected use
    // ids below show.
    void holderSearchAndUseIds() {
        const auto root = selectionTree(QStringLiteral(
            "S Unit|unit|1|u\n"
            "  S Model|model|1|m\n"
            "    S Launcher|upgrade|1|l\n"
            "      P hk|Hunter-killer|Ranged Weapons|Keywords=One Shot\n"
            "  S Other|model|1|o\n"
            "    P ab|Oath|Abilities|Description=once per battle\n"));
        // The launcher sits two levels below the root, inside the first model; other is the root's
        // second child.
        const Selection& launcher = *root->selections()[0]->selections()[0];
        const Selection& other = *root->selections()[1];
        // By id.
        auto found = UseRules::findSelectionContainingProfile(*root, *launcher.profiles->at(0));
        QVERIFY(found);
        QCOMPARE(found->selection(), &launcher);
        QCOMPARE(UseRules::useId(root->id, *found, *launcher.profiles->at(0)),
                 QStringLiteral("u::") + launcher.entryId + QStringLiteral("::hk"));
        // By name and type name (another id).
        auto copy = std::make_shared<Profile>(*other.profiles->at(0));
        copy->id = QStringLiteral("elsewhere");
        found = UseRules::findSelectionContainingProfile(*root, *copy);
        QVERIFY(found);
        QCOMPARE(found->selection(), &other);
        // Same name, other type: none.
        copy->typeName = QStringLiteral("Rules");
        QVERIFY(!UseRules::findSelectionContainingProfile(*root, *copy));
        // An empty entry path takes the id.
        auto bare = selectionTree(QStringLiteral("S Bare|unit|1|b\n  P x|X|Abilities|\n"));
        // With entryId cleared, the selection's own id "b" fills the middle part: "top" + "b" +
        // "x" gives "top::b::x".
        bare->entryId.clear();
        QCOMPARE(UseRules::useId(QStringLiteral("top"), *bare, *bare->profiles->at(0)), QStringLiteral("top::b::x"));
    }

    // The "A u" line attaches unit a to unit u, and findAttachedUnits returns them as one merged
    // unit. The gun comes from the attached unit, yet its use id starts with the host's "u::".
    void mergedUnitUseIdsUseTheHostId() {
        const auto force = forceOf(QStringLiteral("S U|unit|1|u\n  P pu|U|Unit|M=6\n"
                                                  "S A|unit|1|a\n  A u\n  S Gun|upgrade|1|g\n"
                                                  "    P w|Gun|Ranged Weapons|Keywords=One Shot\n"));
        const MergedUnit unit = MergedUnits::findAttachedUnits(*force)[0];
        const Selection& gun = *force->selections()[1]->selections()[0];
        const auto holder = UseRules::findSelectionContainingProfile(unit, *gun.profiles->at(0));
        QVERIFY(holder);
        QCOMPARE(holder->selection(), &gun);
        const QString id = UseRules::useId(unit.id, *holder, *gun.profiles->at(0));
        QVERIFY(id.startsWith(QStringLiteral("u::")));
        UseCountMap weapons;
        weapons.insert(id, 1);
        // The stored use is found from the gun's own selection only because the merged unit's id
        // is passed as the root id; that id is the first part of every use id built here.
        QVERIFY(UseRules::hasUsedWeapons(weapons, gun, unit.id));
        QCOMPARE(UseRules::getUsedWeaponCountForSelection(weapons, gun, unit.id), 1);
    }

    void queries() {
        const auto root = selectionTree(QStringLiteral(
            "S Unit|unit|1|u\n"
            "  S Squad|model|3|m\n"
            "    P w|Missile|Ranged Weapons|Keywords=One Shot\n"
            "    P v|Bolter|Ranged Weapons|Keywords=Assault\n"
            "    S Gear|upgrade|1|g\n"
            "      P a|Oath|Abilities|Description=once per battle\n"
            "  S Single|model|0|s\n"
            "    P w2|Missile|Ranged Weapons|Keywords=One Shot\n"));
        const Selection& squad = *root->selections()[0];
        const Selection& gear = *squad.selections()[0];
        const Selection& single = *root->selections()[1];
        // The maximum follows the selection's count: the squad of 3 gives 3. The single model with
        // count 0 still gives 1, and the gear upgrade with count 1 gives 1.
        QCOMPARE(UseRules::getMaxWeaponCountForSelection(squad), 3);
        QCOMPARE(UseRules::getMaxWeaponCountForSelection(single), 1);
        QCOMPARE(UseRules::getMaxWeaponCountForSelection(gear), 1);

        UseCountMap weapons;
        QVERIFY(!UseRules::hasUsedWeapons(weapons, squad, root->id));
        weapons.insert(UseRules::useId(root->id, squad, *squad.profiles->at(1)), 2); // not one-shot
        QVERIFY(UseRules::hasUsedWeapons(weapons, squad, root->id));                // any weapon counts
        // Only one-shot weapons are counted here, so the Bolter's 2 adds nothing. Once the
        // Missile's 2 is stored, the result is 2.
        QCOMPARE(UseRules::getUsedWeaponCountForSelection(weapons, squad, root->id), 0);
        weapons.insert(UseRules::useId(root->id, squad, *squad.profiles->at(0)), 2);
        QCOMPARE(UseRules::getUsedWeaponCountForSelection(weapons, squad, root->id), 2);

        UseCountMap abilities;
        QVERIFY(!UseRules::hasUsedAbilities(abilities, squad, root->id));
        // The ability belongs to gear, a child of the squad and a grandchild of the root. Asking
        // from the squad or from the root finds it, so the query searches below the given
        // selection.
        abilities.insert(UseRules::useId(root->id, gear, *gear.profiles->at(0)), 1);
        QVERIFY(UseRules::hasUsedAbilities(abilities, squad, root->id)); // a grandchild's ability
        QVERIFY(UseRules::hasUsedAbilities(abilities, *root, root->id));
        // Asking with "other" builds ids that begin "other::", none of which were stored. The
        // single model has no ability, so asking from it finds nothing either.
        QVERIFY(!UseRules::hasUsedAbilities(abilities, squad, QStringLiteral("other")));
        QVERIFY(!UseRules::hasUsedAbilities(abilities, single, root->id));
    }

    // Each row decodes the text and encodes it again. The id ends at the last colon, so "a::b:x"
    // keeps "a::b" and, because x is no number, counts 1. A bare "a" also counts 1, but "a:" is
    // skipped, as are an empty id, counts of 0 or less, and empty parts. A repeated id keeps its
    // first position and takes the later count.
    void decode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("counts");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("use ids with ::") << "u::e::p:2,u::f::q:1" << "u::e::p:2,u::f::q:1";
        QTest::newRow("no colon counts 1") << "a" << "a:1";
        QTest::newRow("count not a number counts 1") << "a::b:x" << "a::b:1";
        QTest::newRow("colon first, last, count 0 or less skipped") << ":3,a:,a:0,b:-2,c:4" << "c:4";
        QTest::newRow("a duplicate replaces in place") << "a:1,b:2,a:3" << "a:3,b:2";
        QTest::newRow("empty parts skipped") << ",a:2,," << "a:2";
        // 99999999999999999 lies beyond the 32-bit int range, so it is held at 2147483647 instead
        // of being dropped or wrapping.
        QTest::newRow("huge counts clamped") << "a:99999999999999999" << "a:2147483647";
    }

    void decode() {
        QFETCH(QString, text);
        QTEST(entries(UseRules::decode(text)), "counts");
    }

    // The store key is built as used_<kind>_<side word>_<last loaded list id>. Each increment is
    // given a cap as its third argument; at the cap it returns false. Each decrement returns false
    // when the id has no count.
    void addAndTakeBack() {
        TempDataDir data;
        UseTracking::setLastLoadedListId(QStringLiteral("r1"));
        UseTracking tracking;
        const QString key = QStringLiteral("used_weapons_player1_r1");
        QVERIFY(tracking.increment(Kind::Weapons, QStringLiteral("x"), 2));
        QCOMPARE(PlainPreferences::getString(key), QStringLiteral("x:1"));
        QVERIFY(tracking.increment(Kind::Weapons, QStringLiteral("x"), 2));
        // At the cap nothing changes, but the map is saved again.
        PlainPreferences::setString(key, QStringLiteral("stale"));
        QVERIFY(!tracking.increment(Kind::Weapons, QStringLiteral("x"), 2));
        QCOMPARE(tracking.getWeaponUsedCount(QStringLiteral("x")), 2);
        QCOMPARE(PlainPreferences::getString(key), QStringLiteral("x:2"));
        QVERIFY(tracking.increment(Kind::Weapons, QStringLiteral("y"), 1));
        QVERIFY(tracking.decrement(Kind::Weapons, QStringLiteral("x")));
        QVERIFY(tracking.decrement(Kind::Weapons, QStringLiteral("x")));
        // The last take-back removes the entry.
        QVERIFY(!tracking.weaponCounts().contains(QStringLiteral("x")));
        QCOMPARE(PlainPreferences::getString(key), QStringLiteral("y:1"));
        QVERIFY(!tracking.decrement(Kind::Weapons, QStringLiteral("x")));
        QVERIFY(tracking.decrement(Kind::Weapons, QStringLiteral("y")));
        // Once every use is taken back, the key stays in the store holding empty text instead of
        // being removed. loadAndLegacyKeys relies on such an empty key to stop legacy counts from
        // coming back.
        QVERIFY(PlainPreferences::contains(key));
        QCOMPARE(PlainPreferences::getString(key), QString());
        // Abilities go to their own key and map.
        QVERIFY(tracking.increment(Kind::Abilities, QStringLiteral("a"), 1));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_abilities_player1_r1")), QStringLiteral("a:1"));
        QVERIFY(tracking.weaponCounts().isEmpty());
        // The opponent's side.
        tracking.setSide(Side::Opponent);
        tracking.save(Kind::Abilities);
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_abilities_opponent_r1")), QStringLiteral("a:1"));
    }

    // A fresh data directory has no last loaded list id, so the count stays in memory only. The
    // preferences file may not exist at all, hence the open is tried rather than verified.
    void withoutALastLoadedRosterNothingIsStored() {
        TempDataDir data;
        UseTracking tracking;
        QVERIFY(tracking.increment(Kind::Weapons, QStringLiteral("x"), 1));
        QCOMPARE(tracking.getWeaponUsedCount(QStringLiteral("x")), 1);
        QFile file(PlainPreferences::filePath());
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains("used_"));
    }

    // The current key is read when present, even when it holds empty text; the legacy key, which
    // carries no side word, is read only when the current key is absent.
    void loadAndLegacyKeys() {
        TempDataDir data;
        UseTracking tracking;
        // Only the legacy key: read.
        PlainPreferences::setString(QStringLiteral("used_weapons_r1"), QStringLiteral("old:2"));
        tracking.load(Kind::Weapons, QStringLiteral("r1"));
        QCOMPARE(entries(tracking.weaponCounts()), QStringLiteral("old:2"));
        // The current key wins.
        PlainPreferences::setString(QStringLiteral("used_weapons_player1_r1"), QStringLiteral("new:1"));
        tracking.load(Kind::Weapons, QStringLiteral("r1"));
        QCOMPARE(entries(tracking.weaponCounts()), QStringLiteral("new:1"));
        // A current key that is empty (every use taken back) does not bring the old counts back.
        PlainPreferences::setString(QStringLiteral("used_weapons_player1_r1"), QString());
        tracking.load(Kind::Weapons, QStringLiteral("r1"));
        QVERIFY(tracking.weaponCounts().isEmpty());
        // Garbage reads as far as it goes.
        PlainPreferences::setString(QStringLiteral("used_abilities_player1_r1"), QStringLiteral("::,:,a:b:c:,ok:3"));
        // restore loads both kinds for the roster. Of the ability text, only "ok:3" survives: the
        // parts before it are dropped one by one, and the valid part after them is still kept.
        tracking.restore(QStringLiteral("r1"));
        QCOMPARE(entries(tracking.abilityCounts()), QStringLiteral("ok:3"));
        // The opponent side reads its own key.
        tracking.setSide(Side::Opponent);
        tracking.restore(QStringLiteral("r1"));
        QVERIFY(tracking.abilityCounts().isEmpty());
        QCOMPARE(entries(tracking.weaponCounts()), QStringLiteral("old:2")); // legacy key again
    }

    // The roster's current keys for both kinds and its legacy keys are all written, together with
    // one opponent key for r1 and one player key for r2, to show which of them reset removes.
    void resetRemovesThePlayerAndLegacyKeys() {
        TempDataDir data;
        for (const char* key : {"used_weapons_player1_r1", "used_abilities_player1_r1", "used_weapons_r1",
                                "used_abilities_r1", "used_weapons_opponent_r1", "used_weapons_player1_r2"})
            PlainPreferences::setString(QString::fromLatin1(key), QStringLiteral("a:1"));
        UseTracking tracking;
        tracking.restore(QStringLiteral("r1"));
        QVERIFY(!tracking.weaponCounts().isEmpty());
        // reset empties both in-memory maps and removes the player's current and legacy keys for
        // r1 only.
        tracking.reset(QStringLiteral("r1"));
        QVERIFY(tracking.weaponCounts().isEmpty());
        QVERIFY(tracking.abilityCounts().isEmpty());
        for (const char* key : {"used_weapons_player1_r1", "used_abilities_player1_r1", "used_weapons_r1",
                                "used_abilities_r1"})
            QVERIFY2(!PlainPreferences::contains(QString::fromLatin1(key)), key);
        // The tracker is on the player's side, so the opponent's key for the same roster and the
        // player's key for another roster both survive.
        QVERIFY(PlainPreferences::contains(QStringLiteral("used_weapons_opponent_r1")));
        QVERIFY(PlainPreferences::contains(QStringLiteral("used_weapons_player1_r2")));
    }

    // The opened roster's taps are saved under that roster even when
    // "last_loaded_list_id" still names another (its write failed): the other
    // roster's counts are never overwritten.
    void tapsAreSavedForTheRosterRestoredOrReset_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("restored") << false;
        QTest::newRow("reset") << true;
    }
    // Whichever of reset or restore is called names the tracked roster, so the tap is stored under
    // "opened" even though last_loaded_list_id still says "earlier", whose "e:1" stays untouched.
    void tapsAreSavedForTheRosterRestoredOrReset() {
        QFETCH(bool, reset);
        TempDataDir data;
        UseTracking::setLastLoadedListId(QStringLiteral("earlier"));
        PlainPreferences::setString(QStringLiteral("used_weapons_player1_earlier"), QStringLiteral("e:1"));
        UseTracking tracking;
        if (reset)
            tracking.reset(QStringLiteral("opened"));
        else
            tracking.restore(QStringLiteral("opened"));
        QCOMPARE(tracking.trackedRosterId(), QStringLiteral("opened"));
        tracking.increment(Kind::Weapons, QStringLiteral("o"), 1);
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_weapons_player1_opened")), QStringLiteral("o:1"));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_weapons_player1_earlier")), QStringLiteral("e:1"));
    }

    // switchSide saves the side being left, then takes the new side and roster and loads their
    // counts. "m:1" is written under player1_mine before the opponent's "t:1" is loaded.
    void switchingSidesSavesThenRestores() {
        TempDataDir data;
        UseTracking::setLastLoadedListId(QStringLiteral("mine"));
        PlainPreferences::setString(QStringLiteral("used_weapons_opponent_theirs"), QStringLiteral("t:1"));
        UseTracking tracking;
        tracking.increment(Kind::Weapons, QStringLiteral("m"), 1);
        tracking.switchSide(Side::Opponent, QStringLiteral("theirs"));
        // "last_loaded_list_id" keeps naming the player's own roster.
        QCOMPARE(UseTracking::lastLoadedListId(), QStringLiteral("mine"));
        QCOMPARE(tracking.trackedRosterId(), QStringLiteral("theirs"));
        QCOMPARE(entries(tracking.weaponCounts()), QStringLiteral("t:1"));
        // A use on the opponent's side is saved under the opponent's roster.
        tracking.increment(Kind::Weapons, QStringLiteral("u"), 1);
        // The new use is appended after the loaded entry, giving "t:1,u:1" under the opponent's
        // key, while the player's key still holds "m:1".
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_weapons_opponent_theirs")), QStringLiteral("t:1,u:1"));
        QCOMPARE(PlainPreferences::getString(QStringLiteral("used_weapons_player1_mine")), QStringLiteral("m:1"));
        QVERIFY(!PlainPreferences::contains(QStringLiteral("used_weapons_opponent_mine")));
        tracking.switchSide(Side::Player, QStringLiteral("mine"));
        QCOMPARE(entries(tracking.weaponCounts()), QStringLiteral("m:1"));
        // An opponent set only by faction: nothing is re-keyed or loaded.
        tracking.switchSide(Side::Opponent, std::nullopt);
        QCOMPARE(UseTracking::lastLoadedListId(), QStringLiteral("mine"));
        // Switching with no roster id leaves the tracker on the player's roster, so the player's
        // "m:1" is what remains in memory.
        QCOMPARE(entries(tracking.weaponCounts()), QStringLiteral("m:1"));
    }

    // Each row is a roster id that holds a slash, is "..", is empty or holds a blank; none of them
    // may become part of a store key.
    void idsThatAreNotPlainNeverBecomeKeys_data() {
        QTest::addColumn<QString>("rosterId");
        QTest::newRow("a group separator") << "a/b";
        QTest::newRow("parent") << "..";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "a b";
    }

    // The count is still kept in memory and a log line reports the refusal. Reset and restore with
    // the same id then leave the map empty, and both key builders give no key at all.
    void idsThatAreNotPlainNeverBecomeKeys() {
        QFETCH(QString, rosterId);
        TempDataDir data;
        RecordingLog log;
        UseTracking::setLastLoadedListId(rosterId);
        UseTracking tracking;
        QVERIFY(tracking.increment(Kind::Weapons, QStringLiteral("x"), 1));
        QCOMPARE(tracking.getWeaponUsedCount(QStringLiteral("x")), 1); // kept in memory
        QVERIFY(log.mentions(QStringLiteral("not a plain id")));
        tracking.reset(rosterId);
        tracking.restore(rosterId);
        QVERIFY(tracking.weaponCounts().isEmpty());
        QVERIFY(!UseTracking::storeKey(Kind::Weapons, Side::Player, rosterId));
        QVERIFY(!UseTracking::legacyStoreKey(Kind::Abilities, rosterId));
        // Searching the whole file for "used_" covers every key the tracker could have written,
        // whatever its kind, side or legacy form.
        QFile file(PlainPreferences::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("used_"));
    }

    // Replacing the preferences file with a folder makes every read and write of the store fail.
    // The second increment still raises x from 1 to 2 in memory, but restore, unable to read,
    // leaves the maps empty.
    void anUnusableStoreKeepsTheCountsInMemory() {
        TempDataDir data;
        UseTracking::setLastLoadedListId(QStringLiteral("r1"));
        UseTracking tracking;
        tracking.increment(Kind::Weapons, QStringLiteral("x"), 3);
        // A folder where the preferences file should be: the store can be
        // neither read nor written.
        QVERIFY(QFile::remove(PlainPreferences::filePath()));
        QVERIFY(QDir().mkpath(PlainPreferences::filePath()));
        tracking.increment(Kind::Weapons, QStringLiteral("x"), 3);
        QCOMPARE(tracking.getWeaponUsedCount(QStringLiteral("x")), 2);
        tracking.restore(QStringLiteral("r1"));
        QVERIFY(tracking.weaponCounts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUseTracking)
#include "tst_use_tracking.moc"
