/*
 * Runs the combat simulation: the plan is compiled once and logged, then kBatches workers on a
 * pool owned by this call each fill their own Batch with runs drawn from a generator seeded per
 * batch. Workers share only the immutable plan and the stop and cancel flags. The coroutine awaits
 * the batches in order and reports progress. It then tears the pool down and either returns a
 * cancelled result, throws when every batch failed, or merges the surviving runs into statistics.
 */
#include "services/monte_carlo_simulation_service.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>

#include <exception>
#include <iterator>

using namespace MonteCarlo;

namespace {

// One worker's output; on an exception the whole slot is replaced, so runs made before the throw
// are dropped and the merge skips the batch.
struct Batch {
    std::vector<MonteCarloRun> runs;
    QString error;
    bool failed = false;
};

// Only values of 1 or more get a sign prefix: 2 prints "+2", while 0 and -2 print as "0" and "-2".
QString signedNumber(int v) { return v >= 1 ? QStringLiteral("+") + QString::number(v) : QString::number(v); }

// Logs the compiled thresholds of each weapon rather than its profile text, so the log shows the
// figures the workers roll against.
void logSetup(const SimulationInput& input, const SimulationPlan& plan) {
    const TargetProfile& t = input.target;
    LoggingService::debug(QStringLiteral("=== MONTE CARLO SIMULATION SETUP ==="));
    // An invul below 1 is logged as having none, matching how the plan treats it.
    LoggingService::debug(QStringLiteral("Target: T%1, %2+ Save, %3, Wounds: %4, Models: %5, Damage Modifier: %6")
                              .arg(QString::number(t.toughness), QString::number(t.save),
                                   t.invul < 1 ? QStringLiteral("No Invul") : QString::number(t.invul) + "+ Invul",
                                   QString::number(t.wounds), QString::number(t.number),
                                   signedNumber(t.damageModifier)));
    for (const WeaponPlan& w : plan.weapons) {
        LoggingService::debug(QStringLiteral("Weapon: ") + w.name);
        LoggingService::debug(QStringLiteral("  Hit: Modified roll: %1+, Critical: %2+, Reroll: %3")
                                  .arg(w.hitNeeded).arg(w.hitCritical).arg(w.hitReroll));
        LoggingService::debug(QStringLiteral("  Wound: Modified: %1+, Critical: %2+, Reroll: %3")
                                  .arg(w.woundNeeded).arg(w.woundCritical).arg(w.woundReroll));
        LoggingService::debug(QStringLiteral("  Save: Final save: %1+").arg(w.saveNeeded));
        LoggingService::debug(QStringLiteral("  Damage: Final range: %1-%2, Average: %3, FNP: %4, Damage reroll: %5")
                                  .arg(w.damage.min)
                                  .arg(w.damage.max)
                                  .arg(QString::number(w.damage.mean, 'f', 2),
                                       w.feelNoPain < 1 ? QStringLiteral("None")
                                                        : QString::number(w.feelNoPain) + QLatin1Char('+'),
                                       w.damageReroll ? QStringLiteral("true") : QStringLiteral("false")));
    }
    LoggingService::debug(QStringLiteral("=== MONTE CARLO SIMULATION SETUP END ==="));
}

// Owns the workers of one call: on leaving (also when the call's frame is
// destroyed early) it stops them and waits for them, so no worker outlives
// the plan it reads.
struct WorkerPool {
    // Each worker copies this shared_ptr, so the flag outlives the pool; a worker reads it before
    // each run, so after the destructor sets it a worker stops once its current run ends.
    std::shared_ptr<std::atomic_bool> stop = std::make_shared<std::atomic_bool>(false);
    QThreadPool pool;
    // One thread per batch, so all batches can run at once on this pool rather than on the global
    // one.
    WorkerPool() { pool.setMaxThreadCount(MonteCarloSimulationService::kBatches); }
    ~WorkerPool() {
        stop->store(true);
        pool.waitForDone();
    }
};

} // namespace

// The low and high halves of the seed are mixed with the batch index, so batches draw distinct
// streams and a fixed seed reproduces each batch whatever order the threads run in.
std::mt19937_64 MonteCarloSimulationService::batchGenerator(uint64_t seed, int batch) {
    std::seed_seq sequence{uint32_t(seed), uint32_t(seed >> 32), uint32_t(batch)};
    return std::mt19937_64(sequence);
}

