#include "read_only_mount.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

constexpr const char* kVariable = "VANTREL_READ_ONLY_FOLDER";

// "$1" becomes a read-only bind mount of itself.
const QString kMountScript = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"");

QStringList unshareArguments(const QString& script, const QStringList& rest) {
    return QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"),
                       QStringLiteral("private"), QStringLiteral("sh"),
                       QStringLiteral("-c"),      script,
                       QStringLiteral("sh")} +
           rest;
}

} // namespace

namespace ReadOnlyMount {

std::optional<Run> runFunction(const QString& folder, const QString& function) {
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty())
        return std::nullopt;
    // Can this process make one? (The mount ends with the probe.)
    QProcess probe;
    probe.start(unshare, unshareArguments(kMountScript, {folder}));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return std::nullopt;

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, unshareArguments(kMountScript + QStringLiteral(" && shift && exec \"$@\""),
                                          {folder, QCoreApplication::applicationFilePath(), function}));
    Run run;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        run.output = QStringLiteral("the run did not end within 60 s\n");
    } else if (child.exitStatus() == QProcess::NormalExit) {
        run.exitCode = child.exitCode();
    }
    run.output += QString::fromLocal8Bit(child.readAll());
    return run;
}

QString folderOfThisRun() {
    return qEnvironmentVariable(kVariable);
}

bool makeWritableAgain() {
    const QString folder = folderOfThisRun();
    if (folder.isEmpty())
        return false;
    return QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-o"), QStringLiteral("remount,bind,rw"), folder}) == 0;
}

} // namespace ReadOnlyMount
