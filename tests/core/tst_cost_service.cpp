// Points of a selection and its subtree, and how cost values are read.

#include "services/cost_service.h"

#include "models/army_list.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Expected results wherever a product or sum overflows, and the exact 64-bit bounds that cost text
// may still spell out.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// A selection with costs written "name=value;name=value" ("-" for no cost list).
std::unique_ptr<Selection> withCosts(const QString& costs, int64_t number) {
    auto selection = std::make_unique<Selection>(generateUniqueId(), "S", "::s", number);
    // With "-" the cost list is never assigned, whereas "" assigns an empty list, so the two rows
    // test different inputs.
    if (costs == QLatin1String("-"))
        return selection;
    SharedList<Cost> list;
    // SkipEmptyParts makes "" yield no costs at all, not one cost with an empty name.
    for (const QString& cost : costs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        auto made = std::make_shared<Cost>();
        made->name = cost.section(QLatin1Char('='), 0, 0);
        // Everything after the first '=' is kept unchanged, so "pts= 12 " passes " 12 " with its
        // blanks to the service.
        made->value = cost.section(QLatin1Char('='), 1);
        // Every cost gets the same typeId, so rows differ only by name and value.
        made->typeId = QStringLiteral("51b2-306e-1021-d207");
        list.append(made);
    }
    selection->costs = list;
    return selection;
}

} // namespace

class TestCostService : public QObject {
    Q_OBJECT
private slots:
    void costValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        // readCostValue returns 0 for any text that is not a whole integer; "20.0" still counts
        // because its fraction is zero, while "12.5" gives 0.
        QTest::newRow("decimal") << "20" << 20ll;
        QTest::newRow("negative") << "-15" << -15ll;
        QTest::newRow("plus sign") << "+12" << 12ll;
        QTest::newRow("surrounding blanks") << " 12 " << 12ll;
        QTest::newRow("hexadecimal") << "0x10" << 16ll;
        QTest::newRow("negative hexadecimal") << "-0x10" << -16ll;
        QTest::newRow("zero fraction") << "20.0" << 20ll;
        QTest::newRow("fraction") << "12.5" << 0ll;
        QTest::newRow("another fraction") << "7.5" << 0ll;
        QTest::newRow("digits then letters") << "12abc" << 0ll;
        QTest::newRow("exponent") << "1e3" << 0ll;
        QTest::newRow("empty") << "" << 0ll;
        QTest::newRow("blank") << "   " << 0ll;
        QTest::newRow("prefix only") << "0x" << 0ll;
        QTest::newRow("two signs") << "--5" << 0ll;
        QTest::newRow("inner blank") << "1 2" << 0ll;
        // Exactly the qint64 limits are accepted; one past them, in decimal or as
        // 0x8000000000000000, reads as 0 rather than wrapping.
        QTest::newRow("largest") << "9223372036854775807" << kMax;
        QTest::newRow("smallest") << "-9223372036854775808" << kMin;
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << 0ll;
        QTest::newRow("hex beyond 64 bits") << "0x8000000000000000" << 0ll;
    }
    void costValues() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        QCOMPARE(CostService::readCostValue(text), expected);
    }

    void ownPoints_data() {
        QTest::addColumn<QString>("costs");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<qint64>("expected");
        // A selection's points are the sum of its costs named exactly "pts", times its number; a
        // number of 0 or below counts as 1, e.g. 20 with number 0 gives 20.
        QTest::newRow("times the number") << "pts=20" << 5ll << 100ll;
        QTest::newRow("number 0 counts once") << "pts=20" << 0ll << 20ll;
        QTest::newRow("negative number counts once") << "pts=20" << -3ll << 20ll;
        QTest::newRow("two pts costs") << "pts=20;pts=5" << 1ll << 25ll;
        QTest::newRow("name is case-sensitive") << "Pts=20;points=20" << 1ll << 0ll;
        QTest::newRow("crusade points do not count") << "Crusade Points=3;pts=10" << 2ll << 20ll;
        QTest::newRow("negative value") << "pts=-15" << 2ll << -30ll;
        QTest::newRow("fraction adds nothing") << "pts=7.5" << 3ll << 0ll;
        QTest::newRow("hexadecimal") << "pts=0x10" << 1ll << 16ll;
        QTest::newRow("blanks") << "pts= 12 " << 2ll << 24ll;
        QTest::newRow("no costs") << "" << 4ll << 0ll;
        QTest::newRow("no cost list") << "-" << 4ll << 0ll;
        // The product clamps: kMax times 2 stays kMax, and -kMax times 3 gives kMin.
        QTest::newRow("product saturates") << "pts=9223372036854775807" << 2ll << kMax;
        QTest::newRow("negative product saturates") << "pts=-9223372036854775807" << 3ll << kMin;
        QTest::newRow("sum saturates") << "pts=9223372036854775807;pts=1" << 1ll << kMax;
    }
    void ownPoints() {
        QFETCH(QString, costs);
        QFETCH(qint64, number);
        QFETCH(qint64, expected);
        // The temporary selection from withCosts lives until the end of the full expression, so
        // the reference passed stays valid.
        QCOMPARE(CostService::instance().calculateSelectionPoints(*withCosts(costs, number)), expected);
    }

    void childrenCountWithTheirOwnNumber() {
        auto unit = withCosts("pts=20", 5);
        unit->appendSelection(withCosts("pts=10", 1));
        // 20 times 5 plus 10 times 1 gives 110; the child uses only its own number, not its
        // parent's.
        QCOMPARE(CostService::instance().calculateSelectionPoints(*unit), 110);
        Selection* child = unit->appendSelection(withCosts("pts=10", 3));
        // The grandchild adds 1 times 2; its Crusade Points are ignored and the child's 3 does not
        // multiply it, giving 142.
        child->appendSelection(withCosts("pts=1;Crusade Points=9", 2));
        QCOMPARE(CostService::instance().calculateSelectionPoints(*unit), 100 + 10 + 30 + 2);
        auto bare = withCosts("-", 1);
        // The parent without a cost list adds 0, and kMax plus 5 from the children still clamps to
        // kMax.
        bare->appendSelection(withCosts("pts=9223372036854775807", 1));
        bare->appendSelection(withCosts("pts=5", 1));
        QCOMPARE(CostService::instance().calculateSelectionPoints(*bare), kMax);
    }
};

QTEST_GUILESS_MAIN(TestCostService)
#include "tst_cost_service.moc"
