#pragma once

#include "rules/link_target.h"
#include "rules/rules_context.h"
#include "rules/rules_subject.h"
#include "rules/selection_building.h"

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class RecalculationTracker;
class RosterRollback;

// Options of the list count (named flags of `RulesEngine::countMatchingSelections`).
struct RulesCountOptions {
    // Match the child id against the last segment of a path only (else
    // against every segment).
    bool countLastIdSectionOnly = false;
    // Count the whole subtree of every item.
    bool includeChildSelections = true;
    // Count the items' direct children (one level) even without
    // `includeChildSelections`.
    bool includeOneChildLevel = false;
};

// Options of condition evaluation (named flags of `RulesEngine::evaluateModifier`).
struct RulesEvaluationOptions {
    // Selection counts match child ids against the last path segment only.
    bool countLastIdSectionOnly = false;
    // Every numeric "selections" condition counts models.
    bool modelsOnly = false;
};

// One profile-targeting modifier applied to one selection in a modifier pass:
// the selection object (not its id text, which two models of one entry
// share), the modifier's type, field, value and affects text.
struct ProcessedModifierKey {
    const Selection* selection = nullptr;
    QString type;
    QString field;
    QString value;
    QString affects;
    friend bool operator==(const ProcessedModifierKey&, const ProcessedModifierKey&) = default;
};
inline size_t qHash(const ProcessedModifierKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.selection, key.type, key.field, key.value, key.affects);
}
using ProcessedModifiers = QSet<ProcessedModifierKey>;

// Options of the modifier pass (named options of `RulesEngine::handleModifiers`).
struct ModifierPassOptions {
    // The selection entry groups of the parent's catalogue entry (none for a unit).
    const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups = nullptr;
    // The profile modifiers applied so far in this pass; a new set when null.
    ProcessedModifiers* processedModifiers = nullptr;
    // Whether profile-targeting modifiers are applied.
    bool rebuild = false;
    // The unit the selection belongs to; the selection itself when null.
    Selection* topLevelSelection = nullptr;
};

// Options of entry-link resolution (named flags of
// `RulesEngine::getSelectionEntryFromEntryLink`).
struct RulesLinkOptions {
    // Take a shared group when no shared entry has the target id.
    bool allowGroups = false;
    // Look among the shared groups only.
    bool groupOnly = false;
};

// The roster rules engine: counting in scopes, condition evaluation, modifier
// flattening and repeats, the modifier pass, profile modifiers and points;
// the shared-entry index, entry-link resolution, the hidden check, the
// catalogue-state reset and the add limits.
//
// The engine works on one `RulesContext` (the current roster, the selected
// selection, the loaded game data and the shared-entry index) and on the
// selection trees it is given; it reads and changes state only through them,
// runs synchronously, reports nothing to the user and only logs. The
// application controller owns a context and an engine over it; tests build
// both directly.
//
// A top-level selection ("the unit") is passed as a pointer: null stands for
// the empty selection of a caller that has no unit. A selection is "missing"
// when it is null or its id is empty; look-ups that find nothing answer null
// (the default selection "Default Selection" of the parent look-up is null too).
//
// The class is split by concern: each section below says which file
// implements it.
struct GroupFilling;

// What a parent look-up read beyond the unit it was asked within.
struct ParentLookupReads {
    // The force's selections were searched for this entry path (empty when not).
    QString searchedEntryPath;
    bool searchedForce = false;
    // The force's first selection named as a detachment was taken.
    bool detachment = false;
};

class RulesEngine {
public:
    explicit RulesEngine(RulesContext& context);
    ~RulesEngine();
    RulesEngine(const RulesEngine&) = delete;
    RulesEngine& operator=(const RulesEngine&) = delete;

    RulesContext& context() const { return m_context; }

    // What the recalculations of the roster read and may skip, and the
    // force-wide counts during a pass (rules/recalculation_tracker.h).
    RecalculationTracker& recalculationTracker() const { return *m_tracker; }
    // Raised by every rebuild of the shared-entry index.
    quint64 indexGeneration() const { return m_indexGeneration; }

