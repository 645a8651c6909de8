/*
 * Text and number helpers for the Monte Carlo panel. They decide when changed inputs need a new
 * run and build labels and chips for the target and the modifiers. They also format statistics and
 * turn a sample distribution into chart points whose cumulative share counts from the top. For the
 * summary image they build a weapon table, where user edits keyed by a profile's original key
 * override its values. None of them keep state beyond static lookup lists.
 */
#include "view_models/monte_carlo_view.h"

#include "models/profile_grouping.h"
#include "view_models/mathhammer_results_view.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// The found flag tells a missing characteristic apart from one whose value is empty; only the
// first match counts.
QString characteristicValue(const Profile& profile, const QString& name, bool* found = nullptr) {
    for (const auto& c : profile.characteristics) {
        if (c && c->name == name) {
            if (found)
                *found = true;
            return c->value;
        }
    }
    if (found)
        *found = false;
    return QString();
}

const Characteristic* firstCharacteristic(const Profile& profile, const QString& name) {
    for (const auto& c : profile.characteristics)
        if (c && c->name == name)
            return c.get();
    return nullptr;
}

// When names repeat, the later value overwrites the earlier one, so each name keeps one value.
QHash<QString, QString> valuesByName(const Profile& profile) {
    QHash<QString, QString> values;
    for (const auto& c : profile.characteristics)
        if (c)
            values.insert(c->name, c->value);
    return values;
}

} // namespace

// --- Inputs -------------------------------------------------------------------------

SimulationInput MonteCarloInputs::simulationInput() const {
    // The panel's weapon type is copied into the modifiers so the engine sees it there as well.
    SimulationInput input = *this;
    input.modifiers.isRanged = isRanged;
    return input;
}

QString MonteCarloInputs::originalKeyAt(int index) const {
    // An out-of-range index gives a null string, which callers treat as having no original key.
    return index >= 0 && index < originalProfileKeys.size() ? originalProfileKeys[index] : QString();
}

namespace MonteCarloView {

// --- Steps ---------------------------------------------------------------------------

const QStringList& steps() {
    // This is the same list that setSelectedStep in the panel state validates against.
    return simulationSteps();
}

const QStringList& overallSteps() {
    static const QStringList list{QStringLiteral("damage"), QStringLiteral("modelsKilled")};
    return list;
}

bool isStepAvailableForOverall(const QString& step) {
    return overallSteps().contains(step);
}

bool isStepAvailableForWeapon(const QString& step) {
    return steps().contains(step);
}

QString stepLabel(const QString& step) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("attacks"), QStringLiteral("Attacks")},
        {QStringLiteral("hits"), QStringLiteral("Hits")},
        {QStringLiteral("wounds"), QStringLiteral("Wounds")},
        {QStringLiteral("failedSaves"), QStringLiteral("Failed Saves")},
        {QStringLiteral("damage"), QStringLiteral("Damage")},
        {QStringLiteral("modelsKilled"), QStringLiteral("Models Killed")},
    };
    // A step with no label is shown as its key.
    return labels.value(step, step);
}

// --- Re-running ------------------------------------------------------------------------

bool _profilesChanged(const ProfileList& oldList, const ProfileList& newList) {
    // Lists that share their data and size cannot differ, so the comparison stops early.
    if (oldList.constData() == newList.constData() && oldList.size() == newList.size())
        return false;
    if (oldList.size() != newList.size())
        return true;
    for (qsizetype i = 0; i < oldList.size(); ++i) {
        const Profile* a = oldList[i].get();
        const Profile* b = newList[i].get();
        if (a == b)
            continue;
        if (!a || !b)
            return true;
        // The comparison looks at the name, the number of characteristics, then the name-to-value
        // maps, so the order of characteristics is ignored. Reordering two characteristics counts
        // as no change.
        if (a->name != b->name || a->characteristics.size() != b->characteristics.size())
            return true;
        const QHash<QString, QString> oldValues = valuesByName(*a);
        const QHash<QString, QString> newValues = valuesByName(*b);
        if (oldValues.size() != newValues.size())
            return true;
        for (auto it = oldValues.constBegin(); it != oldValues.constEnd(); ++it) {
            const auto found = newValues.constFind(it.key());
            if (found == newValues.constEnd() || *found != it.value())
                return true;
        }
    }
    return false;
}

