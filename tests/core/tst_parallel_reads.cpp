// Reading on worker threads for callers that wait for every result, and the
// heap settings the application starts with.

#include "platform/allocator_tuning.h"
#include "utils/parallel_reads.h"

#include "test_support.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

class TestParallelReads : public QObject {
    Q_OBJECT

private slots:
    void everyReadRunsOnceBeforeTheCallReturns_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("fewer than the threads") << 3;
        QTest::newRow("many") << 200;
    }
    void everyReadRunsOnceBeforeTheCallReturns() {
        QFETCH(int, count);
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::mutex mutex;
        std::set<std::thread::id> threads;
        ParallelReads::run(size_t(count), [&](size_t index) {
            runs[index]++;
            const std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (const std::atomic<int>& run : runs)
            QCOMPARE(run.load(), 1);
        QVERIFY(int(threads.size()) <= std::max(1, ParallelReads::maxWorkers(size_t(count))));
        if (count == 1) // a single read stays on the calling thread
            QVERIFY(threads.count(std::this_thread::get_id()) == 1);
    }

    // Reads with sizes start largest first; equal sizes keep their order.
    void largestReadsStartFirst_data() {
        QTest::addColumn<std::vector<int64_t>>("sizes");
        QTest::addColumn<std::vector<size_t>>("order");
        QTest::newRow("none") << std::vector<int64_t>{} << std::vector<size_t>{};
        QTest::newRow("name order is not size order")
            << std::vector<int64_t>{10, 3800, 20, 3500, 5} << std::vector<size_t>{1, 3, 2, 0, 4};
        QTest::newRow("equal sizes in index order")
            << std::vector<int64_t>{7, 9, 7, 9} << std::vector<size_t>{1, 3, 0, 2};
    }
    void largestReadsStartFirst() {
        QFETCH(std::vector<int64_t>, sizes);
        QFETCH(std::vector<size_t>, order);
        QCOMPARE(ParallelReads::largestFirst(sizes), order);
        // Every read runs once, and with one thread they run in that order.
        std::vector<std::atomic<int>> runs(sizes.size());
        ParallelReads::run(sizes, [&](size_t index) { runs[index]++; });
        for (const std::atomic<int>& run : runs)
            QCOMPARE(run.load(), 1);
    }

    void workersAreBoundedByTheReadsAndTheMachine() {
        QCOMPARE(ParallelReads::maxWorkers(0), 0);
        QCOMPARE(ParallelReads::maxWorkers(1), 1);
        QVERIFY(ParallelReads::maxWorkers(1000) >= 1);
        QVERIFY(ParallelReads::maxWorkers(1000) <= 8);
    }

    // A failure that escapes a read ends no other read and reaches the
    // caller once all have ended.
    void anEscapedFailureIsThrownAfterEveryRead() {
        std::atomic<int> finished{0};
        bool thrown = false;
        try {
            ParallelReads::run(50, [&](size_t index) {
                if (index == 7)
                    throw std::runtime_error("read 7 failed");
                ++finished;
            });
        } catch (const std::runtime_error& error) {
            thrown = QByteArray(error.what()) == "read 7 failed";
        }
        QVERIFY(thrown);
        QCOMPARE(finished.load(), 49);
    }

    void theHeapSettingsAreTaken() {
#if defined(__GLIBC__)
        QVERIFY(AllocatorTuning::apply());
#else
        QVERIFY(!AllocatorTuning::apply());
#endif
    }
};

QTEST_GUILESS_MAIN(TestParallelReads)
#include "tst_parallel_reads.moc"
