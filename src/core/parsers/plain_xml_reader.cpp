/*
 * A forward-only XML reader that works in place on a NUL-padded copy of UTF-8 bytes and accepts
 * only a plain subset of XML. Any other input makes notPlain throw NotPlain. The constructor
 * copies the bytes, skips an XML declaration and comments, and reads the root start tag. After
 * that, nextChild walks the direct children of an open element and text reads the content of the
 * element opened last. Names, values and text are NUL-terminated and decoded inside the copy. The
 * cursor m_at, the depth and the per-depth tables of open names, attribute ends and serials are
 * shared by every call, so elements must be read in document order.
 */
#include "parsers/plain_xml_reader.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace XmlSupport {

namespace {

// Nesting is left to the parsed tree well before its limit.
constexpr int kPlainDepth = kMaxElementDepth - 8;

// Bit flags that combine in kClasses, so a letter carries both kNameStart and kNameChar.
enum : uint8_t {
    kNameStart = 1,
    kNameChar = 2,
    kSpace = 4,
};

// Bytes from 0x80 up, and the NUL padding, get no class. Such a byte ends a name and cannot start
// one, so a non-ASCII name leads to NotPlain.
constexpr std::array<uint8_t, 256> kClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] |= kNameStart | kNameChar;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] |= kNameStart | kNameChar;
    for (int c : {'_', ':'})
        classes[c] |= kNameStart | kNameChar;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] |= kNameChar;
    for (int c : {'-', '.'})
        classes[c] |= kNameChar;
    for (int c : {' ', '\t', '\n', '\r'})
        classes[c] |= kSpace;
    return classes;
}();

// For example, 'a' has class 3, so it passes both kNameStart and kNameChar; '5' has class 2, so it
// passes only kNameChar.
[[gnu::always_inline]] inline bool is(char c, uint8_t what) {
    return kClasses[uchar(c)] & what;
}

// The copy of the document ends with this many NUL bytes, so that the scan
// may look at 16 bytes at once anywhere up to the end.
constexpr qsizetype kPadding = 32;

// The first byte at or after `at` that cannot be part of a name (a name is
// made of ASCII letters, digits, '_', ':', '.' and '-'). Names are short: a
// byte at a time is quicker here than 16 at once.
inline char* findNameEnd(char* at) {
    // The NUL after the data has no class, so this loop always stops by the end of the copy.
    while (is(*at, kNameChar))
        ++at;
    return at;
}

#if defined(__SSE2__)
// The first byte at or after `at` that is one of `a`, `b`, `c` or a control
// character (below 0x20: NUL, tab, line ends).
[[gnu::always_inline]] inline char* findStop(char* at, char a, char b, char c) {
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    const __m128i third = _mm_set1_epi8(c);
    // Unsigned max with 0x1F equals 0x1F only for bytes 0x00 to 0x1F. Bytes from 0x80 up are
    // therefore not stops.
    const __m128i control = _mm_set1_epi8(0x1F);
    for (;;) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, third),
                                      _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control)));
        // The lowest set bit is the earliest stop. A mask of 0b1000 gives at + 3. The NUL at m_end
        // guarantees a stop, and the 32 padding bytes cover the 16-byte load past it.
        if (const int mask = _mm_movemask_epi8(stops))
            return at + __builtin_ctz(unsigned(mask));
        at += 16;
    }
}

// The first '<' or NUL at or after `at`.
[[gnu::always_inline]] inline char* findTagOrEnd(char* at) {
    const __m128i open = _mm_set1_epi8('<');
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, zero));
        if (const int mask = _mm_movemask_epi8(stops))
            return at + __builtin_ctz(unsigned(mask));
        at += 16;
    }
}

#else
// The same, a byte at a time, where the 16-byte steps are not available.
inline char* findStop(char* at, char a, char b, char c) {
    // The unsigned comparison matches the 16-byte test: bytes from 0x80 up pass through.
    while (*at != a && *at != b && *at != c && uchar(*at) > 0x1F)
        ++at;
    return at;
}
inline char* findTagOrEnd(char* at) {
    while (*at != '<' && *at)
        ++at;
    return at;
}

#endif

[[noreturn]] void notPlain() {
    throw NotPlain{};
}

// Writes a code point as UTF-8 and moves `out` past it.
void writeUtf8(uint32_t code, char*& out) {
    // For example, U+00E9 becomes 0xC3 0xA9. decodeEntity only passes codes up to 0x10FFFF.
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    } else {
        *out++ = char(0xF0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3F));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
}

// strncmp stops at a NUL, so a literal cut off by the end of the data does not match.
bool startsWith(const char* at, const char* literal) {
    return std::strncmp(at, literal, std::strlen(literal)) == 0;
}

