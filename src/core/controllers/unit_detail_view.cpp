/*
 * Turns raw roster data into what the unit detail screen shows: tag-free text, ability
 * descriptions with repaired line breaks, six stat values looked up under many key spellings, and
 * a points number. Every look-up falls back to "-" for a missing stat and to 0 for missing or
 * unreadable points, so callers never handle absent values.
 */
#include "controllers/unit_detail_view.h"

#include "utils/number_utils.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace UnitDetailView {

QString cleanText(const std::optional<QString>& text) {
    if (!text)
        return QString();
    // The pattern removes only complete tags: in "a < b" with no later ">", nothing is removed. It
    // is static, so it is compiled once.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString result = *text;
    result.remove(tag);
    return result.trimmed();
}

QString cleanAbilityDescription(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return QString();
    QString result = *text;
    // Literal backslash-n pairs become real line breaks before the prefix match, so the pattern
    // can see them. Example: "Change to:\n\nRoll a D6" becomes "Roll a D6".
    result.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    static const QRegularExpression changeTo(QStringLiteral("^[Cc]hange\\s+to\\s*:?\\s*\\n*\\s*"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = changeTo.match(result);
    if (match.hasMatch())
        result.remove(0, match.capturedLength());
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    result.replace(manyBreaks, QStringLiteral("\n\n"));
    return cleanText(result);
}

namespace {

// Rejects an absent value, empty text and the literal text "null", so getStatValue moves on to its
// next candidate.
std::optional<QString> usable(const OrderedJson* value) {
    const std::optional<QString> text = RulesValues::asText(value);
    if (!text || text->isEmpty() || *text == QLatin1String("null"))
        return std::nullopt;
    return text;
}

} // namespace

QString getStatValue(const OrderedJson& row, const QStringList& candidates) {
    if (!row.is_object())
        return QStringLiteral("-");
    for (const QString& key : candidates) {
        // Exact keys are tried first, in candidate order, so the earlier spelling wins when a row
        // holds several.
        if (const std::optional<QString> text = usable(RulesValues::field(row, key.toUtf8().constData())))
            return *text;
    }
    QStringList lower;
    for (const QString& key : candidates)
        lower << key.toLower();
    // Next come the row's own keys in row order, compared in lower case: when the candidates
    // include "Move", a row key "MOVE" matches.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!lower.contains(QString::fromStdString(it.key()).toLower()))
            continue;
        if (const std::optional<QString> text = usable(&it.value()))
            return *text;
    }
    return QStringLiteral("-");
}

Stats getStats(const OrderedJson& row) {
    // Static lists, built once and shared by every call.
    static const QStringList movement{"movement", "movementValue", "M", "m", "Move", "move", "movement_value"};
    static const QStringList toughness{"toughness", "toughnessValue", "T", "t", "Tough", "tough", "toughness_value"};
    static const QStringList save{"save", "saveValue", "SV", "sv", "Save", "save_value", "armourSave",
                                  "armourSaveValue"};
    static const QStringList wounds{"wounds", "woundsValue", "W", "w", "Wound", "wound", "wounds_value"};
    static const QStringList leadership{"leadership", "leadershipValue", "LD", "Ld", "ld", "Leadership",
                                        "leadership_value"};
    static const QStringList objectiveControl{"objectiveControl", "objectiveControlValue", "OC",
                                              "Obj",              "oc",                    "obj",
                                              "ObjectiveControl", "objective_control",     "objective_control_value"};
    return Stats{getStatValue(row, movement),   getStatValue(row, toughness),  getStatValue(row, save),
                 getStatValue(row, wounds),     getStatValue(row, leadership), getStatValue(row, objectiveControl)};
}

bool hasStats(const Stats& stats) {
    // A stat line made entirely of "-" counts as having no stats.
    for (const QString& value : stats.values())
        if (value != QLatin1String("-"))
            return true;
    return false;
}

std::int64_t parsePoints(const OrderedJson* value) {
    if (!value || value->is_null())
        return 0;
    // Unsigned first: an unsigned value also counts as an integer.
    if (value->is_number_unsigned()) {
        // Unsigned values above the int64 maximum saturate instead of wrapping to a negative
        // number.
        const std::uint64_t number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                : std::int64_t(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // Truncates toward zero: 12.9 gives 12 and -3.7 gives -3. NaN and the infinities give 0.
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number))
            return 0;
        // Saturate instead of converting a value outside the range (undefined behaviour).
        if (number >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();
        // The upper literal rounds to 2^63 as a double, so ">=" catches every value that does not
        // fit. The value -2^63 itself fits, but "<=" maps it to the same minimum.
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(number);
    }
    // A string is parsed as a whole number, and anything parseWhole rejects gives 0.
    if (value->is_string())
        return NumberUtils::parseWhole(QStringView(QString::fromStdString(value->get_ref<const std::string&>())))
            .value_or(0);
    return 0;
}

} // namespace UnitDetailView
