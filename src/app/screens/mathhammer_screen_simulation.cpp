#include "screens/mathhammer_screen.h"

#include "modals/summary_dialogs.h"
#include "platform/async.h"
#include "widgets/monte_carlo_widget.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

// The simulation result panel in the results section's place, and the
// calculator summary dialog of the app bar.

QWidget* MathHammerScreen::buildMonteCarloWidget() {
    const std::optional<MonteCarloInputs> inputs = m_state->monteCarloInputs(m_state->selection.name);
    if (!inputs) {
        // Not all inputs are there yet: an empty box.
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("monteCarloPlaceholder"));
        empty->setFixedSize(0, 0);
        return empty;
    }
    // One panel (and one panel state) serves every rebuild until it is closed;
    // each build hands it the inputs again and its re-run rule decides.
    if (!m_monteCarlo) {
        m_monteCarlo = new MonteCarloWidget(m_monteCarloRunner);
        m_monteCarlo->setObjectName(QStringLiteral("monteCarloWidget"));
        connect(m_monteCarlo, &MonteCarloWidget::closeRequested, this,
                &MathHammerScreen::closeMonteCarloDetail);
    }
    m_monteCarlo->setInputs(*inputs);
    return m_monteCarlo;
}

// By offset, not ScrollAnchor: rebuild() makes the column anew, so no widget
// of the old one is left to keep in place.
void MathHammerScreen::restoreScrollAfterFrame(int offset) {
    if (offset <= 0 || !m_scroll)
        return;
    QPointer<QScrollArea> scroll(m_scroll);
    runAfter(Milliseconds(0), m_scroll, [scroll, offset] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(offset);
    });
}

void MathHammerScreen::openMonteCarloDetail(const TargetProfile& target) {
    const int offset = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // Sets the target and the first inputs together, so the panel's first
    // build already has all of them.
    if (!m_state->_openMonteCarloDetail(target))
        return;
    rebuild();
    restoreScrollAfterFrame(offset);
}

void MathHammerScreen::rebuildWithSimulation() {
    if (!updateMonteCarloData())
        rebuild();
}

bool MathHammerScreen::updateMonteCarloData() {
    if (m_disposed)
        return false;
    const int offset = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    switch (m_state->_updateMonteCarloData()) {
    case MathHammerScreenState::MonteCarloRefresh::NotOpen:
        return false;
    case MathHammerScreenState::MonteCarloRefresh::Closed:
        // No candidate is left: the results section returns.
        closeMonteCarloDetail();
        return true;
    case MathHammerScreenState::MonteCarloRefresh::Refreshed:
        rebuild();
        restoreScrollAfterFrame(offset);
        return true;
    }
    return false;
}

void MathHammerScreen::closeMonteCarloDetail() {
    m_state->closeMonteCarloDetail();
    if (m_monteCarlo) {
        // Cancelled: a run under way shows nothing later.
        m_monteCarlo->closePanel();
        MonteCarloWidget* panel = m_monteCarlo;
        m_monteCarlo = nullptr;
        panel->hide();
        panel->deleteLater();
    }
    rebuild();
}

RouteDialog* MathHammerScreen::showExportSummaryDialog() {
    if (m_state->_isLoading)
        return nullptr;
    return CalculatorSummaryDialog::open(this, *m_state, m_state->selection.name);
}