// Only these three checks start a new run.
bool needsRun(const MonteCarloInputs& oldInputs, const MonteCarloInputs& newInputs) {
    return oldInputs.isRanged != newInputs.isRanged ||
           _profilesChanged(oldInputs.weaponProfiles, newInputs.weaponProfiles) ||
           !(oldInputs.identity == newInputs.identity);
}

// --- Texts -----------------------------------------------------------------------------

QString signedText(int value) {
    // Example: 2 gives "+2", 0 gives "0", and -1 gives "-1".
    return value > 0 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
}

QString targetName(const TargetProfile& target) {
    return target.name.isEmpty() ? QStringLiteral("Target") : target.name;
}

QString summarySubtitle(const QString& unitName, const TargetProfile& target, bool isRanged) {
    return unitName + QStringLiteral(" vs ") + targetName(target) + QLatin1Char(' ') +
           (isRanged ? QStringLiteral("(Ranged)") : QStringLiteral("(Melee)"));
}

QString panelTitle(const QString& unitName, const TargetProfile& target, bool isRanged) {
    return QStringLiteral("Simulation: ") + summarySubtitle(unitName, target, isRanged);
}

// Example: T 4, W 2, save 3, invul 0 and 5 models gives "T: 4, W: 2, Sv: 3+, Inv: -, 5 models".
// The FNP entry appears only above 0, and the model count only above 1.
QStringList targetInfoEntries(const TargetProfile& target) {
    QStringList entries{
        QStringLiteral("T: ") + QString::number(target.toughness),
        QStringLiteral("W: ") + QString::number(target.wounds),
        QStringLiteral("Sv: ") + QString::number(target.save) + QLatin1Char('+'),
        target.invul == 0 ? QStringLiteral("Inv: -")
                          : QStringLiteral("Inv: ") + QString::number(target.invul) + QLatin1Char('+'),
    };
    if (target.feelNoPain > 0)
        entries.append(QStringLiteral("FNP: ") + QString::number(target.feelNoPain) + QLatin1Char('+'));
    if (target.number > 1)
        entries.append(QString::number(target.number) + QStringLiteral(" models"));
    return entries;
}

QString targetInfoLine(const TargetProfile& target) {
    return targetInfoEntries(target).join(QStringLiteral(", "));
}

QString hitScope(const QString& type) {
    if (type == QLatin1String("all"))
        return QStringLiteral("Always");
    if (type == QLatin1String("melee"))
        return QStringLiteral("Melee Only");
    if (type == QLatin1String("ranged"))
        return QStringLiteral("Ranged Only");
    // An unknown type is shown as it is.
    return type;
}

QString woundScope(const QString& type, const QString& condition) {
    QString base;
    if (type == QLatin1String("all"))
        base = QStringLiteral("All Attacks");
    else if (type == QLatin1String("melee"))
        base = QStringLiteral("Melee Attacks");
    else if (type == QLatin1String("ranged"))
        base = QStringLiteral("Ranged Attacks");
    else
        return type;
    if (condition == QLatin1String("s_gt_t"))
        return base + QStringLiteral(" (S > T)");
    if (condition == QLatin1String("s_gte_t"))
        return base + QStringLiteral(" (S ") + QChar(0x2265) + QStringLiteral(" T)");
    return base;
}

// A chip appears only for a modifier that is set and non-zero. Example: hitModifier -1 with type
// "melee" gives "Hit: -1 (Melee Only)". The AP chip uses the same wording as hits.
QStringList targetDefensiveChips(const TargetProfile& target) {
    QStringList chips;
    if (target.hitModifier && *target.hitModifier != 0)
        chips.append(QStringLiteral("Hit: ") + signedText(*target.hitModifier) + QStringLiteral(" (") +
                     hitScope(target.hitModifierTypeOrDefault()) + QLatin1Char(')'));
    if (target.woundModifier && *target.woundModifier != 0)
        chips.append(
            QStringLiteral("Wound: ") + signedText(*target.woundModifier) + QStringLiteral(" (") +
            woundScope(target.woundModifierTypeOrDefault(), target.woundModifierConditionOrDefault()) +
            QLatin1Char(')'));
    if (target.apModifier && *target.apModifier != 0)
        chips.append(QStringLiteral("AP: ") + signedText(*target.apModifier) + QStringLiteral(" (") +
                     hitScope(target.apModifierTypeOrDefault()) + QLatin1Char(')'));
    // The value -2 is shown as "Half Damage" instead of a number.
    if (target.damageModifier != 0)
        chips.append(target.damageModifier == -2
                         ? QStringLiteral("Damage: Half Damage")
                         : QStringLiteral("Damage: ") + signedText(target.damageModifier));
    return chips;
}

