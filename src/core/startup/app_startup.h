#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class EnvironmentSource;

// What start-up needs of the interface layer. Each hook is optional.
struct StartupHooks {
    // Configures and shows the desktop window (size, centring, title, ...).
    std::function<QCoro::Task<>()> configureDesktopWindow;
    // Applies the saved colour theme.
    std::function<QCoro::Task<>()> loadSavedTheme;
    // Starts the interface with the root route.
    std::function<void()> startInterface;
};

namespace AppStartup {

// The platform and operating-system version, e.g. "linux Debian GNU/Linux 12 (bookworm)".
QString platformDescription();

// The start-up steps after the toolkit is up: logging, window, .env, core
// services, theme, interface; then the network start-up in the background.
// Never throws: every step logs its own failure and the next one runs.
QCoro::Task<> run(StartupHooks hooks, std::shared_ptr<EnvironmentSource> environment);

// Loads the .env settings, waiting at most 5 s.
QCoro::Task<> loadEnvironment(std::shared_ptr<EnvironmentSource> environment);

// Creates and registers the core services in their fixed order.
QCoro::Task<> initializeCoreServices();

QCoro::Task<> initializeNetworkServicesInBackground();
QCoro::Task<> initializeNetworkServices();

} // namespace AppStartup
