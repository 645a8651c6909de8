/*
 * Checks how DiceExpression::parse sorts a text into dice, a plain number, a no-number placeholder
 * or an invalid value, and the ranges each part may take. One table drives the parse test: only
 * the columns that belong to the parsed kind are compared. An invalid result must carry an error
 * containing the given fragment, and any other kind must carry none. A second test checks mean,
 * the fallback mean for texts without a value, the whole-number test, and the minimum and maximum
 * of dice.
 */
#include "utils/dice_expression.h"

#include <QtTest>

using Kind = DiceExpression::Kind;
// Kind must be a registered metatype to serve as a QTest data column and to be fetched with
// QFETCH.
Q_DECLARE_METATYPE(DiceExpression::Kind)

class TestDiceExpression : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("sides");
        QTest::addColumn<int>("bonus");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("error");
        // Count, sides and bonus matter only for Dice rows and number only for Number rows; the
        // zeros elsewhere are never compared.
        QTest::newRow("D6") << "D6" << Kind::Dice << 1 << 6 << 0 << 0.0 << "";
        QTest::newRow("lower-case 2d6+2") << "2d6+2" << Kind::Dice << 2 << 6 << 2 << 0.0 << "";
        // Surrounding spaces are trimmed and a bonus may be negative.
        QTest::newRow("trimmed") << "  D3-1 " << Kind::Dice << 1 << 3 << -1 << 0.0 << "";
        // Twenty dice, 100 sides and a bonus of 100 are all accepted, the top of each range, as
        // the 21D6, D101 and D6+101 rows show.
        QTest::newRow("20D100+100") << "20D100+100" << Kind::Dice << 20 << 100 << 100 << 0.0 << "";
        QTest::newRow("number") << "3" << Kind::Number << 0 << 0 << 0 << 3.0 << "";
        QTest::newRow("signed") << "-2" << Kind::Number << 0 << 0 << 0 << -2.0 << "";
        QTest::newRow("plus sign") << "+5" << Kind::Number << 0 << 0 << 0 << 5.0 << "";
        QTest::newRow("fraction") << "1.5" << Kind::Number << 0 << 0 << 0 << 1.5 << "";
        // -1000 is accepted while 1001 is rejected with a "between" message.
        QTest::newRow("bound") << "-1000" << Kind::Number << 0 << 0 << 0 << -1000.0 << "";
        // An empty text, a lone dash, N/A and a star are placeholders for no value rather than
        // errors.
        QTest::newRow("empty") << "" << Kind::NoNumber << 0 << 0 << 0 << 0.0 << "";
        QTest::newRow("dash") << "-" << Kind::NoNumber << 0 << 0 << 0 << 0.0 << "";
        QTest::newRow("N/A") << "N/A" << Kind::NoNumber << 0 << 0 << 0 << 0.0 << "";
        QTest::newRow("star") << " * " << Kind::NoNumber << 0 << 0 << 0 << 0.0 << "";
        QTest::newRow("D0") << "D0" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "sides";
        QTest::newRow("0D6") << "0D6" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "number of dice";
        QTest::newRow("21D6") << "21D6" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "number of dice";
        // Counts too large for an int, or even for 64 bits, still report the number of dice rather
        // than a parse failure.
        QTest::newRow("huge count") << "99999999999D6" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "number of dice";
        QTest::newRow("beyond 64 bits") << "99999999999999999999999D6" << Kind::Invalid << 0 << 0 << 0 << 0.0
                                        << "number of dice";
        QTest::newRow("D101") << "D101" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "sides";
        QTest::newRow("bonus") << "D6+101" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "bonus";
        QTest::newRow("bonus sign only") << "D6+" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "bonus";
        QTest::newRow("no sides") << "2D" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "sides";
        // Exponents, NaN, infinity and hex are rejected although general number parsers accept
        // them.
        QTest::newRow("exponent") << "1e3" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a number";
        QTest::newRow("NaN") << "NaN" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a number";
        QTest::newRow("inf") << "inf" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a number";
        QTest::newRow("hex") << "0x10" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a number";
        QTest::newRow("hex dice") << "0xD6" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a dice";
        QTest::newRow("big number") << "1001" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "between";
        QTest::newRow("long digits") << "99999999999999999999999" << Kind::Invalid << 0 << 0 << 0 << 0.0
                                     << "between";
        QTest::newRow("trailing dot") << "3." << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a number";
        QTest::newRow("words") << "Gaping maw" << Kind::Invalid << 0 << 0 << 0 << 0.0 << "not a";
        // Digits outside ASCII are not taken as numbers.
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0661") << Kind::Invalid << 0 << 0 << 0 << 0.0
                                       << "not a number";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(Kind, kind);
        QFETCH(int, count);
        QFETCH(int, sides);
        QFETCH(int, bonus);
        QFETCH(double, number);
        QFETCH(QString, error);
        const DiceExpression e = DiceExpression::parse(text);
        QCOMPARE(e.kind(), kind);
        if (kind == Kind::Dice) {
            QCOMPARE(e.count(), count);
            QCOMPARE(e.sides(), sides);
            QCOMPARE(e.bonus(), bonus);
        }
        if (kind == Kind::Number)
            QCOMPARE(e.number(), number);
        // The expected error is only a fragment; the full message is printed when it is missing.
        if (kind == Kind::Invalid)
            QVERIFY2(e.error().contains(error), qPrintable(e.error()));
        else
            QVERIFY(e.error().isEmpty());
    }

    void mean() {
        QCOMPARE(DiceExpression::parse(QStringLiteral("D6")).mean(), 3.5);
        // 2D6+2 averages 2 × 3.5 + 2 = 9, and D3-1 averages 2 - 1 = 1.
        QCOMPARE(DiceExpression::parse(QStringLiteral("2D6+2")).mean(), 9.0);
        QCOMPARE(DiceExpression::parse(QStringLiteral("D3-1")).mean(), 1.0);
        QCOMPARE(DiceExpression::parse(QStringLiteral("4")).mean(), 4.0);
        // The argument is the value returned when the text holds no value or is invalid.
        QCOMPARE(DiceExpression::parse(QStringLiteral("-")).mean(7), 7.0);
        QCOMPARE(DiceExpression::parse(QStringLiteral("D0")).mean(7), 7.0);
        // "1.0" counts as whole, while dice never do.
        QVERIFY(DiceExpression::parse(QStringLiteral("1.0")).isWholeNumber());
        QVERIFY(!DiceExpression::parse(QStringLiteral("1.5")).isWholeNumber());
        QVERIFY(!DiceExpression::parse(QStringLiteral("D6")).isWholeNumber());
        // Two six-sided dice plus one range from 2 + 1 = 3 to 12 + 1 = 13.
        QCOMPARE(DiceExpression::parse(QStringLiteral("2D6+1")).minimum(), 3);
        QCOMPARE(DiceExpression::parse(QStringLiteral("2D6+1")).maximum(), 13);
    }
};

// The tests run without any application object.
QTEST_APPLESS_MAIN(TestDiceExpression)
#include "tst_dice_expression.moc"
