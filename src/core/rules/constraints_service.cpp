/*
 * Checks a roster against its rules data. validateArmyList walks each force, counts its warlords,
 * then validates each top-level unit by walking its selection entry's tree of entries, groups and
 * links. Each constraint met on the way is checked against a count taken at its scope, after the
 * owner's set, increment and decrement modifiers adjust its value. Conditional add-error modifiers
 * add their own messages. With a rules engine, a recalculation tracker reuses an unchanged unit's
 * earlier results and force-wide counts; without one, an empty engine stands in and every count is
 * walked directly.
 */
#include "rules/constraints_service.h"

#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "rules/data_walk_guard.h"
#include "rules/recalculation_tracker.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <QSet>

namespace {

// A plain text suffix test on the whole path, not a comparison of segments.
bool endsWith(const QString& path, const QString& id) {
    return path.endsWith(id);
}

QString lastSegment(const QString& path) {
    return RulesPaths::lastSegment(path).toString();
}

// The first non-empty segment of an entry-group path.
QString firstGroupSegment(const std::optional<QString>& groupPath) {
    if (!groupPath)
        return QString();
    // Empty pieces, as from a leading '::', are skipped; e.g. '::g1::g2' gives 'g1'.
    for (const QString& segment : groupPath->split(QStringLiteral("::"))) {
        if (!segment.isEmpty())
            return segment;
    }
    return QString();
}

// Whether validation passes over an entry or group: hidden as the player
// sees it, so an entry the file hides but a modifier shows (an enhancement
// shown to one kind of model) still has its limits checked. An entry the
// hidden check always shows by its name keeps its file flag.
template <typename Record>
bool skippedAsHidden(const RulesEngine& rules, const Record& record, Selection* topLevelSelection) {
    if (record.name == QLatin1String("Detachment") || record.name == QLatin1String("Detachments"))
        return record.hidden;
    return rules.isEntryHidden(record, topLevelSelection);
}

bool groupPathContains(const Selection& selection, const QString& id) {
    // A substring test on the group path, so the id found anywhere in it counts.
    return selection.entryGroupId && selection.entryGroupId->contains(id);
}

// Depth first: the selection, then each child's subtree in order.
Selection* findDepthFirst(Selection& selection, const std::function<bool(const Selection&)>& matches) {
    if (matches(selection))
        return &selection;
    for (const auto& child : selection.selections()) {
        if (Selection* found = findDepthFirst(*child, matches))
            return found;
    }
    return nullptr;
}

// What the force count of a constraint matches: the selections holding the
// owner's category (for a category entry), the selections added through the
// owner group (a group counting child selections), else the selections whose
// entry path ends with the own selection's entry id.
class ForceCountMatch {
public:
    // The mode is fixed here: a category record comes first, and group-path matching needs both an
    // owner that is a selection entry group and includeChildSelections.
    ForceCountMatch(const QString& ownEntryId, const RulesSubject& owner, bool includeChildSelections)
        : m_ownEntryId(ownEntryId), m_owner(owner),
          m_category(std::get_if<const CategoryEntry*>(&owner.record())),
          m_groupPaths(owner.selectionEntryGroup() != nullptr && includeChildSelections) {}

