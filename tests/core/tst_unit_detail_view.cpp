// The widget-free pieces of the unit detail screen: its tag-stripping
// cleaner, the ability description cleaner, characteristic look-up, points
// parsing (huge and non-finite numbers saturate or read 0), the description
// look-ups, and the content of every section built from hand-made
// unit-details maps.

#include "view_models/unit_detail_view.h"

#include <QtTest>

#include <cmath>
#include <limits>

// QFETCH and QTest data columns can only hold types registered with the meta-type system, so these
// two declarations let OrderedJson and CompositionLine values be used as test data.
Q_DECLARE_METATYPE(OrderedJson)
Q_DECLARE_METATYPE(UnitDetailView::CompositionLine)

using namespace UnitDetailView;

namespace {

// Collects the address of each element of an array so that a UnitDetails list can point into the
// kept document. A map, scalar or null becomes an empty list, which is how an absent key reads as
// "no rows".
QList<const OrderedJson*> pointers(const OrderedJson& list) {
    QList<const OrderedJson*> out;
    if (list.is_array())
        for (const OrderedJson& row : list)
            out << &row;
    return out;
}

// Reads one field of a row as text through RulesValues, so every helper below converts missing or
// odd fields the same way the view code does.
QString text(const OrderedJson& row, const char* name) {
    return RulesValues::textOr(RulesValues::field(row, name));
}

// Builds the wargear list from raw JSON items: the id, name and raw ruleText of each item, then
// one ProfileEntry for each element of its optional "profiles" array, each carrying the abilities
// of its own optional "abilities" array.
QList<WargearEntry> wargear(const OrderedJson& list) {
    QList<WargearEntry> out;
    for (const OrderedJson& item : list) {
        WargearEntry entry;
        entry.id = text(item, "id");
        entry.name = text(item, "name");
        entry.ruleText = RulesValues::field(item, "ruleText");
        if (const OrderedJson* profiles = RulesValues::field(item, "profiles"))
            for (const OrderedJson& p : *profiles) {
                // The braced list fills ProfileEntry by member order (name, type, range, attacks,
                // ballisticSkill, weaponSkill, strength, armourPenetration, damage, abilities), so
                // reordering those members would silently shift values here.
                ProfileEntry profile{text(p, "name"),     text(p, "type"),        text(p, "range"),
                                     text(p, "attacks"),  text(p, "ballisticSkill"), text(p, "weaponSkill"),
                                     text(p, "strength"), text(p, "armourPenetration"), text(p, "damage"),
                                     {}};
                // Each ability keeps its id, name and own description; the weapon tests rely on
                // the id to reach the rule-container look-up and on the description to override
                // it.
                if (const OrderedJson* abilities = RulesValues::field(p, "abilities"))
                    for (const OrderedJson& a : *abilities)
                        profile.abilities.append({text(a, "id"), text(a, "name"), text(a, "description")});
                entry.profiles << profile;
            }
        out << entry;
    }
    return out;
}

// The id goes through asText while the name goes through textOr; the leaders test expects a null
// id to come out as no id (std::nullopt) and an empty name to show as "Unknown".
QList<UnitReference> references(const OrderedJson& list) {
    QList<UnitReference> out;
    for (const OrderedJson& item : list)
        out.append({RulesValues::asText(RulesValues::field(item, "id")), text(item, "name")});
    return out;
}

// A unit-details map from a JSON object keyed like the map ("datasheet",
// "miniatures", …; the rule tables under "ruleContainers" and
// "ruleContainerComponents"). Held rows point into the kept document.
UnitDetails detailsFrom(OrderedJson json) {
    // Every list the lambda below cannot find falls back to "datasheet", and the datasheet pointer
    // is taken with at(), so the key must exist even when a test builds details from an empty
    // object.
    if (!json.contains("datasheet"))
        json["datasheet"] = OrderedJson::object();
    // The JSON is moved into the shared document first and all pointers are taken from that copy;
    // pointers into the local json would dangle once this function returns, while d.document keeps
    // the shared copy alive for as long as the details live.
    auto document = std::make_shared<const OrderedJson>(std::move(json));
    const OrderedJson& j = *document;
    // A missing key resolves to the datasheet object, which is not an array, so pointers() returns
    // an empty list for it instead of at() failing on an absent key.
    auto list = [&](const char* key) -> const OrderedJson& { return j.contains(key) ? j.at(key) : j.at("datasheet"); };
    UnitDetails d;
    d.document = document;
    // Pointers into the document may become invalid if it is modified, which is why the document
    // is const and nothing below changes it.
    d.datasheet = &j.at("datasheet");
    d.miniatures = pointers(list("miniatures"));
    d.invulnerableSaves = pointers(list("invulnerableSaves"));
    // The rule tables are stored as whole arrays or as null; DescriptionLookup reads them from
    // here, and the tests with no tables expect every look-up to answer nothing.
    d.ruleContainers = j.contains("ruleContainers") ? &j.at("ruleContainers") : nullptr;
    d.ruleContainerComponents = j.contains("ruleContainerComponents") ? &j.at("ruleContainerComponents") : nullptr;
    d.subAbilities = pointers(list("subAbilities"));
    d.factionAbilities = pointers(list("factionAbilities"));
    d.datasheetAbilities = pointers(list("datasheetAbilities"));
    if (j.contains("keywords"))
        for (const OrderedJson& k : j.at("keywords"))
            d.keywords << QString::fromStdString(k.get<std::string>());
    if (j.contains("weapons"))
        d.weapons = wargear(j.at("weapons"));
    if (j.contains("otherWargear"))
        d.otherWargear = wargear(j.at("otherWargear"));
    if (j.contains("wargearRules"))
        for (const OrderedJson& k : j.at("wargearRules"))
            d.wargearRules << QString::fromStdString(k.get<std::string>());
    if (j.contains("unitComposition"))
        for (const OrderedJson& entry : j.at("unitComposition")) {
            CompositionEntry composition;
            // The composition row is copied with its nested "miniatures" array removed, so the row
            // keeps only scalar fields such as points while the miniatures go into their own list
            // of name and count pairs.
            composition.row = entry;
            composition.row.erase("miniatures");
            if (entry.contains("miniatures"))
                for (const OrderedJson& m : entry.at("miniatures"))
                    composition.miniatures.append({text(m, "name"), text(m, "count")});
            d.unitComposition << composition;
        }
    if (j.contains("unitsCanLead"))
        d.unitsCanLead = references(j.at("unitsCanLead"));
    if (j.contains("leadersCanLeadThis"))
        d.leadersCanLeadThis = references(j.at("leadersCanLeadThis"));
    if (j.contains("attachedUnitRule"))
        d.attachedUnitRule = text(j, "attachedUnitRule");
    if (j.contains("attachedUnitRuleName"))
        d.attachedUnitRuleName = text(j, "attachedUnitRuleName");
    if (j.contains("transportRules"))
        for (const OrderedJson& rule : j.at("transportRules"))
            d.transportRules << rule;
    return d;
}

// Only range and type decide whether a profile is melee or ranged, so the profile tests set just
// these two fields and leave the rest empty.
ProfileEntry profile(const QString& range, const QString& type) {
    ProfileEntry p;
    p.range = range;
    p.type = type;
    return p;
}

ArmyRule armyRule(const QString& id, const QString& name, const QString& description) {
    return ArmyRule{id, name, description};
}

// Rule containers and components shared by the look-up tests.
OrderedJson lookupTables() {
    // Each container exercises one look-up rule: c-id is reached through wargearAbilityId and has
    // components under both id fields; c-empty has only blank text; c-rapid has a tagged title and
    // components out of display order; c-anti has an "Anti" name; c-full and c-sus separate the
    // whole name from the base name; 7 has a numeric id; c-lone is reachable only by component id;
    // and c-short is a name shorter than five characters that sits after the nameless containers.
    return OrderedJson{
        {"ruleContainers",
         OrderedJson::array({
             {{"id", "c-id"}, {"wargearAbilityId", "wa-1"}, {"title", "Whatever"}},
             {{"id", "c-empty"}, {"wargearAbilityId", "wa-empty"}},
             {{"id", "c-rapid"}, {"title", "<b>Rapid Fire</b>"}},
             {{"id", "c-anti"}, {"name", "ANTI"}},
             {{"id", "c-full"}, {"title", "Sustained Hits D3"}},
             {{"id", "c-sus"}, {"name", "Sustained Hits"}},
             {{"id", 7}, {"name", "Deep Strike"}},
             {{"id", "c-lone"}, {"name", "Lone Operatives"}},
             {{"id", "c-short"}, {"name", "Sto"}},
         })},
        {"ruleContainerComponents",
         OrderedJson::array({
             {{"ruleContainerId", "c-id"}, {"textContent", "by id"}},
             {{"ruleContainerComponentId", "c-id"}, {"text", "<i>component</i>"}},
             {{"ruleContainerId", "c-empty"}, {"textContent", "  "}},
             {{"ruleContainerId", "c-rapid"}, {"textContent", "second"}, {"displayOrder", 2}},
             {{"ruleContainerId", "c-rapid"}, {"textContent", "first"}, {"displayOrder", 1}},
             {{"ruleContainerId", "c-anti"}, {"textContent", "Change to: anti text"}},
             {{"ruleContainerId", "c-full"}, {"textContent", "full name"}},
             {{"ruleContainerId", "c-sus"}, {"textContent", "sustained"}},
             {{"ruleContainerId", 7}, {"textContent", "deep"}},
             {{"ruleContainerComponentId", "c-lone"}, {"textContent", "by component id only"}},
             {{"ruleContainerId", "c-short"}, {"textContent", "short"}},
         })},
    };
}

} // namespace

