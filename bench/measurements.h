// The three measurements of the benchmark program; each prints its own table and adds its
// figures to the run's sheet (bench/figure_sheet.h). Each returns false when it could not be
// made; a missed target is only a verdict.
#pragma once

#include "host/svg_report.h"

constexpr double kBenchRate = 48000;

// The driver's own time per buffer switch, from a wait's completion to the next wait, less
// the host callback's time, beside the floor of what every pass must do without the driver's logic.
bool MeasureSwitchCost();
// The input and output copies against memcpy of the same bytes.
bool MeasureCopyThroughput();
// The smallest buffer size that streams without a missed deadline in most of its trials; the
// switch intervals of the size it ends on go to `picture`.
bool FindSmallestBuffer(bool quick, SessionPicture* picture);
