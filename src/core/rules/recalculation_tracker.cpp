/*
 * Decides, across recalculation passes over a roster, which per-unit results can be kept. A Pass
 * brackets one recalculation; its outermost start compares the inputs with those of the last pass
 * and drops every record when they differ. It then synchronises one record per top-level unit,
 * giving a fresh version to any unit that is new, moved to another force, or structurally changed.
 * While a Step is open for one unit, the read calls note what its work looked at: other units'
 * versions, force-wide counts, the detachment, the selected selection, or everything. `rulesDone`
 * and `validationDone` store results with those reads, and `rulesCurrent` and `validationOf`
 * replay the reads through `holds` before reusing them.
 */
#include "rules/recalculation_tracker.h"

#include "rules/rules_context.h"

#include <QVarLengthArray>

#include <algorithm>

namespace {

// Folds values into a 64-bit fingerprint (splitmix64 steps).
class Fold {
public:
    void add(quint64 value) {
        // The value is combined with the running state before mixing, so the same values added in
        // another order give another fingerprint.
        quint64 z = m_value ^ value;
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        m_value = z ^ (z >> 31);
    }
    // Folds an object's identity, not its contents: a replaced object changes the fingerprint,
    // while an in-place edit of the same object does not.
    void addAddress(const void* address) { add(quint64(quintptr(address))); }
    // The text by where its characters are (and how many).
    void addPlace(const QString& text) {
        // No characters are read, so this is cheap. Equal text held in a different buffer still
        // counts as a change.
        addAddress(text.constData());
        add(quint64(text.size()));
    }
    // The text by its characters.
    void addText(QStringView text) {
        // The text is hashed with a fixed seed, so equal texts fold alike whatever buffer holds
        // them.
        add(quint64(qHash(text, 0)));
        add(quint64(text.size()));
    }
    quint64 value() const { return m_value; }

private:
    quint64 m_value = 0;
};

// What names a selection and places it in the data: name, entry path,
// entry-group path, hidden flag and categories, each text through `addText`
// (by where it is, or by its characters).
template <typename AddText>
void foldNaming(Fold& fold, const Selection& selection, AddText addText) {
    addText(selection.name);
    addText(selection.entryId);
    // The presence flag is folded before the value, so an absent group id differs from a present
    // but empty one.
    fold.add(selection.entryGroupId.has_value());
    if (selection.entryGroupId)
        addText(*selection.entryGroupId);
    // The optional flag folds to 0 when absent, 1 when false and 2 when true, keeping all three
    // states apart.
    fold.add(selection.isHidden ? 1 + int(*selection.isHidden) : 0);
    fold.add(selection.categories.has_value());
    if (selection.categories) {
        fold.add(quint64(selection.categories->size()));
        for (const Category& category : *selection.categories) {
            fold.add(category.primary);
            addText(category.entryId);
            addText(category.id);
            addText(category.name);
        }
    }
}

// Builds the structural fingerprint of a unit tree. It folds the addresses of the selection, its
// text buffers, costs, profiles, characteristics and rule and constraint lists, together with
// numbers and sizes, for every child. A change made inside an object kept at the same address,
// such as a characteristic's value, does not alter it; `foldState` covers contents.
void foldPlaces(Fold& fold, const Selection& selection) {
    fold.addAddress(&selection);
    fold.add(quint64(selection.number));
    fold.addPlace(selection.id);
    foldNaming(fold, selection, [&fold](const QString& text) { fold.addPlace(text); });
    fold.add(selection.type.has_value());
    if (selection.type)
        fold.addPlace(*selection.type);
    fold.add(selection.costs.has_value());
    if (selection.costs) {
        fold.add(quint64(selection.costs->size()));
        for (const auto& cost : *selection.costs)
            fold.addAddress(cost.get());
    }
    fold.add(selection.profiles.has_value());
    if (selection.profiles) {
        fold.add(quint64(selection.profiles->size()));
        for (const auto& profile : *selection.profiles) {
            fold.addAddress(profile.get());
            if (!profile)
                continue;
            fold.add(quint64(profile->characteristics.size()));
            for (const auto& characteristic : profile->characteristics)
                fold.addAddress(characteristic.get());
        }
    }
    // Folding the size plus one keeps an absent list (0) apart from a present but empty one (1).
    fold.add(selection.rules ? quint64(selection.rules->size()) + 1 : 0);
    fold.addAddress(selection.rules ? selection.rules->constData() : nullptr);
    fold.add(selection.constraints ? quint64(selection.constraints->size()) + 1 : 0);
    fold.addAddress(selection.constraints ? selection.constraints->constData() : nullptr);
    fold.add(selection.hasSelections());
    fold.add(quint64(selection.selections().size()));
    for (const auto& child : selection.selections())
        foldPlaces(fold, *child);
}

// Builds the content fingerprint of a tree, made from numbers, texts by their characters, cost
// values, and profile and characteristic flags. Addresses play no part, so a tree rebuilt with
// equal contents folds to the same value.
void foldState(Fold& fold, const Selection& selection) {
    fold.add(quint64(selection.number));
    foldNaming(fold, selection, [&fold](const QString& text) { fold.addText(text); });
    fold.add(selection.costs.has_value());
    if (selection.costs) {
        fold.add(quint64(selection.costs->size()));
        for (const auto& cost : *selection.costs) {
            // Null entries fold a false flag, so where a null sits in the list still shapes the
            // fingerprint.
            fold.add(cost != nullptr);
            if (!cost)
                continue;
            fold.addText(cost->name);
            fold.addText(cost->typeId);
            fold.addText(cost->value);
        }
    }
    fold.add(selection.profiles.has_value());
    if (selection.profiles) {
        fold.add(quint64(selection.profiles->size()));
        for (const auto& profile : *selection.profiles) {
            fold.add(profile != nullptr);
            if (!profile)
                continue;
            fold.addText(profile->id);
            fold.addText(profile->name);
            fold.add(profile->hidden);
            fold.add(profile->isModified);
            fold.add(quint64(profile->characteristics.size()));
            for (const auto& characteristic : profile->characteristics) {
                fold.add(characteristic != nullptr);
                if (!characteristic)
                    continue;
                fold.addText(characteristic->typeId);
                fold.addText(characteristic->value);
                fold.add(characteristic->isModified);
            }
        }
    }
    fold.add(selection.hasSelections());
    fold.add(quint64(selection.selections().size()));
    for (const auto& child : selection.selections())
        foldState(fold, *child);
}

int64_t wrappingSub(int64_t a, int64_t b) {
    // The subtraction is done in unsigned arithmetic and wraps modulo 2^64, avoiding signed
    // overflow. In range it is ordinary subtraction: 5 minus 7 gives -2.
    return int64_t(uint64_t(a) - uint64_t(b));
}

} // namespace

