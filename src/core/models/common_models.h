#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace pugi {
class xml_node;
}

// Records of the game data: selection entries, groups, links, categories,
// rules, info groups, costs, constraints, modifiers, conditions, repeats and
// profiles. They are read once from game-system and catalogue files and never
// changed afterwards: they are held as `std::shared_ptr<const T>` and shared
// by every index, entry and selection that uses them. A change is a new record
// made by `copyWith`, which shares every list it is not given (lists are
// implicitly shared, so copying one costs a reference count). Equality is
// identity: compare the pointers.
//
// The element readers (`fromXml`) are defined with the file readers in
// parsers/common_models_parser.cpp, which also holds the shared list readers.
// They read an element of a parsed tree (`pugi::xml_node`) or one met by the
// one-pass scan (`XmlSupport::PlainElement`); both forms are built there.

template <typename T> using Shared = std::shared_ptr<const T>;
template <typename T> using SharedList = QList<std::shared_ptr<const T>>;

using OrderedJson = nlohmann::ordered_json;

class Condition;
class ConditionGroup;
class Repeat;
class Modifier;
class ModifierGroup;

// --- Modifiers, conditions, repeats ---------------------------------------

class Condition {
public:
    QString field;
    QString scope;
    int64_t value = 0;
    bool shared = false;
    bool includeChildSelections = false;
    QString childId;
    QString type;

    template <typename Element> static Shared<Condition> fromXml(const Element& element);
};

class ConditionGroup {
public:
    QString type; // empty, never absent
    SharedList<Condition> conditions;
    SharedList<ConditionGroup> conditionGroups;

    template <typename Element> static Shared<ConditionGroup> fromXml(const Element& element);
};

class Repeat {
public:
    int64_t value = 0;
    QString field;
    QString scope;
    QString childId;
    bool shared = false;
    bool roundUp = false;
    bool includeChildSelections = true; // true when the attribute is missing

    template <typename Element> static Shared<Repeat> fromXml(const Element& element);
};

class Modifier {
public:
    QString type;
    QString value;
    QString field;
    SharedList<Condition> conditions;
    SharedList<ConditionGroup> conditionGroups;
    std::optional<SharedList<Repeat>> repeats; // from the first `repeats` child only
    std::optional<QString> affects;
    std::optional<QString> scope;
    std::optional<QString> join;

    template <typename Element> static Shared<Modifier> fromXml(const Element& element);
};

class ModifierGroup {
public:
    std::optional<QString> type; // absent (not empty) when the file has none
    SharedList<Modifier> modifiers;
    SharedList<Condition> conditions;
    SharedList<ConditionGroup> conditionGroups;

    template <typename Element> static Shared<ModifierGroup> fromXml(const Element& element);
};

// --- Profiles --------------------------------------------------------------
// Profiles and characteristics are shared by game data and rosters. A game-data
// profile is held const; a roster selection holds its own deep copies, whose
// characteristics the profile modifiers change in place.

class Characteristic {
public:
    QString name;
    QString typeId;
    QString value;
    bool isModified = false;

    // `value` is the element's whole text; `isModified` is read unless
    // `sharedForm` (the items of `sharedProfiles`), where it stays false.
    template <typename Element>
    static std::shared_ptr<Characteristic> fromXml(const Element& element, bool sharedForm = false);
    OrderedJson toJson() const;
};

using CharacteristicList = QList<std::shared_ptr<Characteristic>>;

class Profile {
public:
    QString name;
    QString typeId;
    QString typeName;
    bool hidden = false;
    QString id;
    CharacteristicList characteristics;
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups;
    bool isModified = false;

    struct Changes {
        std::optional<QString> name{};
        std::optional<CharacteristicList> characteristics{};
        std::optional<SharedList<Modifier>> modifiers{};
    };
    // A new profile with the given values; lists not given are shared, so the
    // characteristic records are the same as this profile's.
    std::shared_ptr<Profile> copyWith(const Changes& changes) const;
    // A copy that is safe to change: new characteristic records (not
    // modified), the same modifiers and modifier groups, not modified.
    std::shared_ptr<Profile> deepCopy() const;

