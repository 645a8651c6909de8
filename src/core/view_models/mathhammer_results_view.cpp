/*
 * Turns the calculator state into display rows for the targets table and the per-weapon breakdown,
 * writing numbers to a fixed count of decimals. It also answers the layout questions the results
 * heading asks. Custom targets live as OrderedJson records in the state's _customTargets. The
 * helpers here create those records with a full set of defaults, read their members with
 * fallbacks, check and write the edit dialog's text inputs, toggle keywords and remove records by
 * position. The choice lists give the labels and stored values for the dialog's pickers.
 */
#include "view_models/mathhammer_results_view.h"

#include "view_models/mathhammer_storage.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace MathHammerResults {

// Example: -0.004 at two decimals formats as "-0.00"; every character after the sign is a 0 or a
// point, so the sign is dropped. -0.012 gives "-0.01" and keeps its sign.
QString fixed(double value, int decimals) {
    // QString::number always writes the C locale without grouping.
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1); // a value that rounds to zero is "0.00", not "-0.00"
    return text;
}

QList<TargetTableRow> targetRows(const MathHammerScreenState& state) {
    QList<TargetTableRow> rows;
    for (const TargetProfile& target : state._targetDefinitions()) {
        TargetTableRow row;
        row.target = target;
        row.breakdown = state._calculateTotalDamageWithBreakdown(target);
        row.isCustom = target.isCustom;
        row.customIndex = target.customIndex;
        // A custom target is keyed by its index (e.g. "custom:2"), and one without an index gets
        // "custom:0". A built-in target is keyed by its name.
        row.key = target.isCustom ? QStringLiteral("custom:%1").arg(target.customIndex.value_or(0))
                                  : QStringLiteral("builtin:") + target.name;
        row.number = QString::number(target.number);
        row.name = target.name;
        row.toughness = QString::number(target.toughness);
        row.wounds = QString::number(target.wounds);
        row.save = QString::number(target.save) + QLatin1Char('+');
        // An invulnerable save of 0 shows "-". Saves always get a "+", so 3 becomes "3+".
        row.invul = target.invul == 0 ? QStringLiteral("-") : QString::number(target.invul) + QLatin1Char('+');
        // The same totals the summaries export: no run kills more models
        // than the target has, so neither does the expected total.
        row.averageDamage = fixed(MathHammerScreenState::totalDamage(row.breakdown), 2);
        row.averageModelsKilled = fixed(MathHammerScreenState::totalModelsKilled(row.breakdown, target), 2);
        rows.append(row);
    }
    return rows;
}

// Drops a leading marker character and the spaces around it. A name without the marker is returned
// as given, including its own outer spaces.
QString breakdownWeaponName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.startsWith(QChar(0x27A4)))
        return trimmed.mid(1).trimmed();
    return name;
}

QList<BreakdownTableRow> breakdownRows(const QList<WeaponBreakdown>& rows) {
    QList<BreakdownTableRow> out;
    for (const WeaponBreakdown& b : rows) {
        // Attacks show one decimal and every other figure two, all through fixed(), so no cell
        // shows "-0.00".
        out.append({breakdownWeaponName(b.weaponName), QString::number(b.count), fixed(b.attacks, 1),
                    fixed(b.hits, 2), fixed(b.wounds, 2), fixed(b.failedSaves, 2), fixed(b.damage, 2),
                    fixed(b.modelsKilled, 2)});
    }
    return out;
}

bool anyTargetHidden(const MathHammerScreenState& state) {
    if (!state._hiddenDefaultTargets.isEmpty())
        return true;
    for (const OrderedJson& record : state._customTargets)
        if (MathHammerStorage::isRecordHidden(record))
            return true;
    return false;
}

bool canAddCustomTarget(const MathHammerScreenState& state) {
    return state._customTargets.size() < size_t(MathHammerCustomTargets::kMaxCustomTargets);
}

// Example: at a width of 320 with a target hidden, the heading takes two rows. At 400 or more, or
// with nothing hidden, it fits in one.
bool headingInOneRow(const MathHammerScreenState& state, int availableWidth) {
    return availableWidth >= 400 || !anyTargetHidden(state);
}

} // namespace MathHammerResults