bool hasTargetDefensiveModifiers(const TargetProfile& target) {
    return !targetDefensiveChips(target).isEmpty();
}

QStringList globalModifierChips(const SimulationModifiers& m) {
    // The empty entry at index 0 lets a reroll level index the list directly; only levels 1 to 3
    // produce a chip.
    static const QStringList levels{QString(), QStringLiteral("Reroll 1s"), QStringLiteral("Full Rerolls"),
                                    QStringLiteral("Fish for Crits")};
    QStringList chips;
    const auto signedChip = [&](const char* label, int value) {
        if (value != 0)
            chips.append(QString::fromUtf8(label) + signedText(value));
    };
    signedChip("Hit: ", m.hitModifier);
    signedChip("Wound: ", m.woundModifier);
    signedChip("AP: ", m.apModifier);
    if (m.damageModifier == -2)
        chips.append(QStringLiteral("Damage: Half"));
    else
        signedChip("Damage: ", m.damageModifier);
    signedChip("Attacks: ", m.attacksModifier);
    signedChip("Skill: ", m.skillModifier);
    signedChip("Strength: ", m.strengthModifier);
    const auto flagChip = [&](bool on, const char* text) {
        if (on)
            chips.append(QString::fromUtf8(text));
    };
    flagChip(m.cover, "Cover");
    flagChip(m.withinHalfRange, "Within Half Range");
    flagChip(m.stationary, "Stationary");
    flagChip(m.devastatingWounds, "Devastating Wounds");
    flagChip(m.lethalHits, "Lethal Hits");
    flagChip(m.overwatch, "Overwatch");
    flagChip(m.charged, "Charged");
    if (m.hitRerollLevel >= 1 && m.hitRerollLevel <= 3)
        chips.append(QStringLiteral("Hit: ") + levels[m.hitRerollLevel]);
    if (m.woundRerollLevel >= 1 && m.woundRerollLevel <= 3)
        chips.append(QStringLiteral("Wound: ") + levels[m.woundRerollLevel]);
    if (m.sustainedHits > 0)
        chips.append(QStringLiteral("Sustained Hits ") + QString::number(m.sustainedHits));
    // Crit thresholds appear only when they differ from 6; for example, 5 gives "Crit Hit: 5+".
    if (m.criticalHitOn != 6)
        chips.append(QStringLiteral("Crit Hit: ") + QString::number(m.criticalHitOn) + QLatin1Char('+'));
    if (m.criticalWoundOn != 6)
        chips.append(QStringLiteral("Crit Wound: ") + QString::number(m.criticalWoundOn) + QLatin1Char('+'));
    return chips;
}

// --- Statistics --------------------------------------------------------------------------

QString statText(double value) {
    // A non-finite value such as NaN is shown as 0.
    return MathHammerResults::fixed(std::isfinite(value) ? value : 0, 2);
}

QString percentText(double percent) {
    return MathHammerResults::fixed(std::isfinite(percent) ? percent : 0, 1) + QLatin1Char('%');
}

// A damage median is rounded to one decimal, so 3.75 becomes 3.8. Other steps are truncated toward
// zero, so 2.5 models killed becomes 2.
double shownMedian(const QString& step, double median) {
    if (!std::isfinite(median))
        return 0;
    if (step == QLatin1String("damage"))
        return std::round(median * 10) / 10;
    return std::trunc(median);
}

QString medianText(const QString& step, double median) {
    const double shown = shownMedian(step, median);
    if (step == QLatin1String("damage"))
        return QString::number(shown, 'f', 1);
    return QString::number(static_cast<long long>(shown));
}

