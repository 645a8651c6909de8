// The reference queries of the rules data over a hand-written document
// (tests/fixtures/rules_data/reference_document.json): factions, detachments,
// units, stratagems, enhancements, army and detachment rules, the rule text
// builder and the detachment-name normalisation; missing cache files and
// malformed tables.

#include "models/reference_models.h"
#include "services/stratagem_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// Drives each public query of StratagemService against a rules-data cache file written into a
// temporary data folder, and checks the returned names, ids and texts and the logged messages.
// RulesCache writes the bytes before the service is built and calls
// StratagemService::forgetLoadedDocuments both when it is built and when it is destroyed, so every
// test that builds its service after its cache reads its own document. Each data-driven test pairs
// a _data slot that adds rows with a slot that fetches them, and every asynchronous query is
// resolved through awaitTask. Small helpers turn result lists into name or id lists and build
// component rows or one-rule documents in code.
QByteArray fixtureBytes(const QString& name) {
    QFile file(fixturesDir() + QStringLiteral("/rules_data/") + name);
    // An unreadable fixture stops the whole test process through qFatal rather than letting a test
    // run on empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A data folder whose rules-data cache holds the given bytes (none: no file).
struct RulesCache {
    // The default argument is evaluated on each construction without an argument, so the reference
    // fixture is read from disk again every time; passing std::nullopt leaves the data folder with
    // no cache file at all.
    explicit RulesCache(const std::optional<QByteArray>& bytes = fixtureBytes(QStringLiteral("reference_document.json"))) {
        // Called before the file is written, so a document loaded by an earlier test is not what
        // this test's service sees.
        StratagemService::forgetLoadedDocuments();
        // With no bytes neither the folder nor the file is created, which is the state
        // noCacheFileGivesEmptyResults relies on.
        if (bytes) {
            // The ordovexdata subfolder is created first so the file path written below has an
            // existing parent directory.
            QDir().mkpath(data.filePath(QStringLiteral("ordovexdata")));
            writeTextFile(data.filePath(QStringLiteral("ordovexdata/processed_data.json")), *bytes);
        }
    }
    // Calling forgetLoadedDocuments here as well keeps this test's document from reaching the next
    // test.
    ~RulesCache() { StratagemService::forgetLoadedDocuments(); }
    // As the only member it is constructed before the constructor body runs, so data.filePath is
    // usable there, and destroyed after the destructor body, so forgetLoadedDocuments runs while
    // the folder still exists.
    TempDataDir data;
};

// Keeps the result order, so a QCOMPARE against the returned list also checks the sorting of the
// units.
QStringList unitNames(const QList<UnitPtr>& units) {
    QStringList names;
    for (const UnitPtr& unit : units)
        names << unit->name;
    return names;
}

// Works for any record type with a name member that QStringList accepts; used here for stratagems,
// enhancements, army rules and detachment rules.
template <typename Record> QStringList namesOf(const QList<Record>& records) {
    QStringList names;
    for (const Record& record : records)
        names << record.name;
    return names;
}

// Same as namesOf but over the id member, letting tests tell apart records that share a name, such
// as the two "Oath of Moment" rules.
template <typename Record> QStringList idsOf(const QList<Record>& records) {
    QStringList ids;
    for (const Record& record : records)
        ids << record.id;
    return ids;
}

// A service whose current catalogue is the given name (none: no catalogue).
std::unique_ptr<StratagemService> serviceWithCatalogue(std::optional<QString> catalogue) {
    // Built on the heap so the returned service keeps its provider after this function returns.
    auto service = std::make_unique<StratagemService>();
    // The lambda captures the optional by value, so it keeps answering the same catalogue after
    // the parameter goes out of scope.
    service->setCatalogueNameProvider([catalogue] { return catalogue; });
    // Passing std::nullopt gives a provider that answers with no catalogue, which differs from a
    // default-constructed service; armyRulesWithoutAController shows that such a service asks a
    // registered controller instead.
    return service;
}

// For example component("text", {{"armyRuleId", "5"}}, 2.5) yields
// {"armyRuleId":"5","type":"text","displayOrder":2.5}; leaving out the order leaves the row
// without displayOrder, which is how unordered rows are tested.
OrderedJson component(const char* type, const OrderedJson& fields, std::optional<double> order = std::nullopt) {
    OrderedJson row = fields;
    // Set after copying the fields, so any "type" already present in fields is overwritten.
    row["type"] = type;
    if (order)
        row["displayOrder"] = *order;
    return row;
}

// Iterating an array OrderedJson yields its elements; the pointers point into rows, which the
// caller keeps alive for the whole call.
QString built(const OrderedJson& rows) {
    std::vector<const OrderedJson*> pointers;
    for (const OrderedJson& row : rows)
        pointers.push_back(&row);
    // The builder gets the rows in their array order, so these cases test its output for that
    // given order without any selection or sorting.
    return StratagemService::_buildDescriptionFromComponents(pointers);
}

// A document holding one faction "F" with one detachment "D" and one army
// rule "R" whose text is `text`.
QByteArray oneRuleDocument(const QString& text, const QString& publication = QString()) {
    // The document holds only the tables that are set below, so each data row in
    // excludedPhrasesInAnyCase and combatPatrolPublicationIsCaseSensitive varies one rule's text
    // or publication on an otherwise fixed document.
    OrderedJson document = OrderedJson::object();
    // An empty stratagem table is still present, so the document is not treated like the fully
    // malformed ones.
    document["stratagem"] = OrderedJson::array();
    document["faction_keyword"] = OrderedJson::array({{{"id", "f"}, {"name", "F"}}});
    document["detachment"] = OrderedJson::array({{{"id", "d"}, {"name", "D"}}});
    // Links detachment "d" to faction "f", which lets getArmyRules reach the rule through
    // detachment "D".
    document["detachment_faction_keyword"] = OrderedJson::array({{{"detachmentId", "d"}, {"factionKeywordId", "f"}}});
    OrderedJson rule = {{"id", "r"}, {"name", "R"}};
    // The publication table and the rule's publicationId are only added for a non-empty name, so
    // the default call yields a rule that has no publication.
    if (!publication.isEmpty()) {
        rule["publicationId"] = "p";
        document["publication"] = OrderedJson::array({{{"id", "p"}, {"name", publication.toStdString()}}});
    }
    document["army_rule"] = OrderedJson::array({rule});
    // Ties the army rule to faction "f", which getArmyRulesByFaction("F") follows.
    document["army_rule_faction_keyword"] = OrderedJson::array({{{"armyRuleId", "r"}, {"factionKeywordId", "f"}}});
    // The rule's only component is one text row carrying the text under test, which is where the
    // excluded-phrase checks find it.
    document["rule_container_component"] =
        OrderedJson::array({{{"armyRuleId", "r"}, {"type", "text"}, {"textContent", text.toStdString()}}});
    // Serialised with dump so RulesCache can write it exactly like the fixture file.
    return QByteArray::fromStdString(document.dump());
}

} // namespace

