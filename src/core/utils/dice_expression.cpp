/*
 * Parses a short text into one of three results: no number ("", "-", "N/A" or "*"), a dice
 * expression [count]D<sides>[+-bonus], or a plain decimal number. Any rejected input becomes
 * Kind::Invalid with an error message. The text is trimmed, limited to 64 characters and must be
 * ASCII, and is then scanned as a std::string_view; the first D or d decides between the dice
 * branch and the number branch. The limits come from kMaxDice, kMaxSides, kMaxBonus and
 * kMaxNumber. mean() gives the average roll, the number itself, or a fallback for the other kinds.
 */
#include "utils/dice_expression.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {


bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits that must be the whole of `digits`; nothing when the
// run is empty, holds another character or lies beyond 64 bits.
std::optional<int64_t> readDigits(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (!isDigit(c))
            return std::nullopt;
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt; // beyond 64 bits: callers report it as out of bounds
    return value;
}

} // namespace

DiceExpression DiceExpression::parse(QStringView text) {
    DiceExpression result;
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"-" || trimmed == u"N/A" || trimmed == u"*")
        return result; // no number

    // fail sets the kind and message and returns a copy of result, so every early return through
    // it carries Kind::Invalid.
    auto fail = [&result](const QString& message) {
        result.m_kind = Kind::Invalid;
        result.m_error = message;
        return result;
    };
    if (trimmed.size() > 64)
        return fail(QStringLiteral("text too long"));

    std::string ascii;
    ascii.reserve(size_t(trimmed.size()));
    // Any character above 0x7f fails here, which lets the rest treat each byte as one character.
    for (QChar c : trimmed) {
        if (c.unicode() > 0x7f)
            return fail(QStringLiteral("not a number or dice expression"));
        ascii.push_back(char(c.unicode()));
    }
    const std::string_view s(ascii);

    // Only the first D or d splits the text; a second one ends up in the sides text, so "2d6d"
    // fails as not a dice expression.
    const size_t d = s.find_first_of("Dd");
    if (d != std::string_view::npos) {
        // [count]D<sides>[+-bonus]
        const std::string_view countText = s.substr(0, d);
        std::string_view rest = s.substr(d + 1);
        // The first + or - after the D separates sides from bonus; a second sign lands in the
        // bonus text, so "1d6+-2" fails as not a dice expression.
        const size_t sign = rest.find_first_of("+-");
        const std::string_view sidesText = rest.substr(0, sign);
        const std::string_view bonusText = sign == std::string_view::npos ? std::string_view() : rest.substr(sign + 1);
        if (sign != std::string_view::npos && bonusText.empty())
            return fail(QStringLiteral("missing bonus after the sign"));
        int count = 1;
        if (!countText.empty()) {
            const auto n = readDigits(countText);
            // Separates bad characters from a count that is all digits but zero or beyond 64 bits,
            // which gets the range message instead: "xd6" is not a dice expression, while "0d6" is
            // out of range.
            if (!n && countText.find_first_not_of("0123456789") != std::string_view::npos)
                return fail(QStringLiteral("not a dice expression"));
            if (!n || *n < 1 || *n > kMaxDice)
                return fail(QStringLiteral("number of dice must be between 1 and %1").arg(kMaxDice));
            count = int(*n);
        }
        if (sidesText.empty())
            return fail(QStringLiteral("missing number of sides"));
        const auto sides = readDigits(sidesText);
        if (!sides && sidesText.find_first_not_of("0123456789") != std::string_view::npos)
            return fail(QStringLiteral("not a dice expression"));
        if (!sides || *sides < 1 || *sides > kMaxSides)
            return fail(QStringLiteral("number of sides must be between 1 and %1").arg(kMaxSides));
        int bonus = 0;
        if (sign != std::string_view::npos) {
            const auto b = readDigits(bonusText);
            if (!b && bonusText.find_first_not_of("0123456789") != std::string_view::npos)
                return fail(QStringLiteral("not a dice expression"));
            if (!b || *b > kMaxBonus)
                return fail(QStringLiteral("bonus must be between -%1 and %1").arg(kMaxBonus));
            // rest[sign] is the sign character itself; a bonus of 0 is accepted, so "1d6-0" gives
            // bonus 0.
            bonus = rest[sign] == '-' ? -int(*b) : int(*b);
        }
        result.m_kind = Kind::Dice;
        result.m_count = count;
        result.m_sides = int(*sides);
        result.m_bonus = bonus;
        return result;
    }

    // [+-]digits[.digits]
    size_t i = 0;
    bool negative = false;
    // s is not empty here, because an empty trimmed text returned earlier.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    const size_t dot = s.find('.', i);
    const std::string_view whole = s.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    const bool digitsOnly = whole.find_first_not_of("0123456789") == std::string_view::npos &&
                            fraction.find_first_not_of("0123456789") == std::string_view::npos;
    // Rejects signs with no digits, "5." (a dot with no fraction) and "1.2.3" (the second dot lies
    // in the fraction).
    if (!digitsOnly || (whole.empty() && fraction.empty()) || (dot != std::string_view::npos && fraction.empty()))
        return fail(QStringLiteral("not a number or dice expression"));
    // The sign is left out because std::from_chars accepts a leading '-' but not '+'; checking the
    // magnitude against kMaxNumber keeps the range symmetric.
    const std::string_view number = s.substr(i);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(value) || value > kMaxNumber)
        return fail(QStringLiteral("number must be between -%1 and %1").arg(int(kMaxNumber)));
    result.m_kind = Kind::Number;
    result.m_number = negative ? -value : value;
    return result;
}

// A dice expression answers false, even when its mean is whole.
bool DiceExpression::isWholeNumber() const { return m_kind == Kind::Number && std::floor(m_number) == m_number; }

double DiceExpression::mean(double fallback) const {
    switch (m_kind) {
    case Kind::Dice:
        // The average of one die is (sides + 1) / 2; e.g. 2D6+1 gives 2 * 7 / 2.0 + 1 = 8.
        return m_count * (m_sides + 1) / 2.0 + m_bonus;
    case Kind::Number:
        return m_number;
    default:
        // Every other kind, Invalid among them, answers fallback.
        return fallback;
    }
}
