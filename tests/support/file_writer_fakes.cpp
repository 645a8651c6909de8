/*
 * Injects write and sync failures into the file-writing path, and on Linux caps the process's file
 * size so real writes hit a size error. Both take effect in their constructors and are undone in
 * their destructors.
 */
#include "file_writer_fakes.h"

#include "platform/app_exception.h"

#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

void FaultyFileWriter::writeContent(QSaveFile& file, const QByteArray& content) {
    // Recorded first, so failed and interrupted writes also appear in writes.
    writes.append(file.fileName());
    const bool failPath = !failPathsContaining.isEmpty() && file.fileName().contains(failPathsContaining);
    if (failPath || failNext > 0) {
        // A path match fails the write without using up failNext.
        if (!failPath)
            --failNext;
        throw FileSystemError(QStringLiteral("Disk full"), file.fileName());
    }
    if (interruptNext > 0) {
        --interruptNext;
        // Half, rounded down (7 bytes write 3), flushed so they reach the file before the throw.
        file.write(content.left(content.size() / 2));
        file.flush();
        throw FileSystemError(QStringLiteral("Write interrupted"), file.fileName());
    }
    FileWriter::writeContent(file, content);
}

bool FaultyFileWriter::flushToDisk(QSaveFile& file) {
    if (!failSyncOfPathsContaining.isEmpty() && file.fileName().contains(failSyncOfPathsContaining)) {
        file.flush();
        // Buffered bytes reach the file, then the sync reports EIO.
        errno = EIO;
        return false;
    }
    return FileWriter::flushToDisk(file);
}

bool FileSizeLimit::isAvailable() {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
#ifdef Q_OS_LINUX
    // Writing past the limit raises SIGXFSZ, which would end the process;
    // ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("getrlimit failed");
    // Only the soft limit changes; the previous one is kept for the destructor to restore.
    m_previous = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("setrlimit failed");
    m_set = true;
#else
    Q_UNUSED(bytes);
#endif
}

FileSizeLimit::~FileSizeLimit() {
#ifdef Q_OS_LINUX
    if (!m_set)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_previous);
    setrlimit(RLIMIT_FSIZE, &limit);
#endif
}
