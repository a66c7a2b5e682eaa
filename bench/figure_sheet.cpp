/*
 * Collects the run's figures in one process-wide list, judging those that have a target as they
 * are added. The console summary and the CSV text are both built from that list, so they agree and
 * keep the order of adding. Both must be asked for after the last measurement, and the list has no
 * lock, so figures are added from one thread.
 */
#include "bench/figure_sheet.h"

#include <cstdio>
#include <vector>

namespace {

struct Figure {
    std::string measurement, row, figure;
    double value;
    // Target and verdict stay empty for a figure that is not judged; PrintVerdicts tells the two
    // kinds apart by that.
    std::string unit, target, verdict;
};

std::vector<Figure>& Sheet() {
    // Built on first use and kept until the program ends.
    static std::vector<Figure> sheet;
    return sheet;
}

// Row names carry commas: every text field is quoted, quotes doubled.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // A quote gets a second one before it, so 5" becomes "5""" in the file.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string TargetText(const Target& target) {
    char text[48];
    snprintf(text, sizeof text, "%s %g", target.bound == Target::kAtMost ? "<=" : ">=", target.limit);
    return text;
}

}  // namespace

bool Meets(double value, const Target& target) {
    // The limit itself meets either bound. An infinite value misses any finite at-most limit,
    // which the search for the smallest buffer uses when no size passes.
    return target.bound == Target::kAtMost ? value <= target.limit : value >= target.limit;
}

const char* VerdictWord(bool meets) { return meets ? "meets" : "misses"; }

void AddFigure(const std::string& measurement, const std::string& row, const std::string& figure, double value,
               const std::string& unit) {
    Sheet().push_back({measurement, row, figure, value, unit, "", ""});
}

bool AddJudgedFigure(const std::string& measurement, const std::string& row, const std::string& figure,
                     double value, const std::string& unit, const Target& target) {
    const bool meets = Meets(value, target);
    Sheet().push_back({measurement, row, figure, value, unit, TargetText(target), VerdictWord(meets)});
    return meets;
}

void PrintVerdicts() {
    int judged = 0, met = 0;
    for (const Figure& figure : Sheet()) {
        if (figure.verdict.empty()) continue;
        ++judged;
        if (figure.verdict == VerdictWord(true)) ++met;
    }
    printf("\nVerdicts: %d of %d judged figures meet their targets\n", met, judged);
    for (const Figure& figure : Sheet())
        if (figure.verdict == VerdictWord(false))
            printf("  misses: %s, %s: %s %.6g %s, target %s\n", figure.measurement.c_str(), figure.row.c_str(),
                   figure.figure.c_str(), figure.value, figure.unit.c_str(), figure.target.c_str());
}

std::string FigureSheetCsv() {
    std::string csv = "measurement,row,figure,value,unit,target,verdict\n";
    for (const Figure& figure : Sheet()) {
        char value[32];
        // Six significant digits, so 1234567 is written as 1.23457e+06. The number goes in
        // unquoted, unlike the text fields.
        snprintf(value, sizeof value, "%.6g", figure.value);
        csv += Quoted(figure.measurement) + ',' + Quoted(figure.row) + ',' + Quoted(figure.figure) + ',' + value +
               ',' + Quoted(figure.unit) + ',' + Quoted(figure.target) + ',' + Quoted(figure.verdict) + '\n';
    }
    return csv;
}
