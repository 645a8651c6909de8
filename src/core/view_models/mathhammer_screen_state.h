#pragma once

#include "models/calculator_results.h"
#include "models/common_models.h"
#include "models/target_profile.h"
#include "utils/ordered_map.h"
#include "view_models/mathhammer_hand_over.h"
#include "view_models/monte_carlo_view.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

// The combat calculator's state without widgets: the fields the calculator
// screen keeps, and the operations every section reads them through — the
// target list, the characteristic look-up, the weapon-mode grouping and the
// expected-value calculation (attacks, hits, wounds, saves, damage, models
// killed). The screen only shows what this computes.
//
// Sources, by concern:
//   mathhammer_screen_state.cpp            look-up, profile key, weapon type, grouping
//   mathhammer_screen_state_targets.cpp    built-in and custom targets
//   mathhammer_screen_state_hits.cpp       keywords, dice values, attacks, hits, wounds, saves
//   mathhammer_screen_state_damage.cpp     damage distributions, damage and models killed
//   mathhammer_screen_state_breakdown.cpp  one row per weapon against one target
//   mathhammer_screen_state_edits.cpp      validating and keeping characteristic edits
//   mathhammer_screen_state_simulation.cpp opening, feeding and closing the simulation panel
//   mathhammer_screen_state_summary.cpp    the calculator summary (card and tab-separated text)
//
// Stored settings are kept as stored; every step clamps what it reads
// (probabilities to 0..1, critical thresholds to 2..6, re-roll levels to 0..3).
class MathHammerScreenState {
public:
    MathHammerScreenState();

    // --- Fields of the calculator (declaration order of the screen) ---------
    bool _isRanged = true;
    ProfileList weaponProfiles;
    QHash<QString, int> profileCounts;
    // The unit of the hand-over (its name is the page title); the four
    // fields only, never a roster's own record.
    HandOverSelection selection;
    bool _isLoading = true;
    int _hitModifier = 0;
    int _woundModifier = 0;
    int _apModifier = 0;
    int _damageModifier = 0;
    int _hitRerollLevel = 0;
    int _woundRerollLevel = 0;
    bool _damageReroll = false;
    bool _attackReroll = false;
    bool _cover = false;
    bool _withinHalfRange = false;
    bool _stationary = false;
    bool _devastatingWounds = false;
    bool _lethalHits = false;
    bool _overwatch = false;
    int _sustainedHits = 0;
    int _criticalHitOn = 6;
    int _criticalWoundOn = 6;
    bool _charged = false;
    int _attacksModifier = 0;
    int _skillModifier = 0;
    int _strengthModifier = 0;
    // The custom target records, kept as stored.
    std::vector<OrderedJson> _customTargets;
    bool _customTargetsLoaded = false;
    // The stored custom targets could not be read: they are not written over
    // until a later read succeeds (the list shown is then empty).
    bool _customTargetsReadFailed = false;
    QSet<QString> _hiddenDefaultTargets;
    // The same names in the order they were hidden (the stored setting
    // lists them so); kept by MathHammerStorage.
    QStringList _hiddenDefaultTargetOrder;
    QHash<int, int> _selectedModeIndices;
    QList<ProfileList> _groupedProfiles;
    ProfileList _ungroupedProfiles;
    // "<profile key>::<characteristic name>" to the user's value; a null
    // text counts as no edit.
    QHash<QString, QString> _editedValues;
    QSet<QString> _removedProfileKeys;
    QStringList _availableKeywords;

    // --- Targets --------------------------------------------------------------
    struct HitModifierOption {
        int modifier = 0;
        QString type;
    };
    struct WoundModifierOption {
        int modifier = 0;
        QString type;
        QString condition;
    };
    // The built-ins not hidden, then the custom targets not hidden; new at every call.
    QList<TargetProfile> _targetDefinitions() const;
    static HitModifierOption _parseHitModifierOption(const QString& option);
    static WoundModifierOption _parseWoundModifierOption(const QString& option);
    // A custom record as a target profile (position `index` among all records).
    TargetProfile customTargetProfile(const OrderedJson& record, int index) const;

