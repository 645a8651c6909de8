// The four plain-text layouts of a roster ("simple", "short", "detailed",
// "wtc"), the item counts and item trees they are made of, and the text export.

#include "services/export_service.h"

#include "models/system_categories.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "services/platform_service.h"
#include "utils/number_utils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const QString kPts = QStringLiteral("pts");
const QString kUncategorized = QStringLiteral("Uncategorized");
const QString kConfiguration = QStringLiteral("Configuration");
// Sixty-three plus signs that open and close the WTC header block.
const QString kPlusLine = QString(63, QLatin1Char('+'));
// Longest wait for the interactive list link in a WTC export. When it runs out, the export goes on
// without the link line.
constexpr Milliseconds kWebLinkLimit{10000};

// Only "unit" and "model" entries get a line in any layout. Other top-level selections are still
// grouped by category but never printed.
bool isUnitEntry(const Selection& selection) {
    return selection.type == QLatin1String("unit") || selection.type == QLatin1String("model");
}

// A selection with a "pts" cost whose value reads as a whole number above 0.
bool isCostedItem(const Selection& selection) {
    if (!selection.costs)
        return false;
    // Null cost entries and cost names other than "pts" are skipped. A "pts" cost of 0 leaves the
    // item uncosted, so it is treated like plain wargear.
    for (const auto& cost : *selection.costs) {
        if (cost && cost->name == kPts && CostService::readCostValue(cost->value) > 0)
            return true;
    }
    return false;
}

bool hasCategory(const Selection& selection, const QString& name) {
    if (!selection.categories)
        return false;
    for (const Category& category : *selection.categories) {
        if (category.name == name)
            return true;
    }
    return false;
}

// Checks the selection's own categories, then only its direct children by name. Unlike isWarlord,
// it does not search deeper.
bool isCharacter(const Selection& selection) {
    if (hasCategory(selection, QStringLiteral("Character")))
        return true;
    for (const auto& child : selection.selections()) {
        if (child->name == QLatin1String("Character"))
            return true;
    }
    return false;
}

// Depth-first over the whole subtree, so a "Warlord" category on any nested child marks the
// top-level entry.
bool isWarlord(const Selection& selection) {
    if (hasCategory(selection, QStringLiteral("Warlord")))
        return true;
    for (const auto& child : selection.selections()) {
        if (isWarlord(*child))
            return true;
    }
    return false;
}

// The first category flagged primary wins. With none flagged, or no categories at all, the
// selection lands in the "Uncategorized" group.
QString primaryCategoryName(const Selection& selection) {
    if (selection.categories) {
        for (const Category& category : *selection.categories) {
            if (category.primary)
                return category.name;
        }
    }
    return kUncategorized;
}

// The last "-" piece of the catalogue name, trimmed.
QString factionShortName(const QString& catalogueName) {
    // For example, "Alpha - Beta Force" gives "Beta Force". A name without a dash is returned
    // whole, trimmed.
    return catalogueName.split(QLatin1Char('-')).constLast().trimmed();
}

// Plain case-sensitive QString::compare by UTF-16 code unit, so "apple" sorts after "Zebra".
bool byName(const Selection* a, const Selection* b) {
    return QString::compare(a->name, b->name) < 0;
}

// Stable, so entries with equal names keep their roster order.
void sortByName(QList<const Selection*>& selections) {
    std::stable_sort(selections.begin(), selections.end(), byName);
}

// "<count>x <label>" above 1, else the label.
QString entryForm(const QString& label, int64_t count) {
    // For example, ("Sword", 3) gives "3x Sword", while a count of 1 or 0 gives just "Sword".
    return count > 1 ? QString::number(count) + QStringLiteral("x ") + label : label;
}

// With no argument it yields a blank line.
QString line(const QString& text = QString()) {
    return text + QLatin1Char('\n');
}

// Everything a layout reads of the roster besides the selections.
struct LayoutContext {
    explicit LayoutContext(const ArmyList& list) : armyList(list) {}
    // Held by reference, so the context must not outlive the roster it was built from.
    // generateTextExport keeps both in one scope.
    const ArmyList& armyList;
    const CostService& costs = CostService::instance();
    QString detachment;
    bool crusade = false;
    // When crusade is set and includeUndeployed is not, both grouping and header points count only
    // deployed selections.
    bool includeUndeployed = false;

