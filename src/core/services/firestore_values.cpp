/*
 * Translates between plain ordered JSON and the typed value maps of the Firestore REST format,
 * where each value is an object keyed by its kind, such as {"integerValue": "5"}. encodeFields and
 * encodeField walk a plain map down into typed form, using encodeElement for list members;
 * decodeFields and decodeSingleValue walk back, turning integer texts into numbers. A Timestamp
 * rides inside plain JSON as a 16-byte binary value with subtype kJsonSubtype, so the converters
 * check for it before the usual JSON kinds. textForm, typeName and toVariant give text, a type
 * name and a Qt variant of a plain value.
 */
#include "services/firestore_values.h"

#include "utils/date_time_utils.h"
#include "utils/time_utils.h"

#include <QHashFunctions>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Integer division rounded toward negative infinity, unlike C++ /, which truncates toward zero.
// floorDiv(-1500, 1000) first gets -1, sees a nonzero remainder with mixed signs and gives -2,
// while floorDiv(1500, 1000) gives 1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString numberText(double value) {
    // NaN and the infinities are named here before any JSON dump, since JSON has no form for them.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Dart-like: a whole real keeps ".0".
    const OrderedJson json(value);
    return QString::fromStdString(json.dump());
}

std::int64_t parseInteger(const OrderedJson& value) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (!value.is_string())
        throw CloudValueError(QStringLiteral("integerValue is not a decimal integer text"));
    const std::string& text = value.get_ref<const std::string&>();
    std::int64_t parsed = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes an optional leading minus but no plus or spaces. The text must be consumed
    // whole, so "12a" throws, and a value beyond the 64-bit range fails with an error code and
    // throws too.
    const auto [ptr, ec] = std::from_chars(begin, end, parsed);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw CloudValueError(QStringLiteral("Invalid integerValue: ") + QString::fromStdString(text));
    return parsed;
}

Timestamp parseTimestamp(const OrderedJson& value) {
    if (!value.is_string())
        throw CloudValueError(QStringLiteral("timestampValue is not a text"));
    const QString text = QString::fromStdString(value.get<std::string>());
    const auto time = DateTimeUtils::parseIso8601(text);
    if (!time)
        throw CloudValueError(QStringLiteral("Invalid timestampValue: ") + text);
    return Timestamp::fromDate(*time);
}
} // namespace

// ---- Timestamp ----------------------------------------------------------------

Timestamp Timestamp::fromDate(TimePoint time) {
    // The time point's count is taken as microseconds, the unit toDate builds back, and floored to
    // milliseconds, so anything finer is lost. For example, -1,500,000 microseconds gives millis
    // -1500, seconds -2 and nanoseconds 500,000,000, which keeps nanoseconds between 0 and
    // 999,000,000.
    const std::int64_t millis = floorDiv(time.time_since_epoch().count(), 1000);
    Timestamp t;
    t.seconds = floorDiv(millis, 1000);
    t.nanoseconds = (millis - t.seconds * 1000) * 1'000'000;
    return t;
}

TimePoint Timestamp::toDate() const {
    // Drops nanoseconds below a whole millisecond, so a value made by fromDate comes back exactly.
    const std::int64_t millis = seconds * 1000 + floorDiv(nanoseconds, 1'000'000);
    return TimePoint(Microseconds(millis * 1000));
}

QString Timestamp::toString() const {
    return QStringLiteral("Timestamp(seconds: %1, nanoseconds: %2)").arg(seconds).arg(nanoseconds);
}

OrderedJson Timestamp::toJson() const {
    // The 8 bytes of each field are copied in host byte order, seconds first, and fromJson reads
    // them back the same way. The subtype tags the bytes as a timestamp.
    std::vector<std::uint8_t> bytes(16);
    std::memcpy(bytes.data(), &seconds, 8);
    std::memcpy(bytes.data() + 8, &nanoseconds, 8);
    return OrderedJson::binary(std::move(bytes), kJsonSubtype);
}

bool Timestamp::isTimestamp(const OrderedJson& value) {
    // A binary value with another subtype, no subtype or another size is not a timestamp and is
    // handled as plain binary by the other converters.
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kJsonSubtype &&
           value.get_binary().size() == 16;
}

std::optional<Timestamp> Timestamp::fromJson(const OrderedJson& value) {
    if (!isTimestamp(value))
        return std::nullopt;
    Timestamp t;
    std::memcpy(&t.seconds, value.get_binary().data(), 8);
    std::memcpy(&t.nanoseconds, value.get_binary().data() + 8, 8);
    return t;
}

