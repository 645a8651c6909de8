// The settings screen's state: creation, player information, display
// settings, theme, game systems and admin tools.
#include "view_models/settings_screen_state.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/environment.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "services/stratagem_service.h"
#include "utils/storage_utils.h"

namespace {

// Picks the error or the plain snackbar style from isError; the duration defaults to 3 s.
void snackbar(const QString& title, const QString& message, Milliseconds duration = Milliseconds(3000),
              bool isError = false) {
    Notifier::instance().showSnackbar(isError ? Snackbar::error(title, message, duration)
                                              : Snackbar::plain(title, message, duration));
}

// Success messages use the on-card style under the fixed title "Success", unlike the plain or
// error styles of snackbar().
void successSnackbar(const QString& message, Milliseconds duration = Milliseconds(3000)) {
    Notifier::instance().showSnackbar(Snackbar::onCard(QStringLiteral("Success"), message, duration));
}

// Every failure message of this file goes through here: title "Error", 3 s, error style.
void errorSnackbar(const QString& message) {
    snackbar(QStringLiteral("Error"), message, Milliseconds(3000), true);
}

// The stored name of a key as text: absent is empty, another kind throws.
QString storedName(const SecureStorageService::Json& value, const QString& key) {
    if (value.is_null())
        return QString();
    if (!value.is_string())
        throw AppException(QStringLiteral("The stored ") + key + QStringLiteral(" is not a text"));
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

SettingsScreenState::SettingsScreenState(AppController& controller,
                                         std::shared_ptr<FirebaseRestService> firebase, QObject* parent)
    : QObject(parent), m_controller(controller), m_firebaseService(std::move(firebase)) {
    // A multiplier changed elsewhere replaces the pending one.
    m_fontSizeWorker =
        connect(&m_controller, &AppController::fontSizeMultiplierChanged, this, [this](double value) {
            // Skipping an equal value keeps the slider's own change from being set a second time
            // when the controller reports it back; the connection is kept in m_fontSizeWorker so
            // the destructor can drop it.
            if (value != m_pendingFontSize)
                setPendingFontSize(value);
        });
    // A changed download list starts fresh last-update reads for every listed id, and the rows are
    // re-read at once with whatever times are already known.
    connect(&m_controller, &AppController::downloadedGameSystemsChanged, this, [this] {
        refreshGameSystemTimes();
        emit gameSystemRowsChanged();
    });
    // The controller names its service before it registers it: the card
    // looks again on the next turn.
    connect(&m_controller, &AppController::listSyncServiceChanged, this, [this] {
        runAfter(Milliseconds(0), this, [this] {
            // Replaces the listener with one on the service now registered; syncViewChanged then
            // makes the card re-read all its sync properties.
            setupSyncServiceListener();
            emit syncViewChanged();
        });
    });
}

// Drops each connection to the sync service and the font-size connection, so no lambda capturing
// this runs after destruction.
SettingsScreenState::~SettingsScreenState() {
    for (const auto& connection : m_syncServiceWorker)
        disconnect(connection);
    disconnect(m_fontSizeWorker);
}

void SettingsScreenState::startAfterFirstFrame() {
    const QPointer<SettingsScreenState> self(this);
    // Each startDetached runs its coroutine without awaiting it and logs a failure under the given
    // label, so these loads interleave and finish in any order.
    startDetached(checkLoginStatus(), QStringLiteral("Error checking login status"));
    startDetached(m_controller.loadGameSystems(), QStringLiteral("Error loading game systems"));
    startDetached(loadSelectedTheme(), QStringLiteral("Error loading the theme"));
    startDetached(loadPlayerInfo(), QStringLiteral("Error loading player info"));
    // The pending size starts as the controller's current multiplier, taken synchronously before
    // any save can happen.
    setPendingFontSize(m_controller.fontSizeMultiplier());
    startDetached(initializeOverlayService(), QStringLiteral("Error initializing overlay service"));
    setupSyncServiceListener();
    refreshGameSystemTimes();
}

// ---- Player information ----------------------------------------------------

void SettingsScreenState::setPlayerNameInput(const QString& text) {
    // The equality guard sends no change signal for an unchanged text, so a widget bound to the
    // property does not loop.
    if (m_playerNameInput == text)
        return;
    m_playerNameInput = text;
    emit playerNameInputChanged(text);
}

void SettingsScreenState::setTeamNameInput(const QString& text) {
    if (m_teamNameInput == text)
        return;
    m_teamNameInput = text;
    emit teamNameInputChanged(text);
}

QCoro::Task<> SettingsScreenState::loadPlayerInfo() {
    const QPointer<SettingsScreenState> self(this);
    // The controller is taken into a local before the awaits because this may be destroyed while
    // they wait; the controller is still used afterwards.
    AppController* controller = &m_controller;
    try {
        auto storage = ServiceRegistry::instance().shared<SecureStorageService>();
        const auto player = co_await storage->getDeviceSetting(QStringLiteral("playerName"));
        const auto team = co_await storage->getDeviceSetting(QStringLiteral("teamName"));
        // A non-text value throws here, before anything is shown: the catch logs it, and neither
        // the controller nor the inputs receive either name.
        const QString playerName = storedName(player, QStringLiteral("playerName"));
        const QString teamName = storedName(team, QStringLiteral("teamName"));
        // Runs even when the screen has closed during the reads; only the input updates below
        // depend on self.
        controller->showPlayerNames(playerName, teamName);
        if (!self)
            co_return;
        setPlayerNameInput(playerName);
        setTeamNameInput(teamName);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading player info: ") + errorText(e));
    }
}

QCoro::Task<> SettingsScreenState::submitName(QString key) {
    const QPointer<SettingsScreenState> self(this);
    // Any key other than "playerName" is treated as the team name.
    const bool player = key == QLatin1String("playerName");
    const QString cleaned = SettingsRules::sanitizeText(player ? m_playerNameInput : m_teamNameInput);
    // The cleaned text is written back before saving, so the input shows exactly what gets stored.
    if (player)
        setPlayerNameInput(cleaned);
    else
        setTeamNameInput(cleaned);
    AppController& controller = m_controller;
    const bool stored = co_await controller.savePreference(key, AppController::Json(cleaned.toStdString()));
    // Success is silent; a failed save is reported only while the screen still exists.
    if (!stored && self)
        errorSnackbar(QStringLiteral("Failed to save player information"));
}

QCoro::Task<> SettingsScreenState::savePlayerInfo() {
    const QPointer<SettingsScreenState> self(this);
    AppController& controller = m_controller;
    bool stored = false;
    try {
        const QString playerName = SettingsRules::sanitizeText(m_playerNameInput);
        const QString teamName = SettingsRules::sanitizeText(m_teamNameInput);
        setPlayerNameInput(playerName);
        setTeamNameInput(teamName);
        // Both saves run one after the other; the team name is still saved when the player name
        // failed, and either failure makes stored false.
        const bool playerStored = co_await controller.savePreference(
            QStringLiteral("playerName"), AppController::Json(playerName.toStdString()));
        const bool teamStored = co_await controller.savePreference(
            QStringLiteral("teamName"), AppController::Json(teamName.toStdString()));
        // Example: playerStored true and teamStored false gives false, so the error snackbar
        // appears even though one name was saved.
        stored = playerStored && teamStored;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving player info: ") + errorText(e));
    }
    if (!self)
        co_return;
    // Success only once both names are stored.
    if (stored)
        successSnackbar(QStringLiteral("Player information saved"), Milliseconds(2000));
    else
        errorSnackbar(QStringLiteral("Failed to save player information"));
}

// ---- Display settings ------------------------------------------------------

QCoro::Task<> SettingsScreenState::setPreferenceFlag(QString key, bool value) {
    const QPointer<SettingsScreenState> self(this);
    AppController& controller = m_controller;
    // A flag switch reports nothing on success; the error appears only if the screen is still
    // alive.
    const bool stored = co_await controller.savePreference(key, AppController::Json(value));
    if (!stored && self)
        errorSnackbar(QStringLiteral("Failed to save setting"));
}

void SettingsScreenState::setPendingFontSize(double value) {
    // The value is rounded to its slider step and back; if the result is fuzzy-equal to the input,
    // the exact step value is kept, which removes floating-point noise from slider values.
    const double stepped = SettingsRules::fontSizeOfStep(SettingsRules::fontSizeStep(value));
    // A value from elsewhere is kept as it is; the slider shows its nearest step.
    const double kept = qFuzzyCompare(stepped, value) ? stepped : value;
    // An exact comparison: an unchanged value emits nothing, which also ends the round trip
    // through the controller's fontSizeMultiplierChanged connection.
    if (m_pendingFontSize == kept)
        return;
    m_pendingFontSize = kept;
    emit pendingFontSizeChanged(kept);
}

QCoro::Task<> SettingsScreenState::applyFontSize() {
    const QPointer<SettingsScreenState> self(this);
    AppController& controller = m_controller;
    // The value is read before the await, so a slider move during the save does not change what is
    // stored.
    const double value = m_pendingFontSize;
    const bool stored =
        co_await controller.savePreference(QStringLiteral("fontSizeMultiplier"), AppController::Json(value));
    if (!self)
        co_return;
    if (stored)
        successSnackbar(QStringLiteral("Font size applied"), Milliseconds(2000));
    else
        errorSnackbar(QStringLiteral("Failed to apply font size"));
}

// ---- Theme -------------------------------------------------------------------

void SettingsScreenState::setSelectedTheme(const QString& value) {
    if (m_selectedTheme == value)
        return;
    m_selectedTheme = value;
    emit selectedThemeChanged(value);
}

QCoro::Task<> SettingsScreenState::loadSelectedTheme() {
    const QPointer<SettingsScreenState> self(this);
    const QString theme = co_await getSelectedTheme();
    // Only a screen that still exists after the await takes the loaded theme.
    if (self)
        setSelectedTheme(theme);
}

void SettingsScreenState::handleThemeChange(const QString& themeId) {
    // Returning early also skips themeApplier, so re-selecting the current theme re-applies
    // nothing.
    if (themeId == m_selectedTheme)
        return;
    setSelectedTheme(themeId);
    // With no applier installed, only the selected-theme property changes.
    if (themeApplier)
        themeApplier(themeId);
}

// ---- Manage game systems -------------------------------------------------------

QList<SettingsScreenState::GameSystemRow> SettingsScreenState::gameSystemRows() const {
    QList<GameSystemRow> rows;
    // Row order follows the controller's downloaded list; lastUpdated stays nullopt until that
    // id's fetch has delivered.
    for (const QString& id : m_controller.downloadedGameSystems()) {
        GameSystemRow row{id, AppController::formatGameSystemName(id), std::nullopt};
        if (const auto it = m_lastUpdated.constFind(id); it != m_lastUpdated.constEnd())
            row.lastUpdated = *it;
        rows.append(row);
    }
    return rows;
}

namespace {

// Every argument is taken by value so the coroutine depends on this only through the QPointer,
// which is checked after the await.
QCoro::Task<> fetchLastUpdated(QPointer<SettingsScreenState> state,
                               std::shared_ptr<GameSystemService> service, QString id,
                               std::function<void(const QString&, const QString&)> deliver) {
    const QString text = co_await service->getLastDownloadedTime(id);
    if (state)
        deliver(id, QStringLiteral("Last updated: ") + text);
}

} // namespace

void SettingsScreenState::refreshGameSystemTimes() {
    auto& registry = ServiceRegistry::instance();
    // Without a registered GameSystemService no fetch starts and the rows keep their earlier
    // times.
    if (!registry.isRegistered<GameSystemService>())
        return;
    auto service = registry.shared<GameSystemService>();
    const QPointer<SettingsScreenState> self(this);
    for (const QString& id : m_controller.downloadedGameSystems()) {
        // Each delivery stores one id's text and emits gameSystemRowsChanged, so the rows update
        // one by one as the reads finish.
        auto deliver = [self](const QString& gameSystemId, const QString& text) {
            if (!self)
                return;
            // Entries for deleted ids remain in the map, but gameSystemRows only reads ids that
            // are still listed.
            self->m_lastUpdated.insert(gameSystemId, text);
            emit self->gameSystemRowsChanged();
        };
        startDetached(fetchLastUpdated(self, service, id, deliver),
                      QStringLiteral("Reading the last download time"));
    }
}

QCoro::Task<> SettingsScreenState::showDeleteConfirmation(QString gameSystemId) {
    const QPointer<SettingsScreenState> self(this);
    DialogRequest request;
    request.title = QStringLiteral("Delete Game System");
    request.message = QStringLiteral("Are you sure you want to delete ") +
                      AppController::formatGameSystemName(gameSystemId) + QLatin1Char('?');
    request.actions = {DialogAction{QStringLiteral("Cancel"), {}},
                       DialogAction{QStringLiteral("Delete"), {}}};
    const std::optional<QString> answer = co_await DialogPresenter::instance().show(request);
    // Only the exact answer "Delete" goes on; nullopt (no answer) and "Cancel" both compare
    // unequal.
    if (!self || answer != QStringLiteral("Delete"))
        co_return;
    co_await deleteGameSystem(gameSystemId);
}

QCoro::Task<> SettingsScreenState::deleteGameSystem(QString gameSystemId) {
    const QPointer<SettingsScreenState> self(this);
    AppController& controller = m_controller;
    bool deleted = false;
    try {
        auto service = ServiceRegistry::instance().shared<GameSystemService>();
        // The flag is set only after the service call returns without throwing; any exception
        // leaves it false.
        co_await service->deleteGameSystem(gameSystemId);
        deleted = true;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to delete game system: ") + errorText(e));
    }
    if (!deleted) {
        if (self)
            errorSnackbar(QStringLiteral("Failed to delete game system"));
        co_return;
    }
    // The controller's list is updated even when the screen has closed; removeAll also drops any
    // duplicate entries of the id.
    QStringList ids = controller.downloadedGameSystems();
    ids.removeAll(gameSystemId);
    controller.setDownloadedGameSystems(ids);
    if (self)
        successSnackbar(QStringLiteral("Game system deleted successfully"));
}

// ---- Admin tools ---------------------------------------------------------------

bool SettingsScreenState::adminToolsVisible() const {
    const QString admin = Environment::value(QStringLiteral("ADMIN_EMAIL"));
    // An unset or empty ADMIN_EMAIL hides the tools even for an empty user email; the comparison
    // is exact and case-sensitive.
    return m_isLoggedIn && !admin.isEmpty() && m_userEmail == admin;
}

QCoro::Task<> SettingsScreenState::updateGenericStratagems() {
    const QPointer<SettingsScreenState> self(this);
    // The service pointer is copied so the upload can complete even if the screen closes during
    // the awaits.
    const std::shared_ptr<FirebaseRestService> firebase = m_firebaseService;
    std::optional<QString> failure;
    try {
        StratagemService stratagems;
        const QList<Stratagem> generic = co_await stratagems.getGenericStratagems();
        // An empty list would reach every installation: refused, nothing sent.
        if (generic.isEmpty())
            throw AppException(QStringLiteral("no generic stratagems in the rules data"));
        // Each stratagem becomes an object whose keys keep insertion order; cpCost is sent as its
        // decimal text, not as a number.
        OrderedJson list = OrderedJson::array();
        for (const Stratagem& s : generic) {
            OrderedJson map = OrderedJson::object();
            map["name"] = s.name.toStdString();
            map["cpCost"] = std::to_string(s.cpCost);
            map["whenRules"] = s.whenRules.toStdString();
            map["targetRules"] = s.targetRules.toStdString();
            map["effectRules"] = s.effectRules.toStdString();
            map["restrictionRules"] = s.restrictionRules.toStdString();
            map["key"] = s.key.toStdString();
            list.push_back(std::move(map));
        }
        co_await firebase->updateGenericStratagemsConfig(list);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error updating generic stratagems: ") + errorText(e));
        const auto* app = dynamic_cast<const AppException*>(&e);
        // An AppException supplies its own message; any other exception falls back to what().
        failure = app ? app->message() : QString::fromStdString(e.what());
    }
    if (!self)
        co_return;
    if (failure)
        errorSnackbar(QStringLiteral("Failed to update generic stratagems: ") + *failure);
    else
        successSnackbar(QStringLiteral("Generic stratagems updated successfully"));
}
