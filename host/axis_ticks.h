// Where a plot's axis is labelled: at round numbers, 1, 2 or 5 times a power of ten apart, so
// that a reader can take values off the axis.
#pragma once

#include <string>
#include <vector>

// The round values from `low` to `high`, at most `most` of them (at least 2), in the smallest
// step that keeps them so few.
std::vector<double> RoundTicks(double low, double high, int most);
// The step between those values.
double RoundStep(double low, double high, int most);
// `value` with as many decimals as `step` needs ("0.25", "50", "49.95").
std::string TickLabel(double value, double step);
// The smallest of 1, 2, 5 times a power of ten that is at least `value` (above 0).
double RoundUp(double value);
