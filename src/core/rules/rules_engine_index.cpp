// The shared-entry index: the merged, flattened view of the loaded game
// system, catalogue and libraries that every rules-engine operation and
// screen reads by id, rebuilt from scratch before every roster change is
// evaluated. Also the two data corrections applied while it is built.

#include "platform/console.h"
#include "rules/data_walk_guard.h"
#include "rules/hidden_check_trace.h"
#include "rules/rules_engine.h"
#include "services/logging_service.h"
#include "utils/background_release.h"
#include "utils/id_table.h"

#include <QSet>

#include <cstring>

namespace {

const QString kDefaultEntryName = QStringLiteral("Default Entry");

const SharedList<SelectionEntryGroup>&
groupsOf(const std::optional<SharedList<SelectionEntryGroup>>& groups) {
    static const SharedList<SelectionEntryGroup> none;
    return groups ? *groups : none;
}

} // namespace

// --- Pieces shared with link resolution -----------------------------------------

Shared<SelectionEntry> RulesEngine::placeholderEntry() {
    auto entry = std::make_shared<SelectionEntry>();
    entry->name = kDefaultEntryName;
    entry->hidden = true;
    return entry;
}

Shared<SelectionEntryGroup> RulesEngine::placeholderGroup() {
    auto group = std::make_shared<SelectionEntryGroup>();
    group->name = kDefaultEntryName;
    group->hidden = true;
    return group;
}

std::optional<SharedList<CategoryLink>>
RulesEngine::mergeCategoryLinks(const std::optional<SharedList<CategoryLink>>& own,
                                const SharedList<CategoryLink>& fromLink) {
    if (fromLink.isEmpty())
        return own;
    SharedList<CategoryLink> merged = own.value_or(SharedList<CategoryLink>());
    const bool linkHasPrimary =
        std::any_of(fromLink.cbegin(), fromLink.cend(), [](const auto& link) { return link->primary; });
    if (linkHasPrimary) {
        // The link's primary category replaces the entry's.
        for (auto& link : merged) {
            if (link->primary)
                link = std::make_shared<const CategoryLink>(
                    CategoryLink{link->targetId, link->id, false, link->name});
        }
    }
    merged.append(fromLink);
    return merged;
}

// --- Root entry links ------------------------------------------------------------

namespace {

// A root link's target with the link's additions, flattened.
Shared<SelectionEntry> resolveRootLink(const EntryLink& link, const Shared<SelectionEntry>& target) {
    SharedList<Modifier> modifiers = RulesEngine::processModifiers(target->modifiers, target->modifierGroups);
    modifiers.append(RulesEngine::processModifiers(link.modifiers, link.modifierGroups));
    return target->copyWith({
        .categoryLinks = RulesEngine::mergeCategoryLinks(target->categoryLinks, link.categoryLinks),
        .costs = target->costs + link.costs,
        .profiles = target->profiles + link.profiles,
        .entryLinks = target->entryLinks + link.entryLinks,
        .constraints = target->constraints + link.constraints,
        .modifiers = std::move(modifiers),
        // The groups are in the modifiers now.
        .modifierGroups = SharedList<ModifierGroup>(),
        .entryLinkid = link.id,
    });
}

} // namespace

Shared<SelectionEntry>
RulesEngine::populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                 const SharedList<SelectionEntry>& targets) {
    for (const auto& target : targets) {
        if (target->id == link.targetId)
            return resolveRootLink(link, target);
    }
    return placeholderEntry();
}

// --- Processed copies and nested walks -------------------------------------------

namespace {

// The entry with its modifier groups flattened into its modifiers.
Shared<SelectionEntry> processedCopy(const Shared<SelectionEntry>& entry) {
    if (entry->modifierGroups.isEmpty())
        return entry; // flattening changes nothing: the record itself serves
    // The groups are in the modifiers now (read once, not again).
    return entry->copyWith(
        {.modifiers = RulesEngine::processModifiers(entry->modifiers, entry->modifierGroups),
         .modifierGroups = SharedList<ModifierGroup>()});
}

} // namespace

// Records the index derives from loaded records, kept from one rebuild to the
// next while the same game system, catalogue and libraries are loaded (loaded
// records never change, and the cache holds them so its keys stay valid).
// Only answers that cannot depend on the roster are kept.
struct IndexBuildCache {
    Shared<GameSystem> gameSystem;
    Shared<Catalogue> catalogue;
    SharedList<Catalogue> libraries;

    // A loaded shared entry with its profiles resolved.
    QHash<const SelectionEntry*, Shared<SelectionEntry>> resolved;
    // A root link resolved against a cached target, corrected.
    QHash<std::pair<const EntryLink*, const SelectionEntry*>, Shared<SelectionEntry>> rootLinks;

