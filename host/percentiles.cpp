/*
 * Sorts its own copy of the values and picks members of it, so a percentile is a measured value,
 * never an interpolated one.
 */
#include "host/percentiles.h"

#include <algorithm>
#include <cmath>

namespace {

double NearestRank(const std::vector<double>& sorted, double fraction) {
    // Of 10 values, 0.5 gives rank 5, index 4, and 0.99 gives 9.9, rounded up to rank 10, index 9.
    size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[rank == 0 ? 0 : rank - 1];
}

}  // namespace

Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    spread.min = values.front();
    spread.median = NearestRank(values, 0.5);
    spread.p99 = NearestRank(values, 0.99);
    spread.max = values.back();
    return spread;
}
