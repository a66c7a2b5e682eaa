/*
 * Builds SVG fragments by appending them to the caller's string, in drawing order, so later
 * elements cover earlier ones; positions are picture coordinates, with y growing downwards.
 */
#include "host/svg_plot.h"

#include <cstdarg>
#include <cstdio>

void Append(std::string* svg, const char* format, ...) {
    // Each call adds at most 1023 characters and anything longer is cut, so text of unbounded
    // length is joined with += instead.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *svg += text;
}

std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // Working character by character keeps the & of an added entity from being escaped again.
        // Quotes pass unchanged, so the result suits element content, not attribute values.
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

void DrawPlotArea(const PlotArea& area, const std::string& heading, const char* x_title, const char* y_title,
                  std::string* svg) {
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\" class=\"head\">", area.left, area.top - 10);
    *svg += Escape(heading) + "</text>\n";
    Append(svg, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" class=\"frame\"/>\n", area.left, area.top,
           area.width, area.height);
    Append(svg, "<text x=\"%.1f\" y=\"%.0f\" class=\"axis-title\">%s</text>\n", area.left + area.width / 2,
           area.bottom() + 32, x_title);
    const double middle = area.top + area.height / 2;
    // Rotating about the text's own anchor point turns it in place: with area.left 90, it stays at
    // x 42.
    Append(svg, "<text x=\"%.0f\" y=\"%.1f\" class=\"axis-title\" transform=\"rotate(-90 %.0f %.1f)\">%s</text>\n",
           area.left - 48, middle, area.left - 48, middle, y_title);
}

void XTick(const PlotArea& area, double x, const std::string& label, std::string* svg) {
    Append(svg, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" class=\"grid\"/>\n", x, area.top, x,
           area.bottom());
    Append(svg, "<text x=\"%.2f\" y=\"%.0f\" class=\"tick\">%s</text>\n", x, area.bottom() + 15, label.c_str());
}

void YTick(const PlotArea& area, double y, const std::string& label, std::string* svg) {
    Append(svg, "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\" class=\"grid\"/>\n", area.left, y, area.right(),
           y);
    // The baseline sits 4 below the grid line, so the digits look centred on it.
    Append(svg, "<text x=\"%.0f\" y=\"%.2f\" class=\"tick-y\">%s</text>\n", area.left - 6, y + 4, label.c_str());
}