    QString costText(const Selection& selection) const { return costs.getSelectionCostText(selection, armyList); }
};

// Primary category name -> top-level selections, in first-seen order.
OrderedMap<QList<const Selection*>> groupByCategory(const LayoutContext& context) {
    OrderedMap<QList<const Selection*>> groups;
    for (const auto& force : context.armyList.forces()) {
        for (const auto& selection : force->selections()) {
            // Only a deployed value equal to true is kept when filtering. Both false and any other
            // value are dropped.
            if (context.crusade && !context.includeUndeployed && selection->deployed != true)
                continue;
            const QString name = primaryCategoryName(*selection);
            // The group's list is read out, extended and stored back under the same category name.
            QList<const Selection*> list = groups.value(name).value_or(QList<const Selection*>());
            list.append(selection.get());
            groups.insert(name, std::move(list));
        }
    }
    return groups;
}

QString header(const LayoutContext& context) {
    // The points in the header use the same deployed filter as groupByCategory, so header and body
    // agree.
    const int64_t points = context.crusade && !context.includeUndeployed
                               ? context.costs.calculateDeployedPoints(context.armyList)
                               : context.costs.calculateTotalPoints(context.armyList);
    // For example, name "Strike", catalogue "X - Y", detachment "D" and 1000 points give "Strike -
    // Y - D (1000 Points)" followed by a blank line.
    return line(context.armyList.name + QStringLiteral(" - ") + factionShortName(context.armyList.catalogue) +
                QStringLiteral(" - ") + context.detachment + QStringLiteral(" (") + QString::number(points) +
                QStringLiteral(" Points)")) +
           line();
}

