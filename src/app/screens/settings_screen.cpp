/*
 * Builds the settings page as a scrolling column of cards over a SettingsScreenState that holds
 * the values and runs the actions. Each card is wired both ways: bindSignal re-reads a state or
 * controller value on its change signal, and user input calls the state's setters or starts its
 * coroutine actions detached. The first show defers startAfterFirstFrame to the next turn of the
 * event loop, and every show makes sure of the sync service. A palette or font change holds the
 * scroll place before the state restyles and restores it on a queued call. The game systems form a
 * list of tiles, one per row of the state, updated in place.
 */
#include "screens/settings_screen.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "services/logging_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/shaded_sheet.h"
#include "utils/text_sized_style.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/settings_rules.h"
#include "view_models/settings_screen_state.h"
#include "widgets/settings_overlay_card.h"
#include "widgets/theme_selector.h"
#include "widgets/toggle_switch.h"
#include "widgets/wheel_guard.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The object name is set only when given; the text wraps and is styled muted at size 12.
QLabel* mutedText(const QString& text, QWidget* parent, const QString& objectName = {}) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    label->setWordWrap(true);
    TextStyleHelpers::styleText(label, AppColors::Role::mutedText, 12);
    return label;
}

// All buttons here share a pointing cursor and a minimum height of 36.
QPushButton* button(const QString& objectName, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(36);
    return b;
}

// A switch row: the bold label on the left, the switch on the right.
ToggleSwitch* switchRow(QVBoxLayout* column, QWidget* parent, const QString& objectName, const QString& label) {
    // The label takes stretch 1, which pushes the switch to the right edge.
    auto* row = new QHBoxLayout;
    QLabel* text = UIUtils::plainLabel(label, parent);
    text->setObjectName(objectName + QStringLiteral("Label"));
    TextStyleHelpers::styleText(text, AppColors::Role::primaryText, std::nullopt, true);
    row->addWidget(text, 1);
    auto* toggle = new ToggleSwitch(parent);
    toggle->setObjectName(objectName);
    // The switch carries the row's label as its accessible name, since it has no text of its own.
    toggle->setAccessibleName(label);
    row->addWidget(toggle);
    column->addLayout(row);
    return toggle;
}

// A name input with its label and its "n/100" counter.
QLineEdit* nameInput(QVBoxLayout* column, QWidget* parent, const QString& objectName, const QString& label,
                     const QString& hint) {
    QLabel* caption = UIUtils::plainLabel(label, parent);
    caption->setObjectName(objectName + QStringLiteral("_label"));
    TextStyleHelpers::styleText(caption, AppColors::Role::secondaryText, 12);
    column->addWidget(caption);
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    // The field refuses input past kNameMaxLength, so the counter never exceeds its limit.
    field->setMaxLength(SettingsRules::kNameMaxLength);
    field->setAccessibleName(label);
    column->addWidget(field);
    QLabel* counter = mutedText(QStringLiteral("0/100"), parent, objectName + QStringLiteral("_counter"));
    counter->setAlignment(Qt::AlignRight);
    // textChanged fires for programmatic setText too, so the counter follows names filled in from
    // the state; five characters show "5/" followed by the limit.
    QObject::connect(field, &QLineEdit::textChanged, counter, [counter](const QString& text) {
        counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(SettingsRules::kNameMaxLength));
    });
    column->addWidget(counter);
    return field;
}

// Keeps a line edit showing a state text without echoing the user's own edits.
void showText(QLineEdit* field, const QString& text) {
    // setText would move the cursor to the end and emit textChanged; comparing first keeps the
    // cursor in place when the state echoes back what the user just typed.
    if (field->text() != text)
        field->setText(text);
}

struct GameSystemRowView {
    QString key;
    QString title;
    QString subtitle;
    // The defaulted == compares key, title and subtitle.
    bool operator==(const GameSystemRowView&) const = default;
};

