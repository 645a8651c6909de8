/*
 * Sums the point and Crusade-point costs of roster selections and turns them into display text.
 * Per-selection sums walk down through child selections, multiply each matching cost by the
 * selection's count (at least 1) and use saturating arithmetic, so huge values clamp instead of
 * wrapping. Category and army-list totals add up only the top-level selections of the forces,
 * since each per-selection sum already includes its children. Every Crusade sum first checks
 * isCrusadeForce, which looks only at the first force. Cost text is read by readCostValue, and
 * unreadable text counts as 0.
 */
#include "services/cost_service.h"

#include "models/army_list.h"
#include "utils/number_utils.h"

#include <algorithm>
#include <charconv>

// Function-local static, so the one shared instance is built on first use, and C++11 makes that
// first construction thread-safe.
CostService& CostService::instance() {
    static CostService shared;
    return shared;
}

// Reads an optional sign and then either "0x" hex or a decimal whole number; anything unreadable
// gives 0. For example "-0x10" gives -16, "+7" gives 7, and "--5" gives 0 because only one sign is
// taken off.
int64_t CostService::readCostValue(QStringView text) {
    text = text.trimmed();
    if (text.size() > 64)
        return 0;
    QByteArray digits = text.toLatin1();
    std::string_view view(digits.constData(), size_t(digits.size()));
    bool negative = false;
    if (!view.empty() && (view.front() == '+' || view.front() == '-')) {
        negative = view.front() == '-';
        view.remove_prefix(1);
    }
    // The size check means a bare "0x" is not treated as hex: it goes on to the decimal reader.
    if (view.size() > 2 && view[0] == '0' && (view[1] == 'x' || view[1] == 'X')) {
        view.remove_prefix(2);
        uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), magnitude, 16);
        if (error != std::errc() || end != view.data() + view.size())
            return 0;
        // The magnitude of INT64_MIN is one more than INT64_MAX, so "-0x8000000000000000" is
        // allowed while the same digits without a sign give 0.
        if (negative) {
            if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
                return 0;
            return magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1
                       ? std::numeric_limits<int64_t>::min()
                       : -int64_t(magnitude);
        }
        return magnitude > uint64_t(std::numeric_limits<int64_t>::max()) ? 0 : int64_t(magnitude);
    }
    // Decimal: the shared whole-number reader (which takes a leading '-' only
    // and reads a zero fraction as the number).
    if (view.empty() || view.front() == '+' || view.front() == '-')
        return 0;
    // The sign was taken off above, so it is put back here in the only form the shared reader
    // accepts; a '+' is simply dropped.
    std::string signedText = negative ? "-" : "";
    signedText.append(view);
    return NumberUtils::parseWhole(std::string_view(signedText)).value_or(0);
}

// Example: number 3 with pts "10", plus one child with pts "5" and number 1, gives 3*10 + 5 = 35.
// A count of 0 or below is treated as 1, and child sums are not multiplied by the parent's count.
int64_t CostService::calculateSelectionPoints(const Selection& selection) const {
    using NumberUtils::saturatingAdd;
    using NumberUtils::saturatingMul;
    int64_t total = 0;
    if (selection.costs) {
        const int64_t times = std::max<int64_t>(selection.number, 1);
        for (const auto& cost : *selection.costs) {
            if (cost->name == QLatin1String("pts"))
                total = saturatingAdd(total, saturatingMul(readCostValue(cost->value), times));
        }
    }
    for (const auto& child : selection.selections())
        total = saturatingAdd(total, calculateSelectionPoints(*child));
    return total;
}

// --- Crusade rosters and sums ------------------------------------------------------------

