/*
 * Reports online status from Qt's network-information backend, loading the default backend on the
 * first query.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>

namespace {
PlatformConnectivityProbe g_platformProbe;
ConnectivityProbe* g_probe = nullptr;
} // namespace

ConnectivityProbe& ConnectivityProbe::instance() { return g_probe ? *g_probe : g_platformProbe; }

void ConnectivityProbe::setInstance(ConnectivityProbe* probe) { g_probe = probe; }

QCoro::Task<bool> PlatformConnectivityProbe::isOnline() {
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    const auto* info = QNetworkInformation::instance();
    // With no backend for the platform the device counts as online, and an Unknown reachability
    // does too.
    if (!info)
        co_return true;
    co_return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}