size_t qHash(const Timestamp& timestamp, size_t seed) {
    return ::qHash(qint64(timestamp.seconds), seed) ^ ::qHash(qint64(timestamp.nanoseconds), seed);
}

// ---- Encoding -------------------------------------------------------------------

namespace FirestoreValues {

OrderedJson encodeFields(const OrderedJson& fields) {
    if (!fields.is_object())
        throw CloudValueError(QStringLiteral("Fields are not a map"));
    OrderedJson out = OrderedJson::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out[it.key()] = encodeField(it.value());
    return out;
}

OrderedJson encodeField(const OrderedJson& value) {
    OrderedJson typed = OrderedJson::object();
    if (value.is_null()) {
        typed["nullValue"] = nullptr;
    } else if (value.is_string()) {
        typed["stringValue"] = value;
    } else if (value.is_number_integer()) {
        // Integers, signed or unsigned, are written as decimal text, e.g. 5 becomes
        // {"integerValue": "5"}; doubles stay JSON numbers.
        typed["integerValue"] = value.dump();
    } else if (value.is_number_float()) {
        typed["doubleValue"] = value;
    } else if (value.is_boolean()) {
        typed["booleanValue"] = value;
    } else if (value.is_object()) {
        typed["mapValue"] = OrderedJson{{"fields", encodeFields(value)}};
    } else if (value.is_array()) {
        OrderedJson values = OrderedJson::array();
        for (const OrderedJson& element : value)
            values.push_back(encodeElement(element));
        typed["arrayValue"] = OrderedJson{{"values", std::move(values)}};
    } else if (const auto timestamp = Timestamp::fromJson(value)) {
        typed["timestampValue"] = isoUtc(timestamp->toDate()).toStdString();
    } else {
        typed["stringValue"] = textForm(value).toStdString();
    }
    return typed;
}

OrderedJson encodeElement(const OrderedJson& value) {
    OrderedJson typed = OrderedJson::object();
    // List members are narrower than fields: a null or a nested list has no branch here and
    // becomes a string. For example, [null, [1, 2]] gives stringValue "null" and stringValue "[1,
    // 2]", and a timestamp member becomes its "Timestamp(...)" text.
    if (value.is_string())
        typed["stringValue"] = value;
    else if (value.is_number_integer())
        typed["integerValue"] = value.dump();
    else if (value.is_number_float())
        typed["doubleValue"] = value;
    else if (value.is_boolean())
        typed["booleanValue"] = value;
    else if (value.is_object())
        typed["mapValue"] = OrderedJson{{"fields", encodeFields(value)}};
    else
        typed["stringValue"] = textForm(value).toStdString();
    return typed;
}

// ---- Decoding -------------------------------------------------------------------

OrderedJson decodeFields(const OrderedJson& fields) {
    if (!fields.is_object())
        throw CloudValueError(QStringLiteral("Document fields are not a map"));
    OrderedJson out = OrderedJson::object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const OrderedJson& typed = it.value();
        // Entries whose typed value is not an object are skipped, and so is any kind matched by no
        // branch below, so unknown kinds leave their key out.
        if (!typed.is_object())
            continue;
        if (typed.contains("nullValue")) {
            out[it.key()] = nullptr;
        } else if (typed.contains("stringValue")) {
            const OrderedJson& v = typed["stringValue"];
            // A stringValue holding a non-text is turned into its textForm instead of failing.
            out[it.key()] = v.is_string() ? v : OrderedJson(textForm(v).toStdString());
        } else if (typed.contains("integerValue")) {
            out[it.key()] = parseInteger(typed["integerValue"]);
        } else if (typed.contains("doubleValue")) {
            out[it.key()] = typed["doubleValue"];
        } else if (typed.contains("booleanValue")) {
            out[it.key()] = typed["booleanValue"];
        } else if (typed.contains("mapValue") && typed["mapValue"].is_object() &&
                   typed["mapValue"].contains("fields")) {
            // A mapValue or arrayValue without its fields or values key also leaves the key out.
            out[it.key()] = decodeFields(typed["mapValue"]["fields"]);
        } else if (typed.contains("arrayValue") && typed["arrayValue"].is_object() &&
                   typed["arrayValue"].contains("values")) {
            const OrderedJson& values = typed["arrayValue"]["values"];
            if (!values.is_array())
                throw CloudValueError(QStringLiteral("arrayValue values are not a list"));
            OrderedJson list = OrderedJson::array();
            for (const OrderedJson& element : values)
                list.push_back(decodeSingleValue(element));
            out[it.key()] = std::move(list);
        } else if (typed.contains("timestampValue")) {
            // Timestamps come back in the binary form, not as text, so textForm and toVariant can
            // tell them apart.
            out[it.key()] = parseTimestamp(typed["timestampValue"]).toJson();
        }
    }
    return out;
}