    // The points cost type of the game data.
    static constexpr QLatin1String kPointsField{"51b2-306e-1021-d207"};
    // The child id that counts models like the child id "model".
    static constexpr QLatin1String kModelChildId{"6fc8-d787-7895-ec66"};

    static bool isMissing(const Selection* selection) { return !selection || selection->id.isEmpty(); }

    // ===== Counting and parent look-up (rules_engine_counting.cpp) ===========

    using CountOptions = RulesCountOptions;

    // The list count: the number of each selection matching the child id,
    // plus 1 per category of the child id (not times the number), with the
    // children as the options say.
    static int64_t countMatchingSelections(const Selection::Children& items, const QString& childId,
                                           const CountOptions& options = {});
    // The list count of the one-element list [item].
    static int64_t countMatchingSelections(const Selection& item, const QString& childId,
                                           const CountOptions& options = {});
    // The list count of categories: 1 per category of the child id.
    static int64_t countMatchingSelections(const QList<Category>& items, const QString& childId);

    // The selection count of a condition or repeat: selections matching the
    // child id in the scope, seen from the entry within the top-level selection.
    int64_t _countMatchingSelections(const RulesSubject& entry, const QString& scope, const QString& childId,
                                     bool includeChildSelections, Selection* topLevelSelection,
                                     bool countLastIdSectionOnly = false) const;
    // The model count of a condition or repeat in the scope.
    int64_t _countModelsWithScope(const RulesSubject& entry, const QString& scope,
                                  Selection* topLevelSelection, bool includeChildSelections) const;
    // The models of an object: its own number when it is a model, plus its
    // direct children (its whole subtree with `includeChildSelections`).
    // A catalogue record is not in the roster and counts 0.
    static int64_t _countModels(const RulesSubject& object, bool includeChildSelections,
                                bool isFirstLevel = true);
    // The selection itself or the first below it (depth first) whose entry
    // path ends in the scope; null when none.
    static Selection* _findSelectionWithScope(Selection* selection, const QString& scope);
    // The parent selection of a selection or catalogue entry/group within the
    // top-level selection and the list (the first force's top-level
    // selections). Falls back on the first "Detachment" selection of the list
    // or the top-level selection; null for the default selection.
    static Selection* getParentSelection(const RulesSubject& entry, const Selection::Children& selections,
                                         Selection* topLevelSelection);
    // The same, telling what it read beyond the top-level selection (when
    // `reads` is given).
    static Selection* lookUpParentSelection(const RulesSubject& entry, const Selection::Children& selections,
                                            Selection* topLevelSelection, ParentLookupReads* reads);

    // The first force of the current roster (null without forces) and its
    // top-level selections (empty without forces).
    const Force* firstForce() const;
    const Selection::Children& firstForceSelections() const;

    // ===== Condition evaluation (rules_engine_conditions.cpp) ================

    using EvaluationOptions = RulesEvaluationOptions;

    // Whether the modifier's conditions and condition groups all hold for the
    // entry within the top-level selection. Repeats are not counted here.
    bool evaluateModifier(const Modifier& modifier, const RulesSubject& entry, Selection* topLevelSelection,
                          const EvaluationOptions& options = {}) const;
    bool _evaluateConditionGroup(const ConditionGroup& group, const RulesSubject& entry,
                                 Selection* topLevelSelection, bool countLastIdSectionOnly,
                                 bool modelsOnly = false) const;
    bool _evaluateCondition(const Condition& condition, const RulesSubject& entry,
                            Selection* topLevelSelection, bool countLastIdSectionOnly, bool modelsOnly) const;
    bool _evaluateSelectionsCondition(const Condition& condition, const RulesSubject& entry,
                                      Selection* topLevelSelection, bool countLastIdSectionOnly,
                                      bool modelsOnly) const;
    bool _evaluateForcesCondition(const Condition& condition) const;
    bool _evaluateInstanceCondition(const Condition& condition, const RulesSubject& entry,
                                    Selection* topLevelSelection) const;
    static bool _compareValues(int64_t count, int64_t value, const QString& type);
    static bool _isNumericComparisonType(const QString& type);
    static bool _isInstanceCheckType(const QString& type);