    // The walks over shared and nested entries and over groups depend only
    // on the loaded data and the ids of the root entries (the ids of link
    // targets), so their findings are kept whole.
    bool walked = false;
    std::vector<QString> rootIds; // in pool order
    SharedList<SelectionEntry> nestedEntries;
    SharedList<SelectionEntryGroup> groups;
    SharedList<SelectionEntry> groupEntries;
    SharedList<SelectionEntryGroup> nestedGroups;

    // The last rebuild: the records of the lists it gave the index (kept in
    // lists of their own, so the index's lists are never shared with them and
    // stay unshared for in-place use), the loaded entries whose resolution
    // depended on the roster with the hidden checks they made, and whether
    // the hard-coded case applied. A rebuild whose inputs are the same, while
    // the index holds the same records and every such check answers the same,
    // would build the same index.
    template <typename T> using Records = std::vector<Shared<T>>;
    struct Built {
        Records<SelectionEntry> entries;
        Records<SelectionEntry> fromLinks;
        Records<SelectionEntryGroup> groups;
        Records<SelectionEntryGroup> nestedGroups;
        Records<Rule> rules;
        Records<Profile> profiles;
        Records<InfoGroup> infoGroups;
        Records<CategoryEntry> categories;
        std::vector<std::pair<Shared<SelectionEntry>, HiddenCheckTrace>> rosterDependent;
        bool hardCodedCase = false;
    };
    std::optional<Built> built;

    bool holds(const Shared<GameSystem>& system, const Shared<Catalogue>& loaded,
               const SharedList<Catalogue>& loadedLibraries) const {
        return gameSystem == system && catalogue == loaded && libraries == loadedLibraries;
    }

    // A loaded entry as the index holds it: flattened and corrected. Each
    // walk meets an entry once (an id is walked once), so nothing is kept.
    static Shared<SelectionEntry> indexedEntry(const Shared<SelectionEntry>& entry) {
        return RulesEngine::formatInvulnerableSaves(processedCopy(entry));
    }
};

namespace {

// Appends the entries nested below one entry (child entries and the entries
// of its groups, at every depth) whose ids are not known yet.
void _addNestedSelectionEntries(const SelectionEntry& entry, SharedList<SelectionEntry>& pool,
                                IdViewSet& ids, IndexBuildCache& cache, DataWalkGuard& guard) {
    const DataWalkGuard::Step step(guard, entry.id, entry.name);
    if (!step)
        return;
    const auto visit = [&](const Shared<SelectionEntry>& child) {
        if (!ids.insert(child->id))
            return; // known: skipped with everything below it
        pool.append(cache.indexedEntry(child));
        _addNestedSelectionEntries(*child, pool, ids, cache, guard);
    };
    for (const auto& child : entry.selectionEntries)
        visit(child);
    for (const auto& group : entry.selectionEntryGroups) {
        for (const auto& child : group->selectionEntries)
            visit(child);
    }
}

// Extends the group pool with the direct child groups of its groups, and
// appends the entries of groups at every depth to the entry pool.
void _addNestedSelectionEntryGroups(SharedList<SelectionEntryGroup>& groups, SharedList<SelectionEntry>& pool,
                                    IdViewSet& entryIds, IndexBuildCache& cache, DataWalkGuard& guard) {
    IdViewSet groupIds(groups.size());
    for (const auto& group : groups)
        groupIds.insert(group->id);

    SharedList<SelectionEntryGroup> collected;
    for (const auto& group : std::as_const(groups)) {
        if (group->name == QLatin1String("Weapon Modifications")) {
            LoggingService::debug(QStringLiteral("=== Adding Nested Selection Entry Groups for ") +
                                  group->name + QStringLiteral(" ==="));
            LoggingService::debug(QStringLiteral("Group ID: ") + group->id);
            LoggingService::debug(QStringLiteral("Selection entries: ") +
                                  QString::number(group->selectionEntries.size()));
            LoggingService::debug(QStringLiteral("Selection entry groups: ") +
                                  QString::number(group->selectionEntryGroups.size()));
        }
        for (const auto& entry : group->selectionEntries) {
            if (entry->name == QLatin1String("Armour Piercing (AP+1)")) {
                LoggingService::debug(QStringLiteral("  Found nested entry: ") + entry->name +
                                      QStringLiteral(" (") + entry->id + QLatin1Char(')'));
                LoggingService::debug(QStringLiteral("  existingEntryIds already contains: ") +
                                      QLatin1String(entryIds.contains(entry->id) ? "true" : "false"));
            }
            if (!entryIds.insert(entry->id))
                continue;
            pool.append(cache.indexedEntry(entry));
            _addNestedSelectionEntries(*entry, pool, entryIds, cache, guard);
        }
        for (const auto& child : group->selectionEntryGroups) {
            if (!groupIds.insert(child->id))
                continue;
            collected.append(child);
        }
    }
    if (collected.isEmpty())
        return;
    groups.append(collected);
    // Deeper groups bring their entries to the pool, but stay out of the group pool.
    const DataWalkGuard::Step step(guard, QString(), QStringLiteral("nested groups"));
    if (step)
        _addNestedSelectionEntryGroups(collected, pool, entryIds, cache, guard);
}

// Every group below the entry or group (not the group itself), depth first.
void collectNestedGroups(const SharedList<SelectionEntry>& entries,
                         const SharedList<SelectionEntryGroup>& groups, SharedList<SelectionEntryGroup>& into,
                         DataWalkGuard& guard) {
    for (const auto& entry : entries) {
        const DataWalkGuard::Step step(guard, entry->id, entry->name);
        if (step)
            collectNestedGroups(entry->selectionEntries, entry->selectionEntryGroups, into, guard);
    }
    for (const auto& group : groups) {
        const DataWalkGuard::Step step(guard, group->id, group->name);
        if (!step)
            continue;
        into.append(group);
        collectNestedGroups(group->selectionEntries, group->selectionEntryGroups, into, guard);
    }
}

// The loaded libraries whose root entries the catalogue imports, then theirs
// in turn; a catalogue is walked once per rebuild.
QList<Shared<Catalogue>> getAllLinkedLibraries(const Shared<Catalogue>& catalogue,
                                               const SharedList<Catalogue>& libraries, QSet<QString>& visited,
                                               DataWalkGuard& guard) {
    QList<Shared<Catalogue>> result;
    if (!catalogue || visited.contains(catalogue->id))
        return result;
    visited.insert(catalogue->id);
    const DataWalkGuard::Step step(guard, catalogue->id, catalogue->name);
    if (!step)
        return result;
    QList<Shared<Catalogue>> direct;
    for (const auto& library : libraries) {
        if (!library)
            continue;
        for (const CatalogueLink& link : catalogue->catalogueLinks) {
            if (link.targetId == library->id && link.importRootEntries) {
                direct.append(library);
                break;
            }
        }
    }
    result = direct;
    for (const auto& library : direct)
        result.append(getAllLinkedLibraries(library, libraries, visited, guard));
    return result;
}

} // namespace

