// Profile resolution: an entry made self-contained for display and for
// building selections, its linked and grouped profiles and its linked rules
// gathered into its own lists, against the shared-entry index.

#include "rules/data_walk_guard.h"
#include "rules/hidden_check_trace.h"
#include "rules/rules_engine.h"

#include "utils/id_table.h"

#include <QVarLengthArray>

namespace {

// Keeps the first of each text (a rule name, a profile id) among the few an
// entry has: a short list searched in turn, a table once it grows. Refers to
// the texts it is given.
class FirstOfEach {
public:
    // True the first time a text is met.
    bool first(QStringView text) {
        // Once the short list has overflowed, only the table answers. Its insert result is
        // returned as the first-time answer, and m_seen no longer grows.
        if (m_table)
            return m_table->insert(text);
        // A linear search over at most kShortList views, which is cheap for the few rule names or
        // profile ids an entry usually has.
        for (QStringView seen : m_seen) {
            if (IdPositions::same(seen, text))
                return false;
        }
        // Only the view is stored, so the caller's strings must outlive this object.
        m_seen.append(text);
        // On the 25th distinct text the table is built with a size hint of 50 (25 * 2), and all
        // seen views are copied into it. Every later call takes the table branch above.
        if (m_seen.size() > kShortList) {
            m_table.emplace(m_seen.size() * 2);
            for (QStringView seen : m_seen)
                m_table->insert(seen);
        }
        return true;
    }

private:
    // m_seen has kShortList + 1 inline slots, so the 25th text still fits without heap allocation
    // before the switch to the table.
    static constexpr qsizetype kShortList = 24;
    QVarLengthArray<QStringView, kShortList + 1> m_seen;
    std::optional<IdViewSet> m_table;
};

// The profiles of info groups, a group's own before those of its children.
void collectGroupProfiles(const SharedList<InfoGroup>& groups, SharedList<Profile>& into,
                          DataWalkGuard& guard) {
    // Recursion is pre-order: for group A with child group B, A's profiles come before B's.
    for (const auto& group : groups) {
        // A group the guard refuses is skipped together with its subtree, and the remaining
        // sibling groups are still walked.
        const DataWalkGuard::Step step(guard, group->id, group->name);
        if (!step)
            continue;
        into += group->profiles;
        collectGroupProfiles(group->infoGroups, into, guard);
    }
}

// One resolution: the walk guard, and whether a hidden check could have
// answered otherwise for another roster (a "set hidden" with conditions).
struct Resolution {
    // The engine is used for every hidden check and for the shared-entry index that link targets
    // are looked up in.
    const RulesEngine& engine;
    DataWalkGuard guard{QStringLiteral("profile resolution")};
    bool rosterDependent = false;
    // The answers of the hidden checks that depend on the roster, in order.
    QList<bool>* rosterAnswers = nullptr;
    HiddenCheckTrace* trace = nullptr;

