/*
 * Renders the main window once per theme after the controller's data is ready and the desktop
 * window is configured, and saves each grab as a PNG. For each theme it checks that the image is
 * non-null and of the expected size, and that its bottom-right corner has the theme's primary
 * background. It also checks that the window passes the readability check and that no two themes
 * produce identical images. The global route stack instance is installed before the window starts
 * and cleared before the stack leaves scope.
 */
#include "contrast_check.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "main_window.h"
#include "my_app.h"
#include "platform/route_stack.h"
#include "test_support.h"
#include "theme/app_colors.h"

#include <QDir>
#include <QImage>
#include <QtTest>

// Renders the main window in every theme to build/tests/screenshots/ so a
// person can look at them, and checks that each theme really paints.
class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void mainWindowInEveryTheme() {
        TempDataDir dataDir;
        RouteStack stack;
        // Install the stack as the global instance before anything can look it up; it is cleared
        // at the end because the stack dies with this scope.
        RouteStack::setInstance(&stack);
        ControllerServices services;
        AppController& controller = services.startController();
        // The window is only built once spinUntil has seen the controller's data become ready, so
        // the first frame shows loaded content.
        QVERIFY(spinUntil([&controller] { return controller.isDataReady(); }));
        MainWindow window;
        auto configured = startTask(window.configureDesktopWindow());
        QVERIFY(configured->done);
        window.startInterface(stack);
        QVERIFY(window.app()->isFirstFrameReleased());

        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QList<QImage> images;
        for (const QString& theme : AppColors::themeIds()) {
            AppColors::applyTheme(theme);
            // Let the theme change reach the widgets before grabbing, otherwise the grab could
            // still show the previous theme.
            QCoreApplication::processEvents();
            const QImage image = window.grab().toImage();
            QVERIFY(!image.isNull());
            // The grab is in device pixels, so at a device pixel ratio of 2 the expected size is
            // 2560x720 doubled, i.e. 2560x1440.
            QCOMPARE(image.size(), QSize(1280, 720) * window.devicePixelRatio());
            // The page background below the app bar is the theme's.
            QCOMPARE(image.pixelColor(image.width() - 4, image.height() - 4).rgb(),
                     AppColors::primaryBackground().rgb());
            const QString path = folder + QStringLiteral("/main_window_") + theme + QStringLiteral(".png");
            QVERIFY(image.save(path));
            // The first screen reads in every theme.
            VERIFY_READABLE(&window, QStringLiteral("main_window_") + theme);
            QVERIFY(QFileInfo(path).size() > 0);
            // Each new image is compared with all earlier ones, so eight themes mean 28
            // comparisons and any two themes that paint alike fail.
            for (const QImage& earlier : images)
                QVERIFY2(earlier != image,
                         qPrintable(theme + QStringLiteral(" looks like an earlier theme")));
            images.append(image);
        }
        // Pins the theme count, so adding or removing a theme means updating this number.
        QCOMPARE(images.size(), 8);

        window.close();
        RouteStack::setInstance(nullptr);
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
