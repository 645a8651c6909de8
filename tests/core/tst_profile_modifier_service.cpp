// Profile-targeting modifiers: the value rules of each modifier type,
// annotations, and the target selection and profiles chosen by scope and
// affects text (tests/fixtures/rules/profiles_roster.xml).

#include "rules/profile_modifier_service.h"

#include "index_records.h"
#include "rules/rules_engine.h"
#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Builds a modifier through IndexRecords, then sets its affects path and optional scope. A
// std::nullopt scope is how the target rows express "-", no scope at all. Callers dereference the
// returned shared_ptr.
std::shared_ptr<Modifier> modifier(const QString& type, const QString& field, const QString& value,
                                   const QString& affects,
                                   const std::optional<QString>& scope = std::nullopt) {
    auto made = IndexRecords::modifier(type, field, value);
    made->affects = affects;
    made->scope = scope;
    return made;
}

} // namespace

// Tests that apply one modifier to a fixture roster and read the changed records back. The service
// edits the tree in place, so every check looks at the same Profile and Characteristic objects it
// was given.
class TestProfileModifierService : public QObject {
    Q_OBJECT

    RulesContext context;
    // Members are initialised in declaration order, so context is already constructed when the
    // engine is handed a reference to it.
    RulesEngine engine{context};
    // Replaced in init() before every test function and every data row, so edits made by one row
    // never reach the next.
    std::shared_ptr<ArmyList> roster;

    // Looks a selection up by id in the current roster. profileOf dereferences both that result
    // and its first profile, so the ids used must exist and carry at least one profile.
    Selection* selection(const QString& id) const { return findSelection(*roster, id); }
    Profile& profileOf(const QString& id) const { return *selection(id)->profiles->first(); }

    // Runs the service on one selection. It passes the roster's forces, the engine's parent lookup
    // and a top-level selection that defaults to U. U is also where the model scope lands when no
    // model is found above.
    void apply(const Modifier& applied, const QString& selectionId,
               const QString& topId = QStringLiteral("U")) {
        ProfileModifierService::handleProfileModifier(*selection(selectionId), applied, roster->forces(),
                                                      &RulesEngine::getParentSelection, *selection(topId));
    }

private slots:
    // The fixture is loaded again and made current in the context, so the rules engine and the
    // tests see the same roster.
    void init() {
        roster = loadRulesRoster(QStringLiteral("profiles_roster.xml"));
        context.setCurrentArmyList(roster);
    }

    // --- Value rules ------------------------------------------------------------

