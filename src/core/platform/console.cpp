#include "platform/console.h"

#include "services/logging_service.h"

#include <cstdio>

namespace {
ConsoleSink* g_sink = nullptr;
}

void Console::write(const QString& text) {
    // Secrets (tokens, keys) never reach standard output either.
    const QString line = LoggingService::redactSecrets(text);
    if (g_sink) {
        g_sink->write(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::setSink(ConsoleSink* sink) { g_sink = sink; }
