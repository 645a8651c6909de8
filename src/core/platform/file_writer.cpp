#include "platform/file_writer.h"

#include "platform/app_exception.h"

#include <QSaveFile>

namespace {
FileWriter*& installed() {
    static FileWriter* writer = nullptr;
    return writer;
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
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("Cannot open file for writing: ") + file.errorString(), path);
    writeContent(file, content);
    if (!file.commit())
        throw FileSystemError(QStringLiteral("Cannot write file: ") + file.errorString(), path);
}

void FileWriter::writeContent(QSaveFile& file, const QByteArray& content) {
    if (file.write(content) != content.size())
        throw FileSystemError(QStringLiteral("Cannot write file: ") + file.errorString(), file.fileName());
}
