#include "parsers/catalogue_parser.h"

#include "parsers/common_models_parser.h"
#include "parsers/xml_support.h"
#include "utils/record_arena.h"

using namespace XmlSupport;

namespace {

template <typename T> std::optional<T> absentWhenEmpty(T list) {
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

} // namespace

Shared<Catalogue> CatalogueParser::parseCatalogue(const QString& text) {
    checkDocumentSize(text.size(), QStringLiteral("The catalogue"));
    return parseCatalogueUtf8(text.toUtf8());
}

Shared<Catalogue> CatalogueParser::parseCatalogueUtf8(const QByteArray& utf8) {
    return readDocument(utf8, [](const pugi::xml_node& root) {
        StringPool pool;
        RecordArena::Scope arena;
        return fromRoot(root);
    });
}

Shared<Catalogue> CatalogueParser::fromRoot(const pugi::xml_node& root) {
    auto catalogue = makeRecord<Catalogue>();
    catalogue->id = attrUnique(root, "id");
    catalogue->name = attrText(root, "name");
    catalogue->type = attrText(root, "type");
    catalogue->entryLinks = parseEntryLinks(root);
    catalogue->catalogueLinks = parseCatalogueLinks(root);
    parsePublications(root); // read and dropped
    catalogue->categoryEntries = parseCategoryEntries(root);
    catalogue->sharedRules = parseSharedRules(root);
    catalogue->rules = parseRules(root);
    catalogue->sharedProfiles = parseSharedProfiles(root);
    catalogue->sharedSelectionEntries = parseSelectionEntries(root, "sharedSelectionEntries");
    catalogue->sharedSelectionEntryGroups = parseSharedSelectionEntryGroups(root);
    catalogue->sharedInfoGroups = parseSharedInfoGroups(root);
    // The containers above are checked as they are read.
    checkRootChildrenBesides(root, {"entryLinks", "catalogueLinks", "publications", "categoryEntries",
                                    "sharedRules", "rules", "sharedProfiles", "sharedSelectionEntries",
                                    "sharedSelectionEntryGroups", "sharedInfoGroups"});
    return catalogue;
}

SharedList<SelectionEntry> CatalogueParser::parseSelectionEntries(const pugi::xml_node& element,
                                                                  const char* containerName) {
    return readItems<Shared<SelectionEntry>>(element, containerName, "selectionEntry",
                                             SelectionEntry::fromXml);
}

SharedList<SelectionEntryGroup> CatalogueParser::parseSelectionEntryGroups(const pugi::xml_node& element) {
    return readItems<Shared<SelectionEntryGroup>>(element, "selectionEntryGroups", "selectionEntryGroup",
                                                  SelectionEntryGroup::fromXml);
}

std::optional<SharedList<SelectionEntryGroup>>
CatalogueParser::parseSharedSelectionEntryGroups(const pugi::xml_node& element) {
    return absentWhenEmpty(readItems<Shared<SelectionEntryGroup>>(
        element, "sharedSelectionEntryGroups", "selectionEntryGroup", SelectionEntryGroup::fromXml));
}

SharedList<CategoryEntry> CatalogueParser::parseCategoryEntries(const pugi::xml_node& element) {
    return readItems<Shared<CategoryEntry>>(element, "categoryEntries", "categoryEntry",
                                            CategoryEntry::fromXml);
}

SharedList<Rule> CatalogueParser::parseRules(const pugi::xml_node& element) {
    return readItems<Shared<Rule>>(element, "rules", "rule",
                                   [](const pugi::xml_node& node) { return Rule::fromXml(node); });
}

SharedList<Rule> CatalogueParser::parseSharedRules(const pugi::xml_node& element) {
    return readItems<Shared<Rule>>(element, "sharedRules", "rule",
                                   [](const pugi::xml_node& node) { return Rule::fromXml(node, true); });
}

SharedList<Profile> CatalogueParser::parseProfiles(const pugi::xml_node& element) {
    return readItems<Shared<Profile>>(element, "profiles", "profile",
                                      [](const pugi::xml_node& node) { return Profile::fromXml(node); });
}

SharedList<Profile> CatalogueParser::parseSharedProfiles(const pugi::xml_node& element) {
    return readItems<Shared<Profile>>(element, "sharedProfiles", "profile", [](const pugi::xml_node& node) {
        return Profile::fromXml(node, true);
    });
}

CharacteristicList CatalogueParser::parseCharacteristics(const pugi::xml_node& element) {
    return readItems<std::shared_ptr<Characteristic>>(
        element, "characteristics", "characteristic",
        [](const pugi::xml_node& node) { return Characteristic::fromXml(node, true); });
}

SharedList<InfoGroup> CatalogueParser::parseInfoGroups(const pugi::xml_node& element) {
    return readItems<Shared<InfoGroup>>(element, "infoGroups", "infoGroup", InfoGroup::fromXml);
}

std::optional<SharedList<InfoGroup>> CatalogueParser::parseSharedInfoGroups(const pugi::xml_node& element) {
    return absentWhenEmpty(
        readItems<Shared<InfoGroup>>(element, "sharedInfoGroups", "infoGroup", InfoGroup::fromXml));
}

SharedList<Cost> CatalogueParser::parseCosts(const pugi::xml_node& element) {
    return ::parseCosts(element);
}

QList<CatalogueLink> CatalogueParser::parseCatalogueLinks(const pugi::xml_node& element) {
    return readItems<CatalogueLink>(element, "catalogueLinks", "catalogueLink", CatalogueLink::fromXml);
}

QList<Publication> CatalogueParser::parsePublications(const pugi::xml_node& element) {
    return readItems<Publication>(element, "publications", "publication", Publication::fromXml);
}

CatalogueLink CatalogueLink::fromXml(const pugi::xml_node& element) {
    checkChildrenDepth(element);
    return CatalogueLink{attrUnique(element, "id"), attrText(element, "name"), attrText(element, "targetId"),
                         attrText(element, "type"), attrFlag(element, "importRootEntries")};
}
