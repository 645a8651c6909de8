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
