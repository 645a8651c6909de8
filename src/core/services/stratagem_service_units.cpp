// The unit-details map of StratagemService: one datasheet's models,
// abilities, keywords, composition, wargear, rules and faction, and the
// leader and attachment relationships read from the Leader rules.

#include "services/stratagem_service.h"

#include "platform/app_exception.h"
#include "platform/stack_trace.h"
#include "services/logging_service.h"
#include "services/rules_tables.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace RulesTables;

namespace {

// Wraps text in double quotes for log messages.
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Formats IDs as a brace-enclosed, comma-separated list for log messages. An empty list gives an
// empty pair of braces.
QString idSet(const QStringList& ids) {
    return QLatin1Char('{') + ids.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The rows of a table whose `field`, as text, is one of `ids`.
QList<const OrderedJson*> rowsWhereIn(const OrderedJson& rows, const char* tableName, const char* field,
                                      const QSet<QString>& ids) {
    QList<const OrderedJson*> out;
    for (const OrderedJson& row : rows) {
        objectRow(row, tableName);
        // Rows lacking the field are skipped. The result keeps table order, and an empty ID set
        // gives an empty list.
        if (const std::optional<QString> value = idOf(row, field); value && ids.contains(*value))
            out << &row;
    }
    return out;
}

// Single-ID form of rowsWhereIn.
QList<const OrderedJson*> rowsWhere(const OrderedJson& rows, const char* tableName, const char* field,
                                    const QString& id) {
    return rowsWhereIn(rows, tableName, field, QSet<QString>{id});
}

// Returns the distinct values of the field over the rows. Rows without the field add nothing, and
// the set does not keep row order.
QSet<QString> valuesOf(const QList<const OrderedJson*>& rows, const char* field) {
    QSet<QString> values;
    for (const OrderedJson* row : rows)
        if (const std::optional<QString> value = idOf(*row, field))
            values.insert(*value);
    return values;
}

// A field counts as present only if it exists and is not JSON null, so an empty string is present.
// The composition, wargear-rule and transport code use this to choose between alternative field
// names.
bool present(const OrderedJson& row, const char* field) {
    const OrderedJson* value = RulesValues::field(row, field);
    return value && !value->is_null();
}

// The rule text with its escaped line breaks made real.
QString withLineBreaks(QString text) {
    // The doubled-backslash form is replaced first. Example: the characters a, backslash,
    // backslash, n, b become a, line feed, b. In the other order, the second replacement would
    // match the last backslash and n, leaving a stray backslash before the line feed.
    text.replace(QStringLiteral("\\\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return text;
}

// The non-empty trimmed lines after the header line (none without a header).
QStringList namesAfterHeader(const QString& rules) {
    QStringList lines;
    // Blank lines are dropped before the header is searched for, so the names start on the line
    // right after it.
    for (const QString& line : withLineBreaks(rules).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString lower = lines[i].toLower();
        // The header is the first line containing either phrase, in any case. Example: the lines
        // Leader, This model can be attached to the following units:, - Unit A give just - Unit A.
        // The Leader line comes before the header and is dropped.
        if (lower.contains(QLatin1String("following units")) || lower.contains(QLatin1String("can be attached")))
            return lines.mid(i + 1);
    }
    // Text without a header yields no names at all, even if it lists units.
    return {};
}

// The unit name of a listed line: one leading bullet and the blanks after it
// removed, trimmed and cleaned.
QString listedName(const QString& line) {
    QString name = line;
    // Only the first character is tested, and at most one bullet (a square or round bullet, hyphen
    // or asterisk) is removed. Lines from namesAfterHeader are already trimmed, so a bullet is
    // always the first character when there is one. Example: a square bullet, two spaces and Unit
    // A give Unit A before cleaning.
    if (!name.isEmpty() && (name[0] == QChar(0x25A0) || name[0] == QChar(0x2022) || name[0] == QLatin1Char('-') ||
                            name[0] == QLatin1Char('*'))) {
        name.remove(0, 1);
        qsizetype blanks = 0;
        while (blanks < name.size() && name[blanks].isSpace())
            ++blanks;
        name.remove(0, blanks);
    }
    return StratagemService::_cleanText(name.trimmed());
}

// The leader and attachment relationships of one unit.
void addLeaderRelationships(const OrderedJson& document, const OrderedJson& datasheet, const QString& unitName,
                            const QStringList& unitKeywordIds, UnitDetails& details) {
    const QString unitId = idOf(datasheet, "id").value_or(QString());
    const std::optional<QString> unitPublication = idOf(datasheet, "publicationId");
    // Set form of the unit's faction keyword IDs. The list it is built from may contain repeats.
    const QSet<QString> unitKeywords(unitKeywordIds.begin(), unitKeywordIds.end());
    const OrderedJson& datasheets = table(document, "datasheet");
    const OrderedJson& rules = table(document, "datasheet_rule");

    // Maps each datasheet ID to its faction keyword IDs. It is built once, so sharesKeyword costs
    // one hash lookup per datasheet.
    QHash<QString, QSet<QString>> keywordsOf;
    for (const OrderedJson& row : table(document, "datasheet_faction_keyword")) {
        objectRow(row, "datasheet_faction_keyword");
        const std::optional<QString> owner = idOf(row, "datasheetId");
        const std::optional<QString> keyword = idOf(row, "factionKeywordId");
        if (owner && keyword)
            keywordsOf[*owner].insert(*keyword);
    }
    QHash<QString, QString> publicationNames;
    for (const OrderedJson& row : table(document, "publication")) {
        objectRow(row, "publication");
        // The first row for a publication ID wins. Names are lowercased for the substring tests
        // below.
        if (const std::optional<QString> id = idOf(row, "id"); id && !publicationNames.contains(*id))
            publicationNames.insert(*id, nameOf(row, "name").value_or(QString()).toLower());
    }
    // A datasheet qualifies if it shares at least one faction keyword with this unit. Datasheets
    // with no keyword links never qualify.
    auto sharesKeyword = [&](const OrderedJson& row) {
        return keywordsOf.value(idOf(row, "id").value_or(QString())).intersects(unitKeywords);
    };
    struct Candidate {
        const OrderedJson* row;
        QString id;
        QString name; // cleaned
    };
    // normal holds candidates from the unit's own publication, or from any publication when the
    // unit has none. fallback holds candidates from any publication except the two listed IDs and
    // publications whose names mention combat patrol or boarding action. A datasheet can be in
    // both lists. Rows flagged by isCombatPatrol, and rows sharing no keyword, are in neither.
    QList<Candidate> normal;
    QList<Candidate> fallback;
    for (const OrderedJson& row : datasheets) {
        objectRow(row, "datasheet");
        if (isCombatPatrol(row) || !sharesKeyword(row))
            continue;
        const Candidate candidate{&row, idOf(row, "id").value_or(QString()), cleanedField(row, "name")};
        const std::optional<QString> publication = idOf(row, "publicationId");
        if (!unitPublication || publication == unitPublication)
            normal << candidate;
        bool excluded = false;
        if (publication) {
            const QString lower = publicationNames.value(*publication);
            // A candidate without a publication ID is never excluded from fallback.
            excluded = *publication == QLatin1String("vUMAdjkfDBc") || *publication == QLatin1String("Cw8Q6-20t5I") ||
                       lower.contains(QLatin1String("combat patrol")) || lower.contains(QLatin1String("boarding action"));
        }
        if (!excluded)
            fallback << candidate;
    }
    LoggingService::debug(QStringLiteral("[StratagemService] Finding leader/led-by relationships for unit: ") +
                          unitName + QStringLiteral(" (ID: ") + unitId + QLatin1Char(')'));
    LoggingService::debug(QStringLiteral("[StratagemService] Filtered to %1 datasheets (from %2 total) for same faction "
                                         "and publication")
                              .arg(normal.size())
                              .arg(datasheets.size()));

    QList<const OrderedJson*> leaderRules;
    QList<const OrderedJson*> attachmentRules;
    // Only this unit's own datasheet rules are read here. A rule named Leader whose text also
    // mentions attachment lands in both lists.
    for (const OrderedJson* rule : rowsWhere(rules, "datasheet_rule", "datasheetId", unitId)) {
        const std::optional<QString> name = nameOf(*rule, "name");
        const QString lower = RulesValues::textOr(RulesValues::field(*rule, "rules")).toLower();
        if (name == QLatin1String("Leader"))
            leaderRules << rule;
        if (name == QLatin1String("Attached Unit") || lower.contains(QLatin1String("can be attached")) ||
            lower.contains(QLatin1String("attached to")))
            attachmentRules << rule;
    }
    for (const OrderedJson* rule : attachmentRules)
        LoggingService::debug(QStringLiteral("[StratagemService]   Attachment rule ") +
                              quoted(nameOf(*rule, "name").value_or(QStringLiteral("Unknown"))) + QStringLiteral(": ") +
                              RulesValues::textOr(RulesValues::field(*rule, "rules")));

    // Units this unit can lead.
    QList<UnitReference> canLead;
    for (const OrderedJson* rule : leaderRules) {
        // Each name listed after the header is resolved against normal first, then against
        // fallback. Cleaned names are compared without regard to case.
        for (const QString& line : namesAfterHeader(RulesValues::textOr(RulesValues::field(*rule, "rules")))) {
            const QString name = listedName(line);
            if (name.isEmpty())
                continue;
            const Candidate* found = nullptr;
            for (const Candidate& candidate : normal)
                if (QString::compare(candidate.name, name, Qt::CaseInsensitive) == 0) {
                    found = &candidate;
                    break;
                }
            LoggingService::debug(found ? QStringLiteral("[StratagemService] Found unit ") + quoted(name) +
                                              QStringLiteral(" in normal faction datasheets")
                                        : QStringLiteral("[StratagemService] Unit ") + quoted(name) +
                                              QStringLiteral(" not found in normal faction datasheets"));
            if (!found) {
                LoggingService::debug(QStringLiteral("[StratagemService] Attempting fallback search for unit ") +
                                      quoted(name) +
                                      QStringLiteral(" (searching datasheets sharing any faction keyword)..."));
                LoggingService::debug(QStringLiteral("[StratagemService] Unit faction keyword IDs for fallback: ") +
                                      idSet(unitKeywordIds));
                LoggingService::debug(QStringLiteral("[StratagemService] Publication ID filter: ") +
                                      unitPublication.value_or(QStringLiteral("null")));
                for (const Candidate& candidate : fallback)
                    if (QString::compare(candidate.name, name, Qt::CaseInsensitive) == 0) {
                        found = &candidate;
                        break;
                    }
                LoggingService::debug(found ? QStringLiteral("[StratagemService] Found unit ") + quoted(name) +
                                                  QStringLiteral(" in fallback search")
                                            : QStringLiteral("[StratagemService] Unit ") + quoted(name) +
                                                  QStringLiteral(" not found in fallback search either"));
            }
            // Resolved units are de-duplicated by datasheet ID and unresolved ones by name.
            // Unresolved names are still listed, with no ID.
            if (found) {
                const bool listed = std::any_of(canLead.cbegin(), canLead.cend(),
                                                [&](const UnitReference& r) { return r.id == found->id; });
                if (!listed)
                    canLead << UnitReference{found->id, found->name};
            } else {
                const bool listed = std::any_of(canLead.cbegin(), canLead.cend(), [&](const UnitReference& r) {
                    return QString::compare(r.name, name, Qt::CaseInsensitive) == 0;
                });
                if (!listed)
                    canLead << UnitReference{std::nullopt, name};
            }
        }
    }
    // Resolved references come first, then each group is ordered by name, case-sensitively. The
    // stable sort keeps equal entries in discovery order. Example: (none, b), (1, Z), (2, A)
    // become (2, A), (1, Z), (none, b).
    std::stable_sort(canLead.begin(), canLead.end(), [](const UnitReference& a, const UnitReference& b) {
        if (a.id.has_value() != b.id.has_value())
            return a.id.has_value();
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    details.unitsCanLead = canLead;

    // Leaders that can lead this unit.
    const QRegularExpression pattern(QRegularExpression::escape(unitName), QRegularExpression::CaseInsensitiveOption);
    QList<UnitReference> leaders;
    // Every Leader rule in the document is scanned, not only those of candidate datasheets. The
    // datasheet that owns the rule is checked against the candidate lists afterwards.
    for (const OrderedJson& rule : rules) {
        objectRow(rule, "datasheet_rule");
        if (nameOf(rule, "name") != QLatin1String("Leader"))
            continue;
        const QString text = RulesValues::textOr(RulesValues::field(rule, "rules"));
        // A whole-text test first skips rules that never mention the unit, before their lines are
        // split.
        if (text.isEmpty() || !pattern.match(withLineBreaks(text)).hasMatch())
            continue;
        for (const QString& line : namesAfterHeader(text)) {
            if (!pattern.match(line).hasMatch())
                continue;
            const std::optional<QString> leaderId = idOf(rule, "datasheetId");
            // A rule row without a datasheet ID cannot name a leader, so the rule is abandoned.
            if (!leaderId)
                break;
            const Candidate* found = nullptr;
            for (const Candidate& candidate : normal)
                if (candidate.id == *leaderId) {
                    found = &candidate;
                    break;
                }
            LoggingService::debug(found ? QStringLiteral("[StratagemService] Found leader datasheet ID ") + *leaderId +
                                              QStringLiteral(" in normal faction datasheets")
                                        : QStringLiteral("[StratagemService] Leader datasheet ID ") + *leaderId +
                                              QStringLiteral(" not found in normal faction datasheets"));
            if (!found) {
                LoggingService::debug(QStringLiteral("[StratagemService] Attempting fallback search for leader "
                                                     "datasheet ID ") +
                                      *leaderId + QStringLiteral(" (searching datasheets sharing any faction keyword)..."));
                for (const Candidate& candidate : fallback)
                    if (candidate.id == *leaderId) {
                        found = &candidate;
                        break;
                    }
                LoggingService::debug(found ? QStringLiteral("[StratagemService] Found leader datasheet ID ") +
                                                  *leaderId + QStringLiteral(" in fallback search")
                                            : QStringLiteral("[StratagemService] Leader datasheet ID ") + *leaderId +
                                                  QStringLiteral(" not found in fallback search either"));
            }
            // Unresolved leaders are dropped, unlike unresolved names in unitsCanLead. Resolved
            // leaders are kept once per datasheet ID, with the candidate's cleaned name.
            if (found && std::none_of(leaders.cbegin(), leaders.cend(),
                                      [&](const UnitReference& r) { return r.id == *leaderId; }))
                leaders << UnitReference{*leaderId, found->name};
            // The first listed line that matches decides the rule, found or not. A Leader rule
            // that mentions the unit on several lines yields at most one entry.
            break;
        }
    }
    details.leadersCanLeadThis = leaders;

    // The attachment rule of a unit that leads nothing.
    if (!attachmentRules.isEmpty() && leaderRules.isEmpty()) {
        const OrderedJson& first = *attachmentRules.first();
        const QString text = RulesValues::textOr(RulesValues::field(first, "rules"));
        if (!text.isEmpty()) {
            details.attachedUnitRule = StratagemService::_cleanText(withLineBreaks(text));
            details.attachedUnitRuleName = nameOf(first, "name").value_or(QStringLiteral("Attached Unit"));
        }
    }
}

// The description of a weapon ability from its rule container.
QString abilityDescription(const OrderedJson& containers, const OrderedJson& components, const QString& abilityId) {
    const OrderedJson* container = nullptr;
    for (const OrderedJson& row : containers) {
        objectRow(row, "rule_container");
        // The first container tied to the ability is used. Without a container, or without a
        // container ID, the description is empty.
        if (idOf(row, "wargearAbilityId") == abilityId) {
            container = &row;
            break;
        }
    }
    const std::optional<QString> containerId = container ? idOf(*container, "id") : std::nullopt;
    if (!containerId)
        return QString();
    QStringList texts;
    // Components owned directly by the container come first, then those linked to the same ID
    // through ruleContainerComponentId. Each contributes textContent, or text when textContent
    // cleans to empty, and the pieces are joined with spaces.
    for (const char* owner : {"ruleContainerId", "ruleContainerComponentId"}) {
        for (const OrderedJson* row : rowsWhere(components, "rule_container_component", owner, *containerId)) {
            QString text = cleanedField(*row, "textContent");
            if (text.isEmpty())
                text = cleanedField(*row, "text");
            if (!text.isEmpty())
                texts << text;
        }
    }
    return texts.join(QLatin1Char(' '));
}

UnitDetails buildUnitDetails(const RulesDocument& documentPtr, const QString& datasheetId) {
    const OrderedJson& document = *documentPtr;
    const OrderedJson* datasheet = nullptr;
    for (const OrderedJson& row : table(document, "datasheet")) {
        objectRow(row, "datasheet");
        if (idOf(row, "id") == datasheetId) {
            datasheet = &row;
            break;
        }
    }
    // An unknown ID logs a warning and yields a default UnitDetails.
    if (!datasheet) {
        LoggingService::warning(QStringLiteral("[StratagemService] Datasheet with ID ") + datasheetId +
                                QStringLiteral(" not found"));
        return UnitDetails();
    }
    UnitDetails details;
    // The document is kept in the details next to the row pointers taken from it.
    details.document = documentPtr;
    details.datasheet = datasheet;
    // Returns the rows of a table linked to this datasheet through datasheetId, in table order.
    auto ofDatasheet = [&](const char* tableName) {
        return rowsWhere(table(document, tableName), tableName, "datasheetId", datasheetId);
    };

    // Models: the loadout's first (in table order), then the datasheet's own, each once.
    const OrderedJson& miniatures = table(document, "miniature");
    const QSet<QString> loadout = valuesOf(ofDatasheet("base_miniature_loadout"), "miniatureId");
    QSet<QString> modelIds;
    // Pass 0 takes loadout models and pass 1 the models whose own datasheetId is this one.
    // modelIds stops a model appearing twice. Example: loadout {m2} over table rows m1 (this
    // datasheet), m2, m3 (this datasheet) gives m2, m1, m3.
    for (int pass = 0; pass < 2; ++pass) {
        for (const OrderedJson& row : miniatures) {
            objectRow(row, "miniature");
            const std::optional<QString> id = idOf(row, "id");
            if (!id || modelIds.contains(*id))
                continue;
            if (pass == 0 ? loadout.contains(*id) : idOf(row, "datasheetId") == datasheetId) {
                modelIds.insert(*id);
                details.miniatures << &row;
            }
        }
    }
    details.invulnerableSaves = ofDatasheet("invulnerable_save");

    // Abilities and the rule tables the screen reads descriptions from.
    const QSet<QString> abilityIds = valuesOf(ofDatasheet("datasheet_datasheet_ability"), "datasheetAbilityId");
    const QList<const OrderedJson*> abilities =
        rowsWhereIn(table(document, "datasheet_ability"), "datasheet_ability", "id", abilityIds);
    const OrderedJson& containers = table(document, "rule_container");
    const OrderedJson& components = table(document, "rule_container_component");
    details.ruleContainers = &containers;
    details.ruleContainerComponents = &components;
    for (const OrderedJson& row : table(document, "datasheet_sub_ability")) {
        objectRow(row, "datasheet_sub_ability");
        const std::optional<QString> ability = idOf(row, "datasheetAbilityId");
        // A sub-ability belongs to the unit if it names this datasheet directly or hangs off one
        // of its abilities. An empty ability ID is not treated as a link.
        if (idOf(row, "datasheetId") == datasheetId || (ability && !ability->isEmpty() && abilityIds.contains(*ability)))
            details.subAbilities << &row;
    }

    // Keywords: faction keywords, model keywords, conditional keywords.
    QStringList keywordIdList;
    // Kept as a list, in link order and possibly with repeats, because addLeaderRelationships
    // takes the list form.
    for (const OrderedJson* row : ofDatasheet("datasheet_faction_keyword"))
        if (const std::optional<QString> id = idOf(*row, "factionKeywordId"))
            keywordIdList << *id;
    const QSet<QString> factionKeywordIds(keywordIdList.begin(), keywordIdList.end());
    // Faction keyword rows come back in faction_keyword table order, and that order decides
    // factionName below.
    const QList<const OrderedJson*> factionKeywords =
        rowsWhereIn(table(document, "faction_keyword"), "faction_keyword", "id", factionKeywordIds);
    QStringList keywords;
    for (const OrderedJson* row : factionKeywords)
        keywords << cleanedField(*row, "name");
    const OrderedJson& keywordTable = table(document, "keyword");
    const QSet<QString> modelKeywordIds = valuesOf(
        rowsWhereIn(table(document, "miniature_keyword"), "miniature_keyword", "miniatureId", modelIds), "keywordId");
    for (const OrderedJson* row : rowsWhereIn(keywordTable, "keyword", "id", modelKeywordIds))
        keywords << cleanedField(*row, "name");
    const QSet<QString> conditionalIds = valuesOf(ofDatasheet("conditional_keyword"), "keywordId");
    for (const OrderedJson* row : rowsWhereIn(keywordTable, "keyword", "id", conditionalIds))
        keywords << cleanedField(*row, "name");
    // Names from the three sources may repeat, so duplicates are removed before sorting with
    // sortByCodeUnits.
    keywords.removeDuplicates();
    sortByCodeUnits(keywords);
    details.keywords = keywords;

    // Unit composition.
    const OrderedJson& compositionModels = table(document, "unit_composition_miniature");
    for (const OrderedJson* row : ofDatasheet("unit_composition")) {
        CompositionEntry entry;
        // The composition row itself is copied into the entry.
        entry.row = *row;
        if (const std::optional<QString> compositionId = idOf(*row, "id")) {
            for (const OrderedJson* link :
                 rowsWhere(compositionModels, "unit_composition_miniature", "unitCompositionId", *compositionId)) {
                const std::optional<QString> miniatureId = idOf(*link, "miniatureId");
                const QList<const OrderedJson*> model =
                    miniatureId ? rowsWhere(miniatures, "miniature", "id", *miniatureId) : QList<const OrderedJson*>();
                // Links to a missing or unidentified model are skipped.
                if (model.isEmpty())
                    continue;
                // The minimum comes from min, else minCount, else 1. The maximum comes from max,
                // else maxCount. Example: min 1 and max 5 give 1-5. Min 5 and max 5 give 5. A link
                // with none of the four fields gives 1.
                const QString minimum = present(*link, "min")        ? idOf(*link, "min").value_or(QString())
                                        : present(*link, "minCount") ? idOf(*link, "minCount").value_or(QString())
                                                                     : QStringLiteral("1");
                const std::optional<QString> maximum =
                    present(*link, "max") ? idOf(*link, "max") : idOf(*link, "maxCount");
                const QString count =
                    maximum && *maximum != minimum ? minimum + QLatin1Char('-') + *maximum : minimum;
                entry.miniatures << ModelEntry{cleanedField(*model.first(), "name"), count};
            }
        }
        details.unitComposition << entry;
    }

    // Wargear.
    const QSet<QString> setIds = valuesOf(ofDatasheet("loadout_choice_set"), "id");
    const QSet<QString> choiceIds = valuesOf(
        rowsWhereIn(table(document, "loadout_choice"), "loadout_choice", "loadoutChoiceSetId", setIds), "id");
    const QSet<QString> itemIds =
        valuesOf(rowsWhereIn(table(document, "loadout_choice_wargear_item"), "loadout_choice_wargear_item",
                             "loadoutChoiceId", choiceIds),
                 "wargearItemId");
    const OrderedJson& profiles = table(document, "wargear_item_profile");
    const OrderedJson& profileAbilities = table(document, "wargear_item_profile_wargear_ability");
    const OrderedJson& weaponAbilities = table(document, "wargear_ability");
    QSet<QString> takenItems;
    for (const OrderedJson* item : rowsWhereIn(table(document, "wargear_item"), "wargear_item", "id", itemIds)) {
        const QString id = idOf(*item, "id").value_or(QString());
        // takenItems keeps each item ID once, even if several rows share it.
        if (takenItems.contains(id))
            continue;
        takenItems.insert(id);
        WargearEntry entry;
        entry.id = id;
        entry.name = cleanedField(*item, "name");
        for (const OrderedJson* profile : rowsWhere(profiles, "wargear_item_profile", "wargearItemId", id)) {
            ProfileEntry p;
            p.name = cleanedField(*profile, "name");
            p.type = cleanedField(*profile, "type");
            p.range = cleanedField(*profile, "range");
            p.attacks = cleanedField(*profile, "attacks");
            p.ballisticSkill = cleanedField(*profile, "ballisticSkill");
            p.weaponSkill = cleanedField(*profile, "weaponSkill");
            p.strength = cleanedField(*profile, "strength");
            p.armourPenetration = cleanedField(*profile, "armourPenetration");
            p.damage = cleanedField(*profile, "damage");
            if (const std::optional<QString> profileId = idOf(*profile, "id")) {
                const QSet<QString> abilityLinks =
                    valuesOf(rowsWhere(profileAbilities, "wargear_item_profile_wargear_ability",
                                       "wargearItemProfileId", *profileId),
                             "wargearAbilityId");
                // Ability descriptions are looked up per weapon profile through
                // abilityDescription, which scans the container table on each call.
                for (const OrderedJson* ability : rowsWhereIn(weaponAbilities, "wargear_ability", "id", abilityLinks)) {
                    const QString abilityId = idOf(*ability, "id").value_or(QString());
                    p.abilities << WeaponAbilityEntry{abilityId, cleanedField(*ability, "name"),
                                                      abilityDescription(containers, components, abilityId)};
                }
            }
            entry.profiles << p;
        }
        // ruleText is attached only when the field exists and is not null.
        if (present(*item, "ruleText")) {
            entry.ruleText = RulesValues::field(*item, "ruleText");
            LoggingService::debug(QStringLiteral("[StratagemService]   Added ruleText to wargear item: ") + entry.name);
        }
        // Only an exact wargearType of weapon counts as a weapon. Anything else, including a
        // missing type, goes to otherWargear.
        if (RulesValues::textOr(RulesValues::field(*item, "wargearType")) == QLatin1String("weapon"))
            details.weapons << entry;
        else
            details.otherWargear << entry;
    }

    // Wargear rules: "rulesText", or "rules" when there is no "rulesText".
    for (const OrderedJson* row : ofDatasheet("wargear_rule")) {
        // When rulesText is present but cleans to empty, rules is not tried and the row adds
        // nothing.
        const QString text = present(*row, "rulesText") ? cleanedField(*row, "rulesText") : cleanedField(*row, "rules");
        if (!text.isEmpty())
            details.wargearRules << text;
    }

    // Faction and datasheet abilities.
    const QSet<QString> mandatory =
        valuesOf(rowsWhereIn(table(document, "faction_keyword_mandatory_allegiance_ability"),
                             "faction_keyword_mandatory_allegiance_ability", "factionKeywordId", factionKeywordIds),
                 "allegianceAbilityId");
    // Collects the IDs of every allegiance ability row in the document, regardless of faction.
    QSet<QString> allegiance;
    for (const OrderedJson& row : table(document, "allegiance_ability")) {
        objectRow(row, "allegiance_ability");
        if (const std::optional<QString> id = idOf(row, "id"))
            allegiance.insert(*id);
    }
    for (const OrderedJson* ability : abilities) {
        const QString id = idOf(*ability, "id").value_or(QString());
        // An ability is a faction ability if its type is faction or its ID is in either set.
        // Otherwise it is a datasheet ability. Both lists keep datasheet_ability table order.
        const bool faction = RulesValues::textOr(RulesValues::field(*ability, "abilityType")) == QLatin1String("faction") ||
                             mandatory.contains(id) || allegiance.contains(id);
        (faction ? details.factionAbilities : details.datasheetAbilities) << ability;
    }

    // The first faction keyword in table order names the faction. With no faction keyword,
    // factionName stays unset.
    if (!factionKeywords.isEmpty())
        details.factionName = cleanedField(*factionKeywords.first(), "name");

    const QString unitName = cleanedField(*datasheet, "name");
    // An empty name would make the escaped pattern in addLeaderRelationships match every rule
    // text, so relationships are skipped in that case.
    if (!unitName.isEmpty())
        addLeaderRelationships(document, *datasheet, unitName, keywordIdList, details);

    // Transport rules.
    for (const OrderedJson* row : ofDatasheet("datasheet_rule")) {
        // The name is cleaned and lowercased before comparing, so Transport matches in any case.
        if (cleanedField(*row, "name").toLower() != QLatin1String("transport"))
            continue;
        // A copy is stored so the cleaned text can replace rules without changing the document.
        OrderedJson copy = *row;
        // The text is read from rules when present and not null, else from text, and is always
        // written back under rules. With no text, the copy is stored unchanged.
        const QString text = present(*row, "rules") ? RulesValues::textOr(RulesValues::field(*row, "rules"))
                                                    : RulesValues::textOr(RulesValues::field(*row, "text"));
        if (!text.isEmpty())
            copy["rules"] = StratagemService::_cleanText(text).toStdString();
        details.transportRules << copy;
    }
    return details;
}

} // namespace

QStringList UnitDetails::keys() const {
    if (isEmpty())
        return {};
    // Keys come in a fixed order: the always-present ones first, then factionName, unitsCanLead,
    // leadersCanLeadThis and the attached-rule pair only when set or non-empty, and transportRules
    // last even when it is empty.
    QStringList keys{QStringLiteral("datasheet"),        QStringLiteral("miniatures"),
                     QStringLiteral("invulnerableSaves"), QStringLiteral("ruleContainers"),
                     QStringLiteral("ruleContainerComponents"), QStringLiteral("subAbilities"),
                     QStringLiteral("keywords"),          QStringLiteral("unitComposition"),
                     QStringLiteral("weapons"),           QStringLiteral("otherWargear"),
                     QStringLiteral("wargearRules"),      QStringLiteral("factionAbilities"),
                     QStringLiteral("datasheetAbilities")};
    if (factionName)
        keys << QStringLiteral("factionName");
    if (!unitsCanLead.isEmpty())
        keys << QStringLiteral("unitsCanLead");
    if (!leadersCanLeadThis.isEmpty())
        keys << QStringLiteral("leadersCanLeadThis");
    if (attachedUnitRule)
        keys << QStringLiteral("attachedUnitRule") << QStringLiteral("attachedUnitRuleName");
    keys << QStringLiteral("transportRules");
    return keys;
}

QCoro::Task<UnitDetails> StratagemService::getUnitDetails(QString datasheetId) {
    try {
        // Errors are logged with a stack trace and turned into an empty UnitDetails, so callers
        // see the same value as for an unknown ID.
        const RulesDocument document = co_await requireData();
        co_return buildUnitDetails(document, datasheetId);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[StratagemService] Error loading unit details: ") + errorText(e));
        LoggingService::error(QStringLiteral("[StratagemService] Stack trace: ") + currentStackTrace());
    }
    co_return UnitDetails();
}
