// What trace reads of a model, in its isolated child: the model loaded and
// cleaned once, then read under every uniform corner permutation, each
// reading with the data characters of the code word it kept, undecided ones
// included, whatever its Hamming check said. The parent matches them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry/tracing.h"

namespace meshmark::cli {

struct PermutedReading {
    registry::ModelReading reading;  // permutation, bits, votes
    std::string codeWord;            // the code word it kept, unrepaired
    std::string verdict;             // "positive", "repaired", "rejected", or "not checked"
    bool marked = false;             // the reading shows a mark (ReadsAsMarked)
};

struct ModelReadings {
    std::optional<int> code;  // the export's result for the file as it stands
    std::string problem;      // what is wrong with the file, with a result of -1 or -2
    std::string failure;      // why there is no result at all
    std::vector<PermutedReading> readings;  // as is first; none unless the result is 1 or 0
};

// The child's side: `model` read as above (a compressed one as the file
// inside, unpacked into `scratch`), written to `resultFile`.
int RunTraceWorker(const std::string& model, const std::string& resultFile, const std::string& scratch);

// The parent's side: what the child wrote; `failure` says why nothing
// usable was there.
ModelReadings ReadTraceResult(const std::string& resultFile);

}  // namespace meshmark::cli
