#pragma once

#include "platform/app_terminator.h"
#include "platform/process_runner.h"

#include <QList>

#include <functional>

// Records the processes core code starts and answers each from `answer`
// (a clean exit with no output unless set); installed for its lifetime.
class RecordingProcessRunner final : public ProcessRunner {
public:
    RecordingProcessRunner() { ProcessRunner::setInstance(this); }
    ~RecordingProcessRunner() override { ProcessRunner::setInstance(nullptr); }
    RecordingProcessRunner(const RecordingProcessRunner&) = delete;
    RecordingProcessRunner& operator=(const RecordingProcessRunner&) = delete;

    QCoro::Task<ProcessResult> run(ProcessRequest request) override {
        requests.append(request);
        ProcessResult result;
        result.status = ProcessResult::Status::Exited;
        result.exitCode = 0;
        if (answer)
            result = answer(request);
        co_return result;
    }

    static ProcessResult exited(int code, const QByteArray& output = {}) {
        ProcessResult result;
        result.status = ProcessResult::Status::Exited;
        result.exitCode = code;
        result.standardOutput = output;
        return result;
    }

    std::function<ProcessResult(const ProcessRequest&)> answer;
    QList<ProcessRequest> requests;
};

// Records the exit codes the application would end with; installed for its lifetime.
class RecordingTerminator final : public AppTerminator {
public:
    RecordingTerminator() { AppTerminator::setInstance(this); }
    ~RecordingTerminator() override { AppTerminator::setInstance(nullptr); }
    void terminate(int exitCode) override { exitCodes.append(exitCode); }
    QList<int> exitCodes;
};
