// asiobench: measures the driver's cost per buffer switch against its floor, the throughput of
// its copies against memcpy, and the smallest buffer size that streams without a missed
// deadline, all in process against the simulated codec; judges each figure that has a target
// and writes every figure to build/bench/asiobench.csv, and the verdicts with the switch
// intervals of the smallest buffer to build/bench/asiobench.svg. --quick tries each buffer
// size for 3 s, for a smoke check; the switch cost and the copies take seconds and are measured
// in full either way. Exits with 1 when a measurement could not be made; a
// missed target is a verdict, not a failure of the run.
#include <cstdio>
#include <cstring>

#include "bench/figure_sheet.h"
#include "bench/measurements.h"
#include "bench/result_files.h"
#include "bench/verdict_picture.h"

int main(int argc, char** argv) {
    const bool quick = argc > 1 && !strcmp(argv[1], "--quick");
    if (argc > 2 || (argc == 2 && !quick)) {
        fprintf(stderr, "usage: asiobench [--quick]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool ok = MeasureSwitchCost();
    ok = MeasureCopyThroughput() && ok;
    SessionPicture picture;
    const bool searched = FindSmallestBuffer(quick, &picture);
    const std::vector<std::string> verdicts = VerdictLines();
    printf("\n");
    for (const std::string& line : verdicts) printf("%s\n", line.c_str());
    ok = searched && WriteResultFile("asiobench.svg", RenderVerdictPicture(picture, verdicts)) && ok;
    ok = WriteResultFile("asiobench.csv", FigureSheetCsv()) && ok;
    return ok ? 0 : 1;
}
