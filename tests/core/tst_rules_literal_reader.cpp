// The reader of the rules site's object literal: values, texts and their
// normalisation, and the errors it reports instead of running anything.

#include "parsers/rules_literal_reader.h"

#include <QtTest>

#include <string>

namespace {

// The script up to the value of "v", 50 characters long. Every test appends a value and "}}",
// which close the tables object "d" and then the outer object. Error columns in errors_data are
// derived from this length, so the value's first character is at column 51.
const std::string kPrefix = "x={data_version:1,d:{detachment:[],stratagem:[],v:";

// The tables object of a site-shaped script whose "v" is `value`.
OrderedJson readTables(const std::string& script) {
    // find returns the index of the "d" in "d:{", so adding 2 lands on its opening brace, where
    // readObject must start; in kPrefix that is index 20. The script must contain "d:{", and its
    // first occurrence is taken as the tables object.
    const std::size_t start = script.find("d:{") + 2;
    // Only the parsed value is kept here; the end offset of the result is checked in
    // theLiteralEndsWhereItsBracesBalance.
    return RulesLiteralReader::readObject(script, start).value;
}

// The value is closed with "}}" so the script ends the way the site's does. at() then picks "v"
// out of the tables object, next to the empty "detachment" and "stratagem" lists.
OrderedJson readV(const std::string& value) {
    return readTables(kPrefix + value + "}}").at("v");
}

// Turns either outcome into one comparable text: the message of a RulesLiteralError, or "(no
// error)" when the read succeeds. Exceptions of any other type are not caught here, so they fail
// the test function instead.
QString errorOf(const std::string& script) {
    try {
        readTables(script);
    } catch (const RulesLiteralError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

class TestRulesLiteralReader : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the JavaScript source of "v" and the exact dump expected, with C++ escapes
    // doubled: "\\n" in a literal is a JavaScript escape, while "\n" is a raw line feed. The rows
    // show how texts are normalised after unescaping. Each line break becomes "\n\n", and runs are
    // capped at two breaks, so five come out as four line feeds. Asterisks are dropped, runs of
    // blanks and tabs become one space, and control characters are removed. Curly double quotes
    // turn into apostrophes only inside double-quoted texts.
    void values_data() {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("expectedJson");
        auto row = [](const char* name, const char* literal, const char* json) {
            QTest::newRow(name) << QString::fromUtf8(literal) << QString::fromUtf8(json);
        };
        row("template line break", "`a\\nb`", "\"a\\n\\nb\"");
        row("quoted line break", "\"a\\nb\"", "\"a\\n\\nb\"");
        row("raw line break in a template", "`a\nb`", "\"a\\n\\nb\"");
        row("CR LF is one line break", "'a\\r\\nb'", "\"a\\n\\nb\"");
        row("two line breaks", "'a\\n\\nb'", "\"a\\n\\n\\n\\nb\"");
        row("five line breaks count as two", "'a\\n\\n\\n\\n\\nb'", "\"a\\n\\n\\n\\nb\"");
        row("line separator", "\"a\\u2028b\"", "\"a\\n\\nb\"");
        row("asterisks", "`**Bold** x*`", "\"Bold x\"");
        row("blank and tab runs", "`a   b\\tc`", "\"a b c\"");
        row("encoded blank", "'a&#x20;b'", "\"a b\"");
        row("control characters", "'a\\x01b\\u0085c\\x7f'", "\"abc\"");
        row("curly double quotes in a double-quoted text", "\"He said “hi” ok\"", "\"He said 'hi' ok\"");
        row("curly double quotes in an apostrophe text", "'He said “hi” ok'", "\"He said \\\"hi\\\" ok\"");
        row("curly double quotes in a template", "`He said “hi” ok`", "\"He said \\\"hi\\\" ok\"");
        row("curly single quotes", "\"it‘s’\"", "\"it's'\"");
        row("escaped double quotes", "\"say \\\"hi\\\" now\"", "\"say \\\"hi\\\" now\"");
        row("closing brace in a text", "\"a}b\"", "\"a}b\"");
        row("opening brace in a text", "'a{b:c'", "\"a{b:c\"");
        row("comma, word and colon in a text", "\"Hits, Lethal: x\"", "\"Hits, Lethal: x\"");
        row("hex escape of an apostrophe", "`a\\x27b`", "\"a'b\"");
        row("hex escape of a backtick", "'a\\x60b'", "\"a`b\"");
        row("not-zero in a text stays", "`Wow!0`", "\"Wow!0\"");
        row("dollar without a brace", "`cost $5`", "\"cost $5\"");
        row("escaped substitution", "`a\\${b}`", "\"a${b}\"");
        row("backslash", "'a\\\\b'", "\"a\\\\b\"");
        row("line continuation", "'a\\\nb'", "\"ab\"");
        row("unicode escapes", "'\\u00e9\\u{1F600}\\uD83D\\uDE00'", "\"é😀😀\"");
        row("raw non-ASCII", "\"Ætherblade – Ω\"", "\"Ætherblade – Ω\"");
        // The minified forms !0, !1 and void 0 are read as true, false and null; errors_data shows
        // that !2, void 1 and bare names are refused.
        row("not zero", "!0", "true");
        row("not one", "!1", "false");
        row("true", "true", "true");
        row("false", "false", "false");
        row("null", "null", "null");
        row("void 0", "void 0", "null");
        row("leading dot", ".5", "0.5");
        row("negative leading dot", "-.25", "-0.25");
        row("hex", "0x1F", "31");
        row("octal and binary", "[0o17,0b101]", "[15,5]");
        row("integer", "42", "42");
        row("large integer", "12345678901234", "12345678901234");
        row("negative integer", "-7", "-7");
        // The expected dumps "1000" and "3" carry no fraction, so whole values written with an
        // exponent or with ".0" come back in integer form.
        row("whole exponent", "1e3", "1000");
        row("fraction exponent", "2.5e-1", "0.25");
        row("whole fraction", "3.0", "3");
        row("trailing commas", "[1,2,{a:1,},]", "[1,2,{\"a\":1}]");
        // A repeated key keeps the position of its first appearance and takes the value of its
        // last, so "a" stays first and holds 3.
        row("duplicate keys: first place, last value", "{a:1,b:2,a:3}", "{\"a\":3,\"b\":2}");
        row("quoted and numeric keys", "{\"q k\":1,'s':2,3:4,$x:5,_y:6}", "{\"q k\":1,\"s\":2,\"3\":4,\"$x\":5,\"_y\":6}");
        row("white space everywhere", "{ a : [ 1 , 2 ] ,\n b : 'x' }", "{\"a\":[1,2],\"b\":\"x\"}");
        row("empty containers", "[{},[],'']", "[{},[],\"\"]");
    }
    // Comparing dump text rather than values makes member order, number form and escaping part of
    // each check.
    void values() {
        QFETCH(QString, literal);
        QFETCH(QString, expectedJson);
        const OrderedJson value = readV(literal.toStdString());
        QCOMPARE(QString::fromStdString(value.dump()), expectedJson);
    }

    // Number types are checked directly: decimal and hex integers stay integers, and a leading-dot
    // fraction is a float.
    void integersStayIntegers() {
        QVERIFY(readV("42").is_number_integer());
        QVERIFY(readV("0x1F").is_number_integer());
        QVERIFY(readV(".5").is_number_float());
    }

    // An apostrophe inside a double-quoted name must not end the text; otherwise the rows after it
    // would not be read as separate rows, and the list would hold fewer than three. The third row
    // uses an escaped apostrophe inside an apostrophe-quoted text.
    void apostrophesInDoubleQuotedNamesKeepEveryRow() {
        const OrderedJson rows = readV(
            "[{id:1,name:\"Hunter's Pack\"},{id:2,name:\"Warrior's Creed\"},{id:3,name:'Third\\'s'}]");
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(rows[0]["name"].get<std::string>()), QStringLiteral("Hunter's Pack"));
        QCOMPARE(QString::fromStdString(rows[1]["name"].get<std::string>()), QStringLiteral("Warrior's Creed"));
        QCOMPARE(QString::fromStdString(rows[2]["name"].get<std::string>()), QStringLiteral("Third's"));
    }

    void theLiteralEndsWhereItsBracesBalance() {
        // Braces inside the double-quoted, apostrophe and template texts must not count toward
        // balancing the "db" object.
        const std::string script = "a={data_version:3,db:{t:[\"}\",'{'],u:`}}`}};const z={y:1};";
        // "db:{" puts its brace three characters after the "d", so adding 3 starts the read on the
        // brace.
        const std::size_t start = script.find("db:{") + 3;
        const auto result = RulesLiteralReader::readObject(script, start);
        // end is the offset just past the closing brace of "db". The outer object's "}" and the
        // ";" follow there, and nothing of the later "const z" becomes part of the value.
        QCOMPARE(script.substr(result.end, 2), std::string("};"));
        QCOMPARE(QString::fromStdString(result.value.dump()), QStringLiteral("{\"t\":[\"}\",\"{\"],\"u\":\"}}\"}"));
    }

    // Twenty members k0 to k19 are written first, then k3, k18 and k0 again, plus one new key,
    // k20. The result has 21 members in first-appearance order, each repeated key holds its last
    // value, and k19, never repeated, keeps 19.
    void repeatedKeysInALargeObject() {
        std::string literal = "{";
        for (int i = 0; i < 20; ++i)
            literal += "k" + std::to_string(i) + ":" + std::to_string(i) + ",";
        literal += "k3:'three',k18:'eighteen',k20:20,k0:'zero'}";
        const OrderedJson value = readV(literal);
        QCOMPARE(value.size(), std::size_t(21));
        std::string order;
        for (const auto& [key, member] : value.items())
            order += key + " ";
        QCOMPARE(QString::fromStdString(order).trimmed(),
                 QStringLiteral("k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 k10 k11 k12 k13 k14 k15 k16 k17 k18 k19 k20"));
        QCOMPARE(QString::fromStdString(value.at("k0").get<std::string>()), QStringLiteral("zero"));
        QCOMPARE(QString::fromStdString(value.at("k3").get<std::string>()), QStringLiteral("three"));
        QCOMPARE(QString::fromStdString(value.at("k18").get<std::string>()), QStringLiteral("eighteen"));
        QCOMPARE(value.at("k19").get<int>(), 19);
    }

    // Normalisation applies to text values only: a key with a double blank and an asterisk is kept
    // exactly as written.
    void keysAreNotNormalised() {
        const OrderedJson value = readV("{'a  *b':1}");
        QVERIFY(value.contains("a  *b"));
    }

    // Columns are 1-based and count characters. With kPrefix 50 characters long, "column" is 51,
    // the first character of the value of "v". The other rows add the fault's 0-based index within
    // the value plus one: in "[1,,2]" the second comma is at index 3, so it is reported at column
    // 54.
    void errors_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        const QString prefix = QString::fromStdString(kPrefix);
        const QString column = QString::number(prefix.size() + 1);
        auto at = [&](const QString& text) { return QStringLiteral("line 1, column ") + column + QStringLiteral(": ") + text; };
        QTest::newRow("a name") << prefix + "alert}}" << at("unexpected name 'alert'");
        QTest::newRow("a call") << prefix + "f(1)}}" << at("unexpected name 'f'");
        QTest::newRow("undefined") << prefix + "undefined}}" << at("unexpected name 'undefined'");
        QTest::newRow("void of something else") << prefix + "void 1}}" << at("unexpected name 'void'");
        QTest::newRow("not two") << prefix + "!2}}" << at("unexpected character '!'");
        QTest::newRow("unterminated double-quoted text") << prefix + "\"abc}}" << at("unterminated text");
        QTest::newRow("line feed in a quoted text") << prefix + "'ab\ncd'}}" << at("unterminated text");
        QTest::newRow("unterminated template") << prefix + "`abc" << at("unterminated text");
        QTest::newRow("array elision") << prefix + "[1,,2]}}"
                                       << QStringLiteral("line 1, column %1: unexpected character ','")
                                              .arg(prefix.size() + 4);
        QTest::newRow("template substitution")
            << prefix + "`a${b}`}}" << QStringLiteral("line 1, column %1: template substitution '${' in a text").arg(prefix.size() + 3);
        QTest::newRow("shorthand property")
            << prefix + "{a}}}" << QStringLiteral("line 1, column %1: expected ':' after the key \"a\"").arg(prefix.size() + 3);
        QTest::newRow("computed key") << prefix + "{[k]:1}}}"
                                      << QStringLiteral("line 1, column %1: unexpected character '['").arg(prefix.size() + 2);
        // A truncated script is reported one column past its last character: "[1,2" ends at column
        // 54, so the error is at 55. The 25-character script on the next row is likewise reported
        // at column 26.
        QTest::newRow("truncated list") << prefix + "[1,2" << QStringLiteral("line 1, column %1: unexpected end of script inside a list").arg(prefix.size() + 5);
        QTest::newRow("truncated object") << QStringLiteral("x={data_version:1,d:{a:1,") << QStringLiteral("line 1, column 26: unexpected end of script inside an object");
        QTest::newRow("missing comma") << prefix + "1 b:2}}" << QStringLiteral("line 1, column %1: expected ',' or '}' but found name 'b'").arg(prefix.size() + 3);
        // A bad number is reported at the first character that cannot continue it, the "a" of
        // "12abc" at column 53. The octal row points at the "0" after the backslash, and the hex
        // row at the first "Z".
        QTest::newRow("bad number") << prefix + "12abc}}" << QStringLiteral("line 1, column %1: invalid number").arg(prefix.size() + 3);
        QTest::newRow("octal escape") << prefix + "'\\01'}}" << QStringLiteral("line 1, column %1: octal escape sequence").arg(prefix.size() + 3);
        QTest::newRow("bad hex escape") << prefix + "'\\xZZ'}}" << QStringLiteral("line 1, column %1: invalid escape sequence").arg(prefix.size() + 4);
        // Lines are counted at each line feed and columns restart after it, so "nope", after two
        // blanks and "v:" on the fourth line, is at column 5.
        QTest::newRow("later line")
            << QStringLiteral("x={data_version:1,d:{\ndetachment:[],\nstratagem:[],\n  v:nope}}")
            << QStringLiteral("line 4, column 5: unexpected name 'nope'");
        // "Ω" and "é" each take two bytes in the UTF-8 script but count as one column each, so
        // "nope" is at column 31 rather than 33.
        QTest::newRow("columns count characters")
            << QStringLiteral("x={data_version:1,d:{t:'Ωé',v:nope}}") << QStringLiteral("line 1, column 31: unexpected name 'nope'");
        // The tables object is level 1, so the 255th "[" reaches level 256. The 256th "[", at
        // value index 255 and therefore column prefix+256, is the first one refused.
        QTest::newRow("deeper than 256") << prefix + QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']')) + "}}"
                                         << QStringLiteral("line 1, column %1: nesting deeper than 256 levels").arg(prefix.size() + 256);
    }
    void errors() {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        QCOMPARE(errorOf(script.toStdString()), expected);
    }

    // Builds the same prefix as kPrefix, with 255 nested lists as the value of "v". That is one
    // level short of the depth refused in errors_data.
    void depthLimitAllowsTwoHundredFiftySixLevels() {
        // The tables object is level 1; 255 lists more make 256.
        const std::string script = kPrefix.substr(0, kPrefix.size() - 2) + "v:" + std::string(255, '[') +
                                   std::string(255, ']') + "}}";
        QCOMPARE(errorOf(script), QStringLiteral("(no error)"));
    }

    // offset() is 0-based, so for "oops" right after the prefix it equals kPrefix.size(), 50,
    // while the column in the message is 51. QFAIL catches the case where no error is thrown at
    // all.
    void errorOffsetPointsAtTheFault() {
        const std::string script = kPrefix + "oops}}";
        try {
            readTables(script);
            QFAIL("no error");
        } catch (const RulesLiteralError& error) {
            QCOMPARE(error.offset(), kPrefix.size());
            QCOMPARE(error.line(), 1);
        }
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT test
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestRulesLiteralReader)
#include "tst_rules_literal_reader.moc"