class GameSystemTile : public QFrame {
public:
    GameSystemTile(const GameSystemRowView& row, SettingsScreenState* state) {
        // The object name is made from the row's key, giving each game system's tile its own name.
        setObjectName(unitObjectName(QStringLiteral("gameSystemRow"), row.key));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 6, 4, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = UIUtils::plainLabel(row.title, this);
        m_title->setObjectName(QStringLiteral("titleLabel"));
        TextStyleHelpers::styleText(m_title, AppColors::Role::primaryText, 16);
        texts->addWidget(m_title);
        m_subtitle = UIUtils::plainLabel(row.subtitle, this);
        m_subtitle->setObjectName(QStringLiteral("subtitleLabel"));
        TextStyleHelpers::styleText(m_subtitle, AppColors::Role::mutedText, 12);
        // A row without a subtitle hides the label instead of leaving an empty line.
        m_subtitle->setVisible(!row.subtitle.isEmpty());
        texts->addWidget(m_subtitle);
        layout->addLayout(texts, 1);
        QToolButton* remove = UIUtils::toolButton(this, QStringLiteral("deleteButton"), QStringLiteral("Delete"),
                                                  QStringLiteral("Delete this game system"));
        remove->setMinimumHeight(32);
        // The error colour, as the shade of it that reads on the page the row
        // lies on; worked out again in every theme the player picks.
        ThemeFollower::follow(remove, [remove] {
            ShadedSheet::set(remove, QStringLiteral("QToolButton { color: %1; font-weight: 600; }"),
                             AppColors::errorText(), {AppColors::primaryBackground()});
        });
        remove->setCursor(Qt::PointingHandCursor);
        const QString id = row.key;
        // The click does nothing once the state object is gone; the id is copied so the lambda
        // does not depend on `row`.
        QPointer<SettingsScreenState> guard(state);
        connect(remove, &QToolButton::clicked, this, [guard, id] {
            // The action first asks for confirmation before deleting the game system with this id.
            if (guard)
                startDetached(guard->showDeleteConfirmation(id), QStringLiteral("Deleting a game system"));
        });
        layout->addWidget(remove);
    }
    // Updates a tile kept for the same key; the texts change only when they differ, and the
    // subtitle's visibility follows its emptiness as in the constructor.
    void setRow(const GameSystemRowView& row) {
        if (m_title->text() != row.title)
            m_title->setText(row.title);
        if (m_subtitle->text() != row.subtitle)
            m_subtitle->setText(row.subtitle);
        m_subtitle->setVisible(!row.subtitle.isEmpty());
    }

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

} // namespace

SettingsScreen::SettingsScreen(AppController& controller, std::shared_ptr<FirebaseRestService> firebase,
                               QWidget* parent)
    : Page(parent) {
    setObjectName(QStringLiteral("settingsScreen"));
    setAppBar(QStringLiteral("Settings"));
    // The state is a child of the screen and is destroyed with it.
    m_state = new SettingsScreenState(controller, std::move(firebase), this);
    // The state applies themes through this callable, which calls AppColors::applyTheme.
    m_state->themeApplier = [](const QString& id) { AppColors::applyTheme(id); };

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    // The anchor on the scroll area is what holdPlace and restorePlace use to keep the view steady
    // across a restyle.
    m_place = ScrollAnchor(scroll);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The body follows the scroll area's width, so cards wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("settingsBody"));
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(16, 12, 16, 24);
    m_column->setSpacing(16);

    m_column->addWidget(buildAccountCard());
    m_column->addWidget(buildPlayerInfoCard());
    m_column->addWidget(buildSyncCard());
    m_column->addWidget(buildDisplayCard());
    auto* overlay = new SettingsOverlayCard(*m_state, body);
    m_column->addWidget(overlay);
    m_column->addWidget(buildAdminCard());
    m_column->addWidget(buildGameSystems());
    m_column->addStretch(1);

    scroll->setWidget(body);
    // Neither the body nor the viewport paints a background, so the page's own background shows
    // through.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    contentLayout()->addWidget(scroll, 1);

    // The page's first build step: make sure of the sync service whenever
    // the sign-in state changes (on the next turn, as a rebuild would).
    connect(m_state, &SettingsScreenState::isLoggedInChanged, this, [this] {
        // Deferred with a zero delay to the next turn of the event loop.
        runAfter(Milliseconds(0), this, [this] { m_state->ensureSyncService(); });
    });
    // The dependency check after creation.
    m_state->didChangeDependencies();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // m_started makes startAfterFirstFrame run once for the screen's life, not on each show.
    if (!m_started) {
        m_started = true;
        // The steps after the first frame, on the next turn of the event loop.
        QPointer<SettingsScreen> self(this);
        // The QPointer skips the step if the screen is destroyed before the deferred call runs.
        runAfter(Milliseconds(0), this, [self] {
            if (self)
                self->m_state->startAfterFirstFrame();
        });
    }
    LoggingService::debug(QStringLiteral("Building SettingsScreen - isLoggedIn: ") +
                          (m_state->isLoggedIn() ? QStringLiteral("true") : QStringLiteral("false")));
    // Runs on every show, not only the first.
    m_state->ensureSyncService();
}

void SettingsScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    // A theme or font-size change restyles the page: the dependencies changed.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // The place is held before the state restyles, while the old layout still stands.
        holdPlace();
        m_state->restyled();
    }
}

void SettingsScreen::holdPlace() {
    // One restyle sends several changes; the place is the one before the first.
    if (m_place.isHeld() || !m_scroll || !isVisible())
        return;
    // When the anchor finds nothing to hold, no restore is queued.
    if (!m_place.holdInView())
        return;
    // After the restyle has set every new style, on the next turn.
    QMetaObject::invokeMethod(this, &SettingsScreen::restorePlace, Qt::QueuedConnection);
}

void SettingsScreen::restorePlace() {
    // The layouts settle first, so the restore measures the new sizes and not the ones from before
    // the restyle.
    UIUtils::settleLayouts();
    // The app bar above the page grows with the text too, and a control
    // grows around the point pressed: the anchor keeps its middle in the window.
    m_place.restore();
}

QFrame* SettingsScreen::card(const QString& objectName, const QString& title) {
    auto* frame = new QFrame(this);
    frame->setObjectName(objectName);
    // The dynamic "card" property is one that style rules can select on.
    frame->setProperty("card", true);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    QLabel* heading = UIUtils::plainLabel(title, frame);
    heading->setObjectName(QStringLiteral("cardTitle"));
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 20, true);
    column->addWidget(heading);
    return frame;
}

// ---- Player Information ----------------------------------------------------------

QWidget* SettingsScreen::buildPlayerInfoCard() {
    QFrame* frame = card(QStringLiteral("playerInfoCard"), QStringLiteral("Player Information"));
    // The cast holds because card() always gives its frame a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(frame->layout());
    column->addWidget(mutedText(QStringLiteral("This information will be included in WTC text exports."), frame));
    QLineEdit* player = nameInput(column, frame, QStringLiteral("player_name_field"), QStringLiteral("Player Name"),
                                  QStringLiteral("Enter your name"));
    QLineEdit* team = nameInput(column, frame, QStringLiteral("team_name_field"), QStringLiteral("Team Name"),
                                QStringLiteral("Enter your team name"));
    SettingsScreenState* state = m_state;
    // The state's value flows into the field through showText, which skips text the field already
    // shows.
    bindSignal(state, &SettingsScreenState::playerNameInputChanged, player,
               [player, state] { showText(player, state->playerNameInput()); });
    bindSignal(state, &SettingsScreenState::teamNameInputChanged, team,
               [team, state] { showText(team, state->teamNameInput()); });
    // textEdited fires only for user edits, not for setText, so values pushed from the state never
    // feed back into the setters.
    connect(player, &QLineEdit::textEdited, state, &SettingsScreenState::setPlayerNameInput);
    connect(team, &QLineEdit::textEdited, state, &SettingsScreenState::setTeamNameInput);
    // Return saves only that one name under its key; the button below saves the player information
    // as a whole.
    connect(player, &QLineEdit::returnPressed, state, [state] {
        startDetached(state->submitName(QStringLiteral("playerName")), QStringLiteral("Saving the player name"));
    });
    connect(team, &QLineEdit::returnPressed, state, [state] {
        startDetached(state->submitName(QStringLiteral("teamName")), QStringLiteral("Saving the team name"));
    });
    QPushButton* save = button(QStringLiteral("savePlayerInfoButton"), QStringLiteral("Save Player Information"), frame);
    connect(save, &QPushButton::clicked, state, [state] {
        startDetached(state->savePlayerInfo(), QStringLiteral("Saving player information"));
    });
    column->addWidget(save);
    // Hidden while the account check runs (unless a restyle started it).
    bindSignal(state, &SettingsScreenState::accountProgressShownChanged, frame,
               [frame, state] { frame->setVisible(!state->accountProgressShown()); });
    return frame;
}

