// Reading conventions of the game-data element readers, over small snippets,
// and the copy rules of the records.

#include "models/catalogue.h"
#include "models/game_system.h"
#include "parsers/catalogue_parser.h"
#include "parsers/common_models_parser.h"
#include "parsers/game_system_parser.h"
#include "parsers/xml_support.h"

#include "test_support.h"

#include <QtTest>

#include <pugixml.hpp>

#include <memory>
#include <vector>

// Checks, through Qt Test slots, how the fromXml readers of the game-data records and the
// catalogue and game-system parsers turn small XML snippets into records, and how copyWith,
// deepCopy, equality, hashing and toJson behave on the results. Each slot builds its snippets
// through root, which parses them with XmlSupport::parseDocument and keeps every document in
// m_documents, so the returned nodes stay usable while the slot runs; cleanup empties that store
// after each test function. Data-driven slots pair a _data function that declares columns and rows
// with a body that reads them with QFETCH. The attribute helper lets one row either write an
// attribute or leave it out entirely.
class TestGameDataRecords : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<pugi::xml_document>> m_documents;

    // The root element of a snippet (the document lives as long as the test object).
    pugi::xml_node root(const QString& xml) {
        // back() is read after the push, so the node comes from the document just stored; the
        // vector holds unique_ptrs, so growing it moves only the pointers and the documents stay
        // where they are.
        m_documents.push_back(XmlSupport::parseDocument(xml.toUtf8()));
        // The first element of the document, which for these snippets is their single outer
        // element.
        return m_documents.back()->document_element();
    }

    static QString attribute(const QString& name, const QString& value, bool present) {
        // Builds the text with a leading blank so it can be appended right after the element name,
        // e.g. attribute("hidden", "true", true) gives ` hidden="true"`; when present is false the
        // attribute is left out, which the tests treat apart from an attribute whose value is
        // empty.
        return present ? QStringLiteral(" %1=\"%2\"").arg(name, value) : QString();
    }

