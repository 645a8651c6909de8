/*
 * Computes the home screen's content from roster metadata and folders as free functions that keep
 * no state between calls. homeSections builds the All Lists section, one section per user folder
 * in stored order and, optionally, one section per faction derived from catalogue names. Each
 * roster becomes a row with its tile key, points text and subtitle. Sorting goes through
 * compareRosters, which breaks ties with a case-folded name order. The remaining helpers produce
 * menus, confirmation texts, duplicate names, repository links, and the reordered folder or id
 * lists for a move or a drag.
 */
#include "view_models/home_list.h"

#include "services/cost_service.h"
#include "utils/path_utils.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace HomeList {

namespace {

int compareLower(const QString& a, const QString& b) {
    // Lower case first, then UTF-16 code units (QString::compare with case
    // sensitivity compares code units).
    return a.toLower().compare(b.toLower(), Qt::CaseSensitive);
}

int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

// Metadata with an empty id or name is kept out of the all-lists and faction sections; user
// folders check only the id.
bool isListed(const ArmyListMetadata& metadata) {
    return !metadata.id.isEmpty() && !metadata.name.isEmpty();
}

// Takes the second piece when the name holds " - ", so "A - B - C" gives "B" and anything after it
// is dropped. A name starting with " - " gives an empty string.
QString simplifiedFactionName(const QString& catalogueName) {
    static const QString separator = QStringLiteral(" - ");
    if (!catalogueName.contains(separator))
        return catalogueName;
    return catalogueName.split(separator).value(1);
}

// Pieces are appended in a fixed order: faction, then the detachment when set and not empty, then
// " - VT" when the game-system name holds VT, then " - Crusade" when the force name holds Crusade.
// For example, catalogue "A - B" with detachment "D" in a VT system gives "B - D - VT".
QString subtitle(const ArmyListMetadata& metadata) {
    QString text = simplifiedFactionName(metadata.catalogue);
    if (metadata.detachment && !metadata.detachment->isEmpty())
        text += QStringLiteral(" - ") + *metadata.detachment;
    if (metadata.gameSystemName.contains(QLatin1String("VT")))
        text += QStringLiteral(" - VT");
    if (metadata.forceName && metadata.forceName->contains(QLatin1String("Crusade")))
        text += QStringLiteral(" - Crusade");
    return text;
}

QString pointsText(const ArmyListMetadata& metadata) {
    return CostService::instance().getSimpleCostTextFromMetadata(metadata);
}

const QList<SortOption>& sortOptions() {
    static const QList<SortOption> options{
        {QStringLiteral("lastModified"), QStringLiteral("Sort by Last Modified")},
        {QStringLiteral("name"), QStringLiteral("Sort by Name")},
        {QStringLiteral("detachment"), QStringLiteral("Sort by Detachment")},
        {QStringLiteral("faction"), QStringLiteral("Sort by Faction")},
        {QStringLiteral("force"), QStringLiteral("Sort by Force Entry")},
        {QStringLiteral("gameSystem"), QStringLiteral("Sort by Game System")},
    };
    return options;
}

// Returns -1, 0 or 1. Each field key compares case-folded and breaks ties by name, and an unknown
// key sorts by name alone. An absent detachment or force reads as the empty string, so rosters
// without one sort first.
int compareRosters(const ArmyListMetadata& a, const ArmyListMetadata& b, const QString& sortKey) {
    const int byName = sign(compareLower(a.name, b.name));
    auto thenName = [byName](int first) { return first != 0 ? sign(first) : byName; };
    if (sortKey == QLatin1String("detachment"))
        return thenName(compareLower(a.detachment.value_or(QString()), b.detachment.value_or(QString())));
    if (sortKey == QLatin1String("faction"))
        return thenName(compareLower(simplifiedFactionName(a.catalogue), simplifiedFactionName(b.catalogue)));
    if (sortKey == QLatin1String("force"))
        return thenName(compareLower(a.forceName.value_or(QString()), b.forceName.value_or(QString())));
    if (sortKey == QLatin1String("gameSystem"))
        return thenName(compareLower(a.gameSystemName, b.gameSystemName));
    // Newest first. Rosters with no timestamp go after every roster that has one, and two without
    // a timestamp fall back to the name order.
    if (sortKey == QLatin1String("lastModified")) {
        if (a.lastModified && b.lastModified) {
            if (*a.lastModified != *b.lastModified)
                return *a.lastModified > *b.lastModified ? -1 : 1;
            return byName;
        }
        if (a.lastModified)
            return -1;
        if (b.lastModified)
            return 1;
        return byName;
    }
    return byName;
}

QList<ArmyListMetadata> allListsOrder(const QList<ArmyListMetadata>& metadata, const QString& sortKey) {
    QList<ArmyListMetadata> listed;
    listed.reserve(metadata.size());
    for (const ArmyListMetadata& each : metadata) {
        if (isListed(each))
            listed.append(each);
    }
    // stable_sort keeps the input order among rosters that compare equal, such as two with the
    // same name.
    std::stable_sort(listed.begin(), listed.end(), [&sortKey](const auto& a, const auto& b) {
        return compareRosters(a, b, sortKey) < 0;
    });
    return listed;
}

QString incrementTrailingNumber(const QString& name) {
    // Counts back over trailing ASCII digits; a name without any gets " 2".
    qsizetype start = name.size();
    while (start > 0 && name.at(start - 1) >= QLatin1Char('0') && name.at(start - 1) <= QLatin1Char('9'))
        --start;
    if (start == name.size())
        return name + QStringLiteral(" 2");
    // Decimal text arithmetic: no limit on the number of digits.
    QString digits = name.mid(start);
    // Leading zeros are dropped, keeping a single last 0, before adding one with carry. So "List
    // 009" becomes "List 10", "List 99" becomes "List 100", and "List 0" becomes "List 1".
    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() - 1 && digits.at(firstNonZero) == QLatin1Char('0'))
        ++firstNonZero;
    digits = digits.mid(firstNonZero);
    qsizetype i = digits.size() - 1;
    while (i >= 0) {
        if (digits.at(i) == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
            --i;
            continue;
        }
        digits[i] = QChar(digits.at(i).unicode() + 1);
        break;
    }
    if (i < 0)
        digits.prepend(QLatin1Char('1'));
    return name.left(start) + digits;
}

