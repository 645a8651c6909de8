// The game-system and catalogue file readers: fixture files, console lines,
// failures, and hostile input.

#include "parsers/catalogue_parser.h"
#include "parsers/game_system_parser.h"
#include "parsers/xml_support.h"
#include "utils/number_utils.h"

#include "test_support.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

// The fixture files for these readers sit under gamedata/readers in the fixtures directory.
QString fixture(const QString& name) {
    return fixturesDir() + QStringLiteral("/gamedata/readers/") + name;
}

// `depth` copies of `open` and then of `close`, between a prefix and a suffix.
QByteArray nested(const QByteArray& prefix, const QByteArray& open, const QByteArray& close, int depth,
                  const QByteArray& suffix) {
    QByteArray xml = prefix;
    // The exact final size is reserved up front, so the appends do not reallocate even at a depth
    // of 100,000.
    xml.reserve(prefix.size() + depth * (open.size() + close.size()) + suffix.size());
    // For example, nested("<a>", "<x>", "</x>", 2, "</a>") gives "<a><x><x></x></x></a>".
    for (int i = 0; i < depth; ++i)
        xml += open;
    for (int i = 0; i < depth; ++i)
        xml += close;
    return xml + suffix;
}

} // namespace

class TestGameDataReaders : public QObject {
    Q_OBJECT
private slots:
    void gameSystemWithByteOrderMarkBlanksAndDeclaration() {
        RecordingConsole console;
        // The reader is given decoded text here. The checks below cover the root's fields, one
        // item of each list, and groups the reader leaves unset.
        const auto system = GameSystemParser::parseGameSystem(readTextFile(fixture("with_bom.gst")));
        QCOMPARE(system->id, QStringLiteral("sys-1"));
        QCOMPARE(system->name, QStringLiteral("Fixture System"));
        QCOMPARE(system->type, QStringLiteral("gameSystem"));
        QCOMPARE(system->categoryEntries.size(), 1);
        QCOMPARE(system->forceEntries.size(), 1);
        QCOMPARE(system->forceEntries[0].categoryLinks.size(), 1);
        QCOMPARE(system->sharedSelectionEntries[0]->name, QStringLiteral("Battle Size"));
        QVERIFY(!system->sharedSelectionEntryGroups);
        QCOMPARE(system->sharedRules[0]->description, QStringLiteral("Arrives from reserves."));
        QVERIFY(!system->sharedRules[0]->modifierGroups);
        QCOMPARE(system->sharedProfiles[0]->characteristics[0]->value, QStringLiteral("6"));
        // A good game system writes exactly these four lines to the console, in this order.
        QCOMPARE(console.lines,
                 QStringList({
                     "Parsing Game System",
                     "Extracted namespace: http://www.battlescribe.net/schema/gameSystemSchema",
                     "Game System Parsing: Fixture System",
                     "Found forceEntries: 1",
                 }));
    }

    void gameSystemWithoutPublicationsSaysSo() {
        RecordingConsole console;
        // Without xmlns the namespace line ends empty, and a root without publications writes its
        // own line before the force entry count.
        GameSystemParser::parseGameSystem(QStringLiteral("<gameSystem name=\"Bare\"/>"));
        QCOMPARE(console.lines,
                 QStringList({"Parsing Game System", "Extracted namespace: ", "Game System Parsing: Bare",
                              "No publications found in the XML.", "Found forceEntries: 0"}));
    }