// Simple layout: a unit shows its model count, any other entry its costed wargear, plus a Warlord
// mark. Short layout: name, colon, then the whole wargear tree ordered by count.
QString simpleOrShortLine(const Selection& entry, const QString& behavior) {
    QString text = entry.name;
    if (behavior == ExportService::kSimple) {
        if (entry.type == QLatin1String("unit")) {
            // Sums the number of direct "model" children only. For example, children of 5 and 1
            // give "(6 models)". A total of 0 or 1 shows nothing.
            int64_t models = 0;
            for (const auto& child : entry.selections()) {
                if (child->type == QLatin1String("model"))
                    models += child->number;
            }
            if (models >= 2)
                text += QStringLiteral(" (") + QString::number(models) + QStringLiteral(" models)");
        } else {
            // isTopLevel is left false here, so in simple layout only costed items from the
            // subtree are listed.
            const OrderedMap<int64_t> items = ExportService::collectWargear(entry, behavior);
            QStringList parts;
            for (const auto& [label, count] : items)
                parts.append(entryForm(label, count));
            if (!parts.isEmpty())
                text += QStringLiteral(" with ") + parts.join(QStringLiteral(", "));
        }
        if (isWarlord(entry))
            text += QStringLiteral(" - Warlord");
        return text;
    }
    // isTopLevel true lets every direct child through regardless of cost. Deeper levels keep only
    // costed items.
    const OrderedMap<int64_t> items = ExportService::collectWargear(entry, behavior, true);
    QList<std::pair<QString, int64_t>> sorted(items.entries().begin(), items.entries().end());
    // Ascending by count, and stable, so equal counts keep collectWargear's first-seen order. For
    // example, {A:2, B:1} gives "B, 2x A".
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    QStringList parts;
    for (const auto& [label, count] : sorted)
        parts.append(entryForm(label, count));
    // With no wargear the line still ends in ": ".
    return text + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString simpleOrShortBody(const LayoutContext& context, const QString& behavior) {
    // Categories are walked in systemCategories() order, so a group whose name is not listed
    // there, "Uncategorized" included, is never printed.
    const auto groups = groupByCategory(context);
    QString text;
    for (const auto& category : systemCategories()) {
        std::optional<QList<const Selection*>> list = groups.value(category->name);
        if (!list)
            continue;
        // Sorted by name first, so merged lines come out in name order of their first entry.
        sortByName(*list);
        // Line text -> (occurrences, points), in first-seen order.
        OrderedMap<std::pair<int64_t, int64_t>> merged;
        for (const Selection* entry : *list) {
            if (!isUnitEntry(*entry))
                continue;
            const QString lineText = simpleOrShortLine(*entry, behavior);
            // Entries rendering to the same text are merged and their points added. For example,
            // two "Squad (5 models)" entries at 90 and 95 pts print "2x Squad (5 models) (185
            // pts)".
            auto [count, points] = merged.value(lineText).value_or(std::pair<int64_t, int64_t>(0, 0));
            merged.insert(lineText, std::pair<int64_t, int64_t>(
                                        count + 1, NumberUtils::saturatingAdd(points, context.costs.calculateSelectionPoints(*entry))));
        }
        for (const auto& [lineText, tally] : merged) {
            const QString prefix = tally.first >= 2 ? QString::number(tally.first) + QStringLiteral("x ") : QString();
            text += line(prefix + lineText + QStringLiteral(" (") + QString::number(tally.second) + QStringLiteral(" pts)"));
        }
        // No blank line follows the Configuration group.
        if (category->name != kConfiguration)
            text += line();
    }
    return text;
}

// Detailed layout: a heading per category, each unit with its cost text, then its item tree,
// unsorted, with "E: " before costed items under a character.
QString detailedBody(const LayoutContext& context) {
    const auto groups = groupByCategory(context);
    QString text;
    for (const auto& category : systemCategories()) {
        // Configuration entries are left out of this layout entirely.
        if (category->name == kConfiguration)
            continue;
        std::optional<QList<const Selection*>> list = groups.value(category->name);
        if (!list)
            continue;
        sortByName(*list);
        text += line();
        text += line(category->name + QLatin1Char(':'));
        for (const Selection* entry : *list) {
            if (!isUnitEntry(*entry))
                continue;
            text += line(entry->name + QStringLiteral(" (") + context.costText(*entry) + QLatin1Char(')'));
            // Starts at depth 1, so first-level items are indented two spaces.
            ExportService::_writeDetailedSelections(text, entry->selections(), 1, isCharacter(*entry), false);
            text += line();
        }
    }
    return text;
}

// Every top-level unit or model entry across all forces. There is no deployed filter and no
// category grouping, so WTC lists everything.
QList<const Selection*> allUnitEntries(const ArmyList& armyList) {
    QList<const Selection*> entries;
    for (const auto& force : armyList.forces()) {
        for (const auto& selection : force->selections()) {
            if (isUnitEntry(*selection))
                entries.append(selection.get());
        }
    }
    return entries;
}

// Collects each distinct name following "Faction: " in the entries' categories. The roster's own
// faction comes first, the others alphabetically.
QString wtcFactions(const QList<const Selection*>& entries, const QString& catalogueName) {
    QStringList factions;
    for (const Selection* entry : entries) {
        if (!entry->categories)
            continue;
        for (const Category& category : *entry->categories) {
            if (!category.name.startsWith(QLatin1String("Faction: ")))
                continue;
            // mid(9) drops the nine-character "Faction: " prefix.
            const QString faction = category.name.mid(9).trimmed();
            if (!faction.isEmpty() && !factions.contains(faction))
                factions.append(faction);
        }
    }
    // For example, catalogue "X - Beta" with factions {"Alpha", "Beta"} gives "Beta, Alpha". An
    // empty catalogue compares against "Unknown", which usually puts nothing first.
    const QString reference = catalogueName.isEmpty() ? QStringLiteral("Unknown") : factionShortName(catalogueName);
    std::stable_sort(factions.begin(), factions.end(), [&reference](const QString& a, const QString& b) {
        if ((a == reference) != (b == reference))
            return a == reference;
        return QString::compare(a, b) < 0;
    });
    return factions.join(QStringLiteral(", "));
}

// The order here is both the index wtcGroup returns and the print order of the groups.
const QStringList& wtcGroupNames() {
    static const QStringList names{QStringLiteral("CHARACTERS"), QStringLiteral("BATTLELINE"),
                                   QStringLiteral("DEDICATED TRANSPORTS"), QStringLiteral("OTHER DATASHEETS")};
    return names;
}

// The first match wins. An entry with both Character and Battleline goes to CHARACTERS.
int wtcGroup(const Selection& entry) {
    if (hasCategory(entry, QStringLiteral("Epic Hero")) || hasCategory(entry, QStringLiteral("Character")))
        return 0;
    if (hasCategory(entry, QStringLiteral("Battleline")))
        return 1;
    if (hasCategory(entry, QStringLiteral("Dedicated Transport")))
        return 2;
    return 3;
}

QString wtcBody(const LayoutContext& context, const QList<const Selection*>& entries) {
    // One list per heading, filled by the index wtcGroup returns.
    QList<QList<const Selection*>> groups(wtcGroupNames().size());
    for (const Selection* entry : entries)
        groups[wtcGroup(*entry)].append(entry);
    QString text;
    for (qsizetype index = 0; index < groups.size(); ++index) {
        QList<const Selection*>& group = groups[index];
        if (group.isEmpty())
            continue;
        sortByName(group);
        text += line();
        text += line(wtcGroupNames()[index] + QLatin1Char(':'));
        for (const Selection* entry : group) {
            text += line(entry->name + QStringLiteral(" (") + context.costText(*entry) + QLatin1Char(')'));
            // Passing true puts uncosted items before costed ones at each level, both by name.
            // Costed items under characters read "Enhancement: ", which wtcEnhancements later
            // searches for.
            ExportService::_writeDetailedSelections(text, entry->selections(), 1, isCharacter(*entry), true);
            text += line();
        }
    }
    return text;
}

// "<item> (on <owner>)" for every enhancement line of the body.
QString wtcEnhancements(const QString& body) {
    // Owner lines end in "(N pts)". For example, "Captain (80 pts)" captures "Captain". Lines with
    // other cost text do not match and are passed over.
    static const QRegularExpression ownerPattern(QStringLiteral("^(.+?)\\s*\\(\\d+\\s*pts\\)$"));
    // Strips the bullet and an optional "Enhancement: " prefix, leaving the item name.
    static const QRegularExpression itemPattern(QStringLiteral("•\\s*(?:Enhancement:\\s*)?(.+?)$"));
    const QStringList lines = body.split(QLatin1Char('\n'));
    QStringList enhancements;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString trimmed = lines[index].trimmed();
        // Only bullet lines containing "Enhancement: " count. wtcBody writes these for costed
        // items under characters.
        if (!trimmed.startsWith(QStringLiteral("•")) || !trimmed.contains(QLatin1String("Enhancement: ")))
            continue;
        QString owner = QStringLiteral("Unknown");
        // Walks upward past blank lines, other bullets and group headings to the nearest line that
        // carries a points cost.
        for (qsizetype above = index - 1; above >= 0; --above) {
            const QString candidate = lines[above].trimmed();
            if (candidate.isEmpty() || candidate.startsWith(QStringLiteral("•")))
                continue;
            bool isGroupHeading = false;
            for (const QString& group : wtcGroupNames())
                isGroupHeading = isGroupHeading || candidate.startsWith(group + QLatin1Char(':'));
            if (isGroupHeading)
                continue;
            const QRegularExpressionMatch match = ownerPattern.match(candidate);
            if (match.hasMatch()) {
                owner = match.captured(1).trimmed();
                break;
            }
        }
        const QRegularExpressionMatch item = itemPattern.match(trimmed);
        const QString itemText = item.hasMatch() ? item.captured(1).trimmed() : trimmed;
        enhancements.append(itemText + QStringLiteral(" (on ") + owner + QLatin1Char(')'));
    }
    // Produces "None" when the body has no enhancement lines.
    return enhancements.isEmpty() ? QStringLiteral("None") : enhancements.join(QStringLiteral(", "));
}

