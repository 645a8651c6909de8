#pragma once

#include "parsers/xml_support.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// One-pass reading of game data as it is written: the readers take each
// element as the scan reaches it, so no tree is built and every byte is read
// while it is still in the cache.
//
// The scan accepts the plain form every game-data file is written in: an
// XML declaration, elements, attributes in quotes, white space and comments
// between elements, text elements holding one text run, the five named
// entities and character references. Anything else (CDATA, a document type,
// a processing instruction, another entity, a comment or element inside a
// text element, nesting near the depth limit, a NUL byte, markup it does not
// expect) stops the read with NotPlain, and the caller reads the document
// again from the parsed tree, which reads every form and reports every fault.
// What the scan accepts it reads exactly as the parsed tree reads it.
namespace XmlSupport {

struct NotPlain {};

class PlainDocument;

// An element met by the scan. Its attributes stay readable until the scan
// leaves its parent; its content is read once, in order, by the first of
// `forEachElement`, `forEachChild` or `textContent`, or passed over.
class PlainElement {
public:
    const char* name() const { return m_name; }

private:
    friend class PlainDocument;
    friend PlainDocument& documentOf(const PlainElement& element);
    PlainDocument* m_document = nullptr;
    const char* m_name = "";
    int m_depth = 0;
    uint64_t m_serial = 0; // the order in which the scan met it
    uint32_t m_firstAttribute = 0;
    uint32_t m_endAttribute = 0;
    bool m_empty = false; // written as <name/>
};

class PlainDocument {
public:
    // Copies the bytes (the scan writes decoded values in place) and reads up
    // to the root element. Throws NotPlain when what comes first is not plain.
    explicit PlainDocument(const QByteArray& utf8);
    PlainDocument(const PlainDocument&) = delete;
    PlainDocument& operator=(const PlainDocument&) = delete;

    const PlainElement& root() const { return m_root; }
    // After the root was read: passes over what is left of it and throws
    // NotPlain unless only white space follows.
    void finish();

    struct Attribute {
        const char* name;
        const char* value;
    };
    const Attribute* attributesBegin(const PlainElement& element) const {
        return m_attributes.data() + element.m_firstAttribute;
    }
    const Attribute* attributesEnd(const PlainElement& element) const {
        return m_attributes.data() + element.m_endAttribute;
    }
    // Moves to the next child element of `parent` (passing over what is left
    // of the previous one); false at the end of the parent.
    bool nextChild(const PlainElement& parent, PlainElement& child);
    // The text of an element whose content was not read yet.
    QString text(const PlainElement& element);

private:
    void readStartTag(PlainElement& element);
    void readEndTag();
    char* decodeValue(char* at, char quote);
    static char* skipComment(char* at);
    // Whether the element's content is where the scan is (refuses an
    // element of another document).
    bool isOpen(const PlainElement& element) const;

