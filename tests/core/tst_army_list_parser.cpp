// The roster file: the writer's exact layout, reading back, line lists, and
// bad input.

#include "parsers/army_list_parser.h"

#include "test_support.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Builds a profile of type "Unit" whose characteristics all share the type id "ct1" and start
// unmodified. An empty value list gives a profile with no characteristics.
std::shared_ptr<Profile> profile(const QString& id, const QString& name,
                                 const QList<std::pair<QString, QString>>& values) {
    auto p = std::make_shared<Profile>();
    p->id = id;
    p->name = name;
    p->typeName = QStringLiteral("Unit");
    p->typeId = QStringLiteral("pt1");
    for (const auto& [characteristic, value] : values)
        p->characteristics.append(
            std::make_shared<Characteristic>(Characteristic{characteristic, "ct1", value, false}));
    return p;
}

// Returns a rule with only the id, name and description set. The empty description used in
// workedExample is what the reader turns into "...".
Shared<Rule> rule(const QString& id, const QString& name, const QString& description) {
    auto r = std::make_shared<Rule>();
    r->id = id;
    r->name = name;
    r->description = description;
    return r;
}

// The roster of the worked example of the file format.
ArmyList workedExample() {
    // The roster, selection and cost ids are fixed strings rather than generated ones, because the
    // written file is compared byte for byte with the fixture.
    auto force = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"), QString(),
                                         QStringLiteral("Example Faction"), QString());
    auto unit = std::make_unique<Selection>(QStringLiteral("m1x7q3cd-0b-7r"), QStringLiteral("Scout Squad"),
                                            QStringLiteral("l1::e1"), 1);
    unit->type = QStringLiteral("unit");
    unit->setCounter(QStringLiteral("Wounds"), 2);
    unit->categories = QList<Category>{Category{true, "ce1", "c1", "Infantry", {}, {}}};
    unit->profiles = ProfileList{profile("p1", "Scout Squad", {{"T", "4"}})};
    unit->rules = SharedList<Rule>{rule("r1", "Scouts", "")};
    unit->costs = SharedList<Cost>{std::make_shared<const Cost>(Cost{"pts", "51b2-306e-1021-d207", "90"})};
    force->appendSelection(std::move(unit));
    ArmyList list(QStringLiteral("m1x7q2ab-3k-9z"), QStringLiteral("Patrol"),
                  QStringLiteral("sys-352e-adc2-7639-d6a9"), {force});
    list.gameSystemName = QStringLiteral("example-system_main");
    list.catalogue = QStringLiteral("Example Faction");
    list.points = 90;
    // The two notes and then the roster counter are inserted in this order, which the written file
    // keeps.
    list.setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold the centre"));
    list.setNamedNote(QStringLiteral("Reminder"), QStringLiteral("Bring dice"));
    list.setCounter(QStringLiteral("Command Points"), 3);
    return list;
}

// The worked example with more in it: a detachment, a child selection, a
// selection with every optional field absent, game-data extras that the file
// does not store, and a cost limit.
ArmyList richRoster() {
    ArmyList list = workedExample();
    list.gameSystemRevision = QStringLiteral("118");
    list.battleScribeVersion = QStringLiteral("2.03");
    list.costLimits.append(CostLimit{"cl", "pts", "2000"});
    // The flag is switched off to show that the roster read back has it on again, since the file
    // does not store it.
    list.configuration.flag = false;
    const auto& force = list.forces().first();
    // The detachment goes in front so it is the first "Detachment" selection; its first child
    // gives the summary's detachment.
    Selection* detachment = force->insertSelection(
        0, std::make_unique<Selection>(QStringLiteral("d1"), QStringLiteral("Detachment"),
                                       QStringLiteral("::det"), 1));
    detachment->appendSelection(std::make_unique<Selection>(
        QStringLiteral("d2"), QStringLiteral("Gladius Task Force"), QStringLiteral("::det::g"), 1));
    // back() is taken before "Bare" is appended, so it still points at the scout unit.
    Selection* unit = force->selections().back().get();
    unit->notes = QStringLiteral("line one\nline two");
    unit->attached = QStringLiteral("d1");
    unit->deployed = true;
    unit->publicationId = QStringLiteral("pub");
    unit->page = QStringLiteral("12");
    unit->infoLinks = SharedList<InfoLink>{std::make_shared<const InfoLink>()};
    unit->isHidden = true;
    unit->constraints = SharedList<Constraint>{
        std::make_shared<const Constraint>(Constraint{"max", 1, "selections", "parent", false, "c", false})};
    (*unit->categories)[0].rules.append(rule("cr", "Category rule", "x"));
    (*unit->profiles)[0]->modifiers.append(std::make_shared<const Modifier>());
    (*unit->profiles)[0]->isModified = true;
    (*unit->profiles)[0]->characteristics.append(
        std::make_shared<Characteristic>(Characteristic{"Sv", "ct2", "  3+   or\tbetter \n", true}));
    unit->rules->append(rule("r2", "Spaced", "  Move   six\ninches  "));
    // A child with number 5 and a group id checks that nested selections and both fields survive a
    // save.
    Selection* model = unit->appendSelection(std::make_unique<Selection>(
        QStringLiteral("m1"), QStringLiteral("Scout"), QStringLiteral("l1::e1::e2"), 5));
    model->entryGroupId = QStringLiteral("g1");
    // Bare sets no optional field, so reading it back shows what the reader fills in for absent
    // data.
    force->appendSelection(std::make_unique<Selection>(QStringLiteral("bare"), QStringLiteral("Bare"),
                                                       QStringLiteral("::b"), 2));
    return list;
}

// Looks only among the first force's top-level selections and throws when nothing matches, so a
// test fails loudly instead of using a missing reference.
const Selection& selectionNamed(const ArmyList& list, const QString& name) {
    for (const auto& selection : list.forces().first()->selections()) {
        if (selection->name == name)
            return *selection;
    }
    throw AppException(QStringLiteral("no selection ") + name);
}