    template <typename Element>
    static std::shared_ptr<Profile> fromXml(const Element& element, bool sharedForm = false);
};

using ProfileList = QList<std::shared_ptr<Profile>>;

// --- Entries, links, categories, rules, costs, constraints ------------------

class Cost {
public:
    QString name;
    QString typeId;
    QString value; // text; the points rule parses it

    Shared<Cost> copyWith() const { return std::make_shared<const Cost>(*this); }
    OrderedJson toJson() const;
    template <typename Element> static Shared<Cost> fromXml(const Element& element);
};

class Constraint {
public:
    QString type;
    int64_t value = 0; // negative means unlimited (as written in the data)
    QString field;
    QString scope;
    bool shared = false;
    QString id;
    bool includeChildSelections = false;

    struct Changes {
        std::optional<QString> type{};
        std::optional<int64_t> value{};
        std::optional<QString> field{};
        std::optional<QString> scope{};
        std::optional<bool> shared{};
        std::optional<QString> id{};
        std::optional<bool> includeChildSelections{};
    };
    Shared<Constraint> copyWith(const Changes& changes) const;

    template <typename Element> static Shared<Constraint> fromXml(const Element& element);
};

class CategoryLink {
public:
    QString targetId;
    QString id;
    bool primary = false;
    QString name;

    OrderedJson toJson() const;
    template <typename Element> static Shared<CategoryLink> fromXml(const Element& element);
};

class CategoryEntry {
public:
    QString id;
    QString name;
    bool hidden = false;
    SharedList<Constraint> constraints;
    SharedList<Modifier> modifiers;

    OrderedJson toJson() const; // id, name, hidden only
    template <typename Element> static Shared<CategoryEntry> fromXml(const Element& element);
};

class Rule {
public:
    QString id;
    QString name;
    QString description; // text content of the first `description` child
    bool hidden = false;
    SharedList<Modifier> modifiers;
    std::optional<SharedList<ModifierGroup>> modifierGroups; // absent for shared rules

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<QString> description{};
        std::optional<bool> hidden{};
        std::optional<SharedList<Modifier>> modifiers{};
        std::optional<SharedList<ModifierGroup>> modifierGroups{};
    };
    Shared<Rule> copyWith(const Changes& changes) const;

    // A rule with its modifier groups; `sharedForm` (items of `sharedRules`)
    // leaves the modifier groups absent whatever the file holds.
    template <typename Element> static Shared<Rule> fromXml(const Element& element, bool sharedForm = false);
};

class InfoLink {
public:
    QString name;
    bool hidden = false;
    QString type; // "profile", "rule", "infoGroup", ...
    QString id;
    QString targetId;
    SharedList<Modifier> modifiers;

    template <typename Element> static Shared<InfoLink> fromXml(const Element& element);
};

class InfoGroup {
public:
    QString id;
    QString name;
    bool hidden = false;
    SharedList<Profile> profiles;
    SharedList<InfoGroup> infoGroups;
    SharedList<Modifier> modifiers;

    // Info links written inside an info group are not kept.
    template <typename Element> static Shared<InfoGroup> fromXml(const Element& element);
};

class EntryLink {
public:
    QString id;
    QString name;
    bool hidden = false;
    bool collective = false;
    bool import = false;
    QString targetId; // the shared entry or group linked to
    QString type;
    SharedList<CategoryLink> categoryLinks; // first `categoryLinks` only; never absent
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups;
    SharedList<Constraint> constraints;
    Shared<Cost> cost; // first `cost` of the first `costs`; null when absent
    int64_t number = 0;
    SharedList<EntryLink> entryLinks;
    SharedList<Cost> costs;
    SharedList<Profile> profiles;

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> hidden{};
        std::optional<bool> collective{};
        std::optional<bool> import{};
        std::optional<QString> targetId{};
        std::optional<QString> type{};
        std::optional<SharedList<CategoryLink>> categoryLinks{};
        std::optional<SharedList<Modifier>> modifiers{};
        std::optional<SharedList<ModifierGroup>> modifierGroups{};
        std::optional<SharedList<Constraint>> constraints{};
        std::optional<Shared<Cost>> cost{};
        std::optional<int64_t> number{};
        std::optional<SharedList<EntryLink>> entryLinks{};
        std::optional<SharedList<Cost>> costs{};
        std::optional<SharedList<Profile>> profiles{};
    };
    Shared<EntryLink> copyWith(const Changes& changes) const;

    template <typename Element> static Shared<EntryLink> fromXml(const Element& element);
};

