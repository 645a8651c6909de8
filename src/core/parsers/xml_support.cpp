#include "parsers/xml_support.h"

#include "utils/byte_hash.h"

#include "platform/app_exception.h"
#include "utils/number_utils.h"

#include <QStringDecoder>
#include <QtEndian>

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

// Texts of at most this many bytes (nearly all) are found by their bytes as
// three words; longer ones that are kept, by eight.
constexpr size_t kWordKeyLength = 24;

inline uint64_t wordAt(const char* bytes) {
    return qFromLittleEndian<quint64>(bytes);
}

// The bytes of a text of 1 to 8 bytes as one word.
inline uint64_t firstWord(const char* utf8, size_t length) {
    if (length >= 4) {
        const uint64_t low = qFromLittleEndian<quint32>(utf8);
        const uint64_t high = qFromLittleEndian<quint32>(utf8 + length - 4);
        return low | (high << ((length - 4) * 8));
    }
    // One to three bytes: the first, the middle and the last (some of them
    // the same byte, in the same place).
    const size_t middle = length / 2;
    return uint64_t(uchar(utf8[0])) | (uint64_t(uchar(utf8[middle])) << (middle * 8)) |
           (uint64_t(uchar(utf8[length - 1])) << ((length - 1) * 8));
}

// A text as words: its bytes in order, zero after them. A text never holds a
// zero byte, so the words alone tell texts (and their lengths) apart. Only
// the text's own bytes are read: the last bytes come from a load that ends at
// the text's last byte (overlapping what came before), shifted down to the
// ones not yet taken.
//
// Texts of 1 to 24 bytes (nearly all), as three words.
struct ShortKey {
    static constexpr size_t kWords = 3;
    uint64_t words[kWords];

    static ShortKey of(const char* utf8, size_t length) {
        if (length <= 8)
            return {{firstWord(utf8, length), 0, 0}};
        const uint64_t first = wordAt(utf8);
        const uint64_t last = wordAt(utf8 + length - 8);
        if (length <= 16)
            return {{first, last >> ((16 - length) * 8), 0}};
        return {{first, wordAt(utf8 + 8), last >> ((24 - length) * 8)}};
    }

    bool sameAs(const ShortKey& other) const {
        return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) | (words[2] ^ other.words[2])) ==
               0;
    }

    uint64_t hash() const {
        return (words[0] ^ (words[1] * 0x9E3779B97F4A7C15ULL) ^ (words[2] * 0xC2B2AE3D27D4EB4FULL)) *
               0xBF58476D1CE4E5B9ULL;
    }
};

// Texts of 25 to 64 bytes, as eight words.
struct LongKey {
    static constexpr size_t kWords = kPooledLength / 8;
    uint64_t words[kWords] = {};

    static LongKey of(const char* utf8, size_t length) {
        LongKey key;
        const size_t lastWord = (length - 1) / 8;
        for (size_t i = 0; i < lastWord; ++i)
            key.words[i] = wordAt(utf8 + i * 8);
        key.words[lastWord] = wordAt(utf8 + length - 8) >> ((lastWord * 8 + 8 - length) * 8);
        return key;
    }

    bool sameAs(const LongKey& other) const {
        uint64_t difference = 0;
        for (size_t i = 0; i < kWords; ++i)
            difference |= words[i] ^ other.words[i];
        return difference == 0;
    }

    uint64_t hash() const {
        uint64_t hash = 0;
        for (size_t i = 0; i < kWords; ++i)
            hash = (hash ^ words[i]) * 0x9E3779B97F4A7C15ULL;
        return hash * 0xBF58476D1CE4E5B9ULL;
    }
};

// A slot of a per-thread table of texts: the key, and the stored characters'
// address with their count in the top 16 bits (for short texts 32 bytes, two
// to a cache line). Free while its first word is zero.
template <typename Key> struct alignas(Key::kWords == 3 ? 32 : 8) WordSlot {
    Key key = {};
    uint64_t characters = 0;

    static constexpr int kCountShift = 48;
    QString value() const {
        auto* utf16 = reinterpret_cast<char16_t*>(characters & ((uint64_t(1) << kCountShift) - 1));
        return QString(QString::DataPointer(nullptr, utf16, qsizetype(characters >> kCountShift)));
    }
};
static_assert(sizeof(WordSlot<ShortKey>) == 32);

