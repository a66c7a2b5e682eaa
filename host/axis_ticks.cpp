/*
 * Tries steps of 1, 2 and 5 times a power of ten in rising order and takes the first that fits.
 * RoundTicks gets its step from RoundStep, and both widen the range by the same slack, so that
 * they agree on ticks at its ends.
 */
#include "host/axis_ticks.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kMultiples[] = {1, 2, 5};

// A tick that falls on an end of the range by arithmetic's rounding still counts as inside.
double Slack(double low, double high) { return 1e-9 * (std::fabs(low) + std::fabs(high) + 1); }

}  // namespace

double RoundStep(double low, double high, int most) {
    const double span = high > low ? high - low : 1;
    // Starts a decade below the ideal step. For 0 to 10 with `most` 5 that is 0.1; a step of 2
    // would give 6 ticks, so 5 is returned.
    for (double power = std::pow(10.0, std::floor(std::log10(span / most))) / 10;; power *= 10)
        for (double multiple : kMultiples)
            if (std::floor((high + Slack(low, high)) / (multiple * power)) -
                    std::ceil((low - Slack(low, high)) / (multiple * power)) + 1 <=
                most)
                return multiple * power;
}

std::vector<double> RoundTicks(double low, double high, int most) {
    const double step = RoundStep(low, high, most);
    std::vector<double> ticks;
    const double slack = Slack(low, high);
    // Multiplying by n keeps rounding errors from adding up. n can be -0.0, which the test below
    // turns into plain 0.
    for (double n = std::ceil((low - slack) / step); n * step <= high + slack; ++n)
        ticks.push_back(n == 0 ? 0 : n * step);
    return ticks;
}

std::string TickLabel(double value, double step) {
    int decimals = 0;
    // A step of 0.25 fails at units 1 and 0.1 and fits at 0.01: two decimals.
    for (double unit = 1; decimals < 9 && std::fabs(std::round(step / unit) * unit - step) > 1e-9 * step;
         unit /= 10)
        ++decimals;
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double RoundUp(double value) {
    for (double power = std::pow(10.0, std::floor(std::log10(value)));; power *= 10)
        for (double multiple : kMultiples)
            if (multiple * power >= value * (1 - 1e-12)) return multiple * power;
}