// Decodes the entity at `in` (its '&') to `out`; returns the byte after it.
// A decoded entity is never longer than the entity, so decoding in place
// never overtakes the bytes still to be read.
char* decodeEntity(char* in, char*& out) {
    static constexpr struct {
        const char* entity;
        char character;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& named : kNamed) {
        if (startsWith(in, named.entity)) {
            *out++ = named.character;
            return in + std::strlen(named.entity);
        }
    }
    // Any other named entity, such as "&nbsp;", is outside the subset.
    if (in[1] != '#')
        notPlain();
    const bool hex = in[2] == 'x';
    char* digit = in + (hex ? 3 : 2);
    uint32_t code = 0;
    int digits = 0;
    for (;; ++digit, ++digits) {
        const char c = *digit;
        uint32_t value;
        if (c >= '0' && c <= '9')
            value = uint32_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            value = uint32_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            value = uint32_t(c - 'A' + 10);
        else
            break;
        // At most seven digits, leading zeros included, so the code cannot overflow 32 bits.
        if (digits == 7)
            notPlain();
        code = code * (hex ? 16 : 10) + value;
    }
    // An empty "&#;", zero, a surrogate or a code above 0x10FFFF is rejected. For example,
    // "&#x41;" writes 'A' and returns the byte after ';'.
    if (*digit != ';' || digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        notPlain();
    writeUtf8(code, out);
    return digit + 1;
}

} // namespace

// The tables have kPlainDepth + 2 slots. Slot 0 stands for the level above the root, and its
// attribute end of 0 makes the root's attributes start at index 0.
PlainDocument::PlainDocument(const QByteArray& utf8)
    : m_bytes(utf8.size() + kPadding, Qt::Uninitialized), m_openNames(kPlainDepth + 2, nullptr),
      m_attributeEnds(kPlainDepth + 2, 0), m_openSerials(kPlainDepth + 2, 0) {
    m_attributes.reserve(64);
    char* at = m_bytes.data();
    std::memcpy(at, utf8.constData(), size_t(utf8.size()));
    std::memset(at + utf8.size(), 0, size_t(kPadding));
    m_end = at + utf8.size();
    // An XML declaration is only ever first.
    if (startsWith(at, "<?xml") && is(at[5], kSpace)) {
        char* close = std::strstr(at + 5, "?>");
        if (!close)
            notPlain();
        at = close + 2;
    }
    // Only white space and comments may come before the root. A DOCTYPE or an instruction there
    // gives NotPlain.
    for (;;) {
        while (is(*at, kSpace))
            ++at;
        if (!startsWith(at, "<!--"))
            break;
        at = skipComment(at);
    }
    if (*at != '<' || !is(at[1], kNameStart))
        notPlain();
    m_at = at;
    readStartTag(m_root);
}

char* PlainDocument::skipComment(char* at) {
    // "--" may only close it.
    char* dashes = std::strstr(at + 4, "--");
    // The first "--" must be the one that closes the comment.
    if (!dashes || dashes[2] != '>')
        notPlain();
    return dashes + 3;
}

// Expects m_at at '<' followed by a name-start byte. The byte after the name is saved in c before
// a NUL is written over it. Attributes are cut back to the parent's end. An element's attributes
// therefore last while its descendants are read, and are gone once a sibling's start tag is read.
void PlainDocument::readStartTag(PlainElement& element) {
    const int depth = m_depth + 1;
    if (depth > kPlainDepth)
        notPlain();
    char* name = m_at + 1;
    char* p = findNameEnd(name + 1);
    const uint32_t first = m_attributeEnds[m_depth];
    m_attributes.resize(first);
    char c = *p;
    *p = 0;
    for (;;) {
        // Each attribute must follow white space. For example, in <a b='1'c='2'> the byte after
        // the first value is 'c', which leads to NotPlain.
        if (is(c, kSpace)) {
            do
                c = *++p;
            while (is(c, kSpace));
            if (is(c, kNameStart)) {
                char* attributeName = p;
                p = findNameEnd(p + 1);
                char* nameEnd = p;
                while (is(*p, kSpace))
                    ++p;
                if (*p != '=')
                    notPlain();
                *nameEnd = 0;
                do
                    ++p;
                while (is(*p, kSpace));
                const char quote = *p;
                if (quote != '"' && quote != '\'')
                    notPlain();
                char* value = p + 1;
                p = decodeValue(value, quote);
                m_attributes.push_back({attributeName, value});
                c = *p;
                continue;
            }
        }
        if (c == '>') {
            m_at = p + 1;
            element.m_empty = false;
            break;
        }
        if (c == '/' && p[1] == '>') {
            m_at = p + 2;
            element.m_empty = true;
            break;
        }
        notPlain();
    }
    element.m_document = this;
    element.m_name = name;
    element.m_depth = depth;
    // Serials tell an element apart from a later one that reuses its depth slot.
    element.m_serial = ++m_serials;
    element.m_firstAttribute = first;
    element.m_endAttribute = uint32_t(m_attributes.size());
    // A self-closed element opens no level, so it has no children and its slot is not taken.
    if (!element.m_empty) {
        m_depth = depth;
        m_openNames[depth] = name;
        m_attributeEnds[depth] = element.m_endAttribute;
        m_openSerials[depth] = element.m_serial;
    }
}

