#include "host/svg_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/percentiles.h"
#include "host/svg_plot.h"

namespace {

constexpr double kWidth = 920;
constexpr double kHistogramTop = 80;
constexpr double kHistogramHeight = 200;
constexpr double kTimelineHeight = 150;
constexpr int kBins = 60;

std::string Number(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// The range the bars cover: from the 1st to the 99th percentile and the ideal period, with a
// margin, so that the jitter fills the plot; the intervals outside it are counted at its edges.
void HistogramRange(const SessionPicture& picture, double* low, double* high) {
    std::vector<double> sorted = picture.intervals_ms;
    std::sort(sorted.begin(), sorted.end());
    const double p01 = sorted[static_cast<size_t>(0.01 * static_cast<double>(sorted.size() - 1))];
    const double p99 = sorted[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(sorted.size() - 1)))];
    const double from = std::min(picture.period_ms, p01), to = std::max(picture.period_ms, p99);
    const double margin = std::max(0.1 * (to - from), 0.001 * picture.period_ms);
    *low = std::max(0.0, from - margin);
    *high = to + margin;
}

// Room above the tallest bar for the ideal period's label.
constexpr double kLabelRoom = 20;

// Counts on a log scale with its zero: a bar of one interval stays visible beside thousands.
double CountHeight(double count, double highest) {
    return (kHistogramHeight - kLabelRoom) * std::log10(1 + count) / std::log10(1 + highest);
}

void DrawHistogram(const SessionPicture& picture, std::string* svg) {
    const std::vector<double>& intervals = picture.intervals_ms;
    const PlotArea area = {kPlotLeft, kHistogramTop, kPlotWidth, kHistogramHeight};
    DrawPlotArea(area,
                 "Buffer switch intervals: " + std::to_string(intervals.size()) + ", ideal period " +
                     Number("%.3f", picture.period_ms) + " ms",
                 "interval between consecutive buffer switches (ms)", "switches (log scale)", svg);
    if (intervals.empty()) {
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"empty\">no intervals measured</text>\n", kPlotLeft + 20,
               kHistogramTop + kHistogramHeight / 2);
        return;
    }
    double low = 0, high = 0;
    HistogramRange(picture, &low, &high);
    int counts[kBins] = {};
    int below = 0, above = 0;
    double shortest = intervals.front(), longest = intervals.front();
    for (double interval : intervals) {
        shortest = std::min(shortest, interval);
        longest = std::max(longest, interval);
        if (interval < low) ++below;
        else if (interval >= high) ++above;
        else ++counts[std::min(kBins - 1, static_cast<int>((interval - low) / (high - low) * kBins))];
    }
    const int highest = std::max({1, below, above, *std::max_element(counts, counts + kBins)});
    // The intervals outside the range get a bar of their own at the frame's edge, inside it, so
    // that the count axis's labels beside the frame stay clear; the range's bins take the rest.
    const double slot = kPlotWidth / kBins + 6;
    const double left = kPlotLeft + (below ? slot : 0);
    const double width = area.right() - (above ? slot : 0) - left;
    const double bar = width / kBins;
    for (int bin = 0; bin < kBins; ++bin) {
        if (!counts[bin]) continue;
        const double height = CountHeight(counts[bin], highest);
        Append(svg,
               "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"bar\"><title>%d between %.3f and "
               "%.3f ms</title></rect>\n",
               left + bin * bar, area.bottom() - height, bar - 0.5, height, counts[bin],
               low + (high - low) * bin / kBins, low + (high - low) * (bin + 1) / kBins);
    }
    const struct {
        int count;
        double x;     // of the bar
        double edge;  // of the range's end beside it
        std::string label;
    } outside[] = {{below, kPlotLeft + 2, left, std::to_string(below) + " shorter, from " + Number("%.3f", shortest) + " ms"},
                   {above, area.right() - slot + 4, left + width, std::to_string(above) + " longer, up to " + Number("%.3f", longest) + " ms"}};
    std::string said;
    for (const auto& side : outside) {
        if (!side.count) continue;
        const double height = CountHeight(side.count, highest);
        Append(svg, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"outside\"><title>%s</title></rect>\n",
               side.x, area.bottom() - height, slot - 6, height, side.label.c_str());
        Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"range-edge\"/>\n", side.edge, area.top,
               side.edge, area.bottom());
        said += (said.empty() ? "outside the range (orange): " : "; ") + side.label;
    }
    if (!said.empty())
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"outside-label\">%s</text>\n", area.right(), area.bottom() + 50,
               said.c_str());
    for (int tick = 0; tick <= 4; ++tick)
        XTick(area, left + width * tick / 4, Number("%.3f", low + (high - low) * tick / 4), svg);
    YTick(area, area.bottom(), "0", svg);
    double last_tick = area.bottom();
    for (double count = 1; count < highest; count *= 10) {
        last_tick = area.bottom() - CountHeight(count, highest);
        YTick(area, last_tick, Number("%.0f", count), svg);
    }
    // The highest count at the tallest bar's top, unless a power of ten's label stands there already.
    const double top = area.bottom() - CountHeight(highest, highest);
    if (last_tick - top > 12) YTick(area, top, std::to_string(highest), svg);
    const double ideal = left + width * (picture.period_ms - low) / (high - low);
    Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"ideal\"/>\n", ideal, area.top, ideal,
           area.bottom());
    Append(svg, "<text x=\"%.2f\" y=\"%.0f\" class=\"ideal-label\">ideal %.3f ms</text>\n", ideal + 4, area.top + 14,
           picture.period_ms);
}

