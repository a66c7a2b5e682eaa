// The host's picture: axes labelled at round values, and each looped input drawn where a reader
// sees it: inside its frame with room to spare, and its onset zoom on the input's first sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/axis_ticks.h"
#include "host/svg_report.h"

namespace {

// 1, 2 or 5 times a power of ten.
bool IsRoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double multiple = step / power;
    for (double round : {1.0, 2.0, 5.0})
        if (std::fabs(multiple - round) < 1e-6) return true;
    return false;
}

struct Range {
    double low, high;
    int most;
};

// The ranges the picture's axes meet: a jitter of tenths of a microsecond around 50 ms, a
// stream's seconds, counts, amplitudes around zero.
const Range kRanges[] = {{49.916, 49.961, 6}, {49.862, 50.130, 6}, {0, 3.423, 4},   {0, 1.711, 4},
                         {0, 7, 6},           {-0.3125, 0.3125, 5}, {-1.25, 1.25, 5}, {99.09, 102.7, 6},
                         {0.002, 14.194, 6},  {0, 600, 6},          {1e-4, 3e-4, 6},  {1940.5, 1941, 4}};

TEST(AxisTicks, AreRoundFewAndAsDenseAsAllowed) {
    for (const Range& range : kRanges) {
        SCOPED_TRACE(std::to_string(range.low) + " to " + std::to_string(range.high));
        const double step = RoundStep(range.low, range.high, range.most);
        EXPECT_TRUE(IsRoundStep(step)) << step;
        const std::vector<double> ticks = RoundTicks(range.low, range.high, range.most);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_LE(ticks.size(), static_cast<size_t>(range.most));
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i], range.low - 1e-9 * step);
            EXPECT_LE(ticks[i], range.high + 1e-9 * step);
            EXPECT_NEAR(ticks[i] / step, std::round(ticks[i] / step), 1e-6) << ticks[i];
            if (i) {
                EXPECT_NEAR(ticks[i] - ticks[i - 1], step, 1e-9 * step);
            }
            // The label reads back as the value, with no digits beyond the step's.
            const std::string label = TickLabel(ticks[i], step);
            EXPECT_NEAR(strtod(label.c_str(), nullptr), ticks[i], 1e-9 * step) << label;
            const size_t point = label.find('.');
            const size_t decimals = point == std::string::npos ? 0 : label.size() - point - 1;
            EXPECT_EQ(decimals, static_cast<size_t>(std::max(0.0, -std::floor(std::log10(step) + 1e-9)))) << label;
        }
        // The next smaller round step would put more ticks on the axis than it takes.
        const double smaller = step / (IsRoundStep(step / 2) ? 2 : 2.5);
        EXPECT_GT(std::floor(range.high / smaller + 1e-9) - std::ceil(range.low / smaller - 1e-9) + 1, range.most);
    }
}

TEST(AxisTicks, RoundUpTakesTheNextRoundValue) {
    for (double value : {0.3, 1.0, 7.0, 9.0, 11.0, 853.0, 1000.0, 4999.0}) {
        const double up = RoundUp(value);
        EXPECT_TRUE(IsRoundStep(up)) << value;
        EXPECT_GE(up, value);
        EXPECT_LT(up / 2.5, value) << "a smaller round value holds " << value;
    }
}

constexpr double kFullScale = 2147483648.0;
constexpr long kHalf = 256;
constexpr int kHalves = 4;

// A fraction of full scale as a 32-bit sample, full scale itself included.
int32_t Sample(double fraction) {
    return static_cast<int32_t>(std::min(kFullScale - 1, std::max(-kFullScale, fraction * kFullScale)));
}

// The y values of the points of the first element of `css_class` after `from`.
std::vector<double> PointsY(const std::string& svg, const std::string& css_class, size_t* from) {
    const size_t element = svg.find("class=\"" + css_class + "\" points=\"", *from);
    std::vector<double> ys;
    if (element == std::string::npos) return ys;
    const char* at = svg.c_str() + svg.find("points=\"", element) + 8;
    while (*at != '"') {
        char* end = nullptr;
        strtod(at, &end);  // x
        ys.push_back(strtod(end + 1, &end));
        at = end;
        while (*at == ' ') ++at;
    }
    *from = element + 1;
    return ys;
}