// --- Data corrections ---------------------------------------------------------------

namespace {

// Whether a profile name holds "Invulnerable Save" (asked of every profile
// of every indexed entry: names too short to hold it are not searched, and
// only places that start with its first letter are compared).
bool isSaveName(const QString& name) {
    static constexpr QStringView kSaveWords = u"Invulnerable Save";
    const qsizetype last = name.size() - kSaveWords.size();
    const QChar* text = name.constData();
    for (qsizetype at = 0; at <= last; ++at) {
        if (text[at] == kSaveWords.front() &&
            std::memcmp(text + at + 1, kSaveWords.data() + 1, size_t(kSaveWords.size() - 1) * sizeof(QChar)) == 0)
            return true;
    }
    return false;
}

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether the ASCII text, lowered, holds the lower-case ASCII word (as
// `text.toLower().contains(word)`, without the lowered copy).
bool containsAsciiLowered(const QString& text, QLatin1String word) {
    const auto lowered = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    const qsizetype last = text.size() - word.size();
    for (qsizetype at = 0; at <= last; ++at) {
        qsizetype matched = 0;
        while (matched < word.size() &&
               lowered(text.at(at + matched).unicode()) == char16_t(uchar(word.at(matched).toLatin1())))
            ++matched;
        if (matched == word.size())
            return true;
    }
    return false;
}

// Every save value in a description: a digit followed by '+' ("4+"), left to
// right, none overlapping.
QStringList saveValues(const QString& description) {
    QStringList values;
    const QChar* text = description.constData();
    for (qsizetype at = 0; at + 1 < description.size();) {
        if (text[at] >= u'0' && text[at] <= u'9' && text[at + 1] == u'+') {
            values << description.mid(at, 2);
            at += 2;
        } else {
            ++at;
        }
    }
    return values;
}

} // namespace

Shared<SelectionEntry> RulesEngine::formatInvulnerableSaves(const Shared<SelectionEntry>& entry) {
    static const QLatin1String restrictingWords[] = {QLatin1String("exclud"), QLatin1String("cannot"),
                                                     QLatin1String("ranged"), QLatin1String("melee")};
    const bool traced = entry->name == QLatin1String("Mortarion");
    const auto isSaveProfile = [](const Shared<Profile>& profile) { return isSaveName(profile->name); };
    // Most entries have no such profile: they are their own copy.
    if (!traced && std::none_of(entry->profiles.cbegin(), entry->profiles.cend(), isSaveProfile))
        return entry;
    if (traced)
        LoggingService::debug(QStringLiteral("=== Formatting Invulnerable Save for ") + entry->name +
                              QStringLiteral(" ==="));
    const auto characteristicsText = [](const Profile& profile) {
        QStringList parts;
        for (const auto& characteristic : profile.characteristics)
            parts << characteristic->name + QStringLiteral(": ") + characteristic->value;
        return parts.join(QStringLiteral(", "));
    };

    SharedList<Profile> profiles;
    bool changed = false;
    for (const auto& profile : entry->profiles) {
        if (!isSaveName(profile->name)) {
            profiles.append(profile);
            continue;
        }
        if (traced) {
            LoggingService::debug(QStringLiteral("  Profile: ") + profile->name);
            LoggingService::debug(QStringLiteral("  Characteristics: ") + characteristicsText(*profile));
        }
        QString description;
        for (const auto& characteristic : profile->characteristics) {
            if (characteristic->name == QLatin1String("Description")) {
                description = characteristic->value;
                break;
            }
        }
        const QStringList saves = saveValues(description);
        if (saves.isEmpty()) {
            if (traced) {
                LoggingService::debug(QStringLiteral("  Processed Profile: ") + profile->name);
                LoggingService::debug(QStringLiteral("  Processed Characteristics: ") +
                                      characteristicsText(*profile));
            }
            profiles.append(profile);
            continue;
        }
        const QString saveText = QStringLiteral("Invulnerable Save ") + saves.first();
        const auto hasRestrictingWord = [&] {
            if (!isAscii(description)) {
                const QString lower = description.toLower();
                return std::any_of(std::begin(restrictingWords), std::end(restrictingWords),
                                   [&](QLatin1String word) { return lower.contains(word); });
            }
            return std::any_of(std::begin(restrictingWords), std::end(restrictingWords),
                               [&](QLatin1String word) { return containsAsciiLowered(description, word); });
        };
        const bool restricted = saves.size() > 1 || hasRestrictingWord();
        const QString name = restricted ? saveText + QLatin1Char('*') : saveText;
        const bool alreadyCorrected =
            profile->name == name &&
            (restricted || (profile->characteristics.size() == 1 &&
                            profile->characteristics.first()->name == QLatin1String("Description") &&
                            profile->characteristics.first()->typeId == QLatin1String("9b8f-694b-e5e-b573") &&
                            profile->characteristics.first()->value == saveText &&
                            !profile->characteristics.first()->isModified));
        if (alreadyCorrected) {
            profiles.append(profile);
            continue;
        }
        Shared<Profile> corrected;
        if (restricted) {
            corrected = profile->copyWith({.name = name});
        } else {
            corrected = profile->copyWith(
                {.name = saveText,
                 .characteristics = CharacteristicList{std::make_shared<Characteristic>(
                     Characteristic{QStringLiteral("Description"), QStringLiteral("9b8f-694b-e5e-b573"),
                                    saveText, false})}});
        }
        profiles.append(corrected);
        changed = true;
    }
    // Records never change, so an entry whose profiles all stay is its own copy.
    if (!changed)
        return entry;
    return entry->copyWith({.profiles = std::move(profiles)});
}

namespace {

// Rewrites entries whose entry-link list is `list` (the same list, shared by
// every copy of one loaded entry) to `replacement`, copying the entries and
// groups above them; everything else is shared.
class EntryLinkListRewrite {
public:
    EntryLinkListRewrite(const SharedList<EntryLink>& list, SharedList<EntryLink> replacement)
        : m_list(list.constData()), m_size(list.size()), m_replacement(std::move(replacement)) {}

