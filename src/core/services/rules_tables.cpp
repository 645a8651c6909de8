/*
 * Gives the queries checked access to the rules-data JSON. table and objectRow validate shapes and
 * throw AppException on the wrong kind. The field readers turn values into optional texts or
 * numbers through RulesValues. The sort helpers order row pointers and texts stably, leaving ties
 * in the order they came.
 */
#include "services/rules_tables.h"

#include "platform/app_exception.h"
#include "services/stratagem_service.h"

#include <algorithm>
#include <cmath>

namespace RulesTables {

const OrderedJson& table(const OrderedJson& document, const char* name) {
    // A static empty array lets a missing table be returned by reference just like a present one.
    static const OrderedJson empty = OrderedJson::array();
    if (!document.is_object())
        throw AppException(QStringLiteral("the rules data is not an object"));
    const auto it = document.find(name);
    // A table set to null reads the same as a missing table.
    if (it == document.end() || it->is_null())
        return empty;
    if (!it->is_array())
        throw AppException(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(name)));
    return *it;
}

const OrderedJson& objectRow(const OrderedJson& row, const char* tableName) {
    if (!row.is_object())
        throw AppException(QStringLiteral("a row of \"%1\" is not an object").arg(QLatin1String(tableName)));
    return row;
}

std::optional<QString> idOf(const OrderedJson& row, const char* field) {
    return RulesValues::asText(RulesValues::field(row, field));
}

std::optional<QString> nameOf(const OrderedJson& row, const char* field) {
    const OrderedJson* value = RulesValues::field(row, field);
    // Objects and arrays are rejected; every other value kind is left to asText.
    if (value && (value->is_object() || value->is_array()))
        throw AppException(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(field)));
    return RulesValues::asText(value);
}

QString cleanedField(const OrderedJson& row, const char* field) {
    return StratagemService::_cleanText(nameOf(row, field));
}

bool isCombatPatrol(const OrderedJson& row) {
    const OrderedJson* value = RulesValues::field(row, "isCombatPatrol");
    // A string "true" or the number 1 gives false.
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<double> displayOrderOf(const OrderedJson& row) {
    const OrderedJson* value = RulesValues::field(row, "displayOrder");
    if (!value)
        return std::nullopt;
    double number = 0;
    if (value->is_number()) {
        number = value->get<double>();
    } else if (value->is_string()) {
        bool ok = false;
        // Surrounding spaces are ignored: " 3.5 " gives 3.5, while "abc" gives none.
        number = QString::fromStdString(value->get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // NaN compares false with every number and would break the sort's ordering, so it counts as no
    // value.
    if (std::isnan(number))
        return std::nullopt;
    return number;
}

void sortByDisplayOrder(std::vector<const OrderedJson*>& rows) {
    // Keys are computed once per row instead of once per comparison.
    std::vector<std::pair<std::optional<double>, const OrderedJson*>> keyed;
    keyed.reserve(rows.size());
    for (const OrderedJson* row : rows)
        keyed.emplace_back(displayOrderOf(*row), row);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first && b.first)
            return *a.first < *b.first;
        // Example: orders [2, none, 1, none] become [1, 2, none, none]. Two rows without a value
        // compare equal, so the stable sort keeps their order.
        return a.first.has_value() && !b.first.has_value();
    });
    // keyed has one entry per row, so writing back by index reorders rows in place.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = keyed[i].second;
}

void sortByCodeUnits(QStringList& texts) {
    // A case-sensitive compare orders by UTF-16 code units, so "B" sorts before "a".
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
}

QString bracketedKeys(const OrderedJson& document, const QString& containing) {
    QStringList keys;
    if (document.is_object()) {
        for (auto it = document.begin(); it != document.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // An empty filter keeps every key. Example: keys "units", "factions" and
            // "unitKeywords" filtered by "unit" give "[units, unitKeywords]".
            if (containing.isEmpty() || key.contains(containing))
                keys << key;
        }
    }
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace RulesTables
