#pragma once

#include "platform/process_runner.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Runs the update scripts installed in the executable's folder. On Windows
// "powershell.exe -ExecutionPolicy Bypass -File <D>\check_update_silent.ps1"
// (the check) and the same with "check_update.ps1" "-Silent" (the install);
// elsewhere "/bin/sh <D>/check_update_silent.sh" and
// "/bin/sh <D>/check_update.sh -Silent", with the same exit codes and output.
// Scripts run by absolute path with an argument list, never through a shell
// command line; one that anyone but its owner can write, or that lies in a
// folder like that, counts as missing (and is logged).
class UpdateScriptRunner {
public:
    enum class Step { Check, Install };

    // Standard output read from the check at most (more is a failed check).
    static constexpr qint64 kMaxOutputBytes = 1024 * 1024;

    explicit UpdateScriptRunner(QString scriptDirectory, ProcessRunner& runner = ProcessRunner::instance());

    // The script's file name on this platform.
    static QString scriptName(Step step);
    // The script's absolute path when it is present and safe to run.
    std::optional<QString> findScript(Step step) const;
    // The run of a found script: program, arguments, working folder, limits.
    ProcessRequest request(Step step, const QString& scriptPath) const;
    QCoro::Task<ProcessResult> run(Step step, QString scriptPath);

private:
    QString m_directory;
    ProcessRunner& m_runner;
};
