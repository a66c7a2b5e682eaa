#include "host/svg_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/axis_ticks.h"
#include "host/counted.h"
#include "host/svg_plot.h"

namespace {

constexpr double kWidth = 920;
constexpr double kHistogramTop = 80;
constexpr double kHistogramHeight = 200;
constexpr double kTimelineHeight = 150;
constexpr int kBins = 60;
// The timeline's strip of missed deadlines, along its top: a cell per few pixel columns, darker
// the more deadlines it holds, so that the intervals stay in view under any number of them.
constexpr double kStripHeight = 14;
constexpr double kStripGap = 4;
constexpr int kStripCell = 4;
// At most so many labelled counts on the log scale; beyond, the powers of ten only.
constexpr size_t kCountTicks = 7;
// The result's characters to a line, and the lines' spacing: a long list of failures takes more
// lines and moves the plots down.
constexpr size_t kResultChars = 110;
constexpr double kLineHeight = 16;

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

// Counts on a log scale with its zero, up to `top`: a bar of one interval stays visible beside
// thousands.
double CountHeight(double count, double top) {
    return (kHistogramHeight - kLabelRoom) * std::log10(1 + count) / std::log10(1 + top);
}

// The labelled counts up to `top`: 1, 2, 5, 10, ... while they are few, else the powers of ten
// and the top.
std::vector<double> CountTicks(double top) {
    std::vector<double> ticks;
    for (double count = 1; count <= top; count = RoundUp(count * 1.5)) ticks.push_back(count);
    if (ticks.size() <= kCountTicks) return ticks;
    ticks.clear();
    for (double count = 1; count <= top; count *= 10) ticks.push_back(count);
    if (ticks.back() < top) ticks.push_back(top);
    return ticks;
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
    const double top = RoundUp(std::max({1, below, above, *std::max_element(counts, counts + kBins)}));
    // The range's bars between two of the intervals outside it, at the frame's edges.
    const double bar = kPlotWidth / (kBins + 2);
    auto x_of = [&](double ms) { return kPlotLeft + bar + kBins * bar * (ms - low) / (high - low); };
    for (int bin = 0; bin < kBins; ++bin) {
        if (!counts[bin]) continue;
        const double height = CountHeight(counts[bin], top);
        Append(svg,
               "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"bar\"><title>%d between %.3f and "
               "%.3f ms</title></rect>\n",
               kPlotLeft + (bin + 1) * bar, area.bottom() - height, bar - 0.5, height, counts[bin],
               low + (high - low) * bin / kBins, low + (high - low) * (bin + 1) / kBins);
    }
    // The intervals outside the range, as bars of their own at the frame's edges, and said under it.
    const struct {
        int count;
        double x;  // of the bar
        std::string label;
    } outside[] = {{below, kPlotLeft, std::to_string(below) + " shorter, from " + Number("%.3f", shortest) + " ms"},
                   {above, area.right() - bar, std::to_string(above) + " longer, up to " + Number("%.3f", longest) + " ms"}};
    std::string said;
    for (const auto& side : outside) {
        if (!side.count) continue;
        const double height = CountHeight(side.count, top);
        Append(svg, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"outside\"><title>%s</title></rect>\n",
               side.x, area.bottom() - height, bar - 0.5, height, side.label.c_str());
        said += (said.empty() ? "outside the range (orange): " : "; ") + side.label;
    }
    if (!said.empty())
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"outside-label\">%s</text>\n", area.right(), area.bottom() + 50,
               said.c_str());
    const double step = RoundStep(low, high, 6);
    for (double tick : RoundTicks(low, high, 6))
        XTick(area, x_of(tick), TickLabel(tick, step), svg);
    YTick(area, area.bottom(), "0", svg);
    for (double count : CountTicks(top)) YTick(area, area.bottom() - CountHeight(count, top), Number("%.0f", count), svg);
    const double ideal = x_of(picture.period_ms);
    Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"ideal\"/>\n", ideal, area.top, ideal,
           area.bottom());
    // Its label on the side with room for it.
    const bool left = ideal > area.left + 0.75 * area.width;
    Append(svg, "<text x=\"%.2f\" y=\"%.0f\" class=\"ideal-label\"%s>ideal %.3f ms</text>\n", left ? ideal - 4 : ideal + 4,
           area.top + 14, left ? " text-anchor=\"end\"" : "", picture.period_ms);
}

