/*
 * Builds one SVG document as a string. RenderSvg sizes the page from the number of looped traces,
 * then adds styles, title, histogram, one block per trace and the closing note. The drawing
 * functions append to that same string, and in SVG later elements cover earlier ones, so the order
 * of calls is also the stacking order. Vertical positions grow downward, which is why heights and
 * sample values are subtracted from a baseline.
 */
#include "host/svg_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// The left margin of 70 and the plot of 800 leave 50 units free on the right, where the centred
// last tick label reaches past the frame.
constexpr double kWidth = 920;
constexpr double kLeft = 70;
constexpr double kPlotWidth = 800;
constexpr double kHistogramTop = 50;
constexpr double kHistogramHeight = 200;
constexpr double kTraceHeight = 110;
constexpr double kTraceGap = 50;
constexpr int kBins = 80;
// 2 to the power of 31: dividing a 32-bit sample by it gives a value from -1 to just under 1,
// which keeps a trace inside its frame.
constexpr double kFullScale = 2147483648.0;

// A formatted piece is cut at 511 characters. Text of unknown length, such as title, note and
// point lists, is therefore added to the string directly and not through here.
void Append(std::string* svg, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *svg += text;
}

// Text goes into the document as character data.
std::string Escape(const std::string& text) {
    // Quotes pass through unchanged, so the result fits between tags but not inside an attribute
    // value.
    std::string escaped;
    for (char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

void DrawHistogram(const SessionPicture& picture, std::string* svg) {
    const std::vector<double>& intervals = picture.intervals_ms;
    // max_element on an empty list returns the end, which must not be read, hence the 0. With a
    // period of 10 ms, a longest interval of 12 gives the span below 20 ms, 30 gives 31.5 ms, and
    // 500 is held at 100 ms.
    const double longest = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    // Two periods wide, wider for late switches; the rare far outlier lands in the last bin.
    const double span = std::min(std::max(2 * picture.period_ms, 1.05 * longest), 10 * picture.period_ms);
    int counts[kBins] = {};
    // With a span of 20 ms, an interval of 10 ms falls into bin 40. One of exactly 20 ms computes
    // to 80 and is clamped to 79, the last index.
    for (double interval : intervals)
        ++counts[std::min(kBins - 1, std::max(0, static_cast<int>(interval / span * kBins)))];
    // At least 1, so the scale label has a usable value when there are no intervals at all.
    const int highest = std::max(1, *std::max_element(counts, counts + kBins));
    const double bottom = kHistogramTop + kHistogramHeight;

    Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"head\">Buffer switch intervals: %u, ideal period %.3f ms</text>\n",
           kLeft, kHistogramTop - 12, static_cast<unsigned>(intervals.size()), picture.period_ms);
    Append(svg, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" class=\"frame\"/>\n", kLeft, kHistogramTop,
           kPlotWidth, kHistogramHeight);
    const double bar = kPlotWidth / kBins;
    for (int bin = 0; bin < kBins; ++bin) {
        if (!counts[bin]) continue;
        // The fullest bin takes the whole frame height: with a highest count of 20, a bin of 5 is
        // 50 units tall.
        const double height = kHistogramHeight * counts[bin] / highest;
        Append(svg, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"bar\"><title>%d</title></rect>\n",
               kLeft + bin * bar, bottom - height, bar, height, counts[bin]);
    }
    // Halfway across (x = 470) while the span is two periods, and further left as late switches
    // widen it, down to x = 150 at the cap of ten periods.
    const double ideal = kLeft + kPlotWidth * picture.period_ms / span;
    Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"ideal\"/>\n", ideal, kHistogramTop, ideal,
           bottom);
    Append(svg, "<text x=\"%.2f\" y=\"%.0f\" class=\"ideal-label\">ideal %.3f ms</text>\n", ideal + 4,
           kHistogramTop + 14, picture.period_ms);
    for (int tick = 0; tick <= 4; ++tick) {
        const double x = kLeft + kPlotWidth * tick / 4;
        Append(svg, "<text x=\"%.1f\" y=\"%.0f\" class=\"tick\">%.2f ms</text>\n", x, bottom + 16, span * tick / 4);
    }
    // The count that a bar of full height stands for, placed at the top of the vertical axis.
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"tick\">%d</text>\n", kLeft - 8, kHistogramTop + 10, highest);
}