    bool hasCategory(const Selection& selection) const {
        // A selection without categories matches nothing.
        for (const Category& item : selection.categories.value_or(QList<Category>())) {
            if (item.entryId == (*m_category)->id)
                return true;
        }
        return false;
    }
    bool operator()(const Selection& selection) const {
        if (m_category)
            return hasCategory(selection);
        if (m_groupPaths)
            return groupPathContains(selection, m_owner.id());
        return endsWith(selection.entryId, m_ownEntryId);
    }
    // The count a recalculation's force-wide counts keep for this match.
    RosterCounts::Kind kind() const {
        if (m_category)
            return RosterCounts::Kind::CategoryHolders;
        return m_groupPaths ? RosterCounts::Kind::GroupPathContents : RosterCounts::Kind::EntryPathEndings;
    }
    // The id the tracker's count is keyed by, following the same mode as operator(): the category
    // id, the owner group's id or the own entry id.
    const QString& id() const {
        if (m_category)
            return (*m_category)->id;
        return m_groupPaths ? m_owner.id() : m_ownEntryId;
    }

private:
    // Held by reference, so a matcher is valid only while the constructor's arguments live; the
    // callers keep both alive for the matcher's whole use.
    const QString& m_ownEntryId;
    const RulesSubject& m_owner;
    // Points at the pointer held inside the owner's record variant; null when the record is not a
    // category.
    const CategoryEntry* const* m_category;
    bool m_groupPaths;
};

// The numbers of the selection (and, with `deep`, of every selection below
// it) that match, in the order of a walk of the force.
int64_t countMatching(const Selection& selection, const ForceCountMatch& matches, bool deep) {
    // The selection's own number counts only when it matches; children are added whether or not
    // their parent matched.
    int64_t count = matches(selection) ? selection.number : 0;
    if (deep) {
        for (const auto& child : selection.selections())
            count = NumberUtils::saturatingAdd(count, countMatching(*child, matches, deep));
    }
    return count;
}

// Looks one level down only.
bool anyChild(const Selection& selection, const std::function<bool(const Selection&)>& matches) {
    for (const auto& child : selection.selections()) {
        if (matches(*child))
            return true;
    }
    return false;
}

// A child of number 0 standing for an entry the parent does not hold, in the
// parent's list for the lifetime of the object (also when an exception
// passes through); the parent's list is as it was afterwards.
class AbsentSelection {
public:
    // Whether the parent had a child list is read before the append, so the destructor can return
    // a parent that had none to that state.
    AbsentSelection(Selection& parent, const QString& name, const QString& entryPath)
        : m_parent(parent), m_hadList(parent.hasSelections()),
          m_selection(parent.appendSelection(std::make_unique<Selection>(QString(), name, entryPath, 0))) {}
    ~AbsentSelection() {
        m_parent.takeSelection(m_selection);
        if (!m_hadList && m_parent.selections().empty())
            m_parent.resetSelections(false);
    }
    AbsentSelection(const AbsentSelection&) = delete;
    AbsentSelection& operator=(const AbsentSelection&) = delete;
    Selection& selection() const { return *m_selection; }

private:
    Selection& m_parent;
    bool m_hadList;
    Selection* m_selection;
};

// Shows the dialog; its answer is not needed.
QCoro::Task<> showDialog(DialogRequest request) {
    co_await DialogPresenter::instance().show(std::move(request));
}

} // namespace

ConstraintsService::ConstraintsService() = default;

ConstraintsService::ConstraintsService(const RulesEngine& engine) : m_engine(&engine) {}

// Without a bound engine, a function-local static engine over a default-constructed context serves
// every call; it is built on first use and shared by all such services.
const RulesEngine& ConstraintsService::engine() const {
    if (m_engine)
        return *m_engine;
    static RulesContext emptyContext;
    static const RulesEngine emptyEngine(emptyContext);
    return emptyEngine;
}

// --- The roster check --------------------------------------------------------------

QList<ConstraintViolation> ConstraintsService::validateArmyList(const ArmyList& armyList) const {
    QList<ConstraintViolation> violations;
    // A unit's violations are taken over from its last validation when the
    // unit and what that validation read are unchanged.
    std::optional<RecalculationTracker::Pass> pass;
    // The pass lives until the function returns, spanning the validation of every force.
    if (m_engine)
        pass.emplace(m_engine->recalculationTracker(), armyList, m_engine->context(),
                     m_engine->indexGeneration());
    for (const auto& force : armyList.forces()) {
        for (ConstraintViolation& violation : _validateForce(*force)) {
            // Messages ending with the unlisted-warlord suffix are dropped here.
            if (isListedViolation(violation.message))
                violations.append(std::move(violation));
        }
    }
    return violations;
}

QList<ConstraintViolation> ConstraintsService::_validateForce(const Force& force) const {
    QList<ConstraintViolation> violations;
    // Unit by unit, as the walk adds them up; an unchanged unit's count is kept.
    int64_t warlords = 0;
    // Warlords are counted unit by unit: a unit itself named warlord counts with its number,
    // otherwise its descendants are searched; for an unchanged unit the tracker may return its
    // kept count instead of calling count.
    for (const auto& unit : force.selections()) {
        const auto count = [&] {
            if (unit->name.compare(QLatin1String("warlord"), Qt::CaseInsensitive) == 0)
                return unit->number;
            return countWarlords(unit->selections());
        };
        warlords = NumberUtils::saturatingAdd(
            warlords, m_engine ? m_engine->recalculationTracker().unitValue(
                                     *unit, RecalculationTracker::UnitValue::Warlords, count)
                               : count());
    }
    // E.g. two units holding 1 and 2 warlords give 3 and the 'but has 3' message; a total of 0
    // gives 'but has none'.
    if (warlords > 1)
        violations.append(
            {QStringLiteral("Force must have exactly one Warlord, but has ") + QString::number(warlords)});
    else if (warlords == 0)
        violations.append({QStringLiteral("Force must have exactly one Warlord, but has none")});
    // Every top-level selection is validated whether or not the warlord check failed.
    for (const auto& selection : force.selections())
        violations << _validateSelection(*selection, force);
    return violations;
}