RecalculationTracker::RecalculationTracker() = default;
RecalculationTracker::~RecalculationTracker() = default;

quint64 RecalculationTracker::stateOf(const Selection& selection) {
    Fold fold;
    foldState(fold, selection);
    return fold.value();
}

// This is the fingerprint stored in each unit record. `synchronise` compares it to notice
// structural change, and `rulesDone` and `unitChanged` refresh it after their own edits.
quint64 RecalculationTracker::fingerprintOf(const Selection& unit) {
    Fold fold;
    foldPlaces(fold, unit);
    return fold.value();
}

// --- Passes ------------------------------------------------------------------------------

RecalculationTracker::Pass::Pass(RecalculationTracker& tracker, const ArmyList& roster,
                                 const RulesContext& context, quint64 indexGeneration)
    : m_tracker(tracker) {
    // The constructor begins the pass and the destructor ends it. Nested passes only raise the
    // depth count.
    m_tracker.beginPass(roster, context, indexGeneration);
}

RecalculationTracker::Pass::Pass(RecalculationTracker& tracker, const ArmyList& roster,
                                 const RulesContext& context, quint64 indexGeneration,
                                 std::initializer_list<const Selection*> editedUnits)
    : m_tracker(tracker) {
    // With edited units named, only those units, plus the ones carried over from the last pass,
    // are fingerprinted again.
    m_tracker.beginPass(roster, context, indexGeneration, &editedUnits);
}

