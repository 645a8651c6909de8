/*
 * Maps each of the calculator's global modifiers to a member of MathHammerScreenState through one
 * table of setting keys, member pointers and defaults. Reading, writing, resetting, saving and
 * loading all walk that table, so they share one order. The panel's steppers and chips are built
 * from the current state: each stepper reads its value by key, and its methods turn that value,
 * its range and its inverted flag into the text, highlight, arrow states and next values the panel
 * shows. Stored settings come in through applyStored, which falls back to defaults. They go out
 * through settingsOf, and writeInto merges them into the wider device settings.
 */
#include "view_models/mathhammer_modifiers.h"

#include "services/secure_storage_service.h"

#include <limits>
#include <vector>

namespace {

enum class Kind { Int, Bool };

// One table row: setting key, kind, and a pointer to the int or bool member; only the pointer
// matching the kind is set. intDefault is used for Int rows only, and bool rows always reset to
// false.
struct Field {
    const char* key;
    Kind kind;
    int MathHammerScreenState::* intField;
    bool MathHammerScreenState::* boolField;
    int intDefault;
};

// Storage order.
const std::vector<Field>& fields() {
    using S = MathHammerScreenState;
    // Built once. Its order is the order settingsOf writes and applyStored reads. Only the two
    // critical thresholds default to 6; every other int defaults to 0.
    static const std::vector<Field> table{
        {"mathhammer_hitModifier", Kind::Int, &S::_hitModifier, nullptr, 0},
        {"mathhammer_woundModifier", Kind::Int, &S::_woundModifier, nullptr, 0},
        {"mathhammer_apModifier", Kind::Int, &S::_apModifier, nullptr, 0},
        {"mathhammer_damageModifier", Kind::Int, &S::_damageModifier, nullptr, 0},
        {"mathhammer_attacksModifier", Kind::Int, &S::_attacksModifier, nullptr, 0},
        {"mathhammer_skillModifier", Kind::Int, &S::_skillModifier, nullptr, 0},
        {"mathhammer_strengthModifier", Kind::Int, &S::_strengthModifier, nullptr, 0},
        {"mathhammer_hitRerollLevel", Kind::Int, &S::_hitRerollLevel, nullptr, 0},
        {"mathhammer_woundRerollLevel", Kind::Int, &S::_woundRerollLevel, nullptr, 0},
        {"mathhammer_damageReroll", Kind::Bool, nullptr, &S::_damageReroll, 0},
        {"mathhammer_attackReroll", Kind::Bool, nullptr, &S::_attackReroll, 0},
        {"mathhammer_cover", Kind::Bool, nullptr, &S::_cover, 0},
        {"mathhammer_withinHalfRange", Kind::Bool, nullptr, &S::_withinHalfRange, 0},
        {"mathhammer_stationary", Kind::Bool, nullptr, &S::_stationary, 0},
        {"mathhammer_devastatingWounds", Kind::Bool, nullptr, &S::_devastatingWounds, 0},
        {"mathhammer_lethalHits", Kind::Bool, nullptr, &S::_lethalHits, 0},
        {"mathhammer_overwatch", Kind::Bool, nullptr, &S::_overwatch, 0},
        {"mathhammer_sustainedHits", Kind::Int, &S::_sustainedHits, nullptr, 0},
        {"mathhammer_criticalHitOn", Kind::Int, &S::_criticalHitOn, nullptr, 6},
        {"mathhammer_criticalWoundOn", Kind::Int, &S::_criticalWoundOn, nullptr, 6},
        {"mathhammer_charged", Kind::Bool, nullptr, &S::_charged, 0},
    };
    return table;
}

// Linear search comparing the key with each Latin-1 setting key. A key not in the table gives
// null, which each accessor below turns into false or an empty optional.
const Field* findField(const QString& key) {
    for (const Field& f : fields())
        if (key == QLatin1String(f.key))
            return &f;
    return nullptr;
}

ModifierStepperModel stepper(const MathHammerScreenState& state, const char* key, const QString& label,
                        QList<StepperOption> options = {}, bool inverted = false, int minValue = -99,
                        int maxValue = 99) {
    ModifierStepperModel s;
    s.key = QString::fromLatin1(key);
    s.label = label;
    // A key that is unknown or names a bool gives no int, and the stepper then starts at 0.
    s.value = MathHammerModifiers::intValue(state, s.key).value_or(0);
    s.options = std::move(options);
    s.inverted = inverted;
    s.minValue = minValue;
    s.maxValue = maxValue;
    return s;
}

} // namespace