    void valueRules_data() {
        QTest::addColumn<QString>("name"); // characteristic name (WS and BS are skills)
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("modified");

        // Skills read as the number before '+' and keep the '+'. 3+ plus 1 gives 4+: increment
        // raises the number itself, not the quality of the roll.
        QTest::newRow("BS 3+ +1") << "BS"
                                  << "3+"
                                  << "increment"
                                  << "1"
                                  << "4+" << true;
        // Skill results are held between 2 and 6. 3 - 2 = 1 becomes 2+, and 4 + 5 = 9 becomes 6+
        // in the next row.
        QTest::newRow("BS 3+ -2 stops at 2+") << "BS"
                                              << "3+"
                                              << "decrement"
                                              << "2"
                                              << "2+" << true;
        QTest::newRow("BS 4+ +5 stops at 6+") << "BS"
                                              << "4+"
                                              << "increment"
                                              << "5"
                                              << "6+" << true;
        QTest::newRow("WS 5+ -1") << "WS"
                                  << "5+"
                                  << "decrement"
                                  << "1"
                                  << "4+" << true;
        // A skill that cannot be read counts as 6, so N/A minus 1 gives 5+. In the next row a
        // skill without '+' gains one: 3 + 1 gives 4+.
        QTest::newRow("unreadable skill counts 6") << "BS"
                                                   << "N/A"
                                                   << "decrement"
                                                   << "1"
                                                   << "5+" << true;
        QTest::newRow("skill without plus") << "WS"
                                            << "3"
                                            << "increment"
                                            << "1"
                                            << "4+" << true;
        // Dice keep their die and change only the bonus. D6 +1 gives D6+1, D6+1 +1 gives D6+2, and
        // D3+0 +1 gives D3+1. A value with two bonuses, D6+1+1, is left as it was yet is still
        // marked modified.
        QTest::newRow("D6 +1") << "D"
                               << "D6"
                               << "increment"
                               << "1"
                               << "D6+1" << true;
        QTest::newRow("D6+1 +1") << "D"
                                 << "D6+1"
                                 << "increment"
                                 << "1"
                                 << "D6+2" << true;
        QTest::newRow("D6+1+1 is left") << "D"
                                        << "D6+1+1"
                                        << "increment"
                                        << "1"
                                        << "D6+1+1" << true;
        QTest::newRow("D3+0 +1") << "D"
                                 << "D3+0"
                                 << "increment"
                                 << "1"
                                 << "D3+1" << true;
        // Plain numbers keep their trailing text: 24" + 2 gives 26". On a characteristic that is
        // not a skill, the '+' is dropped: A of 3+ plus 1 gives 4.
        QTest::newRow("range 24\" +2") << "Range"
                                       << "24\""
                                       << "increment"
                                       << "2"
                                       << "26\"" << true;
        QTest::newRow("3+ of another characteristic") << "A"
                                                      << "3+"
                                                      << "increment"
                                                      << "1"
                                                      << "4" << true;
        QTest::newRow("0 +1") << "A"
                              << "0"
                              << "increment"
                              << "1"
                              << "1" << true;
        // Empty counts as 0, so 0 + 3 = 3. Text that cannot be read at all, like Melee, also ends
        // as the increment alone: 1.
        QTest::newRow("empty +3") << "A"
                                  << ""
                                  << "increment"
                                  << "3"
                                  << "3" << true;
        QTest::newRow("unreadable +1") << "A"
                                       << "Melee"
                                       << "increment"
                                       << "1"
                                       << "1" << true;
        // The row expects 4: the parts 2 and +1 make 3, plus the increment 1.
        QTest::newRow("two parts +1") << "A"
                                      << "2, +1"
                                      << "increment"
                                      << "1"
                                      << "4" << true;
        // A modifier value that is not a number leaves 4 in place but still marks both the
        // characteristic and the profile modified.
        QTest::newRow("modifier value not a number") << "A"
                                                     << "4"
                                                     << "increment"
                                                     << "one"
                                                     << "4" << true;
        // Increment adds the signed value: -1 + -1 = -2, written with its minus sign.
        QTest::newRow("negative result keeps its sign") << "AP"
                                                        << "-1"
                                                        << "increment"
                                                        << "-1"
                                                        << "-2" << true;
        // Decrement mirrors increment. 4 - 1 = 3, 12" - 2 = 10" with the inch mark kept, and empty
        // counts as 0, so it becomes -1.
        QTest::newRow("decrement 4 -1") << "A"
                                        << "4"
                                        << "decrement"
                                        << "1"
                                        << "3" << true;
        QTest::newRow("decrement range") << "Range"
                                         << "12\""
                                         << "decrement"
                                         << "2"
                                         << "10\"" << true;
        QTest::newRow("decrement empty") << "A"
                                         << ""
                                         << "decrement"
                                         << "1"
                                         << "-1" << true;
        // On dice, decrement lowers the bonus: D6+2 becomes D6+1. A bonus reaching 0 leaves the
        // bare die D6. A bare die gets a negative bonus, D6-1.
        QTest::newRow("decrement D6+2") << "D"
                                        << "D6+2"
                                        << "decrement"
                                        << "1"
                                        << "D6+1" << true;
        QTest::newRow("decrement D6+1 to the die") << "D"
                                                   << "D6+1"
                                                   << "decrement"
                                                   << "1"
                                                   << "D6" << true;
        QTest::newRow("decrement D6") << "D"
                                      << "D6"
                                      << "decrement"
                                      << "1"
                                      << "D6-1" << true;
        // Deadly starts with D but is not handled as dice; it stays as it is while still marked
        // modified.
        QTest::newRow("decrement a word beginning with D") << "K"
                                                           << "Deadly"
                                                           << "decrement"
                                                           << "1"
                                                           << "Deadly" << true;
        // set writes the value as given, even an empty one. replace also writes it, but an empty
        // value leaves 4 in place.
        QTest::newRow("set") << "A"
                             << "4"
                             << "set"
                             << "7"
                             << "7" << true;
        QTest::newRow("set empty empties") << "A"
                                           << "4"
                                           << "set"
                                           << ""
                                           << "" << true;
        QTest::newRow("replace") << "A"
                                 << "4"
                                 << "replace"
                                 << "x"
                                 << "x" << true;
        QTest::newRow("replace empty leaves") << "A"
                                              << "4"
                                              << "replace"
                                              << ""
                                              << "4" << true;
        // append treats both sides as comma-separated pieces and adds only the missing ones.
        // Assault is added; Heavy is already there and skipped.
        QTest::newRow("append new pieces") << "K"
                                           << "Heavy, Rapid Fire 1"
                                           << "append"
                                           << "Assault, Heavy"
                                           << "Heavy, Rapid Fire 1, Assault" << true;
        QTest::newRow("append nothing new") << "K"
                                            << "Heavy, Rapid Fire 1"
                                            << "append"
                                            << "Heavy"
                                            << "Heavy, Rapid Fire 1" << true;
        // Pieces are trimmed, and empty or repeated ones are skipped. Heavy plus "Blast,  Blast, ,
        // Assault" gives Heavy, Blast, Assault.
        QTest::newRow("append trims and keeps each piece once") << "K"
                                                                << "Heavy"
                                                                << "append"
                                                                << "Blast,  Blast, , Assault"
                                                                << "Heavy, Blast, Assault" << true;
        QTest::newRow("append to empty") << "K"
                                         << ""
                                         << "append"
                                         << "Assault"
                                         << "Assault" << true;
        // "+0" is joined straight onto a dice value, D3 to D3+0. After a plain number it becomes a
        // new piece: 2, +0.
        QTest::newRow("append +0 to dice") << "D"
                                           << "D3"
                                           << "append"
                                           << "+0"
                                           << "D3+0" << true;
        QTest::newRow("append +0 to a number") << "D"
                                               << "2"
                                               << "append"
                                               << "+0"
                                               << "2, +0" << true;
        // An unknown type changes nothing and leaves both flags unset. valueRules then checks the
        // logged message.
        QTest::newRow("unsupported type") << "A"
                                          << "4"
                                          << "multiply"
                                          << "2"
                                          << "4" << false;
    }
    void valueRules() {
        QFETCH(QString, name);
        QFETCH(QString, current);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(bool, modified);
        // The row's name and value overwrite the first characteristic of W's profile. Field c-a is
        // matched against characteristic type ids, so this relies on that characteristic carrying
        // c-a in the fixture.
        Profile& profile = profileOf("W");
        Characteristic& characteristic = *profile.characteristics.first();
        characteristic.name = name;
        characteristic.value = current;
        // Kept for the whole row so the unsupported-type message can still be checked after apply.
        RecordingLog log;
        apply(*modifier(type, "c-a", value, "profiles.Melee Weapons"), "W");
        QCOMPARE(characteristic.value, expected);
        QCOMPARE(characteristic.isModified, modified);
        QCOMPARE(profile.isModified, modified);
        if (!modified)
            QVERIFY(log.mentions("ProfileModifierService: Unsupported modifier type multiply"));
    }