    // --- Look-up, weapon type, grouping ----------------------------------------
    static QString _getProfileKey(const Profile& profile);
    QString _getCharacteristicValue(const Profile& profile, const QString& name) const;
    // Ranged: a "Range" characteristic whose value is not "Melee"; melee otherwise.
    static bool isRangedProfile(const Profile& profile);
    static bool isWeaponOfType(const Profile& profile, bool ranged) { return isRangedProfile(profile) == ranged; }
    // Name begins with "➤" (after trimming).
    static bool isMarkedProfile(const Profile& profile);
    static QString strippedName(const QString& name);
    static QString baseName(const QString& name);
    static QString modeName(const QString& name);
    static QString modeLabel(const QString& name);
    static OrderedMap<ProfileList> _groupProfilesByBaseName(const ProfileList& profiles);
    QString _getProfileDisplayName(const Profile& profile, bool showBaseOnly = false) const;
    // The count of a profile: profileCounts at its key, 1 when absent.
    int profileCount(const Profile& profile) const;
    // The weapons of the chosen type, less removed ones, regrouped into
    // _groupedProfiles and _ungroupedProfiles. False (lists unchanged) when
    // the chosen type has no weapons at all.
    bool regroupProfiles();
    // The chosen mode index of the group at `position` (0 when absent or out of range).
    int chosenModeIndex(int position) const;

    // --- Attacks, hits, wounds, saves -------------------------------------------
    QStringList _getWeaponKeywords(const Profile& profile) const;
    static QString _normalizeKeyword(const QString& keyword);
    static bool _hasKeyword(const QStringList& keywords, const QString& name);
    bool _hasLethalHits(const QStringList& keywords) const;
    bool _hasDevastatingWounds(const QStringList& keywords) const;
    double _parseDiceNotation(const QString& text) const;
    double _getWeaponAttacks(const Profile& profile) const;
    double _getWeaponAttacksWithKeywords(const Profile& profile, int targetModels, const QStringList& keywords) const;
    int _getWeaponSkill(const Profile& profile) const;
    int _parseWeaponSkill(const QString& text) const;
    int _calculateKeywordHitModifier(const QStringList& keywords) const;
    int _getSustainedHitsLevel(const QStringList& keywords) const;
    HitResult _calculateHitResults(const Profile& profile, int skill, const QStringList& keywords, bool isRanged,
                                   int targetHitModifier, double attacks, const QString& targetHitModifierType) const;
    int _getWeaponStrength(const Profile& profile) const;
    WoundResult _calculateWoundResults(const Profile& profile, int toughness, const QStringList& keywords,
                                       const QStringList& targetKeywords, bool isRanged, double hitsToRoll,
                                       double automaticWounds, int targetWoundModifier,
                                       const QString& targetWoundModifierCondition,
                                       const QString& targetWoundModifierType) const;
    int _getWeaponAP(const Profile& profile) const;
    double _calculateSaveProbability(const Profile& profile, int save, int invul, const QStringList& keywords,
                                     bool isRanged, int targetApModifier, const QString& targetApModifierType) const;
    // Normal and critical results of `dice` dice by the re-roll table.
    static std::pair<double, double> rerolledResults(double dice, double p, double c, int level);