    Shared<SelectionEntry> entry(const Shared<SelectionEntry>& entry, int depth = 0) {
        if (const auto done = m_entries.constFind(entry.get()); done != m_entries.cend())
            return *done;
        Shared<SelectionEntry> result = entry;
        if (depth < DataWalkGuard::kDefaultMaxDepth) {
            SharedList<SelectionEntry> children = entry->selectionEntries;
            bool changed =
                rewriteAll(children, [&](const auto& child) { return this->entry(child, depth + 1); });
            SharedList<SelectionEntryGroup> groups = entry->selectionEntryGroups;
            changed |= rewriteAll(groups, [&](const auto& group) { return this->group(group, depth + 1); });
            const bool own = entry->entryLinks.constData() == m_list && entry->entryLinks.size() == m_size;
            if (changed || own) {
                SelectionEntry::Changes changes{.selectionEntries = children, .selectionEntryGroups = groups};
                if (own)
                    changes.entryLinks = m_replacement;
                result = entry->copyWith(changes);
            }
        }
        m_entries.insert(entry.get(), result);
        return result;
    }

private:
    Shared<SelectionEntryGroup> group(const Shared<SelectionEntryGroup>& group, int depth) {
        if (depth >= DataWalkGuard::kDefaultMaxDepth)
            return group;
        SharedList<SelectionEntry> entries = group->selectionEntries;
        bool changed = rewriteAll(entries, [&](const auto& child) { return this->entry(child, depth + 1); });
        SharedList<SelectionEntryGroup> children = group->selectionEntryGroups;
        changed |= rewriteAll(children, [&](const auto& child) { return this->group(child, depth + 1); });
        if (!changed)
            return group;
        return group->copyWith({.selectionEntries = entries, .selectionEntryGroups = children});
    }

