#pragma once

#include <QString>
#include <QStringList>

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

// Holds back the lines written on this thread while it lives, for a reader
// that may start over: `drop()` forgets what it holds; when it ends, what it
// still holds is written (also when an error ends it).
class HeldLines {
public:
    HeldLines();
    ~HeldLines();
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    void drop() { m_lines.clear(); }

private:
    friend void write(const QString& line);
    QStringList m_lines;
    HeldLines* m_previous;
};
} // namespace Console
