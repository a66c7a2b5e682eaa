// The parts every plot of the host's pictures shares: text into the document, a framed plot
// area with its axis titles, and the ticks along its axes.
#pragma once

#include <string>

// Every plot's column in the picture, and the room between two plots for the axis titles below
// one and the heading of the next.
constexpr double kPlotLeft = 90;
constexpr double kPlotWidth = 780;
constexpr double kPlotGap = 80;

struct PlotArea {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

void Append(std::string* svg, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text as character data.
std::string Escape(const std::string& text);

// The frame, a heading above it, and the axis titles (with their units) below and beside it.
void DrawPlotArea(const PlotArea& area, const std::string& heading, const char* x_title, const char* y_title,
                  std::string* svg);
// A labelled tick under the plot at `x`, or beside it at `y`, with a faint grid line.
void XTick(const PlotArea& area, double x, const std::string& label, std::string* svg);
void YTick(const PlotArea& area, double y, const std::string& label, std::string* svg);
