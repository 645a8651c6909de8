// The reference queries of StratagemService: factions, detachments, units,
// stratagems and enhancements, and the detachment lookup by a loosely
// written name.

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

// Wraps a name or id in double quotes for the log messages, so an empty or blank-padded value
// stays visible in the log.
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Hands the static text cleaner to the row converters (Unit::fromJson, Stratagem::fromRow) as a
// plain callable.
QString cleaner(const std::optional<QString>& text) {
    return StratagemService::_cleanText(text);
}

// Logs one error line built from the query's prefix and the exception's text. Only the unit and
// enhancement queries ask for the extra stack-trace line.
void logFailure(const QString& prefix, const std::exception& e, bool withStackTrace = false) {
    LoggingService::error(prefix + errorText(e));
    if (withStackTrace)
        LoggingService::error(QStringLiteral("[StratagemService] Stack trace: ") + currentStackTrace());
}

// The set of a field's text values over the rows whose `keyField` is `key`.
QSet<QString> valuesWhere(const OrderedJson& rows, const char* tableName, const char* keyField, const QString& key,
                          const char* valueField) {
    QSet<QString> values;
    // Each row goes through objectRow with the table's name before its fields are read. A row
    // whose key field is absent never matches, and a matching row without the value field adds
    // nothing, so no match gives an empty set.
    for (const OrderedJson& row : rows) {
        objectRow(row, tableName);
        if (idOf(row, keyField) != key)
            continue;
        if (auto value = idOf(row, valueField))
            values.insert(*value);
    }
    return values;
}

} // namespace

// Loads the cache file only while `_data` is null. A load failure propagates into the calling
// query's own catch, which logs it and answers that query's empty result.
QCoro::Task<RulesDocument> StratagemService::requireData() {
    if (!_data)
        co_await _loadCachedData();
    co_return RulesDocument(_data);
}

QCoro::Task<QStringList> StratagemService::getAllFactions() {
    try {
        const RulesDocument document = co_await requireData();
        const OrderedJson& keywords = table(*document, "faction_keyword");
        const OrderedJson& links = table(*document, "detachment_faction_keyword");
        QSet<QString> withDetachments;
        // The first pass collects the ids of every keyword that at least one detachment link
        // names, whatever the detachment. Links without "factionKeywordId" are skipped.
        for (const OrderedJson& row : links) {
            if (auto id = idOf(objectRow(row, "detachment_faction_keyword"), "factionKeywordId"))
                withDetachments.insert(*id);
        }
        LoggingService::debug(QStringLiteral("[StratagemService] Found %1 faction keywords with detachments")
                                  .arg(withDetachments.size()));
        QStringList names;
        QSet<QString> seen;
        for (const OrderedJson& row : keywords) {
            objectRow(row, "faction_keyword");
            const std::optional<QString> id = idOf(row, "id");
            if (!id || !withDetachments.contains(*id))
                continue;
            const std::optional<QString> common = nameOf(row, "commonName");
            // The display name prefers a non-empty "commonName" and falls back to "name". A
            // keyword with neither is skipped, and a name already taken by an earlier keyword is
            // kept once: two keyword rows that both show "Space Marines" give one entry.
            const QString name = common && !common->isEmpty() ? *common : nameOf(row, "name").value_or(QString());
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            names << name;
        }
        // Code-unit order puts upper-case letters before lower-case ones, so "Zz" sorts before
        // "aa".
        sortByCodeUnits(names);
        LoggingService::debug(
            QStringLiteral("[StratagemService] Found %1 unique factions with detachments").arg(names.size()));
        co_return names;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("[StratagemService] Error loading factions: "), e);
    }
    co_return QStringList();
}