    // --- Damage and models killed -------------------------------------------------
    // Value to probability, ascending by value.
    using Probabilities = std::vector<std::pair<int, double>>;
    struct DamageDistribution {
        Probabilities probabilities;
        int min = 1;
        int max = 1;
    };
    // `profile` only names the weapon in the warning about an invalid text.
    DamageDistribution _parseDamageDistribution(const QString& text, const Profile* profile = nullptr) const;
    DamageDistribution _applyAllDamageModifiersToDistribution(const QString& text, const Profile& profile,
                                                              int targetDamageModifier) const;
    double _getMeltaBonus(const Profile& profile) const;
    DamageResult _calculateAccurateDamage(const QString& damageValue, int wounds, int number, int feelNoPain,
                                          int damageModifier, double failedSaves, const Profile& profile) const;
    DamageResult _calculateFixedDamage(int damage, int wounds, int feelNoPain, double failedSaves) const;
    DamageResult _calculateVariableDamageSimple(const Probabilities& probabilities, int wounds, int feelNoPain,
                                                double failedSaves) const;
    DamageResult _calculateVariableDamageComplex(const Probabilities& probabilities, int wounds, int number,
                                                 int feelNoPain, double failedSaves) const;
    DamageResult _calculateFractionalWoundDamage(const Probabilities& probabilities, int wounds, int feelNoPain,
                                                 double failedSaves) const;
    DamageResult _simulateVariableDamageWithDistribution(const Probabilities& probabilities, int wounds, int number,
                                                         int feelNoPain, double failedSaves) const;
    double _calculateAverageDamageWithRerolls(const Probabilities& probabilities, int wounds) const;
    static double _calculateModelsKilledFromFixedDamage(int wounds, double failedSaves, double damagePerWound);
    DamageResult _simulateSingleScenarioWithModelsKilled(const Probabilities& probabilities, int wounds,
                                                         int feelNoPain, double failedSaves) const;
    int _rollDamageWithReroll(const Probabilities& probabilities, int wounds, bool isReroll) const;
    int _rollDamage(const Probabilities& probabilities, int wounds) const {
        return _rollDamageWithReroll(probabilities, wounds, false);
    }
    int _applyFeelNoPainToDamage(int damage, int feelNoPain) const;
    // Scenarios of the damage simulation: 10,000 when models x failed saves
    // reach 50, else 5,000.
    static int scenarioCount(int number, double failedSaves);
    // Scenarios run by the latest damage simulation (0 before any).
    int lastScenarioCount() const { return m_lastScenarioCount; }
    // The damage simulation's generator; seeded from system randomness.
    void seedScenarioGenerator(uint64_t seed) { m_generator.seed(seed); }

    // --- Characteristic edits -------------------------------------------------------
    // True when the profile's first characteristic of that name carries the
    // roster's modification mark, or an edit of it is held.
    bool _isCharacteristicModified(const Profile& profile, const QString& name) const;
    // The message for a (trimmed) typed value, or nothing when it is accepted.
    static std::optional<QString> _validateCharacteristicInput(const QString& name, const QString& value);
    // The stored form of an accepted value.
    static QString _processCharacteristicValue(const QString& name, const QString& value);
    struct EditOutcome {
        enum class Kind { Invalid, Saved, Removed };
        Kind kind = Kind::Invalid;
        QString text; // the message (Invalid) or the stored value
    };
    // The edit dialog's "Save": trims, validates and normalises the typed
    // text; a value equal to the own value removes the edit, any other is kept.
    EditOutcome saveCharacteristicEdit(const Profile& profile, const QString& name, const QString& typed);

    // --- Rows -----------------------------------------------------------------------
    QList<WeaponBreakdown> _calculateTotalDamageWithBreakdown(const TargetProfile& target) const;
    WeaponBreakdown _calculateWeaponBreakdown(const Profile& profile, const TargetProfile& target, int count) const;
    // Sum of the rows' models killed, capped at the target's model count.
    static double totalModelsKilled(const QList<WeaponBreakdown>& rows, const TargetProfile& target);
    static double totalDamage(const QList<WeaponBreakdown>& rows);

    // The expected value of a dice or number text (`_parseDiceNotation`):
    // 1 for an empty text, no number or an invalid text. An invalid text
    // logs one warning naming weapon, characteristic and fault (once per
    // weapon, characteristic and text).
    double diceValue(const QString& text, const Profile* profile, const QString& characteristic) const;
    // A whole number from a characteristic text: nothing for no number, a
    // fraction, dice or an invalid text (an invalid text is warned about).
    std::optional<int> wholeValue(const QString& text, const Profile* profile, const QString& characteristic) const;

