#pragma once

#include "models/common_models.h"
#include "models/simulation_records.h"
#include "models/target_profile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// What the simulation result panel and the simulation summary image show,
// as plain values: the panel's inputs, the re-run rule, and every text, chip,
// statistic and chart point both views draw. No widgets here.

// The inputs of one build of the simulation result panel: the engine's
// input (the weapons to simulate with edits applied, the profile counts, the
// target, the 21 global modifiers, whose `isRanged` is not read: see below,
// and for each weapon the key of the unedited profile it was made from) and
// what the panel shows besides. The calculator hands over its own objects or
// objects made for the panel; `identity` stands for "the very same object"
// (equal ids: the same object).
struct MonteCarloInputs : SimulationInput {
    bool isRanged = true;
    QString unitName;
    // The calculator's characteristic edits ("<profile key>::<name>" to value).
    QHash<QString, QString> editedValues;

    struct Identity {
        uint64_t target = 0;
        uint64_t profileCounts = 0;
        uint64_t modifiers = 0;
        uint64_t editedValues = 0;
        uint64_t originalProfileKeys = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity;

    // The engine's input: the modifiers with `isRanged` added.
    SimulationInput simulationInput() const;
    // The original profile key of the profile at `index` (empty when none).
    QString originalKeyAt(int index) const;
};

// One point of a distribution chart.
struct ChartDataPoint {
    double x = 0;          // a value that at least one run reached
    double percentage = 0; // per cent of runs with exactly x
    double cumulative = 0; // per cent of runs with x or more, 0 to 100
    bool operator==(const ChartDataPoint&) const = default;
};

struct ChartRange {
    double min = 0;
    double max = 0;
    bool operator==(const ChartRange&) const = default;
};

// A label and its value, as the statistics rows show them.
struct LabelledValue {
    QString label;
    QString value;
    bool operator==(const LabelledValue&) const = default;
};

namespace MonteCarloView {

// --- Steps ---------------------------------------------------------------------
// "attacks", "hits", "wounds", "failedSaves", "damage", "modelsKilled".
const QStringList& steps();
// "damage", "modelsKilled".
const QStringList& overallSteps();
bool isStepAvailableForOverall(const QString& step);
bool isStepAvailableForWeapon(const QString& step);
// The display label of a step (the key itself when it has none).
QString stepLabel(const QString& step);

// --- Re-running ------------------------------------------------------------------
// True when two weapon lists differ in content: names, number of
// characteristics, and characteristic name to value (a later one of the same
// name overriding an earlier one). Type ids and modification marks are not compared.
bool _profilesChanged(const ProfileList& oldList, const ProfileList& newList);
// A new build of the panel runs again unless it has the same isRanged, the
// same weapons by content and the very same other objects.
bool needsRun(const MonteCarloInputs& oldInputs, const MonteCarloInputs& newInputs);

// --- Texts -------------------------------------------------------------------------
// The value with "+" in front when above 0.
QString signedText(int value);
// The target's name, "Target" when it has none.
QString targetName(const TargetProfile& target);
// "Simulation: <unit> vs <target> (Ranged|Melee)".
QString panelTitle(const QString& unitName, const TargetProfile& target, bool isRanged);
// "<unit> vs <target> (Ranged|Melee)".
QString summarySubtitle(const QString& unitName, const TargetProfile& target, bool isRanged);
// "T: 4", "W: 2", "Sv: 3+", "Inv: -", "10 models" (each only when it applies).
QStringList targetInfoEntries(const TargetProfile& target);
// The entries joined with ", ".
QString targetInfoLine(const TargetProfile& target);
// "Always", "Melee Only", "Ranged Only", or the type as written.
QString hitScope(const QString& type);
// "All Attacks (S ≥ T)" and the like.
QString woundScope(const QString& type, const QString& condition);
// One chip per defensive modifier in force: hit, wound, AP, damage.
QStringList targetDefensiveChips(const TargetProfile& target);
bool hasTargetDefensiveModifiers(const TargetProfile& target);
// The summary image's chips of the global modifiers in force.
QStringList globalModifierChips(const SimulationModifiers& modifiers);

// --- Statistics --------------------------------------------------------------------
// Two decimals, no digit grouping ("2.50", "0.00").
QString statText(double value);
// Per cent with one decimal ("12.3%").
QString percentText(double percent);
// The median as the chance row shows it: one decimal for "damage", else
// cut toward zero to a whole number.
QString medianText(const QString& step, double median);
// The median the chance row counts against: the median as shown.
double shownMedian(const QString& step, double median);
// "Chance ≥ Median (<median> <label>)" and the share of runs (all weapons)
// at or above the median as shown; "0.0%" without values.
LabelledValue chanceAtOrAboveMedian(const MonteCarloResults& results, const QString& step);
// "Chance to Kill Target"-style value: the kill chance (0..1) in per cent.
QString killChanceText(double killChance);
// "Mean", "Median", "Mode", "Std Dev" with two decimals (0 when absent).
QList<LabelledValue> statisticCards(const std::optional<StepStatistics>& statistics);
// The summary image's statistics block: the four rows (the median as the
// chance row writes it), the chance row and "Chance to Kill".
QList<LabelledValue> exportStatistics(const MonteCarloResults& results, const QString& step);
// The step the summary image reports: "damage" for one model, else "modelsKilled".
QString reportedStep(const TargetProfile& target);

// --- Chart -------------------------------------------------------------------------
// One point per distinct value, ascending.
QList<ChartDataPoint> chartPoints(const QList<int>& values);
// From max(0, smallest - 0.5) to largest + 0.5; {0, 0} without points.
ChartRange chartRange(const QList<ChartDataPoint>& points);
// The span the chart draws: the axis range, reaching back half a slot before
// the smallest value, so that the column at 0 stands whole inside the plot;
// {0, 0} without points.
ChartRange chartPlotSpan(const QList<ChartDataPoint>& points);
// The point nearest to x (-1 without points).
int nearestPoint(const QList<ChartDataPoint>& points, double x);
// A value rounded to 3 decimals, written without trailing zeros.
QString roundedText(double value);
// The read-out of a point: "<label>: <x>\nDistribution: <p>%" and
// "<label>: <x>\nCumulative: <c>%".
QStringList readOutTexts(const QString& stepLabel, const ChartDataPoint& point);

// --- The summary image's weapon table ---------------------------------------------
// "Name", "A", "BS" or "WS", "S", "AP", "D".
QStringList exportWeaponColumns(bool isRanged);
// The value shown in a cell: the edit held for the profile's original key,
// else the profile's first characteristic of that name, "-" when none.
QString exportCharacteristicValue(const MonteCarloInputs& inputs, int index, const QString& name);
bool exportCharacteristicModified(const MonteCarloInputs& inputs, int index, const QString& name);
// The name cell: the arrow dropped, " (xN)" for more than one model.
QString exportWeaponName(const MonteCarloInputs& inputs, int index);
// One row of cells per weapon, "*" behind modified values.
QList<QStringList> exportWeaponRows(const MonteCarloInputs& inputs);

} // namespace MonteCarloView
