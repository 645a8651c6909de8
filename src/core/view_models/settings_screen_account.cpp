// The account and sync cards of the settings screen: the login status check
// and its guards, the dependency check, sign-in, sign-out, the web site,
// "Initialize Sync" and the sync card's actions.
#include "view_models/settings_screen_state.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/app_settings.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "platform/url_opener.h"
#include "services/firebase_rest_service.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"

#include <QUrl>

namespace {

// The process-wide guards. Each taking of a guard gets its own number and a
// release clears only the guard it took: a sign-out that ends while another
// one runs, or a check that outlived a reset of the guards, leaves the newer
// holder's guard in place. 0: not held.
quint64 g_lastGuardHold = 0;
// One login status check at a time in the whole process.
quint64 g_globalLoginCheckHold = 0;
// A sign-out runs or ended less than 3 s ago.
quint64 g_loggingOutHold = 0;

// Pre-increments the shared counter, so every taking gets a fresh non-zero number, whichever guard
// it is for. For example, a check takes 1 and a sign-out then takes 2. A release of the check,
// holding 1, still frees its own guard, but a second check that took 3 would leave the first
// check's release doing nothing.
quint64 takeGuard(quint64& guard) {
    guard = ++g_lastGuardHold;
    return guard;
}

// Only error snackbars take textColor. A plain snackbar ignores both that argument and its default
// of "errorText".
void show(const QString& title, const QString& message, bool isError,
          Milliseconds duration = Milliseconds(3000),
          const QString& textColor = QStringLiteral("errorText")) {
    Snackbar bar =
        isError ? Snackbar::error(title, message, duration) : Snackbar::plain(title, message, duration);
    if (isError)
        bar.textColor = textColor;
    Notifier::instance().showSnackbar(bar);
}

// Waits kGuardRelease before clearing. The lambda captures only the hold number. If the guard now
// holds a newer number, or was reset to 0, it is left as it is.
void releaseGlobalLoginGuard(quint64 hold) {
    runAfter(SettingsScreenState::kGuardRelease, nullptr, [hold] {
        if (g_globalLoginCheckHold != hold)
            return;
        g_globalLoginCheckHold = 0;
        LoggingService::debug(QStringLiteral("Global login status check guard reset"));
    });
}

// Wraps the presenter's awaitable in a task so callers can start the dialog detached and go on
// without waiting for it to close.
QCoro::Task<> openDialog(DialogRequest request) {
    co_await DialogPresenter::instance().show(std::move(request));
}

// The service initialisation, watched for 5 s; it goes on after the limit.
QCoro::Task<> watchSyncInitialization(AppController* controller) {
    const bool inTime = co_await withTimeout(controller->initializeSyncServiceIfNeeded(),
                                             SettingsScreenState::kSyncInitWatch);
    // A late initialisation is only logged; the user sees no message.
    if (!inTime)
        LoggingService::warning(QStringLiteral("Sync service initialization timed out"));
}

// A text field of the user record: absent is empty, another kind throws.
QString recordText(const UserRecord& user, const QString& key) {
    const QVariant value = user.value(key);
    // Missing keys (an invalid QVariant) and null values both give an empty string, which callers
    // treat as "nothing to update".
    if (!value.isValid() || value.isNull())
        return QString();
    // A non-text value throws. In refreshLoginStatus this lands in the inner catch, so it counts
    // as a refresh failure and does not sign the user out.
    if (value.typeId() != QMetaType::QString)
        throw AppException(QStringLiteral("The user record's ") + key + QStringLiteral(" is not a text"));
    return value.toString();
}

} // namespace

// Clears both guards outright. A check or sign-out still running from before will find 0 at its
// release and leave the guard alone.
void SettingsScreenState::resetProcessGuards() {
    g_globalLoginCheckHold = 0;
    g_loggingOutHold = 0;
}

// Admin-tool visibility and the sync view depend on the login state, so both are re-announced on
// every real change.
void SettingsScreenState::setIsLoggedIn(bool value) {
    if (m_isLoggedIn == value)
        return;
    m_isLoggedIn = value;
    emit isLoggedInChanged(value);
    emit adminToolsVisibleChanged();
    emit syncViewChanged();
}

// Admin-tool visibility also depends on the email, but the sync view does not.
void SettingsScreenState::setUserEmail(const QString& value) {
    if (m_userEmail == value)
        return;
    m_userEmail = value;
    emit userEmailChanged(value);
    emit adminToolsVisibleChanged();
}

