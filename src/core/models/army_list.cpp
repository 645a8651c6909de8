/*
 * Builds and edits roster data: process-unique ids, "::"-joined entry paths that record where a
 * selection came from, the selection tree, forces, rosters, and the summary kept for each roster.
 * Selections and forces own their children through unique_ptr in an ordered list. Insert returns a
 * raw pointer that stays valid only while the tree holds the child, and take hands ownership back
 * to the caller. A Selection keeps its children's parent pointers and its own has-selections flag
 * in step with insertions, while a Force only holds its top-level selections. Summaries copy a
 * roster's fields and derive the detachment and force name from the first force.
 */
#include "models/army_list.h"

#include "platform/app_exception.h"
#include "platform/roster_dialogs.h"
#include "utils/time_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

// --- Ids ----------------------------------------------------------------------

namespace {

// The digits of base 36, indexed by value from 0 to 35.
constexpr char kBase36[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Four base-36 digits give 1,679,616 possible suffixes for each time part.
constexpr quint32 kSuffixes = 36 * 36 * 36 * 36;

// A suffix is never drawn twice for one time part, so no id repeats within
// the process even when thousands are made in one millisecond (as long as the
// clock does not return to an earlier millisecond).
struct IdState {
    // Guards both fields below across threads.
    QMutex mutex;
    // The time part of the last id made.
    int64_t millis = 0;
    // The suffixes already drawn for that time part.
    QSet<quint32> suffixes;
};

IdState& idState() {
    // A function-local static, built once on first use with thread-safe initialisation.
    static IdState state;
    return state;
}

} // namespace

// The id is the time part in lowercase base 36, a dash, two suffix digits, a dash and two more,
// with the suffix written least significant digit first. Example: suffix 37 gives the digits "1",
// "1", "0", "0", so the id ends in "-11-00".
QString generateUniqueId() {
    const int64_t now =
        std::chrono::duration_cast<Milliseconds>(Clock::instance().now().time_since_epoch()).count();
    IdState& state = idState();
    QMutexLocker lock(&state.mutex);
    if (now != state.millis) {
        state.millis = now;
        state.suffixes.clear();
    } else if (quint32(state.suffixes.size()) >= kSuffixes) {
        ++state.millis;
        state.suffixes.clear();
    }
    quint32 suffix = 0;
    // Draws again until the suffix is unused. This ends because the set always holds fewer than
    // kSuffixes entries.
    do {
        suffix = QRandomGenerator::global()->bounded(kSuffixes);
    } while (state.suffixes.contains(suffix));
    state.suffixes.insert(suffix);

    QString id = QString::number(state.millis, 36);
    id += QLatin1Char('-');
    id += QLatin1Char(kBase36[suffix % 36]);
    id += QLatin1Char(kBase36[(suffix / 36) % 36]);
    id += QLatin1Char('-');
    id += QLatin1Char(kBase36[(suffix / 1296) % 36]);
    id += QLatin1Char(kBase36[(suffix / 46656) % 36]);
    return id;
}

QString generateUniqueId(const std::function<bool(const QString&)>& isTaken) {
    // Each try calls the generator above; after 10,000 taken ids it throws AppException.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const QString id = generateUniqueId();
        if (!isTaken(id))
            return id;
    }
    throw AppException(QStringLiteral("No unused id could be found"));
}

QString generateUnusedArmyListId(const QString& armyListsDirectory) {
    const QDir directory(armyListsDirectory);
    return generateUniqueId([&](const QString& id) {
        // An id counts as taken when "<id>.xml" already exists in the directory.
        return QFileInfo::exists(directory.filePath(id + QStringLiteral(".xml")));
    });
}

// --- Entry paths --------------------------------------------------------------

QString EntryPath::topLevel(const QString& entryLinkId, const QString& entryId) {
    // Example: link "L" and entry "E" give "L::E"; an empty link gives "::E".
    return entryLinkId + QStringLiteral("::") + entryId;
}