    void warningsOfTheValueRules() {
        // The blocks run in order on one characteristic. Each later block starts from the value
        // the block before it left.
        Characteristic& characteristic = *profileOf("W").characteristics.first();
        characteristic.name = QStringLiteral("A");
        {
            // The empty value is treated as 0 and the increment gives 3.
            characteristic.value = QString();
            RecordingLog log;
            apply(*modifier("increment", "c-a", "3", "profiles.Melee Weapons"), "W");
            QVERIFY(log.mentions("ProfileModifierService: Current value is empty for A, treating as 0"));
        }
        {
            // Melee fails both the first parse and the fallback, so the value becomes the
            // increment, 1.
            characteristic.value = QStringLiteral("Melee");
            RecordingLog log;
            apply(*modifier("increment", "c-a", "1", "profiles.Melee Weapons"), "W");
            QVERIFY(
                log.mentions("ProfileModifierService: Failed to parse \"Melee\" for A, attempting fallback"));
            QVERIFY(log.mentions("ProfileModifierService: Fallback parse also failed for A"));
        }
        {
            // A field naming no characteristic of W's profile, Sword, only logs. Nothing is
            // written.
            RecordingLog log;
            apply(*modifier("set", "c-none", "1", "profiles.Melee Weapons"), "W");
            QVERIFY(log.mentions(
                "ProfileModifierService: Could not find characteristic with typeId c-none in Sword"));
        }
        {
            // "self.entries" names no profile type, so the service logs twice and applies nothing.
            // The value left by the second block, 1, stays instead of 9.
            RecordingLog log;
            apply(*modifier("set", "c-a", "9", "self.entries"), "W");
            QVERIFY(log.mentions(
                "ProfileModifierService: Could not extract profile type from affects: self.entries"));
            QVERIFY(log.mentions("ProfileModifierService: Could not extract profile type from self.entries"));
            QCOMPARE(characteristic.value, QStringLiteral("1"));
        }
    }

