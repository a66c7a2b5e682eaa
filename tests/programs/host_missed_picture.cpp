// Draws the picture of a session whose callbacks missed deadlines, as the host draws its own:
// records of a stream of SWITCHES switches where every EVERYth callback ran longer than a
// period, and the result that follows; prints how many deadlines were missed. The build
// machine checks that a browser shows every miss and the failure.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/counted.h"
#include "host/svg_report.h"
#include "host/switch_timing.h"
#include "host/text_file.h"

int main(int argc, char** argv) {
    const int switches = argc == 4 ? atoi(argv[2]) : 0, every = argc == 4 ? atoi(argv[3]) : 0;
    if (switches <= 0 || every <= 0) {
        fprintf(stderr, "usage: host_missed_picture FILE SWITCHES EVERY\n");
        return 2;
    }
    constexpr double kPeriod = 2.0;
    std::vector<SwitchRecord> records(2);
    records[0].priming = records[1].priming = true;
    double free_at = 0;
    for (int n = 0; n < switches; ++n) {
        SwitchRecord record;
        record.arrival_ms = std::max(n * kPeriod + 0.01 * (n % 7), free_at);
        const bool late = n % every == every / 2;
        record.done_ms = record.arrival_ms + (late ? 3.5 : 0.2);
        free_at = record.done_ms;
        records.push_back(record);
    }
    SessionPicture picture;
    picture.title = "missed deadlines: 96 samples per half at 48000 Hz";
    picture.period_ms = kPeriod;
    picture.intervals_ms = SwitchIntervals(records);
    picture.interval_ends_ms = SwitchIntervalEnds(records);
    picture.missed = LateSwitches(records, kPeriod);
    picture.result = "FAILED: " + Counted(static_cast<long long>(picture.missed.size()), "missed deadline") +
                     " seen by the host";
    picture.rate = 48000;
    picture.half_samples = 96;
    std::string error;
    if (!WriteTextFile(argv[1], RenderSvg(picture), &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    printf("%u\n", static_cast<unsigned>(picture.missed.size()));
    return 0;
}
