#pragma once

#include "view_models/mathhammer_modifiers.h"

#include <QFrame>

class QLabel;
class QToolButton;
class TapFrame;

// One stepper of the calculator's modifiers panel: an up arrow, its text and
// a down arrow in a column at least 80 pixels wide. It shows the model it is
// given (value, range, options, inverted mode) and reports the value an
// arrow or a tap on the text passes; it keeps no value of its own. Colours
// come from the palette: positive (or, inverted, below the maximum)
// `eitherPlayerStratagem`, negative `opponentTurnStratagem`, otherwise
// `secondaryCardBackground`. Named "modifierStepper:<label>"; its parts are
// "upArrow", "stepperText" and "downArrow".
class ModifierStepper : public QFrame {
    Q_OBJECT
public:
    explicit ModifierStepper(const ModifierStepperModel& model, QWidget* parent = nullptr);

    const ModifierStepperModel& model() const { return m_model; }
    QString text() const;
    bool isHighlighted() const { return m_model.highlight() != ModifierStepperModel::Highlight::None; }
    QToolButton* upArrow() const { return m_up; }
    QToolButton* downArrow() const { return m_down; }

signals:
    void valueChosen(int value);

private:
    ModifierStepperModel m_model;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    TapFrame* m_textFrame = nullptr;
    QLabel* m_text = nullptr;
};

// A toggle chip of the modifiers panel: a tap passes the negated value.
// Named "modifierChip:<label>".
class ModifierChip : public QFrame {
    Q_OBJECT
public:
    explicit ModifierChip(const ModifierChipModel& model, QWidget* parent = nullptr);
    const ModifierChipModel& model() const { return m_model; }

signals:
    void valueChosen(bool value);

private:
    ModifierChipModel m_model;
};