// Runs a standard stream reader over the whole text; any well-formedness error stops it, and the
// reader's message is handed back for the failure report.
bool wellFormed(const QString& xml, QString* problem = nullptr) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (problem)
        *problem = reader.errorString();
    return !reader.hasError();
}

// Wraps selection markup in a minimal roster with one force named "F", putting the given
// attributes on the root element.
QString rosterText(const QString& rosterAttributes, const QString& body = QString()) {
    return QStringLiteral(
               "<roster %1><forces><force name=\"F\"><selections>%2</selections></force></forces></roster>")
        .arg(rosterAttributes, body);
}

// A roster whose first unit holds `levels` selections nested one in the
// other (the unit is level 1); the innermost has one rule when asked.
ArmyList nestedRoster(int levels, bool ruleInside) {
    auto force = std::make_shared<Force>(QStringLiteral("f1"), QStringLiteral("Army Roster"), QString(),
                                         QStringLiteral("Example Faction"), QString());
    Selection* current = force->appendSelection(
        std::make_unique<Selection>(QStringLiteral("s1"), QStringLiteral("Level 1"), QStringLiteral("e"), 1));
    // Each pass nests the next level inside the previous one, so the unit is level 1 and the
    // deepest selection is level `levels`; all levels share the entry id "e".
    for (int level = 2; level <= levels; ++level)
        current = current->appendSelection(std::make_unique<Selection>(
            QStringLiteral("s%1").arg(level), QStringLiteral("Level %1").arg(level), QStringLiteral("e"), 1));
    // The rule sits on the innermost selection. It adds rules, rule and description elements below
    // it and, in nestedText, a text node one level deeper.
    if (ruleInside)
        current->rules = SharedList<Rule>{rule(QStringLiteral("r"), QStringLiteral("R"), QString())};
    return ArmyList(QStringLiteral("deep"), QStringLiteral("Deep"), QStringLiteral("sys"), {force});
}

// The same nesting in a hand-written file.
QString nestedText(int levels, bool ruleInside) {
    // Depths: roster 1, forces 2, force 3, selections 4. Level n's selection is at 2n+3 and its
    // selections at 2n+4, so 126 bare levels reach exactly 256.
    QString text = QStringLiteral("<roster id=\"deep\" name=\"Deep\"><forces><force><selections>");
    for (int level = 1; level <= levels; ++level)
        text += QStringLiteral("<selection id=\"s%1\" name=\"Level %1\" entryId=\"e\">").arg(level) +
                (level == levels && ruleInside
                     ? QStringLiteral("<rules><rule id=\"r\" name=\"R\"><description>...</description></rule></rules>")
                     : QString()) +
                (level == levels ? QStringLiteral("<selections/>") : QStringLiteral("<selections>"));
    // Closes in reverse order. The innermost selections element is already self-closed, so that
    // level closes only its selection, while each outer level closes selections and then
    // selection.
    for (int level = levels; level >= 1; --level)
        text += level == levels ? QStringLiteral("</selection>") : QStringLiteral("</selections></selection>");
    return text + QStringLiteral("</selections></force></forces></roster>");
}

// Counts the roster notes, the roster counters and the counters on each force's top-level
// selections; counters on nested selections are not counted.
int namedEntries(const ArmyList& list) {
    int count = (list.notes ? int(list.notes->size()) : 0) + (list.counters ? int(list.counters->size()) : 0);
    for (const auto& force : list.forces()) {
        for (const auto& selection : force->selections())
            count += selection->counters ? int(selection->counters->size()) : 0;
    }
    return count;
}

} // namespace

