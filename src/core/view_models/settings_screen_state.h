#pragma once

#include "models/overlay_models.h"
#include "platform/clock.h"
#include "view_models/settings_rules.h"

#include <QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppController;
class FirebaseRestService;
class ListSyncService;
class OverlayService;
struct DialogCloser;

// The state and the operations of the settings screen, without widgets: the
// account and sync cards (account.cpp), player information, display settings,
// theme, game systems and admin tools (this file's .cpp), and the overlay card
// (overlay.cpp). The screen binds its widgets to the properties and forwards
// presses; every operation reports to the user through the Notifier and the
// DialogPresenter and never throws.
//
// Coroutines hold the state through a QPointer: a screen closed while one
// waits is never touched again.
class SettingsScreenState : public QObject {
    Q_OBJECT

    // ---- Account and sync ----
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(QString username READ username NOTIFY usernameChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The page shows the progress indicator in place of the account card and
    // leaves out the player-information and sync cards: a login status check
    // runs that is not one a restyle started while the page showed its cards.
    Q_PROPERTY(bool accountProgressShown READ accountProgressShown NOTIFY accountProgressShownChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncStatusChanged)
    Q_PROPERTY(bool adminToolsVisible READ adminToolsVisible NOTIFY adminToolsVisibleChanged)
    // A ListSyncService is registered (the sync card shows its content).
    Q_PROPERTY(bool syncServiceAvailable READ syncServiceAvailable NOTIFY syncViewChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY syncViewChanged)
    Q_PROPERTY(bool automaticSyncEnabled READ automaticSyncEnabled NOTIFY syncViewChanged)
    // "Last synced: ..." or empty.
    Q_PROPERTY(QString lastSyncedText READ lastSyncedText NOTIFY syncViewChanged)

    // ---- Player information, display, theme ----
    Q_PROPERTY(
        QString playerNameInput READ playerNameInput WRITE setPlayerNameInput NOTIFY playerNameInputChanged)
    Q_PROPERTY(QString teamNameInput READ teamNameInput WRITE setTeamNameInput NOTIFY teamNameInputChanged)
    Q_PROPERTY(
        double pendingFontSize READ pendingFontSize WRITE setPendingFontSize NOTIFY pendingFontSizeChanged)
    Q_PROPERTY(QString selectedTheme READ selectedTheme NOTIFY selectedThemeChanged)

    // ---- Overlay ----
    Q_PROPERTY(bool overlayEnabled READ overlayEnabled NOTIFY overlayEnabledChanged)
    Q_PROPERTY(int overlayPort READ overlayPort NOTIFY overlayPortChanged)
    Q_PROPERTY(bool overlayRunning READ overlayRunning NOTIFY overlayRunningChanged)

public:
    // Re-entry guards of the account section (the first two are shared by
    // every settings screen of the process).
    static constexpr Milliseconds kLoginCheckLimit{5000};
    static constexpr Milliseconds kGuardRelease{500};
    static constexpr Milliseconds kLogoutGuardRelease{3000};
    static constexpr Milliseconds kSyncInitWatch{5000};
    static constexpr Milliseconds kInitializeSyncLimit{20000};

    explicit SettingsScreenState(AppController& controller, std::shared_ptr<FirebaseRestService> firebase,
                                 QObject* parent = nullptr);
    ~SettingsScreenState() override;

    AppController& controller() const { return m_controller; }

    // The steps after the first frame, each started without waiting for the
    // one before: account check, game-system list, theme, player names, font
    // size, overlay service, sync listener.
    void startAfterFirstFrame();

    // ---- Account (settings_screen_account.cpp) ----
    bool isLoggedIn() const { return m_isLoggedIn; }
    const QString& userEmail() const { return m_userEmail; }
    const QString& username() const { return m_username; }
    bool isLoading() const { return m_isLoading; }
    bool accountProgressShown() const { return m_accountProgressShown; }
    const QString& syncStatus() const { return m_syncStatus; }
    bool adminToolsVisible() const;

    // The login status check with its guards and its 5 s limit.
    QCoro::Task<> checkLoginStatus();
    // The dependency check: a login status check, then the sync service.
    void didChangeDependencies();
    // The page was restyled (a theme or text-size change): the dependency
    // check, whose login status check leaves the page's cards where they are
    // when they show (the page would otherwise shrink while it runs and lose
    // its scroll position).
    void restyled();
    // Listens to the registered sync service's flags (replacing a listener).
    void setupSyncServiceListener();
    // Makes sure of the sync service for a signed-in user (the page's
    // first build step); run when the screen is shown and when isLoggedIn
    // changes.
    void ensureSyncService();
    // Sign-in with the typed texts (taken as typed).
    QCoro::Task<> handleLogin(QString email, QString password);
    QCoro::Task<> handleLogout();
    QCoro::Task<> launchWebsite();
    // "Initialize Sync".
    QCoro::Task<> initializeSync();

    // ---- Sync card ----
    bool syncServiceAvailable() const;
    bool isSyncing() const;
    bool automaticSyncEnabled() const;
    QString lastSyncedText() const;
    void setAutomaticSyncEnabled(bool enabled);
    // "Sync Now": starts a manual pass unless one runs.
    void syncNow();

    // ---- Player information (settings_screen_state.cpp) ----
    const QString& playerNameInput() const { return m_playerNameInput; }
    const QString& teamNameInput() const { return m_teamNameInput; }
    void setPlayerNameInput(const QString& text);
    void setTeamNameInput(const QString& text);
    QCoro::Task<> loadPlayerInfo();
    // Enter in one input ("playerName" or "teamName"): clean, put back, store.
    QCoro::Task<> submitName(QString key);
    // "Save Player Information".
    QCoro::Task<> savePlayerInfo();

    // ---- Display settings ----
    // A switch flipped: stores the preference at once.
    QCoro::Task<> setPreferenceFlag(QString key, bool value);
    double pendingFontSize() const { return m_pendingFontSize; }
    void setPendingFontSize(double value);
    // "Apply": stores the pending multiplier, then reports.
    QCoro::Task<> applyFontSize();

    // ---- Theme ----
    const QString& selectedTheme() const { return m_selectedTheme; }
    QCoro::Task<> loadSelectedTheme();
    // Ignores the current theme; otherwise applies the new one.
    void handleThemeChange(const QString& themeId);
    // The theme switch of the application (the screen installs AppColors').
    std::function<void(const QString&)> themeApplier;

    // ---- Manage game systems ----
    struct GameSystemRow {
        QString id;
        QString title;
        std::optional<QString> lastUpdated; // "Last updated: ..." once known
    };
    QList<GameSystemRow> gameSystemRows() const;
    // Dialog "Delete Game System", then the deletion.
    QCoro::Task<> showDeleteConfirmation(QString gameSystemId);

    // ---- Admin tools ----
    // "Update Generic Stratagems".
    QCoro::Task<> updateGenericStratagems();

    // ---- Overlay (settings_screen_overlay.cpp) ----
    bool overlayEnabled() const { return m_overlayEnabled; }
    int overlayPort() const { return m_overlayPort; }
    bool overlayRunning() const;
    const OverlaySettings& overlaySettings() const { return m_overlaySettings; }
    OverlayService* overlayService() const { return m_overlayService.get(); }
    // The service's base address, or the one of the port without a service.
    QString overlayBaseUrl() const;
    QCoro::Task<> initializeOverlayService();
    QCoro::Task<> loadOverlaySettings();
    QCoro::Task<> toggleOverlay(bool enabled);
    // One field changed: replaces the settings and hands them over.
    void changeOverlaySettings(const OverlaySettings::Changes& changes);
    // A colour picked for a field ("player1BackgroundColor", ...): stored in
    // the rgba form only when it differs from the colour the text shows.
    void pickOverlayColor(const QString& field, const SettingsRules::RgbaColor& chosen);
    // Copies an address and says so.
    void copyUrl(const QString& url);

    // Clears the process-wide guards (tests only: a test that ends before
    // their release timers ran).
    static void resetProcessGuards();

signals:
    void isLoggedInChanged(bool value);
    void userEmailChanged(const QString& value);
    void usernameChanged(const QString& value);
    void isLoadingChanged(bool value);
    void accountProgressShownChanged(bool value);
    void syncStatusChanged(const QString& value);
    void adminToolsVisibleChanged();
    void syncViewChanged();
    void playerNameInputChanged(const QString& value);
    void teamNameInputChanged(const QString& value);
    void pendingFontSizeChanged(double value);
    void selectedThemeChanged(const QString& value);
    void gameSystemRowsChanged();
    void overlayEnabledChanged(bool value);
    void overlayPortChanged(int value);
    void overlayRunningChanged(bool value);
    void overlaySettingsChanged();
    // The sign-in fields are to be emptied (after a successful sign-in).
    void signInFieldsCleared();

private:
    void setIsLoggedIn(bool value);
    void setUserEmail(const QString& value);
    void setUsername(const QString& value);
    void setIsLoading(bool value);
    void updateAccountProgressShown();
    void setSyncStatus(const QString& value);
    void setOverlayEnabled(bool value);
    void setOverlayPort(int value);
    void setSelectedTheme(const QString& value);
    void notifyOverlayRunning();
    void refreshGameSystemTimes();
    QCoro::Task<> handleDependencyChanges();
    // The login status check without its guards (it takes the global one).
    QCoro::Task<> refreshLoginStatus();
    QCoro::Task<> saveOverlaySettings();
    QCoro::Task<> deleteGameSystem(QString gameSystemId);
    // Opens the dialog shown after a sign-in; its closer.
    std::shared_ptr<DialogCloser> showSyncModal();
    static void closeDialog(const std::shared_ptr<DialogCloser>& closer);
    ListSyncService* registeredSyncService() const;
    // The sync service's manual pass with its own progress dialog and messages.
    static QCoro::Task<> runManualSync(std::shared_ptr<ListSyncService> service);
    // Connects the sync card to the service's observable flags.
    void listenToSyncService(ListSyncService* service);

    AppController& m_controller;
    std::shared_ptr<FirebaseRestService> m_firebaseService;

    bool m_isLoggedIn = false;
    QString m_userEmail;
    QString m_username;
    bool m_isLoading = false;
    bool m_quietCheck = false; // the running check was started by a restyle of the shown cards
    bool m_accountProgressShown = false;
    bool m_signingIn = false; // a sign-in of "Log In" runs
    QString m_syncStatus = QStringLiteral("Initializing sync service...");
    QString m_selectedTheme = QStringLiteral("standard_dark");
    QString m_playerNameInput;
    QString m_teamNameInput;
    double m_pendingFontSize = 1.0;
    bool m_overlayEnabled = false;
    int m_overlayPort = 8080;
    std::shared_ptr<OverlayService> m_overlayService;
    OverlaySettings m_overlaySettings;
    QList<QMetaObject::Connection> m_syncServiceWorker;
    QMetaObject::Connection m_fontSizeWorker;
    bool m_isCheckingDependencies = false;
    bool m_lastRunning = false;
    QHash<QString, QString> m_lastUpdated; // game-system id -> "Last updated: ..."
};