    // ===== Modifier flattening and repeats (rules_engine_flattening.cpp) =====

    // The owner's modifiers, then a copy of each member of its modifier groups
    // of type "and" (or without a type) carrying the group's conditions and
    // condition groups after its own, repeats kept. Other groups contribute
    // nothing; nested modifier groups are not read.
    static SharedList<Modifier> processModifiers(const SharedList<Modifier>& modifiers,
                                                 const SharedList<ModifierGroup>& modifierGroups);
    // How many times the modifier's repeats apply around the subject: the sum
    // over its repeats of count / value (rounded down, or up with roundUp); a
    // repeat whose value is 0 or less adds 0. Selections are counted by last
    // path segment, below the scope's selection as far as the repeat's
    // includeChildSelections says. `topLevelSelection` defaults to the subject.
    int64_t evaluateRepeat(const Modifier& modifier, const RulesSubject& subject,
                           std::optional<Selection*> topLevelSelection = std::nullopt) const;
    // The group's conditions, then those of its nested groups, depth first.
    static SharedList<Condition> getAllConditionsFromGroup(const ConditionGroup& group);

    // ===== Profile modifiers of catalogue profiles (rules_engine_profiles.cpp)

    // Applies the catalogue profile's own modifiers that hold to the
    // selection's copy of that profile (the copy with the same id).
    void handleProfileModifiers(Selection& selection, const Profile& profile,
                                Selection* topLevelSelection) const;
    static bool _doesModifierAffectProfile(const Modifier& modifier, const Profile& profile);
    // A "set" modifier sets the characteristic whose type id is the field;
    // nothing else changes anything here.
    static void applyProfileModifierEffect(Profile& target, const Modifier& modifier);

    // ===== The modifier pass (rules_engine_modifiers.cpp) ====================

    // Brings the selection and its descendants in line with the modifiers of
    // their catalogue entries: hides, sets or raises points, adds categories,
    // makes one primary and, with `rebuild`, changes profiles. Points start
    // from the entry's own cost on every pass; "set" replaces, "increment" and
    // "decrement" add or subtract value x max(1, repeat count) in list order.
    // Entries of the shared-entry index already hold their flattened
    // modifiers; an entry found below a shared entry is flattened here.
    void handleModifiers(Selection& selection, const ModifierPassOptions& options = {});
    // Applies one modifier to the selection (`times` multiplies point
    // increments and decrements). `entry` is the selection's catalogue entry;
    // when null it is looked up among the shared entries.
    void _applyModifierEffect(Selection& selection, const Modifier& modifier,
                              const SelectionEntry* entry = nullptr, int64_t times = 1);
    // Applies a modifier whose repeats counted `count` (at least 1): points
    // change `count` times the value; every other effect is a set.
    void _applyModifierWithRepeats(Selection& selection, const Modifier& modifier, int64_t count,
                                   const SelectionEntry* entry = nullptr);
    void handleSetPrimaryModifier(Selection& selection, const Modifier& modifier,
                                  const GameSystem* gameSystem) const;
    static void handlePointsModifier(Selection& selection, const Modifier& modifier,
                                     const SelectionEntry& entry, int64_t times = 1);
    void handleAddCategoryModifier(Selection& selection, const Modifier& modifier) const;
    // Sets the selection's first points cost (when it has one) to the entry's
    // first points cost, "0" when the entry has none.
    static void resetToDefaultCost(const SelectionEntry& entry, Selection& selection);
    // Whether a modifier's affects text names profiles ("profiles." at the
    // start or ".profiles." inside).
    static bool isProfileTargeting(const Modifier& modifier);

    // ===== Points (rules_engine.cpp) ==========================================

    // The points of the selection and its subtree (CostService).
    int64_t calculateSelectionCost(const Selection& selection) const;

    // ===== Index, entry links, hidden check, catalogue-state reset, ==========
    // ===== add limits (rules_engine_<concern>.cpp of their own) ===============

    // ===== Shared-entry index (rules_engine_index.cpp) ========================

