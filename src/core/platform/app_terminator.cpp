/*
 * Picks the terminator from a global pointer that tests replace, falling back to a function-local
 * ProcessTerminator.
 */
#include "platform/app_terminator.h"

#include "services/logging_service.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {
AppTerminator* g_terminator = nullptr;
}

void ProcessTerminator::terminate(int exitCode) {
    // Flushed before either path, so queued records are written even when the process ends at
    // once.
    LoggingService::flush();
    if (QCoreApplication::instance()) {
        QCoreApplication::exit(exitCode);
        return;
    }
    std::exit(exitCode);
}

AppTerminator& AppTerminator::instance() {
    static ProcessTerminator real;
    return g_terminator ? *g_terminator : real;
}

void AppTerminator::setInstance(AppTerminator* terminator) {
    g_terminator = terminator;
}
