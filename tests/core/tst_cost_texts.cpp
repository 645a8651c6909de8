// The crusade test, the category, total and deployed sums and the cost texts
// of the shared cost service.

#include "services/cost_service.h"

#include "index_records.h"
#include "test_support.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// Builds a selection whose cost list holds one "pts" cost with the given text and, only when
// crusade is non-empty, a "Crusade Points" cost as well; number becomes the selection's count,
// which the selectionText rows expect to multiply each cost.
std::unique_ptr<Selection> unit(const QString& points, const QString& crusade = QString(),
                                int64_t number = 1) {
    auto made = selection(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("::unit"), number);
    SharedList<Cost> costs{cost(QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"), points)};
    // An empty crusade text adds no Crusade Points cost at all rather than one of zero, so rows
    // with "" test the absent case.
    if (!crusade.isEmpty())
        costs.append(cost(QStringLiteral("Crusade Points"), QStringLiteral("crp"), crusade));
    made->costs = costs;
    return made;
}

// Every roster made here holds exactly one force with the given id and name, and the crusade check
// looks only at the first force, so these two arguments alone decide whether a roster counts as
// crusade.
std::shared_ptr<ArmyList> roster(const QString& forceId, const QString& forceName) {
    auto force =
        std::make_shared<Force>(forceId, forceName, QString(), QStringLiteral("Catalogue"), QString());
    return std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("Roster"), QStringLiteral("s"),
                                      QList<std::shared_ptr<Force>>{force});
}

// The force id alone marks this roster as crusade: crusadeTest shows it does so although the force
// name is the plain "Army".
std::shared_ptr<ArmyList> crusadeRoster() {
    return roster(QStringLiteral("cac3-71d1-ea4b-795d"), QStringLiteral("Army"));
}
// Same name as crusadeRoster but an id that does not mark crusade, so the two rosters differ only
// in the force id.
std::shared_ptr<ArmyList> plainRoster() {
    return roster(QStringLiteral("f"), QStringLiteral("Army"));
}

// The flag comes first; entryId fills two fields, and categorySums relies on one of them matching
// the CategoryEntry id, as "hq" does there.
Category primary(const QString& entryId, bool isPrimary = true) {
    return Category{isPrimary, entryId, QStringLiteral("cl"), entryId, {}, {}};
}

} // namespace

class TestCostTexts : public QObject {
    Q_OBJECT

    const CostService& costs() const { return CostService::instance(); }

private slots:
    // A force counts as crusade by the id crusadeRoster uses or by the exact name "Crusade Force";
    // the lower-case name fails, so the name comparison is case-sensitive.
    void crusadeTest() {
        QVERIFY(costs().isCrusadeForce(*crusadeRoster()));
        QVERIFY(costs().isCrusadeForce(*roster(QStringLiteral("f"), QStringLiteral("Crusade Force"))));
        QVERIFY(!costs().isCrusadeForce(*roster(QStringLiteral("f"), QStringLiteral("crusade force"))));
        QVERIFY(!costs().isCrusadeForce(*plainRoster()));
        // A roster with no forces at all is not crusade.
        QVERIFY(
            !costs().isCrusadeForce(ArmyList(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("s"))));
        // Only the first force decides.
        ArmyList two(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("s"),
                     {std::make_shared<Force>(QStringLiteral("f"), QStringLiteral("Army"), QString(),
                                              QString(), QString()),
                      std::make_shared<Force>(QStringLiteral("cac3-71d1-ea4b-795d"),
                                              QStringLiteral("Crusade"), QString(), QString(), QString())});
        // The second force carries the crusade id, yet the roster is not crusade because the first
        // force does not.
        QVERIFY(!costs().isCrusadeForce(two));
    }

    // In a selection's text each cost is multiplied by its number and read as a whole number; a
    // total below 1 is left out, and the text is empty when nothing is left.
    void selectionText_data() {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("crusade");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("isCrusade");
        QTest::addColumn<QString>("expected");
        QTest::newRow("points") << "120"
                                << "" << 1 << false << "120 pts";
        QTest::newRow("points and crusade points") << "120"
                                                   << "5" << 1 << true << "120 pts, 5 CrPts";
        // With zero points only the crusade part remains, and no leading comma is written.
        QTest::newRow("crusade points alone") << "0"
                                              << "5" << 1 << true << "5 CrPts";
        // Crusade points of a unit checked against a plain roster are dropped, which leaves
        // nothing here.
        QTest::newRow("crusade points of another roster") << "0"
                                                          << "5" << 1 << false << "";
        QTest::newRow("below 1") << "0"
                                 << "" << 1 << false << "";
        // Both costs scale: 20 pts × 5 = 100 and 1 CrPt × 5 = 5.
        QTest::newRow("times the number") << "20"
                                          << "1" << 5 << true << "100 pts, 5 CrPts";
        // A number of 0 is counted as 1, giving 20 pts rather than nothing.
        QTest::newRow("number 0 counts once") << "20"
                                              << "" << 0 << false << "20 pts";
        // "20.5" is not a whole number, so it counts as 0 and the text is empty; the entry texts
        // below keep such a value as written.
        QTest::newRow("a fraction counts 0") << "20.5"
                                             << "" << 1 << false << "";
    }
    void selectionText() {
        QFETCH(QString, points);
        QFETCH(QString, crusade);
        QFETCH(int, number);
        QFETCH(bool, isCrusade);
        QFETCH(QString, expected);
        // The roster is chosen per row only to switch the crusade part on or off; the unit itself
        // is never added to it.
        const auto selection = unit(points, crusade, number);
        QCOMPARE(costs().getSelectionCostText(*selection, isCrusade ? *crusadeRoster() : *plainRoster()),
                 expected);
    }