    // Rebuilds the seven index fields from the context's current game
    // system, catalogue and libraries (each may be absent). Synchronous;
    // writes "Populating shared selection entries and groups" to the console.
    // Rebuilds only when something it reads changed (the loaded records, the
    // index's lists, or an answer of a roster-dependent hidden check).
    void populateSharedSelectionEntries();
    // The first target with the link's target id, as a root entry: a copy
    // carrying the link's id as `entryLinkid`, the target's flattened
    // modifiers then the link's, and the link's category links, constraints,
    // entry links, costs and profiles after the target's. The placeholder
    // entry when no target has that id.
    static Shared<SelectionEntry>
    populateSelectionEntryFromEntryLink(const EntryLink& link, const SharedList<SelectionEntry>& targets);
    // Invulnerable-save profiles named after the save value in their
    // description; the entry itself when no profile changes.
    static Shared<SelectionEntry> formatInvulnerableSaves(const Shared<SelectionEntry>& entry);
    // A missing link target: empty id, "Default Entry", hidden, no lists.
    static Shared<SelectionEntry> placeholderEntry();
    static Shared<SelectionEntryGroup> placeholderGroup();
    // An entry's category links followed by a link's; when the link brings a
    // primary one, the entry's own are made not primary first.
    static std::optional<SharedList<CategoryLink>>
    mergeCategoryLinks(const std::optional<SharedList<CategoryLink>>& own,
                       const SharedList<CategoryLink>& fromLink);

    // ===== Profile resolution (rules_engine_profile_resolution.cpp) ============

    // The entry made self-contained against the index's shared profiles,
    // info groups and rules: its own, linked and grouped profiles (the first
    // of each id, modifier groups flattened), its own and linked rules (no
    // "Leader", the first of each name), its child entries resolved alike.
    // `rosterDependent`, when given, tells whether a hidden check with
    // conditions took part (the answer may differ for another roster);
    // `rosterAnswers`, when given, receives the answers of those checks in
    // order (equal answers give an equal resolution).
    Shared<SelectionEntry> resolveProfiles(const Shared<SelectionEntry>& entry, bool* rosterDependent = nullptr,
                                           QList<bool>* rosterAnswers = nullptr) const;
    // The group with its entries and child groups resolved.
    Shared<SelectionEntryGroup> resolveProfiles(const Shared<SelectionEntryGroup>& group) const;

    // ===== Hidden-entry check (rules_engine_hidden.cpp) ========================

    // Whether a selection entry, entry group, profile, rule, info link or
    // info group is hidden for the unit once its "set hidden" modifiers are
    // evaluated (the last that holds decides). Anything else, and a record
    // named "Detachment" or "Detachments", is not hidden.
    bool isEntryHidden(const RulesSubject& record, Selection* topLevelSelection = nullptr) const;

    // ===== Hidden-selection assessment (rules_engine_hidden_selections.cpp) ===

    // Removes from the unit's tree every selection below it that is hidden
    // now: marked hidden, its entry hidden (an entry of its group when its
    // id is no shared entry), any parent entry of its path hidden, or its
    // entry group hidden, each checked for the unit. Children are assessed
    // before their parents; the unit itself always stays. An entry or group
    // that is not found counts as not hidden.
    void assessHidden(Selection& topLevelSelection) const;

    // ===== Unit creation (rules_engine_unit_creation.cpp) =======================

    // A new unit of the (resolved) entry: a fresh id, the entry path "<link
    // id>::<entry id>" (the link it was reached through, empty without one),
    // number 1, the entry's categories, profiles and rules that are not
    // hidden, costs (absent without any), constraints, info links and
    // publication, and an empty child list.
    std::unique_ptr<Selection> newUnitFromEntry(const SelectionEntry& entry) const;
    // The children the game data gives a new unit: the child entries from
    // the last to the first (as many as their minimum, else a maximum of up
    // to 3, else one; never "Blackstone Fragments"), the entry links from the
    // first to the last (groups filled with their defaults; entries that are
    // hidden, cost points or name a warlord, character, unaligned forces or
    // fortifications or legends left out; a parent minimum times the unit's
    // number), then the groups from the last to the first; last, the groups
    // of the unit's children (found below the entry) that are still short of
    // their minimum (`groupShortOfMinimum`) are filled again, the whole unit
    // standing.
    void addUnitDefaultChildren(Selection& unit, const SelectionEntry& entry) const;
    // Whether the group (not hidden for the unit) has a "selections" minimum
    // scoped to the parent, after its modifiers, that the receiver's
    // children added through it do not meet.
    bool groupShortOfMinimum(Selection& receiver, const SelectionEntryGroup& group, Selection& unit) const;
    // Costs equal in name, type and value reduced to the first of them.
    static void reduceDuplicateCosts(Selection& unit);