class TestArmyListParser : public QObject {
    Q_OBJECT
private slots:
    void workedExampleIsWrittenByteForByte() {
        QFile golden(fixturesDir() + QStringLiteral("/roster/worked_example.xml"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QByteArray expected = golden.readAll();
        const QByteArray written = ArmyListParser::generateXml(workedExample()).toUtf8();
        // On a mismatch the texts are compared line by line first, so the failure names the first
        // differing line instead of printing two whole files.
        if (written != expected) {
            const QList<QByteArray> a = written.split('\n');
            const QList<QByteArray> b = expected.split('\n');
            for (int i = 0; i < std::max(a.size(), b.size()); ++i)
                QCOMPARE(a.value(i), b.value(i));
        }
        QCOMPARE(written, expected);
    }

    // What a roster looks like after it is written and read back.
    void roundTrip_data() {
        QTest::addColumn<QString>("aspect");
        // Each aspect is its own row so a failure names the property that broke; every row writes
        // and reads a fresh richRoster.
        for (const char* aspect :
             {"unchanged fields", "absent texts read as empty", "absent deployed reads as false",
              "absent lists read as empty", "constraints are not written",
              "modifiers and category extras are not written", "empty description reads as dots",
              "texts are trimmed and collapsed", "extras are absent", "notes and counters keep order",
              "summary matches", "child selections"})
            QTest::newRow(aspect) << QString::fromLatin1(aspect);
    }
    void roundTrip() {
        QFETCH(QString, aspect);
        const ArmyList original = richRoster();
        const QString xml = ArmyListParser::generateXml(original);
        // The text just written is read back, so every check below sees both what the writer keeps
        // and what the reader fills in.
        const ArmyList read = ArmyListParser::parseArmyList(xml);
        const Selection& unit = selectionNamed(read, QStringLiteral("Scout Squad"));
        const Selection& bare = selectionNamed(read, QStringLiteral("Bare"));

        if (aspect == "unchanged fields") {
            QCOMPARE(read.id, original.id);
            QCOMPARE(read.name, original.name);
            QCOMPARE(read.gameSystemId, original.gameSystemId);
            QCOMPARE(read.gameSystemName, original.gameSystemName);
            // The revision and version come from richRoster, not from the worked example.
            QCOMPARE(read.gameSystemRevision, QStringLiteral("118"));
            QCOMPARE(read.battleScribeVersion, QStringLiteral("2.03"));
            QCOMPARE(read.catalogue, original.catalogue);
            QCOMPARE(read.points, original.points);
            QCOMPARE(read.costLimits.size(), 1);
            QCOMPARE(read.costLimits[0].value, QStringLiteral("2000"));
            QCOMPARE(read.forces().size(), 1);
            const Force& force = *read.forces().first();
            QCOMPARE(force.id, QStringLiteral("f1"));
            QCOMPARE(force.catalogueName, QStringLiteral("Example Faction"));
            // The three top-level selections: the detachment, the scout unit and Bare.
            QCOMPARE(force.selections().size(), size_t(3));
            QCOMPARE(unit.id, QStringLiteral("m1x7q3cd-0b-7r"));
            QCOMPARE(unit.entryId, QStringLiteral("l1::e1"));
            QCOMPARE(bare.number, int64_t(2));
            QCOMPARE(unit.notes.value_or(""), QStringLiteral("line one\nline two"));
            QCOMPARE(unit.attached.value_or(""), QStringLiteral("d1"));
            QCOMPARE(unit.deployed, std::optional<bool>(true));
        } else if (aspect == "absent texts read as empty") {
            // Bare set none of these, yet each reads back present and empty rather than absent.
            QVERIFY(bare.type && bare.type->isEmpty());
            QVERIFY(bare.entryGroupId && bare.entryGroupId->isEmpty());
            QVERIFY(bare.notes && bare.notes->isEmpty());
            QVERIFY(bare.attached && bare.attached->isEmpty());
        } else if (aspect == "absent deployed reads as false") {
            // A missing deployed attribute reads as false rather than absent.
            QCOMPARE(bare.deployed, std::optional<bool>(false));
        } else if (aspect == "absent lists read as empty") {
            QVERIFY(bare.categories && bare.categories->isEmpty());
            QVERIFY(bare.profiles && bare.profiles->isEmpty());
            // Lists likewise read back as empty, but the counters stay absent.
            QVERIFY(bare.hasSelections() && bare.selections().empty());
            QVERIFY(bare.costs && bare.costs->isEmpty());
            QVERIFY(bare.rules && bare.rules->isEmpty());
            QVERIFY(!bare.counters);
        } else if (aspect == "constraints are not written") {
            // No constraint markup is written at all, yet the reader gives the unit an empty
            // constraint list.
            QVERIFY(!xml.contains(QStringLiteral("constraint")));
            QVERIFY(unit.constraints && unit.constraints->isEmpty());
        } else if (aspect == "modifiers and category extras are not written") {
            // Modifiers, modifier groups and category rules are lost in writing. The modified
            // flags of the profile and of the second characteristic survive, and the first
            // characteristic's flag stays off.
            QVERIFY(unit.profiles->at(0)->modifiers.isEmpty());
            QVERIFY(unit.profiles->at(0)->modifierGroups.isEmpty());
            QVERIFY(unit.categories->at(0).rules.isEmpty());
            QVERIFY(unit.rules->at(0)->modifiers.isEmpty());
            QVERIFY(unit.profiles->at(0)->isModified);
            QVERIFY(unit.profiles->at(0)->characteristics.at(1)->isModified);
            QVERIFY(!unit.profiles->at(0)->characteristics.at(0)->isModified);
        } else if (aspect == "empty description reads as dots") {
            // The scout rule's empty description comes back as three dots.
            QCOMPARE(unit.rules->at(0)->description, QStringLiteral("..."));
        } else if (aspect == "texts are trimmed and collapsed") {
            // Inner runs of blanks, tabs and line feeds collapse to one space, and the ends are
            // trimmed.
            QCOMPARE(unit.profiles->at(0)->characteristics.at(1)->value, QStringLiteral("3+ or better"));
            QCOMPARE(unit.rules->at(1)->description, QStringLiteral("Move six inches"));
        } else if (aspect == "extras are absent") {
            // The publication, page, info links and hidden flag are not stored, so they read back
            // absent. configuration.flag reads as true even though richRoster set it false.
            QVERIFY(!unit.publicationId && !unit.page && !unit.infoLinks && !unit.isHidden);
            QVERIFY(read.configuration.flag);
        } else if (aspect == "notes and counters keep order") {
            // The entries lists compare order as well as content.
            QCOMPARE(read.notes->entries(), original.notes->entries());
            QCOMPARE(read.counters->entries(), original.counters->entries());
            QCOMPARE(unit.counters->entries(), selectionNamed(original, "Scout Squad").counters->entries());
        } else if (aspect == "summary matches") {
            // The summary read straight from the text must match the one derived from the full
            // roster, including the detachment taken from the first "Detachment" selection's
            // child.
            const ArmyListMetadata summary = ArmyListParser::parseMetadataOnly(xml);
            const ArmyListMetadata expected = ArmyListMetadata::fromArmyList(original);
            QCOMPARE(QString::fromStdString(summary.toJson().dump()),
                     QString::fromStdString(expected.toJson().dump()));
            QCOMPARE(summary.detachment.value_or(""), QStringLiteral("Gladius Task Force"));
            QCOMPARE(summary.forceName.value_or(""), QStringLiteral("Army Roster"));
        } else if (aspect == "child selections") {
            QCOMPARE(unit.selections().size(), size_t(1));
            const Selection& model = *unit.selections().front();
            // The child's parent pointer is set to the unit that was read.
            QCOMPARE(model.parent(), &unit);
            QCOMPARE(model.number, int64_t(5));
            QCOMPARE(model.entryGroupId.value_or(""), QStringLiteral("g1"));
            QCOMPARE(read.detachment().value_or(""), QStringLiteral("Gladius Task Force"));
        } else {
            // Fails any row added in the _data function without a matching branch here.
            QFAIL("unknown aspect");
        }
    }

    void layoutRules() {
        // A roster with no forces and an empty, but present, note map.
        ArmyList empty(QStringLiteral("r"), QStringLiteral("Empty"), QStringLiteral("sys"));
        empty.notes = NoteMap();
        const QString xml = ArmyListParser::generateXml(empty);
        // The empty note map writes no notes attribute. Empty text fields still appear as empty
        // attributes and the empty lists as self-closed elements, with two-space indentation and
        // no final line feed.
        QCOMPARE(xml, QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<roster id=\"r\" name=\"Empty\" gameSystemId=\"sys\" gameSystemName=\"\" "
                          "gameSystemRevision=\"\" battleScribeVersion=\"\" catalogue=\"\" points=\"0\">\n"
                          "  <forces/>\n  <costLimits/>\n</roster>"));
        QVERIFY(ArmyListParser::parseArmyList(xml).forces().isEmpty());

        ArmyList list = workedExample();
        // Negative points are written as they are.
        list.points = -5;
        Selection& unit = *list.forces().first()->selections().front();
        // Categories, rules and costs reset to absent are still written as self-closed elements,
        // in the order categories, profiles, rules, selections, costs.
        unit.categories.reset();
        unit.profiles.reset();
        unit.rules.reset();
        unit.costs.reset();
        unit.counters.reset();
        // An empty characteristic value is written as an open and close tag pair, not as a
        // self-closed element.
        unit.profiles = ProfileList{profile("p", "P", {{"A", ""}})};
        const QString plain = ArmyListParser::generateXml(list);
        QVERIFY(plain.contains(QStringLiteral(" points=\"-5\"")));
        QVERIFY(
            plain.contains(QStringLiteral("type=\"unit\">\n          <categories/>\n          <profiles>")));
        QVERIFY(
            plain.contains(QStringLiteral("<characteristic name=\"A\" typeId=\"ct1\"></characteristic>")));
        QVERIFY(plain.contains(QStringLiteral("</profiles>\n          <rules/>\n          <selections/>\n    "
                                              "      <costs/>\n        </selection>")));
        // Nothing here is marked modified and no isModified text appears. No detachment attribute
        // is written either, since the roster has no detachment selection.
        QVERIFY(!plain.contains(QStringLiteral("isModified")));
        QVERIFY(!plain.contains(QStringLiteral("detachment=")));
    }

    void escaping() {
        ArmyList list = workedExample();
        // Attributes escape &, < and the double quote, but leave > and the apostrophe as they are.
        list.name = QStringLiteral("Salt & <Pepper> \"quoted\" 'apostrophe'");
        Selection& unit = *list.forces().first()->selections().front();
        // A line feed, carriage return or tab in an attribute becomes a character reference, so
        // XML attribute normalization does not turn it into a space.
        unit.notes = QStringLiteral("first\nsecond\r\tend");
        // In element text only the > of "]]>" is escaped; the plain > before e stays.
        unit.rules = SharedList<Rule>{rule("r", "R", "a ]]> b & c < d > e")};
        const QString xml = ArmyListParser::generateXml(list);
        QVERIFY(
            xml.contains(QStringLiteral("name=\"Salt &amp; &lt;Pepper> &quot;quoted&quot; 'apostrophe'\"")));
        QVERIFY(xml.contains(QStringLiteral("notes=\"first&#xA;second&#xD;&#x9;end\"")));
        QVERIFY(xml.contains(QStringLiteral("<description>a ]]&gt; b &amp; c &lt; d > e</description>")));
        // Reading back restores all three strings exactly.
        const ArmyList read = ArmyListParser::parseArmyList(xml);
        QCOMPARE(read.name, list.name);
        QCOMPARE(read.forces().first()->selections().front()->notes.value_or(""),
                 QStringLiteral("first\nsecond\r\tend"));
        QCOMPARE(read.forces().first()->selections().front()->rules->at(0)->description,
                 QStringLiteral("a ]]> b & c < d > e"));
    }

    // Every file the writer makes is well-formed XML for a standard parser,
    // whatever the names hold; characters XML forbids are left out.
    void alwaysWellFormed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("readBack");
        // The emoji is a surrogate pair in UTF-16 and must survive unchanged, unlike the lone
        // surrogates below.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("emoji") << "Squad " + emoji << "Squad " + emoji;
        // Control characters that XML 1.0 forbids are dropped, leaving "ab".
        QTest::newRow("C0 controls") << QString("a") + QChar(0x1) + QChar(0x8) + QChar(0xB) + QChar(0xC) +
                                            QChar(0x1F) + "b"
                                     << "ab";
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                             << "ab";
        // C1 characters are allowed in XML 1.0 and are written through unchanged.
        QTest::newRow("C1 controls") << QString("a") + QChar(0x7F) + QChar(0x85) + QChar(0x9F) + "b"
                                     << QString("a") + QChar(0x7F) + QChar(0x85) + QChar(0x9F) + "b";
        // A high and a low surrogate that are not adjacent form no pair, so both are dropped.
        QTest::newRow("lone surrogates") << QString("a") + QChar(0xD83D) + "b" + QChar(0xDE00) << "ab";
        // U+FFFE and U+FFFF are not XML characters and are dropped.
        QTest::newRow("non-characters") << QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + "b"
                                        << "ab";
        // The three control characters XML allows stay in names and notes.
        QTest::newRow("tab, line feed, carriage return") << "a\tb\nc\rd"
                                                         << "a\tb\nc\rd";
    }
    void alwaysWellFormed() {
        QFETCH(QString, name);
        QFETCH(QString, readBack);
        ArmyList list = workedExample();
        // The same string goes into every place it can be written: roster name, unit name, unit
        // notes, a counter name, a characteristic value, and a note's name and text.
        list.name = name;
        Selection& unit = *list.forces().first()->selections().front();
        unit.name = name;
        unit.notes = name;
        // setCounter creates the map so the raw insert below can add the odd name.
        unit.setCounter(QStringLiteral("Counter"), 1);
        unit.counters->insert(name, 2);
        (*unit.profiles)[0]->characteristics[0]->value = name;
        list.notes->insert(name, name);
        const QString xml = ArmyListParser::generateXml(list);
        QString problem;
        // The problem string is the reader's error message, shown when the text is not
        // well-formed.
        QVERIFY2(wellFormed(xml, &problem), qPrintable(problem));
        const ArmyList read = ArmyListParser::parseArmyList(xml);
        // Only the roster name and unit notes are compared; the other places merely have to keep
        // the file well-formed.
        QCOMPARE(read.name, readBack);
        QCOMPARE(read.forces().first()->selections().front()->notes.value_or(""), readBack);
    }

