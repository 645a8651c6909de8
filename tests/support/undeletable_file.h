#pragma once

#include <QString>

// Keeps a path from change for its lifetime (or until `release`): for an
// ordinary user `folder` is made read-only, for the super-user `path` is
// given the immutable flag (chattr). `active()` is false when that does not
// work here.
class ChangeLock {
public:
    ChangeLock(const QString& folder, const QString& path);
    ~ChangeLock() { release(); }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    bool active() const { return m_mode != Mode::None; }
    void release();

private:
    enum class Mode { None, ReadOnlyFolder, Immutable };
    QString m_folder;
    QString m_path;
    Mode m_mode = Mode::None;
};

// Makes a file impossible to delete for its lifetime: its folder read-only
// for an ordinary user, the immutable flag (chattr) for the super-user.
// `active()` is false when neither works here (the test then skips).
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& path);
    bool active() const { return m_lock.active(); }

private:
    ChangeLock m_lock;
};

// Makes a folder one in which no file can be made or removed, for its
// lifetime: read-only for an ordinary user, the immutable flag (chattr) for
// the super-user. `active()` is false when neither works here (the test then
// skips). `systemReason()` is what the system answers when a file is made in
// it ("Permission denied", "Operation not permitted"), asked by the test
// itself, so a test compares the text it shows with the system's own.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path);
    bool active() const { return m_lock.active(); }
    QString systemReason() const { return m_reason; }

private:
    ChangeLock m_lock;
    QString m_reason;
};
