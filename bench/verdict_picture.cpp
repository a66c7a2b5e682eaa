#include "bench/verdict_picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/svg_plot.h"

namespace {

constexpr double kLineHeight = 16;
constexpr double kIndent = 16;
const char kMissesPrefix[] = "misses:";

// The number in attribute `name` of the drawing's root element.
double RootAttribute(const std::string& svg, const char* name) {
    const size_t root = svg.find("<svg");
    const size_t at = svg.find(std::string(" ") + name + "=\"", root);
    return at == std::string::npos ? 0 : atof(svg.c_str() + at + strlen(name) + 3);
}

}  // namespace

std::string RenderVerdictPicture(const SessionPicture& picture, const std::vector<std::string>& verdicts) {
    std::string drawing = RenderSvg(picture);
    // Nested, the drawing keeps its own coordinates; its declaration belongs to the document.
    drawing.erase(0, drawing.find("<svg"));
    const double width = RootAttribute(drawing, "width");
    const double top = kLineHeight * (verdicts.size() + 1) + 8;
    const double height = top + RootAttribute(drawing, "height");
    char line[256];
    snprintf(line, sizeof line,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
             width, height, width, height);
    std::string svg = line;
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    double y = kLineHeight + 4;
    bool miss = false;  // the line belongs to a miss, a deeper one continuing it
    for (size_t i = 0; i < verdicts.size(); ++i) {
        // Each two leading spaces indent a line one step.
        const size_t text = verdicts[i].find_first_not_of(' ');
        if (text == std::string::npos) continue;
        miss = verdicts[i].compare(text, strlen(kMissesPrefix), kMissesPrefix) == 0 || (miss && text > 2);
        const char* style = i == 0 ? "fill:#222;font-weight:bold" : miss ? "fill:#c0392b" : "fill:#222";
        // Character data as it is: the lines carry "<=" and ">=".
        snprintf(line, sizeof line, "<text x=\"%.0f\" y=\"%.0f\" style=\"font:12px sans-serif;%s\"><![CDATA[",
                 kPlotLeft + kIndent * static_cast<double>(text / 2), y, style);
        svg += line + verdicts[i].substr(text) + "]]></text>\n";
        y += kLineHeight;
    }
    snprintf(line, sizeof line, "<svg x=\"0\" y=\"%.0f\" ", top);
    svg += line + drawing.substr(5);
    return svg + "</svg>\n";
}
