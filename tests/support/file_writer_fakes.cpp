#include "file_writer_fakes.h"

#include "platform/app_exception.h"

#include <QSaveFile>

void FaultyFileWriter::writeContent(QSaveFile& file, const QByteArray& content) {
    writes.append(file.fileName());
    const bool failPath = !failPathsContaining.isEmpty() && file.fileName().contains(failPathsContaining);
    if (failPath || failNext > 0) {
        if (!failPath)
            --failNext;
        throw FileSystemError(QStringLiteral("Disk full"), file.fileName());
    }
    if (interruptNext > 0) {
        --interruptNext;
        file.write(content.left(content.size() / 2));
        file.flush();
        throw FileSystemError(QStringLiteral("Write interrupted"), file.fileName());
    }
    FileWriter::writeContent(file, content);
}