QCoro::Task<QStringList> StratagemService::getDetachmentsByFaction(QString faction) {
    try {
        const RulesDocument document = co_await requireData();
        const OrderedJson& keywords = table(*document, "faction_keyword");
        const OrderedJson& links = table(*document, "detachment_faction_keyword");
        const OrderedJson& detachments = table(*document, "detachment");
        // An empty name names no faction (a keyword's empty commonName would match it).
        const OrderedJson* found = nullptr;
        // The first keyword row whose "name" or "commonName" equals the faction exactly wins. Case
        // matters here, unlike in getUnitsByFaction.
        for (const OrderedJson& row : keywords) {
            objectRow(row, "faction_keyword");
            if (!faction.isEmpty() && (nameOf(row, "name") == faction || nameOf(row, "commonName") == faction)) {
                found = &row;
                break;
            }
        }
        if (!found) {
            LoggingService::warning(QStringLiteral("[StratagemService] Faction ") + quoted(faction) +
                                    QStringLiteral(" not found in faction_keyword"));
            co_return QStringList();
        }
        // A matched keyword without an id cannot be linked to detachments, so the query answers
        // empty with its own warning.
        const std::optional<QString> keywordId = idOf(*found, "id");
        if (!keywordId) {
            LoggingService::warning(QStringLiteral("[StratagemService] Faction keyword has no ID"));
            co_return QStringList();
        }
        // Only detachment ids linked to this keyword are collected. The links' own order does not
        // matter, because the detachment table is walked next.
        const QSet<QString> detachmentIds = valuesWhere(links, "detachment_faction_keyword", "factionKeywordId",
                                                        *keywordId, "detachmentId");
        LoggingService::debug(QStringLiteral("[StratagemService] Found %1 detachment IDs for faction keyword ")
                                  .arg(detachmentIds.size()) +
                              quoted(*keywordId));
        QStringList names;
        // Detachment rows are read in table order. Rows outside the set, Combat Patrol rows and
        // rows with an empty or absent name are dropped, and two detachments with the same name
        // both stay.
        for (const OrderedJson& row : detachments) {
            objectRow(row, "detachment");
            const std::optional<QString> id = idOf(row, "id");
            if (!id || !detachmentIds.contains(*id) || isCombatPatrol(row))
                continue;
            const QString name = nameOf(row, "name").value_or(QString());
            if (!name.isEmpty())
                names << name;
        }
        sortByCodeUnits(names);
        LoggingService::debug(QStringLiteral("[StratagemService] Found %1 detachments for faction ").arg(names.size()) +
                              quoted(faction));
        co_return names;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("[StratagemService] Error loading detachments for faction: "), e);
    }
    co_return QStringList();
}

