#include "parsers/xml_support.h"

#include "utils/byte_hash.h"

#include "platform/app_exception.h"
#include "utils/number_utils.h"

#include <QStringDecoder>

#include <algorithm>
#include <mutex>
#include <new>

namespace XmlSupport {

namespace {

// The fast parse leaves out white-space-only text between elements (text
// content never needs it there) but keeps comments and processing
// instructions as nodes, so that the walk below can see every place where it
// could have left out text that a text element needs.
constexpr unsigned int kFastOptions =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_comments | pugi::parse_pi;
constexpr unsigned int kExactOptions = pugi::parse_default | pugi::parse_ws_pcdata;

[[noreturn]] void throwTooDeep() {
    throw AppException(
        QStringLiteral("Invalid XML: elements are nested more than %1 levels deep").arg(kMaxElementDepth));
}

// Elements whose text content the readers use.
bool isTextElement(const pugi::xml_node& node) {
    return sameName(node.name(), "description") || sameName(node.name(), "characteristic");
}

// Walks the document once (iteratively, so any depth the parser accepted can
// be measured): refuses documents nested deeper than the readers can walk
// safely, and tells whether a text element holds anything but one text run
// (then only the exact parse keeps every white-space run of its text).
bool checkDocument(const pugi::xml_document& document) {
    bool mixedText = false;
    int depth = 0;
    pugi::xml_node node = document.first_child();
    if (node)
        depth = 1;
    while (node) {
        if (pugi::xml_node child = node.first_child()) {
            if (++depth > kMaxElementDepth)
                throwTooDeep();
            if (!mixedText && node.type() == pugi::node_element && isTextElement(node))
                mixedText = child.next_sibling() || child.type() != pugi::node_pcdata;
            node = child;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == document)
                return mixedText;
        }
        if (node)
            node = node.next_sibling();
    }
    return mixedText;
}

std::unique_ptr<pugi::xml_document> load(const QByteArray& utf8, unsigned int options) {
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result =
        document->load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8);
    if (!result)
        throw AppException(QStringLiteral("%1 at offset %2")
                               .arg(QString::fromUtf8(result.description()))
                               .arg(qint64(result.offset)));
    return document;
}

bool isText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Texts longer than this are rarely repeated and are not pooled.
constexpr size_t kPooledLength = 64;

// Equality of two texts of the same length.
inline bool sameBytes(const char* a, const char* b, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    return i == length || tailBytes(a + i, length - i) == tailBytes(b + i, length - i);
}

// A stored text: the header, then the UTF-8 bytes it was read from (the
// key, next to the header so that a comparison reads one place), then the
// UTF-16 characters.
struct StoredText {
    uint64_t hash;
    uint32_t length8;
    uint32_t length16;
    const char* utf8() const { return reinterpret_cast<const char*>(this + 1); }
    const QChar* utf16() const {
        return reinterpret_cast<const QChar*>(utf8() + ((length8 + 1) & ~uint32_t(1)));
    }
    QString value() const { return QString::fromRawData(utf16(), length16); }
    bool holds(const char* bytes, uint32_t length) const {
        return length8 == length && sameBytes(utf8(), bytes, length);
    }
};

// Every short text the readers met, kept for the life of the process and
// shared by every document, thread and load: a text is decoded and stored
// once, and a QString of it refers to the stored characters without a
// reference count (QString::fromRawData), so copying or dropping one costs
// nothing. Reading the same files again adds nothing; only texts never seen
// before take memory. Split into shards by hash, each with its own lock,
// table and storage, so that threads reading at once seldom wait.
class TextStore {
public:
    static TextStore& instance() {
        // Never destroyed: texts may be referred to until the process ends.
        static TextStore* const store = new TextStore;
        return *store;
    }

    const StoredText* intern(const char* utf8, uint32_t length, uint64_t hash) {
        Shard& shard = m_shards[hash >> (64 - kShardBits)];
        const std::lock_guard<std::mutex> lock(shard.mutex);
        if ((shard.count + 1) * 2 > shard.capacity)
            shard.grow();
        const size_t mask = shard.capacity - 1;
        for (size_t index = size_t(hash) & mask;; index = (index + 1) & mask) {
            Probe& probe = shard.probes[index];
            if (!probe.text) {
                probe = Probe{hash, shard.store(utf8, length, hash)};
                ++shard.count;
                return probe.text;
            }
            // The hash is in the probe: only a likely match is read.
            if (probe.hash == hash && probe.text->holds(utf8, length))
                return probe.text;
        }
    }

