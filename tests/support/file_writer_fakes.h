#pragma once

#include "platform/file_writer.h"

#include <QStringList>

// A file writer that fails chosen writes through the real save-file path,
// installed for its lifetime:
//  - failNext: the next writes throw before any byte is written;
//  - interruptNext: the next writes stop half-way (half the bytes written,
//    then the write dies before it is committed), as a crash or a full disk
//    would leave them;
//  - failPathsContaining: every write to a path holding this text throws;
//  - failSyncOfPathsContaining: every write to a path holding this text
//    writes its bytes, then its sync to the disk fails with an I/O error
//    (EIO), as a failing disk reports it.
class FaultyFileWriter final : public FileWriter {
public:
    FaultyFileWriter() { FileWriter::setInstance(this); }
    ~FaultyFileWriter() override { FileWriter::setInstance(nullptr); }
    FaultyFileWriter(const FaultyFileWriter&) = delete;
    FaultyFileWriter& operator=(const FaultyFileWriter&) = delete;

    int failNext = 0;
    int interruptNext = 0;
    QString failPathsContaining;
    QString failSyncOfPathsContaining;
    // Paths of every write asked for, in order.
    QStringList writes;

protected:
    void writeContent(QSaveFile& file, const QByteArray& content) override;
    bool flushToDisk(QSaveFile& file) override;
};

// A full disk without privileges: for the guard's lifetime no file of this
// process can grow past `bytes` (the process's file-size limit; writing past
// it fails with "File too large", as writing to a full disk fails), so a
// save that does not fit fails at its write or at its flush. Only on Linux;
// `isAvailable()` tells.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    static bool isAvailable();

private:
    quint64 m_previous = 0;
    bool m_set = false;
};