RecalculationTracker::Pass::~Pass() {
    // This runs on every scope exit, including exceptions, so the pass depth stays balanced.
    m_tracker.endPass();
}

void RecalculationTracker::beginPass(const ArmyList& roster, const RulesContext& context,
                                     quint64 indexGeneration,
                                     const std::initializer_list<const Selection*>* edited) {
    // A nested pass ignores its edited units. It only follows again when the outer pass was
    // followed, the roster is the same object and the inputs have changed; a nested pass over
    // another roster does nothing.
    if (m_passDepth++ > 0) {
        // A pass inside another one over the same roster: the units are as
        // the outer pass and its steps left them, but what every unit reads
        // (the index, the catalogue, the forces) may have changed since.
        if (m_passFollowed && &roster == m_inputs.roster &&
            !(inputsOf(roster, context, indexGeneration) == m_inputs))
            follow(roster, context, indexGeneration);
        return;
    }
    follow(roster, context, indexGeneration, edited);
}

RecalculationTracker::Inputs
RecalculationTracker::inputsOf(const ArmyList& roster, const RulesContext& context, quint64 indexGeneration) {
    // Gathers the identity of everything units read: the roster address, each force's pointer and
    // id, the game system, the catalogue, and each index list's data pointer and size. An index
    // edit that keeps both buffer and size is noticed only through `indexGeneration`.
    Inputs inputs;
    inputs.roster = &roster;
    const auto addForces = [&](const ArmyList& list) {
        for (const auto& force : list.forces()) {
            inputs.forces << force.get();
            inputs.forceIds << (force ? force->id : QString());
        }
    };
    addForces(roster);
    inputs.current = &context.currentArmyList();
    // The current list's forces are added only when it is a different object from the roster.
    if (inputs.current != &roster)
        addForces(*inputs.current);
    inputs.gameSystem = context.currentGameSystem.get();
    inputs.catalogue = context.currentCatalogue.get();
    inputs.indexGeneration = indexGeneration;
    const SharedEntryIndex& index = context.index;
    const auto addList = [&](const auto& list) {
        inputs.indexLists << static_cast<const void*>(list.constData());
        inputs.indexSizes << list.size();
    };
    addList(index.sharedSelectionEntries);
    addList(index.sharedSelectionEntryGroups);
    addList(index.selectionEntriesFromLinks);
    addList(index.sharedRules);
    addList(index.sharedProfiles);
    addList(index.sharedInfoGroups);
    addList(index.categoryEntries);
    addList(index.nestedSelectionEntryGroups);
    return inputs;
}

void RecalculationTracker::follow(const ArmyList& roster, const RulesContext& context,
                                  quint64 indexGeneration,
                                  const std::initializer_list<const Selection*>* edited) {
    // The context is kept for the whole pass; `holds` and `endPass` read the selected selection
    // through it.
    m_context = &context;
    Inputs inputs = inputsOf(roster, context, indexGeneration);
    // Any difference in inputs makes every stored result stale: records and counts are cleared,
    // and the everything version rises.
    if (!(inputs == m_inputs)) {
        m_records.clear();
        m_counts.clear();
        ++m_everythingVersion;
        m_inputs = std::move(inputs);
    }
    synchronise(roster, edited);
    // From here, steps can be tracked and `recordOf` answers.
    m_passFollowed = true;
}

void RecalculationTracker::endPass() {
    // Only the outermost pass finishes the work below.
    if (--m_passDepth > 0)
        return;
    // Only compared by address: these units may be gone by the next pass.
    m_lastEditedTops = m_passEditedTops;
    if (m_passFollowed && m_context)
        m_lastEditedTops.append(topOf(m_context->selectedSelection()));
    m_passEditedTops.clear();
    m_passFollowed = false;
    m_context = nullptr;
    // The detachment cache is cleared because forces may change before the next pass.
    m_detachments.clear();
}

