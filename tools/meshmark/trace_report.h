// What trace learns of one model, for its text and JSON: the file's SHA-256,
// what the isolated child read, the match against the registry, the verdict
// in words and the exit status.
#pragma once

#include <optional>
#include <string>

#include "registry/tracing.h"
#include "tools/meshmark/trace_reading.h"

namespace meshmark::cli {

struct TracedModel {
    std::string path;                   // as given
    std::optional<std::string> sha256;  // of the file as it is, when it could be read
    ModelReadings read;                 // empty for a byte-identical copy, which is not read
    registry::Trace trace;
    bool registryEmpty = false;         // the registry holds no copy (or does not exist yet)
    std::string registryFailure;        // the registry failed while this model was matched
};

// "issued to Alice Studio on 2026-11-02, model truck.obj: certain", "no copy
// in the registry matches", "unreadable: ...", ...
std::string VerdictInWords(const TracedModel& model);

// One word for the outcome, as JSON names it: "identical", "copy", "mix",
// "tie", "possible", "none", "unreadable" or "failed".
std::string OutcomeName(const TracedModel& model);

// 0 traced to a copy (identical, one copy, a mix, or two alike); 1 nothing
// matches confidently; 3, 4, 5, 6 as extract gives them for the file; 10 the
// registry failed.
int StatusOfTrace(const TracedModel& model);

// A chance as people read it: "3e-21", "0.0004", "0.38".
std::string ChanceInWords(double chance);

}  // namespace meshmark::cli