class SelectionEntryGroup;

class SelectionEntry {
public:
    QString id;
    QString name;
    bool hidden = false;
    QString type;                                          // "unit", "model", "upgrade", ...
    std::optional<SharedList<CategoryLink>> categoryLinks; // first `categoryLinks` only
    SharedList<SelectionEntry> selectionEntries;
    SharedList<SelectionEntryGroup> selectionEntryGroups;
    SharedList<Cost> costs;
    std::optional<QString> publicationId;
    std::optional<QString> page;
    std::optional<SharedList<InfoLink>> infoLinks;   // present (maybe empty) when read
    std::optional<SharedList<InfoGroup>> infoGroups; // present (maybe empty) when read
    SharedList<Profile> profiles;
    SharedList<EntryLink> entryLinks;
    SharedList<Constraint> constraints;
    SharedList<Rule> rules;
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups;
    QString entryLinkid; // the link the rules engine reached this entry through

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> hidden{};
        std::optional<QString> type{};
        std::optional<SharedList<CategoryLink>> categoryLinks{};
        std::optional<SharedList<SelectionEntry>> selectionEntries{};
        std::optional<SharedList<SelectionEntryGroup>> selectionEntryGroups{};
        std::optional<SharedList<Cost>> costs{};
        std::optional<QString> publicationId{};
        std::optional<QString> page{};
        std::optional<SharedList<InfoLink>> infoLinks{};
        std::optional<SharedList<InfoGroup>> infoGroups{};
        std::optional<SharedList<Profile>> profiles{};
        std::optional<SharedList<EntryLink>> entryLinks{};
        std::optional<SharedList<Constraint>> constraints{};
        std::optional<SharedList<Rule>> rules{};
        std::optional<SharedList<Modifier>> modifiers{};
        std::optional<SharedList<ModifierGroup>> modifierGroups{};
        std::optional<QString> entryLinkid{};
    };
    Shared<SelectionEntry> copyWith(const Changes& changes) const;

    template <typename Element> static Shared<SelectionEntry> fromXml(const Element& element);
};

class SelectionEntryGroup {
public:
    QString id;
    QString name;
    bool hidden = false;
    SharedList<SelectionEntry> selectionEntries;
    SharedList<SelectionEntryGroup> selectionEntryGroups;
    SharedList<Constraint> constraints;
    SharedList<EntryLink> entryLinks;
    QString defaultSelectionEntryId;
    SharedList<Modifier> modifiers;
    SharedList<ModifierGroup> modifierGroups;
    std::optional<SharedList<CategoryLink>> categoryLinks; // first `categoryLinks` only

    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> name{};
        std::optional<bool> hidden{};
        std::optional<SharedList<SelectionEntry>> selectionEntries{};
        std::optional<SharedList<SelectionEntryGroup>> selectionEntryGroups{};
        std::optional<SharedList<Constraint>> constraints{};
        std::optional<SharedList<EntryLink>> entryLinks{};
        std::optional<QString> defaultSelectionEntryId{};
        std::optional<SharedList<Modifier>> modifiers{};
        std::optional<SharedList<ModifierGroup>> modifierGroups{};
        std::optional<SharedList<CategoryLink>> categoryLinks{};
    };
    Shared<SelectionEntryGroup> copyWith(const Changes& changes) const;

    template <typename Element> static Shared<SelectionEntryGroup> fromXml(const Element& element);
};
