// Letting go of large immutable data on the release thread.

#include "utils/background_release.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records the thread it was destroyed on.
struct Tracked {
    std::thread::id* destroyedOn = nullptr;
    std::atomic<int>* destroyed = nullptr;
    Tracked(std::thread::id* on, std::atomic<int>* count) : destroyedOn(on), destroyed(count) {}
    Tracked(Tracked&& other) noexcept : destroyedOn(other.destroyedOn), destroyed(other.destroyed) {
        other.destroyedOn = nullptr;
        other.destroyed = nullptr;
    }
    Tracked(const Tracked&) = delete;
    ~Tracked() {
        if (destroyed) {
            *destroyedOn = std::this_thread::get_id();
            ++*destroyed;
        }
    }
};

} // namespace

class TestBackgroundRelease : public QObject {
    Q_OBJECT

private slots:
    // What is handed over is destroyed once, on another thread, and the
    // caller's moved-from value holds nothing.
    void handedOverDataIsDestroyedOnceOnTheReleaseThread() {
        std::thread::id destroyedOn;
        std::atomic<int> destroyed{0};
        Tracked tracked(&destroyedOn, &destroyed);
        BackgroundRelease::release(std::move(tracked));
        BackgroundRelease::waitUntilIdle();
        QCOMPARE(destroyed.load(), 1);
        QVERIFY(destroyedOn != std::this_thread::get_id());
    }

    // The last reference of shared data dropped on the release thread frees
    // it there; references still held elsewhere keep it.
    void sharedDataLivesWhileAnotherReferenceIsHeld() {
        auto shared = std::make_shared<std::vector<int>>(1000, 7);
        const std::weak_ptr<std::vector<int>> watch = shared;
        const auto kept = shared;
        BackgroundRelease::release(std::move(shared));
        BackgroundRelease::waitUntilIdle();
        QVERIFY(!watch.expired());
        QCOMPARE(kept->at(999), 7);
    }

    // Hand-overs from several threads are all let go.
    void manyHandOversFromSeveralThreads() {
        std::atomic<int> destroyed{0};
        std::vector<std::thread::id> ids(400);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i)
                    BackgroundRelease::release(Tracked(&ids[size_t(t * 100 + i)], &destroyed));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        BackgroundRelease::waitUntilIdle();
        QCOMPARE(destroyed.load(), 400);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundRelease)
#include "tst_background_release.moc"