    // ===== Roster recalculation (rules_engine_recalculation.cpp) ================

    // The unit's modifiers applied again, after a reset of the whole unit to
    // its catalogue state with `rebuild` (which also applies profile changes).
    void updateUnitRules(Selection& unit, bool rebuild);
    // Every unit of the roster: with `recalculate` reset and rebuilt, else
    // its modifiers applied again (only with a catalogue and game system
    // loaded); with `reassessHidden` hidden selections removed after.
    // Without `recalculate`, a unit whose last pass changed nothing and
    // whose conditions read what they read then is left as it is (the pass
    // would give it again); the recalculation tracker keeps what each unit
    // read. Each unit is handed to the rollback, when given, before it changes.
    void applyRosterRules(ArmyList& armyList, bool recalculate, bool reassessHidden,
                          RosterRollback* rollback = nullptr);
    // The points of every unit of every force.
    int64_t rosterPoints(const ArmyList& armyList) const;

    // ===== Entry-link resolution (rules_engine_links.cpp) =======================

    using LinkOptions = RulesLinkOptions;
    // What the link stands for: the index's own record when the link adds
    // nothing, else a copy with the link's modifiers, constraints, category
    // links and nested links merged in (and renamed by the first
    // unconditional "set name"); a placeholder with an empty id when the
    // target is missing.
    LinkTarget getSelectionEntryFromEntryLink(const EntryLink& link, const LinkOptions& options = {}) const;

    // ===== Catalogue-state reset (rules_engine_reset.cpp) ========================

    // Gives the selection and its subtree the profiles (not hidden, fresh
    // copies), costs (one per type id), categories and hidden flag of their
    // catalogue entries. A selection whose entry is not found keeps its
    // whole subtree as it is.
    void _resetSelectionToCatalogState(Selection& selection) const;
    // Gives the selection and its subtree the categories and hidden flag of
    // their catalogue entries only, so that a modifier pass adds just the
    // categories, primary category and hides whose conditions hold now (an
    // effect whose condition stopped holding goes). Quiet: a selection
    // whose entry is not found keeps its subtree as it is.
    void resetModifierEffects(Selection& selection, const Selection* parent = nullptr,
                              const Shared<SelectionEntry>& parentEntry = nullptr) const;
    // The entry with that id below the unit's entry (the second segment of
    // the selection's entry path); null when either is not found.
    Shared<SelectionEntry> _findSelectionEntryWithFallback(const Selection& selection,
                                                           const QString& entryId) const;
    // Depth first below the entry: child entries, the entries of its groups
    // and of their child groups (entry links are not followed); null when none.
    Shared<SelectionEntry> _findChildEntryRecursively(const SelectionEntry& entry, const QString& id) const;

    // ===== Add limits (rules_engine_add_limits.cpp) ==============================

    // How many of the entry may still be added under the receiver, between 0
    // and the desired number: its "max" constraints (and those of linked
    // entries that carry a parent-scope minimum) scoped to the receiver, the
    // context selection, "unit", "root-entry" or (with a group id) "parent",
    // less what stands there already; its "add error" modifiers (and the
    // top-level entry's about required or the receiver's ids); and a "set
    // hidden" that a count already triggers. An unlimited (negative) maximum
    // does not limit.
    int64_t getMaxAllowedToAdd(Selection& receiver, const SelectionEntry& entry, int64_t desiredNumber,
                               Selection* contextSelection, const SelectionEntry* topLevelSelectionEntry,
                               int64_t parentNumber = 1,
                               const std::optional<QString>& selectionEntryGroupId = std::nullopt) const;
    // The quantity lowered so that the owner's "add error" modifiers stay
    // unfulfilled, counting in the given selections: a holding "and" group
    // caps it at 1; plain conditions cap it at what their comparison
    // allows. May be 0 or negative; a quantity below 1 comes back unchanged.
    // (`selection` is the one the adjustment is asked on; it is not read.)
    int64_t applyErrorModifierAdjustment(const Selection& selection, int64_t quantity,
                                         const RulesSubject& owner, const Selection::Children& selections,
                                         const QString& context) const;

