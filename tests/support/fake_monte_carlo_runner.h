#pragma once

// A simulation runner whose runs the test completes, fails or leaves open,
// in any order.

#include "platform/app_exception.h"
#include "view_models/monte_carlo_panel_state.h"

#include <QCoroTask>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class FakeMonteCarloRunner final : public MonteCarloRunner {
public:
    struct Run {
        SimulationInput input;
        MonteCarloSimulationService::RunOptions options;
        std::unique_ptr<QTimer> trigger = std::make_unique<QTimer>();
        std::optional<MonteCarloResults> results;
        QString error;
        bool settled = false;
        bool cancelled() const { return options.cancel && options.cancel->load(); }
    };

    QCoro::Task<MonteCarloResults> run(SimulationInput input, MonteCarloSimulationService::RunOptions options) override {
        if (!throwOnRun.isEmpty())
            throw AppException(throwOnRun);
        auto run = std::make_shared<Run>();
        run->input = std::move(input);
        run->options = std::move(options);
        run->trigger->setSingleShot(true);
        runs.push_back(run);
        return wait(run);
    }

    // Completes run `index` with `results` (after the current event-loop turn).
    void complete(int index, MonteCarloResults results) {
        runs[index]->results = std::move(results);
        settle(index);
    }
    void fail(int index, const QString& error) {
        runs[index]->error = error;
        settle(index);
    }
    // Reports `batches` finished batches of run `index`.
    void progress(int index, int batches) {
        if (runs[index]->options.progress)
            runs[index]->options.progress(batches);
    }
    int count() const { return int(runs.size()); }

    std::vector<std::shared_ptr<Run>> runs;
    // When set, run() throws at once instead of starting.
    QString throwOnRun;

private:
    void settle(int index) {
        runs[index]->settled = true;
        runs[index]->trigger->start(0);
    }
    // Resumes the awaiting run when its trigger fires, through a slot that
    // takes no arguments: awaiting QTimer::timeout with qCoro would bind the
    // signal's private tag, which Qt passes as a null pointer.
    struct Fired {
        QTimer* trigger;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting) const {
            QObject::connect(
                trigger, &QTimer::timeout, trigger, [awaiting] { awaiting.resume(); }, Qt::SingleShotConnection);
        }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<MonteCarloResults> wait(std::shared_ptr<Run> run) {
        if (!run->settled || run->trigger->isActive()) {
            const Fired fired{run->trigger.get()};
            co_await fired;
        }
        if (!run->error.isEmpty())
            throw AppException(run->error);
        co_return MonteCarloResults(run->results.value_or(MonteCarloResults{}));
    }
};

// Results whose every step (over all weapons, and for weapon "w1") holds
// `values`, with statistics from the engine's own statistics function.
inline MonteCarloResults resultsWithValues(const QList<int>& values, double killChance = 0,
                                           const QString& weaponKey = QStringLiteral("w1"),
                                           const QString& weaponName = QStringLiteral("Bolt rifle")) {
    MonteCarloResults r;
    for (const QString& step : simulationSteps()) {
        r.distributions.insert(step, values);
        r.statistics.insert(step, MonteCarloSimulationService::_calculateStepStats(values));
        r.weaponDistributions[weaponKey].insert(step, values);
        r.weaponStatistics[weaponKey].insert(step, MonteCarloSimulationService::_calculateStepStats(values));
    }
    r.weaponKeys = {weaponKey};
    r.weaponNames.insert(weaponKey, weaponName);
    r.killChance = killChance;
    r.runCount = int(values.size());
    return r;
}
