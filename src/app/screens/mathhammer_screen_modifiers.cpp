// The calculator's global modifiers panel.

#include "screens/mathhammer_screen.h"

#include "platform/async.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_modifiers.h"
#include "view_models/mathhammer_storage.h"
#include "widgets/flow_layout.h"
#include "widgets/modifier_stepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The card holds a Reset button and a wrapping flow of controls: steppers first, then chips. Both
// lists are built from the current state on each rebuild, so they always show the current values.
// Each control sends its setting key back with the chosen value.
QWidget* MathHammerScreen::buildModifiersSection() {
    using Role = AppColors::Role;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("modifiersCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* heading = new QHBoxLayout;
    QLabel* title = UIUtils::plainLabel(QStringLiteral("Modifiers"), card);
    title->setObjectName(QStringLiteral("modifiersTitle"));
    TextStyleHelpers::styleText(title, Role::primaryText, 16, true);
    auto* reset = new QPushButton(QStringLiteral("Reset"), card);
    reset->setObjectName(QStringLiteral("resetModifiersButton"));
    connect(reset, &QPushButton::clicked, this, [this] { resetModifiers(); });
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addWidget(reset);
    layout->addLayout(heading);

    auto* controls = new QWidget(card);
    controls->setObjectName(QStringLiteral("modifierControls"));
    auto* flow = new FlowLayout(controls, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const ModifierStepperModel& model : MathHammerModifiers::steppers(*m_state)) {
        auto* stepper = new ModifierStepper(model, controls);
        // The key is copied out of the model, because the model is an element of a temporary list
        // that is gone once the loop ends.
        const QString key = model.key;
        connect(stepper, &ModifierStepper::valueChosen, this,
                [this, key](int value) { changeModifier(key, value); });
        flow->addWidget(stepper);
    }
    for (const ModifierChipModel& model : MathHammerModifiers::chips(*m_state)) {
        auto* chip = new ModifierChip(model, controls);
        const QString key = model.key;
        connect(chip, &ModifierChip::valueChosen, this,
                [this, key](bool value) { changeModifierFlag(key, value); });
        flow->addWidget(chip);
    }
    layout->addWidget(controls);
    return card;
}

// When setInt reports false, nothing is scheduled and nothing is redrawn. Otherwise the delayed
// save restarts and the page is redrawn once, through the simulation panel if one is open.
void MathHammerScreen::changeModifier(const QString& key, int value) {
    if (!MathHammerModifiers::setInt(*m_state, key, value))
        return;
    m_saver->schedule();
    rebuildWithSimulation();
}

// The flag counterpart of changeModifier, with the same rule: nothing happens unless setBool
// reports true.
void MathHammerScreen::changeModifierFlag(const QString& key, bool value) {
    if (!MathHammerModifiers::setBool(*m_state, key, value))
        return;
    m_saver->schedule();
    rebuildWithSimulation();
}

// The state is reset and redrawn at once. The stored defaults are then written by a task started
// without waiting, instead of through the delayed save; the text names that task's failure.
void MathHammerScreen::resetModifiers() {
    MathHammerModifiers::resetToDefaults(*m_state);
    rebuild();
    startDetached(m_saver->writeDefaults(), QStringLiteral("Error clearing modifier settings"));
}