// The threshold is the median as displayed, so the label and the percentage agree. Example:
// samples {1, 2, 2, 5} for modelsKilled with median 2 give 3 of 4, or "75.0%". Missing statistics
// use a median of 0.
LabelledValue chanceAtOrAboveMedian(const MonteCarloResults& results, const QString& step) {
    const auto stats = results.getStatisticsForStep(step);
    const double median = stats ? stats->median : 0;
    const double threshold = shownMedian(step, median);
    const QList<int> values = results.getDistributionForStep(step);
    double chance = 0;
    if (!values.isEmpty()) {
        const auto atLeast =
            std::count_if(values.begin(), values.end(), [&](int v) { return v >= threshold; });
        chance = double(atLeast) / double(values.size()) * 100;
    }
    return {QStringLiteral("Chance ") + QChar(0x2265) + QStringLiteral(" Median (") +
                medianText(step, median) + QLatin1Char(' ') + stepLabel(step) + QLatin1Char(')'),
            percentText(chance)};
}

// The value is scaled by 100, so 0.25 gives "25.0%".
QString killChanceText(double killChance) {
    return percentText(killChance * 100);
}

QList<LabelledValue> statisticCards(const std::optional<StepStatistics>& statistics) {
    const StepStatistics s = statistics.value_or(StepStatistics{});
    return {{QStringLiteral("Mean"), statText(s.mean)},
            {QStringLiteral("Median"), statText(s.median)},
            {QStringLiteral("Mode"), statText(s.mode)},
            {QStringLiteral("Std Dev"), statText(s.stdDev)}};
}

// Unlike statisticCards, the median here is formatted per step, so a models-killed median has no
// decimals.
QList<LabelledValue> exportStatistics(const MonteCarloResults& results, const QString& step) {
    const auto stats = results.getStatisticsForStep(step);
    const StepStatistics s = stats.value_or(StepStatistics{});
    return {{QStringLiteral("Mean"), statText(s.mean)},
            {QStringLiteral("Median"), medianText(step, s.median)},
            {QStringLiteral("Mode"), statText(s.mode)},
            {QStringLiteral("Std Dev"), statText(s.stdDev)},
            chanceAtOrAboveMedian(results, step),
            {QStringLiteral("Chance to Kill"), killChanceText(results.killChance)}};
}

QString reportedStep(const TargetProfile& target) {
    // Only a target of exactly one model reports damage; any other number reports models killed.
    return target.number == 1 ? QStringLiteral("damage") : QStringLiteral("modelsKilled");
}

// --- Chart -------------------------------------------------------------------------------

QList<ChartDataPoint> chartPoints(const QList<int>& values) {
    QList<ChartDataPoint> points;
    if (values.isEmpty())
        return points;
    QMap<int, qsizetype> counts;
    for (int v : values)
        ++counts[v];
    const double n = double(values.size());
    points.resize(counts.size());
    double running = 0;
    qsizetype i = counts.size();
    // The loop walks from the highest value down so the running share counts from the top. Filling
    // i from the end keeps the list in ascending order.
    for (auto it = counts.constEnd(); it != counts.constBegin();) {
        --it;
        --i;
        const double share = double(it.value()) / n * 100;
        running += share;
        // The clamp keeps floating-point drift in the running sum within 0 to 100.
        points[i] = {double(it.key()), share, std::clamp(running, 0.0, 100.0)};
    }
    return points;
}

ChartRange chartRange(const QList<ChartDataPoint>& points) {
    if (points.isEmpty())
        return {};
    // Each bar gets half a unit of padding on both sides, but the axis never starts below 0. First
    // x 0 and last x 3 give 0 to 3.5.
    return {std::max(0.0, points.first().x - 0.5), points.last().x + 0.5};
}

ChartRange chartPlotSpan(const QList<ChartDataPoint>& points) {
    if (points.isEmpty())
        return {};
    const ChartRange axis = chartRange(points);
    // The minimum works out to the first x minus 0.5, even below 0, so a bar at 0 is drawn whole.
    return {std::min(axis.min, points.first().x - 0.5), axis.max};
}

