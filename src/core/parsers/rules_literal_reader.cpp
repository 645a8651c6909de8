/*
 * Reads one JavaScript-style object literal out of a script into an ordered JSON value. `Reader`
 * holds the script and a single byte position; `readObjectAt` starts it at a '{' and recursive
 * descent runs from `readValue` into `readObject`, `readArray`, `readNumber` and `readString`,
 * each leaving the position just past what it consumed. Every error throws `RulesLiteralError`
 * with a line, a column and the byte offset. Text values are decoded first and then cleaned by
 * `normaliseText`; object keys are decoded but not cleaned.
 */
#include "parsers/rules_literal_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Any byte from 0x80 up counts as a name byte, so a name with non-ASCII characters is taken byte
// by byte and its UTF-8 is not checked.
bool isIdentifierStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool isIdentifierPart(unsigned char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for a non-hex byte; the prefixed-number reader also uses it for octal and binary
// digits by rejecting values at or above the base.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Encodes one code point as UTF-8, e.g. U+00E9 (233): 0xC0|(233>>6) = 0xC3, then 0x80|(233&0x3F) =
// 0xA9. Callers keep `cp` at or below 0x10FFFF, so four bytes always suffice.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD; // a lone surrogate
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The literal's JSON form of a number: whole values within the exact range
// of a double are integers, as the site's own encoder writes them.
OrderedJson numberValue(double value) {
    // Whole values up to 2^53 become int64, e.g. 3.0 gives 3 and 0x10 gives 16, while 1e20 stays a
    // double; -0.0 also passes the test and becomes integer 0.
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExact)
        return OrderedJson(static_cast<std::int64_t>(value));
    return OrderedJson(value);
}

class Reader {
public:
    explicit Reader(std::string_view script) : m_s(script) {}

    // The position must be at a '{'. `end` is the offset just past the matching '}'; nothing after
    // it is looked at. The outermost object is depth 1.
    RulesLiteralReader::Result readObjectAt(std::size_t start) {
        m_pos = start;
        if (m_pos >= m_s.size() || m_s[m_pos] != '{')
            fail("expected '{'");
        RulesLiteralReader::Result result;
        result.value = readObject(1);
        result.end = m_pos;
        return result;
    }

private:
    [[noreturn]] void fail(const QString& what) const { failAt(m_pos, what); }

