// The catalogue-state reset of a selection subtree and the look-ups that lead
// a roster selection back to its catalogue entry.

#include "rules/data_walk_guard.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"

#include <QSet>

namespace {

// This formats entries as "name (id)" for the search log lines.
QString entryName(const SelectionEntry& entry) {
    return entry.name + QStringLiteral(" (") + entry.id + QLatin1Char(')');
}

} // namespace

// The roster tree is owned, so these walks over selections cannot cycle.
// Costs, categories and hidden flags of the whole subtree are restored first,
// then the profiles: a profile's hidden check may count categories of the
// selection, its ancestors or its descendants, and must see them as the
// catalogue gives them, not as the last modifier pass left them (else a reset
// after a pass keeps other profiles than a reset before it).
void RulesEngine::_resetSelectionToCatalogState(Selection& selection) const {
    // The pairs are queued in pre-order, so a parent's profiles are rebuilt before its children's.
    // By then every category in the subtree is already restored.
    std::vector<std::pair<Selection*, Shared<SelectionEntry>>> withProfiles;
    resetSubtreeExceptProfiles(selection, withProfiles);
    for (const auto& [reset, entry] : withProfiles) {
        LoggingService::debug(QStringLiteral("Resetting ") + QString::number(reset->profiles->size()) +
                              QStringLiteral(" profiles to catalogue base state"));
        ProfileList fresh;
        fresh.reserve(entry->profiles.size());
        for (const auto& profile : entry->profiles) {
            // Each hidden check uses the reset selection as context. Surviving profiles are
            // deep-copied so that later modifiers change the selection's copy, not the catalogue
            // record.
            if (!isEntryHidden(*profile, reset))
                fresh.append(profile->deepCopy());
        }
        *reset->profiles = std::move(fresh);
    }
}

// The link id is read from the second-to-last path segment. Example: parent "u::p" with child
// "u::p::L::e" gives "L", which is searched in the links. Child "u::p::e" gives "p", which equals
// the parent's last segment, so the result is null.
const EntryLink* RulesEngine::linkOfSelection(const Selection& selection, const Selection& parent,
                                              const Shared<SelectionEntry>& parentEntry) const {
    if (!parentEntry)
        return nullptr;
    const auto linkId = RulesPaths::secondToLastSegment(selection.entryId);
    if (!linkId || *linkId == RulesPaths::lastSegment(parent.entryId))
        return nullptr; // made from an entry of the parent, not through a link
    // Null links are skipped, and the first link with the id wins.
    auto inLinks = [&](const SharedList<EntryLink>& links) -> const EntryLink* {
        for (const auto& link : links) {
            if (link && link->id == *linkId)
                return link.get();
        }
        return nullptr;
    };
    if (const EntryLink* link = inLinks(parentEntry->entryLinks))
        return link;
    // With no direct link, the group named by the last segment of entryGroupId is searched: first
    // below the parent entry, then in the shared trees.
    const QStringView groupId =
        selection.entryGroupId ? RulesPaths::lastSegment(*selection.entryGroupId) : QStringView();
    if (groupId.isEmpty())
        return nullptr;
    const QString group = groupId.toString();
    const SelectionEntryGroup* found = m_context.index.findGroupBelowEntry(parentEntry, group);
    if (!found)
        found = m_context.index.findGroupInSharedTrees(group);
    return found ? inLinks(found->entryLinks) : nullptr;
}

