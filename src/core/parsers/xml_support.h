#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <pugixml.hpp>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Shared reading helpers for game-data and roster XML.
//
// Reading conventions: names are compared exactly as written in the file
// (a namespace prefix included, namespaces are never resolved); lists come
// from container/item pairs among DIRECT children only, every occurrence of a
// container read in document order; a missing attribute reads as the empty
// text, a flag is true only for the exact text "true", a whole number that
// is missing or not whole reads as 0 ("1.0" reads as 1).
namespace XmlSupport {

// Untrusted XML (downloaded game data, shared rosters) is refused above these.
constexpr qint64 kMaxDocumentBytes = 64LL * 1024 * 1024;
// Depth counts every level of nodes below the document: the root element is
// level 1, and the text inside an element is one level below it. The roster
// writer refuses to write deeper than this, so what it writes reads back.
constexpr int kMaxElementDepth = 256;

// Parses UTF-8 bytes into a document: entities and CDATA as the standard
// says, line ends normalised, no DTD processed (so no entity is ever
// expanded), and every text run that text content needs kept. Throws
// AppException with the parser's message (and byte offset) for malformed XML,
// and a clear message for a document larger than kMaxDocumentBytes or nested
// deeper than kMaxElementDepth.
std::unique_ptr<pugi::xml_document> parseDocument(const QByteArray& utf8);

// The size check alone (for callers that want to refuse before reading a file).
void checkDocumentSize(qint64 bytes, const QString& what);

// Whether a pugixml node or attribute handle refers to nothing. A handle is
// one pointer, null for none; reading it here saves the library call that
// `operator bool` is, once per node or attribute the readers walk.
template <typename Handle> inline bool isNone(const Handle& handle) {
    static_assert(sizeof(Handle) == sizeof(void*) && std::is_trivially_copyable_v<Handle>);
    return std::bit_cast<const void*>(handle) == nullptr;
}

// --- Walking the parsed document ------------------------------------------
// The readers step through millions of nodes and attributes, and each of
// pugixml's accessors is a call into the library. The library's node and
// attribute records have kept one layout for many releases; while the
// linked library's records match it (`directWalk`, checked once when the
// program starts, against the accessors, on a small document that holds
// every kind of node the readers meet), the functions below read the
// records in place. Otherwise, and before the check has run, they call the
// accessors.
namespace DocumentRecords {
struct Attribute {
    uintptr_t header;
    char* name;
    char* value;
    Attribute* previous; // cyclic: the first one's is the last
    Attribute* next;
};
struct Node {
    uintptr_t header; // the node type in the low four bits
    char* name;
    char* value;
    Node* parent;
    Node* firstChild;
    Node* previousSibling; // cyclic: the first one's is the last
    Node* nextSibling;
    Attribute* firstAttribute;
};
constexpr uintptr_t kTypeMask = 15;
bool layoutMatches();
} // namespace DocumentRecords

inline const bool directWalk = DocumentRecords::layoutMatches();

[[gnu::always_inline]] inline const DocumentRecords::Node* recordOf(const pugi::xml_node& node) {
    return std::bit_cast<const DocumentRecords::Node*>(node);
}
[[gnu::always_inline]] inline const DocumentRecords::Attribute*
recordOf(const pugi::xml_attribute& attribute) {
    return std::bit_cast<const DocumentRecords::Attribute*>(attribute);
}
[[gnu::always_inline]] inline pugi::xml_node firstChildOf(const pugi::xml_node& node) {
    if (directWalk && !isNone(node))
        return std::bit_cast<pugi::xml_node>(recordOf(node)->firstChild);
    return node.first_child();
}
[[gnu::always_inline]] inline pugi::xml_node nextSiblingOf(const pugi::xml_node& node) {
    if (directWalk && !isNone(node))
        return std::bit_cast<pugi::xml_node>(recordOf(node)->nextSibling);
    return node.next_sibling();
}
[[gnu::always_inline]] inline pugi::xml_node_type typeOf(const pugi::xml_node& node) {
    if (directWalk && !isNone(node))
        return pugi::xml_node_type(recordOf(node)->header & DocumentRecords::kTypeMask);
    return node.type();
}
[[gnu::always_inline]] inline bool isElement(const pugi::xml_node& node) {
    return typeOf(node) == pugi::node_element;
}
[[gnu::always_inline]] inline const char* nameOf(const pugi::xml_node& node) {
    if (directWalk && !isNone(node)) {
        const char* name = recordOf(node)->name;
        return name ? name : "";
    }
    return node.name();
}
[[gnu::always_inline]] inline const char* valueOf(const pugi::xml_node& node) {
    if (directWalk && !isNone(node)) {
        const char* value = recordOf(node)->value;
        return value ? value : "";
    }
    return node.value();
}
[[gnu::always_inline]] inline pugi::xml_attribute firstAttributeOf(const pugi::xml_node& node) {
    if (directWalk && !isNone(node))
        return std::bit_cast<pugi::xml_attribute>(recordOf(node)->firstAttribute);
    return node.first_attribute();
}
[[gnu::always_inline]] inline pugi::xml_attribute nextAttributeOf(const pugi::xml_attribute& attribute) {
    if (directWalk && !isNone(attribute))
        return std::bit_cast<pugi::xml_attribute>(recordOf(attribute)->next);
    return attribute.next_attribute();
}
[[gnu::always_inline]] inline const char* nameOf(const pugi::xml_attribute& attribute) {
    if (directWalk && !isNone(attribute)) {
        const char* name = recordOf(attribute)->name;
        return name ? name : "";
    }
    return attribute.name();
}
[[gnu::always_inline]] inline const char* valueOf(const pugi::xml_attribute& attribute) {
    if (directWalk && !isNone(attribute)) {
        const char* value = recordOf(attribute)->value;
        return value ? value : "";
    }
    return attribute.value();
}

// --- Checks made while reading ----------------------------------------------
// Game data is read without a separate walk of the document: while a
// ReadChecks is installed on the thread, the reading helpers below count the
// depth as they descend (refusing more than kMaxElementDepth levels), walk
// whatever the readers pass over, and `textContent` reports a text element
// that holds more than one plain text run (which only the exact parse keeps
// whole). `readDocument` puts these together.
class ReadChecks {
public:
    explicit ReadChecks(bool exact);
    ~ReadChecks();
    ReadChecks(const ReadChecks&) = delete;
    ReadChecks& operator=(const ReadChecks&) = delete;

