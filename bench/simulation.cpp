// Times the combat simulation (10,000 runs in ten batches on ten threads)
// on a reference unit, against a bare kernel: the same dice, thresholds
// written into the code, plain integers, the same generator and the same ten
// batches on the same threads.
//
// Reference unit: 10 x "Bolt rifle" (A 2, BS 3+, S 4, AP -1, D 1, Rapid Fire 1)
// and 1 x a weapon with A "D6", BS 3+, S 9, AP -2, D "D6", "Blast, Sustained
// Hits 1", at hit re-roll level 1, against 10 models of T 5, W 3, Sv 3+,
// Feel No Pain 5+.
//
// Last line: "sim: 10000 runs, <weapons> weapons, <ms> ms, kernel <ms> ms, ratio <engine/kernel>"

#include "bench_support.h"

#include "services/monte_carlo_simulation_service.h"
#include "view_models/mathhammer_screen_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace MonteCarlo;

namespace {

struct KernelRun {
    int attacks, hits, wounds, failedSaves, damage, killed;
};

// One roll judged against `needed`, re-rolling 1s (critical on 6).
template <typename Dice> inline void hitRoll(Dice& dice, int needed, int& normal, int& critical) {
    int r = dice.d6();
    if (r == 1)
        r = dice.d6();
    if (r == 6)
        ++critical;
    else if (r != 1 && r >= needed)
        ++normal;
}

// Damage of `unsaved` wounds with Feel No Pain 5+, W 3, 10 models.
template <typename Dice, typename Draw> inline int allocate(Dice& dice, int unsaved, Draw draw) {
    int remaining = 3;
    int total = 0;
    int model = 0;
    for (int i = 0; i < unsaved; ++i) {
        int d = draw();
        const int points = d;
        for (int p = 0; p < points; ++p)
            if (dice.d6() >= 5)
                --d;
        const int dealt = std::min(d, remaining);
        remaining -= dealt;
        total += dealt;
        if (remaining <= 0) {
            if (model + 1 >= 10)
                break;
            ++model;
            remaining = 3;
        }
    }
    return total;
}

KernelRun kernelRun(GeneratorDice& dice) {
    KernelRun run{};
    int totalDamage = 0;
    // 10 bolt rifles: 20 attacks, 3+ re-rolling 1s, wound 5+ (S4 vs T5), save 4+ (3+ AP-1), D 1.
    {
        int normal = 0, critical = 0;
        for (int i = 0; i < 20; ++i)
            hitRoll(dice, 3, normal, critical);
        const int hits = normal + critical;
        int wounds = 0;
        for (int i = 0; i < hits; ++i) {
            const int r = dice.d6();
            if (r == 6 || (r != 1 && r >= 5))
                ++wounds;
        }
        int failed = 0;
        for (int i = 0; i < wounds; ++i) {
            const int r = dice.d6();
            if (r == 1 || r < 4)
                ++failed;
        }
        const int damage = allocate(dice, failed, [&dice] {
            (void)dice.uniform();
            return 1;
        });
        run.attacks += 20;
        run.hits += hits;
        run.wounds += wounds;
        run.failedSaves += failed;
        totalDamage += damage;
    }
    // The D6 weapon: D6 + 2 (blast) attacks, sustained hits 1, wound 3+, save 5+, D6 damage.
    {
        const int attacks = dice.die(6) + 2;
        int normal = 0, critical = 0;
        for (int i = 0; i < attacks; ++i)
            hitRoll(dice, 3, normal, critical);
        const int hits = normal + 2 * critical;
        int wounds = 0;
        for (int i = 0; i < hits; ++i) {
            const int r = dice.d6();
            if (r == 6 || (r != 1 && r >= 3))
                ++wounds;
        }
        int failed = 0;
        for (int i = 0; i < wounds; ++i) {
            const int r = dice.d6();
            if (r == 1 || r < 5)
                ++failed;
        }
        const int damage = allocate(dice, failed, [&dice] { return int(dice.uniform() * 6) + 1; });
        run.attacks += attacks;
        run.hits += hits;
        run.wounds += wounds;
        run.failedSaves += failed;
        totalDamage += damage;
    }
    run.damage = totalDamage;
    run.killed = std::min(10, totalDamage / 3);
    return run;
}

double kernelMs(uint64_t seed) {
    QElapsedTimer timer;
    timer.start();
    QThreadPool pool;
    pool.setMaxThreadCount(MonteCarloSimulationService::kBatches);
    std::vector<std::vector<KernelRun>> batches(MonteCarloSimulationService::kBatches);
    for (int b = 0; b < MonteCarloSimulationService::kBatches; ++b) {
        pool.start([&batches, b, seed] {
            GeneratorDice dice{MonteCarloSimulationService::batchGenerator(seed, b)};
            auto& runs = batches[size_t(b)];
            runs.reserve(MonteCarloSimulationService::kRunsPerBatch);
            for (int r = 0; r < MonteCarloSimulationService::kRunsPerBatch; ++r)
                runs.push_back(kernelRun(dice));
        });
    }
    pool.waitForDone();
    long sum = 0;
    for (const auto& runs : batches)
        for (const auto& r : runs)
            sum += r.damage;
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("kernel mean damage %.3f\n", double(sum) / 10000);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SilentConsole silent;
    Console::setSink(&silent);

    const auto rifle = benchWeapon("Bolt rifle", {{"Range", "24\""},
                                                  {"A", "2"},
                                                  {"BS", "3+"},
                                                  {"S", "4"},
                                                  {"AP", "-1"},
                                                  {"D", "1"},
                                                  {"Keywords", "Rapid Fire 1"}});
    const auto heavy = benchWeapon("Heavy gun", {{"Range", "36\""},
                                                 {"A", "D6"},
                                                 {"BS", "3+"},
                                                 {"S", "9"},
                                                 {"AP", "-2"},
                                                 {"D", "D6"},
                                                 {"Keywords", "Blast, Sustained Hits 1"}});
    SimulationInput input;
    input.weaponProfiles = {rifle, heavy};
    input.profileCounts.insert(MathHammerScreenState::_getProfileKey(*rifle), 10);
    input.target.name = QStringLiteral("Reference");
    input.target.number = 10;
    input.target.toughness = 5;
    input.target.wounds = 3;
    input.target.save = 3;
    input.target.feelNoPain = 5;
    input.target.keywords = {QStringLiteral("Infantry")};
    input.modifiers.hitRerollLevel = 1;

    std::vector<double> engine;
    std::vector<double> kernel;
    const int rounds = 7;
    for (int i = 0; i < rounds; ++i) {
        MonteCarloSimulationService::RunOptions options;
        options.seed = 1000 + i;
        QElapsedTimer timer;
        timer.start();
        const MonteCarloResults results =
            QCoro::waitFor(MonteCarloSimulationService::runSimulation(input, options));
        engine.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("engine mean damage %.3f\n",
                    results.getStatisticsForStep(QStringLiteral("damage"))->mean);
        kernel.push_back(kernelMs(1000 + i));
    }
    Console::setSink(nullptr);
    const double e = median(engine);
    const double k = median(kernel);
    std::printf("cores %u\n", std::thread::hardware_concurrency());
    std::printf("sim: 10000 runs, %d weapons, %.1f ms, kernel %.1f ms, ratio %.2f\n",
                int(input.weaponProfiles.size()), e, k, e / k);
    return 0;
}
