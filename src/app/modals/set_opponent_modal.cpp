/*
 * Builds the "Set Opponent" dialog over a SetOpponentDialogState that it creates as its own child.
 * User input goes to the state: the mode, the id text, the faction and detachment choices and the
 * submit. The state's changed signal drives refresh(), which redraws every panel, button and
 * drop-down from the state, and closeRequested ends the dialog. Asynchronous work (loading
 * factions, loading detachments, submitting) is passed to startDetached along with the message to
 * use if it fails. The faction load starts only after the signals are connected and the first
 * refresh has run.
 */
#include "modals/set_opponent_modal.h"

#include "modals/modal_frame.h"
#include "platform/async.h"
#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "view_models/view_roster_state.h"
#include "widgets/wheel_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Holds the state through a QPointer and checks it once before starting the submit, so a state
// already destroyed with its dialog is never touched.
QCoro::Task<> submitQuietly(QPointer<SetOpponentDialogState> state) {
    if (state)
        co_await state->submit();
}

// A drop-down whose items are the given names, showing `chosen` (or its hint).
void fillBox(QComboBox* box, const QStringList& names, const std::optional<QString>& chosen) {
    // Replaces the items only when the list differs, so a refresh that leaves the names alone
    // keeps the box as it is rather than clearing and refilling it.
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    if (shown != names) {
        box->clear();
        box->addItems(names);
    }
    // With no choice, or a choice not among the names (indexOf gives -1), index -1 shows the
    // placeholder. For example, names {"A", "B"} with "B" chosen selects index 1.
    box->setCurrentIndex(chosen ? int(names.indexOf(*chosen)) : -1);
}

} // namespace

SetOpponentModal::SetOpponentModal(ViewRosterState& view, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_state(new SetOpponentDialogState(view, this)) {
    setObjectName(QStringLiteral("setOpponentModal"));
    setProperty("backgroundColor", QStringLiteral("darkBackground"));
    setMinimumWidth(560);
    const ModalFrame frame = buildModalFrame(this, QString(kTitle), kContentHeight, 12);
    m_content = frame.content;
    // The first QScrollArea below the dialog, which refresh sizes; refresh skips that sizing when
    // there is none.
    m_scroll = findChild<QScrollArea*>();

    auto* modes = new QHBoxLayout();
    modes->setSpacing(8);
    m_shareCodeMode = new QPushButton(QStringLiteral("Import from Share Code"), frame.content);
    m_shareCodeMode->setObjectName(QStringLiteral("shareCodeModeButton"));
    // In a button label "&&" shows a single "&"; a lone "&" would instead mark a shortcut letter.
    m_factionMode = new QPushButton(QStringLiteral("Select Faction && Detachment"), frame.content);
    m_factionMode->setObjectName(QStringLiteral("factionModeButton"));
    for (QPushButton* button : {m_shareCodeMode, m_factionMode}) {
        button->setFlat(true);
        button->setProperty("modeButton", true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modes->addWidget(button, 1);
    }
    connect(m_shareCodeMode, &QPushButton::clicked, this,
            [this] { m_state->setMode(SetOpponentDialogState::Mode::ShareCode); });
    connect(m_factionMode, &QPushButton::clicked, this,
            [this] { m_state->setMode(SetOpponentDialogState::Mode::FactionDetachment); });
    frame.column->addLayout(modes);

    // Share code: the id field, its guidance and the import's progress.
    m_sharePanel = new QWidget(frame.content);
    m_sharePanel->setObjectName(QStringLiteral("shareCodePanel"));
    auto* share = new QVBoxLayout(m_sharePanel);
    share->setContentsMargins(0, 4, 0, 0);
    share->setSpacing(6);
    m_idField = new QLineEdit(m_sharePanel);
    m_idField->setObjectName(QStringLiteral("listIdField"));
    m_idField->setPlaceholderText(QStringLiteral("Enter list ID or URL"));
    connect(m_idField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state->setIdText(text); });
    connect(m_idField, &QLineEdit::returnPressed, this, [this] {
        // Enter submits only while the button is enabled, so it does nothing during an import or
        // confirmation.
        if (m_submitButton->isEnabled())
            m_submitButton->click();
    });
    share->addWidget(m_idField);
    QLabel* help = UIUtils::plainLabel(
        QStringLiteral("Find the list ID using the copy code\nbutton on the shared list page"), m_sharePanel);
    help->setObjectName(QStringLiteral("listIdHelp"));
    TextStyleHelpers::styleText(help, AppColors::Role::secondaryText, 12);
    share->addWidget(help);
    m_importProgress = new QWidget(m_sharePanel);
    m_importProgress->setObjectName(QStringLiteral("importProgress"));
    auto* progress = new QHBoxLayout(m_importProgress);
    progress->setContentsMargins(0, 8, 0, 0);
    progress->addWidget(UIUtils::busyIndicator(QStringLiteral("importBusy"), m_importProgress));
    QLabel* importing = UIUtils::plainLabel(QStringLiteral("Importing list..."), m_importProgress);
    importing->setObjectName(QStringLiteral("importingLabel"));
    TextStyleHelpers::styleText(importing, AppColors::Role::primaryText, 14);
    progress->addWidget(importing, 1);
    share->addWidget(m_importProgress);
    frame.column->addWidget(m_sharePanel);

    // Faction and detachment: the two drop-downs.
    m_factionPanel = new QWidget(frame.content);
    m_factionPanel->setObjectName(QStringLiteral("factionPanel"));
    auto* faction = new QVBoxLayout(m_factionPanel);
    faction->setContentsMargins(0, 4, 0, 0);
    faction->setSpacing(8);
    m_factionsLoading = UIUtils::busyIndicator(QStringLiteral("factionsLoading"), m_factionPanel);
    faction->addWidget(m_factionsLoading);
    m_factionBox = new QComboBox(m_factionPanel);
    m_factionBox->setObjectName(QStringLiteral("factionBox"));
    m_factionBox->setPlaceholderText(QStringLiteral("Select Faction"));
    m_detachmentBox = new QComboBox(m_factionPanel);
    m_detachmentBox->setObjectName(QStringLiteral("detachmentBox"));
    m_detachmentBox->setPlaceholderText(QStringLiteral("Select Detachment"));
    for (QComboBox* box : {m_factionBox, m_detachmentBox}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(20);
        WheelGuard::install(box);
        faction->addWidget(box);
    }
    // activated fires for the user's choice, not for refresh's setCurrentIndex, so refilling the
    // box never starts a load. Choosing the faction that is already chosen does not reload its
    // detachments.
    connect(m_factionBox, &QComboBox::activated, this, [this](int index) {
        const QString name = m_factionBox->itemText(index);
        if (m_state->chosenFaction() != name)
            startDetached(m_state->chooseFaction(name), QStringLiteral("Error loading detachments"));
    });
    connect(m_detachmentBox, &QComboBox::activated, this,
            [this](int index) { m_state->chooseDetachment(m_detachmentBox->itemText(index)); });
    frame.column->addWidget(m_factionPanel);
    frame.column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_submitButton = new QPushButton(QStringLiteral("Import"), this);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    m_submitButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_submitButton);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_submitButton, &QPushButton::clicked, this, [this] {
        // A guard besides the disabled button, so no second submit starts while one is running.
        if (m_state->isBusy())
            return;
        startDetached(submitQuietly(m_state), QStringLiteral("Error setting opponent"));
    });
    frame.layout->addLayout(buttons);

    connect(m_state, &SetOpponentDialogState::changed, this, &SetOpponentModal::refresh);
    connect(m_state, &SetOpponentDialogState::closeRequested, this, [this] { finish(); });
    // Draws the initial state before the faction load begins; the connections above come first so
    // the load's changes reach refresh.
    refresh();
    startDetached(m_state->loadFactions(), QStringLiteral("Error loading factions"));
}

