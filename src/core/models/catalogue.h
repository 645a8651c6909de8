#pragma once

#include "models/common_models.h"

// A catalogue read from a `.cat` file, and the links that name its libraries.

class CatalogueLink {
public:
    QString id;
    QString name;
    QString targetId; // the id of the linked catalogue
    QString type;
    bool importRootEntries = false;

    template <typename Element> static CatalogueLink fromXml(const Element& element);
};

class Catalogue {
public:
    QString id;
    QString name;
    QString type;
    SharedList<EntryLink> entryLinks; // the catalogue's root entries
    QList<CatalogueLink> catalogueLinks;
    SharedList<SelectionEntry> sharedSelectionEntries;
    std::optional<SharedList<SelectionEntryGroup>> sharedSelectionEntryGroups; // absent rather than empty
    std::optional<SharedList<InfoGroup>> sharedInfoGroups;                     // absent rather than empty
    SharedList<CategoryEntry> categoryEntries;
    SharedList<Rule> sharedRules;       // shared form: no modifier groups
    SharedList<Rule> rules;             // with modifier groups
    SharedList<Profile> sharedProfiles; // shared form: never modified

    // The catalogue that stands for a library that cannot be loaded: empty
    // texts, no lists (the optional ones absent).
    static Shared<Catalogue> empty() { return std::make_shared<const Catalogue>(); }
};
