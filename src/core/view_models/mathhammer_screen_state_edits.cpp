/*
 * Checks and normalises values typed for a weapon characteristic and records them as edits keyed
 * by profile key, "::" and characteristic name. saveCharacteristicEdit trims the text, validates
 * it and normalises it. It then either stores the value in _editedValues or drops the edit when it
 * equals the profile's own value. _isCharacteristicModified reads the same key. The local parsers
 * accept only plain decimal digits, so overlong numbers fail the range checks.
 */
#include "view_models/mathhammer_screen_state.h"

#include "services/logging_service.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace {

// Decimal digits only (no sign); nothing when there are none, another
// character, or more than 64 bits of them.
std::optional<int64_t> digits(QStringView text) {
    // More than 30 characters gives nothing. From 20 to 30 digits that overflow 64 bits come back
    // as INT64_MAX, which each range check here rejects.
    if (text.isEmpty() || text.size() > 30)
        return std::nullopt;
    std::string ascii;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || ptr != ascii.data() + ascii.size())
        return INT64_MAX; // beyond 64 bits: out of every range
    return value;
}

// A whole number: decimal digits with an optional leading "+" or "-" ("0x" is none).
std::optional<int64_t> wholeNumber(const QString& text) {
    QStringView v(text);
    bool negative = false;
    // At most one sign is allowed: a lone "-" or "+" leaves no digits and gives nothing.
    if (!v.isEmpty() && (v.front() == QLatin1Char('+') || v.front() == QLatin1Char('-'))) {
        negative = v.front() == QLatin1Char('-');
        v = v.mid(1);
    }
    const auto n = digits(v);
    if (!n)
        return std::nullopt;
    return negative ? -*n : *n;
}

// The count defaults to 1 for forms like D6, and the bonus stays empty when no "+" follows.
struct DiceNotation {
    int64_t count = 1;
    int64_t sides = 0;
    std::optional<int64_t> bonus;
};

// "^(\d*)D(\d+)(\+\d+)?$": a capital D, no minus bonus.
std::optional<DiceNotation> diceNotation(const QString& text) {
    // Splits at the first capital D, so "d6" has no split point. "2D6-1" fails because its sides
    // would contain a non-digit.
    const qsizetype d = text.indexOf(QLatin1Char('D'));
    if (d < 0)
        return std::nullopt;
    DiceNotation out;
    const QStringView count = QStringView(text).left(d);
    if (!count.isEmpty()) {
        const auto n = digits(count);
        if (!n)
            return std::nullopt;
        out.count = *n;
    }
    QStringView rest = QStringView(text).mid(d + 1);
    const qsizetype plus = rest.indexOf(QLatin1Char('+'));
    const auto sides = digits(plus < 0 ? rest : rest.left(plus));
    if (!sides)
        return std::nullopt;
    out.sides = *sides;
    if (plus >= 0) {
        // The text after the first "+" must be all digits, so "D6+" and "D6+1+1" fail.
        const auto bonus = digits(rest.mid(plus + 1));
        if (!bonus)
            return std::nullopt;
        out.bonus = *bonus;
    }
    return out;
}

std::optional<QString> validateDiceOrNumber(const QString& value, const QString& label) {
    const auto whole = wholeNumber(value);
    // Whole numbers 1 to 40 pass before dice are tried. "0" or "41" then fail as dice and get the
    // general message.
    if (whole && *whole >= 1 && *whole <= 40)
        return std::nullopt;
    const auto dice = diceNotation(value);
    if (!dice)
        return label + QStringLiteral(" must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)");
    // The dice checks run in order, so "0D6" reports the dice count and "D0" reports the sides.
    if (dice->count < 1 || dice->count > 20)
        return label + QStringLiteral(": Number of dice must be between 1 and 20 (e.g., D6, 2D6, D3)");
    if (dice->sides < 1 || dice->sides > 20)
        return label + QStringLiteral(": Die sides must be between 1 and 20 (e.g., D6, D3, D12)");
    if (dice->bonus && (*dice->bonus < 1 || *dice->bonus > 20))
        return label + QStringLiteral(": Modifier must be between +1 and +20");
    return std::nullopt;
}

QString ownValue(const Profile& profile, const QString& name) {
    for (const auto& c : profile.characteristics)
        if (c && c->name == name)
            return c->value;
    // A characteristic the profile lacks compares as "-".
    return QStringLiteral("-");
}

} // namespace