    // A rule text with a comment inside makes the reader start over from the
    // exact parse: the text keeps its white space, the lines come once, and
    // an error after such a start-over still follows the lines read so far.
    void gameSystemReadAgainWritesItsLinesOnce() {
        RecordingConsole console;
        const auto system = GameSystemParser::parseGameSystem(
            QStringLiteral("<gameSystem name=\"Mixed\"><sharedRules><rule id=\"r\"><description>a <!-- c --> "
                           " b</description>"
                           "</rule></sharedRules></gameSystem>"));
        // The space before the comment and the two after it are all kept: "a " then "  b" gives "a
        // b", with three spaces.
        QCOMPARE(system->sharedRules.value(0)->description, QStringLiteral("a   b"));
        // Although the reader started over, each line appears only once.
        QCOMPARE(console.lines,
                 QStringList({"Parsing Game System", "Extracted namespace: ", "Game System Parsing: Mixed",
                              "No publications found in the XML.", "Found forceEntries: 0"}));
        console.lines.clear();
        // The mixed text makes the reader start over, and the 300 levels inside the force entry
        // then go past the depth limit.
        QByteArray deep =
            "<gameSystem name=\"Deep\"><sharedRules><rule><description>a<!-- c --> b</description>"
            "</rule></sharedRules><forceEntries><forceEntry>";
        deep += QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300);
        deep += "</forceEntry></forceEntries></gameSystem>";
        const QString failure =
            thrownErrorText([&] { GameSystemParser::parseGameSystem(QString::fromUtf8(deep)); });
        QCOMPARE(failure,
                 QStringLiteral("Exception: Invalid XML: elements are nested more than 256 levels deep"));
        // The lines written before the failure stay, followed by the error line; the force entry
        // count line never comes.
        QCOMPARE(console.lines,
                 QStringList({"Parsing Game System", "Extracted namespace: ", "Game System Parsing: Deep",
                              "No publications found in the XML.", "Error parsing XML: " + failure}));
    }

    // Anything before the root but the declaration and white space is refused
    // before parsing, with the exact message.
    void gameSystemFormatError_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("comment before the root") << readTextFile(fixture("comment_before_root.gst"));
        QTest::newRow("declaration without end") << "<?xml version=\"1.0\" <gameSystem/>";
        QTest::newRow("document type") << "<!DOCTYPE gameSystem><gameSystem/>";
        QTest::newRow("another root") << "<catalogue id=\"c\"/>";
        QTest::newRow("empty") << "";
        QTest::newRow("not XML") << "gameSystem";
    }
    void gameSystemFormatError() {
        QFETCH(QString, text);
        RecordingConsole console;
        // Every row fails with the same message, whatever was wrong with it.
        QCOMPARE(thrownErrorText([&] { GameSystemParser::parseGameSystem(text); }),
                 QStringLiteral("Exception: Invalid XML format: Expected <gameSystem> as root element."));
        // Only the start line and the format line are written; no namespace line comes before the
        // refusal.
        QCOMPARE(console.lines,
                 QStringList({"Parsing Game System", "Error: XML does not start with <gameSystem>."}));
    }

    void malformedGameSystemFailsWithTheParsersMessage() {
        RecordingConsole console;
        const QString failure = thrownErrorText([] {
            GameSystemParser::parseGameSystem(QStringLiteral("<gameSystem><forceEntries></gameSystem>"));
        });
        // The message is the XML parser's own, with the offset of the fault.
        QVERIFY2(failure.startsWith(QStringLiteral("Exception: Start-end tags mismatch at offset")),
                 qPrintable(failure));
        // Two lines are written, and the second repeats the failure.
        QCOMPARE(console.lines.size(), 2);
        QCOMPARE(console.lines[1], QStringLiteral("Error parsing XML: ") + failure);
    }

    // Reading the file's bytes gives what reading its decoded text gives:
    // the same records, console lines and failures, whatever surrounds the
    // root element or hides in the bytes.
    void gameSystemFromBytesReadsAsFromText_data() {
        QTest::addColumn<QByteArray>("bytes");
        // A game system with one force entry and one rule; the rows below put different bytes
        // around it or inside it.
        const QByteArray body =
            "<gameSystem id=\"s\" name=\"N\xc3\xa4me\"><forceEntries><forceEntry id=\"f\" name=\"F\"/>"
            "</forceEntries><sharedRules><rule id=\"r\" name=\"R\"><description>Text</description></rule>"
            "</sharedRules></gameSystem>";
        QTest::newRow("plain") << body;
        QTest::newRow("declaration and blanks") << "\r\n <?xml version=\"1.0\"?>\n\t" + body + "\n\n";
        QTest::newRow("byte-order mark") << "\xef\xbb\xbf<?xml version=\"1.0\"?>" + body;
        // A mark after the declaration, and no-break spaces before or after the root, must be
        // handled the same by both readers.
        QTest::newRow("mark after the declaration") << "<?xml version=\"1.0\"?>\xef\xbb\xbf" + body;
        QTest::newRow("no-break spaces around") << "\xc2\xa0" + body + "\xc2\xa0\n";
        QTest::newRow("no-break space at the end") << body + "\xe2\x80\x83";
        // QString::fromUtf8 turns invalid sequences into replacement characters, so the byte
        // reader must produce the same characters.
        QTest::newRow("invalid bytes in a name")
            << QByteArray(body).replace("N\xc3\xa4me", "N\xff\xc3me\xed\xa0\x80");
        QTest::newRow("invalid bytes before an error")
            << QByteArray("<gameSystem name=\"\xff\xfe\"><a></b></gameSystem>");
        QTest::newRow("malformed") << QByteArray("<gameSystem><forceEntries></gameSystem>");
        QTest::newRow("declaration without end") << "<?xml version=\"1.0\" " + body;
        QTest::newRow("another root") << QByteArray("<catalogue id=\"c\"/>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blanks only") << QByteArray(" \n\t");
        QTest::newRow("nothing after the declaration") << QByteArray("<?xml version=\"1.0\"?>  ");
        // The length of 24 keeps the NUL inside the name.
        QTest::newRow("nul byte") << QByteArray("<gameSystem name=\"a\0b\"/>", 24);
    }
    void gameSystemFromBytesReadsAsFromText() {
        QFETCH(QByteArray, bytes);
        // read collects the id, the name, the force entry count and each rule's name and
        // description, or else the failure's text. The console lines follow, so records, failures
        // and lines are compared in one list.
        const auto read = [](const std::function<Shared<GameSystem>()>& parse) {
            RecordingConsole console;
            QStringList outcome;
            try {
                const Shared<GameSystem> system = parse();
                outcome << system->id << system->name << QString::number(system->forceEntries.size());
                for (const auto& rule : system->sharedRules)
                    outcome << rule->name << rule->description;
            } catch (const std::exception& error) {
                outcome << QStringLiteral("failed: ") + errorText(error);
            }
            return outcome + console.lines;
        };
        // The text path decodes with QString::fromUtf8 first, while the byte path hands the bytes
        // straight to the reader.
        const QStringList fromText =
            read([&] { return GameSystemParser::parseGameSystem(QString::fromUtf8(bytes)); });
        const QStringList fromBytes = read([&] { return GameSystemParser::parseGameSystemUtf8(bytes); });
        QCOMPARE(fromBytes, fromText);
    }

    // Ids are read into texts of their own, plain ASCII or not, exactly as
    // the document's text is decoded otherwise.
    void idsReadAsDecodedText_data() {
        // The lengths fall on either side of eight bytes. The non-ASCII rows put a multi-byte
        // character in the first eight bytes, in the second eight, or in the tail.
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("one byte") << QByteArray("a");
        QTest::newRow("seven bytes") << QByteArray("abcdefg");
        QTest::newRow("eight bytes") << QByteArray("abcd-efg");
        QTest::newRow("nineteen bytes") << QByteArray("e3a1-9b2c-4d5e-8f70");
        QTest::newRow("non-ASCII first") << QByteArray("\xc3\xa9" "abcdefgh");
        QTest::newRow("non-ASCII in the first word") << QByteArray("abcdef\xc3\xa9gh");
        QTest::newRow("non-ASCII in the tail") << QByteArray("abcdefgh\xc3\xa9");
        QTest::newRow("non-ASCII last of the second word") << QByteArray("abcdefghijklmn\xc3\xa9xyz");
        QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbf" "abcdefgh");
        QTest::newRow("invalid byte") << QByteArray("abcdefgh\xff");
        QTest::newRow("control characters") << QByteArray("\x01\x1f\x7f");
    }
    void idsReadAsDecodedText() {
        QFETCH(QByteArray, id);
        // uniqueValue reads a NUL-ended id and must give exactly what decodeText gives for the
        // same bytes.
        const QString read = XmlSupport::uniqueValue(id.constData());
        QCOMPARE(read, XmlSupport::decodeText(id.constData(), id.size()));
        // For an all-ASCII id, the text holds no spare room.
        if (std::all_of(id.begin(), id.end(), [](char c) { return uchar(c) < 0x80; }))
            QCOMPARE(read.capacity(), read.size()); // sized exactly
        // The same id is set on an entry and on its constraint, and both must read as uniqueValue
        // read it.
        const auto catalogue = CatalogueParser::parseCatalogueUtf8(
            "<catalogue><sharedSelectionEntries><selectionEntry id=\"" + id +
            "\"><constraints><constraint id=\"" + id +
            "\"/></constraints></selectionEntry></sharedSelectionEntries></catalogue>");
        const auto entry = catalogue->sharedSelectionEntries.value(0);
        QCOMPARE(entry->id, read);
        QCOMPARE(entry->constraints.value(0)->id, read);
    }

    // Whole numbers in attributes read as the number reader reads them (0
    // when not whole), and a repeat's attributes as the first of each name.
    void wholeNumbersAndRepeats_data() {
        // The rows cover leading zeros, signs, decimals, blanks, exponents, empty text, lone and
        // doubled signs, and both ends of the 64-bit range with values just past them. parseWhole
        // decides each expected value.
        QTest::addColumn<QByteArray>("text");
        for (const char* text : {"0", "7", "-3", "007", "-0", "12.0", "12.5", "-", "", "+5", " 5", "5 ", "--1",
                                 "1e3", "123456789012345678", "-123456789012345678", "1234567890123456789",
                                 "9223372036854775807", "-9223372036854775808", "9223372036854775808",
                                 "99999999999999999999", "\xd9\xa3"})
            QTest::newRow(text) << QByteArray(text);
    }
    void wholeNumbersAndRepeats() {
        QFETCH(QByteArray, text);
        // A text that parseWhole does not accept counts as 0.
        const int64_t expected = NumberUtils::parseWhole(std::string_view(text.constData())).value_or(0);
        QCOMPARE(XmlSupport::wholeValue(text.constData()), expected);
        // The repeat gives value, field and includeChildSelections twice each. The first of each
        // name must win, so value is the row's number rather than 5, field is "a" and
        // includeChildSelections is false.
        const auto catalogue = CatalogueParser::parseCatalogueUtf8(
            "<catalogue><sharedSelectionEntries><selectionEntry><constraints><constraint value=\"" + text +
            "\"/></constraints><modifiers><modifier><repeats><repeat value=\"" + text +
            "\" field=\"a\" includeChildSelections=\"false\" value=\"5\" field=\"b\" "
            "includeChildSelections=\"true\"/></repeats></modifier></modifiers></selectionEntry>"
            "</sharedSelectionEntries></catalogue>");
        const auto entry = catalogue->sharedSelectionEntries.value(0);
        QCOMPARE(entry->constraints.value(0)->value, expected);
        const auto repeat = entry->modifiers.value(0)->repeats->value(0);
        QCOMPARE(repeat->value, expected);
        QCOMPARE(repeat->field, QStringLiteral("a"));
        QVERIFY(!repeat->includeChildSelections);
        // roundUp is not given, so it reads as false.
        QVERIFY(!repeat->roundUp);
    }

    void catalogueWithAnotherRootName() {
        // The fixture's root is not named catalogue, yet type reads "catalogue" and the lists and
        // the link are still read.
        const auto catalogue = CatalogueParser::parseCatalogue(readTextFile(fixture("other_root.cat")));
        QCOMPARE(catalogue->id, QStringLiteral("lib-1"));
        QCOMPARE(catalogue->name, QStringLiteral("Odd Root"));
        QCOMPARE(catalogue->type, QStringLiteral("catalogue"));
        QCOMPARE(catalogue->sharedSelectionEntries.size(), 1);
        QCOMPARE(catalogue->catalogueLinks.size(), 1);
        QCOMPARE(catalogue->catalogueLinks[0].targetId, QStringLiteral("cat-2"));
        // importRootEntries is read as set on the link.
        QVERIFY(catalogue->catalogueLinks[0].importRootEntries);
    }

    // Short texts are stored once for every document read (also on other
    // threads and after the records were let go); their copies read the same
    // characters, and a text read again adds nothing to the store.
    void shortTextsAreSharedAcrossDocumentsAndOutliveTheirRecords() {
        // The same non-ASCII name is on the catalogue and on its entry.
        const QByteArray xml = QByteArrayLiteral(
            "<catalogue id=\"c-1\" name=\"Interned \xC3\xA9 Name\" type=\"catalogue\">"
            "<sharedSelectionEntries><selectionEntry id=\"e-1\" name=\"Interned \xC3\xA9 Name\" "
            "type=\"upgrade\"/></sharedSelectionEntries></catalogue>");
        auto first = CatalogueParser::parseCatalogueUtf8(xml);
        Shared<Catalogue> second;
        // The second read runs on a separate thread and is joined before its result is used.
        std::thread([&] { second = CatalogueParser::parseCatalogueUtf8(xml); }).join();
        // Takes a snapshot of the store after both reads.
        const XmlSupport::InternedTexts before = XmlSupport::internedTexts();
        const QString name = first->name;
        QCOMPARE(name, QStringLiteral("Interned \u00e9 Name"));
        // The same data pointer shows that the entry's name and the catalogue's name share one
        // stored text.
        QCOMPARE(first->sharedSelectionEntries[0]->name.constData(), name.constData());
        // The read on the other thread gave the same stored text.
        QCOMPARE(second->name.constData(), name.constData());
        // Releasing both records must leave name readable with its characters intact.
        first.reset();
        second.reset();
        QCOMPARE(name, QStringLiteral("Interned \u00e9 Name"));
        // A third read of the same document must not change the store.
        CatalogueParser::parseCatalogueUtf8(xml);
        QCOMPARE(XmlSupport::internedTexts().texts, before.texts);
        // Ids are kept whole, each in its own text.
        QCOMPARE(CatalogueParser::parseCatalogueUtf8(xml)->id, QStringLiteral("c-1"));
    }

    // Interned texts that share their first bytes, or differ only in length
    // or in their last byte, each read as written, in one document and the
    // next (on another thread too), whatever their length.
    void internedTextsKeepEveryLengthApart() {
        QStringList texts;
        // For each length from 1 to 70 there is a run of x, the run with its last character
        // changed to y, and the run ending in U+00E9; length 3 gives "xxx", "xxy" and "xx"
        // followed by U+00E9.
        for (int length = 1; length <= 70; ++length) {
            const QString run = QString(length, QLatin1Char('x'));
            texts << run << run.left(length - 1) + QLatin1Char('y') << run.left(length - 1) + QChar(0xe9);
            // Different bytes (up to 62 of them), and the same with any one
            // byte changed.
            static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            // The letters repeat every 62 characters, so lengths past 62 start again from "a". For
            // length 3 this adds "abc", then "~bc", "a~c" and "ab~".
            QString distinct;
            for (int i = 0; i < length; ++i)
                distinct += QLatin1Char(letters[i % 62]);
            texts << distinct;
            for (int i = 0; i < length; ++i)
                texts << QString(distinct).replace(i, 1, QLatin1Char('~'));
        }
        // A leading U+FEFF is a character of the value.
        texts << QStringLiteral("\ufeff") << QStringLiteral("\ufeffx") << QStringLiteral("\ufeff\u00e9\u4e2d");
        // Builds one category entry per text, in the list's order or reversed, with ids i0, i1 and
        // so on.
        const auto document = [&texts](bool reversed) {
            QString xml = QStringLiteral("<catalogue id=\"c\"><categoryEntries>");
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const QString& text = texts[reversed ? texts.size() - 1 - i : i];
                xml += QStringLiteral("<categoryEntry id=\"i%1\" name=\"%2\"/>").arg(i).arg(text);
            }
            return (xml + QStringLiteral("</categoryEntries></catalogue>")).toUtf8();
        };
        const auto names = [](const Shared<Catalogue>& catalogue) {
            QStringList names;
            for (const auto& entry : catalogue->categoryEntries)
                names << entry->name;
            return names;
        };
        QStringList reversed = texts;
        std::reverse(reversed.begin(), reversed.end());
        // The names must come back as written in both orders, so a text first stored by one
        // document still reads right in the other.
        QCOMPARE(names(CatalogueParser::parseCatalogueUtf8(document(false))), texts);
        QCOMPARE(names(CatalogueParser::parseCatalogueUtf8(document(true))), reversed);
        QStringList onOtherThread;
        // A third read on another thread must give the same names.
        std::thread([&] {
            onOtherThread = names(CatalogueParser::parseCatalogueUtf8(document(true)));
        }).join();
        QCOMPARE(onOtherThread, reversed);
    }

    // The readers walk the parsed records in place on this platform, and
    // what they read agrees with the library's accessors for every node and
    // attribute of a document with each kind of node, empty names and
    // values, entities and non-ASCII text, in both parses.
    void walkReadsWhatTheAccessorsRead() {
        // directWalk must be set; if it is not, the message says the readers call accessors
        // instead.
        QVERIFY2(XmlSupport::directWalk, "the parser's node records changed layout: the readers call accessors");
        // The document has a declaration, a comment before the root, an entity, non-ASCII text and
        // an empty attribute. Inside a text it has CDATA, a comment and a processing instruction,
        // and it ends with an empty element and text after it.
        const QByteArray xml = QByteArrayLiteral(
            "<?xml version=\"1.0\"?>\n<!-- note --><catalogue id=\"c\" name=\"A &amp; B \xC3\xA9\" e=\"\">\n"
            "  <rules><rule id=\"r\"><description>one <![CDATA[two]]><!-- c --> <b>three</b>"
            "<?pi data?></description></rule></rules>\n  <empty/>text after</catalogue>");
        // Both parse modes are checked: loadDocument with exact false, then with exact true.
        for (const bool exact : {false, true}) {
            const auto document = XmlSupport::loadDocument(xml, exact);
            int nodes = 0;
            int attributes = 0;
            // Each node's type, name, value, first child, next sibling and first attribute are
            // read both ways and must agree. Then each of its attributes is checked, and then its
            // children.
            std::function<void(const pugi::xml_node&)> visit = [&](const pugi::xml_node& node) {
                ++nodes;
                QCOMPARE(XmlSupport::typeOf(node), node.type());
                QCOMPARE(QByteArray(XmlSupport::nameOf(node)), QByteArray(node.name()));
                QCOMPARE(QByteArray(XmlSupport::valueOf(node)), QByteArray(node.value()));
                QVERIFY(XmlSupport::firstChildOf(node) == node.first_child());
                QVERIFY(XmlSupport::nextSiblingOf(node) == node.next_sibling());
                QVERIFY(XmlSupport::firstAttributeOf(node) == node.first_attribute());
                for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
                     attribute = attribute.next_attribute()) {
                    ++attributes;
                    QCOMPARE(QByteArray(XmlSupport::nameOf(attribute)), QByteArray(attribute.name()));
                    QCOMPARE(QByteArray(XmlSupport::valueOf(attribute)), QByteArray(attribute.value()));
                    QVERIFY(XmlSupport::nextAttributeOf(attribute) == attribute.next_attribute());
                    // attributeNamed must find each attribute just as node.attribute does.
                    QVERIFY(XmlSupport::attributeNamed(node, attribute.name()) == node.attribute(attribute.name()));
                }
                // A name that is not there gives a handle to nothing.
                QVERIFY(XmlSupport::isNone(XmlSupport::attributeNamed(node, "missing")));
                for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
                    visit(child);
            };
            visit(*document);
            // At least 12 nodes are visited in either mode.
            QVERIFY(nodes >= 12);
            // The four attributes are the catalogue's id, name and e, and the rule's id.
            QCOMPARE(attributes, 4);
            // A handle to nothing reads as the accessors read it.
            QCOMPARE(QByteArray(XmlSupport::nameOf(pugi::xml_node())), QByteArray());
            QVERIFY(XmlSupport::isNone(XmlSupport::firstChildOf(pugi::xml_node())));
            QCOMPARE(QByteArray(XmlSupport::valueOf(pugi::xml_attribute())), QByteArray());
        }
    }

    void malformedCatalogueFailsWithTheParsersMessage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The malformed fixture's bytes feed the first two rows. Its first 70 bytes end inside an
        // attribute, which the parser reports at offset 64.
        QFile file(fixture("malformed.cat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray malformed = file.readAll();
        QTest::newRow("mismatched tags") << malformed << "Exception: Start-end tags mismatch at offset";
        QTest::newRow("truncated") << malformed.left(70)
                                   << "Exception: Error parsing element attribute at offset 64";
        // With no bytes, or with text but no element, there is no root; the empty row is reported
        // at offset 0.
        QTest::newRow("empty") << QByteArray() << "Exception: No document element found at offset 0";
        QTest::newRow("text") << QByteArray("just text") << "Exception: No document element found at offset";
    }
    void malformedCatalogueFailsWithTheParsersMessage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        RecordingConsole console;
        const QString failure = thrownErrorText([&] { CatalogueParser::parseCatalogueUtf8(bytes); });
        QVERIFY2(failure.startsWith(message), qPrintable(failure));
        // The catalogue reader writes no console lines, even when it fails.
        QVERIFY(console.lines.isEmpty());
    }

    // A crafted file nested 100,000 levels deep ends in a clear error; both
    // where the readers would recurse and where they would not look.
    void deepNestingIsRefused_data() {
        QTest::addColumn<QByteArray>("xml");
        // 50,000 pairs of conditionGroup and conditionGroups make 100,000 levels where the reader
        // follows condition groups.
        QTest::newRow("condition groups") << nested(
            "<catalogue><sharedSelectionEntries><selectionEntry><modifiers><modifier><conditionGroups>",
            "<conditionGroup><conditionGroups>", "</conditionGroups></conditionGroup>", 50000,
            "</conditionGroups></modifier></modifiers></selectionEntry></sharedSelectionEntries></"
            "catalogue>");
        // 100,000 levels of an element the reader never reads.
        QTest::newRow("unknown elements") << nested("<catalogue>", "<x>", "</x>", 100000, "</catalogue>");
    }
    void deepNestingIsRefused() {
        QFETCH(QByteArray, xml);
        // Both rows end in the same depth message.
        const QString failure = thrownErrorText([&] { CatalogueParser::parseCatalogueUtf8(xml); });
        QCOMPARE(failure,
                 QStringLiteral("Exception: Invalid XML: elements are nested more than 256 levels deep"));
        RecordingConsole console;
        QByteArray system = xml;
        // replace swaps every "catalogue", including the closing tag, so the same nesting is read
        // as a game system.
        system.replace("catalogue", "gameSystem");
        QCOMPARE(thrownErrorText([&] { GameSystemParser::parseGameSystem(QString::fromUtf8(system)); }),
                 QStringLiteral("Exception: Invalid XML: elements are nested more than 256 levels deep"));
    }

    // The limit is exact wherever the deepest node lies: where the readers
    // read, where they pass over elements, and below a text element; also
    // when a text element with mixed content makes the reader read again.
    void depthLimitIsExactEverywhere_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("prefixDepth");
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<int>("innerDepth");
        const QByteArray entry = "<catalogue><sharedSelectionEntries><selectionEntry>";
        const QByteArray entryEnd = "</selectionEntry></sharedSelectionEntries></catalogue>";
        QTest::newRow("unknown child of the root")
            << QByteArray("<catalogue>") << 1 << QByteArray("</catalogue>") << QByteArray() << 0;
        QTest::newRow("unknown child of an entry") << entry << 3 << entryEnd << QByteArray() << 0;
        QTest::newRow("text below unknown elements") << entry << 3 << entryEnd << QByteArray("t") << 1;
        QTest::newRow("inside a condition")
            << entry + "<modifiers><modifier><conditions><condition>" << 7
            << "</condition></conditions></modifier></modifiers>" + entryEnd << QByteArray() << 0;
        QTest::newRow("other child of a list")
            << QByteArray("<catalogue><sharedSelectionEntries>") << 2
            << QByteArray("</sharedSelectionEntries></catalogue>") << QByteArray() << 0;
        QTest::newRow("second description of a rule")
            << QByteArray("<catalogue><sharedRules><rule><description>a</description><description>") << 4
            << QByteArray("</description></rule></sharedRules></catalogue>") << QByteArray() << 0;
        // The rule with mixed text comes first, so the reader starts over before it reaches the
        // deep nesting.
        QTest::newRow("after mixed text, read again")
            << QByteArray("<catalogue><rules><rule><description>a<!-- c --> b</description></rule></rules>"
                          "<sharedSelectionEntries><selectionEntry>")
            << 3 << entryEnd << QByteArray() << 0;
        const QByteArray force = "<gameSystem><forceEntries><forceEntry>";
        const QByteArray forceEnd = "</forceEntry></forceEntries></gameSystem>";
        QTest::newRow("game system: unknown child of the root")
            << QByteArray("<gameSystem>") << 1 << QByteArray("</gameSystem>") << QByteArray() << 0;
        QTest::newRow("game system: unread child of a force entry")
            << force << 3 << forceEnd << QByteArray() << 0;
        QTest::newRow("game system: inside a category link of a force entry")
            << force + "<categoryLinks><categoryLink>" << 5 << "</categoryLink></categoryLinks>" + forceEnd
            << QByteArray() << 0;
        QTest::newRow("game system: below a profile type")
            << QByteArray("<gameSystem><profileTypes><profileType>") << 3
            << QByteArray("</profileType></profileTypes></gameSystem>") << QByteArray() << 0;
        QTest::newRow("game system: after mixed text, read again")
            << QByteArray("<gameSystem><sharedRules><rule><description>a<!-- c --> b</description></rule>"
                          "</sharedRules><costTypes><costType>")
            << 3 << QByteArray("</costType></costTypes></gameSystem>") << QByteArray() << 0;
    }
    void depthLimitIsExactEverywhere() {
        QFETCH(QByteArray, prefix);
        QFETCH(int, prefixDepth);
        QFETCH(QByteArray, suffix);
        QFETCH(QByteArray, inner);
        QFETCH(int, innerDepth);
        // With a limit of 256, as the message says, the "unknown child of an entry" row (prefix
        // depth 3, no inner text) gets 253 levels. Its deepest <x> sits at 256 and reads, while
        // beyond adds one more level and reaches 257.
        const int levels = XmlSupport::kMaxElementDepth - prefixDepth - innerDepth;
        // replace puts inner right after the deepest opening <x>, so a text row's "t" lies one
        // level below that element.
        const QByteArray atLimit = nested(prefix, "<x>", "</x>", levels, suffix)
                                       .replace(prefix + QByteArray("<x>").repeated(levels),
                                                prefix + QByteArray("<x>").repeated(levels) + inner);
        // The same document, one level deeper.
        const QByteArray beyond = nested(prefix, "<x>", "</x>", levels + 1, suffix)
                                      .replace(prefix + QByteArray("<x>").repeated(levels + 1),
                                               prefix + QByteArray("<x>").repeated(levels + 1) + inner);
        const QString tooDeep =
            QStringLiteral("Exception: Invalid XML: elements are nested more than 256 levels deep");
        // Game-system rows are read from text by the game-system reader while a RecordingConsole
        // is active.
        if (prefix.startsWith("<gameSystem>")) {
            RecordingConsole console;
            QVERIFY(GameSystemParser::parseGameSystem(QString::fromUtf8(atLimit)));
            QCOMPARE(thrownErrorText([&] { GameSystemParser::parseGameSystem(QString::fromUtf8(beyond)); }),
                     tooDeep);
            return;
        }
        // Catalogue rows are read from bytes.
        QVERIFY(CatalogueParser::parseCatalogueUtf8(atLimit));
        QCOMPARE(thrownErrorText([&] { CatalogueParser::parseCatalogueUtf8(beyond); }), tooDeep);
    }

    // The text of a text element counts as one more level, read from the
    // element alone: at the limit it reads, beyond it is refused.
    void textOfATextElementAtTheDepthLimit_data() {
        QTest::addColumn<QByteArray>("element"); // around the text "t", inside an entry
        QTest::addColumn<int>("textDepth");      // of the text inside the entry at level 3
        QTest::newRow("characteristic")
            << QByteArray("<profiles><profile><characteristics><characteristic>t</characteristic>"
                          "</characteristics></profile></profiles>")
            << 5;
        QTest::newRow("characteristic, CDATA")
            << QByteArray("<profiles><profile><characteristics><characteristic><![CDATA[t]]>"
                          "</characteristic></characteristics></profile></profiles>")
            << 5;
        QTest::newRow("description") << QByteArray("<rules><rule><description>t</description></rule></rules>")
                                     << 4;
    }
    void textOfATextElementAtTheDepthLimit() {
        QFETCH(QByteArray, element);
        QFETCH(int, textDepth);
        // The entry nested `levels` times is at level 3 + 2 * levels.
        const auto document = [&](int levels) {
            return "<catalogue><sharedSelectionEntries>" +
                   QByteArray("<selectionEntry><selectionEntries>").repeated(levels) + "<selectionEntry>" +
                   element + "</selectionEntry>" +
                   QByteArray("</selectionEntries></selectionEntry>").repeated(levels) +
                   "</sharedSelectionEntries></catalogue>";
        };
        const int limit = XmlSupport::kMaxElementDepth;
        // For a limit of 256, a description (textDepth 4) gives 124 levels, with its text at 3 +
        // 248 + 4 = 255, one level below the limit. A characteristic (textDepth 5) also gives 124,
        // with its text at exactly 256.
        const int levels = (limit - 3 - textDepth) / 2; // the text at the limit or one level above
        const auto catalogue = CatalogueParser::parseCatalogueUtf8(document(levels));
        auto entry = catalogue->sharedSelectionEntries.value(0);
        // Walks down to the innermost entry through the first child entry at each level.
        for (int i = 0; i < levels; ++i)
            entry = entry->selectionEntries.value(0);
        QVERIFY(entry);
        // Only the description row has no profiles, so its text is read from the rule.
        QCOMPARE(entry->profiles.isEmpty() ? entry->rules.value(0)->description
                                           : entry->profiles.value(0)->characteristics.value(0)->value,
                 QStringLiteral("t"));
        // One more entry level adds two, so the text lands at 257 or 258, past the limit by one or
        // two.
        const int deepest = 3 + 2 * (levels + 1) + textDepth;
        QVERIFY(deepest > limit && deepest <= limit + 2);
        QCOMPARE(thrownErrorText([&] { CatalogueParser::parseCatalogueUtf8(document(levels + 1)); }),
                 QStringLiteral("Exception: Invalid XML: elements are nested more than 256 levels deep"));
    }

    void nestingWithinTheLimitReads() {
        // 100 nested entries put the deepest element at level 2 + 200 = 202, under the limit.
        QByteArray xml = "<catalogue><sharedSelectionEntries>";
        for (int i = 0; i < 100; ++i)
            xml += "<selectionEntry><selectionEntries>";
        for (int i = 0; i < 100; ++i)
            xml += "</selectionEntries></selectionEntry>";
        xml += "</sharedSelectionEntries></catalogue>";
        const auto catalogue = CatalogueParser::parseCatalogueUtf8(xml);
        int depth = 0;
        // Counts entries by following the first child entry down.
        for (auto entry = catalogue->sharedSelectionEntries.value(0); entry;
             entry = entry->selectionEntries.value(0))
            ++depth;
        QCOMPARE(depth, 100);
    }

    // Entities of a document type are never expanded.
    void documentTypeEntitiesAreNotExpanded() {
        // The internal subset defines entities that grow tenfold per level, and one that names a
        // system file.
        const QByteArray xml =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE catalogue [\n"
            "  <!ENTITY lol \"lol\">\n"
            "  <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
            "  <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
            "  <!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
            "]>\n"
            "<catalogue id=\"&lol3;\" "
            "name=\"&file;\"><rules><rule><description>&lol3;</description></rule></rules></catalogue>";
        // Each reference stays as literal text in the id, the name and the description, so nothing
        // was expanded or read from the file.
        const auto catalogue = CatalogueParser::parseCatalogueUtf8(xml);
        QCOMPARE(catalogue->id, QStringLiteral("&lol3;"));
        QCOMPARE(catalogue->name, QStringLiteral("&file;"));
        QCOMPARE(catalogue->rules[0]->description, QStringLiteral("&lol3;"));
    }

    void oversizedDocumentsAreRefused() {
        // 200 MiB of spaces, over the 67,108,864-byte limit in the message, which is 64 MiB.
        const QByteArray huge(200 * 1024 * 1024, ' ');
        QCOMPARE(thrownErrorText([&] { CatalogueParser::parseCatalogueUtf8(huge); }),
                 QStringLiteral("Exception: The XML document is larger than the limit of 67108864 bytes"));
        RecordingConsole console;
        // One character past kMaxDocumentBytes, given as text to the game-system reader.
        const QString text(int(XmlSupport::kMaxDocumentBytes) + 1, QLatin1Char(' '));
        // The game-system reader names a game system in its message, where the catalogue reader
        // names the XML document.
        const QString expected =
            QStringLiteral("Exception: The game system is larger than the limit of 67108864 bytes");
        QCOMPARE(thrownErrorText([&] { GameSystemParser::parseGameSystem(text); }), expected);
        // The failure is also the last console line.
        QCOMPARE(console.lines.last(), QStringLiteral("Error parsing XML: ") + expected);
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestGameDataReaders)
#include "tst_game_data_readers.moc"
