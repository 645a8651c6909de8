// The id tables of the shared-entry index and the arena game-data records
// are made from.

#include "models/common_models.h"
#include "rules/rules_context.h"
#include "utils/id_table.h"
#include "utils/record_arena.h"

#include <QtTest>

#include <thread>

namespace {

Shared<SelectionEntry> entry(const QString& id, const QString& name) {
    auto made = std::make_shared<SelectionEntry>();
    made->id = id;
    made->name = name;
    return made;
}

} // namespace

class TestRecordTables : public QObject {
    Q_OBJECT

private slots:
    // The first record of each id, over enough ids to grow the table many
    // times; ids that differ in one character only, or are absent.
    void firstIdLookupFindsTheFirstOfEachId() {
        SharedList<SelectionEntry> list;
        for (int i = 0; i < 5000; ++i)
            list.append(entry(QStringLiteral("a1b2-c3d4-%1").arg(i, 4, 16, QLatin1Char('0')),
                              QStringLiteral("first %1").arg(i)));
        list.append(entry(QStringLiteral("a1b2-c3d4-0007"), QStringLiteral("second 7")));
        list.append(entry(QString(), QStringLiteral("no id")));
        SharedEntryIndex index;
        index.sharedSelectionEntries = list;
        for (int i = 0; i < 5000; i += 7) {
            const auto found = index.findSelectionEntry(QStringLiteral("a1b2-c3d4-%1").arg(i, 4, 16, QLatin1Char('0')));
            QVERIFY(found);
            QCOMPARE(found->name, QStringLiteral("first %1").arg(i));
        }
        QVERIFY(!index.findSelectionEntry(QStringLiteral("a1b2-c3d4-zzzz")));
        QVERIFY(!index.findSelectionEntry(QStringLiteral("a1b2-c3d4-000")));
        QCOMPARE(index.findSelectionEntry(QString())->name, QStringLiteral("no id"));
    }

    // An empty id read from a file (empty text) and a missing one (null
    // text) are the same id, in either order; under the sanitizers a
    // comparison of their characters would stop the run.
    void firstIdLookupTakesEmptyAndNullIdsAsOne() {
        SharedEntryIndex index;
        index.sharedSelectionEntries = {entry(QStringLiteral("x"), QStringLiteral("X")),
                                        entry(QStringLiteral(""), QStringLiteral("empty"))};
        QVERIFY(!index.sharedSelectionEntries.last()->id.isNull());
        QCOMPARE(index.findSelectionEntry(QString())->name, QStringLiteral("empty"));
        index.sharedSelectionEntries = {entry(QString(), QStringLiteral("null"))};
        QCOMPARE(index.findSelectionEntry(QStringLiteral(""))->name, QStringLiteral("null"));
        QVERIFY(IdPositions::same(QStringView(), QStringView(u"")));
        QVERIFY(!IdPositions::same(QStringView(), QStringView(u"a")));
    }

    // A list element replaced in place (same list, same size): the old id is
    // no longer found, the new one is, and other ids still are.
    void firstIdLookupSeesAnElementReplacedInPlace() {
        SharedEntryIndex index;
        index.sharedSelectionEntries = {entry(QStringLiteral("x"), QStringLiteral("X")),
                                        entry(QStringLiteral("y"), QStringLiteral("Y")),
                                        entry(QStringLiteral("z"), QStringLiteral("Z"))};
        QCOMPARE(index.findSelectionEntry(QStringLiteral("y"))->name, QStringLiteral("Y"));
        index.sharedSelectionEntries[1] = entry(QStringLiteral("w"), QStringLiteral("W"));
        QVERIFY(!index.findSelectionEntry(QStringLiteral("y")));
        QCOMPARE(index.findSelectionEntry(QStringLiteral("w"))->name, QStringLiteral("W"));
        QCOMPARE(index.findSelectionEntry(QStringLiteral("z"))->name, QStringLiteral("Z"));
    }

    void idViewSetKeepsEachIdOnce() {
        QStringList ids;
        for (int i = 0; i < 3000; ++i)
            ids << QStringLiteral("id-%1").arg(i);
        IdViewSet set(4);
        for (const QString& id : ids)
            QVERIFY(set.insert(id));
        for (const QString& id : ids) {
            const QString copy = QString(id.constData(), id.size()); // other characters, same text
            QVERIFY(!set.insert(copy));
            QVERIFY(set.contains(copy));
        }
        QVERIFY(!set.contains(QStringLiteral("id-3000")));
        QVERIFY(!set.contains(QStringView()));
        QCOMPARE(set.size(), qsizetype(3000));
    }

    // Records made from an arena outlive its scope and may be let go on
    // another thread; the arena's memory goes with the last of them.
    void arenaRecordsOutliveTheScope() {
        const size_t before = RecordArena::liveBytes();
        std::vector<std::shared_ptr<Modifier>> kept;
        {
            RecordArena::Scope scope;
            for (int i = 0; i < 20000; ++i) {
                auto modifier = makeRecord<Modifier>();
                modifier->value = QString::number(i);
                kept.push_back(modifier);
            }
        }
        QVERIFY(!RecordArena::current());
        QVERIFY(RecordArena::liveBytes() > before);
        QCOMPARE(kept.back()->value, QStringLiteral("19999"));
        std::shared_ptr<Modifier> last = kept.back();
        std::thread([&kept] { kept.clear(); }).join();
        QVERIFY(RecordArena::liveBytes() > before); // one record still holds it
        QCOMPARE(last->value, QStringLiteral("19999"));
        last.reset();
        QCOMPARE(RecordArena::liveBytes(), before);
        // Without a scope, records come from the heap.
        QVERIFY(makeRecord<Modifier>());
        QCOMPARE(RecordArena::liveBytes(), before);
    }

    // Records let go while the scope is still installed, on its thread or
    // another, never free the arena early; it goes when the scope ends and
    // the last of them has let go, whichever comes last.
    void arenaRecordsLetGoWithinTheScope() {
        const size_t before = RecordArena::liveBytes();
        for (const bool keepOne : {false, true}) {
            std::shared_ptr<Modifier> kept;
            {
                RecordArena::Scope scope;
                std::vector<std::shared_ptr<Modifier>> made;
                for (int i = 0; i < 5000; ++i) {
                    made.push_back(makeRecord<Modifier>());
                    made.back()->value = QString::number(i);
                }
                made.erase(made.begin(), made.begin() + 2500); // let go on this thread
                std::thread([&made] { made.erase(made.begin(), made.end() - 1); }).join();
                QCOMPARE(made.size(), size_t(1));
                QCOMPARE(made.front()->value, QStringLiteral("4999"));
                if (keepOne)
                    kept = made.front();
                made.clear();
                QVERIFY(RecordArena::liveBytes() > before); // the scope still holds it
                auto late = makeRecord<Modifier>();         // and still makes records
                late->value = QStringLiteral("late");
                QCOMPARE(late->value, QStringLiteral("late"));
            }
            QCOMPARE(RecordArena::liveBytes() > before, keepOne);
            if (keepOne) {
                QCOMPARE(kept->value, QStringLiteral("4999"));
                kept.reset();
            }
            QCOMPARE(RecordArena::liveBytes(), before);
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordTables)
#include "tst_record_tables.moc"
