/*
 * Reads and writes the INI text of QSettings' IniFormat, string values only. Writing goes entry by
 * entry through appendKey and appendValue, which escape each key and value so that parse reads the
 * same ones back. Parsing splits the bytes into logical lines, reads sections and "key=value"
 * lines, and turns the raw key and value bytes into text through unescapeKey and unescapeValue,
 * with withoutTypeMark removing QSettings' "@" marks last. Plain byte runs on both reading paths
 * are decoded by decodeRun.
 */
#include "utils/ini_text.h"

#include <QStringDecoder>

#include <algorithm>

namespace IniText {

namespace {

bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a hex digit: each caller checks isHexDigit first, since any other character would fall
// through to the uppercase formula.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Uppercase hex padded with zeros to the width: 0x9 at width 2 gives "09", U+4E2D at width 4 gives
// "4E2D".
void appendHex(QByteArray& out, uint value, int width) {
    out.append(QByteArray::number(value, 16).toUpper().rightJustified(width, '0'));
}

// Letters, digits, "_", "-" and "." as they are; every other character as
// "%XX" (up to U+00FF) or "%UXXXX".
void appendKey(QByteArray& out, const QString& key) {
    // Each UTF-16 unit is escaped on its own, so a character beyond U+FFFF becomes two "%UXXXX"
    // escapes, which unescapeKey reads back as the same pair.
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        // An "=" becomes "%3D" and a backslash "%5C", so the first raw "=" that parse looks for is
        // always the separator, and no key holds a raw backslash.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
            u == '-' || u == '.') {
            out.append(char(u));
        } else if (u <= 0xFF) {
            out.append('%');
            appendHex(out, u, 2);
        } else {
            out.append("%U");
            appendHex(out, u, 4);
        }
    }
}

// Characters written as they are (as UTF-8): everything but control
// characters, DEL, quotes, backslashes, surrogates and U+FEFF. A reader that
// decodes each run of plain bytes on its own (Qt's does) drops a U+FEFF that
// starts a run as a byte-order mark, so it is always written as "\xFEFF".
bool isPlain(char16_t c) {
    return c >= 0x20 && c != 0x7F && c != '"' && c != '\\' && c != 0xFEFF && !QChar::isSurrogate(c);
}

