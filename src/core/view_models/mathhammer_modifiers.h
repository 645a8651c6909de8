#pragma once

#include "view_models/mathhammer_screen_state.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The calculator's 21 global modifiers without widgets: the steppers and
// chips of the modifiers panel as plain rows, and the settings they are
// kept as ("mathhammer_<field>" inside "device_settings").

// One choice of a stepper with an option list.
struct StepperOption {
    int value = 0;
    QString label;
};

// A stepper: a label, a value and its range, optionally an option list and
// the inverted mode (a lower value is better: the critical thresholds).
struct ModifierStepperModel {
    QString key; // the setting key of its field
    QString label;
    int value = 0;
    QList<StepperOption> options;
    bool inverted = false;
    int minValue = -99;
    int maxValue = 99;

    enum class Highlight { None, Positive, Negative };

    // The range it works in: "Hit" and "Wound" -2..2 and "AP" -8..8,
    // whatever it was built with.
    int effectiveMin() const;
    int effectiveMax() const;
    // The option label of the value (the first option's when none matches);
    // without options the label, "+N to <label>" or "-N to <label>".
    QString text() const;
    Highlight highlight() const;
    bool upEnabled() const;
    bool downEnabled() const;
    // The values the arrows and a tap on the text pass.
    int upValue() const;
    int downValue() const;
    int tapValue() const;
};

// A toggle chip.
struct ModifierChipModel {
    QString key;
    QString label;
    bool value = false;
};

namespace MathHammerModifiers {

// The setting keys, in storage order.
const QStringList& settingKeys();
// "-2".."2" damage, re-roll, critical and sustained options.
QList<StepperOption> damageOptions();
QList<StepperOption> hitRerollOptions();
QList<StepperOption> woundRerollOptions();
QList<StepperOption> criticalHitOptions();
QList<StepperOption> criticalWoundOptions();
QList<StepperOption> sustainedHitsOptions();

// The twelve steppers of the panel, in order (the second labelled "BS" or
// "WS" by the weapon type).
QList<ModifierStepperModel> steppers(const MathHammerScreenState& state);
// The chips shown for the weapon type, in order ("Cover" to "Overwatch"
// only for ranged, "Charged" only for melee).
QList<ModifierChipModel> chips(const MathHammerScreenState& state);

// Reading and writing a field by its setting key; false for an unknown key
// or a value of the other kind.
bool setInt(MathHammerScreenState& state, const QString& key, int value);
bool setBool(MathHammerScreenState& state, const QString& key, bool value);
std::optional<int> intValue(const MathHammerScreenState& state, const QString& key);
std::optional<bool> boolValue(const MathHammerScreenState& state, const QString& key);

// Every modifier back to its default (0, false, 6 for the critical thresholds).
void resetToDefaults(MathHammerScreenState& state);
// The 21 settings of the state, in storage order.
OrderedJson settingsOf(const MathHammerScreenState& state);
// The 21 defaults, in storage order.
OrderedJson defaultSettings();
// Writes `settings` into `device_settings` in place: each key set, in order.
void writeInto(OrderedJson& deviceSettings, const OrderedJson& settings);
// Takes stored settings (getDeviceSettings) into the state, in storage
// order: an absent or null setting, and one of another kind (a text, a
// fraction, an integer where a boolean belongs), gets its own default; each
// of the latter is named in the returned list.
QStringList applyStored(MathHammerScreenState& state, const OrderedJson& stored);

} // namespace MathHammerModifiers
