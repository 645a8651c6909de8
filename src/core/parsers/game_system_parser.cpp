#include "parsers/game_system_parser.h"

#include "parsers/catalogue_parser.h"
#include "parsers/common_models_parser.h"
#include "parsers/xml_support.h"
#include "utils/record_arena.h"
#include "platform/app_exception.h"
#include "platform/console.h"

using namespace XmlSupport;

namespace {

// White space as the reader trims it: the Unicode white-space characters and
// the byte-order mark.
bool isTrimmedSpace(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString trimSpace(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

Shared<GameSystem> GameSystemParser::parseGameSystem(const QString& text) {
    Console::write(QStringLiteral("Parsing Game System"));
    try {
        checkDocumentSize(text.size(), QStringLiteral("The game system"));
    } catch (const std::exception& error) {
        Console::write(QStringLiteral("Error parsing XML: ") + errorText(error));
        throw;
    }
    const QString prepared = _preprocessXmlString(text);
    if (!prepared.startsWith(QLatin1String("<gameSystem"))) {
        Console::write(QStringLiteral("Error: XML does not start with <gameSystem>."));
        throw AppException(QStringLiteral("Invalid XML format: Expected <gameSystem> as root element."));
    }
    try {
        // The lines of a read that starts over from the exact parse are
        // written once, by the second read.
        Console::HeldLines lines;
        return readDocument(prepared.toUtf8(), [&lines](const pugi::xml_node& root) {
            lines.drop();
            StringPool pool;
            RecordArena::Scope arena;
            Console::write(QStringLiteral("Extracted namespace: ") + namespaceUri(root));
            return GameSystem::fromXml(root);
        });
    } catch (const std::exception& error) {
        Console::write(QStringLiteral("Error parsing XML: ") + errorText(error));
        throw;
    }
}

QString GameSystemParser::_preprocessXmlString(const QString& text) {
    QString prepared = trimSpace(text);
    if (prepared.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = prepared.indexOf(QLatin1String("?>"));
        if (end >= 0)
            prepared = trimSpace(prepared.mid(end + 2));
    }
    return prepared;
}

QList<ForceEntry> GameSystemParser::parseForceEntries(const pugi::xml_node& element) {
    int containers = 0;
    for (pugi::xml_node container = element.child("forceEntries"); container;
         container = container.next_sibling("forceEntries"))
        ++containers;
    QList<ForceEntry> entries =
        readItems<ForceEntry>(element, "forceEntries", "forceEntry", ForceEntry::fromXml);
    Console::write(QStringLiteral("Found forceEntries: %1").arg(containers));
    return entries;
}

QList<Publication> GameSystemParser::parsePublications(const pugi::xml_node& element) {
    QList<Publication> publications = CatalogueParser::parsePublications(element);
    if (publications.isEmpty())
        Console::write(QStringLiteral("No publications found in the XML."));
    return publications;
}

QList<CostType> GameSystemParser::parseCostTypes(const pugi::xml_node& element) {
    return readItems<CostType>(element, "costTypes", "costType", CostType::fromXml);
}

QList<ProfileType> GameSystemParser::parseProfileTypes(const pugi::xml_node& element) {
    return readItems<ProfileType>(element, "profileTypes", "profileType", ProfileType::fromXml);
}

SharedList<CategoryLink> GameSystemParser::_parseCategoryLinks(const pugi::xml_node& element) {
    return parseCategoryLinks(element).value_or(SharedList<CategoryLink>());
}

ForceEntry ForceEntry::fromXml(const pugi::xml_node& element) {
    // Force entries nested inside a force entry are not read.
    ForceEntry entry{attrUnique(element, "id"), attrText(element, "name"),
                     GameSystemParser::_parseCategoryLinks(element)};
    if (const ReadChecks* checks = t_readChecks) {
        const pugi::xml_node links = firstChild(element, "categoryLinks");
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child != links)
                checkSubtree(child, checks->depth + 1);
        }
    }
    return entry;
}

ProfileType ProfileType::fromXml(const pugi::xml_node& element) {
    checkChildrenDepth(element);
    return ProfileType{attrUnique(element, "id"), attrText(element, "name")};
}

CostType CostType::fromXml(const pugi::xml_node& element) {
    checkChildrenDepth(element);
    return CostType{attrUnique(element, "id"), attrText(element, "name")};
}

Publication Publication::fromXml(const pugi::xml_node& element) {
    checkChildrenDepth(element);
    return Publication{attrUnique(element, "id"), attrText(element, "name"), attrText(element, "shortName"),
                       attrText(element, "publisher"), attrText(element, "publicationDate")};
}

Shared<GameSystem> GameSystem::fromXml(const pugi::xml_node& root) {
    Console::write(QStringLiteral("Game System Parsing: ") + attrText(root, "name"));
    auto system = makeRecord<GameSystem>();
    system->id = attrUnique(root, "id");
    system->name = attrText(root, "name");
    system->type = attrText(root, "type");
    // Reference data the file declares; read, then dropped.
    GameSystemParser::parsePublications(root);
    GameSystemParser::parseCostTypes(root);
    GameSystemParser::parseProfileTypes(root);
    system->categoryEntries = CatalogueParser::parseCategoryEntries(root);
    system->sharedSelectionEntries = CatalogueParser::parseSelectionEntries(root, "sharedSelectionEntries");
    system->sharedSelectionEntryGroups = CatalogueParser::parseSharedSelectionEntryGroups(root);
    system->forceEntries = GameSystemParser::parseForceEntries(root);
    system->sharedRules = CatalogueParser::parseSharedRules(root);
    system->sharedProfiles = CatalogueParser::parseSharedProfiles(root);
    // The containers above are checked as they are read.
    checkRootChildrenBesides(root, {"publications", "costTypes", "profileTypes", "categoryEntries",
                                    "sharedSelectionEntries", "sharedSelectionEntryGroups", "forceEntries",
                                    "sharedRules", "sharedProfiles"});
    return system;
}
