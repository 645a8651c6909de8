#pragma once

#include "models/army_list.h"
#include "rules/constraints_service.h"
#include "rules/roster_counts.h"

#include <QHash>
#include <QVarLengthArray>

#include <initializer_list>
#include <optional>

class RulesContext;

// What a recalculation of a roster may skip. For each unit (top-level
// selection) it keeps what the unit's last rules step (its modifier pass and
// hidden-selection removal) and its last validation read outside the unit:
// force-wide counts (the part the other units add), other units' trees,
// the force's detachment, the selected selection. A unit whose step changed
// nothing, and whose reads give what they gave then, would come out of the
// step as it is: the step is skipped. A validation is taken over when the
// unit did not change since and its reads hold. Everything the rules read
// that is not a unit (the roster and its forces, the game system, the
// catalogue, the index) makes every unit new when it changes.
//
// Units are told apart by their address and id; a unit whose tree was
// changed by anyone is found by a fingerprint of the addresses of its
// selections and their records, its texts' characters and its numbers and
// flags (taken after every step and compared at the start of each pass), so
// an edit needs no notice. (A text changed in place, character by
// character, is not seen; the code never does that. Nor is a profile
// characteristic's value set in place: only the rules steps set those, and
// the pass looks at each characteristic's record, not into it, which keeps
// the walk over the units that did not change short.)
//
// A pass may be told which units were edited since the last pass over the
// roster ended (`Pass` with edited units: the controller does so after an
// edit in the option editor, which stays inside one unit). Then only those
// units are fingerprinted at its start, with the units named to the last
// pass, the unit selected when it ended (an edit there that failed before its
// pass), and units that came, moved or changed id; the others keep the
// fingerprint taken when their last step ended, so one edit does not walk
// the whole roster. Every other edit of a roster's units ends in a pass
// that is told nothing (`AppController::updateArmyList`).
//
// During a pass the tracker also keeps the force-wide counts
// (`RosterCounts`), so a condition or constraint reads a count in one look-up
// instead of a walk over the force: the count over every unit but the one in
// its step, plus that unit counted as it stands.
class RecalculationTracker {
public:
    using Kind = RosterCounts::Kind;

    RecalculationTracker();
    ~RecalculationTracker();
    RecalculationTracker(const RecalculationTracker&) = delete;
    RecalculationTracker& operator=(const RecalculationTracker&) = delete;

    // ===== Passes ================================================================

    // One recalculation (or validation) of a roster: on entry the counts and
    // records are brought in line with the roster as it stands. Passes nest;
    // the outermost one decides which roster is followed, and a nested one
    // over that roster only checks what every unit reads (a pipeline of
    // several passes with nothing but rules steps between them fingerprints
    // the units once).
    class Pass {
    public:
        Pass(RecalculationTracker& tracker, const ArmyList& roster, const RulesContext& context,
             quint64 indexGeneration);
        // A pass after an edit that changed nothing of the roster's units
        // but the trees of `editedUnits` (selections anywhere in them) and
        // which units there are: every edit made since the last pass over
        // the roster ended is in those trees. Nested in another pass it is
        // a plain nested pass.
        Pass(RecalculationTracker& tracker, const ArmyList& roster, const RulesContext& context,
             quint64 indexGeneration, std::initializer_list<const Selection*> editedUnits);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        RecalculationTracker& m_tracker;
    };

    enum class StepKind {
        // The unit's modifier pass and hidden-selection removal: its reads are kept.
        Rules,
        // The unit's validation: its reads are kept.
        Validation,
        // Anything else that changes or reads the unit: counts are read, nothing is kept.
        Plain,
    };

    // One unit's step in a pass, during which the unit is counted as it
    // stands. A rules or validation step that ends before `rulesDone` or
    // `validationDone` (an exception) leaves the unit to be done again; a
    // plain step always leaves the unit changed.
    class Step {
    public:
        Step(RecalculationTracker& tracker, Selection& unit, StepKind kind);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        // Whether the tracker follows this unit (else everything is walked as it stands).
        bool tracked() const { return m_tracked; }

    private:
        RecalculationTracker& m_tracker;
        bool m_tracked = false;
    };

    // ===== Decisions =================================================================

    // How many rules steps and validations ran and were skipped (taken
    // over) since the last reset.
    struct Statistics {
        int rulesRun = 0;
        int rulesSkipped = 0;
        int validationsRun = 0;
        int validationsKept = 0;
    };
    const Statistics& statistics() const { return m_statistics; }
    void resetStatistics() { m_statistics = {}; }

    // Whether the unit's rules step may be skipped: its last one (with the
    // same `reassessHidden`) changed nothing, and what it read holds.
    bool rulesCurrent(const Selection& unit, bool reassessHidden) const;
    // Ends the unit's rules step: `changed` says whether the step changed
    // the unit (its state before and after differ).
    void rulesDone(const Selection& unit, bool reassessHidden, bool changed);
    // The violations of the unit's last validation, when they still hold; null otherwise.
    const QList<ConstraintViolation>* validationOf(const Selection& unit) const;
    void validationDone(const Selection& unit, const QList<ConstraintViolation>& violations);

    // Sums over a unit's tree that the roster's totals add up unit by unit:
    // kept with the unit's record while the unit is unchanged, so a total
    // walks only the units that changed.
    enum class UnitValue {
        // The points of the unit's tree.
        Points,
        // The warlords of the unit (its number when it is one, else those below it).
        Warlords,
    };
    // The value as last computed for the unit when the unit has not changed
    // since, else `compute()` (kept for the next time). Outside a followed
    // pass, and for the unit in its step, it is always computed.
    template <typename Compute>
    int64_t unitValue(const Selection& unit, UnitValue which, const Compute& compute) {
        if (const int64_t* kept = keptValue(unit, which))
            return *kept;
        const int64_t value = compute();
        keepValue(unit, which, value);
        return value;
    }