// An empty link adds no segment: parent "L::E" and entry "F" give "L::E::F", while link "K" gives
// "L::E::K::F".
QString EntryPath::child(const QString& parentPath, const QString& entryLinkId, const QString& entryId) {
    QString path = parentPath + QStringLiteral("::");
    if (!entryLinkId.isEmpty())
        path += entryLinkId + QStringLiteral("::");
    return path + entryId;
}

// Without a parent path, the bare group id is returned. With a parent, an empty group id gives an
// empty path rather than a trailing "::".
QString EntryPath::childGroup(const std::optional<QString>& parentGroupPath, const QString& groupId) {
    if (!parentGroupPath)
        return groupId;
    if (groupId.isEmpty())
        return QString();
    return *parentGroupPath + QStringLiteral("::") + groupId;
}

QString EntryPath::lastSegment(const QString& path) {
    // Splits at the last "::": "a::b::c" gives "c", and a path without "::" comes back whole.
    const qsizetype separator = path.lastIndexOf(QStringLiteral("::"));
    return separator < 0 ? path : path.mid(separator + 2);
}

// --- Categories, cost limits ----------------------------------------------------

Category Category::fromCategoryLink(const CategoryLink& link) {
    // Copies the link's primary flag, target id, id and name; the last two members start empty.
    return Category{link.primary, link.targetId, link.id, link.name, {}, {}};
}

OrderedJson CostLimit::toJson() const {
    // The value is written as a JSON string, not a number.
    return OrderedJson{
        {"id", id.toStdString()}, {"name", name.toStdString()}, {"value", value.toStdString()}};
}

// --- Selections -----------------------------------------------------------------

Selection::Selection(QString id, QString name, QString entryId, int64_t number)
    : id(std::move(id)), name(std::move(name)), entryId(std::move(entryId)), number(number) {}

Selection::~Selection() = default;

// Called on every insertion, so the child's parent points here and this selection reports having
// children.
void Selection::adopt(Selection* child) {
    child->m_parent = this;
    m_hasSelections = true;
}

namespace {

Selection* insertChild(Selection::Children& children, qsizetype index, std::unique_ptr<Selection> child) {
    Selection* raw = child.get();
    // Out-of-range indexes are clamped: -2 inserts at the front, and anything past the end
    // appends.
    index = std::clamp<qsizetype>(index, 0, qsizetype(children.size()));
    children.insert(children.begin() + index, std::move(child));
    return raw;
}

std::unique_ptr<Selection> takeChild(Selection::Children& children, const Selection* child) {
    // Found by pointer identity among direct children only. A selection elsewhere in the tree
    // gives null and leaves the list unchanged.
    const auto it =
        std::find_if(children.begin(), children.end(),
                     [child](const std::unique_ptr<Selection>& held) { return held.get() == child; });
    if (it == children.end())
        return nullptr;
    std::unique_ptr<Selection> taken = std::move(*it);
    children.erase(it);
    return taken;
}

} // namespace

Selection* Selection::appendSelection(std::unique_ptr<Selection> child) {
    // Appending is inserting at the current size, so the child is adopted as well.
    return insertSelection(qsizetype(m_selections.size()), std::move(child));
}

Selection* Selection::insertSelection(qsizetype index, std::unique_ptr<Selection> child) {
    Selection* raw = insertChild(m_selections, index, std::move(child));
    adopt(raw);
    return raw;
}

std::unique_ptr<Selection> Selection::takeSelection(const Selection* child) {
    std::unique_ptr<Selection> taken = takeChild(m_selections, child);
    // The taken child no longer points to this selection as its parent, and its own subtree goes
    // with it.
    if (taken)
        taken->m_parent = nullptr;
    return taken;
}

void Selection::resetSelections(bool present) {
    // Destroys all children. The flag is set from the argument, so a selection can report having
    // children while holding none.
    m_selections.clear();
    m_hasSelections = present;
}

// --- Forces -----------------------------------------------------------------------

Force::Force(QString id, QString name, QString catalogueId, QString catalogueName, QString catalogueRevision)
    : id(std::move(id)), name(std::move(name)), catalogueId(std::move(catalogueId)),
      catalogueName(std::move(catalogueName)), catalogueRevision(std::move(catalogueRevision)) {}

