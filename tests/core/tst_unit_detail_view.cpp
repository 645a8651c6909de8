// The widget-free pieces of the unit detail screen: its tag-stripping
// cleaner, the ability description cleaner, characteristic look-up and
// points parsing (huge and non-finite numbers saturate or read 0).

#include "controllers/unit_detail_view.h"

#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(OrderedJson)

class TestUnitDetailView : public QObject {
    Q_OBJECT
private slots:
    void cleanText() {
        QCOMPARE(UnitDetailView::cleanText(std::nullopt), QString());
        QCOMPARE(UnitDetailView::cleanText(QStringLiteral(" <b>x</b> <img src=file:///etc/passwd>y ")),
                 QStringLiteral("x y"));
        QCOMPARE(UnitDetailView::cleanText(QStringLiteral("a < b")), QStringLiteral("a < b"));
    }

    void cleanAbilityDescription_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("change to with colon") << "Change to: \\nHit rolls of 6" << "Hit rolls of 6";
        QTest::newRow("change to any case") << "CHANGE TO Hit" << "Hit";
        QTest::newRow("only at the start") << "Do not change to: x" << "Do not change to: x";
        QTest::newRow("line breaks") << "a\\n\\n\\n\\nb" << "a\n\nb";
        QTest::newRow("tags") << "<p>Lethal</p>" << "Lethal";
    }
    void cleanAbilityDescription() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(UnitDetailView::cleanAbilityDescription(text), cleaned);
    }

    void statValues_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("movement");
        QTest::newRow("exact key") << QByteArray("{\"M\":\"7\\\"\",\"movement\":\"6\\\"\"}") << "6\"";
        QTest::newRow("later candidate") << QByteArray("{\"movement\":\"null\",\"Move\":\"8\\\"\"}") << "8\"";
        QTest::newRow("row order ignoring case")
            << QByteArray("{\"Movement\":\"\",\"MOVE\":\"5\\\"\",\"MOVEMENT_VALUE\":\"9\"}") << "5\"";
        QTest::newRow("number") << QByteArray("{\"movementValue\":6}") << "6";
        QTest::newRow("missing") << QByteArray("{\"movement\":null,\"name\":\"x\"}") << "-";
        QTest::newRow("not a map") << QByteArray("[1]") << "-";
    }
    void statValues() {
        QFETCH(QByteArray, row);
        QFETCH(QString, movement);
        const OrderedJson json = OrderedJson::parse(row.toStdString());
        QCOMPARE(UnitDetailView::getStats(json).movement, movement);
    }

    void statsOfARow() {
        const UnitDetailView::Stats some = UnitDetailView::getStats(OrderedJson::parse("{\"T\":4,\"oc\":\"2\"}"));
        QCOMPARE(some.values(), (QStringList{"-", "4", "-", "-", "-", "2"}));
        QVERIFY(UnitDetailView::hasStats(some));
        QVERIFY(!UnitDetailView::hasStats(UnitDetailView::getStats(OrderedJson::parse("{\"name\":\"x\"}"))));
    }

    void points_data() {
        QTest::addColumn<OrderedJson>("value");
        QTest::addColumn<qint64>("points");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("number") << OrderedJson(80) << qint64(80);
        QTest::newRow("text") << OrderedJson("95") << qint64(95);
        QTest::newRow("fraction truncated") << OrderedJson(12.9) << qint64(12);
        QTest::newRow("negative fraction") << OrderedJson(-3.7) << qint64(-3);
        QTest::newRow("huge") << OrderedJson(1e300) << max;
        QTest::newRow("huge negative") << OrderedJson(-1e300) << min;
        QTest::newRow("2^63") << OrderedJson(9223372036854775808.0) << max;
        QTest::newRow("unsigned beyond") << OrderedJson(std::uint64_t(18446744073709551615ULL)) << max;
        QTest::newRow("not a number") << OrderedJson(std::nan("")) << qint64(0);
        QTest::newRow("infinite") << OrderedJson(std::numeric_limits<double>::infinity()) << qint64(0);
        QTest::newRow("text with a unit") << OrderedJson("25 pts") << qint64(0);
        QTest::newRow("zero fraction text") << OrderedJson("1.0") << qint64(1);
        QTest::newRow("boolean") << OrderedJson(true) << qint64(0);
        QTest::newRow("null") << OrderedJson() << qint64(0);
    }
    void points() {
        QFETCH(OrderedJson, value);
        QFETCH(qint64, points);
        QCOMPARE(qint64(UnitDetailView::parsePoints(&value)), points);
        QCOMPARE(UnitDetailView::parsePoints(nullptr), 0);
    }
};

QTEST_GUILESS_MAIN(TestUnitDetailView)
#include "tst_unit_detail_view.moc"