// The missed deadlines along the timeline's top, counted per cell of a few pixel columns.
void DrawMissedStrip(const SessionPicture& picture, const PlotArea& strip, double end_ms, std::string* svg) {
    const int cells = static_cast<int>(strip.width) / kStripCell;
    std::vector<int> counts(cells, 0);
    for (const LateSwitch& late : picture.missed)
        ++counts[std::min(cells - 1, static_cast<int>(cells * late.at_ms / end_ms))];
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    Append(svg, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" class=\"strip\"/>\n", strip.left, strip.top,
           strip.width, strip.height);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"tick-y\">missed</text>\n", strip.left - 6, strip.bottom() - 3);
    const double cell_ms = end_ms / cells;
    for (int cell = 0; cell < cells; ++cell) {
        if (!counts[cell]) continue;
        Append(svg,
               "<rect x=\"%.0f\" y=\"%.0f\" width=\"%d\" height=\"%.0f\" class=\"missed\" fill-opacity=\"%.2f\">"
               "<title>%s from %.3f to %.3f s</title></rect>\n",
               strip.left + cell * kStripCell, strip.top, kStripCell, strip.height,
               0.25 + 0.75 * counts[cell] / most, Counted(counts[cell], "missed deadline").c_str(),
               cell * cell_ms / 1000, (cell + 1) * cell_ms / 1000);
    }
}

// Each switch's interval over the stream's time, a band per pixel column, under the strip of
// missed deadlines.
void DrawTimeline(const SessionPicture& picture, double top, std::string* svg) {
    const PlotArea area = {kPlotLeft, top, kPlotWidth, kTimelineHeight};
    DrawPlotArea(area,
                 "Intervals over the stream; missed deadlines seen by the host (red, darker where more): " +
                     std::to_string(picture.missed.size()),
                 "time from the stream's start (s)", "interval (ms)", svg);
    double end_ms = picture.interval_ends_ms.empty() ? 0 : picture.interval_ends_ms.back();
    for (const LateSwitch& late : picture.missed) end_ms = std::max(end_ms, late.at_ms);
    end_ms = std::max(end_ms, 1.0);
    const PlotArea band = {area.left, area.top + kStripHeight + kStripGap, area.width,
                           area.height - kStripHeight - kStripGap};
    // The histogram's range, so that the jitter shows here too; an interval outside it is drawn
    // at the band's edge in the colour of the outside bars.
    double low = 0.9 * picture.period_ms, high = 1.1 * picture.period_ms;
    if (!picture.intervals_ms.empty()) HistogramRange(picture, &low, &high);
    auto y_of = [&](double ms) {
        return band.bottom() - band.height * (std::min(high, std::max(low, ms)) - low) / (high - low);
    };
    const double x_step = RoundStep(0, end_ms / 1000, 6);
    for (double tick : RoundTicks(0, end_ms / 1000, 6))
        XTick(area, kPlotLeft + kPlotWidth * tick * 1000 / end_ms, TickLabel(tick, x_step), svg);
    const double y_step = RoundStep(low, high, 4);
    for (double tick : RoundTicks(low, high, 4)) YTick(band, y_of(tick), TickLabel(tick, y_step), svg);
    DrawMissedStrip(picture, {area.left, area.top, area.width, kStripHeight}, end_ms, svg);
    // Per pixel column, the band from the shortest to the longest interval that ended there,
    // light, and a line through their medians over it. The intervals come in time order, so each
    // column's are a run of them.
    std::string range, medians, outside;
    const size_t count = std::min(picture.intervals_ms.size(), picture.interval_ends_ms.size());
    auto column_of = [&](size_t i) {
        return std::min(static_cast<int>(kPlotWidth) - 1,
                        static_cast<int>(kPlotWidth * picture.interval_ends_ms[i] / end_ms));
    };
    for (size_t first = 0, last = 0; first < count; first = last) {
        const int column = column_of(first);
        while (last < count && column_of(last) == column) ++last;
        std::vector<double> run(picture.intervals_ms.begin() + first, picture.intervals_ms.begin() + last);
        const auto extremes = std::minmax_element(run.begin(), run.end());
        const double shortest = *extremes.first, longest = *extremes.second;
        std::nth_element(run.begin(), run.begin() + run.size() / 2, run.end());
        const double x = kPlotLeft + column + 0.5;
        Append(&range, "M%.1f %.2fV%.2f", x, y_of(longest) - 1.5, y_of(shortest) + 1.5);
        Append(&medians, "%s%.1f %.2f", medians.empty() ? "M" : "L", x, y_of(run[run.size() / 2]));
        if (shortest < low) Append(&outside, "M%.1f %.2fv-4", x, band.bottom());
        if (longest > high) Append(&outside, "M%.1f %.2fv4", x, band.top);
    }
    if (!range.empty()) *svg += "<path class=\"timeline\" d=\"" + range + "\"/>\n";
    if (!medians.empty()) *svg += "<path class=\"timeline-median\" d=\"" + medians + "\"/>\n";
    if (!outside.empty()) *svg += "<path class=\"timeline-outside\" d=\"" + outside + "\"/>\n";
    const double ideal = y_of(picture.period_ms);
    Append(svg, "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\" class=\"ideal\"/>\n", kPlotLeft, ideal,
           area.right(), ideal);
}

