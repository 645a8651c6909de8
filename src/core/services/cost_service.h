#pragma once

#include <QStringView>

#include <cstdint>

class Selection;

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

private:
    CostService() = default;
};
