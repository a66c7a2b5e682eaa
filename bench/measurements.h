// The three measurements of the benchmark program; each prints its own table.
#pragma once

constexpr double kBenchRate = 48000;

// The driver's own time per buffer switch, from a wait's completion to the next wait, less
// the host callback's time.
bool MeasureSwitchCost(bool quick);
// CopyInputs and CopyOutputs against memcpy of the same bytes.
bool MeasureCopyThroughput(bool quick);
// The smallest buffer size that streams without a missed deadline.
bool FindSmallestBuffer(bool quick);
