#include "platform/file_writer.h"

#include "platform/app_exception.h"
#include "platform/file_operations.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

FileWriter*& installed() {
    static FileWriter* writer = nullptr;
    return writer;
}

// The reason of the last failed system call: the system's text for errno
// when the call set it, else the device's own text (a failed flush or a
// short write leaves the device with "Unknown error").
QString failureReason(const QSaveFile& file, int code) {
    if (code != 0)
        return qt_error_string(code);
    return file.errorString();
}

} // namespace

FileWriter& FileWriter::instance() {
    static FileWriter plain;
    return installed() ? *installed() : plain;
}

void FileWriter::setInstance(FileWriter* writer) {
    installed() = writer;
}

void FileWriter::writeWhole(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    // Never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        // The save file words some refusals itself ("Existing file ... is
        // not writable"): the system is asked why instead.
        const QString reason = FileOperations::fileWriteBlocker(path).value_or(file.errorString());
        throw FileSystemError(QStringLiteral("Cannot open file for writing: ") + reason, path);
    }
    // Until commit() succeeds the previous file stays as it was: the save
    // file discards its temporary file when it is destroyed uncommitted.
    writeContent(file, content);
    // QSaveFile::commit() flushes its buffer without checking the result, so
    // a small content that stays in the buffer would be committed empty or
    // cut short on a full disk: flush, sync and check the device first.
    errno = 0;
    if (!flushToDisk(file))
        throw FileSystemError(QStringLiteral("Cannot write file: ") + failureReason(file, errno), path);
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot write file: ") + file.errorString(), path);
    if (!file.commit())
        throw FileSystemError(QStringLiteral("Cannot write file: ") + file.errorString(), path);
    committed(path);
}

QStringList FileWriter::interruptedSaveFiles(const QString& directory,
                                             const std::function<bool(const QString& target)>& isTarget) {
    // The save file's temporary name: the target's name, a dot and six
    // letters that Qt draws at random from A-Z and a-z, each on its own, so
    // one save in 32 gets six letters of one case. Every such name may be
    // one of ours; a suffix of any other length or with any other character
    // (a digit, a dash, a letter outside A-Z and a-z) never is.
    constexpr qsizetype kSuffix = 7;
    QStringList found;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.size() <= kSuffix || name[name.size() - kSuffix] != QLatin1Char('.'))
            continue;
        bool letters = true;
        for (qsizetype i = name.size() - kSuffix + 1; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        }
        if (letters && isTarget(name.left(name.size() - kSuffix)))
            found.append(entry.filePath());
    }
    return found;
}

void FileWriter::writeContent(QSaveFile& file, const QByteArray& content) {
    // A write the system cut short (a full disk takes what fits) is not a
    // failure of its own: the rest is written again, and the write that can
    // store nothing more fails with the system's reason.
    qint64 done = 0;
    while (done < content.size()) {
        errno = 0;
        const qint64 written = file.write(content.constData() + done, content.size() - done);
        if (written <= 0) {
            const int code = errno;
            throw FileSystemError(QStringLiteral("Cannot write file: ") + failureReason(file, code),
                                  file.fileName());
        }
        done += written;
    }
}

void FileWriter::committed(const QString&) {}

bool FileWriter::flushToDisk(QSaveFile& file) {
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    // The data reaches the disk before the rename: a full disk found only
    // when the blocks are written back fails here, not after the commit
    // (whose own sync ignores errors and then finds nothing left to do).
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return false;
#endif
    return true;
}
