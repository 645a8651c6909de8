#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Every file that is replaced whole goes through FileWriter::instance(). The
// content goes to a temporary file beside the target (QSaveFile) and replaces
// the target only once it is complete, so a failed or interrupted write leaves
// the previous file whole.
class FileWriter {
public:
    virtual ~FileWriter() = default;

    // Replaces the file at `path` with `content`. Throws FileSystemError when
    // the file cannot be opened, written or committed; the previous file is
    // then left as it was.
    void writeWhole(const QString& path, const QByteArray& content);

    // The writer everyone uses; the plain one unless a test installed another.
    static FileWriter& instance();
    // Installs a writer (nullptr restores the plain one). The caller keeps ownership.
    static void setInstance(FileWriter* writer);

protected:
    // Writes the content into the open save file; throws on failure. Tests
    // override it to fail a write or to stop one half-way.
    virtual void writeContent(QSaveFile& file, const QByteArray& content);
};

// Installs a writer for the lifetime of the guard.
class ScopedFileWriter {
public:
    explicit ScopedFileWriter(FileWriter* writer) { FileWriter::setInstance(writer); }
    ~ScopedFileWriter() { FileWriter::setInstance(nullptr); }
    ScopedFileWriter(const ScopedFileWriter&) = delete;
    ScopedFileWriter& operator=(const ScopedFileWriter&) = delete;
};