    // The offset is clamped to the script size. Lines are counted by LF only; the column counts
    // UTF-8 lead bytes, so it is in characters rather than bytes, and a CR takes a column.
    [[noreturn]] void failAt(std::size_t offset, const QString& what) const {
        offset = std::min(offset, m_s.size());
        qsizetype line = 1;
        qsizetype column = 1;
        for (std::size_t i = 0; i < offset; ++i) {
            const unsigned char c = static_cast<unsigned char>(m_s[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        throw RulesLiteralError(line, column, offset, what);
    }

    // Every message starts with "unexpected", which the list and object readers strip off to reuse
    // the rest. A name is quoted up to 40 bytes; a multi-byte character is quoted whole by taking
    // its continuation bytes.
    QString describeHere() const {
        if (m_pos >= m_s.size())
            return QStringLiteral("unexpected end of script");
        const unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
        if (isIdentifierStart(c)) {
            std::size_t end = m_pos;
            while (end < m_s.size() && isIdentifierPart(static_cast<unsigned char>(m_s[end])) &&
                   end - m_pos < 40)
                ++end;
            return QStringLiteral("unexpected name '%1'")
                .arg(QString::fromUtf8(m_s.data() + m_pos, qsizetype(end - m_pos)));
        }
        std::size_t length = 1;
        if (c >= 0xC0)
            while (m_pos + length < m_s.size() &&
                   (static_cast<unsigned char>(m_s[m_pos + length]) & 0xC0) == 0x80)
                ++length;
        return QStringLiteral("unexpected character '%1'")
            .arg(QString::fromUtf8(m_s.data() + m_pos, qsizetype(length)));
    }

    // Beyond ASCII white space this passes over the UTF-8 forms of U+00A0, U+2028, U+2029 and
    // U+FEFF; each multi-byte form is matched only when all its bytes are present.
    void skipSpace() {
        while (m_pos < m_s.size()) {
            const unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++m_pos;
            } else if (c == 0xC2 && m_pos + 1 < m_s.size() &&
                       static_cast<unsigned char>(m_s[m_pos + 1]) == 0xA0) {
                m_pos += 2; // no-break space
            } else if (c == 0xE2 && m_pos + 2 < m_s.size() &&
                       static_cast<unsigned char>(m_s[m_pos + 1]) == 0x80 &&
                       (static_cast<unsigned char>(m_s[m_pos + 2]) == 0xA8 ||
                        static_cast<unsigned char>(m_s[m_pos + 2]) == 0xA9)) {
                m_pos += 3; // line and paragraph separators
            } else if (c == 0xEF && m_pos + 2 < m_s.size() &&
                       static_cast<unsigned char>(m_s[m_pos + 1]) == 0xBB &&
                       static_cast<unsigned char>(m_s[m_pos + 2]) == 0xBF) {
                m_pos += 3; // byte-order mark
            } else {
                break;
            }
        }
    }

    bool atEnd() const { return m_pos >= m_s.size(); }
    // No bounds check: every caller tests `atEnd` first.
    unsigned char peek() const { return static_cast<unsigned char>(m_s[m_pos]); }

    // `depth` is the depth of the container holding this value, so a nested '{' or '[' is checked
    // at `depth + 1`.
    OrderedJson readValue(int depth) {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("unexpected end of script"));
        const unsigned char c = peek();
        switch (c) {
        case '{':
            return readObject(depth + 1);
        case '[':
            return readArray(depth + 1);
        case '"':
        case '\'':
        case '`': {
            const bool doubleQuoted = c == '"';
            std::string text = readString();
            return OrderedJson(RulesLiteralReader::normaliseText(text, doubleQuoted));
        }
        // "!0" reads as true and "!1" as false, only when the digit follows '!' directly and no
        // name byte follows it, so "!10" and "! 0" fail at the '!'.
        case '!': {
            const std::size_t at = m_pos;
            ++m_pos;
            if (!atEnd() && (peek() == '0' || peek() == '1') &&
                !(m_pos + 1 < m_s.size() && isIdentifierPart(static_cast<unsigned char>(m_s[m_pos + 1])))) {
                const bool value = peek() == '0';
                ++m_pos;
                return OrderedJson(value);
            }
            failAt(at, QStringLiteral("unexpected character '!'"));
        }
        default:
            break;
        }
        if (c == '-' || c == '.' || isDigit(c))
            return readNumber();
        if (isIdentifierStart(c)) {
            const std::size_t at = m_pos;
            const std::string_view name = readName();
            if (name == "true")
                return OrderedJson(true);
            if (name == "false")
                return OrderedJson(false);
            if (name == "null")
                return OrderedJson(nullptr);
            // "void 0" reads as null; white space may sit between the two words. Any other name
            // fails with the position put back at the name's start so the message quotes it.
            if (name == "void") {
                skipSpace();
                if (!atEnd() && peek() == '0' &&
                    !(m_pos + 1 < m_s.size() &&
                      isIdentifierPart(static_cast<unsigned char>(m_s[m_pos + 1])))) {
                    ++m_pos;
                    return OrderedJson(nullptr);
                }
            }
            m_pos = at;
            fail(describeHere());
        }
        fail(describeHere());
    }

    std::string_view readName() {
        const std::size_t start = m_pos;
        while (!atEnd() && isIdentifierPart(peek()))
            ++m_pos;
        return m_s.substr(start, m_pos - start);
    }

    // Fails once depth passes `kMaxDepth`; objects and arrays check before reading anything, which
    // bounds the recursion.
    void checkDepth(int depth) {
        if (depth > RulesLiteralReader::kMaxDepth)
            fail(QStringLiteral("nesting deeper than %1 levels").arg(RulesLiteralReader::kMaxDepth));
    }

    // Members are gathered first and moved into the ordered object at its
    // final size: the ordered object is a vector of pairs with a constant
    // key, which copies (deeply) instead of moving when it grows.
    static OrderedJson makeObject(std::vector<std::pair<std::string, OrderedJson>>& members) {
        OrderedJson object = OrderedJson::object();
        auto& map = object.get_ref<OrderedJson::object_t&>();
        map.reserve(members.size());
        for (auto& [key, value] : members)
            map.emplace_back(std::move(key), std::move(value));
        return object;
    }

    // After a ',' the loop returns to the top, so a trailing comma before '}' is accepted; a '}'
    // after a value also goes round to the top, which consumes it and returns.
    OrderedJson readObject(int depth) {
        checkDepth(depth);
        ++m_pos; // '{'
        std::vector<std::pair<std::string, OrderedJson>> members;
        std::unordered_map<std::string, std::size_t> index; // used once an object grows large
        while (true) {
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("unexpected end of script inside an object"));
            if (peek() == '}') {
                ++m_pos;
                return makeObject(members);
            }
            std::string key = readKey();
            skipSpace();
            if (atEnd() || peek() != ':')
                fail(atEnd() ? QStringLiteral("unexpected end of script inside an object")
                             : QStringLiteral("expected ':' after the key \"%1\"")
                                   .arg(QString::fromStdString(key)));
            ++m_pos;
            OrderedJson value = readValue(depth);
            // A repeated key keeps its first place and takes the last value.
            std::size_t existing = members.size();
            if (members.size() <= 16) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key) {
                        existing = i;
                        break;
                    }
                if (existing == members.size() && members.size() == 16)
                    for (std::size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].first, i);
            } else if (const auto found = index.find(key); found != index.end()) {
                existing = found->second;
            }
            if (existing < members.size()) {
                members[existing].second = std::move(value);
            } else {
                if (!index.empty())
                    index.emplace(key, members.size());
                members.emplace_back(std::move(key), std::move(value));
            }
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("unexpected end of script inside an object"));
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}')
                continue;
            // `section(' ', 1)` drops "unexpected" from the description, giving e.g. "expected ','
            // or '}' but found name 'b'".
            fail(QStringLiteral("expected ',' or '}' but found ") +
                 describeHere().section(QLatin1Char(' '), 1));
        }
    }

    // A backtick key is refused. A numeric key is written in decimal, so 0x10 gives "16" and 1e3
    // gives "1000", while 1.5 gives "1.5". A '-' cannot start a key.
    std::string readKey() {
        const unsigned char c = peek();
        if (c == '"' || c == '\'' || c == '`') {
            if (c == '`')
                fail(QStringLiteral("unexpected character '`'"));
            return readString();
        }
        if (isDigit(c) || c == '.') {
            const OrderedJson number = readNumber();
            if (number.is_number_integer())
                return std::to_string(number.get<std::int64_t>());
            return number.dump();
        }
        if (isIdentifierStart(c))
            return std::string(readName());
        fail(describeHere());
    }

    // Same comma rules as objects: "[1,2,]" reads as two items, "[,]" fails at the ','.
    OrderedJson readArray(int depth) {
        checkDepth(depth);
        ++m_pos; // '['
        OrderedJson array = OrderedJson::array();
        while (true) {
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("unexpected end of script inside a list"));
            if (peek() == ']') {
                ++m_pos;
                return array;
            }
            array.push_back(readValue(depth));
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("unexpected end of script inside a list"));
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']')
                continue;
            fail(QStringLiteral("expected ',' or ']' but found ") +
                 describeHere().section(QLatin1Char(' '), 1));
        }
    }

    // A '-' may be followed by white space, so "- 5" reads as -5; a '+' sign is not taken here and
    // fails in `readValue`.
    OrderedJson readNumber() {
        const std::size_t start = m_pos;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++m_pos;
            skipSpace();
            if (atEnd() || !(isDigit(peek()) || peek() == '.'))
                failAt(start, QStringLiteral("unexpected character '-'"));
        }
        OrderedJson value;
        if (peek() == '0' && m_pos + 1 < m_s.size() &&
            (m_s[m_pos + 1] == 'x' || m_s[m_pos + 1] == 'X' || m_s[m_pos + 1] == 'o' ||
             m_s[m_pos + 1] == 'O' || m_s[m_pos + 1] == 'b' || m_s[m_pos + 1] == 'B')) {
            // Lowercases the prefix letter by setting bit 0x20. The digits are summed in a double,
            // so values past 2^53 lose precision and stay doubles in `numberValue`.
            const char kind = char(m_s[m_pos + 1] | 0x20);
            const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : 2;
            m_pos += 2;
            const std::size_t digits = m_pos;
            double result = 0;
            while (!atEnd()) {
                const int d = hexValue(peek());
                if (d < 0 || d >= base)
                    break;
                result = result * base + d;
                ++m_pos;
            }
            if (m_pos == digits)
                failAt(start, QStringLiteral("invalid number"));
            value = numberValue(negative ? -result : result);
        } else {
            // A leading or trailing '.' is allowed ("5." reads 5, ".5" reads 0.5), and leading
            // zeros are ignored ("012" reads 12); a lone '.' has no digits and fails.
            const std::size_t digitsStart = m_pos;
            bool whole = true;
            while (!atEnd() && isDigit(peek()))
                ++m_pos;
            bool anyDigits = m_pos > digitsStart;
            if (!atEnd() && peek() == '.') {
                whole = false;
                ++m_pos;
                const std::size_t fraction = m_pos;
                while (!atEnd() && isDigit(peek()))
                    ++m_pos;
                anyDigits = anyDigits || m_pos > fraction;
            }
            if (!anyDigits)
                failAt(start, QStringLiteral("invalid number"));
            if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
                whole = false;
                ++m_pos;
                if (!atEnd() && (peek() == '+' || peek() == '-'))
                    ++m_pos;
                const std::size_t exponent = m_pos;
                while (!atEnd() && isDigit(peek()))
                    ++m_pos;
                if (m_pos == exponent)
                    failAt(start, QStringLiteral("invalid number"));
            }
            const char* first = m_s.data() + digitsStart;
            const char* last = m_s.data() + m_pos;
            bool done = false;
            // Digits only, so `integer` is never negative and negating it cannot overflow. A value
            // past int64 fails this parse and falls through to the double path:
            // "-9223372036854775808" becomes a double, kept as one because it is past 2^53.
            if (whole) {
                std::int64_t integer = 0;
                const auto [ptr, ec] = std::from_chars(first, last, integer);
                if (ec == std::errc() && ptr == last) {
                    value = OrderedJson(negative ? -integer : integer);
                    done = true;
                }
            }
            if (!done) {
                // from_chars does not take a leading ".": read "0" + text.
                std::string text;
                if (*first == '.')
                    text = "0";
                text.append(first, last);
                double result = 0;
                const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
                // An out-of-range result is turned into infinity so that the finiteness check
                // below reports it as "number out of range".
                if (ec == std::errc::result_out_of_range)
                    result = std::numeric_limits<double>::infinity();
                else if (ec != std::errc() || ptr != text.data() + text.size())
                    failAt(start, QStringLiteral("invalid number"));
                if (!std::isfinite(result))
                    failAt(start, QStringLiteral("number out of range"));
                value = numberValue(negative ? -result : result);
            }
        }
        // A number running straight into a name byte fails, e.g. "12px" or "0x1g".
        if (!atEnd() && isIdentifierPart(peek()))
            fail(QStringLiteral("invalid number"));
        return value;
    }

    // Reads exactly `count` hex digits; running out is reported as unterminated text, a non-hex
    // byte as an invalid escape.
    unsigned readHex(int count) {
        unsigned result = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd())
                fail(QStringLiteral("unterminated text"));
            const int d = hexValue(peek());
            if (d < 0)
                fail(QStringLiteral("invalid escape sequence"));
            result = result * 16 + unsigned(d);
            ++m_pos;
        }
        return result;
    }

    // A quoted text with its escapes decoded (not normalised).
    std::string readString() {
        // Errors about an unclosed text point at the opening quote (`start`); errors inside an
        // escape point at the escape.
        const std::size_t start = m_pos;
        const char quote = m_s[m_pos];
        const bool isTemplate = quote == '`';
        ++m_pos;
        std::string out;
        while (true) {
            // Copy the plain run at once.
            const std::size_t run = m_pos;
            while (!atEnd()) {
                const char c = m_s[m_pos];
                if (c == quote || c == '\\' || c == '\n' || c == '\r' || (isTemplate && c == '$'))
                    break;
                ++m_pos;
            }
            out.append(m_s.data() + run, m_pos - run);
            if (atEnd())
                failAt(start, QStringLiteral("unterminated text"));
            const char c = m_s[m_pos];
            if (c == quote) {
                ++m_pos;
                return out;
            }
            // Only reached in a template: a lone '$' is kept, but "${" fails because substitutions
            // are not evaluated.
            if (c == '$') {
                if (m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '{')
                    fail(QStringLiteral("template substitution '${' in a text"));
                out.push_back('$');
                ++m_pos;
                continue;
            }
            // In quotes other than the backtick, a raw CR or LF means the text was never closed.
            if (c == '\n' || c == '\r') {
                if (!isTemplate)
                    failAt(start, QStringLiteral("unterminated text"));
                // A template keeps its line breaks; CR LF and CR read as LF.
                ++m_pos;
                if (c == '\r' && !atEnd() && m_s[m_pos] == '\n')
                    ++m_pos;
                out.push_back('\n');
                continue;
            }
            // A backslash.
            ++m_pos;
            if (atEnd())
                failAt(start, QStringLiteral("unterminated text"));
            const char e = m_s[m_pos];
            switch (e) {
            case 'n':
                out.push_back('\n');
                ++m_pos;
                break;
            case 't':
                out.push_back('\t');
                ++m_pos;
                break;
            case 'r':
                out.push_back('\r');
                ++m_pos;
                break;
            case 'b':
                out.push_back('\b');
                ++m_pos;
                break;
            case 'f':
                out.push_back('\f');
                ++m_pos;
                break;
            case 'v':
                out.push_back('\v');
                ++m_pos;
                break;
            // "\0" gives a NUL byte only when no digit follows; "\01" and "\1" through "\9" fail
            // as octal escapes.
            case '0':
                if (m_pos + 1 < m_s.size() && isDigit(static_cast<unsigned char>(m_s[m_pos + 1])))
                    fail(QStringLiteral("octal escape sequence"));
                out.push_back('\0');
                ++m_pos;
                break;
            case 'x':
                ++m_pos;
                // "\xE9" yields code point U+00E9, which is written as the two UTF-8 bytes C3 A9,
                // not as a single byte.
                appendUtf8(out, char32_t(readHex(2)));
                break;
            case 'u': {
                ++m_pos;
                char32_t cp = 0;
                if (!atEnd() && m_s[m_pos] == '{') {
                    ++m_pos;
                    const std::size_t digits = m_pos;
                    // The loop stops as soon as `cp` passes 0x10FFFF, so a long digit run cannot
                    // overflow; the check below then fails it.
                    while (!atEnd() && hexValue(peek()) >= 0 && cp <= 0x10FFFF) {
                        cp = cp * 16 + char32_t(hexValue(peek()));
                        ++m_pos;
                    }
                    if (m_pos == digits || atEnd() || m_s[m_pos] != '}' || cp > 0x10FFFF)
                        fail(QStringLiteral("invalid escape sequence"));
                    ++m_pos;
                } else {
                    cp = readHex(4);
                    // A surrogate pair written as two escapes.
                    if (cp >= 0xD800 && cp <= 0xDBFF && m_pos + 5 < m_s.size() && m_s[m_pos] == '\\' &&
                        m_s[m_pos + 1] == 'u') {
                        const std::size_t back = m_pos;
                        m_pos += 2;
                        bool ok = true;
                        unsigned low = 0;
                        for (int i = 0; i < 4; ++i) {
                            const int d = hexValue(static_cast<unsigned char>(m_s[m_pos + std::size_t(i)]));
                            if (d < 0) {
                                ok = false;
                                break;
                            }
                            low = low * 16 + unsigned(d);
                        }
                        if (ok && low >= 0xDC00 && low <= 0xDFFF) {
                            m_pos += 4;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // When no low surrogate follows, the second escape is left to be read
                            // on its own and the lone high surrogate becomes U+FFFD in
                            // `appendUtf8`.
                            m_pos = back;
                        }
                    }
                }
                appendUtf8(out, cp);
                break;
            }
            // A backslash before CR, CR LF, LF, U+2028 or U+2029 adds nothing to the text.
            case '\r':
                ++m_pos;
                if (!atEnd() && m_s[m_pos] == '\n')
                    ++m_pos;
                break; // a line continuation
            case '\n':
                ++m_pos;
                break;
            default: {
                // Any other character stands for itself (\" \' \\ \` \$ \/ ...).
                if (static_cast<unsigned char>(e) == 0xE2 && m_pos + 2 < m_s.size() &&
                    static_cast<unsigned char>(m_s[m_pos + 1]) == 0x80 &&
                    (static_cast<unsigned char>(m_s[m_pos + 2]) == 0xA8 ||
                     static_cast<unsigned char>(m_s[m_pos + 2]) == 0xA9)) {
                    m_pos += 3; // a line continuation
                    break;
                }
                if (isDigit(static_cast<unsigned char>(e)))
                    fail(QStringLiteral("octal escape sequence"));
                out.push_back(e);
                ++m_pos;
                break;
            }
            }
        }
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
};

