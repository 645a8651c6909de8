#pragma once

#include <QCoroTask>
#include <QMainWindow>

// The one desktop window. It stays empty until the controller reports its
// data ready, then shows the home screen.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Size 1280 x 720, centred on the screen under the pointer (the primary
    // screen when none), minimum 200 x 300, title "Vantrel"; shown and focused.
    QCoro::Task<> configureDesktopWindow();
    // Starts the interface: the root content waits for the controller.
    void startInterface();
};
