#pragma once

#include <QCoroTask>

// One-shot connectivity query: the device is offline only when the platform
// reports no connection (an unknown state counts as online).
class ConnectivityProbe {
public:
    virtual ~ConnectivityProbe() = default;
    virtual QCoro::Task<bool> isOnline() = 0;

    static ConnectivityProbe& instance();
    // Installs a probe (nullptr restores the platform probe). The caller keeps ownership.
    static void setInstance(ConnectivityProbe* probe);
};

// Answers from Qt's network-information backend when one is available.
class PlatformConnectivityProbe final : public ConnectivityProbe {
public:
    QCoro::Task<bool> isOnline() override;
};
