/*
 * Prints the time from process start to the first painted frame, then quits, when the variable is
 * set. On Linux the start is the launcher's CLOCK_MONOTONIC stamp held in the variable, or else
 * the kernel's start time from /proc/self/stat measured against CLOCK_BOOTTIME. Other platforms
 * report -1.
 */
#include "utils/first_frame_exit.h"

#include "my_app.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <time.h>
#include <unistd.h>
#endif

namespace FirstFrameExit {

namespace {
#ifdef Q_OS_LINUX
qint64 nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Field 22 of /proc/self/stat: the start time in clock ticks after boot.
qint64 kernelStartNanoseconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The process name in parentheses may itself contain ')' or spaces, so fields are counted
    // after the last ')'; mid(end + 2) skips that bracket and the space after it.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    constexpr int kStartTime = 22 - 3; // fields after the name start at field 3
    if (fields.size() <= kStartTime)
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(kStartTime).toLongLong(&ok);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return -1;
    // E.g. 500 ticks at 100 per second: 500 * 10,000,000 = 5,000,000,000 ns.
    return ticks * (1'000'000'000 / perSecond);
}
#endif
} // namespace

bool isAsked() {
    return qEnvironmentVariableIsSet(kVariable);
}

double millisecondsSinceStart(const QByteArray& value) {
#ifdef Q_OS_LINUX
    bool ok = false;
    const qint64 launched = value.toLongLong(&ok);
    // Zero, negative or non-numeric values fall back to the kernel start time.
    if (ok && launched > 0)
        return double(nanoseconds(CLOCK_MONOTONIC) - launched) / 1e6;
    const qint64 started = kernelStartNanoseconds();
    if (started >= 0)
        return double(nanoseconds(CLOCK_BOOTTIME) - started) / 1e6;
#else
    Q_UNUSED(value);
#endif
    return -1;
}

void watch(MyApp* app) {
    if (!app || !isAsked())
        return;
    // The app is the context object, so the lambda goes away with it. The fflush before exit makes
    // the line reach a pipe.
    QObject::connect(app, &MyApp::firstFramePainted, app, [] {
        const double ms = millisecondsSinceStart(qgetenv(kVariable));
        std::printf("first-frame: process start to first paint %.1f ms\n", ms);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

} // namespace FirstFrameExit