// ---- Display Settings ------------------------------------------------------------

QWidget* SettingsScreen::buildDisplayCard() {
    QFrame* frame = card(QStringLiteral("displayCard"), QStringLiteral("Display Settings"));
    auto* column = static_cast<QVBoxLayout*>(frame->layout());
    SettingsScreenState* state = m_state;
    AppController* controller = &state->controller();

    // Each switch is described by its key, texts, a getter of the stored value and the
    // controller's change signal.
    struct Flag {
        const char* key;
        const char* label;
        const char* help;
        bool (AppController::*read)() const;
        void (AppController::*changed)(bool);
    };
    const Flag flags[] = {
        {"showFactionFolders", "Show Faction Folders",
         "When enabled, lists will be automatically organized into folders based on their faction.",
         &AppController::showFactionFolders, &AppController::showFactionFoldersChanged},
        {"unitCardsStartExpanded", "Unit Cards Start Expanded",
         "When enabled, the main unit card (includes unit statlines and abilities) will start expanded by default.",
         &AppController::unitCardsStartExpanded, &AppController::unitCardsStartExpandedChanged},
        {"selectionGroupsStartExpanded", "Selection Groups Start Expanded",
         "When enabled, grouped options (such as model and wargear options) will start expanded by default.",
         &AppController::selectionGroupsStartExpanded, &AppController::selectionGroupsStartExpandedChanged},
    };
    for (const Flag& flag : flags) {
        const QString key = QString::fromLatin1(flag.key);
        ToggleSwitch* toggle = switchRow(column, frame, key + QStringLiteral("Switch"), QString::fromLatin1(flag.label));
        const auto read = flag.read;
        // The switch follows the controller's stored value through the change signal, so another
        // source changing the flag updates it too.
        bindSignal(controller, flag.changed, toggle,
                   [toggle, controller, read] { toggle->setCheckedQuietly((controller->*read)()); });
        connect(toggle, &QAbstractButton::clicked, state, [state, toggle, controller, read, key](bool checked) {
            // The switch shows the stored value; a failed store puts it back.
            toggle->setCheckedQuietly((controller->*read)());
            // The key names the preference to store, such as showFactionFolders.
            startDetached(state->setPreferenceFlag(key, checked), QStringLiteral("Saving ") + key);
        });
        column->addWidget(mutedText(QString::fromLatin1(flag.help), frame));
    }

    auto* fontRow = new QHBoxLayout;
    QLabel* fontLabel = UIUtils::plainLabel(QString(), frame);
    fontLabel->setObjectName(QStringLiteral("fontSizeLabel"));
    TextStyleHelpers::styleText(fontLabel, AppColors::Role::primaryText, std::nullopt, true);
    fontRow->addWidget(fontLabel, 1);
    auto* slider = new QSlider(Qt::Horizontal, frame);
    slider->setObjectName(QStringLiteral("fontSizeSlider"));
    WheelGuard::install(slider);
    // The handle grows and shrinks with the text.
    TextSizedStyle::install(slider);
    // The slider runs over whole steps from 0 to kFontSizeSteps, one step per page key press;
    // SettingsRules converts between steps and font sizes.
    slider->setRange(0, SettingsRules::kFontSizeSteps);
    slider->setPageStep(1);
    fontRow->addWidget(slider, 2);
    QLabel* valueLabel = UIUtils::plainLabel(QString(), frame);
    valueLabel->setObjectName(QStringLiteral("fontSizeValueLabel"));
    valueLabel->setMinimumWidth(44);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TextStyleHelpers::styleText(valueLabel, AppColors::Role::secondaryText, 12);
    fontRow->addWidget(valueLabel);
    column->addLayout(fontRow);
    // Both labels and the tooltip show the pending size as percentText gives it.
    bindSignal(state, &SettingsScreenState::pendingFontSizeChanged, frame, [=] {
        const double value = state->pendingFontSize();
        const QString percent = SettingsRules::percentText(value);
        fontLabel->setText(QStringLiteral("Font Size: ") + percent);
        valueLabel->setText(percent);
        slider->setToolTip(percent);
        const int step = SettingsRules::fontSizeStep(value);
        // The signal blocker keeps this programmatic move from calling setPendingFontSize with the
        // step's rounded size in place of the exact pending value.
        if (slider->value() != step) {
            const QSignalBlocker quiet(slider);
            slider->setValue(step);
        }
    });
    connect(slider, &QSlider::valueChanged, state,
            [state](int step) { state->setPendingFontSize(SettingsRules::fontSizeOfStep(step)); });
    auto* applyRow = new QHBoxLayout;
    applyRow->addStretch(1);
    QPushButton* apply = button(QStringLiteral("applyFontSizeButton"), QStringLiteral("Apply"), frame);
    connect(apply, &QPushButton::clicked, state,
            [state] { startDetached(state->applyFontSize(), QStringLiteral("Applying the font size")); });
    applyRow->addWidget(apply);
    column->addLayout(applyRow);
    column->addWidget(mutedText(QStringLiteral("Adjust the font size for the entire app. This affects all text "
                                               "throughout the application. Use the Apply button to save your "
                                               "changes."),
                                frame));
    column->addSpacing(8);

    m_themeSelector = new ThemeSelector(frame);
    ThemeSelector* selector = m_themeSelector;
    // The selector shows the state's selected theme; a theme picked in the selector goes to
    // handleThemeChange.
    bindSignal(state, &SettingsScreenState::selectedThemeChanged, selector,
               [selector, state] { selector->setCurrentTheme(state->selectedTheme()); });
    connect(selector, &ThemeSelector::themeChanged, state, &SettingsScreenState::handleThemeChange);
    column->addWidget(selector);
    return frame;
}

