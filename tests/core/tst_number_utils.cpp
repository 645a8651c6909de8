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
        QTest::newRow("zero fraction") << "1.0" << true << qint64(1);
        QTest::newRow("long zero fraction") << "-2.000" << true << qint64(-2);
        QTest::newRow("real fraction") << "1.5" << false << qint64(0);
        QTest::newRow("trailing dot") << "3." << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("blanks") << " 12 " << false << qint64(0);
        QTest::newRow("hex") << "0x10" << false << qint64(0);
        QTest::newRow("plus sign") << "+4" << false << qint64(0);
        QTest::newRow("letters") << "abc" << false << qint64(0);
        QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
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
        QCOMPARE(NumberUtils::wholeOr(text, -99), valid ? value : -99);
        // The byte form (attribute values of parsed documents) agrees.
        const std::string bytes = text.toStdString();
        QCOMPARE(NumberUtils::parseWhole(std::string_view(bytes)), parsed);
    }

    void saturation() {
        constexpr auto max = std::numeric_limits<int64_t>::max();
        constexpr auto min = std::numeric_limits<int64_t>::min();
        QCOMPARE(NumberUtils::saturatingAdd(max, 1), max);
        QCOMPARE(NumberUtils::saturatingAdd(min, -1), min);
        QCOMPARE(NumberUtils::saturatingSub(min, 1), min);
        QCOMPARE(NumberUtils::saturatingMul(max / 2, 3), max);
        QCOMPARE(NumberUtils::saturatingMul(max / 2, -3), min);
        QCOMPARE(NumberUtils::saturatingMul(6, 7), int64_t(42));
        QCOMPARE(NumberUtils::toInt(QStringLiteral("99999999999")), std::numeric_limits<int>::max());
    }
};

QTEST_GUILESS_MAIN(TestNumberUtils)
#include "tst_number_utils.moc"