    QByteArray m_bytes;
    char* m_at = nullptr;
    const char* m_end = nullptr;
    std::vector<Attribute> m_attributes;
    // By depth: the name of each open element and the end of its attributes.
    std::vector<const char*> m_openNames;
    std::vector<uint32_t> m_attributeEnds;
    std::vector<uint64_t> m_openSerials;
    int m_depth = 0; // open elements
    uint64_t m_serials = 0;
    PlainElement m_root;
};

inline PlainDocument& documentOf(const PlainElement& element) {
    return *element.m_document;
}

// --- The reading helpers over a plain element --------------------------------

template <typename F> void forEachAttribute(const PlainElement& element, F&& f) {
    const PlainDocument& document = documentOf(element);
    for (auto* attribute = document.attributesBegin(element); attribute != document.attributesEnd(element);
         ++attribute)
        f(attribute->name, attribute->value);
}

// The value of the first attribute with that name; null when there is none.
inline const char* attributeValue(const PlainElement& element, const char* name) {
    const PlainDocument& document = documentOf(element);
    for (auto* attribute = document.attributesBegin(element); attribute != document.attributesEnd(element);
         ++attribute) {
        if (sameName(attribute->name, name))
            return attribute->value;
    }
    return nullptr;
}

inline QString attrText(const PlainElement& element, const char* name) {
    const char* value = attributeValue(element, name);
    return value ? toQString(value) : QString();
}
inline QString attrUnique(const PlainElement& element, const char* name) {
    const char* value = attributeValue(element, name);
    return value ? uniqueValue(value) : QString();
}
inline std::optional<QString> attrOptional(const PlainElement& element, const char* name) {
    const char* value = attributeValue(element, name);
    if (!value)
        return std::nullopt;
    return toQString(value);
}
inline bool attrFlag(const PlainElement& element, const char* name) {
    const char* value = attributeValue(element, name);
    return value && flagValue(value);
}

// Every child element, in document order, with its name; `f` tells whether
// it read the child (what it did not read is passed over).
template <typename F> void forEachElement(const PlainElement& element, F&& f) {
    PlainDocument& document = documentOf(element);
    PlainElement child;
    while (document.nextChild(element, child))
        f(std::as_const(child), child.name());
}

template <typename Item, typename F>
void forEachChild(const PlainElement& container, const Item& item, F&& f) {
    PlainDocument& document = documentOf(container);
    PlainElement child;
    while (document.nextChild(container, child)) {
        if (sameNameAs(child.name(), item))
            f(std::as_const(child));
    }
}

// What is below is passed over by the scan, which checks it as it goes.
inline void checkChildrenDepth(const PlainElement&) {}

inline QString textContent(const PlainElement& element) {
    return documentOf(element).text(element);
}

// The namespace the root element declares for its name (the empty text when
// none).
QString namespaceUri(const PlainElement& root);

// Reads the root element of a plain document with `read`; NotPlain as above.
template <typename Read> auto readPlainDocument(const QByteArray& utf8, Read&& read) {
    PlainDocument document(utf8);
    auto result = read(document.root());
    document.finish();
    return result;
}

} // namespace XmlSupport

namespace XmlSupport {

// How game data is read on this thread: the one-pass scan with the parsed
// tree behind it (always, but for tests that compare the two), or either
// one alone.
enum class ReadRoute { PlainFirst, ParsedTreeOnly, PlainOnly };
inline thread_local ReadRoute t_readRoute = ReadRoute::PlainFirst;

class ReadRouteScope {
public:
    explicit ReadRouteScope(ReadRoute route) : m_previous(t_readRoute) { t_readRoute = route; }
    ~ReadRouteScope() { t_readRoute = m_previous; }
    ReadRouteScope(const ReadRouteScope&) = delete;
    ReadRouteScope& operator=(const ReadRouteScope&) = delete;

private:
    ReadRoute m_previous;
};

// Reads UTF-8 game data with `read(root element)`, which takes either form
// of element: by the one-pass scan when the document is plain, otherwise
// from the parsed tree (`readParsedDocument`), after `startOver()` has
// dropped what the scan's read left behind. Errors as `parseDocument`'s.
template <typename Read, typename StartOver>
auto readDocument(const QByteArray& utf8, Read&& read, StartOver&& startOver) {
    checkDocumentSize(utf8.size(), QStringLiteral("The XML document"));
    if (t_readRoute != ReadRoute::ParsedTreeOnly) {
        try {
            return readPlainDocument(utf8, read);
        } catch (const NotPlain&) {
            if (t_readRoute == ReadRoute::PlainOnly)
                throw;
        }
        startOver();
    }
    return readParsedDocument(utf8, read);
}

template <typename Read> auto readDocument(const QByteArray& utf8, Read&& read) {
    return readDocument(utf8, std::forward<Read>(read), [] {});
}

} // namespace XmlSupport

namespace XmlSupport {

// --- Helpers for readers of either form of element ---------------------------

// Appends every `item` child of one container element, read by `read`. The
// items are gathered first so that the list grows once.
template <typename List, typename Element, size_t N, typename Read>
void appendItems(List& list, const Element& container, const char (&item)[N], Read read) {
    QVarLengthArray<typename List::value_type, 16> items;
    forEachChild(container, item, [&](const Element& element) { items.push_back(read(element)); });
    if (items.isEmpty())
        return;
    if (list.isEmpty()) {
        list = List(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        return;
    }
    list.reserve(list.size() + items.size());
    for (auto& value : items)
        list.append(std::move(value));
}

// `T::fromXml` of an element of either form, as a value to pass on.
template <typename T> constexpr auto readRecord = [](const auto& element) { return T::fromXml(element); };

template <size_t N> [[gnu::always_inline]] inline bool is(const char* name, const char (&expected)[N]) {
    return sameLiteral(name, expected);
}

} // namespace XmlSupport