QString proposeDuplicateName(const QString& name, const QList<ArmyListMetadata>& metadata) {
    QSet<QString> taken;
    for (const ArmyListMetadata& each : metadata)
        taken.insert(each.name);
    // Starts from the incremented name, so the copy never keeps the original name even when that
    // name is free. For example, "Army" with "Army 2" taken gives "Army 3".
    QString proposal = incrementTrailingNumber(name);
    // Each step adds one, so this ends after at most |taken| + 1 steps.
    while (taken.contains(proposal))
        proposal = incrementTrailingNumber(proposal);
    return proposal;
}

bool isFactionFolderId(const QString& folderId) {
    return folderId.startsWith(kFactionIdPrefix);
}

QList<MenuEntry> rosterMenu(const QString& folderId) {
    QList<MenuEntry> entries{
        {QStringLiteral("View"), QStringLiteral("view")},
        {QStringLiteral("Duplicate"), QStringLiteral("duplicate")},
        {QStringLiteral("Rename"), QStringLiteral("rename")},
        {QStringLiteral("Edit"), QStringLiteral("edit")},
        {QStringLiteral("Add to Folder"), QStringLiteral("move")},
    };
    // "Remove from Folder" appears only for user folders, because the all folder lists every
    // roster and faction folders come from catalogue names.
    if (folderId != Folder::kAllId && !isFactionFolderId(folderId))
        entries.append({QStringLiteral("Remove from Folder"), QStringLiteral("remove_from_folder")});
    entries.append({QStringLiteral("Delete"), QStringLiteral("delete")});
    return entries;
}

QList<MenuEntry> folderMenu() {
    return {{QStringLiteral("Rename"), QStringLiteral("rename")},
            {QStringLiteral("Delete"), QStringLiteral("delete")}};
}

