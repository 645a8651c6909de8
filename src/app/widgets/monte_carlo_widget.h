#pragma once

#include "view_models/monte_carlo_panel_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

// The simulation result panel: a card with the title bar ("Share results",
// "Back to results") over the loading, error or results view of its
// MonteCarloPanelState. It takes the place of the calculator's results
// section while a simulation is open; each build of the calculator page
// hands it the inputs again (setInputs), and the state decides whether to run.
class MonteCarloWidget : public QWidget {
    Q_OBJECT
public:
    // `runner` null: the real engine.
    explicit MonteCarloWidget(std::shared_ptr<MonteCarloRunner> runner = {}, QWidget* parent = nullptr);
    ~MonteCarloWidget() override;

    void setInputs(const MonteCarloInputs& inputs);
    MonteCarloPanelState* panelState() const { return m_state; }
    // Cancels the current run; nothing of it is shown afterwards.
    void closePanel();

    // "Share results": opens the simulation summary image dialog.
    void showExportSummaryDialog();
    QWidget* summaryDialog() const { return m_summaryDialog; }

signals:
    // "Back to results".
    void closeRequested();

private:
    void rebuildBody();
    void updateTitle();
    void updateProgress(int batches);
    QWidget* buildLoadingState();
    QWidget* buildErrorState();
    QWidget* buildResultsState();
    QWidget* buildStepSelector(QWidget* parent);
    QWidget* buildTargetInfoCard(QWidget* parent);
    QWidget* buildOverallResultsSection(QWidget* parent);
    QWidget* buildStatisticsCards(bool overall, const QString& weaponKey, QWidget* parent);
    QWidget* buildSection(const QString& name, const QString& heading, bool overall, const QString& weaponKey,
                          QWidget* parent);

    MonteCarloPanelState* m_state = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_batches = nullptr;
    QPointer<QWidget> m_summaryDialog;
};

// The target card and the overall card side by side when at least 600 px
// are available, one above the other otherwise.
class CardPairRow : public QWidget {
    Q_OBJECT
public:
    CardPairRow(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    bool isSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);
    QBoxLayout* m_layout = nullptr;
};