// An empty list gives -1, and when two points are equally close the earlier one is kept.
int nearestPoint(const QList<ChartDataPoint>& points, double x) {
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < points.size(); ++i) {
        const double d = std::abs(points[i].x - x);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

QString roundedText(double value) {
    if (!std::isfinite(value))
        value = 0;
    // The trimming loop stops at the decimal point, so integers keep their digits. 10 becomes
    // "10.000", then "10.", then "10", and 12.5 becomes "12.5". A value such as -0.0001 ends as
    // "-0" and becomes "0".
    QString text = QString::number(std::round(value * 1000) / 1000, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QStringList readOutTexts(const QString& label, const ChartDataPoint& point) {
    // Both texts start with the same first line, the label and the x value, followed by one value
    // line each.
    const QString head = label + QStringLiteral(": ") + roundedText(point.x) + QLatin1Char('\n');
    return {head + QStringLiteral("Distribution: ") + roundedText(point.percentage) + QLatin1Char('%'),
            head + QStringLiteral("Cumulative: ") + roundedText(point.cumulative) + QLatin1Char('%')};
}

// --- The summary image's weapon table -----------------------------------------------------

QStringList exportWeaponColumns(bool isRanged) {
    // Name comes first, and there are no Range, Type or Ld columns.
    return {
        QStringLiteral("Name"), QStringLiteral("A"),  isRanged ? QStringLiteral("BS") : QStringLiteral("WS"),
        QStringLiteral("S"),    QStringLiteral("AP"), QStringLiteral("D")};
}

QString exportCharacteristicValue(const MonteCarloInputs& inputs, int index, const QString& name) {
    if (index < 0 || index >= inputs.weaponProfiles.size() || !inputs.weaponProfiles[index])
        return QStringLiteral("-");
    const QString original = inputs.originalKeyAt(index);
    if (!original.isEmpty()) {
        // An edit is keyed as "<original key>::<column>". Any non-null edit wins, even an empty
        // one.
        const auto it = inputs.editedValues.constFind(original + QStringLiteral("::") + name);
        if (it != inputs.editedValues.constEnd() && !it->isNull())
            return *it;
    }
    bool found = false;
    const QString value = characteristicValue(*inputs.weaponProfiles[index], name, &found);
    // A missing characteristic, like a bad index or a null profile, shows as "-".
    return found ? value : QStringLiteral("-");
}

// A cell counts as modified when its characteristic is flagged or an edit for it is stored.
bool exportCharacteristicModified(const MonteCarloInputs& inputs, int index, const QString& name) {
    if (index < 0 || index >= inputs.weaponProfiles.size() || !inputs.weaponProfiles[index])
        return false;
    if (const Characteristic* c = firstCharacteristic(*inputs.weaponProfiles[index], name);
        c && c->isModified)
        return true;
    const QString original = inputs.originalKeyAt(index);
    if (original.isEmpty())
        return false;
    const auto it = inputs.editedValues.constFind(original + QStringLiteral("::") + name);
    return it != inputs.editedValues.constEnd() && !it->isNull();
}

QString exportWeaponName(const MonteCarloInputs& inputs, int index) {
    if (index < 0 || index >= inputs.weaponProfiles.size() || !inputs.weaponProfiles[index])
        return QString();
    const Profile& profile = *inputs.weaponProfiles[index];
    QString name = profile.name;
    name = MathHammerResults::breakdownWeaponName(name);
    const QString original = inputs.originalKeyAt(index);
    // Counts are looked up by the original key when there is one, otherwise by the profile's own
    // key, and default to 1. A count of 3 gives "<name> (x3)".
    const QString key = original.isEmpty() ? profileKey(profile) : original;
    const int count = inputs.profileCounts.value(key, 1);
    if (count > 1)
        name += QStringLiteral(" (x") + QString::number(count) + QLatin1Char(')');
    return name;
}

// Null profiles are skipped, so there can be fewer rows than profiles. Each row holds the name
// followed by each column's value, with "*" added to modified values.
QList<QStringList> exportWeaponRows(const MonteCarloInputs& inputs) {
    const QStringList columns = exportWeaponColumns(inputs.isRanged);
    QList<QStringList> rows;
    for (int i = 0; i < inputs.weaponProfiles.size(); ++i) {
        if (!inputs.weaponProfiles[i])
            continue;
        QStringList row{exportWeaponName(inputs, i)};
        for (qsizetype c = 1; c < columns.size(); ++c)
            row.append(
                exportCharacteristicValue(inputs, i, columns[c]) +
                (exportCharacteristicModified(inputs, i, columns[c]) ? QStringLiteral("*") : QString()));
        rows.append(row);
    }
    return rows;
}

} // namespace MonteCarloView