// A per-thread table of texts as a look-up reads it, kept at most seven
// eighths full. It starts out as one free slot, so a first look-up simply
// misses.
template <typename Key> struct WordTable {
    static constexpr int kIndexShift = 40; // the index comes from the hash's high bits
    WordSlot<Key>* entries;
    size_t mask = 0;
    size_t count = 0;

    // The slot holding the key, or the free slot where it belongs.
    WordSlot<Key>* find(const Key& key) const {
        for (size_t index = size_t(key.hash() >> kIndexShift) & mask;; index = (index + 1) & mask) {
            WordSlot<Key>& slot = entries[index];
            if (!slot.key.words[0] || slot.key.sameAs(key))
                return &slot;
        }
    }
};

const WordSlot<ShortKey> kNoShortSlot;
const WordSlot<LongKey> kNoLongSlot;
constinit thread_local WordTable<ShortKey> t_shortTable = {const_cast<WordSlot<ShortKey>*>(&kNoShortSlot)};

// The stored texts one thread has met, kept from one document to the next:
// tables in front of the store that need no lock. They refer only to stored
// texts (which are never freed), so each can simply be emptied when it grows
// too large. A text is kept as its bytes in words (`WordKey`) next to where
// its characters are, so finding one reads a single slot. This object owns
// the tables and frees them when the thread ends; the short texts' table is
// looked up through `t_shortTable`.
class ThreadTexts {
public:
    static ThreadTexts& current() {
        thread_local ThreadTexts texts;
        return texts;
    }

    ~ThreadTexts() { t_shortTable = WordTable<ShortKey>{const_cast<WordSlot<ShortKey>*>(&kNoShortSlot)}; }

    // A short text not in the table: stored (if new to the process) and
    // added. At most 2^18 slots (8 MiB).
    QString addShort(const char* utf8, size_t length, const ShortKey& key) {
        return add(t_shortTable, m_shortSlots, size_t(1) << 18, utf8, length, key);
    }

    // Texts of 25 to 64 bytes. At most 2^16 slots (4.5 MiB).
    QString longText(const char* utf8, size_t length) {
        const auto key = LongKey::of(utf8, length);
        const auto* slot = m_longTable.find(key);
        if (slot->key.words[0])
            return slot->value();
        return add(m_longTable, m_longSlots, size_t(1) << 16, utf8, length, key);
    }

private:
    template <typename Key>
    static QString add(WordTable<Key>& table, std::unique_ptr<WordSlot<Key>[]>& owned, size_t maxSlots,
                       const char* utf8, size_t length, const Key& key) {
        if ((table.count + 1) * 8 > (table.mask + 1) * 7)
            grow(table, owned, maxSlots);
        WordSlot<Key>* slot = table.find(key);
        const StoredText* stored =
            TextStore::instance().intern(utf8, uint32_t(length), hashBytes(utf8, length));
        const auto address = reinterpret_cast<uintptr_t>(stored->utf16());
        if (uint64_t(address) >> WordSlot<Key>::kCountShift)
            return stored->value(); // an address too high to pack: not kept here
        slot->key = key;
        slot->characters = uint64_t(address) | (uint64_t(stored->length16) << WordSlot<Key>::kCountShift);
        ++table.count;
        return slot->value();
    }

    template <typename Key>
    static void grow(WordTable<Key>& table, std::unique_ptr<WordSlot<Key>[]>& owned, size_t maxSlots) {
        const size_t oldCapacity = owned ? table.mask + 1 : 0;
        if (oldCapacity >= maxSlots) {
            std::fill_n(owned.get(), oldCapacity, WordSlot<Key>{});
            table.count = 0;
            return;
        }
        const size_t capacity = oldCapacity ? oldCapacity * 2 : (Key::kWords == 3 ? 8192 : 256);
        auto grown = std::make_unique<WordSlot<Key>[]>(capacity);
        const WordTable<Key> larger{grown.get(), capacity - 1, table.count};
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (owned[i].key.words[0])
                *larger.find(owned[i].key) = owned[i];
        }
        owned = std::move(grown);
        table = larger;
    }

    std::unique_ptr<WordSlot<ShortKey>[]> m_shortSlots;
    std::unique_ptr<WordSlot<LongKey>[]> m_longSlots;
    WordTable<LongKey> m_longTable = {const_cast<WordSlot<LongKey>*>(&kNoLongSlot)};
};

