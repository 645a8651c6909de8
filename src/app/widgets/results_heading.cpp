/*
 * Lays out a title label and its buttons either on one row or as a title above a wrapping run of
 * buttons, and rebuilds both layouts only when that choice changes. The constructor takes the
 * title and buttons as children, putting the buttons in an inner box, and arranges one row. After
 * that, resizeEvent works out the choice from each new width.
 */
#include "widgets/results_heading.h"

#include "widgets/flow_layout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

ResultsHeading::ResultsHeading(QLabel* title, const QList<QPushButton*>& buttons, bool mayStack, QWidget* parent)
    : QWidget(parent), m_title(title), m_buttons(buttons), m_mayStack(mayStack) {
    setObjectName(QStringLiteral("resultsHeading"));
    m_title->setParent(this);
    m_buttonBox = new QWidget(this);
    m_buttonBox->setObjectName(QStringLiteral("resultsButtons"));
    for (QPushButton* button : m_buttons)
        button->setParent(m_buttonBox);
    arrange(true);
}

void ResultsHeading::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without mayStack this is always one row. Otherwise, for example, a width of 399 stacks and
    // 400 gives one row.
    const bool oneRow = !m_mayStack || event->size().width() >= kBreakWidth;
    if (oneRow != m_oneRow)
        arrange(oneRow);
}

void ResultsHeading::arrange(bool oneRow) {
    // m_arranged lets the constructor's first call build layouts even though m_oneRow already
    // starts true.
    if (m_arranged && oneRow == m_oneRow)
        return;
    m_oneRow = oneRow;
    m_arranged = true;
    // Deleting a Qt layout leaves its widgets alive as children, so the title, box and buttons can
    // go straight into the new layouts.
    delete layout();
    delete m_buttonBox->layout();
    // One row: the buttons side by side; stacked: a wrapping run.
    QLayout* buttons = oneRow ? static_cast<QLayout*>(new QHBoxLayout(m_buttonBox))
                              : static_cast<QLayout*>(new FlowLayout(m_buttonBox, 8, 8));
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    for (QPushButton* button : m_buttons)
        buttons->addWidget(button);
    if (oneRow) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(m_title);
        row->addStretch(1);
        row->addWidget(m_buttonBox);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(m_title);
        column->addWidget(m_buttonBox);
    }
    // With no buttons the empty box is hidden rather than shown as blank space.
    m_buttonBox->setVisible(!m_buttons.isEmpty());
}
