#include "undeletable_file.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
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

// The first word of this thread's capability sets (it holds the ones that
// read and write past permissions); false when they cannot be read.
bool readCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

// Sets this thread's effective capabilities (first word) to `effective`.
bool setEffectiveCapabilities(unsigned effective) {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (!readCapabilities(data))
        return false;
    data[0].effective = effective;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned kReadPastPermissions = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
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

UnlistableFolder::UnlistableFolder(const QString& path) : m_path(path) {
    m_permissionsTaken = QFile::setPermissions(path, QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!m_permissionsTaken)
        return;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (readCapabilities(data) && (data[0].effective & kReadPastPermissions)) {
        m_effective = data[0].effective;
        m_capabilitiesTaken = setEffectiveCapabilities(m_effective & ~kReadPastPermissions);
    }
    if (DIR* listing = ::opendir(QFile::encodeName(path).constData())) {
        // Still listable: of no use to the test.
        ::closedir(listing);
        release();
        return;
    }
    m_reason = qt_error_string(errno);
    m_active = true;
}

void UnlistableFolder::release() {
    if (m_capabilitiesTaken)
        setEffectiveCapabilities(m_effective);
    if (m_permissionsTaken)
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_capabilitiesTaken = false;
    m_permissionsTaken = false;
    m_active = false;
}
