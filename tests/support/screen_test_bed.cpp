/*
 * Builds and removes the bed's pieces. startBed makes the pieces whose bits are set, with time
 * first, and endBed removes them in reverse order after delivering deferred deletions and clearing
 * the service registry. m_started makes a second endBed do nothing and lets startBed end an
 * earlier run first.
 */
#include "screen_test_bed.h"

#include "platform/service_registry.h"

#include <QCoreApplication>
#include <QEvent>

void ScreenTestBed::startBed(unsigned pieces) {
    endBed();
    m_started = true;
    // Time first, so everything after it reads the virtual clock.
    if (pieces & WithTime)
        time = std::make_unique<VirtualTime>();
    if (pieces & WithDataDir)
        data = std::make_unique<TempDataDir>();
    if (pieces & WithLog)
        log = std::make_unique<RecordingLog>();
    if (pieces & WithNotifier)
        notifier = std::make_unique<RecordingNotifier>();
    if (pieces & WithDialogs)
        dialogs = std::make_unique<RecordingDialogPresenter>();
    if (pieces & WithConnectivity)
        connectivity = std::make_unique<FixedConnectivity>();
    if (pieces & WithRoutes)
        stack = std::make_unique<InstalledRouteStack>();
}

void ScreenTestBed::endBed() {
    if (!m_started)
        return;
    m_started = false;
    // Pending deleteLater deletions run here, while the route stack and recorders they may touch
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServiceRegistry::instance().clear();
    stack.reset();
    connectivity.reset();
    dialogs.reset();
    notifier.reset();
    log.reset();
    data.reset();
    time.reset();
}