    InternedTexts stats() {
        InternedTexts totals;
        for (Shard& shard : m_shards) {
            const std::lock_guard<std::mutex> lock(shard.mutex);
            totals.texts += shard.count;
            totals.bytes += shard.blocks.size() * kBlockBytes + shard.capacity * sizeof(Probe);
        }
        return totals;
    }

private:
    static constexpr int kShardBits = 4;
    static constexpr size_t kBlockBytes = 64 * 1024;

    struct Probe {
        uint64_t hash = 0;
        const StoredText* text = nullptr;
    };

    struct Shard {
        std::mutex mutex;
        std::unique_ptr<Probe[]> probes;
        size_t capacity = 0;
        size_t count = 0;
        std::vector<std::unique_ptr<char[]>> blocks;
        size_t used = kBlockBytes; // of the last block

        void grow() {
            const size_t capacity = this->capacity ? this->capacity * 2 : 1024;
            auto table = std::make_unique<Probe[]>(capacity);
            for (size_t i = 0; i < this->capacity; ++i) {
                if (probes[i].text) {
                    size_t index = size_t(probes[i].hash) & (capacity - 1);
                    while (table[index].text)
                        index = (index + 1) & (capacity - 1);
                    table[index] = probes[i];
                }
            }
            probes = std::move(table);
            this->capacity = capacity;
        }

        const StoredText* store(const char* utf8, uint32_t length, uint64_t hash) {
            const QString decoded = decodeText(utf8, qsizetype(length));
            const size_t length16 = size_t(decoded.size());
            const size_t length8 = (size_t(length) + 1) & ~size_t(1); // the characters start aligned
            const size_t bytes =
                (sizeof(StoredText) + length8 + length16 * sizeof(QChar) + alignof(StoredText) - 1) &
                ~(alignof(StoredText) - 1);
            if (used + bytes > kBlockBytes) {
                // Texts are at most kPooledLength bytes, far below a block.
                blocks.push_back(std::make_unique<char[]>(kBlockBytes));
                used = 0;
            }
            char* at = blocks.back().get() + used;
            used += bytes;
            StoredText* text = new (at) StoredText{hash, length, uint32_t(length16)};
            std::memcpy(const_cast<char*>(text->utf8()), utf8, length);
            std::memcpy(const_cast<QChar*>(text->utf16()), decoded.constData(), length16 * sizeof(QChar));
            return text;
        }
    };

    Shard m_shards[1 << kShardBits];
};

// An open-addressing table of slots, kept at most half full. `Slot` tells
// whether it is free (`empty()`) and where it belongs (`hash()`). Past
// `kMaxSlots` the table starts again empty instead of growing.
template <typename Slot> class ProbeTable {
public:
    static constexpr size_t kMaxSlots = size_t(1) << 18;

    // The slot holding what `matches` accepts, or the free slot where it
    // belongs (the caller fills it and calls `added`).
    template <typename Matches> Slot& find(uint64_t hash, Matches&& matches) {
        if ((m_count + 1) * 2 > m_capacity)
            grow();
        const size_t mask = m_capacity - 1;
        for (size_t index = size_t(hash) & mask;; index = (index + 1) & mask) {
            Slot& slot = m_slots[index];
            if (slot.empty() || matches(slot))
                return slot;
        }
    }
    void added() { ++m_count; }

private:
    void grow() {
        if (m_capacity >= kMaxSlots) {
            std::fill_n(m_slots.get(), m_capacity, Slot{});
            m_count = 0;
            return;
        }
        const size_t capacity = m_capacity ? m_capacity * 2 : 8192;
        auto table = std::make_unique<Slot[]>(capacity);
        for (size_t i = 0; i < m_capacity; ++i) {
            const Slot& old = m_slots[i];
            if (old.empty())
                continue;
            size_t index = size_t(old.hash()) & (capacity - 1);
            while (!table[index].empty())
                index = (index + 1) & (capacity - 1);
            table[index] = old;
        }
        m_slots = std::move(table);
        m_capacity = capacity;
    }

    std::unique_ptr<Slot[]> m_slots;
    size_t m_capacity = 0;
    size_t m_count = 0;
};