// Each private slot is run by QtTest as one test function; a slot ending in _data supplies the
// rows for the slot of the same name without the suffix.
class TestReferenceQueries : public QObject {
    Q_OBJECT
private slots:
    // ---- Factions and detachments

    void factionsAreDisplayNamesWithDetachments() {
        // Default construction writes the reference document and drops anything loaded before.
        RulesCache cache;
        // Built after the cache, so it reads this test's file.
        StratagemService service;
        // awaitTask waits for the task and returns its value, so the comparison below sees the
        // finished list.
        const QStringList factions = awaitTask(service.getAllFactions());
        // commonName before name, "Space Marines" once though two keywords
        // give it, "Necrons" without detachments left out, upper case first.
        QCOMPARE(factions, (QStringList{"Chaos Space Marines", "Dark Angels", "Orks", "Space Marines", "Tyranids",
                                        "genestealer Cults"}));
    }

    void detachmentsOfAFaction_data() {
        QTest::addColumn<QString>("faction");
        QTest::addColumn<QStringList>("detachments");
        // An empty warning means the row checks only the returned list.
        QTest::addColumn<QString>("warning");
        // The Combat Patrol twin of "Gladius Task Force" dropped, two
        // "Firestorm Assault Force" kept, "isCombatPatrol" "true" (text) kept.
        QTest::newRow("by commonName")
            << "Space Marines"
            << QStringList{"Anvil Siege Force", "Firestorm Assault Force", "Firestorm Assault Force",
                           "Gladius Task Force"}
            << QString();
        // Matched against the keyword's name rather than its commonName.
        QTest::newRow("by name") << "Heretic Astartes" << QStringList{"Veterans of the Long War"} << QString();
        // The detachment link holds the keyword id as a number, while the keyword's id is text,
        // and they still match.
        QTest::newRow("numeric keyword id equals its text") << "Orks" << QStringList{"War Horde"} << QString();
        // Detachment lookup by faction is case-sensitive, unlike unit lookup, which accepts "sPACE
        // mARINES".
        QTest::newRow("wrong case") << "space marines" << QStringList()
                                    << "[StratagemService] Faction \"space marines\" not found in faction_keyword";
        QTest::newRow("keyword without id") << "Nameless Keyword" << QStringList()
                                            << "[StratagemService] Faction keyword has no ID";
        // "Tyranids" has an empty commonName: an empty name still names no faction.
        QTest::newRow("empty name") << "" << QStringList()
                                    << "[StratagemService] Faction \"\" not found in faction_keyword";
    }
    void detachmentsOfAFaction() {
        QFETCH(QString, faction);
        QFETCH(QStringList, detachments);
        QFETCH(QString, warning);
        RulesCache cache;
        RecordingLog log;
        StratagemService service;
        QCOMPARE(awaitTask(service.getDetachmentsByFaction(faction)), detachments);
        // Rows that expect a warning require that exact line among the messages logged at Warning
        // level while the service worked.
        if (!warning.isEmpty())
            QVERIFY(log.messages(LoggingService::Level::Warning).contains(warning));
    }

    // ---- Units