// ---- Admin Tools ----------------------------------------------------------------

QWidget* SettingsScreen::buildAdminCard() {
    QFrame* frame = card(QStringLiteral("adminCard"), QStringLiteral("Admin Tools"));
    auto* column = static_cast<QVBoxLayout*>(frame->layout());
    SettingsScreenState* state = m_state;
    QPushButton* update =
        button(QStringLiteral("updateGenericStratagemsButton"), QStringLiteral("Update Generic Stratagems"), frame);
    connect(update, &QPushButton::clicked, state, [state] {
        startDetached(state->updateGenericStratagems(), QStringLiteral("Updating generic stratagems"));
    });
    column->addWidget(update);
    // The card is shown or hidden with the state's adminToolsVisible.
    bindSignal(state, &SettingsScreenState::adminToolsVisibleChanged, frame,
               [frame, state] { frame->setVisible(state->adminToolsVisible()); });
    return frame;
}

// ---- Manage Game Systems ------------------------------------------------------------

QWidget* SettingsScreen::buildGameSystems() {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("gameSystemsSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* heading = UIUtils::plainLabel(QStringLiteral("Manage Game Systems"), section);
    heading->setObjectName(QStringLiteral("manageGameSystemsHeading"));
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 20, true);
    column->addWidget(heading);
    auto* busy = new QProgressBar(section);
    busy->setObjectName(QStringLiteral("gameSystemsProgress"));
    // A range of 0 to 0 makes the progress bar a busy indicator without a value.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumHeight(6);
    column->addWidget(busy);
    auto* list = new QWidget(section);
    list->setObjectName(QStringLiteral("gameSystemList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    column->addWidget(list);
    SettingsScreenState* state = m_state;
    AppController* controller = &state->controller();
    // The busy bar and the list are never shown together: the bar replaces the list while the
    // controller loads.
    bindSignal(controller, &AppController::isLoadingChanged, section, [busy, list, controller] {
        busy->setVisible(controller->isLoading());
        list->setVisible(!controller->isLoading());
    });
    // A row without lastUpdated gets an empty subtitle, which hides its subtitle label.
    auto rowsOf = [state] {
        QList<GameSystemRowView> views;
        for (const SettingsScreenState::GameSystemRow& row : state->gameSystemRows())
            views.append({row.id, row.title, row.lastUpdated.value_or(QString())});
        return views;
    };
    // New rows get a GameSystemTile, while tiles already shown for a row are updated through
    // setRow.
    bindKeyedList(state, &SettingsScreenState::gameSystemRowsChanged, rows, QStringLiteral("gameSystemRow"), rowsOf,
                  [state](const GameSystemRowView& row) { return new GameSystemTile(row, state); },
                  [](GameSystemTile* tile, const GameSystemRowView& row) { tile->setRow(row); });
    return section;
}
