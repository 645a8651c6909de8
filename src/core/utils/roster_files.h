#pragma once

#include <QByteArray>
#include <QString>

// Where roster files live and how their names are made: the folder
// "<app data>/army_lists", one file "<id>.xml" per roster. An id never chooses
// a path on its own: it must be a plain file name, and the path made from it
// must stay inside the folder.
namespace RosterFiles {

inline constexpr QLatin1String kDirectoryName{"army_lists"};
inline constexpr QLatin1String kExtension{".xml"};
// The end of a roster document; the listing reads a file only up to it.
inline constexpr QLatin1String kRosterEnd{"</roster>"};

// "<appDataDirectory>/army_lists".
QString directory(const QString& appDataDirectory);

// True for an id that may name a roster file: letters, digits, ".", "_" and
// "-" only, and not "." or "..".
bool isSafeFileId(const QString& id);
// True for an id that an imported roster may carry: 1 to 64 letters, digits,
// "_" or "-".
bool isImportableId(const QString& id);

// True for the name of a roster file: "<id>.xml" with a safe file id. The
// listing reads only these.
bool isRosterFileName(const QString& fileName);

// "<directory>/<id>.xml". Throws AppException when the id is not a safe file
// id or the cleaned path would leave the folder.
QString filePath(const QString& directory, const QString& id);

// Reads a roster file from its start in pieces of `chunkSize` bytes and stops
// as soon as the bytes read hold "</roster>"; returns the bytes up to and
// including it. Returns nothing when the file ends first or holds more than
// `maxBytes` bytes before it. Throws FileSystemError when the file cannot be
// opened or read.
struct RosterPrefix {
    bool found = false;
    QByteArray bytes;
};
RosterPrefix readUntilRosterEnd(const QString& path, qint64 chunkSize, qint64 maxBytes);

// Strict UTF-8: throws AppException for bytes that are not valid UTF-8. A
// leading byte-order mark is dropped.
QString decodeUtf8(const QByteArray& bytes);

} // namespace RosterFiles
