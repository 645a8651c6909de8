#pragma once

#include "models/common_models.h"

#include <QHash>

// The game system read from a `.gst` file, its force entries, and the
// reference records the file declares (read, then dropped).

// The kind of force a roster can hold. Equal when id and name are equal, so
// force entries serve as keys and as values of a choice list.
class ForceEntry {
public:
    QString id;
    QString name;
    SharedList<CategoryLink> categoryLinks; // first `categoryLinks` only; never absent

    template <typename Element> static ForceEntry fromXml(const Element& element);

    friend bool operator==(const ForceEntry& a, const ForceEntry& b) {
        return a.id == b.id && a.name == b.name;
    }
};

inline size_t qHash(const ForceEntry& entry, size_t seed = 0) {
    return qHash(entry.id, seed) ^ qHash(entry.name, seed);
}

class ProfileType {
public:
    QString id;
    QString name;
    template <typename Element> static ProfileType fromXml(const Element& element);
};

class CostType {
public:
    QString id;
    QString name;
    template <typename Element> static CostType fromXml(const Element& element);
};

class Publication {
public:
    QString id;
    QString name;
    QString shortName;
    QString publisher;
    QString publicationDate;
    template <typename Element> static Publication fromXml(const Element& element);
    OrderedJson toJson() const;
};

class GameSystem {
public:
    QString id;
    QString name;
    QString type;
    SharedList<CategoryEntry> categoryEntries;
    SharedList<SelectionEntry> sharedSelectionEntries;
    std::optional<SharedList<SelectionEntryGroup>> sharedSelectionEntryGroups; // absent rather than empty
    QList<ForceEntry> forceEntries;
    SharedList<Rule> sharedRules;       // shared form: no modifier groups
    SharedList<Profile> sharedProfiles; // shared form: never modified

    // Reads a game system from the root element of its document (writes the
    // reader's progress lines to the console).
    template <typename Element> static Shared<GameSystem> fromXml(const Element& root);
};
