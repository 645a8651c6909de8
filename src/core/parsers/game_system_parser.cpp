#include "parsers/game_system_parser.h"

#include "parsers/catalogue_parser.h"
#include "parsers/common_models_parser.h"
#include "parsers/plain_xml_reader.h"
#include "parsers/xml_support.h"
#include "platform/app_exception.h"
#include "platform/console.h"
#include "utils/record_arena.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <type_traits>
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
        return readDocument(
            document,
            [&lines](const auto& root) {
                lines.drop();
                StringPool pool;
                RecordArena::Scope arena;
                Console::write(QStringLiteral("Extracted namespace: ") + namespaceUri(root));
                return GameSystem::fromXml(root);
            },
            [&lines] { lines.drop(); });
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

template <typename Element> ForceEntry ForceEntry::fromXml(const Element& element) {
    ForceEntry entry{attrUnique(element, "id"), attrText(element, "name"), {}};
    // The first `categoryLinks` only; force entries nested inside a force
    // entry are not read.
    bool linksSeen = false;
    forEachElement(element, [&](const Element& child, const char* name) {
        if (linksSeen || !is(name, "categoryLinks"))
            return false;
        linksSeen = true;
        appendItems(entry.categoryLinks, child, "categoryLink", readRecord<CategoryLink>);
        return true;
    });
    return entry;
}

template <typename Element> ProfileType ProfileType::fromXml(const Element& element) {
    checkChildrenDepth(element);
    return ProfileType{attrUnique(element, "id"), attrText(element, "name")};
}

template <typename Element> CostType CostType::fromXml(const Element& element) {
    checkChildrenDepth(element);
    return CostType{attrUnique(element, "id"), attrText(element, "name")};
}

template <typename Element> Publication Publication::fromXml(const Element& element) {
    checkChildrenDepth(element);
    return Publication{attrUnique(element, "id"), attrText(element, "name"), attrText(element, "shortName"),
                       attrText(element, "publisher"), attrText(element, "publicationDate")};
}

// Each list keeps its items in document order, every occurrence of its
// container included. The reference data the file declares (publications,
// cost and profile types) is read, then dropped.
template <typename Element> Shared<GameSystem> GameSystem::fromXml(const Element& root) {
    Console::write(QStringLiteral("Game System Parsing: ") + attrText(root, "name"));
    auto system = makeRecord<GameSystem>();
    system->id = attrUnique(root, "id");
    system->name = attrText(root, "name");
    system->type = attrText(root, "type");
    SharedList<SelectionEntryGroup> sharedGroups;
    int publications = 0;
    int forceEntryContainers = 0;
    // Reads one of the root's containers; false for any other child.
    const auto readContainer = [&](const Element& child, const char* name) {
        if (is(name, "publications")) {
            forEachChild(child, "publication", [&](const Element& item) {
                (void)Publication::fromXml(item);
                ++publications;
            });
        } else if (is(name, "costTypes")) {
            forEachChild(child, "costType", [](const Element& item) { (void)CostType::fromXml(item); });
        } else if (is(name, "profileTypes")) {
            forEachChild(child, "profileType", [](const Element& item) { (void)ProfileType::fromXml(item); });
        } else if (is(name, "categoryEntries")) {
            appendItems(system->categoryEntries, child, "categoryEntry", readRecord<CategoryEntry>);
        } else if (is(name, "sharedSelectionEntries")) {
            appendItems(system->sharedSelectionEntries, child, "selectionEntry", readRecord<SelectionEntry>);
        } else if (is(name, "sharedSelectionEntryGroups")) {
            appendItems(sharedGroups, child, "selectionEntryGroup", readRecord<SelectionEntryGroup>);
        } else if (is(name, "forceEntries")) {
            ++forceEntryContainers;
            appendItems(system->forceEntries, child, "forceEntry", readRecord<ForceEntry>);
        } else if (is(name, "sharedRules")) {
            appendItems(system->sharedRules, child, "rule",
                        [](const Element& item) { return Rule::fromXml(item, true); });
        } else if (is(name, "sharedProfiles")) {
            appendItems(system->sharedProfiles, child, "profile",
                        [](const Element& item) { return Profile::fromXml(item, true); });
        } else {
            return false;
        }
        return true;
    };
    const auto publicationsRead = [&] {
        if (publications == 0)
            Console::write(QStringLiteral("No publications found in the XML."));
    };
    const auto forceEntriesRead = [&] {
        Console::write(QStringLiteral("Found forceEntries: %1").arg(forceEntryContainers));
    };
    if constexpr (std::is_same_v<Element, pugi::xml_node>) {
        // The tree is read container by container in this order, so the lines
        // written before a failure are the ones the order gives.
        static constexpr const char* kOrder[] = {"publications",           "costTypes",
                                                 "profileTypes",           "categoryEntries",
                                                 "sharedSelectionEntries", "sharedSelectionEntryGroups",
                                                 "forceEntries",           "sharedRules",
                                                 "sharedProfiles"};
        for (const char* container : kOrder) {
            forEachNamedChild(root, container,
                              [&](const Element& child) { readContainer(child, container); });
            if (container == kOrder[0])
                publicationsRead();
            else if (sameName(container, "forceEntries"))
                forceEntriesRead();
        }
        // The containers above were checked as they were read; the rest is
        // checked here.
        forEachElement(root, [](const Element&, const char* name) {
            return std::any_of(std::begin(kOrder), std::end(kOrder),
                               [name](const char* container) { return sameName(name, container); });
        });
    } else {
        // The scan reads in one pass; it fails only by starting over, so the
        // lines come after it.
        forEachElement(root, readContainer);
        publicationsRead();
        forceEntriesRead();
    }
    if (!sharedGroups.isEmpty())
        system->sharedSelectionEntryGroups = std::move(sharedGroups);
    return system;
}

template ForceEntry ForceEntry::fromXml(const pugi::xml_node&);
template ForceEntry ForceEntry::fromXml(const XmlSupport::PlainElement&);
template ProfileType ProfileType::fromXml(const pugi::xml_node&);
template ProfileType ProfileType::fromXml(const XmlSupport::PlainElement&);
template CostType CostType::fromXml(const pugi::xml_node&);
template CostType CostType::fromXml(const XmlSupport::PlainElement&);
template Publication Publication::fromXml(const pugi::xml_node&);
template Publication Publication::fromXml(const XmlSupport::PlainElement&);
template Shared<GameSystem> GameSystem::fromXml(const pugi::xml_node&);
template Shared<GameSystem> GameSystem::fromXml(const XmlSupport::PlainElement&);