    // --- Annotations ---------------------------------------------------------------

    void annotations() {
        // Annotations change the profile name, not a characteristic. The first adds "
        // (Overcharged)". Later ones go inside the same parentheses, separated by ", " unless the
        // modifier sets join, here " / ".
        Profile& profile = profileOf("W");
        profile.name = QStringLiteral("Plasma gun");
        apply(*modifier("append", "annotation", "Overcharged", "profiles.Melee Weapons"), "W");
        QCOMPARE(profile.name, QStringLiteral("Plasma gun (Overcharged)"));
        QVERIFY(profile.isModified);
        QVERIFY(!profile.characteristics.first()->isModified);
        apply(*modifier("append", "annotation", "x", "profiles.Melee Weapons"), "W");
        QCOMPARE(profile.name, QStringLiteral("Plasma gun (Overcharged, x)"));
        auto joined = modifier("append", "annotation", "y", "profiles.Melee Weapons");
        joined->join = QStringLiteral(" / ");
        apply(*joined, "W");
        QCOMPARE(profile.name, QStringLiteral("Plasma gun (Overcharged, x / y)"));
        // After a trailing space the name no longer ends in ")". A fresh " (z)" group is therefore
        // added after that space, which leaves two spaces.
        profile.name = QStringLiteral("Bolter (Heavy) ");
        apply(*modifier("append", "annotation", "z", "profiles.Melee Weapons"), "W");
        QCOMPARE(profile.name, QStringLiteral("Bolter (Heavy)  (z)"));
    }

    // --- Targets ----------------------------------------------------------------------

    void targets_data() {
        QTest::addColumn<QString>("selection"); // the selection the modifier belongs to
        QTest::addColumn<QString>("scope");     // "-" for none
        QTest::addColumn<QString>("affects");
        QTest::addColumn<QStringList>("changed"); // selections whose first profile changes
        // As the rows show: W is a weapon under model M, and W2 is under M2. M and M2 sit in unit
        // U, UW sits under U with no model between, and D is U's parent.
        QTest::newRow("own profiles") << "W"
                                      << "-"
                                      << "profiles.Melee Weapons" << QStringList{"W"};
        QTest::newRow("own profiles of another type: none") << "W"
                                                            << "-"
                                                            << "profiles.Unit" << QStringList{};
        // The profile type is also found when "self." comes before "profiles.".
        QTest::newRow("infix form") << "W"
                                    << "-"
                                    << "self.profiles.Melee Weapons" << QStringList{"W"};
        // The model scope climbs from W to its model M. On M2 it stays on M2, because the
        // modifier's own selection is a model.
        QTest::newRow("model scope: the model above") << "W"
                                                      << "model"
                                                      << "profiles.Unit" << QStringList{"M"};
        QTest::newRow("model scope on a model") << "M2"
                                                << "model"
                                                << "profiles.Unit" << QStringList{"M2"};
        // No model lies above UW, so the top-level argument, U, is used.
        QTest::newRow("model scope without a model: the unit") << "UW"
                                                               << "model"
                                                               << "profiles.Unit" << QStringList{"U"};
        // upgrade and parent both take the direct parent: W gives M, W2 gives M2, and U gives the
        // detachment D.
        QTest::newRow("upgrade: the parent") << "W"
                                             << "upgrade"
                                             << "profiles.Unit" << QStringList{"M"};
        QTest::newRow("parent: the parent") << "W2"
                                            << "parent"
                                            << "profiles.Unit" << QStringList{"M2"};
        QTest::newRow("upgrade on the unit: the detachment") << "U"
                                                             << "upgrade"
                                                             << "profiles.Unit" << QStringList{"D"};
        // model-or-unit from W and root-entry from M both stop at the unit U, not at D above it.
        QTest::newRow("model-or-unit") << "W"
                                       << "model-or-unit"
                                       << "profiles.Unit" << QStringList{"U"};
        QTest::newRow("root-entry") << "M"
                                    << "root-entry"
                                    << "profiles.Unit" << QStringList{"U"};
        // A recursive path reaches matching profiles below the target: W and W2 under U both
        // change.
        QTest::newRow("recursive: the whole subtree")
            << "U"
            << "-"
            << "self.entries.recursive.profiles.Melee Weapons" << QStringList{"W", "W2"};
        // The scope is resolved first. From W it gives M, so only W below M changes and W2 under
        // M2 does not.
        QTest::newRow("recursive from the model")
            << "W"
            << "model"
            << "self.entries.recursive.profiles.Melee Weapons" << QStringList{"W"};
        // A category id between "recursive" and "profiles" keeps only selections in that category.
        // Here W2 matches for Melee Weapons and M2 for Unit, while an unknown category changes
        // nothing.
        QTest::newRow("recursive with a category filter")
            << "U"
            << "-"
            << "self.entries.recursive.cat-x.profiles.Melee Weapons" << QStringList{"W2"};
        QTest::newRow("recursive category filter on units")
            << "U"
            << "-"
            << "self.entries.recursive.cat-x.profiles.Unit" << QStringList{"M2"};
        QTest::newRow("recursive, unknown category")
            << "U"
            << "-"
            << "self.entries.recursive.cat-none.profiles.Unit" << QStringList{};
    }
    void targets() {
        QFETCH(QString, selection);
        QFETCH(QString, scope);
        QFETCH(QString, affects);
        QFETCH(QStringList, changed);
        const std::optional<QString> scopeText =
            scope == QLatin1String("-") ? std::nullopt : std::optional(scope);
        // Every target row appends the same annotation x, so a changed profile is one whose name
        // now ends in " (x)".
        apply(*modifier("append", "annotation", "x", affects, scopeText), selection);
        // All six fixture selections are checked, so a profile changed by mistake fails as surely
        // as one that was missed. The id is printed with any failure.
        for (const char* name : {"D", "U", "M", "W", "M2", "W2"}) {
            const QString id = QString::fromLatin1(name);
            const bool wasChanged = profileOf(id).name.endsWith(QLatin1String(" (x)"));
            QVERIFY2(wasChanged == changed.contains(id), qPrintable(id));
        }
    }