// A run of plain bytes as text, every character kept: a U+FEFF at its start
// is a character of the value, not a byte-order mark.
QString decodeRun(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// A text value: a leading "@" doubled, control characters, lone surrogates
// and U+FEFF escaped (a hex digit right after a "\x" escape escaped too, as
// the reader takes hex digits greedily), the rest as UTF-8; quoted when it
// holds ";", "," or "=" or begins or ends with a blank.
void appendValue(QByteArray& out, QString value) {
    // Doubling the "@" lets withoutTypeMark give it back: "@Invalid()" is written "@@Invalid()"
    // and reads back as "@Invalid()", not as no text.
    if (value.startsWith(QLatin1Char('@')))
        value.prepend(QLatin1Char('@'));
    const QStringView view(value);
    // unescapeValue skips blanks before a value and drops them at the end of an unquoted one, and
    // parse takes an unquoted ";" as a comment, so such values need quotes to survive. Only spaces
    // are checked, because a tab is never written raw.
    const bool needsQuotes = view.contains(QLatin1Char(';')) || view.contains(QLatin1Char(',')) ||
                             view.contains(QLatin1Char('=')) || view.startsWith(QLatin1Char(' ')) ||
                             view.endsWith(QLatin1Char(' '));
    if (needsQuotes)
        out.append('"');
    // Stays true across a chain of escaped hex digits: after "\x01" the text "AB" is written
    // "\x41\x42", because a raw "B" after "\x41" would be read into that escape too.
    bool escapeNextIfHex = false;
    qsizetype i = 0;
    const qsizetype n = view.size();
    while (i < n) {
        const char16_t c = view[i].unicode();
        if (escapeNextIfHex && isHexDigit(c)) {
            out.append("\\x");
            appendHex(out, c, 2);
            ++i;
            continue;
        }
        escapeNextIfHex = false;
        if (isPlain(c)) {
            // A whole run of plain characters is converted in one call and goes out as UTF-8.
            qsizetype j = i + 1;
            while (j < n && isPlain(view[j].unicode()))
                ++j;
            out.append(view.sliced(i, j - i).toUtf8());
            i = j;
            continue;
        }
        switch (c) {
        case '\a':
            out.append("\\a");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\v':
            out.append("\\v");
            break;
        case '"':
        case '\\':
            out.append('\\');
            out.append(char(c));
            break;
        default:
            // Surrogates are not plain, so a valid pair reaches this point and is written as one
            // four-byte UTF-8 character; this ++i and the one at the end of the loop step over
            // both units.
            if (QChar::isHighSurrogate(c) && i + 1 < n && view[i + 1].isLowSurrogate()) {
                out.append(view.sliced(i, 2).toUtf8());
                ++i;
            } else {
                // Control characters, DEL, lone surrogates and U+FEFF.
                out.append("\\x");
                // Control characters and DEL fit in two digits; U+FEFF and lone surrogates need
                // four.
                appendHex(out, c, c > 0xFF ? 4 : 2);
                escapeNextIfHex = true;
            }
        }
        ++i;
    }
    if (needsQuotes)
        out.append('"');
}

// "\" stands for "/", "%XX" and "%UXXXX" for one character; anything else
// (a "%" that starts no escape included) is taken as it is.
QString unescapeKey(QByteArrayView key) {
    QString result;
    qsizetype i = 0;
    const qsizetype n = key.size();
    // True when count hex digits start at from, with the end of the key checked first.
    auto hexRun = [&key](qsizetype from, qsizetype count) {
        if (from + count > key.size())
            return false;
        for (qsizetype k = from; k < from + count; ++k) {
            if (!isHexDigit(char16_t(key[k])))
                return false;
        }
        return true;
    };
    while (i < n) {
        const char c = key[i];
        // A backslash in a key always stands for "/".
        if (c == '\\') {
            result.append(QLatin1Char('/'));
            ++i;
        } else if (c == '%' && i + 1 < n && key[i + 1] == 'U' && hexRun(i + 2, 4)) {
            uint value = 0;
            for (qsizetype k = i + 2; k < i + 6; ++k)
                value = value * 16 + uint(hexValue(key[k]));
            result.append(QChar(char16_t(value)));
            i += 6;
        } else if (c == '%' && hexRun(i + 1, 2)) {
            result.append(QChar(char16_t(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2]))));
            i += 3;
        } else {
            // The run starts at i, so a "%" that began no escape is kept in it; the run stops
            // before the next backslash or "%".
            qsizetype j = i + 1;
            while (j < n && key[j] != '\\' && key[j] != '%')
                ++j;
            result.append(decodeRun(key.sliced(i, j - i)));
            i = j;
        }
    }
    return result;
}