    // Unlike selection texts, an entry's cost text is shown as written, only the first pts cost
    // counts ("15 pts", not 45), and zero or empty values are omitted.
    void entryText_data() {
        QTest::addColumn<QStringList>("costList"); // name=value pairs
        QTest::addColumn<bool>("isCrusade");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as written") << QStringList{"pts=20.5"} << false << "20.5 pts";
        QTest::newRow("zero") << QStringList{"pts=0"} << false << "";
        QTest::newRow("empty") << QStringList{"pts="} << false << "";
        QTest::newRow("no costs") << QStringList{} << true << "";
        QTest::newRow("first pts") << QStringList{"pts=15", "pts=30"} << false << "15 pts";
        QTest::newRow("crusade") << QStringList{"pts=15", "Crusade Points=2"} << true << "15 pts, 2 CrPts";
        QTest::newRow("crusade alone") << QStringList{"Crusade Points=2"} << true << "2 CrPts";
        QTest::newRow("crusade in another roster") << QStringList{"Crusade Points=2"} << false << "";
    }
    void entryText() {
        QFETCH(QStringList, costList);
        QFETCH(bool, isCrusade);
        QFETCH(QString, expected);
        auto made = entry(QStringLiteral("e"), QStringLiteral("Entry"));
        // section(…, 1) takes everything after the first '=', so a row such as "pts=" gives an
        // empty value rather than a missing cost; every cost gets the same type id "t".
        for (const QString& pair : costList)
            made->costs.append(cost(pair.section(QLatin1Char('='), 0, 0), QStringLiteral("t"),
                                    pair.section(QLatin1Char('='), 1)));
        QCOMPARE(costs().getSelectionEntryCostText(*made, isCrusade ? *crusadeRoster() : *plainRoster()),
                 expected);
    }

    // Under a heading count the force's top-level units whose primary
    // category it is, with everything below them.
    void categorySums() {
        const auto army = crusadeRoster();
        Force& force = *army->forces()[0];
        // Worked sums for "hq": this unit gives 100 pts and 3 CrPts; its upgrade, number 2, adds
        // 10 × 2 = 20 pts and 1 × 2 = 2 CrPts, giving 120 and 5.
        auto first = unit(QStringLiteral("100"), QStringLiteral("3"));
        first->categories = QList<Category>{primary(QStringLiteral("hq"))};
        auto upgrade = unit(QStringLiteral("10"), QStringLiteral("1"), 2);
        // The upgrade also has "hq" as primary but is counted once, through its top-level parent.
        upgrade->categories = QList<Category>{primary(QStringLiteral("hq"))};
        first->appendSelection(std::move(upgrade));
        force.appendSelection(std::move(first));
        auto secondary = unit(QStringLiteral("50"));
        // The same category without the primary flag leaves these 50 points out of the sum.
        secondary->categories = QList<Category>{primary(QStringLiteral("hq"), false)};
        force.appendSelection(std::move(secondary));
        // A unit with no categories belongs to no heading and is left out too.
        force.appendSelection(unit(QStringLiteral("70")));
        auto hq = std::make_shared<CategoryEntry>();
        hq->id = QStringLiteral("hq");
        QCOMPARE(costs().calculateCategoryPoints(*hq, force), 120);
        QCOMPARE(costs().calculateCategoryCrusadePoints(*hq, force, *army), 5);
        QCOMPARE(costs().getCategoryCostText(*hq, force, *army), QStringLiteral("120 pts, 5 CrPts"));
        // Against a plain roster the crusade part of the same heading's text is dropped.
        QCOMPARE(costs().getCategoryCostText(*hq, force, *plainRoster()), QStringLiteral("120 pts"));
        auto empty = std::make_shared<CategoryEntry>();
        empty->id = QStringLiteral("elites");
        // A heading with no units gives an empty text, not "0 pts".
        QCOMPARE(costs().getCategoryCostText(*empty, force, *army), QString());
    }