    void noteLines_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        // A null attribute gives no map. The older form, text without "::", becomes one "General
        // Notes" entry whose text is not trimmed.
        QTest::newRow("missing") << QString() << QStringList() << QStringList();
        QTest::newRow("older single text")
            << " Bring dice " << QStringList{"General Notes"} << QStringList{" Bring dice "};
        // Lines split at line feeds, and each line splits into name and text at "::", both
        // trimmed.
        QTest::newRow("two lines") << "A::x\nB::y" << QStringList{"A", "B"} << QStringList{"x", "y"};
        QTest::newRow("trimmed") << "  Plan  ::  Hold  " << QStringList{"Plan"} << QStringList{"Hold"};
        // A repeated name replaces the text but keeps its first place.
        QTest::newRow("later replaces, keeps place")
            << "A::1\nB::2\nA::3" << QStringList{"A", "B"} << QStringList{"3", "2"};
        // A line with two "::" is skipped, and when no line is usable the map is absent.
        QTest::newRow("three parts skipped") << "A::B::C\nD::e" << QStringList{"D"} << QStringList{"e"};
        QTest::newRow("no usable line") << "A::B::C" << QStringList() << QStringList();
        QTest::newRow("single colons")
            << "Plan::Hold: the centre" << QStringList{"Plan"} << QStringList{"Hold: the centre"};
        // A backslash that does not start a known escape stays as it is.
        QTest::newRow("older backslashes stay")
            << "Path::C:\\x\\y" << QStringList{"Path"} << QStringList{"C:\\x\\y"};
        // Escapes work in both name and text: "\:\:" gives "::", "\n" gives a line feed and "\\"
        // gives one backslash.
        QTest::newRow("escapes") << "a\\:\\:b::line\\none\\\\two\\:\\:" << QStringList{"a::b"}
                                 << QStringList{"line\none\\two::"};
    }
    void noteLines() {
        QFETCH(QString, attribute);
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        const std::optional<NoteMap> notes = ArmyListParser::parseNoteLines(attribute);
        QCOMPARE(notes.has_value(), !names.isEmpty());
        if (!notes)
            return;
        QCOMPARE(notes->keys(), names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(notes->value(names[i]).value_or("?"), texts[i]);
    }

    void counterLines_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("values");
        // A value that is not a whole number skips its line. Values are trimmed, and "4.0" counts
        // as 4.
        QTest::newRow("not whole skipped") << "CP::3\nVP::abc" << QStringList{"CP"} << QList<qint64>{3};
        QTest::newRow("negative and zero fraction")
            << "A:: -2 \nB::4.0" << QStringList{"A", "B"} << QList<qint64>{-2, 4};
        // Counters have no older single-text form, so a line without "::" gives nothing.
        QTest::newRow("no older form") << "12" << QStringList() << QList<qint64>();
        QTest::newRow("empty") << "" << QStringList() << QList<qint64>();
        // The escaped "::" stays inside the name instead of splitting it.
        QTest::newRow("escaped name")
            << "Wounds\\:\\: left::2" << QStringList{"Wounds:: left"} << QList<qint64>{2};
    }
    void counterLines() {
        QFETCH(QString, attribute);
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, values);
        const std::optional<CounterMap> counters = ArmyListParser::parseCounterLines(attribute);
        QCOMPARE(counters.has_value(), !names.isEmpty());
        if (!counters)
            return;
        QCOMPARE(counters->keys(), names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(counters->value(names[i]).value_or(-99), values[i]);
    }

    // Multi-line notes and names or texts holding "::" survive a save.
    void lineListsSurviveWritingAndReading_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // Each row must survive writing and reading in the roster notes, the roster counters and a
        // unit counter alike.
        QTest::newRow("multi-line text") << "Plan"
                                         << "first line\nsecond line\n\nfourth";
        QTest::newRow(":: in the name") << "A::B"
                                        << "text";
        QTest::newRow(":: in the text") << "Note"
                                        << "x::y::z";
        // Without escaping, a name ending in a colon would run into the "::" separator as ":::".
        QTest::newRow("name ends in a colon") << "Name:"
                                              << "text";
        QTest::newRow("text starts with colons") << "Name"
                                                 << ":::start";
        QTest::newRow("backslashes") << "C:\\dir\\"
                                     << "\\n is not a line feed \\\\";
        QTest::newRow("plain") << "Plan"
                               << "Hold the centre";
    }
    void lineListsSurviveWritingAndReading() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        ArmyList list = workedExample();
        // Fresh maps replace the worked example's, so the test note and "After" are the only
        // entries and their order can be checked.
        list.notes = NoteMap();
        list.notes->insert(name, text);
        list.notes->insert(QStringLiteral("After"), QStringLiteral("last"));
        list.counters = CounterMap();
        list.counters->insert(name, 7);
        Selection& unit = *list.forces().first()->selections().front();
        unit.counters = CounterMap();
        unit.counters->insert(name, -3);
        const ArmyList read = ArmyListParser::parseArmyList(ArmyListParser::generateXml(list));
        // "After" following the test note shows that the escaped text of the name did not spill
        // into the next line.
        QCOMPARE(read.notes->keys(), QStringList({name, "After"}));
        QCOMPARE(read.notes->value(name).value_or("?"), text);
        QCOMPARE(read.counters->value(name).value_or(0), int64_t(7));
        QCOMPARE(read.forces().first()->selections().front()->counters->value(name).value_or(0), int64_t(-3));
    }

    // Save, read, save writes the same text, and nothing is lost on the way:
    // what the writer leaves out is left out before the lines are encoded.
    void writeWhatYouRead_data() {
        QTest::addColumn<QString>("input");
        for (const char* input :
             {"counter name with a control character", "note name ending in a colon",
              "note text of colons around a control character", "whitespace-only older note",
              "detachment named with a control character", "leading U+FEFF", "whitespace-only description",
              "names that clean to one", "blank around names and texts"})
            QTest::newRow(input) << QString::fromLatin1(input);
    }
    void writeWhatYouRead() {
        QFETCH(QString, input);
        // U+001C is a control character XML does not allow, so the writer drops it.
        const QChar control(0x1C);
        ArmyList original = workedExample();
        Selection& unit = *original.forces().first()->selections().front();
        // No row changes this value from -1, so the expected count is always taken from the
        // original before writing.
        int expectedEntries = -1;
        if (input == "counter name with a control character") {
            // ":" plus the control character cleans to ":", and the unit's control plus "::"
            // cleans to "::".
            original.counters->insert(QStringLiteral(":") + control, 2);
            unit.counters->insert(QString(control) + QStringLiteral("::"), 5);
        } else if (input == "note name ending in a colon") {
            // Once cleaned, "Tactics:" plus the control character ends in a colon.
            original.notes->insert(QStringLiteral("Tactics:") + control, QStringLiteral("Hold"));
        } else if (input == "note text of colons around a control character") {
            original.notes = NoteMap();
            // Dropping the control character leaves "::" as the whole text.
            original.notes->insert(QStringLiteral("A"), QStringLiteral(":") + control + QStringLiteral(":"));
        } else if (input == "whitespace-only older note") {
            // Starts from a file in the older single-text notes form, whose blanks-only text still
            // gives a "General Notes" entry.
            original = ArmyListParser::parseArmyList(rosterText("id=\"r\" name=\"R\" notes=\"   \""));
            QCOMPARE(original.notes->keys(), QStringList{"General Notes"});
        } else if (input == "detachment named with a control character") {
            Selection* detachment = original.forces().first()->insertSelection(
                0, std::make_unique<Selection>(QStringLiteral("d1"), QStringLiteral("Deta") + control + "chment",
                                               QStringLiteral("::det"), 1));
            detachment->appendSelection(std::make_unique<Selection>(
                QStringLiteral("d2"), QStringLiteral("Gladius") + control, QStringLiteral("::det::g"), 1));
        } else if (input == "leading U+FEFF") {
            // A leading U+FEFF must stay in the roster name, the selection name, a note name and
            // text, and a rule description.
            const QString bom(QChar(0xFEFF));
            original.name = bom + QStringLiteral("Patrol");
            unit.name = bom + bom + QStringLiteral("Scouts");
            original.notes->insert(bom + QStringLiteral("Plan B"), bom + QStringLiteral("Flank"));
            unit.rules = SharedList<Rule>{rule(QStringLiteral("r"), QStringLiteral("R"), bom + QStringLiteral("x"))};
        } else if (input == "whitespace-only description") {
            // Blanks plus a control character clean to nothing, which reads back as "...".
            unit.rules = SharedList<Rule>{rule(QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("  \t") + control)};
        } else if (input == "names that clean to one") {
            // Trace of the clashes after cleaning: "Plan" plus the control becomes "Plan", which
            // is taken, so "Plan 1". "Plan " trims to "Plan", and "Plan 1" is taken, so "Plan 2".
            // The original "Plan 1" is then taken too, so it becomes "Plan 1 1".
            original.notes->insert(QStringLiteral("Plan") + control, QStringLiteral("second"));
            original.notes->insert(QStringLiteral("Plan "), QStringLiteral("third"));
            original.notes->insert(QStringLiteral("Plan 1"), QStringLiteral("fourth"));
            // " Wounds" trims to the unit's existing "Wounds" and must be renamed rather than
            // merged, so the entry count stays the same.
            unit.counters->insert(QStringLiteral(" Wounds"), 1);
        } else if (input == "blank around names and texts") {
            // The blanks around the note name and the counter name are trimmed away.
            original.notes->insert(QStringLiteral("\tSpaced\r"), QStringLiteral("  two\nlines  \n"));
            original.counters->insert(QStringLiteral("VP "), -4);
        } else {
            QFAIL("unknown input");
        }
        if (expectedEntries < 0)
            expectedEntries = namedEntries(original);

        // The writer cleans names and texts before encoding the lines, so a second write from what
        // was read must repeat the first byte for byte.
        const QByteArray first = ArmyListParser::generateXmlUtf8(original);
        const ArmyList read = ArmyListParser::parseArmyList(QString::fromUtf8(first));
        const QByteArray second = ArmyListParser::generateXmlUtf8(read);
        // The line-by-line comparison points at the first line that differs.
        if (second != first) {
            const QList<QByteArray> a = first.split('\n');
            const QList<QByteArray> b = second.split('\n');
            for (int i = 0; i < std::max(a.size(), b.size()); ++i)
                QCOMPARE(b.value(i), a.value(i));
        }
        QCOMPARE(second, first);
        // No entry is merged away or lost: the count read back equals the count in the original.
        QCOMPARE(namedEntries(read), expectedEntries);
        // The QString writer gives the same text as the UTF-8 writer.
        QCOMPARE(ArmyListParser::generateXml(read), QString::fromUtf8(first));

        if (input == "counter name with a control character") {
            QCOMPARE(read.counters->value(QStringLiteral(":")).value_or(0), int64_t(2));
            QCOMPARE(read.forces().first()->selections().front()->counters->value(QStringLiteral("::")).value_or(0),
                     int64_t(5));
        } else if (input == "note name ending in a colon") {
            QCOMPARE(read.notes->value(QStringLiteral("Tactics:")).value_or("?"), QStringLiteral("Hold"));
        } else if (input == "note text of colons around a control character") {
            QCOMPARE(read.notes->value(QStringLiteral("A")).value_or("?"), QStringLiteral("::"));
        } else if (input == "detachment named with a control character") {
            QVERIFY(first.contains(" detachment=\"Gladius\""));
            QCOMPARE(ArmyListParser::parseMetadataOnly(QString::fromUtf8(first)).detachment.value_or(""),
                     QStringLiteral("Gladius"));
        } else if (input == "leading U+FEFF") {
            QCOMPARE(read.name, original.name);
            QCOMPARE(read.forces().first()->selections().front()->name, unit.name);
            QCOMPARE(read.notes->value(QChar(0xFEFF) + QStringLiteral("Plan B")).value_or("?"),
                     QChar(0xFEFF) + QStringLiteral("Flank"));
            QCOMPARE(read.forces().first()->selections().front()->rules->at(0)->description,
                     QChar(0xFEFF) + QStringLiteral("x"));
        } else if (input == "whitespace-only description") {
            QCOMPARE(read.forces().first()->selections().front()->rules->at(0)->description, QStringLiteral("..."));
        } else if (input == "names that clean to one") {
            QCOMPARE(read.notes->keys(), (QStringList{"Plan", "Reminder", "Plan 1", "Plan 2", "Plan 1 1"}));
            QCOMPARE(read.notes->value(QStringLiteral("Plan 1 1")).value_or("?"), QStringLiteral("fourth"));
        } else if (input == "blank around names and texts") {
            // The text's leading blanks are gone, but its trailing "  \n" stays.
            QCOMPARE(read.notes->value(QStringLiteral("Spaced")).value_or("?"), QStringLiteral("two\nlines  \n"));
            QCOMPARE(read.counters->value(QStringLiteral("VP")).value_or(0), int64_t(-4));
        }
    }

    // Reader and writer measure depth the same way: the writer refuses what
    // the reader would refuse, and writes everything deeper it reads.
    void depthCapIsTheSameForWriterAndReader_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("ruleInside");
        QTest::addColumn<bool>("writes");
        // With 126 levels the innermost selections element sits at 4 + 2 × 126 = 256, the cap
        // itself.
        QTest::newRow("126 bare levels: 256 deep") << 126 << false << true;
        QTest::newRow("127 bare levels") << 127 << false << false;
        QTest::newRow("124 levels with a rule: text 255 deep") << 124 << true << true;
        QTest::newRow("125 levels with a rule: text 257 deep") << 125 << true << false;
    }
    void depthCapIsTheSameForWriterAndReader() {
        QFETCH(int, levels);
        QFETCH(bool, ruleInside);
        QFETCH(bool, writes);
        const ArmyList deep = nestedRoster(levels, ruleInside);
        // A roster within the cap must write, read back and write the same bytes again.
        if (writes) {
            const QByteArray xml = ArmyListParser::generateXmlUtf8(deep);
            const ArmyList read = ArmyListParser::parseArmyList(QString::fromUtf8(xml));
            QCOMPARE(ArmyListParser::generateXmlUtf8(read), xml);
            return;
        }
        // The writer throws before producing any text.
        QCOMPARE(thrownErrorText([&] { ArmyListParser::generateXmlUtf8(deep); }),
                 QStringLiteral("Exception: The roster is nested too deeply to be saved: more than 256 levels"));
        // The same roster in a file is refused by the reader: the cap is one.
        QVERIFY(thrownErrorText([&] { ArmyListParser::parseArmyList(nestedText(levels, ruleInside)); })
                    .startsWith(QStringLiteral("Exception: Invalid XML: elements are nested more than 256 levels deep")));
        // One level less reads and writes.
        const ArmyList read = ArmyListParser::parseArmyList(nestedText(levels - 1, ruleInside));
        QVERIFY(!ArmyListParser::generateXmlUtf8(read).isEmpty());
    }

    // Reading many named notes and counters takes linear time.
    void manyNotesReadInLinearTime() {
        QStringList lines;
        for (int i = 0; i < 80000; ++i)
            lines.append(QStringLiteral("Note %1::text %1").arg(i));
        lines.append(QStringLiteral("Note 7::last wins"));
        const QString attribute = lines.join(QLatin1Char('\n'));
        QElapsedTimer timer;
        timer.start();
        const std::optional<NoteMap> notes = ArmyListParser::parseNoteLines(attribute);
        // The replace turns each line into "Note i::i". The last line, "Note 7::last wins", is
        // unchanged; its value is not a whole number, so it is skipped and "Note 7" keeps 7.
        const std::optional<CounterMap> counters =
            ArmyListParser::parseCounterLines(QString(attribute).replace(QStringLiteral("::text "), QStringLiteral("::")));
        // Only the two parse calls are timed.
        const qint64 elapsed = timer.elapsed();
        // 80001 lines give 80000 notes, since the last line repeats "Note 7" and replaces its text
        // in place at index 7.
        QCOMPARE(notes->size(), 80000);
        QCOMPARE(notes->keys().at(7), QStringLiteral("Note 7"));
        QCOMPARE(notes->value(QStringLiteral("Note 7")).value_or("?"), QStringLiteral("last wins"));
        QCOMPARE(counters->size(), 80000);
        QCOMPARE(counters->value(QStringLiteral("Note 79999")).value_or(0), int64_t(79999));
        // The quadratic reading took 34 s; a loaded machine reads it in far less than 5 s.
        QVERIFY2(elapsed < 5000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    }

    void readerRules() {
        // The points value "abc" reads as 0.
        const ArmyList list = ArmyListParser::parseArmyList(
            rosterText("id=\"r\" points=\"abc\"",
                       "<selection name=\"No number\"/><selection name=\"Zero fraction\" number=\"3.0\"/>"
                       "<selection name=\"With constraints\"><constraints><constraint type=\"max\" "
                       "value=\"2\"/></constraints>"
                       "<unknown><selection name=\"hidden away\"/></unknown></selection>"));
        QCOMPARE(list.points, int64_t(0));
        const auto& selections = list.forces().first()->selections();
        QCOMPARE(selections.size(), size_t(3));
        // A missing number reads as 1, and "3.0" reads as 3.
        QCOMPARE(selections[0]->number, int64_t(1));
        QCOMPARE(selections[1]->number, int64_t(3));
        QCOMPARE(selections[2]->constraints->size(), 1);
        // The selection inside the unknown element is not taken as a child.
        QVERIFY(selections[2]->selections().empty());
        QVERIFY(!list.notes && !list.counters);
        // The root need not be named roster for parseArmyList to read its points.
        QCOMPARE(ArmyListParser::parseArmyList(QStringLiteral("<other points=\"12\"/>")).points, int64_t(12));

        // A fractional selection number is rejected with an exception naming the value, unlike a
        // non-numeric points value.
        QCOMPARE(thrownErrorText([] {
                     ArmyListParser::parseArmyList(rosterText("id=\"r\"", "<selection number=\"2.5\"/>"));
                 }),
                 QStringLiteral("Exception: Invalid selection number \"2.5\" in the roster"));
    }

    void metadataOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasDetachment");
        QTest::addColumn<QString>("detachment");
        // A battle size selection comes before a Detachment selection whose first child is
        // "Choice".
        const QString withChoice =
            QStringLiteral("<selection name=\"Battle Size\"/><selection "
                           "name=\"Detachment\"><selections><selection name=\"Choice\"/>"
                           "</selections></selection>");
        // A non-empty detachment attribute is used as is, and the tree is ignored.
        QTest::newRow("attribute wins") << rosterText("detachment=\"Named\"", withChoice) << true << "Named";
        QTest::newRow("looked up when missing") << rosterText("", withChoice) << true << "Choice";
        // An empty attribute is treated as missing when the tree holds a choice.
        QTest::newRow("looked up when empty")
            << rosterText("detachment=\"\"", withChoice) << true << "Choice";
        // With an empty attribute and no detachment in the tree, the result is present but empty;
        // with no attribute it is absent.
        QTest::newRow("empty stays empty") << rosterText("detachment=\"\"") << true << "";
        QTest::newRow("missing stays missing") << rosterText("") << false << "";
        // The first "Detachment" has no children, so the lookup gives none rather than "Choice".
        QTest::newRow("first match without children")
            << rosterText("", "<selection name=\"Detachment\"/>" + withChoice) << false << "";
    }
    void metadataOnly() {
        QFETCH(QString, text);
        QFETCH(bool, hasDetachment);
        QFETCH(QString, detachment);
        const ArmyListMetadata metadata = ArmyListParser::parseMetadataOnly(text);
        QCOMPARE(metadata.detachment.has_value(), hasDetachment);
        QCOMPARE(metadata.detachment.value_or(""), detachment);
        // The force name "F" comes from rosterText; lastModified is never read from the file.
        QCOMPARE(metadata.forceName.value_or("?"), QStringLiteral("F"));
        QVERIFY(!metadata.lastModified);
    }

    void badInput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");
        QTest::newRow("not XML") << "this is not a roster"
                                 << "Exception: No document element found at offset";
        // The truncated text is the worked example cut after 400 characters.
        QTest::newRow("truncated") << ArmyListParser::generateXml(workedExample()).left(400)
                                   << "Exception: Error parsing element attribute at offset 401";
        QTest::newRow("empty") << ""
                               << "Exception: No document element found at offset 0";
        // With 200 nested levels the innermost selections sit at 4 + 2 × 200 = 404 deep, well past
        // 256.
        QString deep = QStringLiteral("<roster><forces><force><selections>");
        for (int i = 0; i < 200; ++i)
            deep += QStringLiteral("<selection><selections>");
        for (int i = 0; i < 200; ++i)
            deep += QStringLiteral("</selections></selection>");
        deep += QStringLiteral("</selections></force></forces></roster>");
        QTest::newRow("nested too deep")
            << deep << "Exception: Invalid XML: elements are nested more than 256 levels deep";
    }
    void badInput() {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        // Both parsers must fail with the same message prefix.
        const QString armyList = thrownErrorText([&] { ArmyListParser::parseArmyList(text); });
        QVERIFY2(armyList.startsWith(failure), qPrintable(armyList));
        // The console is created after the first parse, so it records only what the metadata
        // parser prints: one line holding its prefix and the thrown message.
        RecordingConsole console;
        const QString metadata = thrownErrorText([&] { ArmyListParser::parseMetadataOnly(text); });
        QVERIFY2(metadata.startsWith(failure), qPrintable(metadata));
        QCOMPARE(console.lines, QStringList{QStringLiteral("Error parsing army list metadata: ") + metadata});
    }

    void metadataNeedsARosterElement() {
        RecordingConsole console;
        // A well-formed file whose root is not a roster fails in parseMetadataOnly, though
        // parseArmyList reads such a root.
        QCOMPARE(
            thrownErrorText([] { ArmyListParser::parseMetadataOnly(QStringLiteral("<list id=\"x\"/>")); }),
            QStringLiteral("Exception: No roster element found"));
        QCOMPARE(console.lines,
                 QStringList{"Error parsing army list metadata: Exception: No roster element found"});
    }
};

QTEST_GUILESS_MAIN(TestArmyListParser)
#include "tst_army_list_parser.moc"
