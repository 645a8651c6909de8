#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QSaveFile;

// Every file that is replaced whole goes through FileWriter::instance(). The
// content goes to a temporary file beside the target (QSaveFile) and replaces
// the target only once it is complete, so a failed or interrupted write leaves
// the previous file whole.
class FileWriter {
public:
    virtual ~FileWriter() = default;

    // Replaces the file at `path` with `content`. Every step is checked: each
    // write for its full length, the flush of the buffer and the sync to the
    // disk, the device's error, and the commit. Throws FileSystemError when
    // any of them fails (a full or read-only disk included); the previous
    // file is then left byte for byte as it was.
    void writeWhole(const QString& path, const QByteArray& content);

    // The temporary files that whole-file saves left in `directory` when they
    // were interrupted (the process killed before the commit): plain files
    // named "<target>.XXXXXX" (six letters A-Z or a-z in any mix of case:
    // every name the save file can give, so also a ".backup" beside a
    // target) whose <target> `isTarget` accepts. Paths, sorted by name.
    static QStringList interruptedSaveFiles(const QString& directory,
                                            const std::function<bool(const QString& target)>& isTarget);

    // The writer everyone uses; the plain one unless a test installed another.
    static FileWriter& instance();
    // Installs a writer (nullptr restores the plain one). The caller keeps ownership.
    static void setInstance(FileWriter* writer);

protected:
    // Writes the content into the open save file; throws on failure. Tests
    // override it to fail a write or to stop one half-way.
    virtual void writeContent(QSaveFile& file, const QByteArray& content);
    // Flushes what is buffered and syncs it to the disk; false when either
    // fails (errno tells why).
    virtual bool flushToDisk(QSaveFile& file);
    // Called once the file at `path` has been replaced. Tests override it to
    // see the disk as a stop right after this write would leave it.
    virtual void committed(const QString& path);
};

// Installs a writer for the lifetime of the guard.
class ScopedFileWriter {
public:
    explicit ScopedFileWriter(FileWriter* writer) { FileWriter::setInstance(writer); }
    ~ScopedFileWriter() { FileWriter::setInstance(nullptr); }
    ScopedFileWriter(const ScopedFileWriter&) = delete;
    ScopedFileWriter& operator=(const ScopedFileWriter&) = delete;
};