namespace MathHammerCustomTargets {

const QString& invalidInputMessage() {
    static const QString text = QStringLiteral("Please enter valid values (1-99 for numbers, non-empty name)");
    return text;
}

// The name counts from 1 using the list size before the append. With two targets already present,
// the new one is "Custom Target 3" and the returned position is 2. No limit is checked here;
// canAddCustomTarget reports the limit.
int add(MathHammerScreenState& state) {
    const int position = int(state._customTargets.size());
    OrderedJson record = OrderedJson::object();
    record["name"] = QStringLiteral("Custom Target %1").arg(position + 1).toStdString();
    record["number"] = 1;
    record["toughness"] = 1;
    record["wounds"] = 1;
    record["save"] = 6;
    record["invul"] = 0;
    record["feelNoPain"] = 0;
    record["damageModifier"] = 0;
    record["hitModifierOption"] = "none";
    record["woundModifierOption"] = "none";
    record["apModifierOption"] = "none";
    record["keywords"] = OrderedJson::array();
    state._customTargets.push_back(std::move(record));
    return position;
}

// Falls back for a record that is not an object, a missing member or a member that is not text. An
// empty text is returned as it is.
QString textOf(const OrderedJson& record, const char* key, const QString& fallback) {
    if (!record.is_object())
        return fallback;
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

QString nameOf(const OrderedJson& record, int position) {
    return textOf(record, "name", QStringLiteral("Custom Target %1").arg(position + 1));
}

// Follows the same fallback rules, and also falls back for values outside int. Example: 3000000000
// gives the fallback, and so does the fraction 2.5.
int intOf(const OrderedJson& record, const char* key, int fallback) {
    if (!record.is_object())
        return fallback;
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer())
        return fallback;
    if (it->is_number_unsigned())
        return it->get<uint64_t>() > uint64_t(std::numeric_limits<int>::max()) ? fallback : int(it->get<uint64_t>());
    const int64_t v = it->get<int64_t>();
    return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? fallback : int(v);
}

// Keeps only text entries, in order, and skips the rest without reporting them.
QStringList keywordsOf(const OrderedJson& record) {
    QStringList out;
    if (!record.is_object())
        return out;
    const auto it = record.find("keywords");
    if (it == record.end() || !it->is_array())
        return out;
    for (const OrderedJson& k : *it)
        if (k.is_string())
            out.append(QString::fromStdString(k.get<std::string>()));
    return out;
}

namespace {

// Each roll is labelled "N+" with the value N. The optional "None" entry has the value 0.
QList<TargetChoice> rolls(bool withNone, int from, int to) {
    QList<TargetChoice> out;
    if (withNone)
        out.append({QStringLiteral("None"), 0});
    for (int v = from; v <= to; ++v)
        out.append({QStringLiteral("%1+").arg(v), v});
    return out;
}

} // namespace

QList<TargetChoice> saveChoices() {
    return rolls(false, 2, 7);
}

QList<TargetChoice> invulChoices() {
    return rolls(true, 2, 6);
}

QList<TargetChoice> feelNoPainChoices() {
    return rolls(true, 2, 6);
}

QList<TargetChoice> damageChoices() {
    return {{QStringLiteral("None"), 0}, {QStringLiteral("-1 Damage"), -1}, {QStringLiteral("Half Damage"), -2}};
}

QList<TargetChoice> hitOptionChoices() {
    return {{QStringLiteral("None"), "none"},
            {QStringLiteral("Always"), "always"},
            {QStringLiteral("Melee Only"), "melee_only"},
            {QStringLiteral("Ranged Only"), "ranged_only"}};
}

QList<TargetChoice> woundOptionChoices() {
    const QString gte = QString::fromUtf8(" (S ≥ T)");
    return {{QStringLiteral("None"), "none"},
            {QStringLiteral("All Attacks"), "all_always"},
            {QStringLiteral("All Attacks (S > T)"), "all_s_gt_t"},
            {QStringLiteral("All Attacks") + gte, "all_s_gte_t"},
            {QStringLiteral("Ranged Attacks"), "ranged_always"},
            {QStringLiteral("Ranged Attacks (S > T)"), "ranged_s_gt_t"},
            {QStringLiteral("Ranged Attacks") + gte, "ranged_s_gte_t"},
            {QStringLiteral("Melee Attacks"), "melee_always"},
            {QStringLiteral("Melee Attacks (S > T)"), "melee_s_gt_t"},
            {QStringLiteral("Melee Attacks") + gte, "melee_s_gte_t"}};
}

// Empty input counts as 1. Only ASCII digits pass, so a sign, an inner space or a point gives no
// value, while leading zeros are fine ("007" gives 7). "99999999999" passes the length check but
// is above int's maximum, so from_chars rejects it.
std::optional<int> readNumberInput(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 1;
    if (t.size() > 12)
        return std::nullopt;
    std::string ascii;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        ascii.push_back(char(c.unicode()));
    }
    int value = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

std::optional<QString> validate(const QString& name, const QString& number, const QString& toughness,
                                const QString& wounds) {
    if (name.trimmed().isEmpty())
        return invalidInputMessage();
    // Each number must read and lie within 1..99. An empty field reads as 1 and so passes. Every
    // failure gives the same message.
    for (const QString* input : {&number, &toughness, &wounds}) {
        const auto v = readNumberInput(*input);
        if (!v || *v < 1 || *v > 99)
            return invalidInputMessage();
    }
    return std::nullopt;
}

// An unreadable number is written as 1. Other members of the record are left as they are, and
// keywords get an empty list only when that member is missing.
void applyInputs(OrderedJson& record, const QString& name, const QString& number, const QString& toughness,
                 const QString& wounds) {
    if (!record.is_object())
        record = OrderedJson::object();
    record["name"] = name.trimmed().toStdString();
    record["number"] = readNumberInput(number).value_or(1);
    record["toughness"] = readNumberInput(toughness).value_or(1);
    record["wounds"] = readNumberInput(wounds).value_or(1);
    if (!record.contains("keywords"))
        record["keywords"] = OrderedJson::array();
}

// Rebuilds the list through keywordsOf. A keyword already present is removed along with any
// duplicates, and non-text entries in the old list are dropped on every toggle.
void toggleKeyword(OrderedJson& record, const QString& keyword) {
    QStringList keywords = keywordsOf(record);
    if (keywords.contains(keyword))
        keywords.removeAll(keyword);
    else
        keywords.append(keyword);
    OrderedJson list = OrderedJson::array();
    for (const QString& k : keywords)
        list.push_back(k.toStdString());
    if (!record.is_object())
        record = OrderedJson::object();
    record["keywords"] = std::move(list);
}

// Records after the removed one move down one position, which changes their "custom:N" row keys.
bool remove(MathHammerScreenState& state, int position) {
    if (position < 0 || size_t(position) >= state._customTargets.size())
        return false;
    state._customTargets.erase(state._customTargets.begin() + position);
    return true;
}

} // namespace MathHammerCustomTargets
