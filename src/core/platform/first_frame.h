#pragma once

#include "platform/clock.h"

#include <QCoroTask>
#include <QObject>

// The window's first frame. From the start of the shell (`VantrelShell::run` holds it)
// until the interface reports the first frame painted, work that need not be
// on screen at once (the roster folder's listing, the interrupted-save check,
// the connectivity probe) waits in `painted()`, so that building the first
// screen is all the interface thread does before the first paint. Where no
// frame is held (tests of the core, benches) nothing waits, and nothing waits
// longer than kLongestWait of clock time (a window that is never drawn).
class FirstFrame : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds kLongestWait{2000};

    static FirstFrame& instance();

    // A first frame is held and not painted yet.
    static void hold();
    // The first frame is on the screen: the waiters go on, nothing waits
    // from now on. Also what the longest wait ends in.
    static void markPainted();
    static bool isPending();
    // Resumes at once when no frame is pending, else once it is painted or
    // after kLongestWait.
    static QCoro::Task<> painted();
    // Nothing held (tests).
    static void reset();

signals:
    // The hold ended (once per hold).
    void released();

private:
    bool m_pending = false;
};
