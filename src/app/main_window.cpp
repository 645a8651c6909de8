/*
 * Sets up the one desktop window and, on first call only, puts the app shell into it.
 * configureDesktopWindow sizes, centres and shows the frame, and startInterface hands the route
 * stack to a new MyApp parented to the window.
 */
#include "main_window.h"

#include "my_app.h"
#include "platform/route_stack.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

QCoro::Task<> MainWindow::configureDesktopWindow() {
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    resize(kWidth, kHeight);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The window's rectangle is centred on the screen's usable area. For example, 1280 x 720
        // on a 1920 x 1080 area lands at (320, 180).
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setWindowTitle(QStringLiteral("Vantrel"));
    show();
    activateWindow();
    raise();
    co_return;
}

void MainWindow::startInterface() {
    startInterface(RouteStack::instance());
}

void MainWindow::startInterface(RouteStack& stack) {
    // A second call keeps the existing shell and stack.
    if (m_app)
        return;
    m_app = new MyApp(stack, this);
    setCentralWidget(m_app);
    m_app->show();
}