// A short text the table does not hold (kept out of line, so that the look-up
// stays small).
Q_NEVER_INLINE QString addShortText(const char* utf8, size_t length, uint64_t word0, uint64_t word1,
                                    uint64_t word2) {
    return ThreadTexts::current().addShort(utf8, length, ShortKey{{word0, word1, word2}});
}

Q_NEVER_INLINE QString longText(const char* utf8, size_t length) {
    if (length > kPooledLength)
        return decodeText(utf8, qsizetype(length));
    return ThreadTexts::current().longText(utf8, length);
}

} // namespace

namespace DocumentRecords {

// Compares what the records say with what the accessors say, for every node
// and attribute of a document holding each kind of node the readers meet.
bool layoutMatches() {
    static_assert(sizeof(pugi::xml_node) == sizeof(Node*) && sizeof(pugi::xml_attribute) == sizeof(Attribute*));
    static const char kSample[] = "<?xml version=\"1.0\"?><!-- c --><root a=\"1\" b=\"\" c=\"x&amp;y\">"
                                  "<one x=\"2\">text</one><two/>tail<![CDATA[cd]]><?pi v?>"
                                  "<three><four y=\"z\"> </four></three></root>";
    pugi::xml_document document;
    const unsigned int options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments |
                                 pugi::parse_pi | pugi::parse_declaration;
    if (!document.load_buffer(kSample, sizeof(kSample) - 1, options, pugi::encoding_utf8))
        return false;
    auto sameText = [](const char* record, const char* accessor) {
        return std::strcmp(record ? record : "", accessor) == 0;
    };
    int kinds = 0;
    std::vector<pugi::xml_node> pending{document};
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        const Node* record = std::bit_cast<const Node*>(node);
        if (!record || pugi::xml_node_type(record->header & kTypeMask) != node.type() ||
            !sameText(record->name, node.name()) || !sameText(record->value, node.value()) ||
            std::bit_cast<pugi::xml_node>(record->firstChild) != node.first_child() ||
            std::bit_cast<pugi::xml_node>(record->nextSibling) != node.next_sibling() ||
            std::bit_cast<pugi::xml_node>(record->parent) != node.parent() ||
            std::bit_cast<pugi::xml_attribute>(record->firstAttribute) != node.first_attribute())
            return false;
        kinds |= 1 << node.type();
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            const Attribute* fields = std::bit_cast<const Attribute*>(attribute);
            if (!sameText(fields->name, attribute.name()) || !sameText(fields->value, attribute.value()) ||
                std::bit_cast<pugi::xml_attribute>(fields->next) != attribute.next_attribute())
                return false;
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            pending.push_back(child);
    }
    const int expected = 1 << pugi::node_document | 1 << pugi::node_element | 1 << pugi::node_pcdata |
                         1 << pugi::node_cdata | 1 << pugi::node_comment | 1 << pugi::node_pi |
                         1 << pugi::node_declaration;
    return kinds == expected;
}

} // namespace DocumentRecords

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

// Kept lean for the common case, a short text the thread has met: the rest
// is in the functions it ends in.
QString toQString(const char* text) {
    if (!*text)
        return QString();
    if (!t_stringPool)
        return decodeText(text);
    const size_t length = std::strlen(text);
    if (length > kWordKeyLength)
        return longText(text, length);
    const auto key = ShortKey::of(text, length);
    const WordSlot<ShortKey>& slot = *t_shortTable.find(key);
    if (slot.key.words[0])
        return slot.value();
    return addShortText(text, length, key.words[0], key.words[1], key.words[2]);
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
    return wholeValue(valueOf(attributeNamed(node, name)));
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
    pugi::xml_node node = firstChildOf(element);
    if (isNone(node))
        return QString();
    // Nearly always one text run: read from its node alone.
    const pugi::xml_node_type type = typeOf(node);
    const bool oneText =
        isNone(nextSiblingOf(node)) && (type == pugi::node_pcdata || type == pugi::node_cdata);
    if (ReadChecks* checks = t_readChecks) {
        if (!checks->exact && (!oneText || type != pugi::node_pcdata))
            throw MixedTextFound{};
        if (!oneText)
            checkChildrenDepth(element);
        else if (checks->depth + 1 > kMaxElementDepth) // a text node has nothing below it
            checkSubtree(node, checks->depth + 1);
    }
    if (oneText)
        return toQString(valueOf(node));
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
