#pragma once

#include "models/army_list.h"
#include "models/folder.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the home screen's list, without widgets: the order of the
// All Lists section, the faction and user folder sections, the texts of a
// roster tile, the menu of a tile, the proposed name of a copy, the folder
// order and the drag reorder, and the repository link of a game system. The
// screen only draws the rows these functions give and forwards clicks.
namespace HomeList {

// Key of the All Lists section (its open or closed state survives rebuilds).
inline constexpr QLatin1String kAllListsKey{"all_lists_folder"};
// Prefix of the key of a folder section ("folder_<folder id>").
inline constexpr QLatin1String kFolderKeyPrefix{"folder_"};
// Prefix of a tile's key ("list_<roster id>").
inline constexpr QLatin1String kTileKeyPrefix{"list_"};
// Prefix of a faction folder's id.
inline constexpr QLatin1String kFactionIdPrefix{"faction_"};

// A summary with a non-empty id and name; only these are listed in All Lists
// and the faction folders.
bool isListed(const ArmyListMetadata& metadata);

// The second piece of the catalogue name split at every " - ", else the
// whole name ("Imperium - Space Marines" gives "Space Marines").
QString simplifiedFactionName(const QString& catalogueName);
// Faction, " - <detachment>" when present, " - VT" when the game-system id
// holds "VT", " - Crusade" when the force name holds "Crusade".
QString subtitle(const ArmyListMetadata& metadata);
// "<points> pts".
QString pointsText(const ArmyListMetadata& metadata);

// The six sort keys with their menu texts, in menu order.
struct SortOption {
    QString key;
    QString text;
};
const QList<SortOption>& sortOptions();
// Negative, zero or positive as `a` sorts before, with or after `b` under
// the key (lower-case texts by UTF-16 code units; unknown keys sort by name).
int compareRosters(const ArmyListMetadata& a, const ArmyListMetadata& b, const QString& sortKey);
// The listed rosters in All Lists order (a sorted copy; ties keep their order).
QList<ArmyListMetadata> allListsOrder(const QList<ArmyListMetadata>& metadata, const QString& sortKey);

// The name with its trailing decimal number N replaced by N + 1 (no leading
// zeros, any length), else the name followed by " 2".
QString incrementTrailingNumber(const QString& name);
// The name proposed for a copy: incremented until no summary has it.
QString proposeDuplicateName(const QString& name, const QList<ArmyListMetadata>& metadata);

// One entry of a roster tile's menu.
struct MenuEntry {
    QString text;
    QString value;
};
// "Remove from Folder" is left out for "all" and faction folders.
QList<MenuEntry> rosterMenu(const QString& folderId);
bool isFactionFolderId(const QString& folderId);
// The two entries of a user folder's menu.
QList<MenuEntry> folderMenu();

// The repository web page of a game-system id under `webBase`:
// "<webBase>/BSData/<id>" without "_", else
// "<webBase>/BSData/<first piece>/tree/<second piece>". Nothing when a piece
// is not a plain name.
std::optional<QString> repositoryLink(const QString& gameSystemId, const QString& webBase);

// The question asked when a roster's game system is missing.
QString gameSystemRequiredText(const QString& gameSystemId);
QString deleteRosterText(const QString& name);
QString deleteFolderText(const QString& name);

// ---- Sections

struct RosterRow {
    QString key; // "list_<id>"
    ArmyListMetadata metadata;
    QString title;
    QString points;
    QString subtitle;
};

struct HomeSection {
    enum class Kind { AllLists, UserFolder, FactionFolder };
    Kind kind = Kind::AllLists;
    QString key;      // "all_lists_folder" or "folder_<id>"
    QString folderId; // "all", the user folder's id or "faction_<name>"
    QString title;
    bool showUp = false;
    bool showDown = false;
    bool hasMenu = false;
    bool reorderable = false;
    QList<RosterRow> rows;
};

RosterRow rosterRow(const ArmyListMetadata& metadata);

// The user folders (every folder but "all"), in order.
FolderList userFolders(const FolderList& folders);
// The summaries of a user folder in the order of its ids (summaries with an
// empty name too); summaries not in it are left out.
QList<ArmyListMetadata> userFolderRosters(const Folder& folder, const QList<ArmyListMetadata>& metadata);

struct FactionFolder {
    QString id;   // "faction_" + the name in lower case, blanks as "_"
    QString name; // the simplified faction name
    QList<ArmyListMetadata> rosters; // by lower-case name
};
// The faction folders of the listed rosters, ordered by name (case-sensitive).
QList<FactionFolder> factionFolders(const QList<ArmyListMetadata>& metadata);
QString factionFolderId(const QString& factionName);

// All Lists, one section per user folder, then (when shown) the faction folders.
QList<HomeSection> homeSections(const QList<ArmyListMetadata>& metadata, const FolderList& folders,
                                bool showFactionFolders, const QString& sortKey);

// ---- Folder order and drag reorder

// The folder list with the user folder `folderId` moved one place among the
// user folders (before the previous one, or after the next one); "all" keeps
// its place. Unchanged when it cannot move.
FolderList movedFolder(const FolderList& folders, const QString& folderId, bool up);

// The stored ids after dragging the tile shown at `oldPosition` to the drop
// position `newPosition` (both counted in `shownIds`, the section's display
// order before the move; a drop below the last tile is shownIds.size()). The
// dragged id goes just before the id shown at the drop position (after the
// last shown id for a drop below the last tile); stored ids not shown keep
// their places. Unchanged for positions out of range.
QStringList reorderedIds(const QStringList& storedIds, const QStringList& shownIds, int oldPosition,
                         int newPosition);

} // namespace HomeList