QList<ConstraintViolation> ConstraintsService::_validateSelection(Selection& selection,
                                                                  const Force& force) const {
    std::optional<RecalculationTracker::Step> step;
    if (m_engine) {
        RecalculationTracker& tracker = m_engine->recalculationTracker();
        // A unit unchanged since its last validation returns the stored list without a walk.
        if (const QList<ConstraintViolation>* known = tracker.validationOf(selection))
            return *known;
        // The step stays open for the whole walk below and closes when the function returns.
        step.emplace(tracker, selection, RecalculationTracker::StepKind::Validation);
    }
    // The entry is looked up by the last segment of the selection's entry path; a selection whose
    // entry is not found has no violations.
    const Shared<SelectionEntry> entry =
        engine().context().index.findSelectionEntry(lastSegment(selection.entryId));
    QList<ConstraintViolation> violations;
    if (entry)
        violations = _validateEntryRecursive(*entry, selection, force, {}, {}, &selection);
    // Results are stored only when the step reports it was tracked, for validationOf to return
    // next time.
    if (step && step->tracked())
        m_engine->recalculationTracker().validationDone(selection, violations);
    return violations;
}

// A selection named warlord, in any case, adds its number and its children are not searched; any
// other selection is searched recursively. Sums saturate instead of wrapping.
int64_t ConstraintsService::countWarlords(const Selection::Children& selections) {
    int64_t count = 0;
    for (const auto& selection : selections) {
        if (selection->name.compare(QLatin1String("warlord"), Qt::CaseInsensitive) == 0)
            count = NumberUtils::saturatingAdd(count, selection->number);
        else
            count = NumberUtils::saturatingAdd(count, countWarlords(selection->selections()));
    }
    return count;
}

bool ConstraintsService::isListedViolation(const QString& message) {
    // Surrounding whitespace is ignored before the suffix test.
    return !message.trimmed().endsWith(kUnlistedWarlordSuffix);
}

// Keeps first occurrences in order, dropping repeats and unlisted messages; e.g. [A, B, A] gives
// [A, B].
QStringList ConstraintsService::listedMessages(const QList<ConstraintViolation>& violations) {
    QStringList messages;
    QSet<QString> seen;
    for (const ConstraintViolation& violation : violations) {
        if (isListedViolation(violation.message) && !seen.contains(violation.message)) {
            seen.insert(violation.message);
            messages << violation.message;
        }
    }
    return messages;
}

// --- Constraint values ---------------------------------------------------------------

SharedList<Constraint>
ConstraintsService::processConstraintModifiers(const SharedList<Constraint>& constraints,
                                               Selection& selection, const RulesSubject& source,
                                               Selection* topLevelSelection) const {
    const SharedList<Modifier>& modifiers = RulesEngine::modifiersOf(source);
    // With no modifiers the input list itself is returned.
    if (modifiers.isEmpty())
        return constraints;
    const RulesEngine& rules = engine();
    SharedList<Constraint> result;
    result.reserve(constraints.size());
    for (const auto& constraint : constraints) {
        int64_t value = constraint->value;
        bool changed = false;
        // Every matching set modifier is tried in order, so the last one whose conditions pass
        // wins; e.g. sets to 2 and then to 4, both passing, leave 4.
        for (const auto& modifier : modifiers) {
            // A modifier targets a constraint when its field names the constraint's id.
            if (modifier->type != QLatin1String("set") || modifier->field != constraint->id)
                continue;
            // Sets are evaluated counting last id sections only, unlike increments and decrements,
            // which use the default options.
            if (rules.evaluateModifier(*modifier, selection, topLevelSelection,
                                       {.countLastIdSectionOnly = true})) {
                value = NumberUtils::wholeOr(modifier->value);
                changed = true;
            }
        }
        // Increments and decrements add up whatever their order; only the
        // sum is held at 0, so a decrement never turns a limit into none. An
        // unlimited value (below 0 after the sets) stays unlimited.
        const bool unlimited = value < 0;
        bool stepped = false;
        for (const auto& modifier : modifiers) {
            const bool increment = modifier->type == QLatin1String("increment");
            if ((!increment && modifier->type != QLatin1String("decrement")) ||
                modifier->field != constraint->id)
                continue;
            if (unlimited || !rules.evaluateModifier(*modifier, selection, topLevelSelection))
                continue;
            int64_t times = 1;
            // Without a repeat, the step applies once.
            if (modifier->repeats && !modifier->repeats->isEmpty()) {
                // Repeats count around the unit.
                Selection& unit = topLevelSelection ? *topLevelSelection : selection;
                // The repeat count is evaluated against the unit; a count of zero or less skips
                // the modifier.
                times = rules.evaluateRepeat(*modifier, unit, &unit);
                if (times <= 0)
                    continue;
            }
            const int64_t amount = NumberUtils::wholeOr(modifier->value);
            // E.g. an increment of 2 repeating 3 times adds 6; saturating arithmetic keeps huge
            // products and sums from wrapping.
            const int64_t change = NumberUtils::saturatingMul(amount, times);
            value = increment ? NumberUtils::saturatingAdd(value, change)
                              : NumberUtils::saturatingSub(value, change);
            stepped = true;
        }
        if (stepped) {
            // E.g. a max of 1 with a decrement of 2 ends at 0, not -1, which would read as
            // unlimited.
            value = std::max<int64_t>(value, 0);
            changed = true;
        }
        // A set that restores the original value keeps the original shared object; only a changed
        // value makes a copy.
        result.append(changed && value != constraint->value ? constraint->copyWith({.value = value})
                                                            : constraint);
    }
    return result;
}

