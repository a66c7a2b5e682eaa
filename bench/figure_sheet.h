// Every figure the benchmark measures in one run, with its target and verdict where it has one,
// kept for the CSV file written beside the printed tables. Each measurement adds its own rows;
// main writes the sheet once at the end.
#pragma once

#include <string>
#include <vector>

// A limit that a figure must keep: at most, or at least, `limit`.
struct Target {
    enum Bound { kAtMost, kAtLeast } bound;
    double limit;
};

bool Meets(double value, const Target& target);
// "meets" or "misses", as the tables and the CSV say it.
const char* VerdictWord(bool meets);
// A figure as the tables, the verdicts and the CSV print it: a fixed number of digits by its
// unit (two for a ratio), the unit after it.
std::string FigureText(double value, const std::string& unit);
// "<= 1.50 x".
std::string TargetText(const Target& target, const std::string& unit);

// A figure without a target.
void AddFigure(const std::string& measurement, const std::string& row, const std::string& figure, double value,
               const std::string& unit);
// A figure judged against `target`; returns whether it meets it.
bool AddJudgedFigure(const std::string& measurement, const std::string& row, const std::string& figure,
                     double value, const std::string& unit, const Target& target);
// A figure with a target that this run cannot judge (a --quick run's short trials): the
// verdict says so.
void AddUnjudgedFigure(const std::string& measurement, const std::string& row, const std::string& figure,
                       double value, const std::string& unit, const Target& target);

// How many judged figures meet their targets, how many were not judged, and each one that
// misses ("  misses: measurement, row:" and below it, indented further, the figure and its
// target): lines for the printed end of the run and its picture.
std::vector<std::string> VerdictLines();

// measurement,row,figure,value,unit,target,verdict: a header line, then one line per figure in
// the order added.
std::string FigureSheetCsv();
