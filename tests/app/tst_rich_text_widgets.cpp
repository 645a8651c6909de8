/*
 * Tests the UIUtils builders that show rule names and descriptions: the box of rule chips, the
 * rule tooltip, and the rich-text and plain labels. render loads each rich result into a
 * QTextDocument and reports its plain text, its bold and italic fragments, and whether any image
 * or link came through. The checks therefore read what a user would see, not the markup.
 * initTestCase applies the app theme once, before any test builds a widget.
 */
#include "theme/app_theme.h"
#include "utils/ui_utils.h"
#include "widgets/flow_layout.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// What a rich text shows: its plain text, its bold pieces, and whether it
// holds anything but text (images, links).
struct Rendered {
    QString text;
    QStringList boldPieces;
    QStringList italicPieces;
    bool hasImageOrLink = false;
};

// Walks every fragment of every block. A fragment counts as bold at QFont::Bold weight or heavier,
// so one bold run split into several fragments shows up as several pieces. This is why the tooltip
// test joins the pieces before comparing.
Rendered render(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    Rendered out;
    out.text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // anchorHref is checked as well as isAnchor, so a fragment that carries an href
            // without the anchor flag still counts as a link.
            if (format.isImageFormat() || format.isAnchor() || !format.anchorHref().isEmpty())
                out.hasImageOrLink = true;
            if (format.fontWeight() >= QFont::Bold)
                out.boldPieces.append(fragment.text());
            if (format.fontItalic())
                out.italicPieces.append(fragment.text());
        }
    }
    return out;
}

} // namespace

class TestRichTextWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppTheme::apply(); }

    void buildRulesOfNoRulesShowsNothing() {
        // An absent list and an empty list must both give the same collapsed placeholder.
        for (const auto& rules :
             {std::optional<QList<RuleText>>(), std::optional<QList<RuleText>>(QList<RuleText>{})}) {
            std::unique_ptr<QWidget> box(UIUtils::buildRules(rules));
            QCOMPARE(box->objectName(), QStringLiteral("emptyRules"));
            // A 0x0 maximum size means the placeholder takes no room in a layout.
            QCOMPARE(box->maximumSize(), QSize(0, 0));
            QVERIFY(box->findChildren<QLabel*>().isEmpty());
        }
    }

    void buildRulesShowsOneChipPerRuleWithItsNameAsText() {
        const QList<RuleText> rules{{QStringLiteral("Deep Strike"), QStringLiteral("Set up **anywhere**.")},
                                    {QStringLiteral("**Oath** <b>of</b> Moment"), QString()}};
        std::unique_ptr<QWidget> box(UIUtils::buildRules(rules));
        const QList<QLabel*> chips = box->findChildren<QLabel*>(QStringLiteral("ruleChip"));
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->text(), QStringLiteral("Deep Strike"));
        // Chip names are not parsed: markup of either kind shows as written.
        QCOMPARE(chips[1]->text(), QStringLiteral("**Oath** <b>of</b> Moment"));
        for (QLabel* chip : chips) {
            QCOMPARE(chip->textFormat(), Qt::PlainText);
            QVERIFY(!chip->openExternalLinks());
        }
    }

    void chipsWrapFourPixelsApart() {
        QList<RuleText> rules;
        for (int i = 0; i < 6; ++i)
            rules.append({QStringLiteral("Rule number %1").arg(i), QString()});
        std::unique_ptr<QWidget> box(UIUtils::buildRules(rules));
        // Sizing to the layout's height for a 260-pixel width makes the flow layout wrap the six
        // chips into several rows instead of one long row.
        box->resize(260, box->layout()->heightForWidth(260));
        box->show();
        const QList<QLabel*> chips = box->findChildren<QLabel*>(QStringLiteral("ruleChip"));
        QCOMPARE(chips.size(), 6);
        int rows = 1;
        for (int i = 1; i < chips.size(); ++i) {
            const QRect previous = chips[i - 1]->geometry();
            const QRect current = chips[i]->geometry();
            if (current.top() == previous.top()) {
                // QRect::right() is left + width - 1, so a chip starting at right() + 1 + 4 leaves
                // a gap of exactly four pixels; the row check uses bottom() the same way.
                QCOMPARE(current.left(), previous.right() + 1 + 4);
            } else {
                ++rows;
                QCOMPARE(current.left(), 0);
                QCOMPARE(current.top(), previous.bottom() + 1 + 4);
            }
            // Every chip must end inside the 260-pixel width.
            QVERIFY(current.right() < 260);
        }
        QVERIFY(rows > 1);
    }

    void theTooltipHoldsTheBoldNameAndTheMarkedUpDescription() {
        const RuleText rule{QStringLiteral("Feel No Pain ^^5+^^"),
                            QStringLiteral("Roll one D6: 5+: ignore it. _Once_ per **phase**.")};
        const Rendered shown = render(UIUtils::ruleTooltip(rule));
        // The expected text drops the ^^ markers and starts a new paragraph before "5+:", which
        // must also come out bold.
        QCOMPARE(shown.text,
                 QStringLiteral("Feel No Pain 5+\n\nRoll one D6: \n\n5+: ignore it. Once per phase."));
        QVERIFY(shown.boldPieces.join(QString()).startsWith(QStringLiteral("Feel No Pain 5+")));
        QVERIFY(shown.boldPieces.contains(QStringLiteral("5+:")));
        QVERIFY(shown.boldPieces.contains(QStringLiteral("phase")));
        QCOMPARE(shown.italicPieces, QStringList{QStringLiteral("Once")});
        QVERIFY(!shown.hasImageOrLink);
    }

    void markupInDataIsShownAsText_data() {
        QTest::addColumn<QString>("description");
        QTest::newRow("bold tag") << QStringLiteral("<b>not bold</b>");
        QTest::newRow("image") << QStringLiteral("<img src=\"file:///etc/passwd\">");
        QTest::newRow("link") << QStringLiteral("<a href=\"https://evil.example\">click</a>");
        QTest::newRow("entity") << QStringLiteral("&lt;script&gt; &amp;");
        QTest::newRow("inside bold markup") << QStringLiteral("**<img src=x>**");
    }

    void markupInDataIsShownAsText() {
        QFETCH(QString, description);
        QString expected = description;
        // Only "**" is stripped from the expected text; tags and entities must come back as
        // written. For example, "**<img src=x>**" must show as the literal "<img src=x>".
        expected.remove(QStringLiteral("**"));

        const Rendered tooltip = render(UIUtils::ruleTooltip({QStringLiteral("Rule"), description}));
        QCOMPARE(tooltip.text, QStringLiteral("Rule\n\n") + expected);
        QVERIFY(!tooltip.hasImageOrLink);

        std::unique_ptr<QLabel> label(UIUtils::richTextLabel(description));
        QVERIFY(!label->openExternalLinks());
        // Besides refusing to open external links, the label must not let the mouse reach links at
        // all.
        QVERIFY(!(label->textInteractionFlags() & Qt::LinksAccessibleByMouse));
        const Rendered shown = render(label->text());
        QCOMPARE(shown.text, expected);
        QVERIFY(!shown.hasImageOrLink);

        std::unique_ptr<QLabel> plain(UIUtils::plainLabel(description));
        QCOMPARE(plain->textFormat(), Qt::PlainText);
        QCOMPARE(plain->text(), description);
        // The plain tooltip, once rendered, must give back the description character for
        // character.
        QCOMPARE(render(UIUtils::plainToolTip(description)).text, description);
    }

    void aRichTextLabelShowsTheRunsStyles() {
        std::unique_ptr<QLabel> label(
            UIUtils::richTextLabel(QStringLiteral("A **bold** and ^^upper^^ word")));
        const Rendered shown = render(label->text());
        // "^^upper^^" shows as "UPPER", and only "bold" is a bold piece, so the upper-case marker
        // adds no weight.
        QCOMPARE(shown.text, QStringLiteral("A bold and UPPER word"));
        QCOMPARE(shown.boldPieces, QStringList{QStringLiteral("bold")});
    }
};

// QTEST_MAIN provides main, which creates the application and runs each private slot in turn.
QTEST_MAIN(TestRichTextWidgets)
#include "tst_rich_text_widgets.moc"
