#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Roster archives (".rosz"): ZIP files holding the roster XML as one ".ros"
// entry, written and read through libzip in memory.
namespace RosterArchive {

// An archive with one entry `entryName` holding `content`: a regular file,
// mode 0644, modified at `modified`. Empty when the archive cannot be made.
QByteArray build(const QString& entryName, const QByteArray& content, const QDateTime& modified);

struct Entry {
    QString name;
    QByteArray content;
    quint32 mode = 0;  // the Unix permission bits, when the entry carries them
    QDateTime modified;
};

// Every entry of an archive, or none when the bytes are not a ZIP archive
// (or an entry cannot be read). Entries above `maxEntryBytes` are refused.
std::optional<QList<Entry>> read(const QByteArray& archive, qint64 maxEntryBytes = 64 * 1024 * 1024);

} // namespace RosterArchive
