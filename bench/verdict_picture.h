// The benchmark's picture: the run's verdicts above the switch intervals of the size the
// smallest-buffer search ended on, as the host tool draws them.
#pragma once

#include <string>
#include <vector>

#include "host/svg_report.h"

// One SVG document: a line per verdict line (misses in red), then the host tool's drawing of
// `picture` nested whole below them.
std::string RenderVerdictPicture(const SessionPicture& picture, const std::vector<std::string>& verdicts);