// A value as QSettings reads it: blanks before it skipped; quotes removed;
// backslash escapes (named ones, "\x" hex and octal, taken greedily, a line
// continuation); blanks at the end of an unquoted value dropped.
QString unescapeValue(QByteArrayView text) {
    QString result;
    bool inQuotes = false;
    bool quoted = false;
    // Blanks at or below this length are never chopped. It moves past each escape and each quote,
    // so the raw text a\t followed by two spaces reads as "a" and a tab.
    qsizetype chopLimit = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            // A backslash that ends the text yields nothing.
            if (i >= n)
                break;
            const char escaped = text[i++];
            switch (escaped) {
            case 'a':
                result.append(QLatin1Char('\a'));
                break;
            case 'b':
                result.append(QLatin1Char('\b'));
                break;
            case 'f':
                result.append(QLatin1Char('\f'));
                break;
            case 'n':
                result.append(QLatin1Char('\n'));
                break;
            case 'r':
                result.append(QLatin1Char('\r'));
                break;
            case 't':
                result.append(QLatin1Char('\t'));
                break;
            case 'v':
                result.append(QLatin1Char('\v'));
                break;
            case '"':
            case '?':
            case '\'':
            case '\\':
                result.append(QLatin1Char(escaped));
                break;
            case 'x': {
                // With no hex digit after it, "\x" yields nothing; otherwise every following hex
                // digit is taken.
                if (i < n && isHexDigit(char16_t(text[i]))) {
                    char16_t value = 0;
                    while (i < n && isHexDigit(char16_t(text[i])))
                        value = char16_t((value << 4) + hexValue(text[i++]));
                    result.append(QChar(value));
                }
                break;
            }
            case '\n':
            case '\r':
                // A backslash before a line break is a continuation and yields no character;
                // "\r\n" or "\n\r" after it counts as one break, as in parse's line scan, but two
                // equal breaks do not.
                if (i < n && (text[i] == '\n' || text[i] == '\r') && text[i] != escaped)
                    ++i;
                break;
            default:
                if (escaped >= '0' && escaped <= '7') {
                    char16_t value = char16_t(escaped - '0');
                    while (i < n && text[i] >= '0' && text[i] <= '7')
                        value = char16_t((value << 3) + (text[i++] - '0'));
                    result.append(QChar(value));
                }
                // Any other escaped character is dropped.
                break;
            }
            chopLimit = result.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            // Quotes toggle and blanks after a closing quote are skipped, so separate quoted parts
            // join: "a" "b" reads as ab.
            inQuotes = !inQuotes;
            if (!inQuotes) {
                while (i < n && isBlank(text[i]))
                    ++i;
            }
            chopLimit = result.size();
        } else {
            qsizetype j = i + 1;
            while (j < n && text[j] != '\\' && text[j] != '"')
                ++j;
            result.append(decodeRun(text.sliced(i, j - i)));
            i = j;
        }
    }
    // A value with any quote keeps all its trailing blanks.
    if (!quoted) {
        while (result.size() > chopLimit &&
               (result.back() == QLatin1Char(' ') || result.back() == QLatin1Char('\t')))
            result.chop(1);
    }
    return result;
}

// QSettings' own marks on a text value: "@@" stands for "@"; "@String(...)"
// and "@ByteArray(...)" hold the text; "@Invalid()" is no text.
QString withoutTypeMark(const QString& value) {
    if (!value.startsWith(QLatin1Char('@')))
        return value;
    if (value.startsWith(QLatin1String("@@")))
        return value.mid(1);
    // "@String(abc)" gives "abc": mid drops the mark and its "(", and chopped drops the ")". Any
    // other text starting with "@" is kept whole.
    if (value.endsWith(QLatin1Char(')'))) {
        if (value.startsWith(QLatin1String("@String(")))
            return value.mid(8).chopped(1);
        if (value.startsWith(QLatin1String("@ByteArray(")))
            return value.mid(11).chopped(1);
        if (value == QLatin1String("@Invalid()"))
            return QString();
    }
    return value;
}

// Blanks here are spaces and tabs only.
QByteArrayView trimmedView(QByteArrayView view) {
    qsizetype from = 0;
    qsizetype to = view.size();
    while (from < to && isBlank(view[from]))
        ++from;
    while (to > from && isBlank(view[to - 1]))
        --to;
    return view.sliced(from, to - from);
}

} // namespace