// Trailing slashes of the base are removed before "/BSData/" is added. An id without "_" links to
// that name. With "_", the first piece names the repository and the second a tree, so "a_b" gives
// "<base>/BSData/a/tree/b"; further pieces are only checked. Any piece failing
// PathUtils::isSafeName gives no link.
std::optional<QString> repositoryLink(const QString& gameSystemId, const QString& webBase) {
    QString base = webBase;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    base += QStringLiteral("/BSData/");
    if (!gameSystemId.contains(QLatin1Char('_'))) {
        if (!PathUtils::isSafeName(gameSystemId))
            return std::nullopt;
        return base + gameSystemId;
    }
    const QStringList pieces = gameSystemId.split(QLatin1Char('_'));
    for (const QString& piece : pieces) {
        if (!PathUtils::isSafeName(piece))
            return std::nullopt;
    }
    return base + pieces.at(0) + QStringLiteral("/tree/") + pieces.at(1);
}

QString gameSystemRequiredText(const QString& gameSystemId) {
    return QStringLiteral("The game system \"") + gameSystemId +
           QStringLiteral("\" is required to open this list. Would you like to download it now?");
}

QString deleteRosterText(const QString& name) {
    return QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"?");
}

QString deleteFolderText(const QString& name) {
    return QStringLiteral("Are you sure you want to delete \"") + name +
           QStringLiteral("\"? All rosters in this folder will remain in \"All Lists\".");
}

RosterRow rosterRow(const ArmyListMetadata& metadata) {
    return RosterRow{kTileKeyPrefix + metadata.id, metadata, metadata.name, pointsText(metadata),
                     subtitle(metadata)};
}

FolderList userFolders(const FolderList& folders) {
    FolderList user;
    for (const auto& folder : folders) {
        if (folder && !folder->isAll())
            user.append(folder);
    }
    return user;
}

// Rosters follow the folder's stored id order, not the metadata order. Ids with no metadata are
// skipped, and metadata with an empty id never matches. For example, ids [b, a, b] give the
// positions b→0 and a→1, so b comes before a.
QList<ArmyListMetadata> userFolderRosters(const Folder& folder, const QList<ArmyListMetadata>& metadata) {
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < folder.armyListIds.size(); ++i) {
        if (!position.contains(folder.armyListIds.at(i)))
            position.insert(folder.armyListIds.at(i), i); // a repeated id keeps its first place
    }
    QList<ArmyListMetadata> rosters;
    for (const ArmyListMetadata& each : metadata) {
        if (!each.id.isEmpty() && position.contains(each.id))
            rosters.append(each);
    }
    std::stable_sort(rosters.begin(), rosters.end(), [&position](const auto& a, const auto& b) {
        return position.value(a.id) < position.value(b.id);
    });
    return rosters;
}

