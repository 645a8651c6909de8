/*
 * Builds a text call stack with execinfo's backtrace where that header exists, numbering frames
 * from the caller; elsewhere it returns a fixed notice that no trace is available.
 */
#include "platform/stack_trace.h"

#include <QStringList>

#if __has_include(<execinfo.h>)
#include <execinfo.h>

#include <cstdlib>

QString currentStackTrace() {
    void* frames[48];
    // At most 48 frames are taken; deeper frames are cut off.
    const int count = backtrace(frames, 48);
    char** names = backtrace_symbols(frames, count);
    if (!names)
        return QStringLiteral("(stack trace unavailable)");
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i)
        lines.append(QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(names[i])));
    std::free(names);
    return lines.join(QLatin1Char('\n'));
}
#else
QString currentStackTrace() {
    return QStringLiteral("(stack trace unavailable)");
}
#endif