// For "Hit", "Wound" and "AP" the label decides the range, not the stored bounds. steppers()
// builds those three with the default -99..99, and these overrides narrow them to -2..2 and -8..8.
int ModifierStepperModel::effectiveMin() const {
    if (label == QLatin1String("Hit") || label == QLatin1String("Wound"))
        return -2;
    if (label == QLatin1String("AP"))
        return -8;
    return minValue;
}

int ModifierStepperModel::effectiveMax() const {
    if (label == QLatin1String("Hit") || label == QLatin1String("Wound"))
        return 2;
    if (label == QLatin1String("AP"))
        return 8;
    return maxValue;
}

// Example: the "Damage" stepper at -2 shows "Half Damage". The "S" stepper shows "+3 to S" at 3,
// "-1 to S" at -1 (the minus comes from QString::number), and plain "S" at 0.
QString ModifierStepperModel::text() const {
    if (!options.isEmpty()) {
        for (const StepperOption& o : options)
            if (o.value == value)
                return o.label;
        return options.first().label;
    }
    if (value == 0)
        return label;
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value) + QStringLiteral(" to ") + label;
}

// For an inverted stepper, any value below the top of its range is an improvement. A critical
// threshold of 5 against the maximum of 6 is Positive, 6 is None, and an inverted stepper is never
// Negative.
ModifierStepperModel::Highlight ModifierStepperModel::highlight() const {
    if (inverted)
        return value < effectiveMax() ? Highlight::Positive : Highlight::None;
    if (value > 0)
        return Highlight::Positive;
    if (value < 0)
        return Highlight::Negative;
    return Highlight::None;
}

// Inverted steppers run backwards, so "up" lowers the value. Example: a critical threshold at 6
// (range 2..6) has up enabled, giving 5, and down disabled, because 6 is not below the maximum.
bool ModifierStepperModel::upEnabled() const {
    return inverted ? value > effectiveMin() : value < effectiveMax();
}

bool ModifierStepperModel::downEnabled() const {
    return inverted ? value < effectiveMax() : value > effectiveMin();
}

int ModifierStepperModel::upValue() const {
    return inverted ? value - 1 : value + 1;
}

int ModifierStepperModel::downValue() const {
    return inverted ? value + 1 : value - 1;
}

// A tap returns the stepper to its resting value: 0 for a normal stepper, and the range maximum
// for an inverted one. For the critical thresholds that maximum is 6, which is also their default.
int ModifierStepperModel::tapValue() const {
    return inverted ? effectiveMax() : 0;
}

