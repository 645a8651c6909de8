#pragma once

#include <QCoroTask>
#include <QMainWindow>

class MyApp;
class RouteStack;

// The one desktop window. It stays empty until the interface starts and the
// root route releases the first frame.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kMinimumWidth = 200;
    static constexpr int kMinimumHeight = 300;

    // Size 1280 x 720, centred on the screen under the pointer (the primary
    // screen when none), minimum 200 x 300, title "Vantrel"; shown and focused.
    // Window-manager settings Qt has no counterpart for (title-bar style,
    // transparent background, task-bar presence) are left as they are.
    QCoro::Task<> configureDesktopWindow();
    // Starts the interface: the shell with the root route "/".
    void startInterface();
    void startInterface(RouteStack& stack);

    MyApp* app() const { return m_app; }

private:
    MyApp* m_app = nullptr;
};
