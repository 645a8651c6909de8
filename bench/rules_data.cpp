// The rules data: reading a site-shaped main script of about 30 MB into the
// rules-data document, against a bare JSON parse of the same document, and
// loading the cache file the repository client writes.
//
//   rules_data [megabytes] [runs]
//
// The document is seeded (the same for every run): the site's tables with
// rows shaped like its own, texts with apostrophes, line breaks, asterisks
// and braces. Each figure is the fastest of `runs` (default 3). The lines are:
//   rules-convert: <MB> MB, reader <ms> ms, bare JSON parse <ms> ms, ratio <r>
//   rules-load: first <ms> ms, next service <ms> ms, resident <MB> MB
//   rules-units: getUnitsByFaction <ms> (largest faction), one pass over datasheet rows <ms>, ratio <r>
//   rules-match: findMatchingUnit <ms>
//   rules-unit: getUnitDetails <ms> (the datasheet with most links), one pass over the tables it reads <ms>, ratio <r>, screen build <ms>
// (resident: the heap memory the loaded document holds; the match looks up
// the largest faction's last unit by a name with the faction in front; the
// screen build is the unit detail screen of that datasheet, offscreen under
// the application style sheet, from its finished details to a laid-out page:
// description index, page model and widgets).

#include "bench_support.h"
#include "parsers/rules_literal_reader.h"
#include "rules_script_writer.h"
#include "screens/reference_unit_detail_screen.h"
#include "services/reference_service.h"
#include "services/stratagem_service.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <cstring>
#include <random>
#include <string>

namespace {

// Heap memory in use, in megabytes (what a loaded document holds: freed
// memory of the conversion stays in the process, so the resident set alone
// would not show it).
double heapInUseMegabytes() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

class Seeded {
public:
    explicit Seeded(unsigned seed) : m_engine(seed) {}
    int number(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_engine); }
    std::string word() {
        static const char* words[] = {"the",    "unit",    "enemy",  "model",   "attack", "Hit",     "roll",
                                      "Wound",  "phase",   "each",   "time",    "within", "6\"",     "of",
                                      "your",   "army",    "target", "Charge",  "until",  "end",     "turn",
                                      "it's",   "can't",   "{x}",    "Lethal:", "1,",     "Mortal",  "D3",
                                      "Ætheric", "warlord's", "Battle-shock", "Sustained", "Hits", "ADEPTUS"};
        return words[number(0, int(std::size(words)) - 1)];
    }
    std::string text(int words, bool markup) {
        std::string out;
        for (int i = 0; i < words; ++i) {
            if (i)
                out += number(0, 40) == 0 && markup ? "\n" : " ";
            const bool bold = markup && number(0, 25) == 0;
            if (bold)
                out += "**";
            out += word();
            if (bold)
                out += "**";
        }
        return out;
    }
    std::string id(const char* prefix, int n) { return std::string(prefix) + "-" + std::to_string(n); }

private:
    std::mt19937 m_engine;
};

// A document shaped like the site's: about `megabytes` of script.
OrderedJson seededDocument(int megabytes) {
    Seeded r(20260314);
    OrderedJson document = OrderedJson::object();
    const int scale = std::max(1, megabytes * 9 / 5);
    OrderedJson factions = OrderedJson::array();
    for (int i = 0; i < 40; ++i)
        factions.push_back({{"id", r.id("fk", i)}, {"name", r.text(2, false)}, {"commonName", r.text(2, false)}});
    OrderedJson detachments = OrderedJson::array();
    for (int i = 0; i < 30 * scale; ++i)
        detachments.push_back({{"id", r.id("det", i)},
                               {"name", r.text(3, false)},
                               {"isCombatPatrol", r.number(0, 9) == 0},
                               {"publicationId", r.id("pub", i % 60)}});
    OrderedJson stratagems = OrderedJson::array();
    for (int i = 0; i < 200 * scale; ++i)
        stratagems.push_back({{"id", r.id("st", i)},
                              {"detachmentId", r.id("det", r.number(0, 30 * scale - 1))},
                              {"name", r.text(3, false)},
                              {"cpCost", r.number(0, 3) == 0 ? OrderedJson(std::to_string(r.number(1, 2)))
                                                            : OrderedJson(r.number(0, 2))},
                              {"whenRules", r.text(18, true)},
                              {"targetRules", r.text(25, true)},
                              {"effectRules", r.text(60, true)},
                              {"restrictionRules", r.text(12, true)},
                              {"key", "yourturn"}});
    OrderedJson datasheets = OrderedJson::array();
    OrderedJson rules = OrderedJson::array();
    OrderedJson abilities = OrderedJson::array();
    OrderedJson profiles = OrderedJson::array();
    OrderedJson links = OrderedJson::array();
    int profileId = 0;
    for (int i = 0; i < 120 * scale; ++i) {
        datasheets.push_back({{"id", i},
                              {"name", r.text(3, false)},
                              {"isCombatPatrol", false},
                              {"publicationId", r.id("pub", i % 60)},
                              {"movement", "6\""},
                              {"toughness", std::to_string(r.number(3, 12))},
                              {"save", "3+"},
                              {"wounds", std::to_string(r.number(1, 16))},
                              {"leadership", "6+"},
                              {"objectiveControl", std::to_string(r.number(0, 5))},
                              {"baseSize", "32mm"},
                              {"unitComposition", r.text(20, true)},
                              {"displayOrder", r.number(0, 100) / 8.0}});
        links.push_back({{"datasheetId", i}, {"factionKeywordId", r.id("fk", i % 40)}, {"displayOrder", 0}});
        for (int k = 0; k < 3; ++k)
            rules.push_back({{"datasheetId", i}, {"name", k == 0 ? "Leader" : "Transport"}, {"text", r.text(40, true)}});
        for (int k = 0; k < 4; ++k)
            abilities.push_back({{"id", r.id("ab", i * 4 + k)},
                                 {"name", r.text(2, false)},
                                 {"abilityType", k == 0 ? "core" : "datasheet"},
                                 {"description", r.text(45, true)}});
        for (int k = 0; k < 5; ++k)
            profiles.push_back({{"id", profileId++},
                                {"wargearItemId", r.id("wi", i * 5 + k)},
                                {"name", r.text(2, false)},
                                {"type", k % 2 ? "ranged" : "melee"},
                                {"range", "24\""},
                                {"attacks", "D6"},
                                {"ballisticSkill", "3+"},
                                {"strength", std::to_string(r.number(3, 12))},
                                {"armourPenetration", std::to_string(-r.number(0, 4))},
                                {"damage", "2"}});
    }
    // Tables in the site's order (the ordered object is a vector: filled last).
    for (auto& [table, rows] : {std::pair{"faction_keyword", &factions}, std::pair{"detachment", &detachments},
                                std::pair{"stratagem", &stratagems}, std::pair{"datasheet", &datasheets},
                                std::pair{"datasheet_rule", &rules}, std::pair{"datasheet_ability", &abilities},
                                std::pair{"wargear_item_profile", &profiles},
                                std::pair{"datasheet_faction_keyword", &links}})
        document[table] = std::move(*rows);
    return document;
}