void RecalculationTracker::synchronise(const ArmyList& roster,
                                       const std::initializer_list<const Selection*>* edited) {
    // The pass number marks which records are seen now. Records left with an older number are
    // dropped at the end.
    ++m_passNumber;
    m_detachments.clear();
    // With the edited units named, the others are as their last step (or
    // this check) left them: their fingerprints stand. The units named to
    // the last pass, and the one selected when it ended, are looked at too:
    // an edit in the selected unit that failed before its pass is seen.
    Tops editedTops;
    if (edited) {
        for (const Selection* selection : *edited)
            editedTops.append(topOf(selection));
    }
    m_passEditedTops = editedTops;
    // The check also includes the last pass's edited units, but `m_passEditedTops` holds only this
    // pass's. An edited unit is therefore carried into one more pass and no further, apart from
    // the selected one.
    editedTops.append(m_lastEditedTops.constData(), m_lastEditedTops.size());
    const auto mayHaveChanged = [&](const Selection& unit) {
        return !edited || editedTops.contains(&unit);
    };
    for (const auto& force : roster.forces()) {
        if (!force)
            continue;
        const auto& units = force->selections();
        for (qsizetype position = 0; position < qsizetype(units.size()); ++position) {
            const Selection& unit = *units.at(size_t(position));
            auto record = m_records.find(&unit);
            // A record is trusted only when the unit at that address has the same id. A different
            // unit at the same address is treated as new, and its record is replaced.
            const bool known = record != m_records.end() && record->id == unit.id;
            const bool moved = known && (record->force != force.get() || record->position != position);
            const quint64 fingerprint =
                known && !moved && !mayHaveChanged(unit) ? record->fingerprint : fingerprintOf(unit);
            if (!known) {
                UnitRecord fresh;
                fresh.id = unit.id;
                fresh.force = force.get();
                fresh.position = position;
                record = m_records.insert(&unit, std::move(fresh));
                newVersion(*record, *force, unit);
            } else {
                // A unit in another force is counted there: it is done again
                // (its kept reads hold the totals with it where it was).
                const bool otherForce = record->force != force.get();
                // A position change alone raises only the everything version, since which unit
                // comes first can matter to such reads. A change of force also gives a new version
                // and a recount.
                if (otherForce || record->position != position) {
                    ++m_everythingVersion;
                    record->force = force.get();
                    record->position = position;
                }
                // A new version also updates the unit's counts. Clearing `rulesKnown` makes the
                // rules run again for this unit.
                if (otherForce || record->fingerprint != fingerprint) {
                    newVersion(*record, *force, unit);
                    record->rulesKnown = false;
                }
            }
            record->fingerprint = fingerprint;
            record->seenInPass = m_passNumber;
        }
    }
    // Records not seen in this pass belong to units that are gone. Their counts are removed and
    // the everything version rises before the record is erased.
    for (auto record = m_records.begin(); record != m_records.end();) {
        if (record->seenInPass == m_passNumber) {
            ++record;
            continue;
        }
        m_counts.removeUnit(record.key()); // the unit may be gone: its address is only a key
        ++m_everythingVersion;
        record = m_records.erase(record);
    }
}

void RecalculationTracker::newVersion(UnitRecord& record, const Force& force, const Selection& unit) {
    // Versions come from one counter, so a version number is not reused. Each new version also
    // raises the everything version and recounts the unit within its force.
    record.version = ++m_lastVersion;
    ++m_everythingVersion;
    m_counts.setUnit(force, unit);
}

// --- Steps ----------------------------------------------------------------------------------

RecalculationTracker::Step::Step(RecalculationTracker& tracker, Selection& unit, StepKind kind)
    : m_tracker(tracker) {
    // A step is tracked only in a followed pass and only when no other step is open, so an inner
    // step is not tracked. Its unit must also have a record seen in this pass.
    if (!tracker.m_passFollowed || tracker.m_step.unit)
        return;
    const auto record = tracker.m_records.constFind(&unit);
    if (record == tracker.m_records.cend() || record->seenInPass != tracker.m_passNumber)
        return;
    m_tracked = true;
    tracker.m_step = StepState{&unit, record->force, kind, false, {}};
}