namespace {

// The cost name that Crusade sums and texts match on.
constexpr QLatin1String kCrusadePoints{"Crusade Points"};

// Only a primary category link counts, and a selection with no categories never matches.
bool isInCategory(const Selection& selection, const CategoryEntry& category) {
    for (const Category& item : selection.categories.value_or(QList<Category>())) {
        if (item.entryId == category.id && item.primary)
            return true;
    }
    return false;
}

// The first cost of that name, as written; "0" without one.
QString firstCostValue(const SelectionEntry& entry, QLatin1String name) {
    for (const auto& cost : entry.costs) {
        if (cost->name == name)
            return cost->value;
    }
    return QStringLiteral("0");
}

// "<points> pts", then ", <crusade> CrPts": each part only when present.
QString joinedCostText(const QString& points, const QString& crusade) {
    QString text = points.isEmpty() ? QString() : points + QStringLiteral(" pts");
    if (!crusade.isEmpty()) {
        const QString part = crusade + QStringLiteral(" CrPts");
        text = text.isEmpty() ? part : text + QStringLiteral(", ") + part;
    }
    return text;
}

// Only top-level selections are passed to perSelection, because every per-selection sum already
// walks its children and visiting them here would count them twice.
template <typename PerSelection> int64_t sumTopLevel(const ArmyList& armyList, PerSelection perSelection) {
    int64_t total = 0;
    for (const auto& force : armyList.forces()) {
        for (const auto& selection : force->selections())
            total = NumberUtils::saturatingAdd(total, perSelection(*selection));
    }
    return total;
}

} // namespace

// A roster with no forces is never a Crusade roster. The name test is case-sensitive and looks
// only at the first force.
bool CostService::isCrusadeForce(const ArmyList& armyList) const {
    if (armyList.forces().isEmpty())
        return false;
    const Force& first = *armyList.forces().first();
    return first.id == kCrusadeForceId || first.name.contains(QLatin1String("Crusade"));
}

int64_t CostService::calculateSelectionCrusadePoints(const Selection& selection) const {
    int64_t total = 0;
    if (selection.costs) {
        const int64_t times = std::max<int64_t>(selection.number, 1);
        for (const auto& cost : *selection.costs) {
            if (cost->name == kCrusadePoints)
                total = NumberUtils::saturatingAdd(
                    total, NumberUtils::saturatingMul(readCostValue(cost->value), times));
        }
    }
    for (const auto& child : selection.selections())
        total = NumberUtils::saturatingAdd(total, calculateSelectionCrusadePoints(*child));
    return total;
}

// Only the force's top-level selections are checked against the category; their children are
// counted through calculateSelectionPoints.
int64_t CostService::calculateCategoryPoints(const CategoryEntry& category, const Force& force) const {
    int64_t total = 0;
    for (const auto& selection : force.selections()) {
        if (isInCategory(*selection, category))
            total = NumberUtils::saturatingAdd(total, calculateSelectionPoints(*selection));
    }
    return total;
}

// Returns 0 for a roster that is not Crusade, even when the selections carry Crusade costs.
int64_t CostService::calculateCategoryCrusadePoints(const CategoryEntry& category, const Force& force,
                                                    const ArmyList& armyList) const {
    if (!isCrusadeForce(armyList))
        return 0;
    int64_t total = 0;
    for (const auto& selection : force.selections()) {
        if (isInCategory(*selection, category))
            total = NumberUtils::saturatingAdd(total, calculateSelectionCrusadePoints(*selection));
    }
    return total;
}

int64_t CostService::calculateTotalPoints(const ArmyList& armyList) const {
    return sumTopLevel(armyList,
                       [this](const Selection& selection) { return calculateSelectionPoints(selection); });
}

int64_t CostService::calculateTotalCrusadePoints(const ArmyList& armyList) const {
    if (!isCrusadeForce(armyList))
        return 0;
    return sumTopLevel(
        armyList, [this](const Selection& selection) { return calculateSelectionCrusadePoints(selection); });
}

// A selection whose deployed flag is unset counts as not deployed.
int64_t CostService::calculateDeployedSelectionPoints(const Selection& selection) const {
    return selection.deployed.value_or(false) ? calculateSelectionPoints(selection) : 0;
}