namespace MathHammerModifiers {

// Taken from the storage service rather than built from the table here.
const QStringList& settingKeys() {
    return SecureStorageService::calculatorSettingKeys();
}

QList<StepperOption> damageOptions() {
    return {{-2, QStringLiteral("Half Damage")},
            {-1, QStringLiteral("-1 Damage")},
            {0, QStringLiteral("Damage")},
            {1, QStringLiteral("+1 Damage")},
            {2, QStringLiteral("+2 Damage")}};
}

QList<StepperOption> hitRerollOptions() {
    return {{0, QStringLiteral("No Hit Rerolls")},
            {1, QStringLiteral("Reroll 1s to Hit")},
            {2, QStringLiteral("Full Rerolls to Hit")},
            {3, QStringLiteral("Fish for Crit Hits")}};
}

QList<StepperOption> woundRerollOptions() {
    return {{0, QStringLiteral("No Wound Rerolls")},
            {1, QStringLiteral("Reroll 1s to Wound")},
            {2, QStringLiteral("Full Rerolls to Wound")},
            {3, QStringLiteral("Fish for Crit Wounds")}};
}

// Values 2 through 6, labelled "Crit Hit on 2+" through "Crit Hit on 6+".
QList<StepperOption> criticalHitOptions() {
    QList<StepperOption> out;
    for (int v = 2; v <= 6; ++v)
        out.append({v, QStringLiteral("Crit Hit on %1+").arg(v)});
    return out;
}

QList<StepperOption> criticalWoundOptions() {
    QList<StepperOption> out;
    for (int v = 2; v <= 6; ++v)
        out.append({v, QStringLiteral("Crit Wound on %1+").arg(v)});
    return out;
}

QList<StepperOption> sustainedHitsOptions() {
    return {{0, QStringLiteral("No Sustained Hits")},
            {1, QStringLiteral("Sustained Hits 1")},
            {2, QStringLiteral("Sustained Hits 2")},
            {3, QStringLiteral("Sustained Hits 3")}};
}

// Attacks, skill and strength are limited to -5..5. AP, Hit and Wound are given no range and rely
// on the label overrides. The two critical thresholds are the only inverted steppers.
QList<ModifierStepperModel> steppers(const MathHammerScreenState& state) {
    return {
        stepper(state, "mathhammer_attacksModifier", QStringLiteral("A"), {}, false, -5, 5),
        stepper(state, "mathhammer_skillModifier", state._isRanged ? QStringLiteral("BS") : QStringLiteral("WS"), {},
                false, -5, 5),
        stepper(state, "mathhammer_strengthModifier", QStringLiteral("S"), {}, false, -5, 5),
        stepper(state, "mathhammer_apModifier", QStringLiteral("AP")),
        stepper(state, "mathhammer_damageModifier", QStringLiteral("Damage"), damageOptions(), false, -2, 2),
        stepper(state, "mathhammer_hitModifier", QStringLiteral("Hit")),
        stepper(state, "mathhammer_woundModifier", QStringLiteral("Wound")),
        stepper(state, "mathhammer_hitRerollLevel", QStringLiteral("Hit Rerolls"), hitRerollOptions(), false, 0, 3),
        stepper(state, "mathhammer_woundRerollLevel", QStringLiteral("Wound Rerolls"), woundRerollOptions(), false, 0,
                3),
        stepper(state, "mathhammer_criticalHitOn", QStringLiteral("Critical Hit"), criticalHitOptions(), true, 2, 6),
        stepper(state, "mathhammer_criticalWoundOn", QStringLiteral("Critical Wound"), criticalWoundOptions(), true,
                2, 6),
        stepper(state, "mathhammer_sustainedHits", QStringLiteral("Sustained Hits"), sustainedHitsOptions(), false,
                0, 3),
    };
}

// Four chips are always present. A ranged weapon adds four more and a melee weapon adds "Charged",
// so the list has eight or five entries. Fields whose chips are not shown keep their values in the
// state.
QList<ModifierChipModel> chips(const MathHammerScreenState& state) {
    QList<ModifierChipModel> out{
        {QStringLiteral("mathhammer_lethalHits"), QStringLiteral("Lethal Hits"), state._lethalHits},
        {QStringLiteral("mathhammer_devastatingWounds"), QStringLiteral("Devastating Wounds"),
         state._devastatingWounds},
        {QStringLiteral("mathhammer_damageReroll"), QStringLiteral("Reroll Damage"), state._damageReroll},
        {QStringLiteral("mathhammer_attackReroll"), QStringLiteral("Reroll # of Attacks"), state._attackReroll},
    };
    if (state._isRanged) {
        out.append({QStringLiteral("mathhammer_cover"), QStringLiteral("Cover"), state._cover});
        out.append({QStringLiteral("mathhammer_withinHalfRange"), QStringLiteral("Within Half Range"),
                    state._withinHalfRange});
        out.append({QStringLiteral("mathhammer_stationary"), QStringLiteral("Stationary"), state._stationary});
        out.append({QStringLiteral("mathhammer_overwatch"), QStringLiteral("Overwatch"), state._overwatch});
    } else {
        out.append({QStringLiteral("mathhammer_charged"), QStringLiteral("Charged"), state._charged});
    }
    return out;
}

// A key that names a bool field is refused rather than converted: nothing changes and the result
// is false. The value is not range-checked here; the bounds are kept only through the steppers'
// enabled arrows.
bool setInt(MathHammerScreenState& state, const QString& key, int value) {
    const Field* f = findField(key);
    if (!f || f->kind != Kind::Int)
        return false;
    state.*(f->intField) = value;
    return true;
}

bool setBool(MathHammerScreenState& state, const QString& key, bool value) {
    const Field* f = findField(key);
    if (!f || f->kind != Kind::Bool)
        return false;
    state.*(f->boolField) = value;
    return true;
}

std::optional<int> intValue(const MathHammerScreenState& state, const QString& key) {
    const Field* f = findField(key);
    if (!f || f->kind != Kind::Int)
        return std::nullopt;
    return state.*(f->intField);
}

std::optional<bool> boolValue(const MathHammerScreenState& state, const QString& key) {
    const Field* f = findField(key);
    if (!f || f->kind != Kind::Bool)
        return std::nullopt;
    return state.*(f->boolField);
}

void resetToDefaults(MathHammerScreenState& state) {
    for (const Field& f : fields()) {
        if (f.kind == Kind::Int)
            state.*(f.intField) = f.intDefault;
        else
            state.*(f.boolField) = false;
    }
}

// Keys are written in table order into an ordered object, so the member order is the same every
// time.
OrderedJson settingsOf(const MathHammerScreenState& state) {
    OrderedJson out = OrderedJson::object();
    for (const Field& f : fields()) {
        if (f.kind == Kind::Int)
            out[f.key] = state.*(f.intField);
        else
            out[f.key] = state.*(f.boolField);
    }
    return out;
}

// Uses a fresh state run through resetToDefaults, so the result always matches the table's
// defaults whatever the state's own initial values are.
OrderedJson defaultSettings() {
    MathHammerScreenState defaults;
    resetToDefaults(defaults);
    return settingsOf(defaults);
}

// Merges rather than replaces: keys already present and absent from settings stay, and keys in
// settings are overwritten. A deviceSettings that is not an object is discarded first.
void writeInto(OrderedJson& deviceSettings, const OrderedJson& settings) {
    if (!deviceSettings.is_object())
        deviceSettings = OrderedJson::object();
    for (const auto& [key, value] : settings.items())
        deviceSettings[key] = value;
}

// A stored value that is not an object counts as if every setting were absent: every field gets
// its default and the returned list stays empty.
QStringList applyStored(MathHammerScreenState& state, const OrderedJson& stored) {
    QStringList wrong;
    for (const Field& f : fields()) {
        const OrderedJson* value = nullptr;
        if (stored.is_object()) {
            const auto it = stored.find(f.key);
            if (it != stored.end() && !it->is_null())
                value = &*it;
        }
        if (f.kind == Kind::Int) {
            int v = f.intDefault;
            if (value) {
                // Only integers that fit in int are taken. Example: 3 is taken, while 3.0 (a
                // fraction) and 5000000000 (outside int) are both named, and the field then gets
                // its default.
                if (value->is_number_integer() &&
                    (value->is_number_unsigned()
                         ? value->get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())
                         : value->get<int64_t>() >= std::numeric_limits<int>::min() &&
                               value->get<int64_t>() <= std::numeric_limits<int>::max()))
                    v = int(value->get<int64_t>());
                else
                    wrong.append(QString::fromLatin1(f.key));
            }
            state.*(f.intField) = v;
        } else {
            bool v = false;
            if (value) {
                // Only a real boolean is read, so the number 1 is named as wrong and the field
                // stays false.
                if (value->is_boolean())
                    v = value->get<bool>();
                else
                    wrong.append(QString::fromLatin1(f.key));
            }
            state.*(f.boolField) = v;
        }
    }
    return wrong;
}

} // namespace MathHammerModifiers
