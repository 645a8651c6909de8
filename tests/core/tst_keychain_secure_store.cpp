// The keychain backend against a real Secret Service: the test starts a
// private D-Bus session with an unlocked gnome-keyring (in a scratch home
// folder) and runs this executable again inside it.
#include "platform/secure_store_backend.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Set only in the child's environment. main checks it to run the in-session steps instead of the
// test.
const char* const kChildVariable = "VANTREL_KEYCHAIN_CHILD";
// The child prints this first. If it is missing from the output, the session never reached this
// executable, which the parent tells apart from a failed round trip.
const char* const kChildStarted = "keychain child started";
// Exit code of the session script when the keyring daemon does not start.
constexpr int kDaemonDidNotStart = 77;

// Inside the keyring session: the store's self-test, then a write, read and
// delete through the store over the keychain backend. Returns the exit code.
int runInsideSession() {
    // Flushed at once so the marker reaches the parent's captured output even if the child later
    // hangs or crashes.
    std::printf("%s\n", kChildStarted);
    std::fflush(stdout);
    QStringList problems;
    RecordingLog log;
    SecureStorageService store(createKeychainSecureStoreBackend(QStringLiteral("VantrelKeychainTest")));
    const QString value = QStringLiteral("dummy-keychain-value-%1").arg(QCoreApplication::applicationPid());

    // Each step waits up to 30 seconds. A failure is recorded and the later steps still run, so
    // one run reports every problem.
    auto init = startTask(store.init());
    if (!waitUntilDone(init, 30000))
        problems << QStringLiteral("the self-test did not finish");
    // The self-test is judged from the log: it must report that it passed and must not have logged
    // "but continuing".
    if (log.mentions(QStringLiteral("but continuing")) ||
        !log.mentions(QStringLiteral("Secure storage test passed")))
        problems << QStringLiteral("the self-test failed: ") + log.lines.join(QStringLiteral(" / "));

    auto write = startTask(store.saveAllListsSortBy(value));
    if (!waitUntilDone(write, 30000) || write->error)
        problems << QStringLiteral("write failed: ") + write->errorMessage();
    auto read = startTask(store.getAllListsSortBy());
    // read->value is an optional around an optional. The outer level means a result arrived, the
    // inner one means a stored value, hence the comparison with optional(value).
    if (!waitUntilDone(read, 30000) || read->error || !read->value ||
        *read->value != std::optional<QString>(value))
        problems << QStringLiteral("read did not give the written value back: ") + read->errorMessage();
    auto removeAll = startTask(store.deleteAll());
    if (!waitUntilDone(removeAll, 30000) || removeAll->error)
        problems << QStringLiteral("delete failed: ") + removeAll->errorMessage();
    auto gone = startTask(store.getAllListsSortBy());
    // After deleteAll, the read must still succeed, with an empty inner optional.
    if (!waitUntilDone(gone, 30000) || gone->error || !gone->value || gone->value->has_value())
        problems << QStringLiteral("the value is still there after deleting it");

    for (const QString& problem : problems)
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    // The parent process treats exit code 0 as a passed round trip.
    return problems.isEmpty() ? 0 : 1;
}

} // namespace

class TestKeychainSecureStore : public QObject {
    Q_OBJECT
private slots:
    void writesReadsAndDeletesThroughTheSystemKeyring() {
        const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        // Without either program the test is skipped rather than failed.
        if (session.isEmpty() || daemon.isEmpty())
            QSKIP(
                "dbus-run-session or gnome-keyring-daemon is not installed (scripts/setup.sh installs them)");

        QTemporaryDir home;
        QVERIFY(home.isValid());
        // XDG_RUNTIME_DIR points here. The XDG base directory rules expect that folder to be
        // accessible by its owner only.
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        // With the address removed, the child cannot reach the user's own session bus.
        // dbus-run-session supplies a fresh one.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        // The keyring is created and unlocked with a throw-away password read
        // from standard input; the daemon goes away with the session.
        const QString script =
            QStringLiteral(
                "printf '%s' vantrel-scratch-keyring | \"$1\" --unlock --components=secrets >/dev/null "
                "|| exit %1; exec \"$2\"")
                .arg(kDaemonDidNotStart);
        QProcess process;
        process.setProcessEnvironment(environment);
        // After "--", dbus-run-session runs /bin/sh -c with the script. "keyring-session" becomes
        // $0, the daemon $1 and this executable $2, which the script execs once the keyring is
        // unlocked.
        process.start(session,
                      {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                       QStringLiteral("keyring-session"), daemon, QCoreApplication::applicationFilePath()});
        QVERIFY2(process.waitForFinished(120000), "the keyring session did not finish within 2 minutes");
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        // No marker means the child never ran. Exit code kDaemonDidNotStart points to the daemon,
        // any other code to the bus, and either case skips instead of failing.
        if (!output.contains(QLatin1String(kChildStarted))) {
            const QString why = process.exitCode() == kDaemonDidNotStart
                                    ? QStringLiteral("gnome-keyring-daemon could not start")
                                    : QStringLiteral("the D-Bus session could not start");
            QSKIP(qPrintable(why + QStringLiteral(": ") + errors.trimmed()));
        }
        // The child's stderr lists its problems, so it goes into the failure message.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(QStringLiteral("keychain round trip failed: ") + errors.trimmed()));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The child runs the session steps and exits with their code, never starting QtTest.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runInsideSession();
    TestKeychainSecureStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_secure_store.moc"
