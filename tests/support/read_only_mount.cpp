/*
 * Re-runs a test function in a child process whose private mount namespace holds a folder as a
 * read-only bind mount, and gives that child helpers to undo it. runFunction first probes which
 * namespace options can make the mount on this system. It then starts the real child with those
 * options and names the folder in an environment variable. Inside the child, folderOfThisRun reads
 * that variable, and the two writable helpers remount the folder it names.
 */
#include "read_only_mount.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

// The parent's runFunction and the child's helpers both use this name, so they must agree on it.
constexpr const char* kVariable = "VANTREL_READ_ONLY_FOLDER";

// "$1" becomes a read-only bind mount of itself.
const QString kMountScript = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"");

// The ways to ask for a mount namespace, tried in turn: as this user (the
// super-user can), then in a user namespace of its own where this user is
// the super-user ("--map-root-user": an ordinary user can, where the system
// allows user namespaces).
const QList<QStringList> kNamespaceOptions{{}, {QStringLiteral("--map-root-user")}};

// The order is: options, the namespace flags, then sh -c script with "sh" as $0. The first entry
// of rest therefore becomes $1 (the folder) and later entries $2 onward.
QStringList unshareArguments(const QStringList& options, const QString& script, const QStringList& rest) {
    return options +
           QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                       QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh")} +
           rest;
}

// The first way that makes the mount here; nothing when none does. (The
// mount ends with the probe.)
std::optional<QStringList> workingOptions(const QString& unshare, const QString& folder) {
    // Each probe makes the mount only inside its own namespace, which ends with it, so nothing is
    // left behind. The first options whose probe exits 0 are used.
    for (const QStringList& options : kNamespaceOptions) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(unshare, unshareArguments(options, kMountScript, {folder}));
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return options;
        // A probe still running after 10 s is killed and reaped so it does not outlive this call.
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
    }
    return std::nullopt;
}

} // namespace

namespace ReadOnlyMount {

std::optional<Run> runFunction(const QString& folder, const QString& function) {
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // Without unshare or mount no such mount can be made, so the caller gets nothing and skips.
    if (unshare.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty())
        return std::nullopt;
    const std::optional<QStringList> options = workingOptions(unshare, folder);
    if (!options)
        return std::nullopt;

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVariable), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // After the mount, shift drops the folder, so "$@" is the test executable and the function
    // name. exec then replaces the shell, so the child's exit code is the test run's own.
    child.start(unshare, unshareArguments(*options, kMountScript + QStringLiteral(" && shift && exec \"$@\""),
                                          {folder, QCoreApplication::applicationFilePath(), function}));
    Run run;
    // On a timeout the exit code stays -1 and the output starts with a note; a crashed child also
    // keeps -1.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        run.output = QStringLiteral("the run did not end within 60 s\n");
    } else if (child.exitStatus() == QProcess::NormalExit) {
        run.exitCode = child.exitCode();
    }
    // Output and errors are merged into one channel and read once the child has ended.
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
    // mount runs directly in this process's namespace, so inside a run it affects only that
    // namespace. The result is true only when mount exits 0.
    return QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-o"), QStringLiteral("remount,bind,rw"), folder}) == 0;
}

bool makeSubfolderWritable(const QString& subfolder) {
    const QString folder = folderOfThisRun();
    if (folder.isEmpty() || subfolder.isEmpty())
        return false;
    const QString path = folder + QLatin1Char('/') + subfolder;
    // The subfolder is bound onto itself so it gets a mount of its own, and that mount alone is
    // made writable. The path goes in as $1, so spaces in it are not split.
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,rw \"$1\""),
                              QStringLiteral("sh"), path}) == 0;
}

} // namespace ReadOnlyMount
