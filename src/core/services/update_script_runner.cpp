/*
 * Finds the platform's update script in one directory, vets it, and turns it into a process
 * request for the shared ProcessRunner. Call findScript first: it returns the path that request
 * and run expect. It returns nothing when the script is absent, is not a regular file, or (off
 * Windows) can be written by group or others. request builds the command line and limits; run only
 * hands that request to the runner and passes its result back.
 */
#include "services/update_script_runner.h"

#include "platform/app_settings.h"
#include "services/logging_service.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Written by someone other than its owner: group or others may write it.
bool writableByOthers(const QFileInfo& info) {
    // Only the group and other write bits count; the owner's own write bit is allowed, so 0755
    // passes while 0775 or 0757 fail.
    return (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) != 0;
}

} // namespace

// The directory is made absolute once, against the current directory at construction, so later
// changes of working directory do not move where scripts are looked for.
UpdateScriptRunner::UpdateScriptRunner(QString scriptDirectory, ProcessRunner& runner)
    : m_directory(QDir(scriptDirectory).absolutePath()), m_runner(runner) {}

QString UpdateScriptRunner::scriptName(Step step) {
#ifdef Q_OS_WIN
    // The check runs the silent script with no extra argument; the install runs the other script
    // and gets -Silent added by request.
    return step == Step::Check ? QStringLiteral("check_update_silent.ps1") : QStringLiteral("check_update.ps1");
#else
    return step == Step::Check ? QStringLiteral("check_update_silent.sh") : QStringLiteral("check_update.sh");
#endif
}

std::optional<QString> UpdateScriptRunner::findScript(Step step) const {
    const QString path = QDir(m_directory).filePath(scriptName(step));
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile()) {
        LoggingService::warning(QStringLiteral("Update script is not a file, not running it: ") + path);
        return std::nullopt;
    }
#ifndef Q_OS_WIN
    // The canonical path resolves symlinks, so a link in a safe folder that points into a writable
    // one is still refused by the checks below.
    const QFileInfo real(info.canonicalFilePath());
    const QFileInfo folder(real.absolutePath());
    if (writableByOthers(info) || writableByOthers(real) || writableByOthers(folder) ||
        writableByOthers(QFileInfo(m_directory))) {
        LoggingService::warning(QStringLiteral("Update script can be changed by other users, not running it: ") +
                                path);
        return std::nullopt;
    }
#endif
    // The returned path is the absolute one, not the canonical one, so a symlinked script is run
    // by its link path.
    return info.absoluteFilePath();
}

ProcessRequest UpdateScriptRunner::request(Step step, const QString& scriptPath) const {
    ProcessRequest request;
#ifdef Q_OS_WIN
    request.program = QStringLiteral("powershell.exe");
    request.arguments = {QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"), QStringLiteral("-File"),
                         QDir::toNativeSeparators(scriptPath)};
#else
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {scriptPath};
#endif
    // Only the install gets -Silent; the check's silent behaviour comes from its script name.
    if (step == Step::Install)
        request.arguments.append(QStringLiteral("-Silent"));
    request.workingDirectory = m_directory;
    // The check answers at once; the install may download the release first
    // and runs until it has set the update going, however long that takes.
    if (step == Step::Check) {
        request.timeLimit = Milliseconds(AppSettings::intValue(Setting::UpdateScriptTimeoutMs));
        request.maxOutputBytes = kMaxOutputBytes;
    }
    return request;
}

QCoro::Task<ProcessResult> UpdateScriptRunner::run(Step step, QString scriptPath) {
    co_return co_await m_runner.run(request(step, scriptPath));
}