QCoro::Task<QList<UnitPtr>> StratagemService::getUnitsByFaction(QString faction) {
    try {
        const RulesDocument document = co_await requireData();
        // The datasheet table is checked by hand, so that its absence is answered with a warning
        // that lists the document's top-level keys, followed by the empty list.
        const auto datasheetTable = document->is_object() ? document->find("datasheet") : document->end();
        if (!document->is_object() || datasheetTable == document->end() || !datasheetTable->is_array()) {
            LoggingService::warning(QStringLiteral("[StratagemService] No datasheet data found. Available keys: ") +
                                    bracketedKeys(*document));
            co_return QList<UnitPtr>();
        }
        const OrderedJson& datasheets = *datasheetTable;
        const OrderedJson& keywords = table(*document, "faction_keyword");
        const OrderedJson& links = table(*document, "datasheet_faction_keyword");

        // The faction is lowered once, for the case-insensitive matches below.
        const QString lowerFaction = faction.toLower();
        const OrderedJson* found = nullptr;
        for (const OrderedJson& row : keywords) {
            objectRow(row, "faction_keyword");
            // An empty faction names nothing: the loop stops at the first row, after that row's
            // object check, and the query answers empty without a warning.
            if (faction.isEmpty())
                break;
            const std::optional<QString> name = nameOf(row, "name");
            const std::optional<QString> common = nameOf(row, "commonName");
            // Within one row, an exact or a case-insensitive match on either name counts. Rows are
            // tried in order, so an earlier row that matches only when case is ignored wins over a
            // later exact match.
            if (name == faction || common == faction || (name && name->toLower() == lowerFaction) ||
                (common && common->toLower() == lowerFaction)) {
                found = &row;
                break;
            }
        }
        // An unknown faction answers empty without a warning, unlike a keyword without an id
        // below.
        if (!found)
            co_return QList<UnitPtr>();
        const std::optional<QString> keywordId = idOf(*found, "id");
        if (!keywordId) {
            LoggingService::warning(QStringLiteral("[StratagemService] Faction keyword has no ID"));
            co_return QList<UnitPtr>();
        }

        // Each datasheet's own faction, in one pass over the keyword rows: the
        // last row by "displayOrder" (absent counts 0), ties to the later row.
        struct OwnFaction {
            double order = 0;
            std::optional<QString> factionKeywordId;
        };
        QHash<QString, OwnFaction> ownFaction;
        ownFaction.reserve(qsizetype(links.size()));
        // Example: links for one datasheet with displayOrder 1 (faction A), 3 (faction B) and 3
        // (faction C) leave C. A winning link without "factionKeywordId" leaves the datasheet
        // matching no faction.
        for (const OrderedJson& row : links) {
            objectRow(row, "datasheet_faction_keyword");
            const std::optional<QString> datasheetId = idOf(row, "datasheetId");
            if (!datasheetId)
                continue;
            const double order = displayOrderOf(row).value_or(0);
            auto it = ownFaction.find(*datasheetId);
            if (it == ownFaction.end())
                ownFaction.insert(*datasheetId, OwnFaction{order, idOf(row, "factionKeywordId")});
            else if (order >= it->order)
                *it = OwnFaction{order, idOf(row, "factionKeywordId")};
        }

        QHash<QString, QString> publicationNames; // id → lower-case name
        // Only the first publication row per id is kept. Its name is lowered so that the two
        // phrase tests below ignore case.
        for (const OrderedJson& row : table(*document, "publication")) {
            objectRow(row, "publication");
            if (auto id = idOf(row, "id"); id && !publicationNames.contains(*id))
                publicationNames.insert(*id, nameOf(row, "name").value_or(QString()).toLower());
        }

        QList<UnitPtr> units;
        QSet<QString> seenNames;
        for (const OrderedJson& row : datasheets) {
            objectRow(row, "datasheet");
            // A datasheet without an id is looked up under the empty text. A datasheet with no
            // link rows, with a different own faction or with the Combat Patrol mark is skipped.
            const auto own = ownFaction.constFind(idOf(row, "id").value_or(QString()));
            if (own == ownFaction.constEnd() || own->factionKeywordId != keywordId || isCombatPatrol(row))
                continue;
            if (const std::optional<QString> publicationId = idOf(row, "publicationId")) {
                // These two publication ids are skipped outright, whatever their publication names
                // say.
                if (*publicationId == QLatin1String("vUMAdjkfDBc") || *publicationId == QLatin1String("Cw8Q6-20t5I"))
                    continue;
                const auto publication = publicationNames.constFind(*publicationId);
                // A publication whose name contains "combat patrol" or "boarding action" removes
                // its datasheets. A publication id missing from the publication table leaves the
                // datasheet in.
                if (publication != publicationNames.constEnd() &&
                    (publication->contains(QLatin1String("combat patrol")) ||
                     publication->contains(QLatin1String("boarding action"))))
                    continue;
            }
            // The converter gets the row together with the document it belongs to. A null result
            // drops the row.
            UnitPtr unit = Unit::fromJson(RulesRow(document, &row), cleaner);
            if (!unit)
                continue;
            // Names are compared ignoring case, and the first in table order is kept:
            // "Intercessors" followed by "intercessors" keeps only "Intercessors".
            const QString key = unit->name.toLower();
            if (seenNames.contains(key))
                continue;
            seenNames.insert(key);
            units << unit;
        }
        // The sort uses case-sensitive code-unit order, the same order the text queries use. No
        // two kept names are equal after the check above.
        std::stable_sort(units.begin(), units.end(), [](const UnitPtr& a, const UnitPtr& b) {
            return QString::compare(a->name, b->name, Qt::CaseSensitive) < 0;
        });
        co_return units;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("[StratagemService] Error loading units by faction: "), e, true);
    }
    co_return QList<UnitPtr>();
}

