// The calculator's characteristic edit dialog and help dialog.

#include "screens/mathhammer_screen.h"

#include "platform/notifier.h"
#include "services/logging_service.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_help.h"
#include "widgets/route_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Role = AppColors::Role;

// Gives the profile's own value of the named characteristic: the first non-null entry whose name
// matches wins, and "-" comes back when there is none. It feeds only the "Original value" line;
// the edit field starts from the state's value instead.
QString ownValue(const Profile& profile, const QString& name) {
    for (const auto& c : profile.characteristics)
        if (c && c->name == name)
            return c->value;
    return QStringLiteral("-");
}

// Error snackbar titled "Invalid Input"; the message is the text of an Invalid edit outcome.
void showInvalidInput(const QString& message) {
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Invalid Input"), message));
}

// Both buttons of the help dialog pass this sheet to ThemeFollower::styleSheet; its @ names are
// theme colour names, not literal colours.
QString accentButtonSheet() {
    return QStringLiteral(
        "QPushButton { background-color: @accentColor; color: @onAccent; border-radius: 8px;"
        " padding: 8px 16px; font-weight: 600; }");
}

} // namespace

// With a null profile nothing opens and null comes back. Otherwise the dialog opens as a route and
// is returned so callers and tests can reach it.
RouteDialog* MathHammerScreen::showEditCharacteristicDialog(const std::shared_ptr<Profile>& profile,
                                                            const QString& name) {
    if (!profile)
        return nullptr;
    auto* dialog = new RouteDialog(this);
    dialog->setObjectName(QStringLiteral("editCharacteristicDialog"));
    dialog->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);

    QLabel* title = UIUtils::plainLabel(QStringLiteral("Edit ") + name, dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    TextStyleHelpers::styleText(title, Role::primaryText, 18, true);
    layout->addWidget(title);
    QLabel* profileLine = UIUtils::plainLabel(QStringLiteral("Profile: ") + profile->name, dialog);
    profileLine->setObjectName(QStringLiteral("profileLine"));
    profileLine->setWordWrap(true);
    TextStyleHelpers::styleText(profileLine, Role::secondaryText);
    layout->addWidget(profileLine);
    // The profile's own value is shown next to the field, which may hold a different value taken
    // from the state, so the user can compare the two.
    QLabel* original =
        UIUtils::plainLabel(QStringLiteral("Original value: ") + ownValue(*profile, name), dialog);
    original->setObjectName(QStringLiteral("originalLine"));
    original->setWordWrap(true);
    TextStyleHelpers::styleText(original, Role::secondaryText);
    layout->addWidget(original);

    // The field is pre-filled with the value the state currently gives for this characteristic.
    auto* field = new QLineEdit(m_state->_getCharacteristicValue(*profile, name), dialog);
    field->setObjectName(QStringLiteral("valueField"));
    field->setPlaceholderText(QStringLiteral("New value"));
    field->setToolTip(QStringLiteral("New value"));
    layout->addWidget(field);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is not auto-default, so Enter never cancels; Save is the default button.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(QStringLiteral("Save"), dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // Both lambdas check the guard, so a click that arrives after the dialog has gone does not
    // call finish() on it.
    QPointer<RouteDialog> guard(dialog);
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->finish();
    });
    // The profile is captured as a shared pointer, so it outlives the table row that opened the
    // dialog. The connection's context is the dialog, so the lambda goes away with it.
    connect(save, &QPushButton::clicked, dialog, [this, guard, field, profile, name] {
        if (!guard)
            return;
        const MathHammerScreenState::EditOutcome outcome =
            m_state->saveCharacteristicEdit(*profile, name, field->text());
        // An invalid value shows the snackbar and leaves the dialog open with the text still in
        // place, so the user can correct it.
        if (outcome.kind == MathHammerScreenState::EditOutcome::Kind::Invalid) {
            showInvalidInput(outcome.text);
            return;
        }
        // A Saved outcome also refreshes an open simulation panel; any other valid outcome only
        // redraws the sections. The dialog closes in both cases.
        if (outcome.kind == MathHammerScreenState::EditOutcome::Kind::Saved)
            rebuildWithSimulation();
        else
            rebuild();
        LoggingService::debug(QStringLiteral("🔧 CLOSING DIALOG"));
        guard->finish();
    });
    // Enter in the field goes through Save's click, so it meets the same validation as the button.
    connect(field, &QLineEdit::returnPressed, save, &QPushButton::click);
    dialog->openAsRoute(QStringLiteral("Edit ") + name);
    // Focus and selection are set after opening, so typing replaces the whole pre-filled value.
    field->setFocus();
    field->selectAll();
    return dialog;
}

// The help dialog is closed by a tap outside it or by Close. The help text sits in a scroll area
// so that long text does not stretch the dialog.
RouteDialog* MathHammerScreen::showHelpDialog() {
    auto* dialog = new RouteDialog(this);
    dialog->setObjectName(QStringLiteral("helpDialog"));
    dialog->setClosesOnTapOutside(true);
    dialog->setMinimumWidth(420);
    dialog->resize(540, 660);
    ThemeFollower::styleSheet(dialog,
                              QStringLiteral("QDialog#helpDialog { background-color: @cardBackground; }"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(20, 20, 20, 12);
    outer->setSpacing(12);

    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("helpScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content widget starts without a parent; setWidget() below hands it to the scroll area.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* icon = UIUtils::plainLabel(QStringLiteral("?"), content);
    icon->setObjectName(QStringLiteral("helpIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(36, 36);
    ThemeFollower::styleSheet(
        icon,
        QStringLiteral("QLabel { background-color: @accentColor; color: @onAccent; border-radius: 18px; }"));
    TextStyleHelpers::styleText(icon, std::nullopt, 20, true);
    column->addWidget(icon);

    QLabel* text = UIUtils::plainLabel(MathHammerHelp::text(), content);
    text->setObjectName(QStringLiteral("helpText"));
    text->setWordWrap(true);
    TextStyleHelpers::styleText(text, Role::secondaryText, 14);
    column->addWidget(text);

    auto* visit = new QPushButton(QStringLiteral("↗  Visit UnitCrunch"), content);
    visit->setObjectName(QStringLiteral("visitUnitCrunchButton"));
    ThemeFollower::styleSheet(visit, accentButtonSheet());
    // A fixed size policy keeps the button at its natural width, centred, rather than spanning the
    // column.
    visit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(visit, &QPushButton::clicked, dialog, [] { MathHammerHelp::launchUnitCrunch(); });
    column->addWidget(visit, 0, Qt::AlignHCenter);
    // The stretch holds the icon, text and button at the top when the text is shorter than the
    // view.
    column->addStretch(1);
    scroll->setWidget(content);
    // Stretch factor 1 lets the scroll area take all spare height, which keeps the Close row at
    // the bottom.
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    ThemeFollower::styleSheet(close, accentButtonSheet());
    buttons->addWidget(close);
    outer->addLayout(buttons);
    // Same guard as in the edit dialog: finish() only while the dialog still exists.
    QPointer<RouteDialog> guard(dialog);
    connect(close, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->finish();
    });
    dialog->openAsRoute(QStringLiteral("MathHammer Help"));
    return dialog;
}
