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

SelectionBuild::InTree::InTree(SelectionBuild& build) {
    for (const Frame& frame : build.frames) {
        if (!frame.provisional || !*frame.built)
            continue;
        const Selection::Children& children = frame.receiver->selections();
        const auto at = std::find_if(children.cbegin(), children.cend(),
                                     [&](const auto& child) { return child.get() == frame.provisional; });
        if (at == children.cend())
            continue;
        Swap swap{frame, nullptr, nullptr, qsizetype(at - children.cbegin())};
        swap.provisional = frame.receiver->takeSelection(frame.provisional);
        swap.placed = frame.receiver->insertSelection(swap.index, std::move(*frame.built));
        m_swaps.push_back(std::move(swap));
    }
}

SelectionBuild::InTree::~InTree() {
    for (auto it = m_swaps.rbegin(); it != m_swaps.rend(); ++it) {
        *it->frame.built = it->frame.receiver->takeSelection(it->placed);
        it->frame.receiver->insertSelection(it->index, std::move(it->provisional));
    }
}

namespace {

// One frame of the building on the build's stack while it lives.
class BuildFrame {
public:
    BuildFrame(SelectionBuild& build, SelectionBuild::Frame frame) : m_build(build) {
        m_build.frames.push_back(frame);
    }
    ~BuildFrame() { m_build.frames.pop_back(); }
    // The selection itself stands in the receiver's list now.
    void placed() { m_build.frames.back().provisional = nullptr; }
    BuildFrame(const BuildFrame&) = delete;
    BuildFrame& operator=(const BuildFrame&) = delete;

private:
    SelectionBuild& m_build;
};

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
    Selection* selection() const { return m_selection; }
    ProvisionalSelection(const ProvisionalSelection&) = delete;
    ProvisionalSelection& operator=(const ProvisionalSelection&) = delete;

private:
    Selection& m_receiver;
    bool m_hadList;
    Selection* m_selection;
};

// The selection being built, in the receiver's list from the time its
// child candidates are added; it leaves the list again when the guard ends
// without `keep` (a failure, or a selection that is not to stay).
class PlacedSelection {
public:
    PlacedSelection(Selection& receiver, std::unique_ptr<Selection> selection)
        : m_receiver(receiver), m_hadList(receiver.hasSelections()),
          m_selection(receiver.appendSelection(std::move(selection))) {}
    ~PlacedSelection() {
        if (!m_selection)
            return;
        m_receiver.takeSelection(m_selection);
        if (!m_hadList && m_receiver.selections().empty())
            m_receiver.resetSelections(false);
    }
    void keep() { m_selection = nullptr; }
    PlacedSelection(const PlacedSelection&) = delete;
    PlacedSelection& operator=(const PlacedSelection&) = delete;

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
    BuildFrame frame(*build, {&receiver, provisional.selection(), &built});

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
    // From here on the child stands in the receiver's list in place of its
    // stand-in (at the same place, the end): the candidates' constraints and
    // hidden checks count what its groups and links gave it (a minimum that
    // shrinks with each special model already taken).
    provisional.remove();
    PlacedSelection placed(receiver, std::move(built));
    frame.placed();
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
            const auto add = [&] {
                addSelectionToSelection(child, candidateEntry,
                                        {.numberToAdd = count, .topLevelSection = options.topLevelSection},
                                        build);
            };
            // An option without a minimum is taken only while it breaks no
            // maximum of the entry's options.
            if (minimum)
                add();
            else
                addKeepingMaximums(child, entry, *build, candidateEntry, add);
        }
    }

    if (child.name != QLatin1String("Default Entry"))
        placed.keep();
}
