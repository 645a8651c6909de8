/*
 * Builds the modifiers panel's two controls, a stepper (up arrow, tappable text, down arrow in a
 * column) and a toggle chip, each painted once from the model it is given at construction. For the
 * stepper, `fill` turns the model's highlight into one palette role, and that role drives the
 * frame background, both arrow colours and the text style, so the three always agree. Clicks only
 * emit `valueChosen` with a value taken from the stored model. The model is never changed
 * afterwards, so repeated clicks on the same widget emit the same value.
 */
#include "widgets/modifier_stepper.h"

#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Role = AppColors::Role;

// None, and any value the switch does not name, falls through to the final return, so every
// highlight gets a background role.
Role fill(ModifierStepperModel::Highlight highlight) {
    switch (highlight) {
    case ModifierStepperModel::Highlight::Positive:
        return Role::eitherPlayerStratagem;
    case ModifierStepperModel::Highlight::Negative:
        return Role::opponentTurnStratagem;
    case ModifierStepperModel::Highlight::None:
        break;
    }
    return Role::secondaryCardBackground;
}

// The light text of the steppers and chips where it reads on `background`,
// else the theme's text colour that does.
QColor textOn(Role background) {
    return AppTheme::readableOn(AppColors::color(background), AppTheme::primaryTextShown());
}

QString textColourOn(Role background) {
    return AppTheme::css(textOn(background));
}

// A disabled arrow (the end of the range): faint on `background`, still seen.
QString disabledColourOn(Role background) {
    // The faint colour is computed from the same background and from the enabled text colour, so a
    // disabled arrow stays tied to the colour it would have when enabled.
    return AppTheme::css(AppTheme::disabledTextOn(AppColors::color(background), textOn(background)));
}

QToolButton* arrow(QWidget* parent, const QString& name, const QString& glyph, bool enabled, Role background) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setEnabled(enabled);
    button->setAutoRaise(true);
    // The background role is captured by value, so the callback rebuilds both the enabled and the
    // disabled colour from it whenever it runs.
    ThemeFollower::follow(button, [button, background] {
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                             " padding: 0px 8px; } QToolButton:disabled { color: %2; }")
                                  .arg(textColourOn(background), disabledColourOn(background)));
    });
    return button;
}

} // namespace

ModifierStepper::ModifierStepper(const ModifierStepperModel& model, QWidget* parent)
    : QFrame(parent), m_model(model) {
    setObjectName(unitObjectName(QStringLiteral("modifierStepper"), model.label));
    setMinimumWidth(80);
    const bool highlighted = isHighlighted();
    // The `@` placeholder carries the role's name rather than a fixed colour, and it uses the same
    // role as the arrows and the text.
    ThemeFollower::styleSheet(this,
                              QStringLiteral("ModifierStepper { background-color: @%1;"
                                             " border: 1px solid @secondaryCardBorder; border-radius: 8px; }")
                                  .arg(AppColors::roleName(fill(model.highlight()))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(0);
    // The enabled state of each arrow comes from the model's range check. Both arrows get the fill
    // role so their glyphs read on the stepper's background.
    m_up = arrow(this, QStringLiteral("upArrow"), QStringLiteral("▲"), model.upEnabled(), fill(model.highlight()));
    m_down = arrow(this, QStringLiteral("downArrow"), QStringLiteral("▼"), model.downEnabled(), fill(model.highlight()));
    m_textFrame = new TapFrame(this);
    m_textFrame->setObjectName(QStringLiteral("stepperTextFrame"));
    m_textFrame->setCursor(Qt::PointingHandCursor);
    auto* textLayout = new QHBoxLayout(m_textFrame);
    textLayout->setContentsMargins(4, 0, 4, 0);
    m_text = UIUtils::plainLabel(model.text(), m_textFrame);
    m_text->setObjectName(QStringLiteral("stepperText"));
    m_text->setAlignment(Qt::AlignCenter);
    // A tap on the text reaches the frame.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The background role passed here matches the frame's fill, and the last argument is
    // `isHighlighted()`, so the text follows the same highlight as the frame.
    TextStyleHelpers::styleTextOn(m_text, fill(model.highlight()), Role::primaryText, 12, highlighted);
    textLayout->addWidget(m_text);
    column->addWidget(m_up, 0, Qt::AlignHCenter);
    column->addWidget(m_textFrame);
    column->addWidget(m_down, 0, Qt::AlignHCenter);

    // The model is checked again inside the handler, not only through the button's enabled state,
    // so a step is emitted only when the model allows it.
    connect(m_up, &QToolButton::clicked, this, [this] {
        if (m_model.upEnabled())
            emit valueChosen(m_model.upValue());
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        if (m_model.downEnabled())
            emit valueChosen(m_model.downValue());
    });
    // The text tap has no guard: it always emits `tapValue()`.
    connect(m_textFrame, &TapFrame::tapped, this, [this] { emit valueChosen(m_model.tapValue()); });
}

QString ModifierStepper::text() const {
    return m_text->text();
}

ModifierChip::ModifierChip(const ModifierChipModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    setObjectName(unitObjectName(QStringLiteral("modifierChip"), model.label));
    // The dynamic "checked" property mirrors `model.value`, so it can be read from outside without
    // reaching into the model.
    setProperty("checked", model.value);
    setCursor(Qt::PointingHandCursor);
    // The on state uses `eitherPlayerStratagem` for both the fill and the border, while the off
    // state uses the secondary card colours. The label below picks its background role by the same
    // test.
    ThemeFollower::styleSheet(
        this, model.value ? QStringLiteral("ModifierChip { background-color: @eitherPlayerStratagem;"
                                           " border: 1px solid @eitherPlayerStratagem; border-radius: 8px; }")
                          : QStringLiteral("ModifierChip { background-color: @secondaryCardBackground;"
                                           " border: 1px solid @secondaryCardBorder; border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tap = new TapFrame(this);
    tap->setObjectName(QStringLiteral("chipTap"));
    auto* inner = new QHBoxLayout(tap);
    inner->setContentsMargins(12, 8, 12, 8);
    QLabel* label = UIUtils::plainLabel(model.label, tap);
    label->setObjectName(QStringLiteral("chipText"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    TextStyleHelpers::styleTextOn(label, model.value ? Role::eitherPlayerStratagem : Role::secondaryCardBackground,
                                  Role::primaryText, 12, model.value);
    inner->addWidget(label);
    layout->addWidget(tap);
    // This emits the negation of the stored value, which this widget never updates, so every tap
    // on the same chip emits the same value.
    connect(tap, &TapFrame::tapped, this, [this] { emit valueChosen(!m_model.value); });
}