std::optional<QMap<QString, QString>> parse(const QByteArray& bytes, QString* reason) {
    // Every failure returns through this, so reason is written only on failure.
    auto fail = [reason](const QString& why) -> std::optional<QMap<QString, QString>> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (bytes.contains('\0'))
        return fail(QStringLiteral("it holds NUL bytes"));
    {
        // Decoding the whole text here only checks that it is UTF-8; the lines are decoded again
        // later, run by run.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        if (decoder.hasError())
            return fail(QStringLiteral("it is not valid UTF-8 text"));
    }
    QByteArrayView data(bytes);
    // Only a byte-order mark at the very start is dropped; positions and line numbers count from
    // after it.
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);

    QMap<QString, QString> values;
    QString section;
    const qsizetype n = data.size();
    qsizetype pos = 0;
    auto lineNumber = [&data](qsizetype at) { return QString::number(data.first(at).count('\n') + 1); };
    while (true) {
        // Blank lines and leading blanks are skipped, so an indented ";" or "[" still starts a
        // comment or a section.
        while (pos < n && (isBlank(data[pos]) || data[pos] == '\n' || data[pos] == '\r'))
            ++pos;
        if (pos >= n)
            break;
        const qsizetype lineStart = pos;
        const char first = data[pos];
        // A whole-line comment ends at the first line break, whatever quotes or backslashes it
        // holds.
        if (first == ';' || first == '#') {
            while (pos < n && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            continue;
        }
        // One logical line: quotes may hold line breaks, a backslash escapes
        // the next character (a line break included), ";" outside quotes
        // starts a comment.
        bool inQuotes = false;
        qsizetype equals = -1;
        qsizetype end = pos;
        bool comment = false;
        for (; end < n; ++end) {
            const char c = data[end];
            if (c == '\\') {
                // The escaped character is stepped over, and a break pair after the backslash is
                // stepped over whole. A backslash as the last byte pushes end past n, which the
                // std::min below brings back.
                ++end;
                if (end + 1 < n && ((data[end] == '\r' && data[end + 1] == '\n') ||
                                    (data[end] == '\n' && data[end + 1] == '\r')))
                    ++end;
                continue;
            }
            if (c == '"') {
                inQuotes = !inQuotes;
                continue;
            }
            if (inQuotes)
                continue;
            // Only the first "=" outside quotes splits key from value; later ones belong to the
            // value.
            if (c == '=' && equals < 0)
                equals = end;
            else if (c == '\n' || c == '\r')
                break;
            else if (c == ';') {
                comment = true;
                break;
            }
        }
        if (inQuotes)
            return fail(QStringLiteral("a quoted value that starts on line %1 never ends")
                            .arg(lineNumber(lineStart)));
        end = std::min(end, n);
        pos = end;
        // After a ";", the rest of the physical line is skipped; the value or section ends before
        // the ";".
        if (comment) {
            while (pos < n && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
        }
        const QByteArrayView line = data.sliced(lineStart, end - lineStart);
        if (first == '[') {
            // The first "]" closes the section and anything after it on the line is ignored;
            // because the line stops at a ";", "[a;b]" has no "]".
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                return fail(QStringLiteral("the section on line %1 has no \"]\"").arg(lineNumber(lineStart)));
            section = unescapeKey(trimmedView(line.sliced(1, close - 1)));
            // "[General]" in any letter case names no section, so its keys read without a prefix,
            // which is the form write produces.
            if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        if (equals < 0)
            return fail(QStringLiteral("line %1 is not \"key=value\"").arg(lineNumber(lineStart)));
        // The key is the trimmed text before the "=", so " name = x" gives "name".
        const QString key = unescapeKey(trimmedView(data.sliced(lineStart, equals - lineStart)));
        if (key.isEmpty())
            return fail(QStringLiteral("line %1 has no key").arg(lineNumber(lineStart)));
        // The value is the raw bytes from after the "=" to the end of the logical line (before any
        // ";" comment), which may span several physical lines.
        const QString value = withoutTypeMark(unescapeValue(data.sliced(equals + 1, end - equals - 1)));
        // A later line with the same full key replaces the earlier value.
        values.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key, value);
    }
    return values;
}

QByteArray write(const QMap<QString, QString>& values) {
    QByteArray out("[General]\n");
    // QMap iterates its keys in sorted order, so the same values always give the same bytes.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A "/" in a key is written as "%2F", so a "group/name" key stays under [General] and
        // reads back as "group/name".
        appendKey(out, it.key());
        out.append('=');
        appendValue(out, it.value());
        out.append('\n');
    }
    return out;
}

} // namespace IniText
