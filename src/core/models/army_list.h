#pragma once

#include "models/common_models.h"
#include "platform/clock.h"
#include "utils/ordered_map.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The roster model: a roster (`ArmyList`), its forces, the tree of selections
// of each force, categories, cost limits, and the roster summary
// (`ArmyListMetadata`). Unlike game data these records change: the rules
// engine and the roster edits change selections in place.
//
// Selections are identities: each force and each selection owns its child
// selections (`std::unique_ptr`), so a selection keeps its address for as
// long as it stays in the tree, and knows its parent. Nothing compares
// selections by value.

using CounterMap = OrderedMap<int64_t>;
using NoteMap = OrderedMap<QString>;

// A new id `<t>-<a>-<b>`: t the current time in milliseconds in base 36, a and
// b two base-36 characters each, drawn from the process-wide generator. No id
// is handed out twice within one process.
QString generateUniqueId();
// The same, drawn again while `isTaken` says the id is in use (for instance a
// roster file of that name exists).
QString generateUniqueId(const std::function<bool(const QString&)>& isTaken);
// A new roster id whose file `<armyListsDirectory>/<id>.xml` does not exist.
QString generateUnusedArmyListId(const QString& armyListsDirectory);

// Entry paths and entry-group paths: "::"-joined ids from the unit down.
struct EntryPath {
    // A top-level selection: the link id (empty without a link), "::", the entry id.
    static QString topLevel(const QString& entryLinkId, const QString& entryId);
    // A child: the parent's path, then the link id and "::" when the link id
    // is not empty, then the entry id.
    static QString child(const QString& parentPath, const QString& entryLinkId, const QString& entryId);
    // A child added for a group: the group id when the parent has no group
    // path; the parent's path, "::" and the group id when it has one and the
    // group id is not empty; the empty text when the group id is empty.
    static QString childGroup(const std::optional<QString>& parentGroupPath, const QString& groupId);
    // The last "::" segment (the whole text when there is none).
    static QString lastSegment(const QString& path);
};

class Category {
public:
    bool primary = false;
    QString entryId; // the category entry
    QString id;      // the category link it came from
    QString name;
    SharedList<Rule> rules;
    ProfileList profiles;

    static Category fromCategoryLink(const CategoryLink& link);
    static Category fromXml(const pugi::xml_node& element);
};

class CostLimit {
public:
    QString id;
    QString name;
    QString value;
    OrderedJson toJson() const;
};

class Selection {
public:
    using Children = std::vector<std::unique_ptr<Selection>>;

    Selection(QString id, QString name, QString entryId, int64_t number);
    ~Selection();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    QString id;
    QString name;
    QString entryId; // the entry path
    int64_t number = 0;
    std::optional<QString> type;
    std::optional<QList<Category>> categories;
    std::optional<ProfileList> profiles;
    std::optional<SharedList<Cost>> costs;
    std::optional<QString> publicationId;
    std::optional<QString> page;
    std::optional<SharedList<InfoLink>> infoLinks;
    std::optional<SharedList<Constraint>> constraints;
    std::optional<SharedList<Rule>> rules;
    std::optional<QString> entryGroupId; // the entry-group path
    std::optional<bool> isHidden;        // set only by the rules engine; true means hidden
    std::optional<QString> notes;
    std::optional<QString> attached; // id of the unit this one is attached to
    std::optional<CounterMap> counters;
    std::optional<bool> deployed;

    // Child selections (absent until set or appended to).
    bool hasSelections() const { return m_hasSelections; }
    const Children& selections() const { return m_selections; }
    Selection* parent() const { return m_parent; }
    Selection* appendSelection(std::unique_ptr<Selection> child);
    Selection* insertSelection(qsizetype index, std::unique_ptr<Selection> child);
    // Removes the child (the same record); gives it back, or null when it is not a child.
    std::unique_ptr<Selection> takeSelection(const Selection* child);
    // Makes the child list present and empty (true) or absent (false).
    void resetSelections(bool present);

    // --- Edits -------------------------------------------------------------
    // Counter names are cleaned (50 characters, no line feeds); a name that
    // cleans to nothing changes nothing.
    void setCounter(const QString& name, int64_t value);
    void incrementCounter(const QString& name);
    void decrementCounter(const QString& name);
    // Removes the counter stored under exactly that name.
    void removeCounter(const QString& name);
    void duplicateCounter(const QString& name);
    // Notes are cleaned (1000 characters, line feeds kept).
    void setNotes(const QString& text);
    // The name is cleaned (50 characters); an empty result is stored too.
    void rename(const QString& newName);
    void toggleDeployed();
    // A copy of this selection and its whole subtree with new ids at every
    // level; characteristics are copied too, so the copy's profiles change
    // without touching this selection's.
    std::unique_ptr<Selection> clone() const;
    // Removes every direct child whose entry path ends in that entry id.
    void removeSelectionFromSelection(const QString& entryId);
    // Removes every direct child whose entry-group path ends in that group id.
    void clearSelections(const QString& groupId);

private:
    void adopt(Selection* child);

