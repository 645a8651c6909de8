// The typed-value encoding of cloud documents, as golden tables.
#include "services/firestore_values.h"
#include "utils/date_time_utils.h"

#include "test_support.h"

#include <QTest>

// Registers OrderedJson with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// it as a data-table column.
Q_DECLARE_METATYPE(OrderedJson)

namespace {
// Shorthand that builds an OrderedJson from the JSON literals used in the tables below.
OrderedJson parse(const char* text) { return OrderedJson::parse(text); }

// Turns ISO-8601 UTC text into a TimePoint. The optional from parseIso8601 is dereferenced without
// a check, so callers must pass text that parses.
TimePoint utc(const char* text) { return *DateTimeUtils::parseIso8601(QString::fromLatin1(text)); }
} // namespace

// Golden-table tests. Each _data slot fills rows, and the slot of the same name without the suffix
// reads them through QFETCH, once per row.
class TestFirestoreValues : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a plain JSON value with the exact compact text that encodeField must produce.
    // The comparison is on dumped text, so key order, number spelling and quoting all matter.
    void fieldRule_data() {
        QTest::addColumn<OrderedJson>("plain");
        QTest::addColumn<QString>("typed");
        QTest::newRow("null") << OrderedJson(nullptr) << "{\"nullValue\":null}";
        QTest::newRow("text") << OrderedJson("Ada") << "{\"stringValue\":\"Ada\"}";
        // Integers are sent as decimal strings under integerValue, so 185 becomes "185".
        QTest::newRow("integer") << OrderedJson(185) << "{\"integerValue\":\"185\"}";
        QTest::newRow("negative 64-bit") << OrderedJson(std::int64_t(-9007199254740993LL))
                                         << "{\"integerValue\":\"-9007199254740993\"}";
        // A double with no fractional part, 2.0, must still be tagged doubleValue and dumped as
        // 2.0, not turned into an integer.
        QTest::newRow("whole real stays real") << OrderedJson(2.0) << "{\"doubleValue\":2.0}";
        QTest::newRow("real") << OrderedJson(1.5) << "{\"doubleValue\":1.5}";
        QTest::newRow("flag") << OrderedJson(true) << "{\"booleanValue\":true}";
        // Map fields come out in insertion order, z before a. A key-sorted JSON type would put a
        // first and the text would not match.
        QTest::newRow("map keeps order") << parse("{\"z\":1,\"a\":\"x\"}")
                                         << "{\"mapValue\":{\"fields\":{\"z\":{\"integerValue\":\"1\"},\"a\":{\"stringValue\":\"x\"}}}}";
        QTest::newRow("empty list") << parse("[]") << "{\"arrayValue\":{\"values\":[]}}";
        QTest::newRow("empty map") << parse("{}") << "{\"mapValue\":{\"fields\":{}}}";
        // Inside a list, null is encoded as the string "null" rather than as nullValue. Numbers,
        // flags and maps are typed as they are at top level.
        QTest::newRow("list: null, 1, map")
            << parse("[null,1,{\"k\":true}]")
            << "{\"arrayValue\":{\"values\":[{\"stringValue\":\"null\"},{\"integerValue\":\"1\"},"
               "{\"mapValue\":{\"fields\":{\"k\":{\"booleanValue\":true}}}}]}}";
        QTest::newRow("list: text, real, flag")
            << parse("[\"a\",2.0,false]")
            << "{\"arrayValue\":{\"values\":[{\"stringValue\":\"a\"},{\"doubleValue\":2.0},{\"booleanValue\":false}]}}";
        // A list nested in a list is not encoded as arrayValue. Its text form becomes one
        // stringValue, here "[1, b, null]", with the string element unquoted.
        QTest::newRow("list in list is its text form")
            << parse("[[1,\"b\",null]]") << "{\"arrayValue\":{\"values\":[{\"stringValue\":\"[1, b, null]\"}]}}";
        // 1 second plus 500,000,000 ns is 1.5 s after the epoch, so the timestamp encodes with a
        // millisecond fraction of .500.
        Timestamp t;
        t.seconds = 1;
        t.nanoseconds = 500'000'000;
        QTest::newRow("timestamp") << t.toJson() << "{\"timestampValue\":\"1970-01-01T00:00:01.500Z\"}";
        // Inside a list, a timestamp is not typed as timestampValue but becomes the string that
        // Timestamp::toString gives.
        QTest::newRow("timestamp in list is its text form")
            << OrderedJson::array({t.toJson()})
            << "{\"arrayValue\":{\"values\":[{\"stringValue\":\"Timestamp(seconds: 1, nanoseconds: 500000000)\"}]}}";
    }
    void fieldRule() {
        QFETCH(OrderedJson, plain);
        QFETCH(QString, typed);
        QCOMPARE(QString::fromStdString(FirestoreValues::encodeField(plain).dump()), typed);
    }

    // encodeFields wraps each top-level member on its own, with no mapValue envelope, and keeps
    // the input member order.
    void encodingKeepsFieldOrder() {
        const OrderedJson fields = parse("{\"userId\":\"u\",\"name\":\"n\",\"points\":2000,\"a\":1.0}");
        QCOMPARE(QString::fromStdString(FirestoreValues::encodeFields(fields).dump()),
                 QStringLiteral("{\"userId\":{\"stringValue\":\"u\"},\"name\":{\"stringValue\":\"n\"},"
                                "\"points\":{\"integerValue\":\"2000\"},\"a\":{\"doubleValue\":1.0}}"));
    }

    // Each row pairs typed cloud fields with the plain JSON that decodeFields must return,
    // compared as dumped text.
    void decoding_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("plain");
        QTest::newRow("null kept") << "{\"a\":{\"nullValue\":null}}" << "{\"a\":null}";
        QTest::newRow("text") << "{\"a\":{\"stringValue\":\"x\"}}" << "{\"a\":\"x\"}";
        QTest::newRow("integer") << "{\"a\":{\"integerValue\":\"42\"}}" << "{\"a\":42}";
        QTest::newRow("real") << "{\"a\":{\"doubleValue\":2.5}}" << "{\"a\":2.5}";
        // A doubleValue sent as 3 comes back as 3, exactly as sent, with no fraction added.
        QTest::newRow("whole real as sent") << "{\"a\":{\"doubleValue\":3}}" << "{\"a\":3}";
        QTest::newRow("flag") << "{\"a\":{\"booleanValue\":false}}" << "{\"a\":false}";
        QTest::newRow("map") << "{\"m\":{\"mapValue\":{\"fields\":{\"b\":{\"integerValue\":\"1\"},\"a\":{\"stringValue\":\"s\"}}}}}"
                             << "{\"m\":{\"b\":1,\"a\":\"s\"}}";
        // A mapValue without a fields member drops the whole field from the result instead of
        // giving an empty map. Other fields in the same input are unaffected.
        QTest::newRow("empty map is missing") << "{\"m\":{\"mapValue\":{}},\"k\":{\"stringValue\":\"v\"}}" << "{\"k\":\"v\"}";
        QTest::newRow("empty array is missing") << "{\"l\":{\"arrayValue\":{}}}" << "{}";
        // Inside arrays, an empty arrayValue, a mapValue without fields and an unknown kind such
        // as geoPointValue each become null rather than being dropped. This keeps the element
        // positions.
        QTest::newRow("array elements")
            << "{\"l\":{\"arrayValue\":{\"values\":[{\"nullValue\":null},{\"stringValue\":\"t\"},{\"integerValue\":\"7\"},"
               "{\"doubleValue\":0.5},{\"booleanValue\":true},{\"mapValue\":{\"fields\":{\"x\":{\"stringValue\":\"y\"}}}},"
               "{\"arrayValue\":{\"values\":[]}},{\"mapValue\":{}},{\"geoPointValue\":{\"latitude\":1}}]}}}"
            << "{\"l\":[null,\"t\",7,0.5,true,{\"x\":\"y\"},null,null,null]}";
        // At top level, reference, geo-point and bytes values are left out entirely instead of
        // failing the conversion.
        QTest::newRow("unknown kinds dropped")
            << "{\"r\":{\"referenceValue\":\"projects/p\"},\"g\":{\"geoPointValue\":{}},\"b\":{\"bytesValue\":\"AA==\"},"
               "\"k\":{\"integerValue\":\"1\"}}"
            << "{\"k\":1}";
        // stringValue is written first, yet the result is null, so when both keys are present
        // nullValue takes effect.
        QTest::newRow("first listed key decides") << "{\"a\":{\"stringValue\":\"s\",\"nullValue\":null}}" << "{\"a\":null}";
    }
    void decoding() {
        QFETCH(QString, typed);
        QFETCH(QString, plain);
        const OrderedJson decoded = FirestoreValues::decodeFields(OrderedJson::parse(typed.toStdString()));
        QCOMPARE(QString::fromStdString(decoded.dump()), plain);
    }

    // encodeFields followed by decodeFields must keep 185 as a JSON integer and 2.0 as a float,
    // not merely as equal numbers.
    void integerAndRealStayApartThroughARoundTrip() {
        const OrderedJson plain = parse("{\"points\":185,\"ratio\":2.0}");
        const OrderedJson back = FirestoreValues::decodeFields(FirestoreValues::encodeFields(plain));
        QVERIFY(back["points"].is_number_integer());
        QCOMPARE(back["points"].get<int>(), 185);
        QVERIFY(back["ratio"].is_number_float());
    }

    // Each row gives ISO-8601 text and the seconds and nanoseconds that Timestamp::fromJson must
    // read after decoding. Digits past milliseconds are cut, not rounded, so .999999999 gives
    // 999,000,000.
    void timestamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("nanoseconds");
        QTest::newRow("millis") << "1970-01-01T00:00:01.500Z" << qint64(1) << qint64(500'000'000);
        QTest::newRow("micros drop to millis") << "2024-05-01T10:00:00.123456Z" << qint64(1714557600)
                                               << qint64(123'000'000);
        QTest::newRow("nanos drop to millis") << "2024-05-01T10:00:00.999999999Z" << qint64(1714557600)
                                              << qint64(999'000'000);
        // One millisecond before the epoch is seconds -1 plus 999,000,000 ns, so the nanosecond
        // part stays non-negative.
        QTest::newRow("1 ms before the epoch") << "1969-12-31T23:59:59.999Z" << qint64(-1) << qint64(999'000'000);
        QTest::newRow("no fraction") << "2024-05-01T10:00:00Z" << qint64(1714557600) << qint64(0);
    }
    void timestamps() {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QFETCH(qint64, nanoseconds);
        // The timestampValue is decoded to plain JSON and then read by Timestamp::fromJson. The
        // test checks the resulting parts, not the intermediate form.
        const OrderedJson typed{{"t", {{"timestampValue", text.toStdString()}}}};
        const auto decoded = Timestamp::fromJson(FirestoreValues::decodeFields(typed)["t"]);
        QVERIFY(decoded);
        QCOMPARE(decoded->seconds, seconds);
        QCOMPARE(decoded->nanoseconds, nanoseconds);
        // Every decoded timestamp must be a whole number of milliseconds.
        QCOMPARE(decoded->nanoseconds % 1'000'000, 0);
    }

    void timestampRules() {
        // Epoch minus 1000 µs gives seconds -1 and 999,000,000 ns rather than seconds 0 with a
        // negative nanosecond part.
        const Timestamp before = Timestamp::fromDate(utc("1970-01-01T00:00:00Z") - Microseconds(1000));
        QCOMPARE(before.seconds, -1);
        QCOMPARE(before.nanoseconds, 999'000'000);
        // Anything below a millisecond is dropped, rounding down.
        const Timestamp micro = Timestamp::fromDate(utc("1970-01-01T00:00:00Z") - Microseconds(1));
        QCOMPARE(micro.seconds, -1);
        QCOMPARE(micro.nanoseconds, 999'000'000);
        // Encoding that timestamp gives text one millisecond before the epoch, with three fraction
        // digits.
        QCOMPARE(QString::fromStdString(FirestoreValues::encodeField(before.toJson())["timestampValue"].get<std::string>()),
                 QStringLiteral("1969-12-31T23:59:59.999Z"));
        // Equality compares both seconds and nanoseconds. Equal values must also hash equal so
        // that Timestamp can serve as a QHash or QSet key.
        Timestamp a{5, 1'000'000};
        Timestamp b{5, 1'000'000};
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == Timestamp{5, 2'000'000}));
        QCOMPARE(a.toString(), QStringLiteral("Timestamp(seconds: 5, nanoseconds: 1000000)"));
        // toJson followed by fromJson must give back an equal Timestamp.
        QCOMPARE(Timestamp::fromJson(a.toJson()), std::optional<Timestamp>(a));
    }

    // Each row is typed input that decodeFields must reject by throwing CloudValueError rather
    // than returning a partial result.
    void badValuesFailTheWholeConversion_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("integerValue abc") << "{\"a\":{\"integerValue\":\"abc\"}}";
        QTest::newRow("integerValue with tail") << "{\"a\":{\"integerValue\":\"12x\"}}";
        // Twenty nines exceed the 64-bit integer range, so the parse must throw.
        QTest::newRow("integerValue out of range") << "{\"a\":{\"integerValue\":\"99999999999999999999\"}}";
        // An empty integerValue deep inside a map still fails the whole top-level conversion.
        QTest::newRow("nested integerValue") << "{\"m\":{\"mapValue\":{\"fields\":{\"b\":{\"integerValue\":\"\"}}}}}";
        QTest::newRow("bad timestamp") << "{\"t\":{\"timestampValue\":\"yesterday\"}}";
        // The top-level input must be an object of fields; an array is refused.
        QTest::newRow("fields not a map") << "[1]";
    }
    void badValuesFailTheWholeConversion() {
        QFETCH(QString, typed);
        // Only CloudValueError is caught here, so any other exception type is not counted as a
        // pass.
        bool thrown = false;
        try {
            FirestoreValues::decodeFields(OrderedJson::parse(typed.toStdString()));
        } catch (const CloudValueError&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }
};

// Runs the slots under a QCoreApplication without a GUI. The moc include supplies the Q_OBJECT
// code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFirestoreValues)
#include "tst_firestore_values.moc"