    int depth = 1;    // of the element being read; the root element is level 1
    const bool exact; // the document keeps every text run

private:
    ReadChecks* m_previous;
};

inline thread_local ReadChecks* t_readChecks = nullptr;

// Thrown by `textContent` under a ReadChecks of the fast parse when a text
// element holds anything but one text run; `readDocument` then reads again
// from the exact parse.
struct MixedTextFound {};

// Refuses a node `depth` levels deep, or anything below it deeper than
// kMaxElementDepth.
void checkSubtree(const pugi::xml_node& node, int depth);

// For readers that read no child of the element: checks what is below it.
inline void checkChildrenDepth(const pugi::xml_node& element) {
    if (ReadChecks* checks = t_readChecks) {
        for (pugi::xml_node child = firstChildOf(element); !isNone(child); child = nextSiblingOf(child))
            checkSubtree(child, checks->depth + 1);
    }
}

// Parses without the exact text runs (dropping white space between elements)
// or with them; throws like `parseDocument` for malformed XML.
std::unique_ptr<pugi::xml_document> loadDocument(const QByteArray& utf8, bool exact);

// Reads UTF-8 game data from the parsed tree with `read(root element)`:
// parses once, and reads with the checks above; only when a text element
// turns out to hold more than one text run is the document parsed exactly
// and read again. Errors as `parseDocument`'s.
template <typename Read> auto readParsedDocument(const QByteArray& utf8, Read&& read) {
    {
        const auto document = loadDocument(utf8, false);
        try {
            ReadChecks checks(false);
            return read(document->document_element());
        } catch (const MixedTextFound&) {
        }
    }
    const auto document = loadDocument(utf8, true);
    ReadChecks checks(true);
    return read(document->document_element());
}

// Exact comparison of an element or attribute name with a literal (inlined:
// most candidates fail on the first character).
inline bool sameName(const char* name, const char* expected) {
    while (*name == *expected) {
        if (!*name)
            return true;
        ++name;
        ++expected;
    }
    return false;
}

// The same with a literal known where it is called: one comparison per
// character, unrolled. Stops at the first character that differs, so it never
// reads past the end of a shorter name.
template <size_t N, size_t... I>
[[gnu::always_inline]] inline bool sameCharacters(const char* name, const char (&expected)[N],
                                                  std::index_sequence<I...>) {
    return ((name[I] == expected[I]) && ...) && name[N - 1] == 0;
}
template <size_t N>
[[gnu::always_inline]] inline bool sameLiteral(const char* name, const char (&expected)[N]) {
    return sameCharacters(name, expected, std::make_index_sequence<N - 1>());
}

// A name against a literal (an array) or a name known only at run time.
template <typename Name>
[[gnu::always_inline]] inline bool sameNameAs(const char* name, const Name& expected) {
    if constexpr (std::is_array_v<Name>)
        return sameLiteral(name, expected);
    else
        return sameName(name, expected);
}

inline bool nameIs(const pugi::xml_node& node, const char* name) {
    return sameName(nameOf(node), name);
}

// Game data repeats the same short texts (type ids, names, fields, scopes,
// values) hundreds of thousands of times. While a pool is installed, short
// texts read from the document are interned: each distinct text is decoded
// and stored once for the whole process (every document, thread and load
// shares it), and the QString returned refers to the stored characters
// without a reference count, so copying and dropping it cost nothing. In
// front of that store each thread keeps tables of the stored texts it has
// met (kept from one document to the next, keyed by the text's bytes), so a
// text met before on the thread is found without a lock by reading one slot.
class StringPool {
public:
    StringPool();
    ~StringPool();
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

private:
    StringPool* m_previous = nullptr;
};

// What the interned texts hold: distinct texts, and the bytes kept for them
// (storage blocks and tables). Kept until the process ends.
struct InternedTexts {
    size_t texts = 0;
    size_t bytes = 0;
};
InternedTexts internedTexts();

// Installed for the lifetime of a StringPool, on the current thread.
inline thread_local StringPool* t_stringPool = nullptr;
inline StringPool* currentStringPool() {
    return t_stringPool;
}

// Text of the document as written. QString::fromUtf8 drops a leading U+FEFF
// as if it were a byte-order mark; inside a document it is a character of
// the value and is kept.
QString decodeText(const char* utf8, qsizetype length);
inline QString decodeText(const char* utf8) {
    return decodeText(utf8, qsizetype(std::strlen(utf8)));
}

// The text of a value as written (a null text for ""); interned while a
// StringPool is installed on the thread.
QString toQString(const char* text);

// Values of attributes, for readers that make one pass over an element's
// attributes instead of looking each one up by name.
inline QString textValue(const char* value) {
    return toQString(value);
}
// A text of its own (an id): never pooled. Plain ASCII, as ids nearly always
// are, is widened straight into a string of its length.
QString uniqueText(const char* utf8);
inline QString uniqueValue(const char* value) {
    return *value ? uniqueText(value) : QString();
}
[[gnu::always_inline]] inline bool flagValue(const char* value) {
    return sameLiteral(value, "true");
}
int64_t wholeValue(const char* value);

// Calls f(name, value) for every attribute of the element, in document order.
template <typename F> void forEachAttribute(const pugi::xml_node& node, F&& f) {
    for (pugi::xml_attribute attribute = firstAttributeOf(node); !isNone(attribute);
         attribute = nextAttributeOf(attribute))
        f(nameOf(attribute), valueOf(attribute));
}

// The first attribute of the element with that name (none when missing).
inline pugi::xml_attribute attributeNamed(const pugi::xml_node& node, const char* name) {
    if (!directWalk)
        return node.attribute(name);
    for (pugi::xml_attribute attribute = firstAttributeOf(node); !isNone(attribute);
         attribute = nextAttributeOf(attribute)) {
        if (sameName(nameOf(attribute), name))
            return attribute;
    }
    return pugi::xml_attribute();
}

inline QString attrText(const pugi::xml_node& node, const char* name) {
    return toQString(valueOf(attributeNamed(node, name)));
}

// An attribute whose values are all different (ids): never pooled.
inline QString attrUnique(const pugi::xml_node& node, const char* name) {
    return uniqueValue(valueOf(attributeNamed(node, name)));
}

inline std::optional<QString> attrOptional(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = attributeNamed(node, name);
    if (isNone(attribute))
        return std::nullopt;
    return toQString(valueOf(attribute));
}

inline bool attrFlag(const pugi::xml_node& node, const char* name) {
    return flagValue(valueOf(attributeNamed(node, name)));
}

// A whole number from an attribute (0 when missing or not whole).
int64_t attrWhole(const pugi::xml_node& node, const char* name);

// The first direct child element with that name (an empty node when none).
inline pugi::xml_node firstChild(const pugi::xml_node& node, const char* name) {
    return node.child(name);
}

// Every direct child element named `item` of one container element. Under
// ReadChecks the container is the element being read; the other children are
// checked.
template <typename Item, typename F>
void forEachChild(const pugi::xml_node& container, const Item& item, F&& f) {
    ReadChecks* checks = t_readChecks;
    if (!checks) {
        for (pugi::xml_node child = firstChildOf(container); !isNone(child); child = nextSiblingOf(child)) {
            if (isElement(child) && sameNameAs(nameOf(child), item))
                f(child);
        }
        return;
    }
    const int depth = checks->depth;
    for (pugi::xml_node child = firstChildOf(container); !isNone(child); child = nextSiblingOf(child)) {
        if (isElement(child) && sameNameAs(nameOf(child), item)) {
            if (depth + 1 > kMaxElementDepth)
                checkSubtree(child, depth + 1);
            checks->depth = depth + 1;
            f(child);
            checks->depth = depth;
        } else {
            checkSubtree(child, depth + 1);
        }
    }
}

// Every direct child element named `name` of `owner`, in document order.
// Under ReadChecks the owner is the element being read, and each child is
// read one level below it; the owner's other children are left to the
// owner's reader.
template <typename Name, typename F>
void forEachNamedChild(const pugi::xml_node& owner, const Name& name, F&& f) {
    ReadChecks* checks = t_readChecks;
    const int depth = checks ? checks->depth : 0;
    for (pugi::xml_node child = firstChildOf(owner); !isNone(child); child = nextSiblingOf(child)) {
        if (isElement(child) && sameNameAs(nameOf(child), name)) {
            if (checks && depth + 1 > kMaxElementDepth)
                checkSubtree(child, depth + 1);
            if (checks)
                checks->depth = depth + 1;
            f(std::as_const(child));
            if (checks)
                checks->depth = depth;
        }
    }
}

// Every `item` of every direct `container` child of `owner`, in document
// order, as `forEachNamedChild` reads the containers.
template <typename Container, typename Item, typename F>
void forEachItem(const pugi::xml_node& owner, const Container& container, const Item& item, F&& f) {
    forEachNamedChild(owner, container, [&](const pugi::xml_node& child) { forEachChild(child, item, f); });
}

// The direct child elements of a node, each with its name, in document
// order; `f` tells whether it read the child. Under ReadChecks the node is the
// element being read, and what `f` did not read is checked.
template <typename F> void forEachElement(const pugi::xml_node& node, F&& f) {
    ReadChecks* checks = t_readChecks;
    if (!checks) {
        for (pugi::xml_node child = firstChildOf(node); !isNone(child); child = nextSiblingOf(child)) {
            if (isElement(child))
                f(std::as_const(child), nameOf(child));
        }
        return;
    }
    const int depth = checks->depth;
    for (pugi::xml_node child = firstChildOf(node); !isNone(child); child = nextSiblingOf(child)) {
        if (!isElement(child)) {
            checkSubtree(child, depth + 1);
            continue;
        }
        if (depth + 1 > kMaxElementDepth)
            checkSubtree(child, depth + 1);
        checks->depth = depth + 1;
        const bool read = f(std::as_const(child), nameOf(child));
        checks->depth = depth;
        if (!read)
            checkSubtree(child, depth + 1);
    }
}

// Every `item` of every direct `container` child of `owner`, each read by
// `read`, in document order. The list is sized once, before it is filled.
template <typename Value, typename Container, typename Item, typename Read>
QList<Value> readItems(const pugi::xml_node& owner, const Container& container, const Item& item,
                       Read&& read) {
    QList<Value> list;
    qsizetype count = 0;
    for (pugi::xml_node child = firstChildOf(owner); !isNone(child); child = nextSiblingOf(child)) {
        if (!isElement(child) || !sameNameAs(nameOf(child), container))
            continue;
        for (pugi::xml_node node = firstChildOf(child); !isNone(node); node = nextSiblingOf(node))
            count += isElement(node) && sameNameAs(nameOf(node), item);
    }
    if (count)
        list.reserve(count);
    forEachItem(owner, container, item, [&](const pugi::xml_node& node) { list.append(read(node)); });
    return list;
}

// All text and CDATA below the element, joined in document order, untrimmed.
QString textContent(const pugi::xml_node& element);

// The namespace URI of an element as its own or an ancestor's xmlns
// declaration gives it (the empty text when none).
QString namespaceUri(const pugi::xml_node& element);

} // namespace XmlSupport