// When no entry is found, the function returns before recursing, so this selection and its whole
// subtree keep their current costs, categories and hidden flags.
void RulesEngine::resetSubtreeExceptProfiles(Selection& selection,
                                             std::vector<std::pair<Selection*, Shared<SelectionEntry>>>& withProfiles,
                                             const Selection* parent, const Shared<SelectionEntry>& parentEntry) const {
    LoggingService::debug(QStringLiteral("Resetting selection to catalogue state: ") + selection.name);
    const QString entryId = EntryPath::lastSegment(selection.entryId);
    Shared<SelectionEntry> entry = m_context.index.findSelectionEntry(entryId);
    if (!entry) {
        LoggingService::debug(QStringLiteral("SelectionEntry not found in shared entries for ") +
                              selection.name + QStringLiteral(" (") + selection.entryId + QLatin1Char(')'));
        LoggingService::debug(QStringLiteral("Attempting to find selection entry in parent catalog entries"));
        entry = _findSelectionEntryWithFallback(selection, entryId);
        if (!entry) {
            LoggingService::warning(QStringLiteral("SelectionEntry not found for ") + selection.name +
                                    QStringLiteral(" (") + selection.entryId + QLatin1Char(')'));
            return;
        }
        LoggingService::debug(QStringLiteral("Found selection entry in parent catalog: ") + entry->name);
    }

    // Only selections that have a profiles list and whose entry has profiles are queued for the
    // second phase.
    if (selection.profiles && !entry->profiles.isEmpty())
        withProfiles.emplace_back(&selection, entry);

    // Costs: one per type id, the first kept (records are shared, never changed).
    SharedList<Cost> costs;
    QSet<QString> typeIds;
    // Example: costs pts=10, pts=15, PL=1 keep pts=10 and PL=1, with one warning for the second
    // pts.
    for (const auto& cost : entry->costs) {
        if (typeIds.contains(cost->typeId)) {
            LoggingService::warning(QStringLiteral("Duplicate cost detected in catalogue for ") +
                                    selection.name + QStringLiteral(": typeId=") + cost->typeId +
                                    QStringLiteral(", deduplicating"));
            continue;
        }
        typeIds.insert(cost->typeId);
        costs.append(cost);
    }
    selection.costs = std::move(costs);

    // Categories and the hidden flag as the entry gives them, so the next
    // modifier pass adds only the categories and hides that hold now.
    selection.categories = entryCategories(selection, *entry, parent, parentEntry);
    // Clearing isHidden drops any hide a previous modifier pass set.
    selection.isHidden.reset();

    // Each child gets this selection and its entry as parent context for the link lookup in
    // entryCategories.
    for (const auto& child : selection.selections())
        resetSubtreeExceptProfiles(*child, withProfiles, &selection, entry);
}

// A selection made through a link keeps the link's categories too, as it was
// made with them ("Pistol replacement" on a pistol taken in a squad).
QList<Category> RulesEngine::entryCategories(const Selection& selection, const SelectionEntry& entry,
                                             const Selection* parent,
                                             const Shared<SelectionEntry>& parentEntry) const {
    // A selection without a parent never gets a link's categories merged in.
    const EntryLink* throughLink = parent ? linkOfSelection(selection, *parent, parentEntry) : nullptr;
    const std::optional<SharedList<CategoryLink>> links =
        throughLink ? mergeCategoryLinks(entry.categoryLinks, throughLink->categoryLinks) : entry.categoryLinks;
    QList<Category> categories;
    // An entry without category links yields an empty list.
    for (const auto& link : links.value_or(SharedList<CategoryLink>()))
        categories.append(Category::fromCategoryLink(*link));
    return categories;
}

// This is a lighter reset than the catalogue reset: costs and profiles stay as they are. A
// selection whose entry is not found stops the walk for its subtree.
void RulesEngine::resetModifierEffects(Selection& selection, const Selection* parent,
                                       const Shared<SelectionEntry>& parentEntry) const {
    const QString entryId = EntryPath::lastSegment(selection.entryId);
    Shared<SelectionEntry> entry = m_context.index.findSelectionEntry(entryId);
    if (!entry)
        entry = _findSelectionEntryWithFallback(selection, entryId);
    if (!entry)
        return;
    selection.categories = entryCategories(selection, *entry, parent, parentEntry);
    selection.isHidden.reset();
    for (const auto& child : selection.selections())
        resetModifierEffects(*child, &selection, entry);
}

