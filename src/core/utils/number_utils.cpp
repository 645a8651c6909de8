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
    if (dot != end) {
        if (dot + 1 == end)
            return std::nullopt;
        for (const char* p = dot + 1; p != end; ++p)
            if (*p != '0')
                return std::nullopt;
        end = dot;
    }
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
    char buffer[72];
    qsizetype n = 0;
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        buffer[n++] = char(c.unicode());
    }
    return parseWhole(std::string_view(buffer, size_t(n)));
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