template <typename F>
double fastest(int runs, F&& f) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Answers the unit screen's queries at once with details already loaded, so
// the screen build is timed without the document load.
class PreparedStratagems final : public StratagemService {
public:
    explicit PreparedStratagems(UnitDetails details) : m_details(std::move(details)) {}
    QCoro::Task<UnitDetails> getUnitDetails(QString) override { co_return UnitDetails(m_details); }
    QCoro::Task<QList<ArmyRule>> getArmyRulesByFaction(QString) override { co_return QList<ArmyRule>(); }

private:
    UnitDetails m_details;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::apply();
    SilentConsole silent;
    Console::setSink(&silent);
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // Calibrate the size: the seeded document grows with its scale.
    OrderedJson document = seededDocument(megabytes);
    QByteArray script = RulesScriptWriter::script(document);
    const std::string json = document.dump();
    const qsizetype start = script.indexOf("db:{") + 3;
    const std::string_view scriptView(script.constData(), std::size_t(script.size()));

    OrderedJson read;
    const double readerMs = fastest(runs, [&] { read = RulesLiteralReader::readObject(scriptView, std::size_t(start)).value; });
    OrderedJson parsed;
    const double jsonMs = fastest(runs, [&] { parsed = OrderedJson::parse(json); });
    if (read.size() != parsed.size() || read.at("stratagem").size() != parsed.at("stratagem").size()) {
        std::fprintf(stderr, "the reader and the JSON parse disagree\n");
        return 1;
    }
    std::printf("rules-convert: %.1f MB, reader %.1f ms, bare JSON parse %.1f ms, ratio %.2f\n",
                double(script.size()) / (1024.0 * 1024.0), readerMs, jsonMs, readerMs / jsonMs);

