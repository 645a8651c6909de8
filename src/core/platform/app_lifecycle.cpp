/*
 * Keeps a process-wide list of life-cycle observers and delivers state changes to them, mapping
 * Qt's application states onto the application's own. The list is made once and never freed, and
 * adding skips null and an observer already listed, so each observer appears at most once.
 * Delivery walks a copy and checks membership again before each call, so a removal during delivery
 * takes effect at once while an addition waits for the next change.
 */
#include "platform/app_lifecycle.h"

#include <QList>

namespace {
// Never destroyed: an observer may be removed while the process ends, after
// the function statics made before it are gone.
QList<AppLifecycleObserver*>& observers() {
    static auto* list = new QList<AppLifecycleObserver*>();
    return *list;
}
} // namespace

namespace AppLifecycle {

QString stateName(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::Detached:
        return QStringLiteral("AppLifecycleState.detached");
    case AppLifecycleState::Resumed:
        return QStringLiteral("AppLifecycleState.resumed");
    case AppLifecycleState::Inactive:
        return QStringLiteral("AppLifecycleState.inactive");
    case AppLifecycleState::Hidden:
        return QStringLiteral("AppLifecycleState.hidden");
    case AppLifecycleState::Paused:
        return QStringLiteral("AppLifecycleState.paused");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("AppLifecycleState.unknown");
}

AppLifecycleState fromApplicationState(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::Paused;
    }
    // Any other value maps to inactive.
    return AppLifecycleState::Inactive;
}

void addObserver(AppLifecycleObserver* observer) {
    if (observer && !observers().contains(observer))
        observers().append(observer);
}

void removeObserver(AppLifecycleObserver* observer) {
    observers().removeAll(observer);
}

bool isObserving(const AppLifecycleObserver* observer) {
    return observers().contains(const_cast<AppLifecycleObserver*>(observer));
}

void notify(AppLifecycleState state) {
    // A copy: an observer may add or remove observers while it is told.
    const QList<AppLifecycleObserver*> current = observers();
    for (AppLifecycleObserver* observer : current) {
        // Skips an observer removed by an earlier one in this delivery.
        if (observers().contains(observer))
            observer->didChangeAppLifecycleState(state);
    }
}

} // namespace AppLifecycle