void SettingsScreenState::setUsername(const QString& value) {
    if (m_username == value)
        return;
    m_username = value;
    emit usernameChanged(value);
}

void SettingsScreenState::setIsLoading(bool value) {
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    // Ending a load always drops the quiet mode, so the next check shows its progress unless
    // restyled() sets quiet mode again first.
    if (!value)
        m_quietCheck = false;
    emit isLoadingChanged(value);
    // Progress visibility is derived from both flags and must be recomputed whenever either one
    // changes.
    updateAccountProgressShown();
}

void SettingsScreenState::updateAccountProgressShown() {
    // For example, a check started from restyled() has m_isLoading true and m_quietCheck true, so
    // no progress is shown.
    const bool shown = m_isLoading && !m_quietCheck;
    if (m_accountProgressShown == shown)
        return;
    m_accountProgressShown = shown;
    emit accountProgressShownChanged(shown);
}

void SettingsScreenState::setSyncStatus(const QString& value) {
    if (m_syncStatus == value)
        return;
    m_syncStatus = value;
    emit syncStatusChanged(value);
}

// ---- Login status check ----------------------------------------------------

QCoro::Task<> SettingsScreenState::checkLoginStatus() {
    // Three guards are checked in order: a check anywhere in the process, a recent sign-out, then
    // this screen's own load. Callers that must not be skipped call refreshLoginStatus directly.
    if (g_globalLoginCheckHold != 0) {
        LoggingService::debug(QStringLiteral("Login status check already in progress globally, skipping"));
        co_return;
    }
    if (g_loggingOutHold != 0) {
        LoggingService::debug(QStringLiteral("Logout in progress, skipping login status check"));
        co_return;
    }
    if (m_isLoading) {
        LoggingService::debug(QStringLiteral("Login status check already in progress, skipping"));
        co_return;
    }
    co_await refreshLoginStatus();
}

