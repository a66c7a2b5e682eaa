// The looped inputs of a session's picture: for each, the first buffer halves as a band (the
// input's leading silence is the loop's delay), and the samples around the input's onset (its
// first sound) drawn as lines over the output played as many halves before, where a tone is a
// smooth curve at any buffer size.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/axis_ticks.h"
#include "host/svg_plot.h"
#include "host/svg_report.h"

namespace {

constexpr double kOverviewHeight = 90;
constexpr double kZoomHeight = 110;
constexpr double kFullScale = 2147483648.0;
constexpr long kZoomSamples = 160;  // a few pixels a sample: a line, whatever the tone's frequency

// Room above and below the loudest sample, so that a signal at full scale is drawn clear of the
// frame.
constexpr double kHeadroom = 1.25;
constexpr int kAmplitudeTicks = 5;

// The vertical scale's extent: the loudest sample with headroom, so that a quiet tone fills its
// plot and a full-scale signal stays inside the frame.
double Extent(const LoopedTrace& trace) {
    int64_t peak = 1;
    for (const std::vector<int32_t>* samples : {&trace.played, &trace.recorded})
        for (int32_t sample : *samples) peak = std::max<int64_t>(peak, std::llabs(static_cast<int64_t>(sample)));
    return kHeadroom * static_cast<double>(peak) / kFullScale;
}

std::string Milliseconds(double ms) {
    char text[32];
    snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

struct Scale {
    PlotArea area;
    double extent;  // full-scale fraction at the plot's top and bottom
    double y(double amplitude) const { return area.top + area.height / 2 * (1 - amplitude / extent); }
    double y(int32_t sample) const { return y(sample / kFullScale); }
};

void AmplitudeTicks(const Scale& scale, std::string* svg) {
    const double step = RoundStep(-scale.extent, scale.extent, kAmplitudeTicks);
    for (double tick : RoundTicks(-scale.extent, scale.extent, kAmplitudeTicks))
        YTick(scale.area, scale.y(tick), TickLabel(tick, step), svg);
}

// Tick labels along a plot's time axis, from `from_ms` to `to_ms` across the plot.
void TimeTicks(const PlotArea& area, double from_ms, double to_ms, std::string* svg) {
    const double step = RoundStep(from_ms, to_ms, 6);
    for (double tick : RoundTicks(from_ms, to_ms, 6))
        XTick(area, area.left + area.width * (tick - from_ms) / (to_ms - from_ms), TickLabel(tick, step), svg);
}

// The band from the lowest to the highest sample of each pixel column, as a closed shape.
std::string Band(const std::vector<int32_t>& samples, const Scale& scale) {
    const size_t count = samples.size();
    const int columns = static_cast<int>(scale.area.width);
    std::string upper, lower;
    for (int column = 0; column < columns; ++column) {
        const size_t from = count * column / columns;
        if (from >= count) break;
        const size_t to = std::min(count, std::max(from + 1, count * (column + 1) / columns));
        const auto range = std::minmax_element(samples.begin() + from, samples.begin() + to);
        const double x = scale.area.left + column;
        Append(&upper, "%.0f,%.2f ", x, scale.y(*range.second) - 0.5);
        lower = std::to_string(static_cast<int>(x)) + "," + std::to_string(scale.y(*range.first) + 0.5) + " " + lower;
    }
    return upper + lower;
}

// The samples from `from` on, one point each.
std::string Line(const std::vector<int32_t>& samples, size_t from, size_t count, const Scale& scale) {
    std::string points;
    for (size_t i = 0; i < count; ++i)
        Append(&points, "%.2f,%.2f ", scale.area.left + scale.area.width * static_cast<double>(i) / (count - 1),
               scale.y(samples[from + i]));
    return points;
}

void DrawOverview(const SessionPicture& picture, const LoopedTrace& trace, const Scale& scale, std::string* svg) {
    const size_t count = trace.recorded.size();
    const double half_ms = 1000.0 * picture.half_samples / picture.rate;
    const std::string heading =
        trace.delay_halves >= 0
            ? "in " + std::to_string(trace.channel) + " over out " + std::to_string(trace.channel) + ": delay " +
                  std::to_string(trace.delay_halves) + " halves = " + Milliseconds(trace.delay_halves * half_ms)
            : "in " + std::to_string(trace.channel) + " over out " + std::to_string(trace.channel) +
                  ": MISMATCH, the input does not carry the output";
    DrawPlotArea(scale.area, heading, "time from the stream's start (ms); dashed: buffer halves",
                 "amplitude", svg);
    TimeTicks(scale.area, 0, 1000.0 * static_cast<double>(count) / picture.rate, svg);
    AmplitudeTicks(scale, svg);
    for (long half = 1; half * picture.half_samples < static_cast<long>(count); ++half) {
        const double x = kPlotLeft + kPlotWidth * half * picture.half_samples / static_cast<double>(count);
        Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"half\"/>\n", x, scale.area.top, x,
               scale.area.bottom());
    }
    *svg += "<polygon class=\"played-band\" points=\"" + Band(trace.played, scale) + "\"/>\n";
    *svg += "<polygon class=\"recorded-band\" points=\"" + Band(trace.recorded, scale) + "\"/>\n";
}

// Around the input's onset, its first sample that is not silence: the recording, and the output
// as it was played the loop's delay before (as played, when no delay explains the input).
void DrawZoom(const SessionPicture& picture, const LoopedTrace& trace, const Scale& scale, std::string* svg) {
    const size_t count = trace.recorded.size();
    const size_t delay = trace.delay_halves > 0 ? static_cast<size_t>(trace.delay_halves * picture.half_samples) : 0;
    const size_t onset = static_cast<size_t>(
        std::find_if(trace.recorded.begin(), trace.recorded.end(), [](int32_t sample) { return sample != 0; }) -
        trace.recorded.begin());
    const size_t shown = std::min<size_t>(kZoomSamples, count);
    const size_t lead = kZoomSamples / 4;
    const size_t from = std::min(count - shown, onset > lead ? onset - lead : 0);
    std::vector<int32_t> played(count, 0);
    for (size_t i = delay; i < count; ++i) played[i] = trace.played[i - delay];
    const std::string input = "in " + std::to_string(trace.channel) + " (blue) ";
    const std::string output = "out " + std::to_string(trace.channel) + " (grey) ";
    const std::string heading =
        onset == count ? input + "silent throughout, over " + output + "as played"
        : trace.delay_halves >= 0
            ? input + "around its onset at sample " + std::to_string(onset) + ", over " + output + "played " +
                  std::to_string(delay) + " samples before"
            : input + "around its onset at sample " + std::to_string(onset) + ", over " + output +
                  "as played (no delay explains the input)";
    DrawPlotArea(scale.area, heading, "time from the stream's start (ms)", "amplitude", svg);
    TimeTicks(scale.area, 1000.0 * static_cast<double>(from) / picture.rate,
              1000.0 * static_cast<double>(from + shown - 1) / picture.rate, svg);
    AmplitudeTicks(scale, svg);
    *svg += "<polyline class=\"played\" points=\"" + Line(played, from, shown, scale) + "\"/>\n";
    *svg += "<polyline class=\"recorded\" points=\"" + Line(trace.recorded, from, shown, scale) + "\"/>\n";
}

}  // namespace

double DrawLoopedTraces(const SessionPicture& picture, double top, std::string* svg) {
    double y = top;
    if (!picture.looped.empty()) {
        Append(svg,
               "<text x=\"%.0f\" y=\"%.0f\">Looped inputs (blue) over the played outputs (grey); amplitude: 1 is full "
               "scale</text>\n",
               kPlotLeft, y - 28);
    }
    for (const LoopedTrace& trace : picture.looped) {
        if (trace.recorded.size() < 2) continue;
        const double extent = Extent(trace);
        DrawOverview(picture, trace, {{kPlotLeft, y, kPlotWidth, kOverviewHeight}, extent}, svg);
        y += kOverviewHeight + kPlotGap;
        DrawZoom(picture, trace, {{kPlotLeft, y, kPlotWidth, kZoomHeight}, extent}, svg);
        y += kZoomHeight + kPlotGap;
    }
    return y - top;
}