// Texts of at most this many bytes are found by their bytes as whole words.
constexpr size_t kWordKeyLength = 24;

// The stored texts one thread has met, kept from one document to the next: a
// table in front of the store that needs no lock. It refers only to stored
// texts (which are never freed), so it can simply be emptied when it grows
// too large. Most texts are short: those are kept as their bytes in three
// words (zero after the text; a text never holds a zero byte, so the words
// alone tell texts apart) next to where their characters are, so finding one
// reads a single slot. (The last one to seven bytes are packed into the low
// bytes of their word, every one of them non-zero, so the words still tell
// the length.) Longer texts are compared with the stored bytes.
class ThreadTexts {
public:
    static ThreadTexts& current() {
        thread_local ThreadTexts texts;
        return texts;
    }

    QString text(const char* utf8, size_t length) {
        if (length > kWordKeyLength)
            return longText(utf8, length);
        WordSlot key;
        size_t word = 0;
        for (; word * 8 + 8 <= length; ++word)
            std::memcpy(&key.words[word], utf8 + word * 8, 8);
        if (word * 8 < length)
            key.words[word] = tailBytes(utf8 + word * 8, length - word * 8);
        const uint64_t hash = key.hash();
        WordSlot& slot = m_short.find(hash, [&key](const WordSlot& candidate) {
            return ((candidate.words[0] ^ key.words[0]) | (candidate.words[1] ^ key.words[1]) |
                    (candidate.words[2] ^ key.words[2])) == 0;
        });
        if (slot.empty()) {
            const StoredText* stored =
                TextStore::instance().intern(utf8, uint32_t(length), hashBytes(utf8, length));
            key.utf16 = stored->utf16();
            key.length16 = stored->length16;
            slot = key;
            m_short.added();
        }
        return QString::fromRawData(slot.utf16, slot.length16);
    }

private:
    struct WordSlot {
        uint64_t words[3] = {0, 0, 0};
        const QChar* utf16 = nullptr;
        qsizetype length16 = 0;

        bool empty() const { return words[0] == 0; }
        uint64_t hash() const {
            uint64_t hash =
                (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ULL) ^ (words[2] * 0xC2B2AE3D27D4EB4FULL)) *
                0xBF58476D1CE4E5B9ULL;
            return hash ^ (hash >> 31);
        }
    };

    struct TextSlot {
        uint64_t hashValue = 0;
        const StoredText* text = nullptr;

        bool empty() const { return !text; }
        uint64_t hash() const { return hashValue; }
    };

    QString longText(const char* utf8, size_t length) {
        const uint64_t hash = hashBytes(utf8, length);
        TextSlot& slot = m_long.find(hash, [&](const TextSlot& candidate) {
            return candidate.hashValue == hash && candidate.text->holds(utf8, uint32_t(length));
        });
        if (slot.empty()) {
            slot = TextSlot{hash, TextStore::instance().intern(utf8, uint32_t(length), hash)};
            m_long.added();
        }
        return slot.text->value();
    }

    ProbeTable<WordSlot> m_short;
    ProbeTable<TextSlot> m_long;
};

} // namespace

StringPool::StringPool() : m_previous(t_stringPool) {
    t_stringPool = this;
}

StringPool::~StringPool() {
    t_stringPool = m_previous;
}

ReadChecks::ReadChecks(bool exactText) : exact(exactText), m_previous(t_readChecks) {
    t_readChecks = this;
}

ReadChecks::~ReadChecks() {
    t_readChecks = m_previous;
}

void checkSubtree(const pugi::xml_node& top, int depth) {
    if (depth > kMaxElementDepth)
        throwTooDeep();
    pugi::xml_node node = top.first_child();
    if (!node)
        return;
    ++depth;
    // Iterative pre-order walk of the subtree below `top`.
    while (node) {
        if (depth > kMaxElementDepth)
            throwTooDeep();
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node != top && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == top)
            return;
        node = node.next_sibling();
    }
}

void checkRootChildrenBesides(const pugi::xml_node& root, std::initializer_list<const char*> read) {
    if (!t_readChecks)
        return;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        const bool wasRead =
            child.type() == pugi::node_element &&
            std::any_of(read.begin(), read.end(), [&](const char* name) { return nameIs(child, name); });
        if (!wasRead)
            checkSubtree(child, 2);
    }
}

