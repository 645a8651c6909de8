/*
 * Cleans user-typed text in passes, each building a new string from the result of the one before:
 * a punctuation filter, a tag stripper, two case-insensitive word removals, a control and
 * zero-width filter, then trimming and a length cut. The order matters: tags are cut before the
 * word removals, so "java<x>script:" first becomes "javascript:" and is then removed whole.
 */
#include "utils/text_sanitization_utils.h"

namespace TextSanitizationUtils {

namespace {

// True for exactly the eight ASCII characters that sanitizeText drops in its first pass.
bool isRemovedPunctuation(QChar c) {
    switch (c.unicode()) {
    case '\'':
    case '"':
    case ';':
    case '{':
    case '}':
    case '[':
    case ']':
    case '\\':
        return true;
    default:
        return false;
    }
}

// Removes every "<" ... ">" stretch (the pattern <[^>]*>); a "<" without a
// later ">" stays.
QString removeTags(const QString& text) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A tag is cut only when a ">" follows it; a lone "<" is copied and the scan goes on, so
        // "a<b>c<d" gives "ac<d".
        if (text[i] == QLatin1Char('<')) {
            const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0) {
                i = close + 1;
                continue;
            }
        }
        result.append(text[i]);
        ++i;
    }
    return result;
}

// Removes every occurrence in one left-to-right pass; what a removal joins is
// not looked at again.
QString removeAll(const QString& text, QLatin1String word) {
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // Compares the next word.size() characters in place, ignoring case. The scan never steps
        // back, so "dadata::" gives "da:" even though the removal leaves "da" next to ":".
        if (QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
            i += word.size();
            continue;
        }
        result.append(text[i]);
        ++i;
    }
    return result;
}

} // namespace

QString sanitizeText(const QString& text, int maxLength, bool allowNewlines) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!isRemovedPunctuation(c))
            result.append(c);
    }
    result = removeTags(result);
    result = removeAll(result, QLatin1String("javascript:"));
    result = removeAll(result, QLatin1String("data:"));

    QString cleaned;
    cleaned.reserve(result.size());
    for (QChar c : result) {
        const char16_t u = c.unicode();
        // Counts as control: C0 (U+0000-U+001F), DEL and C1. Tabs and carriage returns go even
        // when allowNewlines is set; only '\n' is spared.
        const bool control = u <= 0x1F || (u >= 0x7F && u <= 0x9F);
        if (control && !(allowNewlines && u == '\n'))
            continue;
        if (u == 0x200B || u == 0x200C || u == 0x200D || u == 0xFEFF)
            continue;
        cleaned.append(c);
    }
    // Trimming comes after the filters, so white space exposed by a removed character at either
    // end goes too: "'  x" ends as "x".
    cleaned = cleaned.trimmed();

    // A negative maxLength acts as zero, so the result is empty.
    if (maxLength < 0)
        maxLength = 0;
    // With maxLength 3, "ab😀c" is a, b, high surrogate, low surrogate, c. Unit 2 is high and unit
    // 3 is low, so the cut moves back to 2 and only "ab" remains.
    if (cleaned.size() > maxLength) {
        qsizetype cut = maxLength;
        // Never keep the first half of a surrogate pair without its second.
        if (cut > 0 && cleaned[cut - 1].isHighSurrogate() && cleaned[cut].isLowSurrogate())
            --cut;
        cleaned.truncate(cut);
    }
    return cleaned;
}

} // namespace TextSanitizationUtils