    // --- Simulation panel (mathhammer_screen_state_simulation.cpp) ---------------------
    // The panel is open exactly while _monteCarloTarget is set. The panel's
    // profile counts are `profileCounts` itself and its edits `_editedValues`
    // itself (one object each for the calculator's life).
    std::optional<TargetProfile> _monteCarloTarget;
    std::optional<ProfileList> _monteCarloProfiles;
    std::optional<SimulationModifiers> _monteCarloModifiers;
    // Aligned with _monteCarloProfiles: the profile key of each unedited profile.
    std::optional<QStringList> _monteCarloOriginalProfileKeys;

    // A weapon of the chosen type whose profile key is not removed.
    bool isMonteCarloCandidate(const Profile& profile) const;
    ProfileList monteCarloCandidates() const;
    // A target row's simulation button. Without a candidate: the red snackbar
    // "No weapons available for simulation", the panel stays closed, false.
    bool _openMonteCarloDetail(const TargetProfile& target);
    enum class MonteCarloRefresh { NotOpen, Closed, Refreshed };
    // Rebuilds the panel's inputs (new copies of the chosen weapons with the
    // edits applied, new modifiers and original keys); closes the panel when
    // no candidate is left.
    MonteCarloRefresh _updateMonteCarloData();
    void closeMonteCarloDetail();
    bool isMonteCarloOpen() const { return _monteCarloTarget.has_value(); }
    // The panel's inputs for one build; nothing while the panel is closed.
    std::optional<MonteCarloInputs> monteCarloInputs(const QString& unitName) const;
    // The 21 global modifiers as the simulation reads them.
    SimulationModifiers simulationModifiers() const;

    // --- Calculator summary (mathhammer_screen_state_summary.cpp) ------------------------
    // One weapon of the summary: a weapon with modes (its chosen mode) or a single weapon.
    struct SummaryWeapon {
        std::shared_ptr<Profile> profile;
        bool hasModes = false;
        // Every profile of the weapon (all modes of a weapon with modes).
        ProfileList allProfiles;
    };
    // The weapons of the chosen type less removed ones: weapons with modes
    // first (their chosen mode), then one-profile groups, then other singles.
    QList<SummaryWeapon> summaryWeapons() const;
    // The name cell: a mode loses its leading arrow; " (xN)" above one model.
    QString summaryWeaponName(const SummaryWeapon& weapon) const;
    // The value of a characteristic cell, "*" behind a modified value.
    QString summaryCellValue(const Profile& profile, const QString& name) const;
    // "Name" and the characteristic columns the card shows ("A", "BS"/"WS",
    // "S", "AP", "D", "Type", "Ld" as far as the weapons have them).
    QStringList summaryCardColumns() const;
    // The active global modifiers as texts ("Hit: +1", "Cover", ...).
    QStringList _activeModifierTexts() const;
    // Per target in view: "<n>x <name>", T, W, Sv, Invul, Avg Dmg, Avg Kills.
    QList<QStringList> summaryTargetRows() const;
    // The whole tab-separated text; every line ends with a line feed. A tab
    // or line break inside a field is written as a space.
    QString _generateTextSummary(const QString& unitName) const;

private:
    void warnInvalid(const Profile* profile, const QString& characteristic, const QString& text,
                     const QString& message) const;
    void warnRecord(const QString& key, const QString& message) const;
    int damageModifierSetting() const { return _damageModifier; }

    mutable std::mt19937_64 m_generator;
    mutable QSet<QString> m_warned;
    mutable int m_lastScenarioCount = 0;
    // Identity of the objects handed to the simulation panel.
    MonteCarloInputs::Identity m_monteCarloIdentity{0, 1, 0, 2, 0};
    uint64_t m_nextMonteCarloIdentity = 3;
};