bool MathHammerScreenState::_isCharacteristicModified(const Profile& profile, const QString& name) const {
    // Only the first characteristic with that name is read. If it isn't flagged, a pending edit
    // under the same key still counts as modified.
    for (const auto& c : profile.characteristics) {
        if (c && c->name == name) {
            if (c->isModified)
                return true;
            break;
        }
    }
    return _editedValues.contains(_getProfileKey(profile) + QStringLiteral("::") + name);
}

std::optional<QString> MathHammerScreenState::_validateCharacteristicInput(const QString& name, const QString& value) {
    if (name == QLatin1String("A"))
        return validateDiceOrNumber(value, QStringLiteral("A (Attacks)"));
    if (name == QLatin1String("D"))
        return validateDiceOrNumber(value, QStringLiteral("D (Damage)"));
    if (name == QLatin1String("WS") || name == QLatin1String("BS")) {
        // Accepts "3" or "3+" for digits 2 to 6. An empty value fails on its size before any index
        // is read.
        const bool ok = (value.size() == 1 || (value.size() == 2 && value[1] == QLatin1Char('+'))) &&
                        value[0] >= QLatin1Char('2') && value[0] <= QLatin1Char('6');
        if (ok)
            return std::nullopt;
        return name + QStringLiteral(" must be 2+, 3+, 4+, 5+, 6+ or just 2-6");
    }
    if (name == QLatin1String("S")) {
        const auto n = wholeNumber(value);
        if (n && *n >= 1 && *n <= 40)
            return std::nullopt;
        return QStringLiteral("S (Strength) must be an integer between 1 and 40");
    }
    if (name == QLatin1String("AP")) {
        const auto n = wholeNumber(value);
        if (n && *n >= -40 && *n <= 40)
            return std::nullopt;
        return QStringLiteral("AP must be an integer between -40 and 40");
    }
    // Any other characteristic only has to be non-empty.
    if (value.isEmpty())
        return QStringLiteral("Value cannot be empty");
    return std::nullopt;
}

QString MathHammerScreenState::_processCharacteristicValue(const QString& name, const QString& value) {
    if (name == QLatin1String("WS") || name == QLatin1String("BS")) {
        // A bare WS or BS digit gets its "+", so "3" and "3+" are stored the same way.
        if (value.size() == 1 && value[0] >= QLatin1Char('2') && value[0] <= QLatin1Char('6'))
            return value + QLatin1Char('+');
        return value;
    }
    if (name == QLatin1String("AP")) {
        const auto n = wholeNumber(value);
        // A positive AP is stored negated, so "2" and "+2" both become "-2". Zero and negative
        // values stay as typed.
        return n && *n > 0 ? QString::number(-*n) : value;
    }
    // A whole "S", "A" or "D" is stored without its leading "+": "+5" would
    // read as strength 9 ("+" means 4 plus the number).
    if (name == QLatin1String("S") || name == QLatin1String("A") || name == QLatin1String("D")) {
        if (value.startsWith(QLatin1Char('+')) && wholeNumber(value))
            return value.mid(1);
    }
    return value;
}

MathHammerScreenState::EditOutcome MathHammerScreenState::saveCharacteristicEdit(const Profile& profile,
                                                                                 const QString& name,
                                                                                 const QString& typed) {
    const QString value = typed.trimmed();
    if (const auto error = _validateCharacteristicInput(name, value))
        return {EditOutcome::Kind::Invalid, *error};
    const QString normalised = _processCharacteristicValue(name, value);
    const QString own = ownValue(profile, name);
    const QString key = _getProfileKey(profile) + QStringLiteral("::") + name;
    LoggingService::debug(QStringLiteral("🔧 EDITING WEAPON CHARACTERISTIC: %1 = %2 (original: %3)")
                              .arg(name, normalised, own));
    // Typing the profile's own value drops any edit, e.g. AP "1" against an own value of "-1"
    // normalises to "-1" and is removed.
    if (normalised == own) {
        LoggingService::debug(QStringLiteral("🔧 REMOVING MODIFICATION: %1 (same as original)").arg(name));
        _editedValues.remove(key);
        return {EditOutcome::Kind::Removed, normalised};
    }
    LoggingService::debug(QStringLiteral("🔧 SAVING MODIFICATION: %1 = %2").arg(name, normalised));
    _editedValues.insert(key, normalised);
    return {EditOutcome::Kind::Saved, normalised};
}
