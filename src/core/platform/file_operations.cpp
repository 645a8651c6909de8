/*
 * Wraps folder and file changes so that each reports a failure as the system's error text and
 * returns an empty optional on success. On Unix the checks and removals use POSIX calls directly,
 * and the blocker functions only probe: they change nothing, except where a refused call is itself
 * the probe. On other systems the blockers report nothing, and Qt or std::filesystem does the
 * work. makeFolder and removeFolder go through std::filesystem with error codes, never exceptions.
 */
#include "platform/file_operations.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Converts through the local 8-bit encoding, so std::filesystem sees the same bytes as the POSIX
// calls below.
fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

std::optional<QString> reasonOf(const std::error_code& error) {
    if (!error)
        return std::nullopt;
    return FileOperations::systemReason(error.value());
}

// Removes `path` and what it holds, as much as can be removed; keeps the
// first failure in `first`.
void removeTree(const fs::path& path, std::error_code& first) {
    // symlink_status looks at a link itself, so a link to a folder is removed as a file and its
    // target is left alone. A path that is already gone is not a failure.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory && !first)
            first = error;
        return;
    }
    if (fs::is_directory(status)) {
        // Entries are collected first and removed after the listing ends, so the directory never
        // changes under its iterator. A listing error still leaves the collected entries to be
        // removed.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error && !first)
            first = error;
        for (const fs::path& entry : entries)
            removeTree(entry, first);
    }
    // The folder is removed last, once emptied. If a removal inside it failed, the first reason is
    // kept, and the folder's own failed removal adds nothing.
    error.clear();
    fs::remove(path, error);
    if (error && error != std::errc::no_such_file_or_directory && !first)
        first = error;
}

#ifdef Q_OS_UNIX
// The system's reason when it refuses `native` the access `mode` (as
// access() asks it); nothing when it grants it.
std::optional<QString> accessBlocker(const QByteArray& native, int mode) {
    if (::access(native.constData(), mode) != 0)
        return FileOperations::systemReason(errno);
    return std::nullopt;
}
#endif

} // namespace

namespace FileOperations {

QString systemReason(int code) {
    return qt_error_string(code);
}

std::optional<QString> folderWriteBlocker(const QString& folder) {
#ifdef Q_OS_UNIX
    return accessBlocker(QFile::encodeName(folder), W_OK | X_OK);
#else
    Q_UNUSED(folder);
    return std::nullopt;
#endif
}

std::optional<QString> folderReadBlocker(const QString& folder) {
#ifdef Q_OS_UNIX
    // Opened as a listing opens it: the answer is the listing's, also where
    // access() would answer for other rights than this process has.
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return systemReason(errno);
    ::close(handle);
    return std::nullopt;
#else
    Q_UNUSED(folder);
    return std::nullopt;
#endif
}

std::optional<QString> fileRemovalBlocker(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat judges a link in place of the file as the link that unlink would remove; when nothing
    // is there, nothing blocks.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<QString>(systemReason(errno));
    if (const std::optional<QString> folder = folderWriteBlocker(QFileInfo(path).absolutePath()))
        return folder;
    // A folder is never removed by unlink(): asking it is harmless, and its
    // answer is the removal's.
    if (S_ISDIR(info.st_mode) && ::unlink(native.constData()) != 0)
        return systemReason(errno);
#else
    Q_UNUSED(path);
#endif
    return std::nullopt;
}

std::optional<QString> fileWriteBlocker(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<QString>(systemReason(errno));
    // stat follows links, so a folder at the end of one is opened for writing, and the failing
    // open gives the system's reason.
    if (S_ISDIR(info.st_mode)) {
        const int handle = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        if (handle < 0)
            return systemReason(errno);
        ::close(handle);
        return std::nullopt;
    }
    return accessBlocker(native, W_OK);
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

std::optional<QString> makeFolder(const QString& path) {
    std::error_code error;
    // A folder that already exists is no error here.
    fs::create_directories(nativePath(path), error);
    return reasonOf(error);
}

std::optional<QString> removeFolder(const QString& path) {
    std::error_code first;
    removeTree(nativePath(path), first);
    return reasonOf(first);
}

std::optional<QString> removeFile(const QString& path) {
#ifdef Q_OS_UNIX
    // ENOENT counts as success, since there is nothing left to remove.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return systemReason(errno);
    return std::nullopt;
#else
    QFile file(path);
    if (!file.exists() || file.remove())
        return std::nullopt;
    return file.errorString();
#endif
}

std::optional<QString> rename(const QString& from, const QString& to) {
#ifdef Q_OS_LINUX
    // Never over something already there.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same call that renames.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // EINVAL or ENOSYS means the flag or the call is unsupported there; any other error is the
    // rename's own reason.
    if (errno != EINVAL && errno != ENOSYS)
        return systemReason(errno);
    // A file system without that flag: looked for first, then renamed.
    struct stat info {};
    if (::lstat(target.constData(), &info) == 0)
        return systemReason(EEXIST);
    if (::rename(source.constData(), target.constData()) != 0)
        return systemReason(errno);
    return std::nullopt;
#else
    QFile file(from);
    return file.rename(to) ? std::nullopt : std::optional<QString>(file.errorString());
#endif
}

} // namespace FileOperations
