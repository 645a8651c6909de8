#pragma once

#include <QString>

// Cleans text the user typed before it is stored in a roster (note names and
// texts, counter names, selection notes, a unit's new name).
namespace TextSanitizationUtils {

// In order, each step one pass over the result of the one before: removes
// quotes, semicolons, braces, square brackets and backslashes; every stretch
// from "<" to the next ">"; every "javascript:" and "data:" in any letter
// case; the control characters U+0000-U+001F and U+007F-U+009F (a line feed
// stays when `allowNewlines`); the zero-width characters U+200B-U+200D and
// U+FEFF; then trims white space and cuts to `maxLength` UTF-16 code units,
// never between the two halves of a surrogate pair.
QString sanitizeText(const QString& text, int maxLength, bool allowNewlines = false);

} // namespace TextSanitizationUtils