// Returns the byte after the closing quote. Tab, line feed, CR and CRLF each become one space, and
// entities are decoded. For example, "a&amp;b" becomes "a&b". A '<' in a value leads to NotPlain.
char* PlainDocument::decodeValue(char* at, char quote) {
    char* in = findStop(at, quote, '&', '<');
    if (*in == quote) {
        *in = 0;
        return in + 1;
    }
    // Decoded in place: the value moves back over what its entities and
    // line ends gave up.
    char* out = in;
    for (;;) {
        const char c = *in;
        if (c == quote) {
            *out = 0;
            return in + 1;
        }
        switch (c) {
        case 0:
        case '<':
            notPlain();
        case '\t':
        case '\n':
            *out++ = ' ';
            ++in;
            break;
        case '\r':
            *out++ = ' ';
            in += in[1] == '\n' ? 2 : 1;
            break;
        case '&':
            in = decodeEntity(in, out);
            break;
        default:
            *out++ = c;
            ++in;
        }
        char* stop = findStop(in, quote, '&', '<');
        // memmove, because the tail moves back within the same bytes.
        std::memmove(out, in, size_t(stop - in));
        out += stop - in;
        in = stop;
    }
}

// The tag must repeat the innermost open name exactly. For example, "</ab>" against an open "a"
// stops at 'b', a name byte, and leads to NotPlain. White space may come before '>'.
void PlainDocument::readEndTag() {
    const char* expected = m_openNames[m_depth];
    char* p = m_at + 2;
    while (*expected && *p == *expected) {
        ++p;
        ++expected;
    }
    if (*expected || is(*p, kNameChar))
        notPlain();
    while (is(*p, kSpace))
        ++p;
    if (*p != '>')
        notPlain();
    m_at = p + 1;
    --m_depth;
}

bool PlainDocument::isOpen(const PlainElement& element) const {
    if (element.m_document != this)
        notPlain();
    return !element.m_empty && m_depth >= element.m_depth &&
           m_openSerials[element.m_depth] == element.m_serial;
}

// Text between tags is skipped without being checked. Deeper start tags are read into a throwaway
// element so that depth and end-tag matching stay right. Reaching the parent's own end tag drops
// the depth below the parent's and returns false. A NUL first means the data ended before the
// parent closed.
bool PlainDocument::nextChild(const PlainElement& parent, PlainElement& child) {
    if (!isOpen(parent))
        return false;
    for (;;) {
        char* p = findTagOrEnd(m_at);
        if (!*p)
            notPlain();
        m_at = p;
        const char next = p[1];
        if (next == '/') {
            readEndTag();
            if (m_depth < parent.m_depth)
                return false;
        } else if (is(next, kNameStart)) {
            if (m_depth == parent.m_depth) {
                readStartTag(child);
                return true;
            }
            PlainElement passed;
            readStartTag(passed);
        } else if (startsWith(p, "<!--")) {
            m_at = skipComment(p);
        } else {
            notPlain();
        }
    }
}

// A self-closed element gives a null QString. CR and CRLF become a line feed, entities are
// decoded, and other control bytes are kept. For example, "<a>x&lt;y</a>" gives "x<y". A child
// element or comment leads to NotPlain. The element is closed when this returns.
QString PlainDocument::text(const PlainElement& element) {
    if (element.m_document != this)
        notPlain();
    if (element.m_empty)
        return QString();
    // Its content must be untouched: it is the element opened last.
    if (m_depth != element.m_depth || m_openSerials[m_depth] != element.m_serial ||
        m_serials != element.m_serial)
        notPlain();
    char* begin = m_at;
    char* in = findStop(begin, '<', '&', '\r');
    char* end = in;
    while (*in != '<') {
        switch (*in) {
        case 0:
            notPlain();
        case '\r':
            *end++ = '\n';
            in += in[1] == '\n' ? 2 : 1;
            break;
        case '&':
            in = decodeEntity(in, end);
            break;
        default: // tab, line feed and the other control characters
            *end++ = *in++;
        }
        char* stop = findStop(in, '<', '&', '\r');
        if (end != in)
            std::memmove(end, in, size_t(stop - in));
        end += stop - in;
        in = stop;
    }
    // One text run, then the element's end.
    if (in[1] != '/')
        notPlain();
    m_at = in;
    readEndTag();
    *end = 0;
    return toQString(begin);
}

// Reads the rest of the root, then allows only white space up to the end of the data. A trailing
// comment, or a NUL before m_end, leads to NotPlain.
void PlainDocument::finish() {
    PlainElement child;
    while (nextChild(m_root, child)) {
    }
    const char* p = m_at;
    while (is(*p, kSpace))
        ++p;
    if (p != m_end)
        notPlain();
}

// A root named "g:gameSystem" looks up "xmlns:g", and one without a prefix looks up "xmlns".
// Without that attribute the result is a null QString.
QString namespaceUri(const PlainElement& root) {
    const char* name = root.name();
    const char* colon = std::strchr(name, ':');
    QByteArray attribute("xmlns");
    if (colon)
        attribute += ':' + QByteArray(name, colon - name);
    if (const char* value = attributeValue(root, attribute.constData()))
        return toQString(value);
    return QString();
}

} // namespace XmlSupport
