// Adding one catalogue entry as a child selection, with the child entries,
// linked entries and groups its entry makes default.

#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <algorithm>

bool SelectionBuild::admitSelection() {
    if (m_made >= kMaxSelections) {
        if (!m_exhausted)
            LoggingService::warning(QStringLiteral("Stopped the selection building walk over the game data: "
                                                   "more than %1 selections built, not followed further")
                                        .arg(kMaxSelections));
        m_exhausted = true;
        return false;
    }
    ++m_made;
    return true;
}

namespace {

// A stand-in for the selection being built, in the receiver's list while the
// real one gets its children, so conditions and counts evaluated meanwhile
// see the entry as present. It leaves the list when the guard ends, also when
// an exception passes through.
class ProvisionalSelection {
public:
    ProvisionalSelection(Selection& receiver, std::unique_ptr<Selection> provisional)
        : m_receiver(receiver), m_hadList(receiver.hasSelections()),
          m_selection(receiver.appendSelection(std::move(provisional))) {}
    ~ProvisionalSelection() { remove(); }
    void remove() {
        if (!m_selection)
            return;
        m_receiver.takeSelection(m_selection);
        m_selection = nullptr;
        if (!m_hadList && m_receiver.selections().empty())
            m_receiver.resetSelections(false);
    }
    ProvisionalSelection(const ProvisionalSelection&) = delete;
    ProvisionalSelection& operator=(const ProvisionalSelection&) = delete;

private:
    Selection& m_receiver;
    bool m_hadList;
    Selection* m_selection;
};

// A default child of the entry being built, with the number it was collected
// with (which only orders the additions).
struct ChildCandidate {
    Shared<SelectionEntry> entry;
    int64_t number = 0;
};

// The first constraint of type "min" scoped to the parent (with a value above
// 0 when asked); null when none.
const Constraint* parentMinimum(const SharedList<Constraint>& constraints, bool positiveOnly) {
    for (const auto& constraint : constraints) {
        if (constraint->type == QLatin1String("min") && constraint->scope == QLatin1String("parent") &&
            (!positiveOnly || constraint->value > 0))
            return constraint.get();
    }
    return nullptr;
}

bool isWarlordEntry(const QString& name) {
    return name == QLatin1String("Warlord") || name == QLatin1String("Trygon Character upgrade");
}

} // namespace

std::unique_ptr<Selection> RulesEngine::newSelectionFromEntry(const SelectionEntry& entry, const QString& id,
                                                              const QString& entryPath, int64_t number) const {
    auto selection = std::make_unique<Selection>(id, entry.name, entryPath, number);
    selection->type = entry.type;
    QList<Category> categories;
    for (const auto& link : entry.categoryLinks.value_or(SharedList<CategoryLink>()))
        categories.append(Category::fromCategoryLink(*link));
    selection->categories = std::move(categories);
    ProfileList profiles;
    for (const auto& profile : entry.profiles) {
        if (!isEntryHidden(*profile))
            profiles.append(profile->deepCopy());
    }
    selection->profiles = std::move(profiles);
    // Cost records never change (a modifier replaces the record), so the
    // selection shares them.
    selection->costs = entry.costs;
    selection->publicationId = entry.publicationId;
    selection->page = entry.page;
    selection->infoLinks = entry.infoLinks;
    selection->constraints = entry.constraints;
    SharedList<Rule> rules;
    for (const auto& rule : entry.rules) {
        if (!isEntryHidden(*rule))
            rules.append(rule);
    }
    selection->rules = std::move(rules);
    return selection;
}

