#pragma once

#include <QString>

// Makes a file impossible to delete for its lifetime: its folder read-only
// for an ordinary user, the immutable flag (chattr) for the super-user.
// `active()` is false when neither works here (the test then skips).
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& path);
    ~UndeletableFile();
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    bool active() const { return m_mode != Mode::None; }

private:
    enum class Mode { None, ReadOnlyFolder, Immutable };
    QString m_path;
    Mode m_mode = Mode::None;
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
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool active() const { return m_mode != Mode::None; }
    QString systemReason() const { return m_reason; }

private:
    enum class Mode { None, ReadOnly, Immutable };
    void restore();
    QString m_path;
    Mode m_mode = Mode::None;
    QString m_reason;
};
