#pragma once

#include <QFrame>
#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QToolButton;

// One counter of the game-day view: its label on the left (with a second
// line "From: <unit>" for a counter of a merged unit that names its source),
// then a minus button, the value and a plus button. The buttons only ask;
// the view changes the counter and shows the new value.
class CounterRow : public QFrame {
    Q_OBJECT
public:
    CounterRow(const QString& label, const std::optional<QString>& source, int64_t value, QWidget* parent = nullptr);

    void setValue(int64_t value);
    int64_t value() const { return m_value; }

signals:
    // A press of the minus (`step` -1) or the plus (+1) button, `pressed`.
    void stepRequested(int step, QWidget* pressed);

private:
    QLabel* m_valueLabel = nullptr;
    int64_t m_value = 0;
};
