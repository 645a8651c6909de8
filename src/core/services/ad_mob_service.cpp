/*
 * Desktop advertising service: onInit logs the platform, then hands the _initializeAds coroutine
 * to startDetached, which only logs that ads are unsupported and marks the service initialised.
 * setInitialized is the one place the flag changes.
 */
#include "services/ad_mob_service.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"

#include <QtGlobal>

QString AdMobService::platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

void AdMobService::onInit() {
    RegistryLifecycle::onInit();
    LoggingService::info(QStringLiteral("AdMobService initializing on ") + platformName());
    startDetached(_initializeAds(), QStringLiteral("Error initializing AdMob"));
}

QCoro::Task<> AdMobService::_initializeAds() {
    try {
        LoggingService::debug(QStringLiteral("Ads not supported on this platform"));
        setInitialized(true);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing AdMob: ") + errorText(e));
        setInitialized(false);
    }
    co_return;
}

void AdMobService::setInitialized(bool initialized) {
    // Same value: no signal, so calling setInitialized(true) twice emits isInitializedChanged only
    // once.
    if (m_isInitialized == initialized)
        return;
    m_isInitialized = initialized;
    emit isInitializedChanged(initialized);
}
