// The looped inputs of a session's picture: for each, the first buffer halves as a band (the
// input's leading silence is the loop's delay), and the samples around the input's onset drawn
// as lines over the output played as many halves before, where a tone is a smooth curve at any
// buffer size.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/svg_plot.h"
#include "host/svg_report.h"

namespace {

constexpr double kOverviewHeight = 70;
constexpr double kZoomHeight = 110;
constexpr double kFullScale = 2147483648.0;
constexpr long kZoomSamples = 160;  // a few pixels a sample: a line, whatever the tone's frequency

// The vertical scale: the smallest of a few round extents that holds every sample, with room
// above it, so that a quiet tone fills its plot and a full-scale signal stays inside the frame.
double Extent(const LoopedTrace& trace) {
    int64_t peak = 1;
    for (const std::vector<int32_t>* samples : {&trace.played, &trace.recorded})
        for (int32_t sample : *samples) peak = std::max<int64_t>(peak, std::llabs(static_cast<int64_t>(sample)));
    for (double extent : {0.125, 0.25, 0.5})
        if (peak <= extent * kFullScale) return extent;
    return 1.0;
}

std::string Milliseconds(double ms) {
    char text[32];
    snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

struct Scale {
    PlotArea area;
    double extent;  // full-scale fraction at the plot's top and bottom, less the margin
    double y(int32_t sample) const {
        return area.top + area.height / 2 - area.height / 2 / 1.15 * sample / kFullScale / extent;
    }
};

void AmplitudeTicks(const Scale& scale, std::string* svg) {
    char text[16];
    for (int sign : {1, 0, -1}) {
        snprintf(text, sizeof text, "%+.3g", sign * scale.extent);
        YTick(scale.area, scale.y(static_cast<int32_t>(sign * scale.extent * (kFullScale - 1))), sign ? text : "0",
              svg);
    }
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
    const double shown_ms = 1000.0 * static_cast<double>(count) / picture.rate;
    for (int tick = 0; tick <= 4; ++tick) {
        char label[32];
        snprintf(label, sizeof label, "%.1f", shown_ms * tick / 4);
        XTick(scale.area, kPlotLeft + kPlotWidth * tick / 4, label, svg);
    }
    AmplitudeTicks(scale, svg);
    for (long half = 1; half * picture.half_samples < static_cast<long>(count); ++half) {
        const double x = kPlotLeft + kPlotWidth * half * picture.half_samples / static_cast<double>(count);
        Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"half\"/>\n", x, scale.area.top, x,
               scale.area.bottom());
    }
    *svg += "<polygon class=\"played-band\" points=\"" + Band(trace.played, scale) + "\"/>\n";
    *svg += "<polygon class=\"recorded-band\" points=\"" + Band(trace.recorded, scale) + "\"/>\n";
}

// Around the input's onset: the recording, and the output as it was played the loop's delay
// before (from the start of the recording when no delay explains it).
void DrawZoom(const SessionPicture& picture, const LoopedTrace& trace, const Scale& scale, std::string* svg) {
    const size_t count = trace.recorded.size();
    const size_t delay = trace.delay_halves > 0 ? static_cast<size_t>(trace.delay_halves * picture.half_samples) : 0;
    const size_t shown = std::min<size_t>(kZoomSamples, count);
    const size_t lead = kZoomSamples / 4;
    const size_t from = std::min(count - shown, delay > lead ? delay - lead : 0);
    std::vector<int32_t> played(count, 0);
    for (size_t i = delay; i < count; ++i) played[i] = trace.played[i - delay];
    DrawPlotArea(scale.area, "in " + std::to_string(trace.channel) + " (blue) from sample " + std::to_string(from) +
                                 " over out " + std::to_string(trace.channel) + " (grey) played " +
                                 std::to_string(delay) + " samples before",
                 "time from the stream's start (ms)", "amplitude", svg);
    for (int tick = 0; tick <= 4; ++tick) {
        char label[32];
        snprintf(label, sizeof label, "%.2f", 1000.0 * (from + (shown - 1) * tick / 4.0) / picture.rate);
        XTick(scale.area, kPlotLeft + kPlotWidth * tick / 4, label, svg);
    }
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
