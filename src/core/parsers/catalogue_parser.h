#pragma once

#include "models/catalogue.h"
#include "models/game_system.h"

#include <QByteArray>

// Reads catalogue files (`.cat`). Stateless; fails only when the text is not
// well-formed XML (or is too large or too deeply nested to be game data), and
// then returns nothing. The root element may have any name.
class CatalogueParser {
public:
    static Shared<Catalogue> parseCatalogue(const QString& text);
    // The same over the file's UTF-8 bytes (saves a round trip through UTF-16).
    static Shared<Catalogue> parseCatalogueUtf8(const QByteArray& utf8);
    // Builds the catalogue from a root element of any name.
    static Shared<Catalogue> fromRoot(const pugi::xml_node& root);

    // Element readers: container/item pairs among the element's direct children.
    // `containerName` is `sharedSelectionEntries` under a root and
    // `selectionEntries` under an entry or group.
    static SharedList<SelectionEntry> parseSelectionEntries(const pugi::xml_node& element,
                                                            const char* containerName);
    static SharedList<SelectionEntryGroup> parseSelectionEntryGroups(const pugi::xml_node& element);
    // Items of `sharedSelectionEntryGroups`; absent when there are none.
    static std::optional<SharedList<SelectionEntryGroup>>
    parseSharedSelectionEntryGroups(const pugi::xml_node& element);
    static SharedList<CategoryEntry> parseCategoryEntries(const pugi::xml_node& element);
    static SharedList<Rule> parseRules(const pugi::xml_node& element);
    // Items of `sharedRules`, in the shared form (no modifier groups).
    static SharedList<Rule> parseSharedRules(const pugi::xml_node& element);
    static SharedList<Profile> parseProfiles(const pugi::xml_node& element);
    // Items of `sharedProfiles`, in the shared form (never modified).
    static SharedList<Profile> parseSharedProfiles(const pugi::xml_node& element);
    // Characteristics of a shared profile (`isModified` not read).
    static CharacteristicList parseCharacteristics(const pugi::xml_node& element);
    static SharedList<InfoGroup> parseInfoGroups(const pugi::xml_node& element);
    // Items of `sharedInfoGroups`; absent when there are none.
    static std::optional<SharedList<InfoGroup>> parseSharedInfoGroups(const pugi::xml_node& element);
    static SharedList<Cost> parseCosts(const pugi::xml_node& element);
    static QList<CatalogueLink> parseCatalogueLinks(const pugi::xml_node& element);
    static QList<Publication> parsePublications(const pugi::xml_node& element);
};
