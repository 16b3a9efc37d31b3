// A registry record, and a candidate of matching, as JSON: the objects of
// `registry list --json`, `registry show --json` and `registry export
// --format jsonl`.
#pragma once

#include <nlohmann/json.hpp>

#include "registry/matching.h"
#include "registry/record.h"

namespace meshmark::cli {

nlohmann::ordered_json RecordJson(const registry::Record& record);

// The record under "copy", with its agreement and odds beside it.
nlohmann::ordered_json CandidateJson(const registry::Candidate& candidate);

}  // namespace meshmark::cli
