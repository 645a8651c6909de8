/*
 * Checks TextUtils::parseRichText, which turns rules text with light markup into a list of
 * StyledRun values, each a piece of text with an optional RunStyle. The helpers build expected
 * runs with no style, bold, italic, or a style with neither flag set. kBreak is the paragraph
 * break run. show renders a run list as readable text, so a failing comparison prints the runs
 * before the exact list comparison. The rows cover bold, upper case, italics, roll results,
 * brackets, and markup that stays as written.
 */
#include "utils/text_utils.h"

#include <QtTest>

namespace {
StyledRun plain(const QString& text) {
    return {text, std::nullopt};
}
StyledRun bold(const QString& text) {
    return {text, RunStyle{true, false}};
}
StyledRun italic(const QString& text) {
    return {text, RunStyle{false, true}};
}
// A present style with both flags false, which the tests tell apart from no style at all; upper
// markup alone produces it.
StyledRun emptyStyle(const QString& text) {
    return {text, RunStyle{}};
}
// Two line feeds with no style; a roll result such as 4+: always gets this run just before it in
// the expected lists.
const StyledRun kBreak{QStringLiteral("\n\n"), std::nullopt};

// A run with both flags prints as bold, because bold is tested first; only the exact list
// comparison tells such a run apart.
QString show(const QList<StyledRun>& runs) {
    QStringList parts;
    for (const StyledRun& run : runs) {
        QString style = QStringLiteral("none");
        if (run.style)
            style = run.style->bold     ? QStringLiteral("bold")
                    : run.style->italic ? QStringLiteral("italic")
                                        : QStringLiteral("empty");
        parts.append(QStringLiteral("[%1|%2]").arg(run.text, style));
    }
    return parts.join(QLatin1Char(' '));
}
} // namespace

// Lets QList<StyledRun> serve as a QTest data column; the exact QCOMPARE of two lists also relies
// on StyledRun equality.
Q_DECLARE_METATYPE(QList<StyledRun>)

class TestTextUtils : public QObject {
    Q_OBJECT
private slots:
    void parseRichText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<StyledRun>>("runs");

        QTest::newRow("empty text gives no run") << QString() << QList<StyledRun>{};
        QTest::newRow("text without markup is one unstyled run")
            << QStringLiteral("Plain rules text.") << QList<StyledRun>{plain("Plain rules text.")};
        // The roll result ends the unstyled run before it and gets a bold run of its own, while
        // the text after it stays unstyled.
        QTest::newRow("roll result in the middle breaks the paragraph")
            << QStringLiteral("Roll one D6: 4+: the unit is healed.")
            << QList<StyledRun>{plain("Roll one D6: "), kBreak, bold("4+:"), plain(" the unit is healed.")};
        // At the very start no empty run comes before the break, and the single blank between two
        // bold pieces is a run of its own.
        QTest::newRow("roll result at the start opens with the break")
            << QStringLiteral("2+: **Bold** after")
            << QList<StyledRun>{kBreak, bold("2+:"), plain(" "), bold("Bold"), plain(" after")};
        QTest::newRow("several digits")
            << QStringLiteral("x 10+: y") << QList<StyledRun>{plain("x "), kBreak, bold("10+:"), plain(" y")};
        QTest::newRow("bold then upper")
            << QStringLiteral("a **^^word^^** b") << QList<StyledRun>{plain("a "), bold("WORD"), plain(" b")};
        QTest::newRow("upper then bold") << QStringLiteral("^^**word**^^") << QList<StyledRun>{bold("WORD")};
        // Markers closed in the other order still pair up into one bold upper-case run.
        QTest::newRow("bold-upper closed bold-upper")
            << QStringLiteral("**^^word**^^") << QList<StyledRun>{bold("WORD")};
        QTest::newRow("upper-bold closed upper-bold")
            << QStringLiteral("^^**word^^**") << QList<StyledRun>{bold("WORD")};
        QTest::newRow("upper alone is not bold")
            << QStringLiteral("^^word^^") << QList<StyledRun>{emptyStyle("WORD")};
        // Inside brackets, upper markup gives bold but keeps the letters' own case.
        QTest::newRow("bracketed upper markup is bold in its own case")
            << QStringLiteral("[^^Word^^]") << QList<StyledRun>{bold("Word")};
        // A doubled closing bracket after the bracketed run is consumed as one, so no stray
        // bracket reaches the rest.
        QTest::newRow("a closing bracket doubled reads as one")
            << QStringLiteral("[^^Lone Operative^^]] rest")
            << QList<StyledRun>{bold("Lone Operative"), plain(" rest")};
        QTest::newRow("two brackets in plain text show as one")
            << QStringLiteral("a ]] b") << QList<StyledRun>{plain("a ] b")};
        QTest::newRow("italics between underscores")
            << QStringLiteral("first_middle_last")
            << QList<StyledRun>{plain("first"), italic("middle"), plain("last")};
        // Unclosed or mismatched markers stay as literal characters in a single unstyled run.
        QTest::newRow("unclosed bold stays as written") << QStringLiteral("**open and never closed")
                                                        << QList<StyledRun>{plain("**open and never closed")};
        QTest::newRow("a single star inside bold stays as written")
            << QStringLiteral("**a*b**") << QList<StyledRun>{plain("**a*b**")};
        QTest::newRow("unclosed upper and italic stay as written")
            << QStringLiteral("^^open and snake_case") << QList<StyledRun>{plain("^^open and snake_case")};
        // Inside bold, a roll result neither breaks the paragraph nor splits the run.
        QTest::newRow("a roll result inside bold is one bold run")
            << QStringLiteral("**4+: heal**") << QList<StyledRun>{bold("4+: heal")};
        // Angle-bracket markup is kept as plain characters and is not turned into styling, images
        // or links.
        QTest::newRow("markup of the data format is text, not markup")
            << QStringLiteral("<b>x</b> <img src=\"file:///etc/passwd\"> <a href=\"http://evil\">go</a>")
            << QList<StyledRun>{
                   plain("<b>x</b> <img src=\"file:///etc/passwd\"> <a href=\"http://evil\">go</a>")};
        QTest::newRow("html inside bold keeps its characters")
            << QStringLiteral("**<i>x</i>**") << QList<StyledRun>{bold("<i>x</i>")};
    }

    void parseRichText() {
        QFETCH(QString, text);
        QFETCH(QList<StyledRun>, runs);
        const QList<StyledRun> actual = TextUtils::parseRichText(text);
        // The readable forms are compared first so that a failure message lists the runs; the
        // second comparison also catches what show hides, such as a run with both flags.
        QCOMPARE(show(actual), show(runs));
        QCOMPARE(actual, runs);
    }
};

QTEST_GUILESS_MAIN(TestTextUtils)
#include "tst_text_utils.moc"
