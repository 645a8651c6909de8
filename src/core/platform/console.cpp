/*
 * Sends each line to the innermost HeldLines of its thread if one lives; otherwise it redacts the
 * line and writes it to the installed sink or to standard output.
 */
#include "platform/console.h"

#include "services/logging_service.h"

#include <cstdio>

namespace {
ConsoleSink* g_sink = nullptr;
thread_local Console::HeldLines* t_held = nullptr;
} // namespace

Console::HeldLines::HeldLines() : m_previous(t_held) {
    t_held = this;
}

Console::HeldLines::~HeldLines() {
    // The previous holder is restored first, so replayed lines go to an outer holder rather than
    // back into this one.
    t_held = m_previous;
    for (const QString& line : std::as_const(m_lines))
        Console::write(line);
}

void Console::write(const QString& text) {
    if (t_held) {
        t_held->m_lines.append(text);
        return;
    }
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

void Console::setSink(ConsoleSink* sink) {
    g_sink = sink;
}