// A frame's top and bottom: the first frame rectangle after `from`.
void FrameAfter(const std::string& svg, size_t from, double* top, double* bottom) {
    const size_t rect = svg.rfind("<rect", svg.find("class=\"frame\"", from));
    const double y = strtod(svg.c_str() + svg.find("y=\"", rect) + 3, nullptr);
    *top = y;
    *bottom = y + strtod(svg.c_str() + svg.find("height=\"", rect) + 8, nullptr);
}

struct LoopedCase {
    const char* what;
    double level;     // the input's level after its silence, as a fraction of full scale
    int delay_halves;  // what the check found
};

TEST(LoopedTraces, AreDrawnInsideTheirFramesAndZoomedOnTheInputsOnset) {
    const LoopedCase cases[] = {
        {"a tone two halves late", 0.25, 2},
        {"a generator input near full scale, matching nothing", -1.0, -1},
        {"a full-scale input one half late", 1.0, 1},
    };
    for (const LoopedCase& c : cases) {
        SCOPED_TRACE(c.what);
        SessionPicture picture;
        picture.rate = 48000;
        picture.half_samples = kHalf;
        LoopedTrace trace;
        trace.channel = 0;
        trace.delay_halves = c.delay_halves;
        // A looped input carries the tone as many halves late as found, scaled to its level; a
        // generator a level of its own after two silent halves.
        const size_t silence = (c.delay_halves >= 0 ? c.delay_halves : 2) * kHalf;
        auto tone = [&](size_t i) { return 0.25 * std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / picture.rate); };
        for (size_t i = 0; i < kHalves * kHalf; ++i) {
            trace.played.push_back(Sample(tone(i)));
            trace.recorded.push_back(
                i < silence ? 0 : Sample(c.delay_halves >= 0 ? c.level * tone(i - silence) / 0.25 : c.level));
        }
        picture.looped.push_back(trace);
        std::string svg;
        DrawLoopedTraces(picture, 100, &svg);
        size_t from = 0;
        for (const char* plot : {"overview", "zoom"}) {
            SCOPED_TRACE(plot);
            const size_t plot_start = from;
            const std::string drawn = std::string(plot) == "overview" ? "recorded-band" : "recorded";
            const std::vector<double> ys = PointsY(svg, drawn, &from);
            ASSERT_FALSE(ys.empty());
            double top = 0, bottom = 0;
            FrameAfter(svg, plot_start, &top, &bottom);
            const double margin = 0.08 * (bottom - top);
            double lowest = top, highest = bottom;
            for (double y : ys) {
                EXPECT_GT(y, top + margin) << "drawn on the frame's top edge";
                EXPECT_LT(y, bottom - margin) << "drawn on the frame's bottom edge";
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
            }
            // The input's sound is in view, not only its leading silence.
            EXPECT_GT(lowest - highest, 0.1 * (bottom - top));
        }
        EXPECT_NE(svg.find("onset at sample " + std::to_string(silence + (c.delay_halves >= 0))), std::string::npos)
            << svg.substr(0, 2000);
    }
}

// A result of many failures takes as many lines as it needs within the picture's width, each
// failure whole on one, and the plots move down under them.
TEST(PictureResult, WrapsWithinThePictureAndMovesThePlotsDown) {
    struct Case {
        std::string result;
        size_t lines;
    };
    const std::string failure = "loopback mismatch in 0, 1, 2, 3, 4, 5, 6, 7";  // 43 characters
    const Case cases[] = {{"OK", 1}, {"FAILED: " + failure, 1}, {"FAILED: " + failure + "; " + failure, 1},
                          {"FAILED: " + failure + "; " + failure + "; " + failure, 2},
                          {"FAILED: " + failure + "; " + failure + "; " + failure + "; " + failure + "; " + failure, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        SessionPicture picture;
        picture.result = c.result;
        picture.period_ms = 2;
        picture.intervals_ms = {2, 2.1, 1.9};
        const std::string svg = RenderSvg(picture);
        std::string said;
        size_t lines = 0;
        for (size_t at = svg.find("<tspan"); at != std::string::npos; at = svg.find("<tspan", at + 1), ++lines) {
            const size_t from = svg.find('>', at) + 1;
            const std::string line = svg.substr(from, svg.find("</tspan>", from) - from);
            EXPECT_LE(line.size(), 110u) << line;
            said += line;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(said, "Result: " + c.result) << "a failure lost or cut";
        EXPECT_NE(svg.find("<g transform=\"translate(0 " + std::to_string(16 * (c.lines - 1)) + ")\">"),
                  std::string::npos);
    }
}

}  // namespace
