/*
 * Runs TextSanitizationUtils::sanitizeText over a table of cases. Each row of sanitizeText_data
 * gives an input, a length limit, whether newlines may stay, and the exact expected output.
 * sanitizeText fetches the four columns and compares the result of one call. The rows cover the
 * cut after trimming, removed punctuation and tags, script and data prefixes, control and
 * zero-width characters, line ends, and surrogate pairs at the limit.
 */
#include "utils/text_sanitization_utils.h"

#include <QtTest>

class TestTextSanitizationUtils : public QObject {
    Q_OBJECT
private slots:
    void sanitizeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("allowNewlines");
        QTest::addColumn<QString>("expected");
        const QString fifty(50, QLatin1Char('a'));
        QTest::newRow("50 characters stay whole") << fifty << 50 << false << fifty;
        // Fifty a's plus b is 51 characters, so the cut to 50 drops only the b.
        QTest::newRow("51 characters lose the last") << fifty + "b" << 50 << false << fifty;
        // Trimming comes before the cut: 2 blanks, 49 x and yz make 53 characters, trimming leaves
        // 51, and the cut to 50 drops only the z.
        QTest::newRow("cut after trimming")
            << "  " + QString(49, 'x') + "yz" << 50 << false << QString(49, 'x') + "y";
        QTest::newRow("1000 for texts") << QString(1001, 'n') << 1000 << true << QString(1000, 'n');
        QTest::newRow("punctuation") << "a'b\"c;d{e}f[g]h\\i" << 50 << false << "abcdefghi";
        QTest::newRow("tag with quoted attributes removed whole")
            << "x<a href=\"https://e.com\" title='t'>link</a>w" << 50 << false << "xlinkw";
        // With newlines allowed, a tag still spans the line feed between its brackets and goes as
        // a whole.
        QTest::newRow("tag across lines") << "a<b\nc>d" << 50 << true << "ad";
        // A less-than with no later greater-than is not read as a tag, so the text is unchanged.
        QTest::newRow("open bracket without close stays") << "1 < 2" << 50 << false << "1 < 2";
        QTest::newRow("javascript in any case")
            << "JavaScript:alert(1) jAvAsCrIpT:x" << 50 << false << "alert(1) x";
        QTest::newRow("data in any case") << "DATA:text/html data:x" << 50 << false << "text/html x";
        // Removal makes a single pass: taking out the inner javascript: joins the outer pieces
        // into a new javascript: that stays.
        QTest::newRow("one pass only") << "javajavascript:script:go" << 50 << false << "javascript:go";
        QTest::newRow("markup only") << "<b></b>" << 50 << false << "";
        QTest::newRow("blanks only") << "   " << 50 << false << "";
        QTest::newRow("windows line ends kept as line feeds") << "one\r\ntwo" << 1000 << true << "one\ntwo";
        QTest::newRow("lines run together without newlines") << "one\r\ntwo" << 50 << false << "onetwo";
        QTest::newRow("tab removed, not a blank") << "a\tb" << 50 << false << "ab";
        // Low controls, DEL and high controls such as 0x85 and 0x9F all go, with nothing put in
        // their place.
        QTest::newRow("controls") << QString("a") + QChar(0x1) + QChar(0x7F) + QChar(0x85) + QChar(0x9F) + "b"
                                  << 50 << false << "ab";
        QTest::newRow("zero-width characters")
            << QString("a") + QChar(0x200B) + QChar(0x200C) + QChar(0x200D) + QChar(0xFEFF) + "b" << 50
            << false << "ab";
        QTest::newRow("no-break blanks trimmed")
            << QString(QChar(0xA0)) + "x" + QChar(0x3000) << 50 << false << "x";
        // A cut never splits a surrogate pair: the whole character goes.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two code units
        // Forty-nine e's plus the pair make 51 code units, and the limit falls between its two
        // halves.
        QTest::newRow("surrogate pair at the cut")
            << QString(49, 'e') + emoji << 50 << false << QString(49, 'e');
        // Here the pair fills units 48 and 49, inside the limit, so it stays and only the z is
        // cut.
        QTest::newRow("surrogate pair inside")
            << QString(48, 'e') + emoji + "z" << 50 << false << QString(48, 'e') + emoji;
    }
    void sanitizeText() {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(bool, allowNewlines);
        QFETCH(QString, expected);
        QCOMPARE(TextSanitizationUtils::sanitizeText(text, maxLength, allowNewlines), expected);
    }
};

// Gives a main that runs the slots without a GUI application; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestTextSanitizationUtils)
#include "tst_text_sanitization_utils.moc"