    void unitsOfAFaction_data() {
        QTest::addColumn<QString>("faction");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ids");
        // Left out: "Death Company Marines" (its order-2 keyword is Blood
        // Angels), the two excluded publication ids, a "Combat Patrol" and a
        // "BOARDING ACTIONS" title, a Combat Patrol row and "TACTICAL SQUAD"
        // (a case duplicate). "Scout Squad" has no orders: its last keyword row
        // decides. "Captain" names a publication that does not exist: kept.
        const QStringList marines{"Assault Captain", "Captain", "Intercessor Squad", "Scout Squad", "Tactical Squad"};
        // Ids listed in the same order as the names, so each id lines up with its unit's name.
        const QStringList marineIds{"ds-acap", "ds-captain", "ds-int", "ds-scout", "ds-tac"};
        QTest::newRow("space marines") << "Space Marines" << marines << marineIds;
        // Unit lookup matches the faction name whatever its case.
        QTest::newRow("faction ignoring case") << "sPACE mARINES" << marines << marineIds;
        // The keyword's name also matches, again ignoring case.
        QTest::newRow("by name ignoring case") << "ADEPTUS ASTARTES" << marines << marineIds;
        // With several keyword rows, the one with order 2 decides the unit's faction.
        QTest::newRow("order 2 wins") << "Blood Angels" << QStringList{"Death Company Marines"}
                                      << QStringList{"ds-dc"};
        QTest::newRow("no orders: last row") << "Tyranids" << QStringList{"Hive Tyrant"} << QStringList{"ds-hive"};
        // A numeric id "7" comes back as its text.
        QTest::newRow("numeric ids equal their text") << "Orks" << QStringList{"Boyz"} << QStringList{"7"};
        QTest::newRow("no units") << "Necrons" << QStringList() << QStringList();
        // An unknown faction and an empty name both give an empty list and no failure.
        QTest::newRow("unknown faction") << "Squats" << QStringList() << QStringList();
        QTest::newRow("empty name") << "" << QStringList() << QStringList();
    }
    void unitsOfAFaction() {
        QFETCH(QString, faction);
        QFETCH(QStringList, names);
        QFETCH(QStringList, ids);
        RulesCache cache;
        StratagemService service;
        // Ids are gathered alongside the names so that both orders are checked against the
        // expected rows.
        const QList<UnitPtr> units = awaitTask(service.getUnitsByFaction(faction));
        QCOMPARE(unitNames(units), names);
        QStringList unitIds;
        for (const UnitPtr& unit : units) {
            unitIds << unit->id;
            // The unit carries its own datasheet row.
            QCOMPARE(RulesValues::textOr(RulesValues::field(unit->row(), "name")), unit->name);
        }
        // Checked after the loop, so a missing or extra unit fails here even when every single row
        // matched.
        QCOMPARE(unitIds, ids);
    }

    // ---- Stratagems

    void stratagemsOfADetachment_data() {
        QTest::addColumn<QString>("detachment");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ids");
        // The result keeps the stratagem table's order, and a numeric id comes back as the text
        // "2".
        QTest::newRow("table order") << "Gladius Task Force" << QStringList{"Armour of Contempt", "Honour the Chapter"}
                                     << QStringList{"st-1", "2"};
        // "Task Force (Gladius)" normalises like "Gladius Task Force", so it finds the same
        // stratagems.
        QTest::newRow("loosely written") << "Task Force (Gladius)"
                                         << QStringList{"Armour of Contempt", "Honour the Chapter"}
                                         << QStringList{"st-1", "2"};
        // Ids compared as text: a numeric detachment id against a text
        // "detachmentId" and the reverse.
        QTest::newRow("numeric detachment id") << "Numeric Host" << QStringList{"Numeric Gambit"}
                                               << QStringList{"st-55"};
        // The reverse of the row above: a text detachment id against a numeric "detachmentId".
        QTest::newRow("numeric stratagem detachmentId") << "Text Host" << QStringList{"Text Gambit"}
                                                        << QStringList{"st-56"};
        // A known detachment with no stratagems gives an empty list, with no error logged.
        QTest::newRow("none") << "Empty Detachment" << QStringList() << QStringList();
    }
    void stratagemsOfADetachment() {
        QFETCH(QString, detachment);
        QFETCH(QStringList, names);
        QFETCH(QStringList, ids);
        RulesCache cache;
        StratagemService service;
        const QList<Stratagem> stratagems = awaitTask(service.getStratagemsByDetachment(detachment));
        QCOMPARE(namesOf(stratagems), names);
        QCOMPARE(idsOf(stratagems), ids);
    }

    void stratagemFields() {
        RulesCache cache;
        StratagemService service;
        // The same two Gladius stratagems as in stratagemsOfADetachment, in table order.
        const QList<Stratagem> gladius = awaitTask(service.getStratagemsByDetachment(QStringLiteral("Gladius Task Force")));
        QCOMPARE(gladius.size(), 2);
        // The first stratagem's cost text parses as 1.
        QCOMPARE(gladius[0].cpCost, 1);
        QCOMPARE(gladius[0].whenRules, QStringLiteral("Your opponent's Shooting phase."));
        QCOMPARE(gladius[0].targetRules, QStringLiteral("One unit."));
        QCOMPARE(gladius[0].effectRules, QStringLiteral("Worsen AP by 1."));
        // An absent restriction compares equal to an empty string.
        QCOMPARE(gladius[0].restrictionRules, QString());
        // The key is checked as exactly "opponentsturn".
        QCOMPARE(gladius[0].key, QStringLiteral("opponentsturn"));
        QCOMPARE(gladius[1].cpCost, 1);
        // "-" and "1CP" are no decimal integers.
        QCOMPARE(awaitTask(service.getStratagemsByDetachment(QStringLiteral("Numeric Host")))[0].cpCost, 0);
        // The Text Host stratagem's cost is "1CP", which also gives 0 instead of 1.
        QCOMPARE(awaitTask(service.getStratagemsByDetachment(QStringLiteral("Text Host")))[0].cpCost, 0);
    }

    void genericStratagemsComeFromCoreRules() {
        RulesCache cache;
        StratagemService service;
        // Only the two core stratagems, in this order.
        QCOMPARE(namesOf(awaitTask(service.getGenericStratagems())),
                 (QStringList{"Command Re-roll", "Counter-offensive"}));
    }