RecalculationTracker::Step::~Step() {
    if (!m_tracked)
        return;
    Selection* unit = m_tracker.m_step.unit;
    const bool done = m_tracker.m_step.done;
    const StepKind kind = m_tracker.m_step.kind;
    m_tracker.m_step = {};
    // A plain step, or a rules or validation step that ended without its done call (an early
    // return or an exception), treats the unit as changed. A finished step already updated its
    // record.
    if (kind == StepKind::Plain || !done)
        m_tracker.unitChanged(*unit);
}

// --- Decisions ---------------------------------------------------------------------------------

const RecalculationTracker::UnitRecord* RecalculationTracker::recordOf(const Selection* unit) const {
    const auto record = m_records.constFind(unit);
    // Records that were not seen in this pass, or that are looked up outside a followed pass, are
    // not used.
    if (record == m_records.cend() || record->seenInPass != m_passNumber || !m_passFollowed)
        return nullptr;
    return &*record;
}

bool RecalculationTracker::rulesCurrent(const Selection& unit, bool reassessHidden) const {
    const UnitRecord* record = recordOf(&unit);
    // Rules are skipped only when the last run changed nothing, used the same hidden setting, and
    // everything it read still holds.
    const bool current = record && record->rulesKnown && record->rulesSettled &&
                         record->rulesReassessHidden == reassessHidden && holds(record->rulesReads);
    ++(current ? m_statistics.rulesSkipped : m_statistics.rulesRun);
    return current;
}

void RecalculationTracker::rulesDone(const Selection& unit, bool reassessHidden, bool changed) {
    // Results are stored only from inside a rules step for this same unit; at any other time the
    // call does nothing.
    if (m_step.unit != &unit || m_step.kind != StepKind::Rules)
        return;
    auto record = m_records.find(&unit);
    if (record == m_records.end())
        return;
    // A change gives a new version, so units that read this one run again. It also leaves the
    // rules unsettled, so they run once more. Worked example: run 1 changes the unit, run 2
    // changes nothing and settles it, and later passes skip it.
    if (changed)
        newVersion(*record, *record->force, unit);
    record->rulesKnown = true;
    record->rulesSettled = !changed;
    record->rulesReassessHidden = reassessHidden;
    record->rulesReads = std::move(m_step.reads);
    // The reads are stamped after `newVersion` above has raised the version, so the unit's own
    // change does not invalidate them.
    record->rulesReads.everythingVersion = m_everythingVersion;
    // The fingerprint is refreshed so that the next `synchronise` does not see the rules' own
    // edits as an outside change.
    record->fingerprint = fingerprintOf(unit);
    m_step.reads = {};
    // Marking the step done keeps the step's destructor from treating the unit as changed.
    m_step.done = true;
}

const QList<ConstraintViolation>* RecalculationTracker::validationOf(const Selection& unit) const {
    const UnitRecord* record = recordOf(&unit);
    // A kept validation needs the unit's current version and still-holding reads. The returned
    // pointer refers into the record.
    if (!record || !record->validationKnown || record->validatedVersion != record->version ||
        !holds(record->validationReads)) {
        ++m_statistics.validationsRun;
        return nullptr;
    }
    ++m_statistics.validationsKept;
    return &record->violations;
}

void RecalculationTracker::validationDone(const Selection& unit,
                                          const QList<ConstraintViolation>& violations) {
    if (m_step.unit != &unit || m_step.kind != StepKind::Validation)
        return;
    auto record = m_records.find(&unit);
    if (record == m_records.end())
        return;
    record->validationKnown = true;
    // Validation does not change the unit, so no new version is made; only the version it checked
    // is recorded.
    record->validatedVersion = record->version;
    record->validationReads = std::move(m_step.reads);
    record->validationReads.everythingVersion = m_everythingVersion;
    record->violations = violations;
    m_step.reads = {};
    m_step.done = true;
}

