#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

class ArmyList;
class ArmyListMetadata;
class CategoryEntry;
class Force;
class Selection;
class SelectionEntry;

// Points of roster selections. There is one shared instance, kept for the
// life of the process; it has no state, so every result is computed afresh.
class CostService {
public:
    static CostService& instance();

    CostService(const CostService&) = delete;
    CostService& operator=(const CostService&) = delete;

    // The points of the selection and its whole subtree: each cost named
    // exactly "pts" counts its value times the larger of the selection's
    // number and 1; children count with their own numbers (not the parent's).
    // Never fails; saturates instead of overflowing.
    int64_t calculateSelectionPoints(const Selection& selection) const;

    // A cost value as a whole number: decimal digits with an optional leading
    // sign and surrounding white space, hexadecimal after "0x" (after the
    // sign), a zero fraction allowed ("20.0" reads 20); anything else,
    // including a value outside 64 bits, reads 0.
    static int64_t readCostValue(QStringView text);

    // --- Crusade rosters and sums ----------------------------------------------
    // A crusade roster's first force has the crusade force entry's id, or a
    // name containing "Crusade"; its costs named "Crusade Points" count too.

    static constexpr QLatin1String kCrusadeForceId{"cac3-71d1-ea4b-795d"};

    bool isCrusadeForce(const ArmyList& armyList) const;
    // The "Crusade Points" of the selection and its subtree, like its points.
    int64_t calculateSelectionCrusadePoints(const Selection& selection) const;
    // The force's top-level selections whose primary category is the entry.
    int64_t calculateCategoryPoints(const CategoryEntry& category, const Force& force) const;
    int64_t calculateCategoryCrusadePoints(const CategoryEntry& category, const Force& force,
                                           const ArmyList& armyList) const;
    // Every top-level selection of every force.
    int64_t calculateTotalPoints(const ArmyList& armyList) const;
    int64_t calculateTotalCrusadePoints(const ArmyList& armyList) const;
    // Only top-level selections marked deployed (with all their descendants).
    int64_t calculateDeployedSelectionPoints(const Selection& selection) const;
    int64_t calculateDeployedPoints(const ArmyList& armyList) const;
    int64_t calculateDeployedSelectionCrusadePoints(const Selection& selection) const;
    int64_t calculateDeployedCrusadePoints(const ArmyList& armyList) const;

    // --- Texts -----------------------------------------------------------------------

    // "120 pts", "120 pts, 5 CrPts", "5 CrPts" (crusade points in a crusade
    // roster only) or empty.
    QString getSelectionCostText(const Selection& selection, const ArmyList& armyList) const;
    QString getCategoryCostText(const CategoryEntry& category, const Force& force,
                                const ArmyList& armyList) const;
    // The entry's own value texts as written ("20.5 pts"); empty for "0".
    QString getSelectionEntryCostText(const SelectionEntry& entry, const ArmyList& armyList) const;
    // "<total> pts" (empty below 1); for a crusade roster the deployed part,
    // " / " and the total part, each with its crusade points.
    QString getTotalCostText(const ArmyList& armyList) const;
    // "<points> pts", also for 0.
    QString getSimpleCostTextFromMetadata(const ArmyListMetadata& metadata) const;

private:
    CostService() = default;
};
