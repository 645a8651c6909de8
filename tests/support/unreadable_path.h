#pragma once

#include <QFileDevice>
#include <QString>

// Makes a file or folder unreadable for its lifetime: its permissions are
// taken away, and for the super-user, whom permissions do not bind, the
// powers that pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are
// left out of this thread's effective set until the end (threads started
// meanwhile go without them too), and the real user is another one (a
// check asked with the real user, as access() is, has the super-user's
// powers whole). `active()` is false when that does not
// work here (the test then skips). `systemReason()` is what the system
// answers when the test itself opens the path for reading ("Permission
// denied"), so a test compares the text it shows with the system's own.
class UnreadablePath {
public:
    explicit UnreadablePath(const QString& path);
    ~UnreadablePath() { release(); }
    UnreadablePath(const UnreadablePath&) = delete;
    UnreadablePath& operator=(const UnreadablePath&) = delete;

    bool active() const { return m_active; }
    QString systemReason() const { return m_reason; }
    void release();

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_changed = false;
    bool m_powersLeftOut = false;
    bool m_realUserChanged = false;
    bool m_active = false;
    QString m_reason;
};
