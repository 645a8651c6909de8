// Army and detachment rule texts of StratagemService, and the rule text
// builder that turns rule components into one marked-up text.

#include "services/stratagem_service.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "services/rules_tables.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace RulesTables;

namespace {

// The rule name is compared in armyRuleFor and getArmyRules and added as an excluded phrase for
// one catalogue. Keeping it in one constant makes all these checks use the same spelling.
const QString kOathOfMoment = QStringLiteral("Oath of Moment");

// Wraps text in double quotes for log messages, so an empty or space-padded name stays visible.
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Case-insensitive substring test. The first hit ends the scan, and an empty phrase list gives
// false.
bool containsAny(const QString& text, const QStringList& phrases) {
    for (const QString& phrase : phrases) {
        if (text.contains(phrase, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The first row of a table whose field, as text, equals the value.
const OrderedJson* firstWhere(const OrderedJson& rows, const char* tableName, const char* field, const QString& value) {
    for (const OrderedJson& row : rows) {
        objectRow(row, tableName);
        // idOf yields an optional, so a row lacking the field never equals the value. The first
        // match wins and later duplicates are ignored.
        if (idOf(row, field) == value)
            return &row;
    }
    return nullptr;
}

// The values of `valueField`, once each in order of first appearance, over
// the rows whose `keyField` equals the key.
void appendUnique(QStringList& values, const OrderedJson& rows, const char* tableName, const char* keyField,
                  const QString& key, const char* valueField) {
    for (const OrderedJson& row : rows) {
        objectRow(row, tableName);
        if (idOf(row, keyField) != key)
            continue;
        // Rows without the value field are skipped. Values already in the list, from this call or
        // an earlier one on the same list, are not added again, which lets getArmyRules merge
        // several keys into one ordered list.
        if (auto value = idOf(row, valueField); value && !values.contains(*value))
            values << *value;
    }
}

// True when the rule row's publication exists and its name holds "Combat
// Patrol" (case-sensitive).
bool fromCombatPatrol(const OrderedJson& document, const OrderedJson& rule) {
    const std::optional<QString> publicationId = idOf(rule, "publicationId");
    // A rule without a publication ID is never treated as Combat Patrol.
    if (!publicationId)
        return false;
    const OrderedJson* publication = firstWhere(table(document, "publication"), "publication", "id", *publicationId);
    // A publication without a name counts as an empty name and does not match.
    return publication && nameOf(*publication, "name").value_or(QString()).contains(QLatin1String("Combat Patrol"));
}

// Gathers the army rule's components, trigger boxes included, and renders them with the shared
// builder.
QString armyRuleText(const OrderedJson& document, const QString& ruleId) {
    return StratagemService::_buildDescriptionFromComponents(
        StratagemService::_getRuleComponents(table(document, "rule_container_component"), ruleId));
}

} // namespace

// Rule text containing any of these phrases, in any case, is dropped. getArmyRulesByFaction uses
// the list as it is, and armyRuleFor copies it and adds one catalogue-dependent phrase.
const QStringList& StratagemService::excludedArmyRulePhrases() {
    static const QStringList phrases{QStringLiteral("you can include"),        QStringLiteral("second Faction keyword"),
                                     QStringLiteral("if they are drawn from"), QStringLiteral("described in full"),
                                     QStringLiteral("KILL TEAM"),              QStringLiteral("WULFEN"),
                                     QStringLiteral("Codex Supplement: Space Wolves")};
    return phrases;
}

namespace {
// One provider is shared by every StratagemService in the process. It stays empty until
// setDefaultCatalogueNameProvider is called.
StratagemService::CatalogueNameProvider& defaultCatalogueName() {
    static StratagemService::CatalogueNameProvider provider;
    return provider;
}
} // namespace

void StratagemService::setDefaultCatalogueNameProvider(CatalogueNameProvider provider) {
    defaultCatalogueName() = std::move(provider);
}

// The instance's own provider takes precedence over the process default. With neither set, the
// call throws instead of returning nullopt, so a provider must be registered before detachment
// army rules are requested.
std::optional<QString> StratagemService::currentCatalogueName() const {
    if (m_catalogueName)
        return m_catalogueName();
    if (defaultCatalogueName())
        return defaultCatalogueName()();
    throw AppException(QStringLiteral("No application controller is registered"));
}

// ---- Rule text builder

std::vector<const OrderedJson*> StratagemService::selectRuleComponents(const OrderedJson& components,
                                                                       const char* ownerField,
                                                                       const QSet<QString>& ids,
                                                                       bool withTriggerBoxes) {
    std::vector<const OrderedJson*> selected;
    for (const OrderedJson& row : components) {
        objectRow(row, "rule_container_component");
        const std::optional<QString> owner = idOf(row, ownerField);
        // Only components owned by one of the given IDs are kept. ownerField decides whether army
        // rules or detachment rules are the owners.
        if (!owner || !ids.contains(*owner))
            continue;
        const QString type = nameOf(row, "type").value_or(QString());
        // Other component types are dropped. Trigger/effect boxes are kept only when
        // withTriggerBoxes is set, which army rules pass as true and detachment rules as false.
        if (type == QLatin1String("text") || type == QLatin1String("header") || type == QLatin1String("accordion") ||
            type == QLatin1String("image") || (withTriggerBoxes && type == QLatin1String("triggerEffectAccordion")))
            selected.push_back(&row);
    }
    // The components are ordered with sortByDisplayOrder, and the builder renders them in that
    // order.
    sortByDisplayOrder(selected);
    return selected;
}

std::vector<const OrderedJson*> StratagemService::_getRuleComponents(const OrderedJson& components,
                                                                     const QString& armyRuleId) {
    return selectRuleComponents(components, "armyRuleId", QSet<QString>{armyRuleId}, true);
}

// Renders components as light markup: headers and titles in double asterisks, subtitles in
// underscores, trigger and effect behind bold labels, and images by their alt text. Each piece
// ends in a line feed and pieces are joined with another, so blocks are separated by a blank line.
QString StratagemService::_buildDescriptionFromComponents(const std::vector<const OrderedJson*>& components) {
    QStringList pieces;
    for (const OrderedJson* component : components) {
        const OrderedJson& row = *component;
        const QString type = nameOf(row, "type").value_or(QString());
        QString piece;
        if (type == QLatin1String("header")) {
            piece = QStringLiteral("**") + cleanedField(row, "textContent") + QStringLiteral("**");
        } else if (type == QLatin1String("accordion")) {
            const QString title = cleanedField(row, "title");
            const QString subtitle = cleanedField(row, "subtitle");
            const QString text = cleanedField(row, "textContent");
            if (!title.isEmpty())
                piece += QStringLiteral("**") + title + QStringLiteral("**\n");
            if (!subtitle.isEmpty())
                piece += QLatin1Char('_') + subtitle + QStringLiteral("_\n");
            if (!text.isEmpty())
                piece += text + QLatin1Char('\n');
        } else if (type == QLatin1String("triggerEffectAccordion")) {
            const QString title = cleanedField(row, "title");
            const QString trigger = cleanedField(row, "trigger");
            const QString effect = cleanedField(row, "effect");
            if (!title.isEmpty())
                piece += QStringLiteral("**") + title + QStringLiteral("**\n");
            if (!trigger.isEmpty())
                piece += QStringLiteral("**Trigger:** ") + trigger + QLatin1Char('\n');
            if (!effect.isEmpty())
                piece += QStringLiteral("**Effect:** ") + effect + QLatin1Char('\n');
        } else if (type == QLatin1String("image")) {
            piece = cleanedField(row, "altText") + QLatin1Char('\n');
        } else if (type == QLatin1String("text")) {
            piece = cleanedField(row, "textContent") + QLatin1Char('\n');
        }
        // An unknown type leaves the piece empty, so it is dropped. A text or image row with empty
        // content still yields a lone line feed, which is kept.
        if (!piece.isEmpty())
            pieces << piece;
    }
    QString text = pieces.join(QLatin1Char('\n'));
    static const QRegularExpression manyLineFeeds(QStringLiteral("\n{3,}"));
    // Runs of three or more line feeds shrink to two. Example: pieces A plus line feed, a lone
    // line feed, and B plus line feed join into A, four line feeds, B, line feed. That becomes A,
    // two line feeds, B, line feed, and chopping the trailing line feeds leaves A, two line feeds,
    // B.
    text.replace(manyLineFeeds, QStringLiteral("\n\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// ---- Army rules of a faction

QCoro::Task<QList<ArmyRule>> StratagemService::getArmyRulesByFaction(QString faction) {
    // Any exception is logged and turned into an empty list, so a caller gets the same value for a
    // failure as for a faction with no rules.
    try {
        const RulesDocument document = co_await requireData();
        const OrderedJson* keyword = nullptr;
        for (const OrderedJson& row : table(*document, "faction_keyword")) {
            objectRow(row, "faction_keyword");
            // An empty faction name never matches, even against rows with empty names. Otherwise
            // the first row whose name or common name equals it exactly is used, and later rows
            // are not checked.
            if (!faction.isEmpty() && (nameOf(row, "name") == faction || nameOf(row, "commonName") == faction)) {
                keyword = &row;
                break;
            }
        }
        if (!keyword) {
            LoggingService::warning(QStringLiteral("[StratagemService] Faction ") + quoted(faction) +
                                    QStringLiteral(" not found"));
            co_return QList<ArmyRule>();
        }
        const std::optional<QString> keywordId = idOf(*keyword, "id");
        if (!keywordId) {
            LoggingService::warning(QStringLiteral("[StratagemService] Faction keyword has no ID"));
            co_return QList<ArmyRule>();
        }
        QStringList ruleIds;
        // Collects the rule IDs linked to this keyword, each once, in the order of the link table.
        appendUnique(ruleIds, table(*document, "army_rule_faction_keyword"), "army_rule_faction_keyword",
                     "factionKeywordId", *keywordId, "armyRuleId");
        LoggingService::debug(QStringLiteral("[StratagemService] Found %1 army rule IDs for faction ").arg(ruleIds.size()) +
                              quoted(faction));
        const OrderedJson& rules = table(*document, "army_rule");
        QList<ArmyRule> result;
        for (const QString& ruleId : ruleIds) {
            const OrderedJson* rule = firstWhere(rules, "army_rule", "id", ruleId);
            // Rules whose ID has no row, and rules from a Combat Patrol publication, are skipped
            // before their text is built.
            if (!rule || fromCombatPatrol(*document, *rule))
                continue;
            const QString text = armyRuleText(*document, ruleId);
            // This path uses only the fixed phrase list. Unlike armyRuleFor, it adds no
            // catalogue-dependent phrase and has no Oath of Moment substitute.
            if (containsAny(text, excludedArmyRulePhrases()))
                continue;
            result << ArmyRule{idOf(*rule, "id").value_or(QString()), cleanedField(*rule, "name"), text};
        }
        co_return result;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[StratagemService] Error loading army rules by faction: ") + errorText(e));
    }
    co_return QList<ArmyRule>();
}

// ---- Army rules of a detachment

QCoro::Task<RulesDocument> StratagemService::ruleData(QString missingWarning) {
    // Data already loaded is used as it is, and the cache file is not checked.
    if (_data)
        co_return RulesDocument(_data);
    const QString path = co_await cacheFilePath();
    // A missing cache file is logged with the caller's own message. The empty document returned
    // signals it, and callers test for that with !document instead of loading.
    if (!QFileInfo::exists(path)) {
        LoggingService::warning(missingWarning);
        co_return RulesDocument();
    }
    co_return co_await requireData();
}

QCoro::Task<std::optional<ArmyRule>> StratagemService::armyRuleFor(RulesDocument document, QString ruleId,
                                                                    bool firstRun) {
    // Looks up the rule by exact ID. The first row wins.
    const OrderedJson* rule = firstWhere(table(*document, "army_rule"), "army_rule", "id", ruleId);
    if (!rule) {
        LoggingService::warning(QStringLiteral("No army rule found for ID: ") + ruleId);
        co_return std::nullopt;
    }
    const QString rawName = nameOf(*rule, "name").value_or(QString());
    if (fromCombatPatrol(*document, *rule)) {
        LoggingService::debug(QStringLiteral("Skipping army rule ") + rawName +
                              QStringLiteral(" because it is in the Combat Patrol publication"));
        co_return std::nullopt;
    }
    const QString text = armyRuleText(*document, ruleId);
    QStringList phrases = excludedArmyRulePhrases();
    // Throws when no catalogue name provider is registered (see currentCatalogueName).
    const std::optional<QString> catalogue = currentCatalogueName();
    // For a catalogue whose name contains Black Templars, text mentioning Oath of Moment is
    // excluded. For any other catalogue, or none, the phrase Abhor the Witch is excluded instead.
    phrases << (catalogue && catalogue->contains(QLatin1String("Black Templars")) ? kOathOfMoment
                                                                                  : QStringLiteral("Abhor the Witch"));
    ArmyRule armyRule{idOf(*rule, "id").value_or(QString()), cleanedField(*rule, "name"), text};
    if (!containsAny(text, phrases)) {
        LoggingService::debug(QStringLiteral("Adding army rule ") + rawName + QStringLiteral(" with description: ") +
                              text + QStringLiteral(" to list"));
        co_return armyRule;
    }
    // This branch is reached only when the text hits an excluded phrase, and described in full is
    // one of them. An Oath of Moment rule that only refers elsewhere is replaced by the rule of
    // the same name from the Gladius Task Force detachment. The nested call passes firstRun as
    // false, so in that call such a rule is skipped and the lookup cannot recurse again.
    if (rawName == kOathOfMoment && text.contains(QLatin1String("described in full")) && firstRun) {
        LoggingService::debug(
            QStringLiteral("Oath of Moment rule found with described in full, fetching from Gladius Task Force"));
        const QList<ArmyRule> gladius = co_await getArmyRules(QStringLiteral("Gladius Task Force"), false);
        for (const ArmyRule& candidate : gladius) {
            if (candidate.name == kOathOfMoment) {
                LoggingService::debug(QStringLiteral("Found Oath of Moment rule from Gladius Task Force"));
                co_return candidate;
            }
        }
        LoggingService::debug(QStringLiteral("Could not find Oath of Moment rule in Gladius Task Force"));
        co_return std::nullopt;
    }
    LoggingService::debug(QStringLiteral("Skipping army rule ") + rawName +
                          QStringLiteral(" because it contains an excluded phrase"));
    LoggingService::debug(QStringLiteral("Description of army rule: ") + text);
    co_return std::nullopt;
}

QCoro::Task<QList<ArmyRule>> StratagemService::getArmyRules(QString detachment, bool firstRun) {
    try {
        // An empty document means the cache file is missing. ruleData has already logged the
        // warning.
        const RulesDocument document = co_await ruleData(QStringLiteral("Army rules data file not found"));
        if (!document)
            co_return QList<ArmyRule>();
        // When _findDetachmentByName yields no row, the result is an empty list.
        const OrderedJson* found = _findDetachmentByName(detachment);
        if (!found) {
            LoggingService::warning(QStringLiteral("detachment not found"));
            co_return QList<ArmyRule>();
        }
        const std::optional<QString> detachmentId = idOf(*found, "id");
        QStringList keywordIds;
        if (detachmentId) {
            for (const OrderedJson& row : table(*document, "detachment_faction_keyword")) {
                objectRow(row, "detachment_faction_keyword");
                // Each keyword link of the detachment adds its keyword ID. A link without one adds
                // an empty string.
                if (idOf(row, "detachmentId") == detachmentId)
                    keywordIds << idOf(row, "factionKeywordId").value_or(QString());
            }
        }
        LoggingService::debug(QStringLiteral("Found %1 matching faction keywords for detachment: ").arg(keywordIds.size()) +
                              nameOf(*found, "name").value_or(QString()));
        QStringList ruleIds;
        const OrderedJson& ruleLinks = table(*document, "army_rule_faction_keyword");
        // Rule IDs from all keywords merge into one list. Each ID appears once, in order of first
        // appearance.
        for (const QString& keywordId : keywordIds)
            appendUnique(ruleIds, ruleLinks, "army_rule_faction_keyword", "factionKeywordId", keywordId, "armyRuleId");
        LoggingService::debug(QStringLiteral("Found %1 unique army rule IDs").arg(ruleIds.size()));

        QList<ArmyRule> result;
        // Several keywords can each link an Oath of Moment rule under different IDs, and the
        // Gladius fallback can supply one as well. Only the first rule with that name is kept,
        // whatever its ID.
        bool oathKept = false;
        for (const QString& ruleId : ruleIds) {
            // Rules are resolved one after another, so the output keeps the order of ruleIds.
            std::optional<ArmyRule> rule = co_await armyRuleFor(document, ruleId, firstRun);
            if (!rule)
                continue;
            if (rule->name == kOathOfMoment) {
                if (oathKept) {
                    LoggingService::debug(QStringLiteral("Skipping duplicate Oath of Moment rule"));
                    continue;
                }
                oathKept = true;
                LoggingService::debug(QStringLiteral("Added first Oath of Moment rule"));
            }
            result << std::move(*rule);
        }
        co_return result;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading army rules: ") + errorText(e));
    }
    co_return QList<ArmyRule>();
}

// ---- Detachment rules

QCoro::Task<QList<DetachmentRule>> StratagemService::getDetachmentRules(QString detachment) {
    try {
        // An empty document means the cache file is missing, and ruleData has already logged why.
        const RulesDocument document = co_await ruleData(QStringLiteral("Detachment rules data file not found"));
        if (!document)
            co_return QList<DetachmentRule>();
        LoggingService::debug(QStringLiteral("Available top-level sections in data:"));
        // Logs every top-level key of the document.
        for (auto it = document->begin(); it != document->end(); ++it)
            LoggingService::debug(QStringLiteral("  ") + QString::fromStdString(it.key()));
        const OrderedJson& rules = table(*document, "detachment_rule");
        const OrderedJson& components = table(*document, "rule_container_component");
        LoggingService::debug(QStringLiteral("\nFound %1 detachment rules").arg(rules.size()));
        LoggingService::debug(QStringLiteral("Found %1 rule sections").arg(components.size()));
        const OrderedJson* found = _findDetachmentByName(detachment);
        if (!found) {
            LoggingService::warning(QStringLiteral("detachment not found"));
            co_return QList<DetachmentRule>();
        }
        const std::optional<QString> detachmentId = idOf(*found, "id");
        QList<DetachmentRule> result;
        if (detachmentId) {
            for (const OrderedJson& row : rules) {
                objectRow(row, "detachment_rule");
                // Every rule row of the detachment is kept, in table order. Unlike army rules, no
                // phrase or publication filter is applied.
                if (idOf(row, "detachmentId") != detachmentId)
                    continue;
                const std::optional<QString> id = idOf(row, "id");
                // Trigger/effect boxes are left out of detachment rule text. A rule row without an
                // ID gets empty text but is still listed.
                const QString text =
                    id ? _buildDescriptionFromComponents(
                             selectRuleComponents(components, "detachmentRuleId", QSet<QString>{*id}, false))
                       : QString();
                result << DetachmentRule{id.value_or(QString()), cleanedField(row, "name"), text};
            }
        }
        LoggingService::debug(QStringLiteral("Found %1 matching detachment rules").arg(result.size()));
        co_return result;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading detachment rules: ") + errorText(e));
    }
    co_return QList<DetachmentRule>();
}