QCoro::Task<> SettingsScreenState::refreshLoginStatus() {
    // Overwrites any older hold, so an older check's delayed release can no longer clear this
    // check's guard.
    const quint64 hold = takeGuard(g_globalLoginCheckHold);
    // self reveals whether the screen was destroyed during an await. firebase is a local
    // shared_ptr copy, so the service stays alive for the whole check.
    const QPointer<SettingsScreenState> self(this);
    const std::shared_ptr<FirebaseRestService> firebase = m_firebaseService;
    // Shared by the timer lambda and this coroutine. After a timeout, the coroutine's own end
    // neither resets loading again nor logs completion.
    auto timedOut = std::make_shared<bool>(false);
    std::unique_ptr<Timer> timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &Timer::timeout, this, [self, timedOut] {
        // Stays silent if the check finished or the screen closed before the limit.
        if (!self || !self->m_isLoading)
            return;
        *timedOut = true;
        self->setIsLoading(false);
        LoggingService::warning(QStringLiteral("Login status check timed out"));
        show(QStringLiteral("Timeout"), QStringLiteral("Login status check took too long. Please try again."),
             true);
    });
    // The timer is started before loading is set, so the limit covers the whole check. The timer
    // is owned by the coroutine frame and is stopped at its end.
    timer->start(kLoginCheckLimit);
    setIsLoading(true);

    std::optional<QString> failure;
    try {
        auto storage = ServiceRegistry::instance().shared<SecureStorageService>();
        const std::optional<QString> storedEmail = co_await storage->getUserEmail();
        const std::optional<QString> storedUsername = co_await storage->getUserUsername();
        // The stored email, the stored username and the token are read one after another, before
        // any state changes.
        const std::optional<QString> token = co_await firebase->getIdToken();
        if (!self)
            throw AppException(QStringLiteral("The settings screen closed"));
        // No token means signed out, whatever is in storage.
        if (!token) {
            setIsLoggedIn(false);
            LoggingService::info(QStringLiteral("User logged out (no active session)"));
            setUserEmail(QString());
            setUsername(QString());
        } else {
            setIsLoggedIn(true);
            // Stored values are shown first, so the card has something even if the server request
            // below fails. A non-empty server value then replaces each one.
            if (storedEmail || storedUsername) {
                setUserEmail(storedEmail.value_or(QString()));
                setUsername(storedUsername.value_or(QString()));
                LoggingService::info(QStringLiteral("User logged in (loaded from local storage)"));
            }
            std::optional<QString> refreshFailure;
            try {
                const std::optional<UserRecord> user = co_await firebase->getCurrentUser();
                if (user) {
                    const QVariant anonymous = user->value(QStringLiteral("isAnonymous"));
                    // A missing isAnonymous is also an invalid QVariant, not a Bool, so it fails
                    // the same way and counts as a refresh failure.
                    if (anonymous.typeId() != QMetaType::Bool)
                        throw AppException(QStringLiteral("The user record's isAnonymous is not a boolean"));
                    // Anonymous accounts keep whatever the stored values showed.
                    if (!anonymous.toBool()) {
                        const QString email = recordText(*user, QStringLiteral("email"));
                        const QString username = recordText(*user, QStringLiteral("username"));
                        if (!email.isEmpty()) {
                            // The new value is saved to storage even when the screen has closed;
                            // only the on-screen update is skipped.
                            if (self)
                                setUserEmail(email);
                            co_await storage->saveUserEmail(email);
                        }
                        if (!username.isEmpty()) {
                            if (self)
                                setUsername(username);
                            co_await storage->saveUserUsername(username);
                        }
                    }
                }
            } catch (const std::exception& e) {
                // Refresh errors are kept apart from the outer failure, so a failed server read
                // leaves the user signed in.
                refreshFailure = errorText(e);
            }
            if (refreshFailure) {
                LoggingService::warning(QStringLiteral("Could not refresh user data from server: ") +
                                        *refreshFailure);
                // The token fallback runs only when neither field shows anything. A stored email
                // alone is enough to skip it.
                if (self && m_userEmail.isEmpty() && m_username.isEmpty()) {
                    try {
                        // Asks for the token a second time.
                        const std::optional<QString> again = co_await firebase->getIdToken();
                        if (again) {
                            const std::optional<QString> email = SettingsRules::emailFromToken(*again);
                            if (email && self) {
                                setUserEmail(*email);
                                co_await storage->saveUserEmail(*email);
                                LoggingService::info(
                                    QStringLiteral("Extracted email from token as fallback"));
                            }
                        }
                    } catch (const std::exception& e) {
                        // A fallback error is only logged; the user stays signed in, with empty
                        // fields.
                        LoggingService::warning(QStringLiteral("Could not extract email from token: ") +
                                                errorText(e));
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // Only errors from the storage or token reads, or a closed screen, reach here. On a live
    // screen they clear the whole signed-in state.
    if (failure && self) {
        LoggingService::error(QStringLiteral("Error checking login status: ") + *failure);
        setIsLoggedIn(false);
        LoggingService::info(QStringLiteral("Login status reset due to error - clearing all user data"));
        setUserEmail(QString());
        setUsername(QString());
    }
    if (self && !*timedOut) {
        setIsLoading(false);
        LoggingService::debug(QStringLiteral("Login status check completed"));
    }
    // Reached on every path, including timeout and a closed screen, so the guard is always
    // released.
    timer->stop();
    releaseGlobalLoginGuard(hold);
}

// ---- Dependency check ------------------------------------------------------------

void SettingsScreenState::didChangeDependencies() {
    // This guard is per screen, unlike the process-wide check guard. It is freed kGuardRelease
    // after handleDependencyChanges ends.
    if (m_isCheckingDependencies) {
        LoggingService::debug(QStringLiteral("Dependency check already in progress, skipping"));
        return;
    }
    m_isCheckingDependencies = true;
    LoggingService::debug(QStringLiteral("Starting dependency check"));
    // Started detached, so this returns before the check is done. The listener below is attached
    // to whatever sync service is registered at this moment.
    startDetached(handleDependencyChanges(), QStringLiteral("Error in _handleDependencyChanges"));
    setupSyncServiceListener();
}

void SettingsScreenState::restyled() {
    // Without a check running the page shows its cards: a check started now
    // keeps them (a check already running keeps what it shows).
    if (!m_isLoading)
        m_quietCheck = true;
    // Any check started here begins in quiet mode, with the progress hidden.
    didChangeDependencies();
    // No check started (a guard skipped it), or it has ended already.
    if (!m_isLoading)
        m_quietCheck = false;
    // setIsLoading recomputes only when loading changes, so a change to the quiet flag here needs
    // an explicit recompute.
    updateAccountProgressShown();
}

QCoro::Task<> SettingsScreenState::handleDependencyChanges() {
    const QPointer<SettingsScreenState> self(this);
    try {
        // The check may be skipped by a guard, in which case m_isLoggedIn still holds its earlier
        // value.
        co_await checkLoginStatus();
        if (self && m_isLoggedIn) {
            // Detached, so a slow sync initialisation does not hold the dependency guard. The sync
            // view is re-announced after kGuardRelease whatever the initialisation is doing.
            startDetached(watchSyncInitialization(&m_controller),
                          QStringLiteral("Error initializing sync service"));
            runAfter(kGuardRelease, this, [this] { emit syncViewChanged(); });
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error in _handleDependencyChanges: ") + errorText(e));
    }
    // A destroyed screen schedules no release; its flag goes away with the object.
    if (!self)
        co_return;
    runAfter(kGuardRelease, this, [this] {
        m_isCheckingDependencies = false;
        LoggingService::debug(QStringLiteral("Dependency check completed, guard reset"));
    });
}

// ---- Sync service -------------------------------------------------------------------

ListSyncService* SettingsScreenState::registeredSyncService() const {
    return ServiceRegistry::instance().tryFind<ListSyncService>();
}

void SettingsScreenState::setupSyncServiceListener() {
    // Old connections are dropped first, so repeated calls never stack handlers. When no service
    // is registered, the screen is left with no connections.
    for (const auto& connection : m_syncServiceWorker)
        disconnect(connection);
    m_syncServiceWorker.clear();
    ListSyncService* service = registeredSyncService();
    if (!service)
        return;
    listenToSyncService(service);
    LoggingService::debug(QStringLiteral("Sync service listener configured"));
}

void SettingsScreenState::ensureSyncService() {
    // Nothing to do when signed out, or when a service is already registered.
    if (!m_isLoggedIn || registeredSyncService())
        return;
    try {
        std::shared_ptr<ListSyncService> held = m_controller.sharedListSyncService();
        // The controller has no service yet. Initialisation is started and this returns without
        // announcing the sync view; a later call does the registration.
        if (!held) {
            LoggingService::info(QStringLiteral("Forcing service initialization"));
            // Returns at once when the service is being created.
            startDetached(m_controller.initializeSyncServiceIfNeeded(),
                          QStringLiteral("Error initializing sync service"));
            return;
        }
        LoggingService::info(QStringLiteral("Registering ListSyncService from AppController"));
        // The controller's own instance is registered, then listened to, so the sync card's state
        // comes from the same object the controller drives.
        ServiceRegistry::instance().put<ListSyncService>(std::move(held), true);
        setupSyncServiceListener();
        emit syncViewChanged();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing sync service: ") + errorText(e));
    }
}

bool SettingsScreenState::syncServiceAvailable() const {
    // Looked up in the registry on every call, so the answer follows services registered or
    // removed elsewhere.
    return registeredSyncService() != nullptr;
}

bool SettingsScreenState::isSyncing() const {
    const ListSyncService* service = registeredSyncService();
    return service && service->isSyncing();
}

// ---- Sign-in ------------------------------------------------------------------------

void SettingsScreenState::closeDialog(const std::shared_ptr<DialogCloser>& closer) {
    // A null closer is allowed, for example when sign-in fails before any modal was shown.
    if (closer)
        (*closer)();
}

std::shared_ptr<DialogCloser> SettingsScreenState::showSyncModal() {
    // The closer is created here and shared with the dialog request. Callers close the modal
    // through it.
    auto closer = std::make_shared<DialogCloser>();
    DialogRequest request;
    request.showsProgress = true;
    request.dismissible = false;
    request.closer = closer;
    ListSyncService* service = registeredSyncService();
    if (service) {
        request.title = QStringLiteral("Syncing Lists & Folders");
        request.message = QStringLiteral("Please wait while your lists and folders are being synchronized.");
        // Closes on the first turn that sees no pass running.
        auto watch = std::make_shared<QMetaObject::Connection>();
        // A destroyed service counts as idle and closes the dialog. watch is shared, so the lambda
        // can remove its own connection after the first close.
        auto closeWhenIdle = [closer, watch, service = QPointer<ListSyncService>(service)] {
            if (service && service->isSyncing())
                return;
            QObject::disconnect(*watch);
            closeDialog(closer);
        };
        *watch = connect(service, &ListSyncService::isSyncingChanged, this, closeWhenIdle);
        // A zero-delay run covers a pass that is not running, or ended before the connection
        // existed, which would otherwise leave the dialog open with no signal to close it.
        runAfter(Milliseconds(0), this, closeWhenIdle);
    } else {
        // This variant has no watcher; only the caller's closer ever closes it.
        request.title = QStringLiteral("Preparing Sync");
        request.message = QStringLiteral("Please wait while we prepare your account for syncing.");
    }
    // Opened detached, so the closer is returned while the dialog is still showing.
    startDetached(openDialog(request), QStringLiteral("Showing the sync dialog"));
    return closer;
}

QCoro::Task<> SettingsScreenState::handleLogin(QString email, QString password) {
    if (email.isEmpty() || password.isEmpty()) {
        show(QStringLiteral("Error"), QStringLiteral("Please enter both email and password"), true);
        co_return;
    }
    // One sign-in at a time: a second press while one runs is skipped (its
    // failure would otherwise sign out the sign-in that succeeded).
    if (m_signingIn) {
        LoggingService::debug(QStringLiteral("Sign-in already in progress, skipping"));
        co_return;
    }
    m_signingIn = true;
    const QPointer<SettingsScreenState> self(this);
    // Captures self by reference; it is only called inside this coroutine, while its frame is
    // alive.
    const auto finished = [&self] {
        if (self)
            self->m_signingIn = false;
    };
    const std::shared_ptr<FirebaseRestService> firebase = m_firebaseService;
    AppController* controller = &m_controller;
    std::shared_ptr<DialogCloser> dialog;
    std::exception_ptr failure;
    try {
        co_await firebase->signInWithUsernameOrEmail(email, password);
        // Only cleared after a successful sign-in; on failure the copy lives until the frame ends.
        password.clear();
        if (self)
            emit signInFieldsCleared();
        // Not through the guarded check: a sign-in right after a sign-out
        // (or right after another check) must still show the signed-in state.
        if (self)
            co_await refreshLoginStatus();
        if (self)
            dialog = showSyncModal();
        LoggingService::info(QStringLiteral("Triggering list sync after login"));
        // Captures the closer by value. It is null when the screen closed before the modal was
        // opened.
        auto onComplete = [dialog, self] {
            closeDialog(dialog);
            if (self)
                emit self->syncViewChanged();
        };
        co_await controller->handleUserSignIn(onComplete);
        if (self)
            show(QStringLiteral("Success"), QStringLiteral("Successfully logged in"), false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        finished();
        co_return;
    }
    // The modal is closed before the sign-out awaits, so it never stays up during cleanup.
    closeDialog(dialog);
    try {
        // A failure to sign out is only logged, so the user still gets the login error.
        co_await firebase->signOut();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error signing out after a failed login: ") + errorText(e));
    }
    // Refreshes so the card shows the signed-out state, bypassing the guards for the same reason
    // as on success.
    if (self)
        co_await refreshLoginStatus();
    QString message;
    try {
        // Rethrown only to pick a message. Standard exceptions go through SettingsRules; anything
        // else gets the generic text.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Login error: ") + errorText(e));
        message = SettingsRules::loginErrorMessage(e);
    } catch (...) {
        LoggingService::error(QStringLiteral("Login error: unknown error"));
        message = QStringLiteral("Failed to log in. Please check your email and password and try again.");
    }
    finished();
    if (self)
        show(QStringLiteral("Error"), message, true);
}

// ---- Sign-out -------------------------------------------------------------------------

QCoro::Task<> SettingsScreenState::handleLogout() {
    // While this hold is in place, checkLoginStatus skips, so a check cannot show a stale
    // signed-in state during or just after the sign-out.
    const quint64 hold = takeGuard(g_loggingOutHold);
    LoggingService::info(QStringLiteral("Starting logout process"));
    const QPointer<SettingsScreenState> self(this);
    const std::shared_ptr<FirebaseRestService> firebase = m_firebaseService;
    AppController* controller = &m_controller;
    std::optional<QString> failure;
    try {
        // If this throws, nothing below runs: local state stays signed in and only the error is
        // shown.
        co_await firebase->signOut();
        LoggingService::info(QStringLiteral("Firebase signOut completed"));
        if (self) {
            setIsLoggedIn(false);
            setUserEmail(QString());
            setUsername(QString());
        }
        LoggingService::info(QStringLiteral("Local state cleared"));
        // Runs after the local state is cleared, so the card is already signed out while the sync
        // service is torn down.
        controller->cleanupSyncService();
        LoggingService::info(QStringLiteral("Sync service cleaned up"));
        co_await sleepFor(Milliseconds(1000));
        if (self)
            show(QStringLiteral("Success"), QStringLiteral("Successfully logged out"), false);
        LoggingService::info(QStringLiteral("Logout process completed successfully"));
        // Together with the earlier wait, about 3 s pass before the release is even scheduled. The
        // guard is then held for a further kLogoutGuardRelease.
        co_await sleepFor(Milliseconds(2000));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        LoggingService::error(QStringLiteral("Logout error: ") + *failure);
        if (self)
            show(QStringLiteral("Error"), QStringLiteral("Failed to log out: ") + *failure, true);
    }
    runAfter(kLogoutGuardRelease, nullptr, [hold] {
        // A newer sign-out's hold is kept.
        if (g_loggingOutHold != hold)
            return;
        g_loggingOutHold = 0;
        LoggingService::debug(QStringLiteral("Logout flag reset - login status checks can resume"));
    });
}

// ---- Web site -------------------------------------------------------------------------

QCoro::Task<> SettingsScreenState::launchWebsite() {
    const QUrl url(AppSettings::value(Setting::ProductWebsite));
    // The URL is taken from the setting each time. A failed open gives only a snackbar, never an
    // exception.
    if (!UrlOpener::instance().openPlatformDefault(url))
        show(QStringLiteral("Error"), QStringLiteral("Could not launch website"), true);
    co_return;
}

// ---- "Initialize Sync" ----------------------------------------------------------------

QCoro::Task<> SettingsScreenState::initializeSync() {
    const QPointer<SettingsScreenState> self(this);
    AppController* controller = &m_controller;
    emit syncViewChanged();
    auto closer = std::make_shared<DialogCloser>();
    DialogRequest request;
    request.title = QStringLiteral("Initializing Sync");
    // The dialog starts with the current status. The LiveText connected below then follows every
    // setSyncStatus call until it is disconnected at the end.
    request.message = m_syncStatus;
    request.showsProgress = true;
    request.dismissible = false;
    request.closer = closer;
    request.liveMessage = std::make_shared<LiveText>(m_syncStatus);
    const std::shared_ptr<LiveText> live = request.liveMessage;
    const QMetaObject::Connection follow =
        connect(this, &SettingsScreenState::syncStatusChanged, live.get(), &LiveText::setText);
    startDetached(openDialog(request), QStringLiteral("Showing the sync initialisation dialog"));
    // Shared with the timer lambda. It stops the timeout from closing the dialog or showing its
    // snackbar once the work has finished or failed.
    auto open = std::make_shared<bool>(true);
    std::unique_ptr<Timer> timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    // After a timeout the dialog closes and a snackbar shows, but the initialisation keeps running
    // and may still set statuses.
    connect(timer.get(), &Timer::timeout, this, [closer, open] {
        if (!*open)
            return;
        *open = false;
        closeDialog(closer);
        show(QStringLiteral("Initialization Timeout"),
             QStringLiteral("Sync service initialization took too long. Please try again."), true,
             Milliseconds(4000), QStringLiteral("primaryText"));
    });
    timer->start(kInitializeSyncLimit);
    std::optional<QString> failure;
    try {
        setSyncStatus(QStringLiteral("Checking authentication..."));
        // Status messages after each await are set only while the screen is alive; this first one
        // is set before any await.
        co_await controller->initializeSyncServiceIfNeeded();
        if (self)
            setSyncStatus(QStringLiteral("Setting up sync data..."));
        // The initial sync runs only if initialisation really registered a sync service. Without
        // one, the dialog just closes.
        if (ServiceRegistry::instance().isRegistered<ListSyncService>()) {
            if (self)
                setSyncStatus(QStringLiteral("Starting initial sync..."));
            co_await runManualSync(ServiceRegistry::instance().shared<ListSyncService>());
        }
        *open = false;
        closeDialog(closer);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        *open = false;
        closeDialog(closer);
        // Uses "primaryText" instead of the default error colour, and stays up 4 s.
        show(QStringLiteral("Initialization Error"),
             QStringLiteral("Failed to initialize sync service: ") + *failure, true, Milliseconds(4000),
             QStringLiteral("primaryText"));
    }
    timer->stop();
    // The live text stops following the status; the dialog keeps the last text it got.
    QObject::disconnect(follow);
    if (self) {
        // Listeners are rebuilt, because initialisation may have registered a new sync service.
        setupSyncServiceListener();
        emit syncViewChanged();
    }
}
