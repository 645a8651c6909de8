/*
 * Runs a child process with QProcess and returns its outcome as a ProcessResult. A RunState object
 * collects output, exit code and status, and emits settled once. The output, finish, start-failure
 * and time-limit handlers all write into that state. A forced end (time-out or too much output) is
 * recorded before the kill, so the finish handler reports that status instead of a crash. The
 * coroutine waits for settled, stops the timer and copies the result before scheduling the process
 * for deletion.
 */
#include "platform/process_runner.h"

#include <QCoroSignal>
#include <QPointer>
#include <QProcess>

#include <memory>

namespace {
ProcessRunner* g_runner = nullptr;
}

// A runner installed with setInstance wins; otherwise a function-local QtProcessRunner, built on
// first use.
ProcessRunner& ProcessRunner::instance() {
    static QtProcessRunner real;
    return g_runner ? *g_runner : real;
}

void ProcessRunner::setInstance(ProcessRunner* runner) {
    g_runner = runner;
}

QCoro::Task<ProcessResult> QtProcessRunner::run(ProcessRequest request) {
    using process_detail::RunState;
    // The process and its state are released once the event loop is back:
    // the coroutine resumes inside their own signals.
    auto* process = new QProcess();
    // The state is a QObject child of the process, so deleting the process later frees it too;
    // every handler uses the state as its context object.
    auto* state = new RunState(process);
    std::unique_ptr<Timer> timer;

    process->setProgram(request.program);
    process->setArguments(request.arguments);
    process->setWorkingDirectory(request.workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    const qint64 maxOutput = request.maxOutputBytes;
    QObject::connect(process, &QProcess::readyReadStandardOutput, state, [process, state, maxOutput] {
        state->result.standardOutput += process->readAllStandardOutput();
        // Example: with a cap of 100 and 150 bytes read, the output is cut to 100 and the process
        // killed; the forced check keeps the status and kill from repeating on later reads.
        if (maxOutput >= 0 && state->result.standardOutput.size() > maxOutput && !state->forced) {
            state->forced = ProcessResult::Status::OutputTooLarge;
            state->result.standardOutput.truncate(maxOutput);
            process->kill();
        }
    });
    QObject::connect(process, &QProcess::finished, state, [process, state](int exitCode, QProcess::ExitStatus status) {
        // After a forced end the remaining output is not read, so the cut buffer is not extended
        // here.
        if (!state->forced)
            state->result.standardOutput += process->readAllStandardOutput();
        state->result.exitCode = exitCode;
        if (state->forced) {
            state->result.status = *state->forced;
            state->result.errorText = *state->forced == ProcessResult::Status::TimedOut
                                          ? QStringLiteral("The process did not finish in time")
                                          : QStringLiteral("The process wrote too much output");
        } else if (status == QProcess::CrashExit) {
            state->result.status = ProcessResult::Status::Crashed;
            state->result.errorText = QStringLiteral("The process crashed");
        } else {
            state->result.status = ProcessResult::Status::Exited;
        }
        state->settle();
    });
    QObject::connect(process, &QProcess::errorOccurred, state, [process, state](QProcess::ProcessError error) {
        // Only a failed start settles from this handler; a crash is followed by finished, which
        // reports it.
        if (error != QProcess::FailedToStart)
            return;
        state->result.status = ProcessResult::Status::FailedToStart;
        state->result.errorText = process->errorString();
        state->settle();
    });

    if (request.timeLimit) {
        timer = Clock::instance().createTimer();
        timer->setSingleShot(true);
        QPointer<QProcess> guard(process);
        QObject::connect(timer.get(), &Timer::timeout, state, [guard, state] {
            // A late timer does nothing once the process is gone, the run has settled, or the
            // output cap already ended it.
            if (!guard || state->isSettled || state->forced)
                return;
            state->forced = ProcessResult::Status::TimedOut;
            guard->kill();
        });
        timer->start(*request.timeLimit);
    }

    process->start();
    // A start that failed at once may already have settled the state, so the wait is skipped
    // instead of waiting on a signal that has passed.
    if (!state->isSettled)
        co_await qCoro(state, &RunState::settled);
    if (timer)
        timer->stop();
    ProcessResult result = state->result;
    process->deleteLater();
    co_return result;
}
