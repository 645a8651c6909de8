/*
 * Turns folder records into JSON and back, and edits a folder's ordered roster ids.
 * Folder::fromJson reads one object strictly. FolderFile::decode parses the whole file text into
 * an array and passes each element to fromJson, so one bad element fails the whole file.
 * FolderFile::encode writes the folders in list order and leaves out the folder that isAll picks
 * by id. The id editors keep the list's order.
 */
#include "models/folder.h"

#include "platform/app_exception.h"
#include "platform/console.h"

#include <algorithm>

namespace {

// Formats ids for the console lines: ["a", "b"] gives "[a, b]".
QString idList(const QStringList& ids) {
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A missing key or any non-string value, null included, throws, so "id" and "name" are required,
// unlike "armyListIds".
QString textMember(const OrderedJson& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw AppException(QStringLiteral("Folder member \"%1\" must be a text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

OrderedJson Folder::toJson() const {
    OrderedJson ids = OrderedJson::array();
    for (const QString& armyListId : armyListIds)
        ids.push_back(armyListId.toStdString());
    return OrderedJson{
        {"id", id.toStdString()}, {"name", name.toStdString()}, {"armyListIds", std::move(ids)}};
}

Folder Folder::fromJson(const OrderedJson& json) {
    if (!json.is_object())
        throw AppException(QStringLiteral("A folder must be a JSON object"));
    // "id" is read before "name", so when both are wrong the error names "id".
    Folder folder(textMember(json, "id"), textMember(json, "name"));
    const auto ids = json.find("armyListIds");
    // A missing or null member keeps the constructor's empty list.
    if (ids == json.end() || ids->is_null())
        return folder;
    if (!ids->is_array())
        throw AppException(QStringLiteral("Folder member \"armyListIds\" must be a list of texts"));
    // Appends without checking for duplicates; one non-text element throws, so no partial folder
    // is returned.
    for (const OrderedJson& armyListId : *ids) {
        if (!armyListId.is_string())
            throw AppException(QStringLiteral("Folder member \"armyListIds\" must be a list of texts"));
        folder.armyListIds.append(QString::fromStdString(armyListId.get<std::string>()));
    }
    return folder;
}

void Folder::addArmyListId(const QString& armyListId) {
    // Keeps ids unique only for ids added here.
    if (!armyListIds.contains(armyListId))
        armyListIds.append(armyListId);
}

void Folder::removeArmyListId(const QString& armyListId) {
    // An empty folder returns before any console line is written.
    if (armyListIds.isEmpty())
        return;
    Console::write(QStringLiteral("Before removal: ") + idList(armyListIds));
    // Only the first occurrence goes; the console lines are written even when the id is absent,
    // and then both show the same list.
    armyListIds.removeOne(armyListId);
    Console::write(QStringLiteral("After removal: ") + idList(armyListIds));
}

void Folder::reorderList(const QString& armyListId, qsizetype index) {
    // The id is removed first, so the index counts positions in the list without it; an absent id
    // returns with nothing changed.
    if (!armyListIds.removeOne(armyListId))
        return;
    // Example: ids [a, b, c] and reorderList("a", 5): removal gives [b, c], 5 clamps to 2, and the
    // result is [b, c, a]; an index of -1 clamps to 0.
    armyListIds.insert(std::clamp<qsizetype>(index, 0, armyListIds.size()), armyListId);
}

namespace FolderFile {

QByteArray encode(const FolderList& folders) {
    OrderedJson array = OrderedJson::array();
    for (const auto& folder : folders) {
        if (!folder->isAll())
            array.push_back(folder->toJson());
    }
    return QByteArray::fromStdString(array.dump());
}

FolderList decode(const QByteArray& utf8) {
    FolderList folders;
    // Empty or white-space-only text returns no folders without being handed to the parser.
    if (utf8.trimmed().isEmpty())
        return folders;
    OrderedJson json;
    try {
        // Parser errors become AppException carrying the parser's message.
        json = OrderedJson::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const std::exception& e) {
        throw AppException(QStringLiteral("The folder file is not valid JSON: ") +
                           QString::fromUtf8(e.what()));
    }
    if (!json.is_array())
        throw AppException(QStringLiteral("The folder file must hold a JSON array"));
    for (const OrderedJson& element : json)
        folders.append(std::make_shared<Folder>(Folder::fromJson(element)));
    return folders;
}

} // namespace FolderFile