// The samples as a band: per pixel column the lowest and the highest sample in it.
std::string Envelope(const std::vector<int32_t>& samples, double top) {
    std::string points;
    const size_t count = samples.size();
    const int columns = static_cast<int>(kPlotWidth);
    const double middle = top + kTraceHeight / 2;
    for (int column = 0; column < columns; ++column) {
        // 4800 samples over 800 columns give six to each column. With fewer samples than columns
        // the range would be empty, so it is widened to one sample and neighbouring columns repeat
        // it: 400 samples take two columns each.
        const size_t from = count * column / columns;
        const size_t to = std::max(from + 1, count * (column + 1) / columns);
        // True only for an empty list, as the start otherwise stays below the count; the result is
        // then an empty point list.
        if (from >= count) break;
        int32_t low = samples[from], high = samples[from];
        for (size_t i = from; i < to && i < count; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        const double x = kLeft + column;
        // Two points at the same x make a vertical stroke from the highest to the lowest sample.
        // Full scale is half the trace height, so a sample of 1073741824 lies 27.5 units above the
        // middle.
        Append(&points, "%.0f,%.2f %.0f,%.2f ", x, middle - kTraceHeight / 2 * high / kFullScale, x,
               middle - kTraceHeight / 2 * low / kFullScale);
    }
    return points;
}

// The time axis comes from the recorded samples alone, while each envelope fills the full width.
// The played list must be equally long for the two curves to line up.
void DrawTrace(const SessionPicture& picture, const LoopedTrace& trace, double top, std::string* svg) {
    const size_t count = trace.recorded.size();
    const double shown_ms = 1000.0 * static_cast<double>(count) / picture.rate;
    const double half_ms = 1000.0 * picture.half_samples / picture.rate;
    if (trace.delay_halves >= 0) {
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"head\">in %d over out %d: delay %d halves = %.2f ms</text>\n",
               kLeft, top - 10, trace.channel, trace.channel, trace.delay_halves, trace.delay_halves * half_ms);
    } else {
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"head\">in %d over out %d: MISMATCH</text>\n", kLeft, top - 10,
               trace.channel, trace.channel);
    }
    Append(svg, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" class=\"frame\"/>\n", kLeft, top,
           kPlotWidth, kTraceHeight);
    // Starts at 1 because the frame's edge already marks 0. 2048 samples in halves of 512 give
    // lines at x = 270, 470 and 670, and none on the right edge. The half size must be positive
    // whenever there are samples, or the loop would not end.
    for (long half = 1; half * picture.half_samples < static_cast<long>(count); ++half) {
        const double x = kLeft + kPlotWidth * half * picture.half_samples / static_cast<double>(count);
        Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"half\"/>\n", x, top, x,
               top + kTraceHeight);
    }
    *svg += "<polyline class=\"played\" points=\"" + Envelope(trace.played, top) + "\"/>\n";
    *svg += "<polyline class=\"recorded\" points=\"" + Envelope(trace.recorded, top) + "\"/>\n";
    for (int tick = 0; tick <= 4; ++tick)
        Append(svg, "<text x=\"%.1f\" y=\"%.0f\" class=\"tick\">%.1f ms</text>\n", kLeft + kPlotWidth * tick / 4,
               top + kTraceHeight + 14, shown_ms * tick / 4);
}

}  // namespace

std::string RenderSvg(const SessionPicture& picture) {
    const double traces_top = kHistogramTop + kHistogramHeight + 70;
    // Must agree with the step of `top` in the loop below. Two traces give 320 + 2 * 160 + 40 =
    // 680, which leaves room for the note under the last one.
    const double height = traces_top + picture.looped.size() * (kTraceHeight + kTraceGap) + 40;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Append(&svg,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
           kWidth, height, kWidth, height);
    // The grey played line is wider and drawn first, so it still shows as a rim where the thinner
    // blue recorded line runs over it.
    svg += "<style>text{font:12px sans-serif;fill:#222}.head{font-weight:bold}.tick{fill:#555;text-anchor:middle}"
           ".frame{fill:none;stroke:#999}.bar{fill:#4a7bb7}.ideal{stroke:#c0392b;stroke-width:2}"
           ".ideal-label{fill:#c0392b}.half{stroke:#999;stroke-dasharray:4 3}"
           ".played{fill:none;stroke:#aaa;stroke-width:3}.recorded{fill:none;stroke:#1f6fd1;stroke-width:1}</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    Append(&svg, "<text x=\"%.0f\" y=\"20\" class=\"head\">", kLeft);
    svg += Escape(picture.title) + "</text>\n";
    DrawHistogram(picture, &svg);
    double top = traces_top;
    if (!picture.looped.empty())
        Append(&svg,
               "<text x=\"%.0f\" y=\"%.0f\">Looped inputs (blue) over the played outputs (grey); dashed: buffer "
               "halves</text>\n",
               kLeft, top - 36);
    for (const LoopedTrace& trace : picture.looped) {
        DrawTrace(picture, trace, top, &svg);
        top += kTraceHeight + kTraceGap;
    }
    // After the loop `top` is one step past the last trace, so the note lands below that trace's
    // tick labels; without traces it sits below the histogram's.
    if (!picture.note.empty()) {
        Append(&svg, "<text x=\"%.0f\" y=\"%.0f\">", kLeft, top - 20);
        svg += Escape(picture.note) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}