// Each switch's interval over the stream's time, a band per pixel column, and a mark at every
// missed deadline.
void DrawTimeline(const SessionPicture& picture, double top, std::string* svg) {
    const PlotArea area = {kPlotLeft, top, kPlotWidth, kTimelineHeight};
    DrawPlotArea(area,
                 "Intervals over the stream; missed deadlines (red): " + std::to_string(picture.missed.size()),
                 "time from the stream's start (s)", "interval (ms)", svg);
    double end_ms = picture.interval_ends_ms.empty() ? 0 : picture.interval_ends_ms.back();
    for (const LateSwitch& late : picture.missed) end_ms = std::max(end_ms, late.at_ms);
    end_ms = std::max(end_ms, 1.0);
    // The histogram's range, so that the jitter shows here too; an interval outside it is drawn
    // at the frame's edge in the colour of the outside bars.
    double low = 0.9 * picture.period_ms, high = 1.1 * picture.period_ms;
    if (!picture.intervals_ms.empty()) HistogramRange(picture, &low, &high);
    auto x_of = [&](double ms) { return kPlotLeft + kPlotWidth * ms / end_ms; };
    auto y_of = [&](double ms) {
        return area.bottom() - kTimelineHeight * (std::min(high, std::max(low, ms)) - low) / (high - low);
    };
    std::string path;
    const int columns = static_cast<int>(kPlotWidth);
    std::vector<double> shortest(columns, HUGE_VAL), longest(columns, -HUGE_VAL);
    for (size_t i = 0; i < picture.intervals_ms.size() && i < picture.interval_ends_ms.size(); ++i) {
        const int column = std::min(columns - 1, static_cast<int>(kPlotWidth * picture.interval_ends_ms[i] / end_ms));
        shortest[column] = std::min(shortest[column], picture.intervals_ms[i]);
        longest[column] = std::max(longest[column], picture.intervals_ms[i]);
    }
    std::string outside;
    for (int column = 0; column < columns; ++column) {
        if (longest[column] < shortest[column]) continue;
        Append(&path, "M%.1f %.2fV%.2f", kPlotLeft + column + 0.5, y_of(longest[column]) - 1.5,
               y_of(shortest[column]) + 1.5);
        if (shortest[column] < low) Append(&outside, "M%.1f %.2fv-4", kPlotLeft + column + 0.5, area.bottom());
        if (longest[column] > high) Append(&outside, "M%.1f %.2fv4", kPlotLeft + column + 0.5, area.top);
    }
    const double ideal = y_of(picture.period_ms);
    Append(svg, "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\" class=\"ideal\"/>\n", kPlotLeft, ideal, area.right(),
           ideal);
    if (!path.empty()) *svg += "<path class=\"timeline\" d=\"" + path + "\"/>\n";
    if (!outside.empty()) *svg += "<path class=\"timeline-outside\" d=\"" + outside + "\"/>\n";
    for (const LateSwitch& late : picture.missed)
        Append(svg,
               "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"missed\"><title>switch %u at %.3f s: "
               "returned %.3f ms after the next half was due</title></line>\n",
               x_of(late.at_ms), area.top, x_of(late.at_ms), area.bottom(), static_cast<unsigned>(late.number),
               late.at_ms / 1000, late.late_ms);
    for (int tick = 0; tick <= 4; ++tick)
        XTick(area, kPlotLeft + kPlotWidth * tick / 4, Number("%.2f", end_ms / 1000 * tick / 4), svg);
    for (int tick = 0; tick <= 2; ++tick)
        YTick(area, y_of(low + (high - low) * tick / 2), Number("%.3f", low + (high - low) * tick / 2), svg);
}

}  // namespace

