// The "Account" and "List Sync Status" cards of the settings screen.
#include "screens/settings_screen.h"

#include "platform/async.h"
#include "services/logging_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/binding.h"
#include "utils/shaded_sheet.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/settings_rules.h"
#include "view_models/settings_screen_state.h"
#include "widgets/toggle_switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every button on the two cards comes from here, so they share a pointing-hand cursor and a
// 36-pixel minimum height. The given parent owns the button.
QPushButton* cardButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(36);
    return b;
}

QProgressBar* busyBar(const QString& objectName, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    // A range of 0 to 0 puts QProgressBar into its busy mode, an endless animation with no value.
    // That is why the percentage text is hidden and the bar is kept to a thin 6-pixel strip.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

// The small caption above each sign-in field, in the secondary text colour at size 12.
QLabel* fieldCaption(const QString& text, QWidget* parent) {
    QLabel* caption = UIUtils::plainLabel(text, parent);
    TextStyleHelpers::styleText(caption, AppColors::Role::secondaryText, 12);
    return caption;
}

} // namespace

// Builds three stacked children in the card's column: a busy bar, the signed-out form and the
// signed-in panel. The refresh lambda below keeps at most one of them visible. It shows the bar
// while the account check runs, and otherwise picks a panel by the login state.
QWidget* SettingsScreen::buildAccountCard() {
    QFrame* frame = card(QStringLiteral("accountCard"), QStringLiteral("Account"));
    // static_cast does no check, so this holds only while card() lays its frame out with a
    // QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(frame->layout());
    // A raw pointer to the state, captured by value in every lambda below.
    SettingsScreenState* state = m_state;

    QProgressBar* loading = busyBar(QStringLiteral("accountProgress"), frame);
    column->addWidget(loading);

    // Signed out: the sign-in form.
    auto* signedOut = new QWidget(frame);
    signedOut->setObjectName(QStringLiteral("signedOutPanel"));
    auto* form = new QVBoxLayout(signedOut);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    form->addWidget(fieldCaption(QStringLiteral("Email"), signedOut));
    auto* email = new QLineEdit(signedOut);
    email->setObjectName(QStringLiteral("email_field"));
    email->setPlaceholderText(QStringLiteral("Email"));
    // Asks on-screen keyboards for an email layout; it does not restrict what can be typed or
    // pasted.
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    email->setAccessibleName(QStringLiteral("Email"));
    form->addWidget(email);
    form->addWidget(fieldCaption(QStringLiteral("Password"), signedOut));
    auto* password = new QLineEdit(signedOut);
    password->setObjectName(QStringLiteral("password_field"));
    password->setPlaceholderText(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    // Marks the field as sensitive and turns off prediction and auto-capitalisation, so on-screen
    // keyboards neither suggest nor capitalise the password.
    password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    password->setAccessibleName(QStringLiteral("Password"));
    // Obscured with "•" (U+2022) on every platform style.
    password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    form->addWidget(password);
    auto* outButtons = new QHBoxLayout;
    QPushButton* login = cardButton(QStringLiteral("loginButton"), QStringLiteral("Log In"), signedOut);
    QPushButton* visitOut = cardButton(QStringLiteral("visitWebsiteButton"), QStringLiteral("Visit Website"), signedOut);
    outButtons->addWidget(login);
    outButtons->addWidget(visitOut);
    form->addLayout(outButtons);
    QLabel* hint = UIUtils::plainLabel(QStringLiteral("Please visit our website to create an account"), signedOut);
    hint->setObjectName(QStringLiteral("createAccountHint"));
    TextStyleHelpers::styleText(hint, AppColors::Role::mutedText, 12);
    form->addWidget(hint);
    column->addWidget(signedOut);

    // Signed in: who, and the two buttons.
    auto* signedIn = new QWidget(frame);
    signedIn->setObjectName(QStringLiteral("signedInPanel"));
    auto* who = new QVBoxLayout(signedIn);
    who->setContentsMargins(0, 0, 0, 0);
    who->setSpacing(6);
    QLabel* loggedInAs = UIUtils::plainLabel(QString(), signedIn);
    loggedInAs->setObjectName(QStringLiteral("loggedInAsLabel"));
    TextStyleHelpers::styleText(loggedInAs, AppColors::Role::primaryText, 16);
    who->addWidget(loggedInAs);
    QLabel* emailLine = UIUtils::plainLabel(QString(), signedIn);
    emailLine->setObjectName(QStringLiteral("emailLineLabel"));
    TextStyleHelpers::styleText(emailLine, AppColors::Role::secondaryText, 12);
    who->addWidget(emailLine);
    auto* inButtons = new QHBoxLayout;
    QPushButton* logout = cardButton(QStringLiteral("logoutButton"), QStringLiteral("Log Out"), signedIn);
    QPushButton* visitIn =
        cardButton(QStringLiteral("visitWebsiteSignedInButton"), QStringLiteral("Visit Website"), signedIn);
    inButtons->addWidget(logout);
    inButtons->addWidget(visitIn);
    who->addLayout(inButtons);
    column->addWidget(signedIn);

    // Recomputes the whole card from the state each time, so the order of the four signals does
    // not matter. Example: with busy false and isLoggedIn true, the bar and the form hide and the
    // signed-in panel shows. The email line is shown only when emailLineText returns a value;
    // otherwise its text is emptied and the label hidden.
    auto refresh = [=] {
        const bool busy = state->accountProgressShown();
        loading->setVisible(busy);
        signedOut->setVisible(!busy && !state->isLoggedIn());
        signedIn->setVisible(!busy && state->isLoggedIn());
        loggedInAs->setText(SettingsRules::loggedInAsText(state->username(), state->userEmail()));
        const std::optional<QString> line = SettingsRules::emailLineText(state->username(), state->userEmail());
        emailLine->setText(line.value_or(QString()));
        emailLine->setVisible(line.has_value());
    };
    // Four state changes drive the same refresh. The three plain connects use the frame as
    // context, so those connections end when the card is deleted.
    bindSignal(state, &SettingsScreenState::accountProgressShownChanged, frame, refresh);
    connect(state, &SettingsScreenState::isLoggedInChanged, frame, refresh);
    connect(state, &SettingsScreenState::userEmailChanged, frame, refresh);
    connect(state, &SettingsScreenState::usernameChanged, frame, refresh);

    // The state decides when the typed credentials are dropped; the card only empties both fields
    // on its signal.
    connect(state, &SettingsScreenState::signInFieldsCleared, frame, [email, password] {
        email->clear();
        password->clear();
    });
    // The field text is read at the moment of the press. The returned operation goes to
    // startDetached with "Login error" as its label.
    connect(login, &QPushButton::clicked, state, [state, email, password] {
        startDetached(state->handleLogin(email->text(), password->text()), QStringLiteral("Login error"));
    });
    connect(logout, &QPushButton::clicked, state,
            [state] { startDetached(state->handleLogout(), QStringLiteral("Logout error")); });
    // Both "Visit Website" buttons, signed out and signed in, share one handler through this loop.
    for (QPushButton* visit : {visitOut, visitIn})
        connect(visit, &QPushButton::clicked, state,
                [state] { startDetached(state->launchWebsite(), QStringLiteral("Opening the website")); });
    return frame;
}

// Builds a card with two alternative panels. The waiting panel, with its "Initialize Sync" button,
// shows while syncServiceAvailable is false; otherwise the live content shows. refresh also hides
// the whole frame unless the user is logged in and no account progress is shown. The status colour
// and the Sync Now text colour are painted by separate lambdas, which refresh calls after each
// update.
QWidget* SettingsScreen::buildSyncCard() {
    QFrame* frame = card(QStringLiteral("syncCard"), QStringLiteral("List Sync Status"));
    auto* column = static_cast<QVBoxLayout*>(frame->layout());
    SettingsScreenState* state = m_state;

    // Before the service exists: the initialising row and "Initialize Sync".
    auto* waiting = new QWidget(frame);
    waiting->setObjectName(QStringLiteral("syncInitializingPanel"));
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    auto* waitingRow = new QHBoxLayout;
    // The busy bar is capped at 60 pixels wide; the text beside it takes the rest of the row
    // through its stretch of 1.
    QProgressBar* small = busyBar(QStringLiteral("syncInitializingProgress"), waiting);
    small->setMaximumWidth(60);
    waitingRow->addWidget(small);
    QLabel* waitingText = UIUtils::plainLabel(QStringLiteral("Initializing sync service..."), waiting);
    TextStyleHelpers::styleText(waitingText, AppColors::Role::secondaryText, 14);
    waitingRow->addWidget(waitingText, 1);
    waitingColumn->addLayout(waitingRow);
    QPushButton* initialize =
        cardButton(QStringLiteral("initializeSyncButton"), QStringLiteral("Initialize Sync"), waiting);
    connect(initialize, &QPushButton::clicked, state,
            [state] { startDetached(state->initializeSync(), QStringLiteral("Initializing sync")); });
    waitingColumn->addWidget(initialize);
    column->addWidget(waiting);

    // The live content.
    auto* content = new QWidget(frame);
    content->setObjectName(QStringLiteral("syncContent"));
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(6);
    QLabel* status = UIUtils::plainLabel(QString(), content);
    status->setObjectName(QStringLiteral("syncStatusLabel"));
    contentColumn->addWidget(status);
    QLabel* lastSynced = UIUtils::plainLabel(QString(), content);
    lastSynced->setObjectName(QStringLiteral("lastSyncedLabel"));
    TextStyleHelpers::styleText(lastSynced, AppColors::Role::secondaryText, 12);
    contentColumn->addWidget(lastSynced);
    auto* autoRow = new QHBoxLayout;
    QLabel* autoLabel = UIUtils::plainLabel(QStringLiteral("Enable Automatic Sync"), content);
    TextStyleHelpers::styleText(autoLabel, AppColors::Role::primaryText, std::nullopt, true);
    autoRow->addWidget(autoLabel, 1);
    auto* automatic = new ToggleSwitch(content);
    automatic->setObjectName(QStringLiteral("automaticSyncSwitch"));
    automatic->setAccessibleName(QStringLiteral("Enable Automatic Sync"));
    autoRow->addWidget(automatic);
    contentColumn->addLayout(autoRow);
    QLabel* help = UIUtils::plainLabel(
        QStringLiteral("Automatic synchronization ensures your lists are always up to date:\n"
                       "• Performs full synchronization upon application launch and every 15 minutes thereafter\n"
                       "• Automatically saves changes to the active list (with a short delay)\n"
                       "• If disabled, the manual sync button below will be the only sync trigger"),
        content);
    help->setObjectName(QStringLiteral("syncHelpText"));
    help->setWordWrap(true);
    TextStyleHelpers::styleText(help, AppColors::Role::mutedText, 12);
    contentColumn->addWidget(help);
    QPushButton* syncNow = cardButton(QStringLiteral("syncNowButton"), QStringLiteral("⟳  Sync Now"), content);
    syncNow->setAccessibleName(QStringLiteral("Sync Now"));
    // Sync Now calls the state directly, with no startDetached wrapper or error label.
    connect(syncNow, &QPushButton::clicked, state, [state] { state->syncNow(); });
    contentColumn->addWidget(syncNow);
    // While a pass runs the button's text is grey, as a shade that reads on
    // the button's fill and its hover colour in the current theme.
    const auto paintSyncNow = [syncNow] {
        ShadedSheet::set(syncNow, QStringLiteral("QPushButton { color: %1; }"),
                         syncNow->property("busy").toBool() ? FixedColors::busy() : QColor(),
                         {AppColors::primaryText(), AppColors::secondaryText()});
    };
    // Besides the ThemeFollower hookup, refresh repaints the button itself right after setting
    // "busy", so the text colour tracks each sync pass.
    ThemeFollower::follow(syncNow, paintSyncNow);
    column->addWidget(content);

    // The switch never keeps the user's click on its own. It first snaps back quietly to the
    // state's current value, then asks the state for the new one. Example: the switch is off and
    // is clicked, so it becomes checked; the handler sets it back to off and requests true. It
    // turns on only when refresh runs and reads automaticSyncEnabled as true.
    connect(automatic, &QAbstractButton::clicked, state, [state, automatic](bool checked) {
        automatic->setCheckedQuietly(state->automaticSyncEnabled());
        state->setAutomaticSyncEnabled(checked);
    });

    // The status tint over the card's colour, as the shade of it that reads
    // there (a darker green on cream), in every theme picked.
    const auto paintStatus = [status, state] {
        // Syncing takes precedence. While a pass runs the tint is the warning colour even with
        // automatic sync on; the success colour needs automatic sync on and no pass running; gray
        // covers the rest.
        QColor tint = AppColors::gray();
        if (state->isSyncing())
            tint = FixedColors::warning();
        else if (state->automaticSyncEnabled())
            tint = FixedColors::success();
        ShadedSheet::set(status, QStringLiteral("color: %1;"), tint, {AppColors::cardBackground()});
    };
    ThemeFollower::follow(status, paintStatus);

    auto refresh = [=] {
        // The card exists only for a signed-in user, and not while the check
        // runs (unless a restyle started it).
        const bool shown = state->isLoggedIn() && !state->accountProgressShown();
        // This logs on every refresh while signed out, not only on the change to signed out.
        if (!state->isLoggedIn())
            LoggingService::debug(QStringLiteral("Not logged in - hiding sync section"));
        frame->setVisible(shown);
        const bool available = state->syncServiceAvailable();
        waiting->setVisible(!available);
        content->setVisible(available);
        // Returning early leaves the content labels with their last values. They are hidden, and
        // the next refresh with the service available rewrites each of them.
        if (!available)
            return;
        const bool syncing = state->isSyncing();
        const bool automaticOn = state->automaticSyncEnabled();
        // The same precedence as the tint: "Syncing..." beats "Automatic Sync Active", which beats
        // "Automatic Sync Disabled".
        QString text;
        if (syncing)
            text = QStringLiteral("⟳  Syncing...");
        else if (automaticOn)
            text = QStringLiteral("✔  Automatic Sync Active");
        else
            text = QStringLiteral("⊘  Automatic Sync Disabled");
        status->setText(text);
        // Starts from the label's current font, so its size and family stay and only the weight
        // becomes bold.
        QFont bold = status->font();
        bold.setBold(true);
        status->setFont(bold);
        paintStatus();
        const QString last = state->lastSyncedText();
        lastSynced->setText(last);
        // An empty lastSyncedText hides the line rather than leaving a blank row in the column.
        lastSynced->setVisible(!last.isEmpty());
        // Matches the switch to the state after the click handler snapped it back. The state's own
        // change is what finally moves it.
        automatic->setCheckedQuietly(automaticOn);
        syncNow->setProperty("busy", syncing);
        paintSyncNow();
    };
    // syncViewChanged covers the sync values. Login and account-progress changes also refresh,
    // since they decide whether the card is shown at all.
    bindSignal(state, &SettingsScreenState::syncViewChanged, frame, refresh);
    connect(state, &SettingsScreenState::isLoggedInChanged, frame, refresh);
    connect(state, &SettingsScreenState::accountProgressShownChanged, frame, refresh);
    return frame;
}