const int64_t* RecalculationTracker::keptValue(const Selection& unit, UnitValue which) const {
    const UnitRecord* record = recordOf(&unit);
    // Nothing is kept or returned for the unit of the open step, because its values may be
    // changing. A kept value depends only on the unit's own version, not on reads.
    if (!record || m_step.unit == &unit)
        return nullptr;
    const KeptValue& kept = record->values[int(which)];
    return kept.known && kept.version == record->version ? &kept.value : nullptr;
}

void RecalculationTracker::keepValue(const Selection& unit, UnitValue which, int64_t value) {
    if (!recordOf(&unit) || m_step.unit == &unit)
        return;
    UnitRecord& record = *m_records.find(&unit);
    record.values[int(which)] = {true, record.version, value};
}

void RecalculationTracker::unitChanged(const Selection& unit) {
    auto record = m_records.find(&unit);
    // A new version, unknown rules and a fresh fingerprint: the unit's results are all redone in
    // this pass or the next.
    if (record == m_records.end() || !record->force)
        return;
    newVersion(*record, *record->force, unit);
    record->rulesKnown = false;
    record->fingerprint = fingerprintOf(unit);
}

// Resets every record, count and input. `m_passFollowed` becomes false, so no record is used until
// a pass follows again; the pass depth is left unchanged.
void RecalculationTracker::forgetAll() {
    m_records.clear();
    m_counts.clear();
    m_inputs = {};
    m_detachments.clear();
    ++m_everythingVersion;
    m_passFollowed = false;
}

bool RecalculationTracker::holds(const Reads& reads) const {
    // The checks run from cheapest to dearest. Untracked reads fail at once, and reads marked
    // everything fail after any raise of the everything version.
    if (reads.untracked)
        return false;
    if (reads.everything && reads.everythingVersion != m_everythingVersion)
        return false;
    if (reads.selectedRead && (!m_context || m_context->selectedSelection() != reads.selected))
        return false;
    // Each force's detachment must still be the same selection that was read.
    for (auto it = reads.detachments.cbegin(); it != reads.detachments.cend(); ++it) {
        if (detachmentOf(*it.key()) != it.value())
            return false;
    }
    // Each unit read must still have a record seen in this pass, with the same version.
    for (auto it = reads.units.cbegin(); it != reads.units.cend(); ++it) {
        const UnitRecord* other = recordOf(it.key());
        if (!other || other->version != it.value())
            return false;
    }
    // The unit is counted as when it read (a unit counted again has a new
    // version, and its kept results are dropped): comparing the totals
    // compares the other units' part without looking through the unit again.
    for (auto it = reads.counts.cbegin(); it != reads.counts.cend(); ++it) {
        const CountKey& key = it.key();
        if (!follows(*key.force) || !m_counts.exact(*key.force))
            return false;
        if (m_counts.total(key.kind, *key.force, key.id, key.deep) != it.value())
            return false;
    }
    return true;
}

// The detachment is the first top-level selection of the force whose name contains "Detachment".
// The result, including null, is cached until the cache is cleared by `synchronise` or `endPass`.
const Selection* RecalculationTracker::detachmentOf(const Force& force) const {
    const auto known = m_detachments.constFind(&force);
    if (known != m_detachments.cend())
        return *known;
    const Selection* found = nullptr;
    for (const auto& selection : force.selections()) {
        if (selection->name.contains(QLatin1String("Detachment"))) {
            found = selection.get();
            break;
        }
    }
    m_detachments.insert(&force, found);
    return found;
}

// --- Reads -----------------------------------------------------------------------------------------

bool RecalculationTracker::follows(const Force& force) const {
    // Only the pass roster's own forces, compared by pointer, are followed; forces of a separate
    // current list are not.
    if (!m_passFollowed || !m_inputs.roster)
        return false;
    const auto& forces = m_inputs.roster->forces();
    return std::any_of(forces.cbegin(), forces.cend(),
                       [&](const auto& held) { return held.get() == &force; });
}

