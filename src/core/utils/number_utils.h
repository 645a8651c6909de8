#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// Whole numbers from text, and arithmetic on values from files.
namespace NumberUtils {

// Parses a decimal integer; the whole text must be consumed (no blanks, no
// sign other than a leading '-', no hex). A number written with a zero
// fraction ("1.0", "-2.00") reads as that number. Anything else gives nothing.
std::optional<int64_t> parseWhole(QStringView text);
// The same over UTF-8 or ASCII bytes (attribute values of a parsed document).
std::optional<int64_t> parseWhole(std::string_view text);

// parseWhole, or `fallback` when the text is not a whole number.
inline int64_t wholeOr(QStringView text, int64_t fallback = 0) { return parseWhole(text).value_or(fallback); }

// parseWhole clamped into int range, or `fallback`.
int toInt(QStringView text, int fallback = 0);

// The value typed into a counter field: the trimmed text is an optional
// leading sign followed by decimal digits, or by "0x" (or "0X") and
// hexadecimal digits. Anything else, and a number beyond the 64-bit range,
// reads as 0.
int64_t readCounterValue(QStringView text);

int64_t saturatingAdd(int64_t a, int64_t b);
int64_t saturatingSub(int64_t a, int64_t b);
int64_t saturatingMul(int64_t a, int64_t b);
int clampToInt(int64_t value);

} // namespace NumberUtils
