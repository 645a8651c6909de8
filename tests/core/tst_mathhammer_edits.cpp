/*
 * Checks how the MathHammer screen state validates, normalises and stores a user's edit of a
 * weapon characteristic. Two data-driven tests pass name/value pairs straight to the static
 * validator and normaliser. A third runs saveCharacteristicEdit on a bolt rifle fixture and
 * inspects _editedValues, keyed by the profile key plus "::" and the characteristic name. Together
 * they pin the order of an edit: trim, validate, normalise, then store it, or drop the entry when
 * it equals the profile's own value.
 */
#include "view_models/mathhammer_screen_state.h"

#include "calculator_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Shared by the BS rows and the saving test, so a change to the wording only needs changing here.
const QString kBsMessage = QStringLiteral("BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6");
// The general A message for text that is neither an integer nor dice notation; the narrower count,
// sides and bonus messages below appear only once the text has the dice shape.
const QString kAFirst =
    QStringLiteral("A (Attacks) must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)");
const QString kASides = QStringLiteral("A (Attacks): Die sides must be between 1 and 20 (e.g., D6, D3, D12)");
const QString kABonus = QStringLiteral("A (Attacks): Modifier must be between +1 and +20");
const QString kACount = QStringLiteral("A (Attacks): Number of dice must be between 1 and 20 (e.g., D6, 2D6, D3)");
const QString kDCount = QStringLiteral("D (Damage): Number of dice must be between 1 and 20 (e.g., D6, 2D6, D3)");

} // namespace