void RulesEngine::addSelectionToSelection(Selection& receiver, const SelectionEntry& entry,
                                          const AddSelectionOptions& options, SelectionBuild* build) const {
    std::optional<SelectionBuild> ownBuild;
    if (!build)
        build = &ownBuild.emplace();
    const int64_t n = options.numberToAdd;
    LoggingService::info(QStringLiteral("Adding selection: ") + entry.name +
                         QStringLiteral(" with numberToAdd: ") + QString::number(n));
    if (n < 1) {
        LoggingService::info(QStringLiteral("    Number to add is less than 1, skipping"));
        return;
    }
    if (isWarlordEntry(entry.name) && !options.warlordAllowed) {
        LoggingService::debug(QStringLiteral("Tried to add warlord to ") + receiver.name +
                              QStringLiteral(", skipping"));
        return;
    }
    const DataWalkGuard::Step step(build->guard, entry.id, entry.name);
    if (!step || !build->admitSelection())
        return;
    if (!options.entryLinkId.isEmpty())
        LoggingService::debug(QStringLiteral("Adding selection: ") + entry.name +
                              QStringLiteral(" with entryLinkId: ") + options.entryLinkId);

    const QString entryPath = EntryPath::child(receiver.entryId, options.entryLinkId, entry.id);
    const auto makeSelection = [&] {
        auto selection = newSelectionFromEntry(entry, entry.id, entryPath, n);
        selection->entryGroupId = EntryPath::childGroup(receiver.entryGroupId, options.selectionEntryGroupId);
        selection->resetSelections(true);
        return selection;
    };
    ProvisionalSelection provisional(receiver, makeSelection());
    std::unique_ptr<Selection> built = makeSelection();
    Selection& child = *built;

    // Child entries: once per parent, or as often as their parent minimum says.
    QList<ChildCandidate> candidates;
    for (const auto& childEntry : entry.selectionEntries) {
        const Constraint* minimum = parentMinimum(childEntry->constraints, false);
        const int64_t number = minimum ? NumberUtils::saturatingMul(minimum->value, n) : n;
        LoggingService::info(QStringLiteral("  Child ") + childEntry->name + QLatin1Char(':'));
        LoggingService::info(QStringLiteral("    Parent numberToAdd: ") + QString::number(n));
        LoggingService::info(QStringLiteral("    Parent-scoped constraint: ") +
                             (minimum ? QStringLiteral("Yes (") + QString::number(minimum->value) +
                                            QLatin1Char(')')
                                      : QStringLiteral("No")));
        LoggingService::info(QStringLiteral("    Initial childNumber: ") + QString::number(number));
        candidates.append({childEntry, number});
    }

    // Entry links: groups are filled at once, entries join the candidates.
    for (const auto& link : entry.entryLinks) {
        const LinkTarget target = getSelectionEntryFromEntryLink(*link, {.allowGroups = true});
        LoggingService::info(QStringLiteral("Target selection entry: ") + target.name());
        LoggingService::info(QStringLiteral("Target selection entry id: ") + target.id());
        if (!target.found())
            continue;
        if (target.isGroup()) {
            const Shared<SelectionEntryGroup> group = resolveProfiles(target.group());
            addDefaultSelectionsInGroup(child, *group, receiver, {.parentNumber = n}, build);
            continue;
        }
        const Shared<SelectionEntry> linked = resolveProfiles(target.entry());
        const Constraint* minimum = parentMinimum(linked->constraints, true);
        const int64_t number = minimum ? NumberUtils::saturatingMul(child.number, minimum->value) : 0;
        if (linked->name == QLatin1String("Twin Lightning Claws")) {
            addSelectionToSelection(child, *linked,
                                    {.numberToAdd = number, .topLevelSection = options.topLevelSection}, build);
            continue;
        }
        candidates.append({linked, number});
    }

    for (const auto& group : entry.selectionEntryGroups)
        addDefaultSelectionsInGroup(child, *group, receiver,
                                    {.parentNumber = n, .topLevelSelectionEntry = &entry}, build);

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ChildCandidate& a, const ChildCandidate& b) { return a.number < b.number; });
    const ConstraintsService constraints(*this);
    for (const ChildCandidate& candidate : std::as_const(candidates)) {
        const SelectionEntry& candidateEntry = *candidate.entry;
        // Hidden for the unit being built: conditions scoped to the unit's
        // entry count what it holds already.
        if (isEntryHidden(candidateEntry, options.topLevelSection)) {
            LoggingService::warning(QStringLiteral("Entry ") + candidateEntry.name +
                                    QStringLiteral(" is hidden, skipping"));
            continue;
        }
        LoggingService::info(QStringLiteral("Processing ") + candidateEntry.name +
                             QStringLiteral(" with number: ") + QString::number(candidate.number));
        const SharedList<Constraint> processed = constraints.processConstraintModifiers(
            candidateEntry.constraints, receiver, candidateEntry, &receiver);
        const Constraint* minimum = parentMinimum(processed, true);
        int64_t count = minimum ? NumberUtils::saturatingMul(minimum->value, n) : n;
        if (options.topLevelSection)
            count = getMaxAllowedToAdd(receiver, candidateEntry, count, options.topLevelSection, &entry);
        if (count > 0) {
            LoggingService::info(QStringLiteral("Adding ") + candidateEntry.name +
                                 QStringLiteral(" with number: ") + QString::number(count));
            addSelectionToSelection(child, candidateEntry,
                                    {.numberToAdd = count, .topLevelSection = options.topLevelSection}, build);
        }
    }

    provisional.remove();
    if (child.name != QLatin1String("Default Entry"))
        receiver.appendSelection(std::move(built));
}