private slots:
    // Drops the documents after each test function, so nodes from one test never carry into the
    // next.
    void cleanup() { m_documents.clear(); }

    // A flag is true only for the exact text "true".
    void flags_data() {
        // Whether the attribute is written at all, the text it carries, and the flag every reader
        // below must report.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << true << "true" << true;
        // Other letter cases, "1", a leading blank and empty text all read false, so the readers
        // compare the text exactly instead of parsing it as a boolean.
        QTest::newRow("True") << true << "True" << false;
        QTest::newRow("TRUE") << true << "TRUE" << false;
        QTest::newRow("1") << true << "1" << false;
        QTest::newRow("blank-padded") << true << " true" << false;
        QTest::newRow("empty") << true << "" << false;
        QTest::newRow("false") << true << "false" << false;
        // A missing attribute gives false, the same result as an explicit "false".
        QTest::newRow("missing") << false << "" << false;
    }
    void flags() {
        QFETCH(bool, present);
        QFETCH(QString, value);
        QFETCH(bool, expected);
        // Built once and reused for the three record types below that read a hidden attribute.
        const QString hidden = attribute(QStringLiteral("hidden"), value, present);
        const auto entry = SelectionEntry::fromXml(root(QStringLiteral("<selectionEntry%1/>").arg(hidden)));
        QCOMPARE(entry->hidden, expected);
        // Three flags on one element get the same text, so each is checked to follow the rule on
        // its own.
        const auto link = EntryLink::fromXml(root(
            QStringLiteral("<entryLink%1%2%3/>")
                .arg(hidden, attribute("collective", value, present), attribute("import", value, present))));
        QCOMPARE(link->hidden, expected);
        QCOMPARE(link->collective, expected);
        QCOMPARE(link->import, expected);
        const auto condition =
            Condition::fromXml(root(QStringLiteral("<condition%1%2/>")
                                        .arg(attribute("shared", value, present),
                                             attribute("includeChildSelections", value, present))));
        QCOMPARE(condition->shared, expected);
        QCOMPARE(condition->includeChildSelections, expected);
        const auto constraint = Constraint::fromXml(
            root(QStringLiteral("<constraint%1/>").arg(attribute("shared", value, present))));
        QCOMPARE(constraint->shared, expected);
        const auto category = CategoryLink::fromXml(
            root(QStringLiteral("<categoryLink%1/>").arg(attribute("primary", value, present))));
        QCOMPARE(category->primary, expected);
        const auto profile = Profile::fromXml(
            root(QStringLiteral("<profile%1%2/>").arg(hidden, attribute("isModified", value, present))));
        QCOMPARE(profile->hidden, expected);
        QCOMPARE(profile->isModified, expected);
        const auto repeat =
            Repeat::fromXml(root(QStringLiteral("<repeat%1/>").arg(attribute("roundUp", value, present))));
        QCOMPARE(repeat->roundUp, expected);
        // This reader returns a value rather than a pointer, hence the member access with a dot
        // below.
        const auto link2 = CatalogueLink::fromXml(
            root(QStringLiteral("<catalogueLink%1/>").arg(attribute("importRootEntries", value, present))));
        QCOMPARE(link2.importRootEntries, expected);
    }

    // Repeat.includeChildSelections is the one flag that is true when missing.
    void repeatIncludeChildSelections_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("expected");
        QTest::newRow("missing") << "<repeat/>" << true;
        QTest::newRow("true") << "<repeat includeChildSelections=\"true\"/>" << true;
        QTest::newRow("false") << "<repeat includeChildSelections=\"false\"/>" << false;
        // A written "True" is still false: the true default holds only when the attribute is
        // missing, and any written text other than exactly "true" reads false.
        QTest::newRow("True") << "<repeat includeChildSelections=\"True\"/>" << false;
    }
    void repeatIncludeChildSelections() {
        QFETCH(QString, xml);
        QFETCH(bool, expected);
        QCOMPARE(Repeat::fromXml(root(xml))->includeChildSelections, expected);
        // The same snippet renamed to a condition, which has no such default; the condition's flag
        // is true only where the text holds "true" in quotes, so "<repeat/>" gives true here but
        // "<condition/>" gives false. The copy is made before replace because replace changes its
        // string and xml is still needed for the contains check.
        QCOMPARE(
            Condition::fromXml(root(QString(xml).replace("repeat", "condition")))->includeChildSelections,
            xml.contains("\"true\""));
    }

    // Whole numbers: decimal with an optional minus; a zero fraction reads as
    // the number; anything else (and missing) is 0.
    void wholeNumbers_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("2") << true << "2" << qint64(2);
        QTest::newRow("-1 stays negative") << true << "-1" << qint64(-1);
        // "1.0" reads as 1 while "1.5" reads as 0, so only a fraction made of zeros is accepted.
        QTest::newRow("1.0 reads as 1") << true << "1.0" << qint64(1);
        QTest::newRow("1.5") << true << "1.5" << qint64(0);
        // An explicit plus sign and a leading blank are both rejected and read as 0.
        QTest::newRow("+3") << true << "+3" << qint64(0);
        QTest::newRow("blank") << true << " 4" << qint64(0);
        QTest::newRow("letters") << true << "abc" << qint64(0);
        QTest::newRow("empty") << true << "" << qint64(0);
        QTest::newRow("missing") << false << "" << qint64(0);
    }
    void wholeNumbers() {
        QFETCH(bool, present);
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        // Constraint, condition and repeat all read the attribute named value; the entry link
        // reads the same rule from its number attribute.
        const QString v = attribute(QStringLiteral("value"), value, present);
        QCOMPARE(Constraint::fromXml(root(QStringLiteral("<constraint%1/>").arg(v)))->value, expected);
        QCOMPARE(Condition::fromXml(root(QStringLiteral("<condition%1/>").arg(v)))->value, expected);
        QCOMPARE(Repeat::fromXml(root(QStringLiteral("<repeat%1/>").arg(v)))->value, expected);
        QCOMPARE(EntryLink::fromXml(
                     root(QStringLiteral("<entryLink%1/>").arg(attribute("number", value, present))))
                     ->number,
                 expected);
    }

    // Texts: the value as written; missing is empty; optional texts are absent.
    void textsAndOptionalTexts() {
        // A bare modifier: its plain texts come back empty, while the optional texts affects,
        // scope and join and the repeats list come back absent.
        const auto modifier = Modifier::fromXml(root(QStringLiteral("<modifier/>")));
        QVERIFY(modifier->type.isEmpty() && modifier->value.isEmpty() && modifier->field.isEmpty());
        QVERIFY(!modifier->affects && !modifier->scope && !modifier->join);
        QVERIFY(!modifier->repeats);
        const auto full = Modifier::fromXml(root(QStringLiteral(
            "<modifier type=\"set\" value=\" 2 \" field=\"f\" affects=\"\" scope=\"unit\" join=\"j\"/>")));
        QCOMPARE(full->value, QStringLiteral(" 2 "));
        QVERIFY(full->affects && full->affects->isEmpty());
        QCOMPARE(*full->scope, QStringLiteral("unit"));
        QCOMPARE(*full->join, QStringLiteral("j"));
        // page is written empty and publicationId is left out; infoLinks and infoGroups are
        // present and empty even though the snippet has no container for them.
        const auto entry = SelectionEntry::fromXml(root(QStringLiteral("<selectionEntry page=\"\"/>")));
        QVERIFY(!entry->publicationId);
        QVERIFY(entry->page && entry->page->isEmpty());
        QVERIFY(entry->infoLinks && entry->infoLinks->isEmpty());
        QVERIFY(entry->infoGroups && entry->infoGroups->isEmpty());
        QVERIFY(entry->entryLinkid.isEmpty());
        // An entity-encoded attribute is decoded.
        QCOMPARE(Cost::fromXml(root(QStringLiteral("<cost name=\"a&amp;b &lt;c&gt;\"/>")))->name,
                 QStringLiteral("a&b <c>"));
    }

    // Group types: a modifier group without a type has none; a condition group has the empty type.
    void groupTypes() {
        // A modifier group's type is optional and absent when missing, while a condition group's
        // type is a plain text that comes back empty.
        QVERIFY(!ModifierGroup::fromXml(root(QStringLiteral("<modifierGroup/>")))->type);
        QCOMPARE(*ModifierGroup::fromXml(root(QStringLiteral("<modifierGroup type=\"and\"/>")))->type,
                 QStringLiteral("and"));
        const auto conditionGroup = ConditionGroup::fromXml(root(QStringLiteral("<conditionGroup/>")));
        QVERIFY(conditionGroup->type.isEmpty());
    }

    // Every container occurrence contributes its items in document order;
    // items outside a container, and containers not directly under the
    // owner, are not read.
    void containersInDocumentOrder() {
        // The snippet mixes the cases: an <other/> inside costs, a cost written directly under the
        // entry, a costs container buried under <x>, two separate costs and modifiers containers,
        // and a child entry that has its own nested entries.
        const auto entry = SelectionEntry::fromXml(root(QStringLiteral(
            "<selectionEntry>"
            "<costs><cost name=\"a\"/><other/><cost name=\"b\"/></costs>"
            "<cost name=\"direct\"/>"
            "<profiles><profile name=\"p1\"/></profiles>"
            "<costs><cost name=\"c\"/></costs>"
            "<x><costs><cost name=\"deep\"/></costs></x>"
            "<modifiers><modifier type=\"m1\"><conditions><condition "
            "type=\"c1\"/></conditions></modifier></modifiers>"
            "<conditions><condition type=\"not-read\"/></conditions>"
            "<modifiers><modifier type=\"m2\"/></modifiers>"
            "<selectionEntries><selectionEntry name=\"child\"><selectionEntries><selectionEntry "
            "name=\"grandchild\"/></selectionEntries></selectionEntry></selectionEntries>"
            "</selectionEntry>")));
        QStringList costs;
        for (const auto& cost : entry->costs)
            costs << cost->name;
        // "a" and "b" come from the first costs container and "c" from the second; "direct" sits
        // outside any container and "deep" sits under <x>, so neither is read.
        QCOMPARE(costs, QStringList({"a", "b", "c"}));
        QCOMPARE(entry->modifiers.size(), 2);
        QCOMPARE(entry->modifiers[0]->type, QStringLiteral("m1"));
        // The modifier's own conditions container is read by the modifier itself, which gives it
        // exactly one condition.
        QCOMPARE(entry->modifiers[0]->conditions.size(), 1);
        QCOMPARE(entry->modifiers[1]->type, QStringLiteral("m2"));
        // Only the child is at the first level; the grandchild is reached through the child's own
        // list, so nesting is kept rather than flattened.
        QCOMPARE(entry->selectionEntries.size(), 1);
        QCOMPARE(entry->selectionEntries[0]->selectionEntries[0]->name, QStringLiteral("grandchild"));

        // The text of M holds a quote character; the two characteristics containers are joined in
        // order, so T comes second.
        const auto profile = Profile::fromXml(root(QStringLiteral(
            "<profile><characteristics><characteristic name=\"M\">6\"</characteristic></characteristics>"
            "<characteristics><characteristic name=\"T\">4</characteristic></characteristics></profile>")));
        QCOMPARE(profile->characteristics.size(), 2);
        QCOMPARE(profile->characteristics[1]->name, QStringLiteral("T"));

        // A modifier group's own nested modifier groups are not read.
        const auto group = ModifierGroup::fromXml(
            root(QStringLiteral("<modifierGroup><modifierGroups><modifierGroup><modifiers><modifier/></"
                                "modifiers></modifierGroup></modifierGroups>"
                                "<modifiers><modifier type=\"own\"/></modifiers></modifierGroup>")));
        // Only the "own" modifier is counted; the modifier inside the nested group is not lifted
        // up into the outer group.
        QCOMPARE(group->modifiers.size(), 1);

        // Info links inside an info group are dropped; nested groups are read.
        const auto info = InfoGroup::fromXml(root(QStringLiteral(
            "<infoGroup><infoLinks><infoLink/></infoLinks><infoGroups><infoGroup "
            "name=\"inner\"><profiles><profile/></profiles></infoGroup></infoGroups></infoGroup>")));
        QCOMPARE(info->infoGroups.size(), 1);
        // The inner group reads its own profiles container, giving one profile.
        QCOMPARE(info->infoGroups[0]->profiles.size(), 1);
    }

    // Where only the first container (or item) counts.
    void firstOnly() {
        // Unlike costs, repeats come from the first container only: values 1 and 2 are kept and
        // the 3 in the second container is dropped.
        const auto modifier = Modifier::fromXml(root(
            QStringLiteral("<modifier><repeats><repeat value=\"1\"/><repeat "
                           "value=\"2\"/></repeats><repeats><repeat value=\"3\"/></repeats></modifier>")));
        QVERIFY(modifier->repeats);
        QCOMPARE(modifier->repeats->size(), 2);
        QCOMPARE(modifier->repeats->at(1)->value, qint64(2));

        // Two categoryLinks containers, reused for four record types; each of them keeps only the
        // link from the first.
        const QString links =
            QStringLiteral("<categoryLinks><categoryLink name=\"first\"/></categoryLinks>"
                           "<categoryLinks><categoryLink name=\"second\"/></categoryLinks>");
        const auto entry =
            SelectionEntry::fromXml(root(QStringLiteral("<selectionEntry>%1</selectionEntry>").arg(links)));
        QCOMPARE(entry->categoryLinks->size(), 1);
        QCOMPARE(entry->categoryLinks->at(0)->name, QStringLiteral("first"));
        const auto group = SelectionEntryGroup::fromXml(
            root(QStringLiteral("<selectionEntryGroup>%1</selectionEntryGroup>").arg(links)));
        QCOMPARE(group->categoryLinks->size(), 1);
        const auto link = EntryLink::fromXml(root(QStringLiteral("<entryLink>%1</entryLink>").arg(links)));
        // For entry links and force entries the list is a plain list rather than an optional one,
        // so it is reached with a dot.
        QCOMPARE(link->categoryLinks.size(), 1);
        const ForceEntry force =
            ForceEntry::fromXml(root(QStringLiteral("<forceEntry>%1</forceEntry>").arg(links)));
        QCOMPARE(force.categoryLinks.size(), 1);

        const auto rule = Rule::fromXml(root(
            QStringLiteral("<rule><description>one</description><description>two</description></rule>")));
        // Only the first description element is read.
        QCOMPARE(rule->description, QStringLiteral("one"));

        // The single cost of an entry link: the first cost of the first costs.
        const auto emptyFirst = EntryLink::fromXml(
            root(QStringLiteral("<entryLink><costs/><costs><cost name=\"later\"/></costs></entryLink>")));
        // The first costs container is empty, so there is no single cost even though a later
        // container holds one; the costs list still gathers across all containers and so has one
        // item.
        QVERIFY(!emptyFirst->cost);
        QCOMPARE(emptyFirst->costs.size(), 1);
        const auto withCost = EntryLink::fromXml(
            root(QStringLiteral("<entryLink><costs><cost name=\"a\"/><cost name=\"b\"/></costs><costs><cost "
                                "name=\"c\"/></costs></entryLink>")));
        QCOMPARE(withCost->cost->name, QStringLiteral("a"));
        // The single cost is "a", while the list holds a, b and c from both containers.
        QCOMPARE(withCost->costs.size(), 3);
        // An element with no costs container at all gives no cost.
        QVERIFY(!parseCost(root(QStringLiteral("<entryLink/>"))));
    }

    // Optional lists: absent when their container is missing, empty when it is empty.
    void absentVersusEmpty() {
        QVERIFY(!SelectionEntry::fromXml(root(QStringLiteral("<selectionEntry/>")))->categoryLinks);
        const auto emptyLinks = SelectionEntry::fromXml(
            root(QStringLiteral("<selectionEntry><categoryLinks/></selectionEntry>")));
        QVERIFY(emptyLinks->categoryLinks && emptyLinks->categoryLinks->isEmpty());
        QVERIFY(!SelectionEntryGroup::fromXml(root(QStringLiteral("<selectionEntryGroup/>")))->categoryLinks);
        // An entry link's list is not optional, so with no container it comes back empty rather
        // than absent.
        QVERIFY(EntryLink::fromXml(root(QStringLiteral("<entryLink/>")))->categoryLinks.isEmpty());
        QVERIFY(!parseCategoryLinks(root(QStringLiteral("<selectionEntry/>"))));

        const auto emptyRepeats = Modifier::fromXml(root(QStringLiteral("<modifier><repeats/></modifier>")));
        QVERIFY(emptyRepeats->repeats && emptyRepeats->repeats->isEmpty());

        // Read with one argument, a rule has modifierGroups even with no container; with true as
        // the second argument they come back absent even when the snippet has one, matching the
        // catalogue's shared rules.
        QVERIFY(Rule::fromXml(root(QStringLiteral("<rule/>")))->modifierGroups);
        const auto shared = Rule::fromXml(
            root(QStringLiteral("<rule><modifierGroups><modifierGroup/></modifierGroups></rule>")), true);
        QVERIFY(!shared->modifierGroups);

        // Containers: shared groups and info groups are absent when there are no items.
        for (const QString& body :
             {QString(), QStringLiteral("<sharedSelectionEntryGroups/><sharedInfoGroups/>")}) {
            const auto catalogue =
                CatalogueParser::parseCatalogue(QStringLiteral("<catalogue>%1</catalogue>").arg(body));
            QVERIFY(!catalogue->sharedSelectionEntryGroups);
            QVERIFY(!catalogue->sharedInfoGroups);
            QVERIFY(catalogue->sharedSelectionEntries.isEmpty());
            // Kept in scope around parseGameSystem, as in forceEntries, where the lines it records
            // are checked.
            RecordingConsole console;
            const auto system =
                GameSystemParser::parseGameSystem(QStringLiteral("<gameSystem>%1</gameSystem>").arg(body));
            QVERIFY(!system->sharedSelectionEntryGroups);
            QVERIFY(system->forceEntries.isEmpty());
        }
    }

    // Text content: all text and CDATA below the element, untrimmed.
    void textContent_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, untrimmed") << "<rule><description>  two  words </description></rule>"
                                          << "  two  words ";
        QTest::newRow("blanks only") << "<rule><description>   </description></rule>"
                                     << "   ";
        QTest::newRow("CDATA") << "<rule><description><![CDATA[a <b> & c]]></description></rule>"
                               << "a <b> & c";
        // Text around the CDATA section is joined in order: " x " then "y" then " " gives " x y ".
        QTest::newRow("text around CDATA") << "<rule><description> x <![CDATA[y]]> </description></rule>"
                                           << " x y ";
        // Text inside nested elements is kept and only their tags are dropped.
        QTest::newRow("embedded element")
            << "<rule><description>A <b>bold</b> <i>it</i>.</description></rule>"
            << "A bold it.";
        // The comment is removed but the blanks on both sides stay, so "a " and " b" give "a  b".
        QTest::newRow("comment skipped") << "<rule><description>a <!-- c --> b</description></rule>"
                                         << "a  b";
        QTest::newRow("entities") << "<rule><description>&lt;&amp;&#x41;</description></rule>"
                                  << "<&A";
        // The XML parser turns CR LF into a single LF before the reader sees it.
        QTest::newRow("line ends normalised") << "<rule><description>a\r\nb</description></rule>"
                                              << "a\nb";
        QTest::newRow("missing") << "<rule/>"
                                 << "";
        // A missing description and an empty one both give the empty text.
        QTest::newRow("empty") << "<rule><description/></rule>"
                               << "";
    }
    void textContent() {
        QFETCH(QString, xml);
        QFETCH(QString, expected);
        QCOMPARE(Rule::fromXml(root(xml))->description, expected);
        // Reuses each row as a characteristic: the rule wrapper becomes profile, characteristics
        // and characteristic, and the description tags are removed, so
        // "<rule><description>x</description></rule>" becomes
        // "<profile><characteristics><characteristic>x</characteristic></characteristics></profile>"
        // and must give the same text.
        QString characteristic = xml;
        characteristic.replace("<rule>", "<profile><characteristics><characteristic>")
            .replace("</rule>", "</characteristic></characteristics></profile>")
            .replace("<description>", "")
            .replace("</description>", "")
            .replace("<description/>", "");
        // "<rule/>" does not contain "<rule>", so the rewrite leaves it unchanged and there is no
        // characteristic to check.
        if (xml != QLatin1String("<rule/>")) {
            const auto profile = Profile::fromXml(root(characteristic));
            QCOMPARE(profile->characteristics.at(0)->value, expected);
        }
    }

    // Names are matched as written: a prefixed document matches none of them.
    void prefixedNamesAreNotResolved() {
        const auto catalogue = CatalogueParser::parseCatalogue(
            QStringLiteral("<c:catalogue xmlns:c=\"urn:x\" "
                           "id=\"i\"><c:sharedSelectionEntries><c:selectionEntry/></c:sharedSelectionEntries>"
                           "<c:catalogueLinks><c:catalogueLink/></c:catalogueLinks></c:catalogue>"));
        // The id attribute carries no prefix, so it is still read even though the prefixed
        // elements around it are not.
        QCOMPARE(catalogue->id, QStringLiteral("i"));
        QVERIFY(catalogue->sharedSelectionEntries.isEmpty());
        QVERIFY(catalogue->catalogueLinks.isEmpty());
        QVERIFY(!catalogue->sharedSelectionEntryGroups);
        QVERIFY(!catalogue->sharedInfoGroups);
        // A default namespace (no prefixes) matches the plain names.
        const auto plain = CatalogueParser::parseCatalogue(
            QStringLiteral("<catalogue "
                           "xmlns=\"urn:x\"><sharedSelectionEntries><selectionEntry/></"
                           "sharedSelectionEntries></catalogue>"));
        QCOMPARE(plain->sharedSelectionEntries.size(), 1);
    }

    // In a catalogue, rules under sharedRules lose their modifier groups while rules under rules
    // keep them, shared profiles and their characteristics lose isModified, a selection entry
    // written outside its container is not counted, and the two sharedSelectionEntries containers
    // are joined.
    void catalogueSharedForms() {
        const auto catalogue = CatalogueParser::parseCatalogue(QStringLiteral(
            "<catalogue>"
            "<sharedRules><rule "
            "name=\"s\"><modifierGroups><modifierGroup/></modifierGroups></rule></sharedRules>"
            "<rules><rule name=\"r\"><modifierGroups><modifierGroup/></modifierGroups></rule></rules>"
            "<sharedProfiles><profile isModified=\"true\"><characteristics><characteristic "
            "isModified=\"true\">1</characteristic></characteristics></profile></sharedProfiles>"
            "<selectionEntry name=\"outside its container\"/>"
            "<sharedSelectionEntries><selectionEntry name=\"a\"/></sharedSelectionEntries>"
            "<sharedSelectionEntries><selectionEntry name=\"b\"/></sharedSelectionEntries>"
            "</catalogue>"));
        QVERIFY(!catalogue->sharedRules.at(0)->modifierGroups);
        QCOMPARE(catalogue->rules.at(0)->modifierGroups->size(), 1);
        QVERIFY(!catalogue->sharedProfiles.at(0)->isModified);
        QVERIFY(!catalogue->sharedProfiles.at(0)->characteristics.at(0)->isModified);
        QCOMPARE(catalogue->sharedSelectionEntries.size(), 2);
        QCOMPARE(catalogue->sharedSelectionEntries.at(1)->name, QStringLiteral("b"));
        // Entry profiles keep isModified.
        QVERIFY(Profile::fromXml(root(QStringLiteral("<profile isModified=\"true\"/>")))->isModified);
    }

    void forceEntries() {
        RecordingConsole console;
        const QString text =
            QStringLiteral("<gameSystem><forceEntries><forceEntry id=\"f\" "
                           "name=\"Army\"><forceEntries><forceEntry id=\"nested\"/></forceEntries>"
                           "</forceEntry></forceEntries><forceEntries><forceEntry id=\"g\" "
                           "name=\"Other\"/></forceEntries></gameSystem>");
        // The same text is parsed twice, so two separate records must compare equal and hash
        // equal.
        const auto first = GameSystemParser::parseGameSystem(text);
        const auto second = GameSystemParser::parseGameSystem(text);
        // Two entries, one from each top-level container; the force entry nested inside the first
        // is not counted among them.
        QCOMPARE(first->forceEntries.size(), 2);
        QVERIFY(first->forceEntries.at(1).categoryLinks.isEmpty());
        QVERIFY(first->forceEntries.at(0) == second->forceEntries.at(0));
        QCOMPARE(qHash(first->forceEntries.at(0)), qHash(second->forceEntries.at(0)));
        // Entries that differ only in their second initialiser are not equal, so equality looks
        // past the first field.
        QVERIFY(!(ForceEntry{"f", "Army", {}} == ForceEntry{"f", "Other", {}}));
        QVERIFY(console.lines.contains(QStringLiteral("Found forceEntries: 2")));
    }

    // copyWith shares every list it is not given; deepCopy gives a profile
    // whose characteristics can change without touching the original.
    void copies() {
        // The entry has a category link, a cost and a modifier, so that copyWith can be checked
        // for sharing each list.
        const auto entry = SelectionEntry::fromXml(root(QStringLiteral(
            "<selectionEntry id=\"e\" name=\"Unit\"><categoryLinks><categoryLink/></categoryLinks>"
            "<costs><cost value=\"5\"/></costs><modifiers><modifier/></modifiers></selectionEntry>")));
        // copyWith takes designated initialisers; each field left out is taken from the original,
        // and the original itself is not changed.
        const auto renamed =
            entry->copyWith({.name = QStringLiteral("Renamed"), .entryLinkid = QStringLiteral("l")});
        QCOMPARE(renamed->name, QStringLiteral("Renamed"));
        QCOMPARE(renamed->entryLinkid, QStringLiteral("l"));
        QCOMPARE(renamed->id, QStringLiteral("e"));
        QCOMPARE(entry->name, QStringLiteral("Unit"));
        // The copy points at the very same list data, so no list is duplicated.
        QVERIFY(renamed->costs.constData() == entry->costs.constData()); // the same list
        QVERIFY(renamed->modifiers.constData() == entry->modifiers.constData());
        QVERIFY(renamed->categoryLinks->constData() == entry->categoryLinks->constData());

        const auto group = SelectionEntryGroup::fromXml(
            root(QStringLiteral("<selectionEntryGroup "
                                "defaultSelectionEntryId=\"d\"><categoryLinks><categoryLink/></"
                                "categoryLinks></selectionEntryGroup>")));
        // Only the selection entries are replaced; the default entry id and the category links are
        // kept from the group copied.
        const auto regrouped = group->copyWith({.selectionEntries = SharedList<SelectionEntry>{entry}});
        QCOMPARE(regrouped->selectionEntries.size(), 1);
        QCOMPARE(regrouped->defaultSelectionEntryId, QStringLiteral("d"));
        QCOMPARE(regrouped->categoryLinks->size(), 1);

        const auto constraint =
            Constraint::fromXml(root(QStringLiteral("<constraint type=\"max\" value=\"3\" id=\"c\"/>")));
        // The copy holds 5 while the original keeps 3, and the id is carried over.
        const auto changed = constraint->copyWith({.value = 5});
        QCOMPARE(changed->value, qint64(5));
        QCOMPARE(changed->id, QStringLiteral("c"));
        QCOMPARE(constraint->value, qint64(3));

        const auto profile = Profile::fromXml(
            root(QStringLiteral("<profile name=\"P\" isModified=\"true\"><characteristics><characteristic "
                                "name=\"T\" isModified=\"true\">4</characteristic>"
                                "</characteristics><modifiers><modifier/></modifiers></profile>")));
        // deepCopy clears isModified on the profile and its characteristics, makes new
        // characteristic objects with the same text, and keeps the very same modifier objects.
        const auto deep = profile->deepCopy();
        QVERIFY(!deep->isModified);
        QVERIFY(!deep->characteristics[0]->isModified);
        QCOMPARE(deep->characteristics[0]->value, QStringLiteral("4"));
        QVERIFY(deep->modifiers.at(0) == profile->modifiers.at(0));
        // The characteristic is a new object, so writing its value leaves the original at "4".
        deep->characteristics[0]->value = QStringLiteral("5");
        QCOMPARE(profile->characteristics[0]->value, QStringLiteral("4"));

        // copyWith shares the characteristic objects, so writing "6" through the copy changes the
        // original too.
        const auto shallow = profile->copyWith({.name = QStringLiteral("Q")});
        shallow->characteristics[0]->value = QStringLiteral("6");
        QCOMPARE(profile->characteristics[0]->value, QStringLiteral("6"));
        QVERIFY(shallow->isModified); // taken from the profile copied
    }

    void toJson() {
        const auto link = CategoryLink::fromXml(
            root(QStringLiteral("<categoryLink targetId=\"t\" id=\"i\" primary=\"true\" name=\"n\"/>")));
        // The expected strings fix the order of keys as well as their values.
        QCOMPARE(QString::fromStdString(link->toJson().dump()),
                 QStringLiteral(R"({"targetId":"t","id":"i","primary":true,"name":"n"})"));
        const auto cost =
            Cost::fromXml(root(QStringLiteral("<cost name=\"pts\" typeId=\"x\" value=\"10\"/>")));
        // The cost's value comes out as the string "10", not as a number.
        QCOMPARE(QString::fromStdString(cost->toJson().dump()),
                 QStringLiteral(R"({"name":"pts","typeId":"x","value":"10"})"));
        const auto characteristic = Characteristic::fromXml(
            root(QStringLiteral("<characteristic name=\"A\" typeId=\"t\">2</characteristic>")));
        // A characteristic always writes isModified, here false.
        QCOMPARE(QString::fromStdString(characteristic->toJson().dump()),
                 QStringLiteral(R"({"name":"A","typeId":"t","value":"2","isModified":false})"));
        const auto category = CategoryEntry::fromXml(root(QStringLiteral(
            "<categoryEntry id=\"c\" name=\"HQ\"><modifiers><modifier/></modifiers></categoryEntry>")));
        // The modifiers are left out and hidden is written as false.
        QCOMPARE(QString::fromStdString(category->toJson().dump()),
                 QStringLiteral(R"({"id":"c","name":"HQ","hidden":false})"));
    }
};

// Gives the test a main function with a non-GUI application; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestGameDataRecords)
#include "tst_game_data_records.moc"