// --- Validation of one unit's entry tree ------------------------------------------------

QList<ConstraintViolation> ConstraintsService::_validateEntryRecursive(const SelectionEntry& entry,
                                                                       Selection& unit, const Force& force,
                                                                       const QStringList& path,
                                                                       const QStringList& idPath,
                                                                       Selection* topLevelSelection) const {
    // Each of these entry points starts a fresh guard, so guard state never carries from one walk
    // into the next.
    DataWalkGuard guard(QStringLiteral("constraint validation"));
    return validateEntry(entry, unit, force, path, idPath, topLevelSelection, guard);
}

QList<ConstraintViolation> ConstraintsService::_validateGroupRecursive(const SelectionEntryGroup& group,
                                                                       Selection& unit, const Force& force,
                                                                       const QStringList& idPath,
                                                                       const QStringList& path,
                                                                       Selection* topLevelSelection) const {
    // Group and link walks take idPath before path, the reverse of the entry form.
    DataWalkGuard guard(QStringLiteral("constraint validation"));
    return validateGroup(group, unit, force, idPath, path, topLevelSelection, guard);
}

QList<ConstraintViolation> ConstraintsService::_validateEntryLinks(const SharedList<EntryLink>& links,
                                                                   Selection& unit, const Force& force,
                                                                   const QStringList& idPath,
                                                                   const QStringList& path,
                                                                   Selection* topLevelSelection) const {
    DataWalkGuard guard(QStringLiteral("constraint validation"));
    return validateEntryLinks(links, unit, force, idPath, path, topLevelSelection, guard);
}

QList<ConstraintViolation> ConstraintsService::validateEntry(const SelectionEntry& entry, Selection& unit,
                                                             const Force& force, const QStringList& path,
                                                             const QStringList& idPath,
                                                             Selection* topLevelSelection,
                                                             DataWalkGuard& guard) const {
    const RulesEngine& rules = engine();
    // A hidden entry skips its whole subtree, its own constraints included.
    if (skippedAsHidden(rules, entry, topLevelSelection))
        return {};
    const DataWalkGuard::Step step(guard, entry.id, entry.name);
    // A false step ends this branch with no violations.
    if (!step)
        return {};

    // A name is appended only when it is not already last, so an entry reached through a link or
    // group of the same name is not repeated in the message path; the same holds for ids.
    QStringList entryPath = path;
    if (entryPath.isEmpty() || entryPath.last() != entry.name)
        entryPath << entry.name;
    QStringList entryIdPath = idPath;
    if (entryIdPath.isEmpty() || entryIdPath.last() != entry.id)
        entryIdPath << entry.id;

    // A top-level call, with an empty path, has no parent; below that, the parent is searched in
    // the unit by the id path.
    Selection* parent =
        path.isEmpty() ? nullptr : &_findParentSelection(unit, entry.id, entryIdPath, entryPath);

    // The selection that stands for the entry.
    Selection empty(QString(), QString(), QString(), 0);
    Selection* own = &empty;
    // The unit itself stands for the entry when its entry path ends with the entry id.
    const bool isUnitEntry = endsWith(unit.entryId, entry.id);
    const auto standsForEntry = [&](const Selection& child) { return endsWith(child.entryId, entry.id); };
    if (isUnitEntry) {
        own = &unit;
    } else if (parent && parent->hasSelections()) {
        for (const auto& child : parent->selections()) {
            if (standsForEntry(*child)) {
                own = child.get();
                break;
            }
        }
        if (own == &empty) {
            for (const auto& child : unit.selections()) {
                if (standsForEntry(*child)) {
                    own = child.get();
                    break;
                }
            }
        }
    }

    // An entry the unit does not hold: the warlord upgrade a character must be
    // able to take is checked as before; any other entry only for its
    // minimums (below), and nothing below it is visited.
    if (own->id.isEmpty() && !isUnitEntry) {
        const bool parentScoped =
            std::any_of(entry.constraints.cbegin(), entry.constraints.cend(),
                        [](const auto& constraint) { return constraint->scope == u"parent"; });
        if (!(entry.name == QLatin1String("Warlord") && parentScoped && parent && !parent->id.isEmpty()))
            return _checkAbsentEntry(entry, unit, parent, force, entryIdPath, entryPath);
    }

    // The last argument scales parent-scoped limits; with no parent it is 1. Children are walked
    // with this entry's paths.
    QList<ConstraintViolation> violations = _checkConstraints(
        entry.constraints, unit, *own, force, entry, false, entryPath, nullptr, parent ? parent->number : 1);
    for (const auto& child : entry.selectionEntries)
        violations << validateEntry(*child, unit, force, entryPath, entryIdPath, topLevelSelection, guard);
    for (const auto& group : entry.selectionEntryGroups)
        violations << validateGroup(*group, unit, force, entryIdPath, entryPath, topLevelSelection, guard);
    violations << validateEntryLinks(entry.entryLinks, unit, force, entryIdPath, entryPath, topLevelSelection,
                                     guard);
    // Category constraints are counted against the unit as a whole.
    violations << _validateCategoryLinks(entry.categoryLinks.value_or(SharedList<CategoryLink>()), unit,
                                         force, entryPath);
    return violations;
}

