#pragma once

#include "platform/connectivity.h"

// A connectivity probe that answers what the test sets in `online` and
// counts the queries. Installed as the process's probe for its lifetime,
// unless made with `Install::No` for code that is handed its probe directly.
class FixedConnectivity final : public ConnectivityProbe {
public:
    enum class Install { Yes, No };

    explicit FixedConnectivity(bool online = true, Install install = Install::Yes)
        : online(online), m_installed(install == Install::Yes) {
        if (m_installed)
            ConnectivityProbe::setInstance(this);
    }
    ~FixedConnectivity() override {
        if (m_installed)
            ConnectivityProbe::setInstance(nullptr);
    }
    FixedConnectivity(const FixedConnectivity&) = delete;
    FixedConnectivity& operator=(const FixedConnectivity&) = delete;

    QCoro::Task<bool> isOnline() override {
        ++queries;
        co_return online;
    }

    bool online;
    int queries = 0;

private:
    bool m_installed;
};
