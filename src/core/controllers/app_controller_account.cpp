// Sign-in restoration, the periodic account check and the periodic token
// refresh.
#include "controllers/app_controller.h"

#include "platform/async.h"
#include "platform/stack_trace.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"

#include <QScopeGuard>

#include <chrono>

namespace {

// Keeps the client alive for as long as its answer may still come.
QCoro::Task<std::optional<UserRecord>> askCurrentUser(std::shared_ptr<FirebaseRestService> client) {
    co_return co_await client->getCurrentUser();
}

} // namespace

QCoro::Task<std::optional<std::optional<UserRecord>>>
AppController::lookUpCurrentUser(std::shared_ptr<FirebaseRestService> client, Milliseconds limit) {
    // Two layers come back: the outer optional is empty when withTimeout gave up after limit,
    // which _checkAccountStatus reads as a timeout, and the inner optional is the service's own
    // answer, empty when there is no user. The client is moved into askCurrentUser so that frame
    // holds it while the request is out.
    co_return co_await withTimeout(askCurrentUser(std::move(client)), limit);
}

bool AppController::isSignedInUser(const std::optional<UserRecord>& user) {
    if (!user)
        return false;
    // Only an explicit boolean true in isAnonymous marks a guest. A missing field gives an invalid
    // QVariant and a string "true" has another type, so both count as signed in; an empty record
    // never does.
    const QVariant anonymous = user->value(QStringLiteral("isAnonymous"));
    return !(anonymous.typeId() == QMetaType::Bool && anonymous.toBool());
}

void AppController::_startAccountCheckTimer() {
    // Stopping the old timer before the new one is made keeps two timers from ticking at once.
    // Resetting the count makes the first token refresh come kTokenRefreshEveryTicks ticks after
    // this restart.
    if (m_accountCheckTimer)
        m_accountCheckTimer->stop();
    m_accountCheckTicks = 0;
    m_accountCheckTimer = Clock::instance().createTimer();
    m_accountCheckTimer->setSingleShot(false);
    connect(m_accountCheckTimer.get(), &Timer::timeout, this, [this] {
        // Every tick starts an account check, and each kTokenRefreshEveryTicks-th tick also starts
        // a token refresh; with a value of 3 that is ticks 3, 6 and 9. Both run detached, so a
        // tick never waits for either and they may overlap.
        ++m_accountCheckTicks;
        startDetached(_checkAccountStatus(), QStringLiteral("Error checking account status"));
        if (m_accountCheckTicks % kTokenRefreshEveryTicks == 0)
            startDetached(_refreshTokenPeriodically(), QStringLiteral("Error during periodic token refresh"));
    });
    m_accountCheckTimer->start(kAccountCheckPeriod);
}

QCoro::Task<> AppController::_checkAccountStatus() {
    // Ticks do not wait for a check to end, so a lookup that outlasts a period would otherwise
    // start a second check alongside it.
    if (m_isCheckingAccount) {
        LoggingService::info(QStringLiteral("Account check already in progress, skipping"));
        co_return;
    }
    const TimePoint now = Clock::instance().now();
    // The very first check always runs because m_lastAccountCheck is empty. The time is stored
    // before the lookup, so a check that times out or throws still holds off the next one for
    // kAccountCheckMinInterval.
    if (m_lastAccountCheck && now - *m_lastAccountCheck < kAccountCheckMinInterval) {
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - *m_lastAccountCheck);
        LoggingService::info(
            QStringLiteral("Skipping account check, last check was %1 minutes ago").arg(minutes.count()));
        co_return;
    }
    m_lastAccountCheck = now;
    m_isCheckingAccount = true;
    // The guard resets the flag on every way out of the coroutine, including early co_return and a
    // caught exception, so one failure cannot block all later checks.
    const auto checking = qScopeGuard([this] { m_isCheckingAccount = false; });
    LoggingService::info(QStringLiteral("Checking account status"));
    try {
        const auto answer = co_await lookUpCurrentUser(m_firebaseService, kCloudAnswerTimeout);
        if (!answer) {
            // No answer is not "no user": the service stays as it is.
            LoggingService::warning(QStringLiteral(
                "getCurrentUser timed out during account check, keeping the sync service as it is"));
            co_return;
        }
        // A received answer that holds no user, or only a guest, tears the sync service down.
        if (!isSignedInUser(*answer)) {
            LoggingService::info(
                QStringLiteral("User not logged in or anonymous, cleaning up sync service..."));
            cleanupSyncService();
            co_return;
        }
        // A signed-in user without an active sync service gets one; if it is already active the
        // check ends here.
        if (!isSyncServiceActive()) {
            LoggingService::info(QStringLiteral("Sync service missing for signed-in user, initializing..."));
            co_await initializeSyncServiceIfNeeded();
        }
    } catch (const std::exception& e) {
        // Failures are logged and swallowed, so the detached task ends normally and the timer
        // keeps firing.
        LoggingService::error(QStringLiteral("Error checking account status: ") + errorText(e));
    }
}