// The result in lines that fit the picture's width, each failure ("; " between them) whole on one.
std::vector<std::string> ResultLines(const std::string& result) {
    std::vector<std::string> lines(1, "Result: ");
    for (size_t from = 0; from < result.size();) {
        const size_t next = result.find("; ", from);
        const size_t end = next == std::string::npos ? result.size() : next + 2;
        if (lines.back().size() + (end - from) > kResultChars && lines.back().size() > 8) lines.push_back("");
        lines.back() += result.substr(from, end - from);
        from = end;
    }
    return lines;
}

}  // namespace

std::string RenderSvg(const SessionPicture& picture) {
    const std::vector<std::string> result =
        picture.result.empty() ? std::vector<std::string>() : ResultLines(picture.result);
    const double shift = result.size() > 1 ? kLineHeight * static_cast<double>(result.size() - 1) : 0;
    const bool timeline = !picture.interval_ends_ms.empty() || !picture.missed.empty();
    const double timeline_top = kHistogramTop + kHistogramHeight + kPlotGap;
    const double traces_top = timeline ? timeline_top + kTimelineHeight + kPlotGap : timeline_top;
    std::string traces;
    const double traces_height = DrawLoopedTraces(picture, traces_top, &traces);
    const double note_y = traces_top + traces_height;
    const double height = note_y + (picture.note.empty() ? 0 : 30) + shift;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Append(&svg,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
           kWidth, height, kWidth, height);
    svg += "<style>text{font:12px sans-serif;fill:#222}.head{font-weight:bold}.tick{fill:#555;text-anchor:middle}"
           ".tick-y{fill:#555;text-anchor:end}.axis-title{fill:#333;text-anchor:middle}.empty{fill:#777}"
           ".frame{fill:none;stroke:#999}.grid{stroke:#eee}.bar{fill:#4a7bb7}.outside{fill:#e67e22}"
           ".outside-label{fill:#a04000;text-anchor:end}"
           ".ideal{stroke:#27ae60;stroke-width:2}.ideal-label{fill:#1e8449}.timeline{stroke:#a9c4e6;stroke-width:1.5}.timeline-median{fill:none;stroke:#2c5a94;stroke-width:1}"
           ".timeline-outside{stroke:#e67e22;stroke-width:2}.missed{fill:#c0392b}.strip{fill:#f6f6f6}.half{stroke:#999;stroke-dasharray:4 3}"
           ".played{fill:none;stroke:#bbb;stroke-width:5}.recorded{fill:none;stroke:#1f6fd1;stroke-width:1.2}"
           ".played-band{fill:#ccc}.recorded-band{fill:#1f6fd1;fill-opacity:0.55}"
           ".result-ok{fill:#1e8449;font-weight:bold}.result-failed{fill:#c0392b;font-weight:bold}</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    Append(&svg, "<text x=\"%.0f\" y=\"22\" class=\"head\">", kPlotLeft);
    svg += Escape(picture.title) + "</text>\n";
    if (!result.empty()) {
        Append(&svg, "<text class=\"%s\">", picture.result == "OK" ? "result-ok" : "result-failed");
        for (size_t line = 0; line < result.size(); ++line) {
            Append(&svg, "<tspan x=\"%.0f\" y=\"%.0f\">", kPlotLeft, 42 + kLineHeight * static_cast<double>(line));
            svg += Escape(result[line]) + "</tspan>";
        }
        svg += "</text>\n";
    }
    Append(&svg, "<g transform=\"translate(0 %.0f)\">\n", shift);
    DrawHistogram(picture, &svg);
    if (timeline) DrawTimeline(picture, timeline_top, &svg);
    svg += traces;
    if (!picture.note.empty()) {
        Append(&svg, "<text x=\"%.0f\" y=\"%.0f\">", kPlotLeft, note_y + 10);
        svg += Escape(picture.note) + "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}