QList<ConstraintViolation> ConstraintsService::_checkAbsentEntry(const SelectionEntry& entry, Selection& unit,
                                                                 Selection* parent, const Force& force,
                                                                 const QStringList& idPath,
                                                                 const QStringList& path) const {
    // Only entries with a min or exactly constraint can be missing in a way that matters.
    const bool hasMinimum = std::any_of(entry.constraints.cbegin(), entry.constraints.cend(), [](const auto& c) {
        return c->type == QLatin1String("min") || c->type == QLatin1String("exactly");
    });
    // The id path must hold both the entry's id and its parent's, so at least two ids.
    if (!hasMinimum || !parent || parent->id.isEmpty() || idPath.size() < 2)
        return {};
    // Only where the parent selection is the entry's own parent entry, and the
    // entry is nowhere below it (held through another path): otherwise the
    // entry's place in the roster is not known and nothing is claimed.
    if (lastSegment(parent->entryId) != idPath.at(idPath.size() - 2))
        return {};
    // Every descendant of the parent's children is searched, by the last segment of its entry
    // path.
    const bool heldBelow = std::any_of(parent->selections().cbegin(), parent->selections().cend(),
                                       [&](const auto& child) {
                                           return findDepthFirst(*child, [&](const Selection& s) {
                                                      return lastSegment(s.entryId) == entry.id;
                                                  }) != nullptr;
                                       });
    if (heldBelow)
        return {};

    // Counted as a selection of the entry with the number 0, in the parent's
    // list while it is checked (so conditions find its parent): a
    // parent-scoped count is 0, wider scopes count what the unit or force
    // holds elsewhere.
    const AbsentSelection stand(*parent, entry.name, parent->entryId + QStringLiteral("::") + entry.id);
    Selection& absent = stand.selection();
    const SharedList<Constraint> processed = processConstraintModifiers(entry.constraints, absent, entry, &unit);
    // An entry the player cannot take (a maximum of 0 now) invents nothing.
    for (const auto& constraint : processed) {
        if (constraint->id != kIgnoredConstraintId && constraint->field == QLatin1String("selections") &&
            constraint->type == QLatin1String("max") && constraint->value == 0)
            return {};
    }
    // The raw constraints are filtered, not the processed ones; _checkConstraints applies the
    // modifiers to them again.
    SharedList<Constraint> minimums;
    for (const auto& constraint : entry.constraints) {
        if (constraint->field == QLatin1String("selections") &&
            (constraint->type == QLatin1String("min") || constraint->type == QLatin1String("exactly")))
            minimums.append(constraint);
    }
    if (minimums.isEmpty())
        return {};
    // With constraintsOnly set, the entry's error modifiers are not raised. Parent-scoped minimums
    // scale by the parent's number: a min of 1 under a parent of number 3 requires 3 and finds 0.
    return _checkConstraints(minimums, unit, absent, force, entry, false, path, nullptr, parent->number, true);
}

QList<ConstraintViolation>
ConstraintsService::validateGroup(const SelectionEntryGroup& group, Selection& unit, const Force& force,
                                  const QStringList& idPath, const QStringList& path,
                                  Selection* topLevelSelection, DataWalkGuard& guard) const {
    if (skippedAsHidden(engine(), group, topLevelSelection))
        return {};
    const DataWalkGuard::Step step(guard, group.id, group.name);
    if (!step)
        return {};
    // For a group the whole id path is the target, since the group adds no id of its own; the
    // group's constraints are counted on that parent selection.
    Selection& parent = _findParentSelection(unit, group.id, idPath, path, true);
    QList<ConstraintViolation> violations =
        _checkConstraints(group.constraints, unit, parent, force, group, true, path, &group, parent.number);
    // Children get the same paths the group received, so a group's name reaches messages only
    // through currentGroup.
    for (const auto& entry : group.selectionEntries)
        violations << validateEntry(*entry, unit, force, path, idPath, topLevelSelection, guard);
    for (const auto& child : group.selectionEntryGroups)
        violations << validateGroup(*child, unit, force, idPath, path, topLevelSelection, guard);
    violations << validateEntryLinks(group.entryLinks, unit, force, idPath, path, topLevelSelection, guard);
    return violations;
}