class TestMathHammerEdits : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a characteristic name, the raw text and the expected message; an empty
    // message means the value is accepted.
    void validation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("BS 3") << "BS" << "3" << "";
        QTest::newRow("BS 3+") << "BS" << "3+" << "";
        // BS takes only 2 to 6, with or without a trailing plus; 7, 1+ and a space before the plus
        // are all refused with the same message.
        QTest::newRow("BS 7") << "BS" << "7" << kBsMessage;
        QTest::newRow("BS 1+") << "BS" << "1+" << kBsMessage;
        QTest::newRow("BS 3 +") << "BS" << "3 +" << kBsMessage;
        // WS has its own message, and empty text is refused rather than read as a default.
        QTest::newRow("WS empty") << "WS" << "" << "WS must be 2+, 3+, 4+, 5+, 6+ or just 2-6";
        QTest::newRow("AP 40") << "AP" << "40" << "";
        QTest::newRow("AP -40") << "AP" << "-40" << "";
        QTest::newRow("AP 41") << "AP" << "41" << "AP must be an integer between -40 and 40";
        QTest::newRow("AP -41") << "AP" << "-41" << "AP must be an integer between -40 and 40";
        // AP is a plain decimal integer in -40..40; hex notation is refused even though its value
        // is in range.
        QTest::newRow("AP hex") << "AP" << "0x1" << "AP must be an integer between -40 and 40";
        QTest::newRow("A D6+2") << "A" << "D6+2" << "";
        QTest::newRow("A 2D6") << "A" << "2D6" << "";
        QTest::newRow("A D3") << "A" << "D3" << "";
        QTest::newRow("A 40") << "A" << "40" << "";
        // A leading plus on a plain number is accepted here; the normalisation table shows it is
        // dropped when stored.
        QTest::newRow("A +3") << "A" << "+3" << "";
        QTest::newRow("A 41") << "A" << "41" << kAFirst;
        QTest::newRow("A 0D6 refused") << "A" << "0D6" << kACount;
        QTest::newRow("A 21D6 refused") << "A" << "21D6" << kACount;
        // A count far beyond any integer type still gets the count message, not the general one,
        // so the count check must cope with overflow instead of failing to parse.
        QTest::newRow("A huge count") << "A" << "99999999999999999999999D6" << kACount;
        QTest::newRow("A D21") << "A" << "D21" << kASides;
        QTest::newRow("A D6+0") << "A" << "D6+0" << kABonus;
        QTest::newRow("A D6+21") << "A" << "D6+21" << kABonus;
        // Dice notation is case-sensitive here (d6 refused), and a negative modifier or a dangling
        // plus fails the shape check.
        QTest::newRow("A d6") << "A" << "d6" << kAFirst;
        QTest::newRow("A D6-1") << "A" << "D6-1" << kAFirst;
        QTest::newRow("A D6+") << "A" << "D6+" << kAFirst;
        QTest::newRow("A empty") << "A" << "" << kAFirst;
        QTest::newRow("A hex") << "A" << "0x10" << kAFirst;
        QTest::newRow("D 0D6 refused") << "D" << "0D6" << kDCount;
        QTest::newRow("D empty") << "D" << "" << "D (Damage) must be an integer between 1 and 40, or dice notation "
                                                "(e.g., D6+2, 2D6, D3)";
        QTest::newRow("S +5") << "S" << "+5" << "";
        QTest::newRow("S 41") << "S" << "41" << "S (Strength) must be an integer between 1 and 40";
        QTest::newRow("S 0") << "S" << "0" << "S (Strength) must be an integer between 1 and 40";
        // Free-text characteristics such as Type reject only empty text.
        QTest::newRow("Type empty") << "Type" << "" << "Value cannot be empty";
        QTest::newRow("Type words") << "Type" << "Assault weapon" << "";
    }
    void validation() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, error);
        const auto message = MathHammerScreenState::_validateCharacteristicInput(name, value);
        // A valid value yields an empty optional, and value_or turns it into the empty string the
        // table expects.
        QCOMPARE(message.value_or(QString()), error);
    }

    void normalisation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("BS 3") << "BS" << "3" << "3+";
        QTest::newRow("BS 3+") << "BS" << "3+" << "3+";
        // A positive AP, with or without a plus, is stored negated: 2 and +2 both become -2; 0
        // stays 0.
        QTest::newRow("AP 2") << "AP" << "2" << "-2";
        QTest::newRow("AP +2") << "AP" << "+2" << "-2";
        QTest::newRow("AP -2") << "AP" << "-2" << "-2";
        QTest::newRow("AP 0") << "AP" << "0" << "0";
        QTest::newRow("A D6+2") << "A" << "D6+2" << "D6+2";
        // S, A and D lose a leading plus (+5 becomes 5), while Type keeps "+5" as typed.
        QTest::newRow("S +5 without its plus") << "S" << "+5" << "5";
        QTest::newRow("A +3 without its plus") << "A" << "+3" << "3";
        QTest::newRow("D +2 without its plus") << "D" << "+2" << "2";
        QTest::newRow("Type") << "Type" << "+5" << "+5";
    }
    void normalisation() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, stored);
        QCOMPARE(MathHammerScreenState::_processCharacteristicValue(name, value), stored);
    }

    // One state and one rifle run through a sequence of edits, so each step depends on what the
    // earlier steps left in _editedValues.
    void saving() {
        MathHammerScreenState state;
        auto rifle = boltRifle(); // AP -1
        // Setting the fixture's own isModified flag makes S count as modified with no edit stored.
        rifle->characteristics[3]->isModified = true; // S carries the roster's mark
        const QString key = MathHammerScreenState::_getProfileKey(*rifle);
        QVERIFY(!state._isCharacteristicModified(*rifle, "A"));
        QVERIFY(state._isCharacteristicModified(*rifle, "S"));
        QVERIFY(!state._isCharacteristicModified(*rifle, "Type"));
        // An invalid value changes nothing.
        auto outcome = state.saveCharacteristicEdit(*rifle, "BS", " 7 ");
        QCOMPARE(outcome.kind, MathHammerScreenState::EditOutcome::Kind::Invalid);
        QCOMPARE(outcome.text, kBsMessage);
        QVERIFY(state._editedValues.isEmpty());
        // Saved trimmed and normalised.
        outcome = state.saveCharacteristicEdit(*rifle, "BS", " 2 ");
        QCOMPARE(outcome.kind, MathHammerScreenState::EditOutcome::Kind::Saved);
        QCOMPARE(state._editedValues.value(key + "::BS"), QStringLiteral("2+"));
        QVERIFY(state._isCharacteristicModified(*rifle, "BS"));
        QCOMPARE(state._getCharacteristicValue(*rifle, "BS"), QStringLiteral("2+"));
        // AP 2 is stored as -2; AP 1 equals the own -1 and removes the edit.
        state.saveCharacteristicEdit(*rifle, "AP", "2");
        QCOMPARE(state._editedValues.value(key + "::AP"), QStringLiteral("-2"));
        // AP 1 normalises to -1, which equals the rifle's own AP, so the earlier "-2" entry is
        // deleted and the outcome is Removed, not Saved.
        outcome = state.saveCharacteristicEdit(*rifle, "AP", "1");
        QCOMPARE(outcome.kind, MathHammerScreenState::EditOutcome::Kind::Removed);
        QVERIFY(!state._editedValues.contains(key + "::AP"));
        QVERIFY(!state._isCharacteristicModified(*rifle, "AP"));
        // "+5" as S is kept as 5, which the calculation reads as strength 5.
        state.saveCharacteristicEdit(*rifle, "S", "+5");
        // The stored "5" is read back by _getWeaponStrength, so the normalised text must parse as
        // a plain integer.
        QCOMPARE(state._getWeaponStrength(*rifle), 5);
        // A characteristic the profile lacks: its own value is "-", an edit still counts.
        outcome = state.saveCharacteristicEdit(*rifle, "Type", "Heavy");
        QCOMPARE(outcome.kind, MathHammerScreenState::EditOutcome::Kind::Saved);
        QCOMPARE(state._getCharacteristicValue(*rifle, "Type"), QStringLiteral("Heavy"));
    }
};

QTEST_MAIN(TestMathHammerEdits)
#include "tst_mathhammer_edits.moc"
