/*
 * Drives the Monte Carlo runs of one panel. setInputs decides whether new inputs need a run.
 * _runSimulation cancels the previous run, increments the generation, resets progress and starts
 * runTask without waiting for it. runTask awaits the runner and reports through a QPointer to
 * finishRun, which drops a result when the panel is closed or the generation has moved on. The
 * progress callback applies the same checks, and cancellation is signalled through an atomic flag
 * that the run options share.
 */
#include "view_models/monte_carlo_panel_state.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/notifier.h"
#include "services/logging_service.h"

#include <QPointer>

QCoro::Task<MonteCarloResults> ServiceMonteCarloRunner::run(SimulationInput input,
                                                            MonteCarloSimulationService::RunOptions options) {
    return MonteCarloSimulationService::runSimulation(std::move(input), std::move(options));
}

MonteCarloPanelState::MonteCarloPanelState(std::shared_ptr<MonteCarloRunner> runner, QObject* parent)
    : QObject(parent), m_runner(std::move(runner)) {
    // Passing a null runner selects the service-backed runner.
    if (!m_runner)
        m_runner = std::make_shared<ServiceMonteCarloRunner>();
}

MonteCarloPanelState::~MonteCarloPanelState() {
    // Once the object is gone, the QPointer held by a running task is null, so finishRun is never
    // called on it.
    cancelCurrent();
}

void MonteCarloPanelState::setInputs(const MonteCarloInputs& inputs) {
    if (m_closed)
        return;
    // The first inputs always start a run; later ones run only when needsRun says so. The inputs
    // are stored either way.
    const bool run = !m_inputs || MonteCarloView::needsRun(*m_inputs, inputs);
    m_inputs = inputs;
    if (run)
        _runSimulation();
}

void MonteCarloPanelState::setSelectedStep(const QString& step) {
    // Steps outside MonteCarloView::steps() are ignored, and choosing the current step emits
    // nothing.
    if (step == _selectedStep || !MonteCarloView::steps().contains(step))
        return;
    _selectedStep = step;
    emit changed();
}

void MonteCarloPanelState::cancelCurrent() {
    // The running task holds its own reference to the flag through its options, so it still sees
    // true after this object drops its reference.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
}

void MonteCarloPanelState::close() {
    if (m_closed)
        return;
    m_closed = true;
    // Incrementing the generation makes any later progress or finish from the current run fail its
    // generation check, even if the runner never looks at the cancel flag.
    ++m_generation;
    cancelCurrent();
}

void MonteCarloPanelState::_runSimulation() {
    if (m_closed || !m_inputs)
        return;
    cancelCurrent();
    // The task and the progress callback capture this number and compare it with m_generation
    // before touching the panel.
    const int generation = ++m_generation;
    m_cancel = std::make_shared<std::atomic_bool>(false);
    _isLoading = true;
    m_batchesDone = 0;
    emit changed();
    emit progressChanged(0);

    MonteCarloSimulationService::RunOptions options;
    options.cancel = m_cancel;
    QPointer<MonteCarloPanelState> guard(this);
    // The runner may call this after the panel is destroyed, closed or superseded; the guard and
    // generation checks make such calls do nothing.
    options.progress = [guard, generation](int batches) {
        if (!guard || guard->m_closed || guard->m_generation != generation)
            return;
        guard->m_batchesDone = batches;
        emit guard->progressChanged(batches);
    };
    startDetached(runTask(guard, m_runner, m_inputs->simulationInput(), std::move(options), generation),
                  QStringLiteral("Monte Carlo simulation"));
}

// This is static and receives everything by value, so across the suspension it reaches the panel
// only through self; the runner stays alive through its own shared_ptr.
QCoro::Task<> MonteCarloPanelState::runTask(QPointer<MonteCarloPanelState> self,
                                            std::shared_ptr<MonteCarloRunner> runner, SimulationInput input,
                                            MonteCarloSimulationService::RunOptions options, int generation) {
    std::optional<MonteCarloResults> results;
    QString error;
    try {
        results = co_await runner->run(std::move(input), std::move(options));
    } catch (const std::exception& e) {
        error = errorText(e);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // Errors are logged before the staleness check, so a superseded run's failure is still logged.
    if (!error.isNull())
        LoggingService::error(QStringLiteral("Monte Carlo simulation error: ") + error);
    if (self)
        self->finishRun(generation, std::move(results), error);
}

void MonteCarloPanelState::finishRun(int generation, std::optional<MonteCarloResults> results, const QString& error) {
    if (m_closed || generation != m_generation)
        return; // superseded or closed: nothing to show
    // A cancelled result without an error leaves the panel as it was, still loading.
    if (error.isNull() && results && results->cancelled)
        return;
    m_cancel.reset();
    _isLoading = false;
    if (error.isNull()) {
        _results = std::move(results);
        emit changed();
        return;
    }
    // On failure, the previous _results are kept; only loading is cleared before the snackbar is
    // shown.
    emit changed();
    Notifier::instance().showSnackbar(Snackbar::error(QString(), QStringLiteral("Error running simulation: ") + error));
}