QList<ConstraintViolation>
ConstraintsService::validateEntryLinks(const SharedList<EntryLink>& links, Selection& unit,
                                       const Force& force, const QStringList& idPath, const QStringList& path,
                                       Selection* topLevelSelection, DataWalkGuard& guard) const {
    QList<ConstraintViolation> violations;
    const RulesEngine& rules = engine();
    for (const auto& link : links) {
        // A link is tried as an entry first and as a group only when no entry is found; a link
        // that resolves to neither is skipped.
        const LinkTarget asEntry = rules.getSelectionEntryFromEntryLink(*link);
        if (asEntry.found()) {
            violations << validateEntry(*asEntry.entry(), unit, force, path, idPath, topLevelSelection,
                                        guard);
            continue;
        }
        const LinkTarget asGroup =
            rules.getSelectionEntryFromEntryLink(*link, {.allowGroups = true, .groupOnly = true});
        if (asGroup.found())
            violations << validateGroup(*asGroup.group(), unit, force, idPath, path, topLevelSelection,
                                        guard);
    }
    return violations;
}

QList<ConstraintViolation> ConstraintsService::_validateCategoryLinks(const SharedList<CategoryLink>& links,
                                                                      Selection& unit, const Force& force,
                                                                      const QStringList& path) const {
    QList<ConstraintViolation> violations;
    for (const auto& link : links) {
        // Categories are looked up by the link's target id; one not found, or one without
        // constraints, adds nothing.
        const Shared<CategoryEntry> category = engine().context().index.findCategoryEntry(link->targetId);
        if (!category || category->constraints.isEmpty())
            continue;
        // The unit serves as both the counting unit and the own selection, and the category name
        // is appended to the message path.
        violations << _checkConstraints(category->constraints, unit, unit, force, *category, false,
                                        path + QStringList{category->name});
    }
    return violations;
}

QList<ConstraintViolation>
ConstraintsService::_checkConstraints(const SharedList<Constraint>& constraints, Selection& unit,
                                      Selection& ownSelection, const Force& force, const RulesSubject& owner,
                                      bool isGroup, const QStringList& path,
                                      const SelectionEntryGroup* currentGroup, int64_t parentNumber,
                                      bool constraintsOnly) const {
    QList<ConstraintViolation> violations;
    const QString ownEntryId = lastSegment(ownSelection.entryId);
    // Modifiers are applied again on each call, with the unit as top level, so the values checked
    // are the current ones.
    for (const auto& constraint : processConstraintModifiers(constraints, ownSelection, owner, &unit)) {
        // Constraints with the ignored id or field are skipped entirely.
        if (constraint->id == kIgnoredConstraintId || constraint->field == kIgnoredConstraintField)
            continue;
        const QString& scope = constraint->scope;
        int64_t count = 0;
        // Parent scope counts the own selection's number or, for a group, the numbers of the own
        // selection's direct children placed through the group.
        if (scope == QLatin1String("parent")) {
            if (isGroup && currentGroup) {
                for (const auto& child : ownSelection.selections()) {
                    if (groupPathContains(*child, currentGroup->id))
                        count = NumberUtils::saturatingAdd(count, child->number);
                }
            } else {
                count = ownSelection.number;
            }
        } else if (scope == QLatin1String("force") || scope == QLatin1String("roster")) {
            count = countInForce(ownSelection, force, owner, constraint->includeChildSelections,
                                 constraint->field == RulesEngine::kPointsField);
        } else if (scope == QLatin1String("unit")) {
            // Unit scope counts the selections of the own entry anywhere in the unit, the unit
            // itself included.
            count = _countMatchingSubselections(unit, ownEntryId);
        } else if (scope == lastSegment(unit.entryId) ||
                   scope == firstGroupSegment(ownSelection.entryGroupId)) {
            count = isGroup && currentGroup ? _countGroupSelections(unit, *currentGroup)
                                            : _countMatchingSubselections(unit, ownEntryId);
        }
        // The own-number constraint id overrides the count of any scope.
        if (constraint->id == kOwnNumberConstraintId)
            count = ownSelection.number;
        Shared<Constraint> required = constraint;
        // Parent-scoped values scale by the parent's number: a max of 2 under a parent of number 3
        // allows 6, and the message shows 6.
        if (scope == QLatin1String("parent"))
            required =
                constraint->copyWith({.value = NumberUtils::saturatingMul(parentNumber, constraint->value)});
        if (!_isConstraintSatisfied(*required, count))
            violations.append({_generateViolationMessage(*required, path, count, currentGroup)});
    }

    // The absent-entry check stops here, before any error modifier is raised.
    if (constraintsOnly)
        return violations;
    const RulesEngine& rules = engine();
    for (const auto& modifier : RulesEngine::modifiersOf(owner)) {
        // Only add-error modifiers with at least one condition or condition group are raised;
        // unconditional ones are skipped.
        if (modifier->type != QLatin1String("add") || modifier->field != QLatin1String("error") ||
            (modifier->conditions.isEmpty() && modifier->conditionGroups.isEmpty()))
            continue;
        // The squad-size message is evaluated counting models only, with full id paths; every
        // other message counts last id sections only.
        const bool squadSize = modifier->value == QLatin1String("Squad size must be 10");
        const RulesEvaluationOptions options{.countLastIdSectionOnly = !squadSize, .modelsOnly = squadSize};
        if (rules.evaluateModifier(*modifier, ownSelection, &unit, options)) {
            QString text = modifier->value;
            // '{this}' in the text becomes the owner's name; the message path is joined with ' > '
            // before the text.
            text.replace(QLatin1String("{this}"), owner.name());
            violations.append({path.join(QStringLiteral(" > ")) + QStringLiteral(" > ") + text});
        }
    }
    return violations;
}

