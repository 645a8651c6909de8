#include "services/cost_service.h"

#include "models/army_list.h"
#include "utils/number_utils.h"

#include <algorithm>
#include <charconv>

CostService& CostService::instance() {
    static CostService shared;
    return shared;
}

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
    if (view.size() > 2 && view[0] == '0' && (view[1] == 'x' || view[1] == 'X')) {
        view.remove_prefix(2);
        uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), magnitude, 16);
        if (error != std::errc() || end != view.data() + view.size())
            return 0;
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
    std::string signedText = negative ? "-" : "";
    signedText.append(view);
    return NumberUtils::parseWhole(std::string_view(signedText)).value_or(0);
}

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