// Tests the view-model functions without any widgets. Each slot builds its own UnitDetails through
// detailsFrom, so no state is shared between slots, and the _data slots feed table-driven rows
// through QFETCH.
class TestUnitDetailView : public QObject {
    Q_OBJECT
private slots:
    // A missing value yields an empty string. Tags are dropped, the ends are trimmed and the space
    // between the two tags is kept, so " <b>x</b> <img …>y " becomes "x y".
    void cleanText() {
        QCOMPARE(UnitDetailView::cleanText(std::nullopt), QString());
        QCOMPARE(UnitDetailView::cleanText(QStringLiteral(" <b>x</b> <img src=file:///etc/passwd>y ")),
                 QStringLiteral("x y"));
        // A lone "<" that does not start a tag is kept as text, so comparisons in rule text
        // survive cleaning.
        QCOMPARE(UnitDetailView::cleanText(QStringLiteral("a < b")), QStringLiteral("a < b"));
    }

    // The inputs hold a literal backslash followed by n (the C++ "\\n"), which the cleaner must
    // turn into real line breaks; a run of four collapses to a single blank line, so "a\n\n\n\nb"
    // reads "a", blank, "b".
    void cleanAbilityDescription_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("empty") << "" << "";
        // A leading "Change to", in any letter case and with or without a colon, is removed
        // together with the line break after it, leaving only the new text.
        QTest::newRow("change to with colon") << "Change to: \\nHit rolls of 6" << "Hit rolls of 6";
        QTest::newRow("change to any case") << "CHANGE TO Hit" << "Hit";
        // The prefix is stripped only at the very start of the text, so the same words in the
        // middle stay untouched.
        QTest::newRow("only at the start") << "Do not change to: x" << "Do not change to: x";
        QTest::newRow("line breaks") << "a\\n\\n\\n\\nb" << "a\n\nb";
        QTest::newRow("tags") << "<p>Lethal</p>" << "Lethal";
    }
    void cleanAbilityDescription() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(UnitDetailView::cleanAbilityDescription(text), cleaned);
    }

    // Each row is raw JSON for one characteristics map, and the expected value is what getStats
    // reads as movement. The rows pin down the key search order: an exact key first, then later
    // candidates, then keys matched ignoring case in row order.
    void statValues_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("movement");
        // Both "M" and "movement" are present, and the exact "movement" key wins even though "M"
        // comes first in the row.
        QTest::newRow("exact key") << QByteArray("{\"M\":\"7\\\"\",\"movement\":\"6\\\"\"}") << "6\"";
        // The text "null" counts as no value, so the search moves on to the next candidate "Move"
        // and reads 8".
        QTest::newRow("later candidate") << QByteArray("{\"movement\":\"null\",\"Move\":\"8\\\"\"}") << "8\"";
        // With no exact match, keys are compared ignoring case in the row's own order: the empty
        // "Movement" is passed over, so "MOVE" answers before "MOVEMENT_VALUE" is reached.
        QTest::newRow("row order ignoring case")
            << QByteArray("{\"Movement\":\"\",\"MOVE\":\"5\\\"\",\"MOVEMENT_VALUE\":\"9\"}") << "5\"";
        QTest::newRow("number") << QByteArray("{\"movementValue\":6}") << "6";
        // A missing value, as well as a row that is not a map (the next row), reads as "-".
        QTest::newRow("missing") << QByteArray("{\"movement\":null,\"name\":\"x\"}") << "-";
        QTest::newRow("not a map") << QByteArray("[1]") << "-";
    }
    void statValues() {
        QFETCH(QByteArray, row);
        QFETCH(QString, movement);
        const OrderedJson json = OrderedJson::parse(row.toStdString());
        QCOMPARE(UnitDetailView::getStats(json).movement, movement);
    }

    // values() lists the six characteristics in a fixed order with T second and OC last, so
    // {"T":4,"oc":"2"} gives "-","4","-","-","-","2". hasStats is false when every value is "-"; a
    // name alone does not count as a stat.
    void statsOfARow() {
        const UnitDetailView::Stats some = UnitDetailView::getStats(OrderedJson::parse("{\"T\":4,\"oc\":\"2\"}"));
        QCOMPARE(some.values(), (QStringList{"-", "4", "-", "-", "-", "2"}));
        QVERIFY(UnitDetailView::hasStats(some));
        QVERIFY(!UnitDetailView::hasStats(UnitDetailView::getStats(OrderedJson::parse("{\"name\":\"x\"}"))));
    }

    // parsePoints truncates toward zero, clamps values outside the qint64 range to its bounds, and
    // reads 0 for NaN, infinity, booleans, null and text that is not a whole number.
    void points_data() {
        QTest::addColumn<OrderedJson>("value");
        QTest::addColumn<qint64>("points");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("number") << OrderedJson(80) << qint64(80);
        QTest::newRow("text") << OrderedJson("95") << qint64(95);
        // 12.9 becomes 12 and -3.7 becomes -3, so fractions are cut toward zero rather than
        // floored.
        QTest::newRow("fraction truncated") << OrderedJson(12.9) << qint64(12);
        QTest::newRow("negative fraction") << OrderedJson(-3.7) << qint64(-3);
        QTest::newRow("huge") << OrderedJson(1e300) << max;
        QTest::newRow("huge negative") << OrderedJson(-1e300) << min;
        // 2^63 is exactly one more than the qint64 maximum, so it must clamp to the maximum rather
        // than wrap to the minimum.
        QTest::newRow("2^63") << OrderedJson(9223372036854775808.0) << max;
        QTest::newRow("unsigned beyond") << OrderedJson(std::uint64_t(18446744073709551615ULL)) << max;
        // NaN and infinity read 0 rather than clamping, unlike the huge finite values above.
        QTest::newRow("not a number") << OrderedJson(std::nan("")) << qint64(0);
        QTest::newRow("infinite") << OrderedJson(std::numeric_limits<double>::infinity()) << qint64(0);
        // Text with trailing words reads 0, while "1.0" reads 1, so a text value must parse fully
        // as a number before it is used.
        QTest::newRow("text with a unit") << OrderedJson("25 pts") << qint64(0);
        QTest::newRow("zero fraction text") << OrderedJson("1.0") << qint64(1);
        QTest::newRow("boolean") << OrderedJson(true) << qint64(0);
        QTest::newRow("null") << OrderedJson() << qint64(0);
    }
    void points() {
        QFETCH(OrderedJson, value);
        QFETCH(qint64, points);
        QCOMPARE(qint64(UnitDetailView::parsePoints(&value)), points);
        // A null pointer, which stands for an absent field, also reads 0.
        QCOMPARE(UnitDetailView::parsePoints(nullptr), 0);
    }

    // ---- Characteristics and invulnerable save

    void characteristicsSources() {
        // Two miniatures with stats: labelled rows; one without a name has no label.
        const UnitDetails two = detailsFrom(OrderedJson{
            {"datasheet", {{"M", "9\""}}},
            {"miniatures", OrderedJson::array({{{"name", "<b>Sergeant</b>"}, {"T", 4}}, 5, {{"name", ""}, {"W", "2"}},
                                               {{"name", "No stats"}}})}});
        // The second miniature (the number 5) is not a map and the last one has no stats, so only
        // two rows remain. Each gets a label from its cleaned name because more than one row has
        // stats; the empty name gives an empty label. The datasheet's M is ignored because the
        // miniatures themselves have stats.
        const auto lines = characteristics(two, QStringLiteral("Unit"));
        QVERIFY(lines);
        QCOMPARE(*lines, (QList<StatsLine>{{"Sergeant", {"-", "4", "-", "-", "-", "-"}},
                                           {"", {"-", "-", "-", "2", "-", "-"}}}));
        // One miniature with stats: no label.
        const UnitDetails one = detailsFrom(OrderedJson{
            {"miniatures", OrderedJson::array({{{"name", "Captain"}, {"T", 4}}})}});
        QCOMPARE(characteristics(one, QString())->first().label, QString());
        // Miniatures without stats, a datasheet with stats: one unlabelled row.
        const UnitDetails fallback = detailsFrom(OrderedJson{
            {"datasheet", {{"movement", "6\""}, {"name", "Captain"}}},
            {"miniatures", OrderedJson::array({{{"name", "Captain"}}})}});
        QCOMPARE(*characteristics(fallback, QString()),
                 (QList<StatsLine>{{"", {"6\"", "-", "-", "-", "-", "-"}}}));
        // No miniatures at all: the datasheet.
        QCOMPARE(characteristics(detailsFrom(OrderedJson{{"datasheet", {{"oc", 2}}}}), QString())->size(), 1);
        // Neither: no card.
        QVERIFY(!characteristics(detailsFrom(OrderedJson{{"datasheet", {{"name", "x"}}}}), QString()));
        // A default UnitDetails has no datasheet at all, and the function still answers with no
        // card rather than failing.
        QVERIFY(!characteristics(UnitDetails(), QString()));
    }

    void invulnerableSaves_data() {
        QTest::addColumn<OrderedJson>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("rules"); // "<none>": a plain card
        QTest::newRow("with rules") << OrderedJson{{"save", "4+"}, {"rules", "<p>Only against shooting</p>"}}
                                    << "Invulnerable Save: 4+*"
                                    << "Only against shooting";
        // Without rules the title carries no asterisk; the asterisk appears only when rules text
        // is present.
        QTest::newRow("rules missing") << OrderedJson{{"save", "4+"}} << "Invulnerable Save: 4+"
                                       << "<none>";
        QTest::newRow("rules empty") << OrderedJson{{"save", "5+"}, {"rules", ""}} << "Invulnerable Save: 5+"
                                     << "<none>";
        // The text "null" counts as no rules, just as an empty string does.
        QTest::newRow("rules null text") << OrderedJson{{"save", "5+"}, {"rules", "null"}}
                                         << "Invulnerable Save: 5+"
                                         << "<none>";
        QTest::newRow("value field") << OrderedJson{{"value", 4}} << "Invulnerable Save: 4"
                                     << "<none>";
        QTest::newRow("invulnerableSave field") << OrderedJson{{"invulnerableSave", "3+"}}
                                                << "Invulnerable Save: 3+"
                                                << "<none>";
        // The save is read from "save", then "value", then "invulnerableSave", but an empty "save"
        // ends the search, so the "4+" in "value" is never used and no card is shown.
        QTest::newRow("empty value") << OrderedJson{{"save", ""}, {"value", "4+"}} << "" << "";
        QTest::newRow("no value") << OrderedJson{{"rules", "x"}} << "" << "";
        QTest::newRow("not a map") << OrderedJson(4) << "" << "";
    }
    void invulnerableSaves() {
        QFETCH(OrderedJson, row);
        QFETCH(QString, title);
        QFETCH(QString, rules);
        // A second row holding "2+" follows every test row and never appears in any expected
        // title, so only the first row is read, even when that row gives no card.
        const UnitDetails details =
            detailsFrom(OrderedJson{{"invulnerableSaves", OrderedJson::array({row, {{"save", "2+"}}})}});
        const auto save = invulnerableSave(details);
        // An empty expected title means the look-up must answer with nothing.
        QCOMPARE(save.has_value(), !title.isEmpty());
        if (!save)
            return;
        QCOMPARE(save->title(), title);
        QCOMPARE(save->rules.value_or(QStringLiteral("<none>")), rules);
    }

    // ---- Weapons

    void profileTests_data() {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("melee");
        QTest::addColumn<bool>("ranged");
        QTest::newRow("distance") << "24\"" << "Ranged" << false << true;
        QTest::newRow("melee range") << "Melee" << "" << true << false;
        QTest::newRow("empty range and type") << "" << "" << true << false;
        QTest::newRow("empty range, ranged type") << "" << "RANGED" << false << true;
        // The range is compared after its tags are stripped and ignoring case, so "<b>melee</b>"
        // counts as a melee range.
        QTest::newRow("melee range, ranged type") << "<b>melee</b>" << "Ranged" << true << true;
        QTest::newRow("distance, melee type") << "12\"" << "Melee" << true << true;
    }
    void profileTests() {
        QFETCH(QString, range);
        QFETCH(QString, type);
        QFETCH(bool, melee);
        QFETCH(bool, ranged);
        QCOMPARE(isMeleeProfile(profile(range, type)), melee);
        QCOMPARE(isRangedProfile(profile(range, type)), ranged);
    }

    // Power fist has two melee profiles, Strike and Sweep; Sweep's empty range and type make it
    // melee. Combi has one melee profile (Knife) and two ranged ones (Bolt, and Odd with an empty
    // range and a ranged type), so the sections test both titling rules.
    void weaponSections() {
        OrderedJson json = lookupTables();
        json["weapons"] = OrderedJson::array({
            {{"id", "w1"},
             {"name", "Power fist"},
             {"profiles",
              OrderedJson::array({{{"name", "Strike"}, {"range", "Melee"}, {"attacks", "3"}, {"weaponSkill", "3+"},
                                   {"strength", "8"}, {"armourPenetration", "-2"}, {"damage", "2"},
                                   {"abilities", OrderedJson::array({{{"id", "wa-1"}, {"name", "Whatever"}},
                                                                     {{"id", "x"}, {"name", "Plain"}},
                                                                     {{"id", "y"}, {"name", "Own"},
                                                                      {"description", "Change to: mine"}}})}},
                                  {{"name", "Sweep"}, {"range", ""}, {"type", ""}}})}},
            {{"id", "w2"},
             {"name", "Combi"},
             {"profiles", OrderedJson::array({{{"name", "Bolt"}, {"range", "24\""}, {"ballisticSkill", "3+"}},
                                              {{"name", "Knife"}, {"range", "Melee"}},
                                              {{"name", "Odd"}, {"range", ""}, {"type", "Ranged"}}})}},
        });
        const UnitDetails details = detailsFrom(json);
        const DescriptionLookup lookup(details);
        const auto melee = weaponSection(details, true, lookup);
        QVERIFY(melee);
        // Three melee rows: Strike, Sweep and the Combi's Knife. The Combi's ranged profiles are
        // left out of this section.
        QCOMPARE(melee->size(), 3);
        QCOMPARE(melee->at(0).title, QStringLiteral("Power fist — Strike"));
        // The columns are range, attacks, skill, strength, AP and damage; the melee section reads
        // weaponSkill into the skill column, while the ranged Bolt row below shows its
        // ballisticSkill there.
        QCOMPARE(melee->at(0).values, (QStringList{"Melee", "3", "3+", "8", "-2", "2"}));
        QCOMPARE(melee->at(1).title, QStringLiteral("Power fist — Sweep"));
        // An empty range shows "Melee" in the melee section.
        QCOMPARE(melee->at(1).values, (QStringList{"Melee", "-", "-", "-", "-", "-"}));
        // One kept profile: the plain weapon name.
        QCOMPARE(melee->at(2).title, QStringLiteral("Combi"));
        // The "wa-1" id resolves through the rule-container look-up to "by id component"; "Plain"
        // has neither id matches nor text; and "Own" uses its own description with the "Change
        // to:" prefix removed.
        QCOMPARE(melee->at(0).abilities,
                 (QList<Chip>{{"Whatever", "by id component"}, {"Plain", ""}, {"Own", "mine"}}));

        const auto ranged = weaponSection(details, false, lookup);
        QVERIFY(ranged);
        // Bolt and Odd are the two ranged profiles. With more than one kept, each title is the
        // weapon name, a dash and the profile name.
        QCOMPARE(ranged->size(), 2);
        QCOMPARE(ranged->at(0).title, QStringLiteral("Combi — Bolt"));
        QCOMPARE(ranged->at(0).values, (QStringList{"24\"", "-", "3+", "-", "-", "-"}));
        // An empty range with a ranged type shows "-" in the ranged section.
        QCOMPARE(ranged->at(1).values.first(), QStringLiteral("-"));

        // Details with no weapons give no section at all, whatever lookup is passed in.
        QVERIFY(!weaponSection(detailsFrom(OrderedJson::object()), true, lookup));
    }

    // ---- Description look-ups

    void weaponAbilityLookups_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("description"); // "<none>" for none
        // The id matches the container's wargearAbilityId; the components under its container id
        // come first and those under its component id follow, joined with a space and with tags
        // stripped: "by id" and "<i>component</i>" give "by id component".
        QTest::newRow("by id, container then component ids") << "Whatever" << "wa-1" << "by id component";
        QTest::newRow("by id wins over the name") << "Rapid Fire 1" << "wa-1" << "by id component";
        // wa-empty's only component is blank, so the look-up falls back to the name. "Rapid Fire
        // 2" has the base name "Rapid Fire", which matches c-rapid's cleaned title, and its
        // components are joined in displayOrder, 1 then 2, giving "first second".
        QTest::newRow("id without text falls back to the name") << "Rapid Fire 2" << "wa-empty" << "first second";
        // An "Anti-…" name is answered by the container named ANTI, and its "Change to:" prefix is
        // removed from the text.
        QTest::newRow("anti") << "Anti-Infantry 4+" << "" << "anti text";
        QTest::newRow("whole name before base name") << "Sustained Hits D3" << "" << "full name";
        QTest::newRow("base name") << "Sustained Hits 2" << "" << "sustained";
        // The numeric container id 7 still pairs with the numeric ruleContainerId 7.
        QTest::newRow("numeric container id") << "Deep Strike" << "" << "deep";
        // In the name step a component matched by ruleContainerComponentId also counts, unlike in
        // ruleContainerDescription below.
        QTest::newRow("component id in the name step") << "Lone Operatives" << "" << "by component id only";
        QTest::newRow("unknown") << "Nothing" << "nope" << "<none>";
    }
    void weaponAbilityLookups() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, description);
        const UnitDetails details = detailsFrom(lookupTables());
        const DescriptionLookup lookup(details);
        QCOMPARE(lookup.weaponAbilityDescription(name, id).value_or(QStringLiteral("<none>")), description);
        // A default DescriptionLookup has no tables and answers nothing for any name or id.
        QVERIFY(!DescriptionLookup().weaponAbilityDescription(name, id));
    }

    // The base name drops a trailing dice value, number or number with "+", and leaves a name
    // without one unchanged.
    void baseNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::newRow("dice") << "Sustained Hits D3" << "Sustained Hits";
        QTest::newRow("number") << "Rapid Fire 2" << "Rapid Fire";
        QTest::newRow("plus") << "Anti-Infantry 4+" << "Anti-Infantry";
        QTest::newRow("plain") << "Lethal Hits" << "Lethal Hits";
    }
    void baseNames() {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QCOMPARE(abilityBaseName(name), base);
    }

    // Each row names a container (or none, when the value is null) and an ability name. In these
    // rows the two match when, ignoring case and tags, the longer name begins with the shorter and
    // is at most four characters longer.
    void ruleContainerWindow_data() {
        QTest::addColumn<OrderedJson>("containerName");
        QTest::addColumn<QString>("ability");
        QTest::addColumn<bool>("matches");
        QTest::newRow("equal ignoring case") << OrderedJson("STEALTH") << "Stealth" << true;
        // "Stealth1234" is four characters longer than "Stealth" and matches; five extra
        // characters in the next row do not.
        QTest::newRow("four more") << OrderedJson("Stealth1234") << "Stealth" << true;
        QTest::newRow("five more") << OrderedJson("Stealth12345") << "Stealth" << false;
        QTest::newRow("four fewer") << OrderedJson("Stealth") << "Stealth1234" << true;
        QTest::newRow("five fewer") << OrderedJson("Stealth") << "Stealth12345" << false;
        QTest::newRow("tags stripped") << OrderedJson("<b>Stealth</b>") << "stealth" << true;
        // An empty ability name lies within four characters only of container names up to four
        // characters long, so "Stea" matches and "Steal" does not.
        QTest::newRow("empty name, short container") << OrderedJson("Stea") << "" << true;
        QTest::newRow("empty name, longer container") << OrderedJson("Steal") << "" << false;
        // A container with no name behaves like an empty name, so it matches ability names of up
        // to four characters.
        QTest::newRow("no container name, short ability") << OrderedJson() << "Stea" << true;
        QTest::newRow("no container name, longer ability") << OrderedJson() << "Steal" << false;
    }
    void ruleContainerWindow() {
        QFETCH(OrderedJson, containerName);
        QFETCH(QString, ability);
        QFETCH(bool, matches);
        // The name key is added only when a name is given, so the null rows test a container with
        // no name field at all.
        OrderedJson container{{"id", "x"}};
        if (!containerName.is_null())
            container["name"] = containerName;
        // The first component has an empty textContent and "found" in its text field, so text is
        // the fallback; the second is tied only by component id, which this look-up does not read.
        const UnitDetails details = detailsFrom(OrderedJson{
            {"ruleContainers", OrderedJson::array({container})},
            {"ruleContainerComponents",
             OrderedJson::array({{{"ruleContainerId", "x"}, {"textContent", ""}, {"text", "found"}},
                                 {{"ruleContainerComponentId", "x"}, {"textContent", "not read here"}}})}});
        // Each row either finds the text "found" or finds nothing, with no other result allowed.
        QCOMPARE(DescriptionLookup(details).ruleContainerDescription(ability),
                 matches ? std::optional<QString>(QStringLiteral("found")) : std::nullopt);
    }

    // Unlike weaponAbilityDescription, ruleContainerDescription reads only components tied by
    // ruleContainerId and matches only the container's name field.
    void ruleContainerFirstMatchWithText() {
        const UnitDetails details = detailsFrom(lookupTables());
        // For "Sto", c-id is the first container without a name, and only its ruleContainerId
        // component counts, so the answer is "by id" rather than "by id component"; c-short, named
        // "Sto", comes later and is never reached.
        const DescriptionLookup lookup(details);
        // "Lone Operatives" has components by component id only: none here.
        QVERIFY(!lookup.ruleContainerDescription(QStringLiteral("Lone Operative")));
        // The name match ignores case, and the container with the numeric id 7 still finds its
        // component with the numeric id 7.
        QCOMPARE(lookup.ruleContainerDescription(QStringLiteral("deep strike")), QStringLiteral("deep"));
        // Components in table order (no sort by display order).
        QCOMPARE(lookup.ruleContainerDescription(QStringLiteral("Rapid Fire")), std::nullopt); // a title, not a name
        // A container without a name matches every name shorter than five
        // characters: the first such one with text answers.
        QCOMPARE(lookup.ruleContainerDescription(QStringLiteral("Sto")), QStringLiteral("by id"));
    }

    // ---- Abilities and groups

    void abilitiesSection() {
        // Faction abilities are resolved against the army rules passed in: first by armyRuleId,
        // then by name ignoring case and tags, and otherwise with an empty description.
        OrderedJson json = lookupTables();
        json["factionAbilities"] = OrderedJson::array({
            {{"name", "Oath of Moment"}, {"armyRuleId", "ar-1"}},
            {{"name", "<b>Blessing</b>"}, {"armyRuleId", "ar-unknown"}},
            {{"name", "Nothing"}},
        });
        // Only the "datasheet" type gives a full entry; "core" abilities become chips, and other
        // types such as "wargear" are left out of this card.
        json["datasheetAbilities"] = OrderedJson::array({
            {{"id", "d1"}, {"name", "Rites"}, {"abilityType", "datasheet"}, {"description", ""}, {"rule", "Rule text"}},
            {{"id", "d2"}, {"name", "Deep Strike"}, {"abilityType", "core"}},
            {{"id", "d3"}, {"name", "Leader"}, {"abilityType", "core"}, {"rules", "own rules"}},
            {{"id", "d4"}, {"name", "Hidden"}, {"abilityType", "wargear"}},
        });
        // A sub-ability without a datasheetAbilityId is listed in this card; one with a parent id
        // goes to that parent's group instead.
        json["subAbilities"] = OrderedJson::array({
            {{"name", "Loose"}, {"description", "<i>plain</i>"}, {"rule", "not read"}},
            {{"name", "Grouped"}, {"datasheetAbilityId", "d1"}},
        });
        const UnitDetails details = detailsFrom(json);
        // The army-rule description is passed through as it stands, with its asterisks kept.
        const QList<ArmyRule> rules{armyRule("ar-1", "Oath", "By **id**"), armyRule("ar-2", "BLESSING", "By name")};
        const auto section = abilities(details, rules, DescriptionLookup(details));
        QVERIFY(section);
        // The empty "description" gives way to "rule", so Rites shows "Rule text".
        QCOMPARE(section->datasheetAbilities, (QList<NamedText>{{"Rites", "Rule text"}}));
        // Chips list the faction abilities first and then the core abilities. "Blessing" has an
        // unknown armyRuleId and falls back to matching "BLESSING" by name; "Deep Strike" takes
        // its text from the rule-container look-up; "Leader" uses its own "rules".
        QCOMPARE(section->chips, (QList<Chip>{{"Oath of Moment", "By **id**"},
                                              {"Blessing", "By name"},
                                              {"Nothing", ""},
                                              {"Deep Strike", "deep"},
                                              {"Leader", "own rules"}}));
        // Only "Loose" is listed, with its description cleaned of tags; its "rule" field is not
        // used because a description exists.
        QCOMPARE(section->subAbilities, (QList<NamedText>{{"Loose", "plain"}}));
        // Without army rules the faction abilities have no descriptions.
        const auto bare = abilities(details, {}, DescriptionLookup(details));
        QCOMPARE(bare->chips.first().description, QString());
        // Only other types and nothing else: the card shows, empty.
        const UnitDetails others = detailsFrom(OrderedJson{
            {"datasheetAbilities", OrderedJson::array({{{"name", "x"}, {"abilityType", "wargear"}}})}});
        // When the only ability is of another type, the card still appears but with both lists
        // empty.
        const auto empty = abilities(others, {}, DescriptionLookup(others));
        QVERIFY(empty);
        QVERIFY(empty->chips.isEmpty() && empty->datasheetAbilities.isEmpty());
        // When there are no abilities of any kind, no card is built at all.
        QVERIFY(!abilities(detailsFrom(OrderedJson::object()), {}, DescriptionLookup()));
    }

    void groupedAbilities() {
        // The parents are p1 (a tagged name), p2 and p3 (an empty name). The sub-abilities arrive
        // out of order, with one orphan whose parent id belongs to no datasheet ability and one
        // with an empty parent id.
        const UnitDetails details = detailsFrom(OrderedJson{
            {"datasheetAbilities", OrderedJson::array({{{"id", "p1"}, {"name", "<b>Parent</b>"}},
                                                       {{"id", "p2"}, {"name", "First Parent"}},
                                                       {{"id", "p3"}, {"name", ""}}})},
            {"subAbilities",
             OrderedJson::array({{{"name", "two"}, {"datasheetAbilityId", "p1"}, {"displayOrder", 2}},
                                 {{"name", "orphan"}, {"datasheetAbilityId", "faction-id"}},
                                 {{"name", "none"}, {"datasheetAbilityId", "p1"}, {"description", "d"}},
                                 {{"name", "one"}, {"datasheetAbilityId", "p1"}, {"displayOrder", "1"}},
                                 {{"name", "nameless parent"}, {"datasheetAbilityId", "p3"}},
                                 {{"name", "later"}, {"datasheetAbilityId", "p2"}},
                                 {{"name", "ungrouped"}, {"datasheetAbilityId", ""}}})}});
        // A group is built for each parent that has a name and at least one child, in the order
        // the parents are listed. p3's empty name gives no group, so two remain.
        const QList<AbilityGroup> groups = abilityGroups(details);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].title, QStringLiteral("Parent"));
        // Entries are sorted by displayOrder: "none" has no order and sorts first, the text "1"
        // counts as 1, and the number 2 comes last.
        QCOMPARE(groups[0].entries, (QList<NamedText>{{"none", "d"}, {"one", ""}, {"two", ""}}));
        QCOMPARE(groups[1].title, QStringLiteral("First Parent"));
        // The orphan is shown nowhere: not in the Abilities card either.
        const auto section = abilities(details, {}, DescriptionLookup(details));
        // The empty parent id counts as ungrouped, while the orphan's unknown parent id removes it
        // from every card.
        QCOMPARE(section->subAbilities, (QList<NamedText>{{"ungrouped", ""}}));
    }

    // Only the first appearance of each id produces an entry, so a repeated id, including an
    // ability that repeats its own item's id, is skipped.
    void wargearAbilitiesFirstIdWins() {
        OrderedJson json = lookupTables();
        // Shield's ability "Dup" repeats Shield's own id g1 and is dropped; "Whatever" resolves
        // through wa-1; "No id" is not listed. "No rule" has empty ruleText and adds nothing.
        // "Later" adds its rule, but its wa-1 ability has already been seen.
        json["otherWargear"] = OrderedJson::array({
            {{"id", "g1"}, {"name", "Shield"}, {"ruleText", "<b>Shield rule</b>"},
             {"profiles", OrderedJson::array({{{"abilities", OrderedJson::array({{{"id", "g1"}, {"name", "Dup"}},
                                                                                 {{"id", "wa-1"}, {"name", "Whatever"}},
                                                                                 {{"name", "No id"}}})}}})}},
            {{"id", "g2"}, {"name", "No rule"}, {"ruleText", ""}},
            {{"id", "g3"}, {"name", "Later"}, {"ruleText", "later"},
             {"profiles", OrderedJson::array({{{"abilities", OrderedJson::array({{{"id", "wa-1"}, {"name", "Again"}}})}}})}},
        });
        const UnitDetails details = detailsFrom(json);
        const auto entries = wargearAbilities(details, DescriptionLookup(details));
        QVERIFY(entries);
        // The item's own rule comes before the abilities of its profiles, and the tags in
        // "<b>Shield rule</b>" are stripped.
        QCOMPARE(*entries, (QList<NamedText>{{"Shield", "Shield rule"}, {"Whatever", "by id component"}, {"Later", "later"}}));
        QVERIFY(!wargearAbilities(detailsFrom(OrderedJson::object()), DescriptionLookup()));
    }

    // Splitting works on real line breaks here. A blank line, even one holding a space, separates
    // paragraphs; a single paragraph of several lines splits after its first line instead.
    void wargearOptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mainText");
        QTest::addColumn<QStringList>("subOptions");
        QTest::newRow("one line") << "This model can take a shield." << "This model can take a shield." << QStringList();
        // With one paragraph, the first line is the main text and each later line becomes a
        // trimmed sub-option, so "  ■ a sword" becomes "■ a sword".
        QTest::newRow("two lines") << "Any model can take one of:\n  ■ a sword" << "Any model can take one of:"
                                   << QStringList{"■ a sword"};
        // With blank-line paragraphs, the first paragraph keeps its inner line break as the main
        // text, and each later paragraph is one sub-option.
        QTest::newRow("two paragraphs") << "First line\nsecond line\n \nsub one\n\nsub two"
                                        << "First line\nsecond line" << QStringList{"sub one", "sub two"};
        QTest::newRow("tags") << "<p>Only</p>" << "Only" << QStringList();
        // Text that cleans to nothing gives an empty main text and no sub-options.
        QTest::newRow("empty") << "<br>" << "" << QStringList();
    }
    void wargearOptions() {
        QFETCH(QString, text);
        QFETCH(QString, mainText);
        QFETCH(QStringList, subOptions);
        QCOMPARE(wargearOption(text), (WargearOption{mainText, subOptions}));
    }

    // ---- Composition

    void compositionText_data() {
        QTest::addColumn<QString>("freeText");
        QTest::addColumn<QList<CompositionLine>>("lines");
        // The inputs hold literal backslash-n sequences. A first line whose first "(" opens the
        // model count is treated as a heading and dropped.
        QTest::newRow("heading removed") << "Captain (1 model)\\n1 Captain"
                                         << QList<CompositionLine>{{"1 Captain", false, false}};
        // Here the first "(" opens "Phobos" rather than the model count, so the heading line is
        // kept as an ordinary line.
        QTest::newRow("another ( first") << "Squad (Phobos) (5 models)\\n5 Marines"
                                         << QList<CompositionLine>{{"Squad (Phobos) (5 models)", false, false},
                                                                   {"5 Marines", false, false}};
        // Leading empty lines are dropped, and a run of empty lines collapses. The tab-indented
        // line after the gap has both flags set, and the doubled backslash before n still counts
        // as a break, so "Last" stands on its own line.
        QTest::newRow("gaps") << "\\n\\nFirst\\n\\n\\n\tIndented\\\\nLast"
                              << QList<CompositionLine>{{"First", false, false},
                                                        {"Indented", true, true},
                                                        {"Last", false, false}};
    }
    void compositionText() {
        QFETCH(QString, freeText);
        QFETCH(QList<CompositionLine>, lines);
        // The details are empty, so composition falls back to the unit's own "unitComposition"
        // string in its data.
        auto unit = std::make_shared<Unit>();
        unit->data = std::make_shared<const OrderedJson>(OrderedJson{{"unitComposition", freeText.toStdString()}});
        const auto section = composition(detailsFrom(OrderedJson::object()), *unit);
        QVERIFY(section);
        QCOMPARE(section->lines, lines);
        // Free text gives lines only: no table and, with no base size, no gap flag.
        QVERIFY(section->table.isEmpty());
        QVERIFY(!section->gapBeforeBaseSizes);
    }

    void compositionTableAndBaseSizes() {
        // The base size holds literal backslash-n separators with blank and padded parts. The four
        // composition rows cover a numeric price, text points, no points, and an empty miniatures
        // list.
        const UnitDetails details = detailsFrom(OrderedJson{
            {"datasheet", {{"baseSize", "32mm\\n\\n 60mm "}}},
            {"unitComposition",
             OrderedJson::array({{{"points", 200}, {"miniatures", OrderedJson::array({{{"name", "A"}, {"count", "1"}},
                                                                                      {{"name", "<i></i>"}, {"count", ""}}})}},
                                 {{"points", "about 90"}},
                                 {{"miniatures", OrderedJson::array({{{"name", "C"}, {"count", "4-9"}}})}},
                                 {{"points", 100}, {"miniatures", OrderedJson::array()}}})}});
        // A unit with null data supplies nothing, so the page depends on the details alone.
        const Unit leaderLink{QStringLiteral("x"), QStringLiteral("X"), nullptr};
        const auto section = composition(details, leaderLink);
        QVERIFY(section);
        QVERIFY(section->lines.isEmpty());
        // Rows are sorted by points, where "about 90" and missing points both parse as 0 and keep
        // their table order ahead of 100 and 200. The points column shows the raw text, or "-"
        // when missing. Names and counts are joined with line breaks; the name that cleans to
        // empty adds nothing, while its empty count shows as "-".
        QCOMPARE(section->table, (QList<CompositionRow>{{"-", "-", "about 90"},
                                                        {"C", "4-9", "-"},
                                                        {"-", "-", "100"},
                                                        {"A", "1\n-", "200"}}));
        // The literal "\n" separators split the sizes; blank parts are dropped and each size is
        // trimmed and prefixed.
        QCOMPARE(section->baseSizes, (QStringList{"Base Size: 32mm", "Base Size: 60mm"}));
        // The gap flag is set here, where both a table and base sizes are present.
        QVERIFY(section->gapBeforeBaseSizes);

        // "null" gives no base size; the unit's own row is the fallback.
        auto unit = std::make_shared<Unit>();
        // The unit's own row supplies a base size only when the datasheet has none.
        unit->data = std::make_shared<const OrderedJson>(OrderedJson{{"baseSize", "40mm"}});
        // A datasheet base size of "null" blocks the fallback, so the unit's "40mm" is not used
        // and, with no composition either, there is no section.
        QVERIFY(!composition(detailsFrom(OrderedJson{{"datasheet", {{"baseSize", "null"}}}}), *unit));
        QCOMPARE(composition(detailsFrom(OrderedJson::object()), *unit)->baseSizes, QStringList{"Base Size: 40mm"});
        // With no composition, no base size and a unit without data, composition gives nothing.
        QVERIFY(!composition(detailsFrom(OrderedJson::object()), leaderLink));
    }

    // ---- Leaders, attached unit, the page

    void leadersAndLedBy() {
        // Both lists are present, and the section shows only the units this one can lead; the
        // leaders list is ignored.
        const UnitDetails both = detailsFrom(OrderedJson{
            {"unitsCanLead", OrderedJson::array({{{"id", "ds-int"}, {"name", "Intercessor Squad"}},
                                                 {{"id", nullptr}, {"name", "Unknown Squad"}}})},
            {"leadersCanLeadThis", OrderedJson::array({{{"id", "ds-cap"}, {"name", "Captain"}}})}});
        // Chips keep the text id so a chip can link to that unit; the null id gives a chip that
        // links nowhere.
        const auto leading = leaders(both);
        QVERIFY(leading);
        QCOMPARE(leading->title, QStringLiteral("Leader"));
        QCOMPARE(leading->chips, (QList<LeaderChip>{{"Intercessor Squad", QStringLiteral("ds-int")},
                                                    {"Unknown Squad", std::nullopt}}));
        // With only leadersCanLeadThis the title becomes "Led By", and the empty name reads
        // "Unknown" while keeping its id.
        const auto ledBy = leaders(detailsFrom(
            OrderedJson{{"leadersCanLeadThis", OrderedJson::array({{{"id", "ds-cap"}, {"name", ""}}})}}));
        QCOMPARE(ledBy->title, QStringLiteral("Led By"));
        QCOMPARE(ledBy->chips, (QList<LeaderChip>{{"Unknown", QStringLiteral("ds-cap")}}));
        // With neither list there is no section.
        QVERIFY(!leaders(detailsFrom(OrderedJson::object())));
    }

    void pageOrderAndBadInput() {
        OrderedJson json = lookupTables();
        // Malformed values throughout check that each section tolerates wrong types: a fractional
        // T, an array base size, non-map miniatures, a numeric ability name, a non-map ability
        // row, and an array as a faction ability name.
        json["datasheet"] = {{"name", "<b>Odd</b>"}, {"T", 12.5}, {"baseSize", OrderedJson::array({1})}};
        // No miniature is a map, so the characteristics come from the datasheet, where T 12.5
        // prints as "12.5".
        json["miniatures"] = OrderedJson::array({"text", 3, nullptr});
        json["invulnerableSaves"] = OrderedJson::array({{{"save", 4}, {"rules", "<script>x</script>y"}}});
        json["datasheetAbilities"] = OrderedJson::array({{{"id", 1}, {"name", 5}, {"abilityType", "datasheet"}}, 7});
        json["factionAbilities"] = OrderedJson::array({{{"name", OrderedJson::array()}}});
        // The sub-ability's numeric parent id 1 matches the datasheet ability with id 1, giving
        // the "abilityGroup:1" section key, which is formed from that id.
        json["subAbilities"] = OrderedJson::array({{{"name", "sub"}, {"datasheetAbilityId", 1}}});
        json["wargearRules"] = OrderedJson::array({"a"});
        json["keywords"] = OrderedJson::array({"Infantry"});
        json["transportRules"] = OrderedJson::array({{{"rules", "carry"}}});
        json["attachedUnitRule"] = "attach";
        // The points value 1e300 is shown as text ("1e+300") in the table rather than saturated,
        // while parsePoints is only used for ordering.
        json["unitComposition"] = OrderedJson::array({{{"points", 1e300}}});
        const UnitDetails details = detailsFrom(json);
        const Unit unit{QStringLiteral("x"), QStringLiteral("Odd"), nullptr};
        // Empty army rules are passed, so faction-ability chips get no descriptions.
        const Page page = buildPage(details, unit, {}, DescriptionLookup(details));
        // The section keys come in a fixed page order. There are no weapons, leaders or wargear
        // abilities in this input, so those keys are absent, and wargearRules supplies the
        // "wargearOptions" section.
        QCOMPARE(page.sectionKeys(), (QStringList{"characteristics", "invulnerableSave", "abilities", "transport",
                                                  "abilityGroup:1", "wargearOptions", "unitComposition",
                                                  "attachedUnit", "keywords"}));
        QCOMPARE(page.characteristics->first().values.at(1), QStringLiteral("12.5"));
        QCOMPARE(page.invulnerableSave->title(), QStringLiteral("Invulnerable Save: 4*"));
        // The script tags are removed but the text inside them is kept, so "<script>x</script>y"
        // becomes "xy".
        QCOMPARE(*page.invulnerableSave->rules, QStringLiteral("xy"));
        // The numeric ability name 5 is shown as the text "5", and the non-map row 7 adds nothing.
        QCOMPARE(page.abilities->datasheetAbilities.first().name, QStringLiteral("5"));
        QCOMPARE(page.attachedUnit->title, QStringLiteral("Attached Unit"));
        QCOMPARE(page.composition->table.first().points, QStringLiteral("1e+300"));
        // Empty details with a unit without data give a page with no sections.
        QVERIFY(buildPage(UnitDetails(), unit, {}, DescriptionLookup()).sectionKeys().isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI. Because the test class
// with Q_OBJECT is declared in this .cpp file, the generated moc file must be included at the end.
QTEST_GUILESS_MAIN(TestUnitDetailView)
#include "tst_unit_detail_view.moc"