SetOpponentModal* SetOpponentModal::open(QWidget* parent, ViewRosterState& view) {
    auto* modal = new SetOpponentModal(view, parent);
    // The route is named after the dialog's title.
    modal->openAsRoute(QString(kTitle));
    return modal;
}

void SetOpponentModal::styleModeButton(QPushButton* button, bool selected) {
    // The look of both states is the theme's (QPushButton[modeButton]).
    if (button->property("selected").toBool() == selected)
        return;
    // A stylesheet does not restyle a widget when a property it matches on changes, so the button
    // is unpolished and polished again to take the new look. Buttons already in the requested
    // state returned early and skip this.
    button->setProperty("selected", selected);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void SetOpponentModal::refresh() {
    const SetOpponentDialogState& state = *m_state;
    // Every widget follows from the mode and the busy flag alone, so refresh can run after any
    // change of the state.
    const bool shareCode = state.mode() == SetOpponentDialogState::Mode::ShareCode;
    const bool busy = state.isBusy();
    styleModeButton(m_shareCodeMode, shareCode);
    styleModeButton(m_factionMode, !shareCode);
    m_shareCodeMode->setEnabled(!busy);
    m_factionMode->setEnabled(!busy);

    m_sharePanel->setVisible(shareCode);
    m_idField->setEnabled(!busy);
    m_importProgress->setVisible(state.isImporting());

    m_factionPanel->setVisible(!shareCode);
    const bool loading = state.isLoadingFactions();
    m_factionsLoading->setVisible(loading);
    m_factionBox->setVisible(!loading);
    fillBox(m_factionBox, state.factionNames(), state.chosenFaction());
    // The detachment drop-down appears only once a faction is chosen and the factions are not
    // loading.
    m_detachmentBox->setVisible(!loading && state.chosenFaction().has_value());
    fillBox(m_detachmentBox, state.detachmentNames(), state.chosenDetachment());
    m_factionBox->setEnabled(!busy);
    m_detachmentBox->setEnabled(!busy);

    m_submitButton->setText(shareCode ? QStringLiteral("Import") : QStringLiteral("Confirm"));
    m_submitButton->setEnabled(!busy);

    // The content takes the height it needs, up to its limit.
    if (m_scroll && m_content) {
        // Activating the layout first makes sizeHint reflect the panels just shown or hidden. A
        // 250-pixel content gets a 250-pixel scroll area, while a 600-pixel one is held at 400 and
        // scrolls. adjustSize then fits the dialog around it.
        if (QLayout* layout = m_content->layout())
            layout->activate();
        m_scroll->setMinimumHeight(qMin(m_content->sizeHint().height(), kContentHeight));
        adjustSize();
    }
}