QString factionFolderId(const QString& factionName) {
    return kFactionIdPrefix + factionName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QList<FactionFolder> factionFolders(const QList<ArmyListMetadata>& metadata) {
    QList<FactionFolder> folders;
    QHash<QString, qsizetype> byName;
    for (const ArmyListMetadata& each : metadata) {
        if (!isListed(each))
            continue;
        const QString name = simplifiedFactionName(each.catalogue);
        auto it = byName.constFind(name);
        if (it == byName.constEnd()) {
            // The hash maps a faction name to its index in folders, so each roster joins its
            // folder in one pass, and folders first appear in metadata order until the final sort.
            it = byName.insert(name, folders.size());
            folders.append(FactionFolder{factionFolderId(name), name, {}});
        }
        folders[*it].rosters.append(each);
    }
    for (FactionFolder& folder : folders) {
        std::stable_sort(folder.rosters.begin(), folder.rosters.end(), [](const auto& a, const auto& b) {
            return compareLower(a.name, b.name) < 0;
        });
    }
    // Folders sort by exact, case-sensitive name, while the rosters inside each folder sort
    // case-folded.
    std::stable_sort(folders.begin(), folders.end(), [](const FactionFolder& a, const FactionFolder& b) {
        return a.name.compare(b.name, Qt::CaseSensitive) < 0;
    });
    return folders;
}

QList<HomeSection> homeSections(const QList<ArmyListMetadata>& metadata, const FolderList& folders,
                                bool showFactionFolders, const QString& sortKey) {
    QList<HomeSection> sections;
    HomeSection all;
    all.kind = HomeSection::Kind::AllLists;
    all.key = kAllListsKey;
    all.folderId = Folder::kAllId;
    all.title = Folder::kAllName;
    for (const ArmyListMetadata& each : allListsOrder(metadata, sortKey))
        all.rows.append(rosterRow(each));
    sections.append(std::move(all));

    const FolderList user = userFolders(folders);
    for (qsizetype i = 0; i < user.size(); ++i) {
        const Folder& folder = *user.at(i);
        HomeSection section;
        section.kind = HomeSection::Kind::UserFolder;
        section.key = kFolderKeyPrefix + folder.id;
        section.folderId = folder.id;
        section.title = folder.name;
        // Up is offered to every folder but the first and down to every folder but the last, and
        // neither when there is only one folder.
        section.showUp = user.size() >= 2 && i > 0;
        section.showDown = user.size() >= 2 && i < user.size() - 1;
        section.hasMenu = true;
        section.reorderable = true;
        for (const ArmyListMetadata& each : userFolderRosters(folder, metadata))
            section.rows.append(rosterRow(each));
        sections.append(std::move(section));
    }

    // Faction sections leave hasMenu, reorderable and the arrows unset.
    if (showFactionFolders) {
        for (const FactionFolder& faction : factionFolders(metadata)) {
            HomeSection section;
            section.kind = HomeSection::Kind::FactionFolder;
            section.key = kFolderKeyPrefix + faction.id;
            section.folderId = faction.id;
            section.title = faction.name;
            for (const ArmyListMetadata& each : faction.rosters)
                section.rows.append(rosterRow(each));
            sections.append(std::move(section));
        }
    }
    return sections;
}

// Moves the folder past its nearest user-folder neighbour in the full list, leaving the all folder
// and null entries in place. An unknown id or a move past either end returns the list unchanged.
// For [all, A, B], moving B up removes B and inserts it at A's index, giving [all, B, A].
FolderList movedFolder(const FolderList& folders, const QString& folderId, bool up) {
    const FolderList user = userFolders(folders);
    qsizetype p = -1;
    for (qsizetype i = 0; i < user.size(); ++i) {
        if (user.at(i)->id == folderId) {
            p = i;
            break;
        }
    }
    if (p < 0)
        return folders;
    if (up && p == 0)
        return folders;
    if (!up && p >= user.size() - 1)
        return folders;
    const std::shared_ptr<Folder> moving = user.at(p);
    const std::shared_ptr<Folder> neighbour = user.at(up ? p - 1 : p + 1);
    FolderList result = folders;
    result.removeOne(moving);
    const qsizetype at = result.indexOf(neighbour);
    result.insert(up ? at : at + 1, moving);
    return result;
}

// Maps a drag in the shown list, which may omit stored ids, onto the stored list. newPosition
// counts gaps before removal, so oldPosition and oldPosition + 1 both mean no move. The dragged id
// is reinserted before the stored place of the shown item at newPosition, or after the last shown
// item when dropped at the end. For example, stored [a, x, b, c] with shown [a, b, c] and a moved
// to 3 gives [x, b, c, a].
QStringList reorderedIds(const QStringList& storedIds, const QStringList& shownIds, int oldPosition,
                         int newPosition) {
    if (oldPosition < 0 || oldPosition >= shownIds.size() || newPosition < 0 || newPosition > shownIds.size())
        return storedIds;
    if (newPosition == oldPosition || newPosition == oldPosition + 1)
        return storedIds; // dropped where it stands
    const QString dragged = shownIds.at(oldPosition);
    if (!storedIds.contains(dragged))
        return storedIds;
    QStringList result = storedIds;
    // removeAll also drops every duplicate of the dragged id.
    result.removeAll(dragged);
    if (newPosition < shownIds.size()) {
        const qsizetype at = result.indexOf(shownIds.at(newPosition));
        // If the anchor id is not stored, the original list is returned instead of a partial
        // change.
        if (at < 0)
            return storedIds;
        result.insert(at, dragged);
    } else {
        const qsizetype at = result.indexOf(shownIds.last());
        if (at < 0)
            return storedIds;
        result.insert(at + 1, dragged);
    }
    return result;
}

} // namespace HomeList
