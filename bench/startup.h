// What the command adds around the calls when it extracts a folder of many
// small models, each in a worker process of its own.
#pragma once

#include <string>

namespace meshmark::bench {

struct StartupResult {
    int models = 0;
    unsigned jobs = 0;
    double callsSeconds = 0;    // each model's call, each in a fresh child, summed
    double commandSeconds = 0;  // `meshmark --quiet extract -j <jobs>` over the folder, median wall time
    double oneJobSeconds = 0;   // the same with -j 1, once
    double startSeconds = 0;    // one start of the command that ends at once (`meshmark --version`), median
};

// Copies of the generated 45k-point binary PLY, `models` of them in a folder
// of `cacheFolder`, then times the calls and the command on them (`runs`
// times after a warm-up run; with -j 1 once). False when a model cannot be
// made or the command fails.
bool MeasureExtractStartup(const std::string& program, const std::string& library, const std::string& cacheFolder,
                           int models, unsigned jobs, int runs, StartupResult& result);

// The share of the command's time that is not the calls: 1 - calls / (jobs x wall).
double StartupShare(double callsSeconds, double wallSeconds, unsigned jobs);

// The share of the command's time spent starting processes: each job waits
// for the command's own start and for its worker's, 2 x start / wall.
double ProcessStartShare(const StartupResult& result, double wallSeconds);

}  // namespace meshmark::bench