// Adds a Notes section and a Counters section, each only when its map is present and non-empty.
// Entries follow the maps' iteration order.
QString trailer(const ArmyList& armyList) {
    QString text;
    if (armyList.notes && !armyList.notes->isEmpty()) {
        text += line() + line(QStringLiteral("Notes:"));
        for (const auto& [name, note] : *armyList.notes)
            text += line() + line(name + QLatin1Char(':')) + line(note);
    }
    if (armyList.counters && !armyList.counters->isEmpty()) {
        text += line() + line(QStringLiteral("Counters:"));
        for (const auto& [name, value] : *armyList.counters)
            text += line(name + QStringLiteral(": ") + QString::number(value));
    }
    return text;
}

void showExportFailed(const QString& message) {
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Export Failed"), message));
}

} // namespace

// Counts item labels across the subtree, adding each child's number. The same label met in several
// branches or depths is summed. For example, two "Knife" children with numbers 1 and 2 give
// {"Knife": 3}.
OrderedMap<int64_t> ExportService::collectWargear(const Selection& selection, const QString& behavior,
                                                  bool isTopLevel) {
    OrderedMap<int64_t> items;
    const bool characterHolder = isCharacter(selection);
    for (const auto& child : selection.selections()) {
        // An unnamed child is skipped together with its whole subtree.
        if (child->name.isEmpty())
            continue;
        const bool costed = isCostedItem(*child);
        // Simple and short count only top-level children or costed items. Detailed and wtc count
        // every named child.
        const bool filtered = behavior == kSimple || behavior == kShort;
        if (!filtered || isTopLevel || costed) {
            QString label = child->name;
            // characterHolder is worked out per level, so a nested costed item gets "E: " only
            // when its own parent is a character.
            if ((behavior == kShort || behavior == kDetailed) && costed && characterHolder)
                label = QStringLiteral("E: ") + label;
            items.insert(label, NumberUtils::saturatingAdd(items.value(label).value_or(0), child->number));
        }
        // The recursion passes false, so filtering below the first level applies to costed items
        // only.
        for (const auto& [label, count] : collectWargear(*child, behavior, false))
            items.insert(label, NumberUtils::saturatingAdd(items.value(label).value_or(0), count));
    }
    return items;
}

