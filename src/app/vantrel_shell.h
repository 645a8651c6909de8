#pragma once

#include <functional>

class MainWindow;
class QApplication;

// The desktop application from the toolkit's start to its end: what main()
// runs after the heap settings and the QApplication. The window, start-up and
// the event loop; then an orderly end while the toolkit is still up.
namespace VantrelShell {

// Names the application, forwards its state changes as life-cycle changes,
// builds the window, starts AppStartup::run and runs the event loop until the
// window closes; then shutDown. `started` (tests) is called once the window
// exists, before the event loop runs. Gives the event loop's exit code.
int run(QApplication& app, std::function<void(MainWindow&)> started = {});

// The end of a run, in an order that never uses a destroyed object: the
// window goes first (screens stop), then every registered service, newest
// first (their close hooks run; the controller goes before the services it
// uses), then the deferred deletions; the log is flushed last.
void shutDown(MainWindow& window);

} // namespace VantrelShell