    void modelScopeWithoutAModelWarns() {
        RecordingLog log;
        // c-m is set through the Unit profile, and UW has no model above it.
        apply(*modifier("set", "c-m", "8\"", "profiles.Unit", QStringLiteral("model")), "UW");
        QVERIFY(log.mentions("ProfileModifierService: Could not find model selection for scope=model, "
                             "falling back to topLevelSelection"));
        // Besides the warning, the new value lands on U's first characteristic, so the fallback
        // target is really used.
        QCOMPARE(profileOf("U").characteristics.first()->value, QStringLiteral("8\""));
    }

    void upgradeOnTheUnitWithoutADetachmentIsTheUnit() {
        // Taking D out of the force leaves U with no parent there. The upgrade scope then falls
        // back to U itself.
        auto detachment = roster->forces().first()->takeSelection(selection("D"));
        apply(*modifier("append", "annotation", "x", "profiles.Unit", QStringLiteral("upgrade")), "U");
        QCOMPARE(profileOf("U").name, QStringLiteral("Squad (x)"));
    }

    void noForcesNoModel() {
        // Without forces "model" finds no model and "upgrade" keeps the selection.
        auto detached = roster->forces().first()->takeSelection(selection("U"));
        Selection* weapon = detached->selections()[1]->selections()[0].get();
        // An empty force list is passed instead of the roster's forces.
        const QList<std::shared_ptr<Force>> none;
        ProfileModifierService::handleProfileModifier(
            *weapon,
            *modifier("append", "annotation", "x", "profiles.Melee Weapons", QStringLiteral("upgrade")), none,
            &RulesEngine::getParentSelection, *detached);
        QCOMPARE(weapon->profiles->first()->name, QStringLiteral("Sword (x)"));
        // With the model scope and no forces, the target becomes the top-level argument, the
        // detached unit, so its Squad profile gets the annotation.
        ProfileModifierService::handleProfileModifier(
            *weapon, *modifier("append", "annotation", "y", "profiles.Unit", QStringLiteral("model")), none,
            &RulesEngine::getParentSelection, *detached);
        QCOMPARE(detached->profiles->first()->name, QStringLiteral("Squad (y)"));
    }
};

// Runs the tests without a GUI application object. The .moc include supplies meta-object code for
// the QObject class defined in this .cpp.
QTEST_GUILESS_MAIN(TestProfileModifierService)
#include "tst_profile_modifier_service.moc"