Selection* RecalculationTracker::stepUnitIn(const Force& force) const {
    // The step's unit is returned only when it belongs to the given force.
    return m_step.unit && m_step.force == &force ? m_step.unit : nullptr;
}

const Selection* RecalculationTracker::topOf(const Selection* selection) const {
    // Climbs through `parent()` to the root. A null selection stays null.
    while (selection && selection->parent())
        selection = selection->parent();
    return selection;
}

// Returns the force-wide count minus the step unit's own part, so the caller adds the unit's live
// count. Worked example: a total of 5, with 2 counted for the step unit at its last version,
// returns 3. Without a step, or for a force that is not exactly counted, it returns none.
std::optional<int64_t> RecalculationTracker::otherUnitsCount(Kind kind, const Force& force, const QString& id,
                                                             bool deep) {
    if (!m_step.unit)
        return std::nullopt;
    if (!follows(force) || !m_counts.exact(force)) {
        // The caller walks the force: that reads every unit of it.
        readForce(force);
        return std::nullopt;
    }
    const int64_t total = m_counts.total(kind, force, id, deep);
    // The full total is recorded, not the difference, because `holds` compares totals.
    if (m_step.kind != StepKind::Plain)
        m_step.reads.counts.insert(CountKey{kind, &force, id, deep}, total);
    if (m_step.force != &force)
        return total;
    // The step unit is subtracted only when it belongs to this force; for any other force the full
    // total is returned.
    return wrappingSub(total, m_counts.ofUnit(kind, *m_step.unit, id, deep));
}

void RecalculationTracker::readTree(const Selection* selection) {
    if (!m_step.unit || !selection || m_step.kind == StepKind::Plain)
        return;
    const Selection* top = topOf(selection);
    // Reading the step's own unit records nothing.
    if (top == m_step.unit)
        return;
    if (const UnitRecord* record = recordOf(top)) {
        m_step.reads.units.insert(top, record->version);
        return;
    }
    // A stand-in made for one check (no id, in no roster) holds nothing of the roster.
    if (top->id.isEmpty())
        return;
    // A tree outside every tracked unit makes the result impossible to reuse.
    m_step.reads.untracked = true;
}

void RecalculationTracker::readEntryPathSearch(const Force& force, const QString& path) {
    if (!m_step.unit || m_step.kind == StepKind::Plain)
        return;
    // When no other unit holds the path, only the count recorded in `otherUnitsCount` stands.
    // Another unit gaining such a selection then changes the total, and `holds` fails.
    const std::optional<int64_t> others = otherUnitsCount(Kind::SelectionsWithPath, force, path, true);
    // Found in another unit: which one comes first depends on every unit.
    if (others && *others != 0)
        readEverything();
}

void RecalculationTracker::readDetachment(const Force& force) {
    if (!m_step.unit || m_step.kind == StepKind::Plain)
        return;
    if (!follows(force)) {
        // The detachment of a force outside the roster cannot be checked later, so the reads
        // become untracked.
        m_step.reads.untracked = true;
        return;
    }
    m_step.reads.detachments.insert(&force, detachmentOf(force));
}

void RecalculationTracker::readSelected(const Selection* selected) {
    if (!m_step.unit || m_step.kind == StepKind::Plain)
        return;
    // The selected selection is recorded, and so is the unit that contains it.
    m_step.reads.selectedRead = true;
    m_step.reads.selected = selected;
    readTree(selected);
}

void RecalculationTracker::readForce(const Force& force) {
    if (!m_step.unit || m_step.kind == StepKind::Plain)
        return;
    // Walking a followed force depends on every unit, so the read is marked everything; a force
    // outside the roster makes the reads untracked.
    if (follows(force))
        m_step.reads.everything = true;
    else
        m_step.reads.untracked = true;
}

void RecalculationTracker::readEverything() {
    if (!m_step.unit || m_step.kind == StepKind::Plain)
        return;
    // Any later raise of the everything version invalidates this step's results.
    m_step.reads.everything = true;
}
