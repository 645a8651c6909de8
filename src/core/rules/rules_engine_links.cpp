// Entry-link resolution: what an entry link inside an entry or group stands
// for, looked up in the shared-entry index with the link's additions merged in.

#include "rules/data_walk_guard.h"
#include "rules/rules_engine.h"
#include "services/logging_service.h"

namespace {

// The first unconditional "set name" modifier decides the name; only the first counts.
std::optional<QString> unconditionalName(const SharedList<Modifier>& modifiers) {
    // Modifiers are scanned in list order, and the first one that sets the name with no conditions
    // or condition groups ends the scan; if its value is empty the result is nullopt even when a
    // later modifier would qualify.
    for (const auto& modifier : modifiers) {
        if (modifier->type == QLatin1String("set") && modifier->field == QLatin1String("name") &&
            modifier->conditions.isEmpty() && modifier->conditionGroups.isEmpty())
            return modifier->value.isEmpty() ? std::nullopt : std::optional<QString>(modifier->value);
    }
    return std::nullopt;
}

// Returns a pointer into the list's own record, valid while the list holds it, or null when no
// record has the exact name; with duplicate names the earliest wins.
template <typename T> const T* firstNamed(const SharedList<T>& records, QLatin1String name) {
    for (const auto& record : records) {
        if (record->name == name)
            return record.get();
    }
    return nullptr;
}

// A "Twin Storm Bolter" link whose target is no pooled entry points into the
// Redemptor Dreadnought's third weapon option.
Shared<SelectionEntry> findStormBolterTarget(const SharedEntryIndex& index, const EntryLink& link) {
    // Each step yields null when its named record is absent, and a null step makes every later
    // step null, so the search below runs only when the whole chain is found.
    const auto* dreadnought =
        firstNamed(index.sharedSelectionEntries, QLatin1String("Redemptor Dreadnought"));
    const auto* wargear =
        dreadnought ? firstNamed(dreadnought->selectionEntryGroups, QLatin1String("Wargear")) : nullptr;
    const auto* option =
        wargear ? firstNamed(wargear->selectionEntryGroups, QLatin1String("Weapon Option 3")) : nullptr;
    if (option) {
        for (const auto& entry : option->selectionEntries) {
            if (entry->id == link.targetId)
                return entry;
        }
    }
    // Reached when any step of the chain is missing or no direct entry of the option has the
    // target id.
    return RulesEngine::placeholderEntry();
}

LinkTarget resolveLink(const SharedEntryIndex& index, const EntryLink& link, bool allowGroups, bool groupOnly,
                       DataWalkGuard& guard) {
    Shared<SelectionEntry> baseEntry;
    Shared<SelectionEntryGroup> baseGroup;
    // With groupOnly the entry lookup is skipped altogether and baseEntry stays null; the result
    // is the placeholderGroup() record unless the group lookup below finds one.
    if (groupOnly) {
        baseGroup = RulesEngine::placeholderGroup();
    } else {
        baseEntry = index.findSelectionEntry(link.targetId);
        // A miss in the shared-entry index takes the special search only for the one named link;
        // every other miss takes the engine's placeholder entry.
        if (!baseEntry)
            baseEntry = link.name == QLatin1String("Twin Storm Bolter") ? findStormBolterTarget(index, link)
                                                                        : RulesEngine::placeholderEntry();
    }
    // The group lookup runs in group-only mode, or when groups are allowed and the entry found has
    // an empty id; short-circuiting keeps a null baseEntry from being read in group-only mode. A
    // found group clears the entry, which sends the merge below down the group branch.
    if ((allowGroups || groupOnly) && (groupOnly || baseEntry->id.isEmpty())) {
        // A group defined inside another entry is taken when no shared group
        // has the id (the data links to such groups).
        Shared<SelectionEntryGroup> group = index.findSelectionEntryGroup(link.targetId);
        if (!group)
            group = index.findNestedSelectionEntryGroup(link.targetId);
        if (group) {
            baseGroup = std::move(group);
            baseEntry = nullptr;
        }
    }

    // The link's own links become child entries and child groups.
    SharedList<SelectionEntry> nestedEntries;
    SharedList<SelectionEntryGroup> nestedGroups;
    if (!link.entryLinks.isEmpty()) {
        LoggingService::debug(QStringLiteral("Processing ") + QString::number(link.entryLinks.size()) +
                              QStringLiteral(" nested entry links for ") + link.name);
        // The guard step is keyed by the link's id and name; when the step tests false, none of
        // the nested links are resolved and the result keeps only its base children.
        const DataWalkGuard::Step step(guard, link.id, link.name);
        if (step) {
            for (const auto& nested : link.entryLinks) {
                // Nested links always allow groups, are never group-only, and share this guard, so
                // the whole descent runs under one walk.
                const LinkTarget resolved = resolveLink(index, *nested, true, false, guard);
                if (!resolved.found())
                    continue;
                // A nested link back to the link's own target would make the
                // entry its own child (the data has such slips): left out.
                if (resolved.id() == link.targetId) {
                    LoggingService::debug(QStringLiteral("Skipping nested entry link to its own target: ") +
                                          resolved.name());
                    continue;
                }
                if (resolved.isGroup()) {
                    LoggingService::debug(QStringLiteral("Adding nested group: ") + resolved.name() +
                                          QStringLiteral(" (") + resolved.id() + QLatin1Char(')'));
                    nestedGroups.append(resolved.group());
                } else {
                    LoggingService::debug(QStringLiteral("Adding nested entry: ") + resolved.name() +
                                          QStringLiteral(" (") + resolved.id() + QLatin1Char(')'));
                    nestedEntries.append(resolved.entry());
                }
            }
        }
    }

    // A copy is made only when the link adds modifiers, category links, constraints or nested
    // links; otherwise the base record itself is returned, with at most a rename.
    const bool merge = !link.modifiers.isEmpty() || !link.categoryLinks.isEmpty() ||
                       !link.constraints.isEmpty() || !link.entryLinks.isEmpty();
    const bool hasNested = !link.entryLinks.isEmpty();
    std::optional<LinkTarget> result;
    if (baseGroup) {
        if (merge) {
            // Base constraints and modifiers come first and the link's are appended after them,
            // which decides which unconditional name modifier is found first.
            SelectionEntryGroup::Changes changes{
                .constraints = baseGroup->constraints + link.constraints,
                .modifiers = baseGroup->modifiers + link.modifiers,
                .categoryLinks =
                    RulesEngine::mergeCategoryLinks(baseGroup->categoryLinks, link.categoryLinks),
            };
            // Child lists are replaced only when the link has nested links; if every nested link
            // was skipped the lists equal the base ones.
            if (hasNested) {
                changes.selectionEntries = baseGroup->selectionEntries + nestedEntries;
                changes.selectionEntryGroups = baseGroup->selectionEntryGroups + nestedGroups;
            }
            baseGroup = baseGroup->copyWith(changes);
        }
        // Runs after the merge, so the link's modifiers are considered too: a base unconditional
        // set name to A and a link one to B yield A.
        if (const auto name = unconditionalName(baseGroup->modifiers))
            baseGroup = baseGroup->copyWith({.name = *name});
        result.emplace(baseGroup);
    } else {
        if (merge) {
            SelectionEntry::Changes changes{
                .categoryLinks =
                    RulesEngine::mergeCategoryLinks(baseEntry->categoryLinks, link.categoryLinks),
                .constraints = baseEntry->constraints + link.constraints,
                .modifiers = baseEntry->modifiers + link.modifiers,
            };
            if (hasNested) {
                changes.selectionEntries = baseEntry->selectionEntries + nestedEntries;
                changes.selectionEntryGroups = baseEntry->selectionEntryGroups + nestedGroups;
            }
            baseEntry = baseEntry->copyWith(changes);
        }
        if (const auto name = unconditionalName(baseEntry->modifiers))
            baseEntry = baseEntry->copyWith({.name = *name});
        result.emplace(baseEntry);
    }

    // Debug dump of the final constraints and modifiers, for this one link name only.
    if (link.name == QLatin1String("Inferno Pistol")) {
        const auto& constraints =
            result->isGroup() ? result->group()->constraints : result->entry()->constraints;
        const auto& modifiers = result->isGroup() ? result->group()->modifiers : result->entry()->modifiers;
        for (const auto& constraint : constraints)
            LoggingService::debug(QStringLiteral("Constraint: ") + constraint->type + QLatin1Char(' ') +
                                  constraint->field + QLatin1Char(' ') + QString::number(constraint->value));
        for (const auto& modifier : modifiers)
            LoggingService::debug(QStringLiteral("Modifier: ") + modifier->type + QLatin1Char(' ') +
                                  modifier->field + QLatin1Char(' ') + modifier->value);
    }
    return *result;
}

} // namespace

LinkTarget RulesEngine::getSelectionEntryFromEntryLink(const EntryLink& link,
                                                       const LinkOptions& options) const {
    DataWalkGuard guard(QStringLiteral("entry link"));
    // Each public call starts its own guard, so no guard state carries over between calls.
    return resolveLink(m_context.index, link, options.allowGroups, options.groupOnly, guard);
}
