#pragma once

#include "platform/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Starting a child process: a program by absolute path with an argument
// list (no shell), a working folder, its exit code and standard output.
// Standard input and standard error are not connected.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    // Past this the process is ended and the run ends as TimedOut.
    std::optional<Milliseconds> timeLimit;
    // Past this much standard output the process is ended and the run ends as
    // OutputTooLarge; negative for no limit.
    qint64 maxOutputBytes = -1;
};

struct ProcessResult {
    enum class Status { Exited, FailedToStart, Crashed, TimedOut, OutputTooLarge };
    Status status = Status::FailedToStart;
    int exitCode = -1;
    QByteArray standardOutput;
    // Why the run failed (empty when it exited).
    QString errorText;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs the process to its end without blocking the event loop; never throws.
    virtual QCoro::Task<ProcessResult> run(ProcessRequest request) = 0;

    // The runner everyone uses; QProcess unless a test installed another.
    static ProcessRunner& instance();
    // Installs a runner (nullptr restores the real one). The caller keeps ownership.
    static void setInstance(ProcessRunner* runner);
};

// QProcess; the time limit runs on the process-wide clock.
class QtProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
};

namespace process_detail {
// Collects one run's outcome; emits settled once.
class RunState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isSettled = false;
    ProcessResult result;
    std::optional<ProcessResult::Status> forced; // TimedOut or OutputTooLarge once the process was ended
    void settle() {
        if (isSettled)
            return;
        isSettled = true;
        emit settled();
    }
signals:
    void settled();
};
} // namespace process_detail
