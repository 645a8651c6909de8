#include "vantrel_shell.h"

#include "main_window.h"
#include "platform/app_lifecycle.h"
#include "platform/async.h"
#include "platform/environment.h"
#include "platform/first_frame.h"
#include "platform/service_registry.h"
#include "services/logging_service.h"
#include "startup/app_startup.h"
#include "theme/app_colors.h"
#include "utils/first_frame_exit.h"

#include <QApplication>

namespace VantrelShell {

int run(QApplication& app, std::function<void(MainWindow&)> started) {
    // Nothing but the first screen before the first frame is painted: the
    // roster folder's listing and the connectivity probe wait for it.
    FirstFrame::hold();
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

    // The toolkit's application states reach the core as life-cycle changes.
    const QMetaObject::Connection states = QObject::connect(
        &app, &QGuiApplication::applicationStateChanged, &app,
        [](Qt::ApplicationState state) { AppLifecycle::notify(AppLifecycle::fromApplicationState(state)); });

    int code = 0;
    {
        MainWindow window;
        StartupHooks hooks;
        hooks.configureDesktopWindow = [&window] { return window.configureDesktopWindow(); };
        hooks.loadSavedTheme = [] { return AppColors::loadSavedTheme(); };
        hooks.startInterface = [&window] {
            window.startInterface();
            FirstFrameExit::watch(window.app());
        };
        startDetached(AppStartup::run(hooks, std::make_shared<FileEnvironmentSource>()),
                      QStringLiteral("Error during start-up"));
        if (started)
            started(window);
        code = QApplication::exec();
        shutDown(window);
    }
    QObject::disconnect(states);
    // Deletions the window's end posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LoggingService::flush();
    return code;
}

void shutDown(MainWindow& window) {
    window.close();
    // The screens go with their window's content, before the services they use.
    delete window.takeCentralWidget();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServiceRegistry::instance().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LoggingService::flush();
}

} // namespace VantrelShell
