#pragma once

#include <QString>

// Lines the application writes to standard output only; they never reach the
// log file. Every registered log secret is redacted as in the log. Tests
// install a recording sink.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(const QString& line) = 0;
};

namespace Console {
void write(const QString& line);
// Installs a sink (nullptr restores standard output). The caller keeps ownership.
void setSink(ConsoleSink* sink);
} // namespace Console