std::unique_ptr<pugi::xml_document> loadDocument(const QByteArray& utf8, bool exact) {
    return load(utf8, exact ? kExactOptions : kFastOptions);
}

QString decodeText(const char* utf8, qsizetype length) {
    if (length >= 3 && uchar(utf8[0]) == 0xEF && uchar(utf8[1]) == 0xBB && uchar(utf8[2]) == 0xBF) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(utf8, length));
    }
    return QString::fromUtf8(utf8, length);
}

QString StringPool::text(const char* utf8) {
    const size_t length = std::strlen(utf8);
    if (length > kPooledLength)
        return decodeText(utf8, qsizetype(length));
    return ThreadTexts::current().text(utf8, length);
}

InternedTexts internedTexts() {
    return TextStore::instance().stats();
}

void checkDocumentSize(qint64 bytes, const QString& what) {
    if (bytes > kMaxDocumentBytes)
        throw AppException(
            QStringLiteral("%1 is larger than the limit of %2 bytes").arg(what).arg(kMaxDocumentBytes));
}

std::unique_ptr<pugi::xml_document> parseDocument(const QByteArray& utf8) {
    checkDocumentSize(utf8.size(), QStringLiteral("The XML document"));
    // Text elements of game data and rosters hold one plain text run; such a
    // document is read from the fast parse. Anything else is parsed again
    // exactly.
    {
        auto document = load(utf8, kFastOptions);
        if (!checkDocument(*document))
            return document;
    }
    auto document = load(utf8, kExactOptions);
    checkDocument(*document);
    return document;
}

int64_t wholeValue(const char* value) {
    // Nearly always a few digits, perhaps after a minus sign: read here.
    // Eighteen digits cannot overflow. Anything else as parseWhole reads it.
    const char* digits = value + (*value == '-');
    int64_t number = 0;
    int count = 0;
    for (; count < 18 && digits[count] >= '0' && digits[count] <= '9'; ++count)
        number = number * 10 + (digits[count] - '0');
    if (count > 0 && digits[count] == 0)
        return digits == value ? number : -number;
    return NumberUtils::parseWhole(std::string_view(value)).value_or(0);
}

int64_t attrWhole(const pugi::xml_node& node, const char* name) {
    return wholeValue(node.attribute(name).value());
}

QString uniqueText(const char* utf8) {
    const size_t length = std::strlen(utf8);
    // Plain ASCII reads the same as Latin-1, which Qt widens in bulk into a
    // string of exactly that length.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, utf8 + i, 8);
        high |= word;
    }
    for (; i < length; ++i)
        high |= uchar(utf8[i]);
    if (high & 0x8080808080808080ULL)
        return decodeText(utf8, qsizetype(length));
    return QString::fromLatin1(utf8, qsizetype(length));
}

QString textContent(const pugi::xml_node& element) {
    pugi::xml_node node = element.first_child();
    if (isNone(node))
        return QString();
    // Nearly always one text run: read from its node alone.
    const pugi::xml_node_type type = node.type();
    const bool oneText =
        isNone(node.next_sibling()) && (type == pugi::node_pcdata || type == pugi::node_cdata);
    if (ReadChecks* checks = t_readChecks) {
        if (!checks->exact && (!oneText || type != pugi::node_pcdata))
            throw MixedTextFound{};
        if (!oneText)
            checkChildrenDepth(element);
        else if (checks->depth + 1 > kMaxElementDepth) // a text node has nothing below it
            checkSubtree(node, checks->depth + 1);
    }
    if (oneText)
        return toQString(node.value());
    QByteArray joined;
    // Iterative pre-order walk of the element's subtree.
    while (node) {
        if (isText(node))
            joined.append(node.value());
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        while (node != element && !node.next_sibling())
            node = node.parent();
        if (node == element)
            break;
        node = node.next_sibling();
    }
    return decodeText(joined.constData(), joined.size());
}

QString namespaceUri(const pugi::xml_node& element) {
    const char* name = element.name();
    const char* colon = std::strchr(name, ':');
    QByteArray attribute("xmlns");
    if (colon)
        attribute += ':' + QByteArray(name, colon - name);
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        if (pugi::xml_attribute declaration = node.attribute(attribute.constData()))
            return toQString(declaration.value());
    }
    return QString();
}

} // namespace XmlSupport
