/*
 * Builds what an add-entry screen lists for one category, plus a cost line for each entry.
 * entriesForCategory walks the engine index's linked selection entries and skips hidden ones. It
 * lets set-primary modifiers move an entry's primary category on a copy, keeps entries primary in
 * the requested category, and returns them sorted by name. findCostRecursively finds the first
 * nonzero "pts" cost in an entry or its children, runs it through the engine's modifier pass on a
 * throwaway selection, and costLine turns the result into text.
 */
#include "view_models/add_entry_listing.h"

#include "models/army_list.h"
#include "rules/rules_engine.h"
#include "rules/rules_subject.h"
#include "services/logging_service.h"

#include <QHash>

#include <algorithm>

namespace AddEntryListing {

namespace {

// Compared exactly, case-sensitive, against modifier type, modifier field and cost name.
const QLatin1String kSetPrimary{"set-primary"};
const QLatin1String kCategoryField{"category"};
const QLatin1String kPoints{"pts"};

// Depth cap of the cost search (data may nest entries deeply or in a circle).
constexpr int kMaxCostDepth = 32;

} // namespace

// True only when a non-null link to categoryId is marked primary; an entry with no link list has
// none.
bool hasPrimaryLink(const SelectionEntry& entry, const QString& categoryId) {
    if (!entry.categoryLinks)
        return false;
    return std::any_of(entry.categoryLinks->cbegin(), entry.categoryLinks->cend(), [&](const auto& link) {
        return link && link->primary && link->targetId == categoryId;
    });
}

// Applies, in list order, every set-primary modifier on the category field whose condition holds,
// each working on the result of the one before. Returns the input pointer itself when the entry is
// null or no such modifier exists.
Shared<SelectionEntry> modifyCategory(const Shared<SelectionEntry>& entry, const RulesEngine& engine) {
    if (!entry)
        return entry;
    SharedList<Modifier> setPrimary;
    for (const auto& modifier : entry->modifiers)
        if (modifier && modifier->type == kSetPrimary && modifier->field == kCategoryField)
            setPrimary.append(modifier);
    if (setPrimary.isEmpty())
        return entry;

    // Conditions are evaluated against the context's selected selection.
    RulesContext& context = engine.context();
    Shared<SelectionEntry> current = entry;
    for (const auto& modifier : setPrimary) {
        // The condition is read from the current copy, so links changed by an earlier modifier are
        // what later conditions see.
        if (!engine.evaluateModifier(*modifier, RulesSubject(*current), context.selectedSelection()))
            continue;
        const QString& categoryId = modifier->value;
        // An entry without a link list counts as having no links, so a new primary link gets
        // added.
        const SharedList<CategoryLink> links = current->categoryLinks.value_or(SharedList<CategoryLink>());
        const bool alreadyPrimary = std::any_of(links.cbegin(), links.cend(), [&](const auto& link) {
            return link && link->primary && link->targetId == categoryId;
        });
        if (alreadyPrimary) {
            LoggingService::debug(QStringLiteral("Category ") + categoryId + QStringLiteral(" is already primary for ") +
                                  current->name);
            continue;
        }
        SharedList<CategoryLink> copies;
        copies.reserve(links.size() + 1);
        // The first non-null link to the category, whatever its primary flag.
        const CategoryLink* firstMatch = nullptr;
        for (const auto& link : links) {
            if (!link)
                continue;
            if (!firstMatch && link->targetId == categoryId)
                firstMatch = link.get();
        }
        // An existing link is promoted only when it has an id; otherwise a new link is added.
        // Every copied flag is recomputed, so other primaries lose theirs. For example, links A
        // (primary) and B (to X, id "b1") with modifier value X end as A false, B true, and every
        // link to X becomes primary.
        const bool promoteExisting = firstMatch && !firstMatch->id.isEmpty();
        for (const auto& link : links) {
            if (!link)
                continue;
            auto copy = std::make_shared<CategoryLink>(*link);
            copy->primary = promoteExisting && link->targetId == categoryId;
            copies.append(std::move(copy));
        }
        if (promoteExisting) {
            LoggingService::debug(QStringLiteral("Made existing category primary for ") + current->name +
                                  QStringLiteral(": ") + categoryId);
        } else {
            auto added = std::make_shared<CategoryLink>();
            added->targetId = categoryId;
            added->id = generateUniqueId();
            added->primary = true;
            // The name comes from the category entry when the index knows it; otherwise "Unknown
            // Category" with a warning.
            if (const auto category = context.index.findCategoryEntry(categoryId)) {
                added->name = category->name;
            } else {
                LoggingService::warning(QStringLiteral("Category entry not found for id: ") + categoryId);
                added->name = QStringLiteral("Unknown Category");
            }
            copies.append(std::move(added));
        }
        // The result is a new entry holding the new link list; the entry passed in keeps its
        // links.
        current = current->copyWith({.categoryLinks = copies});
    }
    return current;
}

SharedList<SelectionEntry> entriesForCategory(const CategoryEntry& category, const RulesEngine& engine) {
    // The candidates are the engine index's selectionEntriesFromLinks.
    const SharedList<SelectionEntry>& pool = engine.context().index.selectionEntriesFromLinks;
    LoggingService::debug(QStringLiteral("Getting selection entries for category: ") + category.name +
                          QStringLiteral(", available entries: ") + QString::number(pool.size()));
    // Insertion order by name, the later entry of a name replacing the earlier.
    QList<QString> order;
    QHash<QString, Shared<SelectionEntry>> byName;
    bool holdsDetachment = false;
    for (const auto& poolEntry : pool) {
        // Hiding is checked with no selection (nullptr) and on the unmodified entry, before
        // category modifiers run.
        if (!poolEntry || engine.isEntryHidden(RulesSubject(*poolEntry), nullptr))
            continue;
        const Shared<SelectionEntry> entry = modifyCategory(poolEntry, engine);
        if (!hasPrimaryLink(*entry, category.id))
            continue;
        const QString& name = entry->name;
        // Entries with empty names and the "Show Legends" entry are left out.
        if (name.isEmpty() || name == QLatin1String("Show Legends"))
            continue;
        // Only the first entry whose name contains "Detachment" (case-sensitive) is kept; later
        // ones are skipped even when their names differ.
        const bool isDetachment = name.contains(QLatin1String("Detachment"));
        if (isDetachment && holdsDetachment)
            continue;
        holdsDetachment = holdsDetachment || isDetachment;
        // A repeated name is listed once and holds the later entry.
        if (!byName.contains(name))
            order.append(name);
        byName.insert(name, entry);
    }
    // Sorts by UTF-16 code units, case-sensitive, so "Zeta" comes before "alpha".
    std::sort(order.begin(), order.end(), [](const QString& a, const QString& b) {
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    });
    SharedList<SelectionEntry> listed;
    listed.reserve(order.size());
    for (const QString& name : order)
        listed.append(byName.value(name));
    LoggingService::debug(QStringLiteral("Found ") + QString::number(listed.size()) +
                          QStringLiteral(" entries for category ") + category.name + QStringLiteral(": [") +
                          order.join(QStringLiteral(", ")) + QLatin1Char(']'));
    return listed;
}

namespace {

// The fallback cost "0", used when no nonzero points are found.
Cost zeroCost() {
    Cost cost;
    cost.value = QStringLiteral("0");
    return cost;
}

// Searches depth-first: the entry's own first nonzero "pts" cost wins. Otherwise the first direct
// child, then the first child of each group in list order, that yields a nonzero cost. Past
// kMaxCostDepth it gives up, so circular data ends the search.
std::optional<Cost> findCost(const SelectionEntry& entry, RulesEngine& engine, int depth) {
    if (depth > kMaxCostDepth)
        return std::nullopt;
    Shared<Cost> own;
    // "0" is compared as text, so only the exact string "0" counts as no cost.
    for (const auto& cost : entry.costs)
        if (cost && cost->name == kPoints && cost->value != QLatin1String("0")) {
            own = cost;
            break;
        }
    if (own) {
        // A selection made only to run the modifier pass on; never in a roster.
        Selection probe(generateUniqueId(), entry.name, entry.id, 1);
        // Only the points cost goes on the probe, so the modifier pass works on that single cost.
        probe.costs = SharedList<Cost>{own->copyWith()};
        try {
            // If the pass throws, a warning is logged and the probe's costs are still read below.
            engine.handleModifiers(probe);
        } catch (const std::exception& error) {
            LoggingService::warning(QStringLiteral("Cost of ") + entry.name +
                                    QStringLiteral(" shown without modifiers: ") + QString::fromUtf8(error.what()));
        }
        // The modified points cost is returned even when it became "0"; in that case the children
        // are not searched.
        if (probe.costs)
            for (const auto& cost : *probe.costs)
                if (cost && cost->name == kPoints)
                    return *cost;
        // The unmodified cost is used when the pass left no "pts" cost on the probe.
        return *own;
    }
    for (const auto& child : entry.selectionEntries) {
        if (!child)
            continue;
        // A child whose cost comes back as "0" after modifiers is skipped, and the search moves to
        // the next child.
        if (auto found = findCost(*child, engine, depth + 1); found && found->value != QLatin1String("0"))
            return found;
    }
    for (const auto& group : entry.selectionEntryGroups) {
        if (!group)
            continue;
        for (const auto& child : group->selectionEntries) {
            if (!child)
                continue;
            if (auto found = findCost(*child, engine, depth + 1); found && found->value != QLatin1String("0"))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

Cost findCostRecursively(const SelectionEntry& entry, RulesEngine& engine) {
    return findCost(entry, engine, 0).value_or(zeroCost());
}

// An empty line for "0", so no cost is shown; a value of "85" gives "Cost: 85 pts".
QString costLine(const Cost& cost) {
    if (cost.value == QLatin1String("0"))
        return QString();
    return QStringLiteral("Cost: ") + cost.value + QStringLiteral(" pts");
}

} // namespace AddEntryListing