bool ConstraintsService::_isConstraintSatisfied(const Constraint& constraint, int64_t count) {
    // A negative value means no limit, and an unknown type is always satisfied.
    if (constraint.value < 0)
        return true;
    // E.g. a max of 3 with a count of 4 fails, and an exactly of 2 with a count of 1 fails.
    if (constraint.type == QLatin1String("min"))
        return count >= constraint.value;
    if (constraint.type == QLatin1String("max"))
        return count <= constraint.value;
    if (constraint.type == QLatin1String("exactly"))
        return count == constraint.value;
    return true;
}

QString ConstraintsService::_generateViolationMessage(const Constraint& constraint, const QStringList& path,
                                                      int64_t count,
                                                      const SelectionEntryGroup* currentGroup) {
    // E.g. path [Unit, Gun], force scope, max 1, count 2 gives 'Unit > Gun (in force): requires
    // max of 1, but has 2'; roster scope gets no marker.
    QString message = path.join(QStringLiteral(" > "));
    if (constraint.scope == QLatin1String("force"))
        message += QStringLiteral(" (in force)");
    if (currentGroup)
        message += QStringLiteral(" > ") + currentGroup->name;
    return message + QStringLiteral(": requires ") + constraint.type + QStringLiteral(" of ") +
           QString::number(constraint.value) + QStringLiteral(", but has ") + QString::number(count);
}

// --- Counts and the parent search ------------------------------------------------------

int64_t ConstraintsService::_countMatchingSubselections(const Selection& selection, QStringView entryId) {
    // Compares last segments exactly, unlike the suffix test used for the own selection; the root
    // selection counts too.
    int64_t count = RulesPaths::lastSegment(selection.entryId) == entryId ? selection.number : 0;
    for (const auto& child : selection.selections())
        count = NumberUtils::saturatingAdd(count, _countMatchingSubselections(*child, entryId));
    return count;
}

int64_t ConstraintsService::_countGroupSelections(const Selection& selection,
                                                  const SelectionEntryGroup& group) {
    // Counts every selection at any depth, the root included, whose group path contains the
    // group's id.
    int64_t count = groupPathContains(selection, group.id) ? selection.number : 0;
    for (const auto& child : selection.selections())
        count = NumberUtils::saturatingAdd(count, _countGroupSelections(*child, group));
    return count;
}

int64_t ConstraintsService::countInForce(const Selection& ownSelection, const Force& force,
                                         const RulesSubject& owner, bool includeChildSelections,
                                         bool points) const {
    RecalculationTracker* tracker = m_engine ? &m_engine->recalculationTracker() : nullptr;
    // Outside a tracked step, every count walks the force directly.
    if (!tracker || !tracker->inStep())
        return _countSelectionsInForce(ownSelection, force, owner, includeChildSelections, points);
    const QString ownEntryId = lastSegment(ownSelection.entryId);
    // A selection with no entry path counts as 1, as in the direct walk.
    if (ownEntryId.isEmpty())
        return 1;
    if (points) {
        // The points of the force's units: read from every one of them.
        tracker->readForce(force);
        // After the tracker records the read of the whole force, the sum is still taken by the
        // direct walk.
        return _countSelectionsInForce(ownSelection, force, owner, includeChildSelections, points);
    }
    const ForceCountMatch matches(ownEntryId, owner, includeChildSelections);
    // The tracker may hold the force-wide count without the stepping unit; when it has none, the
    // force is walked directly.
    const std::optional<int64_t> others =
        tracker->otherUnitsCount(matches.kind(), force, matches.id(), includeChildSelections);
    if (!others)
        return _countSelectionsInForce(ownSelection, force, owner, includeChildSelections, points);
    const Selection* unit = tracker->stepUnitIn(force);
    // The stepping unit is counted fresh and added; when the tracker finds none in this force, the
    // others' count is the answer.
    return unit ? NumberUtils::saturatingAdd(*others, countMatching(*unit, matches, includeChildSelections))
                : *others;
}