int64_t CostService::calculateDeployedPoints(const ArmyList& armyList) const {
    return sumTopLevel(
        armyList, [this](const Selection& selection) { return calculateDeployedSelectionPoints(selection); });
}

int64_t CostService::calculateDeployedSelectionCrusadePoints(const Selection& selection) const {
    return selection.deployed.value_or(false) ? calculateSelectionCrusadePoints(selection) : 0;
}

int64_t CostService::calculateDeployedCrusadePoints(const ArmyList& armyList) const {
    if (!isCrusadeForce(armyList))
        return 0;
    return sumTopLevel(armyList, [this](const Selection& selection) {
        return calculateDeployedSelectionCrusadePoints(selection);
    });
}

// --- Texts ----------------------------------------------------------------------------------

QString CostService::getSelectionCostText(const Selection& selection, const ArmyList& armyList) const {
    // A sum below 1 (zero or negative) is left out of the text, so a selection with neither cost
    // gives an empty string.
    const int64_t points = calculateSelectionPoints(selection);
    const int64_t crusade = isCrusadeForce(armyList) ? calculateSelectionCrusadePoints(selection) : 0;
    return joinedCostText(points < 1 ? QString() : QString::number(points),
                          crusade < 1 ? QString() : QString::number(crusade));
}

QString CostService::getCategoryCostText(const CategoryEntry& category, const Force& force,
                                         const ArmyList& armyList) const {
    const int64_t points = calculateCategoryPoints(category, force);
    const int64_t crusade = calculateCategoryCrusadePoints(category, force, armyList);
    return joinedCostText(points < 1 ? QString() : QString::number(points),
                          crusade < 1 ? QString() : QString::number(crusade));
}

QString CostService::getSelectionEntryCostText(const SelectionEntry& entry, const ArmyList& armyList) const {
    // Costs are shown as written and not read as numbers, so only an empty value or the exact text
    // "0" is hidden.
    const auto shown = [](const QString& value) {
        return value == QLatin1String("0") || value.isEmpty() ? QString() : value;
    };
    return joinedCostText(shown(firstCostValue(entry, QLatin1String("pts"))),
                          isCrusadeForce(armyList) ? shown(firstCostValue(entry, kCrusadePoints))
                                                   : QString());
}

// Crusade form example: deployed 500 pts with 4 CrPts, total 1000 pts with 12 CrPts gives "500 pts
// 4 CrPts / 1000 pts 12 CrPts". The deployed points always appear, even when they are 0.
QString CostService::getTotalCostText(const ArmyList& armyList) const {
    const int64_t total = calculateTotalPoints(armyList);
    if (!isCrusadeForce(armyList))
        return total < 1 ? QString() : QString::number(total) + QStringLiteral(" pts");
    const int64_t totalCrusade = calculateTotalCrusadePoints(armyList);
    const int64_t deployed = calculateDeployedPoints(armyList);
    const int64_t deployedCrusade = calculateDeployedCrusadePoints(armyList);
    QString text = QString::number(deployed) + QStringLiteral(" pts");
    // The deployed CrPts part is written whenever either Crusade sum is positive, so the two sides
    // of the slash stay alike.
    if (deployedCrusade > 0 || totalCrusade > 0)
        text += QLatin1Char(' ') + QString::number(deployedCrusade) + QStringLiteral(" CrPts");
    text += QStringLiteral(" / ") + QString::number(total) + QStringLiteral(" pts");
    if (totalCrusade > 0)
        text += QLatin1Char(' ') + QString::number(totalCrusade) + QStringLiteral(" CrPts");
    return text;
}

// Uses the stored points from the metadata with no sum, and shows 0 as "0 pts".
QString CostService::getSimpleCostTextFromMetadata(const ArmyListMetadata& metadata) const {
    return QString::number(metadata.points) + QStringLiteral(" pts");
}