    // Plain rosters show only the summed points and nothing when empty; crusade rosters show
    // "deployed / total", where CrPts appear on both sides without a comma whenever the total has
    // any, even as 0 on the deployed side.
    void totalText_data() {
        QTest::addColumn<bool>("isCrusade");
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<QList<int>>("crusade");
        QTest::addColumn<QList<bool>>("deployed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << false << QList<int>{500, 500} << QList<int>{0, 0}
                               << QList<bool>{false, false} << "1000 pts";
        QTest::newRow("plain, crusade points ignored")
            << false << QList<int>{500} << QList<int>{20} << QList<bool>{true} << "500 pts";
        QTest::newRow("plain, empty") << false << QList<int>{} << QList<int>{} << QList<bool>{} << "";
        QTest::newRow("crusade, nothing")
            << true << QList<int>{} << QList<int>{} << QList<bool>{} << "0 pts / 0 pts";
        QTest::newRow("crusade, nothing deployed")
            << true << QList<int>{300, 200} << QList<int>{10, 10} << QList<bool>{false, false}
            << "0 pts 0 CrPts / 500 pts 20 CrPts";
        // Deployed: only the first unit, 300 pts and 10 CrPts; total: 300 + 700 = 1000 pts and 10
        // + 25 = 35 CrPts.
        QTest::newRow("crusade, one deployed")
            << true << QList<int>{300, 700} << QList<int>{10, 25} << QList<bool>{true, false}
            << "300 pts 10 CrPts / 1000 pts 35 CrPts";
        QTest::newRow("crusade without crusade points")
            << true << QList<int>{300} << QList<int>{0} << QList<bool>{true} << "300 pts / 300 pts";
    }
    void totalText() {
        QFETCH(bool, isCrusade);
        QFETCH(QList<int>, points);
        QFETCH(QList<int>, crusade);
        QFETCH(QList<bool>, deployed);
        QFETCH(QString, expected);
        const auto army = isCrusade ? crusadeRoster() : plainRoster();
        for (qsizetype i = 0; i < points.size(); ++i) {
            // A crusade value of 0 becomes an empty string, so such units carry no Crusade Points
            // cost at all.
            auto made =
                unit(QString::number(points[i]), crusade[i] ? QString::number(crusade[i]) : QString());
            // Units not marked keep whatever deployed value the helper gives them.
            if (deployed[i])
                made->deployed = true;
            army->forces()[0]->appendSelection(std::move(made));
        }
        QCOMPARE(costs().getTotalCostText(*army), expected);
    }

    // A deployed unit brings everything below it, whatever the children's flags.
    void deployedSums() {
        // Deployed sums: this unit's 100 pts and 4 CrPts plus its child's 20 and 1, giving 120 and
        // 5, although the child is flagged not deployed.
        const auto army = crusadeRoster();
        auto deployed = unit(QStringLiteral("100"), QStringLiteral("4"));
        deployed->deployed = true;
        auto child = unit(QStringLiteral("20"), QStringLiteral("1"));
        child->deployed = false;
        deployed->appendSelection(std::move(child));
        army->forces()[0]->appendSelection(std::move(deployed));
        // Its 7-point child is flagged deployed but this parent is not, so the child counts only
        // in the total: 100 + 20 + 50 + 7 = 177.
        auto notDeployed = unit(QStringLiteral("50"));
        // The lambda sets the flag before the child is moved into its parent.
        notDeployed->appendSelection([] {
            auto flagged = unit(QStringLiteral("7"));
            flagged->deployed = true;
            return flagged;
        }());
        army->forces()[0]->appendSelection(std::move(notDeployed));
        QCOMPARE(costs().calculateDeployedPoints(*army), 120);
        QCOMPARE(costs().calculateDeployedCrusadePoints(*army), 5);
        QCOMPARE(costs().calculateTotalPoints(*army), 177);
        QCOMPARE(costs().calculateTotalCrusadePoints(*army), 5);
        // A fresh plain roster has no units, so this checks only that the result is 0 there.
        QCOMPARE(costs().calculateDeployedCrusadePoints(*plainRoster()), 0);
    }

    void metadataText() {
        ArmyListMetadata metadata;
        // Unlike the total text of an empty plain roster, default metadata still gives "0 pts".
        QCOMPARE(costs().getSimpleCostTextFromMetadata(metadata), QStringLiteral("0 pts"));
        metadata.points = 1995;
        QCOMPARE(costs().getSimpleCostTextFromMetadata(metadata), QStringLiteral("1995 pts"));
    }
};

// Creates a core application without GUI and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestCostTexts)
#include "tst_cost_texts.moc"
