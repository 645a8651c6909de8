#pragma once

#include "platform/service_registry.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

// The advertising service. The desktop shows no advertising: initialising
// only logs that and reports the service ready.
class AdMobService : public QObject, public RegistryLifecycle {
    Q_OBJECT
public:
    // False until initialised (and again after a failed initialisation).
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
    bool isInitialized() const { return m_isInitialized; }

    // Logs "AdMobService initializing on <platform>", then, without waiting,
    // reports that ads are not supported here and sets isInitialized.
    void onInit() override;

    // The operating system as the log names it ("windows", "macos", "linux").
    static QString platformName();

signals:
    void isInitializedChanged(bool initialized);

private:
    QCoro::Task<> _initializeAds();
    void setInitialized(bool initialized);

    bool m_isInitialized = false;
};