    // ===== Defaults that break a maximum (rules_engine_maximum_check.cpp) ======

    // The "selections" maximums counted within the unit, and the error
    // modifiers, that fail now for the receiver, one "<owner id>/<constraint
    // id>" (or "<owner id>/error<message>") each: of the members of the scope
    // (a selection entry: its child entries, linked entries and groups; an
    // entry group: the group itself and its members), each owner checked as
    // the validation checks it, the receiver as parent. The selections being
    // built stand in the tree while it is checked.
    QStringList failingMaximums(Selection& receiver, const RulesSubject& scope, SelectionBuild& build) const;
    // The "selections" minimums scoped to the parent of the members of the
    // entry (child entries, linked entries, groups; hidden ones left out)
    // that the selection just added from it does not meet, one
    // "<owner id>/<constraint id>" each: what it must hold and could not get.
    QStringList missingRequirements(Selection& added, const SelectionEntry& entry,
                                    SelectionBuild& build) const;
    // Runs `add`, which may append one child of the entry to the receiver;
    // when it did and a maximum or an error of the scope fails now that did
    // not before, or the child lacks what it must hold
    // (`missingRequirements`), the child is taken out again: an option the
    // building takes of its own accord that a modifier forbids once it is
    // there, that breaks its own maximum, or that cannot be completed. True
    // when a child was added and kept.
    bool addKeepingMaximums(Selection& receiver, const RulesSubject& scope, SelectionBuild& build,
                            const SelectionEntry& entry, const std::function<void()>& add) const;

    // The modifiers a record carries (none for a roster selection); for a
    // selection entry or entry group with modifier groups, flattened with
    // them (`processModifiers`), as the index holds its shared entries.
    static SharedList<Modifier> modifiersOf(const RulesSubject& record);

    // ===== Selection building (rules_engine_selection_building.cpp) =============

    // Adds the entry as one child selection at the end of the receiver's
    // children and fills it with its defaults: its child entries and linked
    // entries (each once per parent, or as many as a parent-scoped minimum
    // asks), linked groups and groups (`addDefaultSelectionsInGroup`). While
    // the child is built, a provisional copy without children stands in the
    // receiver's list (conditions and counts see it); it is removed again
    // however the call ends. A number below 1, a warlord entry without
    // `warlordAllowed` and an entry named "Default Entry" add nothing.
    // `build` carries the guards of an enclosing building call (null: fresh).
    void addSelectionToSelection(Selection& receiver, const SelectionEntry& entry,
                                 const AddSelectionOptions& options = {}, SelectionBuild* build = nullptr) const;
    // A new selection with the entry's fields (categories, profiles and rules
    // not hidden, costs, constraints, info links, publication), no children
    // list yet.
    std::unique_ptr<Selection> newSelectionFromEntry(const SelectionEntry& entry, const QString& id,
                                                     const QString& entryPath, int64_t number) const;

    // ===== Group defaults (rules_engine_group_defaults.cpp, ======================
    // ===== rules_engine_group_passes.cpp, rules_engine_group_steps.cpp) ==========

    // Fills the group's default selections under the receiver so that its
    // minimum is met without breaking a maximum: entries with a minimum per
    // parent, the nested groups' minimums, the direct entries up to the
    // group's minimum, free optional wargear, and the group's default entry.
    // `contextSelection` holds the receiver (the receiver itself for a unit).
    void addDefaultSelectionsInGroup(Selection& receiver, const SelectionEntryGroup& group,
                                     Selection& contextSelection, const GroupDefaultsOptions& options = {},
                                     SelectionBuild* build = nullptr) const;
    // The two passes over the nested groups that spend the group's remaining
    // minimum on their entries (by their minimums, then by their maximums).
    void addNestedGroupDefaults(GroupFilling& filling, const SharedList<SelectionEntryGroup>& nestedGroups) const;