Selection* Force::appendSelection(std::unique_ptr<Selection> selection) {
    // Unlike a Selection, a Force inserts without adopting, so the parent pointer of a top-level
    // selection is left as it was.
    return insertChild(m_selections, qsizetype(m_selections.size()), std::move(selection));
}

Selection* Force::insertSelection(qsizetype index, std::unique_ptr<Selection> selection) {
    return insertChild(m_selections, index, std::move(selection));
}

std::unique_ptr<Selection> Force::takeSelection(const Selection* selection) {
    return takeChild(m_selections, selection);
}

void Force::removeSelection(const Selection* selection) {
    // The taken selection is destroyed when the returned pointer is discarded; an unknown
    // selection changes nothing.
    takeSelection(selection);
}

void Force::showListNotesDialog() const {
    RosterDialogs::instance().showListNotesDialog();
}

// --- Rosters ------------------------------------------------------------------------

ArmyList::ArmyList(QString id, QString name, QString gameSystemId, QList<std::shared_ptr<Force>> forces)
    : id(std::move(id)), name(std::move(name)), gameSystemId(std::move(gameSystemId)),
      m_forces(std::move(forces)) {}

ArmyList ArmyList::copyWith(const Changes& changes) const {
    ArmyList copy(*this);
    if (changes.id)
        copy.id = *changes.id;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.gameSystemName)
        copy.gameSystemName = *changes.gameSystemName;
    // The configuration is reset to its default on every copy, whether or not any change is given.
    copy.configuration = ArmyListConfiguration();
    return copy;
}

std::optional<QString> ArmyList::detachment() const {
    if (m_forces.isEmpty())
        return std::nullopt;
    // Only the first force is read. The first top-level selection whose name contains "Detachment"
    // (case-sensitive) decides the result: its first child's name, or nothing when it has no
    // children, even if a later selection also matches.
    for (const auto& selection : m_forces.first()->selections()) {
        if (!selection->name.contains(QLatin1String("Detachment")))
            continue;
        if (selection->selections().empty())
            return std::nullopt;
        return selection->selections().front()->name;
    }
    return std::nullopt;
}

std::optional<QString> ArmyList::forceName() const {
    if (m_forces.isEmpty())
        return std::nullopt;
    return m_forces.first()->name;
}

// --- Summaries ------------------------------------------------------------------------

ArmyListMetadata ArmyListMetadata::fromArmyList(const ArmyList& armyList) {
    ArmyListMetadata metadata;
    metadata.id = armyList.id;
    metadata.name = armyList.name;
    metadata.catalogue = armyList.catalogue;
    metadata.gameSystemName = armyList.gameSystemName;
    metadata.points = armyList.points;
    // The detachment and force name are derived from the roster's forces at this moment;
    // lastModified is left at its default here.
    metadata.detachment = armyList.detachment();
    metadata.forceName = armyList.forceName();
    return metadata;
}

ArmyListMetadata ArmyListMetadata::copyWith(const Changes& changes) const {
    // Only fields set in the changes are replaced; unlike ArmyList::copyWith, nothing is reset.
    ArmyListMetadata copy = *this;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.gameSystemName)
        copy.gameSystemName = *changes.gameSystemName;
    if (changes.lastModified)
        copy.lastModified = *changes.lastModified;
    return copy;
}

namespace {

OrderedJson optionalText(const std::optional<QString>& text) {
    // Missing text becomes JSON null, not an empty string.
    return text ? OrderedJson(text->toStdString()) : OrderedJson(nullptr);
}

} // namespace

OrderedJson ArmyListMetadata::toJson() const {
    // lastModified is written as an ISO UTC string through isoUtc, or as null when unset.
    return OrderedJson{
        {"id", id.toStdString()},
        {"name", name.toStdString()},
        {"catalogue", catalogue.toStdString()},
        {"gameSystemName", gameSystemName.toStdString()},
        {"points", points},
        {"detachment", optionalText(detachment)},
        {"forceName", optionalText(forceName)},
        {"lastModified",
         lastModified ? OrderedJson(isoUtc(*lastModified).toStdString()) : OrderedJson(nullptr)},
    };
}