    void unknownDetachmentLogsAnError() {
        RulesCache cache;
        RecordingLog log;
        StratagemService service;
        // An unknown name gives an empty list rather than a failure.
        QVERIFY(awaitTask(service.getStratagemsByDetachment(QStringLiteral("Nowhere"))).isEmpty());
        // The message goes to Severe level with an "ERROR:" marker, unlike the Warning used for an
        // unknown faction.
        QVERIFY(log.messages(LoggingService::Level::Severe)
                    .contains(QStringLiteral("[StratagemService] ERROR: Detachment \"Nowhere\" not found")));
    }

    // ---- Detachment names

    void normalisedDetachmentNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalised");
        // Expected here: the bracketed word moves to the front, case and spaces go, and a final
        // "s" of each word goes, so both spellings become "gladiutaskforce".
        QTest::newRow("parenthesised") << "Task Force (Gladius)" << "gladiutaskforce";
        QTest::newRow("plain") << "Gladius Task Force" << "gladiutaskforce";
        // "Hunters" loses its final "s", giving "hunterpack".
        QTest::newRow("plural") << "Hunters Pack" << "hunterpack";
        // The straight apostrophe and the "s" after it both go, giving the same text as the
        // plural.
        QTest::newRow("apostrophe") << "Hunter's Pack" << "hunterpack";
        // The part after the comma comes first, so this matches "Armoured Legion".
        QTest::newRow("comma parts") << "Legion, Armoured" << "armouredlegion";
        QTest::newRow("in order") << "Armoured Legion" << "armouredlegion";
        // The "s" is kept because "!" follows it, and then the "!" itself goes.
        QTest::newRow("s before !") << "Bound Creations!" << "boundcreations";
        QTest::newRow("plain s") << "Bound Creations" << "boundcreation";
        // The curly apostrophe is kept and only the "s" after it goes, so this does not match
        // "Hunter's Pack".
        QTest::newRow("curly apostrophe") << QString::fromUtf8("Hunter\u2019s Pack") << QString::fromUtf8("hunter\u2019pack");
        QTest::newRow("empty") << "" << "";
        // A group holding only spaces normalises to nothing.
        QTest::newRow("empty group") << "(  )" << "";
        QTest::newRow("pattern characters") << "Pack [x]+(y*)" << "pack[x]+y"; // the cleaner drops "*"
    }
    void normalisedDetachmentNames() {
        QFETCH(QString, name);
        QFETCH(QString, normalised);
        // Called as a static member, so no service or cache is needed.
        QCOMPARE(StratagemService::_normalizeDetachmentName(name), normalised);
    }

    void detachmentLookup() {
        RulesCache cache;
        StratagemService service;
        // Before loadedData completes there are no tables, so even an exact name finds nothing.
        QVERIFY(!service._findDetachmentByName(QStringLiteral("Gladius Task Force"))); // nothing loaded yet
        QVERIFY(awaitTask(service.loadedData()));
        // Extra spaces and a plural "Forces" still normalise to the Gladius key.
        const OrderedJson* gladius = service._findDetachmentByName(QStringLiteral("Gladius  Task Forces"));
        QVERIFY(gladius);
        // The row found is the detachment whose id is "det-gladius".
        QCOMPARE(RulesValues::textOr(RulesValues::field(*gladius, "id")), QStringLiteral("det-gladius"));
        QVERIFY(!service._findDetachmentByName(QString::fromUtf8("Gladius\u2019 Task Force")));
        // An empty name (or one that normalises to nothing) names no
        // detachment, though a row's name "(  )" normalises to nothing too.
        QVERIFY(!service._findDetachmentByName(QString()));
        // A missing name is accepted and finds nothing.
        QVERIFY(!service._findDetachmentByName(std::nullopt));
        // Although a detachment row named "(  )" also normalises to empty, an empty key never
        // matches it.
        QVERIFY(!service._findDetachmentByName(QStringLiteral("()")));
        // The public queries pass an empty name on and return empty lists.
        QVERIFY(awaitTask(service.getStratagemsByDetachment(QString())).isEmpty());
        QVERIFY(awaitTask(service.getDetachmentRules(QString())).isEmpty());
    }

    // ---- Enhancements

    void enhancementsOfADetachment() {
        RulesCache cache;
        RecordingLog log;
        StratagemService service;
        const QList<Enhancement> enhancements =
            awaitTask(service.getEnhancementsByDetachment(QStringLiteral("Gladius Task Force")));
        // Sorted by name; the Combat Patrol row left out.
        QCOMPARE(namesOf(enhancements), (QStringList{"Artificer Armour", "Blank Enhancement", "Bolter Drill Master",
                                                     "Fire Discipline", "The Honour Vehement"}));
        // Rule components before bullets and the row's own texts.
        QCOMPARE(enhancements[0].description, QStringLiteral("**Artificer Armour**\nThe bearer has a 2+ Save."));
        // The cost is read as an integer from the row.
        QCOMPARE(enhancements[0].basePointsCost, 15);
        // With no text anywhere the description is std::nullopt, and the warning checked below is
        // logged.
        QCOMPARE(enhancements[1].description, std::nullopt);
        QCOMPARE(enhancements[1].basePointsCost, 5);
        // Bullets in the orders 2, none, 1: first, second, then the one without.
        QCOMPARE(enhancements[2].description, QStringLiteral("First bullet\nSecond bullet\nThird bullet"));
        // Points parse independently of how the description was built.
        QCOMPARE(enhancements[2].basePointsCost, 20);
        // With no components the row's own rule text is used.
        QCOMPARE(enhancements[3].description, QStringLiteral("From the rules."));
        QCOMPARE(enhancements[3].basePointsCost, std::nullopt); // "25 pts"
        QCOMPARE(enhancements[4].description, QStringLiteral("Only a description."));
        QCOMPARE(enhancements[4].basePointsCost, std::nullopt); // absent
        // The id comes from the row, not from the position in the sorted list.
        QCOMPARE(enhancements[4].id, QStringLiteral("e-4"));
        // The warning names the enhancement and its id, so a test can tell which row had no text.
        QVERIFY(log.messages(LoggingService::Level::Warning)
                    .contains(QStringLiteral("[StratagemService] No description found for enhancement Blank "
                                             "Enhancement (ID: e-5)")));
        // A numeric "detachmentId" against a text id.
        QCOMPARE(namesOf(awaitTask(service.getEnhancementsByDetachment(QStringLiteral("Text Host")))),
                 QStringList{"Text Host Relic"});
    }

    // ---- Rule text builder

    void ruleTextBuilder_data() {
        QTest::addColumn<QByteArray>("components");
        QTest::addColumn<QString>("text");
        // No components give an empty text.
        QTest::newRow("nothing") << QByteArray("[]") << QString();
        // Expected: a header becomes bold and is followed by one newline, while paragraphs are
        // separated by a blank line.
        QTest::newRow("header and two paragraphs")
            << QByteArray("[{\"type\":\"header\",\"textContent\":\"H\"},{\"type\":\"text\",\"textContent\":\"One\"},"
                          "{\"type\":\"text\",\"textContent\":\"Two\"}]")
            << "**H**\nOne\n\nTwo";
        // Empty and missing textContent rows in the middle add nothing, not even a separator.
        QTest::newRow("empty middle paragraphs")
            << QByteArray("[{\"type\":\"text\",\"textContent\":\"One\"},{\"type\":\"text\",\"textContent\":\"\"},"
                          "{\"type\":\"text\"},{\"type\":\"text\",\"textContent\":\"Four\"}]")
            << "One\n\nFour";
        // An empty first paragraph still leaves the separator before the next one, unlike the
        // middle case above.
        QTest::newRow("empty first paragraph")
            << QByteArray("[{\"type\":\"text\",\"textContent\":\"\"},{\"type\":\"text\",\"textContent\":\"Two\"}]")
            << "\n\nTwo";
        // A subtitle alone becomes italic text with no title line.
        QTest::newRow("accordion with a subtitle only")
            << QByteArray("[{\"type\":\"accordion\",\"subtitle\":\"Sub\"}]") << "_Sub_";
        // The title is bold and the trigger has a bold label; with no effect, no effect line
        // appears.
        QTest::newRow("box without effect")
            << QByteArray("[{\"type\":\"triggerEffectAccordion\",\"title\":\"T\",\"trigger\":\"When\"}]")
            << "**T**\n**Trigger:** When";
        // A header without text still gets the two bold markers.
        QTest::newRow("empty header") << QByteArray("[{\"type\":\"header\"}]") << "****";
        // An image gives its alt text with the asterisks removed.
        QTest::newRow("image") << QByteArray("[{\"type\":\"image\",\"altText\":\"Alt **x**\"}]") << "Alt x";
    }
    void ruleTextBuilder() {
        QFETCH(QByteArray, components);
        QFETCH(QString, text);
        // The byte array is parsed as a JSON array of component rows before it is built.
        QCOMPARE(built(OrderedJson::parse(components.toStdString())), text);
    }

    void ruleComponentsSelectedAndSorted() {
        // The numeric armyRuleId 5 still matches the rule id "5"; the "video" row and the row for
        // rule 6 must not appear.
        const OrderedJson rows = OrderedJson::array(
            {component("text", {{"armyRuleId", 5}, {"textContent", "third"}}),
             component("text", {{"armyRuleId", "5"}, {"textContent", "second"}}, 2.5),
             component("header", {{"armyRuleId", "5"}, {"textContent", "first"}}, 1),
             component("video", {{"armyRuleId", "5"}, {"textContent", "never"}}, 0),
             component("text", {{"armyRuleId", "6"}, {"textContent", "other rule"}}, 0)});
        // Traced: "first" (order 1) is a header, so "**first**\n"; then "second" (order 2.5); then
        // "third", which has no order and comes last after a blank line.
        QCOMPARE(StratagemService::_buildDescriptionFromComponents(
                     StratagemService::_getRuleComponents(rows, QStringLiteral("5"))),
                 QStringLiteral("**first**\nsecond\n\nthird"));
        // A detachment rule leaves the trigger box out.
        const OrderedJson boxed = OrderedJson::array(
            {component("triggerEffectAccordion", {{"detachmentRuleId", "d"}, {"title", "Box"}}, 1),
             component("text", {{"detachmentRuleId", "d"}, {"textContent", "Plain"}}, 2)});
        // With the last argument false, the triggerEffectAccordion row is left out and only the
        // text "Plain" remains.
        QCOMPARE(StratagemService::_buildDescriptionFromComponents(StratagemService::selectRuleComponents(
                     boxed, "detachmentRuleId", QSet<QString>{QStringLiteral("d")}, false)),
                 QStringLiteral("Plain"));
    }

    // ---- Army rules

    void armyRulesOfAFaction() {
        RulesCache cache;
        StratagemService service;
        // The Space Marines faction has several army rules with different publications and texts.
        const QList<ArmyRule> rules = awaitTask(service.getArmyRulesByFaction(QStringLiteral("Space Marines")));
        // "Kill Team" dropped, the "Combat Patrol" publication dropped, the
        // lower-case "combat patrol" one kept, both "Oath of Moment" rules kept.
        QCOMPARE(namesOf(rules), (QStringList{"Oath of Moment", "Leftover Rule", "Abhor the Witch", "Oath of Moment"}));
        // The order is not by name: "Leftover Rule" comes between the two Oath rules, and the two
        // Oath rules differ only by id.
        QCOMPARE(idsOf(rules), (QStringList{"ar-oath", "ar-cplow", "ar-witch", "ar-oath2"}));
        // The description is built from the rule's components with the bold header first.
        QCOMPARE(rules[0].description,
                 QStringLiteral("**Oath of Moment**\nAt the start of your Command phase, select one unit as your "
                                "OATH OF MOMENT target."));
        // An empty faction name gives no rules.
        QVERIFY(awaitTask(service.getArmyRulesByFaction(QString())).isEmpty());
        // The "described in full" rule dropped; a rule without components kept.
        QCOMPARE(namesOf(awaitTask(service.getArmyRulesByFaction(QStringLiteral("Dark Angels")))),
                 (QStringList{"Grim Resolve", "Silent Rule"}));
    }

    void excludedPhrasesInAnyCase_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        // Every phrase is matched ignoring case, so upper-case, mixed and lower-case texts are all
        // dropped.
        QTest::newRow("you can include") << "YOU CAN INCLUDE one unit" << false;
        QTest::newRow("second Faction keyword") << "a SECOND faction KEYWORD" << false;
        QTest::newRow("if they are drawn from") << "If They Are Drawn From" << false;
        QTest::newRow("described in full") << "Described In Full elsewhere" << false;
        QTest::newRow("Kill Team") << "Kill Team only" << false;
        QTest::newRow("WULFEN") << "wulfen" << false;
        QTest::newRow("Codex Supplement") << "codex supplement: space wolves" << false;
        QTest::newRow("none") << "Plain rule" << true;
        // The faction query keeps "Abhor the Witch"; only getArmyRules treats it by catalogue.
        QTest::newRow("Abhor the Witch only for getArmyRules") << "abhor the witch" << true;
    }
    void excludedPhrasesInAnyCase() {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        // Each row builds its own one-rule document, so the count below can only be 0 or 1.
        RulesCache cache(oneRuleDocument(text));
        StratagemService service;
        // The query reads faction "F" of that document.
        QCOMPARE(awaitTask(service.getArmyRulesByFaction(QStringLiteral("F"))).size(), kept ? 1 : 0);
    }

    void combatPatrolPublicationIsCaseSensitive_data() {
        QTest::addColumn<QString>("publication");
        QTest::addColumn<int>("count");
        // A publication starting "Combat Patrol" drops the rule.
        QTest::newRow("Combat Patrol") << "Combat Patrol: Orks" << 0;
        // The lower-case spelling does not match, so the rule is kept.
        QTest::newRow("combat patrol") << "combat patrol: orks" << 1;
    }
    void combatPatrolPublicationIsCaseSensitive() {
        QFETCH(QString, publication);
        QFETCH(int, count);
        RulesCache cache(oneRuleDocument(QStringLiteral("Text"), publication));
        // No catalogue, so getArmyRules runs without asking a controller.
        auto service = serviceWithCatalogue(std::nullopt);
        QCOMPARE(awaitTask(service->getArmyRulesByFaction(QStringLiteral("F"))).size(), count);
        // The detachment query applies the same publication rule as the faction query.
        QCOMPARE(awaitTask(service->getArmyRules(QStringLiteral("D"))).size(), count);
    }

    void armyRulesOfADetachment_data() {
        QTest::addColumn<QString>("detachment");
        // Passed as the second argument of getArmyRules; the fallback rows show it decides whether
        // the Gladius Oath of Moment is borrowed.
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QStringList>("ids");
        // One "Oath of Moment" of the two; "Abhor the Witch" dropped unless
        // the catalogue is a Black Templars one, then the Oath texts go.
        QTest::newRow("space marines") << "Gladius Task Force" << true << "Imperium - Space Marines"
                                       << QStringList{"ar-oath", "ar-cplow"};
        // No catalogue behaves like the Space Marines catalogue here.
        QTest::newRow("no catalogue") << "Gladius Task Force" << true << QString()
                                      << QStringList{"ar-oath", "ar-cplow"};
        // A Black Templars catalogue swaps the Oath of Moment for "Abhor the Witch".
        QTest::newRow("black templars") << "Gladius Task Force" << true << "Imperium - Black Templars"
                                        << QStringList{"ar-cplow", "ar-witch"};
        // "described in full": the Gladius Task Force's Oath of Moment on the
        // first run only, nothing when that one is dropped too.
        QTest::newRow("fallback") << "Unforgiven Task Force" << true << "Imperium - Dark Angels"
                                  << QStringList{"ar-oath", "ar-grim", "ar-empty"};
        // With firstRun false the borrowed Oath of Moment is missing, leaving only the
        // detachment's own rules.
        QTest::newRow("no fallback on a nested run") << "Unforgiven Task Force" << false << "Imperium - Dark Angels"
                                                     << QStringList{"ar-grim", "ar-empty"};
        // With the Black Templars catalogue the borrowed Oath is dropped as well, so nothing is
        // added.
        QTest::newRow("fallback finds none") << "Unforgiven Task Force" << true << "Imperium - Black Templars"
                                             << QStringList{"ar-grim", "ar-empty"};
        // An unknown detachment gives no rules and logs the warning checked below.
        QTest::newRow("unknown detachment") << "Nowhere" << true << QString() << QStringList();
    }
    void armyRulesOfADetachment() {
        QFETCH(QString, detachment);
        QFETCH(bool, firstRun);
        QFETCH(QString, catalogue);
        QFETCH(QStringList, ids);
        RulesCache cache;
        RecordingLog log;
        // An empty catalogue column means std::nullopt, not an empty catalogue name.
        auto service = serviceWithCatalogue(catalogue.isEmpty() ? std::nullopt : std::optional<QString>(catalogue));
        // Army rules are returned in the order the detachment links them.
        const QList<ArmyRule> rules = awaitTask(service->getArmyRules(detachment, firstRun));
        QCOMPARE(idsOf(rules), ids);
        // The Gladius Task Force links a rule id with no army rule row, which must be logged as a
        // warning rather than fail the query.
        if (detachment == QLatin1String("Gladius Task Force"))
            QVERIFY(log.messages(LoggingService::Level::Warning).contains(QStringLiteral("No army rule found for ID: ar-missing")));
        // Only the tail of the warning is checked, with contains on the whole message list.
        if (detachment == QLatin1String("Nowhere"))
            QVERIFY(log.messages(LoggingService::Level::Warning).contains(QStringLiteral("detachment not found")));
        // indexOf on ids is valid because the QCOMPARE above has already proved that the result
        // ids equal ids.
        if (ids.contains(QStringLiteral("ar-grim")))
            QCOMPARE(rules[ids.indexOf(QStringLiteral("ar-grim"))].description,
                     QStringLiteral("Each time a unit takes a test.\n\n**Grim Resolve**\n**Trigger:** Battle-shock "
                                    "step\n**Effect:** Re-roll the test"));
    }

    void armyRulesWithoutAController() {
        RulesCache cache;
        RecordingLog log;
        // A default-constructed service has no catalogue provider set here.
        StratagemService service; // asks the registered controller: none
        // Without a controller the query gives an empty list instead of throwing.
        QVERIFY(awaitTask(service.getArmyRules(QStringLiteral("Gladius Task Force"))).isEmpty());
        bool logged = false;
        // Only the message prefix is checked, so any reason after it is accepted.
        for (const QString& line : log.messages(LoggingService::Level::Severe))
            logged = logged || line.startsWith(QStringLiteral("Error loading army rules: "));
        QVERIFY(logged);
    }

    // ---- Detachment rules

    void detachmentRules() {
        RulesCache cache;
        StratagemService service;
        // Both detachment rules of the Gladius Task Force, in this order.
        const QList<DetachmentRule> rules = awaitTask(service.getDetachmentRules(QStringLiteral("Gladius Task Force")));
        QCOMPARE(namesOf(rules), (QStringList{"Combat Doctrines", "Second Block"}));
        QCOMPARE(idsOf(rules), (QStringList{"dr-1", "dr-2"}));
        // The trigger box is left out of a detachment rule.
        QCOMPARE(rules[0].description, QStringLiteral("**Combat Doctrines**\nSelect one doctrine.\n\n**Devastator "
                                                      "Doctrine**\n_Shooting_\nAssault weapons."));
        // A rule whose only text is a single paragraph yields that paragraph with no header.
        QCOMPARE(rules[1].description, QStringLiteral("Rules of the second block."));
        // The Text Host rule is found through a numeric "detachmentId" against a text id.
        QCOMPARE(namesOf(awaitTask(service.getDetachmentRules(QStringLiteral("Text Host")))),
                 QStringList{"Text Host Rule"});
    }

    void valuesAsText() {
        // An unsigned number above the signed range keeps its digits.
        const OrderedJson big = OrderedJson::parse("18446744073709551615");
        QCOMPARE(RulesValues::asText(&big), QStringLiteral("18446744073709551615"));
        const OrderedJson negative = OrderedJson::parse("-7");
        // Negative and small integers are written as plain digits, with no decimal point.
        QCOMPARE(RulesValues::asText(&negative), QStringLiteral("-7"));
        const OrderedJson small = OrderedJson::parse("7");
        QCOMPARE(RulesValues::asText(&small), QStringLiteral("7"));
    }

    // ---- Failures

    void noCacheFileGivesEmptyResults() {
        // std::nullopt leaves the data folder without a cache file.
        RulesCache cache(std::nullopt);
        RecordingLog log;
        StratagemService service;
        // Every query must come back empty instead of throwing.
        QVERIFY(awaitTask(service.getAllFactions()).isEmpty());
        QVERIFY(awaitTask(service.getDetachmentsByFaction(QStringLiteral("Space Marines"))).isEmpty());
        QVERIFY(awaitTask(service.getUnitsByFaction(QStringLiteral("Space Marines"))).isEmpty());
        QVERIFY(awaitTask(service.getStratagemsByDetachment(QStringLiteral("Gladius Task Force"))).isEmpty());
        QVERIFY(awaitTask(service.getEnhancementsByDetachment(QStringLiteral("Gladius Task Force"))).isEmpty());
        QVERIFY(awaitTask(service.getGenericStratagems()).isEmpty());
        QVERIFY(awaitTask(service.getArmyRulesByFaction(QStringLiteral("Space Marines"))).isEmpty());
        QVERIFY(awaitTask(service.getArmyRules(QStringLiteral("Gladius Task Force"))).isEmpty());
        QVERIFY(awaitTask(service.getDetachmentRules(QStringLiteral("Gladius Task Force"))).isEmpty());
        // Each failed query logs its own prefix followed by this one reason.
        const QString missing = QStringLiteral("Exception: Stratagems data file not found");
        const QStringList errors = log.messages(LoggingService::Level::Severe);
        // Seven queries are checked here; the two rule queries are checked as warnings below
        // instead.
        for (const char* prefix :
             {"[StratagemService] Error loading factions: ", "[StratagemService] Error loading detachments for faction: ",
              "[StratagemService] Error loading units by faction: ", "[StratagemService] Error loading stratagems: ",
              "[StratagemService] Error loading enhancements by detachment: ",
              "[StratagemService] Error loading generic stratagems: ",
              "[StratagemService] Error loading army rules by faction: "})
            QVERIFY2(errors.contains(QLatin1String(prefix) + missing), prefix);
        // The army and detachment rule queries report a missing file at Warning level, not as
        // Severe errors.
        const QStringList warnings = log.messages(LoggingService::Level::Warning);
        QVERIFY(warnings.contains(QStringLiteral("Army rules data file not found")));
        QVERIFY(warnings.contains(QStringLiteral("Detachment rules data file not found")));
        // After the failed loads the service holds no data.
        QVERIFY(!service._data);
    }

    void malformedTables_data() {
        QTest::addColumn<QByteArray>("document");
        // Every table is a string, number or object instead of a list.
        QTest::newRow("tables that are not lists")
            << QByteArray("{\"stratagem\":[],\"detachment\":[{\"id\":\"d\",\"name\":\"D (x) [y]+\"}],"
                          "\"faction_keyword\":\"x\",\"datasheet\":{},\"enhancement\":7,\"army_rule\":{},"
                          "\"detachment_faction_keyword\":{},\"datasheet_faction_keyword\":1,"
                          "\"detachment_rule\":{},\"rule_container_component\":5,\"publication\":{}}");
        // Every table is a list, but its rows are numbers, strings, lists, booleans or null.
        QTest::newRow("rows that are not objects")
            << QByteArray("{\"stratagem\":[1,\"x\"],\"detachment\":[[],null],\"faction_keyword\":[5],"
                          "\"datasheet\":[\"d\"],\"datasheet_faction_keyword\":[2],\"enhancement\":[true],"
                          "\"detachment_faction_keyword\":[3],\"army_rule_faction_keyword\":[4],"
                          "\"detachment_rule\":[6],\"army_rule\":[7]}");
        // The rows link correctly, but their names are objects or lists instead of text.
        QTest::newRow("names that are objects")
            << QByteArray("{\"stratagem\":[],\"detachment\":[{\"id\":\"d\",\"name\":{\"x\":1}}],"
                          "\"faction_keyword\":[{\"id\":\"f\",\"name\":{\"a\":1},\"commonName\":[1]}],"
                          "\"detachment_faction_keyword\":[{\"detachmentId\":\"d\",\"factionKeywordId\":\"f\"}],"
                          "\"datasheet\":[{\"id\":\"u\",\"name\":{}}],"
                          "\"datasheet_faction_keyword\":[{\"datasheetId\":\"u\",\"factionKeywordId\":\"f\"}],"
                          "\"enhancement\":[{\"id\":\"e\",\"detachmentId\":\"d\",\"name\":[]}]}");
        // The rows have names but no ids, so no link can be followed.
        QTest::newRow("rows without ids")
            << QByteArray("{\"stratagem\":[{\"name\":\"S\"}],\"detachment\":[{\"name\":\"D (x) [y]+\"}],"
                          "\"faction_keyword\":[{\"name\":\"F\"}],\"detachment_faction_keyword\":[{}],"
                          "\"enhancement\":[{\"name\":\"E\"}],\"detachment_rule\":[{\"name\":\"R\"}]}");
    }
    void malformedTables() {
        QFETCH(QByteArray, document);
        // Each row writes its own malformed document as the cache file.
        RulesCache cache(document);
        RecordingLog log;
        // No catalogue, so getArmyRules does not need a controller.
        auto service = serviceWithCatalogue(std::nullopt);
        QVERIFY(awaitTask(service->getAllFactions()).isEmpty());
        QVERIFY(awaitTask(service->getDetachmentsByFaction(QStringLiteral("F"))).isEmpty());
        QVERIFY(awaitTask(service->getUnitsByFaction(QStringLiteral("F"))).isEmpty());
        // A name with brackets and "+" is given as written to the two detachment queries.
        QVERIFY(awaitTask(service->getStratagemsByDetachment(QStringLiteral("D (x) [y]+"))).isEmpty());
        QVERIFY(awaitTask(service->getEnhancementsByDetachment(QStringLiteral("D"))).isEmpty());
        QVERIFY(awaitTask(service->getGenericStratagems()).isEmpty());
        QVERIFY(awaitTask(service->getArmyRulesByFaction(QStringLiteral("F"))).isEmpty());
        QVERIFY(awaitTask(service->getArmyRules(QStringLiteral("D"))).isEmpty());
        QVERIFY(awaitTask(service->getDetachmentRules(QStringLiteral("D (x) [y]+"))).isEmpty());
        // Something was logged for the malformed data, and no query threw.
        QVERIFY(!log.messages(LoggingService::Level::Severe).isEmpty() ||
                !log.messages(LoggingService::Level::Warning).isEmpty());
    }
};

// Runs the test object with a non-GUI application object, since no widgets are used.
QTEST_GUILESS_MAIN(TestReferenceQueries)
#include "tst_reference_queries.moc"
