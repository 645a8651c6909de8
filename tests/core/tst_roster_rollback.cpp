// Putting a roster's units back as they were after a failed pass of the rules.

#include "rules/roster_rollback.h"

#include "index_records.h"

#include <QtTest>

using namespace IndexRecords;

namespace {

// "id:number[hidden](children)" of a tree, with costs.
QString state(const Selection& selection) {
    // Builds one selection's line: id and number, a "[hidden]" mark, then each cost value after
    // "$". A childless selection ends in "-"; otherwise its children follow in parentheses. Any
    // change to number, hiding, costs or children therefore changes the string.
    QString text = selection.id + QLatin1Char(':') + QString::number(selection.number);
    if (selection.isHidden.value_or(false))
        text += QStringLiteral("[hidden]");
    for (const auto& cost : selection.costs.value_or(SharedList<Cost>()))
        text += QLatin1Char('$') + cost->value;
    if (!selection.hasSelections())
        return text + QStringLiteral("-");
    QStringList children;
    for (const auto& child : selection.selections())
        children << state(*child);
    return text + QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Joins every unit of every force with " | ", so one string comparison covers the whole roster.
QString state(const ArmyList& armyList) {
    QStringList units;
    for (const auto& force : armyList.forces()) {
        for (const auto& unit : force->selections())
            units << state(*unit);
    }
    return units.join(QStringLiteral(" | "));
}

// Two units, "a" and "b", each costing 10, hold a model of number 5 with a gun, then an option;
// unit b reads "b:1$10(b-m:5(b-g:1-),b-o:1-)".
std::shared_ptr<ArmyList> roster() {
    auto force = std::make_shared<Force>(QStringLiteral("f"), QStringLiteral("Force"), QString(), QString(),
                                         QString());
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
        auto unit = selection(id, id, QStringLiteral("::") + id);
        unit->costs =
            SharedList<Cost>{cost(QStringLiteral("pts"), QStringLiteral("t"), QStringLiteral("10"))};
        unit->resetSelections(true);
        auto model = selection(id + QStringLiteral("-m"), QStringLiteral("Model"), QStringLiteral("::m"), 5);
        model->appendSelection(
            selection(id + QStringLiteral("-g"), QStringLiteral("Gun"), QStringLiteral("::g")));
        unit->appendSelection(std::move(model));
        unit->appendSelection(
            selection(id + QStringLiteral("-o"), QStringLiteral("Option"), QStringLiteral("::o")));
        force->appendSelection(std::move(unit));
    }
    return std::make_shared<ArmyList>(QStringLiteral("r"), QStringLiteral("R"), QString(),
                                      QList<std::shared_ptr<Force>>{force});
}

// Changes every part the state string shows: the cost becomes 999, the number 7, the first child
// is hidden and the last child is taken out.
void spoil(Selection& unit) {
    unit.costs = SharedList<Cost>{cost(QStringLiteral("pts"), QStringLiteral("t"), QStringLiteral("999"))};
    unit.number = 7;
    unit.selections().front()->isHidden = true;
    unit.takeSelection(unit.selections().back().get());
}

} // namespace

class TestRosterRollback : public QObject {
    Q_OBJECT

private slots:
    void everyUnitComesBackWithTheSelectedSelection() {
        const auto armyList = roster();
        const QString before = state(*armyList);
        const Force& force = *armyList->forces().first();
        // The gun of unit b is taken before the rollback and the spoiling, so restore must map
        // this pointer into the tree as it is afterwards.
        Selection* gun = force.selections().at(1)->selections().front()->selections().front().get();

        // Built before any spoiling, so what it records is the roster as built.
        RosterRollback rollback(*armyList);
        spoil(*force.selections().at(0));
        spoil(*force.selections().at(1));
        Selection* selected = rollback.restore(gun);

        QCOMPARE(state(*armyList), before);
        // The returned pointer is the gun now under b's model, found by its place in the tree.
        QCOMPARE(selected, force.selections().at(1)->selections().front()->selections().front().get());
        QCOMPARE(selected->id, QStringLiteral("b-g"));
        QCOMPARE(selected->parent()->parent(), force.selections().at(1).get());
    }

    // With one unit only that unit is put back; a selection elsewhere stays selected.
    void oneUnitOnly() {
        const auto armyList = roster();
        const Force& force = *armyList->forces().first();
        Selection* first = force.selections().at(0).get();
        Selection* second = force.selections().at(1).get();
        RosterRollback rollback(*armyList, second);
        spoil(*first);
        spoil(*second);
        // The first unit is outside this rollback, so restore hands it back as is and it keeps its
        // spoiled number 7. Only the second unit reads as built again.
        QCOMPARE(rollback.restore(first), first);
        QCOMPARE(force.selections().at(0).get(), first);
        QCOMPARE(state(*force.selections().at(1)), QStringLiteral("b:1$10(b-m:5(b-g:1-),b-o:1-)"));
        QCOMPARE(first->number, 7);
    }
};

QTEST_GUILESS_MAIN(TestRosterRollback)
#include "tst_roster_rollback.moc"
