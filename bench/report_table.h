// The benchmark's tables: medians of the measured samples of each model, the
// baselines beside them, the ratios the targets are stated in, and the
// targets checked against those medians.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/models.h"

namespace meshmark::bench {

struct ModelResult {
    BenchModel model;
    double fileBytes = 0;          // size of the file
    bool binaryPly = false;        // a PLY file whose header says binary
    std::vector<Sample> samples;   // every measured sample of the model
};

// The median of a field over the samples that measured it; NaN when none did.
double Median(const std::vector<Sample>& samples, Field field);

// Prints the tables as Markdown, one row per model, with a key under them,
// then the targets with the figures they are judged by.
void PrintTable(std::ostream& out, const std::vector<ModelResult>& results, int runs);

}  // namespace meshmark::bench
