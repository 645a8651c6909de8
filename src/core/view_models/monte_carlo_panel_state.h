#pragma once

#include "services/monte_carlo_simulation_service.h"
#include "view_models/monte_carlo_view.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// Runs simulations for the panel: the real engine in production, a fake in tests.
class MonteCarloRunner {
public:
    virtual ~MonteCarloRunner() = default;
    virtual QCoro::Task<MonteCarloResults> run(SimulationInput input, MonteCarloSimulationService::RunOptions options) = 0;
};

// MonteCarloSimulationService::runSimulation.
class ServiceMonteCarloRunner final : public MonteCarloRunner {
public:
    QCoro::Task<MonteCarloResults> run(SimulationInput input, MonteCarloSimulationService::RunOptions options) override;
};

// The state of one simulation result panel, from its first build until it is
// closed: its inputs, the runs, the last results and the chosen step.
//
// Every run has a generation. Starting a run cancels the one before; closing
// the panel (or destroying the state) cancels the current one. Results and
// errors of a superseded or cancelled run are dropped without a message; a
// failure is still logged. The event loop never waits for a run.
class MonteCarloPanelState : public QObject {
    Q_OBJECT
public:
    explicit MonteCarloPanelState(std::shared_ptr<MonteCarloRunner> runner, QObject* parent = nullptr);
    ~MonteCarloPanelState() override;

    // A build of the panel: the first one runs; later ones run when the
    // re-run rule says the inputs changed.
    void setInputs(const MonteCarloInputs& inputs);
    const std::optional<MonteCarloInputs>& inputs() const { return m_inputs; }

    // One run with the current inputs.
    void _runSimulation();
    // Cancels the current run; nothing of it is shown afterwards.
    void close();
    bool isClosed() const { return m_closed; }

    bool _isLoading = true;
    std::optional<MonteCarloResults> _results;
    QString _selectedStep = QStringLiteral("damage");
    // Batches finished in the current run (0 to 10).
    int batchesDone() const { return m_batchesDone; }
    // Runs started so far.
    int runCount() const { return m_generation; }
    void setSelectedStep(const QString& step);

signals:
    // Loading, results or the chosen step changed: rebuild the view.
    void changed();
    void progressChanged(int batches);

private:
    static QCoro::Task<> runTask(QPointer<MonteCarloPanelState> self, std::shared_ptr<MonteCarloRunner> runner,
                                 SimulationInput input, MonteCarloSimulationService::RunOptions options,
                                 int generation);
    void finishRun(int generation, std::optional<MonteCarloResults> results, const QString& error);
    void cancelCurrent();

    std::shared_ptr<MonteCarloRunner> m_runner;
    std::optional<MonteCarloInputs> m_inputs;
    int m_generation = 0;
    int m_batchesDone = 0;
    bool m_closed = false;
    std::shared_ptr<std::atomic_bool> m_cancel;
};
