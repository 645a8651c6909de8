/*
 * Builds a route dialog with a heading, one text field, a hidden help label, a hidden busy row and
 * the Cancel and action buttons. The action button and Return in the field only emit submitted
 * with the field's text; Cancel finishes the dialog. While it works, the caller toggles setBusy
 * and setHelpText, and both refit the dialog to its visible rows. Until setBusyTexts is called,
 * the spinner text is empty and the busy action label equals the normal one.
 */
#include "modals/name_input_dialog.h"

#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

NameInputDialog::NameInputDialog(const QString& title, const QString& text, const QString& hint,
                                 const QString& actionLabel, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_title(title), m_actionLabel(actionLabel), m_busyActionLabel(actionLabel) {
    setObjectName(QStringLiteral("nameInputDialog"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    QLabel* heading = UIUtils::plainLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 18, true);
    layout->addWidget(heading);

    m_field = new QLineEdit(text, this);
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setPlaceholderText(hint);
    layout->addWidget(m_field);

    m_help = UIUtils::plainLabel(QString(), this);
    m_help->setObjectName(QStringLiteral("helpText"));
    m_help->setWordWrap(true);
    TextStyleHelpers::styleText(m_help, AppColors::Role::secondaryText, 12);
    m_help->hide();
    layout->addWidget(m_help);

    m_busyRow = new QWidget(this);
    m_busyRow->setObjectName(QStringLiteral("busyRow"));
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_busyRow);
    // A range of 0 to 0 makes the progress bar show endless busy motion instead of a fill level,
    // so it serves as the spinner.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(80);
    spinner->setTextVisible(false);
    m_busyLabel = UIUtils::plainLabel(QString(), m_busyRow);
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    busy->addWidget(spinner);
    busy->addWidget(m_busyLabel, 1);
    m_busyRow->hide();
    layout->addWidget(m_busyRow);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Without auto-default, focusing Cancel does not make it take Enter; the action button below
    // stays the only default.
    m_cancel->setAutoDefault(false);
    m_action = new QPushButton(actionLabel, this);
    m_action->setObjectName(QStringLiteral("actionButton"));
    m_action->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_action, &QPushButton::clicked, this, [this] { emit submitted(m_field->text()); });
    // Return in the field clicks the action button, so a typed Enter and a click both reach
    // submitted by the same path.
    connect(m_field, &QLineEdit::returnPressed, m_action, &QPushButton::click);
    m_field->setFocus();
}

NameInputDialog* NameInputDialog::open(QWidget* parent, const QString& title, const QString& text,
                                       const QString& hint, const QString& actionLabel) {
    auto* dialog = new NameInputDialog(title, text, hint, actionLabel, parent);
    dialog->openAsRoute(title);
    // Focus is set again once the dialog has been opened as a route, on top of the constructor's
    // call made before it was shown.
    dialog->field()->setFocus();
    return dialog;
}

void NameInputDialog::setBusyTexts(const QString& spinnerText, const QString& busyActionLabel) {
    m_busyLabel->setText(spinnerText);
    m_busyActionLabel = busyActionLabel;
}

void NameInputDialog::setBusy(bool busy) {
    m_busy = busy;
    m_busyRow->setVisible(busy);
    // Swaps the button text between the two stored labels; calling setBusy(false) always restores
    // the label given to the constructor.
    m_action->setText(busy ? m_busyActionLabel : m_actionLabel);
    // The spinner's row goes again without leaving its room empty.
    fitToContent();
}

void NameInputDialog::setHelpText(const QString& text) {
    m_help->setText(text);
    // An empty text hides the label, so it takes no room under the field.
    m_help->setVisible(!text.isEmpty());
    fitToContent();
}
