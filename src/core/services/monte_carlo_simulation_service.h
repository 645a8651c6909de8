#pragma once

#include "models/simulation_records.h"
#include "services/monte_carlo_sequence.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The combat simulation: 10,000 runs of the attack sequence of a unit's
// weapons against one target, in ten batches of 1,000 on a pool of ten
// worker threads of its own, condensed into statistics.
//
// Before any worker starts, every weapon is compiled once into an immutable
// plan (MonteCarlo::WeaponPlan); a text that cannot be rolled fails the call
// there, naming weapon and characteristic. Workers only read the plan; each
// batch owns one generator, seeded from (seed, batch), so a fixed seed gives
// the same runs under any thread timing. Sources:
//   monte_carlo_simulation_service.cpp             runs, batches, workers
//   monte_carlo_simulation_service_plan.cpp        compiling the plan
//   monte_carlo_simulation_service_statistics.cpp  statistics
class MonteCarloSimulationService {
public:
    static constexpr int kBatches = 10;
    static constexpr int kRunsPerBatch = 1000;

    struct RunOptions {
        // Fixed seed (tests); production seeds from system randomness.
        std::optional<uint64_t> seed;
        // Called on the caller's thread with the finished batches (0 to 10).
        std::function<void(int)> progress;
        // Set to stop: workers stop at their next run and the call ends as
        // cancelled (results with `cancelled` set, nothing else).
        std::shared_ptr<std::atomic_bool> cancel;
        // Tests only: called in the worker before each run; may throw.
        std::function<void(int batch, int run)> runHook;
    };

    // Never blocks the caller's thread. Fails (AppException) before any
    // worker starts when a weapon cannot be simulated, and when every batch
    // failed (with the first batch's error).
    static QCoro::Task<MonteCarloResults> runSimulation(SimulationInput input, RunOptions options = {});

    // The plan of a simulation; throws AppException naming the weapon and
    // characteristic of a text that cannot be rolled.
    static MonteCarlo::SimulationPlan compilePlan(const SimulationInput& input);
    // The weapon keys (profile keys with the edits), one per profile.
    static QStringList weaponKeys(const SimulationInput& input);

    static MonteCarloResults _calculateStatistics(const std::vector<MonteCarloRun>& runs, const SimulationInput& input);
    static StepStatistics _calculateStepStats(const QList<int>& values);

    // The seed of batch `batch` of a simulation seeded with `seed`.
    static std::mt19937_64 batchGenerator(uint64_t seed, int batch);
};
