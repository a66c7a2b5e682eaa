/*
 * Collects the figures of a run in one process-wide list and turns them into the printed verdict
 * lines and the CSV text. The add functions append an entry with its target and verdict already
 * turned to text, so both outputs only read strings back and judge nothing again. Neither output
 * empties the list, so each covers what was added before its call. Nothing locks the list: adding
 * and reading belong on one thread.
 */
#include "bench/figure_sheet.h"

#include <cstdio>

namespace {

const char kNotJudged[] = "not judged";

// The target is the bound's text without its unit, such as "<= 1.50". A figure without a target
// leaves both target and verdict empty, which VerdictLines counts neither as judged nor as
// unjudged.
struct Figure {
    std::string measurement, row, figure;
    double value;
    std::string unit, target, verdict;
};

std::vector<Figure>& Sheet() {
    static std::vector<Figure> sheet;
    return sheet;
}

// Row names carry commas: every text field is quoted, quotes doubled.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the text goes out twice: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Digits after the point for a figure of `unit`: counts and sizes are whole.
int DigitsOf(const std::string& unit) {
    if (unit == "x" || unit == "us" || unit == "s") return 2;
    if (unit == "ms" || unit == "%") return 3;
    return 0;
}

std::string Number(double value, const std::string& unit) {
    char text[48];
    // Rounds for display only; an infinite value prints as a word such as inf, not as digits.
    snprintf(text, sizeof text, "%.*f", DigitsOf(unit), value);
    return text;
}

// The bound and the limit, without the unit (the CSV has a column for it).
std::string BoundText(const Target& target, const std::string& unit) {
    return (target.bound == Target::kAtMost ? "<= " : ">= ") + Number(target.limit, unit);
}

std::string WithUnit(const std::string& number, const std::string& unit) {
    return unit.empty() ? number : number + " " + unit;
}

}  // namespace

bool Meets(double value, const Target& target) {
    // The limit itself meets either bound, and NaN meets neither. The unrounded value is compared,
    // so 1.504 against at most 1.5 misses although it prints as 1.50.
    return target.bound == Target::kAtMost ? value <= target.limit : value >= target.limit;
}

const char* VerdictWord(bool meets) { return meets ? "meets" : "misses"; }

std::string FigureText(double value, const std::string& unit) { return WithUnit(Number(value, unit), unit); }

std::string TargetText(const Target& target, const std::string& unit) {
    return WithUnit(BoundText(target, unit), unit);
}

void AddFigure(const std::string& measurement, const std::string& row, const std::string& figure, double value,
               const std::string& unit) {
    Sheet().push_back({measurement, row, figure, value, unit, "", ""});
}

bool AddJudgedFigure(const std::string& measurement, const std::string& row, const std::string& figure,
                     double value, const std::string& unit, const Target& target) {
    const bool meets = Meets(value, target);
    Sheet().push_back({measurement, row, figure, value, unit, BoundText(target, unit), VerdictWord(meets)});
    return meets;
}

void AddUnjudgedFigure(const std::string& measurement, const std::string& row, const std::string& figure,
                       double value, const std::string& unit, const Target& target) {
    Sheet().push_back({measurement, row, figure, value, unit, BoundText(target, unit), kNotJudged});
}

std::vector<std::string> VerdictLines() {
    int judged = 0, met = 0, unjudged = 0;
    for (const Figure& figure : Sheet()) {
        if (figure.verdict == kNotJudged) ++unjudged;
        // The verdict's text decides, compared by content: a new verdict word would drop out of
        // the counts unless handled here.
        if (figure.verdict != VerdictWord(true) && figure.verdict != VerdictWord(false)) continue;
        ++judged;
        if (figure.verdict == VerdictWord(true)) ++met;
    }
    std::vector<std::string> lines;
    char line[160];
    snprintf(line, sizeof line, "Verdicts: %d of %d judged figures meet their targets", met, judged);
    lines.push_back(line);
    if (unjudged) {
        snprintf(line, sizeof line, "  %d more not judged: their targets hold for the full run's trials", unjudged);
        lines.push_back(line);
    }
    // A second pass, since the summary with its totals has to come before the misses.
    for (const Figure& figure : Sheet()) {
        if (figure.verdict != VerdictWord(false)) continue;
        lines.push_back("  misses: " + figure.measurement + ", " + figure.row + ":");
        lines.push_back("    " + figure.figure + " " + FigureText(figure.value, figure.unit) + ", target " +
                        WithUnit(figure.target, figure.unit));
    }
    return lines;
}

std::string FigureSheetCsv() {
    std::string csv = "measurement,row,figure,value,unit,target,verdict\n";
    // The value stays unquoted, so that it reads as a number, and carries the same rounding as the
    // tables.
    for (const Figure& figure : Sheet())
        csv += Quoted(figure.measurement) + ',' + Quoted(figure.row) + ',' + Quoted(figure.figure) + ',' +
               Number(figure.value, figure.unit) + ',' + Quoted(figure.unit) + ',' + Quoted(figure.target) + ',' +
               Quoted(figure.verdict) + '\n';
    return csv;
}
