// Order statistics of a set of measurements, for the host's interval report and the benchmarks.
#pragma once

#include <vector>

struct Spread {
    double min = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles; all zero for an empty set.
Spread SpreadOf(std::vector<double> values);
