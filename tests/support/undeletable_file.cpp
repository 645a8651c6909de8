#include "undeletable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {
bool runChattr(const QString& flag, const QString& path) {
    const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    if (chattr.isEmpty())
        return false;
    QProcess process;
    process.start(chattr, {flag, path});
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

ChangeLock::ChangeLock(const QString& folder, const QString& path) : m_folder(folder), m_path(path) {
    if (::geteuid() != 0) {
        if (QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            m_mode = Mode::ReadOnlyFolder;
    } else if (runChattr(QStringLiteral("+i"), path)) {
        m_mode = Mode::Immutable;
    }
}

void ChangeLock::release() {
    switch (m_mode) {
    case Mode::ReadOnlyFolder:
        QFile::setPermissions(m_folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        break;
    case Mode::Immutable:
        runChattr(QStringLiteral("-i"), m_path);
        break;
    case Mode::None:
        break;
    }
    m_mode = Mode::None;
}

UndeletableFile::UndeletableFile(const QString& path) : m_lock(QFileInfo(path).absolutePath(), path) {}

UnwritableFolder::UnwritableFolder(const QString& path) : m_lock(path, path) {
    if (!active())
        return;
    QFile probe(path + QStringLiteral("/.write-probe"));
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Still writable: of no use to the test.
        probe.close();
        probe.remove();
        m_lock.release();
        return;
    }
    m_reason = probe.errorString();
}
