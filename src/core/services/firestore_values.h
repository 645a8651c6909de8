#pragma once

#include "models/common_models.h"
#include "platform/app_exception.h"
#include "platform/clock.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

// The typed values of the document database and the plain values the rest of
// the system reads and writes.
//
// Plain values are OrderedJson: null, text, integer (kept apart from real
// numbers: 185 stays an integer, 2.0 a real), flag, object (key order kept),
// array, and `Timestamp`, which travels inside OrderedJson as a binary value
// with the subtype `Timestamp::kJsonSubtype` (see Timestamp::toJson).

// A point in time at the database's precision (whole milliseconds).
struct Timestamp {
    static constexpr std::uint64_t kJsonSubtype = 0x54;

    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0; // 0 to 999,999,999

    // Milliseconds rounded towards minus infinity; anything finer is dropped.
    static Timestamp fromDate(TimePoint time);
    TimePoint toDate() const;

    // "Timestamp(seconds: 1, nanoseconds: 500000000)".
    QString toString() const;

    bool operator==(const Timestamp& other) const = default;

    // The plain value carrying this timestamp, and back.
    OrderedJson toJson() const;
    static bool isTimestamp(const OrderedJson& value);
    // Nothing when `value` is not a timestamp.
    static std::optional<Timestamp> fromJson(const OrderedJson& value);
};

size_t qHash(const Timestamp& timestamp, size_t seed = 0);

// A typed value that cannot be converted ("integerValue" that is no decimal
// integer, a map value without an object). The whole conversion fails.
class CloudValueError : public AppException {
public:
    using AppException::AppException;
};

namespace FirestoreValues {
// The field rule: a plain object to an object of typed values, keys in the
// same order. Throws CloudValueError when `fields` is not an object.
OrderedJson encodeFields(const OrderedJson& fields);
// One field's typed value.
OrderedJson encodeField(const OrderedJson& value);
// One list element's typed value (the element rule).
OrderedJson encodeElement(const OrderedJson& value);

// A document's "fields" object to a plain object; fields of unknown kinds
// and empty map or array values are left out. Throws CloudValueError.
OrderedJson decodeFields(const OrderedJson& fields);
// One element of an array value; unknown kinds give null.
OrderedJson decodeSingleValue(const OrderedJson& value);

// The text form of a plain value: texts as they are, "null", "true", "2.0",
// "[a, b]", "{k: v}", Timestamp::toString.
QString textForm(const OrderedJson& value);
// The type name logs print for a plain value ("List", "Map", "String", "int",
// "double", "bool", "Null", "Timestamp").
QString typeName(const OrderedJson& value);

// A plain text from a QString and back.
inline OrderedJson text(const QString& value) { return OrderedJson(value.toStdString()); }
inline QString toQString(const OrderedJson& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : textForm(value);
}
} // namespace FirestoreValues

namespace FirestoreValues {
// A plain value as a QVariant (maps become QVariantMap, timestamps their text form).
QVariant toVariant(const OrderedJson& value);
} // namespace FirestoreValues