QCoro::Task<QList<Stratagem>> StratagemService::getStratagemsByDetachment(QString detachment) {
    try {
        const RulesDocument document = co_await requireData();
        const OrderedJson& stratagems = table(*document, "stratagem");
        // The lookup reads `_data`, which requireData has just filled. It may throw on a
        // detachment name that is not a text, and that throw lands in the catch below.
        const OrderedJson* found = _findDetachmentByName(detachment);
        if (!found) {
            LoggingService::error(QStringLiteral("[StratagemService] ERROR: Detachment ") + quoted(detachment) +
                                  QStringLiteral(" not found"));
            co_return QList<Stratagem>();
        }
        const std::optional<QString> detachmentId = idOf(*found, "id");
        LoggingService::debug(QStringLiteral("[StratagemService] Found detachment: ID=") +
                              detachmentId.value_or(QStringLiteral("null")) + QStringLiteral(", Name=") +
                              nameOf(*found, "name").value_or(QStringLiteral("null")));
        QList<Stratagem> result;
        // A detachment row without an id matches no stratagem. The query then answers an empty
        // list after the debug line, with no warning.
        if (detachmentId) {
            for (const OrderedJson& row : stratagems) {
                objectRow(row, "stratagem");
                // Stratagems are kept in table order. A stratagem without "detachmentId" never
                // equals a present id.
                if (idOf(row, "detachmentId") == detachmentId)
                    result << Stratagem::fromRow(row, cleaner);
            }
        }
        LoggingService::debug(QStringLiteral("[StratagemService] Found %1 stratagems for detachment ")
                                  .arg(result.size()) +
                              quoted(detachment));
        co_return result;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("[StratagemService] Error loading stratagems: "), e);
    }
    co_return QList<Stratagem>();
}