std::string RenderSvg(const SessionPicture& picture) {
    const bool timeline = !picture.interval_ends_ms.empty() || !picture.missed.empty();
    const double timeline_top = kHistogramTop + kHistogramHeight + kPlotGap;
    const double traces_top = timeline ? timeline_top + kTimelineHeight + kPlotGap : timeline_top;
    std::string traces;
    const double traces_height = DrawLoopedTraces(picture, traces_top, &traces);
    const double note_y = traces_top + traces_height;
    const double height = note_y + (picture.note.empty() ? 0 : 30);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Append(&svg,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
           kWidth, height, kWidth, height);
    svg += "<style>text{font:12px sans-serif;fill:#222}.head{font-weight:bold}.tick{fill:#555;text-anchor:middle}"
           ".tick-y{fill:#555;text-anchor:end}.axis-title{fill:#333;text-anchor:middle}.empty{fill:#777}"
           ".frame{fill:none;stroke:#999}.grid{stroke:#eee}.bar{fill:#4a7bb7}.outside{fill:#e67e22}"
           ".outside-label{fill:#a04000;text-anchor:end}.range-edge{stroke:#e67e22;stroke-dasharray:3 3}"
           ".ideal{stroke:#27ae60;stroke-width:2}.ideal-label{fill:#1e8449}.timeline{stroke:#4a7bb7;stroke-width:1.5}"
           ".timeline-outside{stroke:#e67e22;stroke-width:2}.missed{stroke:#c0392b;stroke-width:1.5}.half{stroke:#999;stroke-dasharray:4 3}"
           ".played{fill:none;stroke:#bbb;stroke-width:5}.recorded{fill:none;stroke:#1f6fd1;stroke-width:1.2}"
           ".played-band{fill:#ccc}.recorded-band{fill:#1f6fd1;fill-opacity:0.55}"
           ".result-ok{fill:#1e8449;font-weight:bold}.result-failed{fill:#c0392b;font-weight:bold}</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    Append(&svg, "<text x=\"%.0f\" y=\"22\" class=\"head\">", kPlotLeft);
    svg += Escape(picture.title) + "</text>\n";
    if (!picture.result.empty()) {
        const bool ok = picture.result == "OK";
        Append(&svg, "<text x=\"%.0f\" y=\"42\" class=\"%s\">Result: ", kPlotLeft, ok ? "result-ok" : "result-failed");
        svg += Escape(picture.result) + "</text>\n";
    }
    DrawHistogram(picture, &svg);
    if (timeline) DrawTimeline(picture, timeline_top, &svg);
    svg += traces;
    if (!picture.note.empty()) {
        Append(&svg, "<text x=\"%.0f\" y=\"%.0f\">", kPlotLeft, note_y + 10);
        svg += Escape(picture.note) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}