OrderedJson decodeSingleValue(const OrderedJson& value) {
    // Non-objects, nullValue and unknown kinds all give null. Unlike decodeFields, this never
    // drops an entry, so list lengths are kept.
    if (!value.is_object())
        return nullptr;
    if (value.contains("nullValue"))
        return nullptr;
    if (value.contains("stringValue")) {
        const OrderedJson& v = value["stringValue"];
        return v.is_string() ? v : OrderedJson(textForm(v).toStdString());
    }
    if (value.contains("integerValue"))
        return parseInteger(value["integerValue"]);
    if (value.contains("doubleValue"))
        return value["doubleValue"];
    if (value.contains("booleanValue"))
        return value["booleanValue"];
    if (value.contains("mapValue") && value["mapValue"].is_object() && value["mapValue"].contains("fields"))
        return decodeFields(value["mapValue"]["fields"]);
    if (value.contains("timestampValue"))
        return parseTimestamp(value["timestampValue"]).toJson();
    return nullptr;
}

// ---- Text forms -----------------------------------------------------------------

QString textForm(const OrderedJson& value) {
    // The timestamp check comes first because a timestamp is a binary value, which the switch
    // would send to the empty default.
    if (const auto timestamp = Timestamp::fromJson(value))
        return timestamp->toString();
    switch (value.type()) {
    case OrderedJson::value_t::null:
        return QStringLiteral("null");
    case OrderedJson::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case OrderedJson::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
        return QString::fromStdString(value.dump());
    case OrderedJson::value_t::number_float:
        return numberText(value.get<double>());
    case OrderedJson::value_t::array: {
        QStringList parts;
        for (const OrderedJson& element : value)
            parts << textForm(element);
        // Elements are joined with ", " and texts are not quoted, e.g. {"a": [1, "x"]} gives "{a:
        // [1, x]}".
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case OrderedJson::value_t::object: {
        QStringList parts;
        for (auto it = value.begin(); it != value.end(); ++it)
            parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + textForm(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        return QString();
    }
}

QString typeName(const OrderedJson& value) {
    // Checked first for the same reason as in textForm; other binary values fall to the default
    // "Object".
    if (Timestamp::isTimestamp(value))
        return QStringLiteral("Timestamp");
    switch (value.type()) {
    case OrderedJson::value_t::null:
        return QStringLiteral("Null");
    case OrderedJson::value_t::string:
        return QStringLiteral("String");
    case OrderedJson::value_t::boolean:
        return QStringLiteral("bool");
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
        return QStringLiteral("int");
    case OrderedJson::value_t::number_float:
        return QStringLiteral("double");
    case OrderedJson::value_t::array:
        return QStringLiteral("List");
    case OrderedJson::value_t::object:
        return QStringLiteral("Map");
    default:
        return QStringLiteral("Object");
    }
}

} // namespace FirestoreValues

QVariant FirestoreValues::toVariant(const OrderedJson& value) {
    // A timestamp becomes its text, e.g. "Timestamp(seconds: 1, nanoseconds: 0)". Null, other
    // binary and discarded values give an invalid QVariant.
    if (Timestamp::isTimestamp(value))
        return textForm(value);
    switch (value.type()) {
    case OrderedJson::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case OrderedJson::value_t::boolean:
        return value.get<bool>();
    case OrderedJson::value_t::number_integer:
        // Signed and unsigned integers keep separate variant types, so a value above the qint64
        // range survives.
        return qint64(value.get<std::int64_t>());
    case OrderedJson::value_t::number_unsigned:
        return quint64(value.get<std::uint64_t>());
    case OrderedJson::value_t::number_float:
        return value.get<double>();
    case OrderedJson::value_t::array: {
        QVariantList list;
        for (const OrderedJson& element : value)
            list.append(toVariant(element));
        return list;
    }
    case OrderedJson::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    default:
        return QVariant();
    }
}
