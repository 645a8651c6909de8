#pragma once

#include "models/common_models.h"
#include "platform/app_exception.h"

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

// A malformed object literal: where (1-based line and column in characters,
// and the offset in bytes) and what.
class RulesLiteralError : public AppException {
public:
    RulesLiteralError(qsizetype line, qsizetype column, std::size_t offset, const QString& what)
        : AppException(QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what)),
          m_line(line), m_column(column), m_offset(offset) {}
    qsizetype line() const { return m_line; }
    qsizetype column() const { return m_column; }
    // Byte offset in the script.
    std::size_t offset() const { return m_offset; }

private:
    qsizetype m_line;
    qsizetype m_column;
    std::size_t m_offset;
};

// Reads the object literal that the rules site's main script carries, as data
// only: it never runs code. The subset it accepts: objects and arrays
// (trailing commas allowed; a repeated key keeps its first place and its last
// value), keys written as names, quoted texts or numbers, texts in "...",
// '...' or `...` (escapes decoded), numbers (decimal, ".5", exponents, hex,
// octal and binary; whole values are integers), true, false, null, !0, !1 and
// void 0. Anything else (a name, a call, a template substitution, an
// unterminated text, nesting deeper than `kMaxDepth`) is a RulesLiteralError.
//
// Every text value is normalised as the rules texts are stored: asterisks
// removed, "&#x20;" a blank, runs of blanks and tabs one blank, runs of three
// or more line breaks two, each line break then "\n\n", other control
// characters removed, curly single quotes an apostrophe and curly double
// quotes a plain double quote (an apostrophe in texts quoted "...").
namespace RulesLiteralReader {

inline constexpr int kMaxDepth = 256;

struct Result {
    OrderedJson value;
    std::size_t end = 0; // byte offset just after the literal's closing brace
};

// Reads the object literal that starts with the "{" at byte `start` of
// `script` (valid UTF-8). The literal ends where its braces balance, texts
// taken into account.
Result readObject(std::string_view script, std::size_t start);

// The normalisation of one text value (UTF-8), as described above.
std::string normaliseText(std::string_view text, bool doubleQuoted);

} // namespace RulesLiteralReader