// Writes one bullet line per named selection and recurses with two more spaces per level.
// isCharacter comes from the top-level entry and is passed down unchanged.
void ExportService::_writeDetailedSelections(QString& text, const Selection::Children& selections, int depth,
                                             bool isCharacter, bool sorted) {
    QList<const Selection*> list;
    for (const auto& selection : selections)
        list.append(selection.get());
    if (sorted) {
        QList<const Selection*> plain;
        QList<const Selection*> costed;
        for (const Selection* selection : list)
            (isCostedItem(*selection) ? costed : plain).append(selection);
        sortByName(plain);
        sortByName(costed);
        list = plain + costed;
    }
    // A negative depth is clamped to no indent.
    const QString indent = QString(2 * std::max(depth, 0), QLatin1Char(' '));
    for (const Selection* selection : list) {
        // An unnamed selection is skipped along with its children.
        if (selection->name.isEmpty())
            continue;
        QString itemLine = indent + QStringLiteral("• ");
        // A number of 1 or less shows no count prefix.
        if (selection->number > 1)
            itemLine += QString::number(selection->number) + QStringLiteral("x ");
        if (isCharacter && isCostedItem(*selection))
            itemLine += sorted ? QStringLiteral("Enhancement: ") : QStringLiteral("E: ");
        text += line(itemLine + selection->name);
        if (!selection->selections().empty())
            _writeDetailedSelections(text, selection->selections(), depth + 1, isCharacter, sorted);
    }
}

QString ExportService::sanitizeFilename(const QString& name) {
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString safe = name;
    safe.replace(unsafe, QStringLiteral("_"));
    safe.replace(QLatin1Char(' '), QLatin1Char('_'));
    return safe;
}

