// asiobench: measures the driver's cost per buffer switch, the throughput of its copies
// against memcpy, and the smallest buffer size that streams without a missed deadline, all
// in process against the simulated codec. --quick shortens every run for a smoke check.
#include <cstdio>
#include <cstring>

#include "bench/measurements.h"

int main(int argc, char** argv) {
    const bool quick = argc > 1 && !strcmp(argv[1], "--quick");
    if (argc > 2 || (argc == 2 && !quick)) {
        fprintf(stderr, "usage: asiobench [--quick]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool ok = MeasureSwitchCost(quick);
    ok = MeasureCopyThroughput(quick) && ok;
    ok = FindSmallestBuffer(quick) && ok;
    return ok ? 0 : 1;
}