    template <typename T, typename Rewrite> static bool rewriteAll(SharedList<T>& list, Rewrite rewrite) {
        bool changed = false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            Shared<T> rewritten = rewrite(list.at(i));
            if (rewritten != list.at(i)) {
                list[i] = std::move(rewritten);
                changed = true;
            }
        }
        return changed;
    }

    const Shared<EntryLink>* m_list;
    qsizetype m_size;
    SharedList<EntryLink> m_replacement;
    QHash<const SelectionEntry*, Shared<SelectionEntry>> m_entries;
};

const QString kHardCodedCaseLine = QStringLiteral("Removed Astartes Grenade Launcher from Sergeant options");

// The Intercessor sergeant loses his grenade-launcher option. True when the
// sergeant was found (and the line logged).
bool _applyHardCodedCases(SharedList<SelectionEntry>& pool, SharedList<SelectionEntry>& rootEntries) {
    const auto firstNamed = [](const auto& list, QLatin1String name) {
        using Record = typename std::decay_t<decltype(list)>::value_type;
        for (const auto& record : list) {
            if (record->name == name)
                return record;
        }
        return Record();
    };
    const auto squad = firstNamed(pool, QLatin1String("Intercessor Squad"));
    if (!squad)
        return false;
    const auto intercessors = firstNamed(squad->selectionEntryGroups, QLatin1String("Intercessors"));
    if (!intercessors)
        return false;
    const auto sergeant = firstNamed(intercessors->selectionEntries, QLatin1String("Intercessor Sergeant"));
    if (!sergeant)
        return false;
    SharedList<EntryLink> kept;
    for (const auto& link : sergeant->entryLinks) {
        if (link->name != QLatin1String("Astartes Grenade Launcher"))
            kept.append(link);
    }
    LoggingService::debug(kHardCodedCaseLine);
    if (kept.size() == sergeant->entryLinks.size())
        return true;
    // Records never change: every entry of the index that holds this
    // sergeant's link list (the squad, its copies, the sergeant found by the
    // nested walk) is replaced by a corrected copy.
    EntryLinkListRewrite rewrite(sergeant->entryLinks, kept);
    for (auto& entry : pool)
        entry = rewrite.entry(entry);
    for (auto& entry : rootEntries)
        entry = rewrite.entry(entry);
    return true;
}

void logWeaponModificationsGroup(const SharedEntryIndex& index) {
    for (const auto& group : std::as_const(index.sharedSelectionEntryGroups)) {
        if (group->name == QLatin1String("Weapon Modifications")) {
            LoggingService::debug(QStringLiteral("Specific check for weapon modifications group: ") +
                                  QString::number(group->selectionEntries.size()));
            break;
        }
    }
}

template <typename T> bool sameRecords(const SharedList<T>& held, const std::vector<Shared<T>>& built) {
    if (size_t(held.size()) != built.size())
        return false;
    for (size_t i = 0; i < built.size(); ++i) {
        if (held.at(qsizetype(i)) != built[i])
            return false;
    }
    return true;
}

template <typename T> std::vector<Shared<T>> recordsOf(const SharedList<T>& list) {
    return std::vector<Shared<T>>(list.cbegin(), list.cend());
}

} // namespace

bool RulesEngine::indexIsCurrent(IndexBuildCache& cache) const {
    if (!cache.built)
        return false;
    const IndexBuildCache::Built& built = *cache.built;
    const SharedEntryIndex& index = m_context.index;
    if (!sameRecords(index.sharedSelectionEntries, built.entries) ||
        !sameRecords(index.selectionEntriesFromLinks, built.fromLinks) ||
        !sameRecords(index.sharedSelectionEntryGroups, built.groups) ||
        !sameRecords(index.nestedSelectionEntryGroups, built.nestedGroups) ||
        !sameRecords(index.sharedRules, built.rules) || !sameRecords(index.sharedProfiles, built.profiles) ||
        !sameRecords(index.sharedInfoGroups, built.infoGroups) ||
        !sameRecords(index.categoryEntries, built.categories))
        return false;
    for (const auto& [entry, trace] : built.rosterDependent) {
        for (const auto& [subject, answer] : trace.checks) {
            if (isEntryHidden(subject) != answer)
                return false;
        }
    }
    return true;
}

// --- The rebuild ------------------------------------------------------------------