    Children m_selections;
    bool m_hasSelections = false;
    Selection* m_parent = nullptr;
};

class Force {
public:
    Force(QString id, QString name, QString catalogueId, QString catalogueName, QString catalogueRevision);
    Force(const Force&) = delete;
    Force& operator=(const Force&) = delete;

    QString id; // the force entry's id (not unique)
    QString name;
    QString catalogueId;
    QString catalogueName;
    QString catalogueRevision;

    // The top-level selections (units), in display order. Top-level
    // selections have no parent.
    const Selection::Children& selections() const { return m_selections; }
    Selection* appendSelection(std::unique_ptr<Selection> selection);
    Selection* insertSelection(qsizetype index, std::unique_ptr<Selection> selection);
    std::unique_ptr<Selection> takeSelection(const Selection* selection);
    // Removes that selection record (not an equal one); anything else changes nothing.
    void removeSelection(const Selection* selection);
    // Opens the roster notes dialog (RosterDialogs) on the controller's
    // current roster; it edits the roster's named notes, not this force.
    // Returns at once.
    void showListNotesDialog() const;

private:
    Selection::Children m_selections;
};

// A record of two texts and a flag that nothing reads and the roster file
// does not store.
struct ArmyListConfiguration {
    QString firstText;
    QString secondText;
    bool flag = true;
};

class RosterForceAccess;

class ArmyList {
public:
    ArmyList(QString id, QString name, QString gameSystemId, QList<std::shared_ptr<Force>> forces = {});
    ArmyList(ArmyList&&) = default;
    ArmyList& operator=(ArmyList&&) = default;

    QString id;
    QString name;
    QString gameSystemId;
    QString gameSystemName; // the downloaded game system, <repository>_<branch>
    QString gameSystemRevision;
    QString battleScribeVersion;
    QList<CostLimit> costLimits;
    QString catalogue;
    ArmyListConfiguration configuration;
    int64_t points = 0;
    std::optional<NoteMap> notes;       // absent rather than empty
    std::optional<CounterMap> counters; // absent rather than empty

    // The roster's forces, read only; the forces themselves are the roster's
    // own records. Forces are added only by the rules engine's force building.
    const QList<std::shared_ptr<Force>>& forces() const { return m_forces; }

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> gameSystemName{};
    };
    // A new roster holding the same forces, cost limits and values, with its
    // own copies of the note and counter maps and the default configuration.
    ArmyList copyWith(const Changes& changes) const;

    // The name of the first child of the first selection of the first force
    // whose name holds "Detachment"; none when there is no such selection or
    // it has no children (later selections are not tried).
    std::optional<QString> detachment() const;
    // The first force's name; none without forces.
    std::optional<QString> forceName() const;

    // --- Edits of named notes and counters ----------------------------------
    // Names are cleaned (50 characters, no line feeds), note texts too (1000
    // characters, line feeds kept); the empty cleaned name is a name too.
    void setNamedNote(const QString& name, const QString& text);
    void removeNamedNote(const QString& name);
    void duplicateNamedNote(const QString& name);
    void setCounter(const QString& name, int64_t value);
    void incrementCounter(const QString& name);
    void decrementCounter(const QString& name);
    void removeCounter(const QString& name);
    void duplicateCounter(const QString& name);

private:
    friend class RosterForceAccess;
    ArmyList(const ArmyList&) = default;

    QList<std::shared_ptr<Force>> m_forces;
};

// The one way to add a force to an existing roster: the rules engine's force
// building (`addForceFromEntry`) uses it; nothing else adds forces.
class RosterForceAccess {
public:
    static void appendForce(ArmyList& armyList, std::shared_ptr<Force> force) {
        armyList.m_forces.append(std::move(force));
    }
};

class ArmyListMetadata {
public:
    QString id;
    QString name;
    QString catalogue;
    QString gameSystemName;
    int64_t points = 0;
    std::optional<QString> detachment;
    std::optional<QString> forceName;
    std::optional<TimePoint> lastModified;

    // The summary of a roster; no last-modified time.
    static ArmyListMetadata fromArmyList(const ArmyList& armyList);

    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> gameSystemName{};
        std::optional<TimePoint> lastModified{};
    };
    ArmyListMetadata copyWith(const Changes& changes) const;

    // All eight keys in order; absent values are null; the time in UTC as
    // ISO-8601 with the designator Z.
    OrderedJson toJson() const;
};