QCoro::Task<QList<Enhancement>> StratagemService::getEnhancementsByDetachment(QString detachment) {
    try {
        const RulesDocument document = co_await requireData();
        // The enhancement table is checked by hand, as the datasheets are in getUnitsByFaction.
        // The key listing is given the name of the missing table.
        const auto enhancementTable = document->is_object() ? document->find("enhancement") : document->end();
        if (!document->is_object() || enhancementTable == document->end() || !enhancementTable->is_array()) {
            LoggingService::warning(QStringLiteral("[StratagemService] No enhancement data found. Available keys: ") +
                                    bracketedKeys(*document, QStringLiteral("enhancement")));
            co_return QList<Enhancement>();
        }
        const OrderedJson& enhancements = *enhancementTable;
        LoggingService::debug(QStringLiteral("[StratagemService] Found %1 total enhancements").arg(enhancements.size()));
        const OrderedJson& enhancementRules = table(*document, "enhancement_rule");
        const OrderedJson& components = table(*document, "rule_container_component");
        const OrderedJson& details = table(*document, "detachment_detail");
        const OrderedJson& bullets = table(*document, "detachment_detail_bullet_point");

        const OrderedJson* found = _findDetachmentByName(detachment);
        if (!found) {
            LoggingService::warning(QStringLiteral("[StratagemService] Detachment ") + quoted(detachment) +
                                    QStringLiteral(" not found"));
            co_return QList<Enhancement>();
        }
        const std::optional<QString> detachmentId = idOf(*found, "id");
        if (!detachmentId) {
            LoggingService::warning(QStringLiteral("[StratagemService] Detachment has no ID"));
            co_return QList<Enhancement>();
        }

        QList<Enhancement> result;
        for (const OrderedJson& row : enhancements) {
            objectRow(row, "enhancement");
            // Enhancements of other detachments and Combat Patrol enhancements are skipped.
            if (idOf(row, "detachmentId") != detachmentId || isCombatPatrol(row))
                continue;
            const std::optional<QString> id = idOf(row, "id");
            std::optional<QString> description;
            // Description sources are tried in order, and the first non-empty one wins: rule
            // components, then detail bullet points, then the row's "rules" and "description"
            // fields. Without an id, only the last two can apply.
            if (id) {
                // 1. The rule components of the enhancement's rule blocks.
                const QSet<QString> ruleIds =
                    valuesWhere(enhancementRules, "enhancement_rule", "enhancementId", *id, "id");
                if (!ruleIds.isEmpty()) {
                    // Passing true keeps the trigger-and-effect boxes in the enhancement's text.
                    // An empty built text counts as no description, and the next source is tried.
                    const QString text = _buildDescriptionFromComponents(
                        selectRuleComponents(components, "enhancementRuleId", ruleIds, true));
                    if (!text.isEmpty())
                        description = text;
                }
                // 2. The bullet points of the detachment's detail blocks.
                if (!description) {
                    const QSet<QString> detailIds =
                        valuesWhere(details, "detachment_detail", "enhancementId", *id, "id");
                    if (!detailIds.isEmpty()) {
                        std::vector<const OrderedJson*> points;
                        // Bullets from every detail block of the enhancement are merged and then
                        // ordered by "displayOrder" across blocks. Empty cleaned texts are dropped
                        // before the lines are joined with newlines.
                        for (const OrderedJson& bullet : bullets) {
                            objectRow(bullet, "detachment_detail_bullet_point");
                            if (auto owner = idOf(bullet, "detachmentDetailId"); owner && detailIds.contains(*owner))
                                points.push_back(&bullet);
                        }
                        sortByDisplayOrder(points);
                        QStringList lines;
                        for (const OrderedJson* point : points) {
                            const QString text = cleanedField(*point, "text");
                            if (!text.isEmpty())
                                lines << text;
                        }
                        if (!lines.isEmpty())
                            description = lines.join(QLatin1Char('\n'));
                    }
                }
            }
            // 3. and 4. The row's own texts.
            for (const char* field : {"rules", "description"}) {
                if (description)
                    break;
                const QString text = cleanedField(row, field);
                if (!text.isEmpty())
                    description = text;
            }
            const QString name = cleanedField(row, "name");
            // An enhancement with no text from any source still appears in the result, with a null
            // description and a warning.
            if (!description)
                LoggingService::warning(QStringLiteral("[StratagemService] No description found for enhancement ") +
                                        nameOf(row, "name").value_or(QStringLiteral("null")) +
                                        QStringLiteral(" (ID: ") + id.value_or(QString()) + QLatin1Char(')'));
            // A missing id becomes the empty text in the result.
            result << Enhancement{id.value_or(QString()), name, description, Enhancement::basePointsCostOf(row)};
        }
        // The sort is stable, so two enhancements with the same name keep their table order.
        std::stable_sort(result.begin(), result.end(), [](const Enhancement& a, const Enhancement& b) {
            return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
        });
        co_return result;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("[StratagemService] Error loading enhancements by detachment: "), e, true);
    }
    co_return QList<Enhancement>();
}

QCoro::Task<QList<Stratagem>> StratagemService::getGenericStratagems() {
    try {
        // The document is loaded here first so that a load failure is logged under this query's
        // prefix rather than as a stratagem failure.
        co_await requireData();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("[StratagemService] Error loading generic stratagems: "), e);
        co_return QList<Stratagem>();
    }
    // "Core Rules" goes through the same loose name match, so a detachment row named "core rule"
    // or "Core-Rules" matches too; each of these normalises to "corerule".
    co_return co_await getStratagemsByDetachment(QStringLiteral("Core Rules"));
}