void RulesEngine::populateSharedSelectionEntries() {
    Console::write(QStringLiteral("Populating shared selection entries and groups"));

    const Shared<GameSystem> gameSystem = m_context.currentGameSystem;
    const Shared<Catalogue> catalogue = m_context.currentCatalogue;
    SharedList<Catalogue> libraries;
    for (const auto& library : m_context.libraryCatalogues.value_or(SharedList<Catalogue>())) {
        if (library)
            libraries.append(library);
    }
    SharedEntryIndex& index = m_context.index;
    // What this rebuild replaces. When other game data was loaded, the index
    // and its build cache hold the last references to the previous records;
    // freeing them is left to the release thread.
    struct Replaced {
        std::shared_ptr<IndexBuildCache> cache;
        SharedList<SelectionEntry> entries;
        SharedList<SelectionEntry> fromLinks;
        SharedList<SelectionEntryGroup> groups;
        SharedList<SelectionEntryGroup> nestedGroups;
        SharedList<Rule> rules;
        SharedList<Profile> profiles;
        SharedList<InfoGroup> infoGroups;
        SharedList<CategoryEntry> categories;
    } replaced;
    if (!index.buildCache || !index.buildCache->holds(gameSystem, catalogue, libraries)) {
        replaced.cache = std::move(index.buildCache);
        index.buildCache = std::make_shared<IndexBuildCache>();
        index.buildCache->gameSystem = gameSystem;
        index.buildCache->catalogue = catalogue;
        index.buildCache->libraries = libraries;
    }
    IndexBuildCache& cache = *index.buildCache;
    if (indexIsCurrent(cache)) {
        // Nothing it reads changed: the index stands as it is.
        if (cache.built->hardCodedCase)
            LoggingService::debug(kHardCodedCaseLine);
        logWeaponModificationsGroup(index);
        return;
    }
    cache.built.reset();
    ++m_indexGeneration;
    std::vector<std::pair<Shared<SelectionEntry>, HiddenCheckTrace>> rosterDependentTargets;

    // Rules, profiles, info groups and categories first: profile resolution
    // below reads them through the index's look-ups.
    SharedList<Profile> profiles;
    SharedList<InfoGroup> infoGroups;
    SharedList<Rule> rules;
    SharedList<CategoryEntry> categories;
    if (catalogue)
        profiles += catalogue->sharedProfiles;
    if (gameSystem)
        profiles += gameSystem->sharedProfiles;
    for (const auto& library : libraries)
        profiles += library->sharedProfiles;
    if (catalogue && catalogue->sharedInfoGroups)
        infoGroups += *catalogue->sharedInfoGroups;
    for (const auto& library : libraries) {
        if (library->sharedInfoGroups)
            infoGroups += *library->sharedInfoGroups;
    }
    if (gameSystem)
        rules += gameSystem->sharedRules;
    if (catalogue)
        rules += catalogue->sharedRules + catalogue->rules;
    for (const auto& library : libraries)
        rules += library->sharedRules;
    for (const auto& library : libraries)
        rules += library->rules;
    if (gameSystem)
        categories += gameSystem->categoryEntries;
    if (catalogue)
        categories += catalogue->categoryEntries;
    for (const auto& library : libraries)
        categories += library->categoryEntries;
    replaced.rules = std::exchange(index.sharedRules, std::move(rules));
    replaced.profiles = std::exchange(index.sharedProfiles, std::move(profiles));
    replaced.infoGroups = std::exchange(index.sharedInfoGroups, std::move(infoGroups));
    replaced.categories = std::exchange(index.categoryEntries, std::move(categories));
    // The look-ups of these lists rebuild their tables on first use (the
    // replaced lists are still held, so a new list never takes the place of
    // the one a table was built from); the entry and group lists are
    // replaced below.

    // The target pool of root links: the game system's shared entries as
    // loaded, then the catalogue's and the libraries' with their profiles
    // resolved. Only the targets a root link names are resolved, when a link
    // first names them (a resolution reads the index and the roster, never
    // changes them, so when it is made does not change what it gives). A
    // target is stable when it is loaded or a cached resolution.
    struct Target {
        const Shared<SelectionEntry>* loaded = nullptr;
        bool needsResolution = false;
        Shared<SelectionEntry> entry; // once known
        bool stable = true;
    };
    std::vector<Target> targets;
    IdPositions targetPositions; // the first target of each id
    const auto findTarget = [&](const QString& id) {
        return targetPositions.find(IdPositions::hash(id), [&](qsizetype position) {
            return IdPositions::same((*targets[size_t(position)].loaded)->id, id);
        });
    };
    const auto addTargets = [&](const SharedList<SelectionEntry>& entries, bool resolve) {
        for (const auto& entry : entries) {
            if (findTarget(entry->id) < 0)
                targetPositions.add(IdPositions::hash(entry->id), qsizetype(targets.size()));
            targets.push_back(Target{&entry, resolve, {}, true});
        }
    };
    {
        qsizetype count = gameSystem ? gameSystem->sharedSelectionEntries.size() : 0;
        if (catalogue)
            count += catalogue->sharedSelectionEntries.size();
        for (const auto& library : libraries)
            count += library->sharedSelectionEntries.size();
        targets.reserve(size_t(count));
        targetPositions.reset(count);
    }
    if (gameSystem)
        addTargets(gameSystem->sharedSelectionEntries, false);
    if (catalogue)
        addTargets(catalogue->sharedSelectionEntries, true);
    for (const auto& library : libraries)
        addTargets(library->sharedSelectionEntries, true);
    const auto targetAt = [&](size_t position) -> Target& {
        Target& target = targets[position];
        if (target.entry)
            return target;
        const Shared<SelectionEntry>& entry = *target.loaded;
        if (!target.needsResolution) {
            target.entry = entry;
        } else if (const auto found = cache.resolved.constFind(entry.get()); found != cache.resolved.cend()) {
            target.entry = *found;
        } else {
            HiddenCheckTrace trace;
            target.entry = resolveProfilesTraced(*this, entry, trace);
            target.stable = trace.checks.empty();
            if (target.stable)
                cache.resolved.insert(entry.get(), target.entry);
            else
                rosterDependentTargets.emplace_back(entry, std::move(trace));
        }
        return target;
    };
    // A root link resolved and corrected (the correction is applied once more
    // below, which changes nothing).
    const auto resolveLink = [&](const Shared<EntryLink>& link) -> Shared<SelectionEntry> {
        const qsizetype position = findTarget(link->targetId);
        if (position < 0)
            return placeholderEntry();
        const Target& target = targetAt(size_t(position));
        if (!target.stable)
            return formatInvulnerableSaves(resolveRootLink(*link, target.entry));
        const std::pair<const EntryLink*, const SelectionEntry*> key(link.get(), target.entry.get());
        auto found = cache.rootLinks.find(key);
        if (found == cache.rootLinks.end())
            found =
                cache.rootLinks.insert(key, formatInvulnerableSaves(resolveRootLink(*link, target.entry)));
        return *found;
    };

    // Root entries: the catalogue's links, then those of the libraries it
    // imports root entries from, unless the catalogue links the same target;
    // one of each entry and link.
    SharedList<SelectionEntry> pool;
    IdViewSet rootTargets(catalogue ? catalogue->entryLinks.size() : 0);
    if (catalogue) {
        for (const auto& link : catalogue->entryLinks) {
            pool.append(resolveLink(link));
            rootTargets.insert(link->targetId);
        }
    }
    DataWalkGuard libraryGuard(QStringLiteral("linked library"));
    QSet<QString> visitedCatalogues;
    const QList<Shared<Catalogue>> linked =
        getAllLinkedLibraries(catalogue, libraries, visitedCatalogues, libraryGuard);
    QSet<QString> linkedIds;
    for (const auto& library : linked) {
        linkedIds.insert(library->id);
        for (const auto& link : library->entryLinks) {
            if (!rootTargets.contains(link->targetId))
                pool.append(resolveLink(link));
        }
    }
    {
        // One of each pair of entry id and link id.
        IdPositions seen;
        seen.reset(pool.size());
        SharedList<SelectionEntry> unique;
        unique.reserve(pool.size());
        for (const auto& entry : std::as_const(pool)) {
            const uint32_t hash =
                (IdPositions::hash(entry->id) * 31u + IdPositions::hash(entry->entryLinkid)) | 1u;
            const auto isKey = [&](qsizetype position) {
                const SelectionEntry& kept = *unique.at(position);
                return IdPositions::same(kept.id, entry->id) &&
                       IdPositions::same(kept.entryLinkid, entry->entryLinkid);
            };
            if (seen.find(hash, isKey) < 0) {
                seen.add(hash, unique.size());
                unique.append(entry);
            }
        }
        pool = std::move(unique);
    }
    // The game system's three named entries are root entries without a link.
    const qsizetype namedStart = pool.size();
    if (gameSystem) {
        IdViewSet ids(pool.size());
        for (const auto& entry : std::as_const(pool))
            ids.insert(entry->id);
        for (const auto& entry : gameSystem->sharedSelectionEntries) {
            if ((entry->name == QLatin1String("Show Legends") ||
                 entry->name == QLatin1String("Battle Size") ||
                 entry->name == QLatin1String("Experience Points")) &&
                !ids.contains(entry->id))
                pool.append(entry);
        }
    }
    const qsizetype namedEnd = pool.size();
    SharedList<SelectionEntry> rootEntries = pool;

    // Root links of loaded libraries that are not imported are still looked up by id.
    for (const auto& library : libraries) {
        if (linkedIds.contains(library->id))
            continue;
        for (const auto& link : library->entryLinks) {
            if (!rootTargets.contains(link->targetId))
                pool.append(resolveLink(link));
        }
    }

    // Shared entries and every entry nested below them. The walk depends on
    // the set of the pool's ids; the same ids in the same order are the same set.
    const bool sameRootIds =
        cache.walked && cache.rootIds.size() == size_t(pool.size()) &&
        std::equal(pool.cbegin(), pool.cend(), cache.rootIds.cbegin(),
                   [](const Shared<SelectionEntry>& entry, const QString& id) { return IdPositions::same(entry->id, id); });
    if (!sameRootIds) {
        cache.rootIds.clear();
        cache.rootIds.reserve(size_t(pool.size()));
        qsizetype count = pool.size();
        for (const auto& list : {catalogue ? catalogue->sharedSelectionEntries : SharedList<SelectionEntry>(),
                                 gameSystem ? gameSystem->sharedSelectionEntries : SharedList<SelectionEntry>()})
            count += list.size();
        for (const auto& library : libraries)
            count += library->sharedSelectionEntries.size();
        IdViewSet ids(count * 4);
        for (const auto& entry : std::as_const(pool)) {
            cache.rootIds.push_back(entry->id);
            ids.insert(entry->id);
        }
        cache.nestedEntries.clear();
        DataWalkGuard nestedGuard(QStringLiteral("nested entry"));
        const auto addShared = [&](const SharedList<SelectionEntry>& entries) {
            for (const auto& entry : entries) {
                if (ids.insert(entry->id))
                    cache.nestedEntries.append(cache.indexedEntry(entry));
                _addNestedSelectionEntries(*entry, cache.nestedEntries, ids, cache, nestedGuard);
            }
        };
        if (catalogue) {
            addShared(catalogue->sharedSelectionEntries);
            for (const auto& library : libraries)
                addShared(library->sharedSelectionEntries);
        }
        if (gameSystem)
            addShared(gameSystem->sharedSelectionEntries);

        // Groups: the shared groups and their direct child groups; the
        // entries of groups at every depth join the entries.
        cache.groups.clear();
        if (gameSystem)
            cache.groups += groupsOf(gameSystem->sharedSelectionEntryGroups);
        if (catalogue)
            cache.groups += groupsOf(catalogue->sharedSelectionEntryGroups);
        for (const auto& library : libraries)
            cache.groups += groupsOf(library->sharedSelectionEntryGroups);
        cache.groupEntries.clear();
        DataWalkGuard groupGuard(QStringLiteral("nested group"));
        _addNestedSelectionEntryGroups(cache.groups, cache.groupEntries, ids, cache, groupGuard);

        // Groups defined inside entries and below the shared groups.
        cache.nestedGroups.clear();
        DataWalkGuard nestedGroupGuard(QStringLiteral("nested group"));
        const auto collectBelow = [&](const SharedList<SelectionEntry>& entries,
                                      const std::optional<SharedList<SelectionEntryGroup>>& groups) {
            collectNestedGroups(entries, {}, cache.nestedGroups, nestedGroupGuard);
            for (const auto& group : groupsOf(groups))
                collectNestedGroups(group->selectionEntries, group->selectionEntryGroups, cache.nestedGroups,
                                    nestedGroupGuard);
        };
        if (catalogue)
            collectBelow(catalogue->sharedSelectionEntries, catalogue->sharedSelectionEntryGroups);
        for (const auto& library : libraries)
            collectBelow(library->sharedSelectionEntries, library->sharedSelectionEntryGroups);
        if (gameSystem)
            collectBelow(gameSystem->sharedSelectionEntries, gameSystem->sharedSelectionEntryGroups);
        cache.walked = true;
    }
    const qsizetype rootPart = pool.size();
    pool += cache.nestedEntries;

    const bool hardCodedCase = _applyHardCodedCases(pool, rootEntries);

    // One entry per id, every one corrected: the resolved links and the
    // cached entries are already (the hard-coded case changes no profile),
    // the game system's named entries are corrected here; the nested entries
    // have ids of their own. Then the entries found only through groups.
    SharedList<SelectionEntry> entries;
    entries.reserve(pool.size() + cache.groupEntries.size());
    IdViewSet entryIds(rootPart);
    for (qsizetype i = 0; i < rootPart; ++i) {
        const Shared<SelectionEntry>& entry = pool.at(i);
        if (entryIds.insert(entry->id))
            entries.append(i >= namedStart && i < namedEnd ? formatInvulnerableSaves(entry) : entry);
    }
    entries.append(pool.mid(rootPart));
    entries += cache.groupEntries;
    const SharedList<SelectionEntryGroup> groups = cache.groups;

    replaced.entries = std::exchange(index.sharedSelectionEntries, std::move(entries));
    replaced.fromLinks = std::exchange(index.selectionEntriesFromLinks, std::move(rootEntries));
    replaced.groups = std::exchange(index.sharedSelectionEntryGroups, groups);
    replaced.nestedGroups = std::exchange(index.nestedSelectionEntryGroups, cache.nestedGroups);
    index.reindex();
    if (replaced.cache)
        BackgroundRelease::release(std::move(replaced));
    cache.built = IndexBuildCache::Built{
        .entries = recordsOf(index.sharedSelectionEntries),
        .fromLinks = recordsOf(index.selectionEntriesFromLinks),
        .groups = recordsOf(index.sharedSelectionEntryGroups),
        .nestedGroups = recordsOf(index.nestedSelectionEntryGroups),
        .rules = recordsOf(index.sharedRules),
        .profiles = recordsOf(index.sharedProfiles),
        .infoGroups = recordsOf(index.sharedInfoGroups),
        .categories = recordsOf(index.categoryEntries),
        .rosterDependent = std::move(rosterDependentTargets),
        .hardCodedCase = hardCodedCase,
    };

    logWeaponModificationsGroup(index);
}