    // A check counts as roster-dependent only through a "set" modifier on "hidden" that has
    // conditions or condition groups. The answer itself always comes from engine.isEntryHidden.
    template <typename Record> bool isHidden(const Record& record) {
        bool dependent = false;
        for (const auto& modifier : record.modifiers) {
            if (modifier->type == QLatin1String("set") && modifier->field == QLatin1String("hidden") &&
                (!modifier->conditions.isEmpty() || !modifier->conditionGroups.isEmpty())) {
                dependent = true;
                break;
            }
        }
        const bool answer = engine.isEntryHidden(record);
        // Only dependent checks are recorded, so rosterAnswers and trace hold one entry per
        // conditional check, in walk order. Unconditional hides leave no record.
        if (dependent) {
            rosterDependent = true;
            if (rosterAnswers)
                rosterAnswers->append(answer);
            if (trace)
                trace->checks.emplace_back(RulesSubject(record), answer);
        }
        return answer;
    }
};

// This returns the same pointer when nothing changed. Otherwise it returns a copy in which only
// the changed lists are rebuilt and the rest stay shared with the entry.
Shared<SelectionEntry> resolveEntry(Resolution& resolution, const Shared<SelectionEntry>& entry) {
    DataWalkGuard& guard = resolution.guard;
    const DataWalkGuard::Step step(guard, entry->id, entry->name);
    // When the guard refuses the step, the entry is returned unresolved, as given.
    if (!step)
        return entry;
    const SharedEntryIndex& index = resolution.engine.context().index;

    SharedList<Profile> linkedProfiles;
    SharedList<Rule> linkedRules;
    if (entry->infoLinks) {
        for (const auto& link : *entry->infoLinks) {
            // A hidden profile link is dropped. A link whose target is not in the index still
            // yields a placeholder profile carrying the link's name, hidden flag and id.
            if (link->type == QLatin1String("profile")) {
                if (resolution.isHidden(*link))
                    continue;
                Shared<Profile> profile = index.findProfile(link->targetId);
                if (!profile) {
                    auto placeholder = std::make_shared<Profile>();
                    placeholder->name = link->name;
                    placeholder->hidden = link->hidden;
                    placeholder->id = link->id;
                    profile = std::move(placeholder);
                }
                linkedProfiles.append(profile);
            } else if (link->type == QLatin1String("rule")) {
                Shared<Rule> rule = index.findRule(link->targetId);
                if (!rule) {
                    auto placeholder = std::make_shared<Rule>();
                    placeholder->id = link->id;
                    placeholder->name = link->name;
                    placeholder->description = QStringLiteral("...");
                    placeholder->hidden = link->hidden;
                    rule = std::move(placeholder);
                }
                // Only the first "append" modifier on "name" without conditions is used, and an
                // empty value stops the search with the name unchanged. For example, rule "Feel No
                // Pain" with value "5+" becomes "Feel No Pain 5+".
                for (const auto& modifier : link->modifiers) {
                    if (modifier->type == QLatin1String("append") && modifier->field == QLatin1String("name") &&
                        modifier->conditions.isEmpty()) {
                        if (!modifier->value.isEmpty())
                            rule = rule->copyWith({.name = rule->name + QLatin1Char(' ') + modifier->value});
                        break;
                    }
                }
                linkedRules.append(rule);
            } else if (link->type == QLatin1String("infoGroup")) {
                const Shared<InfoGroup> group = index.findInfoGroup(link->targetId);
                // Short-circuit order matters for the record: the link's own hidden check runs,
                // and may append an answer, only when the group is known and not hidden.
                if (!group || resolution.isHidden(*group) || resolution.isHidden(*link))
                    continue; // an unknown group has no profiles
                // Each of the linked group's own profiles is checked on its own. Info groups
                // nested in the linked group are not gathered here.
                for (const auto& profile : group->profiles) {
                    if (!resolution.isHidden(*profile))
                        linkedProfiles.append(profile);
                }
            }
        }
    }

    // The entry's own info groups, unlike linked ones, get no hidden check per group or per
    // profile.
    SharedList<Profile> groupProfiles;
    if (entry->infoGroups)
        collectGroupProfiles(*entry->infoGroups, groupProfiles, guard);

    // Rules: own then linked, without "Leader", the first of each name.
    SharedList<Rule> rules;
    // With no linked rules, the own rules are only counted at first, not copied, in the hope that
    // the own list can be reused.
    bool rulesKept = linkedRules.isEmpty(); // the entry's own list, unchanged
    {
        FirstOfEach ruleNames;
        qsizetype kept = 0;
        for (const SharedList<Rule>* list :
             std::initializer_list<const SharedList<Rule>*>{&entry->rules, &linkedRules}) {
            for (const auto& rule : *list) {
                // Own rules come first, so an own rule shadows a linked rule of the same name.
                if (rule->name == QLatin1String("Leader") || !ruleNames.first(rule->name))
                    continue;
                if (!rulesKept) {
                    if (rules.isEmpty())
                        rules.reserve(entry->rules.size() + linkedRules.size());
                    rules.append(rule);
                }
                ++kept;
            }
        }
        // Example: own rules A, Leader, B with no links give kept = 2 against a size of 3. The
        // list is then rebuilt from the own rules alone, giving A, B.
        if (rulesKept && kept != entry->rules.size()) {
            // Some of the entry's own rules go: the list is built after all.
            rulesKept = false;
            FirstOfEach again;
            for (const auto& rule : entry->rules) {
                if (rule->name != QLatin1String("Leader") && again.first(rule->name))
                    rules.append(rule);
            }
        }
    }

    SharedList<SelectionEntry> children;
    bool childrenKept = true;
    // Copy on first change: with children c0, c1, c2 where only c1 resolves to a new pointer,
    // children becomes c0 copied, then r1, then c2's result.
    for (qsizetype i = 0; i < entry->selectionEntries.size(); ++i) {
        const Shared<SelectionEntry>& child = entry->selectionEntries.at(i);
        Shared<SelectionEntry> resolved = resolveEntry(resolution, child);
        if (childrenKept && resolved == child)
            continue;
        if (childrenKept) {
            childrenKept = false;
            children.reserve(entry->selectionEntries.size());
            children.append(entry->selectionEntries.mid(0, i));
        }
        children.append(std::move(resolved));
    }

    // Profiles: own, linked, grouped; the first of each id, modifiers flattened.
    SharedList<Profile> profiles;
    // The own list can only be reused when nothing was gathered from links or groups.
    bool profilesKept = linkedProfiles.isEmpty() && groupProfiles.isEmpty();
    {
        FirstOfEach profileIds;
        // position advances only for own profiles. After the own list it equals
        // entry->profiles.size(), so `at` covers all own profiles for linked or grouped ones.
        qsizetype position = 0; // of the profile in the entry's own list
        for (const SharedList<Profile>* list : std::initializer_list<const SharedList<Profile>*>{
                 &entry->profiles, &linkedProfiles, &groupProfiles}) {
            for (const auto& profile : *list) {
                const bool own = list == &entry->profiles;
                const qsizetype at = position;
                if (own)
                    ++position;
                // The first duplicate id switches to building the list. The own profiles before it
                // are copied, or all of them when the duplicate is linked or grouped, because `at`
                // then equals the own list's size.
                if (!profileIds.first(profile->id)) {
                    if (profilesKept) {
                        profilesKept = false;
                        profiles.append(entry->profiles.mid(0, at));
                    }
                    continue;
                }
                // With modifier groups present, a flattened copy is made, so resolved differs from
                // profile and forces the list to be built.
                Shared<Profile> resolved =
                    profile->modifierGroups.isEmpty()
                        ? profile // flattening changes nothing
                        : profile->copyWith({.modifiers = RulesEngine::processModifiers(profile->modifiers,
                                                                                         profile->modifierGroups)});
                if (profilesKept && resolved == profile)
                    continue;
                if (profilesKept) {
                    profilesKept = false;
                    // A change at own index `at` copies own profiles [0, at). A first surviving
                    // linked or grouped profile means every own profile was unchanged, so all of
                    // them are copied.
                    profiles.append(entry->profiles.mid(0, own ? at : entry->profiles.size()));
                }
                profiles.append(std::move(resolved));
            }
        }
    }

    // Nothing gathered and nothing changed: the entry itself is its resolution.
    if (rulesKept && childrenKept && profilesKept)
        return entry;
    // Lists left unchanged are passed through shared, not rebuilt.
    return entry->copyWith({.selectionEntries = childrenKept ? entry->selectionEntries : std::move(children),
                            .profiles = profilesKept ? entry->profiles : std::move(profiles),
                            .rules = rulesKept ? entry->rules : std::move(rules)});
}

// Unlike resolveEntry, this always returns a copy, even when no child changed. The group's own
// links are not resolved.
Shared<SelectionEntryGroup> resolveGroup(Resolution& resolution, const Shared<SelectionEntryGroup>& group) {
    const DataWalkGuard::Step step(resolution.guard, group->id, group->name);
    if (!step)
        return group;
    SharedList<SelectionEntry> entries;
    entries.reserve(group->selectionEntries.size());
    for (const auto& entry : group->selectionEntries)
        entries.append(resolveEntry(resolution, entry));
    SharedList<SelectionEntryGroup> groups;
    groups.reserve(group->selectionEntryGroups.size());
    for (const auto& child : group->selectionEntryGroups)
        groups.append(resolveGroup(resolution, child));
    return group->copyWith(
        {.selectionEntries = std::move(entries), .selectionEntryGroups = std::move(groups)});
}

} // namespace

// Each call starts a fresh Resolution with a new guard. rosterDependent is written only when it is
// non-null. rosterAnswers is appended to, not cleared first.
Shared<SelectionEntry> RulesEngine::resolveProfiles(const Shared<SelectionEntry>& entry,
                                                    bool* rosterDependent, QList<bool>* rosterAnswers) const {
    Resolution resolution{*this};
    resolution.rosterAnswers = rosterAnswers;
    Shared<SelectionEntry> resolved = resolveEntry(resolution, entry);
    if (rosterDependent)
        *rosterDependent = resolution.rosterDependent;
    return resolved;
}

// This variant keeps no record of roster-dependent checks.
Shared<SelectionEntryGroup> RulesEngine::resolveProfiles(const Shared<SelectionEntryGroup>& group) const {
    Resolution resolution{*this};
    return resolveGroup(resolution, group);
}

// Every roster-dependent hidden check made during this resolution is appended to trace.checks with
// its subject and answer.
Shared<SelectionEntry> resolveProfilesTraced(const RulesEngine& engine, const Shared<SelectionEntry>& entry,
                                             HiddenCheckTrace& trace) {
    Resolution resolution{engine};
    resolution.trace = &trace;
    return resolveEntry(resolution, entry);
}