Shared<SelectionEntry> RulesEngine::_findSelectionEntryWithFallback(const Selection& selection,
                                                                    const QString& entryId) const {
    // Segment 1 names the unit's entry. Example: "f::u::w" searches u's tree for entryId. A path
    // with fewer than two segments gives null.
    const QStringList segments = selection.entryId.split(QStringLiteral("::"));
    if (segments.size() < 2)
        return nullptr;
    const Shared<SelectionEntry> unitEntry = m_context.index.findSelectionEntry(segments.at(1));
    if (!unitEntry)
        return nullptr;
    return _findChildEntryRecursively(*unitEntry, entryId);
}

namespace {

// Depth-first search, first match wins. Direct entries and their subtrees come first, then each
// group's entries, then the entries of groups nested one level inside. Groups nested deeper inside
// a group are not walked.
Shared<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry, const QString& id,
                                                 DataWalkGuard& guard) {
    const DataWalkGuard::Step step(guard, entry.id, entry.name);
    // A refused step yields null for this branch only, and the caller keeps searching its other
    // children.
    if (!step)
        return nullptr;
    LoggingService::debug(QStringLiteral("Searching for ") + id + QStringLiteral(" in ") + entry.name);
    LoggingService::debug(QStringLiteral("  Checking ") + QString::number(entry.selectionEntries.size()) +
                          QStringLiteral(" direct entries"));
    for (const auto& child : entry.selectionEntries) {
        LoggingService::debug(QStringLiteral("    Checking entry: ") + entryName(*child));
        if (child->id == id) {
            LoggingService::debug(QStringLiteral("    FOUND in direct entries!"));
            return child;
        }
        if (auto found = findChildEntryRecursively(*child, id, guard))
            return found;
    }
    LoggingService::debug(QStringLiteral("  Checking ") + QString::number(entry.selectionEntryGroups.size()) +
                          QStringLiteral(" selection entry groups"));
    for (const auto& group : entry.selectionEntryGroups) {
        LoggingService::debug(QStringLiteral("    Checking group: ") + group->name + QStringLiteral(" (") +
                              group->id + QLatin1Char(')'));
        for (const auto& child : group->selectionEntries) {
            LoggingService::debug(QStringLiteral("      Checking group entry: ") + entryName(*child));
            if (child->id == id) {
                LoggingService::debug(QStringLiteral("      FOUND in group entries!"));
                return child;
            }
            if (auto found = findChildEntryRecursively(*child, id, guard))
                return found;
        }
        if (group->selectionEntryGroups.isEmpty())
            continue;
        LoggingService::debug(QStringLiteral("    Checking ") +
                              QString::number(group->selectionEntryGroups.size()) +
                              QStringLiteral(" nested groups in ") + group->name);
        for (const auto& nested : group->selectionEntryGroups) {
            LoggingService::debug(QStringLiteral("      Checking nested group: ") + nested->name +
                                  QStringLiteral(" (") + nested->id + QLatin1Char(')'));
            for (const auto& child : nested->selectionEntries) {
                LoggingService::debug(QStringLiteral("        Checking nested group entry: ") +
                                      entryName(*child));
                if (child->id == id) {
                    LoggingService::debug(QStringLiteral("        FOUND in nested group entries!"));
                    return child;
                }
                if (auto found = findChildEntryRecursively(*child, id, guard))
                    return found;
            }
        }
    }
    LoggingService::debug(QStringLiteral("  Not found in ") + entry.name);
    return nullptr;
}

} // namespace

// Each call creates a new guard, so separate searches do not share visit state.
Shared<SelectionEntry> RulesEngine::_findChildEntryRecursively(const SelectionEntry& entry,
                                                               const QString& id) const {
    DataWalkGuard guard(QStringLiteral("child entry search"));
    return findChildEntryRecursively(entry, id, guard);
}