QCoro::Task<> AppController::_refreshTokenPeriodically() {
    LoggingService::info(QStringLiteral("Performing periodic token refresh"));
    try {
        // The local copy keeps this client alive across both awaits even if m_firebaseService is
        // replaced meanwhile. Unlike the account check, these calls have no time limit.
        const std::shared_ptr<FirebaseRestService> client = m_firebaseService;
        const std::optional<UserRecord> user = co_await client->getCurrentUser();
        // Guests and absent users are skipped, so only a signed-in account has its token
        // refreshed.
        if (!isSignedInUser(user)) {
            LoggingService::info(QStringLiteral("No user logged in, skipping periodic token refresh"));
            co_return;
        }
        const std::optional<QString> token = co_await client->refreshIdToken();
        if (token)
            LoggingService::info(QStringLiteral("Periodic token refresh successful"));
        else
            LoggingService::warning(QStringLiteral("Periodic token refresh failed"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error during periodic token refresh: ") + errorText(e));
    }
}

QCoro::Task<> AppController::_ensureSecureStorageReady() {
    LoggingService::info(QStringLiteral("Ensuring secure storage is ready..."));
    try {
        // The result of the lookup is not used; what matters is whether it throws. A thrown error
        // is logged and passed on, which ends _restoreAuthenticationEarly at its catch.
        ServiceRegistry::instance().find<SecureStorageService>();
        LoggingService::info(QStringLiteral("✅ Secure storage service is available"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("❌ Error ensuring secure storage is ready: ") + errorText(e));
        throw;
    }
    co_return;
}

QCoro::Task<> AppController::_restoreAuthenticationEarly() {
    LoggingService::info(QStringLiteral("Attempting early authentication restoration..."));
    try {
        co_await _ensureSecureStorageReady();
        LoggingService::info(QStringLiteral("Ensuring Firebase service is ready..."));
        if (!ServiceRegistry::instance().isRegistered<FirebaseRestService>()) {
            LoggingService::warning(QStringLiteral("Firebase service not registered, waiting..."));
            // The wait happens once for kCloudClientWait, and the code then goes on without
            // checking the registry again, using m_firebaseService below.
            co_await sleepFor(kCloudClientWait);
        }
        LoggingService::info(QStringLiteral("Calling firebaseService.getCurrentUser()..."));
        const std::optional<UserRecord> user = co_await askCurrentUser(m_firebaseService);
        LoggingService::info(QStringLiteral("getCurrentUser result: ") +
                             (user ? QStringLiteral("User found") : QStringLiteral("No user")));
        if (!user) {
            LoggingService::warning(
                QStringLiteral("⚠️ No authentication found - user will need to log in"));
            co_return;
        }
        // This method changes no controller state: a found user, signed in or guest, only decides
        // which message is logged.
        const bool signedIn = isSignedInUser(user);
        LoggingService::info(QStringLiteral("User authentication state: ") +
                             (signedIn ? QStringLiteral("Authenticated") : QStringLiteral("Anonymous")));
        if (signedIn)
            LoggingService::info(
                QStringLiteral("✅ Authentication restored successfully for authenticated user"));
        else
            LoggingService::info(QStringLiteral("✅ Anonymous user session restored"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("❌ Error during early authentication restoration: ") +
                              errorText(e));
        // Errors are logged with a stack trace and not rethrown, so the caller goes on.
        LoggingService::error(QStringLiteral("Stack trace: ") + currentStackTrace());
    }
}

QCoro::Task<> AppController::_tryRestoreAuthentication() {
    // A second call while one is running returns at once, and the scope guard below clears the
    // flag on every exit, including exceptions.
    if (m_isRestoringSignIn) {
        LoggingService::debug(QStringLiteral("🔄 Authentication restoration already in progress, skipping"));
        co_return;
    }
    m_isRestoringSignIn = true;
    const auto restoring = qScopeGuard([this] { m_isRestoringSignIn = false; });
    LoggingService::info(QStringLiteral("🔄 Attempting to restore authentication"));
    try {
        // This client comes from the registry, not from m_firebaseService as the other methods
        // here use.
        const std::shared_ptr<FirebaseRestService> client =
            ServiceRegistry::instance().shared<FirebaseRestService>();
        // A signed-in user needs no refresh; otherwise a token refresh is tried and the user is
        // asked for again.
        if (isSignedInUser(co_await client->getCurrentUser())) {
            LoggingService::info(QStringLiteral("✅ Authentication restored successfully"));
            co_return;
        }
        LoggingService::info(QStringLiteral("🔄 No valid user found, attempting token refresh"));
        const std::optional<QString> token = co_await client->refreshIdToken();
        if (!token) {
            LoggingService::warning(
                QStringLiteral("⚠️ Could not restore authentication - user will need to log in"));
            co_return;
        }
        LoggingService::info(QStringLiteral("✅ Token refreshed successfully"));
        // If the user is still a guest or absent after a successful refresh, nothing more is
        // logged and the method ends quietly.
        if (isSignedInUser(co_await client->getCurrentUser()))
            LoggingService::info(QStringLiteral("✅ Authentication restored after token refresh"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("❌ Error restoring authentication: ") + errorText(e));
    }
}
