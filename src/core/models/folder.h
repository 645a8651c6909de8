#pragma once

#include "models/common_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A user-made group of rosters: a name and an ordered list of roster ids. A
// roster may stand in several folders. The folder "all" ("All Lists") stands
// for every roster; it is made on demand and never written to the folder file.
//
// Folder records are shared (std::shared_ptr) between the controller and the
// synchronisation service, so a change to a record is seen by both at once.
class Folder {
public:
    static constexpr QLatin1String kAllId{"all"};
    static constexpr QLatin1String kAllName{"All Lists"};

    Folder() = default;
    Folder(QString id, QString name, QStringList armyListIds = {})
        : id(std::move(id)), name(std::move(name)), armyListIds(std::move(armyListIds)) {}

    QString id;
    QString name;
    QStringList armyListIds;

    bool isAll() const { return id == kAllId; }

    // {"id", "name", "armyListIds"} in this order; the ids always as an array.
    OrderedJson toJson() const;
    // Strict: "id" and "name" must be texts, "armyListIds" an array of texts
    // when present (missing or null reads as empty). Throws AppException for a
    // value that is not an object or a member of the wrong kind.
    static Folder fromJson(const OrderedJson& json);

    // Appends the id unless the folder already holds it.
    void addArmyListId(const QString& armyListId);
    // Removes the first occurrence; writes the ids before and after to the
    // console. Does nothing for a folder without ids.
    void removeArmyListId(const QString& armyListId);
    // Moves the id to `index` of the list without it (0 to the number of other
    // ids; an index outside is clamped to that range). An id the folder does
    // not hold changes nothing.
    void reorderList(const QString& armyListId, qsizetype index);
};

using FolderList = QList<std::shared_ptr<Folder>>;

// The folder file ("folders.json"): one compact JSON array of the folders in
// order, leaving out "all". Empty text, white space only and an empty array
// all mean no folders.
namespace FolderFile {
inline constexpr QLatin1String kFileName{"folders.json"};
// The older file of the "All Lists" order; never read, deleted on sight.
inline constexpr QLatin1String kLegacyOrderFileName{"all_lists_order.json"};

QByteArray encode(const FolderList& folders);
// Throws AppException when the text is not a JSON array of folder objects.
// Empty or white-space-only text gives no folders.
FolderList decode(const QByteArray& utf8);
} // namespace FolderFile
