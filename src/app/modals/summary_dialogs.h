#pragma once

#include "view_models/monte_carlo_view.h"
#include "widgets/route_dialog.h"
#include "widgets/summary_cards.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class MathHammerScreenState;
class QToolButton;

// The dialogs that preview a summary card and copy it to the clipboard.
// A press while a copy runs is ignored; a failed copy leaves the clipboard
// as it was and the dialog open.
class SummaryDialogBase : public RouteDialog {
    Q_OBJECT
public:
    SummaryCard* card() const { return m_card; }
    QToolButton* imageButton() const { return m_imageButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    bool isBusy() const { return m_busy; }

protected:
    explicit SummaryDialogBase(QWidget* parent);
    // Puts the card in the scrolling content and the buttons below it.
    void setUp(SummaryCard* card, QToolButton* textButton);

    QPointer<SummaryCard> m_card;
    QToolButton* m_imageButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    bool m_busy = false;
};

// The calculator summary (card, "Share/Copy Text", "Share/Copy Image", "Close").
class CalculatorSummaryDialog : public SummaryDialogBase {
    Q_OBJECT
public:
    CalculatorSummaryDialog(const MathHammerScreenState& state, const QString& unitName, QWidget* parent);
    static CalculatorSummaryDialog* open(QWidget* parent, const MathHammerScreenState& state, const QString& unitName);
    QToolButton* textButton() const { return m_textButton; }

    void exportImage();
    void exportText();

private:
    static QCoro::Task<> imageTask(QPointer<CalculatorSummaryDialog> self);
    QToolButton* m_textButton = nullptr;
    QString m_text;
    QString m_textError;
};

// The simulation summary image ("Share/Copy Image" and "Close"). Without
// results the image button is disabled and the card shows the empty statistics.
class SimulationSummaryDialog : public SummaryDialogBase {
    Q_OBJECT
public:
    SimulationSummaryDialog(const MonteCarloInputs& inputs, const std::optional<MonteCarloResults>& results,
                            QWidget* parent);
    static SimulationSummaryDialog* open(QWidget* parent, const MonteCarloInputs& inputs,
                                         const std::optional<MonteCarloResults>& results);
    void exportImage();

private:
    static QCoro::Task<> imageTask(QPointer<SimulationSummaryDialog> self);
};