    // Local steps of one filling (group_filling.h holds its state):
    // a new child for the entry, or the existing child of the entry (added
    // directly or through any link) topped up; the filling's models-added
    // count grows by the value.
    // With `optional` (an entry the filling chooses of its own accord: a
    // direct entry, free wargear, the default entry), a new child that breaks
    // a maximum of the group is taken back (`addKeepingMaximums`) and
    // counts nothing.
    void addOrUpdateSelection(GroupFilling& filling, const Shared<SelectionEntry>& entry, int64_t value,
                              const QString& entryLinkId = {}, const QString& groupId = {},
                              bool optional = false) const;
    // A model selection that grew by the value: each ungrouped child and the
    // first child of each option group grow by it too.
    static void updateChildSelections(Selection& selection, const SelectionEntry& entry, int64_t value);
    // Free optional wargear (no model, not hidden, no cost above 0), entries
    // without "drone" first, then the drones by rank, each up to the maximum
    // the data states: the entry's own (times the parent number) and the
    // group's (`maximum`, none when the group states none). An entry without
    // a stated maximum in a group without one is not added.
    void addMaxOptionalWargear(GroupFilling& filling, const SelectionEntryGroup& group,
                               std::optional<int64_t> maximum, int64_t current,
                               QStringList skippedEntryIds) const;
    // The minimum's value less the number of the receiver's child of the
    // entry (added directly or through a link), never below 0.
    static int64_t calculateModelsNeededToMin(const Selection& receiver, const SelectionEntry& entry,
                                              const QString& parentGroupId, const SelectionEntryGroup& group,
                                              const Constraint& minimum);
    // The add limits' counter: the numbers of the selections at any depth
    // whose entry path ends with the entry id; with a target group, the
    // selections of the given list (the first level only) must have it in
    // their entry-group path. (The group filling's counter is
    // `GroupFilling::countSelectionsRecursively`.)
    static int64_t countSelectionsRecursively(const Selection::Children& selections, const QString& entryId,
                                              const std::optional<QString>& targetGroupId = std::nullopt);

private:
    // Whether the index built last from this cache would be built again as it is.
    bool indexIsCurrent(IndexBuildCache& cache) const;

    // Restores costs, categories and hidden flags of the subtree and lists the
    // selections whose profiles are to be restored after that.
    // `parent` is the selection's parent and `parentEntry` its entry (null for a unit).
    void resetSubtreeExceptProfiles(Selection& selection,
                                    std::vector<std::pair<Selection*, Shared<SelectionEntry>>>& withProfiles,
                                    const Selection* parent = nullptr,
                                    const Shared<SelectionEntry>& parentEntry = nullptr) const;
    // The entry link a child selection was made through: its entry path names
    // a link between the parent's path and its own entry id. Looked up among
    // the parent entry's links and those of the selection's group; null when
    // the path names none or it is not found.
    const EntryLink* linkOfSelection(const Selection& selection, const Selection& parent,
                                     const Shared<SelectionEntry>& parentEntry) const;
    // The categories a selection has from its entry (and the link it was made through).
    QList<Category> entryCategories(const Selection& selection, const SelectionEntry& entry,
                                    const Selection* parent, const Shared<SelectionEntry>& parentEntry) const;

    // The list count over the first force (see rules_engine_counting.cpp).
    int64_t firstForceCount(const QString& childId, bool deep) const;
    // The parent look-up within the current roster's first force, with what
    // it read beyond the unit told to the recalculation tracker.
    Selection* parentInRoster(const RulesSubject& entry, Selection* topLevelSelection) const;
    // The selected selection, read where a count has no unit.
    Selection* selectedForCount() const;

    RulesContext& m_context;
    std::unique_ptr<RecalculationTracker> m_tracker;
    quint64 m_indexGeneration = 0;
};
