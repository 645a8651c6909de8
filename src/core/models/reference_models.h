#pragma once

#include "models/common_models.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Records of the rules reference, made from rows of the rules-data document.
// They are immutable once made and handed out as shared pointers to const.

// The rules-data document (a JSON object of tables), shared read-only.
using RulesDocument = std::shared_ptr<const OrderedJson>;
// A row of the document, kept alive with the document it belongs to.
using RulesRow = std::shared_ptr<const OrderedJson>;

// The cleaner the records apply to the document's names and texts.
using RulesTextCleaner = std::function<QString(const std::optional<QString>&)>;

namespace RulesValues {
// A field of a row, or null when the row is not an object or has no such field.
const OrderedJson* field(const OrderedJson& row, const char* name);
// A value in its text form: a text as it is, an integer in decimals ("42"),
// a fraction in its shortest form, true/false, a list or object as JSON;
// none for null or a missing value.
std::optional<QString> asText(const OrderedJson* value);
// asText, or "" for none.
QString textOr(const OrderedJson* value);
// A decimal integer read through the value's text form ("2" and 2 alike);
// none when absent or not a decimal integer.
std::optional<std::int64_t> asInteger(const OrderedJson* value);
} // namespace RulesValues

// A reference unit: a datasheet's id and name, and the datasheet row itself
// (null for a unit opened from a leader link).
struct Unit {
    QString id;
    QString name;
    RulesRow data;

    // The datasheet row, or an empty object for a unit without one.
    const OrderedJson& row() const;

    // A unit from a datasheet row; none (logged) when the row cannot make one.
    static std::shared_ptr<const Unit> fromJson(const RulesRow& row, const RulesTextCleaner& cleanText);
};
using UnitPtr = std::shared_ptr<const Unit>;
Q_DECLARE_METATYPE(UnitPtr)

struct Stratagem {
    QString id;
    QString name;
    std::int64_t cpCost = 0;
    QString whenRules;
    QString targetRules;
    QString effectRules;
    QString restrictionRules;
    QString key; // "yourturn", "opponentsturn", "eitherplayer" or as stored

    // A stratagem from a "stratagem" row: texts cleaned, "cpCost" 0 when
    // absent or not a decimal integer.
    static Stratagem fromRow(const OrderedJson& row, const RulesTextCleaner& cleanText);
};

struct Enhancement {
    QString id;
    QString name;
    std::optional<QString> description; // marked-up; none when no source gave a text
    std::optional<std::int64_t> basePointsCost;

    // The points of an "enhancement" row: none when absent or not a decimal integer.
    static std::optional<std::int64_t> basePointsCostOf(const OrderedJson& row);
};

struct DetachmentRule {
    QString id;
    QString name;
    QString description; // marked-up
};

struct ArmyRule {
    QString id;
    QString name;
    QString description; // marked-up
};