    // The unit was changed outside a rules step (a reset, a user's edit).
    void unitChanged(const Selection& unit);
    // Every unit is new (after a full recalculation, or a failure).
    void forgetAll();

    // A fingerprint of what the rules read of a tree and what they change in
    // it (entry paths, numbers, categories, costs, profiles, hidden flags,
    // children), by value: equal before and after a step when the step
    // changed nothing.
    static quint64 stateOf(const Selection& selection);

    // ===== Reads (during a step) ===============================================

    bool inStep() const { return m_step.unit != nullptr; }
    // The unit in its step, when it belongs to the force (else null).
    Selection* stepUnitIn(const Force& force) const;
    // The count of every unit of the force but the one in its step (as the
    // counts stand), recorded for that step (as the force's total); none when the counts cannot
    // answer (then the caller walks the force, and the step counts as
    // reading everything).
    std::optional<int64_t> otherUnitsCount(Kind kind, const Force& force, const QString& id, bool deep);
    // A selection's tree was read (a unit's other than the stepping one is a dependency).
    void readTree(const Selection* selection);
    // The force was searched, in order, for a selection with this entry path.
    void readEntryPathSearch(const Force& force, const QString& path);
    // The force's first top-level selection named as a detachment was asked for.
    void readDetachment(const Force& force);
    // The selected selection was read.
    void readSelected(const Selection* selected);
    // Every unit of the force was read (walked).
    void readForce(const Force& force);
    // Something of every unit of the roster was read.
    void readEverything();

private:
    struct CountKey {
        Kind kind;
        const Force* force;
        QString id;
        bool deep;
        friend bool operator==(const CountKey&, const CountKey&) = default;
    };
    friend size_t qHash(const CountKey& key, size_t seed) {
        return qHashMulti(seed, int(key.kind), key.force, key.id, key.deep);
    }
    struct Reads {
        // The force's totals (every unit, the reading one as counted then):
        // while the reading unit's result is kept, its own count is what it
        // was, so the others' part holds exactly when the total does.
        QHash<CountKey, int64_t> counts;
        QHash<const Selection*, quint64> units;
        QHash<const Force*, const Selection*> detachments;
        bool everything = false;
        quint64 everythingVersion = 0;
        bool selectedRead = false;
        const Selection* selected = nullptr;
        // Read something the tracker does not follow: never holds.
        bool untracked = false;
    };
    struct KeptValue {
        bool known = false;
        quint64 version = 0;
        int64_t value = 0;
    };
    struct UnitRecord {
        QString id;
        const Force* force = nullptr;
        qsizetype position = -1;
        quint64 fingerprint = 0;
        quint64 version = 0;
        quint64 seenInPass = 0;
        bool rulesKnown = false;
        bool rulesSettled = false;
        bool rulesReassessHidden = false;
        Reads rulesReads;
        bool validationKnown = false;
        quint64 validatedVersion = 0;
        Reads validationReads;
        QList<ConstraintViolation> violations;
        KeptValue values[2];
    };
    // What every unit's rules read besides the units.
    struct Inputs {
        const ArmyList* roster = nullptr;
        const ArmyList* current = nullptr;
        QList<const Force*> forces;
        QStringList forceIds;
        const void* gameSystem = nullptr;
        const void* catalogue = nullptr;
        quint64 indexGeneration = 0;
        QList<const void*> indexLists;
        QList<qsizetype> indexSizes;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    struct StepState {
        Selection* unit = nullptr;
        const Force* force = nullptr;
        StepKind kind = StepKind::Plain;
        bool done = false;
        Reads reads;
    };

    // `edited`: the units edited since the last pass ended, when known (else every unit may be).
    void beginPass(const ArmyList& roster, const RulesContext& context, quint64 indexGeneration,
                   const std::initializer_list<const Selection*>* edited = nullptr);
    static Inputs inputsOf(const ArmyList& roster, const RulesContext& context, quint64 indexGeneration);
    // Brings the records and counts in line with the roster as it stands.
    void follow(const ArmyList& roster, const RulesContext& context, quint64 indexGeneration,
                const std::initializer_list<const Selection*>* edited = nullptr);
    void endPass();
    void synchronise(const ArmyList& roster, const std::initializer_list<const Selection*>* edited);
    void newVersion(UnitRecord& record, const Force& force, const Selection& unit);
    bool holds(const Reads& reads) const;
    const Selection* detachmentOf(const Force& force) const;
    const UnitRecord* recordOf(const Selection* unit) const;
    const int64_t* keptValue(const Selection& unit, UnitValue which) const;
    void keepValue(const Selection& unit, UnitValue which, int64_t value);
    // Whether the force belongs to the roster the pass follows.
    bool follows(const Force& force) const;
    const Selection* topOf(const Selection* selection) const;
    static quint64 fingerprintOf(const Selection& unit);

    using Tops = QVarLengthArray<const Selection*, 4>;

    RosterCounts m_counts;
    // The units named as edited to this pass, and those of the last pass
    // with the unit selected when it ended (see `synchronise`).
    Tops m_passEditedTops;
    Tops m_lastEditedTops;
    QHash<const Selection*, UnitRecord> m_records;
    Inputs m_inputs;
    int m_passDepth = 0;
    bool m_passFollowed = false;
    quint64 m_passNumber = 0;
    const RulesContext* m_context = nullptr;
    // Raised whenever a unit changes, comes, goes or moves.
    quint64 m_everythingVersion = 0;
    quint64 m_lastVersion = 0;
    StepState m_step;
    mutable QHash<const Force*, const Selection*> m_detachments;
    mutable Statistics m_statistics;
};