    // The cache file as the repository client writes it.
    QTemporaryDir dataDir;
    qputenv("VANTREL_DATA_DIR", QFile::encodeName(dataDir.path()));
    QDir().mkpath(dataDir.filePath(QStringLiteral("ordovexdata")));
    {
        QFile file(dataDir.filePath(QStringLiteral("ordovexdata/processed_data.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(StratagemService::encodeDocument(read)) < 0) {
            std::fprintf(stderr, "cannot write the cache file\n");
            return 1;
        }
    }
    read = OrderedJson();
    parsed = OrderedJson();
    document = OrderedJson();
    script.clear();
    script.squeeze();

    const double rssBefore = heapInUseMegabytes();
    StratagemService first;
    QElapsedTimer timer;
    timer.start();
    const RulesDocument loaded = QCoro::waitFor(first.loadedData());
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    const double rssAfter = heapInUseMegabytes();
    StratagemService next;
    timer.restart();
    const RulesDocument shared = QCoro::waitFor(next.loadedData());
    const double nextMs = double(timer.nsecsElapsed()) / 1e6;
    if (!loaded || shared.get() != loaded.get()) {
        std::fprintf(stderr, "the cache file did not load once\n");
        return 1;
    }
    std::printf("rules-load: first %.1f ms, next service %.1f ms, resident %.1f MB\n", firstMs, nextMs,
                rssAfter - rssBefore);

    // The faction with the most datasheets, by its keyword rows.
    QHash<QString, int> perFaction;
    for (const OrderedJson& row : loaded->at("datasheet_faction_keyword"))
        ++perFaction[RulesValues::textOr(RulesValues::field(row, "factionKeywordId"))];
    QString largestId;
    for (auto it = perFaction.cbegin(); it != perFaction.cend(); ++it)
        if (largestId.isEmpty() || it.value() > perFaction.value(largestId))
            largestId = it.key();
    QString faction;
    for (const OrderedJson& row : loaded->at("faction_keyword"))
        if (RulesValues::textOr(RulesValues::field(row, "id")) == largestId)
            faction = RulesValues::textOr(RulesValues::field(row, "name"));
    QList<UnitPtr> units;
    const double unitsMs = fastest(runs, [&] { units = QCoro::waitFor(first.getUnitsByFaction(faction)); });
    qsizetype named = 0;
    const double passMs = fastest(runs, [&] {
        named = 0;
        for (const OrderedJson& row : loaded->at("datasheet"))
            named += RulesValues::textOr(RulesValues::field(row, "name")).isEmpty() ? 0 : 1;
    });
    if (units.isEmpty() || named == 0) {
        std::fprintf(stderr, "the largest faction has no units\n");
        return 1;
    }
    std::printf("rules-units: getUnitsByFaction %.1f ms (largest faction), one pass over datasheet rows %.1f ms, "
                "ratio %.2f\n",
                unitsMs, passMs, unitsMs / passMs);

    ReferenceService references;
    QCoro::waitFor(references.stratagemService().loadedData());
    const QString entry = faction + QStringLiteral(" - ") + units.last()->name;
    UnitPtr match;
    const double matchMs = fastest(runs, [&] {
        match = QCoro::waitFor(references.findMatchingUnit(entry, QStringLiteral("Bench - ") + faction, std::nullopt));
    });
    if (!match) {
        std::fprintf(stderr, "the match found nothing\n");
        return 1;
    }
    std::printf("rules-match: findMatchingUnit %.1f ms\n", matchMs);

    // The datasheet with the most rows pointing at it.
    QHash<QString, int> links;
    for (const auto& [table, rows] : loaded->items()) {
        if (!rows.is_array() || table == "datasheet")
            continue;
        for (const OrderedJson& row : rows)
            if (const OrderedJson* id = RulesValues::field(row, "datasheetId"))
                ++links[RulesValues::textOr(id)];
    }
    QString richest;
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        if (richest.isEmpty() || it.value() > links.value(richest))
            richest = it.key();
    UnitDetails details;
    const double detailsMs = fastest(runs, [&] { details = QCoro::waitFor(first.getUnitDetails(richest)); });
    static const char* const readTables[] = {
        "datasheet", "miniature", "base_miniature_loadout", "invulnerable_save", "datasheet_datasheet_ability",
        "datasheet_ability", "datasheet_sub_ability", "datasheet_faction_keyword", "faction_keyword",
        "miniature_keyword", "conditional_keyword", "keyword", "unit_composition", "unit_composition_miniature",
        "loadout_choice_set", "loadout_choice", "loadout_choice_wargear_item", "wargear_item",
        "wargear_item_profile", "wargear_item_profile_wargear_ability", "wargear_ability", "rule_container",
        "rule_container_component", "wargear_rule", "allegiance_ability",
        "faction_keyword_mandatory_allegiance_ability", "datasheet_rule", "publication"};
    qsizetype visited = 0;
    const double tablesMs = fastest(runs, [&] {
        visited = 0;
        for (const char* table : readTables) {
            const auto it = loaded->find(table);
            if (it == loaded->end() || !it->is_array())
                continue;
            for (const OrderedJson& row : *it)
                visited += RulesValues::textOr(RulesValues::field(row, "id")).isEmpty() ? 0 : 1;
        }
    });
    if (details.isEmpty() || visited == 0) {
        std::fprintf(stderr, "the unit details are empty\n");
        return 1;
    }
    ReferenceScreen::setServiceFactory([&details] { return std::make_unique<PreparedStratagems>(details); });
    auto unit = std::make_shared<Unit>();
    unit->id = richest;
    unit->name = QStringLiteral("Bench");
    qsizetype cards = 0;
    const double screenMs = fastest(runs, [&] {
        ReferenceUnitDetailScreen screen(unit);
        screen.resize(720, 1600);
        screen.show();
        while (screen.isLoading())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        cards = screen.page().sectionKeys().size();
    });
    ReferenceScreen::setServiceFactory({});
    if (cards == 0) {
        std::fprintf(stderr, "the unit screen shows nothing\n");
        return 1;
    }
    std::printf("rules-unit: getUnitDetails %.1f ms (the datasheet with most links), one pass over the tables it "
                "reads %.1f ms, ratio %.2f, screen build %.1f ms\n",
                detailsMs, tablesMs, detailsMs / tablesMs, screenMs);
    Console::setSink(nullptr);
    return 0;
}
