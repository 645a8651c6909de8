// The periodic account check's timer. The check, the token refresh and the
// sign-in restoration themselves are stand-ins until the sign-in hooks land.
#include "controllers/app_controller.h"

#include "platform/async.h"

void AppController::_startAccountCheckTimer() {
    if (m_accountCheckTimer)
        m_accountCheckTimer->stop();
    m_accountCheckTicks = 0;
    m_accountCheckTimer = Clock::instance().createTimer();
    m_accountCheckTimer->setSingleShot(false);
    connect(m_accountCheckTimer.get(), &Timer::timeout, this, [this] {
        ++m_accountCheckTicks;
        startDetached(_checkAccountStatus(), QStringLiteral("Error checking account status"));
        if (m_accountCheckTicks % kTokenRefreshEveryTicks == 0)
            startDetached(_refreshTokenPeriodically(), QStringLiteral("Error during periodic token refresh"));
    });
    m_accountCheckTimer->start(kAccountCheckPeriod);
}
