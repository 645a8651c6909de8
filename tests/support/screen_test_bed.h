#pragma once

#include "fixed_connectivity.h"
#include "recording_platform.h"
#include "test_support.h"

#include "platform/route_stack.h"

#include <memory>

// A route stack installed as the process's stack for its lifetime.
class InstalledRouteStack final : public RouteStack {
public:
    InstalledRouteStack() { RouteStack::setInstance(this); }
    ~InstalledRouteStack() override { RouteStack::setInstance(nullptr); }
};

// What a screen test stands on: virtual time, a fresh data folder, the
// recording log, snackbars and dialogs, a fixed connectivity answer (online)
// and an installed, empty route stack. Each piece installs itself for its
// lifetime; the bed makes the pieces asked for in that order and removes
// them in the reverse one.
//
// A Qt Test class derives from it privately (after QObject), calls
// startBed() in init() and endBed() in cleanup(), and uses the pieces by
// their names. What the test builds on the bed (windows, controller
// services, fixtures) it removes before endBed().
class ScreenTestBed {
public:
    enum Piece : unsigned {
        WithTime = 1u << 0,         // VirtualTime
        WithDataDir = 1u << 1,      // TempDataDir
        WithLog = 1u << 2,          // RecordingLog
        WithNotifier = 1u << 3,     // RecordingNotifier
        WithDialogs = 1u << 4,      // RecordingDialogPresenter
        WithConnectivity = 1u << 5, // FixedConnectivity
        WithRoutes = 1u << 6,       // InstalledRouteStack
        WithEverything = (1u << 7) - 1,
    };

    ScreenTestBed() = default;
    ~ScreenTestBed() { endBed(); }
    ScreenTestBed(const ScreenTestBed&) = delete;
    ScreenTestBed& operator=(const ScreenTestBed&) = delete;

    // Makes the pieces asked for (a started bed is ended first).
    void startBed(unsigned pieces = WithEverything);
    // Delivers pending deletions (while the routes and recorders still
    // exist), empties the service registry, then removes the pieces in
    // reverse order. Does nothing on a bed that is not started.
    void endBed();

    // The pieces; null where not asked for. A test may reset one on its own
    // (say, `time.reset()` to go on in real time).
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<RecordingLog> log;
    std::unique_ptr<RecordingNotifier> notifier;
    std::unique_ptr<RecordingDialogPresenter> dialogs;
    std::unique_ptr<FixedConnectivity> connectivity;
    std::unique_ptr<InstalledRouteStack> stack;

private:
    bool m_started = false;
};
