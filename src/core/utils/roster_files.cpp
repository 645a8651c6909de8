/*
 * Maps roster ids to files in one folder and checks ids and file names. It reads a roster file
 * only as far as its closing tag and decodes bytes as strict UTF-8. filePath checks the id both
 * before and after building the path, and both failures throw the same AppException.
 */
#include "utils/roster_files.h"

#include "platform/app_exception.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace RosterFiles {

QString directory(const QString& appDataDirectory) {
    return QDir(appDataDirectory).filePath(kDirectoryName);
}

bool isSafeFileId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return id != QLatin1String(".") && id != QLatin1String("..") && pattern.match(id).hasMatch();
}

bool isImportableId(const QString& id) {
    // Unlike isSafeFileId, this refuses "." and bounds the length, so "a.b" is a safe file id but
    // not importable.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

bool isRosterFileName(const QString& fileName) {
    // ".xml" leaves an empty id and "..xml" leaves ".", so neither is a roster file name.
    return fileName.endsWith(kExtension) && isSafeFileId(fileName.chopped(kExtension.size()));
}

QString filePath(const QString& directory, const QString& id) {
    if (!isSafeFileId(id))
        throw AppException(QStringLiteral("Invalid roster id: ") + id);
    const QString folder = QDir::cleanPath(QDir(directory).absolutePath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + id + kExtension);
    // After cleaning, the path must start with the folder and hold no further "/". For id "a.b" it
    // is "<folder>/a.b.xml".
    if (!path.startsWith(folder + QLatin1Char('/')) || path.indexOf(QLatin1Char('/'), folder.size() + 1) >= 0)
        throw AppException(QStringLiteral("Invalid roster id: ") + id);
    return path;
}

RosterPrefix readUntilRosterEnd(const QString& path, qint64 chunkSize, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    const QByteArray end(kRosterEnd.data(), kRosterEnd.size());
    RosterPrefix prefix;
    while (true) {
        const QByteArray chunk = file.read(chunkSize);
        // An empty piece with no error is the end of the file: found stays false and the bytes
        // read so far are returned.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw FileSystemError(QStringLiteral("Cannot read file: ") + file.errorString(), path);
            return prefix;
        }
        // "</roster>" may start in the previous piece: look from just before it.
        const qsizetype from = std::max<qsizetype>(0, prefix.bytes.size() - (end.size() - 1));
        prefix.bytes.append(chunk);
        const qsizetype at = prefix.bytes.indexOf(end, from);
        if (at >= 0) {
            prefix.bytes.truncate(at + end.size());
            prefix.found = true;
            return prefix;
        }
        // The limit is checked only after searching, so a tag in the piece that crosses maxBytes
        // is still found. Past the limit, the bytes are dropped and found stays false.
        if (prefix.bytes.size() > maxBytes) {
            prefix.bytes.clear();
            return prefix;
        }
    }
}

QString decodeUtf8(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppException(QStringLiteral("The file is not valid UTF-8 text"));
    return text;
}

} // namespace RosterFiles
