/*
 * Checks the number helpers through table-driven cases. parseWhole is strict: an optional minus,
 * ASCII digits and at most an all-zero fraction; blanks, a plus sign, hex, a bare trailing dot and
 * anything beyond the 64-bit range give no value. wholeOr and the byte-string overload must agree
 * with it row for row. The saturating add, subtract and multiply clamp to the 64-bit limits
 * instead of wrapping, and toInt clamps to the int range. readCounterValue is lenient about
 * blanks, signs and a hex prefix, but returns 0 for anything it cannot read or that falls outside
 * the 64-bit range.
 */
#include "utils/number_utils.h"

#include <QtTest>

#include <limits>

class TestNumberUtils : public QObject {
    Q_OBJECT
private slots:
    void parseWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "12" << true << qint64(12);
        QTest::newRow("negative") << "-1" << true << qint64(-1);
        // A fraction of zeros is accepted and dropped, while "1.5" and "3." below are rejected, so
        // the fraction needs at least one digit and every digit must be zero.
        QTest::newRow("zero fraction") << "1.0" << true << qint64(1);
        QTest::newRow("long zero fraction") << "-2.000" << true << qint64(-2);
        QTest::newRow("real fraction") << "1.5" << false << qint64(0);
        QTest::newRow("trailing dot") << "3." << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("blanks") << " 12 " << false << qint64(0);
        QTest::newRow("hex") << "0x10" << false << qint64(0);
        QTest::newRow("plus sign") << "+4" << false << qint64(0);
        QTest::newRow("letters") << "abc" << false << qint64(0);
        // The largest 64-bit value parses, and the next row, one more, is rejected rather than
        // wrapped.
        QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
        // Digits outside ASCII are rejected even though they are numeric characters.
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0661\u0662") << false << qint64(0);
    }
    void parseWhole() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const auto parsed = NumberUtils::parseWhole(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
        // wholeOr returns the parsed value for valid rows and the -99 fallback for every invalid
        // one.
        QCOMPARE(NumberUtils::wholeOr(text, -99), valid ? value : -99);
        // The byte form (attribute values of parsed documents) agrees.
        const std::string bytes = text.toStdString();
        // toStdString gives UTF-8 bytes, so the non-ASCII digits row also checks that multi-byte
        // input is rejected in byte form.
        QCOMPARE(NumberUtils::parseWhole(std::string_view(bytes)), parsed);
    }

    void saturation() {
        constexpr auto max = std::numeric_limits<int64_t>::max();
        constexpr auto min = std::numeric_limits<int64_t>::min();
        QCOMPARE(NumberUtils::saturatingAdd(max, 1), max);
        QCOMPARE(NumberUtils::saturatingAdd(min, -1), min);
        QCOMPARE(NumberUtils::saturatingSub(min, 1), min);
        // Half the maximum times 3 overflows upward and clamps to the maximum; times -3 clamps to
        // the minimum.
        QCOMPARE(NumberUtils::saturatingMul(max / 2, 3), max);
        QCOMPARE(NumberUtils::saturatingMul(max / 2, -3), min);
        QCOMPARE(NumberUtils::saturatingMul(6, 7), int64_t(42));
        // Eleven nines exceed the int range, so toInt clamps to the int maximum instead of
        // wrapping or failing.
        QCOMPARE(NumberUtils::toInt(QStringLiteral("99999999999")), std::numeric_limits<int>::max());
    }

    void readCounterValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "12" << qint64(12);
        QTest::newRow("negative") << "-2" << qint64(-2);
        // Unlike parseWhole, a plus sign and surrounding blanks are accepted here.
        QTest::newRow("plus sign") << "+7" << qint64(7);
        QTest::newRow("blanks around") << "  5 " << qint64(5);
        // A 0x or 0X prefix switches to base 16, with either letter case in the digits, and a
        // minus before the prefix negates the result.
        QTest::newRow("hexadecimal") << "0x1F" << qint64(31);
        QTest::newRow("negative hexadecimal") << "-0x10" << qint64(-16);
        QTest::newRow("upper-case prefix") << "0XfF" << qint64(255);
        QTest::newRow("fraction") << "2.5" << qint64(0);
        // Any fraction, even an all-zero one, gives 0 here, the opposite of parseWhole's "1.0"
        // row.
        QTest::newRow("zero fraction") << "3.0" << qint64(0);
        QTest::newRow("letters") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("sign alone") << "-" << qint64(0);
        QTest::newRow("two signs") << "--3" << qint64(0);
        // The sign must come before the prefix and the prefix needs digits after it; both
        // malformed forms give 0.
        QTest::newRow("sign after prefix") << "0x-1" << qint64(0);
        QTest::newRow("prefix alone") << "0x" << qint64(0);
        QTest::newRow("inner blank") << "1 2" << qint64(0);
        QTest::newRow("20 digits") << "12345678901234567890" << qint64(0);
        QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("one beyond") << "9223372036854775808" << qint64(0);
        // The minimum parses although its magnitude is one beyond the maximum, so negative input
        // is range-checked separately.
        QTest::newRow("smallest") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        QTest::newRow("hex beyond") << "0x10000000000000000" << qint64(0);
        // Sixteen hex F digits fit in 64 unsigned bits but exceed the signed maximum, so they give
        // 0 rather than -1.
        QTest::newRow("hex top bit") << "0xFFFFFFFFFFFFFFFF" << qint64(0);
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661\u0662") << qint64(0);
    }

    void readCounterValue() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(NumberUtils::readCounterValue(text), value);
    }
};

QTEST_GUILESS_MAIN(TestNumberUtils)
#include "tst_number_utils.moc"