QCoro::Task<MonteCarloResults> MonteCarloSimulationService::runSimulation(SimulationInput input, RunOptions options) {
    QElapsedTimer elapsed;
    elapsed.start();
    LoggingService::info(QStringLiteral("Starting Monte Carlo simulation with %1 weapons")
                             .arg(input.weaponProfiles.size()));
    // Compiled and checked before any worker starts, whatever the log level.
    const auto plan = std::make_shared<const SimulationPlan>(compilePlan(input));
    logSetup(input, *plan);

    // A fixed seed from the options wins; otherwise 64 bits are drawn from system randomness.
    const uint64_t seed = options.seed ? *options.seed : QRandomGenerator::system()->generate64();
    const std::shared_ptr<std::atomic_bool> cancel = options.cancel;
    const auto hook = options.runHook;
    // Held on the heap so it can be reset before the slots are read; if the coroutine frame is
    // destroyed early, the destructor still stops and joins the workers.
    auto workers = std::make_unique<WorkerPool>();
    const std::shared_ptr<std::atomic_bool> stop = workers->stop;
    // Each batch fills its own slot; its future only says that it is done.
    std::vector<std::shared_ptr<Batch>> batchSlots;
    std::vector<QFuture<void>> futures;
    batchSlots.reserve(kBatches);
    futures.reserve(kBatches);
    for (int i = 0; i < kBatches; ++i) {
        auto filled = std::make_shared<Batch>();
        auto promise = std::make_shared<QPromise<void>>();
        batchSlots.push_back(filled);
        futures.push_back(promise->future());
        // Every capture is a shared_ptr or a value, so the promise, the slot and the plan live as
        // long as the worker that uses them.
        workers->pool.start([promise, filled, plan, seed, i, cancel, stop, hook] {
            promise->start();
            try {
                GeneratorDice dice{batchGenerator(seed, i)};
                filled->runs.reserve(kRunsPerBatch);
                for (int r = 0; r < kRunsPerBatch; ++r) {
                    // Relaxed loads suffice because the flag is only polled; a stopped or
                    // cancelled batch keeps the runs it finished.
                    if (stop->load(std::memory_order_relaxed) || (cancel && cancel->load(std::memory_order_relaxed)))
                        break;
                    if (hook)
                        hook(i, r);
                    filled->runs.push_back(simulateSingleRun(dice, *plan));
                }
            } catch (const std::exception& e) {
                *filled = Batch{{}, errorText(e), true};
            } catch (...) {
                *filled = Batch{{}, QStringLiteral("unknown error"), true};
            }
            // Reached after both the normal and the failing path, so each future finishes and the
            // await below cannot hang.
            promise->finish();
        });
    }

    // Progress starts at 0 before any batch is awaited.
    if (options.progress)
        options.progress(0);
    for (int i = 0; i < kBatches; ++i) {
        // Awaited in batch order, so a later batch that finishes first is counted only once the
        // earlier ones are done; once cancelled, no further progress is reported.
        co_await qCoro(futures[size_t(i)]).waitForFinished();
        if (options.progress && !(cancel && cancel->load()))
            options.progress(i + 1);
    }
    // Joins the pool, so no worker can still be writing a slot while the runs are moved out below.
    workers.reset();

    // A cancellation returns an empty cancelled result even if every batch had already completed.
    if (cancel && cancel->load()) {
        LoggingService::info(QStringLiteral("Monte Carlo simulation cancelled"));
        MonteCarloResults cancelled;
        cancelled.cancelled = true;
        co_return cancelled;
    }
    int failed = 0;
    QString firstError;
    std::vector<MonteCarloRun> runs;
    runs.reserve(size_t(kBatches) * kRunsPerBatch);
    for (const auto& done : batchSlots) {
        Batch& batch = *done;
        if (batch.failed) {
            // The first error in batch order is kept for the messages.
            if (failed++ == 0)
                firstError = batch.error;
            continue;
        }
        std::move(batch.runs.begin(), batch.runs.end(), std::back_inserter(runs));
    }
    // Only a total failure throws; with, say, 3 failed batches the statistics rest on the
    // remaining 7,000 runs and a warning is logged.
    if (failed == kBatches)
        throw AppException(QStringLiteral("Monte Carlo simulation failed: ") + firstError);
    if (failed > 0)
        LoggingService::warning(QStringLiteral("Monte Carlo simulation: %1 of %2 batches failed (%3); the results rest "
                                               "on %4 runs")
                                    .arg(QString::number(failed), QString::number(kBatches), firstError,
                                         QString::number(runs.size())));
    MonteCarloResults results = _calculateStatistics(runs, input);
    LoggingService::info(QStringLiteral("Monte Carlo simulation completed in %1ms").arg(elapsed.elapsed()));
    co_return results;
}
