#pragma once

#include "view_models/mathhammer_screen_state.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The calculator's results section, target table and custom target editor
// as plain rows and operations, without widgets.

// One row of the target table.
struct TargetTableRow {
    TargetProfile target;
    QList<WeaponBreakdown> breakdown;
    // A stable key for the row's expansion: "builtin:<name>" or "custom:<position>".
    QString key;
    QString number, name, toughness, wounds, save, invul, averageDamage, averageModelsKilled;
    bool isCustom = false;
    std::optional<int> customIndex;
};

// One row of a weapon breakdown table.
struct BreakdownTableRow {
    QString weapon, count, attacks, hits, wounds, failedSaves, damage, modelsKilled;
};

// A choice of a drop-down of the custom target editor.
struct TargetChoice {
    QString label;
    OrderedJson value;
};

namespace MathHammerResults {

// Every fixed-decimal figure of the calculator: C locale, no digit grouping,
// exactly `decimals` decimals.
QString fixed(double value, int decimals);
// The rows of the target table for `_targetDefinitions`, computed now.
QList<TargetTableRow> targetRows(const MathHammerScreenState& state);
QList<BreakdownTableRow> breakdownRows(const QList<WeaponBreakdown>& rows);
// A weapon name without a leading "➤" (after trimming); other names unchanged.
QString breakdownWeaponName(const QString& name);
// A built-in target is hidden or a custom record is marked hidden.
bool anyTargetHidden(const MathHammerScreenState& state);
// Fewer than 10 custom targets.
bool canAddCustomTarget(const MathHammerScreenState& state);
// The heading stays one row at 400 px or more, or when nothing is hidden.
bool headingInOneRow(const MathHammerScreenState& state, int availableWidth);

} // namespace MathHammerResults

namespace MathHammerCustomTargets {

constexpr int kMaxCustomTargets = 10;
constexpr int kMaxNameLength = 20;
const QString& invalidInputMessage();

// Appends a new record ("Custom Target N" and the defaults); gives its position.
int add(MathHammerScreenState& state);
// The record's name, or "Custom Target <position + 1>".
QString nameOf(const OrderedJson& record, int position);
// The record's whole number under `key`, or `fallback` when absent or of another kind.
int intOf(const OrderedJson& record, const char* key, int fallback);
QString textOf(const OrderedJson& record, const char* key, const QString& fallback);
QStringList keywordsOf(const OrderedJson& record);

// The drop-downs: label and the value written to the record.
QList<TargetChoice> saveChoices();
QList<TargetChoice> invulChoices();
QList<TargetChoice> feelNoPainChoices();
QList<TargetChoice> damageChoices();
QList<TargetChoice> hitOptionChoices(); // also the AP option
QList<TargetChoice> woundOptionChoices();

// A number input: only an empty text counts as 1; digits that do not fit
// an int are out of range (nothing).
std::optional<int> readNumberInput(const QString& text);
// The message for the four inputs, or nothing when they are valid.
std::optional<QString> validate(const QString& name, const QString& number, const QString& toughness,
                                const QString& wounds);
// Writes the four inputs into the record (after validate); gives it
// "keywords" when it has none.
void applyInputs(OrderedJson& record, const QString& name, const QString& number, const QString& toughness,
                 const QString& wounds);
// Selects a keyword (appended) or deselects it.
void toggleKeyword(OrderedJson& record, const QString& keyword);
// Removes the record at `position`; false when there is none.
bool remove(MathHammerScreenState& state, int position);

} // namespace MathHammerCustomTargets