int64_t ConstraintsService::_countSelectionsInForce(const Selection& ownSelection, const Force& force,
                                                    const RulesSubject& owner, bool includeChildSelections,
                                                    bool points) {
    const QString ownEntryId = lastSegment(ownSelection.entryId);
    if (ownEntryId.isEmpty())
        return 1;
    const ForceCountMatch matches(ownEntryId, owner, includeChildSelections);
    const bool isCategory = std::holds_alternative<const CategoryEntry*>(owner.record());

    int64_t count = 0;
    // Points sum the first 'pts' cost of each top-level unit that matches by category or by
    // entry-path suffix; child selections are not looked at. E.g. two matching units costing 90
    // and 110 give 200.
    if (points) {
        for (const auto& selection : force.selections()) {
            const bool match =
                isCategory ? matches.hasCategory(*selection) : endsWith(selection->entryId, ownEntryId);
            if (!match)
                continue;
            for (const auto& cost : selection->costs.value_or(SharedList<Cost>())) {
                if (cost->name == QLatin1String("pts")) {
                    count = NumberUtils::saturatingAdd(count, CostService::readCostValue(cost->value));
                    break;
                }
            }
        }
        return count;
    }
    // Otherwise matching selections add their numbers; with includeChildSelections the walk
    // descends below every selection, matched or not, else only top-level units are looked at. The
    // walk is a std::function so it can call itself.
    const std::function<void(const Selection::Children&)> walk = [&](const Selection::Children& selections) {
        for (const auto& selection : selections) {
            if (matches(*selection))
                count = NumberUtils::saturatingAdd(count, selection->number);
            if (includeChildSelections)
                walk(selection->selections());
        }
    };
    walk(force.selections());
    return count;
}

Selection& ConstraintsService::_findParentSelection(Selection& unit, const QString& ownerId,
                                                    const QStringList& idPath, const QStringList& path,
                                                    bool groupConstraint) {
    // The target is the id path joined with '::'. An entry's own last id is dropped, but a group
    // keeps every id; e.g. ids [u, w, x] for entry x give 'u::w'.
    const QString target =
        (groupConstraint ? idPath : idPath.mid(0, std::max<qsizetype>(idPath.size() - 1, 0)))
            .join(QStringLiteral("::"));
    // First choice: the first selection, depth first from the unit, whose entry path ends with the
    // target.
    if (Selection* found =
            findDepthFirst(unit, [&](const Selection& s) { return s.entryId.endsWith(target); }))
        return *found;

    const auto holdsOwner = [&](const Selection& child) {
        return child.entryId.contains(ownerId) || groupPathContains(child, ownerId);
    };
    // Next, by name: only the first direct child named as the entry's parent (the second-last
    // name, or the only one), not itself the owner, is considered. It is taken when it has an id
    // and a direct child of the owner entry.
    if (!path.isEmpty()) {
        const QString& wanted = path.size() < 2 ? path.last() : path.at(path.size() - 2);
        for (const auto& child : unit.selections()) {
            if (child->name != wanted || lastSegment(child->entryId) == ownerId ||
                (child->entryGroupId && lastSegment(*child->entryGroupId) == ownerId))
                continue;
            if (!child->id.isEmpty() && anyChild(*child, [&](const Selection& grandchild) {
                    return lastSegment(grandchild.entryId) == ownerId;
                }))
                return *child;
            break; // only the first child of that name is considered
        }
    }
    // Then the unit itself, when a direct child holds the owner by entry path or group path and
    // the unit's name is on the path.
    if (anyChild(unit, holdsOwner) && path.contains(unit.name))
        return unit;
    // Then the first selection below the unit, depth first, whose name is on the path and that has
    // a direct child holding the owner; failing all of these, the unit.
    for (const auto& child : unit.selections()) {
        if (Selection* found = findDepthFirst(
                *child, [&](const Selection& s) { return path.contains(s.name) && anyChild(s, holdsOwner); }))
            return *found;
    }
    return unit;
}

// --- The dialog ----------------------------------------------------------------------

void ConstraintsService::showConstraintViolations(const QStringList& messages) const {
    // Nothing is shown for an empty list, but a list holding only unlisted messages still opens a
    // dialog with no items.
    if (messages.isEmpty())
        return;
    DialogRequest request;
    request.title = QStringLiteral("Constraint Violations");
    for (const QString& message : messages) {
        if (isListedViolation(message))
            request.items << message; // the presenter draws each item as a bullet line
    }
    // A single Close action with an empty handler.
    request.actions = {DialogAction{QStringLiteral("Close"), {}}};
    // The dialog runs detached and is not awaited, so this returns at once.
    startDetached(showDialog(std::move(request)), QStringLiteral("Showing the constraint violations"));
}
