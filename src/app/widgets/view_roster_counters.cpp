/*
 * Builds one counter row: a label column that takes the spare width, with a muted "From: " line
 * under the label only when a source is given, then minus, value and plus. The row never changes
 * its own number. Each button emits stepRequested with -1 or +1 and the button pressed. The owner
 * decides the new value and calls setValue, which stores it and redraws the label.
 */
#include "widgets/view_roster_counters.h"

#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

CounterRow::CounterRow(const QString& label, const std::optional<QString>& source, int64_t value, QWidget* parent)
    : QFrame(parent) {
    setProperty("counterRow", true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    QLabel* name = UIUtils::plainLabel(label, this);
    name->setObjectName(QStringLiteral("counterLabel"));
    name->setWordWrap(true);
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 14);
    names->addWidget(name);
    if (source) {
        QLabel* from = UIUtils::plainLabel(QStringLiteral("From: ") + *source, this);
        from->setObjectName(QStringLiteral("counterSource"));
        TextStyleHelpers::styleText(from, AppColors::Role::mutedText, 11, false, true);
        names->addWidget(from);
    }
    // Stretch factor 1 gives all spare width to the label column, so the buttons and the value
    // stay packed at the right edge.
    row->addLayout(names, 1);

    auto* minus = UIUtils::toolButton(this, QStringLiteral("decrementButton"), QStringLiteral("−"),
                                      QStringLiteral("Decrease"));
    TextStyleHelpers::styleText(minus, AppColors::Role::primaryText, 18, true);
    m_valueLabel = UIUtils::plainLabel(QString(), this);
    m_valueLabel->setObjectName(QStringLiteral("counterValue"));
    m_valueLabel->setAlignment(Qt::AlignCenter);
    // The minimum width keeps the value column from shrinking to the width of a one-digit number.
    m_valueLabel->setMinimumWidth(32);
    TextStyleHelpers::styleText(m_valueLabel, AppColors::Role::primaryText, 16, true);
    auto* plus = UIUtils::toolButton(this, QStringLiteral("incrementButton"), QStringLiteral("+"),
                                     QStringLiteral("Increase"));
    TextStyleHelpers::styleText(plus, AppColors::Role::primaryText, 18, true);
    row->addWidget(minus);
    row->addWidget(m_valueLabel);
    row->addWidget(plus);
    // Each lambda captures its own button so the signal can name it; nothing in the row touches
    // m_value on a press.
    connect(minus, &QToolButton::clicked, this, [this, minus] { emit stepRequested(-1, minus); });
    connect(plus, &QToolButton::clicked, this, [this, plus] { emit stepRequested(+1, plus); });
    // Called last, after m_valueLabel exists, so the first value is drawn the same way as every
    // later one.
    setValue(value);
}

// Emits nothing, so a value set here never triggers another stepRequested. Any int64_t, negative
// included, is shown as QString::number prints it.
void CounterRow::setValue(int64_t value) {
    m_value = value;
    m_valueLabel->setText(QString::number(value));
}