QCoro::Task<QString> ExportService::generateTextExport(std::shared_ptr<ArmyList> armyList, QString behavior,
                                                       TextOptions options) {
    // Checks the roster, its forces and the layout name before doing any work. Failures throw
    // AppException to the caller.
    if (!armyList)
        throw AppException(QStringLiteral("No roster to export"));
    if (armyList->forces().isEmpty())
        throw AppException(QStringLiteral("The roster has no forces"));
    if (behavior != kSimple && behavior != kShort && behavior != kDetailed && behavior != kWtc)
        throw AppException(QStringLiteral("Unknown text layout: ") + behavior);

    LayoutContext context(*armyList);
    context.detachment = armyList->detachment().value_or(QString());
    // Crusade status comes from CostService. Only includeUndeployed comes from the options.
    context.crusade = context.costs.isCrusadeForce(*armyList);
    context.includeUndeployed = options.includeUndeployed;

    if (behavior != kWtc) {
        // Simple, short and detailed layouts are header, body and trailer, with no WTC block.
        const QString body = behavior == kDetailed ? detailedBody(context) : simpleOrShortBody(context, behavior);
        co_return header(context) + body + trailer(*armyList);
    }

    // WTC uses every unit entry and always the total points, ignoring the crusade deployed filter.
    const QList<const Selection*> entries = allUnitEntries(*armyList);
    // The body is built before the header because the enhancements line is parsed out of it.
    const QString body = wtcBody(context, entries);
    QString text = line(kPlusLine);
    const QString player = playerName().trimmed();
    // Player and team lines are left out when blank after trimming.
    if (!player.isEmpty())
        text += line(QStringLiteral("Player Name: ") + player);
    const QString team = teamName().trimmed();
    if (!team.isEmpty())
        text += line(QStringLiteral("Team Name: ") + team);
    text += line(QStringLiteral("List Name: ") + armyList->name);
    text += line(QStringLiteral("Factions Used: ") + wtcFactions(entries, armyList->catalogue));
    text += line(QStringLiteral("Army Points: ") + QString::number(context.costs.calculateTotalPoints(*armyList)));
    text += line(QStringLiteral("Army Enhancements (list on which model): ") + wtcEnhancements(body));
    text += line(QStringLiteral("Detachment Rule: ") + context.detachment);
    if (!options.skipWebLink) {
        try {
            // An empty result is logged as a timeout and an exception is logged as a failure.
            // Either way the export continues without the link line.
            const std::optional<QString> link = co_await withTimeout(generateWebLink(armyList), kWebLinkLimit);
            if (link) {
                text += line(QStringLiteral("Interactive List Link: ") + *link);
            } else {
                LoggingService::warning(QStringLiteral("[ExportService] Web link generation timed out during WTC export"));
                LoggingService::warning(
                    QStringLiteral("[ExportService] Web link generation timed out for WTC export, continuing without link"));
            }
        } catch (const std::exception& error) {
            LoggingService::warning(
                QStringLiteral("[ExportService] Failed to generate interactive list link for WTC export: ") +
                errorText(error));
        }
    }
    text += line(kPlusLine);
    co_return text + body + trailer(*armyList);
}

// Generates the text, writes it to a temporary file, hands the text to the platform share and
// deletes the file. Every failure is logged and shown as an error snackbar, never rethrown.
QCoro::Task<> ExportService::exportText(std::shared_ptr<ArmyList> armyList, QString behavior,
                                        bool includeUndeployed) {
    try {
        TextOptions options;
        options.includeUndeployed = includeUndeployed;
        const QString text = co_await generateTextExport(armyList, behavior, options);
        // A folder of our own (mode 0700) under the shared temporary folder,
        // removed when the export ends.
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vantrel-export-XXXXXX"));
        if (!folder.isValid())
            throw AppException(QStringLiteral("Cannot create a temporary folder: ") + folder.errorString());
        // The file name is the sanitized roster name plus ".txt".
        const QString path = folder.filePath(sanitizeFilename(armyList->name) + QStringLiteral(".txt"));
        FileWriter::instance().writeWhole(path, text.toUtf8());
        // The share receives the text itself, not the file path.
        co_await platformService().shareText(text);
        // removeFile returns a reason on failure. That reason becomes a FileSystemError, reported
        // by the catch below.
        if (const std::optional<QString> reason = FileOperations::removeFile(path))
            throw FileSystemError(QStringLiteral("Cannot delete the temporary file: ") + *reason, path);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] Text export failed"), LogError(error));
        showExportFailed(QStringLiteral("Failed to export roster text: ") + errorText(error));
    }
}
