#include "parsers/game_system_parser.h"

#include "parsers/catalogue_parser.h"
#include "parsers/common_models_parser.h"
#include "parsers/xml_support.h"
#include "platform/app_exception.h"
#include "platform/console.h"
#include "utils/record_arena.h"

#include <optional>
#include <utility>

using namespace XmlSupport;

namespace {

// White space as the reader trims it: the Unicode white-space characters and
// the byte-order mark.
bool isTrimmedSpace(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

// White space that QChar::isSpace finds among ASCII bytes.
bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Where the document `_preprocessXmlString` would leave starts and ends in
// the bytes, when that can be told without decoding: the first byte left
// after ASCII white space (and an XML declaration) is not above ASCII, nor is
// the last. Otherwise nullopt.
std::optional<std::pair<qsizetype, qsizetype>> plainDocumentBounds(const QByteArray& utf8) {
    const char* data = utf8.constData();
    qsizetype begin = 0;
    qsizetype end = utf8.size();
    while (begin < end && isAsciiSpace(data[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(data[end - 1]))
        --end;
    if (begin == end || uchar(data[begin]) >= 0x80 || uchar(data[end - 1]) >= 0x80)
        return std::nullopt;
    const QByteArrayView text(data + begin, end - begin);
    if (text.startsWith("<?xml")) {
        const qsizetype close = text.indexOf("?>");
        if (close >= 0) {
            begin += close + 2;
            while (begin < end && isAsciiSpace(data[begin]))
                ++begin;
            if (begin == end || uchar(data[begin]) >= 0x80)
                return std::nullopt;
        }
    }
    return std::make_pair(begin, end);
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

// Reads the document that starts with "<gameSystem".
Shared<GameSystem> readGameSystem(const QByteArray& document) {
    try {
        // The lines of a read that starts over from the exact parse are
        // written once, by the second read.
        Console::HeldLines lines;
        return readDocument(document, [&lines](const pugi::xml_node& root) {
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
    return readGameSystem(prepared.toUtf8());
}

Shared<GameSystem> GameSystemParser::parseGameSystemUtf8(const QByteArray& utf8) {
    // Valid UTF-8 decodes and encodes back to the same bytes, and ASCII
    // white space around the root element is what the parser skips anyway,
    // so the bytes between the bounds are those the text route would read.
    const auto bounds = utf8.size() <= XmlSupport::kMaxDocumentBytes && QByteArrayView(utf8).isValidUtf8()
                            ? plainDocumentBounds(utf8)
                            : std::nullopt;
    if (!bounds || !QByteArrayView(utf8.constData() + bounds->first, bounds->second - bounds->first)
                        .startsWith("<gameSystem"))
        return parseGameSystem(QString::fromUtf8(utf8));
    Console::write(QStringLiteral("Parsing Game System"));
    return readGameSystem(
        QByteArray::fromRawData(utf8.constData() + bounds->first, bounds->second - bounds->first));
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
