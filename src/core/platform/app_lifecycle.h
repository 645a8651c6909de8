#pragma once

#include <QString>
#include <Qt>

// The application's life-cycle states, in their order. The desktop maps the
// toolkit's application states onto them (fromApplicationState).
enum class AppLifecycleState { Detached, Resumed, Inactive, Hidden, Paused };

// Told of every life-cycle change.
class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver() = default;
    // Called on the event loop; must return at once and never throw.
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
};

// Delivers life-cycle changes to the registered observers. The application
// forwards the toolkit's application-state changes; tests call notify.
namespace AppLifecycle {

// The state as log lines print it ("AppLifecycleState.resumed", ...).
QString stateName(AppLifecycleState state);

// Active is resumed, inactive is inactive, hidden is hidden, suspended is paused.
AppLifecycleState fromApplicationState(Qt::ApplicationState state);

// An observer is told once per change however often it was added; it must
// be removed before it is destroyed.
void addObserver(AppLifecycleObserver* observer);
void removeObserver(AppLifecycleObserver* observer);
bool isObserving(const AppLifecycleObserver* observer);

// Tells every observer of the change, in the order they were added. An
// observer removed during the delivery is not told; one added is told from
// the next change on.
void notify(AppLifecycleState state);

} // namespace AppLifecycle
