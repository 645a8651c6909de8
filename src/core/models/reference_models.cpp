/*
 * Reads values out of rules-document rows and builds reference records from them. field finds a
 * key only inside an object. asText turns any JSON value into text, and textOr and asInteger build
 * on it, so an integer may be stored either as a number or as a string. Unit::fromJson keeps the
 * whole row shared and turns any exception into a logged null. Stratagem and Enhancement read
 * single fields and fall back when one is absent.
 */
#include "models/reference_models.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

const OrderedJson* RulesValues::field(const OrderedJson& row, const char* name) {
    if (!row.is_object())
        return nullptr;
    const auto it = row.find(name);
    // The pointer refers into the row and is valid only while the row lives.
    return it == row.end() ? nullptr : &*it;
}

std::optional<QString> RulesValues::asText(const OrderedJson* value) {
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string&>());
    // Unsigned first: an unsigned value also counts as an integer, and one
    // above the signed range would read negative.
    if (value->is_number_unsigned())
        return QString::number(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return QString::number(value->get<std::int64_t>());
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Fractions in their shortest form, lists and objects as compact JSON.
    return QString::fromStdString(value->dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

QString RulesValues::textOr(const OrderedJson* value) {
    return asText(value).value_or(QString());
}

std::optional<std::int64_t> RulesValues::asInteger(const OrderedJson* value) {
    const std::optional<QString> text = asText(value);
    if (!text)
        return std::nullopt;
    // Reading through the text form lets "2" and 2 give the same result; null or a missing field
    // gives none before parsing.
    return NumberUtils::parseWhole(QStringView(*text));
}

const OrderedJson& Unit::row() const {
    // The static empty object keeps the returned reference valid when there is no row.
    static const OrderedJson empty = OrderedJson::object();
    return data ? *data : empty;
}

UnitPtr Unit::fromJson(const RulesRow& row, const RulesTextCleaner& cleanText) {
    // Exceptions from the checks, the cleaner or allocation are logged here and become null rather
    // than propagating.
    try {
        if (!row || !row->is_object())
            throw AppException(QStringLiteral("a datasheet row must be an object"));
        auto unit = std::make_shared<Unit>();
        unit->id = RulesValues::textOr(RulesValues::field(*row, "id"));
        // The cleaner receives the optional text, so it can tell a missing name from an empty one.
        unit->name = cleanText(RulesValues::asText(RulesValues::field(*row, "name")));
        // Holding the shared row keeps it, and the document it belongs to, alive as long as the
        // unit.
        unit->data = row;
        return unit;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[Unit] Error creating unit from JSON: ") + errorText(e));
        return nullptr;
    }
}

Stratagem Stratagem::fromRow(const OrderedJson& row, const RulesTextCleaner& cleanText) {
    using namespace RulesValues;
    auto cleaned = [&](const char* name) { return cleanText(asText(field(row, name))); };
    Stratagem stratagem;
    stratagem.id = textOr(field(row, "id"));
    stratagem.name = cleaned("name");
    stratagem.cpCost = asInteger(field(row, "cpCost")).value_or(0);
    stratagem.whenRules = cleaned("whenRules");
    stratagem.targetRules = cleaned("targetRules");
    stratagem.effectRules = cleaned("effectRules");
    stratagem.restrictionRules = cleaned("restrictionRules");
    // The id and key are read raw, without the cleaner, and become "" when absent.
    stratagem.key = textOr(field(row, "key"));
    return stratagem;
}

std::optional<std::int64_t> Enhancement::basePointsCostOf(const OrderedJson& row) {
    return RulesValues::asInteger(RulesValues::field(row, "basePointsCost"));
}