const OrderedJson* StratagemService::_findDetachmentByName(const std::optional<QString>& name) const {
    // Only the held document is read; the cache file is never loaded here, so callers run
    // requireData first.
    if (!_data)
        return nullptr;
    const OrderedJson& detachments = table(*_data, "detachment");
    const QString search = _normalizeDetachmentName(name);
    LoggingService::debug(QStringLiteral("normalizedSearchName: ") + search);
    // A name that normalises to nothing names no detachment.
    if (search.isEmpty())
        return nullptr;
    // Every row is normalised afresh on each call and logged at debug level. The first match in
    // table order wins, so two rows that normalise alike always resolve to the earlier one.
    for (const OrderedJson& row : detachments) {
        objectRow(row, "detachment");
        const OrderedJson* value = RulesValues::field(row, "name");
        // An absent or null name normalises to the empty text, which never equals the non-empty
        // search. Any other non-text value aborts the lookup with an AppException.
        if (value && !value->is_null() && !value->is_string())
            throw AppException(QStringLiteral("a detachment's \"name\" is not a text"));
        const QString normalized = _normalizeDetachmentName(RulesValues::asText(value));
        LoggingService::debug(QStringLiteral("normalizedName: ") + normalized);
        if (normalized == search)
            return &row;
    }
    return nullptr;
}

QString StratagemService::_normalizeDetachmentName(const std::optional<QString>& name) {
    // An absent name gives the empty text, which _findDetachmentByName treats as no match.
    if (!name)
        return QString();
    const QString s = _cleanText(*name).toLower();
    // Example, if the cleaner leaves the text unchanged: "Gladius Task Force (Space Marines)"
    // lowers to "gladius task force (space marines)". The group gives the part "space marines" and
    // the rest gives "gladius task force". Sorted and joined they read "gladius task force space
    // marines", the "s" chop gives "gladiu task force space marine", and removing blanks gives
    // "gladiutaskforcespacemarine".
    static const QRegularExpression group(QStringLiteral("\\(([^)]+)\\)"));
    static const QRegularExpression wholeGroup(QStringLiteral("\\([^)]+\\)"));
    QStringList parts;
    // Each parenthesised group's inner text becomes one part. An opening bracket without a closing
    // one is not a group and stays in the rest.
    for (auto it = group.globalMatch(s); it.hasNext();) {
        const QString inner = it.next().captured(1).trimmed();
        if (!inner.isEmpty())
            parts << inner;
    }
    QString rest = s;
    rest.remove(wholeGroup);
    // Outside the groups, commas split the rest into parts, so "A, B" and "B, A" normalise alike.
    for (const QString& piece : rest.trimmed().split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    // When no part is left, for example for "," or "( )", the whole lowered text is used. Its
    // punctuation is then stripped below, so these inputs normalise to nothing.
    if (parts.isEmpty())
        parts << s;
    // Sorting makes the order of the parts irrelevant, so "Space Marines (Gladius)" and "Gladius
    // (Space Marines)" give the same result.
    sortByCodeUnits(parts);
    QStringList words = parts.join(QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words) {
        // A trailing "s" is cut from every word longer than one letter. Singular and plural forms
        // therefore match, but so do different words such as "gladius" and "gladiu".
        if (word.size() > 1 && word.endsWith(QLatin1Char('s')))
            word.chop(1);
    }
    QString result = words.join(QLatin1Char(' '));
    // Separators and brackets are dropped last, after the word split has used the spaces. U+00E2
    // and the range U+0080 to U+009F are removed as well.
    result.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == u'-' || u == u'_' || u == u' ' || u == u'\'' || u == 0x00E2 || u == u'!' || u == u'(' ||
               u == u')' || u == u',' || (u >= 0x80 && u <= 0x9F);
    });
    return result;
}
