// The unit-details map over a hand-written document
// (tests/fixtures/rules_data/unit_details_document.json): models, abilities,
// keywords, composition, wargear, wargear rules, faction, transport, the
// leader and attachment relationships, and the empty map of failures.

#include "models/unit_details.h"
#include "services/stratagem_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Reads the whole fixture document. A missing or unreadable fixture stops the run with qFatal
// rather than failing a single test, because every test here needs it.
QByteArray fixtureBytes() {
    QFile file(fixturesDir() + QStringLiteral("/rules_data/unit_details_document.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return file.readAll();
}

// Per-test setup. It clears the documents StratagemService has already loaded, both on
// construction and on destruction, so no test sees a document cached by another. When bytes are
// given, it writes them as ordovexdata/processed_data.json inside a temporary data directory. With
// std::nullopt the directory gets no such file.
struct UnitsCache {
    // The default argument is evaluated at each construction, so every default-built cache rereads
    // the fixture from disk and writes an unchanged copy.
    explicit UnitsCache(const std::optional<QByteArray>& bytes = fixtureBytes()) {
        StratagemService::forgetLoadedDocuments();
        if (bytes) {
            // The ordovexdata folder is created first so that it exists when the file is written
            // into it.
            QDir().mkpath(data.filePath(QStringLiteral("ordovexdata")));
            writeTextFile(data.filePath(QStringLiteral("ordovexdata/processed_data.json")), *bytes);
        }
    }
    ~UnitsCache() { StratagemService::forgetLoadedDocuments(); }
    // The member is constructed before the constructor body runs, so data.filePath is usable
    // there. It is destroyed after the destructor body, so the loaded documents are forgotten
    // while the directory still exists.
    TempDataDir data;
};

// Reads a row's "id" through RulesValues::textOr, so held rows can be compared by id instead of by
// address.
QString idOf(const OrderedJson* row) {
    return RulesValues::textOr(RulesValues::field(*row, "id"));
}

// Keeps the rows' order, so each comparison of the result also checks ordering.
QStringList idsOf(const QList<const OrderedJson*>& rows) {
    QStringList ids;
    for (const OrderedJson* row : rows)
        ids << idOf(row);
    return ids;
}

// Renders each reference as "id|name", writing "null" for an absent id. This lets found and
// unfound references be compared as one string list. For example, an unfound "Patrol Squad" gives
// "null|Patrol Squad" and a found unnamed one gives "ds-unnamed|".
QStringList references(const QList<UnitReference>& list) {
    QStringList out;
    for (const UnitReference& reference : list)
        out << reference.id.value_or(QStringLiteral("null")) + QLatin1Char('|') + reference.name;
    return out;
}

// The keys every non-empty result reports, in this order. Tests append the conditional keys after
// them (faction name, transport, leader and attachment keys), so keys() is checked for order as
// well as content.
const QStringList kAlways{"datasheet",     "miniatures",   "invulnerableSaves", "ruleContainers",
                          "ruleContainerComponents", "subAbilities", "keywords", "unitComposition",
                          "weapons",       "otherWargear", "wargearRules",      "factionAbilities",
                          "datasheetAbilities"};

} // namespace

class TestUnitDetails : public QObject {
    Q_OBJECT
private slots:
    // Checks every section of the fixture's richest datasheet, which is also the one that has all
    // four conditional keys.
    void theRichDatasheet() {
        UnitsCache cache;
        StratagemService service;
        // awaitTask waits for the task from getUnitDetails to finish and yields its result.
        const UnitDetails details = awaitTask(service.getUnitDetails(QStringLiteral("ds-cap")));
        QVERIFY(!details.isEmpty());
        QCOMPARE(details.keys(), (kAlways + QStringList{"factionName", "unitsCanLead", "leadersCanLeadThis",
                                                         "transportRules"}));
        // Held rows: the document's own objects.
        QCOMPARE(details.document.get(), service._data.get());
        // These compare addresses: the details point into the service's loaded document, and the
        // datasheet row is element 0 of its "datasheet" array.
        QCOMPARE(details.ruleContainers, &service._data->at("rule_container"));
        QCOMPARE(details.ruleContainerComponents, &service._data->at("rule_container_component"));
        QCOMPARE(details.datasheet, &service._data->at("datasheet").at(0));

        // The loadout's models first (miniature order), then the datasheet's own, each once.
        QCOMPARE(idsOf(details.miniatures), (QStringList{"m-l", "m-cap", "m-own"}));
        // Exactly one invulnerable save row is expected for this datasheet.
        QCOMPARE(details.invulnerableSaves.size(), 1);
        // Sub-abilities come back in the order "sub-1", "sub-2".
        QCOMPARE(idsOf(details.subAbilities), (QStringList{"sub-1", "sub-2"}));
        // Case variants kept, sorted by code unit, the faction keyword once.
        QCOMPARE(details.keywords, (QStringList{"Adeptus Astartes", "Captain", "INFANTRY", "Infantry", "grenades"}));

        QCOMPARE(details.unitComposition.size(), 2);
        QStringList counts;
        // A count is text, so a range such as "4-9" is kept as written. The loop builds
        // "name=count" strings to compare the whole first composition at once.
        for (const ModelEntry& model : details.unitComposition[0].miniatures)
            counts << model.name + QLatin1Char('=') + model.count;
        QCOMPARE(counts, (QStringList{"Captain=1", "Loadout Model=4-9", "Honour Guard=5"}));
        QCOMPARE(details.unitComposition[1].miniatures.size(), 1);
        QCOMPARE(details.unitComposition[1].miniatures[0].count, QStringLiteral("1"));
        // The composition keeps its source row, whose points value is stored as the text "80".
        QCOMPARE(details.unitComposition[0].row.at("points").get<std::string>(), std::string("80"));

        // An item offered twice listed once; "Weapon" is other wargear.
        QCOMPARE(details.weapons.size(), 2);
        QCOMPARE(details.weapons[0].name, QStringLiteral("Master-crafted bolt rifle"));
        QCOMPARE(details.weapons[1].name, QStringLiteral("Power sword"));
        QCOMPARE(details.otherWargear.size(), 1);
        QCOMPARE(details.otherWargear[0].name, QStringLiteral("Storm shield"));
        // ruleText is optional. Only the sword has one, and it is returned unrendered, with the
        // bold markers still in it.
        QVERIFY(details.weapons[1].ruleText);
        QCOMPARE(details.weapons[1].ruleText->get<std::string>(), std::string("Some **rule** text")); // as stored
        QVERIFY(!details.weapons[0].ruleText);
        const ProfileEntry& rifle = details.weapons[0].profiles.at(0);
        QCOMPARE(rifle.range, QStringLiteral("24\""));
        QCOMPARE(rifle.ballisticSkill, QStringLiteral("2+"));
        // An absent weapon skill reads as a null QString, not as a placeholder.
        QCOMPARE(rifle.weaponSkill, QString());
        QCOMPARE(rifle.abilities.size(), 2);
        QCOMPARE(rifle.abilities[0].name, QStringLiteral("Plain"));
        // An ability without description text gets an empty description rather than being dropped.
        QCOMPARE(rifle.abilities[0].description, QString());
        // "ruleContainerId" components first, then "ruleContainerComponentId" ones.
        QCOMPARE(rifle.abilities[1].description, QStringLiteral("first fallback text second"));
        QCOMPARE(details.weapons[1].profiles.at(0).abilities.at(0).description, QString());

        // An empty "rulesText" is dropped though "rules" has text.
        QCOMPARE(details.wargearRules, (QStringList{"Rule from rules", "Text rule"}));
        // Faction abilities and datasheet abilities are separate lists, each in a fixed order.
        QCOMPARE(idsOf(details.factionAbilities), (QStringList{"ab-fac", "ab-alleg", "ab-mand"}));
        QCOMPARE(idsOf(details.datasheetAbilities), (QStringList{"ab-core", "ab-ds"}));
        QCOMPARE(details.factionName, QStringLiteral("Adeptus Astartes"));

        // " Transport " and "TRANSPORT" both count; "text" stands in for "rules".
        QCOMPARE(details.transportRules.size(), 2);
        // The first rule's text comes from "rules". The second has only "text", yet it is read
        // back under "rules".
        QCOMPARE(details.transportRules[0].at("rules").get<std::string>(), std::string("This model can carry 6 models."));
        QCOMPARE(details.transportRules[1].at("rules").get<std::string>(), std::string("From the text field."));

        // Leader: found ones (with ids) first, then the rest; bold, bullets,
        // the paragraph after the list; names on a header line ignored.
        QCOMPARE(references(details.unitsCanLead),
                 (QStringList{"ds-hell|Hellblaster Squad", "ds-int|Intercessor Squad", "ds-lt|Lieutenant (Phobos)",
                              "null|Boarding Squad", "null|Excluded Squad", "null|Patrol Squad",
                              "null|This paragraph follows.", "null|Unknown Squad"}));
        // A Leader rule and an attachment rule: no attachment rule.
        QVERIFY(!details.attachedUnitRule);
        // "ds-unnamed|" is a leader found by id whose name is empty.
        QCOMPARE(references(details.leadersCanLeadThis), (QStringList{"ds-both|Both Ways", "ds-unnamed|"}));
    }

    // Each row pairs a datasheet id with its expected leaders as "id|name" strings, in the order
    // returned.
    void leadersOfAUnit_data() {
        QTest::addColumn<QString>("datasheet");
        QTest::addColumn<QStringList>("leaders");
        // The Combat Patrol leader is left out; a longer listed name counts;
        // a name above the header does not.
        QTest::newRow("in rule order") << "ds-int" << QStringList{"ds-cap|Captain", "ds-chap|Chaplain"};
        QTest::newRow("parentheses literally") << "ds-lt" << QStringList{"ds-cap|Captain"};
        QTest::newRow("plus literally") << "ds-plus" << QStringList{"ds-chap|Chaplain"};
        // The unit's publication differs from its leader's: the fallback finds it.
        QTest::newRow("leader through the fallback") << "ds-hell" << QStringList{"ds-cap|Captain"};
        // A datasheet with no leaders also checks, at the end of leadersOfAUnit, that the key is
        // missing from keys().
        QTest::newRow("none") << "ds-chap" << QStringList();
    }
    void leadersOfAUnit() {
        QFETCH(QString, datasheet);
        QFETCH(QStringList, leaders);
        UnitsCache cache;
        StratagemService service;
        const UnitDetails details = awaitTask(service.getUnitDetails(datasheet));
        QCOMPARE(references(details.leadersCanLeadThis), leaders);
        // The leadersCanLeadThis key is present exactly when the list is non-empty.
        QCOMPARE(details.keys().contains(QStringLiteral("leadersCanLeadThis")), !leaders.isEmpty());
    }

    void attachmentRules() {
        UnitsCache cache;
        StratagemService service;
        const UnitDetails attached = awaitTask(service.getUnitDetails(QStringLiteral("ds-att")));
        // The first attachment rule only; its missing name gives "Attached Unit".
        QCOMPARE(attached.attachedUnitRule, QStringLiteral("This unit can be attached to a Leader."));
        QCOMPARE(attached.attachedUnitRuleName, QStringLiteral("Attached Unit"));
        QVERIFY(attached.keys().contains(QStringLiteral("attachedUnitRuleName")));
        // ds-both has both a Leader rule and an attachment rule. As with the rich datasheet, no
        // attachment rule is reported, but the units it can lead are still listed.
        const UnitDetails both = awaitTask(service.getUnitDetails(QStringLiteral("ds-both")));
        QVERIFY(!both.attachedUnitRule);
        QCOMPARE(references(both.unitsCanLead), QStringList{"ds-cap|Captain"});
    }

    void keysWithoutFactionOrName() {
        UnitsCache cache;
        StratagemService service;
        // No faction keyword: no faction name.
        QCOMPARE(awaitTask(service.getUnitDetails(QStringLiteral("ds-nofk"))).keys(),
                 kAlways + QStringList{"transportRules"});
        // No name: none of the leader keys, though it has a Leader rule.
        QCOMPARE(awaitTask(service.getUnitDetails(QStringLiteral("ds-unnamed"))).keys(),
                 (kAlways + QStringList{"factionName", "transportRules"}));
    }

    // Covers three failures: an unknown datasheet id, a missing data file, and a malformed
    // document. Each runs in its own scope, so the cache, log and service are destroyed before the
    // next case builds fresh ones.
    void failuresGiveAnEmptyMap() {
        {
            UnitsCache cache;
            RecordingLog log;
            StratagemService service;
            const UnitDetails details = awaitTask(service.getUnitDetails(QStringLiteral("nope")));
            QVERIFY(details.isEmpty());
            QVERIFY(details.keys().isEmpty());
            // An unknown id is logged as a Warning, not a Severe error.
            QVERIFY(log.messages(LoggingService::Level::Warning)
                        .contains(QStringLiteral("[StratagemService] Datasheet with ID nope not found")));
        }
        {
            // No data file is written, so loading fails with the "not found" exception.
            UnitsCache cache(std::nullopt);
            RecordingLog log;
            StratagemService service;
            QVERIFY(awaitTask(service.getUnitDetails(QStringLiteral("ds-cap"))).isEmpty());
            const QStringList errors = log.messages(LoggingService::Level::Severe);
            QVERIFY(errors.contains(QStringLiteral(
                "[StratagemService] Error loading unit details: Exception: Stratagems data file not found")));
            // Any Severe line starting with the stack-trace prefix is accepted, since the trace
            // text itself varies.
            bool trace = false;
            for (const QString& line : errors)
                trace = trace || line.startsWith(QStringLiteral("[StratagemService] Stack trace: "));
            QVERIFY(trace);
        }
        {
            // Appends a bare number 7 to the "miniature" array. The document still parses as JSON,
            // but one row is not an object. The details must then come back empty, with the error
            // logged.
            OrderedJson document = OrderedJson::parse(fixtureBytes().toStdString());
            document["miniature"].push_back(7);
            UnitsCache cache(QByteArray::fromStdString(document.dump()));
            RecordingLog log;
            StratagemService service;
            QVERIFY(awaitTask(service.getUnitDetails(QStringLiteral("ds-cap"))).isEmpty());
            bool logged = false;
            for (const QString& line : log.messages(LoggingService::Level::Severe))
                logged = logged || line.startsWith(QStringLiteral("[StratagemService] Error loading unit details: "));
            QVERIFY(logged);
        }
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The .moc include supplies the
// meta-object code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestUnitDetails)
#include "tst_unit_details.moc"
