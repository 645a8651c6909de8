/*
 * Turns text into 64-bit integers without ever overflowing: std::from_chars reports out-of-range
 * input, which then reads as nothing or 0, and the saturating operations pin overflowing results
 * to the int64_t bounds. The text readers accept ASCII only, one byte per character, before
 * from_chars reads the digits.
 */
#include "utils/number_utils.h"

#include <algorithm>
#include <charconv>

namespace NumberUtils {

std::optional<int64_t> parseWhole(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // A zero fraction ("12.0", "12.000") is allowed; any other fraction is not.
    const char* dot = std::find(begin, end, '.');
    // At least one digit must follow the dot, and every one of them must be zero: "12.0" reads as
    // 12, while "12." and "12.5" read as nothing. The digits then end at the dot, so ".0" is left
    // empty and refused.
    if (dot != end) {
        if (dot + 1 == end)
            return std::nullopt;
        for (const char* p = dot + 1; p != end; ++p)
            if (*p != '0')
                return std::nullopt;
        end = dot;
    }
    // A leading "-" is left for from_chars, which takes it, so "-2.00" gives -2; a leading "+" is
    // refused, and a value beyond int64_t makes from_chars fail.
    if (begin == end || *begin == '+')
        return std::nullopt;
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseWhole(QStringView text) {
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // The 64-character limit above keeps this buffer from overrunning; any non-ASCII character is
    // refused, so each QChar becomes one byte.
    char buffer[72];
    qsizetype n = 0;
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        buffer[n++] = char(c.unicode());
    }
    return parseWhole(std::string_view(buffer, size_t(n)));
}

int64_t readCounterValue(QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 80)
        return 0;
    std::string ascii;
    ascii.reserve(size_t(trimmed.size()));
    for (QChar c : trimmed) {
        if (c.unicode() > 0x7f)
            return 0;
        ascii.push_back(char(c.unicode()));
    }
    std::string_view digits(ascii);
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are needed, so "0x" on its own stays decimal and reads as 0.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // from_chars takes no sign of its own here: only digits may follow.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-')
        return 0;
    // The magnitude is read unsigned so that "-9223372036854775808" gives the int64_t minimum,
    // while the same digits without "-" are out of range and give 0.
    uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return 0;
    constexpr uint64_t maxPositive = uint64_t(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (magnitude > maxPositive + 1)
            return 0;
        return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    }
    return magnitude > maxPositive ? 0 : int64_t(magnitude);
}

int clampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

int toInt(QStringView text, int fallback) {
    const auto v = parseWhole(text);
    return v ? clampToInt(*v) : fallback;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    // A sum can only overflow when both operands have the same sign, so the sign of b tells which
    // bound was passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t saturatingSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t saturatingMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
}

} // namespace NumberUtils
