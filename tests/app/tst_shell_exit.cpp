// The whole application started and quit in this process, as main() runs it:
// the window, start-up over an empty data folder with every outside service
// pointing at a closed local port, the home screen, a visit to the settings,
// then the player closes the window. The end must leave nothing registered
// and must not use what it destroyed; CI runs this under AddressSanitizer,
// which also checks what the process's own end destroys after the test.

#include "main_window.h"
#include "my_app.h"
#include "platform/app_settings.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "screens/home_screen_wrapper.h"
#include "test_support.h"
#include "vantrel_shell.h"
#include "widgets/route_view.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QtTest>

class TestShellExit : public QObject {
    Q_OBJECT
private slots:
    void startsAndQuitsWhenTheWindowCloses() {
        TempDataDir data;
        qputenv("VANTREL_SECURE_STORE", "memory");
        for (int key = int(Setting::GitHubApiBase); key <= int(Setting::WebFontBase); ++key) {
            if (AppSettings::info(Setting(key)).isAddress)
                AppSettings::setOverride(Setting(key), QStringLiteral("http://127.0.0.1:9"));
        }

        bool homeShown = false;
        bool settingsShown = false;
        bool timedOut = false;
        const int code = VantrelShell::run(*qApp, [&](MainWindow& window) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
                MyApp* app = window.app();
                if (!app || !app->isFirstFrameReleased())
                    return;
                if (!homeShown) {
                    auto* wrapper = qobject_cast<HomeScreenWrapper*>(app->routeView()->currentPage());
                    if (!wrapper || !wrapper->isShowingHome())
                        return;
                    homeShown = true;
                    RouteStack::instance().push(QStringLiteral("/settings"));
                    return;
                }
                if (RouteStack::instance().currentRoute() != QLatin1String("/settings"))
                    return;
                settingsShown = true;
                poll->stop();
                // The player closes the window; the event loop ends with it.
                window.close();
            });
            poll->start(20);
            QTimer::singleShot(90000, &window, [&] {
                timedOut = true;
                QCoreApplication::quit();
            });
        });

        QVERIFY(!timedOut);
        QVERIFY(homeShown);
        QVERIFY(settingsShown);
        QCOMPARE(code, 0);
        // Every service went while the toolkit was up.
        QCOMPARE(ServiceRegistry::instance().size(), 0);
        QFile log(data.filePath(QStringLiteral("logs/vantrel.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("App starting"));
        AppSettings::clearOverrides();
        qunsetenv("VANTREL_SECURE_STORE");
    }
};

QTEST_MAIN(TestShellExit)
#include "tst_shell_exit.moc"
