#include "main_window.h"

#include "controllers/app_controller.h"
#include "platform/service_registry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

QCoro::Task<> MainWindow::configureDesktopWindow() {
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    resize(1280, 720);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    setMinimumSize(200, 300);
    setWindowTitle(QStringLiteral("Vantrel"));
    show();
    activateWindow();
    raise();
    co_return;
}

void MainWindow::startInterface() {
    auto showHome = [this] {
        auto* label = new QLabel(QStringLiteral("Vantrel"), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setObjectName(QStringLiteral("homePlaceholder"));
        setCentralWidget(label);
    };
    auto* registeredController = ServiceRegistry::instance().tryFind<AppController>();
    if (!registeredController || registeredController->isDataReady()) {
        showHome();
        return;
    }
    connect(registeredController, &AppController::isDataReadyChanged, this, [showHome](bool ready) {
        if (ready)
            showHome();
    });
}
