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

UndeletableFile::UndeletableFile(const QString& path) : m_path(path) {
    if (::geteuid() != 0) {
        const QString folder = QFileInfo(path).absolutePath();
        if (QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            m_mode = Mode::ReadOnlyFolder;
        return;
    }
    if (runChattr(QStringLiteral("+i"), path))
        m_mode = Mode::Immutable;
}

UndeletableFile::~UndeletableFile() {
    switch (m_mode) {
    case Mode::ReadOnlyFolder:
        QFile::setPermissions(QFileInfo(m_path).absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        break;
    case Mode::Immutable:
        runChattr(QStringLiteral("-i"), m_path);
        break;
    case Mode::None:
        break;
    }
}

UnwritableFolder::UnwritableFolder(const QString& path) : m_path(path) {
    if (::geteuid() != 0) {
        if (QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            m_mode = Mode::ReadOnly;
    } else if (runChattr(QStringLiteral("+i"), path)) {
        m_mode = Mode::Immutable;
    }
    if (!active())
        return;
    QFile probe(path + QStringLiteral("/.write-probe"));
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Still writable: of no use to the test.
        probe.close();
        probe.remove();
        restore();
        return;
    }
    m_reason = probe.errorString();
}

UnwritableFolder::~UnwritableFolder() {
    restore();
}

void UnwritableFolder::restore() {
    switch (m_mode) {
    case Mode::ReadOnly:
        QFile::setPermissions(m_path,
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
