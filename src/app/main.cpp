#include "main_window.h"
#include "my_app.h"

#include "platform/allocator_tuning.h"
#include "platform/app_lifecycle.h"
#include "platform/async.h"
#include "platform/environment.h"
#include "platform/first_frame.h"
#include "services/logging_service.h"
#include "startup/app_startup.h"
#include "theme/app_colors.h"
#include "utils/first_frame_exit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Before anything is allocated in earnest: the heap settings game-data
    // reading is measured with (bench/gamedata_load).
    AllocatorTuning::apply();
    QApplication app(argc, argv);
    // Nothing but the first screen before the first frame is painted: the
    // roster folder's listing and the connectivity probe wait for it.
    FirstFrame::hold();
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));

    // The toolkit's application states reach the core as life-cycle changes.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [](Qt::ApplicationState state) {
        AppLifecycle::notify(AppLifecycle::fromApplicationState(state));
    });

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

    const int code = app.exec();
    LoggingService::flush();
    return code;
}
