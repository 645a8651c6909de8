#pragma once

#include "view_models/monte_carlo_view.h"
#include "widgets/card_frame.h"

#include <QString>
#include <QStringList>

class MathHammerScreenState;
class QLabel;
class QVBoxLayout;

// The two summary cards a player copies as an image: the calculator
// summary and the simulation summary. Each is a card in the roster-editor
// background with rounded corners, 360 to 450 logical pixels wide. Every
// text from data or users is plain text.
class SummaryCard : public CardFrame {
    Q_OBJECT
public:
    explicit SummaryCard(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

    // The wordmark "VANTREL" in Roboto with its shadow.
    static QLabel* buildVantrelLogo(QWidget* parent);
    // A label cut to at most `lines` lines with an ellipsis at `width`.
    static QLabel* elidedLabel(const QString& text, int lines, int width, QWidget* parent);

private:
    QVBoxLayout* m_column = nullptr;
};

// The calculator summary card, built from the calculator state now.
class CalculatorSummaryCard : public SummaryCard {
    Q_OBJECT
public:
    CalculatorSummaryCard(const MathHammerScreenState& state, const QString& unitName, QWidget* parent = nullptr);
};

// The simulation summary card, from the panel's inputs and last results
// (the empty statistics form without results).
class SimulationSummaryCard : public SummaryCard {
    Q_OBJECT
public:
    SimulationSummaryCard(const MonteCarloInputs& inputs, const std::optional<MonteCarloResults>& results,
                          QWidget* parent = nullptr);
};
