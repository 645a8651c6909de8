#include "unreadable_path.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace {

#ifdef Q_OS_LINUX
constexpr uid_t kNobody = 65534;
constexpr quint32 kOverridePowers = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Sets this thread's effective powers with or without those that pass over
// file permissions; false when the system refuses.
bool setOverridePowers(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= data[0].permitted & kOverridePowers;
    else
        data[0].effective &= ~kOverridePowers;
    return ::syscall(SYS_capset, &header, data) == 0;
}
#endif

} // namespace

UnreadablePath::UnreadablePath(const QString& path) : m_path(path), m_permissions(QFile::permissions(path)) {
    if (!QFile::setPermissions(path, QFileDevice::Permissions()))
        return;
    m_changed = true;
#ifdef Q_OS_LINUX
    if (::geteuid() == 0) {
        if (!setOverridePowers(false)) {
            release();
            return;
        }
        m_powersLeftOut = true;
        // A check that asks with the real user (access()) is made with all
        // the super-user's powers: for it the real user is another one.
        if (::setresuid(kNobody, uid_t(-1), uid_t(-1)) != 0) {
            release();
            return;
        }
        m_realUserChanged = true;
    }
#endif
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (descriptor >= 0) {
        // Still readable: of no use to the test.
        ::close(descriptor);
        release();
        return;
    }
    m_reason = qt_error_string(errno);
    m_active = true;
}

void UnreadablePath::release() {
#ifdef Q_OS_LINUX
    if (m_realUserChanged && ::setresuid(0, uid_t(-1), uid_t(-1)) != 0)
        qFatal("the real user could not be set back");
    if (m_powersLeftOut)
        setOverridePowers(true);
#endif
    m_realUserChanged = false;
    m_powersLeftOut = false;
    if (m_changed)
        QFile::setPermissions(m_path, m_permissions);
    m_changed = false;
    m_active = false;
}