// Character classes of the normalisation.
enum class Kind { Plain, Blank, LineBreak, CarriageReturn, Control };

} // namespace

// Each call builds a fresh `Reader`; the view is only used during the call, so `script` need only
// live that long.
RulesLiteralReader::Result RulesLiteralReader::readObject(std::string_view script, std::size_t start) {
    return Reader(script).readObjectAt(start);
}

// Works on decoded text, so an escaped "\n" is normalised like a raw one. Texts with no asterisk,
// '&', control byte, DEL, 0xC2 or 0xE2 lead byte or double space are returned unchanged.
std::string RulesLiteralReader::normaliseText(std::string_view input, bool doubleQuoted) {
    // Nothing to do for most texts.
    bool needed = false;
    for (std::size_t i = 0; i < input.size() && !needed; ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        needed = c == '*' || c == '&' || c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2 ||
                 (c == ' ' && i + 1 < input.size() && input[i + 1] == ' ');
    }
    if (!needed)
        return std::string(input);

    // 1. Asterisks, then "&#x20;".
    std::string text;
    // Asterisks are removed before "&#x20;" is replaced, so "&#x2*0;" first becomes "&#x20;" and
    // then a space.
    text.reserve(input.size());
    for (const char c : input)
        if (c != '*')
            text.push_back(c);
    if (text.find("&#x20;") != std::string::npos) {
        std::string replaced;
        replaced.reserve(text.size());
        std::size_t from = 0;
        for (std::size_t at = text.find("&#x20;"); at != std::string::npos; at = text.find("&#x20;", from)) {
            replaced.append(text, from, at - from);
            replaced.push_back(' ');
            from = at + 6;
        }
        replaced.append(text, from, std::string::npos);
        text = std::move(replaced);
    }

    // 2. One pass: blank runs, line-break runs, control characters, curly quotes.
    std::string out;
    out.reserve(text.size() + 16);
    bool inBlankRun = false;
    int lineBreaks = 0;
    // A run of n line breaks becomes 2·min(n, 2) LFs: one break gives "\n\n", and two or more give
    // four LFs.
    auto endLineBreaks = [&] {
        if (lineBreaks > 0)
            out.append(std::size_t(std::min(lineBreaks, 2) * 2), '\n');
        lineBreaks = 0;
    };
    // Nothing is trimmed, so a single leading or trailing blank stays. Bytes of other multi-byte
    // characters, U+00A0 among them, are copied one at a time as plain.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        Kind kind = Kind::Plain;
        const char* replacement = nullptr;
        if (c == ' ' || c == '\t') {
            kind = Kind::Blank;
        } else if (c == '\n') {
            kind = Kind::LineBreak;
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                kind = Kind::LineBreak;
                length = 2;
            } else {
                kind = Kind::CarriageReturn;
            }
        } else if (c < 0x20 || c == 0x7F) {
            kind = Kind::Control;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            kind = Kind::Control;
            length = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const unsigned char third = static_cast<unsigned char>(text[i + 2]);
            if (third == 0xA8 || third == 0xA9) {
                kind = Kind::LineBreak;
                length = 3;
            } else if (third == 0x98 || third == 0x99) {
                replacement = "'";
                length = 3;
            } else if (third == 0x9C || third == 0x9D) {
                // U+2018/U+2019 always become "'"; U+201C/U+201D become '"', except in a
                // double-quoted text, where they become "'".
                replacement = doubleQuoted ? "'" : "\"";
                length = 3;
            }
        }
        // Any non-break ends a break run and any non-blank ends a blank run, so "\n \n" gives
        // "\n\n \n\n" rather than one run.
        if (kind != Kind::LineBreak)
            endLineBreaks();
        if (kind != Kind::Blank)
            inBlankRun = false;
        switch (kind) {
        case Kind::Blank:
            if (!inBlankRun)
                out.push_back(' ');
            inBlankRun = true;
            break;
        case Kind::LineBreak:
            ++lineBreaks;
            break;
        case Kind::CarriageReturn:
        case Kind::Control:
            break;
        case Kind::Plain:
            if (replacement)
                out.append(replacement);
            else
                out.append(text, i, length);
            break;
        }
        i += length;
    }
    // Flushes a break run that reaches the end of the text.
    endLineBreaks();
    return out;
}
